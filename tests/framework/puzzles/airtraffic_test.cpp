// The air-traffic game on fixture screens: plane types and sets, a plane's
// flight, collision and landing tests and label; the plane manager's spawns,
// selections, landings, collisions, completion and radar sweep; the plane
// controls' slider sources, needle and read-outs; and the ends of all of
// them with their layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionset.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/puzzles/planecontrols.h"
#include "framework/puzzles/planemanager.h"
#include "framework/scene/attachedobject.h"
#include "framework/state/levels.h"
#include "framework/scene/radiogroup.h"
#include "framework/state/screenitems/screenitems.h"
#include "tests/framework/puzzles/airtrafficfixture.h"

namespace orvel {
namespace {

using screenitems::PlaneInfo;
using screenitems::PlaneManager;
using screenitems::PlaneUI;
using test::Blip;

const std::string kJets =
    R"(<plane_set name="jets"><jet model="A320" climb="6000" descend="6000" turn="30" accel="4" decel="4")"
    R"( approach_speed="140.9" stall_speed="100" max_alt="35000" max_vel="450" max_climb="3000" cat="2" class="L"/>)"
    R"(<plane sign="KLM1"/><plane sign="BAW2"/></plane_set>)";

const std::string kSprites = Blip("plane", 0, 0) + Blip("selected", 0, 0, 20, 20, false) +
                             Blip("slash", 0, 0, 4, 4, false) + Blip("runway", 400, 300, 100, 20) +
                             Blip("trail", 0, 0, 2, 2, false) + R"(<string name="status" key="title"/>)" +
                             R"(<ring name="wall" x="400" y="300" radius="280"/>)";

const std::string kLists = R"(<action_set name="planes"/>)"
                           R"(<action_list name="crash"><test_trace id="crash"/></action_list>)"
                           R"(<action_list name="landed"><test_trace id="landed"/></action_list>)"
                           R"(<action_list name="done"><test_trace id="done"/></action_list>)";

std::string Manager(const std::string& attributes) {
    return kLists +
           R"(<plane_manager sprite="plane" selected="selected" slash="slash" runway="runway" status="status")"
           R"( plane_set="jets" plane_actions="planes" collide_actions="crash" landed_actions="landed")"
           R"( complete_actions="done" )" +
           attributes + "/>";
}

const std::string kControls =
    Blip("needle", 600, 100) + Blip("compass", 600, 100, 80, 80) + Blip("q0", 10, 10) + Blip("q1", 40, 10) +
    Blip("q2", 70, 10) + Blip("q3", 100, 10) + R"(<string name="hd" key="title"/><string name="alt" key="title"/>)" +
    R"(<string name="spd" key="title"/><string name="cs" key="title"/><string name="landed" key="title"/>)" +
    R"(<string name="best" key="title"/><string name="req" key="title"/>)";

const std::string kPanel =
    R"(<plane_ui compass="compass" compass_needle="needle" heading="hd" altitude="alt" speed="spd" callsign="cs">)"
    R"(<radio_group><b name="q0"/><b name="q1"/><b name="q2"/><b name="q3"/></radio_group></plane_ui>)"
    R"(<plane_info num_landed="landed" best_score="best" landing_requirement="req"/>)";

// Collects the events a test looks at.
template <typename A>
struct Listen {
    std::vector<A> seen;
    EventConnection connection = EventConnection::Connect<A>([this](const A& a) { seen.push_back(a); });
};

class AirTraffic : public test::AirTrafficTest {
protected:
    void WriteAssets() override {
        WriteScreen("quiet", kSprites, Manager(R"(radar_sweep="0" start_planes="0")"));
        WriteScreen("sweep", kSprites, Manager(R"(start_planes="0")"));
        WriteScreen("walled", kSprites, Manager(R"(radar_sweep="0" start_planes="0" collision_map="wall")"));
        WriteScreen("simple", kSprites, Manager(R"(radar_sweep="0" start_planes="0" simple_landing="1")"));
        WriteScreen("five", kSprites, Manager(R"(start_planes="5" max_planes="3")"));
        WriteScreen("huge", kSprites, Manager(R"(start_planes="0" max_planes="100000")"));
        WriteScreen("timed", kSprites, Manager(R"(radar_sweep="0" start_planes="0" spawn_rate="1" max_planes="2")"));
        WriteScreen("trails", kSprites,
                    Manager(R"(radar_sweep="0" start_planes="0" trail_sprite="trail" trail_rate="0.5")"));
        WriteScreen("trailing", kSprites, Manager(R"(radar_sweep="0" start_planes="0" trail_sprite="trail")"));
        WriteScreen("broken", kSprites,
                    kLists + R"(<plane_manager sprite="plane" selected="nothing" slash="slash" runway="runway")"
                             R"( status="status" plane_actions="planes"/>)"
                             R"(<plane_ui compass_needle="needle" heading="hd" altitude="alt" speed="spd"/>)");
        WriteScreen("radar", kSprites + kControls, Manager(R"(radar_sweep="0" start_planes="0")") + kPanel);
        WriteScreen("panel", kControls, kPanel);
    }
    void SetUp() override {
        test::AirTrafficTest::SetUp();
        DefaultRandomStream()->Reseed(7);
    }
    void TearDown() override {
        test::AirTrafficTest::TearDown();
        EXPECT_EQ(PlaneManager::LiveCount(), 0u);
        EXPECT_EQ(PlaneUI::LiveCount(), 0u);
        EXPECT_EQ(PlaneInfo::LiveCount(), 0u);
        EXPECT_EQ(Airplane::LiveCount(), 0u);
        EXPECT_EQ(resourceitems::PlaneSet::LiveCount(), 0u);
        // The level records only grow: the next test starts from none.
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // The screen with the jets read into it; its manager, when it has one.
    PlaneManager* Visit(const std::string& name, const std::string& set = kJets) {
        Listen<EventPlaneSelectedArgListType> none;
        screen_ = Field(name);
        ReadPlaneSet(set, screen_);
        return manager_ = FindManager();
    }
    // The manager is reached through the plane template's attached object.
    PlaneManager* FindManager() const {
        Sprite* plane = screen_->FindSprite("plane");
        AttachedObject* object = plane ? plane->FindAttachedObject("plane_manager") : nullptr;
        return object ? static_cast<PlaneManager*>(object->GetData()) : nullptr;
    }
    // Spawns one plane at the heading (at the border, or at the marker) and hands it back.
    Airplane* Spawn(float heading, Sprite* marker = nullptr) {
        EventSpawnPlane::Post(EventSpawnPlaneArgListType(WeakHandle<Sprite>(marker), heading));
        Dispatcher::Instance().ProcessQueue();
        return manager_->GetPlanes().empty() ? nullptr : manager_->GetPlanes().back();
    }
    // Puts the plane at a point, altitude and speed, holding them as its targets.
    static void Hold(Airplane* plane, FloatPoint at, float altitude, float speed, float heading) {
        plane->SetPosition(at);
        plane->SetAltitude(altitude);
        plane->SetTargetAltitude(altitude);
        plane->SetSpeed(speed);
        plane->SetTargetSpeed(speed);
        plane->SetTargetHeading(heading);
    }
    static std::u16string Label(const Airplane* plane) { return plane->GetLabel()->GetTrailingText(); }

    Screen* screen_ = nullptr;
    PlaneManager* manager_ = nullptr;
};

// ---- types and sets ----

TEST_F(AirTraffic, PlaneTypesReadTheirScaledFields) {
    struct Case {
        const char* xml;
        uint32_t maxAlt, minAlt;
        float climb, accel, minVel, cruiseVel;
    };
    const Case cases[] = {
        {R"(<t max_alt="35000" climb="2000" accel="2" approach_speed="140" max_vel="450"/>)", 35, 17, 2.0f, 10.0f,
         112.0f, 360.0f},
        {R"(<t max_alt="999"/>)", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {R"(<t max_alt="1000"/>)", 1, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {R"(<t/>)", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const PlaneType type = PlaneType::Read(*ParseText(c.xml));
        EXPECT_EQ(type.maxAlt, c.maxAlt) << c.xml;
        EXPECT_EQ(type.minAlt, c.minAlt) << c.xml;
        EXPECT_FLOAT_EQ(type.climb, c.climb) << c.xml;
        EXPECT_FLOAT_EQ(type.accel, c.accel) << c.xml;
        EXPECT_FLOAT_EQ(type.minVel, c.minVel) << c.xml;
        EXPECT_FLOAT_EQ(type.cruiseVel, c.cruiseVel) << c.xml;
    }
}

// A child named plane only adds a call sign, any other is a type whatever its
// name; a second set of a name adds to it; the set's end empties every set.
TEST_F(AirTraffic, PlaneSetsHoldTypesAndCallSigns) {
    Screen* screen = Field("quiet");
    ReadPlaneSet(R"(<plane_set name="mix"><plane sign="A&amp;1"/><glider model="G"/><plane sign="B2"/></plane_set>)",
                 screen);
    resourceitems::PlaneSet* second = ReadPlaneSet(R"(<plane_set name="mix"><heavy model="H"/></plane_set>)", screen);
    ASSERT_NE(FindPlaneSet("mix"), nullptr);
    ASSERT_EQ(FindPlaneSet("mix")->size(), 2u);
    EXPECT_EQ((*FindPlaneSet("mix"))[0].model, u"G");
    EXPECT_EQ((*FindPlaneSet("mix"))[1].model, u"H");
    EXPECT_EQ(GetCallSigns(), (std::vector<std::u16string>{u"A&1", u"B2"}));
    EXPECT_EQ(PickPlaneType("none"), nullptr);
    EXPECT_EQ(resourceitems::PlaneSet::LiveCount(), 2u);
    (void)second;
    ClearScene();
    EXPECT_EQ(resourceitems::PlaneSet::LiveCount(), 0u);
    ASSERT_NE(FindPlaneSet("mix"), nullptr);
    EXPECT_TRUE(FindPlaneSet("mix")->empty());
    EXPECT_EQ(PickPlaneType("mix"), nullptr);
    EXPECT_TRUE(GetCallSigns().empty());
    EXPECT_EQ(PickCallSign(nullptr), u"");
}

// A set without types spawns nothing (one warning); without call signs a
// plane has an empty one; a type without max_alt flies at 0, drawn at half size.
TEST_F(AirTraffic, EmptySetsAndAMissingMaxAltitude) {
    Visit("quiet", R"(<plane_set name="jets"/>)");
    const int before = LogCount("Warning:");
    EXPECT_EQ(Spawn(90.0f), nullptr);
    EXPECT_EQ(LogCount("Warning:"), before + 1);
    EXPECT_EQ(LogCount("has no plane types"), 1);

    Visit("quiet", R"(<plane_set name="jets"><t model="M" max_vel="100"/></plane_set>)");
    Airplane* plane = Spawn(90.0f);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->GetCallSign(), u"");
    EXPECT_EQ(plane->GetAltitude(), 0.0f);
    EXPECT_EQ(plane->GetSprite()->GetScale(), 0.5f);
    Run(0, 100);
    EXPECT_EQ(plane->GetSprite()->GetScale(), 0.5f);
}

// ---- a plane ----

// Altitudes between min_alt and max_alt - 1 at 0.8 max_vel; the label's three
// lines; scale 0.5 at min_alt, 1 at max_alt; the four sprites in draw order.
TEST_F(AirTraffic, APlaneStartsWithinItsTypeAndShowsItsLabel) {
    Visit("quiet");
    std::set<int> altitudes;
    for (int i = 0; i < 40; ++i) {
        Airplane* plane = Spawn(90.0f);
        ASSERT_NE(plane, nullptr);
        EXPECT_GE(plane->GetAltitude(), 17.0f);
        EXPECT_LE(plane->GetAltitude(), 34.0f);
        EXPECT_FLOAT_EQ(plane->GetSpeed(), 360.0f);
        altitudes.insert(int(plane->GetAltitude()));
    }
    EXPECT_GT(altitudes.size(), 5u);
    Airplane* plane = manager_->GetPlanes().front();
    const std::u16string sign = plane->GetCallSign();
    EXPECT_TRUE(sign == u"KLM1" || sign == u"BAW2");
    plane->SetAltitude(17.0f);
    plane->RefreshLabel();
    EXPECT_EQ(Label(plane), sign + u"\n17 0 360\nISP A320");
    EXPECT_EQ(plane->GetSprite()->GetScale(), 0.5f);
    EXPECT_EQ(plane->GetSelectedImage()->GetScale(), 0.5f);
    plane->SetAltitude(35.0f);
    plane->RefreshLabel();
    EXPECT_EQ(plane->GetSprite()->GetScale(), 1.0f);
    // Slash, selected image, sprite, label: in that order right after the plane
    // template (the newest plane first), so a sprite after the template in the
    // file (the runway) draws over them; the label is not hit.
    const std::vector<Sprite*>& sprites = screen_->GetSprites();
    auto at = [&](const Sprite* s) { return std::find(sprites.begin(), sprites.end(), s) - sprites.begin(); };
    EXPECT_EQ(at(manager_->GetPlanes().back()->GetSlash()), at(screen_->FindSprite("plane")) + 1);
    EXPECT_LT(at(plane->GetSlash()), at(plane->GetSelectedImage()));
    EXPECT_LT(at(plane->GetSelectedImage()), at(plane->GetSprite()));
    EXPECT_LT(at(plane->GetSprite()), at(plane->GetLabel()));
    EXPECT_LT(at(plane->GetLabel()), at(screen_->FindSprite("runway")));
    EXPECT_EQ(plane->GetLabel()->GetClickMode(), kClickNone);
    EXPECT_FALSE(plane->GetLabel()->IsEnabled());
    EXPECT_FALSE(plane->GetSelectedImage()->IsVisible());
    EXPECT_EQ(plane->GetSprite()->GetActionSet().Get(), screen_->FindActionSet("planes").Get());
}

// Turning: the short way through 0 at turn x dt, a difference under 10 at once.
TEST_F(AirTraffic, HeadingsTurnTheShortWayAndSnapWithinTen) {
    Visit("quiet");
    struct Case {
        float from, target, after;
    };
    // 30 degrees a second for one second.
    const Case cases[] = {{10, 350, 340}, {350, 10, 20},   {100, 105, 105},
                          {100, 91, 91},  {100, 200, 130}, {200, 100, 170}};
    for (const Case& c : cases) {
        Airplane* plane = Spawn(c.from);
        const uint32_t t0 = uint32_t(GetFrameTime());
        Hold(plane, FloatPoint(400, 300), 30.0f, 100.0f, c.target);
        plane->SetTargetAltitude(30.0f);
        At(t0 + 1000);
        EXPECT_NEAR(plane->GetHeading(), c.after, 0.01f) << c.from << " to " << c.target;
        EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(plane)));
        Dispatcher::Instance().ProcessQueue();
    }
}

// Speed and altitude move at their rates toward their targets, never past.
TEST_F(AirTraffic, SpeedAndAltitudeApproachTheirTargets) {
    Visit("quiet");
    Airplane* plane = Spawn(90.0f);
    Hold(plane, FloatPoint(400, 100), 30.0f, 200.0f, 90.0f);
    plane->SetTargetSpeed(300.0f);    // accel 20 a second
    plane->SetTargetAltitude(20.0f);  // descend 6 a minute: 0.1 a second
    At(1000);
    EXPECT_NEAR(plane->GetSpeed(), 220.0f, 0.01f);
    EXPECT_NEAR(plane->GetAltitude(), 29.9f, 0.001f);
    At(100000);
    EXPECT_EQ(plane->GetSpeed(), 300.0f);
    EXPECT_EQ(plane->GetAltitude(), 20.0f);
    // A clock gone back is no step at all.
    const FloatPoint p = plane->GetPosition();
    At(50000);
    EXPECT_EQ(plane->GetPosition().x, p.x);
}

// Landing: within half the runway's width it lands (posted once per step);
// between half and all of it the label shows " 3 "; selected planes only
// with simple landing; too high or too fast, neither.
TEST_F(AirTraffic, PlanesLandOnTheRunwayOrApproachIt) {
    struct Case {
        const char* screen;
        float dx;
        float altitude;
        float speed;
        bool selected;
        bool lands;
        bool approaching;
    };
    // min_alt 17, approach 140.9, runway 100 wide at (400, 300).
    const Case cases[] = {
        {"quiet", 40, 18, 140.9f, false, true, false},   {"quiet", 80, 18, 140.9f, false, false, true},
        {"quiet", 120, 18, 140.9f, false, false, false}, {"quiet", 40, 18.5f, 140.9f, false, false, false},
        {"quiet", 40, 18, 141.5f, false, false, false},  {"quiet", 40, 18, 100, true, false, false},
        {"simple", 40, 30, 400, true, true, false},      {"simple", 80, 30, 400, false, false, true},
    };
    for (const Case& c : cases) {
        Visit(c.screen);
        Listen<EventLandPlaneArgListType> landed;
        Airplane* plane = Spawn(90.0f);
        Hold(plane, FloatPoint(400 + c.dx, 300), c.altitude, c.speed, 90.0f);
        plane->SetSelected(c.selected);
        Step(16);
        plane->RefreshLabel();
        EXPECT_EQ(plane->IsApproaching(), c.approaching) << c.dx << " " << c.altitude << " " << c.speed;
        EXPECT_EQ(Label(plane).find(u" 3 ") != std::u16string::npos, c.approaching) << c.dx;
        Dispatcher::Instance().ProcessQueue();
        EXPECT_EQ(landed.seen.size(), c.lands ? 1u : 0u) << c.screen << " " << c.dx << " " << c.altitude;
        EXPECT_EQ(manager_->GetLandedCount(), c.lands ? 1u : 0u);
        if (c.lands) {
            EXPECT_FALSE(plane->GetSprite()->IsVisible());
        }
    }
}

// Collisions: 30 px and one altitude unit apart, reported once, and both
// planes leave the field in that frame; farther, higher apart, or one of them selected, none.
TEST_F(AirTraffic, CloseNeighboursCollideAndBothLeaveTheField) {
    struct Case {
        float dx;
        float dAltitude;
        bool selected;
        size_t reports;
    };
    const Case cases[] = {{30, 1, false, 1}, {31, 0, false, 0}, {0, 1.5f, false, 0}, {10, 0, true, 0}};
    for (const Case& c : cases) {
        Visit("quiet");
        Airplane* a = Spawn(90.0f);
        Airplane* b = Spawn(90.0f);
        // Standing still: the distance stays exact.
        Hold(a, FloatPoint(200, 200), 25.0f, 0.0f, 90.0f);
        Hold(b, FloatPoint(200 + c.dx, 200), 25.0f + c.dAltitude, 0.0f, 90.0f);
        b->SetSelected(c.selected);
        Listen<EventCollisionOccurredArgListType> collisions;
        Step(16);
        ASSERT_EQ(collisions.seen.size(), c.reports) << c.dx << " " << c.dAltitude;
        EXPECT_EQ(manager_->GetPlanes().size(), c.reports == 0 ? 2u : 0u) << c.dx;
        if (c.reports == 1) {
            const std::set<const Airplane*> pair = {collisions.seen[0].plane, collisions.seen[0].other};
            EXPECT_EQ(pair, (std::set<const Airplane*>{a, b}));
            EXPECT_FALSE(a->GetSprite()->IsVisible());
            EXPECT_FALSE(b->GetLabel()->IsVisible());
        }
    }
}

// ---- the manager ----

TEST_F(AirTraffic, BorderStartsAreOppositeTheHeading) {
    struct Case {
        float heading, x, y;
    };
    const Case cases[] = {{90, 0, 300}, {270, 800, 300}, {0, 400, 600}, {180, 400, 0}, {45, 100, 600}};
    for (const Case& c : cases) {
        const FloatPoint p = PlaneManager::BorderStart(c.heading, 800, 600);
        EXPECT_NEAR(p.x, c.x, 0.01f) << c.heading;
        EXPECT_NEAR(p.y, c.y, 0.01f) << c.heading;
    }
    // A spawn without a marker enters there and flies right; with one, at the marker.
    Visit("quiet");
    Airplane* plane = Spawn(90.0f);
    EXPECT_NEAR(plane->GetPosition().x, 0.0f, 0.01f);
    EXPECT_NEAR(plane->GetPosition().y, 300.0f, 0.01f);
    At(1000);
    // 360 units an hour at 5 px a unit: half a pixel a second.
    EXPECT_NEAR(plane->GetPosition().x, 0.5f, 0.001f);
    EXPECT_NEAR(plane->GetPosition().y, 300.0f, 0.001f);
    // The manager updates before its planes: the sprites show the step before.
    At(2000);
    EXPECT_NEAR(plane->GetSprite()->GetPosition().x, 0.5f, 0.001f);
    Airplane* marked = Spawn(90.0f, screen_->FindSprite("runway"));
    EXPECT_EQ(marked->GetPosition().x, 400.0f);
}

// Chosen headings keep 2 degrees from every flying plane's (the plain
// difference, so 359 leaves 1 and 0 free); with every heading taken the
// draws end all the same.
TEST_F(AirTraffic, ChosenHeadingsKeepClearOfFlyingOnes) {
    Visit("quiet");
    for (int i = 0; i < 60; ++i) ASSERT_NE(Spawn(-1.0f), nullptr);
    std::vector<float> headings;
    for (const Airplane* plane : manager_->GetPlanes()) headings.push_back(plane->GetHeading());
    for (size_t i = 0; i < headings.size(); ++i) {
        for (size_t j = i + 1; j < headings.size(); ++j) EXPECT_GE(std::fabs(headings[i] - headings[j]), 2.0f);
    }
    // A plane at 359 leaves 1 and 0 free: the difference is not taken round the circle.
    Visit("quiet");
    Spawn(359.0f);
    struct Case {
        float heading;
        bool taken;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{357, false}, Case{357.5f, true}, Case{358, true}})
        EXPECT_EQ(manager_->IsHeadingTaken(c.heading), c.taken) << c.heading;
    // 180 planes, one every 2 degrees: no draw is free, the last one stands.
    Visit("quiet");
    for (int h2 = 0; h2 < 360; h2 += 2) Spawn(float(h2));
    EXPECT_NE(Spawn(-1.0f), nullptr);
    EXPECT_EQ(manager_->GetPlanes().size(), 181u);
}

TEST_F(AirTraffic, StartAndMaximumPlanes) {
    PlaneManager* five = Visit("five");
    EXPECT_EQ(five->GetMaxPlanes(), 3u);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(five->GetPlanes().size(), 3u);
    const int before = LogCount("Warning:");
    PlaneManager* huge = Visit("huge");
    EXPECT_EQ(LogCount("Warning:"), before + 1);
    EXPECT_EQ(huge->GetMaxPlanes(), 1024u);
    EXPECT_GE(huge->GetReservedPlanes(), 1024u);
    EXPECT_LT(huge->GetReservedPlanes(), 2048u);
}

// A spawn every second until the flying and landed planes reach the total
// or the flying ones max_planes.
TEST_F(AirTraffic, TimedSpawnsStopAtTheLimits) {
    PlaneManager* manager = Visit("timed");
    Run(0, 5000);
    EXPECT_EQ(manager->GetPlanes().size(), 2u);
}

// A plane more than 24 units off the layer (800 x 600) is lost: out of the
// flying list and hidden; one at the edge flies on. A lost plane makes room
// for a timed spawn.
TEST_F(AirTraffic, PlanesOffTheScopeAreLostAndReplaced) {
    struct Case {
        FloatPoint at;
        bool lost;
    };
    const Case cases[] = {{{0, 300}, false},   {{800, 300}, false}, {{400, 0}, false},  {{400, 600}, false},
                          {{-24, 300}, false}, {{-30, 300}, true},  {{830, 300}, true}, {{400, -30}, true},
                          {{400, 630}, true},  {{-40, -40}, true},  {{300, 620}, false}};
    for (const Case& c : cases) {
        Visit("quiet");
        Airplane* plane = Spawn(90.0f);
        ASSERT_NE(plane, nullptr);
        // Standing still: only where it stands counts.
        Hold(plane, c.at, 25.0f, 0.0f, 90.0f);
        Step(16);
        EXPECT_EQ(manager_->GetPlanes().empty(), c.lost) << c.at.x << ", " << c.at.y;
        EXPECT_EQ(plane->GetSprite()->IsVisible(), !c.lost) << c.at.x << ", " << c.at.y;
        EXPECT_EQ(plane->GetLabel()->IsVisible(), !c.lost) << c.at.x << ", " << c.at.y;
    }
    // With room under max_planes again, the timed spawn sends one in its place.
    PlaneManager* manager = Visit("timed");
    Run(0, 2500);
    ASSERT_EQ(manager->GetPlanes().size(), 2u);
    Airplane* lost = manager->GetPlanes()[0];
    Hold(lost, FloatPoint(-100, 300), 25.0f, 0.0f, 90.0f);
    Step(16);
    EXPECT_EQ(manager->GetPlanes().size(), 1u);
    Run(2516, 4000);
    ASSERT_EQ(manager->GetPlanes().size(), 2u);
    EXPECT_NE(manager->GetPlanes()[1], lost);
    EXPECT_EQ(manager->GetPlaneCount(), 3u);
}

// Selecting by sprite or selected image; none deselects; the sliders hear of it.
TEST_F(AirTraffic, SelectionsSwapTheImagesAndTellTheControls) {
    Visit("quiet");
    Airplane* a = Spawn(90.0f);
    Airplane* b = Spawn(180.0f);
    Listen<EventPlaneSelectedArgListType> selected;
    Listen<EventUpdateSliderArgListType> sliders;
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(b->GetSprite()));
    ASSERT_EQ(selected.seen.size(), 1u);
    EXPECT_EQ(selected.seen[0].plane, b);
    EXPECT_EQ(manager_->GetCurrentPlane(), b);
    EXPECT_FALSE(b->GetSprite()->IsVisible());
    EXPECT_TRUE(b->GetSelectedImage()->IsVisible());
    EXPECT_TRUE(a->GetSprite()->IsVisible());
    ASSERT_EQ(sliders.seen.size(), 1u);
    EXPECT_EQ(sliders.seen[0].sourceId, -1);
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(a->GetSelectedImage()));
    EXPECT_EQ(manager_->GetCurrentPlane(), a);
    EXPECT_TRUE(b->GetSprite()->IsVisible());
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(nullptr));
    EXPECT_EQ(selected.seen.back().plane, nullptr);
    EXPECT_TRUE(a->GetSprite()->IsVisible());
    // The current plane stays when nothing matched; its quadrant moves its label.
    EXPECT_EQ(manager_->GetCurrentPlane(), a);
    EventSetPlaneQuadrant::Fire(EventSetPlaneQuadrantArgListType(2));
    EXPECT_EQ(a->GetQuadrant(), 2);
    EXPECT_LT(a->GetLabel()->GetPosition().x, a->GetSprite()->GetPosition().x + 0.001f);
    EXPECT_NEAR(a->GetSlash()->GetAngle(), 5.0f * CV50::kPi / 4.0f, 1e-5f);
}

