// The room's particles and music, played as the bundled game runs them (the
// real hooks and assets on SDL's offscreen driver with a fixed step, the play
// button clicked through SDL): the key's sparkle ring, the screen's particle
// field, the vent's dust drawn into the slot until the beacon lights, and the
// room's music cross-fading in over the title's. A copy of the assets without
// the room's bind_modifier is the baseline the slot's pull is measured against.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlefield.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 1500;
// Frames after the room's start list ran at which each probe is taken.
constexpr int kEarlyFrame = 30;
constexpr int kFieldFrame = 60;
constexpr int kMeasureFrame = 180;
constexpr int kLastFrame = 270;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

int Red(uint32_t p) { return int((p >> 16) & 255); }
int Green(uint32_t p) { return int((p >> 8) & 255); }
int Blue(uint32_t p) { return int(p & 255); }

// The sparkle's cyan, the dust's pale green and the beacon's violet, none of them the room's browns and golds.
bool IsSpark(uint32_t p) { return Blue(p) >= 150 && std::abs(Green(p) - Blue(p)) < 70 && Red(p) < Blue(p) - 60; }
bool IsDust(uint32_t p) { return Green(p) >= 180 && Green(p) - Blue(p) > 50 && Green(p) - Red(p) > 20; }
bool IsBeacon(uint32_t p) { return Blue(p) >= 200 && Red(p) > Green(p) + 20 && Blue(p) > Red(p) + 40; }

int ToScreen(float layerUnits) { return int((layerUnits + 0.5f) * 1.28f); }

// Pixels of a frame inside a layer rectangle (or ring) that pass the test.
template <typename Inside, typename Test>
int Count(const Pixels& frame, int left, int top, int right, int bottom, Inside inside, Test test) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (inside(x, y) && test(frame[size_t(ToScreen(float(y))) * kWidth + ToScreen(float(x))])) ++n;
    return n;
}

enum Step { kWaitTitle, kClickPlay, kWaitRoom, kInRoom, kQuitting };
enum class Shot { kNone, kEarly, kLate };

struct TRun {
    int frames = 0;
    Step step = kWaitTitle;
    int stepFrame = 0;
    Shot shot = Shot::kNone;
    TTexturePtr capture;
    Pixels early, late;
    orvel::FloatPoint fieldNode;
    bool hadField = false;
    float meanDustDistance = -1.0f;
    int liveDust = 0;
    float entries = 0.0f;
    // The music's output levels (hundredths of a decibel; 1 = no level) when the start list ran and after.
    int32_t roomAtStart = 1, roomAt30 = 1, titleAt30 = 1, titleAt150 = 1;
    bool gaveUp = false;
    Step stuckAt = kWaitTitle;
    gamerun::TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun g_run;

orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

// The engine reads the mouse position from SDL's mouse state: a warp moves it there.
void PushMotion(int layerX, int layerY) {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->WarpCursor(ToScreen(float(layerX)), ToScreen(float(layerY)));
}

void PushButton(bool down, int layerX, int layerY) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = ToScreen(float(layerX));
    e.button.y = ToScreen(float(layerY));
    SDL_PushEvent(&e);
}

// Ends the game as its quit button does: a window close now asks first.
void PushQuit() { HvGame::EndGame(); }

void Next(Step step) {
    g_run.step = step;
    g_run.stepFrame = g_run.frames;
}

// The output level of a declared stream's sound; 1 while it has none (stopped or not started).
int32_t StreamLevel(const orvel::Stream* stream) {
    if (stream == nullptr || !stream->Instance() || stream->Instance()->IsStopped()) return 1;
    const TSoundInstanceData* output = stream->Instance()->GetOutput();
    int32_t level = 1;
    if (output == nullptr || !output->GetBuffer() || output->GetBuffer()->GetVolume(&level) != 0) return 1;
    return level;
}
int32_t StreamLevel(const char* name) { return StreamLevel(orvel::FindStream(name)); }
// The title's music outlives its screen (its name leaves with the title, which the loading screen
// replaces before the room starts): once the room's loop starts it is the loop fading out.
const orvel::Stream* TitleLoop() { return orvel::GetPreviousLoop(); }

