#pragma once
// The hint actions: add, set, show and spend hints, pointing at an unfound
// item or an unsolved sprite.

#include <cstdint>
#include <vector>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

// True when a hint was added, false at the maximum.
class AddHint : public Conditional {
public:
    explicit AddHint(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    bool updateDisplay_ = true;
};

class SetHints : public Action {
public:
    explicit SetHints(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    uint32_t number_ = 0;
    uint32_t max_ = 0;
    bool updateDisplay_ = true;
};

class UpdateHintDisplay : public Action {
public:
    explicit UpdateHintDisplay(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// The list the hint display runs while the hint count is number.
class SetUpdateHintActions : public Action {
public:
    explicit SetUpdateHintActions(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ActionListRef list_;
    uint32_t number_ = 0;
};

// The shared part of hint_item and hint_sprite: the four lists and the
// spending. A hint is spent only when hint_action_list names a list, so a
// hint is never lost unseen.
class HintAction : public Action {
public:
    explicit HintAction(XmlNode* element);
    void Stop(const Context*, void**) override {}

protected:
    // Runs the list the reference names in the run's context.
    static void RunList(const ActionListRef& ref, const Context& context);
    // No hints left (and not free): runs no_hint_action_list; true then.
    bool OutOfHints(const Context& context) const;
    // Spends a hint unless free and runs the hint list on one of the sprites
    // (picked by the default random stream), unless the layer or the sprite
    // went meanwhile.
    void Hint(const Context& context, const SharedPtr<ActionList>& list, Layer* layer,
              const std::vector<Sprite*>& sprites) const;

    ActionListRef hint_;
    ActionListRef noHint_;
    ActionListRef noItem_;
    ActionListRef allFound_;
    bool updateDisplay_ = true;
    bool free_ = false;
};

// An unfound item of the top visible layer that holds items of the current lists.
class HintItem : public HintAction {
public:
    explicit HintItem(XmlNode* element) : HintAction(element) {}
    int Execute(const Context* context, void** state) override;
};

// An unsolved sprite of the layer's main solve state (the top layer with one
// without a layer attribute). The layer is held weakly across the evaluation
// of its solve states, whose lists may take it away.
class HintSprite : public HintAction {
public:
    explicit HintSprite(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    LayerRef layer_;
};

}  // namespace actions
}  // namespace orvel
