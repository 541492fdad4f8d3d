#pragma once
// What every end-to-end run of the bundled game shares: the run itself (the
// real hooks and assets on SDL's offscreen driver with a fixed step, started
// through EngineMain by TGameRunTest), the bookkeeping of a run scripted as
// steps (TStepRun), frames drawn through the game's hook and read back (TShots), and
// input as a player gives it, through SDL. Then the moves every run repeats on
// its way from the start to the room: the intro's continue button once its
// text is typed (the intro is bypassed once a player has played), and the
// profiles screen's Play after the title's play button. Clicks go in as a
// player's would: the cursor warped onto the place, then the left button
// pressed and released two frames apart. Call a walk's step once per update.
// The hooks run on the test's thread; a run's state lives in the test file.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/core/xmlreader.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "framework/state/sections.h"
#include "game/gamehooks.h"
#include "tests/sdlevents.h"
#include "tests/programfolder.h"

namespace CV50::gamerun {

// 800 x 600 layer units to display pixels of the 1024 x 768 display.
inline int ToDisplay(float layerUnits) { return int((layerUnits + 0.5f) * 1.28f); }

// The display the runs draw to.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

inline int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
inline int Red(uint32_t p) { return Channel(p, 16); }
inline int Green(uint32_t p) { return Channel(p, 8); }
inline int Blue(uint32_t p) { return Channel(p, 0); }
// The largest difference of the colour channels.
inline int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}
// The room's key sparkle's cyan, none of the room's browns and golds.
inline bool IsSpark(uint32_t p) { return Blue(p) >= 150 && std::abs(Green(p) - Blue(p)) < 70 && Red(p) < Blue(p) - 60; }
// A colour scaled by a tint, as the device multiplies a sprite's colour in.
inline uint32_t Tinted(uint32_t rgb, uint32_t tint) {
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) out |= uint32_t(Channel(rgb, shift) * Channel(tint, shift) / 255) << shift;
    return out;
}

// Straight-alpha "over" with the top pixel's alpha scaled by alpha / 255, as the scene blends.
inline uint32_t Over(uint32_t top, uint32_t below, int alpha = 255) {
    const int a = Channel(top, 24) * alpha / 255;
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= uint32_t((Channel(top, shift) * a + Channel(below, shift) * (255 - a) + 127) / 255) << shift;
    return out;
}

inline int ToScreen(int layerUnits) { return ToDisplay(float(layerUnits)); }
// The display pixel at a layer point of a read-back frame.
inline uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

