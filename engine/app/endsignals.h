#pragma once
// The signals that end a session from outside (SIGTERM at logout or from
// kill, SIGINT from a terminal, SIGHUP when the terminal goes): each ends the
// game as its own quit does, without the close question, through the frame
// loop, so that the shutdown hook and the teardown run and the stores close.

namespace CV50 {

// Installs the handlers (they only set a flag) and clears any earlier request;
// the handlers that were in place are kept for RestoreEndSignalHandlers.
void InstallEndSignalHandlers();

// Puts back the handlers InstallEndSignalHandlers found.
void RestoreEndSignalHandlers();

// The signal that arrived (once; 0 when none has); the frame loop polls it.
int TakeEndSignal();

// "SIGTERM", "SIGINT" or "SIGHUP": the name a log line gives the signal.
const char* EndSignalName(int signal);
// True while a signal waits to be taken (nothing is taken): what a running
// script or the exit upload looks at to give control back.
bool EndSignalPending();
// True once a signal has arrived since the handlers were installed, taken or
// not: a session a signal ends waits for nothing on its way out.
bool EndSignalArrived();

}  // namespace CV50
