// The arcade's radar end to end: from the title's puzzles button to the
// arcade and its radar. One plane enters from the left with a labelled blip,
// lined up with the runway and slowly enough for a first try. A player's session: at about one action a
// second, each timed by the frames seen, a click on the plane, its label moved
// above it with the label buttons, the compass (captioned "Heading") clicked
// toward the runway, both sliders (captioned "Altitude" and "Speed") clicked at
// their left ends and Update pressed, which lets the plane go, as the screen's
// line of how to land says. The plane turns, descends, slows and lands within
// its first minute, which completes the game ("well done", the best score, the
// flag "radar_done"), and back in the arcade the radar is ticked off. All the
// while the frames show the lines of text at the top untouched by the plane's
// label, which flies under them (a frame of the flight is written as
// "radar.png" beside the test program). A plane turned away flies off the
// scope and another comes in, for the tower in the middle; left alone, that
// one flies into the wall ring round the tower and the status line names it.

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
constexpr int kCompassX = 700, kCompassY = 208;
constexpr int kTrackLeft = 630, kAltitudeTrackY = 332, kSpeedTrackY = 382;
constexpr int kUpdateX = 700, kUpdateY = 480;
constexpr int kBackX = 700, kBackY = 566;
constexpr int kLabelAboveX = 760, kLabelAboveY = 432;  // quadrant_4: the label above right
// The lines of text on top: the heading, how to land and the two lines under it.
constexpr int kTextTop = 4, kTextBottom = 88, kTextLeft = 20, kTextRight = 780;
// The panel over the top of the scope reaches down to here.
constexpr int kTopPanelBottom = 118;
// A player's pace: an action a second.
constexpr int kPace = 60;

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

orvel::Sprite* RadarSprite(const char* name) {
    orvel::Layer* radar = LoadedScreen("radar");
    return radar != nullptr ? radar->FindSprite(name) : nullptr;
}

std::u16string Shown(const char* name) { return TextOf(RadarSprite(name)); }

std::u16string Number(float value) { return Wide(std::to_string(int64_t(value))); }

// How far a point is from the layer's nearest edge.
float FromEdge(orvel::FloatPoint p) {
    return std::min({std::fabs(p.x), std::fabs(800.0f - p.x), std::fabs(p.y), std::fabs(600.0f - p.y)});
}

orvel::FloatPoint RunwayAt() { return RadarSprite("runway")->GetPosition(); }

// The compass heading (0 up, clockwise, degrees) from one point to another.
float HeadingTo(orvel::FloatPoint from, orvel::FloatPoint to) {
    float h = std::atan2(to.x - from.x, -(to.y - from.y)) * 180.0f / CV50::kPi;
    return h < 0.0f ? h + 360.0f : h;
}

// The first flying plane, or null.
Airplane* FirstPlane() {
    PlaneManager* manager = Manager();
    return manager != nullptr && !manager->GetPlanes().empty() ? manager->GetPlanes()[0] : nullptr;
}

// The lines of text on top as drawn.
Pixels TopLines(const Pixels& frame) {
    Pixels out;
    for (int y = ToScreen(kTextTop); y < ToScreen(kTextBottom); ++y)
        for (int x = ToScreen(kTextLeft); x < ToScreen(kTextRight); ++x) out.push_back(frame[size_t(y) * kWidth + x]);
    return out;
}

