// The room's cursor modes, hero and sounds end to end, as the room test runs
// the game (the real hooks and assets on SDL's offscreen driver with a fixed
// step, keys and clicks injected through SDL): the options popup's sound
// button mutes the game (master volume 0) and unmutes it again (1); the room
// starts in the cursor mode "arrow", where the slot ignores a click; a click
// on the key takes it up: the mode is "use_key" at once, and its picture, the
// key, shows under the mouse once its cursor file has been read; a click on
// the slot then puts the key there and opens the door, and the hero walks
// from n1 to n3 before the ending shows. The waves played are the key's
// "pickup" and a "click" per button press.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/sound/soundmanager.h"
#include "framework/scene/character.h"
#include "framework/scene/cursor.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/programfolder.h"

namespace CV50 {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kGiveUpFrames = 2400;
// Frames a click that should do nothing is given to show that it did nothing.
constexpr int kSettleFrames = 30;
// Frames from the slot's click to the probe of the key on it (it stays a second).
constexpr int kKeyOnSlotFrames = 40;
// Where the pointer goes (layer units): the sound button, the popup's back
// button, the title's play button, the key's shaft, the slot beside its keyhole.
constexpr int kSoundX = 300, kSoundY = 396;
constexpr int kBackX = 400, kBackY = 460;
constexpr int kPlayX = 400, kPlayY = 400;
constexpr int kKeyX = 230, kKeyY = 300;
constexpr int kSlotX = 632, kSlotY = 322;
constexpr uint32_t kKeyGold = 0xFFE8B830u;
constexpr uint32_t kHeroTunic = 0xFF28C8C0u;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}

// Layer units to display pixels: the 800 x 600 screens fill the 1024 x 768 display.
int ToScreen(int layerUnits) { return int((float(layerUnits) + 0.5f) * 1.28f); }
uint32_t ScreenAt(const Pixels& frame, int layerX, int layerY) {
    return frame[size_t(ToScreen(layerY)) * kWidth + ToScreen(layerX)];
}

enum Step {
    kWaitTitle,
    kEscape,
    kMute,
    kUnmute,
    kBack,
    kPlay,
    kWaitRoom,
    kSlotInArrowMode,
    kTakeKey,
    kWaitKeyPicture,
    kUseKey,
    kWalking,
    kWaitEnding,
    kQuitting,
};

enum class Shot { kNone, kKeyPicture, kKeyOnSlot, kHeroAtN3 };

struct TRun {
    int frames = 0;
    Step step = kWaitTitle;
    int stepFrame = 0;
    Shot shot = Shot::kNone;
    TTexturePtr capture;
    Pixels keyPicture, keyOnSlot, heroAtN3;
    // The master volume and mute flag after each sound button click.
    float mutedMaster = -1.0f, unmutedMaster = -1.0f;
    bool mutedFlag = false, unmutedFlag = true;
    // The room's first cursor mode; whether the slot's click in that mode changed nothing.
    std::string roomMode;
    bool slotIgnored = false;
    // The mode name and picture in the tick the key's click ran, and the first tick the key's picture showed.
    std::string modeAtTake, pictureAtTake;
    int takeFrame = -1, pictureFrame = -1;
    // The mode name in the tick the slot's click ran.
    std::string modeAtUse;
    // The hero's host node when the room came up, the nodes it stood on, and when it reached n3.
    std::string heroStart;
    std::vector<std::string> heroNodes;
    int arrivedFrame = -1;
    float arrivalDistance = -1.0f;
    bool endingBeforeArrival = false;
    // Every wave instance seen, by wave name.
    std::vector<orvel::SoundInstancePtr> clicks, pickups;
    gamerun::TGameWalk walk;  // the intro before the title, the profiles screen before the room
    bool gaveUp = false;
    Step stuckAt = kWaitTitle;
};
TRun g_run;

