// Characters on a real screen, as the framework runs them: the null backend's
// clock, the framework started by its main script, frames of two ticks. The
// fixture's figure "hero" has one flipbook per animation, each its own colour;
// the screen "room" has nodes n1, n2, n3 on a navigation network and a background.
#include "framework/scene/character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// The name is both the stem of the image file and the string Shown() gives back, so tests compare
// animations by colour.
struct Color {
    const char* name;
    uint8_t r, g, b;
};
const Color kColors[] = {{"red", 255, 0, 0},      {"green", 0, 255, 0},   {"blue", 0, 0, 255},
                         {"yellow", 255, 255, 0}, {"cyan", 0, 255, 255},  {"magenta", 255, 0, 255},
                         {"grey", 128, 128, 128}, {"orange", 255, 128, 0}};

// Animation, colour, frames, frames a second.
struct Anim {
    const char* name;
    const char* color;
    int frames;
};
// No two animations share a colour, so the colour on the figure tells which one plays. Orange is
// left over for hero/start.ofp below.
const Anim kAnims[] = {{"idle_s", "red", 2}, {"idle_e", "yellow", 2}, {"move_e", "green", 2}, {"stop", "blue", 3},
                       {"hide", "cyan", 3},  {"show", "magenta", 3},  {"wave", "grey", 4}};

// The names noted by Mark()'s callbacks, in draw order. The vector outlives a single test, so
// SetUp clears it.
std::vector<std::string>& DrawTrace() {
    static std::vector<std::string> trace;
    return trace;
}

