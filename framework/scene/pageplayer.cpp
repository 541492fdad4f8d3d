// The page player: play modes, runs, rate changes and the page count.
#include "framework/scene/pageplayer.h"

#include <algorithm>
#include <cmath>

#include "framework/scene/savedspritestate.h"
#include "framework/core/flaglist.h"

namespace orvel {
namespace {

// 0.001 as the data's single-precision factor, used in double precision.
constexpr double kMilli = static_cast<double>(0.001f);

// Clock times are compared by difference so that they hold across the wrap.
bool AtOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

}  // namespace

// Matching is exact and case-sensitive, and empty or unknown text gives the fallback. With
// loopsOnly the four one-way modes are refused, but pingpong still passes.
int32_t ParseFlipbookMode(std::string_view text, int32_t fallback, bool allowPage, bool allowPlayToPage,
                          bool loopsOnly) {
    if (text.empty()) return fallback;
    if (!loopsOnly) {
        if (text == "first") return kPageFirst;
        if (text == "last") return kPageLast;
        if (text == "play") return kPagePlay;
        if (text == "reverse") return kPageReverse;
    }
    if (text == "loop") return kPageLoop;
    if (text == "loop_reverse") return kPageLoopReverse;
    if (text == "loop_pingpong") return kPageLoopPingpong;
    if (text == "pingpong") return kPagePingpong;
    if (allowPage && text == "page") return kPageIndex;
    if (allowPlayToPage && text == "play_to_page") return kPagePlayToPage;
    return fallback;
}

int32_t ParseFlipbookModes(std::string_view text, bool withPageModes) {
    return static_cast<int32_t>(SplitFlagList(text, [withPageModes](std::string_view piece) {
        // An unknown piece yields 0, so it brings no mode of its own.
        return static_cast<uint32_t>(ParseFlipbookMode(piece, 0, withPageModes, withPageModes, false));
    }));
}

// Tells from which end a mode begins: forward modes and 0 give the first page; last, the reverse
// modes and unlisted values give the last.
int32_t FlipbookStartMode(int32_t mode) {
    switch (mode) {
        case 0:
        case kPageFirst:
        case kPagePlay:
        case kPageLoop:
        case kPageLoopPingpong:
        case kPagePingpong:
        case kPageIndex:
        case kPagePlayToPage: return kPageFirst;
        default: return kPageLast;
    }
}

FlipbookPlayer::FlipbookPlayer(Clock* clock) : clock_(clock) {}

FlipbookPlayer::FlipbookPlayer(const FlipbookPlayer& other, Clock* clock)
    : clock_(clock),
      pageCount_(other.pageCount_),
      everyPage_(other.everyPage_),
      rateModifier_(other.rateModifier_),
      rate_(other.rate_),
      baseRate_(other.baseRate_),
      frameTime_(other.frameTime_),
      easing_(other.easing_) {
    // A playing source is started afresh on the new clock instead of resumed midway, because its
    // run times belong to the other clock. A stopped one hands over its mode and page.
    if (other.IsPlaying()) {
        if (other.mode_ == kPagePlayToPage) {
            PlayToPage(other.target_, other.easing_, false, kPagePingpong);
        } else {
            SetMode(other.mode_, other.easing_, false);
        }
    } else {
        mode_ = other.mode_;
        page_ = other.page_;
    }
}

// The first index registered for a name stays; later duplicates are ignored.
void FlipbookPlayer::AddPageName(uint32_t index, const std::string& name) { pageNames_.try_emplace(name, index); }

// An empty or unknown name gives page 0, which a caller cannot tell from a real match on the first
// page.
uint32_t FlipbookPlayer::FindPage(std::string_view name) const {
    if (name.empty()) return 0;
    auto it = pageNames_.find(name);
    return it == pageNames_.end() ? 0 : it->second;
}

// These spellings must match ParseFlipbookMode, because RestoreState parses back what SaveState
// writes.
const char* FlipbookPlayer::GetModeName(int32_t mode) {
    switch (mode) {
        case kPageFirst: return "first";
        case kPageLast: return "last";
        case kPagePlay: return "play";
        case kPageReverse: return "reverse";
        case kPageLoop: return "loop";
        case kPageLoopReverse: return "loop_reverse";
        case kPageLoopPingpong: return "loop_pingpong";
        case kPagePingpong: return "pingpong";
        case kPageIndex: return "page";
        case kPagePlayToPage: return "play_to_page";
        default: return "unknown";
    }
}

void FlipbookPlayer::SetMode(int32_t mode, EasingFunction easing, bool everyPage) {
    // Asking for the settings already in force leaves the run alone, so callers may repeat the
    // request without restarting it. A finished one-way run has changed mode_ to first or last, so
    // the same request then plays again.
    if (mode == mode_ && everyPage == everyPage_ && easing == easing_) return;
    mode_ = mode;
    everyPage_ = everyPage;
    easing_ = easing;
    // A full run has one step per page; the last step is the wrap, the turn or the stop at the
    // end.
    runLength_ = pageCount_;
    runSteps_ = 0;
    runStart_ = lastUpdate_ = clock_->Elapsed();
    // With no pages the last page wraps below 0; SetPageCount brings it onto the new last page.
    uint32_t last = pageCount_ - 1;
    switch (mode) {
        case kPageFirst:
            page_ = 0;
            Stop();
            break;
        case kPageLast:
            page_ = last;
            Stop();
            break;
        case kPagePlay:
        case kPageLoop:
            page_ = 0;
            forward_ = true;
            backward_ = false;
            break;
        case kPagePingpong:
        case kPageLoopPingpong:
            // From page 0 the run goes forward. From any other page it jumps to the last page and
            // goes backward: with 5 pages, page 2 becomes page 4.
            if (page_ == 0) {
                forward_ = true;
                backward_ = false;
            } else {
                page_ = last;
                forward_ = false;
                backward_ = true;
            }
            break;
        case kPageReverse:
        case kPageLoopReverse:
            page_ = last;
            forward_ = false;
            backward_ = true;
            break;
        default: break;
    }
}

// The index is stored as given; a later change of the page count brings it down to the last page
// if needed.
void FlipbookPlayer::SetPage(uint32_t page) {
    page_ = page;
    Stop();
    mode_ = kPageIndex;
}

void FlipbookPlayer::PlayToPage(uint32_t page, EasingFunction easing, bool everyPage, int32_t direction) {
    // A target past the last page would never be met: the run would wrap for ever.
    if (pageCount_ != 0 && page >= pageCount_) page = pageCount_ - 1;
    if (page == page_) {
        Stop();
        mode_ = kPageIndex;
        return;
    }
    // A run already heading for this page with this easing goes on undisturbed; a different
    // everyPage or direction alone does not restart it.
    if (mode_ == kPagePlayToPage && target_ == page && easing_ == easing) return;
    target_ = page;
    mode_ = kPagePlayToPage;
    everyPage_ = everyPage;
    easing_ = easing;
    runSteps_ = 0;
    // The first step is due at the next update.
    runStart_ = lastUpdate_ = clock_->Elapsed() - frameTime_;
    const uint32_t n = pageCount_;
    const uint32_t c = page_;
    const uint32_t t = page;
    switch (direction) {
        case kPageLoop:
            forward_ = true;
            // Going past the end adds the page count: from page 3 to page 1 of 5 takes 1 + 5 - 3 =
            // 3 steps, through 4 and 0.
            runLength_ = t > c ? t - c : t + n - c;
            break;
        case kPageLoopReverse:
            forward_ = false;
            runLength_ = c > t ? c - t : c + n - t;
            break;
        case kPageLoopPingpong: {
            // Takes the shorter way round, forward on a tie. With 10 pages, 8 to 1 is 3 steps
            // forward; 2 to 9 would be 7 forward, so it goes 10 - 7 = 3 backward.
            uint32_t f = t > c ? t - c : t + n - c;
            forward_ = f <= n / 2;
            runLength_ = forward_ ? f : n - f;
            break;
        }
        case kPagePingpong:
            // Goes straight to the target without crossing either end.
            forward_ = c < t;
            runLength_ = forward_ ? t - c : c - t;
            break;
        default: break;
    }
    backward_ = !forward_;
}

void FlipbookPlayer::PlayToNamedPage(std::string_view name, EasingFunction easing, bool everyPage, int32_t direction) {
    PlayToPage(FindPage(name), easing, everyPage, direction);
}

void FlipbookPlayer::Restart() {
    if (!IsPlaying() || mode_ == kPagePlayToPage) return;
    int32_t mode = mode_;
    // Clearing the mode gets past the early return in SetMode for unchanged settings.
    mode_ = 0;
    SetMode(mode, easing_, everyPage_);
}

// Turns the time since the run began into the number of steps that should have been taken, then
// takes the missing ones. With a frame time of 100 and 4 steps, a run lasts 400; at 250 a linear
// easing gives 0.625, so 2 steps are due in total, and one is taken if runSteps_ is 1.
void FlipbookPlayer::Advance() {
    if (pageCount_ == 0 || clock_->IsPaused() || frameTime_ == 0 || !IsPlaying()) return;
    const uint32_t now = clock_->Elapsed();
    if (now == runStart_) return;
    const uint32_t run = frameTime_ * runLength_;
    if (run == 0) return;
    // The unsigned difference holds across the clock's wrap. Lateness is limited to two runs, and
    // moving runStart_ below forgets the rest, so a long stall does not replay many loops.
    uint32_t e = std::min(now - runStart_, 2 * run);
    // Showing every page, a run ends only once all its pages have shown.
    if (everyPage_ && runSteps_ < runLength_) e = std::min(e, run);
    runStart_ = now - e;
    uint32_t extra = 0;
    // The old run's remaining steps are carried over and the rest of the time counts in the next
    // run. With a run of 400, 4 steps, 3 taken and 550 elapsed, extra is 1 and 150 remains; linear
    // easing makes 1 more step due, 2 in all.
    if (e > run) {
        extra = runLength_ - runSteps_;
        runStart_ += run;
        e -= run;
        runSteps_ = 0;
    }
    const float p = easing_(e, 1.0f / static_cast<float>(run));
    // At the run's end all its pages are due, whatever the rounding of the product.
    const auto k = e >= run ? runLength_
                            : static_cast<uint32_t>(static_cast<long double>(runLength_) * static_cast<long double>(p));
    // An easing may fall back below the steps already taken; pages are never taken back, and the
    // unsigned subtraction below needs this check.
    if (k < runSteps_) return;
    uint32_t due = k - runSteps_ + extra;
    if (everyPage_ && due > 1) {
        // One page per update: the rest of the lateness delays the run.
        const uint32_t gap = now - lastUpdate_;
        // Moves the start later by the share of the gap that belongs to the skipped steps: a gap
        // of 300 with 3 steps due moves it by 200. The single-precision factor lies slightly above
        // 0.001, so the truncation does not lose a unit here.
        runStart_ += static_cast<uint32_t>(gap * kMilli * 1000.0 * (due - 1) / due);
        due = 1;
        // The start must stay before now, or the next unsigned difference would be huge.
        if (AtOrAfter(runStart_, now)) runStart_ = now - 10;
    }
    lastUpdate_ = now;
    // A step can end the run, so the playing state is checked before each one.
    while (IsPlaying() && due > 0) {
        ++runSteps_;
        --due;
        Step(now);
    }
}

// Moves one page in the current direction and settles what happens at either end. Each wrap, turn
// or stop there also starts the step count and the run time anew.
void FlipbookPlayer::Step(uint32_t now) {
    if (forward_) {
        if (++page_ >= pageCount_) {
            if (mode_ == kPageLoop || mode_ == kPagePlayToPage) {
                page_ = 0;
            } else if (mode_ == kPagePlay || mode_ == kPagePingpong) {
                // The one-way modes stay on the end page and become a plain first or last mode,
                // with both direction flags off.
                page_ = pageCount_ - 1;
                forward_ = false;
                mode_ = kPageLast;
            } else {
                // loop_pingpong turns without showing the end page twice; one page has nowhere to turn to.
                page_ = pageCount_ >= 2 ? pageCount_ - 2 : 0;
                forward_ = false;
                backward_ = true;
            }
            runSteps_ = 0;
            runStart_ = now;
        }
    } else if (backward_) {
        if (page_ > 0) {
            --page_;
        } else {
            if (mode_ == kPageLoopReverse || mode_ == kPagePlayToPage) {
                page_ = pageCount_ - 1;
            } else if (mode_ == kPageReverse || mode_ == kPagePingpong) {
                backward_ = false;
                mode_ = kPageFirst;
            } else {
                // Turns at the first page as at the last: 3 pages show 0, 1, 2, 1, 0, 1.
                page_ = pageCount_ >= 2 ? 1 : 0;
                backward_ = false;
                forward_ = true;
            }
            runSteps_ = 0;
            runStart_ = now;
        }
    }
    // Checked after the wrap as well, so a target of page 0 reached by going round the end is
    // recognised.
    if (mode_ == kPagePlayToPage && page_ == target_) {
        Stop();
        mode_ = kPageIndex;
    }
}

// Changes the page count in the middle of a run, keeping the page and the target where they still
// exist and fitting the run length to the new count.
void FlipbookPlayer::SetPageCount(uint32_t n) {
    if (n == pageCount_) return;
    const uint32_t m = n - 1;  // for n = 0 the largest value: nothing is clamped
    const uint32_t c = std::min(page_, m);
    const uint32_t t = std::min(target_, m);
    if (IsPlaying()) {
        switch (mode_) {
            case kPagePlay:
            case kPageLoop:
                runLength_ = n;
                // Going forward from page 0, the page index equals the steps taken.
                runSteps_ = c;
                break;
            case kPageReverse:
            case kPageLoopReverse:
                runLength_ = n;
                runSteps_ = n - c;
                break;
            case kPageLoopPingpong:
            case kPagePingpong:
                runLength_ = n;
                runSteps_ = forward_ ? c : n - c;
                break;
            case kPagePlayToPage: {
                // Clamping can bring page and target together, in which case the run has arrived.
                if (c == t) {
                    Stop();
                    mode_ = kPageIndex;
                    break;
                }
                const uint32_t s = runLength_;
                uint32_t l = s;
                // The route still crosses an end, so pages added or removed there change its
                // length one for one. From page 3 to page 1, growing from 5 to 8 pages turns 3
                // steps into 6. The length never drops below 1.
                const bool wraps = (forward_ && target_ < page_) || (backward_ && page_ < target_);
                if (wraps) {
                    if (n > pageCount_) {
                        l = s + (n - pageCount_);
                    } else {
                        l = pageCount_ - n < s ? s - (pageCount_ - n) : 1;
                    }
                } else if (c != page_ || t != target_) {
                    l = forward_ ? t - c : c - t;
                }
                if (l != s) {
                    // Scales the steps taken with the length, so 4 of 8 become 3 of 6; a zero old
                    // length has no proportion to keep.
                    runSteps_ = s == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(runSteps_) * l / s);
                    runLength_ = l;
                }
                break;
            }
            default: break;
        }
    }
    // Stored last, because the cases above compare the old count, page and target with the new
    // ones.
    pageCount_ = n;
    page_ = c;
    target_ = t;
}

