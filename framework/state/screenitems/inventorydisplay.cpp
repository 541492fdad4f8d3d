/*
 * Shows a filtered part of the profile's inventory in a row of slots, with paging, counts and
 * animated arrivals and departures. CollectItems builds the wanted list, shown_ records which of
 * its positions have been dealt with, and first_ is the list position in the first slot. Refresh
 * brings the three together and is where almost every event handler ends. Only one animated run is
 * awaited at a time: busy_ holds further changes back until RunDone finds the run's tag in the
 * shared table and OnListDone refreshes again. A slot sprite's name is the item it holds, so it
 * must stay set until the take-out is finished.
 */
#include "framework/state/screenitems/inventorydisplay.h"

#include <algorithm>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/inventorysections.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"

namespace orvel::screenitems {

using resourceitems::InventoryItem;

namespace {

size_t gLiveInventoryDisplays = 0;
// Tags are running numbers, not pointers to a display, so a callback that comes late finds no
// entry instead of reaching a deleted object. The first tag is 1, which keeps it apart from a null
// pointer.
uintptr_t gNextTag = 0;

// Slots taken from a sprite set can be of another type; those keep their own look and the picture
// is ignored.
void ShowPicture(Sprite* slot, Sprite* picture) {
    if (slot && slot->GetTypeId() == sprites::Marker::TypeId()) static_cast<sprites::Marker*>(slot)->SetSprite(picture);
}

uint32_t CountOf(const std::string& name) {
    const profilesections::Inventory* inventory = GetInventorySection();
    return inventory ? inventory->GetCount(name, false) : 0;
}

}  // namespace

size_t InventoryDisplay::LiveCount() { return gLiveInventoryDisplays; }

std::vector<std::pair<uintptr_t, InventoryDisplay::Pending>>& InventoryDisplay::PendingRuns() {
    static std::vector<std::pair<uintptr_t, Pending>> runs;
    return runs;
}

InventoryDisplay::InventoryDisplay(XmlNode* element, Layer* screen)
    : screen_(screen),
      chargesConnection_(this, &InventoryDisplay::OnUpdateCharges),
      inventoryConnection_(this, &InventoryDisplay::OnUpdateInventory),
      pageConnection_(this, &InventoryDisplay::OnPage),
      saveRestoreConnection_(this, &InventoryDisplay::OnSaveRestore),
      queueConnection_(this, &InventoryDisplay::OnQueueList),
      transitionConnection_(this, &InventoryDisplay::OnLayerTransition),
      layerConnection_(this, &InventoryDisplay::OnDestroyingLayer) {
    ++gLiveInventoryDisplays;
    const Context context(screen, nullptr);
    name_ = ValueString(element->GetAttributeOr("name", "")).Evaluate(context);
    reverse_ = element->GetBool("reverse", false);
    showEmpty_ = element->GetBool("show_empty", false);
    showCharged_ = element->GetBool("show_charged", false);
    // Regular items are shown by default unless charged ones are asked for. Setting show_charged
    // alone therefore gives charged items only; showing both kinds needs both attributes.
    showRegular_ = element->GetBool("show_regular", !showCharged_);
    hide_ = element->GetBool("hide", false);
    const char* setName = element->GetAttributeOr("sprite_set", "");
    if (!*setName) setName = element->GetAttributeOr("set", "");
    if (*setName) {
        // A set name that is not found leaves the display without slots; the child elements are
        // read only when no set is named. Slots from a set have no count text.
        if (SpriteSet* set = screen->FindSpriteSet(setName)) {
            for (uint32_t i = 0; i < set->Count(); ++i) slots_.push_back(Slot{set->EntrySprite(i), nullptr});
        }
    } else {
        for (XmlNode* child : element->Children()) {
            Slot slot;
            slot.sprite = ObjectRef(child->GetAttributeOr("name", ""), sprites::Marker::TypeId()).ResolveTyped(context);
            slot.count = ObjectRef(child->GetAttributeOr("count", ""), sprites::String::TypeId()).ResolveTyped(context);
            slots_.push_back(slot);
        }
    }
    if (const char* next = element->GetAttribute("next")) next_ = ObjectRef(next).Resolve(context);
    if (const char* previous = element->GetAttribute("previous")) previous_ = ObjectRef(previous).Resolve(context);
    for (const Slot& slot : slots_) {
        EmptySlot(slot.sprite.Get());
        if (sprites::String* count = AsString(slot.count.Get())) {
            count->SetNumber(0, u",", 3, 1);
            count->SetVisible(false);
        }
    }
    hasGroup_ = element->HasAttribute("group");
    if (hasGroup_) group_ = ValueString(element->GetAttributeOr("group", "")).Evaluate(context);
    CollectItems();
    // The first fill is not animated, so the screen starts with its items already in place.
    Refresh(false);
}

InventoryDisplay::~InventoryDisplay() {
    --gLiveInventoryDisplays;
    // The table is shared by all inventory displays and holds raw pointers, so this display's
    // entries must go before it does.
    ForgetPending();
    layerConnection_.Disconnect();
    transitionConnection_.Disconnect();
    queueConnection_.Disconnect();
    saveRestoreConnection_.Disconnect();
    pageConnection_.Disconnect();
    inventoryConnection_.Disconnect();
    chargesConnection_.Disconnect();
}

void* InventoryDisplay::NewTag(int32_t slot) {
    const uintptr_t id = ++gNextTag;
    PendingRuns().emplace_back(id, Pending{this, slot});
    return reinterpret_cast<void*>(id);
}

void InventoryDisplay::DropTag(void* tag) {
    auto& runs = PendingRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [tag](const auto& run) { return run.first == reinterpret_cast<uintptr_t>(tag); }),
               runs.end());
}

