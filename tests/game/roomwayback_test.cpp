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
    bool dustFinished = true, endingFromDoor = false;
};
TRun g_run;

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
    const orvel::profileSections::Tokens* tokens = orvel::GetTokensSection();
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
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    switch (g_run.step) {
        case kToProfiles:
            if (!g_run.titlePlayed && !g_run.walk.ThroughIntro()) {
                g_run.stepFrame = g_run.frames;
                break;
            }
            // Past the title's second-long fade in.
            if (!g_run.titlePlayed) {
                if (since > 66 && g_run.click.Step("title", "play")) g_run.titlePlayed = true;
                break;
            }
            if (LoadedScreen("profiles") != nullptr) g_run.Next(g_run.number == 1 ? kNewPlayer : kToRoom);
            break;
        case kNewPlayer:
            if (since == 2) PushText("Ann");
            if (since > 4 && g_run.click.Step("profiles", "new")) g_run.Next(kToRoom);
            break;
        case kToRoom:
            if (!g_run.walk.ThroughProfiles()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 10) {
                if (g_run.number == 1) g_run.goalFirst = TextOf("room", "goal");
                g_run.Next(g_run.number == 1 ? kLever : g_run.number == 2 ? kSlot : kFinishedRoom);
            }
            break;
        case kTakeKey:
            if (since < 100 && g_run.click.Step("room", "key")) g_run.stepFrame = g_run.frames - 100;
            if (since == 110) {
                g_run.tokensAfterKey = Tokens();
                g_run.Next(kMenu);
            }
            break;
        case kLever:
            if (since < 100 && g_run.click.Step("room", "lever")) g_run.stepFrame = g_run.frames - 100;
            if (since == 110) g_run.Next(kKnock);
            break;
        case kKnock:
            // Two clicks on the knocker; its fade takes 0.3 s.
            if (since < 100 && g_run.click.Step("room", "knocker")) g_run.stepFrame = g_run.frames - 100;
            if (since > 100 && since < 200 && g_run.click.Step("room", "knocker")) g_run.stepFrame = g_run.frames - 200;
            if (since == 240) {
                g_run.knockedAway = !Visible("room", "knocker");
                g_run.Next(kTakeKey);
            }
            break;
        case kMenu:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr && Visible("roommenu", "resume")) {
                g_run.menuShown = true;
                g_run.Next(kResume);
            }
            break;
        case kResume:
            if (since < 100 && g_run.click.Step("roommenu", "resume")) g_run.stepFrame = g_run.frames - 100;
            if (since > 100 && LoadedScreen("roommenu") == nullptr) {
                g_run.stackAfterResume = Joined(StackNames());
                g_run.menuGoneOnResume = LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr;
                g_run.Next(kMenuAgain);
            }
            break;
        case kMenuAgain:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr) g_run.Next(kOptions);
            break;
        case kOptions:
            if (since < 100 && g_run.click.Step("roommenu", "options")) g_run.stepFrame = g_run.frames - 100;
            if (since > 100 && Topmost("options") != nullptr && LoadedScreen("roommenu") == nullptr) {
                g_run.optionsShown = true;
                g_run.Next(kOptionsBack);
            }
            break;
        case kOptionsBack:
            if (since < 100 && g_run.click.Step("options", "back")) g_run.stepFrame = g_run.frames - 100;
            if (since > 100 && LoadedScreen("options") == nullptr) {
                g_run.stackAfterOptions = Joined(StackNames());
                g_run.roomTopAfterOptions = LoadedScreen("room") != nullptr && orvel::GetTopmostLayer() == nullptr;
                g_run.Next(kMenuTitle);
            }
            break;
        case kMenuTitle:
            if (since == 2) PushEscape();
            if (since > 2 && Topmost("roommenu") != nullptr && g_run.click.Step("roommenu", "title"))
                g_run.Next(kTitle);
            break;
        case kTitle:
            if (LoadedScreen("title") != nullptr && LoadedScreen("room") == nullptr && !g_run.titleShown) {
                g_run.titleShown = true;
                g_run.tokensAtTitle = Tokens();
                g_run.click = TSpriteClick();
                g_run.stepFrame = g_run.frames;
            }
            // Past the title's fade in.
            if (g_run.titleShown && since > 66 && g_run.click.Step("title", "play")) {
                g_run.walk = TGameWalk();
                g_run.Next(kRoomAgain);
            }
            break;
        case kRoomAgain:
            if (!g_run.walk.ThroughProfiles()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 10) {
                g_run.keyShownAgain = Visible("room", "key");
                g_run.carriedAgain = CursorMode() == "use_key";
                g_run.tokensAgain = Tokens();
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kSlot:
            if (g_run.click.Step("room", "slot")) g_run.Next(kEnding);
            break;
        case kEnding:
            if (since == 600 && LoadedScreen("room") != nullptr) {
                auto* door = dynamic_cast<orvel::sprites::Flipbook*>(LoadedScreen("room")->FindSprite("door"));
                g_run.roomAtSlot = Joined(StackNames()) + (door != nullptr ? std::to_string(door->GetPage()) : "-") +
                                   (Visible("room", "key") ? " key" : " nokey");
            }
            if (LoadedScreen("ending") != nullptr && ++g_run.endingFrames == 30) {
                g_run.endingShown = true;
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kFinishedRoom: {
            orvel::Layer* room = LoadedScreen("room");
            if (auto* door = dynamic_cast<orvel::sprites::Flipbook*>(room->FindSprite("door"))) {
                g_run.doorPage = door->GetPage();
                g_run.doorOpenPage = door->GetPageIndex("open");
            }
            g_run.keyShown = Visible("room", "key");
            g_run.knockerShown = Visible("room", "knocker");
            g_run.lampsShown = Visible("room", "lamp_1") || Visible("room", "lamp_2") || Visible("room", "lamp_3");
            g_run.tokensBefore = Tokens();
            g_run.shots.asked = Shot::kFinished;
            g_run.Next(kSameClicks);
            break;
        }
        case kSameClicks:
            // The key's place, then the slot; the ending would take the room away.
            if (since <= 4) ClickRoom(since, kKeyX, kKeyY);
            if (since >= 10 && since <= 14) ClickRoom(since - 10, kSlotX, kSlotY);
            if (since == 120) {
                g_run.tokensAfter = LoadedScreen("room") != nullptr ? Tokens() : -3;
                g_run.goalFinished = TextOf("room", "goal");
                orvel::Sprite* vent = LoadedScreen("room")->FindSprite("vent");
                g_run.dustFinished = orvel::GetEmitterInstance(vent->FindAttachedObject("dust")) != nullptr;
                g_run.Next(kDoor);
            }
            break;
        case kDoor:
            if (since < 100 && g_run.click.Step("room", "door")) g_run.stepFrame = g_run.frames - 100;
            if (since > 100 && LoadedScreen("ending") != nullptr) {
                g_run.endingFromDoor = true;
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { g_run.shots.Draw(); }

class GameRoomWayBack : public TGameRunOf<TRun, g_run> {
protected:
    GameRoomWayBack() : TGameRunOf("hv_game_wayback_") {}
    bool Run(int number) {
        if (!PlayNumber(number, &Draw, &Update)) return false;
        ExpectCleanRun(g_run);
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
    EXPECT_EQ(g_run.tokensAfterKey, 10);
    EXPECT_TRUE(g_run.knockedAway);
    // Escape: the menu; Resume: the room alone again; Options in its place, whose back returns to the room.
    EXPECT_TRUE(g_run.menuShown);
    EXPECT_TRUE(g_run.menuGoneOnResume) << g_run.stackAfterResume;
    EXPECT_TRUE(g_run.optionsShown);
    EXPECT_TRUE(g_run.roomTopAfterOptions) << g_run.stackAfterOptions;
    // Title: the title, the tokens kept.
    EXPECT_TRUE(g_run.titleShown);
    EXPECT_EQ(g_run.tokensAtTitle, 10);
    // Play: the room as left, the key carried and not on the floor, no token paid again.
    EXPECT_FALSE(g_run.keyShownAgain);
    EXPECT_TRUE(g_run.carriedAgain);
    EXPECT_EQ(g_run.tokensAgain, 10);
    // The room says what it asks for.
    EXPECT_EQ(g_run.goalFirst, u"Goal: find the key and unlock the door");

    // A new start: the key still carried goes into its slot, and the ending shows.
    if (!Run(2)) GTEST_SKIP() << "no video driver";
    EXPECT_TRUE(g_run.endingShown) << g_run.roomAtSlot;

    // The next start: the finished room, the door open, the key, the knocker and the lamps as left.
    if (!Run(3)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(g_run.doorPage, g_run.doorOpenPage);
    EXPECT_FALSE(g_run.keyShown);
    EXPECT_FALSE(g_run.knockerShown);
    EXPECT_FALSE(g_run.lampsShown);
    // The key's place shows the wall, not the key.
    ASSERT_FALSE(g_run.shots[Shot::kFinished].empty());
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kFinished], kKeyX, kKeyY), back.At(kKeyX, kKeyY)), 24);
    // The same clicks pay nothing.
    EXPECT_GE(g_run.tokensBefore, 10);
    EXPECT_EQ(g_run.tokensAfter, g_run.tokensBefore);
    // Finished: no dust rises to the used slot, the line says how to go on and the open door does lead on.
    EXPECT_FALSE(g_run.dustFinished);
    EXPECT_EQ(g_run.goalFinished, u"Room finished: click the open door to go on");
    EXPECT_TRUE(g_run.endingFromDoor);
}

}  // namespace
}  // namespace CV50::gamerun
