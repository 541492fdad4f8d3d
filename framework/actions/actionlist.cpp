// Action lists and the runner.
#include "framework/actions/actionlist.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/xmlreader.h"

namespace orvel {

// The runner's lists and the bookkeeping that keeps records alive while a
// runner call holds pointers to them.
struct ActionRunner {
    // A run under way that has no record: a list's or a nested run's first
    // pass. Drops and cancels mark it as they mark an executing record.
    struct Pass {
        const ActionList* list;
        Context context;
        void* tag = nullptr;
        ActionRunMark cancelled = kRunGoesOn;
    };
    // Makes a pass known to the runner for as long as it interprets.
    struct PassScope {
        PassScope(const ActionList* list, const Context* context, void* tag)
            : pass{list, context ? *context : Context(), tag} {
            Instance().passes.push_back(&pass);
        }
        ~PassScope() { Instance().passes.pop_back(); }
        PassScope(const PassScope&) = delete;
        PassScope& operator=(const PassScope&) = delete;
        Pass pass;
    };
    // The tag of the run whose action executes: a nested run started by that
    // action carries it, so that cancelling the tag ends the branch too.
    struct TagScope {
        explicit TagScope(void* tag) : saved(std::exchange(Instance().currentTag, tag)) {}
        ~TagScope() { Instance().currentTag = saved; }
        TagScope(const TagScope&) = delete;
        TagScope& operator=(const TagScope&) = delete;
        void* saved;
    };

    std::vector<ActionRun*> active;
    std::vector<ActionRun*> pending;
    // Records freed while a runner call was under way: an action's slot, a
    // walk or a Stop call may still point to them.
    std::vector<ActionRun*> freed;
    RunRecordPool<ActionRun> pool;
    // First passes under way, innermost last.
    std::vector<Pass*> passes;
    // The sprites destroyed under records marked kRunEndsIfHeld, by mark.
    std::vector<std::pair<const ActionRunMark*, ActionRefKey>> heldKeys;
    void* currentTag = nullptr;
    // The runner calls that execute actions, one inside the other; the
    // outermost one's budgets, and whether it went past one of them.
    int executionDepth = 0;
    std::chrono::steady_clock::time_point executionStart;
    uint32_t jumps = 0;
    uint32_t nestedRuns = 0;
    bool runaway = false;
    // Runs queued for the next update since the last update began, and whether
    // one was refused since.
    uint32_t queuedRuns = 0;
    bool queueRefused = false;
    int busy = 0;
    bool walking = false;
    bool stoppingAll = false;
    // Counts StopAllActionRuns calls: a run that sees it change while its action
    // executes was under way at the stop and ends.
    uint64_t generation = 0;

    static ActionRunner& Instance() {
        static ActionRunner runner;
        return runner;
    }
    // Runs still recorded at exit go without Stop (shutdown stops them first).
    ~ActionRunner() {
        for (std::vector<ActionRun*>* runs : {&active, &pending, &freed}) {
            for (ActionRun* r : *runs) pool.Give(r);
            runs->clear();
        }
    }

    // While one is alive, records are not given back to the pool.
    struct Busy {
        Busy() { ++Instance().busy; }
        ~Busy() {
            ActionRunner& r = Instance();
            if (--r.busy == 0) {
                r.heldKeys.clear();
                r.ReleaseFreed();
            }
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    };

    void ReleaseFreed() {
        // A record's list may go with it, and its actions' destructors may call the runner.
        ++busy;
        while (!freed.empty()) {
            std::vector<ActionRun*> doomed;
            doomed.swap(freed);
            for (ActionRun* r : doomed) pool.Give(r);
        }
        --busy;
    }

    ActionRun* Take(ActionRunKind kind, const SharedPtr<ActionList>& list, void* tag, const Context& context,
                    void* state) {
        ActionRun* r = pool.Take();
        if (!r) return nullptr;
        r->kind = kind;
        r->list = list;
        r->tag = tag;
        r->context = context;
        r->state = state;
        pending.push_back(r);
        return r;
    }

