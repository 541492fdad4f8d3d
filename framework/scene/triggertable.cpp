/*
 * Counts gestures for a set of listeners and runs their action lists when they are due. Deliver
 * records each occurrence, lowers the remaining count of the listeners it matches and calls
 * Process, which fires those whose count and duration are both met. New listeners wait in pending_
 * until MergePending, which can credit them with gestures counted earlier. The lists may call back
 * into the table, so depth_ counts the walks under way, and listeners_ changes size only when it
 * is zero.
 */
#include "framework/scene/triggertable.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/core/clock.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

// ---- listener ----------------------------------------------------------------------------------

void GestureListener::SetContext(const Context& context) {
    context_ = context;
    layer_ = WeakHandle<Layer>(context.GetLayer());
    sprite_ = WeakHandle<Sprite>(context.GetSprite());
}

// A context that never had a layer or sprite counts as alive; one that had it and whose handle now
// gives null does not.
bool GestureListener::IsContextAlive() const {
    if (context_.HasLayer() && !layer_.Get()) return false;
    if (context_.HasSprite() && !sprite_.Get()) return false;
    return true;
}

// Zero remaining makes Deliver pass the listener over, zero uses and start time do the same in
// Process, and the null false list does it in Cancel. The emptied context counts as alive.
void GestureListener::Clear() {
    cursorModes.clear();
    bindings.items.clear();
    duration = 0;
    trueList.Reset();
    falseList.Reset();
    SetContext(kEmptyContext);
    replay = false;
    countBar = sizeBar = timeBar = nullptr;
    startTime = 0;
    remaining = count = uses = initialUses = 0;
    fired = false;
}

void GestureListener::Rearm() {
    startTime = 0;
    remaining = count;
    uses = initialUses;
    fired = false;
}

void GestureListener::ProgressFractions(uint32_t elapsed, const std::map<int32_t, GestureCount>& counts,
                                        float out[3]) const {
    out[0] = CountBarFraction(count, remaining);
    out[1] = 1.0f;
    if (!bindings.IsEmpty()) {
        // Only the first binding is measured, against the latest size counted for its gesture.
        const PointerEvent& b = bindings.items.front();
        auto it = counts.find(b.kind);
        const float cw = it != counts.end() ? it->second.width : 0.0f;
        const float ch = it != counts.end() ? it->second.height : 0.0f;
        // The smaller ratio decides, and a bound side of 1 or less counts as full. A binding of
        // 200 x 100 with a gesture of 50 x 80 gives min(0.25, 0.8) = 0.25.
        out[1] = std::min(b.width > 1.0f ? cw / b.width : 1.0f, b.height > 1.0f ? ch / b.height : 1.0f);
    }
    // A duration of 0 takes the second branch, so there is no division by zero. 250 ms of 1000
    // gives 0.25.
    out[2] = elapsed < duration ? float(elapsed) / float(duration) : 1.0f;
}

void GestureListener::UpdateProgressBars(uint32_t elapsed, const std::map<int32_t, GestureCount>& counts) {
    if (!countBar && !sizeBar && !timeBar) return;
    float fractions[3];
    ProgressFractions(elapsed, counts, fractions);
    Sprite* bars[3] = {countBar, sizeBar, timeBar};
    for (int i = 0; i < 3; ++i) {
        if (sprites::Flipbook* flipbook = AsProgressFlipbook(bars[i])) SendProgressBar(*flipbook, fractions[i]);
    }
}

// ---- table -------------------------------------------------------------------------------------

void TriggerTable::AddPending(GestureListener listener) { pending_.push_back(std::move(listener)); }

namespace {

// The flipbook sprite a progress-bar name resolves to; null for an empty name.
Sprite* ResolveProgressBar(const std::string& name, const Context& context) {
    if (name.empty()) return nullptr;
    return ObjectRef(name, sprites::Flipbook::TypeId()).ResolveTyped(context);
}

}  // namespace

void TriggerTable::AddEntry(const ActionSetEntry& entry, const Context& context) {
    GestureListener listener;
    listener.cursorModes = entry.cursorModes;
    listener.bindings = entry.bindings;
    listener.duration = entry.duration;
    listener.count = int32_t(entry.count);
    // A count of -1 is also kRemainingAny, so the plain copy starts both kinds of listener
    // correctly.
    listener.remaining = int32_t(entry.count);
    listener.initialUses = int32_t(entry.trueCount);
    listener.uses = int32_t(entry.trueCount);
    listener.trueList = entry.trueList;
    listener.falseList = entry.falseList;
    listener.SetContext(context);
    listener.replay = entry.useCount;
    listener.countBar = ResolveProgressBar(entry.countProgressBar, context);
    listener.sizeBar = ResolveProgressBar(entry.sizeProgressBar, context);
    listener.timeBar = ResolveProgressBar(entry.timeProgressBar, context);
    AddPending(std::move(listener));
}

