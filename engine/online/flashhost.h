#pragma once
// The movie host of the window script's movie functions and the play_swf
// action. Movies are SWF files played by the Flash player control, which does
// not exist on Linux: Start always fails at its first check (the control must
// be installed), with one log line, no window made and the cursor as it was,
// so every caller takes its no-movie path. The interface stays the one its
// callers drive. Main thread only.

#include "engine/foundation/tstring.h"

namespace CV50 {

class TFlashHost {
public:
    explicit TFlashHost(const TString& movie) : movie_(movie) {}
    // Stops the movie when one was started.
    virtual ~TFlashHost();
    TFlashHost(const TFlashHost&) = delete;
    TFlashHost& operator=(const TFlashHost&) = delete;

    // False (with a log line) when the movie cannot play; here always.
    bool Start(bool loop, bool flashVars, bool exclusive);
    // False unless a test playback is set (then true for its polls, per host).
    bool IsPlaying() const;
    // The default: no movie defines variables.
    TString GetVariable(const TString& name, const TString& defaultValue) const { return defaultValue; }
    void SetVariable(const TString& name, const TString& value) {}
    // Undoes a successful start; nothing otherwise.
    void Stop();

    const TString& GetMovie() const { return movie_; }
    // Whether a Flash player control is installed; never on this platform.
    static bool IsPlayerInstalled() { return false; }

    // Tests only (hvgame never calls it): with polls >= 0, Start succeeds
    // without a player and IsPlaying answers true for that many calls of each
    // host; a negative count turns it off. Also zeroes the stop count.
    static void SetTestPlayback(int polls);
    // Stop calls that undid a start since SetTestPlayback.
    static int GetTestStopCount();

private:
    TString movie_;
    bool started_ = false;
    mutable int polls_ = 0;
};

}  // namespace CV50