// Landings count once each; the total completes at once when already met,
// without landed_actions; completion records "landed", "time" and the level.
TEST_F(AirTraffic, LandingsCountOnceAndCompleteTheGame) {
    ASSERT_NE(GetHighScoresSection(), nullptr);
    Visit("quiet");
    Airplane* a = Spawn(90.0f);
    Spawn(180.0f);
    TakeTestTrace();
    EventSetTotalPlanes::Post(EventSetTotalPlanesArgListType(2));
    EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(a)));
    EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(a)));
    Dispatcher::Instance().ProcessQueue();
    UpdateActionRuns();
    EXPECT_EQ(manager_->GetLandedCount(), 1u);
    EXPECT_EQ(manager_->GetPlanes().size(), 1u);
    EXPECT_EQ(manager_->GetPlaneCount(), 2u);
    EXPECT_FALSE(a->GetSprite()->IsVisible());
    EXPECT_FALSE(a->GetLabel()->IsVisible());
    EXPECT_EQ(TakeTestTrace(), "landed");
    // The landed plane keeps updating, hidden.
    const float x = a->GetPosition().x;
    At(1000);
    EXPECT_GT(a->GetPosition().x, x);

    EventSetTotalPlanes::Post(EventSetTotalPlanesArgListType(1));
    Dispatcher::Instance().ProcessQueue();
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_EQ(GetHighScoresSection()->Get("landed"), 1u);
    EXPECT_EQ(GetHighScoresSection()->Get("time"), 0u);  // no game timer in this program
    ASSERT_NE(GetLevelsSection(), nullptr);
    const profilesections::Levels::Record* record =
        GetLevelsSection()->GetRecord(GetLevelsSection()->GetCurrentLevel());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->passed);
}

