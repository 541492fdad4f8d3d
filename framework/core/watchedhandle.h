#pragma once
// WatchedHandle: a WeakHandle for a loop that asks after every step. Asking the
// registry of live objects is a hash lookup; a WatchedHandle asks it only after
// some tracked object died since its last answer. Main thread only, like the
// registry.

#include <cstdint>

#include "framework/core/tracked.h"

namespace orvel {

// How many tracked objects have been destroyed so far: while it reads the same,
// every object that was live still is. Read in place: walks ask it per step.
class TrackedDeaths {
public:
    static uint64_t Count() { return count_; }

private:
    friend class Tracked;
    static inline uint64_t count_ = 0;
};

template <typename T>
class WatchedHandle {
public:
    // As WeakHandle's: the target is live (or null) when the handle is made.
    explicit WatchedHandle(T* target) : handle_(target), target_(target), deaths_(TrackedDeaths::Count()) {}

    T* Get() {
        const uint64_t deaths = TrackedDeaths::Count();
        if (deaths != deaths_) {
            deaths_ = deaths;
            target_ = handle_.Get();
        }
        return target_;
    }

private:
    WeakHandle<T> handle_;
    T* target_;
    uint64_t deaths_;
};

}  // namespace orvel