class CharacterTest : public test::FrameworkAppTest {
protected:
    CharacterTest() : FrameworkAppTest("orvelcharacter") {}

    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        WriteAsset("scripts/orvel.lua",
                   "PushModal(\"Orvel\")\nDoWindow { typename = \"OrvelWindow\", name = "
                   "\"orvel\", w = 1024, h = 768 }\n");
        for (const Color& c : kColors) {
            CV50::testimages::PngSpec png;
            png.width = 4;
            png.height = 4;
            // Sixteen pixels for the 4 x 4 image, three bytes each.
            for (int i = 0; i < 16; ++i) png.rows.insert(png.rows.end(), {c.r, c.g, c.b});
            std::filesystem::create_directories(Assets() / "hero");
            ASSERT_TRUE(
                CV50::testimages::WritePngFixture((Assets() / "hero" / (std::string(c.name) + ".png")).string(), png));
        }
        std::string anims;
        for (const Anim& a : kAnims) {
            // All frames of an animation use the same image, so its colour holds while the pages
            // turn.
            std::string frames;
            for (int i = 0; i < a.frames; ++i)
                frames += std::string("<frame image=\"") + a.color + ".png\" right=\"3\" bottom=\"3\"/>";
            WriteAsset(std::string("hero/") + a.name + ".ofp", "<f frame_rate=\"20\">" + frames + "</f>");
            anims += std::string("<anim object=\"") + a.name + "\" name=\"" + a.name + "\"/>";
        }
        // Hit by its bounds: the fixture images have no hit masks, and the pointer presses the figure.
        WriteAsset("characters/hero.ols",
                   "<character width=\"1024\" height=\"768\"><speed amount=\"60\"/><inertia "
                   "amount=\"0.5\"/><click_mode mode=\"bounds\"/>" +
                       anims + "</character>");
        // No show, hide or stop: those play-once animations are over at once.
        WriteAsset("characters/bare.ols",
                   "<character width=\"1024\" height=\"768\"><speed amount=\"60\"/>"
                   "<anim path=\"hero\" object=\"idle_s\" name=\"idle\"/><anim path=\"hero\" "
                   "object=\"move_e\" name=\"move\"/><anim/><clock/><click_mode/></character>");
        // "start" in orange, played before a walk moves; "wave" in red, idle in grey.
        WriteAsset("hero/start.ofp", R"(<f frame_rate="20"><frame image="orange.png" right="3" bottom="3"/>)"
                                     R"(<frame image="orange.png" right="3" bottom="3"/></f>)");
        // Red is also the hero's idle_s, but the starter figure has no idle_s, so there red can
        // only mean its "wave".
        WriteAsset("hero/red_wave.ofp", R"(<f frame_rate="20"><frame image="red.png" right="3" bottom="3"/>)"
                                        R"(<frame image="red.png" right="3" bottom="3"/></f>)");
        WriteAsset("characters/starter.ols",
                   R"(<character width="1024" height="768"><speed amount="60"/>)"
                   R"(<anim path="hero" object="wave" name="idle"/><anim path="hero" object="red_wave" name="wave"/>)"
                   R"(<anim path="hero" object="start" name="start"/><anim path="hero" object="move_e" name="move"/>)"
                   "</character>");
        // No width or height: the character takes its host layer's size.
        WriteAsset("characters/loose.ols", R"(<character><anim path="hero" object="idle_s" name="idle"/></character>)");
        WriteAsset("hall/hall.orl", R"(<layer version="2"><background image="back.png" right="800" bottom="600"/>
<region name="spot" left="35" right="45" top="555" bottom="565"/></layer>)");
        // Inertia 1 lets a velocity set by a test last from step to step. There is no speed
        // element, which SpeedZeroGivesZeroTimes relies on, and the bounds are what
        // BoundsTruncateTowardZero runs into.
        WriteAsset("characters/still.ols",
                   "<character width=\"1024\" height=\"768\"><inertia amount=\"1\"/>"
                   "<bounds left=\"0\" right=\"200\" top=\"0\" bottom=\"200\"/></character>");
        {
            CV50::testimages::PngSpec png;
            png.width = 8;
            png.height = 8;
            png.rows.assign(8 * 8 * 3, 40);
            std::filesystem::create_directories(Assets() / "room");
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "room/back.png").string(), png));
            std::filesystem::create_directories(Assets() / "hall");
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "hall/back.png").string(), png));
        }
        // A node's position is the middle of its region: n1 at (100, 100), n2 at (110, 100), n3 at
        // (120, 100), with a and b both at (300, 300). "after" has no bounds and stands right
        // behind n1, which makes it the marker for the draw order test.
        WriteAsset("room/room.orl", R"(<layer version="2"><background image="back.png" right="1024" bottom="768"/>
<region name="n1" left="95" right="105" top="95" bottom="105"/>
<region name="after"/>
<region name="n2" left="105" right="115" top="95" bottom="105"/>
<region name="n3" left="115" right="125" top="95" bottom="105"/>
<region name="a" left="295" right="305" top="295" bottom="305"/>
<region name="b" left="295" right="305" top="295" bottom="305"/>
<region name="c" left="395" right="405" top="295" bottom="305"/>
<region name="far" left="595" right="605" top="595" bottom="605"/></layer>)");
        // The way from n1 to n3 leads through n2. The links of weight 0 between a and b, which
        // share a position, are the loop that TheQueueLoopIsBoundedPerTick needs. The "walked"
        // list is named by the walk_to action in CommandsRightAfterAddCharacterRunInOrder.
        WriteAsset("room/room.ols", R"(<screen><navigation_network>
<node name="n1"><link sprite="n2"/></node><node name="n2"><link sprite="n3"/></node>
<node name="a"><link sprite="b" weight="0"/><link sprite="c" weight="5"/></node>
<node name="b"><link sprite="a" weight="0"/><link sprite="c" weight="5"/></node>
</navigation_network><action_list name="walked"><test_trace id="walked"/></action_list></screen>)");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StartFramework("scripts/orvel.lua");
        room_ = CreateScreen("room", true, true);
        // The count limits the wait, so a screen that never loads fails at the assertion below
        // instead of hanging the run.
        for (int i = 0; i < 100 && room_->IsLoading(); ++i) Frame();
        ASSERT_FALSE(room_->IsLoading());
        // Whatever loading has traced is dropped, so a test reads just its own entries.
        TakeTestTrace();
        DrawTrace().clear();
    }
    void TearDown() override {
        // The scene goes first, while the framework still runs. The flags, the time source and the
        // window state set back further down are global and would otherwise carry over into the
        // next test.
        ClearScene();
        StopAllActionRuns();
        UpdateActionRuns();
        Dispatcher::Instance().DropAll();
        PurgeFlipbookCache(true);
        StopFramework();
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        FrameworkAppTest::TearDown();
    }
    // One tick (the update pass or the draw pass of a frame), 1000/120 ms each.
    void Tick() {
        // Steps of 8, 8 and 9 ms: three ticks make 25 ms, which is exactly three times 1000/120,
        // so whole milliseconds don't drift.
        backend_.AdvanceTime(ticks_ % 3 == 2 ? 9 : 8);
        // Even counts update and odd counts draw. The counter runs on through a test, so after an
        // odd number of single ticks a Frame() draws first and updates second.
        if (ticks_++ % 2 == 0) {
            UpdateApp(1.0f / 60.0f);
        } else {
            DrawApp();
        }
    }
    void Frame() {
        Tick();
        Tick();
    }
    // Adds the character through the event and runs frames until it has loaded. A null host puts
    // it on no node, and the test then sets its position itself.
    Character* Add(const char* name, const char* host = "n1") {
        EventAddCharacter::Fire(EventAddCharacterArgListType(
            CV50::TString(name), room_, host ? room_->FindSprite(host) : nullptr, CV50::TString()));
        auto* c = static_cast<Character*>(FindCharacter(name));
        EXPECT_NE(c, nullptr);
        // The pointer is tested in the loop as well, since the expectation above lets a null one
        // through.
        for (int i = 0; c && i < 100 && c->IsLoading(); ++i) Frame();
        EXPECT_TRUE(c && !c->IsLoading());
        return c;
    }
    // The colour the figure shows: the image of its current page.
    static std::string Shown(Character* c) {
        sprites::Flipbook* f = c->GetSprite();
        // An empty string stands for "nothing to show": no flipbook, no data, or a page past the
        // last frame.
        if (!f || !f->GetData() || f->GetPage() >= f->GetData()->GetFrameCount()) return "";
        std::string name(f->GetData()->GetFrame(f->GetPage()).image->GetName().View());
        // Cuts the stem out of the image name: in "hero/red.png" the slash is at 4 and the dot at
        // 8, so three characters from 5 give "red".
        return name.substr(name.find('/') + 1, name.find('.') - name.find('/') - 1);
    }
    Sprite* Node(const char* name) { return room_->FindSprite(name); }
    // Mouse input through the framework window the main script made (game
    // pixels are window pixels here: the game fills the window).
    OrvelWindow* Window() const {
        // The main script names the window "orvel", and it is looked up under the top modal on
        // each call. The result is null when there is no modal.
        CV50::TModalWindow* modal = app_->GetWindowManager()->GetTopModal();
        return modal ? static_cast<OrvelWindow*>(modal->FindByName(CV50::TString("orvel"))) : nullptr;
    }
    // The casts cut fractions off, so a figure at 100.9 is pointed at in pixel 100.
    void MouseTo(FloatPoint p) { Window()->OnMouseMove(CV50::TWindowPoint{int32_t(p.x), int32_t(p.y)}); }
    // Down on the figure, at its position.
    void Press(Character* c) {
        // The move has to come first: the button event carries only a default point, so the press
        // counts where the pointer was last moved. Release() works the same way, dropping at the
        // last MouseTo().
        MouseTo(c->GetSprite()->GetPosition());
        Window()->OnMouseDown(CV50::TWindowPoint{});
    }
    void Release() { Window()->OnMouseUp(CV50::TWindowPoint{}); }
    // A list whose single action notes the id. TakeTestTrace() then shows which lists ran and in
    // what order.
    static SharedPtr<ActionList> Trace(const char* id) {
        return TestList(std::string(R"(<l><test_trace id=")") + id + R"("/></l>)");
    }
    // Notes into the draw trace when the sprite's draw begins.
    static void Mark(Sprite* sprite, const std::string& name) {
        AttachedObject* o = AttachedObject::Create(NewAttachedObjectType(), "mark", nullptr);
        // The name is captured by value, because the callback runs in later draws, when the
        // caller's string may be gone.
        o->SetPreDrawCallback([name](Sprite*, const AttachedObject*) { DrawTrace().push_back(name); });
        // Detaching destroys the object, so it needs no other owner. The callback receives it as
        // const, hence the cast.
        o->SetDetachCallback(
            [](Sprite*, const AttachedObject* d) { AttachedObject::Destroy(const_cast<AttachedObject*>(d)); });
        sprite->Attach(o);
    }

    // Screen "room" as made in SetUp. A test that removes the layer sets this to null, after which
    // Node() must not be called.
    Layer* room_ = nullptr;
    int ticks_ = 0;
};