// The first collision is recorded and runs collide_actions; later ones
// change nothing; the wall is the collision map; the manager's end clears the record.
TEST_F(AirTraffic, TheFirstCollisionIsTheOneRecorded) {
    Visit("walled");
    Airplane* a = Spawn(90.0f);
    Airplane* b = Spawn(90.0f);
    Hold(a, FloatPoint(400, 300), 20.0f, 100.0f, 90.0f);
    Hold(b, FloatPoint(400, 100), 30.0f, 100.0f, 90.0f);
    TakeTestTrace();
    At(16);
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
    b->SetPosition(FloatPoint(100, 100));  // outside the ring
    At(32);
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "crash");
    const AirTrafficCrashRecord& record = GetAirTrafficCrashRecord();
    EXPECT_TRUE(record.collided);
    EXPECT_EQ(record.first, std::string(CV50::WideToUtf8(b->GetCallSign()).View()));
    EXPECT_EQ(record.second, "the wall");
    // Reported crashed, the plane is off the field in the same frame: out of
    // the flying list, hidden, and it hits the wall no more.
    EXPECT_EQ(manager_->GetPlanes(), std::vector<Airplane*>{a});
    EXPECT_FALSE(b->GetSprite()->IsVisible());
    EXPECT_FALSE(b->GetLabel()->IsVisible());
    At(48);
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
    EventCollisionOccurred::Fire(EventCollisionOccurredArgListType(a, b));
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(record.second, "the wall");
    ClearScene();
    EXPECT_FALSE(GetAirTrafficCrashRecord().collided);
}

