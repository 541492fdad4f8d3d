#pragma once
// The process's cache of loaded vector fonts, by name. A font file is read
// whole into a buffer its font owns; fonts live until the cache goes.

#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/tstring.h"
#include "engine/render/minivecfont.h"

namespace CV50 {

// The face name of the built-in font.
constexpr const char* kDefaultFontFace = "__DEFAULT";
// The fallback font file.
constexpr const char* kDefaultFontFile = "fonts/default.mvec";

class TFontCache {
public:
    TFontCache();
    ~TFontCache();
    TFontCache(const TFontCache&) = delete;
    TFontCache& operator=(const TFontCache&) = delete;

    // The font of a name: "__DEFAULT" is the built-in font; any other name is
    // a file, then "fonts/default.mvec", then the built-in font. The result is
    // cached under the requested name. Null (logged) when nothing gives a font.
    TMiniVecFont* GetFont(const TString& name);
    // Sets a font's always-bold flag and weight (loading it first).
    void SetBold(const TString& face, bool bold, float weight);
    // Puts a font made from the given bytes under a name (replacing any).
    TMiniVecFont* AddFont(const TString& name, std::vector<unsigned char> bytes);
    void Clear();

private:
    struct TEntry {
        std::vector<unsigned char> bytes;
        std::unique_ptr<TMiniVecFont> font;
    };
    std::unique_ptr<TEntry> LoadFile(const TString& name);
    std::unique_ptr<TEntry> LoadBuiltIn();

    std::map<TString, std::unique_ptr<TEntry>> fonts_;
};

// The process-wide cache (created on first use) and its end at shutdown.
TFontCache* GetFontCache();
void DestroyFontCache();

}  // namespace CV50
