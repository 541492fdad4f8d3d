#include "engine/render/minivecdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/builtinfont.h"
#include "engine/render/fontcache.h"
#include "engine/render/minivecfont.h"

namespace CV50 {
namespace {

// Outline byte code, coordinates in font units.
struct Outline {
    std::vector<unsigned char> b;
    Outline& Op(uint8_t code) {
        b.push_back(code);
        return *this;
    }
    Outline& Byte(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Outline& Coord(double v) {
        const int16_t s = int16_t(std::lround(v * 128));
        b.push_back(uint8_t(s & 255));
        b.push_back(uint8_t((s >> 8) & 255));
        return *this;
    }
    Outline& Fill(uint8_t n) { return Op(kMvecFill).Byte(n); }
    Outline& Move(double x, double y) { return Op(kMvecMove).Coord(x).Coord(y); }
    Outline& Line(double x, double y) { return Op(kMvecLine).Coord(x).Coord(y); }
    Outline& Curve(double cx, double cy, double x, double y) {
        return Op(kMvecCurve).Coord(cx).Coord(cy).Coord(x).Coord(y);
    }
    Outline& Rect(double x0, double y0, double x1, double y1) {
        return Move(x0, y0).Line(x1, y0).Line(x1, y1).Line(x0, y1).Line(x0, y0);
    }
    Outline& End() { return Op(kMvecEnd); }
};

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct Canvas {
    std::shared_ptr<TMiniVecPixelBuffer> buffer;
    Canvas(int w, int h, uint32_t fill = 0) : buffer(std::make_shared<TMiniVecPixelBuffer>(w, h, fill)) {}
    uint32_t At(int x, int y) const { return buffer->Get(x, y); }
};

// A fresh rasteriser in copy mode (every line writes its colour), layer 1 opaque red.
std::unique_ptr<THvMiniVecDraw> MakeDraw() {
    auto d = std::make_unique<THvMiniVecDraw>(nullptr);
    d->copyMode = true;
    d->SetLayerColor(1, TColor(1, 0, 0, 1), 1.0f);
    return d;
}

void Draw(THvMiniVecDraw& d, const Outline& o, Canvas& c, int32_t qx, int32_t qy, float ox = 0, float oy = 0) {
    d.Begin(ox, oy, c.buffer);
    d.DrawGlyph(o.b.data(), o.b.size(), qx, qy);
    d.End();
}

// 16 x 16 q units with scale 1: a 4 x 4 pixel square.
Outline Square16() { return Outline().Fill(1).Rect(0, 0, 16, 16).End(); }

TEST(THvMiniVecDrawBegin, SplitsOriginIntoPixelsAndQuarterPhase) {
    struct Case {
        float x;
        int32_t origin, frac;
    } cases[] = {{10.6f, 10, 2}, {-1.3f, -1, -1}, {0.0f, 0, 0}, {3.25f, 3, 1}, {-2.75f, -2, -3}};
    auto d = MakeDraw();
    for (const Case& c : cases) {
        d->Begin(c.x, c.x, nullptr);
        EXPECT_EQ(d->GetOriginX(), c.origin) << c.x;
        EXPECT_EQ(d->GetFracX(), c.frac) << c.x;
        EXPECT_EQ(d->GetOriginY(), c.origin) << c.x;
        EXPECT_EQ(d->GetFracY(), c.frac) << c.x;
    }
}

TEST(THvMiniVecDrawCoverage, LevelsFollowCoveredSamples) {
    // Sample rows are q rows F with y0 < F <= y1 and a span covers its end
    // column: the square lands one sample right and down of its q box.
    auto d = MakeDraw();
    Canvas c(12, 12);
    Draw(*d, Square16(), c, 8, 8);
    struct Case {
        int x, y;
        uint32_t pixel;
    } cases[] = {
        {3, 3, 0xFFFF0000u},  // 16 samples: level 15, full alpha
        {6, 6, 0x0FFF0000u},  // 1 sample: level 0, 1/16 of the alpha
        {2, 2, 0xBFFF0000u},  // 3 rows x 4 columns: level 11
        {7, 7, 0u},           // uncovered: no line
        {1, 3, 0u},
    };
    for (const Case& k : cases) EXPECT_EQ(c.At(k.x, k.y), k.pixel) << k.x << "," << k.y;
}

TEST(THvMiniVecDrawCache, SamePhaseReplaysShiftedByWholePixels) {
    const Outline glyph = Outline().Fill(1).Move(0, 0).Curve(20, -8, 24, 12).Line(2, 18).Line(0, 0).End();
    auto d = MakeDraw();
    Canvas first(40, 40), second(40, 40);
    Draw(*d, glyph, first, 9, 10);
    ASSERT_EQ(d->GetRasterisedCount(), 1);
    Draw(*d, glyph, second, 9 + 4 * 5, 10 + 4 * 3);  // 5 pixels right, 3 down
    EXPECT_EQ(d->GetRasterisedCount(), 1);
    EXPECT_EQ(d->GetCachedGlyphCount(), 1);
    int lit = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(second.At(x + 5, y + 3), first.At(x, y)) << x << "," << y;
            lit += first.At(x, y) != 0;
        }
    }
    EXPECT_GT(lit, 10);

    // Another x phase is another rasterisation and another key.
    Canvas third(40, 40);
    Draw(*d, glyph, third, 11, 10);
    EXPECT_EQ(d->GetRasterisedCount(), 2);
    EXPECT_EQ(d->GetCachedGlyphCount(), 2);

    // A replay takes the slot's current colour.
    d->SetLayerColor(1, TColor(0, 1, 0, 1), 1.0f);
    Canvas green(40, 40);
    Draw(*d, glyph, green, 9, 10);
    EXPECT_EQ(d->GetRasterisedCount(), 2);
    EXPECT_EQ(green.At(8, 8) & 0x00FFFFFFu, first.At(8, 8) == 0 ? 0u : 0x0000FF00u);
}

TEST(THvMiniVecDrawFill, EvenOddHoleUnderStroke) {
    // Outer 64 q square with a 32 q hole, stroked 2 pixels wide in blue.
    const Outline ring = Outline().Fill(1).Rect(0, 0, 64, 64).Rect(16, 16, 48, 48).End();
    auto d = MakeDraw();
    d->SetLayerColor(255, TColor(0, 0, 1, 1), 1.0f);
    d->strokeWidth[0] = 2.0f;
    Canvas c(28, 28);
    Draw(*d, ring, c, 16, 16);  // glyph at pixel 4: outer 4..20, hole 8..16
    EXPECT_EQ(c.At(12, 12), 0u) << "the hole stays empty";
    EXPECT_EQ(c.At(6, 12), kRed) << "the fill lies over the stroke";
    EXPECT_EQ(c.At(3, 12), kBlue) << "stroke outside the outer contour";
    EXPECT_EQ(c.At(9, 12), kBlue) << "stroke inside the hole";
    EXPECT_EQ(c.At(0, 12), 0u);
}

TEST(THvMiniVecDrawFill, LaterGroupsPaintOverEarlierOnes) {
    // Three fill groups (two group opcodes), then group opcodes past the byte
    // range of group ids: each later group paints over the earlier ones.
    Outline o;
    o.Op(kMvecLayerColor).Byte(255).Byte(0).Byte(0);  // layer 1
    o.Op(kMvecLayerColor).Byte(0).Byte(255).Byte(0);  // layer 2
    o.Fill(1).Rect(0, 0, 64, 64);
    o.Op(kMvecNewGroup).Op(kMvecLayerColor).Byte(0).Byte(0).Byte(255);  // base 2, layer 3
    o.Fill(1).Rect(16, 16, 48, 48);
    o.Op(kMvecNewGroup).Fill(251).Rect(24, 24, 40, 40);  // base 3: layer 254
    for (int i = 0; i < 300; ++i) o.Op(kMvecNewGroup);
    o.End();
    auto d = MakeDraw();
    d->SetLayerColor(254, TColor(0, 1, 0, 1), 1.0f);
    Canvas c(20, 20);
    Draw(*d, o, c, 0, 0);
    EXPECT_EQ(c.At(2, 8), kRed);
    EXPECT_EQ(c.At(5, 8), kBlue);
    EXPECT_EQ(c.At(8, 8), kGreen) << "the fourth group is on top";
    EXPECT_EQ(c.At(18, 8), 0u);
}

TEST(THvMiniVecDrawEdges, RestartWithLargerEdgeArrayGivesSameImage) {
    // 150 diamonds: 600 edges, past the 512 the store starts with.
    Outline o;
    o.Fill(1);
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 15; ++i) {
            const double cx = 3 * i + 1.5, cy = 3 * j + 1.5;
            o.Move(cx, cy - 1).Line(cx + 1, cy).Line(cx, cy + 1).Line(cx - 1, cy).Line(cx, cy - 1);
        }
    }
    o.End();
    auto restarted = MakeDraw();
    restarted->scaleX = restarted->scaleY = 8.0f;
    ASSERT_EQ(restarted->GetEdgeCapacity(), 512);
    Canvas a(100, 70);
    Draw(*restarted, o, a, 0, 0);
    EXPECT_EQ(restarted->GetEdgeCapacity(), 1024);

    // The same glyph from a store that is already large enough.
    auto grown = MakeDraw();
    grown->scaleX = grown->scaleY = 8.0f;
    Canvas scratch(100, 70), b(100, 70);
    Draw(*grown, o, scratch, 0, 0);
    grown->ClearCache();
    Draw(*grown, o, b, 0, 0);
    EXPECT_EQ(grown->GetEdgeCapacity(), 1024);
    int lit = 0;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;
            lit += a.At(x, y) == kRed;
        }
    }
    // Every diamond's centre is solid (diamond i at pixels 6i+3).
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 15; ++i) EXPECT_EQ(a.At(6 * i + 3, 6 * j + 3), kRed) << i << "," << j;
}

TEST(THvMiniVecDrawBlend, ModeTable) {
    // A fully covered pixel gets the layer's own alpha: 128.
    const TColor color(200 / 255.0f, 100 / 255.0f, 0, 128 / 255.0f);
    struct Case {
        const char* name;
        bool copy, accumulate;
        float alphaScale;
        uint32_t before, after;
    } cases[] = {
        {"normal over opaque blue", false, false, 1.0f, 0xFF0000FFu, 0xFF64327Fu},
        {"copy", true, false, 1.0f, 0xFF0000FFu, 0x80C86400u},
        {"accumulate onto transparent", false, true, 1.0f, 0x00000000u, 0x80C86400u},
        {"accumulate onto half blue", false, true, 1.0f, 0x800000FFu, 0xFF64327Fu},
        {"accumulate with alpha 0", false, true, 0.0f, 0x123456FFu, 0x123456FFu},
        {"accumulate wins over copy", true, true, 1.0f, 0x00000000u, 0x80C86400u},
    };
    for (const Case& k : cases) {
        auto d = MakeDraw();
        d->copyMode = k.copy;
        d->accumulateMode = k.accumulate;
        d->SetLayerColor(1, color, k.alphaScale);
        Canvas c(12, 12, k.before);
        Draw(*d, Square16(), c, 8, 8);
        EXPECT_EQ(c.At(3, 3), k.after) << k.name;
        EXPECT_EQ(c.At(9, 9), k.before) << k.name;
    }
}

TEST(THvMiniVecDrawBlend, LinesClipToTheTarget) {
    auto d = MakeDraw();
    // Pixels 2..6 of a 5-pixel-wide target: the last column is covered.
    Canvas c(5, 5);
    Draw(*d, Square16(), c, 8, -4);
    EXPECT_EQ(c.At(4, 1), kRed);
    EXPECT_EQ(c.At(3, 0), kRed);

    // A target that cannot be locked receives nothing and nothing breaks.
    Canvas locked(5, 5);
    locked.buffer->failLock = true;
    Draw(*d, Square16(), locked, 8, 8);
    EXPECT_EQ(locked.At(3, 3), 0u);
    EXPECT_FALSE(locked.buffer->IsLocked());
}