// With the sweep on, a blip moves only as the sweep passes its bearing (72
// degrees a second; parity flips each turn), and nothing refreshes within 50 ms.
TEST_F(AirTraffic, TheSweepMovesBlipsAsItPasses) {
    PlaneManager* manager = Visit("sweep");
    Airplane* plane = Spawn(90.0f);  // from (0, 300): bearing 180
    std::vector<uint32_t> moves;
    std::vector<uint32_t> sweeps;
    float x = plane->GetSprite()->GetPosition().x;
    float angle = manager->GetSweepAngle();
    for (uint32_t t = 16; t <= 8000; t += 16) {
        At(t);
        if (plane->GetSprite()->GetPosition().x != x) moves.push_back(t);
        if (manager->GetSweepAngle() != angle) sweeps.push_back(t);
        x = plane->GetSprite()->GetPosition().x;
        angle = manager->GetSweepAngle();
    }
    // The sweep reaches 180 degrees at 2.5 s and again at 7.5 s; the blip
    // moves at the first refresh that finds it passed (refreshes 64 ms apart here).
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_GE(moves[0], 2500u);
    EXPECT_LE(moves[0], 2500u + 2 * 64u);
    EXPECT_GE(moves[1], 7500u);
    EXPECT_LE(moves[1], 7500u + 2 * 64u);
    for (size_t i = 1; i < sweeps.size(); ++i) EXPECT_GT(sweeps[i] - sweeps[i - 1], 50u);
}

