/*
 * Reads a vector font's bytes in place and answers glyph lookups, metrics and outline walks from
 * them. Construction runs in a fixed order: the table is validated, the codes are copied out for
 * searching, ascent and descent are derived, and the fit scales are computed from those.
 * Everything afterwards works by glyph index, and an index outside the table gets a neutral result
 * instead of a read. The outline reader takes its start and byte limit from the font and decodes
 * one opcode per call until it is done.
 */
#include "engine/render/minivecfont.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

namespace {

// Assembles the value byte by byte because record fields need not be aligned: with a 12-byte
// header and 18-byte records, the first record's outline offset sits at byte 26. The result is
// little-endian on every host.
uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ReadU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

int16_t ReadI16(const unsigned char* p) { return int16_t(ReadU16(p)); }

// Record field offsets.
constexpr int kCode = 0;
constexpr int kLeft = 4;
constexpr int kRight = 6;
constexpr int kTop = 8;
constexpr int kBottom = 10;
constexpr int kAdvance = 12;
constexpr int kOffset = 14;

// Header fields past the glyph count: the em, then the design ascent and
// descent (0 in fonts written before they were), in file units.
constexpr int kHeaderAscent = 8;
constexpr int kHeaderDescent = 10;

}  // namespace

float GetLineContentFraction() { return 1.0f - kLineTopPadding - kLineBottomPadding; }

// An early return leaves glyphCount_ at 0 and both arrays null. The index checks then keep every
// accessor away from the arrays, and the destructor deletes null harmlessly.
TMiniVecFont::TMiniVecFont(const unsigned char* bytes, size_t size) : data_(bytes), dataSize_(size) {
    if (bytes == nullptr || size < 4 || std::memcmp(bytes, "MVC4", 4) != 0) {
        DebugLog(FormatArgs("Font data is not an MVC4 vector font"));
        return;
    }
    if (!Validate()) return;

    const int32_t n = ReadU16(bytes + 4);
    glyphCount_ = n;
    codes_ = new uint32_t[n > 0 ? n : 1];
    fitScales_ = new float[n > 0 ? n : 1];
    // FindGlyph searches codes_ within glyphCount_, so both must be set before 'W' is looked up
    // below.
    for (int32_t i = 0; i < n; ++i) codes_[i] = ReadU32(Record(i) + kCode);

    // Ascent: the height of 'W', and descent the deepest ASCII glyph. A font
    // without 'W' (one for another script) takes the ascent and descent its
    // maker wrote in the header; without those, its tallest and deepest
    // glyphs, so that its lines still have room for their text. The
    // underscore may sit below the line box and does not count.
    const int32_t w = FindGlyph('W');
    const float headerAscent = ReadI16(bytes + kHeaderAscent) * kMvecUnit;
    const float headerDescent = ReadI16(bytes + kHeaderDescent) * kMvecUnit;
    if (w >= 0) {
        // y grows downwards, so a top above the baseline is negative: a stored -96 gives an ascent
        // of 0.75.
        ascent_ = -RecordValue(w, kTop) * kMvecUnit;
        // The table is sorted by code, so the loop can stop at the first code past ASCII.
        for (int32_t i = 0; i < n && codes_[i] < 128; ++i) {
            if (codes_[i] == '_') continue;
            descent_ = std::max(descent_, RecordValue(i, kBottom) * kMvecUnit);
        }
    } else if (headerAscent > 0.0f) {
        ascent_ = headerAscent;
        descent_ = std::max(headerDescent, 0.0f);
    } else {
        ascentGuessed_ = true;
        for (int32_t i = 0; i < n; ++i) {
            ascent_ = std::max(ascent_, -RecordValue(i, kTop) * kMvecUnit);
            if (codes_[i] != '_') descent_ = std::max(descent_, RecordValue(i, kBottom) * kMvecUnit);
        }
    }

    // Both paddings depend on the ascent and the descent together, so both must be final here.
    // Ascent 0.75 and descent 0.25 give padded values of 0.9375 and 0.3125.
    const float paddedAscent = ascent_ + GetLinePadding(true);
    const float paddedDescent = descent_ + GetLinePadding(false);
    for (int32_t i = 0; i < n; ++i) {
        fitScales_[i] = 1.0f;
        // An empty line box gives nothing to fit into.
        if (paddedAscent <= 0.0f || paddedDescent <= 0.0f) continue;
        const float u = -RecordValue(i, kTop) * kMvecUnit / paddedAscent;
        const float v = RecordValue(i, kBottom) * kMvecUnit / paddedDescent;
        // The worse overshoot decides the one scale. With a padded ascent of 0.9375, a top of -150
        // is 1.171875 units high, so u is 1.25 and the scale 0.8.
        if (u > 1.0f || v > 1.0f) fitScales_[i] = 1.0f / std::max(u, v);
    }
}

TMiniVecFont::~TMiniVecFont() {
    delete[] codes_;
    delete[] fitScales_;
}

