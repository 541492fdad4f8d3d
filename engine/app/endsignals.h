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

// True once after one of the signals arrived; the frame loop polls it.
bool TakeEndSignal();
// True while a signal waits to be taken (nothing is taken): what a running
// script looks at to give control back.
bool EndSignalPending();

}  // namespace CV50
