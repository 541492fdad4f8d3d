#pragma once
// Engine threads: the small per-thread index that text buffers and mutexes record.

namespace CV50 {

// The calling thread's engine index; 0 for a thread that never registered.
int GetThreadIndex();
// Gives the calling thread the next index (0 for the first caller, then 1, 2, ...).
int RegisterThreadIndex();

}  // namespace CV50
