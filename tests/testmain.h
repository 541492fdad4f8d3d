#pragma once
// What every test program does before its tests run: the main thread is engine
// thread 0, as it is in the program, and the GL libraries are held for the
// leak checker. Call first thing in main.

#include <dlfcn.h>

#include <cstdlib>

#include "engine/foundation/thread.h"

namespace CV50::test {

inline void PrepareTestProcess() {
    RegisterThreadIndex();
    // llvmpipe's rasteriser threads can still be running when LeakSanitizer stops the
    // world at exit, which crashes its tracer; the tests' small targets need no threads.
    setenv("LP_NUM_THREADS", "0", 0);
    // Mesa's drivers keep some allocations until exit and are unloaded when the last GL
    // context goes; pinning them keeps their names in leak reports, where the suppression
    // file (tests/lsan.supp) can match them.
    const char* libs[] = {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
    for (const char* lib : libs) dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

}  // namespace CV50::test