void FlipbookPlayer::SetBaseRate(float rate) {
    baseRate_ = rate;
    UpdateFrameTime();
}

void FlipbookPlayer::SetRateModifier(const ValueModifier<float>& modifier) {
    rateModifier_ = modifier;
    UpdateFrameTime();
}

// Rates up to 0.01 give 0, which Advance treats as standing still. Otherwise the time is cut to
// whole units: a rate of 24 gives 41.
uint32_t FlipbookPlayer::ComputeFrameTime(const ValueModifier<float>& modifier, float& outRate) const {
    const float r = modifier.Apply(baseRate_);
    outRate = r;
    if (r <= 0.01f) return 0;
    return static_cast<uint32_t>(1000.0f / r);
}

void FlipbookPlayer::UpdateFrameTime() {
    float rate = 0.0f;
    const uint32_t ms = ComputeFrameTime(rateModifier_, rate);
    rate_ = rate;
    SetFrameTime(ms);
}

// Sets the rate directly, past the base rate and the modifier; the next SetBaseRate or
// SetRateModifier computes it anew from those two.
void FlipbookPlayer::SetRate(float rate) {
    rate_ = rate;
    if (rate <= 0.01f) {
        frameTime_ = 0;
        return;
    }
    SetFrameTime(static_cast<uint32_t>(1000.0f / rate));
}