TEST_F(CharacterTest, DirectionSectors) {
    struct Case {
        FloatPoint v;
        int32_t sector;
    };
    // Eight sectors run clockwise from 0 for straight up, with y growing downward: 2 is right, 4
    // down, 6 left. Each is 45 degrees wide, so the border below "right" lies at 22.5: (10, 4) is
    // at about 21.8 degrees and stays in 2, while (10, 6) is at about 31 and falls in 3.
    for (const Case& c : {Case{{10, 4}, 2}, Case{{10, 6}, 3}, Case{{0, -1}, 0}, Case{{-10, 4}, 6}, Case{{-10, -6}, 7},
                          Case{{10, -6}, 1}, Case{{-10, 6}, 5}, Case{{0, 1}, 4}})
        EXPECT_EQ(DirectionSector(c.v), c.sector) << c.v.x << "," << c.v.y;
}

TEST_F(CharacterTest, LoadsOnItsHostNodeIdleFacingSouth) {
    Character* hero = Add("hero");
    EXPECT_EQ(hero->GetSprite()->GetName(), "!char sprite!");
    // The middle of n1's region, (95 + 105) / 2.
    EXPECT_EQ(hero->GetPosition().x, 100.0f);
    EXPECT_EQ(hero->GetPosition().y, 100.0f);
    EXPECT_EQ(hero->GetHostSprite(), Node("n1"));
    EXPECT_EQ(Shown(hero), "red");
    // Sector 4 is straight down, which is why the idle shown is idle_s in red.
    EXPECT_EQ(hero->GetDirection(), 4);
    // The arrival radius: sqrt 2.5 at inertia 0.5 and speed 60, 1 at inertia 0.
    EXPECT_FLOAT_EQ(hero->ArrivalRadiusSquared(), 2.5f);
    hero->SetInertia(0.0f);
    EXPECT_FLOAT_EQ(hero->ArrivalRadiusSquared(), 1.0f);
}

