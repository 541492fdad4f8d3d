// Sprite filters through attach_filter on the reference scene: the table and
// the attachment's lifetime, the motion and layout kinds, the attribute kinds,
// and filters whose targets are destroyed first.
#include "framework/behaviours/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../library/timedfixture.h"
#include "../core/logcapture.h"
#include "framework/scene/particlefield.h"
#include "framework/core/clock.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/pointer.h"

namespace orvel {
namespace {

constexpr float kDegree = CV50::kDegToRad;

// A sprite with fixed local bounds.
class Box : public Sprite {
public:
    // The fixed local bounds give filters that measure a sprite a known rectangle: bounds of 0 to
    // 100 across on a box at x = 250 cover 250 to 350 in the layer.
    Box(const std::string& name, const IntRect& bounds) {
        SetName(name);
        SetLocalBounds(bounds);
    }
};

// A layer that carries a particle field.
class FieldLayer : public RefLayer {
public:
    using RefLayer::RefLayer;
    // Null until a test calls Field(), so tests that never do so run on a layer without a field.
    ParticleField* GetParticleField() override { return field_.get(); }
    std::unique_ptr<ParticleField> field_;
};

// The counting kind: sets the scale of "scale" before each draw; counts deletions.
int gDeleted = 0;
// PreDraw assigns the scale instead of multiplying it, so when several of these sit on one sprite
// the one that runs last decides. The destructor's count is how the tests see when an attachment
// lets go of its filter.
struct Counting : Filter {
    explicit Counting(float s) : scale(s) {}
    ~Counting() override { ++gDeleted; }
    void PreDraw(Sprite* sprite, const AttachedObject*) override { sprite->SetScale(scale); }
    float scale;
};
// The caller takes over the new filter. A missing element or a missing scale attribute both give
// 1; text that is not a number makes std::stof throw.
Filter* BuildCounting(const Context*, const XmlNode* element) {
    return new Counting(element ? std::stof(element->GetAttributeOr("scale", "1")) : 1.0f);
}

// The rig for the filter tests: a layer on the stack with two sprites, a flipbook and two markers,
// and helpers that attach filters by running action XML as the game data would. Filters that set
// looks are exercised with Draw(), those that follow or measure with the layer's Update().
class FilterTest : public TimedTest {
protected:
    void SetUp() override {
        TimedTest::SetUp();
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        // Both sizes are read after the 4:3 aspect is set and the display rectangle computed, so
        // expectations built from them match the geometry the filters meet.
        GetDisplaySize(&displayW_, &displayH_);
        GetProjectionSize(&projW_, &projH_);
        layer_ = BuildLayer<FieldLayer>("l", R"(<d><sprite name="a"/><sprite name="b"/><flipbook name="f"/>)"
                                             R"(<marker name="m1"/><marker name="m2"/></d>)");
        // The layer goes on the stack before its size is set and its sprites are looked up; the
        // tests then work through layer_, a_ and b_.
        PushLayer(layer_);
        // Layer units are display pixels unless a test says otherwise.
        layer_->SetSize(displayW_, displayH_, nullptr);
        a_ = SpriteOf(layer_, "a");
        b_ = SpriteOf(layer_, "b");
        // The count is a global, so deletions from an earlier test's teardown would otherwise show
        // up here.
        gDeleted = 0;
    }
    void TearDown() override {
        // Pointers acquired by Mouse() are shut down before the base fixture takes down what lies
        // beneath them.
        ShutdownPointers();
        TimedTest::TearDown();
    }
    // The actions run for the sprite (a by default) in the layer.
    void Run(const std::string& actions, Sprite* sprite = nullptr) {
        // The wrapper element lets one string hold several actions. The context's sprite is the
        // one attach_filter attaches to, so passing another sprite moves the filter there.
        ActionList::Run(List("<l>" + actions + "</l>"), Context(layer_, sprite ? sprite : a_));
    }
    // The name is what a filter's bounds attribute looks up. The box is appended to the layer, so
    // a test that deletes one early must call RemoveSprite first or the layer keeps a dangling
    // pointer.
    Box* AddBox(const std::string& name, const IntRect& bounds, FloatPoint at) {
        auto* box = new Box(name, bounds);
        box->SetLayer(layer_);
        box->SetPosition(at);
        layer_->AppendSprite(box);
        return box;
    }
    // The page the flipbook plays toward, or shows when still.
    static uint32_t Heading(sprites::Flipbook* f) {
        // A filter may start a play toward a page instead of jumping to it. Comparing the target
        // makes the result independent of how far that play has come.
        return f->GetMode() == kPagePlayToPage ? f->GetPlayer().GetTarget() : f->GetPage();
    }
    // The page count is set by hand because the flipbook in the XML declares no pages. Valid pages
    // then run from 0 to pages - 1.
    sprites::Flipbook* Flipbook(uint32_t pages) {
        auto* f = static_cast<sprites::Flipbook*>(SpriteOf(layer_, "f"));
        f->GetPlayer().SetPageCount(pages);
        return f;
    }
    Pointer* Mouse(FloatPoint at) {
        // Acquires the unnamed pointer on the first call. If it already exists, p stays null here
        // and the next line takes the first pointer in the list, so the helper can be called again
        // within a test. The position is truncated to whole pixels.
        Pointer* p = FindPointerExact("") ? nullptr : AcquirePointer("", true);
        if (!p) p = GetPointers().front();
        p->GetCursor()->SetPosition(IntPoint{int32_t(at.x), int32_t(at.y)});
        return p;
    }
    void Field(const std::string& xml) {
        XmlNode* e = ParseText(xml);
        // A failed ASSERT leaves this helper, not the calling test, which then goes on with the
        // field it had before.
        ASSERT_NE(e, nullptr);
        layer_->field_ = std::make_unique<ParticleField>(e);
        // The element's document goes as soon as the field is built, so the field must take its
        // settings from the element in its constructor.
        ReleaseAllXmlDocuments();
    }

