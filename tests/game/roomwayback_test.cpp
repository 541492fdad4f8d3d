// The bundled game's room left and come back to, end to end (the real hooks and
// assets, the real profile store in a scratch user folder, input through SDL).
// Run 1: a new player turns the lamps off with the lever, knocks the knocker
// away and takes the key (10 tokens); Escape opens the room's menu: Resume takes
// it away, Options puts the options popup in its place, Title leads to the
// title with the tokens kept. Play brings the room back as it was left: the key
// still carried, not on the floor, nothing paid again. Run 2, a new start in
// the same folder: the carried key goes into its slot and the ending shows.
// Run 3: Play shows the finished room (the door open, the key, the knocker and
// the lamps gone), and the same clicks on the key's place and the slot pay nothing;
// no dust rises to the used slot, the room's line says how to go on, and a click
// on the open door leads to the ending.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scene/cursor.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/behaviours/emitter.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 4000;
// The key's shaft, the slot beside its keyhole, the knocker's plate (layer units).
constexpr int kKeyX = 230, kKeyY = 300;
constexpr int kSlotX = 632, kSlotY = 322;
constexpr int kKnockerX = 487, kKnockerY = 168;

enum Step {
    kToProfiles,
    kNewPlayer,
    kToRoom,
    kLever,
    kKnock,
    kTakeKey,
    kMenu,
    kResume,
    kMenuAgain,
    kOptions,
    kOptionsBack,
    kMenuTitle,
    kTitle,
    kRoomAgain,
    kSlot,
    kEnding,
    // Run 2.
    kFinishedRoom,
    kSameClicks,
    kDoor,
    kQuitting,
};

enum class Shot { kNone, kFinished };

struct TRun : TStepRun<Step> {
    int number = 1;
    TShots<Shot> shots;
    TGameWalk walk;
    TSpriteClick click;
    bool titlePlayed = false;
    // What the steps saw.
    int tokensAfterKey = -1;
    bool knockedAway = false;
    bool menuShown = false, menuGoneOnResume = false, optionsShown = false, roomTopAfterOptions = false;
    bool titleShown = false;
    std::string stackAfterResume, stackAfterOptions;
    int tokensAtTitle = -1;
    bool keyShownAgain = true, carriedAgain = false;
    int tokensAgain = -1;
    bool endingShown = false;
    int endingFrames = 0;
    std::string roomAtSlot;
    // Run 2: the finished room.
    uint32_t doorPage = 0, doorOpenPage = 1;
    bool keyShown = true, knockerShown = true, lampsShown = true;
    int tokensBefore = -1, tokensAfter = -2;
    // The room's line: the goal on a first visit, the way on once finished.
    std::u16string goalFirst, goalFinished;
    // Run 2: the line last shown while the door stood open and the hero walked out.
    std::u16string goalDoorOpen;
    bool dustFinished = true, endingFromDoor = false;
};
TRun gRun;

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// A click at a layer point of the room, placed through the display's own fit
// of the layer (a full-screen run may letterbox it).
bool ClickRoom(int since, int x, int y, bool move = true) {
    orvel::Layer* room = LoadedScreen("room");
    if (room == nullptr) return false;
    const orvel::FloatPoint scale = room->GetLayerPerDisplay();
    int32_t originX = 0, originY = 0;
    orvel::GetDisplayOrigin(&originX, &originY);
    return ClickDisplay(since, originX + int((float(x) + 0.5f) / scale.x), originY + int((float(y) + 0.5f) / scale.y),
                        move);
}

int Tokens() {
    const orvel::profilesections::Tokens* tokens = orvel::GetTokensSection();
    return tokens != nullptr ? int(tokens->Available()) : -1;
}

bool Visible(const char* screen, const char* name) {
    orvel::Layer* layer = LoadedScreen(screen);
    const orvel::Sprite* sprite = layer != nullptr ? layer->FindSprite(name) : nullptr;
    return sprite != nullptr && sprite->IsVisible();
}

std::u16string TextOf(const char* screen, const char* name) {
    std::u16string text;
    orvel::Layer* layer = LoadedScreen(screen);
    auto* string = layer != nullptr ? dynamic_cast<orvel::sprites::String*>(layer->FindSprite(name)) : nullptr;
    if (string != nullptr && string->IsVisible()) string->GetText(text);
    return text;
}