TEST_F(AirTraffic, TrailsRecordEveryPlaneAtTheirRate) {
    PlaneManager* manager = Visit("trails");
    Spawn(90.0f);
    Spawn(180.0f);
    Run(16, 1600);
    // Every 0.5 s from the start: 3 times, 2 planes each.
    EXPECT_EQ(manager->GetTrailPointCount(), 6u);
}

// Without a trail_rate every plane adds a point each frame: the trail keeps
// the newest kMaxTrailPoints, the last ones where the planes are.
TEST_F(AirTraffic, TrailsWithoutARateKeepTheNewestPoints) {
    PlaneManager* manager = Visit("trailing");
    Airplane* planes[2] = {Spawn(90.0f), Spawn(180.0f)};
    ASSERT_NE(planes[0], nullptr);
    ASSERT_NE(planes[1], nullptr);
    size_t most = 0;
    FloatPoint before[2];
    for (uint32_t frame = 1; frame <= 10000; ++frame) {
        for (size_t i = 0; i < 2; ++i) before[i] = planes[i]->GetSprite()->GetPosition();
        At(frame * 16);
        most = std::max(most, manager->GetTrailPointCount());
    }
    EXPECT_EQ(most, PlaneManager::kMaxTrailPoints);
    const std::deque<FloatPoint>& trail = manager->GetTrail();
    ASSERT_EQ(trail.size(), PlaneManager::kMaxTrailPoints);
    // The last frame's points, in plane order: where the planes stood as the frame began.
    for (size_t i = 0; i < 2; ++i) {
        const FloatPoint point = trail[trail.size() - 2 + i];
        EXPECT_FLOAT_EQ(point.x, before[i].x) << i;
        EXPECT_FLOAT_EQ(point.y, before[i].y) << i;
    }
}

