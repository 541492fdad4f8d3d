#pragma once
// Stand-in for the action engine's value strings until it lands: the one
// evaluation the attribute readers need, a colour name evaluated against a
// context. Tokens are not resolved yet; the text is taken as written.
//
// Also standing in: action sets as the pointer uses them (entries read from
// their element, Trigger, the instantiation into trigger tables) and their
// gesture bindings. Not yet: true_actions and false_actions references (only
// lists written inside the entry), progress bars (no flipbooks), value-string
// tokens in cursor-mode patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/actions/context.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/pointerevent.h"

namespace orvel {

class ActionList;
class TriggerTable;
class XmlNode;

CV50::TString EvaluateValueString(const char* text, const Context* context);

struct GestureBindings : std::vector<PointerEvent> {
    // A binding of the event's kind whose size the event reaches and whose input agrees.
    bool HasMatch(const PointerEvent& event) const;
    // A binding of that kind for that input, or for any.
    bool HasGesture(int32_t kind, int32_t inputIndex) const;
    // A binding of one of the five mouse events.
    bool HasPointerEvent() const;
};

// Splits at every "|"; an empty text gives nothing.
void SplitNames(std::string_view text, std::vector<std::string>& out);
void ParseGestureBindings(std::string_view text, GestureBindings& out);
// Some pattern is "any" or matches the mode name by wildcard; none matches nothing.
bool CursorModeMatches(const std::vector<std::string>& modes, std::string_view modeName, const Context& context);

inline constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

struct ActionSetEntry {
    std::vector<std::string> cursorModes;
    std::string name;
    SharedPtr<ActionList> trueList;
    SharedPtr<ActionList> falseList;
    GestureBindings bindings;
    uint32_t duration = 0;
    uint32_t count = kAnyCount;
    uint32_t trueCount = kAnyCount;
    bool useCount = true;
};

class ActionSet {
public:
    ActionSet(XmlNode* element, const Context& context);
    ~ActionSet();
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    static SharedPtr<ActionSet> Create(XmlNode* element, const Context& context);

    ActionSetEntry* FindEntry(std::string_view name) const;
    // Runs the true list of the first entry that takes the event; whether one did.
    bool Trigger(std::string_view cursorMode, const PointerEvent* event, const Context* context, uint32_t elapsed,
                 uint32_t count) const;
    void InstantiateEntry(const ActionSetEntry& entry, const Context* context, TriggerTable& table) const;
    void InstantiateByName(std::string_view name, const Context* context, TriggerTable& table) const;
    // Every unnamed entry that waits for gestures (no mouse-event binding).
    void InstantiateAll(const Context* context, TriggerTable& table) const;

private:
    std::vector<ActionSetEntry*> entries_;
};

}  // namespace orvel
