#pragma once
// The flow actions over whole screens: exit_game, add_screen (loads a screen
// on top of the stack within the call), cache_screen (preloads one into the
// cached layers over ticks), check_solve_state, advance_action_sequence, the
// navigation-link switches, and the credits roll's three events.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {
namespace actions {

// Posts EventExit: the game ends at the next tick's dispatch; the list goes on.
class ExitGame : public Action {
public:
    explicit ExitGame(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// Creates the screen, pushes it and steps its load until it is loaded, waits
// for a load list (only ticks move one on) or has taken 10 s; the ticks finish the rest.
class AddScreen : public Action {
public:
    explicit AddScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

    static constexpr uint32_t kLoadLimitMs = 10000;
    static constexpr uint32_t kSleepMs = 3;

private:
    ValueString screen_;
};

// Creates the screen unshown among the cached layers and waits while it loads;
// a screen cached already completes at once. A stopped run leaves the screen cached.
class CacheScreen : public Action {
public:
    explicit CacheScreen(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    ValueString screen_;
};

// Without `screen` the scene-wide solve check; else the named layer's own.
class CheckSolveState : public Action {
public:
    explicit CheckSolveState(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef screen_;
};

// Steps the sequence's instance of that name on; nothing when none runs.
class AdvanceActionSequence : public Action {
public:
    explicit AdvanceActionSequence(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ActionSequenceRef sequence_;
    ValueString name_;
};

// enable_navigation_link (enable) and disable_navigation_link on a screen's network.
class EnableNavigationLink : public Action {
public:
    EnableNavigationLink(XmlNode* element, bool enable);
    int Execute(const Context* context, void** state) override;
    bool IsEnabling() const { return enable_; }
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
    ValueString link_;
    bool enable_;
};

// Each fires its credits-roll event at once.
class StartCredits : public Action {
public:
    explicit StartCredits(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};
class NextCredits : public Action {
public:
    explicit NextCredits(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};
class StopCredits : public Action {
public:
    explicit StopCredits(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

}  // namespace actions
}  // namespace orvel