    // Whether the action that answered to hold on still refers to a sprite
    // destroyed under the record of that mark; the mark's keys are spent.
    bool StillHeld(const ActionRunMark* mark, Action* action, const Context* context, void** state) {
        bool held = false;
        for (const auto& [m, key] : heldKeys) {
            if (m == mark && action->RefersTo(context, state, key)) held = true;
        }
        std::erase_if(heldKeys, [mark](const auto& entry) { return entry.first == mark; });
        return held;
    }
    // While one is alive, actions execute in a runner call: the outermost one
    // starts the budgets afresh, and its end ends a runaway.
    struct Execution {
        Execution() {
            ActionRunner& r = Instance();
            if (r.executionDepth++ > 0) return;
            r.executionStart = std::chrono::steady_clock::now();
            r.jumps = 0;
            r.nestedRuns = 0;
        }
        ~Execution() {
            ActionRunner& r = Instance();
            if (--r.executionDepth == 0) r.runaway = false;
        }
        Execution(const Execution&) = delete;
        Execution& operator=(const Execution&) = delete;
    };

    // A run went past a bound: every run under way in this call ends after the
    // action it executes (no callback), and no run starts until the call returns.
    void EndRunaway() {
        runaway = true;
        for (Pass* pass : passes) pass->cancelled = kRunCancelled;
        for (std::vector<ActionRun*>* runs : {&active, &pending}) {
            for (ActionRun* r : *runs) {
                if (!r || !r->executing) continue;
                r->cancelled = kRunCancelled;
                r->callback = nullptr;
            }
        }
    }
    // Whether a new run of the list may not start: one warning when it would
    // nest too deep or be one run too many for the outermost call, which then
    // ends whole (a list that runs itself twice would double its runs at every
    // level); none while such a call is ending.
    bool Refuses(const ActionList& list) {
        if (runaway) return true;
        if (executionDepth == 0) return false;
        if (passes.size() >= kMaxRunNesting) {
            CV50::DebugLog(CV50::FormatArgs("Warning: action list %s runs %d deep inside runs; the outermost run ends",
                                            list.Name().c_str(), static_cast<int>(passes.size())));
            EndRunaway();
            return true;
        }
        if (++nestedRuns > kMaxNestedRunsPerRun) {
            CV50::DebugLog(
                CV50::FormatArgs("Warning: action list %s is run %u times inside one run; the outermost run ends",
                                 list.Name().c_str(), kMaxNestedRunsPerRun));
            EndRunaway();
            return true;
        }
        return false;
    }
    // Whether a jump may be made: past the budget, one warning naming the list
    // and the label, and the outermost call ends.
    bool MayJump(const ActionList& list, std::string_view label) {
        ++jumps;
        if (jumps <= kJumpsBeforeTimeBound) return true;
        using namespace std::chrono;
        const auto ms =
            static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - executionStart).count());
        if (jumps <= kMaxJumpsPerRun && ms <= kMaxJumpingMs) return true;
        CV50::DebugLog(CV50::FormatArgs(
            "Warning: action list %s jumped to %s %u times in %u ms without waiting; the outermost run ends",
            list.Name().c_str(), std::string(label).c_str(), jumps - 1, ms));
        EndRunaway();
        return false;
    }
    // Whether a run of the list may be queued for the next update. Past the
    // budget: one warning, and the list's queued runs end with it (a list that
    // queues itself twice doubles its runs at every update).
    bool MayQueue(const ActionList& list) {
        if (++queuedRuns <= kMaxQueuedRunsPerUpdate) return true;
        if (!std::exchange(queueRefused, true)) {
            CV50::DebugLog(
                CV50::FormatArgs("Warning: action list %s queued past %u runs in one update; its queued runs end",
                                 list.Name().c_str(), kMaxQueuedRunsPerUpdate));
        }
        for (std::vector<ActionRun*>* runs : {&active, &pending}) {
            for (ActionRun* r : *runs) {
                if (!r || !r->queued || r->list != &list) continue;
                r->position = list.Size();
            }
        }
        return false;
    }
    // Whether the list's limit refuses another run.
    bool AtLimit(const ActionList& list) const {
        if (list.limit_ == 0) return false;
        uint32_t count = 0;
        for (const ActionRun* r : active) {
            if (r && r->kind != kDetachedRun && r->list == &list) ++count;
        }
        return count >= list.limit_;
    }
    // Whether a run of the list executes in the current call.
    bool IsExecuting(const ActionList* list) const {
        for (const Pass* pass : passes) {
            if (pass->list == list) return true;
        }
        for (const std::vector<ActionRun*>* runs : {&active, &pending}) {
            for (const ActionRun* r : *runs) {
                if (r && r->executing && r->list == list) return true;
            }
        }
        return false;
    }