// A control's caption: its text, whether it stands right above the control
// (overlapping it across, at most 16 units over its top) and its drawn letters.
struct TCaptionSeen {
    std::u16string text;
    bool above = false;
    int ink = 0;
};
TCaptionSeen SeeCaption(const Pixels& frame, const char* caption, const char* control) {
    TCaptionSeen seen;
    orvel::Sprite* c = RadarSprite(caption);
    orvel::Sprite* k = RadarSprite(control);
    if (c == nullptr || k == nullptr) return seen;
    seen.text = TextOf(c);
    orvel::IntRect cb, kb;
    c->GetWorldBounds(cb);
    k->GetWorldBounds(kb);
    seen.above = cb.bottom <= kb.top + 1 && kb.top - cb.bottom <= 16 && cb.left < kb.right && kb.left < cb.right;
    for (int y = ToScreen(cb.top); y < ToScreen(cb.bottom); ++y)
        for (int x = ToScreen(cb.left); x < ToScreen(cb.right); ++x)
            if (Distance(frame[size_t(y) * kWidth + x], c->GetColor()) <= 40) ++seen.ink;
    return seen;
}

struct TRadarSeen {
    std::u16string callSign, label, model, altitude, speed;
    float fromEdge = 1e9f;
    int planesAtStart = 0;
    TCaptionSeen heading, altitudeCaption, speedCaption, quadrants;
    std::u16string callSignShown, requirement;
    float pendingHeading = -1.0f, targetHeading = -1.0f, headingAfterTurn = -1.0f;
    float targetAltitude = -1.0f, targetSpeed = -1.0f, minAltitude = 0.0f, approachSpeed = 0.0f;
    bool changedBeforeUpdate = true, selectedAfterUpdate = true;
    int quadrant = -1;
    // Frames from the radar's first frame to the landing.
    int radarFrame = -1, landedFrame = -1;
    // Frames shot in flight; those with the label reaching the top panel; pixels of the top lines changed.
    int flightShots = 0, labelUnderTopPanel = 0, topLinesChanged = 0, topRowLeaks = 0;
    Pixels topLines;
    std::u16string landed, bestScore;
    bool wellDone = false, flagSet = false;
    uint32_t timeScore = 0, landedScore = 0;
    bool tickAfter = false;
    std::u16string help[2];
    TInstructionSeen top;
};

// Waits a player's moment, then clicks a point the probe gives (read when the
// moment has passed, as a player looks before clicking), then lets it act.
TStep PlayerClick(std::string what, std::function<orvel::FloatPoint()> where) {
    return {std::move(what), [where = std::move(where), at = orvel::FloatPoint()](int since) mutable {
                if (since < kPace) return false;
                if (since == kPace) at = where();
                return Click(since - kPace, int(at.x), int(at.y)) && since - kPace >= 6;
            }};
}

class GameRadar : public ArcadeRunTest {
protected:
    GameRadar() : ArcadeRunTest("hv_game_radar_") {}
};

