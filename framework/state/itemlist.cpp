/*
 * Chooses the items a block asks for, arms their sprites and tracks which are found. While a block
 * is read, OnSolveBlockDeclared resets the pools, AddCandidate fills them and OnSolveBlockRead
 * draws a choice into active_, following saved_ if the profile already holds one.
 * OnSolveBlockStarting then copies that list to current_ and resolves its sprites, and
 * OnSolveBlockStarted runs the items' lists. FindItem and the counting methods work on current_.
 * An entry is a single item or the items sharing a group. Action lists are copied or moved out of
 * this state before they run, because they can change it.
 */
#include "framework/state/itemlist.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/nodehandler.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"

namespace orvel {

namespace profilesections {

int ItemList::typeId = -1;

namespace {

// Holds its own reference to the list and weak handles to its place, so it stays usable when the
// entry it came from is gone.
struct PendingRun {
    SharedPtr<ActionList> list;
    WeakHandle<Layer> layer;
    WeakHandle<Sprite> sprite;
};

// Runs after the section's state is settled: a list may find items, leave the
// screen or clear the current list while it runs.
void RunAll(std::vector<PendingRun>& runs) {
    for (PendingRun& run : runs) {
        if (!run.list || run.list->Size() == 0) continue;
        // Looked up just before the run, since an earlier list of the same batch may have closed
        // the layer. A sprite that is gone does not stop the list; it is passed as null.
        Layer* layer = run.layer.Get();
        if (layer == nullptr) continue;
        ActionList::Run(std::move(run.list), Context(layer, run.sprite.Get()));
    }
}

// True for a resolved sprite that is shown and whose item lies on the given layer. A null layer is
// refused separately, because an expired layer handle would compare equal to it. The sprite is
// handed out on success alone.
bool Visible(const ItemList::Item& item, const Layer* layer, Sprite** sprite) {
    Sprite* s = item.resolved.Get();
    if (s == nullptr || item.layer.Get() != layer || layer == nullptr || !s->IsVisible()) return false;
    if (sprite != nullptr) *sprite = s;
    return true;
}

}  // namespace

ItemList::ItemList() : transition_(this, &ItemList::OnLayerTransition) {}
ItemList::~ItemList() = default;

void ItemList::Changed() { EventUpdateItemList::Fire(EventUpdateItemListArgListType(0)); }

void ItemList::Load(const XmlNode& section) {
    std::string blockName;
    for (XmlNode* block : section.Children()) {
        if (!ReadSavedText(*block, "name", blockName)) continue;
        // The order of the saved items matters, as OnSolveBlockRead rebuilds the list in that
        // order.
        std::vector<SavedItem>& items = saved_[blockName];
        for (XmlNode* child : block->Children()) {
            SavedItem item;
            if (!ReadSavedText(*child, "name", item.name)) continue;
            item.found = child->GetBool("found", false);
            items.push_back(std::move(item));
        }
    }
}

void ItemList::Save(XmlWriter& writer) {
    for (const auto& [name, items] : saved_) {
        writer.BeginElement("block");
        writer.WriteTextAttribute("name", name.c_str());
        for (const SavedItem& item : items) {
            writer.BeginElement("item");
            writer.WriteTextAttribute("name", item.name.c_str());
            writer.WriteBoolAttribute("found", item.found);
            writer.EndElement();
        }
        writer.EndElement();
    }
}

// Leaves active_ and saved_ alone, so the block can be started again and its progress is kept.
void ItemList::ClearCurrent() {
    current_ = List();
    hasCurrent_ = false;
    currentBlock_.clear();
}

// Opens the reading of a block. The current list goes first, with an event, so displays stop
// showing it; then the pools and the all-found list are emptied for the candidates that follow.
void ItemList::OnSolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner) {
    ClearCurrent();
    Changed();
    firstPool_.clear();
    preferredPool_.clear();
    owner_ = owner;
    allFound_.Reset();
    save_ = element.GetBool("save", true);
    const char* count = element.GetAttribute("item_count");
    // The null test has to come first, as a string_view must not be built from a null pointer.
    // kAll is later cut down to the entries available.
    if (count != nullptr && std::string_view(count) == "all") {
        count_ = kAll;
    } else {
        element.ReadUInt("item_count", count_, 0);
    }
    // Placed after the attribute is read, so that the flag overrides it.
    if (HasActiveFlag("CheatShowImmediate")) count_ = kAll;
    auto it = saved_.find(block);
    // Null means the profile has no choice for this block yet, and the later steps branch on that.
    // Otherwise this points into saved_, so the entry must stay there while the block is read.
    savedVector_ = it != saved_.end() ? &it->second : nullptr;
}

// The result tells the caller what became of the candidate. If a saved choice exists, an item
// outside it is refused, so a saved block keeps its items even when the data offers others.
int ItemList::AddCandidate(Item item, bool preferred) {
    if (savedVector_ != nullptr && std::none_of(savedVector_->begin(), savedVector_->end(),
                                                [&](const SavedItem& saved) { return saved.name == item.name; }))
        return kNotSaved;
    // Names must be unique across both pools, because saved state is matched by name alone.
    for (const auto* pool : {&firstPool_, &preferredPool_}) {
        for (const Entry& entry : *pool) {
            for (const Item& other : entry) {
                if (other.name == item.name) return kDuplicate;
            }
        }
    }
    int result = kAdded;
    if (savedVector_ != nullptr) {
        // This search cannot miss: names outside the saved choice were turned away at the top.
        auto saved = std::find_if(savedVector_->begin(), savedVector_->end(),
                                  [&](const SavedItem& s) { return s.name == item.name; });
        result = saved->found ? kSavedFound : kSavedNotFound;
        // A saved choice is rebuilt from firstPool_ alone, so a preferred item has to go there
        // too.
        preferred = false;
    }
    std::vector<Entry>& pool = preferred ? preferredPool_ : firstPool_;
    // Items of a group share one entry, which counts once toward item_count: three items of a
    // group and one single item make two entries.
    if (!item.group.empty()) {
        for (Entry& entry : pool) {
            if (entry.front().group == item.group) {
                entry.push_back(std::move(item));
                return result;
            }
        }
    }
    pool.push_back(Entry{std::move(item)});
    return result;
}

void ItemList::SetAllFoundActions(SharedPtr<ActionList> list) { allFound_ = std::move(list); }

void ItemList::OnSolveBlockRead(const std::string& block) {
    const size_t available = firstPool_.size() + preferredPool_.size();
    // Counted in entries, not items. An item_count of 5 with 3 entries gives 3.
    const size_t n = std::min<size_t>(count_, available);
    std::vector<Entry> choice;
    if (n > 0 && savedVector_ != nullptr) {
        // Walks the saved items, not the pool, to restore the saved order. An entry is found by
        // its front item; the other members of a group match nothing and are skipped, since they
        // came along with the first.
        for (const SavedItem& saved : *savedVector_) {
            if (choice.size() == n) break;
            auto it = std::find_if(firstPool_.begin(), firstPool_.end(),
                                   [&](const Entry& entry) { return entry.front().name == saved.name; });
            if (it == firstPool_.end()) continue;
            choice.push_back(std::move(*it));
            // Must happen before the next search, which would call front() on the entry just
            // emptied by the move.
            firstPool_.erase(it);
        }
    } else if (n > 0) {
        RandomStream* random = DefaultRandomStream();
        if (preferredPool_.size() < n) {
            // A Fisher-Yates shuffle, needed when the preferred entries cannot fill the list,
            // because the draw below takes first-pool entries from the head.
            for (size_t i = firstPool_.size(); i-- > 1;) std::swap(firstPool_[i], firstPool_[random->Next() % (i + 1)]);
        }
        // When preferred entries are fewer than n, each draw picks from m entries: the preferred
        // ones, then the head of the shuffled pool. With 1 preferred and n = 3, r = 0 takes the
        // preferred entry and r = 1 or 2 takes firstPool_[0] or [1]. Each draw shrinks this window
        // by one, so the preferred entries all get in, at random positions.
        for (size_t m = n; m > 0; --m) {
            const size_t r = random->Next() % m;
            std::vector<Entry>& pool = r < preferredPool_.size() ? preferredPool_ : firstPool_;
            const size_t at = r < preferredPool_.size() ? r : r - preferredPool_.size();
            choice.push_back(std::move(pool[at]));
            pool.erase(pool.begin() + ptrdiff_t(at));
        }
    }
    // A new choice is stored flat, one record for each item in list order, so the next reading of
    // the block brings the same items back.
    if (!choice.empty() && savedVector_ == nullptr && save_) {
        savedVector_ = &saved_[block];
        savedVector_->clear();
        for (const Entry& entry : choice) {
            for (const Item& item : entry) savedVector_->push_back({item.name, false});
        }
    } else if (savedVector_ != nullptr) {
        // The choice came from the profile, so its found marks are copied onto the items by name.
        for (Entry& entry : choice) {
            for (Item& item : entry) {
                for (const SavedItem& saved : *savedVector_) {
                    if (saved.name == item.name) item.found = saved.found;
                }
            }
        }
    }
    // An older list of this block goes even when nothing was chosen; OnSolveBlockStarting and
    // HasActiveList then see none.
    active_.erase(block);
    if (!choice.empty()) active_[block] = List{owner_, std::move(choice), std::move(allFound_), save_};
    // The reading state serves one block at a time and is emptied here, so that nothing carries
    // over to the next.
    allFound_.Reset();
    firstPool_.clear();
    preferredPool_.clear();
    owner_ = WeakHandle<Layer>();
    savedVector_ = nullptr;
}

void ItemList::OnSolveBlockStarting(const std::string& block) {
    auto it = active_.find(block);
    if (it == active_.end()) {
        ClearCurrent();
        return;
    }
    // A copy, so active_ still has the list if the block starts again.
    current_ = it->second;
    hasCurrent_ = true;
    currentBlock_ = block;
    for (Entry& entry : current_.entries) {
        for (Item& item : entry) {
            Layer* layer = item.layer.Get();
            // An item whose layer or sprite is missing stays in the list unresolved: CountAll
            // still includes it, the counts by layer do not.
            Sprite* sprite = layer != nullptr ? item.sprite.Resolve(layer, std::string_view(), nullptr) : nullptr;
            item.resolved = sprite;
            if (sprite != nullptr) sprite->SetActionSet(item.actionSet);
        }
    }
}

// Relies on the sprites resolved by OnSolveBlockStarting. The runs are gathered first, because a
// list may clear current_ and with it the entries being walked.
void ItemList::OnSolveBlockStarted(const std::string&) {
    std::vector<PendingRun> runs;
    for (Entry& entry : current_.entries) {
        for (Item& item : entry) {
            if (item.found) {
                // Moved out, so current_ cannot run it a second time, while the not-found list is
                // shared and stays with the item.
                runs.push_back({std::move(item.foundActions), item.layer, item.resolved});
                item.foundActions.Reset();
            } else {
                runs.push_back({item.notFoundActions, item.layer, item.resolved});
            }
        }
    }
    RunAll(runs);
    Changed();
}

// Marks the item of this sprite as found, in current_ and, for a block that saves, in saved_, then
// runs its found list. A sprite outside the current list is ignored.
void ItemList::FindItem(Sprite* sprite) {
    if (sprite == nullptr || !hasCurrent_) return;
    for (Entry& entry : current_.entries) {
        for (Item& item : entry) {
            if (item.resolved.Get() != sprite) continue;
            item.found = true;
            if (current_.save) {
                auto saved = saved_.find(currentBlock_);
                if (saved != saved_.end()) {
                    for (SavedItem& s : saved->second) {
                        if (s.name == item.name) s.found = true;
                    }
                }
            }
            // Taken from the item before it runs; a second call for the same sprite then has an
            // empty list, which RunAll skips.
            std::vector<PendingRun> runs{{std::move(item.foundActions), item.layer, item.resolved}};
            item.foundActions.Reset();
            // The set may be the one running this call: the sprite's event holds it.
            sprite->SetActionSet(SharedPtr<ActionSet>());
            // The lists may replace current_ or leave the screen, so entry, item and sprite are
            // not used after this call.
            RunAll(runs);
            Changed();
            return;
        }
    }
}

// Without a current list the answer is true, so a block that asks for nothing counts as complete.
// With run set, a true result also starts the all-found list.
bool ItemList::AllFound(bool run) {
    if (!hasCurrent_) return true;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            if (!item.found) return false;
        }
    }
    if (run && current_.allFound && current_.allFound->Size() != 0) {
        // Removed from current_ and active_ before it runs. Otherwise a call back into this
        // method, or a restart that copies active_ again, could run it twice.
        SharedPtr<ActionList> list = std::move(current_.allFound);
        current_.allFound.Reset();
        auto active = active_.find(currentBlock_);
        if (active != active_.end()) active->second.allFound.Reset();
        if (Layer* owner = current_.owner.Get()) {
            ActionList::Run(std::move(list), Context(owner, nullptr));
        } else {
            CV50::DebugLog(
                CV50::FormatArgs("Warning: the all-found list of block %s outlived its screen", currentBlock_.c_str()));
        }
    }
    return true;
}