// The pointer's cursor mode ("use_key" while the key is carried).
std::string CursorMode() {
    const std::vector<orvel::Pointer*>& pointers = orvel::GetPointers();
    const orvel::Cursor* cursor = pointers.empty() ? nullptr : pointers.front()->GetCursor();
    return cursor != nullptr ? cursor->GetModeName() : "";
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kToProfiles:
            if (!gRun.titlePlayed && !gRun.walk.ThroughIntro()) {
                gRun.stepFrame = gRun.frames;
                break;
            }
            // Past the title's second-long fade in.
            if (!gRun.titlePlayed) {
                if (since > 66 && gRun.click.Step("title", "play")) gRun.titlePlayed = true;
                break;
            }
            if (LoadedScreen("profiles") != nullptr) gRun.Next(gRun.number == 1 ? kNewPlayer : kToRoom);
            break;
        case kNewPlayer:
            if (since == 2) PushText("Ann");
            if (since > 4 && gRun.click.Step("profiles", "new")) gRun.Next(kToRoom);
            break;
        case kToRoom:
            if (!gRun.walk.ThroughProfiles()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 10) {
                if (gRun.number == 1) gRun.goalFirst = TextOf("room", "goal");
                gRun.Next(gRun.number == 1 ? kLever : gRun.number == 2 ? kSlot : kFinishedRoom);
            }
            break;
        case kTakeKey:
            if (since < 100 && gRun.click.Step("room", "key")) gRun.stepFrame = gRun.frames - 100;
            if (since == 110) {
                gRun.tokensAfterKey = Tokens();
                gRun.Next(kMenu);
            }
            break;
        case kLever:
            if (since < 100 && gRun.click.Step("room", "lever")) gRun.stepFrame = gRun.frames - 100;
            if (since == 110) gRun.Next(kKnock);
            break;
        case kKnock:
            // Two clicks on the knocker; its fade takes 0.3 s.
            if (since < 100 && gRun.click.Step("room", "knocker")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && since < 200 && gRun.click.Step("room", "knocker")) gRun.stepFrame = gRun.frames - 200;
            if (since == 240) {
                gRun.knockedAway = !Visible("room", "knocker");
                gRun.Next(kTakeKey);
            }
            break;
        case kMenu:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr && Visible("roommenu", "resume")) {
                gRun.menuShown = true;
                gRun.Next(kResume);
            }
            break;
        case kResume:
            if (since < 100 && gRun.click.Step("roommenu", "resume")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && LoadedScreen("roommenu") == nullptr) {
                gRun.stackAfterResume = Joined(StackNames());
                gRun.menuGoneOnResume = LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr;
                gRun.Next(kMenuAgain);
            }
            break;
        case kMenuAgain:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr) gRun.Next(kOptions);
            break;
        case kOptions:
            if (since < 100 && gRun.click.Step("roommenu", "options")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && Topmost("options") != nullptr && LoadedScreen("roommenu") == nullptr) {
                gRun.optionsShown = true;
                gRun.Next(kOptionsBack);
            }
            break;
        case kOptionsBack:
            if (since < 100 && gRun.click.Step("options", "back")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && LoadedScreen("options") == nullptr) {
                gRun.stackAfterOptions = Joined(StackNames());
                gRun.roomTopAfterOptions = LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr;
                gRun.Next(kMenuTitle);
            }
            break;
        case kMenuTitle:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr && gRun.click.Step("roommenu", "title")) gRun.Next(kTitle);
            break;
        case kTitle:
            if (LoadedScreen("title") != nullptr && LoadedScreen("room") == nullptr && !gRun.titleShown) {
                gRun.titleShown = true;
                gRun.tokensAtTitle = Tokens();
                gRun.click = TSpriteClick();
                gRun.stepFrame = gRun.frames;
            }
            // Past the title's fade in.
            if (gRun.titleShown && since > 66 && gRun.click.Step("title", "play")) {
                gRun.walk = TGameWalk();
                gRun.Next(kRoomAgain);
            }
            break;
        case kRoomAgain:
            if (!gRun.walk.ThroughProfiles()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 10) {
                gRun.keyShownAgain = Visible("room", "key");
                gRun.carriedAgain = CursorMode() == "use_key";
                gRun.tokensAgain = Tokens();
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kSlot:
            if (gRun.click.Step("room", "slot")) gRun.Next(kEnding);
            break;
        case kEnding:
            if (LoadedScreen("room") != nullptr) {
                auto* door = dynamic_cast<orvel::sprites::Flipbook*>(LoadedScreen("room")->FindSprite("door"));
                if (door != nullptr && door->GetPage() == door->GetPageIndex("open"))
                    gRun.goalDoorOpen = TextOf("room", "goal");
            }
            if (since == 600 && LoadedScreen("room") != nullptr) {
                auto* door = dynamic_cast<orvel::sprites::Flipbook*>(LoadedScreen("room")->FindSprite("door"));
                gRun.roomAtSlot = Joined(StackNames()) + (door != nullptr ? std::to_string(door->GetPage()) : "-") +
                                  (Visible("room", "key") ? " key" : " nokey");
            }
            if (LoadedScreen("ending") != nullptr && ++gRun.endingFrames == 30) {
                gRun.endingShown = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kFinishedRoom: {
            orvel::Layer* room = LoadedScreen("room");
            if (auto* door = dynamic_cast<orvel::sprites::Flipbook*>(room->FindSprite("door"))) {
                gRun.doorPage = door->GetPage();
                gRun.doorOpenPage = door->GetPageIndex("open");
            }
            gRun.keyShown = Visible("room", "key");
            gRun.knockerShown = Visible("room", "knocker");
            gRun.lampsShown = Visible("room", "lamp_1") || Visible("room", "lamp_2") || Visible("room", "lamp_3");
            gRun.tokensBefore = Tokens();
            gRun.shots.asked = Shot::kFinished;
            gRun.Next(kSameClicks);
            break;
        }
        case kSameClicks:
            // The key's place, then the slot; the ending would take the room away.
            if (since <= 4) ClickRoom(since, kKeyX, kKeyY);
            if (since >= 10 && since <= 14) ClickRoom(since - 10, kSlotX, kSlotY);
            if (since == 120) {
                gRun.tokensAfter = LoadedScreen("room") != nullptr ? Tokens() : -3;
                gRun.goalFinished = TextOf("room", "goal");
                orvel::Sprite* vent = LoadedScreen("room")->FindSprite("vent");
                gRun.dustFinished = orvel::GetEmitterInstance(vent->FindAttachedObject("dust")) != nullptr;
                gRun.Next(kDoor);
            }
            break;
        case kDoor:
            if (since < 100 && gRun.click.Step("room", "door")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && LoadedScreen("ending") != nullptr) {
                gRun.endingFromDoor = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameRoomWayBack : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomWayBack() : TGameRunOf("hv_game_wayback_") {}
    bool Run(int number) {
        if (!PlayNumber(number, &Draw, &Update)) return false;
        ExpectCleanRun(gRun);
        return true;
    }
};

TEST_F(GameRoomWayBack, TheMenuLeadsBackAndAFinishedRoomStaysFinished) {
    const TImage back = ReadAssetPng("room/back.png");
    const TImage key = ReadAssetPng("room/key.png");
    ASSERT_EQ(back.width, 800);
    ASSERT_GT(key.width, 0);
    if (!Run(1)) GTEST_SKIP() << "no video driver";
    // The key's ten tokens.
    EXPECT_EQ(gRun.tokensAfterKey, 10);
    EXPECT_TRUE(gRun.knockedAway);
    // Escape: the menu; Resume: the room alone again; Options in its place, whose back returns to the room.
    EXPECT_TRUE(gRun.menuShown);
    EXPECT_TRUE(gRun.menuGoneOnResume) << gRun.stackAfterResume;
    EXPECT_TRUE(gRun.optionsShown);
    EXPECT_TRUE(gRun.roomTopAfterOptions) << gRun.stackAfterOptions;
    // Title: the title, the tokens kept.
    EXPECT_TRUE(gRun.titleShown);
    EXPECT_EQ(gRun.tokensAtTitle, 10);
    // Play: the room as left, the key carried and not on the floor, no token paid again.
    EXPECT_FALSE(gRun.keyShownAgain);
    EXPECT_TRUE(gRun.carriedAgain);
    EXPECT_EQ(gRun.tokensAgain, 10);
    // The room says what it asks for.
    EXPECT_EQ(gRun.goalFirst, u"Goal: find the key and unlock the door");

    // A new start: the key still carried goes into its slot, and the ending shows.
    if (!Run(2)) GTEST_SKIP() << "no video driver";
    EXPECT_TRUE(gRun.endingShown) << gRun.roomAtSlot;
    // Once the door is open the goal is met: the line says what happens now.
    EXPECT_EQ(gRun.goalDoorOpen, u"The door is open: out you go!");

    // The next start: the finished room, the door open, the key, the knocker and the lamps as left.
    if (!Run(3)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(gRun.doorPage, gRun.doorOpenPage);
    EXPECT_FALSE(gRun.keyShown);
    EXPECT_FALSE(gRun.knockerShown);
    EXPECT_FALSE(gRun.lampsShown);
    // The key's place shows the wall, not the key.
    ASSERT_FALSE(gRun.shots[Shot::kFinished].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kFinished], kKeyX, kKeyY), back.At(kKeyX, kKeyY)), 24);
    // The same clicks pay nothing.
    EXPECT_GE(gRun.tokensBefore, 10);
    EXPECT_EQ(gRun.tokensAfter, gRun.tokensBefore);
    // Finished: no dust rises to the used slot, the line says how to go on and the open door does lead on.
    EXPECT_FALSE(gRun.dustFinished);
    EXPECT_EQ(gRun.goalFinished, u"Room finished: click the open door to go on");
    EXPECT_TRUE(gRun.endingFromDoor);
}

}  // namespace
}  // namespace CV50::gamerun