TEST_F(GameRadar, AFirstPlaneLandsByTheLabelledControlsAtAPlayersPaceWithinAMinute) {
    TRadarSeen seen;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(ClickAt("click radar", 640, 380));
    steps.push_back(WaitFor("radar", 0));
    steps.push_back({"the radar's first frame", [&](int) {
                         seen.radarFrame = Script().frames;
                         return true;
                     }});
    steps.push_back(ReadInstruction("radar", seen.top));
    steps.push_back(Shoot("the help and the captions", [&](const Pixels& frame) {
        seen.help[0] = Shown("help_1");
        seen.help[1] = Shown("help_2");
        seen.topLines = TopLines(frame);
        seen.heading = SeeCaption(frame, "heading_caption", "compass");
        seen.altitudeCaption = SeeCaption(frame, "altitude_caption", "altitude_track");
        seen.speedCaption = SeeCaption(frame, "speed_caption", "speed_track");
        seen.quadrants = SeeCaption(frame, "quadrant_caption", "quadrant_1");
    }));
    steps.push_back({"the plane enters", [&](int since) {
                         PlaneManager* manager = Manager();
                         Airplane* plane = FirstPlane();
                         if (plane == nullptr) return since > 600;
                         seen.planesAtStart = int(manager->GetPlanes().size());
                         seen.callSign = plane->GetCallSign();
                         seen.fromEdge = FromEdge(plane->GetPosition());
                         return true;
                     }});
    // Labels are written as the sweep passes: a player takes a moment to look.
    steps.push_back({"its label", [&](int since) {
                         if (since < kPace) return false;
                         if (Airplane* plane = FirstPlane()) {
                             seen.label = TextOf(plane->GetLabel());
                             seen.model = plane->GetType().model;
                             seen.altitude = Number(plane->GetAltitude());
                             seen.speed = Number(plane->GetSpeed());
                         }
                         return true;
                     }});
    steps.push_back(PlayerClick("select the plane", [] {
        Airplane* plane = FirstPlane();
        return plane != nullptr ? plane->GetSprite()->GetPosition() : orvel::FloatPoint();
    }));
    steps.push_back({"the panel shows it", [&](int) {
                         seen.callSignShown = Shown("callsign");
                         seen.requirement = Shown("requirement");
                         return true;
                     }});
    steps.push_back(PlayerClick("its label above it", [] { return orvel::FloatPoint(kLabelAboveX, kLabelAboveY); }));
    // The compass toward the runway, as the player sees the plane's blip.
    steps.push_back(PlayerClick("the heading toward the runway", [] {
        Airplane* plane = FirstPlane();
        if (plane == nullptr) return orvel::FloatPoint(kCompassX, kCompassY);
        const float a = HeadingTo(plane->GetSprite()->GetPosition(), RunwayAt()) * CV50::kPi / 180.0f;
        return orvel::FloatPoint(kCompassX + 45.0f * std::sin(a), kCompassY - 45.0f * std::cos(a));
    }));
    steps.push_back(
        PlayerClick("altitude to its lowest", [] { return orvel::FloatPoint(kTrackLeft + 1, kAltitudeTrackY); }));
    steps.push_back(PlayerClick("speed to its lowest", [] { return orvel::FloatPoint(kTrackLeft + 1, kSpeedTrackY); }));
    steps.push_back({"nothing changes before update", [&](int) {
                         const orvel::screenitems::PlaneSelection& s = orvel::screenitems::GetPlaneSelection();
                         seen.pendingHeading = float(s.pendingHeading);
                         if (Airplane* plane = FirstPlane()) {
                             seen.minAltitude = float(plane->GetType().minAlt);
                             seen.approachSpeed = plane->GetType().approachSpeed;
                             seen.changedBeforeUpdate = plane->GetTargetSpeed() == float(s.pendingSpeed);
                             seen.quadrant = plane->GetQuadrant();
                         }
                         return true;
                     }});
    steps.push_back(PlayerClick("press update", [] { return orvel::FloatPoint(kUpdateX, kUpdateY); }));
    steps.push_back({"the orders given, the plane let go", [&](int) {
                         if (Airplane* plane = FirstPlane()) {
                             seen.targetHeading = plane->GetTargetHeading();
                             seen.targetAltitude = plane->GetTargetAltitude();
                             seen.targetSpeed = plane->GetTargetSpeed();
                             seen.selectedAfterUpdate = !plane->GetSprite()->IsVisible();
                         }
                         return true;
                     }});
    steps.push_back({"it turns", [&](int since) {
                         if (Airplane* plane = FirstPlane()) {
                             seen.headingAfterTurn = plane->GetHeading();
                             if (plane->GetHeading() == plane->GetTargetHeading()) return true;
                         }
                         return since > 300;
                     }});
    // Until it lands, a frame every half second: the label, above the plane, rises
    // under the top panel while the lines of text there stay as they were drawn.
    steps.push_back({"it lands", [&](int since) {
                         TScript& script = Script();
                         PlaneManager* manager = Manager();
                         if (manager != nullptr && manager->GetLandedCount() >= 1) {
                             seen.landedFrame = script.frames;
                             return true;
                         }
                         if (script.shotTaken) {
                             script.shotTaken = false;
                             ++seen.flightShots;
                             if (TopLines(script.shot) != seen.topLines) ++seen.topLinesChanged;
                             // The panel covers the screen's top row too: the scope never shows through it.
                             for (int x = 0; x < kWidth; ++x)
                                 if (gamerun::Distance(script.shot[size_t(x)], script.shot[size_t(kWidth + x)]) > 16)
                                     ++seen.topRowLeaks;
                             // The picture of the radar in flight, for the documentation.
                             if (seen.flightShots == 12) {
                                 EXPECT_TRUE(gamerun::WritePng(gamerun::ProgramFolder() / "radar.png", script.shot));
                             }
                             if (Airplane* plane = FirstPlane()) {
                                 orvel::IntRect bounds;
                                 plane->GetLabel()->GetWorldBounds(bounds);
                                 if (plane->GetLabel()->IsVisible() && bounds.top < kTopPanelBottom)
                                     ++seen.labelUnderTopPanel;
                             }
                         }
                         if (since % 30 == 0) script.wantShot = true;
                         return since > 3600;
                     }});
    steps.push_back({"the landing shown", [&](int since) {
                         if (since < 5) return false;
                         seen.landed = Shown("landed");
                         seen.bestScore = Shown("best_score");
                         seen.wellDone = RadarSprite("well_done")->IsVisible();
                         seen.flagSet = orvel::HasActiveFlag("radar_done");
                         if (orvel::profilesections::HighScores* scores = orvel::GetHighScoresSection()) {
                             seen.timeScore = scores->Get("time");
                             seen.landedScore = scores->Get("landed");
                         }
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

    // The screen's line says in one sentence how to land; the help under it.
    ExpectInstruction(seen.top, "radar", u"Radar", u"To land, click a plane");
    EXPECT_NE(seen.top.instruction.text.find(u"press Update"), std::u16string::npos);
    EXPECT_NE(seen.help[0].find(u"Low and slow over the runway"), std::u16string::npos);
    EXPECT_NE(seen.help[1].find(u"Update lets the plane go"), std::u16string::npos);
    // Each control's caption stands over it, drawn.
    const std::pair<const TCaptionSeen*, std::u16string> captions[] = {{&seen.heading, u"Heading"},
                                                                       {&seen.altitudeCaption, u"Altitude"},
                                                                       {&seen.speedCaption, u"Speed"},
                                                                       {&seen.quadrants, u"Label"}};
    for (const auto& [caption, text] : captions) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(caption->text, text);
        EXPECT_TRUE(caption->above);
        EXPECT_GT(caption->ink, int(text.size()));
    }
    // One plane entered at the edge; its label names each reading as the panel does.
    EXPECT_EQ(seen.planesAtStart, 1);
    EXPECT_FALSE(seen.callSign.empty());
    EXPECT_LT(seen.fromEdge, 12.0f);
    const std::u16string expected =
        seen.callSign + u" " + seen.model + u"\nAltitude " + seen.altitude + u"\nSpeed " + seen.speed;
    EXPECT_EQ(seen.label, expected) << std::string(seen.label.begin(), seen.label.end());
    // Selected: its call sign and the requirement.
    EXPECT_EQ(seen.callSignShown, seen.callSign);
    EXPECT_EQ(seen.requirement.rfind(u"Required Altitude: ", 0), 0u);
    // The label buttons put the label above right; the orders waited for update,
    // then were the needle's and the sliders' lowest, and update let the plane go.
    EXPECT_EQ(seen.quadrant, 3);
    EXPECT_FALSE(seen.changedBeforeUpdate);
    EXPECT_EQ(seen.targetHeading, seen.pendingHeading);
    EXPECT_EQ(seen.targetAltitude, seen.minAltitude);
    EXPECT_GT(seen.targetSpeed, 0.0f);
    EXPECT_LE(seen.targetSpeed, seen.approachSpeed);
    EXPECT_FALSE(seen.selectedAfterUpdate);
    EXPECT_EQ(seen.headingAfterTurn, seen.targetHeading);
    // Landed within its first minute.
    ASSERT_GE(seen.landedFrame, 0);
    EXPECT_LE(seen.landedFrame - seen.radarFrame, 60 * 60);
    // The label flew under the top panel, and the lines of text there never changed.
    EXPECT_GT(seen.flightShots, 10);
    EXPECT_GT(seen.labelUnderTopPanel, 0);
    EXPECT_EQ(seen.topLinesChanged, 0);
    EXPECT_EQ(seen.topRowLeaks, 0);
    // Landed: the count, the best score, "well done", the flag, the time stored.
    EXPECT_EQ(seen.landed, u"1");
    EXPECT_EQ(seen.bestScore.rfind(u"Best Score: 1 / ", 0), 0u)
        << std::string(seen.bestScore.begin(), seen.bestScore.end());
    EXPECT_TRUE(seen.wellDone);
    EXPECT_TRUE(seen.flagSet);
    EXPECT_EQ(seen.landedScore, 1u);
    EXPECT_GT(seen.timeScore, 0u);
    EXPECT_TRUE(seen.tickAfter);
}

// The first plane turned back west flies off the scope: it is gone and another
// comes in at the edge, for the tower; left alone, that one flies into the wall
// ring round the tower, and the status line names it.
TEST_F(GameRadar, APlaneLostOffTheScopeIsReplacedByOneThatHitsTheRingIfLeftAlone) {
    orvel::WeakHandle<Airplane> first, second;
    std::u16string secondSign, status;
    bool firstHidden = false, secondHidden = false;
    float secondFromEdge = 1e9f;
    std::vector<TStep> steps = ToTheArcade();
    steps.push_back(ClickAt("click radar", 640, 380));
    steps.push_back(WaitFor("radar", 0));
    steps.push_back({"the plane enters", [&](int since) {
                         first = FirstPlane();
                         return first.Get() != nullptr || since > 600;
                     }});
    steps.push_back(PlayerClick("select the plane", [&] {
        Airplane* plane = first.Get();
        return plane != nullptr ? plane->GetSprite()->GetPosition() : orvel::FloatPoint();
    }));
    steps.push_back(PlayerClick("the heading west", [] { return orvel::FloatPoint(kCompassX - 45, kCompassY); }));
    steps.push_back(PlayerClick("press update", [] { return orvel::FloatPoint(kUpdateX, kUpdateY); }));
    steps.push_back({"it flies off the scope", [&](int since) {
                         Airplane* plane = first.Get();
                         if (plane == nullptr || FirstPlane() == plane) return since > 60 * 60;
                         firstHidden = !plane->GetSprite()->IsVisible() && !plane->GetLabel()->IsVisible();
                         return true;
                     }});
    steps.push_back({"another comes in", [&](int since) {
                         Airplane* plane = FirstPlane();
                         if (plane == nullptr) return since > 10 * 60;
                         second = plane;
                         secondSign = plane->GetCallSign();
                         secondFromEdge = FromEdge(plane->GetPosition());
                         return true;
                     }});
    steps.push_back({"it hits the ring", [&](int since) {
                         if (!orvel::GetAirTrafficCrashRecord().collided) return since > 60 * 60;
                         if (since < 5) return false;
                         status = Shown("status_line");
                         Airplane* plane = second.Get();
                         secondHidden = plane != nullptr && FirstPlane() != plane && !plane->GetSprite()->IsVisible();
                         return true;
                     }});
    Script().giveUpFrames = 150 * 60;
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    EXPECT_TRUE(firstHidden);
    EXPECT_FALSE(secondSign.empty());
    EXPECT_LT(secondFromEdge, 12.0f);
    EXPECT_EQ(status, secondSign + u" has collided with the wall") << std::string(status.begin(), status.end());
    EXPECT_TRUE(secondHidden);
}

}  // namespace
}  // namespace CV50::arcade