    static const std::vector<Action*>& Actions(const ActionList& list) { return list.actions_; }

    // An action ended by someone else while it executed: its call has returned
    // with status; release what that status left in the slot.
    static void EndInterrupted(Action* action, const Context* context, void** state, int status) {
        if (status == kActionDetach || status == kActionWait) {
            action->Stop(context, state);
        } else if (status == kActionJump) {
            Action::ReleaseJumpLabel(*state);
        }
        *state = nullptr;
    }

    // Stops the action a list or nested run stands at and moves it to the end.
    // The record is updated first: Stop may reach the runner again.
    static void StopCurrent(ActionRun* r) {
        const std::vector<Action*>& actions = Actions(*r->list);
        if (r->position >= actions.size()) return;
        Action* action = actions[r->position];
        r->position = actions.size();
        void* state = std::exchange(r->state, nullptr);
        Context context = r->context;
        action->Stop(&context, &state);
    }
    static void StopDetached(ActionRun* r) {
        Action* action = std::exchange(r->action, nullptr);
        if (!action) return;
        void* state = std::exchange(r->state, nullptr);
        Context context = r->context;
        action->Stop(&context, &state);
    }

    // firstStatus, when not negative, is what the action at the position has
    // just answered, at the given generation.
    // mark is the run's (a record's or a pass's): set, the run ends after the
    // action that executes, as the mark says.
    static int Interpret(ActionRunMark* mark, const SharedPtr<ActionList>& list, ActionList::Position& position,
                         const Context* context, void** state, void* tag, uint64_t generation, int firstStatus = -1);
    static int Interpret(ActionRunMark* mark, const SharedPtr<ActionList>& list, ActionList::Position& position,
                         const Context* context, void** state, void* tag) {
        return Interpret(mark, list, position, context, state, tag, Instance().generation);
    }
    // A first pass: the runner knows it while it interprets.
    static int InterpretPass(const SharedPtr<ActionList>& list, ActionList::Position& position, const Context* context,
                             void** state, void* tag) {
        PassScope scope(list.Get(), context, tag);
        return Interpret(&scope.pass.cancelled, list, position, context, state, tag);
    }
    bool Step(ActionRun* r);
    // A detached run's step (nested runs are stepped by their parent action).
    bool StepOther(ActionRun* r);
    void StopRuns(std::vector<ActionRun*>& runs);
    void FreeRuns(std::vector<ActionRun*>& runs);
    void DropRuns(std::vector<ActionRun*>& runs, const ActionRefKey& key);
    // Marks the first passes whose context is the key's object.
    void DropPasses(const ActionRefKey& key);
};

namespace {

void OnLayerTransitionRuns(const EventLayerTransitionArgListType&) { StopAllActionRuns(); }
void OnDestroyingLayerRuns(const EventDestroyingLayerArgListType& args) { DropRunsForLayer(args.layer); }
void OnDestroyingSpriteRuns(const EventDestroyingSpriteArgListType& args) { DropRunsForSprite(args.sprite); }

EventConnection gLayerTransitionRuns(&OnLayerTransitionRuns);
EventConnection gDestroyingLayerRuns(&OnDestroyingLayerRuns);
EventConnection gDestroyingSpriteRuns(&OnDestroyingSpriteRuns);

}  // namespace

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

ActionList::ActionList(XmlNode* element, bool addStartEnd) {
    if (element) {
        const char* name = element->GetAttribute("name");
        name_ = name ? name : element->GetName();
        element->ReadUInt("limit", limit_, 0);
        const char* pendingLabel = nullptr;
        for (XmlNode* child : element->Children()) {
            if (std::string_view(child->GetName()) == "label") {
                if (const char* name = child->GetAttribute("name")) pendingLabel = name;
                continue;
            }
            Action* action = CreateAction(child);
            if (!action) continue;
            if (pendingLabel) {
                labels_[pendingLabel] = actions_.size();
                pendingLabel = nullptr;
            }
            actions_.push_back(action);
        }
    }
    if (addStartEnd) {
        labels_["start"] = 0;
        labels_["end"] = actions_.size();
    }
}

