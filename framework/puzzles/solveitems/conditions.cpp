/*
 * Each condition reports in two ways when evaluated: it adds what it counted to the running total
 * and found, and it returns whether it is met. A scene target that cannot be resolved adds nothing
 * and returns true, so a missing sprite cannot hold up a screen. The sprite conditions can also
 * append the sprites that still fail, using the same test as the evaluation. The item list
 * differs: its constructor hands candidates to the profile section, and later evaluations ask that
 * section for the counts and the answer.
 */
#include "framework/puzzles/solveitems/conditions.h"

#include <string>
#include <utility>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/state/itemlist.h"
#include "framework/state/sections.h"

namespace orvel::solveitems {

using CV50::DebugLog;
using CV50::FormatArgs;

FlagSet::FlagSet(XmlNode* element, Screen*, bool wantSet)
    : flag_(ReadRequiredAttribute(*element, "flag")), wantSet_(wantSet) {}

// An inactive flag is not treated as a missing target: it still adds one to total. With wantSet_
// false the comparison turns round, so an inactive flag gives false == false and counts as found.
bool FlagSet::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    ++total;
    // The context is rebuilt with the layer alone, so the flag name does not depend on whichever
    // sprite the caller's context carries.
    if (HasActiveFlag(flag_.Evaluate(Context(context.GetLayer(), nullptr))) != wantSet_) return false;
    ++found;
    return true;
}

// Absent attributes become empty references, and Evaluate picks its kind of target by testing
// which references are empty.
Shown::Shown(XmlNode* element, Screen*, bool wantVisible)
    : layer_(element->GetAttributeOr("layer", "")),
      sprite_(element->GetAttributeOr("sprite", "")),
      spriteSet_(element->GetAttributeOr("sprite_set", "")),
      wantVisible_(wantVisible) {}

// A layer reference decides alone when present. Otherwise a sprite reference takes precedence, and
// the set is consulted only when the sprite reference is empty.
bool Shown::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    const Context screen(context.GetLayer(), nullptr);
    if (!layer_.IsEmpty()) {
        Layer* layer = layer_.Resolve(screen);
        if (layer == nullptr) return true;
        ++total;
        if (layer->IsVisible() != wantVisible_) return false;
        ++found;
        return true;
    }
    if (sprite_.IsEmpty()) {
        SpriteSet* set = spriteSet_.Resolve(screen);
        if (set == nullptr) return true;
        // Stays true for a set without sprites, which then counts nothing and does not block. With
        // three members, two of them visible, and wantVisible_ true, total grows by 3, found by 2,
        // and the result is false.
        bool all = true;
        set->BeginIterate();
        // The loop does not stop at the first failing member: the counts must cover the whole set,
        // and EndIterate has to be reached to match BeginIterate.
        for (uint32_t i = 0; i < set->Count(); ++i) {
            Sprite* sprite = set->EntrySprite(i);
            if (sprite == nullptr) continue;
            ++total;
            if (sprite->IsVisible() == wantVisible_) {
                ++found;
            } else {
                all = false;
            }
        }
        set->EndIterate();
        return all;
    }
    Sprite* sprite = sprite_.Resolve(screen);
    if (sprite == nullptr) return true;
    ++total;
    if (sprite->IsVisible() != wantVisible_) return false;
    ++found;
    return true;
}

// Appends to out without clearing it, so several conditions can gather into one vector.
void Shown::CollectUnsolved(const Context& context, std::vector<Sprite*>& out) {
    const Context screen(context.GetLayer(), nullptr);
    if (sprite_.IsEmpty()) {
        SpriteSet* set = spriteSet_.Resolve(screen);
        if (set == nullptr) return;
        set->BeginIterate();
        for (uint32_t i = 0; i < set->Count(); ++i) {
            Sprite* sprite = set->EntrySprite(i);
            if (sprite != nullptr && sprite->IsVisible() != wantVisible_) out.push_back(sprite);
        }
        set->EndIterate();
        return;
    }
    Sprite* sprite = sprite_.Resolve(screen);
    if (sprite != nullptr && sprite->IsVisible() != wantVisible_) out.push_back(sprite);
}

FlipbookMode::FlipbookMode(XmlNode* element, Screen* screen)
    : flipbook_(ReadRequiredAttribute(*element, "flipbook"), sprites::Flipbook::TypeId()),
      mode_(ParseFlipbookMode(ReadRequiredAttribute(*element, "mode"), 0, true, true, false)) {
    // For other modes the page attributes are not read, and Satisfied does not look at them.
    if (mode_ != kPageIndex) return;
    // Evaluated once, here, whereas the flipbook reference is resolved anew at each evaluation. A
    // name that depends on changing values keeps what it had at construction.
    pageName_ = ValueString(element->GetAttributeOr("name", "")).Evaluate(Context(screen, nullptr));
    element->ReadUInt("page", page_, kAnyPage);
}

Sprite* FlipbookMode::Resolve(const Context& context) const {
    return flipbook_.ResolveTyped(Context(context.GetLayer(), nullptr));
}

// A sprite that is not a flipbook fails instead of being ignored. In page mode the number and the
// name must both hold if both are given: page 2 with a name whose index is 4 can never be
// satisfied, while giving neither leaves the mode as the only test.
bool FlipbookMode::Satisfied(Sprite* sprite) const {
    auto* flipbook = dynamic_cast<sprites::Flipbook*>(sprite);
    if (flipbook == nullptr || flipbook->GetMode() != mode_) return false;
    if (mode_ != kPageIndex) return true;
    if (page_ != kAnyPage && flipbook->GetPage() != page_) return false;
    return pageName_.empty() || flipbook->GetPageIndex(pageName_) == flipbook->GetPage();
}

