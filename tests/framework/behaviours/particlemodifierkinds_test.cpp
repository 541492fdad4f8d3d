// The particle modifier kinds, attached as the attach_modifier action attaches
// them: the steering kinds over hand-made arrays with dt and decay given, the
// counting kinds (container, trigger) pass by pass with their queued lists run
// as the emitter runs them, the water pool on the default clock, and the lists
// and sprites that may end a modifier or its emitter meanwhile.
#include "framework/behaviours/particlemodifierkinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/character.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spriteset.h"
#include "tests/framework/behaviours/emitterfixture.h"

namespace orvel {
namespace {

using namespace particlemodifiers;

constexpr float kQuarter = CV50::kHalfPi;

// Runs a function as its action.
struct Call : Action {
    explicit Call(std::function<void()> f) : f_(std::move(f)) {}
    int Execute(const Context*, void**) override {
        f_();
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
    std::function<void()> f_;
};

// A layer that holds one sprite set, "fade".
class SetLayer : public test::EmitterLayer {
public:
    SetLayer() : EmitterLayer("pool") {}
    SpriteSet* FindSpriteSet(std::string_view name) override { return name == "fade" ? set.get() : nullptr; }
    std::unique_ptr<SpriteSet> set = std::make_unique<SpriteSet>("fade");
};

class ModifierKinds : public test::EmitterFixture {
protected:
    void WriteAssets() override {
        WriteAsset("emitters/still.oem", R"(<e><particles max="5"/><lifetime particle="0.25"/></e>)");
        WriteAsset("emitters/many.oem",
                   R"(<e><particles max="700"/><lifetime particle="100" max_particle="101"/></e>)");
    }
    // A modifier of the kind on the sprite, its attributes on the attach element.
    ParticleModifier* Add(Sprite* on, const char* kind, const std::string& attributes = "",
                          const std::string& children = "", Layer* owner = nullptr) {
        texts_.push_back("<attach_modifier " + attributes + ">" + children + "</attach_modifier>");
        XmlNode* e = ParseXmlDocument("m", nullptr, texts_.back().data(), texts_.back().size());
        AttachedObject* o = AttachModifierToSprite(owner ? owner : layer_.get(), on, kind, kind, control_, e);
        return GetParticleModifier(o);
    }
    // A plate drawn upright at the point (hit by its 40 x 20 bounds).
    test::Plate* Drawn(FloatPoint at) {
        test::Plate* p = AddPlate(at);
        p->SetDrawnTransform(at, FloatPoint(0.0f, -1.0f), 1.0f);
        p->SetClickMode(kClickBounds);
        return p;
    }
    // A list in the fixture's layer that counts its runs and notes where the context sprite stood.
    void DeclareList(const std::string& name, int& runs, std::vector<FloatPoint>* at = nullptr) {
        layer_->SetActionList(name, MakeSingleActionList(new Call([this, &runs, at]() {
                                  ++runs;
                                  if (at) at->push_back(where_ ? where_->GetPosition() : FloatPoint());
                              })));
    }

