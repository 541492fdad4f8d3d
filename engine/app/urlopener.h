#pragma once
// Opening web pages: which program opens a URL (the desktop's opener, or the
// embedding host's "-host=" program) and starting it without a shell.

#include "engine/foundation/tstring.h"

namespace CV50 {

// Only web pages are opened: "http://" or "https://" (any letter case) and no
// control characters or spaces.
bool IsOpenableUrl(const TString& url);

// The program that opens URLs when embedded: the "-host=" text up to the first
// white space, at most 259 bytes; empty when the switch is absent.
TString HostProgramFromCommandLine(const TString& commandLine);

// Starts program with url as its one argument, never through a shell, and
// does not wait for it (the child is reaped in the background). A program
// name without "/" is looked up in PATH. False when the program cannot start.
bool SpawnUrlOpener(const TString& program, const TString& url);

// Opens a web page: not embedded, with "xdg-open"; embedded, with the "-host="
// program of the command line, or "xdg-open" without one. Anything other than
// an http or https URL is refused with a log line.
bool OpenUrlInHost(const TString& url, bool embedded, const TString& commandLine);

// The program that opens URLs on the desktop.
inline constexpr char kDesktopUrlOpener[] = "xdg-open";

// Replaces SpawnUrlOpener, so that tests can see which program would start
// without starting a browser; null restores it.
using TUrlSpawner = bool (*)(const TString& program, const TString& url);
TUrlSpawner SetUrlSpawner(TUrlSpawner spawner);

}  // namespace CV50
