// Random streams.
#include "framework/core/randomstream.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"

namespace orvel {
namespace {

// The state whose next value is `value` (16807 is odd, so it has an inverse mod 2^32).
uint32_t StateBefore(uint32_t value) {
    uint32_t inverse = 16807u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 16807u * inverse;
    return value * inverse;
}

TEST(RandomStream, Sequences) {
    struct Row {
        const char* name;
        uint32_t seed;
        std::vector<uint32_t> values;
    };
    const Row rows[] = {
        // The product is truncated to 32 bits: exact Park-Miller gives 1622650073 third.
        {"seed 1", 1, {16807u, 282475249u, 1622647863u, 947787490u}},
        // These states step to 0, a fixed point; they give 1 instead and go on from there.
        {"first state stepping to 0", 868985321u, {1u, 16807u}},
        {"second state stepping to 0", 1737970642u, {1u, 16807u}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RandomStream stream(row.seed);
        for (uint32_t v : row.values) EXPECT_EQ(stream.Next(), v);
    }
    // Every other step is the plain truncated product.
    for (uint32_t s = 1; s < 4000000000u; s += 9973u * 13u) {
        uint32_t plain = (s * 16807u) % 0x7fffffffu;
        if (plain != 0) {
            ASSERT_EQ(RandomStream::Step(s), plain) << s;
        }
    }
}

TEST(RandomStream, NextFloatReachesOne) {
    RandomStream top(StateBefore(2147483584u));
    EXPECT_EQ(top.NextFloat(), 1.0f);
    RandomStream below(StateBefore(2147483520u));
    EXPECT_LT(below.NextFloat(), 1.0f);
}

TEST(RandomStream, ReseedRestartsFromTheSeed) {
    RandomStream stream(5);
    uint32_t first = stream.Next();
    stream.Next();
    stream.Reseed(0);
    EXPECT_EQ(stream.Seed(), 5u);
    EXPECT_EQ(stream.Next(), first);
    stream.Reseed(1);
    EXPECT_EQ(stream.Next(), 16807u);
}

TEST(RandomStream, SeedZeroNeverGivesStateZero) {
    for (uint32_t t : {0u, 1u, 12345u}) {
        SetFrameworkTimeSource(t == 0 ? nullptr : t == 1 ? +[]() -> uint32_t { return 1; }
                               : +[]() -> uint32_t { return 12345; });
        RandomStream stream(0);
        EXPECT_NE(stream.Seed(), 0u);
        EXPECT_NE(stream.State(), 0u);
    }
    SetFrameworkTimeSource(nullptr);
    EXPECT_EQ(RandomStream::Step(0), 1u);
}

TEST(RandomStream, RegistryByNameUntilShutdown) {
    RandomStream* a = GetRandomStream("cards");
    EXPECT_EQ(GetRandomStream("cards"), a);
    EXPECT_EQ(DefaultRandomStream(), GetRandomStream(""));
    EXPECT_GE(RandomStreamCount(), 2u);
    RandomStreamRef source(a);
    uint32_t expected = RandomStream::Step(a->State());
    EXPECT_EQ(source(), expected);
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(RandomStreamCount(), 0u);
}

}  // namespace
}  // namespace orvel
