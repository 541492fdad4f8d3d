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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

namespace CV50::gamerun {
namespace {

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

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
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
    TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun g_run;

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

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    RecordPlays("click", g_run.clicks);
    RecordPlays("pickup", g_run.pickups);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (g_run.step) {
        case kWaitTitle:
            if (!g_run.walk.ThroughIntro())
                g_run.stepFrame = g_run.frames;
            else if (since >= 70)
                g_run.Next(kEscape);
            break;
        case kEscape:
            if (since == 1) PushEscape();
            if (Topmost("options") != nullptr && since >= 5) g_run.Next(kMute);
            break;
        case kMute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                g_run.mutedMaster = MasterVolume();
                g_run.mutedFlag = orvel::IsAudioMuted();
                g_run.Next(kUnmute);
            }
            break;
        case kUnmute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                g_run.unmutedMaster = MasterVolume();
                g_run.unmutedFlag = orvel::IsAudioMuted();
                g_run.Next(kBack);
            }
            break;
        case kBack:
            if (Click(since - 1, kBackX, kBackY) && orvel::FindLayer("options") == nullptr) g_run.Next(kPlay);
            break;
        case kPlay:
            // The title's play button, which leads to the profiles screen and on to the room.
            if (since >= 5 && Click(since - 5, kPlayX, kPlayY)) g_run.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!g_run.walk.ThroughProfiles() || room == nullptr || Hero() == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.roomMode = ModeName();
                if (orvel::Sprite* host = Hero()->GetHostSprite()) g_run.heroStart = host->GetName();
                g_run.Next(kSlotInArrowMode);
            }
            break;
        case kSlotInArrowMode:
            Click(since - 1, kSlotX, kSlotY);
            if (since == kSettleFrames && room != nullptr) {
                orvel::Sprite* key = room->FindSprite("key");
                orvel::Sprite* slot = room->FindSprite("slot");
                g_run.slotIgnored = key != nullptr && key->IsVisible() && key->IsEnabled() && slot != nullptr &&
                                    slot->IsEnabled() && ModeName() == "arrow" && orvel::FindLayer("ending") == nullptr;
                g_run.Next(kTakeKey);
            }
            break;
        case kTakeKey: {
            Click(since - 1, kKeyX, kKeyY);
            orvel::Sprite* key = room != nullptr ? room->FindSprite("key") : nullptr;
            if (key != nullptr && !key->IsVisible()) {
                g_run.takeFrame = g_run.frames;
                g_run.modeAtTake = ModeName();
                g_run.pictureAtTake = PictureName();
                g_run.Next(kWaitKeyPicture);
            }
            break;
        }
        case kWaitKeyPicture:
            if (PictureName() == "use_key") {
                g_run.pictureFrame = g_run.frames;
                g_run.shots.asked = Shot::kKeyPicture;
                g_run.Next(kUseKey);
            }
            break;
        case kUseKey:
            if (since >= 2) Click(since - 2, kSlotX, kSlotY);
            if (g_run.modeAtUse.empty() && room != nullptr && !room->FindSprite("slot")->IsEnabled())
                g_run.modeAtUse = ModeName();
            if (since == 2 + 4 + kKeyOnSlotFrames) {
                g_run.shots.asked = Shot::kKeyOnSlot;
                g_run.Next(kWalking);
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
                    g_run.shots.asked = Shot::kHeroAtN3;
                    g_run.Next(kWaitEnding);
                }
            }
            break;
        case kWaitEnding:
            if (LoadedScreen("ending") != nullptr && since >= 5) {
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { g_run.shots.Draw(); }

class GameRoomCursor : public TGameRunOf<TRun, g_run> {
protected:
    GameRoomCursor() : TGameRunOf("hv_game_roomcursor_") {}
};

TEST_F(GameRoomCursor, TheKeyIsCarriedAsTheCursorAndTheHeroWalksOut) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(g_run);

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
    ASSERT_FALSE(g_run.shots[Shot::kKeyPicture].empty());
    // The key's shaft under the mouse (the picture's bit is at the mouse), where the wall is otherwise.
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kKeyPicture], kKeyX + 10, kKeyY + 12), kKeyGold), 24);

    // The slot's click: back to "arrow", the key on the slot.
    EXPECT_EQ(g_run.modeAtUse, "arrow");
    ASSERT_FALSE(g_run.shots[Shot::kKeyOnSlot].empty());
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kKeyOnSlot], 600, 300), kKeyGold), 24);

    // The hero walked n1, n2, n3 and stood at n3 before the ending showed.
    EXPECT_EQ(g_run.heroNodes, (std::vector<std::string>{"n1", "n2", "n3"}));
    ASSERT_GE(g_run.arrivedFrame, 0);
    EXPECT_LT(g_run.arrivalDistance, 6.0f);
    EXPECT_FALSE(g_run.endingBeforeArrival);
    ASSERT_FALSE(g_run.shots[Shot::kHeroAtN3].empty());
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kHeroAtN3], 710, 440), kHeroTunic), 24);

    // The waves: the key's pickup once, a click for each button press (play, sound twice).
    EXPECT_EQ(g_run.pickups.size(), 1u);
    EXPECT_EQ(g_run.clicks.size(), 3u);
}

}  // namespace
}  // namespace CV50::gamerun
