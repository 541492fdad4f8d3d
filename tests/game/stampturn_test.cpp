// One arrow picture drawn four ways on the bundled game's title (the real hooks
// and a copy of the assets on SDL's offscreen driver, read back from GL): as a
// sprite at angle 0, as an emitter's particle, as a particle system's particle
// at roll 0 and as one turned along its fall (heading 0). Each must point the
// way the picture does; a stamp turned half round shows its tail above its tip.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Past the title's one-second fade in from black.
constexpr int kShotFrame = 90;

// The arrow: a red head on top (the tip), a blue shaft below it (the tail).
constexpr int kArrowSize = 32;
bool WriteArrow(const std::filesystem::path& path) {
    std::vector<uint32_t> pixels(size_t(kArrowSize) * kArrowSize, 0);  // 0xAARRGGBB, transparent
    for (int y = 0; y < kArrowSize; ++y) {
        for (int x = 0; x < kArrowSize; ++x) {
            const float across = std::fabs(float(x) - (kArrowSize - 1) / 2.0f);
            uint32_t& p = pixels[size_t(y) * kArrowSize + x];
            if (y < kArrowSize / 2 && across <= float(y) + 0.5f) p = 0xFFFF0000u;
            if (y >= kArrowSize / 2 && across <= 4.0f) p = 0xFF0000FFu;
        }
    }
    return WritePng(path, pixels.data(), kArrowSize, kArrowSize);
}

bool IsTip(uint32_t p) { return Red(p) >= 200 && Green(p) < 60 && Blue(p) < 60; }
bool IsTail(uint32_t p) { return Blue(p) >= 200 && Green(p) < 60 && Red(p) < 60; }

// The four arrows' places on the title (layer units), clear of its logo and buttons.
struct TPlace {
    const char* what;
    int x, y;
};
constexpr TPlace kPlaces[] = {
    {"sprite at angle 0", 100, 50},
    {"emitter particle", 180, 50},
    {"particle-system particle at roll 0", 260, 50},
    {"particle-system particle along its fall", 340, 50},
};

enum Step { kWaitTitle, kOnTitle, kQuitting };
enum class Shot { kNone, kArrows };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    TGameWalk walk;
};
TRun gRun;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    switch (gRun.step) {
        case kWaitTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kOnTitle);
            break;
        case kOnTitle:
            if (gRun.Since() == kShotFrame) gRun.shots.asked = Shot::kArrows;
            if (gRun.Since() == kShotFrame + 2) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

// Where the tip's and the tail's pixels lie round a place (display pixels), and how many there are.
struct TCentres {
    int tips = 0, tails = 0;
    float tipX = 0, tipY = 0, tailX = 0, tailY = 0;
};
TCentres Centres(const Pixels& frame, const TPlace& place) {
    TCentres c;
    const int left = ToScreen(place.x - 30), right = ToScreen(place.x + 30);
    const int top = ToScreen(place.y - 30), bottom = ToScreen(place.y + 30);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const uint32_t p = frame[size_t(y) * kWidth + x];
            if (IsTip(p)) {
                ++c.tips;
                c.tipX += float(x);
                c.tipY += float(y);
            } else if (IsTail(p)) {
                ++c.tails;
                c.tailX += float(x);
                c.tailY += float(y);
            }
        }
    }
    if (c.tips > 0) c.tipX /= float(c.tips), c.tipY /= float(c.tips);
    if (c.tails > 0) c.tailX /= float(c.tails), c.tailY /= float(c.tails);
    return c;
}

class GameStampTurn : public TGameRunOf<TRun, gRun> {
protected:
    GameStampTurn() : TGameRunOf("hv_game_stamps_", TAssets::kEmpty) {}

