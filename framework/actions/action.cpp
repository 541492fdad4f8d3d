// The action base: jump labels and the factory table. The nested runs are the
// runner's records: they live with it, in actionlist.cpp.
#include "framework/actions/action.h"

#include <cstring>

#include "engine/foundation/log.h"
#include "framework/core/elementsource.h"
#include "framework/core/xmlreader.h"

namespace orvel {

bool Action::RefersTo(const Context* /*context*/, void** /*state*/, const ActionRefKey& /*key*/) { return false; }

// Makes a heap copy with its own terminator, since a string_view need not have one. The caller
// owns it and must hand it to ReleaseJumpLabel, whose delete[] matches this new[].
void* Action::NewJumpLabel(std::string_view name) {
    char* text = new char[name.size() + 1];
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    return text;
}

// The view borrows the label's memory and is valid only until its release; a null label reads as
// empty.
std::string_view Action::JumpLabelText(const void* label) {
    return label ? std::string_view(static_cast<const char*>(label)) : std::string_view();
}

void Action::ReleaseJumpLabel(void* label) { delete[] static_cast<char*>(label); }

// Built on the first call, so registrations made during static initialisation find it ready
// whatever their order.
ActionFactoryMap& ActionFactoryTable() {
    static ActionFactoryMap table;
    return table;
}

// A repeated name replaces the earlier creator, yet the returned count still rises.
int32_t RegisterAction(std::string_view name, ActionCreator creator, const char* file) {
    static int32_t count = 0;
    ActionFactoryTable()[std::string(name)] = creator;
    NoteElementSource(&ActionFactoryTable(), name, file);
    return ++count;
}

Action* CreateAction(XmlNode* element) {
    if (!element) return nullptr;
    const ActionFactoryMap& table = ActionFactoryTable();
    auto it = table.find(std::string_view(element->GetName()));
    if (it == table.end() || !it->second) return nullptr;
    return it->second(element);
}

// Never returns null; a missing attribute is logged, a null element is not.
const char* RequiredAttribute(const XmlNode* element, const char* attribute) {
    if (!element) return "";
    if (const char* text = element->GetAttribute(attribute)) return text;
    CV50::DebugLog(CV50::FormatArgs("Warning: %s lacks %s", element->GetName(), attribute));
    return "";
}

}  // namespace orvel
