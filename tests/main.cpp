// Test entry point: the main thread is engine thread 0, as it is in the program.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

#include "engine/foundation/thread.h"
#include "tests/skip.h"

namespace {
// Mesa's drivers keep some allocations until exit and are unloaded when the last GL
// context goes; pinning them keeps their names in leak reports, where the suppression
// file (tests/lsan.supp) can match them.
void PinGlDrivers() {
    const char* libs[] = {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
    for (const char* lib : libs) dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
// With HV_NO_SKIP set (make test), a skipped test fails the run: a test that
// quietly skips for want of a display or a program checks nothing while CI stays
// green. A test that truly cannot run somewhere says so with kCannotRunHere.
class SkipGuard : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult* result = info.result();
        if (!result->Skipped()) return;
        std::string why;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).skipped()) why = result->GetTestPartResult(i).message();
        if (why.find(CV50::test::kCannotRunHere) != std::string::npos) return;
        std::printf("ERROR: %s.%s was skipped (%s); make test allows no skip\n", info.test_suite_name(), info.name(),
                    why.c_str());
        failed = true;
    }
    bool failed = false;
};
}  // namespace

int main(int argc, char** argv) {
    CV50::RegisterThreadIndex();
    // llvmpipe's rasteriser threads can still be running when LeakSanitizer stops the
    // world at exit, which crashes its tracer; the tests' small targets need no threads.
    setenv("LP_NUM_THREADS", "0", 0);
    PinGlDrivers();
    testing::InitGoogleTest(&argc, argv);
    SkipGuard* guard = nullptr;
    const char* noSkip = std::getenv("HV_NO_SKIP");
    if (noSkip != nullptr && *noSkip != '\0' && *noSkip != '0') {
        guard = new SkipGuard;  // the listener list owns it
        testing::UnitTest::GetInstance()->listeners().Append(guard);
    }
    const int result = RUN_ALL_TESTS();
    return result != 0 || (guard != nullptr && guard->failed) ? 1 : 0;
}
