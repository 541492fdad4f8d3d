// The emitter's particle records: a sized array is all free, a freed record
// taken again keeps the fields the emission does not write, and a display
// index reads null once its sprite is gone.
#include "framework/behaviours/particlerecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

TEST(ParticleRecords, ASizedArrayIsAllFreeAndAFreedRecordKeepsItsUnwrittenFields) {
    std::vector<DisplayParticle> records;
    AppendFreeParticles(records, 3);
    std::vector<PhysicsParticle> physics;
    AppendFreeParticles(physics, 7);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : physics) {
        EXPECT_TRUE(r.IsFree());
        EXPECT_EQ(r.contactFraction, 2.0f);  // no contact
    }
    EXPECT_EQ(FindFreeParticle(records), &records[0]);
    for (auto& r : records) {
        r.age = 10;
        r.lifetime = 500;
        r.spin = 4.5f;
        r.endColor = 0xFF00FF00u;
    }
    records[1].age = 0;  // freed by the update
    DisplayParticle* slot = FindFreeParticle(records);
    ASSERT_EQ(slot, &records[1]);
    slot->age = 1;
    EXPECT_EQ(slot->lifetime, 500u);
    EXPECT_EQ(slot->endColor, 0xFF00FF00u);
    EXPECT_EQ(FindFreeParticle(records), nullptr);
}

TEST(ParticleRecords, DisplayIndicesReadNullOnceTheirSpriteIsGone) {
    ParticleDisplays displays;
    EXPECT_EQ(displays.Add(nullptr), 0u);
    auto* a = new Sprite();
    Sprite b;
    EXPECT_EQ(displays.Add(a), 1u);
    EXPECT_EQ(displays.Add(&b), 2u);
    EXPECT_EQ(displays.Add(a), 1u);  // known sprites keep their index
    EXPECT_EQ(displays.Get(1), a);
    delete a;
    EXPECT_EQ(displays.Get(1), nullptr);
    EXPECT_EQ(displays.Get(0), nullptr);
    EXPECT_EQ(displays.Get(99), nullptr);
    EXPECT_EQ(displays.Get(2), &b);
}

TEST(ParticleRecords, HeadingsTurnClockwiseFromUp) {
    const FloatPoint right = RotatePoint(FloatPoint(0.0f, -1.0f), CV50::kHalfPi);
    EXPECT_NEAR(right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(right.y, 0.0f, 1e-6f);
    EXPECT_NEAR(PointAngle(FloatPoint(1.0f, 0.0f)), CV50::kHalfPi, 1e-6f);
    EXPECT_NEAR(PointAngle(FloatPoint(-1.0f, 0.0f)), 3.0f * CV50::kHalfPi, 1e-5f);
    EXPECT_EQ(PointAngle(FloatPoint(0.0f, -1.0f)), 0.0f);
}

}  // namespace
}  // namespace orvel
