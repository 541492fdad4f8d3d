// Test entry point: the main thread is engine thread 0, as it is in the program.
#include <dlfcn.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/foundation/thread.h"

namespace {
// Mesa's drivers keep some allocations until exit and are unloaded when the last GL
// context goes; pinning them keeps their names in leak reports, where the suppression
// file (tests/lsan.supp) can match them.
void PinGlDrivers() {
    const char* libs[] = {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
    for (const char* lib : libs) dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
}  // namespace

int main(int argc, char** argv) {
    CV50::RegisterThreadIndex();
    // llvmpipe's rasteriser threads can still be running when LeakSanitizer stops the
    // world at exit, which crashes its tracer; the tests' small targets need no threads.
    setenv("LP_NUM_THREADS", "0", 0);
    PinGlDrivers();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
