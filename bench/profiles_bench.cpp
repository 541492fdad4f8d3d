// The profile store: SaveProfiles of a profile with 2,000 flags and 300 sprite
// states against SetBytes of the same bytes committed, and LoadProfiles of it
// against GetBytes plus the XML parse of those bytes, in the same run on a real
// preferences database in a temporary user folder (what the profile code adds
// is the sections' writing and reading).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"
#include "framework/core/xmlreader.h"
#include "framework/sound/audio.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"

namespace {

using CV50::TString;

constexpr int kFlags = 2000;
constexpr int kSpriteStates = 300;
const TString kXmlKey("orvelxml");

// The profile's text as the sections write it: the flags, and 300 sprites on
// ten layers, each with the base values a sprite saves.
std::string ProfileText() {
    std::string text = "<profile>\n\t<section name=\"flags\">\n";
    for (int i = 0; i < kFlags; ++i)
        text += "\t\t<flag name=\"room_" + std::to_string(i % 40) + "_flag_" + std::to_string(i) + "\"/>\n";
    text += "\t</section>\n\t<section name=\"sprite_state\">\n";
    for (int layer = 0; layer < 10; ++layer) {
        text += "\t\t<layer name=\"room_" + std::to_string(layer) + "\">\n";
        for (int sprite = 0; sprite < kSpriteStates / 10; ++sprite) {
            text += "\t\t\t<sprite name=\"item_" + std::to_string(sprite) + "\">\n";
            text += "\t\t\t\t<bool name=\"enabled\" value=\"1\"/>\n\t\t\t\t<bool name=\"visible\" value=\"0\"/>\n";
            for (const char* name : {"angle", "aspect", "loc_x", "loc_y", "scale"})
                text += std::string("\t\t\t\t<float name=\"") + name + "\" value=\"" + std::to_string(1.5 + sprite) +
                        "\"/>\n";
            text += "\t\t\t\t<uint name=\"page\" value=\"" + std::to_string(sprite) + "\"/>\n";
            text += "\t\t\t</sprite>\n";
        }
        text += "\t\t</layer>\n";
    }
    text += "\t</section>\n</profile>\n";
    return text;
}

// A store in a fresh user folder holding one active profile (slot 0) with the
// flags and sprite states loaded into its sections.
class BenchStore {
public:
    BenchStore() {
        char pattern[] = "/tmp/profiles_bench_XXXXXX";
        root_ = mkdtemp(pattern);
        CV50::SetUserFolder(TString(root_.c_str()));
        CV50::RemoveMappedPath("user:prefsdb.dat");
        CV50::SetConfig(TString(CV50::configkey::kEncryptionKey), TString("B3nchKeyText"));
        orvel::ResetAudioVolumes();
        orvel::InitProfiles();
        orvel::CreateProfile(0, u"Bench");
        orvel::ActivateProfile(0);
        orvel::SaveProfiles();
        const std::string text = ProfileText();
        Db().SetBytes(kXmlKey, text.data(), int(text.size()), 0, true);
        orvel::LoadProfiles();
        orvel::ActivateProfile(0);
        orvel::SaveProfiles();
        ok_ = orvel::GetFlagsSection() != nullptr && orvel::GetFlagsSection()->Has("room_0_flag_0") &&
              orvel::GetSpriteStateSection() != nullptr &&
              orvel::GetSpriteStateSection()->Find("room_9", "item_29") != nullptr;
    }
    ~BenchStore() {
        orvel::ShutdownProfiles();
        CV50::SetUserFolder(TString());
        CV50::RemoveMappedPath("user:prefsdb.dat");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool Ok() const { return ok_; }
    CV50::TPrefsDB& Db() { return *orvel::GetUserPrefs(); }
    // The bytes the last save stored.
    std::vector<char> Stored() {
        const int size = Db().GetBytes(kXmlKey, nullptr, 0, 0);
        std::vector<char> bytes(size > 0 ? size_t(size) : 0);
        if (size > 0) Db().GetBytes(kXmlKey, bytes.data(), size, 0);
        return bytes;
    }

private:
    std::string root_;
    bool ok_ = false;
};

void BM_SaveProfiles(benchmark::State& state) {
    BenchStore store;
    if (!store.Ok()) {
        state.SkipWithError("the profile did not load");
        return;
    }
    for (auto _ : state) {
        // The sections change between saves as a game's would.
        orvel::GetActiveProfile()->SetTouched(true);
        benchmark::DoNotOptimize(orvel::SaveProfiles());
    }
    state.counters["bytes"] = double(store.Stored().size());
}
BENCHMARK(BM_SaveProfiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the same bytes written and committed.
void BM_SetBytesOfTheSave(benchmark::State& state) {
    BenchStore store;
    const std::vector<char> bytes = store.Stored();
    if (!store.Ok() || bytes.empty()) {
        state.SkipWithError("nothing stored");
        return;
    }
    for (auto _ : state) store.Db().SetBytes(kXmlKey, bytes.data(), int(bytes.size()), 0, true);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SetBytesOfTheSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoadProfiles(benchmark::State& state) {
    BenchStore store;
    if (!store.Ok()) {
        state.SkipWithError("the profile did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(orvel::LoadProfiles());
    if (orvel::GetSpriteStateSection()->Find("room_9", "item_29") == nullptr) state.SkipWithError("lost on load");
}
BENCHMARK(BM_LoadProfiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the stored bytes read and parsed as the load reads them.
void BM_GetBytesAndParse(benchmark::State& state) {
    BenchStore store;
    const int size = store.Db().GetBytes(kXmlKey, nullptr, 0, 0);
    if (!store.Ok() || size <= 0) {
        state.SkipWithError("nothing stored");
        return;
    }
    for (auto _ : state) {
        std::vector<char> bytes(size_t(size) + 1, '\0');
        store.Db().GetBytes(kXmlKey, bytes.data(), size, 0);
        orvel::XmlDocumentId id = 0;
        orvel::XmlNode* root = orvel::ParseXmlDocument("user profile", nullptr, bytes.data(), size_t(size), false, &id);
        benchmark::DoNotOptimize(root);
        if (root != nullptr) orvel::ReleaseXmlDocument(id);
    }
}
BENCHMARK(BM_GetBytesAndParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
