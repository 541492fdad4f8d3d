#pragma once
// The engine's pseudo-random generator (MT19937, bit for bit the reference
// generator), the draws the scripts use, and fresh GUIDs from the system.

#include <cstdint>

namespace CV50 {

class TRandom {
public:
    static constexpr int kStateSize = 624;

    // Seeded with a fixed built-in array, so a fresh generator always gives the same sequence.
    TRandom();

    // The reference seeding by an array. A null or empty array seeds as the
    // one-word array {0}. The next output twists the state.
    void SeedByArray(const uint32_t* key, int count);
    // The reference 32-bit output.
    uint32_t NextUInt32();
    // The reference real in [0, 1) with 53-bit resolution (two outputs).
    double NextDouble();

private:
    void SeedBySingle(uint32_t seed);
    void Twist();

    uint32_t state_[kStateSize];
    int index_ = kStateSize + 1;  // kStateSize + 1: not seeded; kStateSize: used up
};

// An integer in [low, high]: low + integer part of (NextDouble * (high - low + 1)).
// The span is computed in 64 bits, so the full int range works.
int RandRange(TRandom& random, int low, int high);
// A float in [0, 1) from one 32-bit output.
float RandFloat(TRandom& random);
// The float RandFloat makes of one 32-bit word: word * 2.3283063671497593e-10,
// computed in double and rounded down where float rounding would reach 1.
float UnitFloatFromWord(uint32_t word);

// Fills guid with a fresh random (version 4) GUID. False when the system
// gives no random bytes; guid is then all zero.
bool CreateGuid(uint8_t guid[16]);

}  // namespace CV50
