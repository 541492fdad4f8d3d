// The ending's credits as the bundled game rolls them (the real hooks and
// assets on SDL's offscreen driver with a fixed step), on a copy of the assets
// whose screen sequence starts at the ending: each line's clones appear, the
// update after their next_credit, inside their template's box (they rise from
// there to credits_top), the headings in the title colour, the names in their
// template's. The frame drawn after that update is read back: its text pixels
// stand in the box's rows, in the part's colour, a centred part about the
// box's middle, a side part at the box's left or right edge. A second run, on
// a changed ending, shows that lines started 0.8 s apart share no pixel as
// they rise.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1200;
// The roll's nine next_credit events 0.8 s apart, plus the last lines' rise and fade.
constexpr int kWatchFrames = 600;

enum Step { kWaitEnding, kWatching, kQuitting };

// A clone as it stood in the update it was first seen.
struct TFirstSeen {
    std::u16string text;
    orvel::FloatPoint at;
    uint32_t color = 0;
};

// The frame drawn after the update in which a line's clones appeared.
struct TLineFrame {
    std::vector<std::u16string> texts;
    Pixels frame;
};

struct TRun : TStepRun<Step> {
    std::map<const orvel::Sprite*, int> alive;  // the clones of the last update, by the update they appeared in
    std::vector<TFirstSeen> seen;
    uint32_t headingColor = 0, nameColor = 0;
    std::vector<std::u16string> newTexts;  // the clones first seen in the last update, to read back
    std::vector<TLineFrame> lineFrames;
};
TRun gRun;

bool IsClone(const orvel::Sprite* sprite) {
    return sprite->GetName().empty() && dynamic_cast<const orvel::sprites::String*>(sprite) != nullptr;
}