    FieldLayer* layer_ = nullptr;
    Sprite* a_ = nullptr;
    Sprite* b_ = nullptr;
    int32_t displayW_ = 0, displayH_ = 0;
    float projW_ = 0.0f, projH_ = 0.0f;
};

// --- the table and the attachment ---

TEST_F(FilterTest, AnUnknownNameAttachesNothingAndTheListGoesOn) {
    LogCapture log;
    Run(R"(<attach_filter filter="nonesuch" name="x"/><test_trace id="after"/>)");
    EXPECT_EQ(a_->GetAttachedObjectCount(), 0u);
    // The trace holds "after" only if the second action ran, which shows that the failed attach
    // did not stop the list.
    EXPECT_EQ(TakeTestTrace(), "after");
}

// Both filters run before each draw in the order they were attached: the first sets 2, the second
// then sets 3, and 3 is what remains.
TEST_F(FilterTest, TheLaterOfTwoScalingFiltersWinsAndDetachingDeletesOnce) {
    RegisterFilterFactory("counting", &BuildCounting);
    Run(R"(<attach_filter filter="counting" name="one" scale="2"/><attach_filter filter="counting" name="two" scale="3"/>)");
    ASSERT_EQ(a_->GetAttachedObjectCount(), 2u);
    // The second draw starts from a scale of 3 instead of the initial one and must end the same,
    // so the result does not build up from draw to draw.
    for (int i = 0; i < 2; ++i) {
        a_->Draw();
        EXPECT_EQ(a_->GetScale(), 3.0f);
    }
    ASSERT_TRUE(a_->DetachByName("two"));
    EXPECT_EQ(gDeleted, 1);
    // The sprite keeps what the filter set until the other one draws.
    EXPECT_EQ(a_->GetScale(), 3.0f);
    a_->Draw();
    EXPECT_EQ(a_->GetScale(), 2.0f);
    // Detaching a name that is already gone reports false and must not delete a second time, hence
    // the count still at 1.
    EXPECT_FALSE(a_->DetachByName("two"));
    EXPECT_EQ(gDeleted, 1);
    // The factory table outlives the test, and the registration test expects exactly the ten
    // built-in names, so a name added here has to be taken out again.
    FilterFactoryTable().erase("counting");
}

// Two filters under the same name are both kept, so destroying their sprite has to delete two
// filters and two attachment records.
TEST_F(FilterTest, DestroyingTheSpriteDeletesEachFilterOnce) {
    RegisterFilterFactory("counting", &BuildCounting);
    Run(R"(<attach_filter filter="counting" name="x"/><attach_filter filter="counting" name="x"/>)");
    // The live count covers records beyond this sprite's, so it is taken after attaching and
    // compared as a difference instead of with zero.
    const size_t records = AttachedObject::LiveCount();
    // The layer must drop the sprite before it is deleted. From here on a_ dangles and the test
    // does not touch it again.
    layer_->RemoveSprite(a_);
    delete a_;
    EXPECT_EQ(gDeleted, 2);
    EXPECT_EQ(AttachedObject::LiveCount(), records - 2);
    FilterFactoryTable().erase("counting");
}

TEST_F(FilterTest, RegistrationCountsNamesAndASecondReplaces) {
    const int32_t before = int32_t(FilterFactoryTable().size());
    // Ten built-in kinds: a kind added to or removed from the table changes this number. It also
    // fails if another test leaves its own name registered.
    EXPECT_EQ(before, 10);
    // The return value is the number of names after the call: 11 for the new name, and still 11
    // when the same name is registered again with another factory.
    EXPECT_EQ(RegisterFilterFactory("counting", &BuildCounting), before + 1);
    EXPECT_EQ(RegisterFilterFactory("counting", [](const Context*, const XmlNode*) -> Filter* { return nullptr; }),
              before + 1);
    Run(R"(<attach_filter filter="counting" name="x"/>)");
    // No attachment proves two things: the second factory replaced the first, and a factory that
    // returns null attaches nothing.
    EXPECT_EQ(a_->GetAttachedObjectCount(), 0u);
    FilterFactoryTable().erase("counting");
}

// --- motion and layout ---

TEST_F(FilterTest, PositionalScaleInterpolatesAcrossTheProjection) {
    // The scale runs from left at x = 0 to right at the projection's full width: at half, 0.5 +
    // 0.5 * (1.5 - 0.5) = 1.0. At twice the width it would reach 2.5 but is held at 1.5. With min
    // 0.8 and max 1.2 the ends 0.5 and 1.5 are cut to those limits.
    struct Row {
        const char* extra;
        float x;
        float scale;
    } rows[] = {
        {"", 0.0f, 0.5f},
        {"", 1.0f, 1.5f},
        {"", 2.0f, 1.5f},  // past the projection: the largest given
        {"", 0.5f, 1.0f},
        {R"(min="0.8" max="1.2")", 0.0f, 0.8f},
        {R"(min="0.8" max="1.2")", 1.0f, 1.2f},
    };
    for (const Row& row : rows) {
        // Each row attaches anew under the same name, so the previous row's filter must go first
        // or both would set the scale.
        a_->DetachByName("p");
        Run(std::string(R"(<attach_filter filter="positional_scale" name="p" left="0.5" right="1.5" )") + row.extra +
            "/>");
        a_->SetPosition(FloatPoint(row.x * projW_, 0.25f * projH_));
        a_->Draw();
        EXPECT_FLOAT_EQ(a_->GetScale(), row.scale) << row.extra << " at " << row.x;
    }
}

TEST_F(FilterTest, InLayerPushesBoundsBackInside) {
    const int32_t w = int32_t(projW_);
    struct Row {
        IntRect bounds;
        FloatPoint at;
        FloatPoint after;
    } rows[] = {
        {{-20, 20, -10, 10}, {float(w - 10), 100.0f}, {float(w - 20), 100.0f}},  // 10 out on the right
        {{-20, 20, -10, 10}, {13.0f, 100.0f}, {20.0f, 100.0f}},                  // 7 out on the left
        {{-20, 20, -10, 10}, {100.0f, 5.0f}, {100.0f, 10.0f}},                   // 5 out at the top
        {{-20, 20, -10, 10}, {100.0f, 100.0f}, {100.0f, 100.0f}},                // inside
        // Wider than the projection: held at the left edge, draw after draw.
        {{-w, w, -10, 10}, {float(w / 2), 100.0f}, {float(w), 100.0f}},
    };
    for (const Row& row : rows) {
        Box* box = AddBox("box", row.bounds, row.at);
        Run(R"(<attach_filter filter="in_layer" name="i"/>)", box);
        // One push has to settle the position, and later draws must not move it again. The wide
        // box starts with its left edge at w/2 - w = -w/2 and is pushed to x = w; its right edge
        // is then at 2w, still outside, and must not pull it back.
        for (int i = 0; i < 3; ++i) {
            box->Draw();
            EXPECT_EQ(box->GetPosition().x, row.after.x) << row.at.x << " draw " << i;
            EXPECT_EQ(box->GetPosition().y, row.after.y) << row.at.y << " draw " << i;
        }
        // The box is taken out and deleted so that the next row's box is the only one of that
        // name.
        layer_->RemoveSprite(box);
        delete box;
    }
}

// The aspect becomes 1 / |scale| with the old aspect's sign: scale 2 and aspect -1 give -0.5. An
// aspect of 0 counts as positive, so scale -4 gives 0.25. A scale of 0, or one as tiny as 1e-40
// whose reciprocal overflows a float, leaves the aspect as it was.
TEST_F(FilterTest, FixedWidthKeepsTheAspectsSign) {
    struct Row {
        float scale;
        float aspect;
        float after;
    } rows[] = {
        {2.0f, 1.0f, 0.5f}, {2.0f, -1.0f, -0.5f}, {-4.0f, 0.0f, 0.25f}, {0.0f, -3.0f, -3.0f}, {1e-40f, 1.0f, 1.0f},
    };
    for (const Row& row : rows) {
        a_->DetachByName("w");
        Run(R"(<attach_filter filter="fixed_width" name="w"/>)");
        a_->SetScale(row.scale);
        a_->SetAspect(row.aspect);
        // The result depends on the scale and the sign of the aspect, not on the aspect's size, so
        // repeated draws must give the same value instead of shrinking it further.
        for (int i = 0; i < 3; ++i) {
            a_->Draw();
            EXPECT_FLOAT_EQ(a_->GetAspect(), row.after) << row.scale << " " << row.aspect << " draw " << i;
        }
    }
}

// The choices are the angle attribute together with the child elements, here 0, 90 and 180. 44
// lies nearer to 0 and 46 nearer to 90. 350 is 10 degrees from 0 around the circle; a plain
// difference would pick 180, which is 170 away. Without any angles the result is 0.
TEST_F(FilterTest, SnapToAngleTakesTheNearestAroundTheCircle) {
    struct Row {
        const char* filter;
        float degrees;
        float snapped;
    } rows[] = {
        {R"(<attach_filter filter="snap_to_angle" name="s" angle="90"><a degrees="0"/><a degrees="180"/></attach_filter>)",
         44.0f, 0.0f},
        {R"(<attach_filter filter="snap_to_angle" name="s" angle="90"><a degrees="0"/><a degrees="180"/></attach_filter>)",
         46.0f, 90.0f},
        {R"(<attach_filter filter="snap_to_angle" name="s" angle="90"><a degrees="0"/><a degrees="180"/></attach_filter>)",
         350.0f, 0.0f},
        {R"(<attach_filter filter="snap_to_angle" name="s"/>)", 120.0f, 0.0f},
    };
    for (const Row& row : rows) {
        a_->DetachByName("s");
        Run(row.filter);
        a_->SetAngle(row.degrees * kDegree);
        a_->Draw();
        EXPECT_NEAR(a_->GetAngle(), row.snapped * kDegree, 1e-5f) << row.degrees;
    }
}

// The area covers x 250 to 350 and y 150 to 200. The pointer at (500, 400) is therefore held at
// (350, 200), while b at (300, 200) lies on the edge and stays. Bounds that name no sprite do not
// clamp, clamp_x and clamp_y keep the carrier's own coordinate on that axis, and a missing target
// moves nothing.
TEST_F(FilterTest, FollowSpriteTakesThePointerOverTheSpriteWithinBoundsAndClamps) {
    b_->SetPosition(FloatPoint(300.0f, 200.0f));
    Box* bounds = AddBox("area", IntRect{0, 100, 0, 50}, FloatPoint(250.0f, 150.0f));
    Mouse(FloatPoint(500.0f, 400.0f));
    struct Row {
        const char* attributes;
        FloatPoint at;
    } rows[] = {
        {R"(follow_sprite="b")", {300.0f, 200.0f}},
        {R"(follow_sprite="b" follow_pointer="*")", {500.0f, 400.0f}},
        {R"(follow_sprite="b" bounds="area")", {300.0f, 200.0f}},
        {R"(follow_pointer="*" bounds="area")", {350.0f, 200.0f}},
        {R"(follow_sprite="b" bounds="nobody")", {300.0f, 200.0f}},
        {R"(follow_sprite="b" clamp_x="1")", {10.0f, 200.0f}},
        {R"(follow_sprite="b" clamp_y="1")", {300.0f, 20.0f}},
        {R"(follow_sprite="b" angle_only="1")", {10.0f, 20.0f}},
        {R"(follow_sprite="nobody")", {10.0f, 20.0f}},
    };
    for (const Row& row : rows) {
        a_->DetachByName("f");
        // Rows that keep a coordinate or do not move at all are recognised by this starting place,
        // so it is restored for each row.
        a_->SetPosition(FloatPoint(10.0f, 20.0f));
        // The last row finds no target and so leaves the angle of the angle_only row, which is
        // checked after the loop. That is atan2(dx, -dy) with dx = 290 and dy = 180, about 122
        // degrees: angle 0 points up and grows clockwise, with y running down.
        Run(std::string(R"(<attach_filter filter="follow_sprite" name="f" )") + row.attributes + "/>");
        layer_->Update();
        EXPECT_EQ(a_->GetPosition().x, row.at.x) << row.attributes;
        EXPECT_EQ(a_->GetPosition().y, row.at.y) << row.attributes;
    }
    // angle_only turns toward the target: b lies right of and below a.
    EXPECT_NEAR(a_->GetAngle(), std::atan2(290.0f, -180.0f), 1e-5f);
    (void)bounds;
}

TEST_F(FilterTest, FollowSpriteWorksInDisplayUnitsAcrossLayers) {
    // The carrier's layer is half the display: the pointer's pixels are halved.
    layer_->SetSize(displayW_ / 2, displayH_ / 2, nullptr);
    Mouse(FloatPoint(400.0f, 300.0f));
    // The place is converted through the two sizes: pointer x 400 of the full display width
    // becomes 200 in a layer half as wide, and y 300 becomes 150.
    Run(R"(<attach_filter filter="follow_sprite" name="f" follow_pointer="*"/>)");
    layer_->Update();
    EXPECT_FLOAT_EQ(a_->GetPosition().x, 200.0f);
    EXPECT_FLOAT_EQ(a_->GetPosition().y, 150.0f);
}

// With 7 pages the middle one, 3, means no force. A positive sideways force bends toward 6 and a
// negative one toward 0, reaching the end page at max_force and held there beyond it. The rows
// with max_force 0 and follow_field 0 expect the page 0 that the loop set.
TEST_F(FilterTest, DynamicPageFollowsTheFieldOncePerFrame) {
    struct Row {
        const char* field;
        const char* filter;
        uint32_t page;  // 99: the formula's page for the field's force
    } rows[] = {
        {R"(<particle_field width="4" height="3" decay_rate="1"/>)", R"(noise="0")", 3},
        {R"(<particle_field width="4" height="3" decay_rate="1" force="10" angle="90"/>)", R"(max_force="0.01")", 6},
        {R"(<particle_field width="4" height="3" decay_rate="1" force="10" angle="-90"/>)", R"(max_force="0.01")", 0},
        {R"(<particle_field width="4" height="3" decay_rate="1" force="10" angle="90"/>)", R"(max_force="0.03")", 99},
        {R"(<particle_field width="4" height="3" decay_rate="1" force="10" angle="90"/>)", R"(max_force="0")", 0},
        {R"(<particle_field width="4" height="3" decay_rate="1" force="10" angle="90"/>)", R"(follow_field="0")", 0},
    };
    sprites::Flipbook* f = Flipbook(7);
    f->SetPosition(FloatPoint(100.0f, 100.0f));
    int frame = 0;
    for (const Row& row : rows) {
        f->DetachByName("d");
        f->SetPage(0);
        // Replaces any play left from the row before, whose target Heading() would otherwise still
        // report.
        f->GetPlayer().PlayToPage(0, &EaseLinear, false, kPagePingpong);
        Field(row.field);
        Run(std::string(R"(<attach_filter filter="dynamic_page" name="d" )") + row.filter + "/>", f);
        // Each row gets a new frame time 100 ms after the last, since the field moves on once per
        // frame.
        At(uint32_t(++frame * 100));
        layer_->Update();
        uint32_t expected = row.page;
        // 99 lies above the flipbook's last page, 6, so it cannot be mistaken for a real
        // expectation.
        if (expected == 99) {
            int32_t w = 0, h = 0;
            layer_->GetSize(w, h);
            // The sample is scaled from the frame's seconds to a frame of 1/60 s.
            const FloatPoint sample = layer_->field_->Sample(100.0f / float(w), 100.0f / float(h));
            // With frames of 100 ms the factor is 16.67 / 100, so the sample counts for about a
            // sixth. The page is then 3 + 3 * force / max_force, truncated.
            const float force = sample.x * (1000.0f / 60.0f / float(layer_->field_->GetFrameTime()));
            expected = uint32_t(std::trunc(3.0 + 3.0 * double(force) / double(0.03f)));
            // Strictly between the middle and the end, so this row tests the proportional part and
            // not the resting page or the clamp.
            EXPECT_GT(expected, 3u);
            EXPECT_LT(expected, 6u);
        }
        EXPECT_EQ(Heading(f), expected) << row.field << " " << row.filter;
        // A second tick of the frame: the field reads nothing now, the page stays.
        layer_->Update();
        EXPECT_EQ(Heading(f), expected) << row.field << " " << row.filter;
    }
}

// The room's field (16 x 12, force 20, decay 0.5) and its grass (7 pages,
// max_force 0.6, no noise): after 5 s the same page at 60, 30 and 20 frames a
// second; a paused clock keeps it.
TEST_F(FilterTest, DynamicPageIsAlikeAtEveryFrameRate) {
    const char* const kRoomField = R"(<particle_field width="16" height="12" force="20" angle="90" decay_rate="0.5"/>)";
    sprites::Flipbook* f = Flipbook(7);
    f->SetPosition(FloatPoint(300.0f, 400.0f));
    uint32_t start = 0;
    for (uint32_t fps : {60u, 30u, 20u}) {
        SCOPED_TRACE(fps);
        f->DetachByName("d");
        f->SetPage(0);
        f->GetPlayer().PlayToPage(0, &EaseLinear, false, kPagePingpong);
        // The time is set before the field is built, so its first frame is measured from this
        // run's start and not from the previous run's last frame.
        At(start);
        Field(kRoomField);
        Run(R"(<attach_filter filter="dynamic_page" name="d" max_force="0.6" noise="0"/>)", f);
        uint32_t t = start;
        for (uint32_t frame = 1; frame <= 5 * fps; ++frame) {
            // Multiplying before dividing keeps the rounding from adding up: at 60 frames a second
            // the times are 16, 33, 50 and so on, and the last frame falls at exactly 5000 ms for
            // each rate.
            t = start + frame * 1000 / fps;
            At(t);
            layer_->Update();
        }
        // Page 5 of 7 stands for a force from two thirds of max_force up to just under it, here
        // 0.4 to 0.6, so small differences between the rates stay within one page.
        EXPECT_EQ(Heading(f), 5u);
        // Paused, the field's frames take no time: the page stays.
        GetClock(CV50::TString(""))->Pause();
        for (int frame = 1; frame <= 10; ++frame) {
            // The time source keeps advancing while the clock is paused, so a field that read it
            // directly would go on decaying and change the page.
            At(t + uint32_t(frame) * 1000 / fps);
            layer_->Update();
        }
        EXPECT_EQ(Heading(f), 5u);
        GetClock(CV50::TString(""))->Resume();
        // The paused frames run at most 500 ms past t, at 20 frames a second, so starting 1000 ms
        // later keeps time from going backwards.
        start = t + 1000;
    }
}

// --- attribute filters ---

TEST_F(FilterTest, TrackToAttributeWritesTheTargetsPlaceInTheRectangle) {
    Box* area = AddBox("area", IntRect{0, 200, 0, 100}, FloatPoint(100.0f, 100.0f));
    Mouse(FloatPoint(150.0f, 175.0f));
    struct Row {
        const char* attributes;
        FloatPoint target;
        float x;  // -1: not written
        float y;
    } rows[] = {
        {R"(target_sprite="b" target_pointer="*" bounds="area" x_loc="tx" y_loc="ty")", {0, 0}, 0.25f, 0.75f},
        {R"(target_sprite="b" bounds="area" x_loc="tx")", {200.0f, 400.0f}, 0.5f, -1.0f},
        {R"(target_sprite="b" bounds="area" x_loc="tx")", {50.0f, 150.0f}, 0.0f, -1.0f},
        {R"(target_sprite="b" bounds="area" x_loc="tx" x_flip="1")", {50.0f, 150.0f}, 1.0f, -1.0f},
        {R"(target_sprite="b" bounds="area" y_loc="ty" y_flip="1")", {150.0f, 125.0f}, -1.0f, 0.75f},
        // Without bounds the layer's rectangle.
        {R"(target_sprite="b" x_loc="tx")", {float(displayW_) / 4.0f, 0}, 0.25f, -1.0f},
        {R"(target_sprite="nobody" x_loc="tx" y_loc="ty")", {0, 0}, -1.0f, -1.0f},
    };
    for (const Row& row : rows) {
        a_->DetachByName("t");
        // Written values lie between 0 and 1, so -1 remaining shows that the filter did not write
        // the attribute.
        a_->SetAttribute("tx", -1.0f);
        a_->SetAttribute("ty", -1.0f);
        b_->SetPosition(row.target);
        Run(std::string(R"(<attach_filter filter="track_to_attribute" name="t" )") + row.attributes + "/>");
        layer_->Update();
        EXPECT_FLOAT_EQ(a_->GetAttribute("tx"), row.x) << row.attributes;
        EXPECT_FLOAT_EQ(a_->GetAttribute("ty"), row.y) << row.attributes;
    }
    // A rectangle without width writes nothing across, the height still counts.
    AddBox("flat", IntRect{0, 0, 0, 100}, FloatPoint(100.0f, 100.0f));
    a_->DetachByName("t");
    a_->SetAttribute("tx", -1.0f);
    b_->SetPosition(FloatPoint(100.0f, 150.0f));
    Run(R"(<attach_filter filter="track_to_attribute" name="t" target_sprite="b" bounds="flat" x_loc="tx" y_loc="ty"/>)");
    layer_->Update();
    EXPECT_EQ(a_->GetAttribute("tx"), -1.0f);
    EXPECT_FLOAT_EQ(a_->GetAttribute("ty"), 0.5f);
    (void)area;
}

// By default the value runs from 0 at no distance to 1 at a fifth of the display width and is held
// there beyond it. Half that distance with min 2 and max 4 gives 2 + 0.5 * 2 = 3. The vertical
// distance is measured against the display's width as well.
TEST_F(FilterTest, ProximityAttributeDefaultsSpanAFifthOfTheDisplay) {
    a_->SetPosition(FloatPoint(100.0f, 100.0f));
    const float fifth = float(displayW_) / 5.0f;
    struct Row {
        const char* attributes;
        FloatPoint target;
        float value;
    } rows[] = {
        {R"(proximity_sprite="b")", {100.0f, 100.0f}, 0.0f},
        {R"(proximity_sprite="b")", {100.0f + fifth, 100.0f}, 1.0f},
        {R"(proximity_sprite="b")", {100.0f + fifth / 2.0f, 100.0f}, 0.5f},
        {R"(proximity_sprite="b")", {100.0f, 100.0f + 2.0f * fifth}, 1.0f},
        {R"(proximity_sprite="b" pointer="*")", {100.0f, 100.0f}, 1.0f},  // the pointer wins
        {R"(proximity_sprite="b" min="2" max="4")", {100.0f + fifth / 2.0f, 100.0f}, 3.0f},
    };
    // The pointer is 800 pixels from the carrier. In the row that names both targets b lies right
    // on the carrier and would give 0, so a result of 1 can only come from the pointer.
    Mouse(FloatPoint(900.0f, 100.0f));
    for (const Row& row : rows) {
        a_->DetachByName("p");
        b_->SetPosition(row.target);
        Run(std::string(R"(<attach_filter filter="proximity_attribute" name="p" attribute="near" )") + row.attributes +
            "/>");
        layer_->Update();
        EXPECT_NEAR(a_->GetAttribute("near"), row.value, 1e-5f) << row.attributes;
    }
    // Nothing to measure from: nothing written.
    a_->DetachByName("p");
    a_->SetAttribute("near", -1.0f);
    Run(R"(<attach_filter filter="proximity_attribute" name="p" attribute="near" proximity_sprite="nobody"/>)");
    layer_->Update();
    EXPECT_EQ(a_->GetAttribute("near"), -1.0f);
}

TEST_F(FilterTest, TheAttributeReadersNeedTheirAttribute) {
    LogCapture log;
    for (const char* kind : {"proximity_attribute", "lerp", "fade_with_attribute"}) {
        // The sprite to measure from is supplied, so for the proximity kind the missing attribute
        // name is the only thing that can refuse the attach. Each kind must warn once and attach
        // nothing.
        Run(std::string(R"(<attach_filter name="x" filter=")") + kind + R"(" proximity_sprite="b"/>)");
        EXPECT_EQ(a_->GetAttachedObjectCount(), 0u) << kind;
        EXPECT_EQ(log.Count(std::string("Warning: ") + kind + " lacks attribute"), 1) << kind;
    }
}

// The value's place between min, 0 by default, and max is held to 0 to 1 and then applied: 2.5 of
// 10 gives 1.25, reversed 1.75. At 5 of 10 both directions give 1.5, so only the rows at 2.5 tell
// them apart.
TEST_F(FilterTest, LerpDrivesTheLooksFromTheAttribute) {
    struct Row {
        const char* attributes;
        float value;
        float scale;
    } rows[] = {
        {R"(max="10" start_scale="1" end_scale="2")", 5.0f, 1.5f},
        {R"(max="10" start_scale="1" end_scale="2" reverse="1")", 5.0f, 1.5f},
        {R"(max="10" start_scale="1" end_scale="2")", 2.5f, 1.25f},
        {R"(max="10" start_scale="1" end_scale="2" reverse="1")", 2.5f, 1.75f},
        {R"(max="10" start_scale="1" end_scale="2")", 20.0f, 2.0f},
        {R"(max="10" start_scale="1" end_scale="2")", -5.0f, 1.0f},
    };
    for (const Row& row : rows) {
        a_->DetachByName("l");
        a_->SetAttribute("v", row.value);
        Run(std::string(R"(<attach_filter filter="lerp" name="l" attribute="v" )") + row.attributes + "/>");
        a_->Draw();
        EXPECT_FLOAT_EQ(a_->GetScale(), row.scale) << row.attributes << " at " << row.value;
    }
    // Color and glow channel by channel, truncated.
    a_->DetachByName("l");
    a_->SetAttribute("v", 0.5f);
    XmlNode* colors =
        ParseText(R"(<colors><c name="filter_black"/><c name="filter_white" red="255" green="255" blue="255"/>)"
                  R"(<c name="filter_clear" alpha="0"/><c name="filter_blue" blue="255"/></colors>)");
    ASSERT_NE(colors, nullptr);
    // The colors must be known by name before the filter that refers to them is attached and
    // drawn.
    GameData::Instance()->ReadColors(colors);
    ReleaseAllXmlDocuments();
    // Without a max the range ends at 1, so 0.5 is the midpoint: 255 * 0.5 = 127.5 is cut to 127,
    // or 7F. Black and white give no alpha and count as opaque, which keeps FF in the top byte.
    Run(R"(<attach_filter filter="lerp" name="l" attribute="v" start_color="filter_black" end_color="filter_white")"
        R"( start_glow="filter_clear" end_glow="filter_blue" start_angle="0" end_angle="90"/>)");
    a_->Draw();
    EXPECT_EQ(a_->GetColor(), 0xFF7F7F7Fu);
    EXPECT_EQ(a_->GetGlowColor(), 0x7F00007Fu);  // alpha from 0 to 255, blue likewise
    EXPECT_NEAR(a_->GetAngle(), 45.0f * kDegree, 1e-5f);
}

// The value comes from b, since a has no such attribute yet. A quarter of the way from (0, 100) to
// (200, 300) is (50, 150).
TEST_F(FilterTest, LerpAndFadeMoveBetweenMarksAndReadAnotherSprite) {
    SpriteOf(layer_, "m1")->SetPosition(FloatPoint(0.0f, 100.0f));
    SpriteOf(layer_, "m2")->SetPosition(FloatPoint(200.0f, 300.0f));
    b_->SetAttribute("v", 0.25f);
    Run(R"(<attach_filter filter="lerp" name="l" attribute="v" attr_sprite="b" start_mark="m1" end_mark="m2"/>)");
    a_->Draw();
    EXPECT_FLOAT_EQ(a_->GetPosition().x, 50.0f);
    EXPECT_FLOAT_EQ(a_->GetPosition().y, 150.0f);
    // fade_with_attribute: max defaults to 0, so around 0 it is all or nothing.
    a_->DetachByName("l");
    Run(R"(<attach_filter filter="fade_with_attribute" name="l" attribute="v" start_scale="1" end_scale="3"/>)");
    for (float v : {-1.0f, 0.0f, 0.001f}) {
        a_->SetAttribute("v", v);
        a_->Draw();
        EXPECT_EQ(a_->GetScale(), v > 0.0f ? 3.0f : 1.0f) << v;
    }
}

// With min equal to max there is no span to divide by. A value up to and including the edge gives
// the start, anything above it the end: 5 still gives 0 and 5.5 gives 1.
TEST_F(FilterTest, AnEmptyRangeIsAStepForAllThreeReaders) {
    b_->SetPosition(FloatPoint(0.0f, 0.0f));
    struct Row {
        float value;
        float expected;
    } rows[] = {{4.0f, 0.0f}, {5.0f, 0.0f}, {5.5f, 1.0f}};
    for (const char* kind : {"lerp", "fade_with_attribute"}) {
        for (const Row& row : rows) {
            a_->DetachByName("l");
            a_->SetAttribute("v", row.value);
            Run(std::string(
                    R"(<attach_filter name="l" attribute="v" min="5" max="5" start_scale="0" end_scale="1" filter=")") +
                kind + R"("/>)");
            a_->Draw();
            EXPECT_EQ(a_->GetScale(), row.expected) << kind << " at " << row.value;
        }
    }
    // proximity: min_dist = max_dist = an eighth of the display width.
    const float eighth = float(displayW_) / 8.0f;
    for (const Row& row : {Row{eighth - 1.0f, 0.0f}, Row{eighth, 0.0f}, Row{eighth + 1.0f, 1.0f}}) {
        a_->DetachByName("p");
        // b stands at the origin, so the row's value used as x is also the distance between the
        // two sprites.
        a_->SetPosition(FloatPoint(row.value, 0.0f));
        // The distances are given in percent of the display width, so 12.5 is the eighth computed
        // above.
        Run(R"(<attach_filter filter="proximity_attribute" name="p" attribute="near" proximity_sprite="b" min_dist="12.5" max_dist="12.5"/>)");
        layer_->Update();
        EXPECT_EQ(a_->GetAttribute("near"), row.expected) << row.value;
    }
}

// Without end_page the last page is the end, so 1.0 gives 9 and 0.5 gives 4.5, cut to 4. An end of
// 40 is held to page 9. The range may also run downward: halfway from 8 to 2 is 5.
TEST_F(FilterTest, LerpPagesStayWithinTheFlipbook) {
    sprites::Flipbook* f = Flipbook(10);
    struct Row {
        const char* attributes;
        float value;
        uint32_t page;
    } rows[] = {
        {R"(start_page="0")", 1.0f, 9},
        {R"(start_page="0")", 0.5f, 4},
        {R"(flipbook="1" start_page="2" end_page="40")", 1.0f, 9},
        {R"(flipbook="1" start_page="8" end_page="2")", 0.5f, 5},
    };
    for (const Row& row : rows) {
        f->DetachByName("l");
        f->SetAttribute("v", row.value);
        Run(std::string(R"(<attach_filter filter="lerp" name="l" attribute="v" )") + row.attributes + "/>", f);
        f->Draw();
        EXPECT_EQ(f->GetPage(), row.page) << row.attributes;
    }
    // Without pages the flipbook is left alone.
    f->GetPlayer().SetPageCount(0);
    // The last row's filter is still attached and its value is still 0.5, so it would choose page
    // 5 if it did not check the page count.
    f->SetPage(0);
    f->Draw();
    EXPECT_EQ(f->GetPage(), 0u);
}

// --- targets destroyed first ---

TEST_F(FilterTest, FiltersOutliveWhatTheyResolved) {
    Box* area = AddBox("area", IntRect{0, 100, 0, 100}, FloatPoint(0.0f, 0.0f));
    b_->SetPosition(FloatPoint(300.0f, 300.0f));
    b_->SetAttribute("v", 1.0f);
    // The filters are run once while their targets exist, so the deletions below meet references
    // already in use and not names that never resolved.
    Run(R"(<attach_filter filter="follow_sprite" name="f" follow_sprite="b" bounds="area"/>)"
        R"(<attach_filter filter="lerp" name="l" attribute="v" attr_sprite="b" start_scale="1" end_scale="2"/>)"
        R"(<attach_filter filter="lerp" name="m" attribute="v" start_mark="m1" end_mark="m2"/>)"
        R"(<attach_filter filter="track_to_attribute" name="t" target_sprite="b" bounds="area" x_loc="x"/>)");
    layer_->Update();
    EXPECT_EQ(a_->GetPosition().x, 100.0f);  // clamped into the area
    a_->Draw();
    EXPECT_EQ(a_->GetScale(), 2.0f);
    // The bounds go: the follow no longer clamps, the tracking uses the layer.
    layer_->RemoveSprite(area);
    delete area;
    // With the area gone the follow goes to b's own x, 300, and the tracking divides by the
    // layer's width, which equals the display's.
    layer_->Update();
    EXPECT_EQ(a_->GetPosition().x, 300.0f);
    EXPECT_FLOAT_EQ(a_->GetAttribute("x"), 300.0f / float(displayW_));
    // A mark goes: the position stays.
    Sprite* mark = SpriteOf(layer_, "m1");
    layer_->RemoveSprite(mark);
    delete mark;
    // A place that neither the follow nor the marks would produce. If the draw still used the
    // remaining mark, x would not stay at 7.
    a_->SetPosition(FloatPoint(7.0f, 8.0f));
    a_->Draw();
    EXPECT_EQ(a_->GetPosition().x, 7.0f);
    // The followed sprite and attr_sprite go: no move, the carrier's own attribute is read.
    layer_->RemoveSprite(b_);
    delete b_;
    // b's value was 1 and gave scale 2. Setting the carrier's own to 0 makes the fallback visible,
    // because the scale then drops to 1.
    a_->SetAttribute("v", 0.0f);
    layer_->Update();
    a_->Draw();
    EXPECT_EQ(a_->GetPosition().x, 7.0f);
    EXPECT_EQ(a_->GetScale(), 1.0f);
}

}  // namespace
}  // namespace orvel
