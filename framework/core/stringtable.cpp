/*
 * Loads one language's text entries from an XML file and serves them by key. RequestLanguage
 * starts the file request and remembers the code; a later LoadStep polls it, parses the file,
 * picks the matching child of the root and has LoadLanguage refill entries_, which Get reads.
 * Plain entries take their text from the engine's table and their style from the XML, with gaps
 * filled from the enclosing elements. Each load drops the old entries, while variants_ keeps its
 * names until Release.
 */
#include "framework/core/stringtable.h"

#include <algorithm>
#include <cstring>

#include "engine/app/application.h"
#include "engine/foundation/log.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"
#include "framework/core/engineservices.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

StringTable* gInstance = nullptr;
// Kept outside the table so that the count carries on after Release instead of restarting with the
// next instance.
uint32_t gGeneration = 0;

}  // namespace

StringTable& StringTable::Instance() {
    if (!gInstance) gInstance = new StringTable();
    return *gInstance;
}

uint32_t StringTable::Generation() { return gGeneration; }

void StringTable::Release() {
    ++gGeneration;
    delete gInstance;
    gInstance = nullptr;
}

StringTable::~StringTable() {
    if (request_ != 0) CancelFileRequest(request_);
}

bool StringTable::RequestLanguage(const char* code) {
    // Cancelled before the code is checked, so a refused call also ends the earlier load; entries
    // already loaded keep serving until LoadStep replaces them.
    if (request_ != 0) CancelFileRequest(request_);
    request_ = 0;
    pending_[0] = pending_[1] = 0;
    if (!code || !code[0]) {
        DebugLog(FormatArgs("ERROR: string table: no language code"));
        return false;
    }
    request_ = RequestFile(TString(kFileName), &AllocateFileBuffer, 100, 4);
    if (request_ == 0) return false;  // RequestFile logged it
    // Two characters are kept: "eng" is stored as "en" and matches code="en". pending_[2] stays 0
    // and ends the string for strcmp in LoadStep.
    pending_[0] = code[0];
    pending_[1] = code[1];
    return true;
}

bool StringTable::LoadStep() {
    if (!IsPending()) return false;
    // Whatever the file holds, the entries are replaced.
    ++gGeneration;
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    const FileRequestId request = request_;
    // Cleared before the poll, so neither the destructor nor a new RequestLanguage cancels a
    // request this call has already taken up.
    request_ = 0;
    const int status = PollFileRequest(request, &raw, &data, &size);
    if (status != kFileDelivered) {
        // The request is gone (PollFileRequest logged it): end the load rather
        // than hold the tick for a file that never comes.
        entries_.clear();
        pending_[0] = pending_[1] = 0;
        return false;
    }
    XmlDocumentId document = 0;
    XmlNode* root = ParseXmlFile(kFileName, raw, data, size, &document);
    if (!root) {
        entries_.clear();
    } else {
        const XmlNode* language = nullptr;
        for (XmlNode* child : root->Children()) {
            const char* code = child->GetAttribute("code");
            if (code && std::strcmp(code, pending_) == 0) {
                language = child;
                break;
            }
        }
        if (language) {
            LoadLanguage(language);
            loaded_ = true;
        } else {
            DebugLog(FormatArgs("Warning: %s has no language %s", kFileName, pending_));
            entries_.clear();
        }
        // language points into the parsed document, so the release has to wait until LoadLanguage
        // has finished reading.
        ReleaseXmlDocument(document);
    }
    pending_[0] = pending_[1] = 0;
    return false;
}

TextStyleDefaults StringTable::ReadStyleDefaults(const XmlNode* element, const TextStyleDefaults& defaults) {
    TextStyleDefaults style;
    if (!element->ReadString("font", style.fontName)) style.fontName = defaults.fontName;
    element->ReadUInt("size", style.size, defaults.size);
    element->ReadInt16("tracking_modifier", style.trackingModifier, defaults.trackingModifier);
    element->ReadInt16("leading_modifier", style.leadingModifier, defaults.leadingModifier);
    return style;
}

