/*
 * Runs a puzzle in which the player picks pieces to complete combinations shown in a HUD set. The
 * constructor reads the combinations and the groups of pieces and markers, LayOut spreads the
 * pieces over the markers, and Advance writes the element names of the combination at the back of
 * the list onto the HUD sprites. Everything is matched by sprite name: AddMatch finds the HUD
 * sprite named like the picked one and adds a suffix, and Evaluate counts the suffixes and drops
 * the combination once all are marked. The next combination is shown only when Advance runs again.
 */
#include "framework/puzzles/solveitems/combomatchpuzzle.h"

#include <memory>
#include <utility>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/marker.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/core/gametimer.h"

namespace orvel::solveitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Added to a HUD sprite's name once it is matched. The name then differs from the element's, so
// the sprite cannot match twice; an element's own name must not contain it, or Evaluate would
// count it as found.
constexpr std::string_view kSolved = "_solved";

// Moves randomly drawn items one by one into a new list: from A, B, C a draw of 4 gives 4 % 3 = 1
// and takes B, leaving A and C. An empty list passes through untouched.
template <typename T>
void Shuffle(std::vector<T>& items, RandomStream& random) {
    std::vector<T> result;
    result.reserve(items.size());
    while (!items.empty()) {
        const size_t at = random.Next() % items.size();
        result.push_back(std::move(items[at]));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    }
    items = std::move(result);
}

// The walk over a set's entries, locked for its duration.
class Walk {
public:
    // A null set is allowed and makes the walk do nothing.
    explicit Walk(SpriteSet* set) : set_(set) {
        if (set_) set_->BeginIterate();
    }
    // Ends the iteration on every way out, including the early return in AddMatch.
    ~Walk() {
        if (set_) set_->EndIterate();
    }
    // A copy would end the same iteration a second time.
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    SpriteSet* set_;
};

// Shows the piece in the marker and gives the marker the piece's name, which is what AddMatch
// compares when the marker is picked. The cast relies on the type check in the constructor.
bool Place(Sprite* marker, Sprite* piece, Layer* layer, const SharedPtr<ActionList>& list) {
    if (marker == nullptr || piece == nullptr) return false;
    static_cast<sprites::Marker*>(marker)->SetSprite(piece);
    marker->SetName(piece->GetName());
    if (list) ActionList::Run(list, Context(layer, marker));
    return true;
}

}  // namespace

// The constructor cannot report failure, so it stops early without a HUD set and the puzzle is
// discarded here.
SolveItem* ComboMatchPuzzle::Create(XmlNode* element, Screen* screen) {
    auto puzzle = std::make_unique<ComboMatchPuzzle>(element, screen);
    if (!puzzle->HasHud()) {
        DebugLog(FormatArgs("Warning: combo_match_puzzle without a HUD set in %s", screen->GetName().c_str()));
        return nullptr;
    }
    // Kept (the data may mean it), but nothing can be matched: said once here.
    if (puzzle->hud_.Get()->IsEmpty())
        DebugLog(FormatArgs("Warning: combo_match_puzzle in %s: its HUD set is empty; no combination completes",
                            screen->GetName().c_str()));
    return puzzle.release();
}

