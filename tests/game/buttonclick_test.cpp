// A button's click sound, end to end: the game's real hooks on SDL's
// offscreen video and disk audio drivers, with a main script that shows one
// toggle of the screen library sounding the bundled click
// ("waves/click.ogg"). A click injected on the toggle must put the click
// sound's decoded samples into the disk driver's file after the click, with
// silence before it.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/singleinstance.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/vpath.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// Frames with the dialog up before the click; bytes of output (44100 Hz
// stereo, 16 bits) the driver must have written after the click before the
// program closes; the most frames and seconds before the test closes it.
constexpr int kSettleFrames = 5;
constexpr uintmax_t kAfterBytes = 44100 * 4 * 6 / 10;
constexpr int kGiveUpFrames = 200000;
constexpr int kGiveUpSeconds = 30;

struct TRun {
    fs::path audioFile;
    int frames = 0;
    int dialogFrames = 0;
    uintmax_t clickOffset = 0;  // the driver's file size when the click was injected
    bool clicked = false;
    bool closed = false;
    bool gaveUp = false;
    std::chrono::steady_clock::time_point start;
};
TRun gRun;

uintmax_t AudioBytes() {
    std::error_code error;
    const uintmax_t size = fs::file_size(gRun.audioFile, error);
    return error ? 0 : size;
}

TModalWindow* Dialog() {
    TApplication* app = GetApplication();
    TWindowManager* manager = app != nullptr ? app->GetWindowManager() : nullptr;
    TModalWindow* top = manager != nullptr ? manager->GetTopModal() : nullptr;
    return top != nullptr && top->FindByName(TString("music")) != nullptr ? top : nullptr;
}

void Close() {
    gRun.closed = true;
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    ++gRun.frames;
    if (gRun.closed) return;
    const bool late = std::chrono::steady_clock::now() - gRun.start > std::chrono::seconds(kGiveUpSeconds);
    if (gRun.frames >= kGiveUpFrames || late) {
        gRun.gaveUp = true;
        Close();
        return;
    }
    TModalWindow* dialog = Dialog();
    if (!gRun.clicked) {
        // The driver has started writing (silence) before the click.
        if (dialog == nullptr || ++gRun.dialogFrames < kSettleFrames || AudioBytes() == 0) return;
        const TRect toggle = dialog->FindByName(TString("music"))->GetScreenRect();
        const int x = (toggle.left + toggle.right) / 2;
        const int y = (toggle.top + toggle.bottom) / 2;
        gRun.clickOffset = AudioBytes();
        WarpTo(x, y);
        PushLeftButton(true, x, y);
        PushLeftButton(false, x, y);
        gRun.clicked = true;
        return;
    }
    if (AudioBytes() >= gRun.clickOffset + kAfterBytes) Close();
}

// Every sample vorbisfile decodes from the file (16-bit, interleaved).
std::vector<int16_t> DecodeFile(const fs::path& path) {
    std::vector<int16_t> pcm;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
    char chunk[8192];
    int link = 0;
    for (;;) {
        const long n = ov_read(&vf, chunk, sizeof(chunk), 0, 2, 1, &link);
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        const auto* samples = reinterpret_cast<const int16_t*>(chunk);
        pcm.insert(pcm.end(), samples, samples + n / 2);
    }
    ov_clear(&vf);
    return pcm;
}

std::vector<int16_t> ReadSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class GameButtonClick : public TGameRunOf<TRun, gRun> {
protected:
    GameButtonClick() : TGameRunOf("hv_game_sound_e2e_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        // The bundled click and the play button's images; the toggle is their only window.
        CopyBundledFiles({"waves/click.ogg", "title/play_up.png", "title/play_over.png", "title/play_down.png",
                          "sysconfig.ogc", "strTable.ost", "strings.xml"});
        const fs::path assets = AssetsFolder();
        fs::create_directories(assets / "scripts");
        std::ofstream(assets / "scripts/mainloop.lua") << "return function()\n"
                                                          "  DoModal(\"scripts/toggle.lua\")\n"
                                                          "  PostMessage(CreateNamedMessage(kQuitNow, \"\"))\n"
                                                          "end\n";
        std::ofstream(assets / "scripts/toggle.lua")
            << "MakeDialog {\n"
               "  Button { name = \"music\", type = kToggle, x = 412, y = 352, w = 200, h = 64, sound = "
               "\"waves/click\",\n"
               "           graphics = { \"title/play_up.png\", \"title/play_down.png\", \"title/play_over.png\",\n"
               "                        \"title/play_down.png\" } },\n"
               "}\n";
        UseDiskAudio(root_ / "audio.raw");
    }
};

TEST_F(GameButtonClick, AClickOnTheToggleIsHeardAfterTheClick) {
    gRun.audioFile = root_ / "audio.raw";
    gRun.start = std::chrono::steady_clock::now();
    if (!Play(&hvgame::OnAppDraw, &Update, "--multiple")) GTEST_SKIP() << "no video driver";
    ASSERT_EQ(exitCode_, 0) << log_;
    ASSERT_TRUE(gRun.clicked) << log_;
    EXPECT_FALSE(gRun.gaveUp) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;

    const std::vector<int16_t> click = DecodeFile(fs::path(HV_SOURCE_DIR) / "assets/waves/click.ogg");
    ASSERT_GT(click.size(), 1000u);
    const std::vector<int16_t> out = ReadSamples(gRun.audioFile);
    const size_t clickSample = gRun.clickOffset / 2;
    ASSERT_GT(out.size(), clickSample + click.size());

    // Silence up to the click.
    const auto firstSound = std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(firstSound, out.end()) << "nothing was heard";
    const size_t heard = size_t(firstSound - out.begin());
    EXPECT_GE(heard, clickSample) << "sound before the click";

    // Then the click's own samples, whole, from where its first non-zero
    // sample lands (whole frames: the two channels stay in order).
    const size_t lead =
        size_t(std::find_if(click.begin(), click.end(), [](int16_t s) { return s != 0; }) - click.begin());
    ASSERT_GE(heard, lead);
    const size_t begin = heard - lead;
    ASSERT_EQ(begin % 2, 0u);
    size_t differing = 0;
    for (size_t i = 0; i < click.size(); ++i) differing += out[begin + i] != click[i];
    EXPECT_EQ(differing, 0u) << "of " << click.size() << " samples";
}

}  // namespace
}  // namespace CV50::gamerun
