// Test entry point: the main thread is engine thread 0, as it is in the program.
#include <gtest/gtest.h>

#include "engine/foundation/thread.h"

int main(int argc, char** argv) {
    CV50::RegisterThreadIndex();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