bool TriggerTable::AddNamedEntry(const ActionSet& set, std::string_view name, const Context& context) {
    const ActionSetEntry* entry = set.FindEntry(name);
    if (entry) AddEntry(*entry, context);
    return entry != nullptr;
}

void TriggerTable::AddEntries(const ActionSet& set, const Context& context) {
    for (const ActionSetEntry* entry : set.GetEntries()) {
        if (entry->name.empty() && !entry->bindings.HasPointerEvent()) AddEntry(*entry, context);
    }
}

bool TriggerTable::Deliver(std::string_view modeName, int32_t id, float width, float height, int32_t inputIndex,
                           int32_t n) {
    // Counted even when no listener wants the gesture, because a listener added later with replay
    // set is credited from these tallies.
    GestureCount& counted = counts_[id];
    counted.count += uint32_t(n);
    auto mode = counted.perMode.find(modeName);
    if (mode == counted.perMode.end()) mode = counted.perMode.emplace(std::string(modeName), 0).first;
    mode->second += n;
    counted.width = width;
    counted.height = height;

    bool wanted = false;
    const uint32_t now = GetFrameTime();
    for (GestureListener& listener : listeners_) {
        if (listener.remaining == 0 || !listener.IsContextAlive()) continue;
        if (!listener.bindings.HasGesture(id, inputIndex)) continue;
        if (!CursorModeMatches(listener.cursorModes, modeName, listener.GetContext())) continue;
        // Set before the size is tested: a gesture of the right kind and mode but the wrong size
        // is still wanted, and starts the clock.
        wanted = true;
        if (listener.startTime == 0) listener.startTime = now;
        PointerEvent event(id, width, height, inputIndex);
        if (Layer* layer = listener.GetContext().GetLayer()) {
            // Bindings are matched in the units of the listener's own layer, so the size is
            // converted for each listener.
            const FloatPoint size = ToLayerUnits(FloatPoint(width, height), *layer);
            event.width = size.x;
            event.height = size.y;
        }
        if (!listener.bindings.HasMatch(event)) continue;
        if (listener.remaining == kRemainingAny || listener.remaining == kRemainingAnyWaiting) {
            listener.remaining = kRemainingAnyWaiting;
        } else {
            // Stopping at 0 keeps the count out of the special negative values: 3 remaining less 5
            // would be -2, which reads as kRemainingAnyWaiting.
            listener.remaining = std::max(listener.remaining - n, 0);
        }
    }
    // Called after the loop because it may run lists and merge pending listeners, which can move
    // the vector's elements.
    Process();
    return wanted;
}

void TriggerTable::Retract(int32_t id, int32_t n) {
    auto it = counts_.find(id);
    const uint32_t counted = it != counts_.end() ? it->second.count : 0;
    const uint32_t take = (n < 0 || uint32_t(n) > counted) ? counted : uint32_t(n);
    // Past this line the gesture was found, since an id without a tally gives a take of 0.
    if (take == 0) return;
    it->second.count -= take;
    // The count taken back is not split by mode, so the mode tallies all go, and a later replay
    // sees none of the earlier occurrences.
    it->second.perMode.clear();
    for (GestureListener& listener : listeners_) {
        if (!listener.bindings.HasGesture(id, -1)) continue;
        if (listener.remaining == kRemainingAny || listener.remaining == kRemainingAnyWaiting) {
            listener.remaining = kRemainingAny;
        } else {
            // Never more than the listener first asked for: with a count of 3 and 1 remaining,
            // taking back 5 gives 3. The sum is made in 64 bits so it cannot overflow.
            listener.remaining = int32_t(std::min<int64_t>(int64_t(listener.remaining) + take, listener.count));
        }
        listener.startTime = 0;
    }
}

void TriggerTable::Fire(size_t index) {
    GestureListener& listener = listeners_[index];
    // Copies: the list may clear this listener (or the table) while it runs.
    SharedPtr<ActionList> list = listener.trueList;
    const Context context = listener.GetContext();
    // Both fields are written before the list runs, since the list may clear the listener. Once
    // fired, it no longer runs its false list on a cancel.
    listener.fired = true;
    if (listener.uses != -1) --listener.uses;
    if (list) ActionList::Run(list, context);
}

