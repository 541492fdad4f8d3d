// The profile list's operations before the profiles are loaded (or after
// shutdown), as actions of a data file may call them.
#include <gtest/gtest.h>

#include "framework/state/profile.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

TEST(ProfilesNotLoaded, CompressingSlotsFindsNoListToWalk) {
    ShutdownProfiles();
    LogCapture log;
    EXPECT_FALSE(CompressProfileSlots());
    EXPECT_EQ(log.Count("Warning: no profiles to compress"), 1);
    EXPECT_EQ(GetActiveProfile(), nullptr);
}

}  // namespace
}  // namespace orvel
