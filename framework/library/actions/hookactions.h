#pragma once
// The actions that install behaviour for later: start_action_sequence and
// stop_action_sequence (named instances of a sequence), set_action_set (the
// mouse and gesture table of the game, the pointers, a layer, sprites), the
// six hook setters (the lists the application's focus, exit-request, Escape,
// Enter and missed-key events run) and suspend_exit_request. Each finishes at once.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/game/orvelwindow.h"

namespace orvel::actions {

class StartActionSequence : public Action {
public:
    explicit StartActionSequence(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ActionSequenceRef sequence_;
    ValueString name_;
    uint32_t loopCount_ = 0;
    bool loop_ = false;
    bool loopGiven_ = false;
};

class StopActionSequence : public Action {
public:
    explicit StopActionSequence(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ActionSequenceRef sequence_;
    ValueString name_;
};

// With global, all, default or pointer set those targets get the set and the
// layer, sprite and sprite_set attributes are ignored; otherwise the layer,
// else the sprite, else every sprite of the sprite set. No set clears them.
class SetActionSet : public Action {
public:
    explicit SetActionSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ActionSetRef actionSet_;
    LayerRef layer_;
    ObjectRef sprite_;
    SpriteSetRef spriteSet_;
    bool global_ = false;
    bool pointer_ = false;
    bool all_ = false;
    bool default_ = false;
};

// One hook slot's setter: the list resolved now (an empty attribute clears the
// slot); without keep the next layer transition clears it again.
template <HookKind Kind>
class SetHookList : public Action {
public:
    explicit SetHookList(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ActionListRef list_;
    bool keep_ = false;
};

using SetGainFocusActions = SetHookList<HookKind::kGainFocus>;
using SetLostFocusActions = SetHookList<HookKind::kLostFocus>;
using SetExitRequestActions = SetHookList<HookKind::kExitRequest>;
using SetEscapeActions = SetHookList<HookKind::kEscape>;
using SetEnterActions = SetHookList<HookKind::kEnter>;
using SetMissedKeyActions = SetHookList<HookKind::kMissedKey>;

// Holds exit requests back until set_exit_request_actions runs.
class SuspendExitRequest : public Action {
public:
    explicit SuspendExitRequest(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

}  // namespace orvel::actions
