// The block modifier on a screen loaded as the program loads it: the layer's
// edit file gives the wall sprites their points (a V, two triangles, none),
// and a physics emitter drops particles into the V with a force modifier
// for gravity, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "tests/framework/scene/scenefixture.h"

namespace orvel {
namespace {

class BlockTest : public test::SceneFixture {
protected:
    BlockTest() : SceneFixture("orvelblock") {}
    void WriteAssets() override {
        // The V's centre at (400, 400), its arms from (300, 300) and (500, 300) down to (400, 500).
        WriteAsset("walls/walls.orl", R"(<layer version="2">
<region name="wall" left="300" right="500" top="300" bottom="500"/>
<region name="rings" left="600" right="800" top="300" bottom="500"/>
<region name="bare" left="0" right="200" top="300" bottom="500"/>
<region name="spout" left="375" right="385" top="195" bottom="205"/></layer>)");
        WriteAsset("walls/walls.oed", R"(<edit>
<e name="wall"><p x="-100" y="-100"/><p x="0" y="100"/><p x="100" y="-100"/></e>
<e name="rings"><p x="-90" y="-50"/><p x="-10" y="-50"/><p x="-50" y="0"/><p x="-90" y="-50"/>
<p x="10" y="-50"/><p x="90" y="-50"/><p x="50" y="0"/><p x="10" y="-50"/></e></edit>)");
        WriteAsset("emitters/drop.oem", R"(<e><particles max="1" draw_on_top="0"/><physics inertia="1"/></e>)");
    }
    void SetUp() override {
        SceneFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        layer_ = new SceneLayer("walls");
        layer_->SetSize(1024, 768, nullptr);
        PushLayer(layer_);
        FramesUntilLoaded(layer_);
    }
    void TearDown() override {
        SceneFixture::TearDown();
        for (XmlDocumentId id : documents_) ReleaseXmlDocument(id);
    }
    ParticleModifier* Add(const char* sprite, const char* kind, const std::string& attributes) {
        texts_.push_back("<attach_modifier " + attributes + "/>");
        XmlDocumentId id = 0;
        XmlNode* e = ParseXmlDocument("m", nullptr, texts_.back().data(), texts_.back().size(), false, &id);
        documents_.push_back(id);
        return GetParticleModifier(AttachModifierToSprite(layer_, layer_->FindSprite(sprite), kind, kind, "", e));
    }
    // One particle of radius 4 moving from a to b (layer points).
    static PhysicsParticle Moving(FloatPoint a, FloatPoint b) {
        PhysicsParticle p;
        p.age = 10;
        p.previousPosition = a;
        p.position = b;
        p.radius = 4.0f;
        return p;
    }

