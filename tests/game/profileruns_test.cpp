// The bundled game's players end to end: two runs of the real hooks and
// assets in one user folder (SDL's offscreen driver, a fixed step, input
// through SDL). Run 1 types its intro out before its continue button shows,
// then the title's play leads to the profiles screen: a typed name and New
// make the player "Ann" (a second player, "Bob", comes through the profile
// manager); the slots show both names, a click on slot 2 selects its button;
// the music slider's thumb dragged to its track's end sets the loop volume and
// its fill follows. Ann plays: the room, the key, the door opens, the ending
// with its credits and its medal. Run 2 starts in the same user folder, where
// the game's start reads the players back: the intro is skipped, the title
// welcomes Ann back and shows the medal's badge, the slots show both names and
// Ann's selection, where she goes on; Play reopens the room with its door open
// as she left it, and the key's flag, committed on the ending, is kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/stringsprite.h"
#include "framework/sound/audio.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 2400;

enum Step {
    kIntro,
    kTitle,
    kProfiles,
    kTypeName,
    kClickNew,
    kAddBob,
    kClickSlot2,
    kDragLoop,
    kClickSlot1,
    kClickPlay,
    kRoom,
    kClickKey,
    kClickSlot,
    kEnding,
    kQuitting,
};

enum class Shot { kNone, kIntroHalf, kIntroWhole, kTitle, kProfiles, kDragged, kRoom };

struct TRun : TStepRun<Step> {
    int number = 1;
    TShots<Shot> shots;
    TGameWalk walk;
    TSpriteClick click;
    // What the steps saw.
    int introFrame = -1;               // the first update with the intro loaded
    bool introSeen = false;            // the intro was up at all
    bool continueWhileTyping = false;  // continue was shown before the text was whole
    bool continueShown = false;
    std::u16string welcome;  // the title's greeting, as shown
    bool welcomeShown = false, badgeShown = false;
    orvel::IntRect badgeBox;  // where the title's badge stands
    orvel::IntRect welcomeBox;
    std::u16string slotNames[3];  // the slots' shown names once both players exist
    bool slot3KeyText = false;    // slot 3 shows its own text
    // The slots' token counts: shown (count and word), showing their own text (the count of none), the text.
    bool tokensShown[3] = {}, tokensWordShown[3] = {}, tokensKeyText[3] = {};
    std::u16string tokensText[3];
    std::u16string savedScreen;  // where the selected player goes on, on the profiles screen
    bool slot1SelectedAtStart = false;
    bool slot2Selected = false, slot1Selected = true;
    float loopVolume = -1.0f;
    orvel::IntRect loopTrack, loopThumb;
    uint32_t doorPage = 0, doorOpenPage = 1;
    orvel::IntRect doorBox;
    bool keyFound = false;
    std::u16string firstCredit;  // the first clone's text on the ending
    bool creditShown = false;
};
TRun gRun;

orvel::sprites::String* StringIn(orvel::Layer* layer, const char* name) {
    return layer != nullptr ? dynamic_cast<orvel::sprites::String*>(layer->FindSprite(name)) : nullptr;
}

std::u16string Shown(orvel::sprites::String* string) {
    std::u16string text;
    if (string != nullptr) string->GetText(text);
    return text;
}

// The slots' token counts as they stand.
void SeeTokens(orvel::Layer* profiles) {
    for (int i = 0; i < 3; ++i) {
        const std::string slot = "slot_" + std::to_string(i + 1) + "_tokens";
        orvel::sprites::String* count = StringIn(profiles, slot.c_str());
        const orvel::Sprite* word = profiles->FindSprite(slot + "_label");
        gRun.tokensShown[i] = count != nullptr && count->IsVisible();
        gRun.tokensWordShown[i] = word != nullptr && word->IsVisible();
        gRun.tokensKeyText[i] = count != nullptr && count->IsKeyTextShown();
        gRun.tokensText[i] = Shown(count);
    }
}