void StringTable::ReadStyle(const XmlNode* element, const TextStyleDefaults& defaults, TextEntry& entry) {
    const TextStyleDefaults style = ReadStyleDefaults(element, defaults);
    entry.fontName = style.fontName;
    // The defaults carry the size as written in the file and the shift is applied only here, so an
    // inherited size is scaled once, not once per level. GetFont below needs the scaled size.
    entry.size = ShiftDown(style.size, GetTextureScale());
    entry.trackingModifier = style.trackingModifier;
    entry.leadingModifier = style.leadingModifier;
    entry.font = GetFont(entry.fontName, entry.size);
}

void StringTable::LoadLanguage(const XmlNode* language) {
    entries_.clear();
    const TextStyleDefaults defaults = ReadStyleDefaults(language, TextStyleDefaults());
    for (XmlNode* child : language->Children()) {
        const char* key = child->GetAttributeOr("key", "");
        if (std::strcmp(child->GetName(), "string") == 0) {
            // The string's own style is the default of its variants.
            const TextStyleDefaults stringDefaults = ReadStyleDefaults(child, defaults);
            std::vector<TString>& names = variants_[key];
            for (XmlNode* variant : child->Children()) {
                const char* name = variant->GetAttributeOr("name", "");
                // The lists outlive reloads: a language loaded again adds no second copy.
                if (std::find(names.begin(), names.end(), TString(name)) == names.end()) names.emplace_back(name);
                TextEntry entry;
                entry.text = ReadVariantText(key, name);
                ReadStyle(variant, stringDefaults, entry);
                entries_.insert_or_assign(std::string(key) + "~" + name, std::move(entry));
            }
            continue;
        }
        TextEntry entry;
        const char* duplicate = child->GetAttribute("duplicate");
        // Only the text is taken over; the style still comes from this element. The source must
        // stand earlier in the file, because Get answers a key not yet read with an empty entry.
        if (duplicate && duplicate[0])
            entry.text = Get(TString(duplicate)).text;
        else
            entry.text = ReadEntryText(key);
        ReadStyle(child, defaults, entry);
        // Assigning matters: an earlier duplicate may have made Get enter this key empty, and a
        // plain insert would keep that empty entry.
        entries_.insert_or_assign(std::string(key), std::move(entry));
    }
}

std::u16string StringTable::ReadEntryText(const char* key) {
    CV50::TApplication* app = CV50::GetApplication();
    CV50::TStringTable* engineTable = app ? app->GetStringTable() : nullptr;
    if (!engineTable) {
        DebugLog(FormatArgs("ERROR: no engine string table for the key %s", key));
        return CV50::Utf8ToWide(TString(CV50::TStringTable::kMissing));
    }
    return CV50::Utf8ToWide(engineTable->GetFormatted(TString(key)));
}

// The reference survives the adding of other keys, since map nodes do not move, but not the next
// LoadStep that clears entries_, nor Release.
const TextEntry& StringTable::Get(const TString& key) {
    const auto [entry, added] = entries_.try_emplace(std::string(key.View()));
    // Before a language has loaded every key is unknown; the empty entry entered
    // here keeps the warning to one per key.
    if (added && loaded_) DebugLog(FormatArgs("Warning: unknown string key %s", key));
    return entry->second;
}

bool StringTable::HasKey(const TString& key) const {
    auto it = variants_.find(key.View());
    // A string element without children leaves an empty list behind, so finding the key is not
    // enough.
    return it != variants_.end() && !it->second.empty();
}

const std::vector<TString>& StringTable::Find(const TString& key) const {
    // Static because the result is returned by reference and must outlive the call.
    static const std::vector<TString> none;
    auto it = variants_.find(key.View());
    return it == variants_.end() ? none : it->second;
}

}  // namespace orvel