    SceneLayer* layer_ = nullptr;
    std::list<std::string> texts_;
    std::vector<XmlDocumentId> documents_;
};

TEST_F(BlockTest, ContactsWithTheEditPointWalls) {
    ASSERT_EQ(layer_->FindSprite("wall")->GetEditPoints().size(), 3u);
    ParticleModifier* wall = Add("wall", "block", R"(decay="0.9" vertical_decay="0.5")");
    ParticleModifier* rings = Add("rings", "block", "");
    ParticleModifier* bare = Add("bare", "block", "");
    ASSERT_TRUE(wall && rings && bare);
    struct Row {
        const char* label;
        ParticleModifier* m;
        FloatPoint a, b;
        bool contact;
    } rows[] = {
        // The left arm runs y = 300 + 2 (x - 300): at x = 350 it is at 400.
        {"falls onto the left arm", wall, {350, 380}, {350, 420}, true},
        {"leaves through the left arm", wall, {350, 420}, {350, 380}, false},
        {"above the arm", wall, {350, 300}, {350, 340}, false},
        {"onto the right arm", wall, {450, 380}, {450, 420}, true},
        // The triangles' tops run at y = 350 from x 610 to 690 and 710 to 790.
        {"onto the first triangle", rings, {650, 330}, {650, 370}, true},
        {"onto the second triangle", rings, {750, 330}, {750, 370}, true},
        {"between the triangles: no joining segment", rings, {700, 330}, {700, 370}, false},
        {"no edit points", bare, {100, 330}, {100, 370}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<PhysicsParticle> records{Moving(row.a, row.b)};
        row.m->Collide(ParticleArray<PhysicsParticle>{records.data(), 1, nullptr, 1}, 0.016f, 0.95f);
        const PhysicsParticle& p = records[0];
        EXPECT_EQ(p.contactFraction < 1.0f, row.contact) << p.contactFraction;
        if (row.contact && row.m == wall) {
            EXPECT_FLOAT_EQ(p.contactFriction, 0.9f);
            EXPECT_FLOAT_EQ(p.contactBounce, 0.5f);
            // Up and out of the V, unit length.
            EXPECT_LT(p.contactNormal.y, 0.0f);
            EXPECT_NEAR(std::hypot(p.contactNormal.x, p.contactNormal.y), 1.0f, 1e-5f);
            // The contact: the particle's edge on the arm, its centre 4 off the line (x = 350 or 450).
            const float y = row.a.y + (row.b.y - row.a.y) * p.contactFraction;
            EXPECT_NEAR(400.0f - y, 4.0f * std::sqrt(5.0f), 0.01f);
        }
    }
}

// A particle dropped into the V comes back with half its normal speed, times
// the decay, and stays above the wall while it settles.
TEST_F(BlockTest, ADroppedParticleBouncesAndStaysInTheV) {
    Sprite* spout = layer_->FindSprite("spout");
    Sprite* wall = layer_->FindSprite("wall");
    ASSERT_NE(Add("wall", "force", R"(acceleration="-400")"), nullptr);
    ASSERT_NE(Add("wall", "block", R"(decay="0.95" vertical_decay="0.5")"), nullptr);
    SharedPtr<Emitter> drop = GetEmitterDefinition("drop");
    for (int i = 0; i < 50 && drop->Load(); ++i) Frames(1);
    ASSERT_EQ(drop->GetState(), Emitter::kLoaded);
    AttachedObject* o = AttachEmitterToSprite(drop, layer_, spout, "", "emitter", true, nullptr, 0, 0, "", true, 4.0f);
    EmitterInstance* in = GetEmitterInstance(o);
    ASSERT_NE(in, nullptr);
    BindModifierSprite(spout, wall, "bound");
    // The left arm: normal (2, -1) / sqrt 5.
    const FloatPoint n(2.0f / std::sqrt(5.0f), -1.0f / std::sqrt(5.0f));
    auto normalSpeed = [&] { return in->physics[0].velocity.x * n.x + in->physics[0].velocity.y * n.y; };
    auto wallY = [](float x) { return x < 400.0f ? 300.0f + 2.0f * (x - 300.0f) : 300.0f + 2.0f * (500.0f - x); };
    for (int i = 0; i < 10 && in->physics[0].IsFree(); ++i) Frames(1);
    float before = 0.0f;
    bool bounced = false;
    for (int frame = 0; frame < 300; ++frame) {
        const float last = normalSpeed();
        Frames(1);
        const PhysicsParticle& p = in->physics[0];
        ASSERT_FALSE(p.IsFree()) << frame;
        ASSERT_GE(p.position.x, 300.0f) << frame;
        ASSERT_LE(p.position.x, 500.0f) << frame;
        // In the vertex one contact a frame is resolved: the centre may dip under one arm, never by its radius.
        ASSERT_LE(p.position.y, wallY(p.position.x) + 4.0f) << frame << " at " << p.position.x;
        if (!bounced && last < -100.0f && normalSpeed() > 0.0f) {
            bounced = true;
            before = last;
            EXPECT_NEAR(normalSpeed() / -before, 0.5f * 0.95f, 0.03f) << frame;
        }
    }
    EXPECT_TRUE(bounced);
    // Settled low in the V.
    EXPECT_GT(in->physics[0].position.y, 450.0f);
}

}  // namespace
}  // namespace orvel