// Reads the children first, then resolves the lists, lays out the pieces and starts the timer;
// each of the later steps needs what was read before it.
ComboMatchPuzzle::ComboMatchPuzzle(XmlNode* element, Screen* screen)
    : addMatch_(this, &ComboMatchPuzzle::OnAddMatch), advance_(this, &ComboMatchPuzzle::OnAdvance) {
    singleRef_ = ActionListRef(element->GetAttributeOr("single_element_matched", ""), true);
    completedRef_ = ActionListRef(element->GetAttributeOr("combo_completed", ""), true);
    addToHudRef_ = ActionListRef(element->GetAttributeOr("add_element_to_hud", ""), true);
    newComboRef_ = ActionListRef(element->GetAttributeOr("new_combo_added", ""), true);
    const Context context(screen, nullptr);
    RandomStream& random = *DefaultRandomStream();
    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        if (name == "combo_solutions") {
            for (XmlNode* solution : child->Children()) {
                const char* setName = ReadRequiredAttribute(*solution, "name");
                if (SpriteSet* set = screen->FindSpriteSet(setName)) {
                    // A set that is not found is only skipped, and the puzzle runs with the other
                    // combinations.
                    combinations_.emplace_back(set);
                } else {
                    DebugLog(FormatArgs("Warning: combo_match_puzzle: no sprite set %s in %s", setName,
                                        screen->GetName().c_str()));
                }
            }
            // Kept apart because combinations_ shrinks as the puzzle is solved.
            read_ = static_cast<int32_t>(combinations_.size());
        } else if (name == "setup_match_pieces") {
            // Read from the puzzle element, not from the child, but only when such a child exists:
            // a puzzle without setup_match_pieces has no HUD and is refused by Create.
            hud_ = screen->FindSpriteSet(ReadRequiredAttribute(*element, "hud_sprites"));
            const char* pieceName = ReadRequiredAttribute(*child, "sprite_set");
            const char* markerName = ReadRequiredAttribute(*child, "marker_set");
            SpriteSet* pieces = screen->FindSpriteSet(pieceName);
            SpriteSet* markers = screen->FindSpriteSet(markerName);
            if (pieces == nullptr || markers == nullptr) {
                DebugLog(FormatArgs("Warning: combo_match_puzzle: group %s/%s skipped in %s", pieceName, markerName,
                                    screen->GetName().c_str()));
                continue;
            }
            Group& group = groups_.emplace_back();
            group.pieces = pieces;
            const ActionListRef listRef(child->GetAttributeOr("action_list", ""), true);
            if (!listRef.IsEmpty()) group.list = listRef.Resolve(context);
            for (uint32_t i = 0; i < markers->Count(); ++i) {
                Sprite* marker = markers->EntrySprite(i);
                if (marker == nullptr) continue;
                // Place casts to a marker without asking again, so nothing else may enter the free
                // list.
                if (marker->GetTypeId() != sprites::Marker::TypeId()) {
                    DebugLog(FormatArgs("Warning: combo_match_puzzle: %s is not a marker", marker->GetName().c_str()));
                    continue;
                }
                group.free.emplace_back(marker);
            }
            // Once shuffled, taking markers from the back is a random choice.
            Shuffle(group.free, random);
        }
    }
    if (!singleRef_.IsEmpty()) single_ = singleRef_.Resolve(context);
    if (!completedRef_.IsEmpty()) completed_ = completedRef_.Resolve(context);
    if (!addToHudRef_.IsEmpty()) addToHud_ = addToHudRef_.Resolve(context);
    if (!newComboRef_.IsEmpty()) newCombo_ = newComboRef_.Resolve(context);
    if (!HasHud()) return;
    LayOut(screen);
    const bool advance = element->GetBool("advance_puzzle", false);
    // Must follow LayOut, which shuffles the combinations: before that, the one at the back is not
    // yet the one to be played.
    if (advance) Advance(screen);
    ResetGameTimer(ReadGameClockTime(element, "total_time"), ReadGameClockTime(element, "fast_time"), advance);
}

ComboMatchPuzzle::~ComboMatchPuzzle() = default;

// Works in two passes: first the elements of all combinations get markers, then random pieces fill
// the rest. With 10 markers and two combinations of 3, six markers are taken by needed pieces and
// four by random ones; filling first could leave no room for a needed piece.
void ComboMatchPuzzle::LayOut(Layer* screen) {
    RandomStream& random = *DefaultRandomStream();
    for (const WeakHandle<SpriteSet>& handle : combinations_) {
        SpriteSet* combination = handle.Get();
        if (combination == nullptr) continue;
        Walk walk(combination);
        for (uint32_t i = 0; i < combination->Count(); ++i) {
            Sprite* element = combination->EntrySprite(i);
            if (element == nullptr) continue;
            for (Group& group : groups_) {
                SpriteSet* pieces = group.pieces.Get();
                // An element goes to the first group that holds it and still has a free marker.
                // One used by two combinations is placed once for each.
                if (pieces == nullptr || group.free.empty() || !pieces->Contains(element)) continue;
                if (Place(group.free.back().Get(), element, screen, group.list)) {
                    group.free.pop_back();
                    break;
                }
            }
        }
    }
    for (Group& group : groups_) {
        SpriteSet* pieces = group.pieces.Get();
        // No piece to draw from: its markers stay as they are.
        if (pieces == nullptr || pieces->IsEmpty()) continue;
        Walk walk(pieces);
        while (!group.free.empty()) {
            // Drawn with repeats, so a piece may appear several times. The check for an empty set
            // above keeps the divisor from being zero.
            Sprite* piece = pieces->EntrySprite(random.Next() % pieces->Count());
            Place(group.free.back().Get(), piece, screen, group.list);
            // Removed whether or not a piece was placed, so the loop always ends.
            group.free.pop_back();
        }
    }
    Shuffle(combinations_, random);
}