    // A copy of the bundled assets whose title also shows the arrow the four ways.
    void AddArrowsToTheTitle() {
        CopyAssets();
        const std::filesystem::path assets = AssetsFolder();
        ASSERT_TRUE(WriteArrow(assets / "title" / "arrow.png"));
        ASSERT_TRUE(WriteArrow(assets / "particlesystems" / "arrow.png"));
        // The emitter's particle stays where it is born, for all of the run.
        WriteText(assets / "emitters" / "arrow.oem",
                  "<?xml version=\"1.0\"?>\n<emitter>\n"
                  "  <particles max=\"1\" emit_time=\"0.05\"/>\n"
                  "  <emit heading=\"0\" speed=\"0\"/>\n"
                  "  <lifetime particle=\"60\"/>\n</emitter>\n");
        // Roll 0, still; and one oriented along a slow fall straight down (heading 0).
        const std::string stamp =
            "  <emitter_size width=\"1\" height=\"1\"/>\n"
            "  <sprite><static image=\"arrow.png\" right=\"31\" bottom=\"31\"/></sprite>\n</ops>\n";
        WriteText(assets / "particlesystems" / "arrow_still.ops",
                  "<?xml version=\"1.0\"?>\n<ops>\n"
                  "  <particles lifetime=\"60\" max=\"1\" generate_rate=\"10\"/>\n" +
                      stamp);
        WriteText(assets / "particlesystems" / "arrow_fall.ops",
                  "<?xml version=\"1.0\"?>\n<ops>\n"
                  "  <particles lifetime=\"60\" max=\"1\" generate_rate=\"10\" orient_to_velocity=\"1\"/>\n"
                  "  <velocity direction=\"0\" start_speed=\"2\" end_speed=\"2\"/>\n" +
                      stamp);

        auto at = [](const TPlace& place) {
            return " x=\"" + std::to_string(place.x) + "\" y=\"" + std::to_string(place.y) + "\"";
        };
        auto region = [](const char* name, const TPlace& place) {
            return std::string("  <region name=\"") + name + "\" left=\"" + std::to_string(place.x - 2) +
                   "\" right=\"" + std::to_string(place.x + 2) + "\" top=\"" + std::to_string(place.y - 2) +
                   "\" bottom=\"" + std::to_string(place.y + 2) + "\"/>\n";
        };
        ASSERT_TRUE(
            ReplaceInAsset("title/title.orl", "</layer>",
                           "  <static name=\"arrow\" image=\"arrow.png\" right=\"31\" bottom=\"31\"" + at(kPlaces[0]) +
                               " click_mode=\"none\"/>\n"
                               "  <static name=\"arrow_mote\" image=\"arrow.png\" right=\"31\" bottom=\"31\" x=\"-40\" "
                               "y=\"-40\" click_mode=\"none\"/>\n" +
                               region("arrow_vent", kPlaces[1]) + region("arrow_still", kPlaces[2]) +
                               region("arrow_fall", kPlaces[3]) + "</layer>"));
        ASSERT_TRUE(ReplaceInAsset(
            "title/title.ols", "<start_actions>",
            "<emitter_template name=\"arrow\" file=\"arrow\"/>\n  <start_actions>\n"
            "    <attach_emitter attach_to=\"arrow_vent\" emitter=\"arrow\" display=\"arrow_mote\" "
            "name=\"arrow_particle\"/>\n"
            "    <add_particlesystem template=\"arrow_still\" name=\"arrow_still\" sprite=\"arrow_still\"/>\n"
            "    <add_particlesystem template=\"arrow_fall\" name=\"arrow_fall\" sprite=\"arrow_fall\"/>\n"));
    }
};

TEST_F(GameStampTurn, AnArrowPointsOneWayAsSpriteEmitterParticleAndSystemParticle) {
    AddArrowsToTheTitle();
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);
    const Pixels& frame = gRun.shots[Shot::kArrows];
    ASSERT_FALSE(frame.empty());

    // The arrow's head is 16 of its 32 rows and its shaft 9 of 32 columns wide (scaled by 1.28 on the display).
    for (const TPlace& place : kPlaces) {
        const TCentres c = Centres(frame, place);
        SCOPED_TRACE(place.what);
        EXPECT_GT(c.tips, 150);
        EXPECT_GT(c.tails, 100);
        // Upright: the tip above the tail by about half the arrow, on one column.
        EXPECT_LT(c.tipY, c.tailY - 12.0f);
        EXPECT_LT(std::fabs(c.tipX - c.tailX), 3.0f);
        // Tip and tail where the place's probes are: above and below its middle.
        EXPECT_LT(c.tipY, float(ToScreen(place.y)));
        EXPECT_GT(c.tailY, float(ToScreen(place.y)));
        EXPECT_TRUE(IsTip(ScreenAt(frame, place.x, place.y - 8)));
        EXPECT_TRUE(IsTail(ScreenAt(frame, place.x, place.y + 10)));
    }
}

}  // namespace
}  // namespace CV50::gamerun
