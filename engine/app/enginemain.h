#pragma once
// The engine's entry routine: reads the start-up switches, builds the
// platform, the application object and the subsystems, calls the game's init
// hook, runs the frame loop and tears everything down in a fixed order.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/app/platformdata.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

// The process exit code; the frame loop's result after a normal run (0).
// instance and previousInstance are kept for the platform (null on this system).
int EngineMain(void* instance, void* previousInstance, const char* commandLine, int showCommand, InitHook init,
               EventHook event, DrawHook draw, UpdateHook update, ShutdownHook shutdown, bool allowMultiple);

// The backend EngineMain runs on: the SDL one unless a factory is installed
// (tests install the null backend's). Null restores the default.
using TBackendFactory = std::unique_ptr<sys::TSysBackend> (*)();
TBackendFactory SetBackendFactory(TBackendFactory factory);

// Seeds the C library's generator with (ms × 8627) mod 104729 in unsigned
// 32-bit arithmetic, then builds the platform. Null when the process must end
// at once; exitCode then holds the code (0: another instance was raised).
TPlatform* CreatePlatform(sys::TSysBackend* backend, const TString& commandLine, int showCommand, bool allowMultiple,
                          int* exitCode);

// (ms × 8627) mod 104729, the product wrapping in 32 bits.
uint32_t StartupRandomSeed(uint32_t milliseconds);

// --- command line --------------------------------------------------------

// The switches EngineMain notes before the platform exists. Each is a
// case-sensitive search anywhere in the command line.
struct TStartSwitches {
    bool hostWindow = false;     // "-wnd="
    bool cheat = false;          // "--cheat"
    bool multiple = false;       // "--multiple"
    bool allowMultiple = false;  // the caller's flag, or either switch above
};
TStartSwitches ReadStartSwitches(const TString& commandLine, bool allowMultiple);

// The cheat code of "--cheat": the text from the second character after the
// switch up to the next space. Empty (never a read past the end) when the
// switch ends the command line or is followed by one character only.
TString ReadCheatCode(const TString& commandLine, bool* found = nullptr);

// The key=value pairs of "options=": joined by "&"; a pair ended by a space
// lets parsing go on after the space; stops at a rest that is empty, begins
// with a space or holds no "=".
std::vector<std::pair<TString, TString>> ParseOptionPairs(const TString& commandLine);
// SetConfig for every pair, in order.
void ApplyOptionPairs(const TString& commandLine);

// --- libraries -----------------------------------------------------------

// The test harness "hvHarness.dll" beside the program: when it loads and
// exports "TestHook", TestHook(&commandLinePointer) may replace the command
// line. Silently skipped when missing. Returns the (maybe new) command line.
inline constexpr char kTestHarnessLibrary[] = "hvHarness.dll";
TString RunTestHarness(const TString& programFolder, const TString& commandLine);

// The program's version text, "%d.%d.%d.%d" from the four numbers of the build.
TString ReadVersionResource();

inline constexpr char kInitFailedMessage[] = "hvInit returned FALSE: going to immediate shutdown.";

}  // namespace CV50