// A plane set with no types is said once per manager, however often spawns are asked for.
TEST_F(AirTraffic, AMisspeltPlaneSetIsSaidOnce) {
    std::string jest = kJets;
    jest.replace(jest.find("\"jets\""), 6, "\"jest\"");
    PlaneManager* manager = Visit("timed", jest);
    ASSERT_NE(manager, nullptr);
    const int before = LogCount("Warning:");
    Run(16, 10 * 60 * 1000);  // ten minutes of game clock at spawn_rate 1
    EXPECT_TRUE(manager->GetPlanes().empty());
    EXPECT_EQ(LogCount("Warning:"), before + 1);
    EXPECT_EQ(LogCount("plane set \"jets\" has no plane types"), 1);
}

// A plane_manager or plane_ui missing a required sprite makes nothing, with one warning each.
TEST_F(AirTraffic, MissingRequiredSpritesMakeNothing) {
    const int before = LogCount("Warning:");
    Visit("broken");
    EXPECT_EQ(manager_, nullptr);
    EXPECT_EQ(PlaneManager::LiveCount(), 0u);
    EXPECT_EQ(PlaneUI::LiveCount(), 0u);
    EXPECT_EQ(LogCount("Warning:"), before + 2);
    EXPECT_EQ(LogCount("plane_manager in broken finds no selected"), 1);
    EXPECT_EQ(LogCount("plane_ui in broken finds no compass_needle, heading, altitude, speed, callsign"), 1);
}

// A second call of the element's handler with the same slot makes no second manager.
TEST_F(AirTraffic, AnElementMakesOneManager) {
    Visit("quiet");
    XmlNode* element = ParseText(Manager(R"(radar_sweep="0" start_planes="0")").substr(kLists.size()));
    ASSERT_NE(element, nullptr);
    ElementStatePtr state;
    struct Loader : LayerLoaderBase {
        bool OfferAlongChain(XmlNode*) override { return false; }
    } loader;
    const auto& table = NodeHandler<Screen>::Instance();
    EXPECT_FALSE(table.HandleElement(element, screen_, loader, state));
    EXPECT_FALSE(table.HandleElement(element, screen_, loader, state));
    EXPECT_EQ(PlaneManager::LiveCount(), 2u);  // the screen's own and this element's
}

