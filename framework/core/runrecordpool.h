#pragma once
// RunRecordPool: fixed-size blocks for the per-run records of one action class.
// The first record taken grows the pool by 32 blocks; blocks go back to the
// pool when a run ends and the memory goes back to the heap at exit.

#include <boost/pool/pool.hpp>
#include <new>
#include <utility>

#include "engine/foundation/log.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HV_RUN_RECORD_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define HV_RUN_RECORD_POISON 1
#endif
#endif

namespace orvel {

template <typename T>
class RunRecordPool {
    // The pool's blocks are aligned for pointers only.
    static_assert(alignof(T) <= alignof(void*), "run records must not need more than pointer alignment");

public:
    static constexpr size_t kFirstGrowth = 32;

    RunRecordPool() : pool_(sizeof(T), kFirstGrowth) {}
    RunRecordPool(const RunRecordPool&) = delete;
    RunRecordPool& operator=(const RunRecordPool&) = delete;

    // A new record built from args; null, with a log line, only when the heap is exhausted.
    template <typename... Args>
    T* Take(Args&&... args) {
        void* block = pool_.malloc();
        if (!block) {
            CV50::DebugLog(CV50::FormatArgs("ERROR: no memory for a run record"));
            return nullptr;
        }
        ++live_;
        Unpoison(block);
        return new (block) T(std::forward<Args>(args)...);
    }
    void Give(T* record) {
        if (!record) return;
        record->~T();
        pool_.free(record);
        Poison(record);
        --live_;
    }

    size_t LiveCount() const { return live_; }
    bool Owns(const T* record) const { return pool_.is_from(const_cast<T*>(record)); }

private:
    // A given-back record reads as freed memory to AddressSanitizer; its first
    // word stays open, since the pool keeps its free list there.
    static void Poison([[maybe_unused]] void* block) {
#ifdef HV_RUN_RECORD_POISON
        if (sizeof(T) > sizeof(void*)) {
            ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), sizeof(T) - sizeof(void*));
        }
#endif
    }
    static void Unpoison([[maybe_unused]] void* block) {
#ifdef HV_RUN_RECORD_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(T));
#endif
    }

    boost::pool<> pool_;
    size_t live_ = 0;
};

}  // namespace orvel