void InventoryDisplay::RunDone(const SharedPtr<ActionList>&, Context, void* tag) {
    // The display or its run may have gone meanwhile: then the tag is unknown.
    auto& runs = PendingRuns();
    auto it = std::find_if(runs.begin(), runs.end(),
                           [tag](const auto& run) { return run.first == reinterpret_cast<uintptr_t>(tag); });
    if (it == runs.end()) return;
    // Copied and erased before the call, because OnListDone refreshes and may start a new run,
    // which adds to the same vector and would invalidate the iterator.
    const Pending pending = it->second;
    runs.erase(it);
    pending.display->OnListDone(pending.slot);
}

void InventoryDisplay::ForgetPending() {
    auto& runs = PendingRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(), [this](const auto& run) { return run.second.display == this; }),
               runs.end());
}

void InventoryDisplay::EmptySlot(Sprite* sprite) {
    if (!sprite) return;
    sprite->SetName(std::string());
    ShowPicture(sprite, nullptr);
    sprite->SetActionSet({});
}

bool InventoryDisplay::Accepts(const std::string& name) const {
    // An entry whose item the game data no longer has cannot be shown.
    const InventoryItem* item = InventoryItem::Find(name);
    if (!item) return false;
    if (!(item->IsCharged() ? showCharged_ : showRegular_)) return false;
    if (hasGroup_ && item->GetGroup() != group_) return false;
    return CountOf(name) != 0 || showEmpty_;
}

void InventoryDisplay::CollectItems() {
    // Without an inventory section the list stays empty, and the next Refresh takes out whatever
    // is still shown.
    list_.clear();
    const profilesections::Inventory* inventory = GetInventorySection();
    if (!inventory) return;
    const auto& items = inventory->GetItems();
    const size_t n = items.size();
    for (size_t k = 0; k < n; ++k) {
        const std::string& name = items[reverse_ ? n - 1 - k : k].name;
        if (Accepts(name)) list_.push_back(name);
    }
}

