#pragma once
// The deferred event queue (Dispatcher) and the two dispatch policy tags the
// event records name (event.h). Main thread only.

#include <cstddef>
#include <memory>
#include <vector>

namespace orvel {

// Policy tag: the fire calls a copy of the table; changes made during it apply to later fires.
class SafeDispatcher {};

// The deferred event queue: two call queues and two argument buffers, swapped
// at each ProcessQueue that finds posted calls. Also the policy tag of events
// that fire on their live table.
class Dispatcher {
public:
    static constexpr size_t kArgBufferSize = 16384;
    static constexpr size_t kArgAlign = alignof(std::max_align_t);

    // A posted record and the two operations on it; the record is destroyed
    // after its call, or when dropped (destroy is null for trivial records).
    struct StoredCall {
        void (*fire)(void* record);
        void (*destroy)(void* record);
        void* record;
    };

    static Dispatcher& Instance();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // n bytes for a posted record from the current argument buffer. Past its
    // 16384 bytes the records go on in overflow blocks of the same side, kept
    // for later dispatches, so posting order and delivery order stay one.
    void* AllocateArgs(size_t n) {
        size_t size = (n + kArgAlign - 1) / kArgAlign * kArgAlign;
        if (position_ + size > capacity_) return AllocateOverflow(size);
        void* where = base_ + position_;
        position_ += size;
        return where;
    }
    void Enqueue(const StoredCall& call) { queues_[write_].push_back(call); }
    // Switches the write side; returns the queue to run.
    std::vector<StoredCall>& SwapBuffers();
    // Fires every call posted since the last dispatch, in posting order; once the
    // framework is exiting the calls are dropped instead.
    void ProcessQueue();
    // Destroys every stored record of both sides without calling it.
    void DropAll();

    size_t PendingCount() const { return queues_[write_].size(); }
    int WriteSide() const { return write_; }

private:
    struct Block {
        std::unique_ptr<std::max_align_t[]> bytes;
        size_t size = 0;
    };
    struct ArgSide {
        alignas(kArgAlign) unsigned char fixed[kArgBufferSize];
        std::vector<Block> overflow;
    };

    Dispatcher();
    void* AllocateOverflow(size_t size);
    // Writing starts again at the start of the write side's fixed buffer.
    void RewindArgs();
    static void DropQueue(std::vector<StoredCall>& queue);

    std::vector<StoredCall> queues_[2];
    ArgSide args_[2];
    int write_ = 0;
    size_t block_ = 0;     // 0: the fixed buffer; i: overflow block i - 1
    unsigned char* base_;  // that block
    size_t capacity_ = kArgBufferSize;
    size_t position_ = 0;  // its next free byte
    bool overflowLogged_ = false;
    bool processing_ = false;
};

}  // namespace orvel
