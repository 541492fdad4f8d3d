/*
 * Turns an XML element into a list of action-set entries and picks the one that answers an event.
 * The constructor reads one entry per child through ReadEntry, which resolves or builds its lists
 * and splits the "|"-separated attributes into cursor modes and bindings. Trigger walks the
 * entries in document order, testing bindings, duration, count and cursor mode, and runs the first
 * that passes. The set owns its entries and deletes them when it goes.
 */
#include "framework/actions/actionset.h"

#include <algorithm>

#include "framework/actions/actionlist.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"

namespace orvel {

namespace {

// A named list, resolved once with the build context.
SharedPtr<ActionList> ResolveNamedList(XmlNode* element, const char* attribute, const Context& context) {
    // With false here a bare name stays non-global whatever allow_default_global says.
    ActionListRef ref(element->GetAttributeOr(attribute, ""), false);
    if (ref.IsEmpty()) return SharedPtr<ActionList>();
    return ref.Resolve(context);
}

// The caller owns the result. An inline list replaces a named one for the same side, because the
// attributes are read first and the children after.
ActionSetEntry* ReadEntry(XmlNode* element, const Context& context) {
    auto* entry = new ActionSetEntry;
    entry->trueList = ResolveNamedList(element, "true_actions", context);
    entry->falseList = ResolveNamedList(element, "false_actions", context);
    XmlNode* trueChild = element->FindChild("true");
    XmlNode* falseChild = element->FindChild("false");
    if (!trueChild && !falseChild) {
        // Without a true or false child, the element's own children form the true list; with no
        // children, whatever true_actions resolved to stays.
        if (element->HasChildren()) entry->trueList = ActionList::Create(element, true);
    } else {
        if (trueChild) entry->trueList = ActionList::Create(trueChild, true);
        if (falseChild) entry->falseList = ActionList::Create(falseChild, true);
    }
    std::set<std::string> modes;
    SplitNames(element->GetAttributeOr("cursor_mode", ""), modes);
    // The std::set hands the modes over sorted and without duplicates, so patterns are tried in
    // that order, not as written.
    for (const std::string& mode : modes) entry->cursorModes.emplace_back(mode);
    entry->name = element->GetAttributeOr("name", "");
    ParseGestureBindings(element->GetAttributeOr("gesture", ""), entry->bindings);
    element->ReadBool("use_count", entry->useCount, true);
    entry->countProgressBar = element->GetAttributeOr("count_progress_bar", "");
    entry->sizeProgressBar = element->GetAttributeOr("size_progress_bar", "");
    entry->timeProgressBar = element->GetAttributeOr("time_progress_bar", "");
    // A negative time is none, not four billion milliseconds.
    int32_t duration = 0;
    element->ReadMilliseconds("duration", duration, 0);
    entry->duration = duration > 0 ? uint32_t(duration) : 0u;
    element->ReadUInt("count", entry->count, kAnyCount);
    const char* trueCount = element->GetAttribute("true_count");
    // The null test must come first, as a string_view cannot be built from a null pointer.
    if (trueCount && std::string_view(trueCount) == "all") {
        entry->trueCount = kAnyCount;
    } else {
        // The default follows count: without a count it is any number, while count 3 and no
        // true_count give 1.
        element->ReadUInt("true_count", entry->trueCount, entry->count == kAnyCount ? kAnyCount : 1u);
    }
    return entry;
}

}  // namespace

void SplitNames(std::string_view text, std::set<std::string>& out) {
    while (!text.empty()) {
        size_t bar = text.find('|');
        std::string_view piece = text.substr(0, bar);
        // "play||menu|play" gives just menu and play.
        if (!piece.empty()) out.emplace(piece);
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
}

void ParseGestureBindings(std::string_view text, GestureBindings& out) {
    while (!text.empty()) {
        size_t bar = text.find('|');
        PointerEvent binding;
        binding.Parse(text.substr(0, bar));
        // Unlike SplitNames, this keeps empty pieces before a bar: "a||b" adds three bindings,
        // while "a|" adds one, as the loop ends on the empty rest.
        out.items.push_back(binding);
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
}

bool CursorModeMatches(const std::vector<ValueString>& patterns, std::string_view cursorMode, const Context& context) {
    std::string scratch;
    for (const ValueString& pattern : patterns) {
        // The view may point into scratch, so it is used before the next pattern is evaluated.
        std::string_view value = pattern.View(context, scratch);
        if (value == "any" || WildcardMatch(value, cursorMode)) return true;
    }
    return false;
}

bool GestureBindings::HasMatch(const PointerEvent& event) const {
    return std::any_of(items.begin(), items.end(), [&](const PointerEvent& b) {
        if (b.kind != event.kind) return false;
        // For a binding of 120 by 40, an event of 130 by 10 passes on width alone, while 120 by 30
        // fails on height.
        if (event.width < b.width || (event.width == b.width && event.height < b.height)) return false;
        return b.inputIndex == -1 || event.inputIndex == -1 || b.inputIndex == event.inputIndex;
    });
}

bool GestureBindings::HasGesture(int32_t kind, int32_t inputIndex) const {
    return std::any_of(items.begin(), items.end(), [&](const PointerEvent& b) {
        return b.kind == kind && (b.inputIndex == -1 || inputIndex == -1 || b.inputIndex == inputIndex);
    });
}

bool GestureBindings::HasPointerEvent() const {
    return std::any_of(items.begin(), items.end(), [](const PointerEvent& b) { return b.kind < kFirstGestureId; });
}

ActionSet::ActionSet(XmlNode* element, const Context& context) {
    if (!element) return;
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        entries_.push_back(ReadEntry(child, context));
}

ActionSet::~ActionSet() {
    for (ActionSetEntry* entry : entries_) delete entry;
}

SharedPtr<ActionSet> ActionSet::Create(XmlNode* element, const Context& context) {
    return SharedPtr<ActionSet>(new ActionSet(element, context));
}

ActionSetEntry* ActionSet::FindEntry(std::string_view name) const {
    for (ActionSetEntry* entry : entries_) {
        // The first of several equal names wins, and an empty name finds the first unnamed entry.
        // The set keeps ownership of the result.
        if (entry->name == name) return entry;
    }
    return nullptr;
}

bool ActionSet::Trigger(std::string_view cursorMode, const PointerEvent* event, const Context* context,
                        uint32_t elapsed, uint32_t count) const {
    if (!event) return false;
    const Context& runContext = context ? *context : kEmptyContext;
    for (const ActionSetEntry* entry : entries_) {
        if (!entry->trueList || !entry->bindings.HasMatch(*event)) continue;
        if (entry->duration > elapsed) continue;
        // kAnyCount is tested apart because, as the largest uint32_t, it would otherwise exceed
        // any real count and block the entry.
        if (entry->count != kAnyCount && entry->count > count) continue;
        // An entry without cursor_mode has no patterns, so it never runs from here.
        if (!CursorModeMatches(entry->cursorModes, cursorMode, runContext)) continue;
        // The list is held for the run: it may replace the set that holds this entry.
        SharedPtr<ActionList> list = entry->trueList;
        ActionList::Run(list, runContext);
        // Nothing of the entry or the set is touched after the run, since both may be gone.
        return true;
    }
    return false;
}

}  // namespace orvel