// Each check makes the next read possible: the header size before the count, the table end before
// any record. Later accessors rely on this and check only the index.
bool TMiniVecFont::Validate() const {
    if (dataSize_ < size_t(kMvecHeaderSize)) {
        DebugLog(FormatArgs("Vector font is truncated in its header"));
        return false;
    }
    const size_t n = ReadU16(data_ + 4);
    const size_t tableEnd = kMvecHeaderSize + n * kMvecRecordSize;
    if (tableEnd > dataSize_) {
        DebugLog(FormatArgs("Vector font: %u glyph records run past the end of its %zu bytes", unsigned(n), dataSize_));
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* r = data_ + kMvecHeaderSize + i * kMvecRecordSize;
        const uint32_t offset = ReadU32(r + kOffset);
        // An outline needs at least its end code, after the table.
        if (offset < tableEnd || offset >= dataSize_) {
            DebugLog(
                FormatArgs("Vector font: glyph %zu has its outline outside the file (offset %u)", i, unsigned(offset)));
            return false;
        }
        // Codes must rise strictly, so duplicates are refused too. FindGlyph's binary search and
        // the ASCII loop in the constructor depend on this order.
        if (i > 0 && ReadU32(r + kCode) <= ReadU32(r - kMvecRecordSize + kCode)) {
            DebugLog(FormatArgs("Vector font: glyph table is not sorted by code at record %zu", i));
            return false;
        }
    }
    return true;
}

const unsigned char* TMiniVecFont::Record(int32_t index) const {
    return data_ + kMvecHeaderSize + size_t(index) * kMvecRecordSize;
}

int16_t TMiniVecFont::RecordValue(int32_t index, int offset) const {
    // Lets the -1 of a failed FindGlyph go straight into the metric getters, which then return 0.
    if (index < 0 || index >= glyphCount_) return 0;
    return ReadI16(Record(index) + offset);
}

int32_t TMiniVecFont::FindGlyph(uint32_t code) const {
    int32_t lo = 0;
    // An empty font starts with hi at -1, so the loop is skipped and codes_, which is null then,
    // is not touched.
    int32_t hi = glyphCount_ - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (codes_[mid] == code) return mid;
        if (code < codes_[mid])
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

uint32_t TMiniVecFont::GetCode(int32_t index) const { return index >= 0 && index < glyphCount_ ? codes_[index] : 0; }

const unsigned char* TMiniVecFont::GetOutline(int32_t index) const {
    if (index < 0 || index >= glyphCount_) return nullptr;
    return data_ + ReadU32(Record(index) + kOffset);
}

size_t TMiniVecFont::GetOutlineLimit(int32_t index) const {
    if (index < 0 || index >= glyphCount_) return 0;
    // Counts to the end of the file, not to the next glyph's outline.
    return dataSize_ - ReadU32(Record(index) + kOffset);
}

float TMiniVecFont::GetAdvance(int32_t index) const { return RecordValue(index, kAdvance) * kMvecUnit; }
float TMiniVecFont::GetLeft(int32_t index) const { return RecordValue(index, kLeft) * kMvecUnit; }
float TMiniVecFont::GetRight(int32_t index) const { return RecordValue(index, kRight) * kMvecUnit; }
float TMiniVecFont::GetTop(int32_t index) const { return RecordValue(index, kTop) * kMvecUnit; }
float TMiniVecFont::GetBottom(int32_t index) const { return RecordValue(index, kBottom) * kMvecUnit; }

float TMiniVecFont::GetFitScale(int32_t index) const {
    return index >= 0 && index < glyphCount_ ? fitScales_[index] : 1.0f;
}

float TMiniVecFont::GetLinePadding(bool top) const {
    const float fraction = top ? kLineTopPadding : kLineBottomPadding;
    // Ascent plus descent fill 0.8 of the line, so dividing by that gives the full height. A sum
    // of 1.0 makes a line of 1.25, with 0.1875 above and 0.0625 below.
    return fraction * (ascent_ + descent_) / GetLineContentFraction();
}

// ---------------------------------------------------------------------------

TMiniVecOutlineReader::TMiniVecOutlineReader(const TMiniVecFont& font, int32_t index)
    : bytes_(font.GetOutline(index)), limit_(font.GetOutlineLimit(index)) {
    if (bytes_ == nullptr) done_ = true;
}

TMiniVecOutlineReader::TMiniVecOutlineReader(const unsigned char* outline, size_t size)
    : bytes_(outline), limit_(outline != nullptr ? size : 0) {
    if (bytes_ == nullptr) done_ = true;
}

// When it returns false, *op keeps its previous contents, and every later call returns false as
// well.
bool TMiniVecOutlineReader::Next(TMiniVecOp* op) {
    if (done_) return false;
    if (pos_ >= limit_) {
        done_ = malformed_ = true;
        return false;
    }
    const uint8_t code = bytes_[pos_];
    size_t operandBytes = 0;
    switch (code) {
        case kMvecNewGroup: operandBytes = 0; break;
        case kMvecFill:
        case kMvecSecondFill: operandBytes = 1; break;
        case kMvecMove:
        case kMvecLine: operandBytes = 4; break;
        case kMvecCurve: operandBytes = 8; break;
        case kMvecLayerColor: operandBytes = 3; break;
        case kMvecEnd:
            ++pos_;
            done_ = true;
            return false;
        default: done_ = malformed_ = true; return false;
    }
    // pos_ is below limit_ here, so the subtraction cannot wrap. With limit 10 and position 6, 3
    // bytes remain, too few for a curve's 8.
    if (limit_ - pos_ - 1 < operandBytes) {
        done_ = malformed_ = true;
        return false;
    }
    const unsigned char* p = bytes_ + pos_ + 1;
    *op = TMiniVecOp();
    op->code = code;
    // Byte operands are widened without sign, so a colour of 200 stays 200; the other operands are
    // signed 16-bit pairs.
    if (code == kMvecFill || code == kMvecSecondFill || code == kMvecLayerColor) {
        for (size_t i = 0; i < operandBytes; ++i) op->a[i] = p[i];
    } else {
        for (size_t i = 0; i < operandBytes / 2; ++i) op->a[i] = ReadI16(p + 2 * i);
    }
    pos_ += 1 + operandBytes;
    return true;
}

}  // namespace CV50