// A land event posted for a plane whose layer then goes finds nothing.
TEST_F(AirTraffic, ALandingPostedBeforeTheLayerGoes) {
    Visit("quiet");
    Airplane* plane = Spawn(90.0f);
    Listen<EventLandPlaneArgListType> landed;
    EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(plane)));
    ClearScene();
    Dispatcher::Instance().ProcessQueue();
    ASSERT_EQ(landed.seen.size(), 1u);
    EXPECT_EQ(landed.seen[0].plane.Get(), nullptr);
}

// ---- controls and read-outs ----

TEST_F(AirTraffic, FormatClockWritesMinutesSecondsAndHours) {
    struct Case {
        uint32_t ms;
        bool seconds, hours;
        const char16_t* text;
    };
    const Case cases[] = {{59500, true, false, u"0:59"},   {3600000, true, false, u"1:00:00"},
                          {90000, false, false, u"2"},     {89000, false, false, u"1"},
                          {61000, true, true, u"0:01:01"}, {7322000, false, false, u"2:02"}};
    for (const Case& c : cases) {
        std::u16string text = u">";
        screenitems::FormatClock(c.ms, text, c.seconds, c.hours);
        EXPECT_EQ(text, std::u16string(u">") + c.text) << c.ms;
    }
}

// The sources against a plane with min_alt 17 and max_alt 35; nothing selected reads and writes 0.
TEST_F(AirTraffic, SliderSourcesMapThePendingValues) {
    using namespace screenitems;
    Visit("radar");
    PlaneSelection& s = GetPlaneSelection();
    EXPECT_EQ(AltitudeSourceGet(), 0.0f);
    AltitudeSourceSet(0.5f);
    EXPECT_EQ(s.pendingAltitude, 0);
    SpeedSourceSet(0.5f);
    EXPECT_EQ(s.pendingSpeed, 0);
    Airplane* plane = Spawn(90.0f);
    s.plane = plane;
    struct Case {
        float v;
        int32_t altitude;
    };
    for (const Case& c : {Case{0.0f, 17}, Case{1.0f, 36}, Case{0.5f, 26}}) {
        AltitudeSourceSet(c.v);
        EXPECT_EQ(s.pendingAltitude, c.altitude) << c.v;
    }
    s.pendingAltitude = 17;
    EXPECT_EQ(AltitudeSourceGet(), 0.0f);
    s.pendingAltitude = 26;
    EXPECT_FLOAT_EQ(AltitudeSourceGet(), 9.0f / 19.0f);
    // Speed: min_vel 112.72, max_vel 450.
    SpeedSourceSet(0.0f);
    EXPECT_EQ(s.pendingSpeed, 112);
    SpeedSourceSet(1.0f);
    EXPECT_EQ(s.pendingSpeed, 451);
    EXPECT_TRUE(s.altitudeChanged && s.speedChanged);
    EXPECT_EQ(FindSliderValueSource("altitude"), AltitudeSourceBit());
    EXPECT_EQ(FindSliderValueSource("speed"), SpeedSourceBit());
}

// A type whose approach outruns its top speed: the speed source reads 0 and writes min_vel.
TEST_F(AirTraffic, ASpeedRangeOfNothingReadsZero) {
    using namespace screenitems;
    Visit("radar", R"(<plane_set name="jets"><t approach_speed="600" max_vel="400" max_alt="9000"/></plane_set>)");
    Airplane* plane = Spawn(90.0f);
    GetPlaneSelection().plane = plane;
    GetPlaneSelection().pendingSpeed = 300;
    EXPECT_EQ(SpeedSourceGet(), 0.0f);
    SpeedSourceSet(0.7f);
    EXPECT_EQ(GetPlaneSelection().pendingSpeed, 480);
}

// Selection loads the controls; the needle and sliders stay pending until update_plane.
TEST_F(AirTraffic, ControlsStayPendingUntilUpdatePlane) {
    using namespace screenitems;
    Visit("radar");
    Airplane* plane = Spawn(90.0f);
    plane->SetQuadrant(3);
    PlaneSelection& s = GetPlaneSelection();
    // Before a selection the read-outs keep their text.
    EXPECT_EQ(StringIn(screen_, "cs")->GetTrailingText(), u"");
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(plane->GetSprite()));
    EXPECT_EQ(s.plane.Get(), plane);
    EXPECT_EQ(s.pendingHeading, 90);
    EXPECT_EQ(s.pendingAltitude, int32_t(plane->GetTargetAltitude()));
    EXPECT_EQ(s.pendingSpeed, 360);
    EXPECT_EQ(StringIn(screen_, "cs")->GetTrailingText(), plane->GetCallSign());
    EXPECT_EQ(StringIn(screen_, "spd")->GetTrailingText(), u"360");
    EXPECT_EQ(StringIn(screen_, "hd")->GetTrailingText(), u"90");
    Sprite* needle = screen_->FindSprite("needle");
    EXPECT_NEAR(needle->GetAngle(), CV50::kPi / 2.0f, 1e-6f);
    ASSERT_NE(GetQuadrantGroup(), nullptr);
    EXPECT_EQ(GetQuadrantGroup()->GetSelected(), screen_->FindSprite("q3"));
    EXPECT_EQ(StringIn(screen_, "req")->GetTrailingText(),
              u"Required Altitude: at most 18    Required Speed: at most 140");

    // The needle dragged straight down from its centre (on the compass): pi, 180.
    Drag(screen_, FloatPoint(620, 100), FloatPoint(600, 130));
    EXPECT_EQ(s.pendingHeading, 180);
    EXPECT_TRUE(s.headingChanged);
    EXPECT_EQ(StringIn(screen_, "hd")->GetTrailingText(), u"180");
    // Below zero is wrapped first.
    needle->SetAngle(-CV50::kPi / 2.0f);
    needle->GetDragSettings().onMove(needle);
    EXPECT_EQ(s.pendingHeading, 270);
    AltitudeSourceSet(0.0f);
    SpeedSourceSet(0.0f);
    EXPECT_EQ(StringIn(screen_, "alt")->GetTrailingText(), u"17");
    EXPECT_EQ(plane->GetTargetHeading(), 90.0f);
    EXPECT_EQ(plane->GetTargetSpeed(), 360.0f);
    EventUpdatePlane::Fire(EventUpdatePlaneArgListType(screen_));
    EXPECT_EQ(plane->GetTargetHeading(), 270.0f);
    EXPECT_EQ(plane->GetTargetAltitude(), 17.0f);
    EXPECT_EQ(plane->GetTargetSpeed(), 112.0f);
    // Deselecting empties the requirement.
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(nullptr));
    EXPECT_EQ(StringIn(screen_, "req")->GetTrailingText(), u"");
    EXPECT_EQ(s.plane.Get(), nullptr);
}

