/*
 * Checks how glyph font files in the MVC4 layout are parsed, refused and measured, and how their
 * outlines are walked. The fixtures serialise glyph lists into byte vectors, which tests then pass
 * whole, cut short or patched to TMiniVecFont. A test looks up a glyph's index by its character
 * code, then uses that index to query metrics or to start a TMiniVecOutlineReader. The last group
 * runs the same reader over the built-in font and the bundled asset, recomputing exact bounds from
 * the outlines and comparing them with the stored records. The byte vectors stay alive and
 * unchanged for as long as the font made from them is queried.
 */
#include "engine/render/minivecfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/builtinfont.h"

namespace CV50 {
namespace {

// --- In-memory font fixtures -------------------------------------------------

struct GlyphSpec {
    // The table must be in strictly ascending order of this code, or the font is refused as a
    // whole.
    uint32_t code;
    // Stored in 1/128 units with y growing downwards, so a top above the baseline is negative:
    // U(-70) is -8960.
    int16_t left, right, top, bottom, advance;
    // By default a glyph draws nothing. Its bounds need not match the outline, because the metrics
    // tests depend on the record alone.
    std::vector<unsigned char> outline = {kMvecEnd};
};

// Low byte first. Bits above the sixteenth are dropped, so callers turn negative values into
// uint16_t before passing them.
void Put16(std::vector<unsigned char>* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}

// The low half goes first, which keeps all four bytes in little-endian order.
void Put32(std::vector<unsigned char>* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Values in font units go in as 1/128 units.
int16_t U(double fontUnits) { return int16_t(std::lround(fontUnits * 128)); }

// Layout: a 12-byte header, then one 18-byte record per glyph (code 4, five metrics of 2, outline
// offset 4), then the outlines back to back. Glyphs are written in the order given, without
// sorting, so that tests can also produce tables in a bad order.
std::vector<unsigned char> BuildFont(const std::vector<GlyphSpec>& glyphs) {
    std::vector<unsigned char> b = {'M', 'V', 'C', '4'};
    Put16(&b, uint32_t(glyphs.size()));
    // Zeroes bytes 6 to 11. With bytes 8 to 11 at zero the header states no line metrics, and the
    // font derives them from its glyphs.
    b.resize(12, 0);
    // Offsets count from the start of the file, so the first outline follows the table: with four
    // glyphs at 12 + 18 * 4 = 84.
    size_t offset = 12 + 18 * glyphs.size();
    for (const GlyphSpec& g : glyphs) {
        Put32(&b, g.code);
        for (int16_t v : {g.left, g.right, g.top, g.bottom, g.advance}) Put16(&b, uint16_t(v));
        Put32(&b, uint32_t(offset));
        offset += g.outline.size();
    }
    for (const GlyphSpec& g : glyphs) b.insert(b.end(), g.outline.begin(), g.outline.end());
    return b;
}

// Overwrites four bytes in place, low byte first. The field is a byte position within the record:
// 14 is the outline offset, so record 1 is patched at 12 + 18 + 14 = 44.
void SetRecordU32(std::vector<unsigned char>* b, int record, int field, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[12 + 18 * record + field + i] = uint8_t(v >> (8 * i));
}

// Listed in ascending code order, so the table is valid and the indexes are 0 to 3. 'W' sets the
// ascent of 72 and 'g' the descent of 20 that other tests count on.
std::vector<GlyphSpec> SmallGlyphs() {
    return {
        {' ', 0, 0, 0, 0, U(30)},
        {'A', U(1), U(60), U(-70), 0, U(62)},
        {'W', 0, U(90), U(-72), 0, U(92)},
        {'g', U(3), U(50), U(-52), U(20), U(55)},
    };
}

// A refused font behaves as one without glyphs. Index 0 is then out of range and gives neutral
// answers: no outline, zero metrics, and a fit scale of 1 so that scaling by it changes nothing.
void ExpectEmpty(const TMiniVecFont& font) {
    EXPECT_EQ(font.GetGlyphCount(), 0);
    EXPECT_EQ(font.FindGlyph('A'), -1);
    EXPECT_EQ(font.GetOutline(0), nullptr);
    EXPECT_EQ(font.GetAdvance(0), 0.0f);
    EXPECT_EQ(font.GetFitScale(0), 1.0f);
    EXPECT_EQ(font.GetAscent(), 0.0f);
    EXPECT_EQ(font.GetDescent(), 0.0f);
}

// --- Reading and refusing ----------------------------------------------------

TEST(MiniVecFont, ReadsRecordsOfAWellFormedFile) {
    const std::vector<unsigned char> bytes = BuildFont(SmallGlyphs());
    TMiniVecFont font(bytes.data(), bytes.size());
    ASSERT_EQ(font.GetGlyphCount(), 4);
    const int a = font.FindGlyph('A');
    // The index is the position in the sorted table, not the character code.
    ASSERT_EQ(a, 1);
    EXPECT_FLOAT_EQ(font.GetLeft(a), 1.0f);
    EXPECT_FLOAT_EQ(font.GetRight(a), 60.0f);
    EXPECT_FLOAT_EQ(font.GetAdvance(a), 62.0f);
    EXPECT_EQ(font.FindGlyph('g'), 3);
    EXPECT_EQ(font.FindGlyph(' '), 0);
    EXPECT_EQ(font.FindGlyph('B'), -1);
    // The largest possible code lies past the last record, so the lookup has to end at the table's
    // upper edge without a match.
    EXPECT_EQ(font.FindGlyph(0xFFFFFFFFu), -1);
    // A glyph that is only the end code still advances the pen.
    EXPECT_EQ(*font.GetOutline(0), kMvecEnd);
    EXPECT_FLOAT_EQ(font.GetAdvance(0), 30.0f);

    // The ascent is the top of 'W' with its sign turned, and the descent is the bottom of 'g', the
    // lowest glyph here.
    EXPECT_FLOAT_EQ(font.GetAscent(), 72.0f);
    EXPECT_FLOAT_EQ(font.GetDescent(), 20.0f);
    EXPECT_FLOAT_EQ(GetLineContentFraction(), 0.8f);
    // Ascent and descent fill 0.8 of the line, so 72 + 20 = 92 gives a line of 115. Of that, 15%
    // is padding above (17.25) and 5% is padding below (5.75).
    EXPECT_FLOAT_EQ(font.GetLinePadding(true), 0.15f * 92.0f / 0.8f);
    EXPECT_FLOAT_EQ(font.GetLinePadding(false), 0.05f * 92.0f / 0.8f);

    // One below the range, the first index past it, and one far beyond.
    for (int index : {-1, 4, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(font.GetOutline(index), nullptr);
        EXPECT_EQ(font.GetOutlineLimit(index), 0u);
        EXPECT_EQ(font.GetAdvance(index), 0.0f);
        EXPECT_EQ(font.GetLeft(index), 0.0f);
        EXPECT_EQ(font.GetRight(index), 0.0f);
        EXPECT_EQ(font.GetFitScale(index), 1.0f);
    }

    EXPECT_FALSE(font.IsBold());
    EXPECT_FLOAT_EQ(font.GetBoldWeight(), 1.0f);
    font.SetBold(true, 1.5f);
    EXPECT_TRUE(font.IsBold());
    EXPECT_FLOAT_EQ(font.GetBoldWeight(), 1.5f);
}

TEST(MiniVecFont, RefusesMalformedFiles) {
    const std::vector<unsigned char> good = BuildFont(SmallGlyphs());
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // A smaller size makes the font see a truncated file although the vector holds more bytes.
        size_t size;  // bytes.size() when 0
    };
    std::vector<Case> cases;
    {
        auto b = good;
        b[3] = '3';
        cases.push_back({"bad magic", b, 0});
    }
    cases.push_back({"magic only", std::vector<unsigned char>(good.begin(), good.begin() + 4), 0});
    // Eleven bytes are one short of the header.
    cases.push_back({"header cut short", std::vector<unsigned char>(good.begin(), good.begin() + 11), 0});
    // This is 83 bytes, one short of the 84 that the header and four records take up.
    cases.push_back({"table cut short", good, 12 + 18 * 3 + 17});
    {
        auto b = good;
        // Only the low byte of the count changes. A table of 255 records would need 12 + 18 * 255
        // = 4602 bytes, while the file has 88.
        b[4] = 0xFF;  // 255 records in a file that holds four
        cases.push_back({"count past the end", b, 0});
    }
    {
        auto b = good;
        // An offset equal to the file size leaves no byte for even an end code.
        SetRecordU32(&b, 2, 14, uint32_t(b.size()));
        cases.push_back({"outline offset at the end", b, 0});
    }
    {
        auto b = good;
        // Still positive as a signed 32-bit number, so only a comparison with the file size can
        // reject it.
        SetRecordU32(&b, 1, 14, 0x7FFFFFF0u);
        cases.push_back({"outline offset far past the end", b, 0});
    }
    {
        auto b = good;
        // Offset 12 is the first record: inside the file, but not where outlines may begin.
        SetRecordU32(&b, 1, 14, 12);
        cases.push_back({"outline offset inside the table", b, 0});
    }
    {
        auto g = SmallGlyphs();
        // The order becomes space, 'W', 'A', 'g', which a search by code could not rely on.
        std::swap(g[1], g[2]);
        cases.push_back({"unsorted table", BuildFont(g), 0});
    }
    {
        auto g = SmallGlyphs();
        // The codes still never decrease, but two are equal; the order has to be strict.
        g[2].code = 'A';
        cases.push_back({"duplicate code", BuildFont(g), 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMiniVecFont font(c.bytes.data(), c.size != 0 ? c.size : c.bytes.size());
        ExpectEmpty(font);
    }
    // A null pointer must be refused without being read, even when the size claims there are
    // bytes.
    TMiniVecFont none(nullptr, 100);
    ExpectEmpty(none);
}

TEST(MiniVecFont, AcceptsAnEmptyTable) {
    // With no glyphs the file is just the 12-byte header, and the queries give the same neutral
    // answers as for a refused file.
    const std::vector<unsigned char> bytes = BuildFont({});
    TMiniVecFont font(bytes.data(), bytes.size());
    ExpectEmpty(font);
}

// --- Metrics ------------------------------------------------------------------

TEST(MiniVecFont, AscentWithoutWComesFromTheHeaderElseTheTallestGlyph) {
    std::vector<GlyphSpec> g = {
        {'A', 0, U(60), U(-70), 0, U(62)},    {'_', 0, U(50), U(10), U(30), U(50)},  // deeper than everything else
        {'b', 0, U(50), U(-75), U(2), U(55)}, {'p', 0, U(50), U(-50), U(21), U(55)},
        {0xC5, 0, U(60), U(-95), 0, U(62)},  // not ASCII: counts as much as any glyph
    };
    std::vector<unsigned char> bytes = BuildFont(g);
    TMiniVecFont font(bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ(font.GetAscent(), 95.0f);
    EXPECT_FLOAT_EQ(font.GetDescent(), 21.0f);  // the underscore does not deepen the line
    EXPECT_TRUE(font.AscentGuessed());

    // The line metrics its maker wrote in the header (bytes 8 to 11) win.
    bytes[8] = uint8_t(U(80)), bytes[9] = uint8_t(U(80) >> 8);
    // Both header metrics are positive distances in 1/128 units, low byte first: 25 is 3200, or
    // 0x0C80, stored as 0x80 then 0x0C.
    bytes[10] = uint8_t(U(25)), bytes[11] = uint8_t(U(25) >> 8);
    TMiniVecFont withMetrics(bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ(withMetrics.GetAscent(), 80.0f);
    EXPECT_FLOAT_EQ(withMetrics.GetDescent(), 25.0f);
    EXPECT_FALSE(withMetrics.AscentGuessed());

    // A 'W' decides the ascent, even when lower than another glyph.
    g.insert(g.begin() + 1, GlyphSpec{'W', 0, U(90), U(-68), 0, U(92)});
    // Rebuilding also clears the header metrics, so the ascent of 68 can only come from the 'W',
    // which was inserted at the place that keeps the codes sorted.
    bytes = BuildFont(g);
    TMiniVecFont withW(bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ(withW.GetAscent(), 68.0f);
    EXPECT_FALSE(withW.AscentGuessed());
}

TEST(MiniVecFont, FitScalesKeepGlyphsInsideTheLineBox) {
    // Ascent 72, descent 20: padded ascent 72 + 17.25, padded descent 20 + 5.75.
    std::vector<GlyphSpec> g = SmallGlyphs();
    // The added codes follow 'g' and keep the table sorted. None of them moves the line box: 'W'
    // still sets the ascent, and glyphs beyond ASCII do not deepen the descent.
    g.push_back({0xC5, 0, U(60), U(-100), 0, U(62)});
    g.push_back({0xE7, 0, U(50), U(-52), U(30), U(55)});
    g.push_back({0x2020, 0, U(50), U(-110), U(40), U(55)});
    const std::vector<unsigned char> bytes = BuildFont(g);
    TMiniVecFont font(bytes.data(), bytes.size());
    const float a = 72.0f + 17.25f, d = 20.0f + 5.75f;
    EXPECT_FLOAT_EQ(font.GetFitScale(font.FindGlyph('A')), 1.0f);
    EXPECT_FLOAT_EQ(font.GetFitScale(font.FindGlyph('g')), 1.0f);
    // The scale is the padded ascent over the glyph's height: 89.25 / 100 = 0.8925.
    EXPECT_FLOAT_EQ(font.GetFitScale(font.FindGlyph(0xC5)), a / 100.0f);
    EXPECT_FLOAT_EQ(font.GetFitScale(font.FindGlyph(0xE7)), d / 30.0f);
    // This glyph leaves the box on both sides, so the stronger squeeze wins: 89.25 / 110 is about
    // 0.81 and 25.75 / 40 is about 0.64, giving 0.64.
    EXPECT_FLOAT_EQ(font.GetFitScale(font.FindGlyph(0x2020)), std::min(a / 110.0f, d / 40.0f));
}

TEST(MiniVecFont, EmptyLineBoxLeavesFitScalesAtOne) {
    // No glyph has height: ascent and descent are 0, and the fit must not
    // divide by them.
    const std::vector<unsigned char> bytes = BuildFont({
        {' ', 0, 0, 0, 0, U(30)},
        {0x2020, 0, U(50), 0, 0, U(55)},
    });
    TMiniVecFont font(bytes.data(), bytes.size());
    ASSERT_EQ(font.GetGlyphCount(), 2);
    EXPECT_EQ(font.GetAscent(), 0.0f);
    EXPECT_EQ(font.GetDescent(), 0.0f);
    EXPECT_EQ(font.GetFitScale(1), 1.0f);
}

// --- Outline reader ----------------------------------------------------------

TEST(MiniVecOutlineReader, StopsAtTheEndOfTheBytes) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // Counts the operations returned before the walk stops; the end code is not one of them.
        size_t ops;
        bool malformed;
    };
    // Opcode 1 has no operand, 2 and 3 take one byte, 4 and 5 take four, 6 takes eight, 7 takes
    // three, and 8 ends the outline. An unknown opcode must stop the walk, since its operand
    // length is not known and the next opcode cannot be found.
    const std::vector<Case> cases = {
        {"end code only", {8}, 0, false},
        {"every opcode",
         {1, 2, 1, 3, 0, 4, 1, 0, 2, 0, 5, 3, 0, 4, 0, 6, 1, 0, 2, 0, 3, 0, 4, 0, 7, 9, 9, 9, 8},
         7,
         false},
        {"unknown opcode", {4, 0, 0, 0, 0, 9, 8}, 1, true},
        {"opcode 0", {0, 8}, 0, true},
        {"no end code", {4, 0, 0, 0, 0}, 1, true},
        {"operands cut short", {4, 0, 0, 0, 0, 6, 1, 0, 2, 0, 3}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMiniVecOutlineReader reader(c.bytes.data(), c.bytes.size());
        TMiniVecOp op;
        size_t ops = 0;
        while (reader.Next(&op)) ++ops;
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(reader.Malformed(), c.malformed);
        // Once stopped, the reader stays stopped, whether it met the end code or bad bytes.
        EXPECT_FALSE(reader.Next(&op));
    }
}

TEST(MiniVecOutlineReader, DecodesOperands) {
    const std::vector<unsigned char> bytes = {4,    0x80, 0xFF, 0x00, 0x01,  // move (-128, 256)
                                              2,    200,                     // fill 200
                                              6,    0xFF, 0xFF, 0x02, 0x00,
                                              0x00, 0x80, 0xFF, 0x7F,  // curve (-1, 2) (-32768, 32767)
                                              7,    10,   20,   30,    // colour
                                              8};
    TMiniVecOutlineReader reader(bytes.data(), bytes.size());
    TMiniVecOp op;
    ASSERT_TRUE(reader.Next(&op));
    EXPECT_EQ(op.code, kMvecMove);
    // Coordinates are signed 16-bit values, low byte first: 0x80 0xFF is 0xFF80, or -128.
    EXPECT_EQ(op.a[0], -128);
    EXPECT_EQ(op.a[1], 256);
    ASSERT_TRUE(reader.Next(&op));
    EXPECT_EQ(op.code, kMvecFill);
    // One-byte operands are unsigned; read as signed, 200 would come out as -56.
    EXPECT_EQ(op.a[0], 200);
    ASSERT_TRUE(reader.Next(&op));
    EXPECT_EQ(op.code, kMvecCurve);
    EXPECT_EQ(op.a[0], -1);
    EXPECT_EQ(op.a[1], 2);
    EXPECT_EQ(op.a[2], -32768);
    EXPECT_EQ(op.a[3], 32767);
    ASSERT_TRUE(reader.Next(&op));
    EXPECT_EQ(op.code, kMvecLayerColor);
    EXPECT_EQ(op.a[2], 30);
    EXPECT_FALSE(reader.Next(&op));
    EXPECT_FALSE(reader.Malformed());
    // The end code counts as consumed, so after a well-formed outline the position lies just past
    // it.
    EXPECT_EQ(reader.Position(), bytes.size());
}

TEST(MiniVecOutlineReader, LastOutlineCannotReadPastTheFile) {
    // The last glyph's outline lacks its end code: the walk stops at the end
    // of the bytes instead of reading on.
    std::vector<GlyphSpec> g = {{'A', 0, 0, 0, 0, 0, {4, 0, 0, 0, 0, 5, 1, 0}}};
    const std::vector<unsigned char> bytes = BuildFont(g);
    TMiniVecFont font(bytes.data(), bytes.size());
    ASSERT_EQ(font.GetGlyphCount(), 1);
    // The limit runs from the outline's start to the end of the file: 38 bytes in all, less 30 of
    // header and table.
    EXPECT_EQ(font.GetOutlineLimit(0), 8u);
    TMiniVecOutlineReader reader(font, 0);
    TMiniVecOp op;
    while (reader.Next(&op)) {}
    EXPECT_TRUE(reader.Malformed());
    // The position stays after the complete five-byte move. The line that has only two of its four
    // operand bytes is not consumed.
    EXPECT_EQ(reader.Position(), 5u);
}

// --- The project's own fonts, written by the converter -------------------------

std::vector<unsigned char> ReadRepoFile(const std::string& relative) {
    const std::string root = std::string(HV_SOURCE_DIR) + "/";
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen((root + relative).c_str(), "rb");
    // A file that cannot be opened gives an empty vector rather than a failure here, so a caller
    // has to check for it.
    if (f == nullptr) return bytes;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// Starts inside out, so the first point added sets all four sides. It means nothing until then,
// and callers must not use the bounds of an empty outline.
struct Box {
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    void Add(double x, double y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// Widens a range by the turning point of a quadratic curve on one axis, where the derivative is
// zero. With p0 = 0, c = 10, p1 = 0, d is -20, t is 0.5 and the value is 5: the curve reaches only
// halfway to its control point. If d is zero or t falls outside the curve, the ends hold the
// extremes, and the caller adds those itself.
void AddExtremum(double p0, double c, double p1, double* lo, double* hi) {
    const double d = p0 - 2 * c + p1;
    if (d == 0) return;
    const double t = (p0 - c) / d;
    if (t <= 0 || t >= 1) return;
    const double v = (1 - t) * (1 - t) * p0 + 2 * (1 - t) * t * c + t * t * p1;
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
}

// Checks that every glyph is a plain glyph (a move, fill 1, then moves, lines
// and curves, each contour closed, the end code) and that its record holds
// the outline's exact bounds.
void ExpectPlainGlyphs(const TMiniVecFont& font) {
    for (int32_t i = 0; i < font.GetGlyphCount(); ++i) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << font.GetCode(i));
        if (i > 0) {
            ASSERT_LT(font.GetCode(i - 1), font.GetCode(i));
        }
        TMiniVecOutlineReader reader(font, i);
        TMiniVecOp op;
        std::vector<uint8_t> codes;
        Box box;
        int penX = 0, penY = 0, startX = 0, startY = 0;
        bool contourOpen = false;
        while (reader.Next(&op)) {
            codes.push_back(op.code);
            switch (op.code) {
                case kMvecMove:
                    // A move ends the contour before it, so the pen must be back at that contour's
                    // start by now.
                    EXPECT_TRUE(!contourOpen || (penX == startX && penY == startY)) << "contour left open";
                    startX = penX = op.a[0];
                    startY = penY = op.a[1];
                    contourOpen = true;
                    box.Add(penX, penY);
                    break;
                case kMvecLine:
                    penX = op.a[0];
                    penY = op.a[1];
                    box.Add(penX, penY);
                    break;
                case kMvecCurve:
                    // Must run before the pen moves on, because the old pen position is the
                    // curve's first point.
                    AddExtremum(penX, op.a[0], op.a[2], &box.minX, &box.maxX);
                    AddExtremum(penY, op.a[1], op.a[3], &box.minY, &box.maxY);
                    penX = op.a[2];
                    penY = op.a[3];
                    box.Add(penX, penY);
                    break;
                case kMvecFill: EXPECT_EQ(op.a[0], 1); break;
                default: ADD_FAILURE() << "opcode " << int(op.code);
            }
        }
        // A failure returns from this helper, leaving the font's remaining glyphs unchecked. The
        // bounds below are meaningful only after a complete walk.
        ASSERT_FALSE(reader.Malformed());
        // No move follows the last contour, so its closure is checked here.
        EXPECT_TRUE(!contourOpen || (penX == startX && penY == startY)) << "contour left open";
        // A glyph without operations, such as the space, has left the box inside out; its record
        // must hold zero sides instead.
        if (codes.empty()) {
            EXPECT_EQ(font.GetLeft(i), 0.0f);
            EXPECT_EQ(font.GetRight(i), 0.0f);
            continue;
        }
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes[0], kMvecMove);
        EXPECT_EQ(codes[1], kMvecFill);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kMvecFill), 1);
        // A curve's extremum can fall between whole units, so records round outwards, minimum down
        // and maximum up: -5.5 becomes -6. Only then is the value scaled to font units.
        EXPECT_EQ(font.GetLeft(i), float(std::floor(box.minX) * kMvecUnit));
        EXPECT_EQ(font.GetRight(i), float(std::ceil(box.maxX) * kMvecUnit));
        EXPECT_EQ(font.GetTop(i), float(std::floor(box.minY) * kMvecUnit));
        EXPECT_EQ(font.GetBottom(i), float(std::ceil(box.maxY) * kMvecUnit));
    }
}

struct NamedFont {
    const char* name;
    std::vector<unsigned char> bytes;
};

// The order matters: the comparison of the two fonts takes the built-in one at index 0 and the
// bundled file at index 1.
std::vector<NamedFont> ProjectFonts() {
    size_t size = 0;
    const unsigned char* builtIn = GetBuiltInFontData(&size);
    return {
        {"built-in", std::vector<unsigned char>(builtIn, builtIn + size)},
        {"assets/fonts/default.mvec", ReadRepoFile("assets/fonts/default.mvec")},
    };
}

TEST(MiniVecFontConverted, ProjectFontsHoldPlainGlyphsWithExactBounds) {
    for (const NamedFont& f : ProjectFonts()) {
        SCOPED_TRACE(f.name);
        // Catches a bundled file that could not be read, which arrives here as an empty vector.
        ASSERT_FALSE(f.bytes.empty());
        TMiniVecFont font(f.bytes.data(), f.bytes.size());
        ASSERT_GT(font.GetGlyphCount(), 0);
        ExpectPlainGlyphs(font);
    }
}

TEST(MiniVecFontConverted, ProjectFontsCoverTheTextCodesWithSoundMetrics) {
    for (const NamedFont& f : ProjectFonts()) {
        SCOPED_TRACE(f.name);
        TMiniVecFont font(f.bytes.data(), f.bytes.size());
        // Every printable ASCII and Latin-1 code, and common punctuation and
        // currency signs beyond them.
        for (uint32_t c = 0x20; c <= 0x7E; ++c) EXPECT_GE(font.FindGlyph(c), 0) << c;
        for (uint32_t c = 0xA1; c <= 0xFF; ++c) EXPECT_GE(font.FindGlyph(c), 0) << c;
        for (uint32_t c : {0x2C6u, 0x2DCu, 0x2013u, 0x2014u, 0x2026u, 0x20ACu, 0x2122u})
            EXPECT_GE(font.FindGlyph(c), 0) << c;
        // Nothing outside the converter's code list.
        for (int32_t i = 0; i < font.GetGlyphCount(); ++i) {
            const uint32_t c = font.GetCode(i);
            // The ranges leave out 0xA0, the no-break space, and 0x2028 and 0x2029, the line and
            // paragraph separators, so a font holding any of these fails.
            const bool listed = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF) || c == 0x2C6 || c == 0x2DC ||
                                (c >= 0x200E && c <= 0x2027) || (c >= 0x202A && c <= 0x206F) ||
                                (c >= 0x20A0 && c <= 0x20CF) || (c >= 0x2100 && c <= 0x2183);
            EXPECT_TRUE(listed) << c;
        }

        const int w = font.FindGlyph('W');
        const int space = font.FindGlyph(' ');
        EXPECT_FLOAT_EQ(font.GetAscent(), -font.GetTop(w));
        float descent = 0;
        // Works out the descent independently: the lowest bottom among ASCII glyphs, skipping the
        // underscore, which would otherwise deepen every line.
        for (uint32_t c = 0; c < 128; ++c) {
            if (c != '_' && font.FindGlyph(c) >= 0) descent = std::max(descent, font.GetBottom(font.FindGlyph(c)));
        }
        EXPECT_FLOAT_EQ(font.GetDescent(), descent);
        EXPECT_GT(font.GetDescent(), 0.0f);
        EXPECT_GT(font.GetAscent(), 2 * font.GetDescent());

        // The space draws nothing but moves the pen; digits share one width.
        EXPECT_EQ(*font.GetOutline(space), kMvecEnd);
        EXPECT_GT(font.GetAdvance(space), 0.0f);
        for (char c = '1'; c <= '9'; ++c)
            EXPECT_EQ(font.GetAdvance(font.FindGlyph(c)), font.GetAdvance(font.FindGlyph('0')));
        EXPECT_LT(font.GetAdvance(font.FindGlyph('i')), font.GetAdvance(font.FindGlyph('m')));
        // A glyph's ink sits within its advance, give or take side bearings.
        EXPECT_GT(font.GetRight(w), font.GetLeft(w));
        // The ink may overhang the advance by up to one font unit.
        EXPECT_LE(font.GetRight(w), font.GetAdvance(w) + 1.0f);

        // Fit scales: below 1 exactly for glyphs leaving the padded line box,
        // and those are squeezed back onto its edge.
        const float a = font.GetAscent() + font.GetLinePadding(true);
        const float d = font.GetDescent() + font.GetLinePadding(false);
        int squeezed = 0;
        for (int32_t i = 0; i < font.GetGlyphCount(); ++i) {
            const float s = font.GetFitScale(i);
            const bool outside = -font.GetTop(i) > a || font.GetBottom(i) > d;
            EXPECT_EQ(s < 1.0f, outside) << font.GetCode(i);
            // The scale is itself a quotient of floats, so multiplying back can land slightly past
            // the edge; the factor 1.0001 allows for that.
            EXPECT_LE(-font.GetTop(i) * s, a * 1.0001f);
            EXPECT_LE(font.GetBottom(i) * s, d * 1.0001f);
            squeezed += outside;
        }
        EXPECT_LT(font.GetFitScale(font.FindGlyph(0xC5)), 1.0f);  // ring-accented capital A
        EXPECT_EQ(font.GetFitScale(font.FindGlyph('A')), 1.0f);
        EXPECT_GT(squeezed, 0);
    }
}

TEST(MiniVecFontConverted, BuiltInFontMatchesTheBundledFile) {
    // Both come from the same converter and source font; a difference means
    // the committed file is stale.
    const std::vector<NamedFont> fonts = ProjectFonts();
    TMiniVecFont builtIn(fonts[0].bytes.data(), fonts[0].bytes.size());
    TMiniVecFont bundled(fonts[1].bytes.data(), fonts[1].bytes.size());
    // Equal counts are required first, so that the loop's index is valid in both fonts.
    ASSERT_EQ(builtIn.GetGlyphCount(), bundled.GetGlyphCount());
    for (int32_t i = 0; i < builtIn.GetGlyphCount(); ++i) {
        ASSERT_EQ(builtIn.GetCode(i), bundled.GetCode(i));
        EXPECT_EQ(builtIn.GetAdvance(i), bundled.GetAdvance(i));
    }
}

}  // namespace
}  // namespace CV50
