#pragma once
// The bundled game's arcade played end to end: the real hooks and assets on
// SDL's offscreen driver with a fixed step, driven by a script of steps, each
// called once a frame with the frames since it began until it answers true.
// Clicks go in through SDL as a player's would; a step may ask for the next
// drawn frame, read back through the renderer. The script starts on the title,
// (past the intro) clicks its puzzles button and waits for the arcade; past its last step the
// run ends through HvGame::EndGame.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50::arcade {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

inline int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
inline int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}
// A colour scaled by a tint, as the device multiplies a sprite's colour in.
inline uint32_t Tinted(uint32_t rgb, uint32_t tint) {
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) out |= uint32_t(Channel(rgb, shift) * Channel(tint, shift) / 255) << shift;
    return out;
}

// Layer units to display pixels: the 800 x 600 screens fill the 1024 x 768 display.
inline int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }
inline uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

inline orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

// The engine reads the mouse position from SDL's mouse state: a warp moves it
// there and queues the motion event.
inline void PushMotion(int layerX, int layerY) {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->WarpCursor(ToScreen(layerX), ToScreen(layerY));
}

inline void PushButton(bool down, int layerX, int layerY) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = ToScreen(layerX);
    e.button.y = ToScreen(layerY);
    SDL_PushEvent(&e);
}

// A click over several frames: move there, press, release; true once released.
inline bool Click(int since, int layerX, int layerY) {
    if (since == 0) PushMotion(layerX, layerY);
    if (since == 2) PushButton(true, layerX, layerY);
    if (since == 4) PushButton(false, layerX, layerY);
    return since >= 4;
}

struct TStep {
    std::string what;
    std::function<bool(int since)> run;
};

struct TScript {
    std::vector<TStep> steps;
    size_t index = 0;
    int frames = 0, stepFrame = 0, giveUpFrames = 6000;
    bool gaveUp = false, ended = false;
    // A capture asked for and the frame it took.
    bool wantShot = false, shotTaken = false;
    Pixels shot;
    TTexturePtr capture;

    std::string StuckAt() const { return index < steps.size() ? steps[index].what : "the end"; }
};

inline TScript& Script() {
    static TScript script;
    return script;
}

// A step that waits until the screen has loaded, then lets it settle.
inline TStep WaitFor(const char* screen, int settle = 10) {
    int seen = -1;
    return {std::string("wait for ") + screen, [screen, settle, seen](int since) mutable {
                if (Loaded(screen) == nullptr) {
                    seen = -1;
                    return false;
                }
                if (seen < 0) seen = since;
                return since - seen >= settle;
            }};
}

// A click on a place of the screen, then frames to let it act.
inline TStep ClickAt(std::string what, int x, int y, int after = 2) {
    return {std::move(what), [x, y, after](int since) { return Click(since, x, y) && since >= 4 + after; }};
}

// Asks for the next drawn frame; then calls probe with it.
inline TStep Shoot(std::string what, std::function<void(const Pixels&)> probe) {
    return {std::move(what), [probe = std::move(probe)](int since) {
                TScript& s = Script();
                if (since == 0) {
                    s.wantShot = true;
                    s.shotTaken = false;
                    return false;
                }
                if (!s.shotTaken) return false;
                s.shotTaken = false;
                probe(s.shot);
                return true;
            }};
}

// The intro's continue, the title, its puzzles button, the arcade.
inline std::vector<TStep> ToTheArcade() {
    TStep intro{"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }};
    return {std::move(intro), WaitFor("title", 70), ClickAt("click puzzles", 400, 480), WaitFor("arcade")};
}

inline bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
inline bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
inline void Shutdown() { HvGame::OnAppShutdown(); }

inline void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    TScript& s = Script();
    ++s.frames;
    if (s.ended) return;
    if (s.frames >= s.giveUpFrames || s.index >= s.steps.size()) {
        s.gaveUp = s.index < s.steps.size();
        s.ended = true;
        HvGame::EndGame();
        return;
    }
    if (s.steps[s.index].run(s.frames - s.stepFrame)) {
        ++s.index;
        s.stepFrame = s.frames + 1;
    }
}

inline void Draw() {
    TScript& s = Script();
    TRenderer* renderer = GetRenderer();
    const bool capturing = s.wantShot && renderer != nullptr;
    if (capturing) {
        s.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(s.capture);
    }
    HvGame::OnAppDraw();
    if (!capturing || !s.capture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        s.capture.reset();
        return;
    }
    s.wantShot = false;
    Pixels frame(size_t(kWidth) * kHeight);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (s.capture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        s.capture->Unlock();
    }
    s.capture.reset();
    s.shot = std::move(frame);
    s.shotTaken = true;
}

class ArcadeRunTest : public TProgramFolderTest {
protected:
    explicit ArcadeRunTest(std::string prefix) : TProgramFolderTest(std::move(prefix), TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        Script() = TScript();
    }
    void TearDown() override {
        Script() = TScript();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }
    // Runs the game through the steps; false (the test skipped) without a video driver.
    bool Play(std::vector<TStep> steps) {
        Script().steps = std::move(steps);
        exitCode_ = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw, &Update,
                               &Shutdown, false);
        log_ = LogText();
        return !(exitCode_ != 0 && log_.find("Main window could not be created") != std::string::npos);
    }
    // The run went through every step and ended cleanly, without errors or warnings.
    void ExpectCleanRun() const {
        EXPECT_FALSE(Script().gaveUp) << "stuck at " << Script().StuckAt() << "\n" << log_;
        EXPECT_EQ(exitCode_, 0) << log_;
        EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
    }

    int exitCode_ = -1;
    std::string log_;
};

}  // namespace CV50::arcade