TEST_F(CharacterTest, AWalkPassesTheMiddleNodeAlongAGoldenPathAndAnimatesByFacing) {
    Character* hero = Add("hero");
    hero->QueueWalk(Node("n3"), Trace("done"), Trace("cancel"));
    std::vector<float> xs;
    std::vector<std::string> colors{Shown(hero)};
    bool passedN2 = false;
    // The 20 pixels take about 20 ticks, and three stop frames at 20 a second take 150 ms, or 18
    // ticks. Sixty ticks leave room for the idle that follows.
    for (int i = 0; i < 60; ++i) {
        Tick();
        xs.push_back(hero->GetPosition().x);
        EXPECT_EQ(hero->GetPosition().y, 100.0f);
        // The host changes along the way, so n2 is seen only for a while and has to be caught
        // during the loop.
        passedN2 = passedN2 || hero->GetHostSprite() == Node("n2");
        // Only changes are noted, so the list holds the order of the animations and not their
        // lengths.
        if (Shown(hero) != colors.back()) colors.push_back(Shown(hero));
    }
    EXPECT_TRUE(passedN2);
    EXPECT_EQ(hero->GetHostSprite(), Node("n3"));
    EXPECT_EQ(TakeTestTrace(), "done");
    // Idle facing south, the walk east, the stop, then idle facing east: the figure keeps the
    // direction it walked in.
    EXPECT_EQ(colors, (std::vector<std::string>{"red", "green", "blue", "yellow"}));
    // Speed 60 is one pixel a tick; inertia 0.5 halves toward it.
    const std::vector<float> golden = {100.5f, 101.25f, 102.125f, 103.0625f, 104.03125f};
    // The steps are 0.5, 0.75, 0.875, 0.9375 and 0.96875, each halfway from the last one to 1.
    for (size_t i = 0; i < golden.size(); ++i) EXPECT_FLOAT_EQ(xs[i], golden[i]) << i;
    // Arrived within the radius, at rest.
    EXPECT_NEAR(xs.back(), 120.0f, std::sqrt(2.5f));
    EXPECT_TRUE(hero->IsIdle());
}

