/*
 * Tracks one run of equal events and picks at most one action list per event. Event updates the
 * run, through Break when the name changes, and then looks for an entry whose count equals the new
 * run length. AddSet keeps the entries of one count from competing for a name, and Reset drops
 * everything on a layer transition or at shutdown.
 */
#include "framework/puzzles/combo.h"

#include <algorithm>
#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"

namespace orvel {

Combo& Combo::Instance() {
    static Combo combo;
    return combo;
}

Combo::Combo()
    : transition_(EventConnection::Connect<EventLayerTransitionArgListType>([this](const auto&) { Reset(); })),
      shutdown_(EventConnection::Connect<EventShutdownArgListType>([this](const auto&) { Reset(); })) {}

void Combo::Event(const std::string& name, const Context& context) {
    if (name == lastEvent_ && count_ != 0) {
        ++count_;
    } else {
        Break(context);
        lastEvent_ = name;
        count_ = 1;
    }
    // Held for the call: a list that resets the tracker or adds a set frees the entry.
    SharedPtr<ActionList> list;
    const Entry* fallback = nullptr;
    bool named = false;
    for (const auto& entry : entries_) {
        // Equality, not a minimum: an entry with count 3 fires on the third event in a row and not
        // on the fourth.
        if (entry->count != count_) continue;
        if (entry->events.count(name) != 0) {
            list = entry->actions;
            // Kept apart from the list, so a naming entry with a null list still holds back the
            // "any" entry.
            named = true;
            break;
        }
        if (entry->events.count("any") != 0) fallback = entry.get();
    }
    if (!named && fallback != nullptr) list = fallback->actions;
    if (list) ActionList::Run(std::move(list), context);
}

void Combo::Break(const Context& context) {
    // The run is cleared before the broke list starts, so a Break called from that list finds no
    // run and does not start it again. The local handle keeps the list alive if it replaces or
    // resets broke_.
    const bool running = count_ != 0;
    count_ = 0;
    lastEvent_.clear();
    SharedPtr<ActionList> list = broke_;
    if (running && list) ActionList::Run(std::move(list), context);
}

void Combo::AddSet(std::string_view text, int32_t count, SharedPtr<ActionList> actions) {
    auto entry = std::make_unique<Entry>();
    entry->count = count;
    entry->actions = std::move(actions);
    if (!text.empty()) {
        size_t from = 0;
        for (;;) {
            const size_t bar = text.find('|', from);
            // For "win|lose" the first pass takes 3 characters from 0, the second starts at 4 with
            // no bar left, and substr cuts the huge length to the end of the text.
            entry->events.emplace(text.substr(from, bar - from));
            if (bar == std::string_view::npos) break;
            from = bar + 1;
        }
    }
    const bool any = entry->events.count("any") != 0;
    for (const auto& existing : entries_) {
        if (existing->count != count) continue;
        if (any) {
            // Count 0 marks the entry for the erase below.
            existing->count = 0;
        } else {
            for (const std::string& name : entry->events) existing->events.erase(name);
        }
    }
    std::erase_if(entries_, [](const auto& e) { return e->count == 0 || e->events.empty(); });
    entries_.push_back(std::move(entry));
}

void Combo::SetBrokeActions(SharedPtr<ActionList> actions) { broke_ = std::move(actions); }

void Combo::Reset() {
    entries_.clear();
    broke_.Reset();
    lastEvent_.clear();
    count_ = 0;
}

}  // namespace orvel
