#pragma once
// The combo tracker: counts how many times in a row the same game event was
// reported and runs the list registered for an event set and run length when
// a run reaches it; a break runs the broke list. One object for the program;
// every layer transition and the shutdown forget its entries. Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
struct Context;

class Combo {
public:
    struct Entry {
        // "any" matches every event.
        std::set<std::string> events;
        // The run length at which it fires.
        int32_t count = 0;
        SharedPtr<ActionList> actions;
    };

    static Combo& Instance();

    // Counts the event (a different one breaks the run first) and runs the
    // entry of this run length that names it, else the last "any" entry.
    void Event(const std::string& name, const Context& context);
    // Ends the run; the broke list runs when a run was going.
    void Break(const Context& context);
    // Registers an entry for the "|"-separated events; entries of the same
    // count lose those events ("any" removes them whole).
    void AddSet(std::string_view text, int32_t count, SharedPtr<ActionList> actions);
    void SetBrokeActions(SharedPtr<ActionList> actions);
    // Forgets the entries and the broke list and ends the run.
    void Reset();

    int32_t GetCount() const { return count_; }
    const std::string& GetLastEvent() const { return lastEvent_; }
    const std::vector<std::unique_ptr<Entry>>& GetEntries() const { return entries_; }
    const SharedPtr<ActionList>& GetBrokeActions() const { return broke_; }

private:
    Combo();

    std::vector<std::unique_ptr<Entry>> entries_;
    SharedPtr<ActionList> broke_;
    std::string lastEvent_;
    int32_t count_ = 0;
    EventConnection transition_;
    EventConnection shutdown_;
};

}  // namespace orvel