    std::string control_;
    std::list<std::string> texts_;
    Sprite* where_ = nullptr;
};

// A hand-made array of n free records of the kind.
template <typename Record>
struct Array {
    explicit Array(size_t n, uint64_t id = 7) : records(n), id(id) {}
    ParticleArray<Record> View() { return {records.data(), records.size(), &displays, id}; }
    Record& Live(size_t i, FloatPoint p, FloatPoint v = FloatPoint()) {
        records[i].age = 10;
        records[i].position = records[i].previousPosition = p;
        records[i].velocity = v;
        return records[i];
    }
    std::vector<Record> records;
    ParticleDisplays displays;
    uint64_t id;
};

TEST_F(ModifierKinds, TheThirteenKindsRegisterInTheirOrder) {
    const std::vector<std::string> expected = {"arrow",
                                               "attract",
                                               "block",
                                               "collect_if",
                                               "collector",
                                               "container",
                                               "force",
                                               "speed",
                                               "particle_character",
                                               "repel",
                                               "transition_display",
                                               "trigger",
                                               "water_pool"};
    const std::vector<std::string>& names = ParticleModifierKindNames();
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 13), expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_NE(Add(display_, name.c_str()), nullptr);
    }
}

// One styled record through one kind, the modifier sprite at (300, 300).
TEST_F(ModifierKinds, SteeringTable) {
    const float nan = std::nanf("");
    struct Row {
        const char* label;
        const char* kind;
        const char* attributes;
        float spriteAngle;
        bool wheel;  // a control sprite turned a quarter
        FloatPoint p, v;
        float dt, decay;
        FloatPoint expectV;
        bool expectFree;
        float expectSpriteAngle;  // NaN: not checked
    } rows[] = {
        {"arrow up", "arrow", "", 0.0f, false, {310, 300}, {10, 0}, 1, 0.95f, {9.5f, -0.5f}, false, -kQuarter},
        {"arrow by control", "arrow", "", 0.0f, true, {310, 300}, {0, -10}, 1, 0.95f, {0.5f, -9.5f}, false, 0.0f},
        {"arrow outside", "arrow", "", 0.0f, false, {500, 300}, {10, 0}, 1, 0.95f, {10, 0}, false, nan},
        {"arrow at rest", "arrow", "", 0.0f, false, {310, 300}, {0, 0}, 1, 0.5f, {0, -0.15811388f}, false, nan},
        {"attract", "attract", R"(intensity="2")", 0.0f, false, {310, 300}, {0, 0}, 1, 0.95f, {-1, 0}, false, nan},
        {"attract outside", "attract", "", 0.0f, false, {390, 300}, {0, 0}, 1, 0.95f, {0, 0}, false, nan},
        {"repel", "repel", "", 0.0f, false, {310, 300}, {0, -10}, 1, 0.95f, {0.5f, -9.5f}, false, nan},
        {"repel negative",
         "repel",
         R"(intensity="-4")",
         0.0f,
         false,
         {310, 300},
         {0, -10},
         1,
         0.95f,
         {-1.0f, -9.5f},
         false,
         nan},
        {"repel too near", "repel", "", 0.0f, false, {300.5f, 300}, {0, -10}, 1, 0.95f, {0, -10}, false, nan},
        {"force",
         "force",
         R"(acceleration="100")",
         0.0f,
         false,
         {900, 900},
         {0, 0},
         0.5f,
         0.95f,
         {0, -50},
         false,
         0.0f},
        {"force turned sprite",
         "force",
         R"(acceleration="100")",
         kQuarter,
         false,
         {900, 900},
         {0, 0},
         0.5f,
         0.95f,
         {50, 0},
         false,
         kQuarter},
        {"force by control",
         "force",
         R"(acceleration="100")",
         1.0f,
         true,
         {900, 900},
         {0, 0},
         0.5f,
         0.95f,
         {50, 0},
         false,
         0.0f},
        // 2500 x 0.95 + 10000 x 0.05 = 2875.
        {"speed up",
         "speed",
         R"(speed="100")",
         0.0f,
         false,
         {310, 300},
         {50, 0},
         1,
         0.95f,
         {53.619026f, 0},
         false,
         nan},
        {"speed with intensity",
         "speed",
         R"(speed="100" intensity="2")",
         0.0f,
         false,
         {310, 300},
         {0, 50},
         1,
         0.95f,
         {0, 56.844086f},
         false,
         nan},
        {"speed in tolerance",
         "speed",
         R"(speed="100")",
         0.0f,
         false,
         {310, 300},
         {100.02f, 0},
         1,
         0.95f,
         {100.02f, 0},
         false,
         nan},
        {"speed at rest", "speed", R"(speed="100")", 0.0f, false, {310, 300}, {0, 0}, 1, 0.95f, {0, 0}, false, nan},
        {"collector", "collector", "", 0.0f, false, {310, 300}, {1, 1}, 1, 0.95f, {1, 1}, true, nan},
        {"collector outside", "collector", "", 0.0f, false, {500, 300}, {1, 1}, 1, 0.95f, {1, 1}, false, nan},
        {"collect_if keeps",
         "collect_if",
         R"(min_velocity="50")",
         0.0f,
         false,
         {900, 900},
         {60, -60},
         1,
         0.95f,
         {60, -60},
         false,
         nan},
        {"collect_if frees",
         "collect_if",
         R"(min_velocity="50")",
         0.0f,
         false,
         {900, 900},
         {60, 10},
         1,
         0.95f,
         {60, 10},
         true,
         nan},
        {"collect_if max",
         "collect_if",
         R"(max_velocity="50")",
         0.0f,
         false,
         {900, 900},
         {60, -10},
         1,
         0.95f,
         {60, -10},
         true,
         nan},
        {"collect_if none", "collect_if", "", 0.0f, false, {900, 900}, {60, 10}, 1, 0.95f, {60, 10}, false, nan},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        test::Plate* s = AddPlate(FloatPoint(300.0f, 300.0f));
        s->SetAngle(row.spriteAngle);
        control_.clear();
        if (row.wheel) {
            auto* wheel = new test::Plate(IntRect{-20, 20, -10, 10}, nullptr);
            wheel->SetAngle(kQuarter);
            s->AttachChildSprite(wheel, "wheel", false);
            control_ = "wheel";
        }
        ParticleModifier* m = Add(s, row.kind, row.attributes);
        ASSERT_NE(m, nullptr);
        s->Update();
        Array<StyledParticle> a(2);
        a.Live(0, row.p, row.v);
        m->ApplyStyled(a.View(), row.dt, row.decay);
        EXPECT_NEAR(a.records[0].velocity.x, row.expectV.x, 1e-3f);
        EXPECT_NEAR(a.records[0].velocity.y, row.expectV.y, 1e-3f);
        EXPECT_EQ(a.records[0].IsFree(), row.expectFree);
        if (!std::isnan(row.expectSpriteAngle)) {
            EXPECT_NEAR(s->GetAngle(), row.expectSpriteAngle, 1e-5f);
        }
        // Force acts on free records too; the area kinds leave them alone.
        const bool every = std::string(row.kind) == "force";
        EXPECT_EQ(a.records[1].velocity.x != 0.0f || a.records[1].velocity.y != 0.0f, every);
        layer_->RemoveSprite(s);
        delete s;
    }
}

TEST_F(ModifierKinds, SpeedBringsAParticleToItsSpeedOverTime) {
    ParticleModifier* m = Add(display_, "speed", R"(speed="100")");
    display_->SetPosition(FloatPoint(300.0f, 300.0f));
    Array<SimpleParticle> a(1);
    a.Live(0, FloatPoint(300.0f, 300.0f), FloatPoint(0.0f, 50.0f));
    float l2 = 2500.0f;
    for (int i = 0; i < 60; ++i) {
        m->ApplySimple(a.View(), 1.0f / 60.0f, std::pow(0.95f, 1.0f / 60.0f));
        l2 = l2 * std::pow(0.95f, 1.0f / 60.0f) + 10000.0f * (1.0f - std::pow(0.95f, 1.0f / 60.0f));
    }
    // 5% of the squared difference per second: 2500 + 0.05 x 7500 after one second.
    EXPECT_NEAR(l2, 2875.0f, 0.5f);
    EXPECT_NEAR(a.records[0].velocity.y, std::sqrt(l2), 0.01f);
    EXPECT_FLOAT_EQ(a.records[0].velocity.x, 0.0f);
}

TEST_F(ModifierKinds, TransitionDisplayStartsOneChangeAfterBirth) {
    test::Plate* glow = AddPlate(FloatPoint(0.0f, 0.0f));
    layer_->RenameSprite(glow, "glow");
    ParticleModifier* m = Add(display_, "transition_display", R"(duration="0.5" sprite="glow")");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<TransitionDisplay*>(m)->GetTarget(), glow);
    Array<DisplayParticle> a(2);
    a.displays.Add(display_);  // the instance's display is slot 1
    a.Live(0, FloatPoint(10.0f, 10.0f)).display = 1;
    m->ApplyDisplay(a.View(), 0.016f, 0.95f);
    const DisplayParticle& p = a.records[0];
    EXPECT_EQ(p.previousDisplay, 1u);
    EXPECT_EQ(a.displays.Get(p.display), glow);
    EXPECT_EQ(p.transitionTime, 500u);
    EXPECT_EQ(p.transitionElapsed, 0u);
    // While the change runs, and after it (the emitter clears previousDisplay), the new display stays.
    a.records[0].transitionElapsed = 500;
    a.records[0].previousDisplay = 0;
    m->ApplyDisplay(a.View(), 0.016f, 0.95f);
    EXPECT_EQ(a.displays.Get(a.records[0].display), glow);
    EXPECT_EQ(a.records[0].previousDisplay, 0u);
    // Kinds 0 and 1 have no display to change.
    Array<StyledParticle> styled(1);
    styled.Live(0, FloatPoint());
    m->ApplyStyled(styled.View(), 0.016f, 0.95f);