ActionList::ActionList(Action* action) {
    if (action) actions_.push_back(action);
}

ActionList::~ActionList() {
    for (Action* action : actions_) delete action;
}

SharedPtr<ActionList> ActionList::Create(XmlNode* element, bool addStartEnd) {
    return SharedPtr<ActionList>(new ActionList(element, addStartEnd));
}

SharedPtr<ActionList> MakeSingleActionList(Action* action) { return SharedPtr<ActionList>(new ActionList(action)); }

bool ActionList::FindLabel(std::string_view name, Position* position) const {
    auto it = labels_.find(name);
    if (it == labels_.end()) return false;
    if (position) *position = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

int ActionRunner::Interpret(ActionRunMark* mark, const SharedPtr<ActionList>& list, ActionList::Position& position,
                            const Context* context, void** state, void* tag, uint64_t generation, int firstStatus) {
    ActionRunner& runner = Instance();
    TagScope tagScope(tag);
    Execution execution;
    const std::vector<Action*>& actions = Actions(*list);
    while (position < actions.size()) {
        Action* action = actions[position];
        int status = firstStatus >= 0 ? std::exchange(firstStatus, -1) : action->Execute(context, state);
        const bool holds = status == kActionWait || status == kActionDetach;
        if (*mark == kRunEndsIfHeld)
            *mark = holds && runner.StillHeld(mark, action, context, state) ? kRunDropped : kRunGoesOn;
        if (*mark != kRunGoesOn || generation != runner.generation) {
            EndInterrupted(action, context, state, status);
            position = actions.size();
            return kActionDone;
        }
        if (status == kActionWait) return kActionWait;
        if (status == kActionDetach || status == kActionDone) {
            if (status == kActionDetach) DetachAction(list, action, context ? *context : Context(), *state, tag);
            ++position;
        } else {
            ActionList::Position target = 0;
            const std::string_view label = Action::JumpLabelText(*state);
            if (!list->FindLabel(label, &target)) return kActionJump;
            const bool jumps = runner.MayJump(*list, label);
            Action::ReleaseJumpLabel(*state);
            *state = nullptr;
            if (!jumps) {
                position = actions.size();
                return kActionDone;
            }
            position = target;
        }
        *state = nullptr;
    }
    return kActionDone;
}

bool ActionList::Run(SharedPtr<ActionList> list, Context context, ActionRunCallback callback, void* tag, void* state) {
    if (!list) return true;
    ActionRunner& runner = ActionRunner::Instance();
    if (runner.AtLimit(*list) || runner.Refuses(*list)) return true;
    ActionRunner::Busy busy;
    Position position = 0;
    int status = ActionRunner::InterpretPass(list, position, &context, &state, tag);
    if (status == kActionWait) {
        if (ActionRun* r = runner.Take(kListRun, list, tag, context, state)) {
            r->callback = std::move(callback);
            r->position = position;
            return false;
        }
        // No record to wait in: the run ends here.
        ActionRunner::EndInterrupted(list->actions_[position], &context, &state, status);
        return true;
    }
    if (status == kActionJump) Action::ReleaseJumpLabel(state);
    return true;
}

void ActionList::Queue(SharedPtr<ActionList> list, Context context) {
    if (!list) return;
    ActionRunner& runner = ActionRunner::Instance();
    if (!runner.IsExecuting(list.Get())) {
        Run(std::move(list), context);
        return;
    }
    // A run from its first action at the next update, as a waiting run is stepped.
    if (list->Size() == 0 || runner.runaway || runner.AtLimit(*list) || !runner.MayQueue(*list)) return;
    if (ActionRun* r = runner.Take(kListRun, list, nullptr, context, nullptr)) r->queued = true;
}

int ActionList::RunNested(const SharedPtr<ActionList>& list, const Context* context, void** callerState) {
    if (!list) return kActionDone;
    ActionRunner& runner = ActionRunner::Instance();
    if (runner.Refuses(*list)) return kActionDone;
    ActionRunner::Busy busy;
    Position position = 0;
    void* state = nullptr;
    // The branch of a run is cancelled with it: it carries its parent's tag.
    void* tag = runner.currentTag;
    int status = ActionRunner::InterpretPass(list, position, context, &state, tag);
    if (status == kActionWait) {
        if (ActionRun* r = runner.Take(kNestedRun, list, tag, context ? *context : Context(), state)) {
            r->position = position;
            *callerState = r;
            return kActionWait;
        }
        ActionRunner::EndInterrupted(list->actions_[position], context, &state, status);
        return kActionDone;
    }
    if (status == kActionJump) *callerState = state;
    return status;
}

void ActionList::FinishChildRun(ActionRun* record) {
    if (!record) return;
    record->position = record->list ? record->list->actions_.size() : 0;
    record->state = nullptr;
    record->kind = kListRun;
}

void DetachAction(const SharedPtr<ActionList>& list, Action* action, const Context& context, void* state, void* tag) {
    ActionRunner& runner = ActionRunner::Instance();
    if (ActionRun* r = runner.Take(kDetachedRun, list, tag, context, state)) {
        r->action = action;
        return;
    }
    Context copy = context;
    action->Stop(&copy, &state);
}

int Action::RunChildList(const SharedPtr<ActionList>& list, const Context* context, void** state) {
    return ActionList::RunNested(list, context, state);
}

int Action::StepChildRun(void** state) {
    ActionRun* r = static_cast<ActionRun*>(*state);
    if (!r) return kActionDone;
    ActionRunner::Busy busy;
    if (r->freed) {
        // Every run was stopped while this one's parent held it.
        ActionRunner::StopCurrent(r);
        ActionList::FinishChildRun(r);
        return kActionDone;
    }
    r->executing = true;
    int status = ActionRunner::Interpret(&r->cancelled, r->list, r->position, &r->context, &r->state, r->tag);
    r->executing = false;
    if (status == kActionWait) return kActionWait;
    if (status == kActionJump) *state = std::exchange(r->state, nullptr);
    ActionList::FinishChildRun(r);
    return status;
}

void Action::StopChildRun(void** state) {
    ActionRun* r = static_cast<ActionRun*>(*state);
    if (!r) return;
    if (r->executing) {
        r->cancelled = kRunCancelled;
        return;
    }
    ActionRunner::Busy busy;
    ActionRunner::StopCurrent(r);
    // Finished, the record no longer counts towards its list's limit after the next update.
    ActionList::FinishChildRun(r);
}

bool Action::ChildRunRefersTo(void** state, const ActionRefKey& key) {
    ActionRun* r = static_cast<ActionRun*>(*state);
    if (!r || r->freed) return false;
    if (key.IsLayer() ? r->context.GetLayer() == key.GetLayer() : r->context.GetSprite() == key.GetSprite()) {
        return true;
    }
    Action* action = r->list->ActionAt(r->position);
    return action && action->RefersTo(&r->context, &r->state, key);
}

// ---------------------------------------------------------------------------
// Per tick
// ---------------------------------------------------------------------------

bool ActionRunner::Step(ActionRun* r) {
    if (r->kind != kListRun) return StepOther(r);
    Action* action = r->list->ActionAt(r->position);
    if (!action) return true;
    r->queued = false;
    TagScope tagScope(r->tag);
    Execution execution;
    r->executing = true;
    const uint64_t start = generation;
    int status = action->Execute(&r->context, &r->state);
    if (status == kActionWait && !r->cancelled && start == generation) {
        // Still waiting: the common case, without the list.
        r->executing = false;
        return false;
    }
    status = Interpret(&r->cancelled, r->list, r->position, &r->context, &r->state, r->tag, start, status);
    r->executing = false;
    if (r->cancelled == kRunDropped) r->callback = nullptr;
    if (status == kActionWait) return false;
    if (status == kActionJump) Action::ReleaseJumpLabel(std::exchange(r->state, nullptr));
    return true;
}

bool ActionRunner::StepOther(ActionRun* r) {
    // Nested runs are stepped by their parent action only.
    if (r->kind == kNestedRun) return false;
    Action* action = r->action;
    if (!action) return true;
    TagScope tagScope(r->tag);
    Execution execution;
    r->executing = true;
    const int status = action->Execute(&r->context, &r->state);
    if (r->cancelled || r->freed) {
        // Still marked executing: a Stop that reaches the runner only marks it again.
        EndInterrupted(action, &r->context, &r->state, status);
    } else if (status == kActionDetach || status == kActionWait) {
        r->executing = false;
        return false;
    } else if (status == kActionJump) {
        // A detached action has no list to jump in.
        Action::ReleaseJumpLabel(r->state);
    }
    r->executing = false;
    r->state = nullptr;
    r->action = nullptr;
    return true;
}

void UpdateActionRuns() {
    ActionRunner& runner = ActionRunner::Instance();
    if (runner.walking) {
        CV50::DebugLog(CV50::FormatArgs("Warning: UpdateActionRuns called from inside an action run; ignored"));
        return;
    }
    ActionRunner::Busy busy;
    runner.walking = true;
    runner.queuedRuns = 0;
    runner.queueRefused = false;
    if (!runner.pending.empty()) {
        runner.active.insert(runner.active.end(), runner.pending.begin(), runner.pending.end());
        runner.pending.clear();
    }
    // By index: records made during the walk go to the pending list, and
    // StopAllActionRuns may empty this one.
    size_t ended = 0;
    for (size_t i = 0; i < runner.active.size(); ++i) {
        ActionRun* r = runner.active[i];
        if (!r) continue;
        bool finished = runner.Step(r);
        // Taken by StopAllActionRuns during its own step: given back after the walk.
        if (!finished || r->freed) continue;
        runner.active[i] = nullptr;
        ++ended;
        if (r->kind != kListRun || !r->callback) {
            runner.pool.Give(r);
            continue;
        }
        ActionRunCallback callback = std::move(r->callback);
        SharedPtr<ActionList> list = r->list;
        Context context = r->context;
        void* tag = r->tag;
        runner.pool.Give(r);
        callback(list, context, tag);
    }
    if (ended > 0) std::erase(runner.active, nullptr);
    runner.walking = false;
}

// ---------------------------------------------------------------------------
// Ending runs
// ---------------------------------------------------------------------------

void CancelRunsByTag(void* tag, bool keepCallback) {
    ActionRunner& runner = ActionRunner::Instance();
    ActionRunner::Busy busy;
    for (ActionRunner::Pass* pass : runner.passes) {
        if (pass->tag == tag) pass->cancelled = kRunCancelled;
    }
    for (std::vector<ActionRun*>* runs : {&runner.active, &runner.pending}) {
        // By index: a Stop may start or end runs.
        for (size_t i = 0; i < runs->size(); ++i) {
            ActionRun* r = (*runs)[i];
            if (!r || r->tag != tag) continue;
            if (!keepCallback) r->callback = nullptr;
            if (r->executing) {
                r->cancelled = kRunCancelled;
            } else if (r->kind == kDetachedRun) {
                ActionRunner::StopDetached(r);
            } else {
                ActionRunner::StopCurrent(r);
            }
        }
    }
}

bool HasRunsWithTag(const void* tag) {
    const ActionRunner& runner = ActionRunner::Instance();
    for (const std::vector<ActionRun*>* runs : {&runner.active, &runner.pending}) {
        for (const ActionRun* r : *runs) {
            if (!r || r->kind != kListRun || r->freed || r->cancelled || r->tag != tag) continue;
            // A run stopped or at its end waits only to be freed at the next update.
            if (r->position < r->list->Size()) return true;
        }
    }
    return false;
}

// Whether the context is on the key's layer or is the key's sprite.
static bool ContextIs(const Context& context, const ActionRefKey& key) {
    return key.IsLayer() ? context.GetLayer() == key.GetLayer() : context.GetSprite() == key.GetSprite();
}

void ActionRunner::DropRuns(std::vector<ActionRun*>& runs, const ActionRefKey& key) {
    for (size_t i = 0; i < runs.size(); ++i) {
        ActionRun* r = runs[i];
        if (!r) continue;
        bool ours = ContextIs(r->context, key);
        if (r->kind == kNestedRun) {
            // A waiting nested run ends with its parent; one that executes ends
            // after the action that destroyed its context.
            if (ours && r->executing) r->cancelled = kRunCancelled;
            continue;
        }
        if (r->kind == kDetachedRun) {
            if (!r->action || !(ours || r->action->RefersTo(&r->context, &r->state, key))) continue;
            if (r->executing) {
                r->cancelled = kRunCancelled;
            } else {
                StopDetached(r);
            }
            continue;
        }
        const std::vector<Action*>& actions = Actions(*r->list);
        bool waiting = r->position < actions.size();
        if (!ours && !(waiting && actions[r->position]->RefersTo(&r->context, &r->state, key))) continue;
        if (r->executing && !ours && key.IsSprite()) {
            // Its action works on the sprite right now (a list of its own
            // destroyed it): the run ends only if that action keeps hold of it.
            if (r->cancelled == kRunGoesOn || r->cancelled == kRunEndsIfHeld) {
                r->cancelled = kRunEndsIfHeld;
                heldKeys.emplace_back(&r->cancelled, key);
            }
            continue;
        }
        r->callback = nullptr;
        if (r->executing) {
            r->cancelled = kRunCancelled;
        } else {
            // The action it waits at may hold something (a sprite's turn): release it.
            StopCurrent(r);
        }
    }
}

void DropRunsForLayer(Layer* layer) {
    ActionRunner& runner = ActionRunner::Instance();
    ActionRunner::Busy busy;
    runner.DropPasses(ActionRefKey::ForLayer(layer));
    runner.DropRuns(runner.active, ActionRefKey::ForLayer(layer));
    runner.DropRuns(runner.pending, ActionRefKey::ForLayer(layer));
}

void DropRunsForSprite(Sprite* sprite) {
    ActionRunner& runner = ActionRunner::Instance();
    ActionRunner::Busy busy;
    runner.DropPasses(ActionRefKey::ForSprite(sprite));
    runner.DropRuns(runner.active, ActionRefKey::ForSprite(sprite));
    runner.DropRuns(runner.pending, ActionRefKey::ForSprite(sprite));
}

void ActionRunner::DropPasses(const ActionRefKey& key) {
    for (Pass* pass : passes) {
        if (ContextIs(pass->context, key)) pass->cancelled = kRunCancelled;
    }
}

void ActionRunner::StopRuns(std::vector<ActionRun*>& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
        ActionRun* r = runs[i];
        if (!r) continue;
        if (r->executing) {
            r->cancelled = kRunCancelled;
        } else if (r->kind == kDetachedRun) {
            StopDetached(r);
        } else if (r->kind == kListRun) {
            StopCurrent(r);
        }
    }
}

