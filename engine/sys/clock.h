#pragma once
// Pausable millisecond clocks and the engine's time source.
//
// A TClock shows its own time: it starts paused at 0, runs from its first
// Resume, and shows a held value while paused. Tasks, sounds and the framework
// measure periods on a clock, or on the engine time when they have none.

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"  // TClassTag
#include "engine/foundation/tstring.h"

namespace CV50 {

// Engine milliseconds: the application's time while the application object
// exists, else a monotonic millisecond count. A time source installed with
// SetEngineTimeSource takes precedence (tests and tools that drive time by
// hand); null restores the default.
using TEngineTimeSource = uint32_t (*)();
uint32_t GetEngineTime();
void SetEngineTimeSource(TEngineTimeSource source);

// The application object hands its time (TApplication::GetTime) down here for
// its lifetime, and null when it goes. Any thread may read it.
void SetApplicationTimeSource(TEngineTimeSource source);
// The application's time; 0 while there is no application object.
uint32_t GetApplicationTime();

class TClock;
using TClockPtr = boost::shared_ptr<TClock>;

class TClock : public boost::enable_shared_from_this<TClock> {
public:
    // A new clock: paused, at 0, not started.
    static TClockPtr Create();

    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TClock::ClassId); }
    virtual TString GetClassName() const { return TString("TClock"); }
    virtual bool IsKindOf(TClassTag tag) const { return tag == ClassId(); }
    virtual bool IsOfType(TClassTag tag) const { return IsKindOf(tag); }

    virtual ~TClock() = default;
    TClock(const TClock&) = delete;
    TClock& operator=(const TClock&) = delete;

    // Runs the clock on from the time it held. The first resume starts it at 0.
    virtual void Resume();
    // Holds the current time. True when it was already paused.
    virtual bool Pause();
    // Back to 0, paused.
    virtual void Stop();
    virtual int32_t GetTime() const;
    // Shows t from now on (held while paused). Returns t.
    virtual int32_t SetTime(int32_t t);

    bool IsPaused() const { return paused_; }
    bool IsStarted() const { return started_; }

protected:
    TClock() = default;

private:
    // The time the clock would show if it were running now.
    int32_t RunningTime() const;

    uint32_t start_ = 0;       // engine time of the last SetTime
    int32_t base_ = 0;         // the time set then
    int32_t held_ = 0;         // shown while paused
    int32_t pausedTotal_ = 0;  // milliseconds spent paused since the last SetTime
    bool paused_ = true;
    bool started_ = false;
};

}  // namespace CV50