// Turns a list position into a slot number, or -1 when it is off the current page. With first_ at
// 4 and 3 slots, position 5 is slot 1, while positions 3 and 7 give -1.
int32_t InventoryDisplay::SlotOf(size_t position) const {
    if (position < first_ || position - first_ >= slots_.size()) return -1;
    return int32_t(position - first_);
}

bool InventoryDisplay::SlotShown(int32_t slot) const {
    if (slot < 0) return false;
    Sprite* sprite = slots_[size_t(slot)].sprite.Get();
    return sprite && sprite->IsVisible();
}

// Works in three steps: take out what left the list, realign the slots without animation, then put
// in what is new. An animated run that does not finish at once sets busy_ and ends the steps
// there; OnListDone calls again to go on. Counts are updated even while busy.
void InventoryDisplay::Refresh(bool animate) {
    auto listed = [this](const std::string& name) {
        return std::find(list_.begin(), list_.end(), name) != list_.end();
    };
    // Departures, one animated at a time.
    while (!busy_) {
        auto gone = std::find_if(shown_.begin(), shown_.end(),
                                 [&](const std::string& name) { return !name.empty() && !listed(name); });
        if (gone == shown_.end()) break;
        // Copied first, as gone points into shown_ and the next line clears it.
        const std::string name = *gone;
        gone->clear();
        const int32_t slot = SlotOf(size_t(gone - shown_.begin()));
        TakeFromSlot(animate && SlotShown(slot), slot, name);
    }
    if (!busy_) {
        std::vector<std::string> shown;
        shown.reserve(list_.size());
        for (const std::string& name : list_) {
            // Rebuilt in list order, with an empty string for each item not yet put in. If B
            // leaves A, B, C, this gives A, C, and the loop below moves C from the third slot to
            // the second. If X joins in front of A, it gives an empty place and A, so A moves on
            // and X arrives afterwards.
            shown.push_back(std::find(shown_.begin(), shown_.end(), name) != shown_.end() ? name : std::string());
        }
        shown_ = std::move(shown);
        for (size_t k = 0; k < slots_.size(); ++k) {
            Sprite* sprite = slots_[k].sprite.Get();
            if (!sprite) continue;
            const size_t position = first_ + k;
            const std::string current = sprite->GetName();
            const std::string wanted = position < shown_.size() ? shown_[position] : std::string();
            if (current == wanted) continue;
            if (!current.empty()) TakeFromSlot(false, int32_t(k), current);
            if (!wanted.empty()) PutInSlot(false, int32_t(k), wanted);
        }
    }
    // Arrivals, one animated at a time.
    while (!busy_) {
        auto empty = std::find_if(shown_.begin(), shown_.end(), [](const std::string& name) { return name.empty(); });
        if (empty == shown_.end()) break;
        const size_t position = size_t(empty - shown_.begin());
        // The list may have shrunk under a pending departure.
        if (position >= list_.size()) {
            shown_.resize(list_.size());
            break;
        }
        *empty = list_[position];
        const int32_t slot = SlotOf(position);
        // A position off the page gives slot -1, for which PutInSlot does nothing. The position
        // still counts as shown, so paging to it later does not animate it.
        PutInSlot(animate && SlotShown(slot), slot, list_[position]);
    }
    UpdateCounts();
}

