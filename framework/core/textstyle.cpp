#include "framework/core/textstyle.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/fontcache.h"
#include "engine/render/renderer.h"
#include "engine/render/textgraphic.h"
#include "engine/render/texture.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

struct FontSettings {
    bool grow = false;
    float growScale = 0.0f;
    uint32_t growLimit = 0;
};
FontSettings gFontSettings;

// How far a line's ink may reach right of its laid-out bounds.
constexpr int32_t kInkOverhang = 6;

// Non-owning links: an entry lives while its holders' owning links do.
std::map<std::string, SharedPtr<FontEntry>>& FontCache() {
    static std::map<std::string, SharedPtr<FontEntry>> cache;
    return cache;
}

void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) { ReadFontSettings(args.sysConfig); }
EventConnection gReadFontSettings(&OnLoadSysConfig);

uint32_t ReadFlag(const XmlNode* element, const char* name, uint32_t bit, uint32_t defaults) {
    bool on = (defaults & bit) != 0;
    if (element != nullptr) element->ReadBool(name, on, on);
    return on ? bit : 0u;
}

// Grows each channel of p toward n's where n's is higher.
inline void GrowToward(uint32_t& p, uint32_t n, float scale) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = (p >> shift) & 0xFF, d = (n >> shift) & 0xFF;
        // scale is within 0..1, so the channel stays within c..d.
        const uint32_t v = c < d ? c + uint32_t(float(d - c) * scale) : c;
        out |= v << shift;
    }
    p = out;
}

// Markup characters of the engine's rich text shown as themselves.
TString LiteralText(const std::u16string& text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'<' || c == u'\\') escaped.push_back(u'\\');
        escaped.push_back(c);
    }
    return CV50::WideToUtf8(escaped);
}

// The text with its first count letters (all for -1) underlined and/or struck
// through, as the style flags say; combining marks count as in a reveal.
TString DecoratedText(const std::u16string& text, int32_t count, uint32_t styleFlags) {
    const bool underline = (styleFlags & kTextUnderline) != 0, strike = (styleFlags & kTextStrikeThrough) != 0;
    if (!underline && !strike) return LiteralText(text);
    size_t end = 0;
    for (int32_t counted = 0; end < text.size(); ++end) {
        if (!IsCombiningMark(text[end])) {
            if (count != -1 && counted == count) break;
            ++counted;
        }
    }
    const TString open = TString(underline ? "<u>" : "") + TString(strike ? "<s>" : "");
    const TString close = TString(strike ? "</s>" : "") + TString(underline ? "</u>" : "");
    return open + LiteralText(text.substr(0, end)) + close + LiteralText(text.substr(end));
}

// An inverted text: its box filled, the letters cut out of it.
void InvertPixels(std::vector<uint32_t>& pixels) {
    for (uint32_t& p : pixels) p = ((255u - (p >> 24)) << 24) | 0x00FFFFFFu;
}

}  // namespace

uint32_t ReadTextFlags(const XmlNode* element, uint32_t defaults) {
    return ReadFlag(element, "strike_through", kTextStrikeThrough, defaults) |
           ReadFlag(element, "underline", kTextUnderline, defaults) |
           ReadFlag(element, "multiline", kTextMultiline, defaults) |
           ReadFlag(element, "invert", kTextInvert, defaults) | ReadFlag(element, "ellipsis", kTextEllipsis, defaults);
}

uint32_t ReadDecorationFlags(const XmlNode* element, uint32_t defaults) {
    return ReadFlag(element, "strike_through", kTextStrikeThrough, defaults) |
           ReadFlag(element, "underline", kTextUnderline, defaults) |
           ReadFlag(element, "invert", kTextInvert, defaults);
}

bool IsCombiningMark(char16_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF);
}

// ---- text graphic -------------------------------------------------------------------------------

TextGraphic::TextGraphic(std::unique_ptr<CV50::TTextGraphic> graphic, uint32_t size)
    : graphic_(std::move(graphic)), size_(size) {}

TextGraphic::~TextGraphic() = default;

std::unique_ptr<TextGraphic> TextGraphic::Create(const TString& fontName, uint32_t size) {
    const TString file = TString::Format("fonts/%s.mvec", fontName.CStr());
    if (!CV50::FileExists(file)) {
        DebugLog(FormatArgs("Warning: no font file %s", file));
        return nullptr;
    }
    CV50::GetFontCache()->SetBold(file, true, fontName == TString("times") ? 1.8f : 0.8f);
    auto graphic = std::make_unique<CV50::TTextGraphic>(TString("(empty)"), kMaxWidth, kMaxHeight, 0u, file,
                                                        int32_t(size), CV50::TColor(0, 0, 0, 1));
    graphic->SetColor(CV50::TColor(1, 1, 1, 1));
    return std::unique_ptr<TextGraphic>(new TextGraphic(std::move(graphic), size));
}