orvel::Layer* Loaded(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

orvel::Layer* Topmost(const char* name) {
    orvel::Layer* top = orvel::GetTopmostLayer();
    return top != nullptr && top->GetName() == name && !top->IsLoading() ? top : nullptr;
}

orvel::Character* Hero() {
    auto* hero = static_cast<orvel::Character*>(orvel::FindCharacter("hero"));
    return hero != nullptr && !hero->IsLoading() ? hero : nullptr;
}

orvel::Cursor* MainCursor() {
    const std::vector<orvel::Pointer*>& pointers = orvel::GetPointers();
    return pointers.empty() ? nullptr : pointers.front()->GetCursor();
}

std::string PictureName() {
    const orvel::Cursor* cursor = MainCursor();
    const orvel::CursorDefinition* picture = cursor != nullptr ? cursor->GetPicture() : nullptr;
    return picture != nullptr ? picture->name : "";
}

std::string ModeName() {
    const orvel::Cursor* cursor = MainCursor();
    return cursor != nullptr ? cursor->GetModeName() : "";
}

float MasterVolume() {
    TSoundManager* sound = TSoundManager::Instance();
    return sound != nullptr ? sound->GetVolume(-1) : -1.0f;
}

// A wave's plays: each instance it started, kept once.
void RecordPlays(const char* name, std::vector<orvel::SoundInstancePtr>& seen) {
    const orvel::Wave* wave = orvel::FindWave(name);
    if (wave == nullptr) return;
    for (const orvel::SoundInstancePtr& instance : wave->Instances())
        if (std::find(seen.begin(), seen.end(), instance) == seen.end()) seen.push_back(instance);
}

void PushMotion(int layerX, int layerY) {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->WarpCursor(ToScreen(layerX), ToScreen(layerY));
}

void PushButton(bool down, int layerX, int layerY) {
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
// A step's first update has since 1.
bool Click(int since, int layerX, int layerY) {
    if (since == 0) PushMotion(layerX, layerY);
    if (since == 2) PushButton(true, layerX, layerY);
    if (since == 4) PushButton(false, layerX, layerY);
    return since >= 4;
}

// Escape as the platform layer hears it from the keyboard.
void PushEscape() {
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgChar, 27, 0});
}

void Next(Step step) {
    g_run.step = step;
    g_run.stepFrame = g_run.frames;
}

bool Init(const char* commandLine) { return HvGame::OnAppInit(commandLine); }
bool Event(EngineEvent* event) { return HvGame::OnAppMessage(event); }
void Shutdown() { HvGame::OnAppShutdown(); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    RecordPlays("click", g_run.clicks);
    RecordPlays("pickup", g_run.pickups);
    const int since = g_run.frames - g_run.stepFrame;
    if (g_run.step == kQuitting) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = true;
        g_run.stuckAt = g_run.step;
        Next(kQuitting);
        HvGame::EndGame();
        return;
    }
    orvel::Layer* room = Loaded("room");
    switch (g_run.step) {
        case kWaitTitle:
            if (!g_run.walk.ThroughIntro())
                g_run.stepFrame = g_run.frames;
            else if (since >= 70)
                Next(kEscape);
            break;
        case kEscape:
            if (since == 1) PushEscape();
            if (Topmost("options") != nullptr && since >= 5) Next(kMute);
            break;
        case kMute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                g_run.mutedMaster = MasterVolume();
                g_run.mutedFlag = orvel::IsAudioMuted();
                Next(kUnmute);
            }
            break;
        case kUnmute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                g_run.unmutedMaster = MasterVolume();
                g_run.unmutedFlag = orvel::IsAudioMuted();
                Next(kBack);
            }
            break;
        case kBack:
            if (Click(since - 1, kBackX, kBackY) && orvel::FindLayer("options") == nullptr) Next(kPlay);
            break;
        case kPlay:
            // The title's play button, which leads to the profiles screen and on to the room.
            if (since >= 5 && Click(since - 5, kPlayX, kPlayY)) Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!g_run.walk.ThroughProfiles() || room == nullptr || Hero() == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.roomMode = ModeName();
                if (orvel::Sprite* host = Hero()->GetHostSprite()) g_run.heroStart = host->GetName();
                Next(kSlotInArrowMode);
            }
            break;
        case kSlotInArrowMode:
            Click(since - 1, kSlotX, kSlotY);
            if (since == kSettleFrames && room != nullptr) {
                orvel::Sprite* key = room->FindSprite("key");
                orvel::Sprite* slot = room->FindSprite("slot");
                g_run.slotIgnored = key != nullptr && key->IsVisible() && key->IsEnabled() && slot != nullptr &&
                                    slot->IsEnabled() && ModeName() == "arrow" && orvel::FindLayer("ending") == nullptr;
                Next(kTakeKey);
            }
            break;
        case kTakeKey: {
            Click(since - 1, kKeyX, kKeyY);
            orvel::Sprite* key = room != nullptr ? room->FindSprite("key") : nullptr;
            if (key != nullptr && !key->IsVisible()) {
                g_run.takeFrame = g_run.frames;
                g_run.modeAtTake = ModeName();
                g_run.pictureAtTake = PictureName();
                Next(kWaitKeyPicture);
            }
            break;
        }
        case kWaitKeyPicture:
            if (PictureName() == "use_key") {
                g_run.pictureFrame = g_run.frames;
                g_run.shot = Shot::kKeyPicture;
                Next(kUseKey);
            }
            break;
        case kUseKey:
            if (since >= 2) Click(since - 2, kSlotX, kSlotY);
            if (g_run.modeAtUse.empty() && room != nullptr && !room->FindSprite("slot")->IsEnabled())
                g_run.modeAtUse = ModeName();
            if (since == 2 + 4 + kKeyOnSlotFrames) {
                g_run.shot = Shot::kKeyOnSlot;
                Next(kWalking);
            }
            break;
        case kWalking:
            if (orvel::Character* hero = Hero()) {
                orvel::Sprite* host = hero->GetHostSprite();
                const std::string node = host != nullptr ? host->GetName() : "";
                if (g_run.heroNodes.empty() || g_run.heroNodes.back() != node) g_run.heroNodes.push_back(node);
                // Arrived: the walk's done list has run, the hero stands within its arrival radius of n3.
                if (node == "n3" && hero->PendingCommandCount() == 0) {
                    const orvel::FloatPoint at = hero->GetPosition(), goal = host->GetPosition();
                    g_run.arrivalDistance = std::hypot(at.x - goal.x, at.y - goal.y);
                    g_run.arrivedFrame = g_run.frames;
                    g_run.endingBeforeArrival = orvel::FindLayer("ending") != nullptr;
                    g_run.shot = Shot::kHeroAtN3;
                    Next(kWaitEnding);
                }
            }
            break;
        case kWaitEnding:
            if (Loaded("ending") != nullptr && since >= 5) {
                Next(kQuitting);
                HvGame::EndGame();
            }
            break;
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
    switch (shot) {
        case Shot::kKeyPicture: g_run.keyPicture = frame; break;
        case Shot::kKeyOnSlot: g_run.keyOnSlot = frame; break;
        case Shot::kHeroAtN3: g_run.heroAtN3 = frame; break;
        case Shot::kNone: break;
    }
}

