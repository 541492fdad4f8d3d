#pragma once
// ActionList: actions built from one element, with labels to jump to and a
// limit on the runs under way at once; and the runner that keeps every run
// that waits. ActionList::Run runs a list at once as far as it can; a run that
// waits becomes a pooled record, resumed by UpdateActionRuns at every tick.
// Records made between two updates (also by actions and callbacks during an
// update) are pending and first stepped at the next update.
//
// Runs end when their list ends (the callback is called), by CancelRunsByTag,
// when the layer or sprite they work on is destroyed (no callback), or all at
// once by StopAllActionRuns (no callback), which also ends runs that are in
// the middle of a call. Whatever ends a run while its action executes only
// marks it: the run ends when that call returns. That holds for a run's first
// pass, before it has a record, and for nested runs, which carry the tag of the
// run that started them. Lists are held by SharedPtr.
// Main thread only. The log hears only of a run past one of the bounds below
// (once for each call that goes past one), and of an update called from
// inside an update.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/context.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class XmlNode;
struct ActionRun;

// Called when a list run that waited ends by itself (or was cancelled keeping it).
using ActionRunCallback = std::function<void(const SharedPtr<ActionList>& list, Context context, void* tag)>;

// Bounds on one call of the runner that executes actions (a run started from
// outside any action, or one step of a run under way) with all the runs it
// starts: a list that runs, loads or queues itself, or loops without a wait,
// costs one warning and that call, never the frame. Past a bound every run
// under way in the call ends, and no run starts until the call returns.
// Jumps without a wait in between: at most this many,
inline constexpr uint32_t kMaxJumpsPerRun = 1000;
// and past this many only while the call is younger than kMaxJumpingMs (a
// loop that loads a screen at every turn would hold the frame for seconds).
inline constexpr uint32_t kJumpsBeforeTimeBound = 100;
inline constexpr uint32_t kMaxJumpingMs = 50;
// Runs started inside runs, one inside the other.
inline constexpr size_t kMaxRunNesting = 100;
// Runs started inside runs in all.
inline constexpr uint32_t kMaxNestedRunsPerRun = 10000;
// Runs a list queues for the next update while a run of it is under way (a
// list that queues itself), between two updates; past it the refused list's
// queued runs end too.
inline constexpr uint32_t kMaxQueuedRunsPerUpdate = 1000;

class ActionList {
public:
    using Position = size_t;

    // From the element's children: `label name=".."` names the next action
    // built; elements no creator takes are skipped. addStartEnd maps "start" and
    // "end" to the first and the end position (replacing labels of those names).
    ActionList(XmlNode* element, bool addStartEnd);
    // A list of that one action (owned), no labels, no limit.
    explicit ActionList(Action* action);
    ~ActionList();
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    static SharedPtr<ActionList> Create(XmlNode* element, bool addStartEnd);

    // Runs the list for the context. True when nothing waits: it ran to its end
    // (a label it jumped out with is discarded), it was refused by its limit, or
    // the list is null; the callback is then not called. False when a run waits;
    // the callback is called when it ends. state is the first action's initial
    // slot (normally null).
    static bool Run(SharedPtr<ActionList> list, Context context, ActionRunCallback callback = {}, void* tag = nullptr,
                    void* state = nullptr);
    // Runs the list as Run does; while a run of that list is under way in this
    // call (a list that queues itself), the new run starts at the next update.
    static void Queue(SharedPtr<ActionList> list, Context context);
    // A nested run for an action's slot (Action::RunChildList).
    static int RunNested(const SharedPtr<ActionList>& list, const Context* context, void** callerState);
    // Ends a nested run record: at its end, no state, freed at the next update.
    static void FinishChildRun(ActionRun* record);

    size_t Size() const { return actions_.size(); }
    // The element's name attribute, else the element's name; for the log.
    const std::string& Name() const { return name_; }
    Action* ActionAt(Position position) const { return position < actions_.size() ? actions_[position] : nullptr; }
    uint32_t Limit() const { return limit_; }
    // The label's position, or false when the list has no such label.
    bool FindLabel(std::string_view name, Position* position) const;
    const std::map<std::string, Position, std::less<>>& Labels() const { return labels_; }

private:
    friend struct ActionRunner;

    std::vector<Action*> actions_;
    std::map<std::string, Position, std::less<>> labels_;
    std::string name_;
    uint32_t limit_ = 0;
};

SharedPtr<ActionList> MakeSingleActionList(Action* action);

enum ActionRunKind : uint8_t { kListRun = 0, kNestedRun = 1, kDetachedRun = 2 };
// How a run under way was ended by someone else while its action executed.
enum ActionRunMark : uint8_t {
    kRunGoesOn = 0,
    kRunCancelled = 1,
    // The object the executing action works on was destroyed: the run ends
    // when the action keeps hold of it (waits or detaches), else it goes on.
    kRunEndsIfHeld = 2,
    // Ended as kRunEndsIfHeld says: no callback.
    kRunDropped = 3,
};

// One run that waits, a nested run, or a detached action.
struct ActionRun {
    ActionRunKind kind = kListRun;
    // An action of this run (or of a nested run it steps) is executing: ending
    // it only marks it cancelled, and the run ends when that call returns.
    bool executing = false;
    ActionRunMark cancelled = kRunGoesOn;
    // Taken by StopAllActionRuns while records are in use; given back once no
    // runner call is under way.
    bool freed = false;
    // Made by Queue and not yet stepped.
    bool queued = false;
    ActionList::Position position = 0;
    // The detached action (null once cancelled); a list or nested run stands at
    // its list's action at position.
    Action* action = nullptr;
    void* state = nullptr;
    Context context;
    SharedPtr<ActionList> list;  // owning: keeps the list alive while it runs
    void* tag = nullptr;
    ActionRunCallback callback;
};

// A detached run of the action with its slot; stepped from the next update on.
void DetachAction(const SharedPtr<ActionList>& list, Action* action, const Context& context, void* state, void* tag);

// Moves the pending runs to the active ones, then steps every active run.
void UpdateActionRuns();
// Ends the runs with that tag: the action each stands at gets Stop; the
// callback of a list run is called at the next update only when kept.
void CancelRunsByTag(void* tag, bool keepCallback);
// Whether a list run with that tag is still under way (active or pending, not
// yet at its end); detached actions that carry the tag do not count.
bool HasRunsWithTag(const void* tag);
// Ends the runs whose context is on that layer or sprite, or whose current
// action refers to it: Stop, no callback. Nested runs end with their parent.
void DropRunsForLayer(Layer* layer);
void DropRunsForSprite(Sprite* sprite);
// Ends every run: each action a run stands at gets Stop once; no callback.
void StopAllActionRuns();
// True while StopAllActionRuns stops runs: what a Stop leaves to run later
// (a turn to pass on) would be freed unrun, so it is settled at once.
bool IsStoppingAllActionRuns();

size_t ActiveActionRunCount();
size_t PendingActionRunCount();
// Records taken from the pool and not yet given back.
size_t LiveActionRunCount();

}  // namespace orvel