// A press on the loop slider's thumb, moved past the track's right end, released.
bool DragLoop(int since, orvel::Layer* profiles) {
    orvel::Sprite* thumb = profiles->FindSprite("loop_thumb");
    orvel::Sprite* track = profiles->FindSprite("loop_track");
    if (thumb == nullptr || track == nullptr) return true;
    if (since == 0) {
        thumb->GetWorldBounds(gRun.loopThumb);
        track->GetWorldBounds(gRun.loopTrack);
    }
    const int y = (gRun.loopThumb.top + gRun.loopThumb.bottom) / 2;
    const int x0 = (gRun.loopThumb.left + gRun.loopThumb.right) / 2;
    const int x1 = gRun.loopTrack.right + 30;
    if (since == 0) PushMotion(x0, y);
    if (since == 2) PushButton(true, x0, y);
    if (since >= 3 && since <= 12) PushMotion(x0 + (x1 - x0) * (since - 2) / 10, y);
    if (since == 14) PushButton(false, x1, y);
    return since >= 16;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kIntro:
            if (orvel::Layer* intro = LoadedScreen("intro")) {
                gRun.introSeen = true;
                if (gRun.introFrame < 0) gRun.introFrame = gRun.frames;
                const int at = gRun.frames - gRun.introFrame;
                if (at == 30) gRun.shots.asked = Shot::kIntroHalf;
                if (at == 60) gRun.shots.asked = Shot::kIntroWhole;
                orvel::Sprite* button = intro->FindSprite("continue");
                if (button != nullptr && button->IsVisible()) {
                    gRun.continueShown = true;
                    if (StringIn(intro, "intro_text") == nullptr || StringIn(intro, "intro_text")->IsRevealing())
                        gRun.continueWhileTyping = true;
                }
            }
            if (gRun.walk.ThroughIntro()) gRun.Next(kTitle);
            break;
        case kTitle:
            if (since == 65) {  // past the title's fade in
                orvel::Layer* title = LoadedScreen("title");
                orvel::sprites::String* welcome = StringIn(title, "welcome");
                gRun.welcome = Shown(welcome);
                gRun.welcomeShown = welcome != nullptr && welcome->IsVisible();
                if (welcome != nullptr) welcome->GetWorldBounds(gRun.welcomeBox);
                orvel::Sprite* badge = title != nullptr ? title->FindSprite("badge") : nullptr;
                gRun.badgeShown = badge != nullptr && badge->IsVisible();
                if (badge != nullptr) badge->GetWorldBounds(gRun.badgeBox);
                gRun.shots.asked = Shot::kTitle;
            }
            if (since > 66 && gRun.click.Step("title", "play")) gRun.Next(kProfiles);
            break;
        case kProfiles:
            if (LoadedScreen("profiles") == nullptr) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                // The players read back at the start (none on the first).
                orvel::Layer* profiles = LoadedScreen("profiles");
                const char* names[3] = {"slot_1_name", "slot_2_name", "slot_3_name"};
                if (gRun.number == 2) {
                    for (int i = 0; i < 3; ++i) gRun.slotNames[i] = Shown(StringIn(profiles, names[i]));
                    orvel::sprites::String* third = StringIn(profiles, "slot_3_name");
                    gRun.slot3KeyText = third != nullptr && third->IsKeyTextShown();
                    SeeTokens(profiles);
                }
                gRun.savedScreen = Shown(StringIn(profiles, "saved_screen"));
                gRun.slot1SelectedAtStart = profiles->FindSprite("slot_1")->IsSelected();
                gRun.Next(gRun.number == 1 ? kTypeName : kClickPlay);
            }
            break;
        case kTypeName:
            // The name entry has the keyboard from the screen's start.
            if (since == 1) PushText("Ann");
            if (since == 3) gRun.Next(kClickNew);
            break;
        case kClickNew:
            if (gRun.click.Step("profiles", "new")) gRun.Next(kAddBob);
            break;
        case kAddBob:
            if (since == 3) {
                // Bob plays once (he becomes the active player), so the next save keeps him too.
                orvel::CreateProfile(1, u"Bob");
                orvel::ActivateProfile(1);
            }
            if (since == 5) {
                orvel::Layer* profiles = LoadedScreen("profiles");
                const char* names[3] = {"slot_1_name", "slot_2_name", "slot_3_name"};
                for (int i = 0; i < 3; ++i) gRun.slotNames[i] = Shown(StringIn(profiles, names[i]));
                orvel::sprites::String* third = StringIn(profiles, "slot_3_name");
                gRun.slot3KeyText = third != nullptr && third->IsKeyTextShown();
                SeeTokens(profiles);
                gRun.Next(kClickSlot2);
            }
            break;
        case kClickSlot2:
            if (since < 100 && gRun.click.Step("profiles", "slot_2")) gRun.stepFrame = gRun.frames - 100;
            if (since == 103) {  // the release is handled in the next update
                orvel::Layer* profiles = LoadedScreen("profiles");
                gRun.slot2Selected = profiles->FindSprite("slot_2")->IsSelected();
                gRun.slot1Selected = profiles->FindSprite("slot_1")->IsSelected();
                gRun.shots.asked = Shot::kProfiles;
                gRun.Next(kDragLoop);
            }
            break;
        case kDragLoop:
            if (since >= 3 && DragLoop(since - 3, LoadedScreen("profiles"))) {
                gRun.loopVolume = orvel::GetLoopedVolume();
                LoadedScreen("profiles")->FindSprite("loop_thumb")->GetWorldBounds(gRun.loopThumb);
                gRun.shots.asked = Shot::kDragged;
                gRun.Next(kClickSlot1);
            }
            break;
        case kClickSlot1:
            // Ann plays: her slot selected again.
            if (since >= 3 && gRun.click.Step("profiles", "slot_1")) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            if (gRun.walk.ThroughProfiles()) gRun.Next(kRoom);
            break;
        case kRoom:
            if (since == 5) {
                auto* door = dynamic_cast<orvel::sprites::Flipbook*>(LoadedScreen("room")->FindSprite("door"));
                if (door != nullptr) {
                    gRun.doorPage = door->GetPage();
                    gRun.doorOpenPage = door->GetPageIndex("open");
                    door->GetWorldBounds(gRun.doorBox);
                }
                gRun.shots.asked = Shot::kRoom;
                gRun.keyFound = PlayerHasFlag("key_found");
            }
            // The frame is drawn after this update.
            if (since == 7) {
                if (gRun.number == 2) {
                    gRun.Next(kQuitting);
                    hvgame::EndGame();
                } else {
                    gRun.Next(kClickKey);
                }
            }
            break;
        case kClickKey:
            if (gRun.click.Step("room", "key")) gRun.Next(kClickSlot);
            break;
        case kClickSlot:
            // The key, carried as the cursor, goes into its slot; the hero walks out.
            if (since >= 3 && gRun.click.Step("room", "slot")) gRun.Next(kEnding);
            break;
        case kEnding: {
            orvel::Layer* ending = LoadedScreen("ending");
            if (ending == nullptr) {
                gRun.stepFrame = gRun.frames;
                break;
            }
            // The credits' clones: nameless text sprites of the ending.
            for (orvel::Sprite* sprite : ending->GetSprites()) {
                auto* clone = dynamic_cast<orvel::sprites::String*>(sprite);
                if (clone == nullptr || !sprite->GetName().empty() || !sprite->IsVisible()) continue;
                if (!gRun.creditShown) gRun.firstCredit = clone->GetTrailingText();
                gRun.creditShown = true;
            }
            if (since == 120) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

// Columns of the intro's text box holding any pixel off the backdrop.
int LitColumns(const Pixels& frame, const TImage& back) {
    int lit = 0;
    for (int x = 100; x < 700; ++x) {
        for (int y = 200; y < 320; ++y) {
            if (Distance(ScreenAt(frame, x, y), back.At(x, y)) > 40) {
                ++lit;
                break;
            }
        }
    }
    return lit;
}

// The leftmost column of the intro's text box holding a pixel off the backdrop; -1 for none.
int FirstLitColumn(const Pixels& frame, const TImage& back) {
    for (int x = 100; x < 700; ++x)
        for (int y = 200; y < 320; ++y)
            if (Distance(ScreenAt(frame, x, y), back.At(x, y)) > 40) return x;
    return -1;
}

// Pixels of a layer box off the given image (laid at the box's corner).
int InkIn(const Pixels& frame, const orvel::IntRect& box, const TImage& under, int underLeft, int underTop) {
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (Distance(ScreenAt(frame, x, y), under.At(x - underLeft, y - underTop)) > 60) ++ink;
    return ink;
}

// The door's page drawn in its box: 0 closed, 1 open (its picture's left and
// right halves), -1 when the probes match neither.
int DoorPageShown(const Pixels& frame, const orvel::IntRect& box, const TImage& door) {
    const int probes[3][2] = {{50, 110}, {60, 60}, {80, 180}};
    for (int page : {0, 1}) {
        bool all = true;
        for (const auto& probe : probes) {
            const uint32_t shown = ScreenAt(frame, box.left + probe[0], box.top + probe[1]);
            if (Distance(shown, door.At(page * 120 + probe[0], probe[1])) > 24) all = false;
        }
        if (all) return page;
    }
    return -1;
}

class GameProfiles : public TGameRunOf<TRun, gRun> {
protected:
    GameProfiles() : TGameRunOf("hv_game_profiles_") {}
    // One run of the game; false when there is no video driver.
    bool Run(int number, std::string& log) {
        const bool played = PlayNumber(number, &Draw, &Update);
        log = log_;
        if (played) ExpectCleanRun(gRun);
        return played;
    }
};

TEST_F(GameProfiles, APlayerMadeOnTheProfilesScreenPlaysAndItsMedalStays) {
    const TImage introBack = ReadAssetPng("intro/back.png");
    const TImage slotUp = ReadAssetPng("profiles/slot_up.png");
    const TImage slotDown = ReadAssetPng("profiles/slot_down.png");
    const TImage fill = ReadAssetPng("profiles/fill.png");
    const TImage track = ReadAssetPng("profiles/track.png");
    const TImage badge = ReadAssetPng("title/badge.png");
    const TImage door = ReadAssetPng("room/door.png");
    ASSERT_EQ(introBack.width, 800);
    ASSERT_EQ(slotUp.width, 300);
    ASSERT_EQ(fill.width, 240);
    ASSERT_EQ(badge.width, 48);
    ASSERT_EQ(door.width, 240);

    std::string log;
    if (!Run(1, log)) GTEST_SKIP() << "no video driver";

    // The intro types its text out: more of it at one second than at half a
    // second; continue shows only once the text is whole.
    ASSERT_TRUE(gRun.introSeen) << log;
    ASSERT_FALSE(gRun.shots[Shot::kIntroHalf].empty());
    ASSERT_FALSE(gRun.shots[Shot::kIntroWhole].empty());
    const int half = LitColumns(gRun.shots[Shot::kIntroHalf], introBack),
              whole = LitColumns(gRun.shots[Shot::kIntroWhole], introBack);
    EXPECT_GT(half, 20);
    EXPECT_GT(whole, half + 50) << half << " then " << whole;
    // The line is laid out whole as it types: its first letter stays where it stands.
    const int firstHalf = FirstLitColumn(gRun.shots[Shot::kIntroHalf], introBack);
    EXPECT_GE(firstHalf, 100);
    EXPECT_NEAR(firstHalf, FirstLitColumn(gRun.shots[Shot::kIntroWhole], introBack), 1);
    EXPECT_TRUE(gRun.continueShown);
    EXPECT_FALSE(gRun.continueWhileTyping);

    // The guest is not welcomed.
    EXPECT_FALSE(gRun.welcomeShown);
    EXPECT_FALSE(gRun.badgeShown);

    // The slots: the typed name, the manager's second player, an empty third.
    EXPECT_EQ(gRun.slotNames[0], u"Ann");
    EXPECT_EQ(gRun.slotNames[1], u"Bob");
    EXPECT_EQ(gRun.slotNames[2], u"Empty");
    EXPECT_TRUE(gRun.slot3KeyText);
    // Slot 2's click: its button selected (its pressed face), slot 1's not.
    EXPECT_TRUE(gRun.slot2Selected);
    EXPECT_FALSE(gRun.slot1Selected);
    ASSERT_FALSE(gRun.shots[Shot::kProfiles].empty());
    // The slots' plates (300 x 56 about x 250): a point of each left of the names.
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kProfiles], 108, 220), slotDown.At(8, 28)), 16);
    EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kProfiles], 108, 150), slotUp.At(8, 28)), 16);
    // The names are drawn in their boxes: ink over the plate.
    EXPECT_GT(InkIn(gRun.shots[Shot::kProfiles], orvel::IntRect{115, 305, 130, 170}, slotUp, 100, 122), 30);
    EXPECT_GT(InkIn(gRun.shots[Shot::kProfiles], orvel::IntRect{115, 305, 200, 240}, slotDown, 100, 192), 30);
    // New players have no tokens: Ann's and Bob's slots show the count 0 (their own text) and the
    // word; the empty slot shows neither. Ann's 0 is drawn, right of her name.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(gRun.tokensShown[i]) << i;
        EXPECT_TRUE(gRun.tokensWordShown[i]) << i;
        EXPECT_TRUE(gRun.tokensKeyText[i]) << i;
    }
    EXPECT_FALSE(gRun.tokensShown[2]);
    EXPECT_FALSE(gRun.tokensWordShown[2]);
    EXPECT_GT(InkIn(gRun.shots[Shot::kProfiles], orvel::IntRect{320, 340, 132, 168}, slotUp, 100, 122), 10);
    EXPECT_GT(InkIn(gRun.shots[Shot::kProfiles], orvel::IntRect{344, 398, 132, 168}, slotUp, 100, 122), 20);

    // The loop slider at its right end: the volume just below 1, the thumb
    // at the track's end and the fill drawn up to it.
    EXPECT_FLOAT_EQ(gRun.loopVolume, 0.999999f);
    const int thumbX = (gRun.loopThumb.left + gRun.loopThumb.right) / 2;
    EXPECT_NEAR(thumbX, gRun.loopTrack.right, 2);
    ASSERT_FALSE(gRun.shots[Shot::kDragged].empty());
    const int trackY = (gRun.loopTrack.top + gRun.loopTrack.bottom) / 2;
    for (int x : {gRun.loopTrack.left + 20, (gRun.loopTrack.left + gRun.loopTrack.right) / 2, thumbX - 20})
        EXPECT_LE(Distance(ScreenAt(gRun.shots[Shot::kDragged], x, trackY), fill.At(x - gRun.loopTrack.left, 6)), 24)
            << x;

    // Ann played: the room, her door as it was (closed) and the key's flag not
    // yet there, the ending with its credits' first heading.
    EXPECT_NE(gRun.doorPage, gRun.doorOpenPage);
    ASSERT_FALSE(gRun.shots[Shot::kRoom].empty());
    EXPECT_EQ(DoorPageShown(gRun.shots[Shot::kRoom], gRun.doorBox, door), 0);
    EXPECT_FALSE(gRun.keyFound);
    EXPECT_TRUE(gRun.creditShown) << log;
    EXPECT_EQ(gRun.firstCredit, u"An Evening in the Hills");
    const Pixels firstTitle = gRun.shots[Shot::kTitle];

    if (!Run(2, log)) GTEST_SKIP() << "no video driver";
    // The players came back at the start: Ann, who has played, skips the intro.
    EXPECT_FALSE(gRun.introSeen);
    // The title welcomes her back by name, drawn where the first run's title had
    // nothing; the medal the ending awarded shows its badge.
    EXPECT_EQ(gRun.welcome, u"Welcome back, Ann");
    EXPECT_TRUE(gRun.welcomeShown);
    ASSERT_FALSE(gRun.shots[Shot::kTitle].empty());
    ASSERT_FALSE(firstTitle.empty());
    int drawn = 0, inkLeft = kWidth, inkRight = -1;
    for (int y = gRun.welcomeBox.top; y < gRun.welcomeBox.bottom; ++y)
        for (int x = gRun.welcomeBox.left; x < gRun.welcomeBox.right; ++x)
            if (Distance(ScreenAt(gRun.shots[Shot::kTitle], x, y), ScreenAt(firstTitle, x, y)) > 60) {
                ++drawn;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    EXPECT_GT(drawn, 100);
    // The greeting stands centred under the title's buttons (layer x 400), as the rest of the title does.
    EXPECT_LE(std::abs(inkLeft + inkRight - 800), 16) << inkLeft << ".." << inkRight;
    EXPECT_TRUE(gRun.badgeShown);
    // The medal's picture, small: a point of its gold disc below the star.
    EXPECT_LE(
        Distance(ScreenAt(gRun.shots[Shot::kTitle], gRun.badgeBox.left + 24, gRun.badgeBox.top + 55), badge.At(24, 55)),
        16)
        << gRun.badgeBox.left << "," << gRun.badgeBox.top;

    // Both players' names are back in their slots, Ann's selected, and she goes
    // on in the room she saved.
    EXPECT_EQ(gRun.slotNames[0], u"Ann");
    EXPECT_EQ(gRun.slotNames[1], u"Bob");
    EXPECT_EQ(gRun.slotNames[2], u"Empty");
    EXPECT_TRUE(gRun.slot3KeyText);
    // Ann's tokens from her play (the key's ten, the level's reward) show as her count, not its own text.
    EXPECT_TRUE(gRun.tokensShown[0]);
    EXPECT_FALSE(gRun.tokensKeyText[0]);
    EXPECT_FALSE(gRun.tokensText[0].empty());
    EXPECT_NE(gRun.tokensText[0], u"0");
    EXPECT_FALSE(gRun.tokensShown[2]);
    EXPECT_TRUE(gRun.slot1SelectedAtStart);
    EXPECT_EQ(gRun.savedScreen, u"Play leads to: The study");

    // The room again: its door on its open page, drawn open; the key's flag,
    // queued in the room and committed on the ending, is set.
    EXPECT_EQ(gRun.doorPage, gRun.doorOpenPage);
    ASSERT_FALSE(gRun.shots[Shot::kRoom].empty());
    EXPECT_EQ(DoorPageShown(gRun.shots[Shot::kRoom], gRun.doorBox, door), 1);
    EXPECT_TRUE(gRun.keyFound);
}

}  // namespace
}  // namespace CV50::gamerun
