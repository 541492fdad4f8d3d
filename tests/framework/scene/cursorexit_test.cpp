// The cursor definition cache at program exit: definitions still held by the
// locked set die after the cache they leave, whichever was first used.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/scene/cursor.h"

namespace orvel {
namespace {

// The child runs this test alone in a fresh process: caching a locked
// definition there is the first use of the cursor tables.
TEST(CursorCacheDeathTest, ALockedDefinitionAtExitLeavesALiveCache) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CacheCursorDefinition("exit_probe", true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvel
