// ttf2mvec: converts a TrueType (or other FreeType-readable) font into an
// ".mvec" vector font, and turns an ".mvec" file into a C++ source that
// embeds its bytes.
//
//   ttf2mvec [--codes 0x20-0x7E,0xA1-0xFF,...] font.ttf out.mvec
//   ttf2mvec --embed in.mvec out.cpp
//
// Every glyph is written as a plain glyph: per contour a move, opcode 2 with
// operand 1 once after the first move, lines and quadratic curves, each
// contour closed by an explicit line back to its first point, then the end
// code. Records are sorted by code and carry the exact bounds of the
// outline; the header carries the em and the font's capital height and
// descent. The em is scaled so that every coordinate and advance fits the
// signed 16-bit range of 1/128 font units.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/render/minivecfont.h"

using namespace CV50;

namespace {

// The codes the engine's built-in font covers.
const char* const kDefaultCodes =
    "0x20-0x7E,0xA1-0xFF,0x2C6,0x2DC,0x200E-0x2027,0x202A-0x206F,0x20A0-0x20CF,0x2100-0x2183";

constexpr double kUnitsPerFontUnit = 1.0 / kMvecUnit;
constexpr double kLimit = 32767.0;

struct Point {
    double x = 0, y = 0;
};

// One outline segment in design units (y up, as FreeType gives it).
struct Segment {
    enum Kind { kMove, kLine, kCurve } kind;
    Point c, p;
};

struct Glyph {
    uint32_t code = 0;
    double advance = 0;
    std::vector<Segment> segments;
};

bool ParseCodes(const char* text, std::set<uint32_t>* codes) {
    std::string s = text;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        std::string item = s.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;
        char* end = nullptr;
        unsigned long lo = std::strtoul(item.c_str(), &end, 0);
        unsigned long hi = lo;
        if (*end == '-') hi = std::strtoul(end + 1, &end, 0);
        if (*end != '\0' || hi < lo || hi > 0x10FFFF) {
            std::fprintf(stderr, "ttf2mvec: bad code range \"%s\"\n", item.c_str());
            return false;
        }
        for (unsigned long c = lo; c <= hi; ++c) codes->insert(uint32_t(c));
    }
    return true;
}

// --- FreeType outline decomposition -----------------------------------------

struct DecomposeState {
    std::vector<Segment>* out;
    Point pen;
};

Point ToPoint(const FT_Vector* v) { return Point{double(v->x), double(v->y)}; }

int MoveTo(const FT_Vector* to, void* user) {
    auto* st = static_cast<DecomposeState*>(user);
    st->pen = ToPoint(to);
    st->out->push_back(Segment{Segment::kMove, {}, st->pen});
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* st = static_cast<DecomposeState*>(user);
    st->pen = ToPoint(to);
    st->out->push_back(Segment{Segment::kLine, {}, st->pen});
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* st = static_cast<DecomposeState*>(user);
    st->pen = ToPoint(to);
    st->out->push_back(Segment{Segment::kCurve, ToPoint(control), st->pen});
    return 0;
}

// Cubic curves (fonts with PostScript outlines) become four quadratics each.
int CubicTo(const FT_Vector* c1v, const FT_Vector* c2v, const FT_Vector* to, void* user) {
    auto* st = static_cast<DecomposeState*>(user);
    const Point p0 = st->pen, c1 = ToPoint(c1v), c2 = ToPoint(c2v), p3 = ToPoint(to);
    auto at = [&](double t) {
        const double u = 1 - t;
        return Point{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                     u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
    };
    auto slope = [&](double t) {
        const double u = 1 - t;
        return Point{3 * u * u * (c1.x - p0.x) + 6 * u * t * (c2.x - c1.x) + 3 * t * t * (p3.x - c2.x),
                     3 * u * u * (c1.y - p0.y) + 6 * u * t * (c2.y - c1.y) + 3 * t * t * (p3.y - c2.y)};
    };
    constexpr int kPieces = 4;
    for (int i = 0; i < kPieces; ++i) {
        const double t0 = double(i) / kPieces, t1 = double(i + 1) / kPieces, h = t1 - t0;
        const Point a = at(t0), b = at(t1), da = slope(t0), db = slope(t1);
        // Control point: the mean of the tangent predictions from both ends.
        const Point c{(a.x + da.x * h / 2 + b.x - db.x * h / 2) / 2, (a.y + da.y * h / 2 + b.y - db.y * h / 2) / 2};
        st->out->push_back(Segment{Segment::kCurve, c, b});
    }
    st->pen = p3;
    return 0;
}

// The font's own line metrics in design units: the ascent the engine means
// (the height of capitals, as 'W' gives it) and the descent below the baseline.
struct LineMetrics {
    double ascent = 0, descent = 0;
};

// The capitals' height from the OS/2 table where the font gives it, else the
// design ascent; the design descent.
LineMetrics ReadLineMetrics(FT_Face face) {
    LineMetrics m;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0)
        m.ascent = os2->sCapHeight;
    else
        m.ascent = face->ascender;
    m.descent = -double(face->descender);
    return m;
}