// The live dust of the vent's emitter and its mean distance from the slot.
void MeasureDust(orvel::Layer* room) {
    orvel::Sprite* vent = room->FindSprite("vent");
    orvel::Sprite* slot = room->FindSprite("slot");
    if (vent == nullptr || slot == nullptr) return;
    orvel::EmitterInstance* dust = orvel::GetEmitterInstance(vent->FindAttachedObject("dust"));
    if (dust == nullptr) return;
    const orvel::FloatPoint at = slot->GetPosition();
    double sum = 0;
    int live = 0;
    for (const orvel::DisplayParticle& p : dust->display) {
        if (p.IsFree()) continue;
        sum += std::hypot(p.position.x - at.x, p.position.y - at.y);
        ++live;
    }
    g_run.liveDust = live;
    g_run.meanDustDistance = live > 0 ? float(sum / live) : -1.0f;
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    const int since = g_run.frames - g_run.stepFrame;
    if (g_run.step == kQuitting) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = true;
        g_run.stuckAt = g_run.step;
        Next(kQuitting);
        PushQuit();
        return;
    }
    switch (g_run.step) {
        case kWaitTitle:
            if (g_run.walk.ThroughIntro()) Next(kClickPlay);
            break;
        case kClickPlay:
            // The play button's middle.
            if (since == 8) PushMotion(400, 400);
            if (since == 10) PushButton(true, 400, 400);
            if (since == 12) {
                PushButton(false, 400, 400);
                Next(kWaitRoom);
            }
            break;
        case kWaitRoom:
            // The room's start list has run once its music has a level.
            if (!g_run.walk.ThroughProfiles()) break;
            if (const int32_t level = StreamLevel("room_music"); level != 1) {
                Next(kInRoom);
                g_run.roomAtStart = level;
            }
            break;
        case kInRoom: {
            orvel::Layer* room = Loaded("room");
            if (room == nullptr) break;
            if (orvel::Sprite* slot = room->FindSprite("slot")) g_run.entries = slot->GetAttribute("entries");
            if (since == kEarlyFrame) {
                g_run.shot = Shot::kEarly;
                g_run.roomAt30 = StreamLevel("room_music");
                g_run.titleAt30 = StreamLevel(TitleLoop());
            }
            if (since == kFieldFrame) {
                if (orvel::ParticleField* field = room->GetParticleField()) {
                    g_run.hadField = true;
                    g_run.fieldNode = field->GetNode(field->GetHeight() / 2, field->GetWidth() / 2);
                }
            }
            if (since == 150) g_run.titleAt150 = StreamLevel(TitleLoop());
            if (since == kMeasureFrame) MeasureDust(room);
            if (since == kLastFrame) g_run.shot = Shot::kLate;
            if (since == kLastFrame + 2) {
                Next(kQuitting);
                PushQuit();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() {
    TRenderer* renderer = GetRenderer();
    const Shot shot = g_run.shot;
    const bool capturing = shot != Shot::kNone && renderer != nullptr;
    if (capturing) {
        g_run.capture = CreateSurfaceTexture(kWidth, kHeight, false, kTexturePlain, true, true);
        renderer->SetCaptureTexture(g_run.capture);
    }
    HvGame::OnAppDraw();
    g_run.shot = Shot::kNone;
    if (!capturing || !g_run.capture || renderer->GetCaptureTexture()) {
        if (renderer != nullptr) renderer->SetCaptureTexture(nullptr);
        g_run.capture.reset();
        return;
    }
    Pixels frame(size_t(kWidth) * kHeight);
    uint32_t* bits = nullptr;
    int pitch = 0;
    if (g_run.capture->Lock(&bits, &pitch, kLockReadOnly)) {
        for (int y = 0; y < kHeight; ++y) std::copy_n(bits + size_t(y) * pitch, kWidth, &frame[size_t(y) * kWidth]);
        g_run.capture->Unlock();
    }
    g_run.capture.reset();
    (shot == Shot::kEarly ? g_run.early : g_run.late) = std::move(frame);
}

class GameRoomParticles : public TProgramFolderTest {
protected:
    GameRoomParticles() : TProgramFolderTest("hv_game_particles_", TAssets::kEmpty) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
    }
    void TearDown() override {
        g_run.capture.reset();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }
    // The bundled assets, copied; without the room's bind_modifier when unbound.
    void CopyAssets(bool unbound) {
        const fs::path assets = root_ / "program" / "assets";
        fs::copy(fs::path(HV_SOURCE_DIR) / "assets", assets,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (!unbound) return;
        std::ifstream in(assets / "room" / "room.ols");
        std::stringstream text;
        text << in.rdbuf();
        std::string ols = text.str();
        const size_t at = ols.find("<bind_modifier");
        ASSERT_NE(at, std::string::npos);
        ols.erase(at, ols.find("/>", at) + 2 - at);
        std::ofstream(assets / "room" / "room.ols", std::ios::trunc) << ols;
    }
    // Runs the game into the room and out; false when there is no video driver.
    bool Play() {
        const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                        &Update, &Shutdown, false);
        log_ = LogText();
        if (exitCode != 0 && log_.find("Main window could not be created") != std::string::npos) return false;
        EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log_;
        EXPECT_EQ(exitCode, 0) << log_;
        EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
        return true;
    }
    std::string log_;
};

TEST_F(GameRoomParticles, SparkleFieldDustBeaconAndMusic) {
    CopyAssets(false);
    if (!Play()) GTEST_SKIP() << "no video driver";

    // Within 30 frames the key's sparkle shows in its ring (radius 72 to 86 round the key's middle, 200, 300).
    ASSERT_FALSE(g_run.early.empty());
    auto ring = [](int x, int y) {
        const float d = std::hypot(float(x - 200), float(y - 300));
        return d >= 66.0f && d <= 92.0f;
    };
    auto everywhere = [](int, int) { return true; };
    EXPECT_GE(Count(g_run.early, 100, 200, 300, 400, ring, IsSpark), 10);
    // Nothing spark-coloured inside the ring or away from the key.
    auto inner = [](int x, int y) { return std::hypot(float(x - 200), float(y - 300)) < 60.0f; };
    EXPECT_EQ(Count(g_run.early, 140, 240, 260, 360, inner, IsSpark), 0);
    EXPECT_EQ(Count(g_run.early, 400, 0, 799, 599, everywhere, IsSpark), 0);

    // Dust over the vent (576 to 624 across, its top at 176) within 30 frames.
    EXPECT_GE(Count(g_run.early, 576, 130, 624, 175, everywhere, IsDust), 4);

    // The field's middle node points right after 60 frames: the steady wind of force 20 turned by 90 degrees.
    ASSERT_TRUE(g_run.hadField);
    EXPECT_GT(g_run.fieldNode.x, 0.0f);
    EXPECT_LT(std::fabs(g_run.fieldNode.y), 0.001f);

    // The slot took the dust: twenty and more entries, and the beacon lit.
    EXPECT_GE(g_run.entries, 20.0f);
    ASSERT_FALSE(g_run.late.empty());
    auto lamp = [](int x, int y) { return std::hypot(float(x - 600), float(y - 400)) < 14.0f; };
    EXPECT_GE(Count(g_run.late, 586, 386, 614, 414, lamp, IsBeacon), 200);
    // The dust seen then lies about the slot, not away from it.
    EXPECT_GT(g_run.liveDust, 10);
    const float bound = g_run.meanDustDistance;
    EXPECT_GT(bound, 0.0f);

    // The room's music: silent when the start list ran, a quarter of the way up its 2 s fade 30 frames
    // later (at 200 of 255) while the title's is three quarters up; the title's stopped once the fade is over.
    // (Silent when the list ran: the first level seen, after that frame's audio update, is within its step.)
    // Both under the music volume: the game's start loads the stored players, and with none in this fresh
    // user folder the volume takes its default, 191 of 255.
    const float music = 191.0f / 255.0f;
    const float room = music * 200.0f / 255.0f;
    EXPECT_LE(g_run.roomAtStart, TSoundInstanceData::VolumeToHundredths(room * 1.1f / 120.0f));
    EXPECT_GE(g_run.roomAt30, TSoundInstanceData::VolumeToHundredths(room * 28.0f / 120.0f));
    EXPECT_LE(g_run.roomAt30, TSoundInstanceData::VolumeToHundredths(room * 32.0f / 120.0f));
    EXPECT_GE(g_run.titleAt30, TSoundInstanceData::VolumeToHundredths(music * 88.0f / 120.0f));
    EXPECT_LE(g_run.titleAt30, TSoundInstanceData::VolumeToHundredths(music * 92.0f / 120.0f));
    EXPECT_EQ(g_run.titleAt150, 1);

    // The same room without the slot bound to the vent: the dust flies off, the slot counts nothing and
    // the beacon stays dark; the bound dust's mean distance from the slot is under half of this one's.
    TearDown();
    SetUp();
    CopyAssets(true);
    ASSERT_TRUE(Play());
    EXPECT_GT(g_run.liveDust, 10);
    EXPECT_LT(bound, 0.5f * g_run.meanDustDistance) << bound << " bound, " << g_run.meanDustDistance << " unbound";
    EXPECT_EQ(g_run.entries, 0.0f);
    ASSERT_FALSE(g_run.late.empty());
    EXPECT_EQ(Count(g_run.late, 586, 386, 614, 414, lamp, IsBeacon), 0);
}

}  // namespace
}  // namespace CV50