    // Without a sprite, particles switch to no display.
    ParticleModifier* none = Add(display_, "transition_display", R"(duration="0.5" sprite="nobody")");
    Array<PhysicsParticle> b(1);
    b.displays.Add(display_);
    b.Live(0, FloatPoint()).display = 1;
    none->ApplyPhysics(b.View(), 0.016f, 0.95f);
    EXPECT_EQ(b.records[0].display, 0u);
    EXPECT_EQ(b.records[0].previousDisplay, 1u);
}

// ---- container ----

class ContainerTest : public ModifierKinds {
protected:
    void SetUp() override {
        ModifierKinds::SetUp();
        pot_ = Drawn(FloatPoint(300.0f, 300.0f));
        where_ = pot_;
    }
    // One pass over the array, then the queued lists as the emitter runs them.
    void Pass(ParticleModifier* m, Array<SimpleParticle>& a) {
        m->ApplySimple(a.View(), 0.016f, 0.95f);
        ParticleModifier::RunQueuedLists(pot_);
    }
    test::Plate* pot_ = nullptr;
};

TEST_F(ContainerTest, TheListRunsForTheFirstParticleOnlyAndTheCountGoesOn) {
    int runs = 0;
    std::vector<FloatPoint> at;
    DeclareList("hit", runs, &at);
    auto* m = static_cast<Container*>(Add(pot_, "container", R"(actions="hit" attribute="n")"));
    Array<SimpleParticle> a(8);
    a.Live(0, FloatPoint(310.0f, 300.0f));
    a.Live(1, FloatPoint(290.0f, 300.0f));
    a.Live(2, FloatPoint(500.0f, 300.0f));  // outside
    Pass(m, a);
    ASSERT_EQ(runs, 1);
    EXPECT_FLOAT_EQ(at[0].x, 310.0f);
    EXPECT_EQ(m->GetTotal(), 2u);
    a.Live(3, FloatPoint(305.0f, 300.0f));
    Pass(m, a);
    Pass(m, a);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(m->GetTotal(), 3u);
    EXPECT_FLOAT_EQ(pot_->GetAttribute("n"), 3.0f);
}

TEST_F(ContainerTest, RunEveryRunsForEachWithTheSpriteThere) {
    int runs = 0;
    std::vector<FloatPoint> at;
    DeclareList("hit", runs, &at);
    ParticleModifier* m = Add(pot_, "container", R"(actions="hit" run_every="1")");
    Array<SimpleParticle> a(4);
    a.Live(0, FloatPoint(310.0f, 300.0f));
    a.Live(1, FloatPoint(330.0f, 300.0f));
    m->ApplySimple(a.View(), 0.016f, 0.95f);
    // Moved at once to the last entering particle; the queue moves it to each again.
    EXPECT_FLOAT_EQ(pot_->GetPosition().x, 330.0f);
    ParticleModifier::RunQueuedLists(pot_);
    ASSERT_EQ(runs, 2);
    EXPECT_FLOAT_EQ(at[0].x, 310.0f);
    EXPECT_FLOAT_EQ(at[1].x, 330.0f);
}

