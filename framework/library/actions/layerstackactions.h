#pragma once
// The layer-stack actions: remove_layer, remove_top_layer and lock_top_layer
// post their changes for the next event pass; unlock_top_layer,
// float_top_layer, unfloat_top_layer and set_level_layer change the stack at once.

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// Posts the removal of the named layer (empty: the context's layer).
class RemoveLayer : public Action {
public:
    explicit RemoveLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
};

// Posts the removal of the top layer (the one under a floating top).
class RemoveTopLayer : public Action {
public:
    explicit RemoveTopLayer(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// Makes a layer modal: every layer above the named one is posted for removal
// by name (a weak record, so a layer gone meanwhile is skipped and removing a
// floating top clears the float flag), then the lock of the top layer; waits
// one tick for both to be handled.
class LockTopLayer : public Action {
public:
    explicit LockTopLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
};

// Puts the locked layer back on top of the stack.
class UnlockTopLayer : public Action {
public:
    explicit UnlockTopLayer(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// float_top_layer (true) and unfloat_top_layer.
class FloatTopLayer : public Action {
public:
    FloatTopLayer(XmlNode*, bool floating) : floating_(floating) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool IsFloating() const { return floating_; }

private:
    bool floating_;
};

// The level layer: the resolved layer, or none for an empty attribute.
class SetLevelLayer : public Action {
public:
    explicit SetLevelLayer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
};

}  // namespace orvel::actions
