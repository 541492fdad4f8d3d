// The particle modifier base through a test kind bound to real emitters: the
// shape table, control sprites, the factory table, the per-array maps that
// tell a particle new to an area, and the lists queued during an update,
// which may take the emitter, the emitting sprite or its layer with them.
#include "framework/behaviours/particlemodifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/core/xmlreader.h"
#include "tests/framework/behaviours/emitterfixture.h"

namespace orvel {
namespace {

// Counts particles that came into its area, once per array; queues its list for each.
class Probe : public ParticleModifier {
public:
    using ParticleModifier::ParticleModifier;
    template <typename Record>
    void Pass(const ParticleArray<Record>& array) {
        ParticleMap& map = MapFor(array.id);
        map.Clear(array);
        for (Record& p : array) {
            if (p.IsFree() || !Inside(p.position)) continue;
            if (!map.Contains(&p)) {
                ++entered;
                if (list) QueueList(list, &p.position);
            }
            map.At(&p);
        }
    }
    void ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float, float) override { Pass(a); }
    void ApplyDisplay(const ParticleArray<DisplayParticle>& a, float, float) override { Pass(a); }
    void ApplyStyled(const ParticleArray<StyledParticle>& a, float, float) override { Pass(a); }
    void ApplySimple(const ParticleArray<SimpleParticle>& a, float, float) override { Pass(a); }
    void Collide(const ParticleArray<PhysicsParticle>&, float, float) override {}

    int entered = 0;
    SharedPtr<ActionList> list;
};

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

class ParticleModifierTest : public test::EmitterFixture {
protected:
    void WriteAssets() override {
        // Still particles at the emitting sprite, all at once.
        WriteAsset("emitters/still.oem", R"(<e><particles max="5"/><lifetime particle="0.25"/></e>)");
    }
    void SetUp() override {
        EmitterFixture::SetUp();
        probeIndex_ = RegisterParticleModifier(
            "probe", [](Layer* owner, Sprite* sprite, const std::string& control, const XmlNode* element) {
                return new Probe(owner, sprite, control, element);
            });
    }
    void TearDown() override {
        ParticleModifierFactoryTable().erase("probe");
        EmitterFixture::TearDown();
    }
    // A probe on a sprite at the emitting sprite's position, with the attributes given.
    Probe* AddProbe(Sprite* on, const char* attributes = "") {
        std::string text = std::string("<attach_modifier ") + attributes + "/>";
        texts_.push_back(text);
        XmlNode* e = ParseXmlDocument("m", nullptr, texts_.back().data(), texts_.back().size());
        AttachedObject* o = AttachModifierToSprite(layer_.get(), on, "probe", "probe", control_, e);
        return static_cast<Probe*>(GetParticleModifier(o));
    }

