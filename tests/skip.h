#pragma once
// The one accepted reason to skip a test under make test (which sets HV_NO_SKIP):
// the machine itself lacks what the test needs and no package brings it, such as
// root rights. Any other skip fails the run (tests/main.cpp).
//     GTEST_SKIP() << CV50::test::kCannotRunHere << "needs root to give the file away";

namespace CV50::test {
inline constexpr const char* kCannotRunHere = "cannot run here: ";
}  // namespace CV50::test
