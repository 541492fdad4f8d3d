// The framework's run-wide state.
#include "framework/core/frameworkstate.h"

namespace orvel {
namespace {
// While null, the time reads 0, so time differences taken then are 0 as well.
FrameworkTimeSource gTimeSource = nullptr;
// Goes back to false only through SetFrameworkExiting(false).
bool gExiting = false;
}  // namespace

uint32_t GetFrameworkTime() { return gTimeSource ? gTimeSource() : 0; }
void SetFrameworkTimeSource(FrameworkTimeSource source) { gTimeSource = source; }

bool IsFrameworkExiting() { return gExiting; }
void SetFrameworkExiting(bool exiting) { gExiting = exiting; }

}  // namespace orvel
