// Test entry point.
#include <gtest/gtest.h>

#include "tests/testmain.h"

// Prepares the process before GoogleTest parses its flags, then exits with RunAllTests' result.
int main(int argc, char** argv) {
    CV50::test::PrepareTestProcess();
    testing::InitGoogleTest(&argc, argv);
    return CV50::test::RunAllTests();
}
