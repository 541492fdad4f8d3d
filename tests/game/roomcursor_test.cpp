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
constexpr int kSoundX = 400, kSoundY = 295;
constexpr int kBackX = 400, kBackY = 410;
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
TRun gRun;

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
    hvgame::OnAppUpdate(seconds);
    RecordPlays("click", gRun.clicks);
    RecordPlays("pickup", gRun.pickups);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (gRun.step) {
        case kWaitTitle:
            if (!gRun.walk.ThroughIntro())
                gRun.stepFrame = gRun.frames;
            else if (since >= 70)
                gRun.Next(kEscape);
            break;
        case kEscape:
            if (since == 1) PushEscape();
            if (Topmost("options") != nullptr && since >= 5) gRun.Next(kMute);
            break;
        case kMute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                gRun.mutedMaster = MasterVolume();
                gRun.mutedFlag = orvel::IsAudioMuted();
                gRun.Next(kUnmute);
            }
            break;
        case kUnmute:
            if (Click(since - 1, kSoundX, kSoundY) && since == 11) {
                gRun.unmutedMaster = MasterVolume();
                gRun.unmutedFlag = orvel::IsAudioMuted();
                gRun.Next(kBack);
            }
            break;
        case kBack:
            if (Click(since - 1, kBackX, kBackY) && orvel::FindLayer("options") == nullptr) gRun.Next(kPlay);
            break;
        case kPlay:
            // The title's play button, which leads to the profiles screen and on to the room.
            if (since >= 5 && Click(since - 5, kPlayX, kPlayY)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!gRun.walk.ThroughProfiles() || room == nullptr || Hero() == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.roomMode = ModeName();
                if (orvel::Sprite* host = Hero()->GetHostSprite()) gRun.heroStart = host->GetName();
                gRun.Next(kSlotInArrowMode);
            }
            break;
        case kSlotInArrowMode:
            Click(since - 1, kSlotX, kSlotY);
            if (since == kSettleFrames && room != nullptr) {
                orvel::Sprite* key = room->FindSprite("key");
                orvel::Sprite* slot = room->FindSprite("slot");
                gRun.slotIgnored = key != nullptr && key->IsVisible() && key->IsEnabled() && slot != nullptr &&
                                   slot->IsEnabled() && ModeName() == "arrow" && orvel::FindLayer("ending") == nullptr;
                gRun.Next(kTakeKey);
            }
            break;
        case kTakeKey: {
            Click(since - 1, kKeyX, kKeyY);
            orvel::Sprite* key = room != nullptr ? room->FindSprite("key") : nullptr;
            if (key != nullptr && !key->IsVisible()) {
                gRun.takeFrame = gRun.frames;
                gRun.modeAtTake = ModeName();
                gRun.pictureAtTake = PictureName();
                gRun.Next(kWaitKeyPicture);
            }
            break;
        }
        case kWaitKeyPicture:
            if (PictureName() == "use_key") {
                gRun.pictureFrame = gRun.frames;
                gRun.shots.asked = Shot::kKeyPicture;
                gRun.Next(kUseKey);
            }
            break;
        case kUseKey:
            if (since >= 2) Click(since - 2, kSlotX, kSlotY);
            if (gRun.modeAtUse.empty() && room != nullptr && !room->FindSprite("slot")->IsEnabled())
                gRun.modeAtUse = ModeName();
            if (since == 2 + 4 + kKeyOnSlotFrames) {
                gRun.shots.asked = Shot::kKeyOnSlot;
                gRun.Next(kWalking);
            }
            break;
        case kWalking:
            if (orvel::Character* hero = Hero()) {
                orvel::Sprite* host = hero->GetHostSprite();
                const std::string node = host != nullptr ? host->GetName() : "";
                if (gRun.heroNodes.empty() || gRun.heroNodes.back() != node) gRun.heroNodes.push_back(node);
                // Arrived: the walk's done list has run, the hero stands within its arrival radius of n3.
                if (node == "n3" && hero->PendingCommandCount() == 0) {
                    const orvel::FloatPoint at = hero->GetPosition(), goal = host->GetPosition();
                    gRun.arrivalDistance = std::hypot(at.x - goal.x, at.y - goal.y);
                    gRun.arrivedFrame = gRun.frames;
                    gRun.endingBeforeArrival = orvel::FindLayer("ending") != nullptr;
                    gRun.shots.asked = Shot::kHeroAtN3;
                    gRun.Next(kWaitEnding);
                }
            }
            break;
        case kWaitEnding:
            if (LoadedScreen("ending") != nullptr && since >= 5) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameRoomCursor : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomCursor() : TGameRunOf("hv_game_roomcursor_") {}
};

TEST_F(GameRoomCursor, TheKeyIsCarriedAsTheCursorAndTheHeroWalksOut) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The sound button: muted, the master volume 0; unmuted, 1.
    EXPECT_TRUE(gRun.mutedFlag);
    EXPECT_EQ(gRun.mutedMaster, 0.0f);
    EXPECT_FALSE(gRun.unmutedFlag);
    EXPECT_EQ(gRun.unmutedMaster, 1.0f);

    // The room starts in "arrow", with the hero on n1; the slot ignores that mode.
    EXPECT_EQ(gRun.roomMode, "arrow");
    EXPECT_EQ(gRun.heroStart, "n1");
    EXPECT_TRUE(gRun.slotIgnored);

    // The key's click: the mode name at once, the picture once the file has been read.
    EXPECT_EQ(gRun.modeAtTake, "use_key");
    EXPECT_EQ(gRun.pictureAtTake, "arrow");
    ASSERT_GT(gRun.pictureFrame, gRun.takeFrame);
    ASSERT_FALSE(gRun.shots[Shot::kKeyPicture].empty());
    // The key's shaft under the mouse (the picture's bit is at the mouse), where the wall is otherwise.
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kKeyPicture], kKeyX + 10, kKeyY + 12), kKeyGold), 24);

    // The slot's click: back to "arrow", the key on the slot.
    EXPECT_EQ(gRun.modeAtUse, "arrow");
    ASSERT_FALSE(gRun.shots[Shot::kKeyOnSlot].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kKeyOnSlot], 600, 300), kKeyGold), 24);

    // The hero walked n1, n2, n3 and stood at n3 before the ending showed.
    EXPECT_EQ(gRun.heroNodes, (std::vector<std::string>{"n1", "n2", "n3"}));
    ASSERT_GE(gRun.arrivedFrame, 0);
    EXPECT_LT(gRun.arrivalDistance, 6.0f);
    EXPECT_FALSE(gRun.endingBeforeArrival);
    ASSERT_FALSE(gRun.shots[Shot::kHeroAtN3].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kHeroAtN3], 710, 440), kHeroTunic), 24);

    // The waves: the key's pickup once, a click for each button press (play, sound twice).
    EXPECT_EQ(gRun.pickups.size(), 1u);
    EXPECT_EQ(gRun.clicks.size(), 3u);
}

}  // namespace
}  // namespace CV50::gamerun