void ActionRunner::FreeRuns(std::vector<ActionRun*>& runs) {
    std::vector<ActionRun*> taken;
    taken.swap(runs);
    for (ActionRun* r : taken) {
        if (!r) continue;
        r->freed = true;
        freed.push_back(r);
    }
}

void StopAllActionRuns() {
    ActionRunner& runner = ActionRunner::Instance();
    ActionRunner::Busy busy;
    ++runner.generation;
    const bool outer = !std::exchange(runner.stoppingAll, true);
    runner.StopRuns(runner.pending);
    runner.StopRuns(runner.active);
    if (outer) runner.stoppingAll = false;
    runner.FreeRuns(runner.pending);
    runner.FreeRuns(runner.active);
}

bool IsStoppingAllActionRuns() { return ActionRunner::Instance().stoppingAll; }

size_t ActiveActionRunCount() {
    const std::vector<ActionRun*>& active = ActionRunner::Instance().active;
    return static_cast<size_t>(std::count_if(active.begin(), active.end(), [](ActionRun* r) { return r != nullptr; }));
}
size_t PendingActionRunCount() { return ActionRunner::Instance().pending.size(); }
size_t LiveActionRunCount() { return ActionRunner::Instance().pool.LiveCount(); }

// Records of events that carry a list, complete here.
EventQueueInventoryActionListArgListType::EventQueueInventoryActionListArgListType(
    const TString& group, const SharedPtr<ActionList>& actionList, int* counter)
    : group(group), actionList(actionList), counter(counter) {}
EventQueueInventoryActionListArgListType::~EventQueueInventoryActionListArgListType() = default;

EventAddComboMatchArgListType::EventAddComboMatchArgListType(int* count, const SharedPtr<Context>& context)
    : count(count), context(context) {}
EventAddComboMatchArgListType::~EventAddComboMatchArgListType() = default;

}  // namespace orvel
