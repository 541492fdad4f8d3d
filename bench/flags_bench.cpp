// if_flag against Flags::Has on a profile of 10,000 flags, in a real profile
// store in a temporary user folder.
//
// BM_FlagConditionList runs a list of 40 if_flag (half of them names the
// profile lacks) 10,000 times through ActionList::Run; BM_FlagHasLoop makes
// the same 40 Flags::Has calls on the evaluated names 10,000 times. A run
// allocates nothing (the "allocs_per_run" counter reads 0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "framework/actions/actionlist.h"
#include "framework/core/xmlreader.h"
#include "framework/sound/audio.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"

namespace {

using CV50::TString;

std::atomic<long> g_allocations{0};

constexpr int kFlags = 10000;
constexpr int kTests = 40;
constexpr int kRuns = 10000;

orvel::SharedPtr<orvel::ActionList> ListOf(const std::string& xml) {
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    buffer[xml.size()] = '\0';
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", buffer, buffer, xml.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    return list;
}

// The tested names: even ones set, odd ones not.
std::string TestedName(int i) { return "room_flag_" + std::to_string(i % 2 ? kFlags + i : i * 250); }

// An active profile (slot 0) holding the flags "room_flag_0" ... "room_flag_9999".
class BenchProfile {
public:
    BenchProfile() {
        char pattern[] = "/tmp/flags_bench_XXXXXX";
        root_ = mkdtemp(pattern);
        CV50::SetUserFolder(TString(root_.c_str()));
        CV50::RemoveMappedPath("user:prefsdb.dat");
        CV50::SetConfig(TString(CV50::ConfigKey::kEncryptionKey), TString("B3nchKeyText"));
        orvel::ResetAudioVolumes();
        orvel::InitProfiles();
        orvel::CreateProfile(0, u"Bench");
        orvel::ActivateProfile(0);
        flags_ = orvel::GetFlagsSection();
        if (flags_)
            for (int i = 0; i < kFlags; ++i) flags_->Set("room_flag_" + std::to_string(i));
    }
    ~BenchProfile() {
        orvel::ShutdownProfiles();
        CV50::SetUserFolder(TString());
        CV50::RemoveMappedPath("user:prefsdb.dat");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    orvel::profileSections::Flags* Flags() const { return flags_; }

private:
    std::string root_;
    orvel::profileSections::Flags* flags_ = nullptr;
};

void BM_FlagConditionList(benchmark::State& state) {
    BenchProfile profile;
    std::string xml = "<l>";
    for (int i = 0; i < kTests; ++i) xml += "<if_flag flag=\"" + TestedName(i) + "\"/>";
    xml += "</l>";
    orvel::SharedPtr<orvel::ActionList> list = ListOf(xml);
    if (!profile.Flags() || !list || list->Size() != kTests) {
        state.SkipWithError("the profile or the list was not built");
        return;
    }
    const orvel::Context context;
    orvel::ActionList::Run(list, context);
    const long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) orvel::ActionList::Run(list, context);
    }
    state.counters["allocs_per_run"] =
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * kRuns);
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_FlagConditionList);

void BM_FlagHasLoop(benchmark::State& state) {
    BenchProfile profile;
    std::vector<std::string> names;
    for (int i = 0; i < kTests; ++i) names.push_back(TestedName(i));
    if (!profile.Flags()) {
        state.SkipWithError("no profile");
        return;
    }
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            int holds = 0;
            for (const std::string& name : names) holds += profile.Flags()->Has(name);
            benchmark::DoNotOptimize(holds);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_FlagHasLoop);

}  // namespace

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
