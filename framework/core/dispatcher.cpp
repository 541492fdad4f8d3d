// The deferred event queue.
#include "framework/core/event.h"

#include "engine/foundation/log.h"
#include "framework/core/frameworkstate.h"

namespace orvel {

void detail::LogRefusedSubscribe() {
    CV50::DebugLog("Warning: an event handler subscribed while its event fires is not added");
}

Dispatcher& Dispatcher::Instance() {
    static Dispatcher dispatcher;
    return dispatcher;
}

Dispatcher::~Dispatcher() { DropAll(); }

void* Dispatcher::AllocateArgs(size_t n, bool* onHeap) {
    size_t size = (n + kArgAlign - 1) / kArgAlign * kArgAlign;
    if (position_ + size <= kArgBufferSize) {
        void* where = buffers_[write_] + position_;
        position_ += size;
        *onHeap = false;
        return where;
    }
    if (!overflowLogged_) {
        CV50::DebugLog(CV50::FormatArgs("Warning: posted events passed the %d-byte argument buffer; the rest wait in "
                                        "heap blocks until the next dispatch",
                                        static_cast<int>(kArgBufferSize)));
        overflowLogged_ = true;
    }
    *onHeap = true;
    return ::operator new(size);
}

void Dispatcher::Enqueue(const StoredCall& call) { queues_[write_].push_back(call); }

std::vector<Dispatcher::StoredCall>& Dispatcher::SwapBuffers() {
    int run = write_;
    write_ = 1 - write_;
    position_ = 0;
    overflowLogged_ = false;
    return queues_[run];
}

void Dispatcher::ProcessQueue() {
    if (processing_) {
        // A nested dispatch would swap back onto the queue being run.
        CV50::DebugLog("Warning: Dispatcher::ProcessQueue called from an event handler is ignored");
        return;
    }
    if (queues_[write_].empty()) return;
    std::vector<StoredCall>& run = SwapBuffers();
    processing_ = true;
    // Indexes, not iterators: the run queue does not grow, but stay safe if it did.
    for (size_t i = 0; i < run.size(); ++i) {
        StoredCall call = run[i];
        if (!IsFrameworkExiting()) call.fire(call.record);
        Destroy(call);
    }
    run.clear();
    processing_ = false;
}

void Dispatcher::Destroy(const StoredCall& call) {
    call.destroy(call.record);
    if (call.onHeap) ::operator delete(call.record);
}

void Dispatcher::DropQueue(std::vector<StoredCall>& queue) {
    for (const StoredCall& call : queue) Destroy(call);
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
    position_ = 0;
    overflowLogged_ = false;
}

}  // namespace orvel
