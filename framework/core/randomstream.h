#pragma once
// Named pseudo-random streams: a Park-Miller generator whose product is taken
// in 32 bits before the modulus (that truncation is part of every stream's
// sequence). Streams live in a registry by name until EventShutdown.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace orvel {

class RandomStream {
public:
    // Seed 0 takes a seed from the C library generator seeded with the framework time.
    explicit RandomStream(uint32_t seed = 0);

    uint32_t Next();
    // Next / 2^31 in single precision: values of Next within 64 of 2^31 give exactly 1.0.
    float NextFloat();
    // A non-zero seed becomes the stream's seed; the state restarts from the seed either way.
    void Reseed(uint32_t seed);

    uint32_t Seed() const { return seed_; }
    uint32_t State() const { return state_; }
    // One step of the generator; never 0, which would be a fixed point.
    static uint32_t Step(uint32_t state);

private:
    uint32_t seed_;
    uint32_t state_;
};

// The stream of that name, created with seed 0 when absent; never null.
RandomStream* GetRandomStream(const CV50::TString& name);
RandomStream* DefaultRandomStream();
size_t RandomStreamCount();

// A callable source of random numbers over one stream, for shuffles.
class RandomStreamRef {
public:
    explicit RandomStreamRef(RandomStream* stream) : stream_(stream) {}
    uint32_t operator()() const { return stream_->Next(); }

private:
    RandomStream* stream_;
};

}  // namespace orvel