bool TextGraphic::RenderTextToImage(TextLayoutRequest& request) {
    const int32_t boxW = request.boxWidth, boxH = request.boxHeight;
    if (uint32_t(boxW) >= uint32_t(kMaxWidth) || uint32_t(boxH) >= uint32_t(kMaxHeight)) return false;
    graphic_->SetSize(boxW, boxH);

    const bool oneLine = !(request.styleFlags & kTextMultiline) || (request.styleFlags & kTextEllipsis);
    uint32_t flags = oneLine ? uint32_t(CV50::kNoWrap) : 0u;
    if (request.hAlign == 1) flags |= 1;
    if (request.hAlign == 2) flags |= 2;
    if (request.vAlign == 1) flags |= 4;
    if (request.vAlign == 2) flags |= 8;
    graphic_->SetFlags(flags);
    graphic_->SetLetterSpacing(request.tracking);
    graphic_->SetLineSpacing(request.leading);

    // A text being typed is laid out whole, its letters not yet typed drawn
    // transparent: the typed ones keep their place as more follow.
    std::u16string visible, hidden;
    int32_t count = 0;
    for (char16_t c : request.text) {
        if (request.revealCount != -1 && count >= request.revealCount) {
            hidden.push_back(c);
            continue;
        }
        visible.push_back(c);
        if (!IsCombiningMark(c)) ++count;
    }
    TString markup = DecoratedText(visible, request.decorationCount, request.styleFlags);
    if (!hidden.empty()) markup += TString("<font color=\"#00000000\">") + LiteralText(hidden) + TString("</font>");
    graphic_->SetText(markup);
    if ((request.styleFlags & kTextEllipsis) && TextWidth() + kInkOverhang > boxW) ShortenToWidth(visible, boxW);

    CV50::TRenderer* renderer = CV50::FindRenderer();
    // The target is made for the first text: a screen without any (the
    // loading screen) is shown without waiting for it.
    if (!GetTextTarget()) CreateTextTarget();
    const CV50::TTexturePtr& target = GetTextTarget();
    // The graphic aligns and bounds its lines as if they had no spacing between
    // them: the block is longer by the spacing once per line break, and is
    // moved up here by all of that (bottom) or half (centre) to stay aligned.
    const int32_t lines = graphic_->GetLineCount();
    const int32_t spacing = lines > 1 ? (lines - 1) * request.leading : 0;
    const int32_t shift = request.vAlign == 1 ? -(spacing / 2) : request.vAlign == 2 ? -spacing : 0;
    bool rendered = false;
    if (renderer != nullptr && target && renderer->BeginRenderTarget(target)) {
        renderer->Begin2d();
        renderer->FillRect(CV50::TRect(0, 0, boxW, boxH), CV50::TColor(0, 0, 0, 0));
        // The clip height counts from where the lines would stand unmoved.
        graphic_->Draw(CV50::TVec2(0.0f, float(shift)), boxH - shift, 1.0f, 1.0f, true);
        renderer->End2d();
        renderer->EndRenderTarget();
        rendered = true;
    } else {
        DebugLog(FormatArgs("ERROR: text \"%s\" not rendered: no text target", CV50::WideToUtf8(visible)));
    }

    // The bounds may reach past the box (and the target): only pixels inside both are copied.
    const CV50::TRect bounds = graphic_->GetBounds(1.0f);
    const int32_t left = std::max<int32_t>(bounds.left, 0);
    const int32_t top = std::max<int32_t>(bounds.top + shift, 0);
    const int32_t right = std::min<int32_t>(bounds.right + kInkOverhang, boxW - 1);
    const int32_t bottom = std::min<int32_t>(bounds.bottom + shift + spacing + 1, boxH);
    const bool empty = right <= left || bottom <= top;
    const int32_t w = empty ? 0 : right - left, h = empty ? 0 : bottom - top;
    request.offsetX = empty ? 0.0f : float(left + right - boxW) * 0.5f;
    request.offsetY = empty ? 0.0f : float(top + bottom - boxH) * 0.5f;
    if (w != request.width || h != request.height) {
        request.width = w;
        request.height = h;
    }
    request.image->assign(size_t(w) * size_t(h), 0u);
    if (empty || !rendered) return true;

    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!target->Lock(&pixels, &pitch, CV50::kLockReadOnly) || pixels == nullptr) {
        DebugLog(FormatArgs("ERROR: cannot read the text target back"));
        return true;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = pixels + size_t(top + y) * size_t(pitch) + size_t(left);
        std::copy(row, row + w, request.image->data() + size_t(y) * size_t(w));
    }
    target->Unlock();
    GrowGlyphPixels(size_, w, h, request.image->data());
    if (request.styleFlags & kTextInvert) InvertPixels(*request.image);
    return true;
}

