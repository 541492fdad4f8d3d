#include "framework/actions/standin_actions.h"

#include <cstdlib>

#include "framework/actions/actionlist.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/triggertable.h"

namespace orvel {

CV50::TString EvaluateValueString(const char* text, const Context* /*context*/) { return CV50::TString(text); }

bool GestureBindings::HasMatch(const PointerEvent& event) const {
    for (const PointerEvent& b : *this) {
        if (b.kind != event.kind) continue;
        const bool big = event.width != b.width ? event.width > b.width : event.height >= b.height;
        if (!big) continue;
        if (b.inputIndex == -1 || event.inputIndex == -1 || b.inputIndex == event.inputIndex) return true;
    }
    return false;
}

bool GestureBindings::HasGesture(int32_t kind, int32_t inputIndex) const {
    for (const PointerEvent& b : *this) {
        if (b.kind == kind && (b.inputIndex == -1 || inputIndex == -1 || b.inputIndex == inputIndex)) return true;
    }
    return false;
}

bool GestureBindings::HasPointerEvent() const {
    for (const PointerEvent& b : *this) {
        if (b.kind < kFirstGestureId) return true;
    }
    return false;
}

void SplitNames(std::string_view text, std::vector<std::string>& out) {
    if (text.empty()) return;
    for (;;) {
        const size_t bar = text.find('|');
        out.emplace_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return;
        text = text.substr(bar + 1);
    }
}

void ParseGestureBindings(std::string_view text, GestureBindings& out) {
    std::vector<std::string> pieces;
    SplitNames(text, pieces);
    for (const std::string& piece : pieces) {
        PointerEvent binding;
        binding.Parse(piece);
        out.push_back(binding);
    }
}

bool CursorModeMatches(const std::vector<std::string>& modes, std::string_view modeName, const Context& context) {
    for (const std::string& pattern : modes) {
        const CV50::TString text = EvaluateValueString(pattern.c_str(), &context);
        if (text.View() == "any" || WildcardMatch(text.View(), modeName)) return true;
    }
    return false;
}

ActionSet::ActionSet(XmlNode* element, const Context& /*context*/) {
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        auto* entry = new ActionSetEntry();
        XmlNode* trueChild = child->FindChild("true");
        XmlNode* falseChild = child->FindChild("false");
        if (!trueChild && !falseChild) {
            if (child->HasChildren()) entry->trueList = ActionList::Create(child, true);
        } else {
            if (trueChild) entry->trueList = ActionList::Create(trueChild, true);
            if (falseChild) entry->falseList = ActionList::Create(falseChild, true);
        }
        SplitNames(child->GetAttributeOr("cursor_mode", ""), entry->cursorModes);
        entry->name = child->GetAttributeOr("name", "");
        ParseGestureBindings(child->GetAttributeOr("gesture", ""), entry->bindings);
        child->ReadBool("use_count", entry->useCount, true);
        float seconds = 0.0f;
        child->ReadFloat("duration", seconds, 0.0f);
        entry->duration = seconds > 0.0f ? uint32_t(seconds * 1000.0f) : 0;
        child->ReadUInt("count", entry->count, kAnyCount);
        const std::string_view trueCount = child->GetAttributeOr("true_count", "");
        if (trueCount == "all") {
            entry->trueCount = kAnyCount;
        } else {
            child->ReadUInt("true_count", entry->trueCount, entry->count == kAnyCount ? kAnyCount : 1);
        }
        entries_.push_back(entry);
    }
}

ActionSet::~ActionSet() {
    for (ActionSetEntry* entry : entries_) delete entry;
}

SharedPtr<ActionSet> ActionSet::Create(XmlNode* element, const Context& context) {
    return SharedPtr<ActionSet>(new ActionSet(element, context));
}

ActionSetEntry* ActionSet::FindEntry(std::string_view name) const {
    for (ActionSetEntry* entry : entries_) {
        if (entry->name == name) return entry;
    }
    return nullptr;
}

bool ActionSet::Trigger(std::string_view cursorMode, const PointerEvent* event, const Context* context,
                        uint32_t elapsed, uint32_t count) const {
    for (const ActionSetEntry* entry : entries_) {
        if (!entry->trueList || !entry->bindings.HasMatch(*event) || entry->duration > elapsed) continue;
        if (entry->count != kAnyCount && entry->count > count) continue;
        if (!CursorModeMatches(entry->cursorModes, cursorMode, *context)) continue;
        ActionList::Run(entry->trueList, *context);
        return true;
    }
    return false;
}

void ActionSet::InstantiateEntry(const ActionSetEntry& entry, const Context* context, TriggerTable& table) const {
    GestureListener listener;
    listener.cursorModes = entry.cursorModes;
    listener.bindings = entry.bindings;
    listener.duration = entry.duration;
    listener.trueList = entry.trueList;
    listener.falseList = entry.falseList;
    listener.SetContext(*context);
    listener.replay = entry.useCount;
    listener.count = int32_t(entry.count);
    listener.remaining = int32_t(entry.count);
    listener.uses = int32_t(entry.trueCount);
    listener.initialUses = int32_t(entry.trueCount);
    table.AddPending(std::move(listener));
}

void ActionSet::InstantiateByName(std::string_view name, const Context* context, TriggerTable& table) const {
    if (const ActionSetEntry* entry = FindEntry(name)) InstantiateEntry(*entry, context, table);
}

void ActionSet::InstantiateAll(const Context* context, TriggerTable& table) const {
    for (const ActionSetEntry* entry : entries_) {
        if (entry->name.empty() && !entry->bindings.HasPointerEvent()) InstantiateEntry(*entry, context, table);
    }
}

}  // namespace orvel
