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
constexpr int kSlot2X = 358, kSlot2Y = 33;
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
TRun g_run;

void Next(Step step) {
    g_run.Next(step);
    g_run.clicked = false;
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
    const orvel::profileSections::Inventory* inventory = orvel::GetInventorySection();
    return inventory != nullptr ? inventory->GetCount(item, false) : 0;
}

uint32_t Oil() {
    const orvel::profileSections::Charges* charges = orvel::GetChargesSection();
    return charges != nullptr ? charges->GetCurrent("oil") : 0;
}

// Clicks the room's sprite once, then true when kSettle frames have passed.
bool ClickAndSettle(const char* sprite, int since) {
    if (!g_run.clicked) {
        if (since >= 3 && g_run.click.Step("room", sprite)) {
            g_run.clicked = true;
            g_run.stepFrame = g_run.frames;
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
    const auto* inventory = SectionOf<orvel::profileSections::Inventory>(ann);
    const auto* charges = SectionOf<orvel::profileSections::Charges>(ann);
    const auto* tokens = SectionOf<orvel::profileSections::Tokens>(ann);
    const auto* levels = SectionOf<orvel::profileSections::Levels>(ann);
    g_run.readBack = inventory != nullptr && charges != nullptr && tokens != nullptr && levels != nullptr;
    if (!g_run.readBack) return;
    g_run.lanterns = inventory->GetCount("lantern", false);
    g_run.oil = charges->GetCurrent("oil");
    g_run.tokens = tokens->Total();
    g_run.spent = tokens->GetSpent();
    g_run.levelPassed = levels->IsPassed(0);
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    const int since = g_run.Since();
    orvel::Layer* room = LoadedScreen("room");
    switch (g_run.step) {
        case kToTitle:
            if (g_run.walk.ThroughIntro()) Next(kTitle);
            break;
        case kTitle:
            if (since > 66 && g_run.click.Step("title", "play")) Next(kProfiles);
            break;
        case kProfiles:
            // The name entry has the keyboard from the screen's start.
            if (LoadedScreen("profiles") == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                PushText("Ann");
            } else if (since == 7) {
                Next(kNewPlayer);
            }
            break;
        case kNewPlayer:
            if (g_run.click.Step("profiles", "new")) Next(kToRoom);
            break;
        case kToRoom:
            if (!g_run.walk.ThroughProfiles() || room == nullptr) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.startPage = HintPage(room);
                Next(kStandPoor);
            }
            break;
        case kStandPoor:
            if (ClickAndSettle("stand", since)) {
                g_run.poorMessage = Shown(room, "message");
                g_run.lanternsWhenPoor = Held("lantern");
                Next(kTakeKey);
            }
            break;
        case kTakeKey:
            if (ClickAndSettle("key", since)) {
                const orvel::profileSections::Tokens* tokens = orvel::GetTokensSection();
                g_run.tokensAfterKey = tokens != nullptr ? tokens->Available() : 0;
                g_run.purseAfterKey = Shown(room, "purse");
                g_run.pageAfterKey = HintPage(room);
                Next(kStandBuy);
            }
            break;
        case kStandBuy:
            if (ClickAndSettle("stand", since)) {
                g_run.purse = Shown(room, "purse");
                const char* slots[4] = {"hud_1", "hud_2", "hud_3", "hud_4"};
                for (int i = 0; i < 4; ++i) g_run.hudNames[i] = room->FindSprite(slots[i])->GetName();
                g_run.slot2Enabled = room->FindSprite("hud_2")->IsEnabled();
                g_run.shots.asked = Shot::kBought;
                Next(kOilCan);
            }
            break;
        case kOilCan:
            if (ClickAndSettle("oil_can", since)) {
                g_run.oilAfterCan = Oil();
                g_run.shots.asked = Shot::kOiled;
                Next(kDarkCorner);
            }
            break;
        case kDarkCorner:
            if (ClickAndSettle("dark_corner", since)) {
                g_run.markShown = room->FindSprite("corner_mark")->IsVisible();
                g_run.oilAfterCorner = Oil();
                g_run.pageBeforeHint = HintPage(room);
                Next(kHintButton);
            }
            break;
        case kHintButton:
            if (ClickAndSettle("hint", since)) {
                g_run.hintMessage = Shown(room, "message");
                g_run.pageAfterHint = HintPage(room);
                const orvel::profileSections::Hints* hints = orvel::GetHintsSection();
                g_run.hintsAfterHint = hints != nullptr ? hints->GetNumber() : 0;
                Next(kSlot);
            }
            break;
        case kSlot:
            // The key, carried as the cursor, goes into its slot; the hero walks out.
            if (since >= 3 && !g_run.clicked && g_run.click.Step("room", "slot")) g_run.clicked = true;
            if (orvel::Layer* shown = LoadedScreen("room")) g_run.lastPurse = Shown(shown, "purse");
            if (g_run.clicked && LoadedScreen("ending") != nullptr) {
                g_run.keyHeldAfterSlot = Held("key") != 0;
                Next(kEnding);
            }
            break;
        case kEnding: {
            orvel::Layer* ending = LoadedScreen("ending");
            if (since == 10) {
                g_run.earned = Shown(ending, "earned");
                g_run.available = Shown(ending, "available");
                g_run.reward = Shown(ending, "reward");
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
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { g_run.shots.Draw(); }

class GameRoomShop : public TGameRunOf<TRun, g_run> {
protected:
    GameRoomShop() : TGameRunOf("hv_game_roomshop_") {}
};

TEST_F(GameRoomShop, TokensBuyTheLanternItsOilBurnsAndTheLevelPays) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(g_run);

    // One hint to start with; the stand refuses an empty purse.
    EXPECT_EQ(g_run.startPage, 1u);
    EXPECT_EQ(g_run.poorMessage, u"Not enough tokens");
    EXPECT_EQ(g_run.lanternsWhenPoor, 0u);

    // The key brings 10 tokens and a hint.
    EXPECT_EQ(g_run.tokensAfterKey, 10u);
    EXPECT_EQ(g_run.pageAfterKey, 2u);

    // Bought: the key and the lantern in the HUD, the lantern unlit without oil; 2 left in the purse.
    EXPECT_EQ(g_run.purse, u"Tokens: 2");
    EXPECT_EQ(g_run.hudNames[0], "key");
    EXPECT_EQ(g_run.hudNames[1], "lantern");
    EXPECT_EQ(g_run.hudNames[2], "");
    EXPECT_FALSE(g_run.slot2Enabled);
    ASSERT_FALSE(g_run.shots[Shot::kBought].empty());
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kBought], kSlot2X, kSlot2Y), kGlassUnlit), 16);

    // Oil: 2 charges, and the lantern's picture lights.
    EXPECT_EQ(g_run.oilAfterCan, 2u);
    ASSERT_FALSE(g_run.shots[Shot::kOiled].empty());
    EXPECT_LE(Distance(ScreenAt(g_run.shots[Shot::kOiled], kSlot2X, kSlot2Y), kGlassLit), 16);

    // The dark corner burns one charge and shows its mark.
    EXPECT_TRUE(g_run.markShown);
    EXPECT_EQ(g_run.oilAfterCorner, 1u);

    // Nothing to hint at: the message, no hint spent, the counter's page as it was.
    EXPECT_EQ(g_run.hintMessage, u"Nothing to find here");
    EXPECT_EQ(g_run.hintsAfterHint, 2u);
    EXPECT_EQ(g_run.pageAfterHint, g_run.pageBeforeHint);

    // The slot took the key; the ending's counts.
    EXPECT_FALSE(g_run.keyHeldAfterSlot);
    EXPECT_EQ(g_run.earned, u"17");
    EXPECT_EQ(g_run.available, u"9");
    EXPECT_EQ(g_run.reward, u"Of these, the door paid 5");
    // The purse follows every earning: the key's 10 at once, and at the end what the ending says is in it.
    EXPECT_EQ(g_run.purseAfterKey, u"Tokens: 10");
    EXPECT_EQ(g_run.lastPurse, u"Tokens: " + g_run.available);

    // Read back from disk.
    ASSERT_TRUE(g_run.readBack);
    EXPECT_EQ(g_run.lanterns, 1u);
    EXPECT_EQ(g_run.oil, 1u);
    EXPECT_EQ(g_run.tokens, 17);
    EXPECT_EQ(g_run.spent, 8u);
    EXPECT_TRUE(g_run.levelPassed);
}

}  // namespace
}  // namespace CV50::gamerun