int32_t TextGraphic::TextWidth() const {
    const CV50::TRect bounds = graphic_->GetBounds(1.0f);
    return bounds.right - bounds.left;
}

void TextGraphic::ShortenToWidth(std::u16string text, int32_t width) {
    const std::u16string ellipsis = graphic_->HasGlyph(0x2026, true) ? u"\u2026" : u"...";
    while (!text.empty()) {
        // A character above U+FFFF goes as a whole, never half of its pair.
        const bool pair = text.size() >= 2 && text.back() >= 0xDC00 && text.back() <= 0xDFFF;
        text.resize(text.size() - (pair ? 2 : 1));
        // No space before the ellipsis.
        while (!text.empty() && text.back() == u' ') text.pop_back();
        graphic_->SetText(LiteralText(text + ellipsis));
        if (TextWidth() + kInkOverhang <= width) return;
    }
    graphic_->SetText(LiteralText(ellipsis));
}

// ---- font cache ---------------------------------------------------------------------------------

FontEntry::~FontEntry() { FontCache().erase(std::string(MakeFontKey(name, uint32_t(size)).View())); }

TString MakeFontKey(const TString& name, uint32_t size) { return TString::Format("%d:%s", int32_t(size), name.CStr()); }

SharedPtr<FontEntry> GetFont(const TString& name, uint32_t size) {
    const std::string key(MakeFontKey(name, size).View());
    auto it = FontCache().find(key);
    if (it != FontCache().end() && it->second) return SharedPtr<FontEntry>(it->second, true);
    std::unique_ptr<TextGraphic> graphic = TextGraphic::Create(name, size);
    if (!graphic) return SharedPtr<FontEntry>();
    auto* entry = new FontEntry();
    entry->name = name;
    entry->size = int32_t(size);
    entry->graphic = std::move(graphic);
    SharedPtr<FontEntry> owner(entry, true);
    FontCache().erase(key);
    FontCache().emplace(key, SharedPtr<FontEntry>(owner, false));
    return owner;
}

size_t GetFontCacheSize() { return FontCache().size(); }

// ---- font settings and the grow filter ----------------------------------------------------------

void ReadFontSettings(const XmlNode* sysConfig) {
    const XmlNode* font = sysConfig != nullptr ? sysConfig->FindChild("font") : nullptr;
    if (font == nullptr) return;
    FontSettings s;
    font->ReadBool("grow", s.grow, false);
    font->ReadFloat("grow_scale", s.growScale, 0.25f);
    font->ReadUInt("grow_limit", s.growLimit, 0);
    // Outside 0..1 a grown channel would wrap past 255 or fall below its own value.
    s.growScale = std::clamp(s.growScale, 0.0f, 1.0f);
    gFontSettings = s;
}

bool IsGrowEnabled(uint32_t size) { return gFontSettings.grow && size >= gFontSettings.growLimit; }

void GrowGlyphPixels(uint32_t size, int32_t width, int32_t height, uint32_t* pixels) {
    if (!IsGrowEnabled(size) || pixels == nullptr || width <= 0 || height <= 0) return;
    const float scale = gFontSettings.growScale;
    const size_t w = size_t(width);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t& p = pixels[size_t(y) * w + size_t(x)];
            if (y + 1 < height) GrowToward(p, pixels[size_t(y + 1) * w + size_t(x)], scale);
            if (x + 1 < width) GrowToward(p, pixels[size_t(y) * w + size_t(x + 1)], scale);
        }
    }
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = width - 1; x >= 0; --x) {
            uint32_t& p = pixels[size_t(y) * w + size_t(x)];
            if (y > 0) GrowToward(p, pixels[size_t(y - 1) * w + size_t(x)], scale);
            if (x > 0) GrowToward(p, pixels[size_t(y) * w + size_t(x - 1)], scale);
        }
    }
}

}  // namespace orvel
