// Rich text and the glyph rasteriser: a 2,000-character paragraph laid out
// and drawn with a warm glyph cache (goal: under 1 ms of engine time), and
// 1,000 distinct glyphs rasterised from a cold cache (glyphs per second).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/render/builtinfont.h"
#include "engine/render/fontcache.h"
#include "engine/render/minivecdraw.h"
#include "engine/render/minivecfont.h"
#include "engine/render/textgraphic.h"

using namespace CV50;

namespace {

std::string Paragraph() {
    static const char* words[] = {"render", "the",   "<b>quick</b>",
                                  "glyph",  "cache", "of",
                                  "vector", "fonts", "<font color=\"FF8000\">warm</font>",
                                  "text",   "wraps", "at",
                                  "the",    "edge"};
    std::string s;
    for (size_t i = 0; s.size() < 2000; ++i) {
        s += words[i % (sizeof(words) / sizeof(words[0]))];
        s += ' ';
    }
    s.resize(2000);
    return s;
}

void BM_ParagraphLayoutAndDrawWarm(benchmark::State& state) {
    const bool intoTexture = state.range(0) != 0;
    TTextGraphic g(Paragraph().c_str(), 600, 2000, 0, "", 16, TColor(1, 1, 1, 1));
    auto target = intoTexture ? std::make_shared<TMiniVecPixelBuffer>(640, 1400) : nullptr;
    g.Draw(TVec2(10, 10), -1, 1.0f, 1.0f, true, target);  // warms the glyph cache
    for (auto _ : state) {
        g.Layout();
        g.Draw(TVec2(10, 10), -1, 1.0f, 1.0f, true, target);
    }
    state.SetLabel(intoTexture ? "software blend" : "lines to the device");
    state.counters["lines"] = g.GetLineCount();
}
BENCHMARK(BM_ParagraphLayoutAndDrawWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DistinctGlyphsCold(benchmark::State& state) {
    size_t size = 0;
    const unsigned char* data = GetBuiltInFontData(&size);
    TMiniVecFont font(data, size);
    THvMiniVecDraw draw(nullptr);
    const int32_t n = font.GetGlyphCount();
    for (auto _ : state) {
        draw.ClearCache();
        draw.Begin(100, 100, nullptr);
        for (int i = 0; i < 1000; ++i) {
            const float scale = 0.3f + 0.05f * float(i / n);  // distinct keys past the glyph count
            draw.scaleX = draw.scaleY = scale;
            draw.DrawGlyph(font, i % n, 0, 0);
        }
        draw.End();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DistinctGlyphsCold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
