// fade_angle, move_to and transform_item over hand-set frame times: the short
// way round, sets turned and carried, endless turns, crossing times, instant
// and impossible moves, and transformations with their progress attribute.
#include "engine/foundation/mathtypes.h"
#include "framework/library/actions/movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/transformer.h"
#include "../actions/testactions.h"
#include "timedfixture.h"

namespace orvel {
namespace {

constexpr float kDegree = CV50::kPi / 180.0f;

class MovementTest : public TimedTest {
protected:
    void TearDown() override {
        TimedTest::TearDown();
        EXPECT_EQ(actions::FadeAngle::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::MoveTo::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::TransformItem::Pool().LiveCount(), 0u);
    }
    Screen* PushScreen(const std::string& definition) {
        Screen* screen = BuildLayer<Screen>("room", definition);
        PushLayer(screen);
        return screen;
    }
};

// --- fade_angle ---

struct TurnCase {
    const char* angle;
    float halfDegrees;
    float endDegrees;  // wrapped into [0, 360)
};
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.angle; }

class TurnCases : public MovementTest, public ::testing::WithParamInterface<TurnCase> {};

// From 10 degrees: an absolute angle turns the short way, a relative one as far as it says.
TEST_P(TurnCases, FromTenDegrees) {
    const TurnCase& c = GetParam();
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    a->SetAngle(10.0f * kDegree);
    ActionList::Run(List(std::string(R"(<l><fade_angle sprite="a" duration="0.1" angle=")") + c.angle + R"("/></l>)"),
                    Context(layer, nullptr));
    At(50);
    EXPECT_NEAR(a->GetAngle() / kDegree, c.halfDegrees, 0.01f);
    At(100);
    EXPECT_NEAR(a->GetAngle() / kDegree, c.endDegrees, 0.01f);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FadeAngle, TurnCases,
                         ::testing::Values(TurnCase{"350", 0.0f, 350.0f}, TurnCase{"=350", 0.0f, 350.0f},
                                           TurnCase{"+340", 180.0f, 350.0f}, TurnCase{"-20", 0.0f, 350.0f},
                                           TurnCase{"90", 50.0f, 90.0f}, TurnCase{"", 10.0f, 10.0f}));

// match with move: the member turns by the sprite's amount and circles it; none only circles.
TEST_F(MovementTest, FadeAngleTurnsAndCarriesTheSet) {
    uint32_t base = 0;
    for (const char* mode : {"match", "none"}) {
        SCOPED_TRACE(mode);
        base += 1000;
        At(base);
        Screen* screen = PushScreen(R"(<d><sprite name="a"/><sprite name="b"/></d>)");
        Sprite* a = SpriteOf(screen, "a");
        Sprite* b = SpriteOf(screen, "b");
        a->SetPosition(FloatPoint(100.0f, 100.0f));
        b->SetPosition(FloatPoint(200.0f, 100.0f));
        b->SetAngle(30.0f * kDegree);
        SpriteSet* set = screen->CreateSpriteSet("both");
        set->Add(screen, a);  // the action's own sprite is skipped
        set->Add(screen, b);
        const bool matching = std::string(mode) == "match";
        ActionList::Run(List(std::string(R"(<l><fade_angle sprite="a" sprite_set="both" angle="+90" duration="0.1" )") +
                             R"(move="1" mode=")" + mode + R"("/></l>)"),
                        Context(screen, nullptr));
        At(base + 50);
        EXPECT_NEAR(b->GetAngle() / kDegree, matching ? 75.0f : 30.0f, 0.01f);
        EXPECT_NEAR(b->GetPosition().x, 100.0f + 100.0f * std::cos(45.0f * kDegree), 0.01f);
        EXPECT_NEAR(b->GetPosition().y, 100.0f + 100.0f * std::sin(45.0f * kDegree), 0.01f);
        At(base + 100);
        EXPECT_NEAR(a->GetAngle() / kDegree, 90.0f, 0.01f);
        EXPECT_NEAR(b->GetAngle() / kDegree, matching ? 120.0f : 30.0f, 0.01f);
        EXPECT_NEAR(b->GetPosition().x, 100.0f, 0.01f);
        EXPECT_NEAR(b->GetPosition().y, 200.0f, 0.01f);
        ClearScene();
    }
}

// An endless turn keeps its rate past the duration and holds a waiting list until stopped.
TEST_F(MovementTest, FadeAngleInfiniteNeverCompletes) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    EXPECT_FALSE(ActionList::Run(
        List(
            R"(<l><fade_angle sprite="a" angle="+90" duration="0.1" infinite="1" wait="1"/><test_trace id="after"/></l>)"),
        Context(layer, nullptr)));
    At(250);
    EXPECT_NEAR(a->GetAngle() / kDegree, 225.0f, 0.01f);
    At(1000);
    EXPECT_NEAR(a->GetAngle() / kDegree, 900.0f, 0.05f);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(ActiveActionRunCount(), 1u);
    StopAllActionRuns();
    EXPECT_NEAR(a->GetAngle() / kDegree, 900.0f, 0.05f);
}

// --- move_to ---

struct CrossCase {
    const char* name;
    int32_t width;
    uint32_t half;  // ms to half the way
};
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class CrossCases : public MovementTest, public ::testing::WithParamInterface<CrossCase> {};

// cross_duration 1 and duration 2: 250 units of a 1000-unit layer take 500 ms;
// a layer without a width keeps the 2 s given.
TEST_P(CrossCases, CrossDuration) {
    const CrossCase& c = GetParam();
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    layer->SetSize(c.width, 600, nullptr);
    Sprite* a = SpriteOf(layer, "a");
    SpriteOf(layer, "b")->SetPosition(FloatPoint(250.0f, 0.0f));
    ActionList::Run(List(R"(<l><move_to sprite="a" target="b" cross_duration="1" duration="2"/></l>)"),
                    Context(layer, nullptr));
    At(c.half);
    EXPECT_NEAR(a->GetPosition().x, 125.0f, 0.01f);
    EXPECT_GT(ActiveActionRunCount(), 0u);
    At(2 * c.half);
    EXPECT_NEAR(a->GetPosition().x, 250.0f, 0.01f);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(MoveTo, CrossCases,
                         ::testing::Values(CrossCase{"a layer 1000 wide", 1000, 250},
                                           CrossCase{"a layer of width 0", 0, 1000}));

// Duration 0 jumps in the first call; the set moves by the same displacement.
TEST_F(MovementTest, MoveToWithoutDurationJumps) {
    Screen* screen = PushScreen(R"(<d><sprite name="a"/><sprite name="b"/><sprite name="m"/></d>)");
    SpriteOf(screen, "a")->SetPosition(FloatPoint(10.0f, 20.0f));
    SpriteOf(screen, "b")->SetPosition(FloatPoint(50.0f, 70.0f));
    SpriteOf(screen, "m")->SetPosition(FloatPoint(1.0f, 1.0f));
    screen->CreateSpriteSet("s")->Add(screen, SpriteOf(screen, "m"));
    EXPECT_TRUE(
        ActionList::Run(List(R"(<l><move_to sprite="a" target="b" set="s" wait="1"/></l>)"), Context(screen, nullptr)));
    EXPECT_FLOAT_EQ(SpriteOf(screen, "a")->GetPosition().x, 50.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "a")->GetPosition().y, 70.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "m")->GetPosition().x, 41.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "m")->GetPosition().y, 51.0f);
    // A negative duration counts as none.
    SpriteOf(screen, "b")->SetPosition(FloatPoint(5.0f, 6.0f));
    EXPECT_TRUE(ActionList::Run(List(R"(<l><move_to sprite="a" target="b" duration="-0.5" wait="1"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_FLOAT_EQ(SpriteOf(screen, "a")->GetPosition().x, 5.0f);
}

// A member of the moved set whose layer goes mid-move: the run is dropped with it.
TEST_F(MovementTest, MemberLayerDestroyedDropsTheMove) {
    Screen* screen = PushScreen(R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    RefLayer* other = Push("two", R"(<d><sprite name="m"/></d>)");
    screen->CreateSpriteSet("s")->Add(other, SpriteOf(other, "m"));
    SpriteOf(screen, "b")->SetPosition(FloatPoint(100.0f, 0.0f));
    ActionList::Run(List(R"(<l><move_to sprite="a" target="b" sprite_set="s" duration="0.1"/></l>)"),
                    Context(screen, nullptr));
    At(30);
    EXPECT_GT(SpriteOf(other, "m")->GetPosition().x, 0.0f);
    RemoveLayer(other);
    At(60);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Targets it cannot reach complete the move at once without moving; the complete list still runs.
TEST_F(MovementTest, MoveToUnreachableTargetsCompleteAtOnce) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/><flipbook name="f"/></d>)");
    SpriteOf(layer, "b")->SetPosition(FloatPoint(50.0f, 70.0f));
    SpriteOf(layer, "f")->SetPosition(FloatPoint(50.0f, 70.0f));
    for (const char* target :
         {R"(target="b" attach_point="hand")", R"(target="nobody")", R"(target="f" attach_point="unknown")"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(ActionList::Run(List(std::string(R"(<l><move_to sprite="a" duration="1" wait="1" )") + target +
                                         R"(><test_trace id="done"/></move_to><test_trace id="next"/></l>)"),
                                    Context(layer, nullptr)));
        EXPECT_EQ(TakeTestTrace(), "done next");
        EXPECT_FLOAT_EQ(SpriteOf(layer, "a")->GetPosition().x, 0.0f);
    }
}

// --- transform_item ---

class TransformItemTest : public MovementTest {
protected:
    void SetUp() override {
        MovementTest::SetUp();
        layer_ = Push("l", R"(<d><sprite name="oven"/><sprite name="item"/>)"
                           R"(<action_list name="s"><test_trace id="start"/></action_list>)"
                           R"(<action_list name="e"><test_trace id="end"/></action_list></d>)");
        oven_ = SpriteOf(layer_, "oven");
        item_ = SpriteOf(layer_, "item");
        XmlNode* root = ParseText(
            R"(<transformer name="t"><r input="heat" input_value="1" output="done" output_value="+1" time="0.1"/></transformer>)");
        transformer_ = std::make_unique<Transformer>(layer_, root);
        ReleaseAllXmlDocuments();
    }
    void TearDown() override {
        transformer_.reset();
        MovementTest::TearDown();
    }
    static constexpr const char* kTransform =
        R"(<l><transform_item sprite="oven" item="item" start_actions="s" end_actions="e" progress_attribute="p"/></l>)";

    RefLayer* layer_ = nullptr;
    Sprite* oven_ = nullptr;
    Sprite* item_ = nullptr;
    std::unique_ptr<Transformer> transformer_;
};

TEST_F(TransformItemTest, ProgressRisesThenTheOutputChanges) {
    transformer_->AttachTo(oven_, "t");
    item_->SetAttribute("heat", 1.0f);
    item_->SetAttribute("done", 2.4f);
    ActionList::Run(List(kTransform), Context(layer_, nullptr));
    EXPECT_EQ(TakeTestTrace(), "start");
    UpdateActionRuns();  // no time has passed yet
    EXPECT_FLOAT_EQ(oven_->GetAttribute("p"), 0.000001f);
    At(50);
    EXPECT_NEAR(oven_->GetAttribute("p"), 0.5f, 0.001f);
    At(100);  // not yet past the duration
    EXPECT_FLOAT_EQ(oven_->GetAttribute("p"), 0.999999f);
    EXPECT_FLOAT_EQ(item_->GetAttribute("done"), 2.4f);
    At(117);
    EXPECT_EQ(TakeTestTrace(), "end");
    EXPECT_FLOAT_EQ(oven_->GetAttribute("p"), 0.0f);
    EXPECT_FLOAT_EQ(item_->GetAttribute("heat"), 0.0f);  // the input is reset
    EXPECT_FLOAT_EQ(item_->GetAttribute("done"), 3.0f);  // 3.4 rounded
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

// The lists' bare names are the context layer's, also with default-global names
// on: a layer above with lists of the same names is not asked.
TEST_F(TransformItemTest, BareListNamesAreTheContextLayersWithDefaultGlobalOn) {
    Push("top", R"(<d><action_list name="s"><test_trace id="top_start"/></action_list>)"
                R"(<action_list name="e"><test_trace id="top_end"/></action_list></d>)");
    SetAllowDefaultGlobal(true);
    transformer_->AttachTo(oven_, "t");
    item_->SetAttribute("heat", 1.0f);
    ActionList::Run(List(kTransform), Context(layer_, nullptr));
    At(117);
    EXPECT_EQ(TakeTestTrace(), "start end");
}

// Without a transformer, or for an item no rule takes: done at once, neither list runs.
TEST_F(TransformItemTest, NothingToDoCompletesAtOnce) {
    item_->SetAttribute("heat", 1.0f);
    EXPECT_TRUE(ActionList::Run(List(kTransform), Context(layer_, nullptr)));
    transformer_->AttachTo(oven_, "t");
    item_->SetAttribute("heat", 0.0f);
    EXPECT_TRUE(ActionList::Run(List(kTransform), Context(layer_, nullptr)));
    At(500);
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_FLOAT_EQ(item_->GetAttribute("done"), 0.0f);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// The run refers to the item: destroying the item's sprite drops it.
TEST_F(TransformItemTest, DestroyedItemDropsTheRun) {
    transformer_->AttachTo(oven_, "t");
    item_->SetAttribute("heat", 1.0f);
    ActionList::Run(List(kTransform), Context(layer_, nullptr));
    At(50);
    ASSERT_TRUE(layer_->RemoveSprite(item_));
    delete item_;
    At(200);
    EXPECT_EQ(TakeTestTrace(), "start");
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

}  // namespace
}  // namespace orvel
