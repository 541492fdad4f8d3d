// The arcade's radar end to end: from the title's puzzles button to the
// arcade and its radar. Two planes enter at the scope's edge with labelled
// blips; a click selects one and the panel shows its call sign, its slider
// thumbs and its landing requirement. The test turns the compass needle
// toward the runway, sets both sliders to their lowest, presses update and
// lets it go with a click on the scope, as the screen's two lines of help
// (drawn at its top) tell the player; the plane turns, descends, slows and
// lands, which completes the
// game ("well done", the best score, the flag "radar_done"). The other plane
// flies on into the wall ring round the tower and the status line names it.
// Back in the arcade the radar is ticked off.

#include <cmath>

#include "engine/foundation/mathtypes.h"
#include "framework/puzzles/crashrecord.h"
#include "framework/puzzles/planecontrols.h"
#include "framework/puzzles/planemanager.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/sections.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

using orvel::Airplane;
using orvel::Wide;
using orvel::screenitems::PlaneManager;

// radar.orl's places.
constexpr int kCompassX = 700, kCompassY = 110;
constexpr int kTrackLeft = 630, kAltitudeTrackY = 300, kSpeedTrackY = 350;
constexpr int kUpdateX = 700, kUpdateY = 420;
constexpr int kBackX = 700, kBackY = 560;
// An empty place of the scope: a click there deselects.
constexpr int kEmptyX = 60, kEmptyY = 540;

PlaneManager* Manager() {
    orvel::Layer* radar = LoadedScreen("radar");
    orvel::Sprite* plane = radar != nullptr ? radar->FindSprite("plane") : nullptr;
    orvel::AttachedObject* object = plane != nullptr ? plane->FindAttachedObject("plane_manager") : nullptr;
    return object != nullptr ? static_cast<PlaneManager*>(object->GetData()) : nullptr;
}

std::u16string TextOf(orvel::Sprite* sprite) {
    std::u16string text;
    if (sprite != nullptr && sprite->GetTypeId() == orvel::sprites::String::TypeId())
        static_cast<orvel::sprites::String*>(sprite)->GetText(text);
    return text;
}

std::u16string Shown(const char* name) {
    orvel::Layer* radar = LoadedScreen("radar");
    return TextOf(radar != nullptr ? radar->FindSprite(name) : nullptr);
}

std::u16string Number(float value) { return Wide(std::to_string(int64_t(value))); }

// How far a point is from the layer's nearest edge.
float FromEdge(orvel::FloatPoint p) {
    return std::min({std::fabs(p.x), std::fabs(800.0f - p.x), std::fabs(p.y), std::fabs(600.0f - p.y)});
}

struct TPlaneSeen {
    orvel::WeakHandle<Airplane> plane;
    std::u16string callSign;
    float fromEdge = 1e9f;
    std::u16string label, altitude, speed;
};

struct TRadarSeen {
    TPlaneSeen planes[2];
    orvel::WeakHandle<Airplane> chosenPlane;
    std::u16string chosen, other;
    orvel::FloatPoint thumbsBefore, thumbsSelected;
    std::u16string callSignShown, requirement;
    float pendingHeading = -1.0f, targetHeading = -1.0f, headingAfterTurn = -1.0f;
    float targetAltitude = -1.0f, targetSpeed = -1.0f, minAltitude = 0.0f;
    bool changedBeforeUpdate = true;
    std::u16string landed, bestScore;
    bool wellDone = false, flagSet = false;
    uint32_t timeScore = 0, landedScore = 0;
    std::u16string status;
    bool tickAfter = false;
    std::u16string help[2];
    int helpInk[2] = {};
    TInstructionSeen top;
};

orvel::FloatPoint RunwayAt() { return LoadedScreen("radar")->FindSprite("runway")->GetPosition(); }

// The compass heading (0 up, clockwise, degrees) from one point to another.
float HeadingTo(orvel::FloatPoint from, orvel::FloatPoint to) {
    float h = std::atan2(to.x - from.x, -(to.y - from.y)) * 180.0f / CV50::kPi;
    return h < 0.0f ? h + 360.0f : h;
}

class GameRadar : public ArcadeRunTest {
protected:
    GameRadar() : ArcadeRunTest("hv_game_radar_") {}
};

