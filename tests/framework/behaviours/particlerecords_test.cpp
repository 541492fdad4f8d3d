// The emitter's particle records: a sized array is all free, and a freed
// record taken again keeps the fields the emission does not write.
#include "framework/behaviours/particlerecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

TEST(ParticleRecords, DefaultsAreZeroSoASizedArrayIsAllFree) {
    const PhysicsParticle p;
    EXPECT_EQ(p.age, 0u);
    EXPECT_EQ(p.display, nullptr);
    EXPECT_EQ(p.nextDisplay, nullptr);
    EXPECT_EQ(p.changeDuration + p.changeElapsed, 0u);
    for (float v : {p.auxiliary1.x, p.auxiliary1.y, p.position.x, p.position.y, p.angle, p.turn, p.physics0,
                    p.physics1.x, p.physics2.y, p.physics3, p.physics4.x, p.physics5, p.physics6})
        EXPECT_EQ(v, 0.0f);
    const ChangingParticle c;
    EXPECT_EQ(c.age, 0u);
    for (float v : {c.auxiliary1.x, c.position.y, c.auxiliary2.x, c.velocity.y}) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(c.display, nullptr);
    EXPECT_EQ(c.changeDuration + c.changeElapsed, 0u);

    std::vector<ChangingParticle> changing;
    AppendFreeParticles(changing, 40);
    std::vector<PhysicsParticle> physics;
    AppendFreeParticles(physics, 7);
    ASSERT_EQ(changing.size(), 40u);
    ASSERT_EQ(physics.size(), 7u);
    for (const auto& r : changing) EXPECT_TRUE(r.IsFree());
    for (const auto& r : physics) EXPECT_TRUE(r.IsFree());
    EXPECT_EQ(FindFreeParticle(changing), &changing[0]);
}

TEST(ParticleRecords, AFreedRecordIsReusedWithItsUnwrittenFields) {
    std::vector<ChangingParticle> records;
    AppendFreeParticles(records, 3);
    for (auto& r : records) {
        r.age = 10;
        r.lifetime = 500;
        r.spin = 4.5f;
        r.endColour = 0xFF00FF00u;
        r.position.Set(3.0f, 4.0f);
    }
    records[1].age = 0;  // freed by the update
    ChangingParticle* slot = FindFreeParticle(records);
    ASSERT_EQ(slot, &records[1]);
    // The emission writes some fields only.
    slot->age = 1;
    slot->position.Set(7.0f, 8.0f);
    slot->startColour = 0xFFFFFFFFu;
    EXPECT_EQ(slot->lifetime, 500u);
    EXPECT_EQ(slot->spin, 4.5f);
    EXPECT_EQ(slot->endColour, 0xFF00FF00u);
    EXPECT_EQ(slot->position.x, 7.0f);
    EXPECT_EQ(FindFreeParticle(records), nullptr);
}

}  // namespace
}  // namespace orvel
