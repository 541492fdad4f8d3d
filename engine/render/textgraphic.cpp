/*
 * Turns marked-up UTF-8 text into lines of styled runs and draws them as vector glyphs. The text
 * is decoded once into code points, and Layout then fills lines one by one, reading tags into a
 * style state and cutting a new run where a tag, a soft hyphen or a change of font falls. Pen
 * positions are kept in quarter pixels, while line positions and heights are in pixels. Draw walks
 * the finished lines and repeats the pen steps of the layout, so a change to spacing, slant or
 * tracking has to be made in both AdvancePen or OpenRun and DrawRun. The setters lay the text out
 * again when a value changes, and the queries read the stored lines.
 */
#include "engine/render/textgraphic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/log.h"
#include "engine/render/fontcache.h"
#include "engine/render/minivecfont.h"

namespace CV50 {

namespace {

// U+00AD, a place where a word may be split. It takes no width and stays hidden unless a line
// breaks at it.
constexpr uint32_t kSoftHyphen = 173;
// Limits how much text a stray '<' can swallow: a tag ends at this many kept characters even
// without a '>'.
constexpr int kMaxTagChars = 128;

// Decodes leniently and never fails. A sequence cut short yields the bits gathered so far, and the
// byte that interrupted it starts the next character. E2 82 AC gives 2, then 130, then 8364, which
// is U+20AC.
std::vector<uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            cp = c & 7;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 15;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 31;
            extra = 1;
        }
        if (c >= 0xF8 || (c >= 0x80 && c < 0xC0)) extra = 0;
        // Starting at i + 1 guarantees progress by at least one byte whatever the input holds.
        size_t j = i + 1;
        for (int k = 0; k < extra && j < s.size(); ++k, ++j) {
            const unsigned char d = static_cast<unsigned char>(s[j]);
            if ((d & 0xC0) != 0x80) break;
            cp = (cp << 6) | (d & 63);
        }
        out.push_back(cp);
        i = j;
    }
    return out;
}

// The reverse of DecodeUtf8, used to rebuild tags as byte strings. 0xE9 becomes C3 A9: 233 >> 6 is
// 3, and 233 & 63 is 0x29.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 63));
        out += static_cast<char>(0x80 | (cp & 63));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 7));
        out += static_cast<char>(0x80 | ((cp >> 12) & 63));
        out += static_cast<char>(0x80 | ((cp >> 6) & 63));
        out += static_cast<char>(0x80 | (cp & 63));
    }
}

// Collects a tag starting at '<'; false when the text ends first. `next` is
// the index after the last character consumed.
bool CollectTag(const std::vector<uint32_t>& chars, int32_t pos, std::string& tag, int32_t& next) {
    // Normalizes the tag while copying: spaces outside quotes vanish and capitals outside values
    // become small, so <Font Size="20"> arrives as <fontsize="20">. ApplyTag and Attribute rely on
    // this form.
    tag.clear();
    bool inQuotes = false, valueMode = false;
    int collected = 0;
    const int32_t n = static_cast<int32_t>(chars.size());
    for (int32_t i = pos; i < n; ++i) {
        uint32_t c = chars[i];
        if (c == ' ') {
            // A space ends the value even inside quotes, so later capitals there are lowered too:
            // "Arial Bold" is kept as "Arial bold".
            valueMode = false;
            if (!inQuotes) continue;
        } else if (c == '"' || c == '\'') {
            inQuotes = !inQuotes;
        } else if (c == '=') {
            valueMode = true;
        } else if (!valueMode && c >= 'A' && c <= 'Z') {
            c = c - 'A' + 'a';
        }
        AppendUtf8(tag, c);
        ++collected;
        // A '>' closes the tag even inside quotes.
        if (chars[i] == '>' || collected >= kMaxTagChars) {
            next = i + 1;
            return true;
        }
    }
    // The output index is left untouched here, and FillLine then treats the '<' as an ordinary
    // character.
    return false;
}

// Takes the first occurrence of the name anywhere in the tag and returns the quoted text that
// follows it. On failure the value keeps its old content, so callers must test the result before
// using it.
bool Attribute(const std::string& tag, const char* name, std::string& value) {
    const size_t p = tag.find(name);
    if (p == std::string::npos) return false;
    const size_t after = p + std::strlen(name);
    size_t q = tag.find('"', after);
    if (q == std::string::npos) q = tag.find('\'', after);
    if (q == std::string::npos) return false;
    const size_t start = q + 1;
    size_t e = tag.find('"', start);
    if (e == std::string::npos) e = tag.find('\'', start);
    if (e == std::string::npos) return false;
    value = tag.substr(start, e - start);
    return true;
}