class GameRoomCursor : public TProgramFolderTest {
protected:
    GameRoomCursor() : TProgramFolderTest("hv_game_roomcursor_", TAssets::kBundled) {}
    void SetUp() override {
        TProgramFolderTest::SetUp();
        HvGame::ApplyGameDefaults();
        g_run = TRun();
    }
    void TearDown() override {
        g_run = TRun();
        SetConfig(ConfigKey::kFixedStep, "0");
        TProgramFolderTest::TearDown();
    }
};

TEST_F(GameRoomCursor, TheKeyIsCarriedAsTheCursorAndTheHeroWalksOut) {
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple options=fixedstep=1", 1, &Init, &Event, &Draw,
                                    &Update, &Shutdown, false);
    const std::string log = LogText();
    if (exitCode != 0 && log.find("Main window could not be created") != std::string::npos)
        GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(g_run.gaveUp) << "stuck at step " << g_run.stuckAt << "\n" << log;
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;

    // The sound button: muted, the master volume 0; unmuted, 1.
    EXPECT_TRUE(g_run.mutedFlag);
    EXPECT_EQ(g_run.mutedMaster, 0.0f);
    EXPECT_FALSE(g_run.unmutedFlag);
    EXPECT_EQ(g_run.unmutedMaster, 1.0f);

    // The room starts in "arrow", with the hero on n1; the slot ignores that mode.
    EXPECT_EQ(g_run.roomMode, "arrow");
    EXPECT_EQ(g_run.heroStart, "n1");
    EXPECT_TRUE(g_run.slotIgnored);

    // The key's click: the mode name at once, the picture once the file has been read.
    EXPECT_EQ(g_run.modeAtTake, "use_key");
    EXPECT_EQ(g_run.pictureAtTake, "arrow");
    ASSERT_GT(g_run.pictureFrame, g_run.takeFrame);
    ASSERT_FALSE(g_run.keyPicture.empty());
    // The key's shaft under the mouse (the picture's bit is at the mouse), where the wall is otherwise.
    EXPECT_LE(Distance(ScreenAt(g_run.keyPicture, kKeyX + 10, kKeyY + 12), kKeyGold), 24);

    // The slot's click: back to "arrow", the key on the slot.
    EXPECT_EQ(g_run.modeAtUse, "arrow");
    ASSERT_FALSE(g_run.keyOnSlot.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.keyOnSlot, 600, 300), kKeyGold), 24);

    // The hero walked n1, n2, n3 and stood at n3 before the ending showed.
    EXPECT_EQ(g_run.heroNodes, (std::vector<std::string>{"n1", "n2", "n3"}));
    ASSERT_GE(g_run.arrivedFrame, 0);
    EXPECT_LT(g_run.arrivalDistance, 6.0f);
    EXPECT_FALSE(g_run.endingBeforeArrival);
    ASSERT_FALSE(g_run.heroAtN3.empty());
    EXPECT_LE(Distance(ScreenAt(g_run.heroAtN3, 710, 440), kHeroTunic), 24);

    // The waves: the key's pickup once, a click for each button press (play, sound twice).
    EXPECT_EQ(g_run.pickups.size(), 1u);
    EXPECT_EQ(g_run.clicks.size(), 3u);
}

}  // namespace
}  // namespace CV50
