#include "engine/app/endsignals.h"

#include <signal.h>

#include <atomic>
#include <cstddef>

namespace CV50 {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The signal that arrived, 0 for none: a lock-free atomic, safe to write from a handler.
std::atomic<int> g_endRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
// A signal was taken by the frame loop: the session is ending because of it.
std::atomic<bool> g_endTaken{false};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

void OnEndSignal(int signal) { g_endRequested.store(signal); }

}  // namespace

void InstallEndSignalHandlers() {
    g_endRequested.store(0);
    g_endTaken.store(false);
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
    }
    g_installed = true;
}

void RestoreEndSignalHandlers() {
    if (!g_installed) return;
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

int TakeEndSignal() {
    // Taken and cleared at once: a signal arriving in between is not lost.
    const int signal = g_endRequested.exchange(0);
    if (signal != 0) g_endTaken.store(true);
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

bool EndSignalPending() { return g_endRequested != 0; }

bool EndSignalArrived() { return g_endTaken || g_endRequested != 0; }

}  // namespace CV50
