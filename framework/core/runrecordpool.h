#pragma once
// RunRecordPool: fixed-size blocks for the per-run records of one action class.
// The first record taken grows the pool by 32 blocks; blocks go back to the
// pool when a run ends and the memory goes back to the heap at exit.

#include <boost/pool/pool.hpp>
#include <new>
#include <utility>

#include "engine/foundation/log.h"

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
            CV50::DebugLog("ERROR: no memory for a run record");
            return nullptr;
        }
        ++live_;
        return new (block) T(std::forward<Args>(args)...);
    }
    void Give(T* record) {
        if (!record) return;
        record->~T();
        pool_.free(record);
        --live_;
    }

    size_t LiveCount() const { return live_; }
    bool Owns(const T* record) const { return pool_.is_from(const_cast<T*>(record)); }

private:
    boost::pool<> pool_;
    size_t live_ = 0;
};

}  // namespace orvel
