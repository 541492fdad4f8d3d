#pragma once
// The framework's run-wide state read by its core services: the framework time
// in milliseconds and the framework-exiting flag. The time comes from a source
// installed by the framework start-up (the application's clock); without one
// it reads 0.

#include <cstdint>

namespace orvel {

using FrameworkTimeSource = uint32_t (*)();

// The framework time: the installed source's milliseconds, or 0 without one.
uint32_t GetFrameworkTime();
// Installs the source GetFrameworkTime reads; null switches the framework clock off.
void SetFrameworkTimeSource(FrameworkTimeSource source);

// Set once at the start of framework shutdown; queued events are dropped from then on.
bool IsFrameworkExiting();
void SetFrameworkExiting(bool exiting);

}  // namespace orvel
