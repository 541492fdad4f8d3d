/*
 * Checks a seeded random generator, the helpers that turn its 32-bit words into ranges and floats,
 * and GUID creation. Sequence tests seed a TRandom, draw words and compare them with known or
 * repeated draws. Range tests lean on the built-in seed, so their statistics come out the same on
 * each run.
 */
#include "engine/foundation/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace CV50 {
namespace {

TEST(RandomTest, MatchesTheReferenceGeneratorsPublishedOutputs) {
    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
    TRandom random;
    random.SeedByArray(key, 4);
    for (uint32_t want : expected) EXPECT_EQ(random.NextUInt32(), want);
}

std::vector<uint32_t> Draw(TRandom& random, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(random.NextUInt32());
    return out;
}

TEST(RandomTest, SameSeedSameSequenceAndReseedingRestarts) {
    const uint32_t key[] = {7, 8, 9};
    TRandom a, b;
    // The Mersenne Twister makes its words in blocks of 624, so 700 draws force a second block.
    EXPECT_EQ(Draw(a, 700), Draw(b, 700)) << "the built-in seed is fixed (and crosses a twist)";
    a.SeedByArray(key, 3);
    std::vector<uint32_t> first = Draw(a, 10);
    a.SeedByArray(key, 3);
    EXPECT_EQ(Draw(a, 10), first);
    const uint32_t other[] = {7, 8, 10};
    b.SeedByArray(other, 3);
    EXPECT_NE(Draw(b, 10), first);
}

TEST(RandomTest, EmptySeedArraySeedsLikeASingleZeroWord) {
    const uint32_t zero[] = {0};
    TRandom reference;
    reference.SeedByArray(zero, 1);
    std::vector<uint32_t> want = Draw(reference, 5);
    TRandom fromNull, fromEmpty;
    // A null pointer must win over the count of 4, and a count of 0 over a valid pointer.
    fromNull.SeedByArray(nullptr, 4);
    fromEmpty.SeedByArray(zero, 0);
    EXPECT_EQ(Draw(fromNull, 5), want);
    EXPECT_EQ(Draw(fromEmpty, 5), want);
}

TEST(RandomTest, NextDoubleStaysInTheUnitInterval) {
    TRandom random;
    for (int i = 0; i < 10000; ++i) {
        double d = random.NextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
}

TEST(RandomTest, RandRangeStaysInRange) {
    struct Case {
        int low, high;
    };
    // The widest case spans 2^32 values, one more than a uint32_t can hold, and {3, 3} leaves a
    // single value.
    const Case cases[] = {{3, 3}, {1, 6}, {-5, 5}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX}};
    TRandom random;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        for (int i = 0; i < 2000; ++i) {
            int v = RandRange(random, c.low, c.high);
            ASSERT_GE(v, c.low);
            ASSERT_LE(v, c.high);
        }
    }
}

TEST(RandomTest, RandRangeOfTwoValuesIsEven) {
    TRandom random;
    int ones = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) ones += RandRange(random, 0, 1);
    // The margin is 400 around 10000. One standard deviation is about 71, so a fair generator
    // stays well within it.
    EXPECT_NEAR(ones, n / 2, n / 50);
}

TEST(RandomTest, UnitFloatStaysBelowOne) {
    struct Case {
        uint32_t word;
        float low, high;  // the result lies in [low, high]
    };
    // This is 1 - 2^-24, the largest float below 1.
    const float justBelowOne = 0.99999994f;
    const Case cases[] = {
        {0u, 0.0f, 0.0f},
        {0x80000000u, 0.5f, 0.5f},
        {0xFFFFFF00u, 0.9999999f, justBelowOne},
        {0xFFFFFFC0u, 0.9999999f, justBelowOne},  // rounds to 1.0f as a plain float conversion
        {0xFFFFFFFFu, 0.9999999f, justBelowOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        float f = UnitFloatFromWord(c.word);
        EXPECT_GE(f, c.low);
        EXPECT_LE(f, c.high);
        EXPECT_LT(f, 1.0f);
    }
    TRandom random;
    for (int i = 0; i < 10000; ++i) ASSERT_LT(RandFloat(random), 1.0f);
}

TEST(GuidTest, FreshVersionFourGuids) {
    uint8_t a[16], b[16];
    ASSERT_TRUE(CreateGuid(a));
    ASSERT_TRUE(CreateGuid(b));
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    for (const uint8_t* g : {a, b}) {
        // The high half of byte 6 holds the version, and the top two bits of byte 8 are 10 for the
        // standard variant.
        EXPECT_EQ(g[6] >> 4, 4);
        EXPECT_EQ(g[8] & 0xC0, 0x80);
    }
}

}  // namespace
}  // namespace CV50
