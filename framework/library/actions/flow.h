#pragma once
// The flow actions: they steer the running of action lists rather than change
// the game. goto jumps, no_op does nothing, pause and resume hold named
// clocks; run_action_list and random_actions run a list nested (its waits and
// jumps pass through them); queue_action_list, queue_bound_action_list and
// the two delayed forms start runs of their own that they do not wait for;
// reseed restarts a random stream. Only random_actions keeps anything between
// runs: the choice it picked last.

#include <cstdint>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

class Goto : public Action {
public:
    explicit Goto(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString label_;
};

class NoOp : public Action {
public:
    explicit NoOp(XmlNode*) {}
    int Execute(const Context*, void**) override { return kActionDone; }
    void Stop(const Context*, void**) override {}
};

// pause (one more pause of the named clock) and resume (one less, or all with force).
class Pause : public Action {
public:
    explicit Pause(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString clock_;
};

class Resume : public Action {
public:
    explicit Resume(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString clock_;
    bool force_ = false;
};

// Runs the referenced list nested, with the same context.
class RunActionList : public Action {
public:
    explicit RunActionList(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    ActionListRef list_;
};

// Starts runs of the list by the first rule that applies: for a layer, for a
// sprite, for the members of a set (the first, the last, a random one, or all
// of them with the set held), with no context, else with the run's context.
// Returns at once, whatever the runs do; a list that queues itself starts
// again at the next update, not inside its own run.
class QueueActionList : public Action {
public:
    explicit QueueActionList(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
    LayerRef layer_;
    ObjectRef sprite_;
    SpriteSetRef set_;
    ValueString generator_;
    bool randomSprite_ = false;
    bool firstSprite_ = false;
    bool lastSprite_ = false;
    bool noContext_ = false;
};

// For every member of the set (held): the reference resolved for that member,
// and its list started for it.
class QueueBoundActionList : public Action {
public:
    explicit QueueBoundActionList(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
    SpriteSetRef set_;
};

// Posts the evaluated name; at the next dispatch it is resolved by name only
// and run with no context.
class QueueDelayedActions : public Action {
public:
    explicit QueueDelayedActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString list_;
};

// run_delayed_actions and delayed_actions: resolves the list and its target
// now and runs it at the next dispatch, unless the target went meanwhile.
class RunDelayedActions : public Action {
public:
    explicit RunDelayedActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
    LayerRef layer_;
    ObjectRef sprite_;
};

// One weighted choice per child element; the pick runs nested. Without
// allow_repeat the previous pick sits out the next draw.
class RandomActions : public Action {
public:
    explicit RandomActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    struct Choice {
        uint32_t weight = 0;
        SharedPtr<ActionList> list;
    };
    std::vector<Choice> choices_;
    ValueString generator_;
    bool allowRepeat_ = false;
    int32_t lastPick_ = -1;
};

class Reseed : public Action {
public:
    explicit Reseed(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString generator_;
    bool useClock_ = false;
    uint32_t seed_ = 0;
};

// The index floor(x n) for a draw x of [0, 1], kept below n (x may be 1.0).
uint32_t RandomIndex(float x, uint32_t n);

}  // namespace actions
}  // namespace orvel
