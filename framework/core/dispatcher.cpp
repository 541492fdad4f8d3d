// The deferred event queue.
#include "framework/core/dispatcher.h"

#include <algorithm>

#include "engine/foundation/log.h"
#include "framework/core/frameworkstate.h"

namespace orvel {

Dispatcher& Dispatcher::Instance() {
    static Dispatcher dispatcher;
    return dispatcher;
}

Dispatcher::~Dispatcher() { DropAll(); }

Dispatcher::Dispatcher() : base_(args_[0].fixed) {}

void* Dispatcher::AllocateOverflow(size_t size) {
    if (!overflowLogged_) {
        CV50::DebugLog(
            CV50::FormatArgs("Warning: posted events passed the 16384-byte argument buffer before one dispatch; the "
                             "rest go to overflow blocks"));
        overflowLogged_ = true;
    }
    ArgSide& side = args_[write_];
    // Blocks past the current one hold no record of this pass: reuse or replace them.
    ++block_;
    if (block_ > side.overflow.size()) side.overflow.emplace_back();
    Block& block = side.overflow[block_ - 1];
    if (block.size < size) {
        block.size = std::max(size, kArgBufferSize);
        block.bytes = std::make_unique<std::max_align_t[]>(block.size / sizeof(std::max_align_t));
    }
    base_ = reinterpret_cast<unsigned char*>(block.bytes.get());
    capacity_ = block.size;
    position_ = size;
    return base_;
}

void Dispatcher::RewindArgs() {
    block_ = 0;
    base_ = args_[write_].fixed;
    capacity_ = kArgBufferSize;
    position_ = 0;
    overflowLogged_ = false;
}

std::vector<Dispatcher::StoredCall>& Dispatcher::SwapBuffers() {
    int run = write_;
    write_ = 1 - write_;
    RewindArgs();
    return queues_[run];
}

void Dispatcher::ProcessQueue() {
    if (processing_) {
        // A nested dispatch would swap back onto the queue being run.
        CV50::DebugLog(CV50::FormatArgs("Warning: Dispatcher::ProcessQueue called from an event handler is ignored"));
        return;
    }
    if (queues_[write_].empty()) return;
    std::vector<StoredCall>& run = SwapBuffers();
    processing_ = true;
    // Indexes, not iterators: the run queue does not grow, but stay safe if it did.
    for (size_t i = 0; i < run.size(); ++i) {
        StoredCall call = run[i];
        if (!IsFrameworkExiting()) call.fire(call.record);
        if (call.destroy) call.destroy(call.record);
    }
    run.clear();
    processing_ = false;
}

void Dispatcher::DropQueue(std::vector<StoredCall>& queue) {
    for (const StoredCall& call : queue) {
        if (call.destroy) call.destroy(call.record);
    }
    queue.clear();
}

void Dispatcher::DropAll() {
    if (processing_) {
        // The run queue is destroyed record by record by the running dispatch.
        DropQueue(queues_[write_]);
    } else {
        DropQueue(queues_[0]);
        DropQueue(queues_[1]);
    }
    RewindArgs();
}

}  // namespace orvel