    int32_t probeIndex_ = -1;
    std::string control_;
    std::list<std::string> texts_;
};

TEST_F(ParticleModifierTest, RegistrationAndUnknownKinds) {
    EXPECT_EQ(probeIndex_, int32_t(ParticleModifierFactoryTable().size()) - 1);
    // Registered again: replaced, the same count.
    EXPECT_EQ(RegisterParticleModifier("probe", ParticleModifierFactoryTable()["probe"]), probeIndex_);
    EXPECT_EQ(AttachModifierToSprite(layer_.get(), display_, "nonesuch", "m", "", nullptr), nullptr);
    EXPECT_EQ(display_->GetAttachedObjectCount(), 0u);
    EXPECT_EQ(LogCount("Warning: modifier m not attached: unknown kind nonesuch"), 1);
}

TEST_F(ParticleModifierTest, ShapeTable) {
    // The modifier sprite at (300, 300), drawn doubled and turned a quarter.
    display_->SetPosition(FloatPoint(300.0f, 300.0f));
    display_->SetScale(2.0f);
    display_->SetAngle(CV50::kHalfPi);
    BeginDraw();
    display_->Draw();
    struct Row {
        const char* attributes;
        FloatPoint in;
        FloatPoint out;
    } rows[] = {
        // Default: a circle of 80 in the sprite's frame, so 160 layer pixels.
        {"", {300.0f, 455.0f}, {300.0f, 465.0f}},
        {R"(shape="circle" radius="10")", {319.0f, 300.0f}, {321.0f, 300.0f}},
        // Half extents 30 x 5, turned: the width runs down the layer.
        {R"(shape="rect" width="30" height="5")", {300.0f, 359.0f}, {359.0f, 300.0f}},
        {R"(shape="bounds")", {300.0f, 339.0f}, {339.0f, 300.0f}},
        {R"(shape="point")", {300.0f, 300.0f}, {300.0f, 300.0f}},
        {R"(shape="e")", {300.0f, 300.0f}, {300.0f, 300.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        Probe* probe = AddProbe(display_, row.attributes);
        ASSERT_NE(probe, nullptr);
        const bool never = std::string(row.attributes).find("shape=\"") != std::string::npos &&
                           (row.attributes[7] == 'p' || row.attributes[7] == 'e');
        EXPECT_EQ(probe->Inside(row.in), !never);
        EXPECT_FALSE(probe->Inside(row.out));
        display_->DetachByName("probe");
    }
}

TEST_F(ParticleModifierTest, AControlSpriteGivesRadiusAngleAndTheTestFrame) {
    auto* wheel = new test::Plate(IntRect{-20, 20, -10, 10}, nullptr);  // 40 wide
    wheel->SetScale(1.5f);
    wheel->SetAngle(0.75f);
    wheel->SetPosition(FloatPoint(500.0f, 500.0f));
    display_->AttachChildSprite(wheel, "wheel", false);
    control_ = "wheel";
    Probe* probe = AddProbe(display_, R"(test_control="1" shape="circle" radius="10")");
    // Before its first update the modifier tests around its own sprite.
    EXPECT_EQ(probe->GetTestSprite(), display_);
    EXPECT_TRUE(probe->Inside(display_->GetPosition()));
    display_->Update();
    EXPECT_FLOAT_EQ(probe->GetRadius(), 30.0f);
    EXPECT_FLOAT_EQ(probe->GetAngle(), 0.75f);
    EXPECT_EQ(probe->GetTestSprite(), wheel);
    const FloatPoint at = wheel->GetPosition();
    EXPECT_TRUE(probe->Inside(FloatPoint(at.x + 5.0f, at.y)));
    EXPECT_FALSE(probe->Inside(FloatPoint(at.x + 15.0f, at.y)));

    control_ = "nobody";
    Probe* plain = AddProbe(display_);
    display_->Update();
    EXPECT_FLOAT_EQ(plain->GetRadius(), 80.0f);
    EXPECT_FLOAT_EQ(plain->GetAngle(), 0.0f);
    EXPECT_EQ(plain->GetTestSprite(), display_);
}

TEST_F(ParticleModifierTest, AParticleIsNewOnceAndTwoEmittersCountTheirOwn) {
    display_->SetPosition(emitting_->GetPosition());
    Probe* probe = AddProbe(display_);
    EmitterInstance* in = Attach("still");
    ASSERT_NE(BindModifierSprite(emitting_, display_, "bound"), nullptr);
    // A second emitter on another sprite at the same place, bound to the same modifier.
    test::Plate* other = AddPlate(emitting_->GetPosition());
    AttachedObject* second =
        AttachEmitterToSprite(in->definition, layer_.get(), other, "", "second", true, display_, 0, 0, "", true, 0.0f);
    ASSERT_NE(second, nullptr);
    BindModifierSprite(other, display_, "bound");
    auto frame = [&](uint32_t t) {
        Tick(t);
        display_->Update();
        emitting_->Update();
        other->Update();
    };
    frame(10);
    frame(20);  // five born in each emitter
    frame(30);  // each seen once, in its own array
    EXPECT_EQ(probe->entered, 10);
    frame(100);
    frame(200);
    EXPECT_EQ(probe->entered, 10);
    // Each slot is freed at 250 ms and refilled in the same walk, inside: not new.
    frame(290);
    frame(300);
    frame(310);
    EXPECT_EQ(in->LiveCount(), 5u);
    EXPECT_EQ(probe->entered, 10);
}

TEST_F(ParticleModifierTest, QueuedListsRunAfterTheUpdateAtTheParticle) {
    display_->SetPosition(emitting_->GetPosition());
    Probe* probe = AddProbe(display_);
    int runs = 0;
    FloatPoint seenAt;
    probe->list = MakeSingleActionList(new Call([&] {
        ++runs;
        seenAt = display_->GetPosition();
    }));
    Attach("still");
    BindModifierSprite(emitting_, display_, "bound");
    Step(10);
    Step(20);
    Step(30);
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(probe->QueuedCount(), 0u);
    EXPECT_FLOAT_EQ(seenAt.x, emitting_->GetPosition().x);
}

// A list may end the emitter that ran it; nothing of the instance is touched after.
TEST_F(ParticleModifierTest, AQueuedListMayDetachTheEmitter) {
    auto* modifierSprite = AddPlate(emitting_->GetPosition());
    Probe* probe = AddProbe(modifierSprite);
    int runs = 0;
    probe->list = MakeSingleActionList(new Call([&] {
        ++runs;
        emitting_->DetachByName("emitter");
    }));
    Attach("still");
    BindModifierSprite(emitting_, modifierSprite, "bound");
    Step(10);
    Step(20);
    Step(30);
    EXPECT_EQ(runs, 5);                                  // every queued list ran
    EXPECT_EQ(emitting_->GetAttachedObjectCount(), 1u);  // the bound record only
    Step(40);
}

TEST_F(ParticleModifierTest, TheModifierOrDisplaySpriteDiesWhileBound) {
    auto* modifierSprite = AddPlate(emitting_->GetPosition());
    AddProbe(modifierSprite);
    Attach("still");
    BindModifierSprite(emitting_, modifierSprite, "bound");
    Step(10);
    Step(20);
    layer_->RemoveSprite(modifierSprite);
    delete modifierSprite;
    layer_->RemoveSprite(display_);
    delete display_;
    display_ = nullptr;
    Step(30);
    BeginDraw();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 1u);  // the sprite's own quad; the particles have no display
    EXPECT_EQ(GetBoundModifierSprite(emitting_->FindAttachedObject("bound")), nullptr);
}

}  // namespace
}  // namespace orvel
