#pragma once
// The puzzle hooks: flipbooks locked to the background's page, side-match
// rotation, the solve displays, the solve list and the solve-check hooks. None
// keeps run state; each finishes at once.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// The flipbooks of the set step with the layer's background; no set ends it.
class LockStep : public Action {
public:
    explicit LockStep(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef layer_;
    SpriteSetRef set_;
};

// Posts EventRotateSideMatch with the piece (none when it does not resolve).
class RotateSideMatchPiece : public Action {
public:
    explicit RotateSideMatchPiece(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
};

// Without a layer: the global primary or secondary display; with one, its own
// primary or secondary display, or its screen's secondary solve states of a name.
class SetSolveDisplay : public Action {
public:
    explicit SetSolveDisplay(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef layer_;
    ObjectRef flipbook_;
    ValueString solveState_;
    bool secondary_ = false;
    bool showAll_ = false;
};

// The list the solve check runs once when it finds the screen solved; none clears it.
class SetSolveActions : public Action {
public:
    explicit SetSolveActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
};

// The list the solve check runs before every evaluation: the global one, or a layer's own.
class HookCheckSolveState : public Action {
public:
    explicit HookCheckSolveState(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    LayerRef screen_;
    ActionListRef list_;
};

}  // namespace orvel::actions