// Shows the combination at the back but leaves it in the list; Evaluate removes it when it is
// complete. The list for a new combination runs before the HUD sprites get their names.
void ComboMatchPuzzle::Advance(Layer* layer) {
    if (combinations_.empty()) return;
    SpriteSet* combination = combinations_.back().Get();
    SpriteSet* hud = hud_.Get();
    if (newCombo_) ActionList::Run(newCombo_, Context(layer, nullptr));
    if (combination == nullptr || hud == nullptr) return;
    Walk walk(hud);
    for (uint32_t i = 0; i < hud->Count(); ++i) {
        Sprite* sprite = hud->EntrySprite(i);
        // Sprites and elements are paired by position, up to the end of the shorter set.
        if (i >= combination->Count()) break;
        Sprite* element = combination->EntrySprite(i);
        if (sprite == nullptr || element == nullptr) continue;
        // Replaces the whole name, and with it the suffix left from the previous combination, so
        // the sprite can be matched again.
        sprite->SetName(element->GetName());
        if (addToHud_) ActionList::Run(addToHud_, Context(layer, sprite));
    }
}

// Marks one HUD sprite per pick. If two sprites are named "rose", the first pick marks the first,
// which no longer has that name, and a second pick marks the other.
bool ComboMatchPuzzle::AddMatch(const Context& context) {
    SpriteSet* hud = hud_.Get();
    const Sprite* picked = context.GetSprite();
    if (hud == nullptr || picked == nullptr) return false;
    const std::string name = picked->GetName();
    Walk walk(hud);
    for (uint32_t i = 0; i < hud->Count(); ++i) {
        Layer* layer = nullptr;
        Sprite* sprite = hud->GetEntry(i, &layer);
        if (sprite == nullptr || sprite->GetName() != name) continue;
        // Run before the renaming, so the list still finds the sprite under its plain name.
        if (single_) ActionList::Run(single_, Context(layer, sprite));
        sprite->SetName(sprite->GetName() + std::string(kSolved));
        return true;
    }
    return false;
}

// Not a mere query: the call that finds every HUD sprite marked also removes the combination and
// runs the completed list. It returns true only when no combination is left.
bool ComboMatchPuzzle::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    SpriteSet* hud = hud_.Get();
    total = hud != nullptr ? static_cast<int32_t>(hud->Count()) : 0;
    found = 0;
    if (combinations_.empty()) {
        // Reported as complete, whatever names the HUD sprites still carry.
        found = total;
        return true;
    }
    for (uint32_t i = 0; hud != nullptr && i < hud->Count(); ++i) {
        const Sprite* sprite = hud->EntrySprite(i);
        // Names "rose_solved", "ivy" and "fern_solved" give 2 found of 3.
        if (sprite != nullptr && sprite->GetName().find(kSolved) != std::string::npos) ++found;
    }
    // With no HUD sprite there is nothing to find: no combination is used up.
    if (total > 0 && found == total) {
        // Gone before the list runs: a list advancing at once shows the next one.
        combinations_.pop_back();
        // Read into a local, and the list held by its own pointer, because no member may be used
        // once the list has run.
        const bool done = combinations_.empty();
        // The list may take the screen, and this puzzle, away.
        if (completed_) ActionList::Run(SharedPtr<ActionList>(completed_), Context(context.GetLayer(), nullptr));
        return done;
    }
    return false;
}

void ComboMatchPuzzle::OnAddMatch(const EventAddComboMatchArgListType& args) {
    const bool matched = args.context && AddMatch(*args.context);
    // The sender may leave out the count; otherwise it gets 1 for a match and 0 for none.
    if (args.count != nullptr) *args.count = matched ? 1 : 0;
}

void ComboMatchPuzzle::OnAdvance(const EventAdvanceComboMatchPuzzleArgListType& args) { Advance(args.layer); }

}  // namespace orvel::solveitems
