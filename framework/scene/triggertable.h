#pragma once
// Trigger tables and gesture listeners: live copies of action-set entries that
// wait for gestures. A table counts the occurrences the pointer delivers,
// lowers each listener's remaining count as matching ones arrive, and fires a
// listener's true list once its count is met and its duration has passed; a
// listener cancelled before it ever fired runs its false list. A listener is
// added pending and joins the active listeners at the table's next merge.
// Tables are re-entered from the lists they run: while one walks its
// listeners, a cancel waits for the outermost walk to end, a clear makes
// listeners inert instead of removing them, and new listeners wait in the
// pending list. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/actions/pointerevent.h"

namespace orvel {

class Layer;
class Sprite;

struct GestureCount {
    uint32_t count = 0;
    std::map<std::string, int32_t, std::less<>> perMode;
    float width = 0.0f;
    float height = 0.0f;
};

// remaining: occurrences still needed; kRemainingAny for an entry asking for any
// number (fires on each), kRemainingAnyWaiting once such a listener has one, 0 met.
inline constexpr int32_t kRemainingAny = -1;
inline constexpr int32_t kRemainingAnyWaiting = -2;

// A live listener, made from an action-set entry by TriggerTable::AddEntry.
struct GestureListener {
    std::vector<ValueString> cursorModes;
    GestureBindings bindings;
    uint32_t duration = 0;
    SharedPtr<ActionList> trueList;
    SharedPtr<ActionList> falseList;
    bool replay = false;
    // Flipbooks; a table forgets one that is destroyed (ForgetSprite).
    Sprite* countBar = nullptr;
    Sprite* sizeBar = nullptr;
    Sprite* timeBar = nullptr;
    uint32_t startTime = 0;  // frame time of the first matching occurrence; 0 = none yet
    int32_t remaining = 0;
    int32_t count = 0;  // -1 any
    int32_t uses = 0;   // -1 unlimited
    int32_t initialUses = 0;
    bool fired = false;

    // The layer and sprite are also watched: a listener whose context object
    // is gone runs no list for it.
    void SetContext(const Context& context);
    const Context& GetContext() const { return context_; }
    bool IsContextAlive() const;

    // Inert: matches nothing, runs nothing.
    void Clear();
    void Rearm();
    // The fractions the count, size and time bars are sent toward (1 when a bar
    // has nothing to show yet is full).
    void ProgressFractions(uint32_t elapsed, const std::map<int32_t, GestureCount>& counts, float out[3]) const;
    void UpdateProgressBars(uint32_t elapsed, const std::map<int32_t, GestureCount>& counts);

private:
    Context context_;
    WeakHandle<Layer> layer_;
    WeakHandle<Sprite> sprite_;
};

class TriggerTable {
public:
    TriggerTable() = default;
    TriggerTable(const TriggerTable&) = delete;
    TriggerTable& operator=(const TriggerTable&) = delete;

    void AddPending(GestureListener listener);
    // A pending listener copied from the entry, its progress bars resolved now.
    void AddEntry(const ActionSetEntry& entry, const Context& context);
    // Whether the set has an entry of that name (added when it has).
    bool AddNamedEntry(const ActionSet& set, std::string_view name, const Context& context);
    // Every unnamed entry of the set without a mouse-event binding.
    void AddEntries(const ActionSet& set, const Context& context);
    // Counts one occurrence; whether some listener wanted it.
    bool Deliver(std::string_view modeName, int32_t id, float width, float height, int32_t inputIndex, int32_t n);
    // Takes n occurrences back (-1: all).
    void Retract(int32_t id, int32_t n);
    // Fires what is due, then (outermost call only) a requested cancel or the merge.
    void Process();
    void MergePending();
    // Unfired listeners run their false lists; counts forgotten.
    void Cancel(bool clearPending);
    // No list runs; counts stay.
    void Clear();
    void ResetCounts();
    void ForgetSprite(const Sprite* sprite);

    const std::vector<GestureListener>& GetListeners() const { return listeners_; }
    const std::vector<GestureListener>& GetPending() const { return pending_; }
    const std::map<int32_t, GestureCount>& GetCounts() const { return counts_; }

private:
    void Fire(size_t index);

    std::vector<GestureListener> listeners_;
    std::vector<GestureListener> pending_;
    std::map<int32_t, GestureCount> counts_;
    // Walks under way, nested ones included.
    int depth_ = 0;
    bool cancelRequested_ = false;
};

}  // namespace orvel