// Keeps the share of the run done at the last update, so a rate change does not make the page
// jump. With 4 steps of 100 and 200 elapsed, half is done; at 50 per step the run lasts 200 and
// the start moves to 100 before the last update.
void FlipbookPlayer::SetFrameTime(uint32_t ms) {
    const double oldRun = static_cast<double>(frameTime_) * runLength_ * kMilli;
    frameTime_ = ms;
    // A zero old run has no share to keep, so timing starts from the last update.
    if (oldRun == 0.0) {
        runStart_ = lastUpdate_;
        return;
    }
    const auto f = static_cast<float>(static_cast<double>(lastUpdate_ - runStart_) * kMilli / oldRun);
    runStart_ = lastUpdate_ - static_cast<uint32_t>(f * 1000.0 * (static_cast<double>(ms) * runLength_ * kMilli));
}

void FlipbookPlayer::SaveState(SavedSpriteState& record) const {
    record.SetString("page_mode", GetModeName(mode_));
    if (mode_ == kPageIndex) record.SetUnsigned("page_index", page_);
    // Saves where the run is heading, not the page it has reached.
    if (mode_ == kPagePlayToPage) record.SetUnsigned("page_index", target_);
}

void FlipbookPlayer::RestoreState(const SavedSpriteState& record) {
    static const std::string kEmpty;
    const int32_t m = ParseFlipbookMode(record.GetString("page_mode", kEmpty), 0, true, true, false);
    // An absent or unknown mode name leaves the player as it is.
    if (m == 0) return;
    if (m == kPageIndex || m == kPagePlayToPage) {
        // A saved run to a page is restored as already arrived, standing on its target.
        SetPage(record.GetUnsigned("page_index", 0));
    } else {
        SetMode(m, &EaseLinear, false);
    }
}

}  // namespace orvel