void Watch(orvel::Layer* ending) {
    if (const orvel::Sprite* heading = ending->FindSprite("credit_heading")) gRun.headingColor = heading->GetColor();
    if (const orvel::Sprite* name = ending->FindSprite("credit_name")) gRun.nameColor = name->GetColor();
    std::map<const orvel::Sprite*, int> now;
    for (orvel::Sprite* sprite : ending->GetSprites()) {
        if (!IsClone(sprite)) continue;
        auto it = gRun.alive.find(sprite);
        now[sprite] = it != gRun.alive.end() ? it->second : gRun.frames;
        if (it == gRun.alive.end()) {
            const auto* text = static_cast<const orvel::sprites::String*>(sprite);
            gRun.seen.push_back(TFirstSeen{text->GetTrailingText(), sprite->GetPosition(), sprite->GetColor()});
            gRun.newTexts.push_back(text->GetTrailingText());
        }
    }
    gRun.alive = std::move(now);
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::Layer* ending = LoadedScreen("ending");
    switch (gRun.step) {
        case kWaitEnding:
            if (ending != nullptr) {
                Watch(ending);
                gRun.Next(kWatching);
            }
            break;
        case kWatching:
            if (ending != nullptr) Watch(ending);
            if (gRun.Since() == kWatchFrames) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() {
    if (gRun.newTexts.empty()) {
        hvgame::OnAppDraw();
        return;
    }
    TLineFrame line{std::move(gRun.newTexts), {}};
    gRun.newTexts.clear();
    if (DrawFrame(true, line.frame)) gRun.lineFrames.push_back(std::move(line));
}

// The text pixels of a colour in the rows of the templates' box (210 to 250),
// across the display: their count and horizontal extent in layer units.
struct TInk {
    int count = 0;
    float left = 1e9f, right = -1e9f;
};
TInk InkInBox(const Pixels& frame, uint32_t color) {
    TInk ink;
    for (int y = ToScreen(210); y <= ToScreen(250); ++y)
        for (int x = 0; x < kWidth; ++x)
            if (Distance(frame[size_t(y) * kWidth + x], color) <= 24) {
                ++ink.count;
                ink.left = std::min(ink.left, float(x) / 1.28f);
                ink.right = std::max(ink.right, float(x + 1) / 1.28f);
            }
    return ink;
}

class GameEndingCredits : public TGameRunOf<TRun, gRun> {
protected:
    GameEndingCredits() : TGameRunOf("hv_game_credits_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("ending");
    }
};

TEST_F(GameEndingCredits, ClonesRiseFromTheirTemplatesBoxInItsColor) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(gRun.gaveUp) << gRun.StuckAt();
    // Every part of credits.txt: three headings, three two-part lines, one centred name.
    const std::map<std::u16string, bool> parts = {{u"An Evening in the Hills", true},
                                                  {u"Made by", true},
                                                  {u"Story", false},
                                                  {u"Halvane", false},
                                                  {u"Pictures", false},
                                                  {u"mkgameimages", false},
                                                  {u"Sounds", false},
                                                  {u"mkclicks", false},
                                                  {u"Thanks", true},
                                                  {u"Everyone who played", false}};
    std::string all;
    for (const TFirstSeen& s : gRun.seen)
        all += std::string(s.text.begin(), s.text.end()) + " @" + std::to_string(s.at.x) + "," +
               std::to_string(s.at.y) + "; ";
    ASSERT_EQ(gRun.seen.size(), parts.size()) << all;
    EXPECT_NE(gRun.headingColor, gRun.nameColor);
    for (const TFirstSeen& s : gRun.seen) {
        SCOPED_TRACE(std::string(s.text.begin(), s.text.end()));
        ASSERT_EQ(parts.count(s.text), 1u);
        // The templates' box: 200 to 600 across, 210 to 250 down; the rise has barely begun.
        EXPECT_GE(s.at.x, 200.0f);
        EXPECT_LE(s.at.x, 600.0f);
        EXPECT_GE(s.at.y, 210.0f);
        EXPECT_LE(s.at.y, 250.0f);
        const uint32_t rgb = s.color & 0xFFFFFF;
        EXPECT_EQ(rgb, (parts.at(s.text) ? gRun.headingColor : gRun.nameColor) & 0xFFFFFF);
    }
    // The frames after each line's next_credit: seven lines (the empty ones show nothing).
    ASSERT_EQ(gRun.lineFrames.size(), 7u);
    for (const TLineFrame& line : gRun.lineFrames) {
        ASSERT_FALSE(line.texts.empty());
        const std::u16string& first = line.texts.front();
        SCOPED_TRACE(std::string(first.begin(), first.end()));
        ASSERT_EQ(line.frame.size(), size_t(kWidth) * kHeight);
        const bool heading = parts.count(first) == 1 && parts.at(first);
        const TInk ink = InkInBox(line.frame, heading ? gRun.headingColor : gRun.nameColor);
        const std::string where =
            std::to_string(ink.count) + " pixels, " + std::to_string(ink.left) + " to " + std::to_string(ink.right);
        ASSERT_GT(ink.count, 20) << where;
        // A heading shows no pixel in the names' colour (the lines before it have risen away).
        if (heading) {
            EXPECT_EQ(InkInBox(line.frame, gRun.nameColor).count, 0);
        }
        // Inside the box across.
        EXPECT_GE(ink.left, 199.0f) << where;
        EXPECT_LE(ink.right, 601.0f) << where;
        if (line.texts.size() == 2) {
            // Side parts: one starts at the box's left edge, the other ends at its right.
            EXPECT_LE(ink.left, 206.0f) << where;
            EXPECT_GE(ink.right, 594.0f) << where;
        } else {
            // A centred part about the box's middle.
            EXPECT_NEAR((ink.left + ink.right) / 2, 400.0f, 6.0f) << where;
            EXPECT_LT(ink.right - ink.left, 380.0f) << where;
        }
    }
}

// A steady rise on a changed ending: credits.txt alternates headings and names,
// so that neighbouring lines, 0.8 s apart, differ in colour; the thanks card,
// which also shows the title colour, is left out. Every few frames are read
// back and no display row over the rise (above the box's bottom) holds
// pixels of both colours.
struct TRiseRun : TStepRun<Step> {
    uint32_t headingColor = 0, nameColor = 0;
    int framesRead = 0, framesWithBoth = 0, sharedRows = 0;
    std::string firstShared;
};
TRiseRun gRise;

void RiseUpdate(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRise.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::Layer* ending = LoadedScreen("ending");
    switch (gRise.step) {
        case kWaitEnding:
            if (ending != nullptr) {
                // Without its templates the colours stay equal and the test says so.
                const orvel::Sprite* heading = ending->FindSprite("credit_heading");
                const orvel::Sprite* name = ending->FindSprite("credit_name");
                if (heading != nullptr && name != nullptr) {
                    gRise.headingColor = heading->GetColor();
                    gRise.nameColor = name->GetColor();
                }
                gRise.Next(kWatching);
            }
            break;
        case kWatching:
            if (gRise.Since() == kWatchFrames) {
                gRise.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void RiseDraw() {
    if (gRise.step != kWatching || gRise.frames % 4 != 0) {
        hvgame::OnAppDraw();
        return;
    }
    Pixels frame;
    if (!DrawFrame(true, frame)) return;
    ++gRise.framesRead;
    bool heading = false, name = false;
    for (int y = 0; y <= ToScreen(260); ++y) {
        bool rowHeading = false, rowName = false;
        for (int x = ToScreen(200); x <= ToScreen(600); ++x) {
            const uint32_t p = frame[size_t(y) * kWidth + x];
            rowHeading = rowHeading || Distance(p, gRise.headingColor) <= 24;
            rowName = rowName || Distance(p, gRise.nameColor) <= 24;
        }
        if (rowHeading && rowName && gRise.sharedRows++ == 0)
            gRise.firstShared = "frame " + std::to_string(gRise.frames) + ", display row " + std::to_string(y);
        heading = heading || rowHeading;
        name = name || rowName;
    }
    if (heading && name) ++gRise.framesWithBoth;
}

class GameEndingRise : public TGameRunOf<TRiseRun, gRise> {
protected:
    GameEndingRise() : TGameRunOf("hv_game_rise_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("ending");
        // Nine lines for the roll's nine next_credit, each with capitals and
        // letters reaching above and below the line.
        WriteText(AssetsFolder() / "ending/credits.txt",
                  "[Highly Jumpy]\nquietly judging\n[Kept by Glyph]\nbig dipper\n[Hold quaint]\njolly yarn\n"
                  "[Bygone days]\nplaying kept\n[Quite High]\n");
        std::string ending = ReadText(AssetsFolder() / "ending/ending.ols");
        for (const std::string thanks :
             {"<fade_alpha sprite=\"thanks\" alpha=\"255\" duration=\"0.5\"/>", "<show sprite=\"thanks_label\"/>"}) {
            const size_t at = ending.find(thanks);
            ASSERT_NE(at, std::string::npos) << thanks;
            ending.erase(at, thanks.size());
        }
        WriteText(AssetsFolder() / "ending/ending.ols", ending);
    }
};

TEST_F(GameEndingRise, LinesStartedApartShareNoPixel) {
    if (!Play(&RiseDraw, &RiseUpdate)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(gRise.gaveUp) << gRise.StuckAt();
    ASSERT_NE(gRise.headingColor & 0xFFFFFF, gRise.nameColor & 0xFFFFFF);
    // Neighbouring lines were in view together in many frames.
    EXPECT_GE(gRise.framesWithBoth, 40) << gRise.framesRead << " frames read";
    EXPECT_EQ(gRise.sharedRows, 0) << gRise.firstShared;
}

}  // namespace
}  // namespace CV50::gamerun
