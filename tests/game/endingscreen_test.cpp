// The ending as a player sees it (the real hooks and assets on SDL's
// offscreen driver with a fixed step), on a copy of the assets whose screen
// sequence starts at the ending. The credits rise clear of the thanks card
// (no clone's box ever meets the card's once the card shows) and clear of
// each other: a display row midway between two lines on their way up shows
// no text. Once the sky has played to its night page, the frame is free of
// seams where the background's parts meet (the upper part and the two lower
// strips, at layer x 400 and y 500): no pixel along them is darker than the
// page on both sides, nor along the frame's outer rows and columns. That
// frame is the README's picture of the ending. The medal the ending gives
// shows its picture and "Medal won" for a moment at the start, and is gone by
// the night. Then the quit button, labelled, asks before it ends anything (No
// keeps the ending), and Title leads back to the title.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1600;
// The roll's nine lines 0.8 s apart, the last one's rise and fade, then the night.
constexpr int kNightFrame = 620;
// The medal won, shown from the start for a few seconds (its fade in is over by then).
constexpr int kMedalFrame = 90;

enum Step { kWaitEnding, kWatching, kQuit, kNo, kTitle, kQuitting };
enum class Shot { kNone, kTwoLines, kMedal, kNight };

// Two lines on their way up, as their clones stood when the frame was drawn.
struct TTwoLines {
    float upperY = 0, lowerY = 0;
};

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    int cardOverlaps = 0, clonesSeenWithCard = 0;
    std::string firstOverlap;
    TTwoLines twoLines;
    bool twoLinesAsked = false;
    uint32_t headingColour = 0, nameColour = 0;
    TSpriteClick click;
    // The way out: the quit button's label, its question, No and Title.
    std::u16string quitLabel;
    bool asked = false, keptOnNo = false, titleShown = false;
};
TRun g_run;

bool IsClone(const orvel::Sprite* sprite) {
    return sprite->GetName().empty() && dynamic_cast<const orvel::sprites::String*>(sprite) != nullptr;
}

