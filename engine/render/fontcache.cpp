/*
 * Hands out vector fonts by name, loading each on first request and keeping the result, even a
 * failure, in one map. A lookup tries the named file, then the default file, then the built-in
 * data, and stores what came out under the requested name. Each entry holds the raw bytes beside
 * the font built over them. Font pointers given out are borrowed and die with their entry.
 */
#include "engine/render/fontcache.h"

#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/render/builtinfont.h"
#include "engine/render/minivecdraw.h"

namespace CV50 {

namespace {
TFontCache* gFontCache = nullptr;
}

TFontCache::TFontCache() = default;
TFontCache::~TFontCache() { Clear(); }

// Every drop of a font empties the glyph cache, which knows glyphs by the
// addresses of their outlines.
void TFontCache::Clear() {
    fonts_.clear();
    ClearGlyphCache();
}

std::unique_ptr<TFontCache::TEntry> TFontCache::LoadBuiltIn() {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    if (data == nullptr || size == 0) return nullptr;
    auto entry = std::make_unique<TEntry>();
    entry->bytes.assign(data, data + size);
    entry->font = std::make_unique<TMiniVecFont>(entry->bytes.data(), entry->bytes.size());
    if (entry->font->GetGlyphCount() == 0) return nullptr;
    return entry;
}

std::unique_ptr<TFontCache::TEntry> TFontCache::LoadFile(const TString& name) {
    TFile file;
    if (!file.Open(name, kFileRead)) return nullptr;
    const int length = file.Length();
    if (length <= 0) return nullptr;
    auto entry = std::make_unique<TEntry>();
    entry->bytes.resize(static_cast<size_t>(length));
    const unsigned got = file.Read(entry->bytes.data(), static_cast<unsigned>(length));
    // A short read trims the buffer, so the font is given only bytes that were really read.
    entry->bytes.resize(got);
    file.Close();
    entry->font = std::make_unique<TMiniVecFont>(entry->bytes.data(), entry->bytes.size());
    // A file the reader refused falls back like a missing one.
    if (entry->font->GetGlyphCount() == 0) return nullptr;
    // Loaded once per name, so said once per font.
    if (entry->font->AscentGuessed()) {
        DebugLog(
            FormatArgs("Warning: vector font %s has no 'W' and no ascent in its header; its tallest glyph sets "
                       "the line height",
                       name.CStr()));
    }
    return entry;
}

TMiniVecFont* TFontCache::AddFont(const TString& name, std::vector<unsigned char> bytes) {
    auto entry = std::make_unique<TEntry>();
    entry->bytes = std::move(bytes);
    entry->font =
        std::make_unique<TMiniVecFont>(entry->bytes.empty() ? nullptr : entry->bytes.data(), entry->bytes.size());
    TMiniVecFont* font = entry->font.get();
    auto& slot = fonts_[name];
    // A slot that is new or holds a remembered failure has no font to drop, so the glyph cache is
    // emptied only when a real entry is replaced.
    const bool replacing = slot != nullptr;
    slot = std::move(entry);
    if (replacing) ClearGlyphCache();
    return font;
}

TMiniVecFont* TFontCache::GetFont(const TString& name) {
    auto it = fonts_.find(name);
    // A null entry is a remembered failure: the name is not tried or logged again until AddFont
    // fills it or Clear drops it.
    if (it != fonts_.end()) return it->second ? it->second->font.get() : nullptr;
    std::unique_ptr<TEntry> entry;
    if (name == TString(kDefaultFontFace)) {
        entry = LoadBuiltIn();
    } else {
        entry = LoadFile(name);
        if (!entry && !(name == TString(kDefaultFontFile))) entry = LoadFile(kDefaultFontFile);
        if (!entry) entry = LoadBuiltIn();
    }
    if (!entry) DebugLog(FormatArgs("Font not found: %s", name.CStr()));
    TMiniVecFont* font = entry ? entry->font.get() : nullptr;
    fonts_[name] = std::move(entry);
    return font;
}

void TFontCache::SetBold(const TString& face, bool bold, float weight) {
    // An empty face means the built-in font. The setting lands only on the font cached under this
    // name; another name that fell back to the same file has its own copy.
    TMiniVecFont* font = GetFont(face.IsEmpty() ? TString(kDefaultFontFace) : face);
    if (font != nullptr) font->SetBold(bold, weight);
}

TFontCache* GetFontCache() {
    if (gFontCache == nullptr) gFontCache = new TFontCache();
    return gFontCache;
}

void DestroyFontCache() {
    delete gFontCache;
    // With the pointer reset, a later GetFontCache call starts a new, empty cache.
    gFontCache = nullptr;
}

}  // namespace CV50
