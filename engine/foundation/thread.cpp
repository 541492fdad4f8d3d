#include "engine/foundation/thread.h"

#include <atomic>

namespace CV50 {

namespace {
std::atomic<int> g_threadCounter{0};
thread_local int t_threadIndex = 0;
}  // namespace

int GetThreadIndex() { return t_threadIndex; }

int RegisterThreadIndex() {
    t_threadIndex = g_threadCounter.fetch_add(1);
    return t_threadIndex;
}

}  // namespace CV50