bool Meet(const orvel::IntRect& a, const orvel::IntRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void Watch(orvel::Layer* ending) {
    const orvel::Sprite* card = ending->FindSprite("thanks");
    if (const orvel::Sprite* heading = ending->FindSprite("credit_heading")) g_run.headingColour = heading->GetColor();
    if (const orvel::Sprite* name = ending->FindSprite("credit_name")) g_run.nameColour = name->GetColor();
    orvel::IntRect cardBox;
    if (card != nullptr) card->GetWorldBounds(cardBox);
    const bool cardShown = card != nullptr && card->IsVisible() && (card->GetColor() >> 24) != 0;
    std::vector<float> rows;
    for (orvel::Sprite* sprite : ending->GetSprites()) {
        if (!IsClone(sprite) || !sprite->IsVisible()) continue;
        rows.push_back(sprite->GetPosition().y);
        if (!cardShown) continue;
        ++g_run.clonesSeenWithCard;
        orvel::IntRect box;
        sprite->GetWorldBounds(box);
        if (Meet(box, cardBox) && g_run.cardOverlaps++ == 0) {
            const std::u16string text = static_cast<const orvel::sprites::String*>(sprite)->GetTrailingText();
            g_run.firstOverlap = std::string(text.begin(), text.end()) + " at y " + std::to_string(box.top) + "-" +
                                 std::to_string(box.bottom);
        }
    }
    // Once two lines (of distinct rows) are well on their way, the next frame is read back.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end(), [](float a, float b) { return b - a < 1.0f; }), rows.end());
    if (!g_run.twoLinesAsked && rows.size() >= 2 && rows[0] < 180.0f) {
        g_run.twoLinesAsked = true;
        g_run.twoLines = TTwoLines{rows[0], rows[1]};
        g_run.shots.asked = Shot::kTwoLines;
    }
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    orvel::Layer* ending = LoadedScreen("ending");
    switch (g_run.step) {
        case kWaitEnding:
            if (ending != nullptr) g_run.Next(kWatching);
            break;
        case kWatching:
            if (ending != nullptr) Watch(ending);
            if (g_run.Since() == kMedalFrame) g_run.shots.asked = Shot::kMedal;
            if (g_run.Since() == kNightFrame) g_run.shots.asked = Shot::kNight;
            if (g_run.Since() == kNightFrame + 2) {
                orvel::Sprite* label = ending->FindSprite("quit_label");
                if (label != nullptr && label->IsVisible())
                    static_cast<orvel::sprites::String*>(label)->GetText(g_run.quitLabel);
                g_run.Next(kQuit);
            }
            break;
        case kQuit:
            if (g_run.Since() < 100 && g_run.click.Step("ending", "quit")) g_run.stepFrame = g_run.frames - 100;
            if (g_run.Since() > 100 && Topmost("confirm") != nullptr) {
                g_run.asked = true;
                g_run.Next(kNo);
            }
            break;
        case kNo:
            if (g_run.Since() < 100 && g_run.click.Step("confirm", "no")) g_run.stepFrame = g_run.frames - 100;
            if (g_run.Since() > 100 && LoadedScreen("confirm") == nullptr) {
                g_run.keptOnNo = ending != nullptr;
                g_run.Next(kTitle);
            }
            break;
        case kTitle:
            if (g_run.Since() < 100 && g_run.click.Step("ending", "title")) g_run.stepFrame = g_run.frames - 100;
            if (g_run.Since() > 100 && LoadedScreen("title") != nullptr && ending == nullptr) {
                g_run.titleShown = true;
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { g_run.shots.Draw(); }

int Brightness(uint32_t p) { return Red(p) + Green(p) + Blue(p); }

class GameEndingScreen : public TGameRunOf<TRun, g_run> {
protected:
    GameEndingScreen() : TGameRunOf("hv_game_ending_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("ending");
    }
};

TEST_F(GameEndingScreen, CreditsClearOfTheCardAndEachOtherAndNoSeamInTheSky) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(g_run);

    // The card shows while the roll rises, and no line passes under it.
    EXPECT_GT(g_run.clonesSeenWithCard, 100);
    EXPECT_EQ(g_run.cardOverlaps, 0) << g_run.firstOverlap;

    // Midway between two rising lines (their boxes are 40 units tall) the row shows no text.
    const Pixels& two = g_run.shots[Shot::kTwoLines];
    ASSERT_FALSE(two.empty());
    EXPECT_GE(g_run.twoLines.lowerY - g_run.twoLines.upperY, 50.0f);
    const int between = ToScreen(int((g_run.twoLines.upperY + g_run.twoLines.lowerY) / 2));
    int ink = 0;
    for (int x = ToScreen(200); x <= ToScreen(600); ++x) {
        const uint32_t p = two[size_t(between) * kWidth + x];
        if (Distance(p, g_run.headingColour) <= 24 || Distance(p, g_run.nameColour) <= 24) ++ink;
    }
    EXPECT_EQ(ink, 0) << "row " << between << " between lines at " << g_run.twoLines.upperY << " and "
                      << g_run.twoLines.lowerY;

    // The night: along the strips' meeting column (display x 511 to 513 below y 640), the upper
    // part's lower edge (display rows 639 to 641, left of the token read-outs) and the frame's
    // edges, no pixel is darker than the page a few pixels to either side.
    const Pixels& night = g_run.shots[Shot::kNight];
    ASSERT_FALSE(night.empty());
    auto at = [&night](int x, int y) { return night[size_t(y) * kWidth + x]; };
    constexpr int kTolerance = 9;
    int dips = 0;
    std::string firstDip;
    auto check = [&](int x, int y, uint32_t a, uint32_t b) {
        if (Brightness(at(x, y)) + kTolerance >= std::min(Brightness(a), Brightness(b))) return;
        if (dips++ == 0) firstDip = std::to_string(x) + "," + std::to_string(y);
    };
    for (int y = 642; y < kHeight - 2; ++y)
        for (int x = 511; x <= 513; ++x) check(x, y, at(507, y), at(517, y));
    for (int x = 4; x < 640; ++x)
        for (int y = 639; y <= 641; ++y) check(x, y, at(x, 635), at(x, 645));
    // The frame's outer rows and columns show the page as the row or column inside them does
    // (the columns down the sky, above the hills' edges that cross them).
    for (int x = 0; x < kWidth; ++x) {
        check(x, 0, at(x, 1), at(x, 1));
        check(x, kHeight - 1, at(x, kHeight - 2), at(x, kHeight - 2));
    }
    for (int y = 0; y < ToScreen(380); ++y) {
        check(0, y, at(1, y), at(1, y));
        check(kWidth - 1, y, at(kWidth - 2, y), at(kWidth - 2, y));
    }
    EXPECT_EQ(dips, 0) << "first at " << firstDip;

    // The medal won: its picture (96 x 128 about layer 690, 150) and "Medal won" under it for a moment,
    // gone by the night.
    const Pixels& medalShot = g_run.shots[Shot::kMedal];
    ASSERT_FALSE(medalShot.empty());
    const TImage medal = ReadAssetPng("ending/medal.png");
    ASSERT_EQ(medal.width, 96);
    int medalMatches = 0, medalAtNight = 0, probes = 0;
    for (int y = 8; y < 128; y += 6) {
        for (int x = 4; x < 96; x += 6) {
            if (Channel(medal.At(x, y), 24) < 255) continue;
            ++probes;
            if (Distance(ScreenAt(medalShot, 642 + x, 26 + y), medal.At(x, y)) <= 24) ++medalMatches;
            if (Distance(ScreenAt(night, 642 + x, 26 + y), medal.At(x, y)) <= 24) ++medalAtNight;
        }
    }
    EXPECT_GT(probes, 100);
    EXPECT_GE(medalMatches, probes * 9 / 10);
    EXPECT_LE(medalAtNight, probes / 10);
    auto lettered = [](const Pixels& frame) {
        int n = 0;
        for (int y = ToScreen(160); y < ToScreen(196); ++y)
            for (int x = ToScreen(600); x < ToScreen(780); ++x)
                if (Distance(frame[size_t(y) * kWidth + x], 0xFFFFE9A0u) <= 24) ++n;
        return n;
    };
    EXPECT_GT(lettered(medalShot), 100);
    EXPECT_EQ(lettered(night), 0);

    EXPECT_TRUE(WritePng(ProgramFolder() / "ending.png", night));

    // The way out: the quit button says what it does and asks first; No keeps the ending, Title leads
    // back to the title.
    EXPECT_EQ(g_run.quitLabel, u"Quit");
    EXPECT_TRUE(g_run.asked);
    EXPECT_TRUE(g_run.keptOnNo);
    EXPECT_TRUE(g_run.titleShown);
}

}  // namespace
}  // namespace CV50::gamerun