// A picture of the repository's assets, for what a frame should show.
struct TImage {
    Pixels pixels;
    int width = 0, height = 0;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The asset's picture; empty when it cannot be read.
inline TImage ReadAssetPng(const std::string& name) {
    TImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(HV_SOURCE_DIR) + "/assets/" + name;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_BGRA;
    out.pixels.assign(size_t(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return TImage();
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

// A picture of width x height pixels (0xAARRGGBB, row by row) as a PNG.
inline bool WritePng(const std::filesystem::path& path, const uint32_t* pixels, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

// A parsed file of the bundled assets; released with the object.
class TAssetXml {
public:
    explicit TAssetXml(const char* relative) {
        std::ifstream in(std::filesystem::path(HV_SOURCE_DIR) / "assets" / relative, std::ios::binary);
        text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        root_ = orvel::ParseXmlDocument(relative, nullptr, text_.data(), text_.size(), false, &id_);
    }
    ~TAssetXml() {
        if (root_ != nullptr) orvel::ReleaseXmlDocument(id_);
    }
    TAssetXml(const TAssetXml&) = delete;
    TAssetXml& operator=(const TAssetXml&) = delete;
    orvel::XmlNode* Root() const { return root_; }

private:
    std::string text_;
    orvel::XmlNode* root_ = nullptr;
    orvel::XmlDocumentId id_ = 0;
};

// A whole display frame as an opaque PNG.
inline bool WritePng(const std::filesystem::path& path, Pixels pixels) {
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return WritePng(path, pixels.data(), kWidth, kHeight);
}

// The folder of this test program, where the README's pictures are written.
inline std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// The comma-separated fields of a line.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ',');) fields.push_back(field);
    return fields;
}

// No output level: the sound is stopped or has no buffer.
constexpr int32_t kNoLevel = 1;

// A sound's output level, in hundredths of a decibel.
inline int32_t Level(const orvel::SoundInstancePtr& instance) {
    if (!instance || instance->IsStopped()) return kNoLevel;
    const TSoundInstanceData* output = instance->GetOutput();
    int32_t level = kNoLevel;
    if (output == nullptr || !output->GetBuffer() || output->GetBuffer()->GetVolume(&level) != 0) return kNoLevel;
    return level;
}
inline orvel::SoundInstancePtr StreamInstance(const orvel::Stream* stream) {
    return stream != nullptr ? stream->Instance() : orvel::SoundInstancePtr();
}
inline orvel::SoundInstancePtr StreamInstance(const char* name) { return StreamInstance(orvel::FindStream(name)); }
// A declared stream's output level.
inline int32_t StreamLevel(const orvel::Stream* stream) { return Level(StreamInstance(stream)); }
inline int32_t StreamLevel(const char* name) { return StreamLevel(orvel::FindStream(name)); }

// A wave's plays: each instance it started, kept once (call once an update).
inline void RecordPlays(std::string_view name, std::vector<orvel::SoundInstancePtr>& seen) {
    const orvel::Wave* wave = orvel::FindWave(name);
    if (wave == nullptr) return;
    for (const orvel::SoundInstancePtr& instance : wave->Instances())
        if (std::find(seen.begin(), seen.end(), instance) == seen.end()) seen.push_back(instance);
}

// Draws a frame through the game's hook. With capture, the frame goes to a
// capture texture and is read back into frame: true when it was (the device
// takes the capture texture off once it has drawn into it).
inline bool DrawFrame(bool capture, Pixels& frame) {
    TRenderer* renderer = GetRenderer();
    TTexturePtr texture;
    if (capture && renderer != nullptr) {
        texture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(texture);
    }
    hvgame::OnAppDraw();
    if (!texture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        return false;
    }
    frame.assign(size_t(kWidth) * kHeight, 0);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (texture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        texture->Unlock();
    }
    return true;
}

// Frames a run asks for, each under its Shot (the test's enum, with kNone):
// the frame drawn after the ask is read back and kept. Draw is the test's draw
// hook's work.
template <typename Shot>
struct TShots {
    Shot asked = Shot::kNone;
    std::map<Shot, Pixels> taken;

    // Draws a frame, keeping it under the shot asked for; the shot it took, or
    // kNone. The draw spends the ask; with untilTaken only a draw that took it.
    Shot Draw(bool untilTaken = false) {
        const Shot shot = asked;
        if (!untilTaken) asked = Shot::kNone;
        Pixels frame;
        if (!DrawFrame(shot != Shot::kNone, frame)) return Shot::kNone;
        asked = Shot::kNone;
        taken[shot] = std::move(frame);
        return shot;
    }
    // The frame kept under shot; empty when none was taken.
    const Pixels& operator[](Shot shot) { return taken[shot]; }
};

// The named screen once it has loaded.
inline orvel::Layer* LoadedScreen(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

// The layer in the topmost slot when it has that name and has loaded.
inline orvel::Layer* Topmost(const char* name) {
    orvel::Layer* top = orvel::GetTopmostLayer();
    return top != nullptr && top->GetName() == name && !top->IsLoading() ? top : nullptr;
}

inline std::vector<std::string> StackNames() {
    std::vector<std::string> names;
    for (const orvel::Layer* layer : orvel::GetLayerStack()) names.emplace_back(layer->GetName());
    return names;
}

inline void WarpTo(int x, int y) {
    if (TPlatform* platform = GetApplication()->GetPlatform()) platform->Backend()->WarpCursor(x, y);
}

// Typed text, as SDL delivers it from the keyboard.
inline void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

// A click at display pixels over several updates, since counted from 0: move
// there (unless the pointer is there already), press, release; true once released.
inline bool ClickDisplay(int since, int x, int y, bool move = true) {
    if (since == 0 && move) WarpTo(x, y);
    if (since == 2) PushLeftButton(true, x, y);
    if (since == 4) PushLeftButton(false, x, y);
    return since >= 4;
}

// Input at layer points. The engine reads the mouse position from SDL's mouse
// state, as from the system's cursor: a warp moves it there and queues the
// motion event.
inline void PushMotion(int layerX, int layerY) { WarpTo(ToScreen(layerX), ToScreen(layerY)); }
inline void PushButton(bool down, int layerX, int layerY) { PushLeftButton(down, ToScreen(layerX), ToScreen(layerY)); }
inline bool Click(int since, int layerX, int layerY, bool move = true) {
    return ClickDisplay(since, ToScreen(layerX), ToScreen(layerY), move);
}

// Escape as the platform layer hears it from the keyboard: the key's control character.
inline void PushEscape() {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgChar, 27, 0});
}

// A close of the window, which asks first.
inline void PushClose() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// A click on a shown sprite of a loaded screen, spread over five steps.
class TSpriteClick {
public:
    // Waits until the sprite is shown and enabled, then clicks its middle;
    // true on the step that released the button.
    bool Step(const char* screen, const char* sprite) {
        orvel::Layer* layer = LoadedScreen(screen);
        orvel::Sprite* target = layer != nullptr ? layer->FindSprite(sprite) : nullptr;
        if (since_ < 0) {
            if (target == nullptr || !target->IsVisible() || !target->IsEnabled()) return false;
            orvel::IntRect bounds;
            target->GetWorldBounds(bounds);
            // Through the display's own fit of the layer: a full-screen run may letterbox it.
            const orvel::FloatPoint scale = layer->GetLayerPerDisplay();
            int32_t originX = 0, originY = 0;
            orvel::GetDisplayOrigin(&originX, &originY);
            x_ = originX + int((float(bounds.left + bounds.right) / 2 + 0.5f) / scale.x);
            y_ = originY + int((float(bounds.top + bounds.bottom) / 2 + 0.5f) / scale.y);
            since_ = 0;
        }
        if (!ClickDisplay(since_++, x_, y_)) return false;
        since_ = -1;
        return true;
    }

private:
    int since_ = -1;
    int x_ = 0, y_ = 0;
};

// From the start to the title, then from the profiles screen to the room.
class TGameWalk {
public:
    // True once the title has loaded; until then the intro's continue is
    // clicked as soon as it shows.
    bool ThroughIntro() {
        if (LoadedScreen("title") != nullptr) return true;
        if (!introDone_ && click_.Step("intro", "continue")) introDone_ = true;
        return false;
    }
    // After the title's play: true once the room has loaded; until then the
    // profiles screen's Play is clicked once it has loaded.
    bool ThroughProfiles() {
        if (LoadedScreen("room") != nullptr) return true;
        if (!profilesDone_ && click_.Step("profiles", "play")) profilesDone_ = true;
        return false;
    }

private:
    TSpriteClick click_;
    bool introDone_ = false;
    bool profilesDone_ = false;
};

// The bookkeeping of a run scripted as steps: the update count, the step and
// the update it began on. Step is the test's enum; its first step is 0.
template <typename Step>
struct TStepRun {
    int frames = 0;
    Step step = Step(0);
    int stepFrame = 0;
    bool gaveUp = false;
    Step stuckAt = Step(0);

    void Next(Step next) {
        step = next;
        stepFrame = frames;
    }
    // Updates since the step began (1 in its first one).
    int Since() const { return frames - stepFrame; }
    // Counts an update; false once the run is at its quitting step. After
    // giveUpFrames updates it gives up where it stands and ends the game with end.
    bool Tick(int giveUpFrames, Step quitting, void (*end)()) {
        ++frames;
        if (step == quitting) return false;
        if (frames < giveUpFrames) return true;
        gaveUp = true;
        stuckAt = step;
        Next(quitting);
        end();
        return false;
    }
    std::string StuckAt() const { return "step " + std::to_string(int(stuckAt)); }
};

// Whether the active player's profile holds the flag, as read from the store.
inline bool PlayerHasFlag(const char* name) {
    const orvel::profilesections::Flags* flags = orvel::GetFlagsSection();
    return flags != nullptr && flags->Has(name);
}

inline bool Init(const char* commandLine) { return hvgame::OnAppInit(commandLine); }
inline bool Event(EngineEvent* event) { return hvgame::OnAppMessage(event); }
inline void Shutdown() { hvgame::OnAppShutdown(); }

// Runs the game in this process with the test's draw and update hooks around
// the game's own; the program's exit code.
inline int RunGame(void (*draw)(), void (*update)(float), const char* commandLine = "--multiple options=fixedstep=1") {
    return EngineMain(nullptr, nullptr, commandLine, 1, &Init, &Event, draw, update, &Shutdown, false);
}

// A scratch program folder with the game's defaults applied; the fixed step
// the runs ask for is put back afterwards.
class TGameRunTest : public TProgramFolderTest {
protected:
    explicit TGameRunTest(std::string prefix, TAssets assets = TAssets::kBundled)
        : TProgramFolderTest(std::move(prefix), assets) {}
    void SetUp() override {
        const char* audioDriver = getenv("SDL_AUDIODRIVER");
        savedAudioDriver_ = audioDriver != nullptr ? audioDriver : "";
        TProgramFolderTest::SetUp();
        hvgame::ApplyGameDefaults();
    }
    void TearDown() override {
        SetConfig(configkey::kFixedStep, "0");
        if (diskAudio_) {
            unsetenv("SDL_DISKAUDIOFILE");
            if (savedAudioDriver_.empty())
                unsetenv("SDL_AUDIODRIVER");
            else
                setenv("SDL_AUDIODRIVER", savedAudioDriver_.c_str(), 1);
        }
        TProgramFolderTest::TearDown();
    }
    // SDL's disk audio driver, which writes what the device plays into file;
    // the driver the test started with comes back in TearDown.
    void UseDiskAudio(const std::filesystem::path& file) {
        diskAudio_ = true;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    // The program's assets folder: the bundled one, or with kEmpty one the test fills.
    std::filesystem::path AssetsFolder() const { return root_ / "program" / "assets"; }
    // Fills it with a copy of the bundled assets, for a run on changed ones.
    void CopyAssets() const {
        std::filesystem::copy(
            std::filesystem::path(HV_SOURCE_DIR) / "assets", AssetsFolder(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    // Copies the named files of the bundled assets (paths under assets) into an
    // empty one the test fills, with the folders on their way.
    void CopyBundledFiles(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            std::filesystem::create_directories((AssetsFolder() / name).parent_path());
            std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets" / name, AssetsFolder() / name);
        }
    }
    // Fills it with a copy of the bundled assets whose screen sequence starts at
    // the named screen: its first step (the intro, before the title) becomes it.
    void CopyAssetsStartingAt(const std::string& screen) const {
        CopyAssets();
        std::string data = ReadText(AssetsFolder() / "gamedata.ols");
        const std::string intro = "<screen name=\"intro\"/>";
        const size_t at = data.find(intro);
        ASSERT_NE(at, std::string::npos);
        data.replace(at, intro.size(), "<screen name=\"" + screen + "\"/>");
        WriteText(AssetsFolder() / "gamedata.ols", data);
    }
    // Replaces the first from in an asset file of a copied assets folder with
    // to; false when the file does not hold it.
    bool ReplaceInAsset(const std::string& name, const std::string& from, const std::string& to) const {
        std::string text = ReadText(AssetsFolder() / name);
        const size_t at = text.find(from);
        if (at == std::string::npos) return false;
        text.replace(at, from.size(), to);
        WriteText(AssetsFolder() / name, text);
        return true;
    }
    // Fills it with links to the bundled assets but the named file, whose text
    // is answered for the test to change and write there.
    std::string LinkAssetsBut(const std::string& name) const {
        const std::filesystem::path source = std::filesystem::path(HV_SOURCE_DIR) / "assets";
        for (const auto& entry : std::filesystem::directory_iterator(source)) {
            if (entry.path().filename() == name) continue;
            std::filesystem::create_symlink(entry.path(), AssetsFolder() / entry.path().filename());
        }
        return ReadText(source / name);
    }
    // Makes the asset at name (a path under assets) a file of the test's own
    // in an assets folder of links to the bundled ones: the empty folder gets
    // its links first, each folder on the way becomes a real folder of links,
    // and the file, when the game has one, a copy. Answers its path, to write
    // or change; called again for another file, the earlier ones stay.
    std::filesystem::path OwnAsset(const std::string& name) const {
        namespace fs = std::filesystem;
        fs::path bundled = fs::path(HV_SOURCE_DIR) / "assets";
        fs::path target = AssetsFolder();
        const auto linkEntries = [](const fs::path& from, const fs::path& to) {
            for (const auto& entry : fs::directory_iterator(from))
                fs::create_symlink(entry.path(), to / entry.path().filename());
        };
        if (fs::is_empty(target)) linkEntries(bundled, target);
        const fs::path relative(name);
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            bundled /= *part;
            target /= *part;
            if (fs::is_symlink(target)) fs::remove(target);
            if (std::next(part) == relative.end()) {
                if (fs::is_regular_file(bundled) && !fs::exists(target)) fs::copy_file(bundled, target);
            } else if (!fs::exists(target)) {
                fs::create_directory(target);
                if (fs::is_directory(bundled)) linkEntries(bundled, target);
            }
        }
        return target;
    }
    // The lines of every "metrics.txt" under the data folder that start with
    // prefix, without their line ends.
    std::vector<std::string> MetricsLines(const std::string& prefix = "") const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "data")) {
            if (entry.path().filename() != "metrics.txt") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.rfind(prefix, 0) == 0) lines.push_back(line);
            }
        }
        return lines;
    }
    // Runs the game, keeping its exit code and log; false (the test skips)
    // without a video driver.
    bool Play(void (*draw)(), void (*update)(float), const char* commandLine = "--multiple options=fixedstep=1") {
        exitCode_ = RunGame(draw, update, commandLine);
        log_ = LogText();
        return !(exitCode_ != 0 && log_.find("Main window could not be created") != std::string::npos);
    }
    // Runs the game again as a new process would start in the same folders: its
    // program folder (the install key the preferences are kept under), then the
    // game's identity.
    bool PlayAgain(void (*draw)(), void (*update)(float)) {
        SetConfig(configkey::kProgramDir, (root_ / "program").string().append("/").c_str());
        hvgame::ApplyGameDefaults();
        return Play(draw, update);
    }
    // The run went through every step and ended cleanly, without errors or
    // warnings, and asked for no file the game lacks.
    void ExpectCleanRun(bool gaveUp, const std::string& stuckAt) const {
        EXPECT_FALSE(gaveUp) << "stuck at " << stuckAt << "\n" << log_;
        EXPECT_EQ(exitCode_, 0) << log_;
        EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("No file"), std::string::npos) << log_;
    }
    template <typename Step>
    void ExpectCleanRun(const TStepRun<Step>& run) const {
        ExpectCleanRun(run.gaveUp, run.StuckAt());
    }

    int exitCode_ = -1;
    std::string log_;

private:
    std::string savedAudioDriver_;
    bool diskAudio_ = false;
};

// A run test whose run state, the global its hooks fill, starts fresh for
// each test and is cleared after it.
template <typename State, State& state>
class TGameRunOf : public TGameRunTest {
protected:
    using TGameRunTest::TGameRunTest;
    void SetUp() override {
        TGameRunTest::SetUp();
        state = State();
    }
    void TearDown() override {
        state = State();
        TGameRunTest::TearDown();
    }
    // A run of several in the same folders: the state fresh with the run's number
    // (State::number, the first run 1), the game started as a new process would
    // start it; false (the test skips) without a video driver.
    bool PlayNumber(int number, void (*draw)(), void (*update)(float)) {
        state = State();
        state.number = number;
        return PlayAgain(draw, update);
    }
};

}  // namespace CV50::gamerun
