/*
 * Checks that the main thread and an unregistered thread both read index 0, while registering
 * gives a thread an index above 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/foundation/thread.h"

namespace CV50 {

TEST(ThreadIndexThreads, MainIsZeroAndUnregisteredThreadsReadZero) {
    EXPECT_EQ(GetThreadIndex(), 0);
    int seen = -1;
    std::thread([&] { seen = GetThreadIndex(); }).join();
    EXPECT_EQ(seen, 0);
    int registered = -1;
    std::thread([&] { registered = RegisterThreadIndex(); }).join();
    EXPECT_GT(registered, 0);
}

}  // namespace CV50
