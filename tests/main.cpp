// Test entry point.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "tests/skip.h"
#include "tests/testmain.h"

namespace {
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
    CV50::test::PrepareTestProcess();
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
