#pragma once
// The backends' message timers. Times are tick counts that wrap at 2^32, so
// every comparison is on the signed difference.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/sys/sysmessage.h"

namespace CV50::sys {

class TTimerList {
public:
    // (Re)starts timer id: due one period after now.
    void Set(uint32_t id, uint32_t period, uint32_t now) {
        Kill(id);
        timers_.push_back(Timer{id, period, now + period});
    }
    void Kill(uint32_t id) {
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
                      timers_.end());
    }
    void Clear() { timers_.clear(); }

    // The timer message of the earliest timer due at now; removing it makes
    // that timer due one period after now.
    bool Due(uint32_t now, SysMessage& out, bool remove) {
        Timer* first = nullptr;
        for (Timer& t : timers_) {
            if (static_cast<int32_t>(now - t.due) >= 0 && (!first || static_cast<int32_t>(t.due - first->due) < 0))
                first = &t;
        }
        if (!first) return false;
        out = SysMessage{kMsgTimer, first->id, 0, now};
        if (remove) first->due = now + first->period;
        return true;
    }

    // False when a timer is due at now; else wait is timeoutMs cut to the
    // time until the next timer is due.
    bool WaitTime(uint32_t now, uint32_t timeoutMs, uint32_t& wait) const {
        wait = timeoutMs;
        for (const Timer& t : timers_) {
            const int32_t left = static_cast<int32_t>(t.due - now);
            if (left <= 0) return false;
            wait = std::min(wait, static_cast<uint32_t>(left));
        }
        return true;
    }

private:
    struct Timer {
        uint32_t id;
        uint32_t period;
        uint32_t due;
    };
    std::vector<Timer> timers_;
};

}  // namespace CV50::sys
