#pragma once
// The combo-match puzzle (element "combo_match_puzzle"): marker sprites show
// pieces, a HUD sprite set shows the elements of the current combination. A
// picked piece (EventAddComboMatch) whose name a HUD sprite carries marks that
// sprite solved ("_solved" appended); an evaluation finding the HUD all solved
// removes the combination, and EventAdvanceComboMatchPuzzle shows the next.
// Solved when no combination is left. Sprite names carry the whole state.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/state/solveitem.h"

namespace orvel {

class ActionList;
class Layer;
class Sprite;
class SpriteSet;
struct EventAddComboMatchArgListType;
struct EventAdvanceComboMatchPuzzleArgListType;

namespace solveitems {

class ComboMatchPuzzle : public SolveItem {
public:
    // Null (with a warning) without a HUD set.
    static SolveItem* Create(XmlNode* element, Screen* screen);
    ComboMatchPuzzle(XmlNode* element, Screen* screen);
    ~ComboMatchPuzzle() override;

    // Replaces the state's running counts: total the HUD's size, found its solved sprites.
    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;

    // Marks the first HUD sprite named like the context's sprite solved; false when none is.
    bool AddMatch(const Context& context);
    // Shows the current combination on the HUD.
    void Advance(Layer* layer);

    struct Group {
        WeakHandle<SpriteSet> pieces;
        // The back is taken first.
        std::vector<WeakHandle<Sprite>> free;
        SharedPtr<ActionList> list;
    };
    bool HasHud() const { return hud_.Get() != nullptr; }
    size_t GetCombinationCount() const { return combinations_.size(); }
    int32_t GetCombinationsRead() const { return read_; }

private:
    void LayOut(Layer* screen);
    void OnAddMatch(const EventAddComboMatchArgListType& args);
    void OnAdvance(const EventAdvanceComboMatchPuzzleArgListType& args);

    ActionListRef singleRef_, completedRef_, addToHudRef_, newComboRef_;
    SharedPtr<ActionList> single_, completed_, addToHud_, newCombo_;
    EventConnection addMatch_;
    EventConnection advance_;
    std::vector<Group> groups_;
    // The back is the current one.
    std::vector<WeakHandle<SpriteSet>> combinations_;
    WeakHandle<SpriteSet> hud_;
    int32_t read_ = 0;
};

}  // namespace solveitems
}  // namespace orvel