uint32_t ItemList::GetEntryCount() const { return hasCurrent_ ? uint32_t(current_.entries.size()) : 0; }

// Sums up one entry for display. For a group of three visible items with the first found, items is
// 3, found 1, visibleOnLayer 3, foundVisibleOnLayer 1, and firstPending is the second sprite. With
// no list or an index past the end, out is left untouched.
bool ItemList::GetEntryInfo(size_t index, const Layer* layer, EntryInfo& out) const {
    if (!hasCurrent_ || index >= current_.entries.size()) return false;
    out = EntryInfo();
    const Entry& entry = current_.entries[index];
    const Item& first = entry.front();
    if (!first.group.empty()) {
        out.text = first.group;
    } else if (Sprite* sprite = first.resolved.Get()) {
        out.text = sprite->GetName();
    }
    out.display = first.display[0];
    for (const Item& item : entry) {
        ++out.items;
        if (item.found) ++out.found;
        Sprite* sprite = nullptr;
        if (!Visible(item, layer, &sprite)) continue;
        ++out.visibleOnLayer;
        if (item.found) {
            ++out.foundVisibleOnLayer;
        } else if (out.firstPending == nullptr) {
            out.firstPending = sprite;
        }
    }
    return true;
}

// Gives the total first and the found number second. Sprites that are not visible count too,
// unlike in the layer figures of GetEntryInfo.
std::pair<uint32_t, uint32_t> ItemList::CountOnLayer(const Layer* layer) const {
    std::pair<uint32_t, uint32_t> counts{0, 0};
    if (!hasCurrent_) return counts;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            if (item.resolved.Get() == nullptr || item.layer.Get() != layer) continue;
            ++counts.first;
            if (item.found) ++counts.second;
        }
    }
    return counts;
}