void InventoryDisplay::UpdateCounts() {
    for (size_t k = 0; k < slots_.size(); ++k) {
        const size_t position = first_ + k;
        if (position >= shown_.size() || shown_[position].empty()) continue;
        const std::string& name = shown_[position];
        const InventoryItem* item = InventoryItem::Find(name);
        if (!item) continue;
        const uint32_t count = CountOf(name);
        // An item needs a count above 0, and a charged one also needs charges enough for its cost.
        bool usable = count != 0;
        if (usable && item->IsCharged()) {
            const profilesections::Charges* charges = GetChargesSection();
            usable = charges && charges->GetCurrent(item->GetChargeType()) >= item->GetChargeCost();
        }
        if (sprites::String* text = AsString(slots_[k].count.Get())) {
            text->SetNumber(count, u",", 3, 1);
            // A count of 1 stays hidden unless the item asks for its count to be shown always.
            text->SetVisible(item->GetAlwaysShowCount() || count > 1);
        }
        Sprite* sprite = slots_[k].sprite.Get();
        if (!sprite) continue;
        const bool was = sprite->IsEnabled();
        sprite->SetEnabled(usable);
        const Context context(screen_, sprite);
        // The sprite's enabled flag remembers the last state, so picture and list change only when
        // usability does. PutInSlot enables the sprite: an unusable item therefore gets its
        // disabled picture and unready list on the next pass here, while a usable one runs no
        // ready list on arrival.
        if (!was && usable) {
            ShowPicture(sprite, item->GetEnabled());
            ActionList::Run(item->GetReady(), context);
        } else if (was && !usable) {
            ShowPicture(sprite, item->GetDisabled());
            ActionList::Run(item->GetUnready(), context);
        }
    }
}

void InventoryDisplay::PutInSlot(bool animate, int32_t slot, const std::string& name) {
    if (slot < 0 || size_t(slot) >= slots_.size()) return;
    Sprite* sprite = slots_[size_t(slot)].sprite.Get();
    const InventoryItem* item = InventoryItem::Find(name);
    if (!sprite || !item) return;
    sprite->SetName(name);
    sprite->SetEnabled(true);
    ShowPicture(sprite, item->GetEnabled());
    sprite->SetActionSet(item->GetActionSet());
    const Context context(screen_, sprite);
    ActionList::Run(item->GetSetDisplay(), context);
    if (animate && item->GetCreateDisplay()) {
        // The tag exists before the run starts so that a callback can find it. Slot -1 marks an
        // arrival, after which there is nothing to clear.
        void* tag = NewTag(-1);
        busy_ = !ActionList::Run(item->GetCreateDisplay(), context, &InventoryDisplay::RunDone, tag);
        if (!busy_) DropTag(tag);
    }
}

void InventoryDisplay::TakeFromSlot(bool animate, int32_t slot, const std::string& name) {
    if (slot < 0 || size_t(slot) >= slots_.size()) return;
    Sprite* sprite = slots_[size_t(slot)].sprite.Get();
    if (Sprite* count = slots_[size_t(slot)].count.Get()) count->SetVisible(false);
    if (!sprite) return;
    const InventoryItem* item = InventoryItem::Find(name);
    const Context context(screen_, sprite);
    if (animate && item && item->GetDestroyDisplay()) {
        void* tag = NewTag(slot);
        busy_ = !ActionList::Run(item->GetDestroyDisplay(), context, &InventoryDisplay::RunDone, tag);
        // The sprite keeps its name and picture while the list runs; OnListDone looks the item up
        // by that name and empties the slot then.
        if (busy_) return;
        DropTag(tag);
    }
    if (item) ActionList::Run(item->GetClearDisplay(), context);
    // Emptied even if the game data no longer has the item, and only after the clear list was
    // started with this sprite.
    EmptySlot(sprite);
}

void InventoryDisplay::OnListDone(int32_t slot) {
    busy_ = false;
    if (slot >= 0 && size_t(slot) < slots_.size()) {
        if (Sprite* sprite = slots_[size_t(slot)].sprite.Get()) {
            if (const InventoryItem* item = InventoryItem::Find(sprite->GetName()))
                ActionList::Run(item->GetClearDisplay(), Context(screen_, sprite));
            EmptySlot(sprite);
        }
    }
    // Goes on with whatever was held back while busy, which may start the next animated run.
    Refresh(true);
}

// The list is not collected again, because charges play no part in Accepts; they only decide
// whether an item is usable.
void InventoryDisplay::OnUpdateCharges(const EventUpdateChargesArgListType&) { Refresh(false); }