TEST_F(ContainerTest, ThresholdsFireOnceEachAndAFinalOneStopsIt) {
    int five = 0, ten = 0;
    DeclareList("five", five);
    DeclareList("ten", ten);
    auto* m = static_cast<Container*>(Add(pot_, "container", R"(attribute="n" attribute_mod="+1.0")",
                                          R"(<t threshold="10" actions="ten"/><t threshold="5" actions="five"/>)"
                                          R"(<t threshold="7"/>)"));
    ASSERT_EQ(m->GetThresholds().size(), 3u);
    EXPECT_EQ(m->GetThresholds()[0].threshold, 5u);
    Array<SimpleParticle> a(16);
    std::vector<std::pair<int, int>> seen;
    for (size_t i = 0; i < 12; ++i) {
        a.Live(i, FloatPoint(300.0f + float(i), 300.0f));
        Pass(m, a);
        seen.emplace_back(five, ten);
    }
    EXPECT_EQ(seen[3], std::make_pair(0, 0));
    EXPECT_EQ(seen[4], std::make_pair(1, 0));  // total 5
    EXPECT_EQ(seen[8], std::make_pair(1, 0));
    EXPECT_EQ(seen[9], std::make_pair(1, 1));  // total 10
    EXPECT_EQ(seen[11], std::make_pair(1, 1));
    EXPECT_FLOAT_EQ(pot_->GetAttribute("n"), 12.0f);
    // The threshold without actions fired nothing and stays.
    ASSERT_EQ(m->GetThresholds().size(), 1u);
    EXPECT_EQ(m->GetThresholds()[0].threshold, 7u);
    EXPECT_TRUE(m->GetThresholds()[0].reached);

    int last = 0;
    DeclareList("last", last);
    auto* f = static_cast<Container*>(Add(pot_, "container", "", R"(<t threshold="2" actions="last" final="1"/>)"));
    Array<SimpleParticle> b(8, 8);
    for (size_t i = 0; i < 5; ++i) {
        b.Live(i, FloatPoint(300.0f + float(i), 300.0f));
        Pass(f, b);
    }
    EXPECT_EQ(last, 1);
    EXPECT_EQ(f->GetTotal(), 2u);
    EXPECT_TRUE(f->IsStopped());
}