void TriggerTable::Process() {
    ++depth_;
    const uint32_t now = GetFrameTime();
    // By index: nothing changes the vector's size while a walk is under way.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        GestureListener& listener = listeners_[i];
        if (!listener.IsContextAlive()) {
            listener.Clear();
            continue;
        }
        const uint32_t elapsed = listener.startTime != 0 ? now - listener.startTime : 0;
        listener.UpdateProgressBars(elapsed, counts_);
        // The start time survives a firing, so after the duration has passed once, later rounds
        // fire as soon as their count is met.
        if (listener.startTime == 0 || elapsed < listener.duration || listener.uses == 0) continue;
        // The next round is set up before Fire; otherwise a list that re-enters Process would find
        // this listener still due and fire it again.
        if (listener.remaining == kRemainingAnyWaiting) {
            listener.remaining = kRemainingAny;
        } else if (listener.remaining == 0) {
            listener.remaining = listener.count;
        } else {
            continue;
        }
        Fire(i);
    }
    if (--depth_ != 0) return;
    if (cancelRequested_) {
        cancelRequested_ = false;
        // Pending listeners are kept and join at a later merge.
        Cancel(false);
    } else {
        MergePending();
    }
}

void TriggerTable::MergePending() {
    // Appending can reallocate the vector, so no merge happens during a walk.
    if (pending_.empty() || depth_ != 0) return;
    const uint32_t now = GetFrameTime();
    for (GestureListener& listener : pending_) {
        if (!listener.replay) continue;
        for (const auto& [id, counted] : counts_) {
            if (listener.remaining == 0) break;
            if (!listener.bindings.HasGesture(id, -1)) continue;
            // Each matching mode is credited in turn: a count of 3 with tallies of 2 and 2 goes to
            // 1, then to 0. Nothing fires here; the next Process does that.
            for (const auto& [mode, modeCount] : counted.perMode) {
                if (modeCount == 0 || !CursorModeMatches(listener.cursorModes, mode, kEmptyContext)) continue;
                if (listener.startTime == 0) listener.startTime = now;
                if (!listener.bindings.HasMatch(PointerEvent(id, counted.width, counted.height, -1))) continue;
                if (listener.count == -1) {
                    listener.remaining = kRemainingAnyWaiting;
                } else {
                    listener.remaining = std::max(listener.remaining - modeCount, 0);
                }
            }
        }
    }
    std::vector<GestureListener> merged = std::move(pending_);
    pending_.clear();
    for (GestureListener& listener : merged) listeners_.push_back(std::move(listener));
}

void TriggerTable::Cancel(bool clearPending) {
    if (depth_ != 0) {
        cancelRequested_ = true;
    } else if (!listeners_.empty()) {
        // Counts as a walk, so a false list that clears the table leaves the vector's size alone,
        // and one that cancels again only sets the flag.
        ++depth_;
        for (size_t i = 0; i < listeners_.size(); ++i) {
            GestureListener& listener = listeners_[i];
            if (listener.fired || !listener.falseList || !listener.IsContextAlive()) continue;
            // Held by a copy, as the list may clear its own listener while it runs.
            SharedPtr<ActionList> list = listener.falseList;
            const Context context = listener.GetContext();
            ActionList::Run(list, context);
        }
        --depth_;
        // A cancel asked for by a false list is this one.
        cancelRequested_ = false;
        listeners_.clear();
        counts_.clear();
    } else {
        counts_.clear();
    }
    if (clearPending) pending_.clear();
}

void TriggerTable::Clear() {
    if (depth_ != 0) {
        // A walk further up the stack is indexing the vector, so its elements are emptied in
        // place.
        for (GestureListener& listener : listeners_) listener.Clear();
    } else {
        listeners_.clear();
    }
    pending_.clear();
}

void TriggerTable::ResetCounts() {
    counts_.clear();
    // The listeners start over together with the tallies, so no progress is left from occurrences
    // no longer counted.
    for (GestureListener& listener : listeners_) listener.Rearm();
}

void TriggerTable::ForgetSprite(const Sprite* sprite) {
    for (GestureListener& listener : listeners_) {
        if (listener.countBar == sprite) listener.countBar = nullptr;
        if (listener.sizeBar == sprite) listener.sizeBar = nullptr;
        if (listener.timeBar == sprite) listener.timeBar = nullptr;
    }
}

}  // namespace orvel
