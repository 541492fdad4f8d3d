#pragma once
// Action sets: what a sprite, a layer or a pointer does when the player acts on
// it. Each entry binds mouse events and gestures, cursor-mode patterns, a
// minimum duration and occurrence counts to a true list (and, for live
// listeners, a false list). A set is triggered at once (the first matching
// entry runs) or its entries are copied into a trigger table's live listeners.
// Built once from its element and never changed.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/context.h"
#include "framework/actions/pointerevent.h"
#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class XmlNode;

// The bindings of one action-set entry or sequence step.
struct GestureBindings {
    std::vector<PointerEvent> items;

    // Some binding of the event's kind whose size the event reaches (widths
    // first, heights only when the widths are equal) and whose input index
    // agrees (either -1, or both equal).
    bool HasMatch(const PointerEvent& event) const;
    // Some binding of the kind whose input index agrees with the given one.
    bool HasGesture(int32_t kind, int32_t inputIndex) const;
    // Some binding of a mouse event.
    bool HasPointerEvent() const;
    bool IsEmpty() const { return items.empty(); }
};

// Counts with all bits set: any number.
inline constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

struct ActionSetEntry {
    std::vector<ValueString> cursorModes;
    std::string name;
    SharedPtr<ActionList> trueList;
    SharedPtr<ActionList> falseList;
    GestureBindings bindings;
    uint32_t duration = 0;  // ms
    uint32_t count = kAnyCount;
    uint32_t trueCount = kAnyCount;
    bool useCount = true;
    std::string countProgressBar;
    std::string sizeProgressBar;
    std::string timeProgressBar;
};

// The pieces of a "|"-separated text (empty pieces dropped).
void SplitNames(std::string_view text, std::set<std::string>& out);
// One binding per "|"-separated piece, through the gesture table's parser.
void ParseGestureBindings(std::string_view text, GestureBindings& out);
// Some pattern, evaluated for the context, is "any" or matches the mode name;
// no patterns match nothing.
bool CursorModeMatches(const std::vector<ValueString>& patterns, std::string_view cursorMode, const Context& context);

class ActionSet {
public:
    // Every child element of the element is one entry; named lists are resolved
    // now with the context.
    ActionSet(XmlNode* element, const Context& context);
    ~ActionSet();
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    static SharedPtr<ActionSet> Create(XmlNode* element, const Context& context);

    const std::vector<ActionSetEntry*>& GetEntries() const { return entries_; }
    ActionSetEntry* FindEntry(std::string_view name) const;

    // Runs the true list of the first entry that has one, whose bindings match
    // the event, whose duration and count the elapsed time and occurrence count
    // reach, and whose cursor modes match; false when none does.
    bool Trigger(std::string_view cursorMode, const PointerEvent* event, const Context* context, uint32_t elapsed,
                 uint32_t count) const;

private:
    std::vector<ActionSetEntry*> entries_;
};

}  // namespace orvel
