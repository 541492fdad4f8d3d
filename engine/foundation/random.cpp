/*
 * Produces repeatable pseudo-random numbers from a state of 624 words, and separately draws GUIDs
 * straight from the system. Seeding fills the state and marks it used up, so the first draw runs
 * Twist, which renews the whole state in place; NextUInt32 then hands out one scrambled word per
 * call until the next Twist. The other draws are built on NextUInt32, so their number and order
 * decide what every later draw from the same TRandom gives. CreateGuid shares nothing with that
 * state.
 */
#include "engine/foundation/random.h"

#include <errno.h>
#include <sys/random.h>

#include <cmath>
#include <cstring>

namespace CV50 {

namespace {
constexpr int kN = TRandom::kStateSize;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908b0dfu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;

const uint32_t kDefaultSeed[4] = {0x48564531u, 0x2f7a9c3du, 0x6b1e0f52u, 0x9d3c4a87u};
}  // namespace

TRandom::TRandom() { SeedByArray(kDefaultSeed, 4); }

void TRandom::SeedBySingle(uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < kN; ++i)
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
    index_ = kN;
}

void TRandom::SeedByArray(const uint32_t* key, int count) {
    static const uint32_t kZero = 0;
    if (key == nullptr || count <= 0) {
        key = &kZero;
        count = 1;
    }
    SeedBySingle(19650218u);
    int i = 1;
    int j = 0;
    // Runs for the longer of state and key, so a short key is repeated and a long one is used to
    // its last word; i and j wrap independently.
    for (int k = kN > count ? kN : count; k > 0; --k) {
        state_[i] =
            (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= kN) {
            state_[0] = state_[kN - 1];
            i = 1;
        }
        if (j >= count) j = 0;
    }
    for (int k = kN - 1; k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
        ++i;
        if (i >= kN) {
            state_[0] = state_[kN - 1];
            i = 1;
        }
    }
    state_[0] = 0x80000000u;  // non-zero initial array
}

void TRandom::Twist() {
    static const uint32_t kMag01[2] = {0u, kMatrixA};
    int kk = 0;
    uint32_t y;
    for (; kk < kN - kM; ++kk) {
        y = (state_[kk] & kUpperMask) | (state_[kk + 1] & kLowerMask);
        state_[kk] = state_[kk + kM] ^ (y >> 1) ^ kMag01[y & 1u];
    }
    // kk + kM would pass the end here, so the index wraps back by kN: kk = 227 reads word 0. Those
    // words were already renewed by the loop above, so the order of the two loops matters.
    for (; kk < kN - 1; ++kk) {
        y = (state_[kk] & kUpperMask) | (state_[kk + 1] & kLowerMask);
        state_[kk] = state_[kk + (kM - kN)] ^ (y >> 1) ^ kMag01[y & 1u];
    }
    y = (state_[kN - 1] & kUpperMask) | (state_[0] & kLowerMask);
    state_[kN - 1] = state_[kM - 1] ^ (y >> 1) ^ kMag01[y & 1u];
    index_ = 0;
}

uint32_t TRandom::NextUInt32() {
    if (index_ >= kN) {
        if (index_ == kN + 1) SeedBySingle(5489u);
        Twist();
    }
    uint32_t y = state_[index_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
}

double TRandom::NextDouble() {
    uint32_t a = NextUInt32() >> 5;
    uint32_t b = NextUInt32() >> 6;
    // 27 bits and 26 bits join into one 53-bit integer (67108864 is 2^26), which is divided by
    // 2^53 and so stays below 1.
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

int RandRange(TRandom& random, int low, int high) {
    // Needs low <= high. For 1 to 6 the span is 6, and a draw of 0.5 gives 1 + 3 = 4. Each call
    // uses up two 32-bit outputs.
    int64_t span = static_cast<int64_t>(high) - low + 1;
    return static_cast<int>(low + static_cast<int64_t>(random.NextDouble() * static_cast<double>(span)));
}

float UnitFloatFromWord(uint32_t word) {
    double value = word * 2.3283063671497593e-10;
    float result = static_cast<float>(value);
    // The largest words round up to 1.0f; keep them just below.
    if (result >= 1.0f) result = std::nextafter(1.0f, 0.0f);
    return result;
}

float RandFloat(TRandom& random) { return UnitFloatFromWord(random.NextUInt32()); }

bool CreateGuid(uint8_t guid[16]) {
    size_t filled = 0;
    while (filled < 16) {
        // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from what is already filled.
        ssize_t got = getrandom(guid + filled, 16 - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::memset(guid, 0, 16);
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0f) | 0x40);  // version 4
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3f) | 0x80);  // variant 1
    return true;
}

}  // namespace CV50