std::pair<uint32_t, uint32_t> ItemList::CountAll() const {
    std::pair<uint32_t, uint32_t> counts{0, 0};
    if (!hasCurrent_) return counts;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            ++counts.first;
            if (item.found) ++counts.second;
        }
    }
    return counts;
}

// A group counts once its last item is found; two of three add nothing. The result is thus
// comparable with GetEntryCount, not with CountAll.
uint32_t ItemList::CountFoundEntries() const {
    uint32_t count = 0;
    if (!hasCurrent_) return 0;
    for (const Entry& entry : current_.entries) {
        if (std::all_of(entry.begin(), entry.end(), [](const Item& item) { return item.found; })) ++count;
    }
    return count;
}

// Asks for pending sprite 0, 1, 2 and so on until null comes back, so both methods share one rule,
// at the price of a fresh walk for each sprite.
uint32_t ItemList::CountPendingOnLayer(const Layer* layer) const {
    uint32_t count = 0;
    while (GetPendingOnLayer(layer, count) != nullptr) ++count;
    return count;
}

// Pending here means visible and still holding an action set; the found mark is not read. FindItem
// and DisarmEntry take a sprite out by removing its set. n counts from 0 in list order.
Sprite* ItemList::GetPendingOnLayer(const Layer* layer, uint32_t n) const {
    if (!hasCurrent_) return nullptr;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            Sprite* sprite = nullptr;
            if (!Visible(item, layer, &sprite) || !sprite->GetActionSet()) continue;
            if (n-- == 0) return sprite;
        }
    }
    return nullptr;
}

