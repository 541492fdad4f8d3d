#pragma once
// A vector font over the bytes of an ".mvec" file: a header ("MVC4", glyph
// count, em, design ascent and descent), a table of 18-byte glyph records sorted by character code, then the
// outline byte code of each glyph. Coordinates and lengths in the file are
// signed 16-bit values in 1/128 of a font unit; y grows downwards and every
// glyph's origin is the pen position on the baseline.
//
// The font is a read-only view: the bytes are neither copied nor owned and
// must outlive it. A font file is outside input, so construction checks the
// header, the table and every outline offset against the byte length and
// refuses (an empty font, with a log line) whatever does not fit.

#include <cstddef>
#include <cstdint>

namespace CV50 {

// Outline opcodes.
enum : uint8_t {
    kMvecNewGroup = 1,    // no operands
    kMvecFill = 2,        // byte n
    kMvecSecondFill = 3,  // byte n
    kMvecMove = 4,        // i16 x, i16 y
    kMvecLine = 5,        // i16 x, i16 y
    kMvecCurve = 6,       // i16 cx, i16 cy, i16 x, i16 y
    kMvecLayerColor = 7,  // byte red, byte green, byte blue
    kMvecEnd = 8,         // no operands
};

constexpr float kMvecUnit = 0.0078125f;  // file value -> font units
constexpr int kMvecHeaderSize = 12;
constexpr int kMvecRecordSize = 18;

// Line box fractions: top padding, ascent + descent, bottom padding.
constexpr float kLineTopPadding = 0.15f;
constexpr float kLineBottomPadding = 0.05f;

// 1 - top padding - bottom padding = 0.8.
float GetLineContentFraction();

class TMiniVecFont {
public:
    // Builds the view over `size` bytes. Null, short or malformed bytes give
    // an empty font (no glyphs, ascent and descent 0).
    TMiniVecFont(const unsigned char* bytes, size_t size);
    ~TMiniVecFont();
    TMiniVecFont(const TMiniVecFont&) = delete;
    TMiniVecFont& operator=(const TMiniVecFont&) = delete;

    int32_t GetGlyphCount() const { return glyphCount_; }
    // Index of the glyph for a character code, or -1.
    int32_t FindGlyph(uint32_t code) const;
    // Character code of a glyph; 0 outside 0..N-1.
    uint32_t GetCode(int32_t index) const;
    // The glyph's outline byte code; null outside 0..N-1.
    const unsigned char* GetOutline(int32_t index) const;
    // Bytes from the glyph's outline to the end of the file (0 outside
    // 0..N-1): readers of the byte code stop there.
    size_t GetOutlineLimit(int32_t index) const;
    // Record fields in font units; 0 outside 0..N-1.
    float GetAdvance(int32_t index) const;
    float GetLeft(int32_t index) const;
    float GetRight(int32_t index) const;
    float GetTop(int32_t index) const;
    float GetBottom(int32_t index) const;
    // Vertical squeeze that keeps the glyph inside the line box; 1.0 outside
    // 0..N-1.
    float GetFitScale(int32_t index) const;

    // The line's ascent and descent in font units: from 'W' and the ASCII
    // glyphs, else from the header, else guessed from the tallest and deepest
    // glyphs (AscentGuessed). Only a font whose glyphs all lack height has
    // neither.
    float GetAscent() const { return ascent_; }
    bool AscentGuessed() const { return ascentGuessed_; }
    float GetDescent() const { return descent_; }
    // Top (true) or bottom (false) padding of a line of this font, in font
    // units.
    float GetLinePadding(bool top) const;

    void SetBold(bool isBold, float weight) {
        bold_ = isBold;
        boldWeight_ = weight;
    }
    bool IsBold() const { return bold_; }
    float GetBoldWeight() const { return boldWeight_; }

    const unsigned char* GetData() const { return data_; }

private:
    const unsigned char* Record(int32_t index) const;
    int16_t RecordValue(int32_t index, int offset) const;
    bool Validate() const;

    const unsigned char* data_ = nullptr;
    int32_t glyphCount_ = 0;
    uint32_t* codes_ = nullptr;
    float* fitScales_ = nullptr;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    bool ascentGuessed_ = false;
    bool bold_ = false;
    float boldWeight_ = 1.0f;
    size_t dataSize_ = 0;
};

// One decoded opcode of an outline. Byte operands (fill indices, colours)
// are in a[0..2]; coordinates are raw file values (times kMvecUnit for font
// units).
struct TMiniVecOp {
    uint8_t code = 0;
    int16_t a[4] = {0, 0, 0, 0};
};

// Walks a glyph's byte code without reading past the end of the file. The
// walk ends at the end code, at an opcode outside 1..8 and at an opcode whose
// operands would run past the end of the bytes; Malformed tells the last two
// apart from a clean end.
class TMiniVecOutlineReader {
public:
    TMiniVecOutlineReader(const TMiniVecFont& font, int32_t index);
    TMiniVecOutlineReader(const unsigned char* outline, size_t limit);

    // The next opcode other than the end code; false when the walk is over.
    bool Next(TMiniVecOp* op);
    bool Malformed() const { return malformed_; }
    // Bytes consumed so far (including the end code once reached).
    size_t Position() const { return pos_; }

private:
    const unsigned char* bytes_;
    size_t limit_;
    size_t pos_ = 0;
    bool done_ = false;
    bool malformed_ = false;
};

}  // namespace CV50
