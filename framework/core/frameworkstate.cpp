// The framework's run-wide state.
#include "framework/core/frameworkstate.h"

namespace orvel {
namespace {
FrameworkTimeSource g_timeSource = nullptr;
bool g_exiting = false;
}  // namespace

uint32_t GetFrameworkTime() { return g_timeSource ? g_timeSource() : 0; }
void SetFrameworkTimeSource(FrameworkTimeSource source) { g_timeSource = source; }

bool IsFrameworkExiting() { return g_exiting; }
void SetFrameworkExiting(bool exiting) { g_exiting = exiting; }

}  // namespace orvel
