// The bundled game's players screen end to end, as a new player meets it: the
// real hooks and assets, the real profile store in a scratch user folder, input
// through SDL. New with nothing typed makes no player and says so on screen;
// the entry's prompt gives way to the first typed key; a 40-letter name is cut
// short with an ellipsis inside its slot (read back from the drawn frame);
// Delete asks, No keeps the player and Yes deletes it; Back leads to the title.
// In the slots a name starts at the slot's left margin, "Empty" stands in its
// middle and the word "tokens" keeps clear of its right rim. The line under
// the slots says plainly what Play does for the selected player, whole in its
// box; Delete is drawn in a warning red, apart from New's green.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/scene/stringsprite.h"
#include "framework/state/profile.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 3000;
// Forty letters: wider than a slot's name box on one line.
constexpr char kLongName[] = "Alexandrina Wilhelmina Featherstonehaugh";

enum Step {
    kToProfiles,
    kEmptyNew,
    kTypeAnn,
    kNewAnn,
    kTypeLong,
    kNewLong,
    kSelectAnn,
    kDeleteAsk,
    kDeleteNo,
    kDeleteAgain,
    kDeleteYes,
    kBack,
    kQuitting,
};

enum class Shot { kNone, kNameNeeded, kLongName };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    TGameWalk walk;
    TSpriteClick click;
    bool titlePlayed = false;
    // What the steps saw.
    std::u16string promptShown;  // the entry before any key
    std::u16string nextShown;    // the line of what Play does, before any player
    bool nextFits = false;
    bool promptIsKeyText = false;
    bool playerAfterEmptyNew = true;
    bool nameNeededShown = false;
    orvel::IntRect nameNeededBox;
    std::u16string typedShown;  // the entry after "Ann" was typed
    std::u16string entryAfterNew;
    std::u16string slotNames[2];
    orvel::IntRect longSlotBox;
    bool questionShown = false;
    std::u16string question, questionMore;
    bool annAfterNo = false, questionAfterNo = true;
    bool annAfterYes = true;
    std::u16string firstSlotAfterYes;
    bool titleAfterBack = false;
};
TRun gRun;

orvel::sprites::String* StringIn(const char* screen, const char* name) {
    orvel::Layer* layer = LoadedScreen(screen);
    return layer != nullptr ? orvel::AsString(layer->FindSprite(name)) : nullptr;
}

std::u16string Shown(const char* screen, const char* name) {
    std::u16string text;
    if (orvel::sprites::String* string = StringIn(screen, name)) string->GetText(text);
    return text;
}

bool Visible(const char* screen, const char* name) {
    orvel::Layer* layer = LoadedScreen(screen);
    const orvel::Sprite* sprite = layer != nullptr ? layer->FindSprite(name) : nullptr;
    return sprite != nullptr && sprite->IsVisible();
}