// Reads hexadecimal digits after an optional '#'. With allowAlpha, "#ff800040" gives the bytes
// 255, 128, 0, 64; otherwise the low 24 bits are used and the last byte is 255. Text that is not
// hexadecimal reads as 0.
TColor ParseColor(const std::string& value, bool allowAlpha) {
    const char* s = value.c_str();
    if (*s == '#') ++s;
    const unsigned long v = std::strtoul(s, nullptr, 16);
    TColor c;
    if (allowAlpha && std::strlen(s) == 8) {
        c.SetBytes((v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
    } else {
        c.SetBytes((v >> 16) & 255, (v >> 8) & 255, v & 255, 255);
    }
    return c;
}

// Compares from index 1 to skip the '<', which CollectTag always puts first. It is a prefix test,
// so the order of the tests in ApplyTag matters.
bool StartsWith(const std::string& tag, const char* word) { return tag.compare(1, std::strlen(word), word) == 0; }

// Rounds to the nearest integer. The layout applies it to quarter pixels and then divides by 4,
// which cuts to whole pixels: 10.6 becomes 11, then 2.
int32_t RoundQ(float v) { return static_cast<int32_t>(std::lround(v)); }

int32_t RoundHalfAway(float v) {
    // The clamp keeps the value within int32_t, since converting a float beyond that range is
    // undefined.
    v = std::clamp(v, -1.0e8f, 1.0e8f);
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

// Fixed point with 128 steps to the unit: 1.5 becomes 192. Values saturate just short of 256 and
// at -256, so longer shapes must be stretched through the draw scale.
int16_t Units128(float v) { return static_cast<int16_t>(std::clamp(std::lround(v * 128.0f), -32768L, 32767L)); }

// What a tag does to the line being filled; kTagOther changes at most the style.
enum TTagKind { kTagOther, kTagLineBreak, kTagAlign, kTagCursor, kTagTab };

}  // namespace

// ---------------------------------------------------------------- style state

void TTextStyleState::Reset() {
    flags = TTextStyleFlags();
    alignIndex = 0;
    // -1 means that no alignment tag is in force, which makes Layout fall back to the flags. The
    // base font entry is not set here; Layout fills it right after the reset.
    alignment[0] = -1;
}

// The index may count past the stack when tags nest deeper than it holds. Clamping then reads the
// deepest stored entry, and the closing tags still pair up with their opening ones.
const TTextFontEntry& TTextStyleState::CurrentFont() const {
    return fonts[std::clamp(flags.fontIndex, 0, kTextStackDepth - 1)];
}

int32_t TTextStyleState::CurrentAlignment() const { return alignment[std::clamp(alignIndex, 0, kTextStackDepth - 1)]; }

// ---------------------------------------------------------------- setters

TTextGraphic::TTextGraphic(const TString& aText, int32_t aWidth, int32_t aHeight, uint32_t aFlags, const TString& aFace,
                           int32_t aSize, const TColor& aColor)
    : style_(std::make_unique<TTextStyleState>()),
      width_(aWidth),
      height_(aHeight),
      size_(aSize),
      color_(aColor),
      flags_(aFlags) {
    face_ = aFace.IsEmpty() ? TString(kDefaultFontFace) : aFace;
    text_ = aText;
    chars_ = DecodeUtf8(text_.View());
    // The object is laid out from the start, so drawing and queries work without a further call.
    Layout();
}

TTextGraphic::~TTextGraphic() = default;

void TTextGraphic::SetText(const TString& value) {
    if (value == text_ && value.ByteLength() == text_.ByteLength()) return;
    text_ = value;
    chars_ = DecodeUtf8(text_.View());
    Layout();
}

void TTextGraphic::SetFlags(uint32_t value) {
    if (value == flags_) return;
    flags_ = value;
    Layout();
}

void TTextGraphic::SetSize(int32_t w, int32_t h) {
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    Layout();
}

void TTextGraphic::SetLetterSpacing(int32_t pixels) {
    if (pixels == letterSpacing_) return;
    letterSpacing_ = pixels;
    Layout();
}

// Colour moves nothing, but each run holds its own copy of it, so the runs have to be built again.
void TTextGraphic::SetColor(const TColor& value) {
    if (value == color_) return;
    color_ = value;
    Layout();
}

void TTextGraphic::SetRotation(float degrees, int32_t ox, int32_t oy) {
    const double radians = degrees * kDegToRad;
    float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    // Snaps angles of almost zero to exactly no rotation, so that Draw's test of rotSin_ against 0
    // skips the turning and tiny differences do not count as a change.
    if (std::fabs(c - 1.0f) < 0.0001f && std::fabs(s) < 0.0001f) {
        c = 1.0f;
        s = 0.0f;
    }
    if (c == rotCos_ && s == rotSin_ && ox == rotOriginX_ && oy == rotOriginY_) return;
    rotCos_ = c;
    rotSin_ = s;
    rotOriginX_ = ox;
    rotOriginY_ = oy;
    Layout();
}

// ---------------------------------------------------------------- layout

namespace {

// Reads one tag into the style state (and a <br>'s padding into pad); returns
// what the tag does to the line it stands in.
TTagKind ApplyTag(const std::string& tag, TTextStyleState& st, int32_t& pad) {
    // Longer words are tested before their own prefixes: "br" has to come before "b", or a line
    // break would switch on bold. The strike tag is matched with its '>' so that other words
    // beginning with s do not trigger it.
    TTextStyleFlags& f = st.flags;
    std::string value;
    if (StartsWith(tag, "br")) {
        // Extra pixels for the height of the line that this break ends; MeasureLine adds them.
        if (Attribute(tag, "pad", value)) pad += std::atoi(value.c_str());
        return kTagLineBreak;
    }
    if (StartsWith(tag, "/p")) return kTagLineBreak;
    if (StartsWith(tag, "a")) {
        f.linkId = Attribute(tag, "id", value) ? TString(value.c_str()) : TString();
        // A link without a colour of its own takes the font colour in force at the tag, so
        // hovering does not change its look.
        f.linkColor = Attribute(tag, "color", value) ? ParseColor(value, false) : st.CurrentFont().color;
    } else if (StartsWith(tag, "/a")) {
        f.linkId = TString();
        f.linkColor = st.CurrentFont().color;
    } else if (StartsWith(tag, "b")) {
        f.bold = 1;
    } else if (StartsWith(tag, "/b")) {
        f.bold = 0;
    } else if (StartsWith(tag, "i")) {
        f.italic = 1;
    } else if (StartsWith(tag, "/i")) {
        f.italic = 0;
    } else if (StartsWith(tag, "u")) {
        f.underline = 1;
    } else if (StartsWith(tag, "/u")) {
        f.underline = 0;
    } else if (StartsWith(tag, "s>")) {
        f.strike = 1;
    } else if (StartsWith(tag, "/s>")) {
        f.strike = 0;
    } else if (StartsWith(tag, "cursor")) {
        return kTagCursor;
    } else if (StartsWith(tag, "center") || StartsWith(tag, "left") || StartsWith(tag, "right")) {
        const int32_t a = StartsWith(tag, "center") ? 1 : (StartsWith(tag, "left") ? 0 : 2);
        // Counts even when the stack is full and only the store is skipped, so that the matching
        // closing tag brings the index back correctly.
        ++st.alignIndex;
        if (st.alignIndex < kTextStackDepth) st.alignment[st.alignIndex] = a;
        return kTagAlign;
    } else if (StartsWith(tag, "/center") || StartsWith(tag, "/left") || StartsWith(tag, "/right")) {
        // A closing tag without an opening one leaves the index at the base entry but still ends
        // the line.
        if (st.alignIndex > 0) --st.alignIndex;
        return kTagAlign;
    } else if (StartsWith(tag, "font")) {
        // Starts from a copy of the current entry, so attributes the tag leaves out are inherited:
        // <font size="30"> keeps face and colour.
        TTextFontEntry entry = st.CurrentFont();
        if (Attribute(tag, "size", value)) entry.size = std::atoi(value.c_str());
        if (Attribute(tag, "color", value)) entry.color = ParseColor(value, true);
        if (Attribute(tag, "face", value)) entry.face = TString(value.c_str());
        ++f.fontIndex;
        if (f.fontIndex < kTextStackDepth) st.fonts[f.fontIndex] = entry;
    } else if (StartsWith(tag, "/font")) {
        if (f.fontIndex > 0) --f.fontIndex;
    } else if (StartsWith(tag, "outline")) {
        if (Attribute(tag, "color", value)) f.outlineColor = ParseColor(value, false);
        if (Attribute(tag, "track", value)) {
            // Any other value leaves the tracking as it was, while a missing attribute sets it to
            // narrow.
            if (value == "wide")
                f.track = 1;
            else if (value == "narrow")
                f.track = 0;
        } else {
            f.track = 0;
        }
        f.outlineSize = Attribute(tag, "size", value) ? static_cast<float>(std::atof(value.c_str())) : 2.0f;
    } else if (StartsWith(tag, "/outline")) {
        f.outlineSize = 0.0f;
        f.outlineColor = TColor();
        f.track = 0;
    } else if (StartsWith(tag, "tab")) {
        return kTagTab;
    }
    return kTagOther;
}

// A run's look from the style in force; its place on the line is the caller's.
void TakeStyle(TTextRun& run, const TTextStyleState& style) {
    const TTextStyleFlags& f = style.flags;
    const TTextFontEntry& entry = style.CurrentFont();
    run.size = entry.size;
    // The font's full height in its own units. It stays 0 without a font, which makes the scale 0
    // and keeps the later divisions by the scale from being reached.
    const float em = run.font != nullptr ? run.font->GetAscent() + run.font->GetDescent() : 0.0f;
    // A font without height, or a size of 0 or less, takes no space and draws nothing.
    run.scale = em > 0.0f && entry.size > 0 ? 4.0f * entry.size * GetLineContentFraction() / em : 0.0f;
    run.color = entry.color;
    run.bold = f.bold;
    run.italic = f.italic;
    run.underline = f.underline;
    run.strike = f.strike;
    run.linkId = f.linkId;
    run.linkColor = f.linkColor;
    run.outlineSize = f.outlineSize;
    run.outlineColor = f.outlineColor;
    run.track = f.track;
    // The flags as they stood when the run opened. DropRunsAfter returns to them when a line break
    // throws the run away.
    run.saved = f;
}

// Moves the pen (quarter pixels) past one glyph of the run's font; the first
// glyph of a line also moves it past the glyph's left bearing.
void AdvancePen(TTextPen& pen, const TTextRun& run, int32_t glyph, int32_t letterSpacing) {
    // Needs a font and a scale above 0, because the tracking term divides by the scale. FillLine
    // checks both before calling.
    const TMiniVecFont* font = run.font;
    // Settles what the previous glyph left over. A glyph with advance 10 and right edge 12 at
    // scale 2 moves the pen by 24 and leaves -4, so the next one starts at 20. The width test thus
    // sees the real edge of the last glyph.
    pen.x += pen.correction;
    float advance = font->GetAdvance(glyph);
    // Wide tracking makes room for the outline on both sides of the glyph. Dividing by the scale
    // turns quarter pixels into font units, as the advance is multiplied by the scale below.
    if (run.track == 1) advance += 8.0f * run.outlineSize / run.scale;
    const float right = font->GetRight(glyph);
    if (pen.firstGlyph) {
        // Places the left edge of the first glyph one pixel in. Layout adds the same amount to the
        // line's start, since Draw begins with its pen at 0.
        pen.firstAmount = 4.0f - font->GetLeft(glyph) * run.scale;
        pen.x += pen.firstAmount;
        pen.firstGlyph = false;
    }
    if (advance < right) {
        pen.x += right * run.scale;
        pen.correction = (advance - right) * run.scale;
    } else {
        pen.x += advance * run.scale;
        pen.correction = 0.0f;
    }
    pen.x += 4.0f * letterSpacing;
}

// Ends a run at endIdx, where the pen stands; a run with nothing shown takes no height.
void EndRun(TTextRun& run, int32_t endIdx, bool content, const TTextPen& pen) {
    // The end index is inclusive, so a run closed before its first character has an end one below
    // its start and draws no glyph.
    run.end = endIdx;
    if (!content || run.font == nullptr) {
        run.size = 0;
        run.ascent = 0;
    } else {
        // Kept in quarter pixels, unlike the size, which is in pixels; Draw divides by 4.
        run.ascent = static_cast<int32_t>((run.font->GetAscent() + run.font->GetLinePadding(true)) * run.scale);
    }
    run.x1 = RoundQ(pen.x) / 4;
}

// Drops the runs from keep on (and the open run too when it is given), taking
// back the style changes they made.
void DropRunsAfter(std::vector<TTextRun>& runs, size_t keep, const TTextRun* open, TTextStyleState& style) {
    // The first dropped run holds the oldest state, so its flags undo the later changes as well.
    // The open run's flags matter only when no closed run is dropped. The text is read again on
    // the next line, and its tags are then applied anew.
    if (keep < runs.size()) {
        style.flags = runs[keep].saved;
        runs.resize(keep);
    } else if (open != nullptr) {
        style.flags = open->saved;
    }
}

// A line's height, ascent and outline room, from its runs.
void MeasureLine(TTextLine& line, int32_t pad) {
    // Sizes of 20 and 30 with a pad of 4 and a wide outline of 2.5 give 30 + 4 + 5 = 39 pixels.
    // Only outlines with wide tracking ask for room.
    int32_t lineHeight = 0, lineAscent = 0;
    float extra = 0.0f;
    for (const TTextRun& run : line.runs) {
        lineHeight = std::max(lineHeight, run.size);
        lineAscent = std::max(lineAscent, run.ascent);
        if (run.track == 1) extra = std::max(extra, run.outlineSize);
    }
    line.height = lineHeight + pad + static_cast<int32_t>(2.0f * extra);
    line.ascent = lineAscent;
    line.extra = extra;
}

}  // namespace

// Where the layout stands between lines.
struct TTextGraphic::TLayoutCursor {
    TFontCache* cache = nullptr;
    TMiniVecFont* fallback = nullptr;
    // Carried across lines so that a missing font is logged once per layout and not for each run.
    bool loggedMissing = false;
    int32_t pos = 0;
    // Survives line ends and run changes: once a glyph had to come from the default font, runs
    // keep using it until the requested font can show a character again.
    bool useFallback = false;
    std::string tag;
};

// What closing a line needs of its filling.
struct TTextGraphic::TFilledLine {
    TTextPen pen;
    int32_t pad = 0;
    bool endedOnAlign = false;
};

// Rebuilds the lines from the decoded text. The order matters: the style is reset first, then its
// base entry is filled from the object's own face, size and colour, and only then are lines
// filled.
void TTextGraphic::Layout() {
    lines_.clear();
    style_->Reset();
    style_->fonts[0].face = face_;
    style_->fonts[0].size = size_;
    style_->fonts[0].color = color_;
    // The left edge starts at the largest integer so that the first line's minimum replaces it;
    // text without lines gets 0 at the end.
    bounds_ = TRect(INT_MAX, 0, 0, 0);
    totalHeight_ = 0;
    int32_t alignOverride = -1;
    TLayoutCursor at;
    at.cache = GetFontCache();
    at.fallback = at.cache->GetFont(kDefaultFontFile);

    while (at.pos < static_cast<int32_t>(chars_.size())) {
        auto line = std::make_shared<TTextLine>();
        const TFilledLine filled = FillLine(*line, at);
        MeasureLine(*line, filled.pad);
        int32_t align = alignOverride;
        // With both bits set, centre wins over right.
        if (align < 0) align = (flags_ & kHAlignCenter) ? 1 : ((flags_ & kHAlignRight) ? 2 : 0);
        const int32_t lineWidth = RoundQ(filled.pen.x) / 4;
        // The anchor and the offset from it are kept apart because Draw scales only the offset.
        // With a width of 200 and a line of 50, the anchor is 100 and the offset -25; at scale 2
        // the line starts near 50 and stays centred.
        if (align == 1) {
            line->x = width_ / 2;
            line->xFraction = -static_cast<float>(lineWidth) * 0.5f;
        } else if (align == 2) {
            line->x = width_ - 1;
            line->xFraction = -static_cast<float>(lineWidth);
        } else {
            line->x = 0;
            line->xFraction = 0.0f;
        }
        line->xFraction += filled.pen.firstAmount * 0.25f + 0.5f;
        // Taken over only after this line is placed, because an alignment tag ends the line before
        // it and applies from the next one. In <center>Hi</center> the first line is empty and has
        // no height, and "Hi" stands on the second.
        if (filled.endedOnAlign) alignOverride = style_->CurrentAlignment();
        bounds_.left = std::min(bounds_.left, line->x);
        totalHeight_ += line->height;
        lines_.push_back(std::move(line));
    }

    // Split like the horizontal position, so that scaling pivots on the anchor: a height of 100
    // and lines of 40 give top 50 and offset -20, hence a start at 30, or at 10 with scale 2.
    if (flags_ & kVAlignCenter) {
        bounds_.top = height_ / 2;
        verticalOffset_ = static_cast<float>(-totalHeight_) / 2.0f;
    } else if (flags_ & kVAlignBottom) {
        bounds_.top = height_;
        verticalOffset_ = static_cast<float>(-totalHeight_);
    } else {
        bounds_.top = 0;
        verticalOffset_ = 0.0f;
    }
    bounds_.bottom = totalHeight_;
    if (bounds_.left == INT_MAX) bounds_.left = 0;
}

// Starts a run with the style now in force at the current text position. It may move the pen for a
// change of slant, so the left edge is taken last.
void TTextGraphic::OpenRun(TTextRun& run, TLayoutCursor& at, TTextPen& pen, bool& prevItalic) {
    run = TTextRun();
    const TTextFontEntry& entry = style_->CurrentFont();
    TMiniVecFont* requested = at.cache->GetFont(entry.face.IsEmpty() ? TString(kDefaultFontFace) : entry.face);
    run.font = requested;
    if (at.useFallback) {
        run.font = at.fallback;
        // Set only while the default font stands in, so that FillLine can test whether the
        // requested font has the next character.
        run.requestedFont = requested;
    }
    if (run.font == nullptr && !at.loggedMissing) {
        at.loggedMissing = true;
        DebugLog(FormatArgs("ERROR: FONT missing in text when attempting to render string %s.", text_.CStr()));
    }
    TakeStyle(run, *style_);
    run.start = at.pos;
    run.end = -2;
    // Leaves room where slanted and upright text meet: a third of the descent on entering italic,
    // a third of the ascent on leaving it. DrawRun makes the same step.
    if ((run.italic != 0) != prevItalic && run.font != nullptr) {
        pen.x += run.scale / 3.0f * (run.italic ? run.font->GetDescent() : run.font->GetAscent());
    }
    prevItalic = run.italic != 0;
    run.x0 = RoundQ(pen.x) / 4;
}

// Fills one line from the cursor on. The outer loop opens one run per pass and the inner loop
// takes one character per pass until something closes the run. On overflow the line breaks at the
// latest soft hyphen or space, or else between two characters, and the cursor goes back to the
// first character of the next line.
TTextGraphic::TFilledLine TTextGraphic::FillLine(TTextLine& line, TLayoutCursor& at) {
    const int32_t n = static_cast<int32_t>(chars_.size());
    int32_t& pos = at.pos;
    std::vector<TTextRun>& runs = line.runs;
    TTextPen pen;
    float breakX = 0.0f, softX = 0.0f;
    int32_t breakIdx = -1, softIdx = -1;
    size_t softRun = 0;
    bool prevItalic = false, lineEnded = false, endedOnAlign = false;
    int32_t pad = 0, lineChars = 0;
    TTextRun cur;
    // A <br> or cursor tag counts as content, so a line holding only a <br> keeps the height of
    // its font, while one holding only a newline has none.
    bool content = false;  // whether the run shows anything: only then it takes height
    auto openRun = [&]() {
        OpenRun(cur, at, pen, prevItalic);
        content = false;
    };
    auto closeRun = [&](int32_t endIdx) {
        EndRun(cur, endIdx, content, pen);
        runs.push_back(cur);
    };
    // Takes back the style changes of the runs a line break drops.
    auto dropRunsAfter = [&](size_t keep, bool curDropped) {
        DropRunsAfter(runs, keep, curDropped ? &cur : nullptr, *style_);
    };

    while (!lineEnded && pos < n) {
        openRun();
        for (;;) {
            if (pos >= n) {
                closeRun(n - 1);
                break;
            }
            uint32_t c = chars_[pos];
            if (c == '<') {
                int32_t next = pos;
                if (CollectTag(chars_, pos, at.tag, next)) {
                    const int32_t tagPos = pos;
                    pos = next;
                    // The tag changes the style before the run is closed, but the run copied its
                    // look when it opened and is not affected.
                    const TTagKind kind = ApplyTag(at.tag, *style_, pad);
                    if (kind == kTagLineBreak || kind == kTagCursor) content = true;
                    // The cursor belongs to the run before the tag, so it is drawn where that run
                    // ends.
                    if (kind == kTagCursor) cur.cursor = 1;
                    closeRun(tagPos - 1);
                    if (kind == kTagTab) {
                        std::string value;
                        // An absolute position from the start of the line, turned into quarter
                        // pixels: "120" becomes 480. The pen jumps there whatever it has passed.
                        const int32_t tabPos = Attribute(at.tag, "pos", value) ? std::atoi(value.c_str()) * 4 : 0;
                        runs.back().tab = tabPos;
                        pen.x = static_cast<float>(tabPos);
                        pen.correction = 0.0f;
                    }
                    if (kind == kTagLineBreak || kind == kTagAlign) {
                        lineEnded = true;
                        endedOnAlign = kind == kTagAlign;
                    }
                    break;
                }
            }

            int32_t idx = pos;
            // A backslash makes the next character literal, so "\<" shows a '<'. From here idx
            // differs from pos exactly for escaped characters, and the newline and soft hyphen
            // tests use that. A backslash at the very end is shown itself.
            if (c == '\\' && pos + 1 < n) {
                idx = pos + 1;
                c = chars_[idx];
            }
            if (c == '\n' && idx == pos) {
                closeRun(pos - 1);
                ++pos;
                lineEnded = true;
                break;
            }
            // Remembers the pen before the space, so the space does not count towards the width.
            // Clearing the soft hyphen makes the later of the two break places win. A space at pen
            // 0 is no break place, as it would leave an empty line.
            if (c == ' ' && pen.x != 0.0f) {
                breakX = pen.x;
                breakIdx = idx;
                softIdx = -1;
            }
            TMiniVecFont* font = cur.font;
            if (cur.requestedFont != nullptr && cur.requestedFont->FindGlyph(c) >= 0) {
                // The position does not move: the same character is read again in a run with the
                // requested font.
                at.useFallback = false;
                closeRun(pos - 1);
                break;
            }
            const int32_t glyph = font != nullptr ? font->FindGlyph(c) : -1;
            if (glyph < 0 && at.fallback != nullptr && font != at.fallback && at.fallback->FindGlyph(c) >= 0) {
                at.useFallback = true;
                closeRun(pos - 1);
                break;
            }
            // Kept so that a character that does not fit, or a hidden soft hyphen, can be taken
            // back.
            const TTextPen before = pen;
            if (glyph >= 0 && cur.scale > 0.0f) AdvancePen(pen, cur, glyph, letterSpacing_);
            // Compares in quarter pixels and keeps one pixel free at the right edge.
            const bool fits = (flags_ & kNoWrap) != 0 || RoundQ(pen.x + 4.0f) <= 4 * width_;
            if (fits) {
                if (c == kSoftHyphen && idx == pos) {
                    // Records where the line would end with the hyphen shown, then undoes its
                    // width and closes the run before it. The hyphen thus lies between two runs
                    // and stays invisible unless the line breaks here.
                    softX = pen.x;
                    softIdx = idx;
                    softRun = runs.size();
                    pen = before;
                    closeRun(pos - 1);
                    pos = idx + 1;
                    break;
                }
                content = true;
                ++lineChars;
                pos = idx + 1;
                continue;
            }
            if (softIdx >= 0) {
                // Break at the soft hyphen: it is shown at the end of the line.
                dropRunsAfter(softRun + 1, true);
                // Extending the inclusive end by the hyphen's index is what makes DrawRun show it.
                runs[softRun].end = softIdx;
                runs[softRun].x1 = RoundQ(softX) / 4;
                pen.x = softX;
                pos = softIdx + 1;
                lineEnded = true;
                break;
            }
            if (breakIdx >= 0) {
                // Break at the last space, which is consumed.
                size_t keep = 0;
                while (keep < runs.size() && runs[keep].start <= breakIdx) ++keep;
                // The space may lie in the open run or in one already closed. In "aa bb" as a
                // single run the space is index 2, so the run ends at 1 and the next line starts
                // at 3.
                const bool curDropped = cur.start > breakIdx;
                dropRunsAfter(keep, curDropped);
                if (!curDropped) {
                    // Set before closing, because the run's right edge is taken from the pen.
                    pen.x = breakX;
                    closeRun(breakIdx - 1);
                } else if (!runs.empty()) {
                    // The minimum leaves a run alone that had already ended before the space.
                    runs.back().end = std::min(runs.back().end, breakIdx - 1);
                    runs.back().x1 = RoundQ(breakX) / 4;
                }
                pen.x = breakX;
                pos = breakIdx + 1;
                lineEnded = true;
                break;
            }
            // Without this a character wider than the line would close the line with the position
            // unmoved, and Layout would loop forever.
            if (lineChars == 0) {
                // Every line holds at least one character.
                content = true;
                ++lineChars;
                pos = idx + 1;
                continue;
            }
            // No break place was found, so the word is split here and this character opens the
            // next line.
            pen = before;
            closeRun(pos - 1);
            lineEnded = true;
            break;
        }
    }
    return TFilledLine{pen, pad, endedOnAlign};
}

// ---------------------------------------------------------------- drawing

void TTextGraphic::DrawRect(THvMiniVecDraw* draw, float penX, float penY, float x0, float y0, float x1, float y1) {
    // The shape needs 28 bytes: 2 for the fill, 5 for the move, 4 times 5 for the lines and 1 for
    // the end.
    unsigned char code[32];
    int k = 0;
    auto put16 = [&](float v) {
        // Coordinates are written low byte first.
        const int16_t s = Units128(v);
        code[k++] = static_cast<unsigned char>(s & 255);
        code[k++] = static_cast<unsigned char>((s >> 8) & 255);
    };
    code[k++] = kMvecFill;
    code[k++] = 1;
    code[k++] = kMvecMove;
    put16(x0);
    put16(y0);
    const float corners[4][2] = {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto& p : corners) {
        code[k++] = kMvecLine;
        put16(p[0]);
        put16(p[1]);
    }
    code[k++] = kMvecEnd;
    // Built on the stack: never cached, since the same address holds other shapes later.
    draw->DrawGlyph(code, static_cast<size_t>(k), RoundHalfAway(penX), static_cast<int32_t>(penY), false);
}

void TTextGraphic::DrawRun(THvMiniVecDraw* draw, const TTextRun& run, bool outlinePass, float scale, float strokeScale,
                           float alpha, float startX, float startY, float& penX, float& penY, bool& prevItalic,
                           const TMiniVecTargetPtr& target) {
    TMiniVecFont* font = run.font;
    // Runs without a font or scale have no size to draw at, and the bold and slant steps below
    // read the font.
    if (font == nullptr || !(run.scale > 0.0f)) return;
    if (outlinePass && !(run.outlineSize > 0.0f)) return;
    // All runs with the hovered id change colour together, even when tags split the link into
    // several runs.
    const TColor fill = hoveredLink_.NotEmpty() && hoveredLink_ == run.linkId ? run.linkColor : run.color;
    // The outline pass makes the fill fully transparent, so only the stroke shows; the second pass
    // then draws the fill over it.
    const float passAlpha = outlinePass ? 0.0f : alpha;
    draw->strokeWidth[0] = draw->strokeWidth[1] = 0.0f;
    draw->italic = run.italic != 0;
    if (outlinePass) {
        draw->strokeWidth[0] = run.outlineSize * strokeScale;
        draw->SetLayerColor(255, run.outlineColor, alpha);
    }
    if (run.bold || font->IsBold()) {
        // The thickening grows with the size: 20 at scale 1 with a weight of 1 gives 0.25.
        const float amount = run.size * scale * 0.0125f * font->GetBoldWeight();
        if (run.outlineSize > 0.0f) {
            draw->strokeWidth[1] = amount;
            draw->SetLayerColor(254, fill, passAlpha);
            // The outline is widened by the bold amount as well, or the thicker glyph would cover
            // part of it.
            draw->strokeWidth[0] = run.outlineSize * strokeScale + amount;
        } else {
            draw->strokeWidth[0] = amount;
            draw->SetLayerColor(255, fill, passAlpha);
        }
    }
    draw->Begin(startX, startY, target);
    draw->SetLayerColor(1, fill, passAlpha);

    const float scaleX = run.scale * scale;
    // Steps along the rotated baseline, so distances are given as if the text were level.
    auto move = [&](float d) {
        penX += d * rotCos_;
        penY += d * rotSin_;
    };
    if ((run.italic != 0) != prevItalic) {
        move(scaleX / 3.0f * (run.italic ? font->GetDescent() : font->GetAscent()));
    }
    prevItalic = run.italic != 0;
    const float runStartX = penX, runStartY = penY;
    float length = 0.0f;
    // Half of the tracking goes before the glyph and half after it, which adds up to the 8 times
    // the outline in AdvancePen.
    const float trackMove = run.track == 1 ? 4.0f * run.outlineSize * scale : 0.0f;
    const float spacing = 4.0f * letterSpacing_ * scale;
    const int32_t n = static_cast<int32_t>(chars_.size());
    for (int32_t i = run.start; i <= run.end && i < n; ++i) {
        uint32_t c = chars_[i];
        // Skips the backslash just as FillLine does, since run indices count the raw characters.
        if (c == '\\' && i + 1 < n) c = chars_[++i];
        const int32_t glyph = font->FindGlyph(c);
        if (glyph < 0) continue;
        move(trackMove);
        draw->scaleX = scaleX;
        draw->scaleY = scaleX * font->GetFitScale(glyph);
        draw->DrawGlyph(*font, glyph, RoundHalfAway(penX), static_cast<int32_t>(penY));
        const float advance = font->GetAdvance(glyph) * scaleX;
        // Uses the plain advance: the overhang that AdvancePen adds is taken back at the next
        // glyph, so both pens agree.
        move(advance);
        move(trackMove);
        move(spacing);
        length += advance + 2.0f * trackMove + spacing;
    }
    if (!outlinePass && (run.cursor || run.underline || run.strike)) {
        // The bars must stay upright and keep their thickness, so slant and strokes are switched
        // off.
        draw->strokeWidth[0] = draw->strokeWidth[1] = 0.0f;
        draw->italic = false;
        if (run.cursor) {
            draw->scaleX = 1.0f;
            draw->scaleY = scaleX;
            DrawRect(draw, penX, penY, 0.0f, -font->GetAscent(), 3.0f, font->GetDescent());
        }
        if (run.underline && length > 0.0f) {
            // The rectangle is 128 units long, stretched to the run's length.
            draw->scaleX = length / 128.0f;
            // Unscaled in height, so the bar lies 8 to 11 quarter pixels below the baseline
            // whatever the font size. A run of length 640 stretches the 128 units by 5; the full
            // length could exceed what Units128 can hold.
            draw->scaleY = 1.0f;
            DrawRect(draw, runStartX, runStartY, 0.0f, 8.0f, 128.0f, 11.0f);
        }
        if (run.strike && length > 0.0f) {
            // A third of the ascent above the line, through the small letters, a tenth of it thick.
            const float ascent = font->GetAscent();
            draw->scaleX = length / 128.0f;
            draw->scaleY = scaleX;
            DrawRect(draw, runStartX, runStartY, 0.0f, -0.38f * ascent, 128.0f, -0.28f * ascent);
        }
    }
    if (run.tab != 0) {
        // Replaces the pen instead of moving it, as the tab counts from the start of the line.
        penX = run.tab * scale * rotCos_;
        penY = run.tab * scale * rotSin_;
    }
}

// Draws the stored lines from firstLine_ on. Positions are computed in layout pixels, then scaled,
// rotated about the origin, moved to the position and last turned into window pixels; changing
// that order would shift rotated or scaled text.
void TTextGraphic::Draw(const TVec2& position, int32_t clipHeight, float scale, float alpha, bool absolute,
                        const TMiniVecTargetPtr& target) {
    // A negative scale draws nothing; so does 0, which the vertical positions divide by.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    THvMiniVecDraw* draw = GetMiniVecDraw();
    // Screen drawing lands in the back buffer: past the letterbox bars and the
    // viewport's origin, and scaled to window pixels in a host window. A locked
    // texture's pixels are its own space.
    TVec2 origin;
    float windowScale = 1.0f;
    if (!absolute && !target && draw->GetDevice() != nullptr) {
        origin = draw->GetDevice()->GetScreenOrigin();
        windowScale = draw->GetDevice()->GetViewportScale();
    }
    const float glyphScale = scale * windowScale;
    draw->copyMode = copyMode_ != 0;
    draw->accumulateMode = accumulateMode_ != 0;
    draw->rotCos = rotCos_;
    draw->rotSin = rotSin_;

    // Dividing the anchor by the scale cancels the multiplication below, so only the offset and
    // the line heights are scaled.
    float y = verticalOffset_ + bounds_.top / scale;
    const float first = std::max(0.0f, std::floor(firstLine_));
    y -= (firstLine_ - first) * size_;
    for (size_t i = static_cast<size_t>(first); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        const float bottom = scale * (y + size_);
        // A negative clipHeight becomes a huge unsigned number, so -1 clips nothing at the bottom.
        // The comparison before it keeps values too large for the conversion away from the cast.
        const bool visible = bottom >= 0.0f && (bottom >= 4294967295.0f ||
                                                static_cast<uint32_t>(bottom) <= static_cast<uint32_t>(clipHeight));
        if (visible) {
            const float baseline = line.ascent + 4.0f * line.extra;
            float sx = line.x + scale * line.xFraction;
            float sy = scale * (y + baseline / 4.0f);
            if (rotSin_ != 0.0f) {
                const float dx = sx - rotOriginX_, dy = sy - rotOriginY_;
                sx = rotOriginX_ + dx * rotCos_ - dy * rotSin_;
                sy = rotOriginY_ + dx * rotSin_ + dy * rotCos_;
            }
            sx += position.x + origin.x;
            sy += position.y + origin.y;
            if (windowScale != 1.0f) {
                sx = static_cast<float>(RoundHalfAway(sx * windowScale));
                sy = static_cast<float>(RoundHalfAway(sy * windowScale));
            }
            float penX = 0.0f, penY = 0.0f;
            bool prevItalic = false;
            for (const TTextRun& run : line.runs) {
                // The outline pass works on copies of the pen, so the fill pass starts from the
                // same place and alone moves the line on.
                float ox = penX, oy = penY;
                bool oi = prevItalic;
                DrawRun(draw, run, true, glyphScale, windowScale, alpha, sx, sy, ox, oy, oi, target);
                DrawRun(draw, run, false, glyphScale, windowScale, alpha, sx, sy, penX, penY, prevItalic, target);
            }
        }
        // Skipped lines move the position too, so the following ones land where they belong.
        y += lineSpacing_ + line.height;
    }
    draw->End();
}

// ---------------------------------------------------------------- queries

TString TTextGraphic::GetLinkAt(const TVec2& point) const {
    // The point is in the unscaled, unrotated space of the layout, with the text's position
    // already taken off.
    float y = bounds_.top + verticalOffset_;
    for (size_t i = static_cast<size_t>(std::max(0.0f, std::floor(firstLine_))); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        // The spacing above a line counts as part of it, so there are no dead strips between the
        // lines of a link.
        if (point.y >= y - lineSpacing_ && point.y < y + line.height) {
            for (const TTextRun& run : line.runs) {
                const float lx = line.x + line.xFraction;
                if (point.x >= lx + run.x0 && point.x < lx + run.x1) return run.linkId;
            }
        }
        y += lineSpacing_ + line.height;
    }
    return TString();
}

// A null point clears the hover. The result tells whether the look changed; no new layout is
// needed, because DrawRun picks the colour.
bool TTextGraphic::UpdateHoverLink(const TVec2* point) {
    TString link = point != nullptr ? GetLinkAt(*point) : TString();
    if (link == hoveredLink_) return false;
    hoveredLink_ = link;
    return true;
}

TRect TTextGraphic::GetBounds(float scale) const {
    float left = 0.0f, right = 0.0f;
    bool any = false;
    for (size_t i = static_cast<size_t>(std::max(0.0f, std::floor(firstLine_))); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        // The first and last run are read below, which needs at least one.
        if (line.runs.empty()) continue;
        const float l = scale * line.runs.front().x0 + line.x + scale * line.xFraction;
        const float r = scale * line.runs.back().x1 + line.x + scale * line.xFraction;
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        any = true;
    }
    TRect r;
    r.left = any ? static_cast<int32_t>(left) : 0;
    r.right = any ? static_cast<int32_t>(right) : 0;
    // The anchor stays unscaled and only the offset is multiplied, as in Draw.
    r.top = static_cast<int32_t>(bounds_.top + scale * verticalOffset_);
    r.bottom = r.top + static_cast<int32_t>(scale * totalHeight_);
    return r;
}

// Adds up heights from the last line upwards and returns the first line from which the rest fits.
// Five lines of 20 in a height of 50 sum to 20, 40, 60, so the result is 3; text that fits whole
// gives 0.
int32_t TTextGraphic::GetLinesAboveEnd(float scale) const {
    float sum = 0.0f;
    for (int32_t i = static_cast<int32_t>(lines_.size()) - 1; i >= 0; --i) {
        sum += scale * (lines_[i]->height + lineSpacing_);
        if (sum > height_) return i + 1;
    }
    return 0;
}

bool TTextGraphic::HasGlyph(uint32_t character, bool tryDefault) const {
    TFontCache* cache = GetFontCache();
    TMiniVecFont* font = cache->GetFont(face_);
    if (font != nullptr && font->FindGlyph(character) >= 0) return true;
    // A face that could not be found falls through to the default font even when tryDefault is
    // false.
    if (font != nullptr && !tryDefault) return false;
    TMiniVecFont* fallback = cache->GetFont(kDefaultFontFile);
    return fallback != nullptr && fallback->FindGlyph(character) >= 0;
}

}  // namespace CV50
