#pragma once
// One running copy per program file: an exclusive lock on a file in the
// user's runtime folder. A second start finds the lock held, asks the holder
// to raise its window and ends.

#include <sys/types.h>

#include "engine/foundation/tstring.h"

namespace CV50 {

enum class TInstanceResult : int {
    kFirst = 0,  // this process holds the lock
    kOther = 1,  // another process holds it
    kError = 2,  // the lock file could not be made; the program runs on
};

// The lock's base name for a program file: the lower-cased path without "/"
// and ":", followed by "_MUTEX" (a long path is cut and given a hash so that
// the name stays a valid file name).
TString InstanceLockName(const TString& programPath);

// The lock file: $XDG_RUNTIME_DIR/<name> when that folder is set and usable,
// else <temp folder>/<uid>_<name>.
TString InstanceLockPath(const TString& programPath);

// Takes the lock for the program file (once per process: later calls answer
// from the first). On kOther, otherPid (optional) receives the holder's id.
// A lock file that is not this user's own with mode 0600 is not used (kError,
// logged): its pid could be anyone's.
// The holder gets a raise handler installed (SIGUSR1).
TInstanceResult AcquireSingleInstance(const TString& lockPath, pid_t* otherPid = nullptr);

// Asks the holder to bring its window forward. False when it cannot be told.
bool AskOtherInstanceToRaise(pid_t otherPid);

// True once after another start asked this process to raise its window;
// the frame loop polls it.
bool TakeRaiseRequest();

// Releases the lock (platform teardown, tests); the file stays.
void ReleaseSingleInstance();

}  // namespace CV50
