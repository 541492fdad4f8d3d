#pragma once
// What every framework text shares: the text flag set and its attribute
// readers, the font cache (one FontEntry per font name and size, alive while a
// text style or string sprite holds it), the text graphic that lays a text out
// into the text target and reads it back as an ARGB image, and the font
// settings of the system configuration with the glyph grow filter they drive.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"

namespace CV50 {
class TTextGraphic;
}

namespace orvel {

class XmlNode;

// Text flags.
enum : uint32_t {
    kTextStrikeThrough = 1,
    kTextUnderline = 2,
    kTextMultiline = 4,
    kTextInvert = 8,
    // One line; a text wider than its box ends in an ellipsis inside it.
    kTextEllipsis = 16,
};

// strike_through, underline, multiline, invert and ellipsis; each defaults to its bit of defaults.
uint32_t ReadTextFlags(const XmlNode* element, uint32_t defaults);
// The same without multiline, whose bit is always clear.
uint32_t ReadDecorationFlags(const XmlNode* element, uint32_t defaults);

// Combining marks take no place of their own in a reveal count.
bool IsCombiningMark(char16_t c);

// One layout of a text into an image: the caller keeps the image between
// requests, the graphic reallocates it when its size changes.
struct TextLayoutRequest {
    std::u16string text;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    std::vector<uint32_t>* image = nullptr;  // ARGB, width x height
    int32_t width = 0;
    int32_t height = 0;
    float offsetX = 0.0f;  // image centre from the box centre
    float offsetY = 0.0f;
    int32_t hAlign = 1;  // 0 left, 1 centre, 2 right
    int32_t vAlign = 1;  // 0 top, 1 centre, 2 bottom
    uint32_t styleFlags = 0;
    int32_t revealCount = -1;  // -1: the whole text
    // Letters the underline or strike-through has reached so far; -1: the whole text.
    int32_t decorationCount = -1;
    int32_t tracking = 0;  // pixels added after every letter
    int32_t leading = 0;   // pixels added between lines
};

// The engine text renderer of one font and size.
class TextGraphic {
public:
    // The largest box a text is laid out in (the text target's size).
    static constexpr int32_t kMaxWidth = 1024;
    static constexpr int32_t kMaxHeight = 256;

    // "fonts/%s.mvec" at that size; null (logged) when the font file is missing.
    static std::unique_ptr<TextGraphic> Create(const CV50::TString& fontName, uint32_t size);
    ~TextGraphic();

    // Renders the text into the text target and copies its bounding rectangle
    // into the image. False (nothing changed) for a box of 1024 x 256 or more.
    // A text whose rectangle is empty after clipping to the box gives an
    // empty image (width and height 0).
    bool RenderTextToImage(TextLayoutRequest& request);
    uint32_t GetSize() const { return size_; }

private:
    TextGraphic(std::unique_ptr<CV50::TTextGraphic> graphic, uint32_t size);
    // The laid-out text's width in pixels.
    int32_t TextWidth() const;
    // Drops letters from the end of the laid-out one-line text until it, with
    // an ellipsis after it, fits within width (the ellipsis alone when nothing does).
    void ShortenToWidth(std::u16string text, int32_t width);

    std::unique_ptr<CV50::TTextGraphic> graphic_;
    uint32_t size_;
};

// One loaded font at one size, shared by the text styles that use it.
struct FontEntry {
    CV50::TString name;
    int32_t size = 0;
    std::unique_ptr<TextGraphic> graphic;

    // Leaves the cache.
    ~FontEntry();
};

// "%d:%s" with the size and the name.
CV50::TString MakeFontKey(const CV50::TString& name, uint32_t size);
// An owning link to the font of that name and size, loaded on a miss; the
// empty link (and nothing cached) when it cannot be loaded.
SharedPtr<FontEntry> GetFont(const CV50::TString& name, uint32_t size);
// Fonts alive now.
size_t GetFontCacheSize();

// The system configuration's font element (no element: nothing changes).
void ReadFontSettings(const XmlNode* sysConfig);
// Grow set and size at least the grow limit.
bool IsGrowEnabled(uint32_t size);
// Thickens thin strokes of a width x height ARGB image (rows from the top).
void GrowGlyphPixels(uint32_t size, int32_t width, int32_t height, uint32_t* pixels);

}  // namespace orvel
