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
// the night. Then the quit button, its word centred on its face, asks before it
// ends anything (No keeps the ending), and Title leads back to the title.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/buttonlabel.h"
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
    uint32_t headingColor = 0, nameColor = 0;
    TSpriteClick click;
    // The way out: the quit button's label, its question, No and Title.
    std::u16string quitLabel;
    orvel::IntRect quitBox;
    // The row of Quit and Title, and the thanks card with the buttons it must keep clear of.
    orvel::IntRect titleBox, thanksBox, webBox, moreBox;
    bool asked = false, keptOnNo = false, titleShown = false;
};
TRun gRun;

bool IsClone(const orvel::Sprite* sprite) {
    return sprite->GetName().empty() && dynamic_cast<const orvel::sprites::String*>(sprite) != nullptr;
}

bool Meet(const orvel::IntRect& a, const orvel::IntRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void Watch(orvel::Layer* ending) {
    const orvel::Sprite* card = ending->FindSprite("thanks");
    if (const orvel::Sprite* heading = ending->FindSprite("credit_heading")) gRun.headingColor = heading->GetColor();
    if (const orvel::Sprite* name = ending->FindSprite("credit_name")) gRun.nameColor = name->GetColor();
    orvel::IntRect cardBox;
    if (card != nullptr) card->GetWorldBounds(cardBox);
    const bool cardShown = card != nullptr && card->IsVisible() && (card->GetColor() >> 24) != 0;
    std::vector<float> rows;
    for (orvel::Sprite* sprite : ending->GetSprites()) {
        if (!IsClone(sprite) || !sprite->IsVisible()) continue;
        rows.push_back(sprite->GetPosition().y);
        if (!cardShown) continue;
        ++gRun.clonesSeenWithCard;
        orvel::IntRect box;
        sprite->GetWorldBounds(box);
        if (Meet(box, cardBox) && gRun.cardOverlaps++ == 0) {
            const std::u16string text = static_cast<const orvel::sprites::String*>(sprite)->GetTrailingText();
            gRun.firstOverlap = std::string(text.begin(), text.end()) + " at y " + std::to_string(box.top) + "-" +
                                std::to_string(box.bottom);
        }
    }
    // Once two lines (of distinct rows) are well on their way, the next frame is read back.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end(), [](float a, float b) { return b - a < 1.0f; }), rows.end());
    if (!gRun.twoLinesAsked && rows.size() >= 2 && rows[0] < 180.0f) {
        gRun.twoLinesAsked = true;
        gRun.twoLines = TTwoLines{rows[0], rows[1]};
        gRun.shots.asked = Shot::kTwoLines;
    }
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::Layer* ending = LoadedScreen("ending");
    switch (gRun.step) {
        case kWaitEnding:
            if (ending != nullptr) gRun.Next(kWatching);
            break;
        case kWatching:
            if (ending != nullptr) Watch(ending);
            if (gRun.Since() == kMedalFrame) gRun.shots.asked = Shot::kMedal;
            if (gRun.Since() == kNightFrame) gRun.shots.asked = Shot::kNight;
            if (gRun.Since() == kNightFrame + 2) {
                orvel::Sprite* label = ending->FindSprite("quit_label");
                if (label != nullptr && label->IsVisible())
                    static_cast<orvel::sprites::String*>(label)->GetText(gRun.quitLabel);
                if (orvel::Sprite* quit = ending->FindSprite("quit")) quit->GetWorldBounds(gRun.quitBox);
                const std::pair<const char*, orvel::IntRect*> boxes[] = {{"title", &gRun.titleBox},
                                                                         {"thanks", &gRun.thanksBox},
                                                                         {"web", &gRun.webBox},
                                                                         {"more", &gRun.moreBox}};
                for (const auto& [name, box] : boxes) {
                    if (orvel::Sprite* sprite = ending->FindSprite(name)) sprite->GetWorldBounds(*box);
                }
                gRun.Next(kQuit);
            }
            break;
        case kQuit:
            if (gRun.Since() < 100 && gRun.click.Step("ending", "quit")) gRun.stepFrame = gRun.frames - 100;
            if (gRun.Since() > 100 && Topmost("confirm") != nullptr) {
                gRun.asked = true;
                gRun.Next(kNo);
            }
            break;
        case kNo:
            if (gRun.Since() < 100 && gRun.click.Step("confirm", "no")) gRun.stepFrame = gRun.frames - 100;
            if (gRun.Since() > 100 && LoadedScreen("confirm") == nullptr) {
                gRun.keptOnNo = ending != nullptr;
                gRun.Next(kTitle);
            }
            break;
        case kTitle:
            if (gRun.Since() < 100 && gRun.click.Step("ending", "title")) gRun.stepFrame = gRun.frames - 100;
            if (gRun.Since() > 100 && LoadedScreen("title") != nullptr && ending == nullptr) {
                gRun.titleShown = true;
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

int Brightness(uint32_t p) { return Red(p) + Green(p) + Blue(p); }

class GameEndingScreen : public TGameRunOf<TRun, gRun> {
protected:
    GameEndingScreen() : TGameRunOf("hv_game_ending_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("ending");
    }
};

TEST_F(GameEndingScreen, CreditsClearOfTheCardAndEachOtherAndNoSeamInTheSky) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // The card shows while the roll rises, and no line passes under it.
    EXPECT_GT(gRun.clonesSeenWithCard, 100);
    EXPECT_EQ(gRun.cardOverlaps, 0) << gRun.firstOverlap;

    // Midway between two rising lines (their boxes are 40 units tall) the row shows no text.
    const Pixels& two = gRun.shots[Shot::kTwoLines];
    ASSERT_FALSE(two.empty());
    EXPECT_GE(gRun.twoLines.lowerY - gRun.twoLines.upperY, 50.0f);
    const int between = ToScreen(int((gRun.twoLines.upperY + gRun.twoLines.lowerY) / 2));
    int ink = 0;
    for (int x = ToScreen(200); x <= ToScreen(600); ++x) {
        const uint32_t p = two[size_t(between) * kWidth + x];
        if (Distance(p, gRun.headingColor) <= 24 || Distance(p, gRun.nameColor) <= 24) ++ink;
    }
    EXPECT_EQ(ink, 0) << "row " << between << " between lines at " << gRun.twoLines.upperY << " and "
                      << gRun.twoLines.lowerY;

    // The night: along the strips' meeting column (display x 511 to 513 below y 640), the upper
    // part's lower edge (display rows 639 to 641, left of the token read-outs) and the frame's
    // edges, no pixel is darker than the page a few pixels to either side.
    const Pixels& night = gRun.shots[Shot::kNight];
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
    const Pixels& medalShot = gRun.shots[Shot::kMedal];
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
    EXPECT_EQ(gRun.quitLabel, u"Quit");
    const TImage quitFace = ReadAssetPng("ending/quit.png");
    ASSERT_EQ(quitFace.width, 200);
    const TLabelInk quitWord = LabelInk(night, gRun.quitBox, quitFace);
    EXPECT_GT(quitWord.count, 80);
    EXPECT_LE(std::abs(quitWord.offset), 4.0f) << quitWord.left << ".." << quitWord.right;
    EXPECT_TRUE(gRun.asked);
    EXPECT_TRUE(gRun.keptOnNo);
    EXPECT_TRUE(gRun.titleShown);

    // Title stands beside Quit, the pair centred in the 800-unit row.
    const orvel::IntRect& quit = gRun.quitBox;
    const orvel::IntRect& title = gRun.titleBox;
    EXPECT_LE(std::abs((quit.top + quit.bottom) - (title.top + title.bottom)), 4) << title.top << ".." << title.bottom;
    EXPECT_GT(title.left, quit.right) << "title from " << title.left << ", quit to " << quit.right;
    EXPECT_LE(title.left - quit.right, 40) << "title from " << title.left << ", quit to " << quit.right;
    EXPECT_LE(std::abs((quit.left + title.right) - 800), 8) << quit.left << ".." << title.right;
    // The thanks card keeps a margin inside the frame and clear of the buttons.
    const orvel::IntRect& card = gRun.thanksBox;
    EXPECT_GE(card.left, 16) << card.left;
    EXPECT_LE(card.right, 800 - 16) << card.right;
    EXPECT_LE(card.bottom, 600 - 16) << card.bottom;
    EXPECT_GT(card.bottom, card.top);
    for (const orvel::IntRect* button : {&gRun.quitBox, &gRun.titleBox, &gRun.webBox, &gRun.moreBox})
        EXPECT_FALSE(Meet(card, *button)) << button->left << "," << button->top;
}

}  // namespace
}  // namespace CV50::gamerun
