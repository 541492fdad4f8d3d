// The ending's credits as the bundled game rolls them (the real hooks and
// assets on SDL's offscreen driver with a fixed step), on a copy of the assets
// whose screen sequence starts at the ending: each line's clones appear, the
// update after their next_credit, inside their template's box (they rise from
// there to credits_top), the headings in the title colour, the names in their
// template's.

#include <gtest/gtest.h>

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
    uint32_t colour = 0;
};

struct TRun : TStepRun<Step> {
    std::map<const orvel::Sprite*, int> alive;  // the clones of the last update, by the update they appeared in
    std::vector<TFirstSeen> seen;
    uint32_t headingColour = 0, nameColour = 0;
};
TRun g_run;

bool IsClone(const orvel::Sprite* sprite) {
    return sprite->GetName().empty() && dynamic_cast<const orvel::sprites::String*>(sprite) != nullptr;
}

void Watch(orvel::Layer* ending) {
    if (const orvel::Sprite* heading = ending->FindSprite("credit_heading")) g_run.headingColour = heading->GetColor();
    if (const orvel::Sprite* name = ending->FindSprite("credit_name")) g_run.nameColour = name->GetColor();
    std::map<const orvel::Sprite*, int> now;
    for (orvel::Sprite* sprite : ending->GetSprites()) {
        if (!IsClone(sprite)) continue;
        auto it = g_run.alive.find(sprite);
        now[sprite] = it != g_run.alive.end() ? it->second : g_run.frames;
        if (it == g_run.alive.end()) {
            const auto* text = static_cast<const orvel::sprites::String*>(sprite);
            g_run.seen.push_back(TFirstSeen{text->GetTrailingText(), sprite->GetPosition(), sprite->GetColor()});
        }
    }
    g_run.alive = std::move(now);
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &HvGame::EndGame)) return;
    orvel::Layer* ending = LoadedScreen("ending");
    switch (g_run.step) {
        case kWaitEnding:
            if (ending != nullptr) {
                Watch(ending);
                g_run.Next(kWatching);
            }
            break;
        case kWatching:
            if (ending != nullptr) Watch(ending);
            if (g_run.Since() == kWatchFrames) {
                g_run.Next(kQuitting);
                HvGame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { HvGame::OnAppDraw(); }

class GameEndingCredits : public TGameRunOf<TRun, g_run> {
protected:
    GameEndingCredits() : TGameRunOf("hv_game_credits_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyAssetsStartingAt("ending");
    }
};

TEST_F(GameEndingCredits, ClonesRiseFromTheirTemplatesBoxInItsColour) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_FALSE(g_run.gaveUp) << g_run.StuckAt();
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
    for (const TFirstSeen& s : g_run.seen)
        all += std::string(s.text.begin(), s.text.end()) + " @" + std::to_string(s.at.x) + "," +
               std::to_string(s.at.y) + "; ";
    ASSERT_EQ(g_run.seen.size(), parts.size()) << all;
    EXPECT_NE(g_run.headingColour, g_run.nameColour);
    for (const TFirstSeen& s : g_run.seen) {
        SCOPED_TRACE(std::string(s.text.begin(), s.text.end()));
        ASSERT_EQ(parts.count(s.text), 1u);
        // The templates' box: 200 to 600 across, 210 to 250 down; the rise has barely begun.
        EXPECT_GE(s.at.x, 200.0f);
        EXPECT_LE(s.at.x, 600.0f);
        EXPECT_GE(s.at.y, 210.0f);
        EXPECT_LE(s.at.y, 250.0f);
        const uint32_t rgb = s.colour & 0xFFFFFF;
        EXPECT_EQ(rgb, (parts.at(s.text) ? g_run.headingColour : g_run.nameColour) & 0xFFFFFF);
    }
}

}  // namespace
}  // namespace CV50::gamerun