TEST_F(GameRadar, APlaneSteeredToTheRunwayLandsAndTheOtherFliesIntoTheWall) {
    TRadarSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(ClickAt("click radar", 640, 380));
    steps.push_back(WaitFor("radar", 0));
    steps.push_back(ReadInstruction("radar", seen.top));
    steps.push_back(Shoot("the help", [&](const Pixels& frame) {
        seen.help[0] = Shown("help_1");
        seen.help[1] = Shown("help_2");
        // Its letters: bright pixels over the dark scope in each line's left part (the
        // two lines stand under the screen's heading and its line of what to do).
        for (int line = 0; line < 2; ++line)
            for (int y = 52 + 18 * line; y < 70 + 18 * line; ++y)
                for (int x = 20; x < 300; ++x)
                    if (gamerun::Red(ScreenAt(frame, x, y)) > 200 && gamerun::Green(ScreenAt(frame, x, y)) > 200)
                        ++seen.helpInk[line];
    }));
    steps.push_back({"two planes enter", [&](int since) {
                         PlaneManager* manager = Manager();
                         if (manager == nullptr || manager->GetPlanes().size() < 2) return since > 600;
                         for (size_t i = 0; i < 2; ++i) {
                             const Airplane* plane = manager->GetPlanes()[i];
                             seen.planes[i].plane = manager->GetPlanes()[i];
                             seen.planes[i].callSign = plane->GetCallSign();
                             seen.planes[i].fromEdge = FromEdge(plane->GetPosition());
                         }
                         return true;
                     }});
    // Labels are written as the sweep passes: give it a turn of the scope.
    steps.push_back(
        {"labels", [&](int since) {
             if (since < 330) return false;
             for (TPlaneSeen& p : seen.planes) {
                 Airplane* plane = p.plane.Get();
                 if (plane == nullptr) continue;
                 p.label = TextOf(plane->GetLabel());
                 p.altitude = Number(plane->GetAltitude());
                 p.speed = Number(plane->GetSpeed());
             }
             // The one to land: the nearer the runway.
             Airplane* a = seen.planes[0].plane.Get();
             Airplane* b = seen.planes[1].plane.Get();
             if (a == nullptr || b == nullptr) return true;
             const orvel::FloatPoint r = RunwayAt();
             auto d = [&](const Airplane* p) { return std::hypot(p->GetPosition().x - r.x, p->GetPosition().y - r.y); };
             const bool first = d(a) <= d(b);
             seen.chosenPlane = first ? a : b;
             seen.chosen = first ? a->GetCallSign() : b->GetCallSign();
             seen.other = first ? b->GetCallSign() : a->GetCallSign();
             seen.thumbsBefore = orvel::FloatPoint(LoadedScreen("radar")->FindSprite("altitude_thumb")->GetPosition().x,
                                                   LoadedScreen("radar")->FindSprite("speed_thumb")->GetPosition().x);
             return true;
         }});
    steps.push_back({"select the plane", [&](int since) {
                         static orvel::FloatPoint at;
                         if (since == 0) {
                             Airplane* plane = seen.chosenPlane.Get();
                             if (plane == nullptr) return true;
                             at = plane->GetSprite()->GetPosition();
                         }
                         return Click(since, int(at.x), int(at.y)) && since >= 8;
                     }});
    steps.push_back({"the panel shows it", [&](int) {
                         seen.callSignShown = Shown("callsign");
                         seen.requirement = Shown("requirement");
                         orvel::Layer* radar = LoadedScreen("radar");
                         seen.thumbsSelected = orvel::FloatPoint(radar->FindSprite("altitude_thumb")->GetPosition().x,
                                                                 radar->FindSprite("speed_thumb")->GetPosition().x);
                         return true;
                     }});
    steps.push_back({"turn the needle toward the runway", [&](int since) {
                         static int x = 0, y = 0;
                         if (since == 0) {
                             Airplane* plane = seen.chosenPlane.Get();
                             if (plane == nullptr) return true;
                             const float h = HeadingTo(plane->GetPosition(), RunwayAt());
                             const float a = h * CV50::kPi / 180.0f;
                             x = kCompassX + int(std::lround(45.0f * std::sin(a)));
                             y = kCompassY - int(std::lround(45.0f * std::cos(a)));
                         }
                         return Click(since, x, y) && since >= 6;
                     }});
    steps.push_back(ClickAt("altitude to its lowest", kTrackLeft + 1, kAltitudeTrackY));
    steps.push_back(ClickAt("speed to its lowest", kTrackLeft + 1, kSpeedTrackY));
    steps.push_back({"nothing changes before update", [&](int) {
                         const orvel::screenitems::PlaneSelection& s = orvel::screenitems::GetPlaneSelection();
                         seen.pendingHeading = float(s.pendingHeading);
                         if (Airplane* plane = seen.chosenPlane.Get()) {
                             seen.minAltitude = float(plane->GetType().minAlt);
                             seen.changedBeforeUpdate = plane->GetTargetSpeed() == float(s.pendingSpeed);
                         }
                         return true;
                     }});
    steps.push_back(ClickAt("press update", kUpdateX, kUpdateY));
    steps.push_back({"the orders given", [&](int) {
                         if (Airplane* plane = seen.chosenPlane.Get()) {
                             seen.targetHeading = plane->GetTargetHeading();
                             seen.targetAltitude = plane->GetTargetAltitude();
                             seen.targetSpeed = plane->GetTargetSpeed();
                         }
                         return true;
                     }});
    steps.push_back(ClickAt("deselect", kEmptyX, kEmptyY));
    steps.push_back({"it turns", [&](int since) {
                         if (Airplane* plane = seen.chosenPlane.Get()) {
                             seen.headingAfterTurn = plane->GetHeading();
                             if (plane->GetHeading() == plane->GetTargetHeading()) return true;
                         }
                         return since > 300;
                     }});
    steps.push_back({"it lands", [&](int since) {
                         PlaneManager* manager = Manager();
                         return (manager != nullptr && manager->GetLandedCount() >= 1) || since > 3000;
                     }});
    steps.push_back({"the landing shown", [&](int since) {
                         if (since < 5) return false;
                         seen.landed = Shown("landed");
                         seen.bestScore = Shown("best_score");
                         seen.wellDone = LoadedScreen("radar")->FindSprite("well_done")->IsVisible();
                         seen.flagSet = orvel::HasActiveFlag("radar_done");
                         if (orvel::profileSections::HighScores* scores = orvel::GetHighScoresSection()) {
                             seen.timeScore = scores->Get("time");
                             seen.landedScore = scores->Get("landed");
                         }
                         return true;
                     }});
    steps.push_back({"the other flies into the wall", [&](int since) {
                         if (!orvel::GetAirTrafficCrashRecord().collided) return since > 3000;
                         if (since < 5) return false;
                         seen.status = Shown("status_line");
                         return true;
                     }});
    steps.push_back(ClickAt("back", kBackX, kBackY));
    steps.push_back(WaitFor("arcade"));
    steps.push_back({"the arcade after", [&](int) {
                         orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite("radar_tick");
                         seen.tickAfter = tick != nullptr && tick->IsVisible();
                         return true;
                     }});
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // The screen's task, then the help: select, steer, update, let go.
    ExpectInstruction(seen.top, "radar", u"Radar", u"Land a plane on the runway");
    EXPECT_NE(seen.help[0].find(u"press Update"), std::u16string::npos);
    EXPECT_NE(seen.help[1].find(u"click the scope to let it go"), std::u16string::npos);
    EXPECT_GT(seen.helpInk[0], 30);
    EXPECT_GT(seen.helpInk[1], 30);
    // Both planes entered at the edge; their labels: call sign, altitude, " 0 ", speed, the tag.
    for (const TPlaneSeen& p : seen.planes) {
        EXPECT_FALSE(p.callSign.empty());
        EXPECT_LT(p.fromEdge, 12.0f);
        const std::u16string expected = p.callSign + u"\n" + p.altitude + u" 0 " + p.speed + u"\nISP";
        EXPECT_EQ(p.label.substr(0, expected.size()), expected) << std::string(p.label.begin(), p.label.end());
    }
    // Selected: its call sign, its thumbs placed from its values, the requirement.
    EXPECT_EQ(seen.callSignShown, seen.chosen);
    EXPECT_GE(seen.thumbsSelected.x, float(kTrackLeft));
    EXPECT_NE(seen.thumbsSelected.y, seen.thumbsBefore.y);
    EXPECT_EQ(seen.requirement.rfind(u"Required Altitude: ", 0), 0u);
    // The orders waited for update, then were the needle's and the sliders' lowest.
    EXPECT_FALSE(seen.changedBeforeUpdate);
    EXPECT_EQ(seen.targetHeading, seen.pendingHeading);
    EXPECT_EQ(seen.targetAltitude, seen.minAltitude);
    EXPECT_GT(seen.targetSpeed, 0.0f);
    EXPECT_EQ(seen.headingAfterTurn, seen.targetHeading);
    // Landed: the count, the best score, "well done", the flag, the time stored.
    EXPECT_EQ(seen.landed, u"1");
    EXPECT_EQ(seen.bestScore.rfind(u"Best Score: 1 / ", 0), 0u)
        << std::string(seen.bestScore.begin(), seen.bestScore.end());
    EXPECT_TRUE(seen.wellDone);
    EXPECT_TRUE(seen.flagSet);
    EXPECT_EQ(seen.landedScore, 1u);
    EXPECT_GT(seen.timeScore, 0u);
    // The other plane hit the wall.
    EXPECT_EQ(seen.status, seen.other + u" has collided with the Wall")
        << std::string(seen.status.begin(), seen.status.end());
    EXPECT_TRUE(seen.tickAfter);
}

}  // namespace
}  // namespace CV50::arcade
