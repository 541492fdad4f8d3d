/*
 * Keeps the registry of section types that gives each type its id, and reads saved text attributes
 * for sections. Registering appends and dropping takes from the end, so the ids of the remaining
 * types hold.
 */
#include "framework/state/profilesection.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "framework/core/elementsource.h"
#include "framework/core/xmlreader.h"

namespace orvel {

// Built on the first call, so a registration during static initialisation finds it ready.
std::vector<ProfileSectionType>& GetProfileSectionTypes() {
    static std::vector<ProfileSectionType> types;
    return types;
}

int32_t RegisterProfileSection(std::string_view name, ProfileSection* (*create)(), const char* file) {
    auto& types = GetProfileSectionTypes();
    types.push_back({std::string(name), create});
    NoteElementSource(&types, name, file);
    return static_cast<int32_t>(types.size()) - 1;
}

// The next type registered gets the dropped id again.
void PopProfileSectionType() {
    auto& types = GetProfileSectionTypes();
    if (types.empty()) {
        CV50::DebugLog(CV50::FormatArgs("ERROR: no profile section type to drop"));
        return;
    }
    types.pop_back();
}

// An empty attribute gives true with empty text; only the result tells it from a missing one.
bool ReadSavedText(const XmlNode& node, const char* name, std::string& out) {
    const char* raw = node.GetAttribute(name);
    if (raw == nullptr) {
        out.clear();
        return false;
    }
    // Plain ASCII without an entity decodes to itself: most saved names are.
    size_t length = 0;
    for (; raw[length] != '\0'; ++length) {
        const unsigned char c = static_cast<unsigned char>(raw[length]);
        if (c >= 0x80 || c == '&') break;
    }
    // "Tom" reaches the terminator and is copied; "A&amp;B" stops at index 1 and is decoded whole
    // below.
    if (raw[length] == '\0') {
        out.assign(raw, length);
        return true;
    }
    std::u16string wide;
    const bool present = node.ReadWideString(name, wide);
    out = std::string(CV50::WideToUtf8(wide).View());
    return present;
}

std::string ReadSavedText(const XmlNode& node, const char* name) {
    std::string text;
    ReadSavedText(node, name, text);
    return text;
}

}  // namespace orvel
