#include "engine/app/endsignals.h"

#include <signal.h>

#include <atomic>
#include <cstddef>

namespace CV50 {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The signal that arrived, 0 for none: a lock-free atomic, safe to write from a handler.
std::atomic<int> gEndRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
// A signal was taken by the frame loop: the session is ending because of it.
std::atomic<bool> gEndTaken{false};
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;

void OnEndSignal(int signal) { gEndRequested.store(signal); }

}  // namespace

void InstallEndSignalHandlers() {
    gEndRequested.store(0);
    gEndTaken.store(false);
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &action, gInstalled ? nullptr : &gPrevious[i]);
    }
    gInstalled = true;
}

void RestoreEndSignalHandlers() {
    if (!gInstalled) return;
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
}

int TakeEndSignal() {
    // Taken and cleared at once: a signal arriving in between is not lost.
    const int signal = gEndRequested.exchange(0);
    if (signal != 0) gEndTaken.store(true);
    return signal;
}

const char* EndSignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

bool EndSignalPending() { return gEndRequested != 0; }

bool EndSignalArrived() { return gEndTaken || gEndRequested != 0; }

}  // namespace CV50
