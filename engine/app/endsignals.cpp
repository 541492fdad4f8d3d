#include "engine/app/endsignals.h"

#include <signal.h>

#include <cstddef>

namespace CV50 {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile sig_atomic_t g_endRequested = 0;
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

void OnEndSignal(int) { g_endRequested = 1; }

}  // namespace

void InstallEndSignalHandlers() {
    g_endRequested = 0;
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

bool TakeEndSignal() {
    if (g_endRequested == 0) return false;
    g_endRequested = 0;
    return true;
}

bool EndSignalPending() { return g_endRequested != 0; }

}  // namespace CV50
