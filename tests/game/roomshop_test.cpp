// The room's tokens, lantern and hints end to end, as a player meets them (the
// real hooks and assets on SDL's offscreen driver with a fixed step, in a
// fresh user folder, input through SDL): a player made on the profiles screen
// goes to the room, whose hint counter shows one hint. The stand cannot sell
// the lantern yet ("Not enough tokens"); the key, taken up, brings 10 tokens
// and a hint; the stand then sells the lantern for 8: the HUD's second slot
// shows its unlit picture and the purse reads "Tokens: 2"; the oil can gives 2 charges
// of oil, and the picture lights; the dark corner burns one and shows its mark;
// the hint button finds nothing to point at ("Nothing to find here") and
// spends no hint. The slot takes the key and the level is done: the ending
// shows 17 tokens earned (10, the reward 5 and 2 for a fast finish) and 9 in
// the purse, as the room's purse showed last. The profile, read back from disk after the ending saved it, holds the
// lantern, 1 charge of oil, 17 tokens of which 8 spent, and level 0 passed.

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/flipbook.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/inventorysections.h"
#include "framework/state/levels.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 3000;
// Frames after a click's release for its lists to have run (and an arrival in
// the HUD, 0.4 s, to have grown to full size).
constexpr int kSettle = 45;
// The middle of the HUD's second slot: the lantern picture's glass.
constexpr int kSlot2X = 363, kSlot2Y = 33;
constexpr uint32_t kGlassUnlit = 0xFF6A6A6Au;
constexpr uint32_t kGlassLit = 0xFFFFD860u;

enum Step {
    kToTitle,
    kTitle,
    kProfiles,
    kNewPlayer,
    kToRoom,
    kStandPoor,
    kTakeKey,
    kStandBuy,
    kOilCan,
    kDarkCorner,
    kHintButton,
    kSlot,
    kEnding,
    kReadBack,
    kQuitting,
};

enum class Shot { kNone, kBought, kOiled };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    TGameWalk walk;
    TSpriteClick click;
    bool clicked = false;
    // What the steps saw.
    uint32_t startPage = 99;
    std::u16string poorMessage;
    bool poorMessageShown = false;
    uint32_t lanternsWhenPoor = 99;
    uint32_t tokensAfterKey = 0, pageAfterKey = 99;
    std::u16string purse;
    std::string hudNames[4];
    // The HUD panel, its two filled slots' pictures and its four slots' places.
    orvel::IntRect hudPanel, hudItems[2];
    orvel::FloatPoint hudPlaces[4];
    std::u16string messageAfterBuy;
    bool slot2Enabled = true;
    uint32_t oilAfterCan = 0;
    bool markShown = false;
    uint32_t oilAfterCorner = 0;
    std::u16string hintMessage;
    uint32_t pageBeforeHint = 99, pageAfterHint = 98, hintsAfterHint = 0;
    bool keyHeldAfterSlot = true;
    std::u16string earned, available, reward;
    std::u16string purseAfterKey, lastPurse;  // the room's purse after the key, and last drawn
    // The profile as read back from disk.
    bool readBack = false;
    uint32_t lanterns = 0, oil = 0, spent = 0;
    int64_t tokens = 0;
    bool levelPassed = false;
};
TRun gRun;

void Next(Step step) {
    gRun.Next(step);
    gRun.clicked = false;
}

std::u16string Shown(orvel::Layer* layer, const char* name) {
    std::u16string text;
    auto* string = layer != nullptr ? dynamic_cast<orvel::sprites::String*>(layer->FindSprite(name)) : nullptr;
    if (string != nullptr && string->IsVisible()) string->GetText(text);
    return text;
}

uint32_t HintPage(orvel::Layer* room) {
    auto* hints = dynamic_cast<orvel::sprites::Flipbook*>(room->FindSprite("hints"));
    return hints != nullptr ? hints->GetPage() : 99;
}

uint32_t Held(const char* item) {
    const orvel::profilesections::Inventory* inventory = orvel::GetInventorySection();
    return inventory != nullptr ? inventory->GetCount(item, false) : 0;
}

uint32_t Oil() {
    const orvel::profilesections::Charges* charges = orvel::GetChargesSection();
    return charges != nullptr ? charges->GetCurrent("oil") : 0;
}

// Clicks the room's sprite once, then true when kSettle frames have passed.
bool ClickAndSettle(const char* sprite, int since) {
    if (!gRun.clicked) {
        if (since >= 3 && gRun.click.Step("room", sprite)) {
            gRun.clicked = true;
            gRun.stepFrame = gRun.frames;
        }
        return false;
    }
    return since == kSettle;
}

template <typename Section>
const Section* SectionOf(orvel::Profile* profile) {
    return profile != nullptr ? static_cast<const Section*>(profile->GetSection(Section::typeId)) : nullptr;
}

