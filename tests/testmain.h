#pragma once
// What every test program does before its tests run: the main thread is engine
// thread 0, as it is in the program, and the GL libraries are held for the
// leak checker. Call first thing in main; RunAllTests in place of RUN_ALL_TESTS.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "engine/foundation/thread.h"
#include "tests/skip.h"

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

// With HV_NO_SKIP set (make test), a skipped test fails the run: a test that
// quietly skips for want of a display or a program checks nothing while CI stays
// green. A test that truly cannot run somewhere says so with kCannotRunHere.
class TSkipGuard : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult* result = info.result();
        if (!result->Skipped()) return;
        std::string why;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).skipped()) why = result->GetTestPartResult(i).message();
        if (why.find(kCannotRunHere) != std::string::npos) return;
        std::printf("ERROR: %s.%s was skipped (%s); make test allows no skip\n", info.test_suite_name(), info.name(),
                    why.c_str());
        failed_ = true;
    }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// Runs the tests after InitGoogleTest; a skip not allowed under HV_NO_SKIP makes the result 1.
inline int RunAllTests() {
    TSkipGuard* guard = nullptr;
    const char* noSkip = std::getenv("HV_NO_SKIP");
    if (noSkip != nullptr && *noSkip != '\0' && *noSkip != '0') {
        guard = new TSkipGuard;  // the listener list owns it
        testing::UnitTest::GetInstance()->listeners().Append(guard);
    }
    const int result = RUN_ALL_TESTS();
    return result != 0 || (guard != nullptr && guard->Failed()) ? 1 : 0;
}

}  // namespace CV50::test