TEST(THvMiniVecDrawFaults, DegenerateInputDrawsNothingOrStaysInBounds) {
    struct Case {
        const char* name;
        Outline outline;
        float scaleX, scaleY, stroke, rotSin;
        bool expectSquare;  // the 4 x 4 square at pixels 2..5 is drawn
    };
    const Outline square = Square16();
    Outline zeroLength = Outline().Fill(1).Move(4, 4).Line(4, 4).Rect(0, 0, 16, 16).End();
    Outline unknownOp = Outline().Fill(1).Rect(0, 0, 16, 16).Op(42).Rect(0, 20, 16, 36).End();
    Outline manyLayers;
    for (int i = 0; i < 300; ++i) manyLayers.Op(kMvecLayerColor).Byte(0).Byte(0).Byte(255);
    manyLayers.Op(kMvecNewGroup).Fill(250).Rect(0, 0, 16, 16).End();
    Case cases[] = {
        {"zero x scale", square, 0.0f, 1.0f, 0.0f, 0.0f, false},
        {"zero y scale", square, 1.0f, 0.0f, 2.0f, 0.0f, false},
        {"NaN scale", square, NAN, 1.0f, 0.0f, 0.0f, false},
        {"zero-length stroked segment", zeroLength, 1.0f, 1.0f, 1.0f, 0.0f, true},
        {"unknown opcode ends the glyph", unknownOp, 1.0f, 1.0f, 0.0f, 0.0f, true},
        {"layer indices past 255", manyLayers, 1.0f, 1.0f, 0.0f, 0.0f, true},
        {"huge vertical scale", square, 1.0f, 1.0e7f, 0.0f, 0.0f, false},
        {"rotated far past the row buckets", square, 4000.0f, 1.0f, 0.0f, 1.0f, false},
    };
    for (Case& k : cases) {
        auto d = MakeDraw();
        d->SetLayerColor(255, TColor(0, 0, 1, 1), 1.0f);
        d->scaleX = k.scaleX;
        d->scaleY = k.scaleY;
        d->strokeWidth[0] = k.stroke;
        d->rotSin = k.rotSin;
        d->rotCos = k.rotSin != 0.0f ? 0.0f : 1.0f;
        Canvas c(12, 14);
        Draw(*d, k.outline, c, 8, 8);
        if (k.expectSquare) {
            EXPECT_NE(c.At(3, 3) & 0xFF000000u, 0u) << k.name;
            EXPECT_EQ(c.At(3, 11), 0u) << k.name << ": nothing after the end";
        } else if (k.scaleX == 0.0f || k.scaleY == 0.0f || std::isnan(k.scaleX)) {
            EXPECT_EQ(c.At(3, 3), 0u) << k.name;
        }
    }
    // Layer numbers outside 0..255 are clamped.
    auto d = MakeDraw();
    d->SetLayerColor(400, TColor(0, 1, 0, 1), 1.0f);
    d->SetLayerColor(-3, TColor(0, 1, 0, 1), 1.0f);
    EXPECT_EQ(d->GetRampColor(0, 15), kGreen);
    EXPECT_EQ(d->GetRampColor(9, 99), d->GetRampColor(3, 31));
}

TEST(THvMiniVecDrawFaults, TruncatedOutlineStopsAtItsLimit) {
    const Outline square = Square16();
    // Every prefix, copied to an exact-size buffer, so a read past it is caught.
    for (size_t n = 1; n < square.b.size(); ++n) {
        std::vector<unsigned char> prefix(square.b.begin(), square.b.begin() + n);
        auto d = MakeDraw();
        Canvas c(12, 12);
        d->Begin(0, 0, c.buffer);
        d->DrawGlyph(prefix.data(), prefix.size(), 8, 8);
        d->End();
    }
}

TEST(THvMiniVecDrawCache, BoundEmptiesTheWholeCache) {
    auto d = MakeDraw();
    d->SetCacheBlockLimit(1);
    const Outline a = Square16();
    const Outline b = Outline().Fill(1).Rect(0, 0, 8, 24).End();
    Canvas c1(12, 12), c2(12, 12), c3(12, 12);
    Draw(*d, a, c1, 8, 8);
    Draw(*d, b, c2, 8, 8);  // the bound is reached: everything goes first
    EXPECT_EQ(d->GetCachedGlyphCount(), 1);
    Draw(*d, a, c3, 8, 8);
    EXPECT_EQ(d->GetRasterisedCount(), 3);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(c3.At(x, y), c1.At(x, y));
    EXPECT_EQ(d->GetRunBlockCount(), 1);
}

// A software device: lines light the pixels whose centres they cover, like a
// rasteriser with the diamond rule.
class SoftwareDevice : public TMiniVecDevice {
public:
    bool createFails = false;
    bool drawsNothing = false;
    std::shared_ptr<TMiniVecPixelBuffer> current;
    int fills = 0;

    TMiniVecTargetPtr CreateRenderTarget(int32_t w, int32_t h) override {
        if (createFails) return nullptr;
        return std::make_shared<TMiniVecPixelBuffer>(w, h, 0);
    }
    bool BeginRenderTarget(const TMiniVecTargetPtr& t) override {
        current = std::static_pointer_cast<TMiniVecPixelBuffer>(t);
        return true;
    }
    void EndRenderTarget() override { current.reset(); }
    void FillRect(const TRect& r, uint32_t argb) override {
        ++fills;
        if (!current) return;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) current->Set(x, y, argb);
    }
    void DrawLines(const TMiniVecVertex* v, int32_t count) override {
        if (!current || drawsNothing) return;
        for (int32_t i = 0; i + 1 < count; i += 2) {
            const int row = int(std::floor(v[i].y));
            const uint32_t a = v[i].color >> 24;
            for (int x = int(std::ceil(v[i].x - 0.5f)); x + 0.5f < v[i + 1].x; ++x) {
                const uint32_t d = current->Get(x, row);
                auto ch = [&](int s) { return (((d >> s) & 255) * (255 - a) + ((v[i].color >> s) & 255) * a) / 255; };
                current->Set(x, row, (d & 0xFF000000u) | (ch(16) << 16) | (ch(8) << 8) | ch(0));
            }
        }
    }
};