void ReadBack() {
    orvel::Profile* ann = orvel::GetProfileBySlot(0);
    const auto* inventory = SectionOf<orvel::profilesections::Inventory>(ann);
    const auto* charges = SectionOf<orvel::profilesections::Charges>(ann);
    const auto* tokens = SectionOf<orvel::profilesections::Tokens>(ann);
    const auto* levels = SectionOf<orvel::profilesections::Levels>(ann);
    gRun.readBack = inventory != nullptr && charges != nullptr && tokens != nullptr && levels != nullptr;
    if (!gRun.readBack) return;
    gRun.lanterns = inventory->GetCount("lantern", false);
    gRun.oil = charges->GetCurrent("oil");
    gRun.tokens = tokens->Total();
    gRun.spent = tokens->GetSpent();
    gRun.levelPassed = levels->IsPassed(0);
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (gRun.step) {
        case kToTitle:
            if (gRun.walk.ThroughIntro()) Next(kTitle);
            break;
        case kTitle:
            if (since > 66 && gRun.click.Step("title", "play")) Next(kProfiles);
            break;
        case kProfiles:
            // The name entry has the keyboard from the screen's start.
            if (LoadedScreen("profiles") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                PushText("Ann");
            } else if (since == 7) {
                Next(kNewPlayer);
            }
            break;
        case kNewPlayer:
            if (gRun.click.Step("profiles", "new")) Next(kToRoom);
            break;
        case kToRoom:
            if (!gRun.walk.ThroughProfiles() || room == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.startPage = HintPage(room);
                Next(kStandPoor);
            }
            break;
        case kStandPoor:
            if (ClickAndSettle("stand", since)) {
                gRun.poorMessage = Shown(room, "message");
                gRun.lanternsWhenPoor = Held("lantern");
                Next(kTakeKey);
            }
            break;
        case kTakeKey:
            if (ClickAndSettle("key", since)) {
                const orvel::profilesections::Tokens* tokens = orvel::GetTokensSection();
                gRun.tokensAfterKey = tokens != nullptr ? tokens->Available() : 0;
                gRun.purseAfterKey = Shown(room, "purse");
                gRun.pageAfterKey = HintPage(room);
                Next(kStandBuy);
            }
            break;
        case kStandBuy:
            if (ClickAndSettle("stand", since)) {
                gRun.purse = Shown(room, "purse");
                const char* slots[4] = {"hud_1", "hud_2", "hud_3", "hud_4"};
                for (int i = 0; i < 4; ++i) gRun.hudNames[i] = room->FindSprite(slots[i])->GetName();
                room->FindSprite("hud")->GetWorldBounds(gRun.hudPanel);
                for (int i = 0; i < 2; ++i) room->FindSprite(slots[i])->GetWorldBounds(gRun.hudItems[i]);
                for (int i = 0; i < 4; ++i) gRun.hudPlaces[i] = room->FindSprite(slots[i])->GetPosition();
                gRun.messageAfterBuy = Shown(room, "message");
                gRun.slot2Enabled = room->FindSprite("hud_2")->IsEnabled();
                gRun.shots.asked = Shot::kBought;
                Next(kOilCan);
            }
            break;
        case kOilCan:
            if (ClickAndSettle("oil_can", since)) {
                gRun.oilAfterCan = Oil();
                gRun.shots.asked = Shot::kOiled;
                Next(kDarkCorner);
            }
            break;
        case kDarkCorner:
            if (ClickAndSettle("dark_corner", since)) {
                gRun.markShown = room->FindSprite("corner_mark")->IsVisible();
                gRun.oilAfterCorner = Oil();
                gRun.pageBeforeHint = HintPage(room);
                Next(kHintButton);
            }
            break;
        case kHintButton:
            if (ClickAndSettle("hint", since)) {
                gRun.hintMessage = Shown(room, "message");
                gRun.pageAfterHint = HintPage(room);
                const orvel::profilesections::Hints* hints = orvel::GetHintsSection();
                gRun.hintsAfterHint = hints != nullptr ? hints->GetNumber() : 0;
                Next(kSlot);
            }
            break;
        case kSlot:
            // The key, carried as the cursor, goes into its slot; the hero walks out.
            if (since >= 3 && !gRun.clicked && gRun.click.Step("room", "slot")) gRun.clicked = true;
            if (orvel::Layer* shown = LoadedScreen("room")) gRun.lastPurse = Shown(shown, "purse");
            if (gRun.clicked && LoadedScreen("ending") != nullptr) {
                gRun.keyHeldAfterSlot = Held("key") != 0;
                Next(kEnding);
            }
            break;
        case kEnding: {
            orvel::Layer* ending = LoadedScreen("ending");
            if (since == 10) {
                gRun.earned = Shown(ending, "earned");
                gRun.available = Shown(ending, "available");
                gRun.reward = Shown(ending, "reward");
            }
            // Once the ending's save has been written, the players are read again from disk.
            if (since >= 10 && !orvel::IsProfileSaveInProgress()) {
                orvel::LoadProfiles();
                Next(kReadBack);
            }
            break;
        }
        case kReadBack:
            if (!orvel::IsProfileLoadInProgress()) {
                ReadBack();
                Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameRoomShop : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomShop() : TGameRunOf("hv_game_roomshop_") {}
};

TEST_F(GameRoomShop, TokensBuyTheLanternItsOilBurnsAndTheLevelPays) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // One hint to start with; the stand refuses an empty purse.
    EXPECT_EQ(gRun.startPage, 1u);
    EXPECT_EQ(gRun.poorMessage, u"Not enough tokens");
    EXPECT_EQ(gRun.lanternsWhenPoor, 0u);

    // The key brings 10 tokens and a hint.
    EXPECT_EQ(gRun.tokensAfterKey, 10u);
    EXPECT_EQ(gRun.pageAfterKey, 2u);

    // Bought: the key and the lantern in the HUD, the lantern unlit without oil; 2 left in the purse.
    EXPECT_EQ(gRun.purse, u"Tokens: 2");
    EXPECT_EQ(gRun.hudNames[0], "key");
    EXPECT_EQ(gRun.hudNames[1], "lantern");
    EXPECT_EQ(gRun.hudNames[2], "");
    EXPECT_FALSE(gRun.slot2Enabled);
    // The refusal's line is gone once the lantern is bought.
    EXPECT_EQ(gRun.messageAfterBuy, u"");
    // Each picture sits inside the panel with a margin all round, and the four
    // slots are evenly spaced with the same margin at both ends of the panel.
    const orvel::IntRect& panel = gRun.hudPanel;
    for (const orvel::IntRect& item : gRun.hudItems) {
        EXPECT_GE(item.left - panel.left, 4) << item.left;
        EXPECT_GE(panel.right - item.right, 4) << item.right;
        EXPECT_GE(item.top - panel.top, 4) << item.top;
        EXPECT_GE(panel.bottom - item.bottom, 4) << item.bottom;
    }
    const float step = gRun.hudPlaces[1].x - gRun.hudPlaces[0].x;
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(gRun.hudPlaces[i].x - gRun.hudPlaces[i - 1].x, step, 0.5f) << i;
        EXPECT_NEAR(gRun.hudPlaces[i].y, gRun.hudPlaces[0].y, 0.5f) << i;
    }
    EXPECT_NEAR(gRun.hudPlaces[0].x - float(panel.left), float(panel.right) - gRun.hudPlaces[3].x, 1.0f);
    EXPECT_NEAR(gRun.hudPlaces[0].y - float(panel.top), float(panel.bottom) - gRun.hudPlaces[0].y, 1.0f);
    ASSERT_FALSE(gRun.shots[Shot::kBought].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kBought], kSlot2X, kSlot2Y), kGlassUnlit), 16);

    // Oil: 2 charges, and the lantern's picture lights.
    EXPECT_EQ(gRun.oilAfterCan, 2u);
    ASSERT_FALSE(gRun.shots[Shot::kOiled].empty());
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kOiled], kSlot2X, kSlot2Y), kGlassLit), 16);

    // The dark corner burns one charge and shows its mark.
    EXPECT_TRUE(gRun.markShown);
    EXPECT_EQ(gRun.oilAfterCorner, 1u);

    // Nothing to hint at: the message, no hint spent, the counter's page as it was.
    EXPECT_EQ(gRun.hintMessage, u"Nothing to find here");
    EXPECT_EQ(gRun.hintsAfterHint, 2u);
    EXPECT_EQ(gRun.pageAfterHint, gRun.pageBeforeHint);

    // The slot took the key; the ending's counts.
    EXPECT_FALSE(gRun.keyHeldAfterSlot);
    EXPECT_EQ(gRun.earned, u"17");
    EXPECT_EQ(gRun.available, u"9");
    EXPECT_EQ(gRun.reward, u"Of these, the door paid 5");
    // The purse follows every earning: the key's 10 at once, and at the end what the ending says is in it.
    EXPECT_EQ(gRun.purseAfterKey, u"Tokens: 10");
    EXPECT_EQ(gRun.lastPurse, u"Tokens: " + gRun.available);

    // Read back from disk.
    ASSERT_TRUE(gRun.readBack);
    EXPECT_EQ(gRun.lanterns, 1u);
    EXPECT_EQ(gRun.oil, 1u);
    EXPECT_EQ(gRun.tokens, 17);
    EXPECT_EQ(gRun.spent, 8u);
    EXPECT_TRUE(gRun.levelPassed);
}

}  // namespace
}  // namespace CV50::gamerun