TEST_F(ContainerTest, SpeedAndHitTestFilters) {
    struct Row {
        const char* attributes;
        FloatPoint p, v;
        bool counted;
    } rows[] = {
        {R"(min_speed="50")", {300, 300}, {30, -30}, true},
        {R"(min_speed="50")", {300, 300}, {30, -10}, false},
        {R"(max_speed="50")", {300, 300}, {30, -30}, false},
        {R"(max_speed="50")", {300, 300}, {30, 20}, true},
        // The area is a circle of 80; the plate's bounds are 40 x 20.
        {R"(hit_test="1")", {350, 300}, {0, 0}, false},
        {R"(hit_test="1")", {315, 305}, {0, 0}, true},
        {"", {350, 300}, {0, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        auto* m = static_cast<Container*>(Add(pot_, "container", row.attributes));
        Array<SimpleParticle> a(1);
        a.Live(0, row.p, row.v);
        Pass(m, a);
        EXPECT_EQ(m->GetTotal(), row.counted ? 1u : 0u);
    }
}

TEST_F(ContainerTest, RunOnceEndsThePassAfterItsRunAndDestroyFrees) {
    int runs = 0;
    DeclareList("hit", runs);
    auto* m = static_cast<Container*>(Add(pot_, "container", R"(actions="hit" run_once="1" destroy="1")"));
    Array<SimpleParticle> a(4);
    a.Live(0, FloatPoint(310.0f, 300.0f));
    a.Live(1, FloatPoint(320.0f, 300.0f));
    Pass(m, a);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(a.records[0].IsFree());
    EXPECT_FALSE(a.records[1].IsFree());  // the pass ended before it
    EXPECT_EQ(m->GetTotal(), 0u);
    EXPECT_TRUE(m->IsStopped());
    Pass(m, a);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(a.records[1].IsFree());
}

// ---- trigger ----

TEST_F(ContainerTest, TriggerCountsNewParticlesAndStopsForGoodWithRunOnce) {
    int runs = 0;
    DeclareList("hit", runs);
    auto* t = static_cast<Trigger*>(Add(pot_, "trigger", R"(actions="hit" attribute="ignored")"));
    Array<SimpleParticle> a(4);
    a.Live(0, FloatPoint(310.0f, 300.0f));
    a.Live(1, FloatPoint(320.0f, 300.0f));
    Pass(t, a);
    EXPECT_EQ(runs, 2);  // every new particle, the sprite left where it was
    EXPECT_FLOAT_EQ(pot_->GetPosition().x, 300.0f);
    EXPECT_FLOAT_EQ(pot_->GetAttribute("ignored"), 0.0f);
    Pass(t, a);
    EXPECT_EQ(t->GetTotal(), 2u);

    auto* once = static_cast<Trigger*>(Add(pot_, "trigger", R"(actions="hit" run_once="1")"));
    runs = 0;
    Array<SimpleParticle> b(4, 9);
    b.Live(0, FloatPoint(310.0f, 300.0f));
    b.Live(1, FloatPoint(320.0f, 300.0f));
    Pass(once, b);
    b.Live(2, FloatPoint(330.0f, 300.0f));
    Pass(once, b);
    EXPECT_EQ(runs, 1 + 0);  // the other trigger sees array 9 for the first time too
    EXPECT_TRUE(once->IsStopped());
}

TEST_F(ContainerTest, InvertedTriggerCountsParticlesOutsideAndEachLeaving) {
    auto* t = static_cast<Trigger*>(Add(pot_, "trigger", R"(inverted="1" destroy="0")"));
    Array<SimpleParticle> a(2);
    SimpleParticle& p = a.Live(0, FloatPoint(500.0f, 300.0f));  // born outside
    Pass(t, a);
    EXPECT_EQ(t->GetTotal(), 1u);
    Pass(t, a);
    EXPECT_EQ(t->GetTotal(), 1u);
    p.position = FloatPoint(300.0f, 300.0f);  // in
    Pass(t, a);
    EXPECT_EQ(t->GetTotal(), 1u);
    p.position = FloatPoint(500.0f, 300.0f);  // out again
    Pass(t, a);
    Pass(t, a);
    EXPECT_EQ(t->GetTotal(), 2u);

    auto* d = static_cast<Trigger*>(Add(pot_, "trigger", R"(destroy="1")"));
    Array<SimpleParticle> b(2, 11);
    b.Live(0, FloatPoint(300.0f, 300.0f));
    b.Live(1, FloatPoint(500.0f, 300.0f));
    Pass(d, b);
    EXPECT_TRUE(b.records[0].IsFree());
    EXPECT_FALSE(b.records[1].IsFree());
}

// ---- the bound list over an emitter ----

// The emitter runs the bound modifiers' passes in list order: what it gives
// must be what each modifier's own pass gives in turn. A second sprite with
// the same list, passed by hand over a copy of the array, is the reference.
// The list mixes steering and counting kinds, a container with an attribute,
// one whose list moves the sprite during its pass (later passes see it
// there) and a second binding of the whole list.
TEST_F(ModifierKinds, TheBoundPassesGiveWhatEachGivesInTurn) {
    int runs[2] = {0, 0};
    DeclareList("hit0", runs[0]);
    DeclareList("hit1", runs[1]);
    test::Plate* pots[2];
    std::vector<ParticleModifier*> lists[2];
    for (int k = 0; k < 2; ++k) {
        pots[k] = AddPlate(FloatPoint(300.0f, 300.0f));
        const std::string hit = "hit" + std::to_string(k);
        lists[k] = {Add(pots[k], "attract", R"(intensity="0.5" radius="150")"),
                    Add(pots[k], "container", R"(radius="60" destroy="1" min_speed="40")"),
                    Add(pots[k], "repel", R"(intensity="0.3" radius="40")"),
                    Add(pots[k], "container", R"(radius="90" attribute="n")"),
                    Add(pots[k], "attract", R"(intensity="-0.2" radius="120")"),
                    Add(pots[k], "container", R"(radius="50" run_every="1" actions=")" + hit + R"(")"),
                    Add(pots[k], "attract", R"(intensity="0.1" radius="200")")};
    }
    // Sprite 0 bound twice to the emitter; sprite 1 passed by hand over the other emitter's array.
    Attach("many");
    EmitterInstance* bound = GetEmitterInstance(object_);
    test::Plate* plain = AddPlate(FloatPoint(100.0f, 50.0f));
    EmitterInstance* alone = GetEmitterInstance(AttachEmitterToSprite(
        Definition("many"), layer_.get(), plain, "", "emitter", false, display_, 0, 0, "", true, 0.0f));
    DeactivateEmitterAttachment(object_);
    BindModifierSprite(emitting_, pots[0], "bound");
    BindModifierSprite(emitting_, pots[0], "again");
    Tick(0);
    emitting_->Update();
    plain->Update();
    // A grid over the areas, fast and slow, with free slots among them.
    ASSERT_EQ(bound->styled.size(), 700u);
    for (size_t i = 0; i < bound->styled.size(); ++i) {
        StyledParticle& p = bound->styled[i];
        p = StyledParticle();
        if (i % 7 == 3) continue;
        p.age = 10;
        p.lifetime = 100000;
        p.position = FloatPoint(150.0f + float(i % 30) * 10.0f, 150.0f + float(i / 30) * 13.0f);
        p.velocity = FloatPoint(float(int(i % 11) - 5) * 12.0f, float(int(i % 13) - 6) * 9.0f);
        p.previousPosition = p.position;
        p.previousVelocity = p.velocity;
    }
    alone->styled = bound->styled;

    for (uint32_t t : {16u, 32u, 48u}) {
        SCOPED_TRACE(t);
        Tick(t);
        const float dtSec = 0.016f;
        const float decay = std::pow(0.95f, dtSec);
        const ParticleArray<StyledParticle> view{alone->styled.data(), alone->styled.size(), &alone->displays,
                                                 alone->id};
        for (int binding = 0; binding < 2; ++binding)
            for (ParticleModifier* m : lists[1]) m->ApplyStyled(view, dtSec, decay);
        ParticleModifier::RunQueuedLists(pots[1]);
        plain->Update();
        emitting_->Update();

        size_t differing = 0;
        for (size_t i = 0; i < bound->styled.size(); ++i) {
            const StyledParticle &a = bound->styled[i], &b = alone->styled[i];
            if (a.age != b.age || a.position.x != b.position.x || a.position.y != b.position.y ||
                a.velocity.x != b.velocity.x || a.velocity.y != b.velocity.y)
                ++differing;
        }
        EXPECT_EQ(differing, 0u);
        for (int c : {1, 3, 5})
            EXPECT_EQ(static_cast<Container*>(lists[0][c])->GetTotal(),
                      static_cast<Container*>(lists[1][c])->GetTotal());
        EXPECT_EQ(pots[0]->GetAttribute("n"), pots[1]->GetAttribute("n"));
        EXPECT_EQ(runs[0], runs[1]);
        EXPECT_EQ(pots[0]->GetPosition().x, pots[1]->GetPosition().x);
        EXPECT_EQ(pots[0]->GetPosition().y, pots[1]->GetPosition().y);
    }
    // The passes did act: particles were freed, counted and listed.
    EXPECT_GT(static_cast<Container*>(lists[0][1])->GetTotal(), 0u);
    EXPECT_GT(pots[0]->GetAttribute("n"), 0.0f);
    EXPECT_GT(runs[0], 0);
}

// An emitter with a life, attached again and again under one modifier: each
// instance's bookkeeping goes with it (ids are never reused).
TEST_F(ModifierKinds, MapsGoWithTheirEmitterInstances) {
    test::Plate* pot = AddPlate(FloatPoint(100.0f, 50.0f));
    ParticleModifier* container = Add(pot, "container", R"(radius="60")");
    ParticleModifier* trigger = Add(pot, "trigger", R"(radius="60")");
    BindModifierSprite(emitting_, pot, "bound");
    uint32_t t = 0;
    size_t most = 0;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_NE(Attach("still", 100), nullptr);
        // Past its 0.1 s life it detaches itself.
        for (int frame = 0; frame < 10 && emitting_->FindAttachedObject("emitter"); ++frame) {
            Step(t += 16);
            most = std::max(most, container->GetMapCount());
        }
        ASSERT_EQ(emitting_->FindAttachedObject("emitter"), nullptr) << round;
        ASSERT_EQ(container->GetMapCount(), 0u) << round;
        ASSERT_EQ(trigger->GetMapCount(), 0u) << round;
    }
    // While an instance ran, each modifier kept its one map.
    EXPECT_EQ(most, 1u);
    Attach("still", 100);
    Step(t += 16);
    Step(t += 16);
    EXPECT_EQ(container->GetMapCount(), 1u);
    EXPECT_EQ(trigger->GetMapCount(), 1u);
    emitting_->DetachByName("emitter");
    EXPECT_EQ(container->GetMapCount(), 0u);
    EXPECT_EQ(trigger->GetMapCount(), 0u);
}

// ---- lists that end what ran them ----

TEST_F(ModifierKinds, AContainerListDetachesItsEmitter) {
    test::Plate* pot = AddPlate(emitting_->GetPosition());
    int runs = 0;
    layer_->SetActionList("end", MakeSingleActionList(new Call([&] {
                              ++runs;
                              emitting_->DetachByName("emitter");
                          })));
    ASSERT_NE(Add(pot, "container", R"(actions="end" run_every="1")", R"(<t threshold="1" actions="end"/>)"), nullptr);
    Attach("still");
    BindModifierSprite(emitting_, pot, "bound");
    Step(10);
    Step(20);
    Step(30);
    EXPECT_GE(runs, 2);
    EXPECT_EQ(GetEmitterInstance(emitting_->FindAttachedObject("emitter")), nullptr);
    Step(40);
}

TEST_F(ModifierKinds, ATriggerListDestroysTheModifierSprite) {
    test::Plate* pot = AddPlate(emitting_->GetPosition());
    int runs = 0;
    layer_->SetActionList("end", MakeSingleActionList(new Call([&] {
                              ++runs;
                              if (pot) {
                                  layer_->RemoveSprite(pot);
                                  delete pot;
                                  pot = nullptr;
                              }
                          })));
    ASSERT_NE(Add(pot, "trigger", R"(actions="end")", R"(<t threshold="2" actions="end"/>)"), nullptr);
    EmitterInstance* in = Attach("still");
    BindModifierSprite(emitting_, pot, "bound");
    Step(10);
    Step(20);
    Step(30);
    EXPECT_EQ(runs, 1);  // the other queued lists' sprite is gone
    EXPECT_EQ(pot, nullptr);
    Step(40);
    EXPECT_EQ(in->LiveCount(), 5u);
}

// ---- water pool ----

class WaterPoolTest : public ModifierKinds {
protected:
    void SetUp() override {
        ModifierKinds::SetUp();
        pool_ = Drawn(FloatPoint(300.0f, 300.0f));
    }
    // The frame time, then the pool's update (its refresh).
    void At(uint32_t t) {
        Tick(t);
        pool_->Update();
    }
    void Rain(WaterPool* m, size_t n, float dt) {
        Array<SimpleParticle> a(n > 0 ? n : 1, 21);
        for (size_t i = 0; i < n; ++i) a.Live(i, FloatPoint(300.0f + float(i), 300.0f));
        m->ApplySimple(a.View(), dt, 0.95f);
        for (size_t i = 0; i < n; ++i) EXPECT_TRUE(a.records[i].IsFree());
    }
    test::Plate* pool_ = nullptr;
};

TEST_F(WaterPoolTest, AdvancedFillGoesByTheParticlesTaken) {
    auto* m = static_cast<WaterPool*>(Add(pool_, "water_pool", R"(advanced_fill="1" fill_speed="2")"));
    At(100);
    Rain(m, 3, 0.5f);
    EXPECT_NEAR(m->GetLevel(), 0.5f * 3 * 2 * 0.03f, 1e-6f);
    Rain(m, 0, 0.5f);
    EXPECT_NEAR(m->GetLevel(), 0.09f, 1e-6f);
    Rain(m, 1, 0.5f);
    EXPECT_NEAR(m->GetLevel(), 0.12f, 1e-6f);
}

TEST_F(WaterPoolTest, SteadyFillWhileArrivingAndForTheDelayThenDrain) {
    auto* m =
        static_cast<WaterPool*>(Add(pool_, "water_pool", R"(drain_speed="2" drain_delay="0.3" attribute="level")"));
    At(0);
    At(100);
    Rain(m, 1, 0.1f);  // taken: + 0.1 x 0.1
    EXPECT_NEAR(m->GetLevel(), 0.01f, 1e-6f);
    At(200);
    Rain(m, 0, 0.1f);  // within the delay
    EXPECT_NEAR(m->GetLevel(), 0.02f, 1e-6f);
    At(300);  // no drain yet
    EXPECT_NEAR(m->GetLevel(), 0.02f, 1e-6f);
    At(400);  // 300 ms after the last: drains 100 ms x 0.001 x 2 x 0.1
    Rain(m, 0, 0.1f);
    EXPECT_NEAR(m->GetLevel(), 0.0, 1e-6f);
    EXPECT_FLOAT_EQ(pool_->GetAttribute("level"), m->GetLevel());
    At(500);
    EXPECT_FLOAT_EQ(m->GetLevel(), 0.0f);  // held at 0
}

// Clock time 0 is a real time: a pool that never collected does not fill by the delay rule.
TEST_F(WaterPoolTest, APoolThatNeverCollectedStaysEmpty) {
    auto* m = static_cast<WaterPool*>(Add(pool_, "water_pool", R"(drain_speed="1")"));
    for (uint32_t t = 0; t < 600; t += 100) {
        At(t);
        Rain(m, 0, 0.1f);
        EXPECT_FLOAT_EQ(m->GetLevel(), 0.0f) << t;
    }
}

TEST_F(WaterPoolTest, TheFadeSetFollowsTheLevelUntilItIsDestroyed) {
    SetLayer owner;
    test::Plate* shade = AddPlate(FloatPoint());
    shade->SetColor(0xFF102030u);
    owner.set->Add(layer_.get(), shade);
    auto* m = static_cast<WaterPool*>(
        Add(pool_, "water_pool", R"(advanced_fill="1" fill_speed="10" fade_set="fade")", "", &owner));
    ASSERT_EQ(m->GetFadeSet(), owner.set.get());
    At(10);
    EXPECT_EQ(shade->GetColor(), 0x00102030u);
    Rain(m, 5, 0.5f);  // 0.5 x 5 x 10 x 0.03 = 0.75
    At(20);
    EXPECT_EQ(shade->GetColor(), (uint32_t(int(0.75f * 255.0f)) << 24) | 0x102030u);
    owner.set.reset();
    EXPECT_EQ(m->GetFadeSet(), nullptr);
    At(30);
    EXPECT_NEAR(m->GetLevel(), 0.75f, 1e-6f);
}

TEST_F(WaterPoolTest, PhysicsParticlesFloatAndAreNeverTaken) {
    auto* m = static_cast<WaterPool*>(Add(pool_, "water_pool", R"(buoyancy="0.5")"));
    Array<PhysicsParticle> a(4);
    a.Live(0, FloatPoint(300.0f, 305.0f), FloatPoint(100.0f, 50.0f));   // deep (top is 290)
    a.Live(1, FloatPoint(300.0f, 292.0f), FloatPoint(-100.0f, 50.0f));  // near the surface
    a.Live(2, FloatPoint(300.0f, 305.0f), FloatPoint(0.0f, -70.0f));    // already rising
    a.Live(3, FloatPoint(400.0f, 305.0f), FloatPoint(0.0f, 50.0f));     // outside
    m->ApplyPhysics(a.View(), 0.1f, 0.95f);
    EXPECT_FLOAT_EQ(a.records[0].velocity.y, 0.0f);  // 50 - 0.5 x 1000 x 0.1
    EXPECT_FLOAT_EQ(a.records[0].velocity.x, 97.0f);
    EXPECT_FLOAT_EQ(a.records[1].velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(a.records[1].velocity.x, -97.0f);
    EXPECT_FLOAT_EQ(a.records[2].velocity.y, -80.0f);
    EXPECT_FLOAT_EQ(a.records[3].velocity.y, 50.0f);
    for (const PhysicsParticle& p : a.records) EXPECT_FALSE(p.IsFree());
    EXPECT_FLOAT_EQ(m->GetLevel(), 0.0f);
    a.records[1].velocity = FloatPoint(0.0f, 100.0f);
    m->ApplyPhysics(a.View(), 0.1f, 0.95f);
    EXPECT_FLOAT_EQ(a.records[1].velocity.y, 50.0f * 0.85f);  // damped near the surface
}

// ---- particle character ----

class ParticleCharacterTest : public ModifierKinds {
protected:
    void WriteAssets() override {
        ModifierKinds::WriteAssets();
        WriteAsset("characters/hero.ols", R"(<character width="800" height="600"/>)");
    }
    void SetUp() override {
        ModifierKinds::SetUp();
        host_ = AddPlate(FloatPoint(200.0f, 100.0f));
        hero_ = CreateCharacter("hero", layer_.get(), host_);
        for (int i = 0; i < 100 && hero_->LoadStep(); ++i) {}
        ASSERT_FALSE(hero_->IsLoading());
        ASSERT_NE(hero_->GetSprite(), nullptr);
    }
    void TearDown() override {
        RemoveCharacter();
        ModifierKinds::TearDown();
    }
    // Through the stack that owns it: a character deleted behind its back
    // would be deleted again when the scene is cleared.
    void RemoveCharacter() {
        if (!hero_) return;
        RemoveLayer(hero_);
        hero_ = nullptr;
    }
    test::Plate* host_ = nullptr;
    Character* hero_ = nullptr;
};

TEST_F(ParticleCharacterTest, DrivenTheCharacterFollowsTheParticleAfterOnePlacement) {
    hero_->SetPosition(FloatPoint(50.0f, 60.0f));
    hero_->SetVelocity(FloatPoint(1.0f, -2.0f));
    auto* m = static_cast<ParticleCharacter*>(Add(display_, "particle_character", R"(character="hero")"));
    ASSERT_EQ(m->GetCharacter(), hero_);
    EXPECT_TRUE(hero_->GetParticleControl());
    Array<PhysicsParticle> a(2);
    PhysicsParticle& p = a.Live(0, FloatPoint(400.0f, 400.0f), FloatPoint(5.0f, 5.0f));
    p.angle = 0.5f;
    m->ApplyPhysics(a.View(), 0.016f, 0.95f);
    EXPECT_TRUE(m->IsPlaced());
    EXPECT_FLOAT_EQ(p.position.x, 50.0f);
    EXPECT_FLOAT_EQ(p.previousPosition.y, 60.0f);
    EXPECT_FLOAT_EQ(p.velocity.x, 60.0f);
    EXPECT_FLOAT_EQ(p.previousVelocity.y, -120.0f);
    EXPECT_EQ(hero_->PendingCommandCount(), 0u);
    // From now on the character follows the particle, turned with it.
    p.position = FloatPoint(70.0f, 80.0f);
    m->ApplyPhysics(a.View(), 0.016f, 0.95f);
    EXPECT_FLOAT_EQ(hero_->GetPosition().x, 70.0f);
    EXPECT_FLOAT_EQ(hero_->GetPosition().y, 80.0f);
    EXPECT_FLOAT_EQ(hero_->GetSprite()->GetAngle(), 0.5f);

    auto* still =
        static_cast<ParticleCharacter*>(Add(display_, "particle_character", R"(character="hero" follow_angle="0")"));
    p.angle = 1.5f;
    still->ApplyPhysics(a.View(), 0.016f, 0.95f);  // its own placement first
    p.position = FloatPoint(90.0f, 80.0f);
    still->ApplyPhysics(a.View(), 0.016f, 0.95f);
    EXPECT_FLOAT_EQ(hero_->GetPosition().x, 90.0f);
    EXPECT_FLOAT_EQ(hero_->GetSprite()->GetAngle(), 0.5f);
}

TEST_F(ParticleCharacterTest, NotDrivenTheParticleFollowsTheCharacter) {
    auto* m = static_cast<ParticleCharacter*>(Add(display_, "particle_character", R"(character="hero" active="0")"));
    EXPECT_FALSE(hero_->GetParticleControl());
    hero_->SetPosition(FloatPoint(50.0f, 60.0f));
    Array<PhysicsParticle> a(1);
    PhysicsParticle& p = a.Live(0, FloatPoint(40.0f, 40.0f), FloatPoint(5.0f, 5.0f));
    p.previousPosition = FloatPoint(30.0f, 40.0f);
    m->ApplyPhysics(a.View(), 0.5f, 0.95f);
    EXPECT_FLOAT_EQ(p.position.x, 50.0f);
    EXPECT_FLOAT_EQ(p.position.y, 60.0f);
    EXPECT_FLOAT_EQ(p.previousPosition.x, 40.0f);
    EXPECT_FLOAT_EQ(p.previousVelocity.x, 5.0f);
    EXPECT_FLOAT_EQ(p.velocity.x, (50.0f - 30.0f) * 0.5f);
    EXPECT_FALSE(m->IsPlaced());
}

// Without a character, or once it is gone, the modifier leaves the particles alone.
TEST_F(ParticleCharacterTest, NoCharacterOrADeadOneDoesNothing) {
    auto* none = static_cast<ParticleCharacter*>(Add(display_, "particle_character", R"(character="nobody")"));
    auto* m = static_cast<ParticleCharacter*>(Add(display_, "particle_character", R"(character="hero")"));
    Array<PhysicsParticle> a(1);
    PhysicsParticle& p = a.Live(0, FloatPoint(40.0f, 40.0f), FloatPoint(5.0f, 5.0f));
    none->ApplyPhysics(a.View(), 0.016f, 0.95f);
    EXPECT_FLOAT_EQ(p.position.x, 40.0f);
    m->ApplyPhysics(a.View(), 0.016f, 0.95f);  // driven
    RemoveCharacter();
    EXPECT_EQ(m->GetCharacter(), nullptr);
    p.position = FloatPoint(1.0f, 2.0f);
    m->ApplyPhysics(a.View(), 0.016f, 0.95f);
    EXPECT_FLOAT_EQ(p.position.x, 1.0f);
}

}  // namespace
}  // namespace orvel
