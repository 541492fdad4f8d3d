#pragma once
// Rich text: a UTF-8 text with inline markup laid out into lines of styled
// runs and drawn glyph by glyph with the vector-font rasteriser.
//
// Markup: <br pad=".."> </p> <a id=".." color=".."> </a> <b> </b> <i> </i>
// <u> </u> <cursor> <center> <left> <right> (and their closing tags)
// <font size=".." color=".." face=".."> </font> <outline color=".."
// track=".." size=".."> </outline> <tab pos="..">. A backslash takes the next
// character literally; a soft hyphen (U+00AD) shows only where a line breaks.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "engine/render/minivecdraw.h"
#include "engine/render/textalign.h"

namespace CV50 {

class TMiniVecFont;

// Wrapping flag, beside the alignment bits (the window script's values).
enum : uint32_t {
    kNoWrap = 16,
};

constexpr int kTextStackDepth = 32;

struct TTextFontEntry {
    TString face;
    int32_t size = 16;
    TColor color;
};

// The scalar markup state, saved with every run so that a line break can
// take back what the runs it drops had changed.
struct TTextStyleFlags {
    int32_t fontIndex = 0;
    uint8_t bold = 0, italic = 0, underline = 0, strike = 0;
    TString linkId;
    TColor linkColor;
    float outlineSize = 0.0f;
    TColor outlineColor;
    int32_t track = 0;
};

struct TTextStyleState {
    TTextFontEntry fonts[kTextStackDepth];
    int32_t alignment[kTextStackDepth] = {};
    int32_t alignIndex = 0;
    TTextStyleFlags flags;

    void Reset();
    // Reads past the deepest stored level give the last stored entry.
    const TTextFontEntry& CurrentFont() const;
    int32_t CurrentAlignment() const;
};

struct TTextRun {
    TMiniVecFont* font = nullptr;
    TMiniVecFont* requestedFont = nullptr;  // while drawing with the fallback in its place
    float scale = 0.0f;                     // quarter pixels per font unit
    int32_t size = 0;
    int32_t ascent = 0;  // quarter pixels
    TColor color;
    uint8_t bold = 0, italic = 0, underline = 0, strike = 0;
    TString linkId;
    TColor linkColor;
    float outlineSize = 0.0f;
    TColor outlineColor;
    int32_t track = 0;
    uint8_t cursor = 0;
    int32_t start = 0;
    int32_t end = -2;  // index of the last character (inclusive); start - 1 when empty
    int32_t x0 = 0, x1 = 0;
    int32_t tab = 0;
    TTextStyleFlags saved;  // the style state when the run opened
};

struct TTextLine {
    int32_t height = 0;
    float extra = 0.0f;
    int32_t ascent = 0;
    int32_t x = 0;
    float xFraction = 0.0f;
    std::vector<TTextRun> runs;
};

// The pen while a line is laid out, in quarter pixels.
struct TTextPen {
    float x = 0.0f;
    float correction = 0.0f;   // a glyph drawn past its advance: taken back before the next one
    float firstAmount = 0.0f;  // how far the line's first glyph moved the pen
    bool firstGlyph = true;
};

class TTextGraphic {
public:
    TTextGraphic(const TString& text, int32_t width, int32_t height, uint32_t flags, const TString& face, int32_t size,
                 const TColor& color);
    virtual ~TTextGraphic();
    TTextGraphic(const TTextGraphic&) = delete;
    TTextGraphic& operator=(const TTextGraphic&) = delete;

    // Draws at a pixel position; lines whose bottom passes the clip height
    // (unsigned, so a negative one never clips) are left out. A null target
    // draws to the screen: unless absolute, the position is then moved past the
    // letterbox bars and by the viewport's origin, and scaled to window pixels
    // when the program runs in a host window.
    virtual void Draw(const TVec2& position, int32_t clipHeight, float scale, float alpha, bool absolute,
                      const TMiniVecTargetPtr& target = nullptr);

    void SetText(const TString& text);
    void SetFlags(uint32_t flags);
    void SetSize(int32_t width, int32_t height);
    void SetColor(const TColor& color);
    void SetRotation(float degrees, int32_t originX, int32_t originY);
    void SetLineSpacing(int32_t pixels) { lineSpacing_ = pixels; }
    // Pixels added after every glyph (tracking); a negative amount draws the letters closer.
    void SetLetterSpacing(int32_t pixels);
    void SetCopyMode() {
        copyMode_ = 1;
        accumulateMode_ = 0;
    }

    void Layout();

    TString GetLinkAt(const TVec2& point) const;
    bool UpdateHoverLink(const TVec2* point);
    const TString& GetHoveredLink() const { return hoveredLink_; }
    TRect GetBounds(float scale) const;
    int32_t GetLineCount() const { return static_cast<int32_t>(lines_.size()); }
    int32_t GetLinesAboveEnd(float scale) const;
    TString GetFont() const { return face_; }
    bool HasGlyph(uint32_t character, bool tryDefault) const;

    const std::vector<std::shared_ptr<TTextLine>>& GetLines() const { return lines_; }
    // The decoded text the runs' indices count in.
    const std::vector<uint32_t>& GetCodePoints() const { return chars_; }

private:
    struct TLayoutCursor;
    struct TFilledLine;
    // Lays out one line from the cursor on: its runs into line, the cursor past it.
    TFilledLine FillLine(TTextLine& line, TLayoutCursor& at);
    // Starts a run at the cursor in the style in force, its font chosen.
    void OpenRun(TTextRun& run, TLayoutCursor& at, TTextPen& pen, bool& prevItalic);

    // scale: the draw scale times the window scale; strokeScale: the window
    // scale alone (outline sizes are in window-independent pixels).
    void DrawRun(THvMiniVecDraw* draw, const TTextRun& run, bool outlinePass, float scale, float strokeScale,
                 float alpha, float startX, float startY, float& penX, float& penY, bool& prevItalic,
                 const TMiniVecTargetPtr& target);
    void DrawRect(THvMiniVecDraw* draw, float penX, float penY, float x0, float y0, float x1, float y1);

    TString text_;
    std::vector<uint32_t> chars_;
    std::unique_ptr<TTextStyleState> style_;
    TRect bounds_{};
    int32_t width_ = 0, height_ = 0;
    float rotCos_ = 1.0f, rotSin_ = 0.0f;
    int32_t rotOriginX_ = 0, rotOriginY_ = 0;
    uint8_t copyMode_ = 0, accumulateMode_ = 0;
    int32_t lineSpacing_ = 0;
    int32_t letterSpacing_ = 0;
    std::vector<std::shared_ptr<TTextLine>> lines_;
    TString face_;
    int32_t size_ = 16;
    TColor color_;
    float firstLine_ = 0.0f;
    float verticalOffset_ = 0.0f;
    TString hoveredLink_;
    uint32_t flags_ = 0;
    int32_t totalHeight_ = 0;
};

}  // namespace CV50