void InventoryDisplay::OnUpdateInventory(const EventUpdateInventoryArgListType&) {
    CollectItems();
    Refresh(true);
}

void InventoryDisplay::OnPage(const EventInventoryPageArgListType& args) {
    // An empty name addresses every inventory display, as it does for saving and restoring.
    if (!args.name.IsEmpty() && name_ != args.name.View()) return;
    // A negative count is taken unsigned: as far as the list goes.
    const uint32_t step = args.count == 0 ? uint32_t(slots_.size()) : uint32_t(args.count);
    if (args.next) {
        // Paging forward stops where the last slot holds the last item. With 10 items, 4 slots and
        // first_ at 4 the room is 2, so a step of 4 ends at 6 and the page stays full. Fewer items
        // than slots give a room of 0.
        const int64_t room = std::max<int64_t>(int64_t(shown_.size()) - int64_t(slots_.size()) - int64_t(first_), 0);
        first_ += std::min(uint32_t(room), step);
    } else {
        first_ -= std::min(first_, step);
    }
    Refresh(false);
}

void InventoryDisplay::OnSaveRestore(const EventSaveRestoreInventoryPageArgListType& args) {
    if (!args.name.IsEmpty() && name_ != args.name.View()) return;
    if (args.save) {
        savedFirst_ = first_;
    } else {
        // The list may have become shorter since the save: a saved 6 with 7 items and 4 slots is
        // brought back to 3.
        const int64_t last = std::max<int64_t>(int64_t(shown_.size()) - int64_t(slots_.size()), 0);
        first_ = uint32_t(std::min<int64_t>(savedFirst_, last));
    }
    Refresh(false);
}

void InventoryDisplay::OnQueueList(const EventQueueInventoryActionListArgListType& args) {
    const profilesections::Inventory* inventory = GetInventorySection();
    const size_t entries = inventory ? inventory->GetItems().size() : 0;
    for (size_t k = 0; k < slots_.size() && first_ + k < entries; ++k) {
        Sprite* sprite = slots_[k].sprite.Get();
        const InventoryItem* item = sprite ? InventoryItem::Find(sprite->GetName()) : nullptr;
        if (!item) continue;
        // An empty group matches each item. The counter goes up once per matching item, before its
        // run is started.
        if (!args.group.IsEmpty() && item->GetGroup() != args.group.View()) continue;
        if (args.counter) ++*args.counter;
        ActionList::Run(args.actionList, Context(screen_, sprite));
    }
}

void InventoryDisplay::OnLayerTransition(const EventLayerTransitionArgListType&) {
    // A transition stops every run without calling back: end what waited here
    // at once, or the display would stay busy for good.
    std::vector<int32_t> takeOuts;
    for (const auto& run : PendingRuns()) {
        // Collected before ForgetPending erases the entries, and finished only after it, since the
        // lists run below could change the table during this loop. Arrivals carry slot -1 and need
        // no clearing.
        if (run.second.display == this && run.second.slot >= 0) takeOuts.push_back(run.second.slot);
    }
    ForgetPending();
    busy_ = false;
    for (int32_t slot : takeOuts) {
        Sprite* sprite = slots_[size_t(slot)].sprite.Get();
        if (!sprite) continue;
        if (const InventoryItem* item = InventoryItem::Find(sprite->GetName()))
            ActionList::Run(item->GetClearDisplay(), Context(screen_, sprite));
        EmptySlot(sprite);
    }
    // With busy_ off again, changes held back by the stopped run are made at once and without
    // animation.
    Refresh(false);
}

void InventoryDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Deleting also drops the display's pending tags, so a run still under way finds nothing to
    // call back.
    if (args.layer == screen_) delete this;
}

bool CreateInventoryDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // Only an empty slot is filled, so a second call for the same element keeps the existing
    // display.
    if (!*slot) *slot = new InventoryDisplay(element, screen);
    return false;
}

}  // namespace orvel::screenitems
