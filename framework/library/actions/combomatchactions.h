#pragma once
// The combo-match puzzle's actions: fire the puzzle's pick (add_combo_match,
// a condition) and advance events.

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"

namespace orvel {

class XmlNode;

namespace actions {

// Fires EventAddComboMatch for the context; the true list when a handler found a match.
class AddComboMatch : public Conditional {
public:
    explicit AddComboMatch(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;
};

class AdvanceComboMatchPuzzle : public Action {
public:
    explicit AdvanceComboMatchPuzzle(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

}  // namespace actions
}  // namespace orvel