bool FlipbookMode::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    Sprite* flipbook = Resolve(context);
    if (flipbook == nullptr) return true;
    ++total;
    if (!Satisfied(flipbook)) return false;
    ++found;
    return true;
}

// Lists the flipbook exactly when Evaluate would return false; a flipbook that is not found is
// left out of both.
void FlipbookMode::CollectUnsolved(const Context& context, std::vector<Sprite*>& out) {
    Sprite* flipbook = Resolve(context);
    if (flipbook != nullptr && !Satisfied(flipbook)) out.push_back(flipbook);
}

SolveItem* ItemList::Create(XmlNode* element, Screen* screen) {
    // The constructor uses the section without testing it, so this check has to come first.
    if (GetItemListSection() == nullptr) {
        DebugLog(FormatArgs("Warning: item_list in %s without a profile", screen->GetName().c_str()));
        return nullptr;
    }
    return new ItemList(element, screen);
}

ItemList::ItemList(XmlNode* element, Screen* screen) {
    profilesections::ItemList* section = GetItemListSection();
    // Of several item_list elements feeding one block only the first counts.
    counts_ = !section->HasCandidates();
    // Candidates belong to the block being declared; outside one the item only
    // answers for the current list.
    if (screen->GetLoadingPhase() != Screen::kPhaseBlock) {
        DebugLog(FormatArgs("Warning: item_list outside a solve_block in %s", screen->GetName().c_str()));
        return;
    }
    const Context context(screen, nullptr);
    const bool key = element->GetBool("key", false);
    const bool nameless = element->GetBool("nameless", false);
    const bool altColor = element->GetBool("alt_color", false);
    // The action set and both lists are resolved once, and all candidates of this element share
    // them.
    const SharedPtr<ActionSet> actionSet =
        ActionSetRef(ReadRequiredAttribute(*element, "action_set"), false).Resolve(context);
    const SharedPtr<ActionList> found = ActionListRef(ReadRequiredAttribute(*element, "found"), true).Resolve(context);
    const SharedPtr<ActionList> selected =
        ActionListRef(element->GetAttributeOr("selected", ""), false).Resolve(context);
    for (XmlNode* child : element->Children()) {
        // The element's flags are defaults for its children: key true on the element and false on
        // one child makes only that child a non-key candidate.
        const bool childKey = child->GetBool("key", key);
        const bool childAlt = child->GetBool("alt_color", altColor);
        const bool childNameless = child->GetBool("nameless", nameless);
        // Builds one candidate from the current child. The two display entries are one-character
        // strings, '1' or '0', for alt_color and nameless in that order. Members of one sprite set
        // all get the child's name as their group.
        auto add = [&](std::string name, Layer* layer, std::string_view sprite) {
            profilesections::ItemList::Item item;
            item.name = std::move(name);
            item.sprite.Parse(sprite);
            item.layer = layer;
            item.actionSet = actionSet;
            item.foundActions = found;
            item.notFoundActions = selected;
            item.group = child->GetAttributeOr("name", "");
            item.display[0].assign(1, childAlt ? '1' : '0');
            item.display[1].assign(1, childNameless ? '1' : '0');
            // Already present, or not in the saved choice: simply not added.
            section->AddCandidate(std::move(item), childKey);
        };
        const char* setText = child->GetAttributeOr("sprite_set", "");
        if (*setText == '\0') {
            // The name doubles as the sprite's reference.
            const std::string name = ReadRequiredAttribute(*child, "sprite");
            add(name, screen, name);
            continue;
        }
        Layer* setLayer = nullptr;
        // Resolved while the block is being declared, so the candidates are the members the set
        // has now.
        SpriteSet* set = SpriteSetRef(setText).Resolve(context, &setLayer);
        if (set == nullptr) continue;
        set->BeginIterate();
        for (uint32_t i = 0; i < set->Count(); ++i) {
            Layer* layer = nullptr;
            Sprite* sprite = set->GetEntry(i, &layer);
            if (sprite == nullptr || layer == nullptr) continue;
            // The layer name keeps sprites of the same name in different layers apart: sprite "b"
            // in layer "a" becomes "a:b". The reference itself is the bare sprite name, since the
            // layer is passed beside it.
            add(layer->GetName() + ":" + sprite->GetName(), layer, sprite->GetName());
        }
        set->EndIterate();
    }
}

// Every item_list returns the section's answer, but only the counting one adds numbers. Two
// elements feeding a list of 10 items thus add 10 to total, not 20.
bool ItemList::Evaluate(const Context&, int32_t& total, int32_t& found) {
    profilesections::ItemList* section = GetItemListSection();
    if (section == nullptr) return true;
    if (counts_) {
        const auto [items, itemsFound] = section->CountAll();
        total += int32_t(items);
        found += int32_t(itemsFound);
    }
    return section->AllFound(true);
}

// Limited to the counting item for the same reason as the totals: otherwise each pending sprite
// would be listed once per item_list.
void ItemList::CollectUnsolved(const Context&, std::vector<Sprite*>& out) {
    profilesections::ItemList* section = GetItemListSection();
    if (counts_ && section != nullptr) section->GetPendingSprites(out);
}

}  // namespace orvel::solveitems