bool ItemList::IsFoundItem(const Sprite* sprite) const {
    if (!hasCurrent_ || sprite == nullptr) return false;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            if (item.resolved.Get() == sprite) return item.found;
        }
    }
    return false;
}

// Here the found mark decides, so sprites that are hidden or disarmed are included. Adds to out
// without clearing it.
void ItemList::GetPendingSprites(std::vector<Sprite*>& out) const {
    if (!hasCurrent_) return;
    for (const Entry& entry : current_.entries) {
        for (const Item& item : entry) {
            Sprite* sprite = item.resolved.Get();
            if (sprite != nullptr && !item.found) out.push_back(sprite);
        }
    }
}

// Gives the sprites of an entry their action sets back after DisarmEntry. Found items are passed
// over, so they do not become pending again.
void ItemList::RearmEntry(size_t index) {
    if (!hasCurrent_ || index >= current_.entries.size()) return;
    for (const Item& item : current_.entries[index]) {
        Sprite* sprite = item.resolved.Get();
        if (sprite != nullptr && !item.found) sprite->SetActionSet(item.actionSet);
    }
}

// Takes the sprites out of the pending ones without touching their found marks, so AllFound still
// waits for them.
void ItemList::DisarmEntry(size_t index) {
    if (!hasCurrent_ || index >= current_.entries.size()) return;
    for (const Item& item : current_.entries[index]) {
        if (Sprite* sprite = item.resolved.Get()) sprite->SetActionSet(SharedPtr<ActionSet>());
    }
}

}  // namespace profilesections

profilesections::ItemList* GetItemListSection() {
    return static_cast<profilesections::ItemList*>(GetActiveSection(profilesections::ItemList::typeId));
}

// Looks in active_, so it can be true for a block that has been read but not started.
bool profilesections::ItemList::HasActiveList(const std::string& block) const { return active_.count(block) != 0; }

}  // namespace orvel
