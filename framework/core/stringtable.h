#pragma once
// The framework's string table: for the current language, every displayed
// text key's text (from the engine's string table) and typography (font,
// size, tracking and leading) from "strTable.ost", whose root holds one child
// per language. A "string" element gives its key named variants, stored as
// "key~name". The table loads when a language is requested, one poll per
// tick (LoadStep); the framework tick waits while LoadStep answers true.
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"
#include "framework/core/textstyle.h"

namespace orvel {

class XmlNode;

struct TextEntry {
    std::u16string text;
    SharedPtr<FontEntry> font;  // empty when the font cannot be loaded
    CV50::TString fontName;
    uint32_t size = 0;  // after the texture scale
    int16_t trackingModifier = 0;
    int16_t leadingModifier = 0;
};

// The style defaults of one language element.
struct TextStyleDefaults {
    CV50::TString fontName;
    uint32_t size = 0;
    int16_t trackingModifier = 0;
    int16_t leadingModifier = 0;
};

class StringTable {
public:
    static constexpr const char* kFileName = "strTable.ost";

    // Created on first use.
    static StringTable& Instance();
    // Deletes the table (framework shutdown); a pending request is cancelled.
    static void Release();
    // Counts the times the entries were replaced (a language loaded, the table
    // released): a text built from them is current while the count stays.
    static uint32_t Generation();

    ~StringTable();

    // Stores the two-character code and requests the file; false (and no
    // language pending) when the file cannot be opened.
    bool RequestLanguage(const char* code);
    // True while the requested file has not been delivered; loads it when it is.
    bool LoadStep();
    bool IsPending() const { return pending_[0] != 0; }
    // The two characters of the pending language (both 0 when none is).
    const char* GetPendingLanguage() const { return pending_; }
    // The request of the pending language's file (0 when none).
    FileRequestId GetPendingRequest() const { return request_; }

    // The key's entry; an unknown key is entered with an empty entry, and once a
    // language has loaded it is logged ("Warning: unknown string key <key>").
    const TextEntry& Get(const CV50::TString& key);
    // True when the key has variants; enters nothing.
    bool HasKey(const CV50::TString& key) const;
    // The key's variant names in file order (empty when none); enters nothing.
    const std::vector<CV50::TString>& Find(const CV50::TString& key) const;
    size_t EntryCount() const { return entries_.size(); }

    // An element's style: each attribute it lacks is taken from the defaults.
    static TextStyleDefaults ReadStyleDefaults(const XmlNode* element, const TextStyleDefaults& defaults);
    // Fills an entry's style from an element with the language defaults.
    static void ReadStyle(const XmlNode* element, const TextStyleDefaults& defaults, TextEntry& entry);

private:
    StringTable() = default;
    void LoadLanguage(const XmlNode* language);
    // The engine string table's text for the key; its unknown-label text when it lacks the key.
    static std::u16string ReadEntryText(const char* key);
    // The platform's variant text: none on this platform.
    static std::u16string ReadVariantText(const char* key, const char* name) { return std::u16string(); }

    std::map<std::string, TextEntry, std::less<>> entries_;
    std::map<std::string, std::vector<CV50::TString>, std::less<>> variants_;
    char pending_[3] = {0, 0, 0};
    FileRequestId request_ = 0;
    bool loaded_ = false;  // a language has loaded
};

}  // namespace orvel