bool LoadGlyphs(const char* fontPath, const std::set<uint32_t>& codes, std::vector<Glyph>* glyphs, long* unitsPerEm,
                LineMetrics* metrics) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "ttf2mvec: FreeType does not start\n");
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontPath, 0, &face) != 0) {
        std::fprintf(stderr, "ttf2mvec: cannot open font \"%s\"\n", fontPath);
        FT_Done_FreeType(lib);
        return false;
    }
    bool ok = true;
    *unitsPerEm = face->units_per_EM;
    *metrics = ReadLineMetrics(face);
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        std::fprintf(stderr, "ttf2mvec: \"%s\" has no scalable outlines\n", fontPath);
        ok = false;
    }
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    for (uint32_t code : codes) {
        if (!ok) break;
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            std::fprintf(stderr, "ttf2mvec: glyph U+%04X does not load; left out\n", unsigned(code));
            continue;
        }
        Glyph g;
        g.code = code;
        g.advance = double(face->glyph->metrics.horiAdvance);
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0) {
            DecomposeState st{&g.segments, {}};
            if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &st) != 0) {
                std::fprintf(stderr, "ttf2mvec: glyph U+%04X has a broken outline\n", unsigned(code));
                ok = false;
            }
        }
        glyphs->push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

// --- Writing ----------------------------------------------------------------

void PutU16(std::vector<unsigned char>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<unsigned char>* out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

struct Bounds {
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    void Add(double x, double y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    bool Empty() const { return minX > maxX; }
};

// Extremum of one coordinate of a quadratic, when it lies inside the curve.
void AddCurveExtremum(double p0, double c, double p1, double* lo, double* hi) {
    const double d = p0 - 2 * c + p1;
    if (d == 0) return;
    const double t = (p0 - c) / d;
    if (t <= 0 || t >= 1) return;
    const double u = 1 - t;
    const double v = u * u * p0 + 2 * u * t * c + t * t * p1;
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
}

int16_t Clamp16(double v) { return int16_t(std::clamp(v, -kLimit, kLimit)); }

// Encodes one glyph's outline (file units, y down) and its record bounds.
void EncodeGlyph(const Glyph& g, double scale, std::vector<unsigned char>* code, int16_t box[4]) {
    struct IPoint {
        int x, y;
        bool operator==(const IPoint&) const = default;
    };
    auto conv = [&](const Point& p) { return IPoint{int(std::lround(p.x * scale)), int(std::lround(-p.y * scale))}; };
    auto put = [&](uint8_t op, std::initializer_list<IPoint> pts) {
        code->push_back(op);
        for (const IPoint& p : pts) {
            PutU16(code, uint16_t(int16_t(p.x)));
            PutU16(code, uint16_t(int16_t(p.y)));
        }
    };
    Bounds b;
    bool any = false, open = false;
    IPoint start{}, pen{};
    auto close = [&]() {
        if (open && !(pen == start)) put(kMvecLine, {start});
        open = false;
    };
    for (size_t i = 0; i < g.segments.size(); ++i) {
        const Segment& s = g.segments[i];
        if (s.kind == Segment::kMove) {
            close();
            // A contour without segments draws nothing.
            if (i + 1 >= g.segments.size() || g.segments[i + 1].kind == Segment::kMove) continue;
            start = pen = conv(s.p);
            put(kMvecMove, {start});
            if (!any) {
                code->push_back(kMvecFill);
                code->push_back(1);
            }
            any = open = true;
            b.Add(pen.x, pen.y);
        } else if (s.kind == Segment::kLine) {
            const IPoint p = conv(s.p);
            if (p == pen) continue;
            put(kMvecLine, {p});
            pen = p;
            b.Add(p.x, p.y);
        } else {
            const IPoint c = conv(s.c), p = conv(s.p);
            if (c == pen && p == pen) continue;
            put(kMvecCurve, {c, p});
            AddCurveExtremum(pen.x, c.x, p.x, &b.minX, &b.maxX);
            AddCurveExtremum(pen.y, c.y, p.y, &b.minY, &b.maxY);
            pen = p;
            b.Add(p.x, p.y);
        }
    }
    close();
    code->push_back(kMvecEnd);
    if (b.Empty()) {
        box[0] = box[1] = box[2] = box[3] = 0;
    } else {
        box[0] = Clamp16(std::floor(b.minX));
        box[1] = Clamp16(std::ceil(b.maxX));
        box[2] = Clamp16(std::floor(b.minY));
        box[3] = Clamp16(std::ceil(b.maxY));
    }
}

bool WriteFile(const char* path, const void* bytes, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "ttf2mvec: cannot write \"%s\"\n", path);
        return false;
    }
    const bool ok = std::fwrite(bytes, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "ttf2mvec: writing \"%s\" failed\n", path);
        std::remove(path);
        return false;
    }
    return true;
}