TEST_F(CharacterTest, QueuedCommandsTakeTurns) {
    Character* hero = Add("hero");
    hero->QueueWalk(Node("n2"), Trace("walked"), Trace("cancel"));
    hero->QueueAnim("wave", nullptr, nullptr);
    hero->QueueShow(false);
    // Queuing runs nothing by itself; the commands wait for the ticks below.
    EXPECT_EQ(hero->PendingCommandCount(), 3u);
    bool waved = false;
    bool hidAfterWave = false;
    std::string trace;
    for (int i = 0; i < 200 && hero->PendingCommandCount() > 0; ++i) {
        Tick();
        // Taking the trace empties it, so the pieces are gathered to know at each tick what has
        // run so far.
        trace += TakeTestTrace();
        if (Shown(hero) == "grey") {
            EXPECT_EQ(trace, "walked");  // the animation starts only after the walk's done list
            waved = true;
        }
        // Takes the value of waved at the time cyan shows. It stays false if the figure hides
        // without having waved before.
        if (Shown(hero) == "cyan") hidAfterWave = waved;
    }
    EXPECT_TRUE(waved);
    EXPECT_TRUE(hidAfterWave);
    EXPECT_TRUE(hero->IsHidden());
    EXPECT_EQ(hero->PendingCommandCount(), 0u);

    // Two show commands with nothing between merge into the last.
    hero->QueueShow(false);
    hero->QueueShow(true);
    EXPECT_EQ(hero->PendingCommandCount(), 1u);
    for (int i = 0; i < 100 && hero->PendingCommandCount() > 0; ++i) Tick();
    // Of the merged pair the later command counts, so the figure ends up shown.
    EXPECT_FALSE(hero->IsHidden());

    // A walk to the node it stands on is done at once.
    const FloatPoint before = hero->GetPosition();
    hero->QueueWalk(Node("n2"), Trace("here"), Trace("cancel"));
    Tick();
    EXPECT_EQ(TakeTestTrace(), "here");
    // Compared with where it stood and not with n2's 110, since the earlier walk may have stopped
    // anywhere within the arrival radius.
    EXPECT_EQ(hero->GetPosition().x, before.x);
}

TEST_F(CharacterTest, MissingPlayOnceAnimationsAreOverAtOnce) {
    Character* bare = Add("bare");
    // One warning for each of the empty anim, clock and click_mode elements in bare.ols. They
    // don't keep the character from loading.
    EXPECT_EQ(LogCount("Warning: anim lacks object"), 1);
    EXPECT_EQ(LogCount("Warning: clock lacks name"), 1);
    EXPECT_EQ(LogCount("Warning: click_mode lacks mode"), 1);
    bare->QueueAnim("nosuch", nullptr, nullptr);
    // The file has no "hide" animation either, so the figure is hidden without one. The walk
    // queued next is still carried out, and its done list runs, while the figure is hidden.
    bare->QueueShow(false);
    bare->QueueWalk(Node("n2"), Trace("walked"), Trace("cancel"));
    for (int i = 0; i < 100 && bare->PendingCommandCount() > 0; ++i) Tick();
    EXPECT_EQ(bare->PendingCommandCount(), 0u);
    EXPECT_TRUE(bare->IsHidden());
    EXPECT_EQ(TakeTestTrace(), "walked");
    // No "stop": the move loop ends and the figure idles.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(bare->IsIdle());
    EXPECT_EQ(bare->GetAnimationName(), "idle");
}