bool HasPlayer(const std::u16string& name) { return orvel::GetProfileByName(name) != nullptr; }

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
            if (LoadedScreen("profiles") != nullptr) {
                gRun.promptShown = Shown("profiles", "name_entry");
                gRun.promptIsKeyText = StringIn("profiles", "name_entry")->IsKeyTextShown();
                if (orvel::sprites::String* next = StringIn("profiles", "saved_screen")) {
                    next->GetText(gRun.nextShown);
                    orvel::IntRect box;
                    next->GetWorldBounds(box);
                    gRun.nextFits = next->GetImageWidth() > 0 && next->GetImageWidth() < box.Width() - 1;
                }
                gRun.Next(kEmptyNew);
            }
            break;
        case kEmptyNew:
            if (since == 1) gRun.click = TSpriteClick();
            if (since > 3 && since < 100 && gRun.click.Step("profiles", "new")) gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.playerAfterEmptyNew = orvel::GetProfileBySlot(0) != nullptr;
                gRun.nameNeededShown = Visible("profiles", "name_needed");
                if (orvel::Sprite* line = LoadedScreen("profiles")->FindSprite("name_needed"))
                    line->GetWorldBounds(gRun.nameNeededBox);
                gRun.shots.asked = Shot::kNameNeeded;
            }
            if (since == 106) gRun.Next(kTypeAnn);
            break;
        case kTypeAnn:
            if (since == 1) PushText("A");
            if (since == 3) PushText("nn");
            if (since == 5) {
                gRun.typedShown = Shown("profiles", "name_entry");
                gRun.Next(kNewAnn);
            }
            break;
        case kNewAnn:
            if (since < 100 && gRun.click.Step("profiles", "new")) gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.entryAfterNew = Shown("profiles", "name_entry");
                gRun.Next(kTypeLong);
            }
            break;
        case kTypeLong:
            // SDL carries at most 31 letters in one text event.
            if (since == 1) PushText(std::string(kLongName, 20).c_str());
            if (since == 3) PushText(kLongName + 20);
            if (since == 5) gRun.Next(kNewLong);
            break;
        case kNewLong:
            if (since < 100 && gRun.click.Step("profiles", "new")) gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.slotNames[0] = Shown("profiles", "slot_1_name");
                gRun.slotNames[1] = Shown("profiles", "slot_2_name");
                LoadedScreen("profiles")->FindSprite("slot_2_name")->GetWorldBounds(gRun.longSlotBox);
                gRun.shots.asked = Shot::kLongName;
            }
            if (since == 106) gRun.Next(kSelectAnn);
            break;
        case kSelectAnn:
            if (gRun.click.Step("profiles", "slot_1")) gRun.Next(kDeleteAsk);
            break;
        case kDeleteAsk:
            if (since < 100 && since > 2 && gRun.click.Step("profiles", "delete")) gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.questionShown = Visible("profiles", "question") && Visible("profiles", "delete_yes") &&
                                     Visible("profiles", "delete_no");
                gRun.question = Shown("profiles", "question");
                gRun.questionMore = Shown("profiles", "question_more");
                gRun.Next(kDeleteNo);
            }
            break;
        case kDeleteNo:
            if (since < 100 && gRun.click.Step("profiles", "delete_no")) gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.annAfterNo = HasPlayer(u"Ann");
                gRun.questionAfterNo = Visible("profiles", "question");
                gRun.Next(kDeleteAgain);
            }
            break;
        case kDeleteAgain:
            if (since > 2 && gRun.click.Step("profiles", "delete")) gRun.Next(kDeleteYes);
            break;
        case kDeleteYes:
            if (since < 100 && since > 2 && gRun.click.Step("profiles", "delete_yes"))
                gRun.stepFrame = gRun.frames - 100;
            if (since == 104) {
                gRun.annAfterYes = HasPlayer(u"Ann");
                gRun.firstSlotAfterYes = Shown("profiles", "slot_1_name");
                gRun.Next(kBack);
            }
            break;
        case kBack:
            if (since < 100 && gRun.click.Step("profiles", "back")) gRun.stepFrame = gRun.frames - 100;
            if (since > 100 && LoadedScreen("title") != nullptr && LoadedScreen("profiles") == nullptr) {
                gRun.titleAfterBack = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

// Whether a display pixel differs from the plate picture under it by more than ink would.
bool Ink(const Pixels& frame, int x, int y, const TImage& plate, int plateLeft, int plateTop) {
    return Distance(ScreenAt(frame, x, y), plate.At(x - plateLeft, y - plateTop)) > 60;
}

class GamePlayers : public TGameRunOf<TRun, gRun> {
protected:
    GamePlayers() : TGameRunOf("hv_game_players_") {}
};

TEST_F(GamePlayers, NamingAndDeletingPlayersAsksAndExplains) {
    const TImage slotDown = ReadAssetPng("profiles/slot_down.png");
    const TImage back = ReadAssetPng("profiles/back.png");
    ASSERT_EQ(slotDown.width, 300);
    ASSERT_EQ(back.width, 800);
    if (!PlayAgain(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The entry's prompt is its own text, not a typed one.
    EXPECT_EQ(gRun.promptShown, u"Type a name");
    EXPECT_TRUE(gRun.promptIsKeyText);
    // New with nothing typed: no player, and a line on the screen says why.
    EXPECT_FALSE(gRun.playerAfterEmptyNew);
    EXPECT_TRUE(gRun.nameNeededShown);
    ASSERT_FALSE(gRun.shots[Shot::kNameNeeded].empty());
    int lit = 0;
    const orvel::IntRect& box = gRun.nameNeededBox;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (Distance(ScreenAt(gRun.shots[Shot::kNameNeeded], x, y), back.At(x, y)) > 60) ++lit;
    EXPECT_GT(lit, 40);
    // The first key replaces the prompt; after New the prompt is back, empty of typing.
    EXPECT_EQ(gRun.typedShown, u"Ann");
    EXPECT_EQ(gRun.entryAfterNew, u"Type a name");
    EXPECT_EQ(gRun.slotNames[0], u"Ann");
    EXPECT_EQ(gRun.slotNames[1], std::u16string(kLongName, kLongName + sizeof(kLongName) - 1));

    // The long name on one line inside its slot's name box, reaching near its
    // right edge (its last letters cut off, the ellipsis there) and no further:
    // slot 2's plate lies at (100, 192), selected (its pressed face) as the new player's.
    ASSERT_FALSE(gRun.shots[Shot::kLongName].empty());
    const Pixels& frame = gRun.shots[Shot::kLongName];
    const orvel::IntRect& slot = gRun.longSlotBox;
    int top = slot.bottom, bottom = slot.top, right = slot.left;
    for (int y = slot.top + 2; y < slot.bottom - 2; ++y) {
        for (int x = slot.left; x < slot.right + 12; ++x) {
            if (!Ink(frame, x, y, slotDown, 100, 192)) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            right = std::max(right, x);
        }
    }
    EXPECT_LE(right, slot.right) << "ink past the slot's name box";
    EXPECT_GE(right, slot.right - 16) << "the name stops short of the box's right edge";
    EXPECT_LE(bottom - top, 26) << "more than one line of text";
    // The ellipsis: its three dots alone on the line's last columns, low on the line.
    int dotColumns = 0;
    for (int x = right - 14; x <= right; ++x) {
        bool low = false, high = false;
        for (int y = top; y <= bottom; ++y) {
            if (!Ink(frame, x, y, slotDown, 100, 192)) continue;
            (y > (top + bottom) / 2 + 4 ? low : high) = true;
        }
        if (low && !high) ++dotColumns;
    }
    EXPECT_GE(dotColumns, 3);

    // The slots' layout, from the same frame: slot 1 (Ann) and slot 3 (empty) at rest, slot 2 pressed.
    const TImage slotUp = ReadAssetPng("profiles/slot_up.png");
    ASSERT_EQ(slotUp.width, 300);
    struct TInkSpan {
        int left = 800, right = -1;
    };
    auto span = [&frame](const TImage& plate, int plateTop, int fromX, int toX) {
        TInkSpan ink;
        for (int y = plateTop + 6; y < plateTop + 50; ++y) {
            for (int x = fromX; x < toX; ++x) {
                if (!Ink(frame, x, y, plate, 100, plateTop)) continue;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
        return ink;
    };
    // Ann's name from the slot's left margin (the slot's plate starts at 100).
    const TInkSpan ann = span(slotUp, 122, 106, 270);
    EXPECT_GE(ann.left, 112) << ann.left;
    EXPECT_LE(ann.left, 124) << ann.left;
    // "Empty" in the slot's middle (250).
    const TInkSpan empty = span(slotUp, 262, 106, 394);
    EXPECT_NEAR((empty.left + empty.right) / 2, 250, 4) << empty.left << "-" << empty.right;
    // The word "tokens" ends well inside the pressed slot's right rim (400).
    const TInkSpan tokens = span(slotDown, 192, 332, 392);
    EXPECT_GT(tokens.right, 340);
    EXPECT_LE(tokens.right, 388) << "the word tokens at the rim";

    // What Play does, in plain words, drawn whole.
    EXPECT_EQ(gRun.nextShown, u"Play leads to: a new game");
    EXPECT_TRUE(gRun.nextFits);
    // Delete's face (left of its word) a warning red, New's green.
    const uint32_t deleteFace = ScreenAt(gRun.shots[Shot::kNameNeeded], 612, 220);
    const uint32_t newFace = ScreenAt(gRun.shots[Shot::kNameNeeded], 462, 220);
    EXPECT_GT(Red(deleteFace), Green(deleteFace) + 60) << std::hex << deleteFace;
    EXPECT_GT(Green(newFace), Red(newFace) + 40) << std::hex << newFace;

    // Delete asks first, naming the player; No keeps her, Yes deletes her and the slots move up.
    EXPECT_TRUE(gRun.questionShown);
    EXPECT_EQ(gRun.question + u" " + gRun.questionMore, u"Delete Ann and all progress?");
    EXPECT_TRUE(gRun.annAfterNo);
    EXPECT_FALSE(gRun.questionAfterNo);
    EXPECT_FALSE(gRun.annAfterYes);
    EXPECT_EQ(gRun.firstSlotAfterYes, std::u16string(kLongName, kLongName + sizeof(kLongName) - 1));
    // Back: the title.
    EXPECT_TRUE(gRun.titleAfterBack);
}

}  // namespace
}  // namespace CV50::gamerun