TEST(THvMiniVecDrawCalibration, OutcomeDependsOnTheDevice) {
    struct Case {
        const char* name;
        bool createFails, drawsNothing;
        float x1, x2, y;
        int batch;
        THvMiniVecDraw::TCalibration result;
    } cases[] = {
        // Sets with a = 3, b = 3..6 and any c pass; the first with passing
        // neighbours on every side it has (a = 3, b = 4, c = 1) sits off every
        // rounding tie and wins over the first passing one (b = 3, c = 0).
        {"centre-sampling lines", false, false, -0.25f, 0.0f, 0.25f, 256, THvMiniVecDraw::TCalibration::kPassed},
        {"no render target", true, false, 0.25f, 0.25f, 0.25f, 256, THvMiniVecDraw::TCalibration::kNoTarget},
        {"lines light nothing", false, true, -0.75f, -0.75f, 0.25f, 64, THvMiniVecDraw::TCalibration::kFallback},
    };
    for (const Case& k : cases) {
        SoftwareDevice device;
        device.createFails = k.createFails;
        device.drawsNothing = k.drawsNothing;
        THvMiniVecDraw d(&device);
        EXPECT_FLOAT_EQ(d.offsetX1, k.x1) << k.name;
        EXPECT_FLOAT_EQ(d.offsetX2, k.x2) << k.name;
        EXPECT_FLOAT_EQ(d.offsetY, k.y) << k.name;
        EXPECT_EQ(d.GetBatchCapacity(), k.batch) << k.name;
        EXPECT_EQ(d.GetCalibrationResult(), k.result) << k.name;
        if (k.result == THvMiniVecDraw::TCalibration::kFallback) {
            EXPECT_EQ(d.GetCalibrationBlankCount(), 128) << k.name;
        }
        if (k.result == THvMiniVecDraw::TCalibration::kPassed) {
            EXPECT_GT(d.GetCalibrationPassCount(), 0) << k.name;
        }
    }
}

TEST(THvMiniVecDrawFont, BuiltInGlyphsFillTheirBounds) {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    TMiniVecFont font(data, size);
    const int32_t o = font.FindGlyph('o');
    ASSERT_GE(o, 0);
    auto d = MakeDraw();
    // 32 pixels of line content.
    d->scaleX = d->scaleY = 4.0f * 32.0f / (font.GetAscent() + font.GetDescent());
    Canvas c(64, 64);
    d->Begin(8, 48, c.buffer);
    d->DrawGlyph(font, o, 0, 0);
    d->End();
    const float left = font.GetLeft(o) * d->scaleX / 4, right = font.GetRight(o) * d->scaleX / 4;
    const float top = font.GetTop(o) * d->scaleY / 4, bottom = font.GetBottom(o) * d->scaleY / 4;
    const int cx = 8 + int((left + right) / 2), cy = 48 + int((top + bottom) / 2);
    EXPECT_EQ(c.At(cx, cy), 0u) << "the counter of the o is a hole";
    EXPECT_EQ(c.At(8 + int(left) + 1, cy), kRed) << "its left stem is solid";
    EXPECT_EQ(c.At(8 + int(right) + 3, cy), 0u);
}

// The cache knows glyphs by outline address: a font the font cache lets go of
// may be followed by another at the same address, whose glyphs must not be
// replayed from the old ones.
TEST(THvMiniVecDrawCache, EveryFontTheFontCacheDropsEmptiesIt) {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    const std::vector<unsigned char> bytes(data, data + size);
    THvMiniVecDraw* d = GetMiniVecDraw();
    d->ClearCache();
    TFontCache fonts;
    auto drawOne = [&] {
        TMiniVecFont* font = fonts.GetFont(TString("face"));
        ASSERT_NE(font, nullptr);
        Canvas c(32, 32);
        d->Begin(4, 24, c.buffer);
        d->DrawGlyph(*font, font->FindGlyph('a'), 0, 0);
        d->End();
        EXPECT_EQ(d->GetCachedGlyphCount(), 1);
    };
    fonts.AddFont(TString("face"), bytes);
    drawOne();
    fonts.AddFont(TString("other"), bytes);  // drops nothing
    EXPECT_EQ(d->GetCachedGlyphCount(), 1);
    fonts.AddFont(TString("face"), bytes);  // replaces
    EXPECT_EQ(d->GetCachedGlyphCount(), 0);
    drawOne();
    fonts.Clear();
    EXPECT_EQ(d->GetCachedGlyphCount(), 0);
    DestroyMiniVecDraw();
}

}  // namespace
}  // namespace CV50