TEST_F(CharacterTest, AfterClearMotionNoStopPlays) {
    Character* hero = Add("hero");
    hero->QueueWalk(Node("n3"), Trace("done"), Trace("cancel"));
    // After six ticks the figure is at about 105 of the 120, in the middle of its walk.
    for (int i = 0; i < 6; ++i) Tick();
    EXPECT_FALSE(hero->IsIdle());
    // Neither of the walk's lists runs with false here, which the empty trace at the end shows.
    hero->CancelWalks(false);
    hero->ClearMotion();
    for (int i = 0; i < 10; ++i) {
        Tick();
        // A walk that arrives goes through "stop", as the golden path test shows. One whose motion
        // was cleared must not.
        EXPECT_NE(hero->GetAnimationName(), "stop");
    }
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(CharacterTest, TheQueueLoopIsBoundedPerTick) {
    Character* hero = Add("hero", "a");
    // a and b lie on each other and hand the walk to c back and forth.
    hero->QueueWalk(Node("c"), Trace("done"), Trace("cancel"));
    Tick();
    // Going from a to b covers no distance, so the walk would go round without end inside a single
    // tick. The limit breaks it off.
    EXPECT_EQ(hero->GetLastQueuePasses(), Character::kMaxQueuePasses);
    Tick();
    // The same number again and not twice as much: each tick counts its passes from the start.
    EXPECT_EQ(hero->GetLastQueuePasses(), Character::kMaxQueuePasses);
}

TEST_F(CharacterTest, BoundsTruncateTowardZero) {
    // No host node, so that PhysicsStep is the only thing moving the figure in this test.
    Character* still = Add("still", nullptr);
    still->SetPosition(FloatPoint(50.0f, 50.0f));
    still->SetVelocity(FloatPoint(0.5f, -0.5f));
    // With bounds set, each new position is cut to whole numbers. x goes to 50.5 and back to 50
    // each time, so it never gets away, while y goes to 49.5 and becomes 49, a full pixel a step.
    for (int i = 1; i <= 3; ++i) {
        still->PhysicsStep();
        EXPECT_EQ(still->GetPosition().x, 50.0f);
        EXPECT_EQ(still->GetPosition().y, 50.0f - float(i));
    }
    still->SetPosition(FloatPoint(1.0f, 1.0f));
    still->SetVelocity(FloatPoint(-5.0f, -5.0f));
    // 1 - 5 gives -4 on both axes, which the lower bounds bring back to 0.
    still->PhysicsStep();
    EXPECT_EQ(still->GetPosition().x, 0.0f);
    EXPECT_EQ(still->GetPosition().y, 0.0f);
}

TEST_F(CharacterTest, SpeedZeroGivesZeroTimes) {
    Character* still = Add("still", nullptr);
    // The inverse of a zero speed is given as 0, so times worked out from it are 0 instead of
    // infinite.
    EXPECT_EQ(still->GetInverseSpeed(), 0.0f);
    FloatPoint out;
    EXPECT_EQ(still->OffsetFromSprite(still->GetSprite(), FloatPoint(300, 400), still, 500, out), 0);
    Character* hero = Add("hero");
    // 100 pixels at 60 a second.
    EXPECT_EQ(hero->OffsetFromSprite(hero->GetSprite(), FloatPoint(200, 100), hero, 500, out), 1666);
    // From the figure at x = 100 to 200. The time above is 100 / 60 s, or 1666.67 ms, with the
    // fraction cut off.
    EXPECT_EQ(out.x, 100.0f);
    EXPECT_EQ(hero->OffsetFromSprite(hero->GetSprite(), FloatPoint(200, 100), hero, 0, out), 0);
}

TEST_F(CharacterTest, DrawnRightAfterItsHostAndOnTopWhileDragged) {
    Character* hero = Add("hero");
    Mark(Node("n1"), "n1");
    Mark(Node("after"), "after");
    Mark(hero->GetSprite(), "hero");
    Frame();
    // The character is a layer of its own, yet its figure is drawn between two sprites of the
    // room, straight after the node it stands on.
    EXPECT_EQ(DrawTrace(), (std::vector<std::string>{"n1", "hero", "after"}));
    // An empty set is enough here, because the test needs the drag but no target. The set stays
    // the test's own and is deleted after the release.
    auto* targets = new SpriteSet("targets");
    hero->SetDropTargets(targets, Trace("drag"), Trace("dropped"), Trace("canceled"), Trace("over"), Trace("out"), "");
    Press(hero);
    // Drops the names noted by the frame before the press.
    DrawTrace().clear();
    Frame();
    EXPECT_EQ(DrawTrace(), (std::vector<std::string>{"n1", "after", "hero"}));
    Release();
    delete targets;
}

TEST_F(CharacterTest, DropsOnTargetsOrPutBack) {
    Character* hero = Add("hero");
    auto* targets = new SpriteSet("targets");
    // n1 is the node the figure already stands on. It is in the set so that the second case can
    // drop the figure on its own host.
    targets->Add(room_, Node("n1"));
    targets->Add(room_, Node("n3"));
    hero->SetDropTargets(targets, Trace("drag"), Trace("dropped"), Trace("canceled"), Trace("over"), Trace("out"),
                         "on");
    // The pointer finds the figure where it was last drawn, so a frame has to come before the
    // press.
    Frame();
    Sprite* figure = hero->GetSprite();
    struct Case {
        FloatPoint at;
        const char* trace;
        const char* host;
    };
    // Outside every target, then on the host, then on n3.
    for (const Case& c : {Case{{500, 500}, "drag canceled", "n1"}, Case{{101, 99}, "drag over canceled", "n1"},
                          Case{{120, 101}, "drag over dropped", "n3"}}) {
        Press(hero);
        MouseTo(c.at);
        Release();
        EXPECT_EQ(TakeTestTrace(), c.trace);
        EXPECT_EQ(hero->GetHostSprite(), Node(c.host));
        // Dropped or put back, the figure stands on the middle of its node and not where the
        // button was released.
        EXPECT_EQ(hero->GetPosition().x, Node(c.host)->GetPosition().x);
    }
    // After the drop, the object attached under the name given to SetDropTargets refers to the
    // target.
    EXPECT_EQ(AttachedObject::GetSprite(figure->FindAttachedObject("on")), Node("n3"));
    // A drag moving from one target to another (once drawn on n3, where the pointer finds it).
    Frame();
    Press(hero);
    MouseTo(FloatPoint(100, 100));
    MouseTo(FloatPoint(120, 100));
    // The press on n3 traces no "over", and leaving n3 no "out". Reaching n1 gives "over", and
    // going back to n3 gives "out" and "over".
    EXPECT_EQ(TakeTestTrace(), "drag over out over");
    // The set goes during the drag.
    delete targets;
    MouseTo(FloatPoint(100, 100));
    Release();
    // With the set gone, moving on to n1 traces neither "out" nor "over", and the release can only
    // cancel.
    EXPECT_EQ(TakeTestTrace(), "canceled");
}

TEST_F(CharacterTest, ADragEndsTheCommandsAndCancelsTheWalk) {
    Character* hero = Add("hero");
    auto* targets = new SpriteSet("targets");
    hero->SetDropTargets(targets, {}, {}, {}, {}, {}, "");
    hero->QueueWalk(Node("n3"), Trace("done"), Trace("cancel"));
    // One tick, so that the walk is under way when the press comes.
    Tick();
    Press(hero);
    // The cancel list is looked for after this tick, which gives the character a pass to end its
    // commands.
    Tick();
    EXPECT_EQ(TakeTestTrace(), "cancel");
    EXPECT_EQ(hero->PendingCommandCount(), 0u);
    Release();
    delete targets;
}

// Under AddressSanitizer: what the character points at goes first.
TEST_F(CharacterTest, TheHostScreenGoesWhileTheCharacterWalks) {
    Character* hero = Add("hero");
    hero->QueueWalk(Node("n3"), Trace("done"), Trace("cancel"));
    for (int i = 0; i < 4; ++i) Tick();
    RemoveLayer(room_);
    // The pointer is dead after the removal, and clearing it keeps the rest of the test from using
    // it.
    room_ = nullptr;
    EXPECT_EQ(hero->GetHostSprite(), nullptr);
    for (int i = 0; i < 40; ++i) Tick();
    // A walk whose target has gone still ends as done and doesn't run its cancel list.
    EXPECT_EQ(TakeTestTrace(), "done");
}

TEST_F(CharacterTest, TheFaceSpriteGoesBeforeItsAnimation) {
    Character* hero = Add("hero");
    hero->QueueWalk(Node("n2"), {}, {});
    Sprite* far = Node("far");
    // The walk keeps the animation waiting in the queue, so the sprite it is to face is gone
    // before it starts.
    hero->QueueAnim("wave", far, room_);
    room_->RemoveSprite(far);
    // Removing the sprite takes it out of the layer without destroying it, so the test has to.
    delete far;
    for (int i = 0; i < 100 && hero->PendingCommandCount() > 0; ++i) Tick();
    EXPECT_EQ(hero->PendingCommandCount(), 0u);
}

// character_anim without `character` queues on the character named like the
// context's layer, and the animation plays.
TEST_F(CharacterTest, CharacterAnimWithoutCharacterQueuesOnTheContextsCharacter) {
    Character* hero = Add("hero");
    // A second character, added later and idle, shows that the action picks by the context and not
    // just whichever was added last.
    Character* bare = Add("bare", "n2");
    ActionList::Run(TestList(R"(<l><character_anim anim="wave"/></l>)"), Context(hero, nullptr));
    EXPECT_EQ(hero->PendingCommandCount(), 1u);
    EXPECT_EQ(bare->PendingCommandCount(), 0u);
    bool waved = false;
    for (int i = 0; i < 100 && hero->PendingCommandCount() > 0; ++i) {
        Tick();
        waved = waved || Shown(hero) == "grey";
    }
    EXPECT_TRUE(waved);
}

// Commands given in the same list as add_character, before the figure has
// loaded, all run in their order, the walk's done list included.
TEST_F(CharacterTest, CommandsRightAfterAddCharacterRunInOrder) {
    ActionList::Run(TestList(R"(<l><add_character character="hero" sprite="n1"/>
        <walk_to character="hero" target="n2" arrived_actions="walked"/>
        <character_anim character="hero" anim="wave"/><teleport character="hero" target="n3"/>
        <hide_character character="hero"/></l>)"),
                    Context(room_, nullptr));
    auto* hero = static_cast<Character*>(FindCharacter("hero"));
    ASSERT_NE(hero, nullptr);
    // Walk, animation, teleport and hide. All four are accepted although the figure has not
    // loaded.
    EXPECT_EQ(hero->PendingCommandCount(), 4u);
    std::vector<std::string> seen;
    // Notes a step only when it differs from the last one, so one that lasts many ticks appears
    // once.
    auto note = [&seen](const std::string& what) {
        if (seen.empty() || seen.back() != what) seen.push_back(what);
    };
    for (int i = 0; i < 400 && (hero->IsLoading() || hero->PendingCommandCount() > 0); ++i) {
        Tick();
        // The trace is read even while the figure loads, so a walk that ended too early would show
        // up in the order.
        if (!TakeTestTrace().empty()) note("walked");
        if (hero->IsLoading()) continue;
        if (Shown(hero) == "grey") note("wave");
        // Exactly n3's middle, where the teleport puts the figure. The walk ends near n2 at 110,
        // so it can't be mistaken for this.
        if (hero->GetPosition().x == 120.0f) note("at n3");
        // Checked after the position, and the loop has to end on this same tick: another pass
        // would note "at n3" again behind "hidden".
        if (hero->IsHidden()) note("hidden");
    }
    EXPECT_EQ(hero->PendingCommandCount(), 0u);
    EXPECT_TRUE(hero->IsHidden());
    EXPECT_EQ(seen, (std::vector<std::string>{"walked", "wave", "at n3", "hidden"}));
    EXPECT_EQ(LogCount("not loaded"), 0);
}

// A walk right after a play-once animation plays "start" before it moves.
TEST_F(CharacterTest, AWalkAfterAnAnimationPlaysStart) {
    Character* starter = Add("starter");
    // This figure idles with wave.ofp, so grey means idle here and red means "wave", unlike with
    // the hero.
    EXPECT_EQ(Shown(starter), "grey");
    starter->QueueAnim("wave", nullptr, nullptr);
    starter->QueueWalk(Node("n3"), Trace("done"), {});
    std::vector<std::string> colors{Shown(starter)};
    for (int i = 0; i < 200 && starter->PendingCommandCount() > 0; ++i) {
        Tick();
        if (Shown(starter) != colors.back()) colors.push_back(Shown(starter));
    }
    EXPECT_EQ(TakeTestTrace(), "done");
    // An assertion that ends the test, since the next line reads four entries from the start of
    // the list.
    ASSERT_GE(colors.size(), 4u);
    // Idle, wave, start, then the walk. What follows the walk is left open.
    EXPECT_EQ(std::vector<std::string>(colors.begin(), colors.begin() + 4),
              (std::vector<std::string>{"grey", "red", "orange", "green"}));
}

// On an 800 x 600 host on the 1024 x 768 display, an unsized character works in
// the host's units: its figure stands at its node and is drawn there, no ERROR.
TEST_F(CharacterTest, AnUnsizedCharacterTakesItsHostLayersSize) {
    Layer* hall = CreateScreen("hall", true, true);
    for (int i = 0; i < 100 && hall->IsLoading(); ++i) Frame();
    ASSERT_FALSE(hall->IsLoading());
    // Fired directly, because Add() looks up its host in "room" and this character belongs on
    // "hall".
    EventAddCharacter::Fire(
        EventAddCharacterArgListType(CV50::TString("loose"), hall, hall->FindSprite("spot"), CV50::TString()));
    auto* loose = static_cast<Character*>(FindCharacter("loose"));
    ASSERT_NE(loose, nullptr);
    for (int i = 0; i < 100 && loose->IsLoading(); ++i) Frame();
    ASSERT_FALSE(loose->IsLoading());
    for (int i = 0; i < 5; ++i) Frame();
    int32_t width = 0;
    int32_t height = 0;
    loose->GetSize(width, height);
    // The size of hall's background, since loose.ols gives none of its own.
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(loose->GetPosition().x, 40.0f);
    EXPECT_EQ(loose->GetPosition().y, 560.0f);
    // Its node's pixel: 1.28 display pixels a unit.
    EXPECT_FLOAT_EQ(loose->GetDisplayPosition().x, 51.2f);
    // 560 units times 768 / 600. Across, 40 units times 1024 / 800 give the 51.2 above.
    EXPECT_FLOAT_EQ(loose->GetDisplayPosition().y, 716.8f);
    const FloatPoint drawn = loose->GetSprite()->GetDrawnPosition();
    // The drawn position is in the layer's units, so it matches the node's 40 and 560 and not the
    // display pixels.
    EXPECT_EQ(drawn.x, 40.0f);
    EXPECT_EQ(drawn.y, 560.0f);
    EXPECT_EQ(LogCount("refused"), 0);
}

}  // namespace
}  // namespace orvel