// The landed count and "Best Score: <landed> / <time>".
TEST_F(AirTraffic, PlaneInfoShowsLandingsAndTheBestScore) {
    GetHighScoresSection()->Set(3, "landed");
    GetHighScoresSection()->Set(125000, "time");
    Visit("radar");
    EXPECT_EQ(StringIn(screen_, "best")->GetTrailingText(), u"Best Score: 3 / 2:05");
    EXPECT_EQ(StringIn(screen_, "landed")->GetTrailingText(), u"0");
    Airplane* plane = Spawn(90.0f);
    EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(plane)));
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(StringIn(screen_, "landed")->GetTrailingText(), u"1");
}

// The requirement line prints the landing test's own bounds: a plane over the
// runway exactly at them lands, one unit beyond either does not.
TEST_F(AirTraffic, TheRequirementLineStatesTheLandingBounds) {
    struct Case {
        int altitudeBeyond, speedBeyond;
        bool lands;
    };
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        Visit("radar");
        Airplane* plane = Spawn(90.0f);
        EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(plane->GetSprite()));
        const std::u16string line = StringIn(screen_, "req")->GetTrailingText();
        const std::string text(CV50::WideToUtf8(line).View());
        int altitude = -1, speed = -1;
        ASSERT_EQ(
            std::sscanf(text.c_str(), "Required Altitude: at most %d Required Speed: at most %d", &altitude, &speed), 2)
            << text;
        // Let go, so that the selection does not keep it from landing.
        EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(nullptr));
        Listen<EventLandPlaneArgListType> landed;
        Hold(plane, FloatPoint(440, 300), float(altitude + c.altitudeBeyond), float(speed + c.speedBeyond), 90.0f);
        Step(16);
        Dispatcher::Instance().ProcessQueue();
        EXPECT_EQ(landed.seen.size(), c.lands ? 1u : 0u) << text << " +" << c.altitudeBeyond << " +" << c.speedBeyond;
    }
}

// Call signs are drawn among those no flying plane carries: with eight signs
// and four planes always flying, twenty spawns never repeat a flying one's sign.
TEST_F(AirTraffic, CallSignsAreNotRepeatedWhileUnusedOnesRemain) {
    const std::string eight = R"(<plane_set name="jets"><jet model="A320" climb="6000" descend="6000" turn="30")"
                              R"( accel="4" decel="4" approach_speed="140" max_alt="35000" max_vel="450"/>)"
                              R"(<plane sign="A1"/><plane sign="A2"/><plane sign="A3"/><plane sign="A4"/>)"
                              R"(<plane sign="A5"/><plane sign="A6"/><plane sign="A7"/><plane sign="A8"/></plane_set>)";
    Visit("huge", eight);
    for (int i = 0; i < 4; ++i) Spawn(float(10 * i));
    for (int spawn = 0; spawn < 20; ++spawn) {
        Airplane* plane = Spawn(90.0f);
        std::set<std::u16string> signs;
        for (const Airplane* flying : manager_->GetPlanes()) signs.insert(flying->GetCallSign());
        ASSERT_EQ(signs.size(), 5u) << "spawn " << spawn << ": "
                                    << std::string(CV50::WideToUtf8(plane->GetCallSign()).View());
        // The oldest lands: four fly on, four signs stay unused.
        EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(manager_->GetPlanes().front())));
        Dispatcher::Instance().ProcessQueue();
    }
}

// A plane UI outliving the planes reads null and 0; its end resets the
// selection and drops the quadrant group.
TEST_F(AirTraffic, APlaneUIOutlivingItsPlanes) {
    using namespace screenitems;
    Visit("quiet");
    Screen* field = screen_;
    Screen* panel = PushLoaded("panel");
    Airplane* plane = Spawn(90.0f);
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(plane->GetSprite()));
    EXPECT_EQ(GetPlaneSelection().plane.Get(), plane);
    GetPlaneSelection().pendingAltitude = 26;
    EXPECT_GT(AltitudeSourceGet(), 0.0f);
    RemoveLayer(field);
    Tick();
    EXPECT_EQ(PlaneManager::LiveCount(), 0u);
    EXPECT_EQ(GetPlaneSelection().plane.Get(), nullptr);
    EXPECT_EQ(AltitudeSourceGet(), 0.0f);
    EXPECT_EQ(SpeedSourceGet(), 0.0f);
    EventUpdatePlane::Fire(EventUpdatePlaneArgListType(panel));
    ASSERT_NE(GetQuadrantGroup(), nullptr);
    GetPlaneSelection().headingChanged = true;
    ClearScene();
    EXPECT_EQ(GetQuadrantGroup(), nullptr);
    EXPECT_EQ(GetPlaneSelection().pendingHeading, 0);
    EXPECT_FALSE(GetPlaneSelection().headingChanged);
}

}  // namespace
}  // namespace orvel