int Convert(const char* fontPath, const char* outPath, const std::set<uint32_t>& codes) {
    std::vector<Glyph> glyphs;
    long unitsPerEm = 0;
    LineMetrics metrics;
    if (!LoadGlyphs(fontPath, codes, &glyphs, &unitsPerEm, &metrics)) return 1;
    if (glyphs.empty() || glyphs.size() > 0xFFFF) {
        std::fprintf(stderr, "ttf2mvec: %zu glyphs; an .mvec font holds 1 to 65535\n", glyphs.size());
        return 1;
    }

    // The largest magnitude anywhere decides the em: the whole design must fit
    // in 16 bits of 1/128 units. A whole number of font units per em keeps the
    // metrics readable.
    double largest = 1;
    for (const Glyph& g : glyphs) {
        largest = std::max(largest, std::fabs(g.advance));
        for (const Segment& s : g.segments) {
            largest = std::max({largest, std::fabs(s.p.x), std::fabs(s.p.y)});
            if (s.kind == Segment::kCurve) largest = std::max({largest, std::fabs(s.c.x), std::fabs(s.c.y)});
        }
    }
    const double em = std::floor(kLimit * double(unitsPerEm) / (kUnitsPerFontUnit * largest));
    if (em < 1) {
        std::fprintf(stderr, "ttf2mvec: the font's coordinates are too large to fit\n");
        return 1;
    }
    const double scale = em * kUnitsPerFontUnit / double(unitsPerEm);  // file units per design unit

    std::vector<unsigned char> out;
    out.insert(out.end(), {'M', 'V', 'C', '4'});
    PutU16(&out, uint32_t(glyphs.size()));
    PutU16(&out, uint32_t(em));  // not read by the engine: the em in font units
    // The line metrics, which the engine reads for a font without 'W' (one
    // for another script): it cannot measure them from its glyphs.
    PutU16(&out, uint16_t(Clamp16(std::lround(std::max(metrics.ascent, 0.0) * scale))));
    PutU16(&out, uint16_t(Clamp16(std::lround(std::max(metrics.descent, 0.0) * scale))));
    const size_t tableAt = out.size();
    out.resize(tableAt + glyphs.size() * kMvecRecordSize);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        std::vector<unsigned char> code;
        int16_t box[4];
        EncodeGlyph(glyphs[i], scale, &code, box);
        std::vector<unsigned char> rec;
        PutU32(&rec, glyphs[i].code);
        for (int16_t v : box) PutU16(&rec, uint16_t(v));
        PutU16(&rec, uint16_t(Clamp16(std::lround(glyphs[i].advance * scale))));
        PutU32(&rec, uint32_t(out.size()));
        std::copy(rec.begin(), rec.end(), out.begin() + long(tableAt + i * kMvecRecordSize));
        out.insert(out.end(), code.begin(), code.end());
    }
    if (out.size() > 0xFFFFFFFFu) return 1;
    if (!WriteFile(outPath, out.data(), out.size())) return 1;
    std::printf("ttf2mvec: %s: %zu glyphs, %zu bytes, em %d\n", outPath, glyphs.size(), out.size(), int(em));
    return 0;
}

int Embed(const char* inPath, const char* outPath) {
    FILE* f = std::fopen(inPath, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "ttf2mvec: cannot open \"%s\"\n", inPath);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk || bytes.empty()) {
        std::fprintf(stderr, "ttf2mvec: cannot read \"%s\"\n", inPath);
        return 1;
    }
    std::string src =
        "// Generated by ttf2mvec --embed; do not edit.\n"
        "#include \"engine/render/builtinfont.h\"\n\n"
        "namespace CV50 {\n\nnamespace {\n\nalignas(4) const unsigned char kBuiltInFont[" +
        std::to_string(bytes.size()) + "] = {\n";
    char item[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(item, sizeof item, "%u,", unsigned(bytes[i]));
        src += item;
        if (i % 24 == 23 || i + 1 == bytes.size()) src += '\n';
    }
    src +=
        "};\n\n}  // namespace\n\n"
        "const unsigned char* GetBuiltInFontData(size_t* size) {\n"
        "    if (size != nullptr) *size = sizeof kBuiltInFont;\n"
        "    return kBuiltInFont;\n}\n\n}  // namespace CV50\n";
    return WriteFile(outPath, src.data(), src.size()) ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ttf2mvec [--codes RANGES] font.ttf out.mvec\n"
                 "       ttf2mvec --embed in.mvec out.cpp\n"
                 "RANGES: comma-separated codes or ranges, e.g. 0x20-0x7E,0xA9\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args(argv + 1, argv + argc);
    if (args.size() == 3 && std::strcmp(args[0], "--embed") == 0) return Embed(args[1], args[2]);
    const char* ranges = kDefaultCodes;
    if (args.size() == 4 && std::strcmp(args[0], "--codes") == 0) {
        ranges = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return Usage();
    std::set<uint32_t> codes;
    if (!ParseCodes(ranges, &codes)) return 2;
    return Convert(args[0], args[1], codes);
}
