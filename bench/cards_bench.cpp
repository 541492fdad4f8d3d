// A card table per frame (GL under SDL's offscreen driver): 20 stacks, each
// showing a face-up card with two attribute displays, drawn through the
// stacks' sprites, against the same 60 quads through SetQuadTexture in the
// same run, with the allocations per frame (the counter allocs_per_frame).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/actions/context.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/scene/layer.h"
#include "framework/scene/static.h"
#include "bench/glbench.h"

namespace {

using namespace CV50;

std::atomic<long> g_allocations{0};

constexpr int kStacks = 20;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("cards", false) { SetSize(kWidth, kHeight, nullptr); }
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// The text is copied to the heap because the returned tree is read after this function ends. The
// block is passed along with the text and is not freed here. No document id is asked for;
// BuildTable releases without one.
orvel::XmlNode* Parse(const std::string& text) {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(buffer, text.data(), text.size());
    return orvel::ParseXmlDocument("bench", buffer, buffer, text.size(), false, nullptr);
}

// The table is built only when the GL base came up. Otherwise the layer stays null, which the
// destructor's delete accepts, and the benchmarks must test ok before drawing.
struct TCardBench : TGlBench {
    BenchLayer* layer = nullptr;
    std::vector<orvel::Sprite*> stackSprites;

    TCardBench() : TGlBench(kWidth, kHeight, 32) {
        if (ok) BuildTable();
    }
    ~TCardBench() {
        delete layer;  // the table goes, and the game with it
    }
    orvel::Sprite* AddStatic(const char* name, int side, orvel::FloatPoint at) {
        auto* sprite = new orvel::sprites::Static(layer, nullptr, nullptr);
        orvel::SpriteImage source;
        source.image = image;
        // Edges are inclusive, so a side of 32 gives 0 to 31.
        source.source = orvel::IntRect{0, side - 1, 0, side - 1};
        sprite->SetImage(source);
        sprite->SetName(name);
        sprite->SetPosition(at);
        layer->AppendSprite(sprite);
        return sprite;
    }
    void BuildTable() {
        layer = new BenchLayer();
        auto* table = new orvel::Sprite();
        table->SetName("table");
        layer->AppendSprite(table);
        // The base and the two displays serve as templates that the XML below finds by name, so
        // they must be in the layer before the game is read. They are hidden because only the
        // copies on the stacks are wanted.
        AddStatic("base", 32, orvel::FloatPoint(16, 16))->SetVisible(false);
        // The displays sit at (+10, -10) and (-10, +10) from the layer's centre (512, 384), the
        // same offsets BM_SameQuads uses around each card.
        AddStatic("sun", 16, orvel::FloatPoint(522, 374))->SetVisible(false);
        AddStatic("moon", 16, orvel::FloatPoint(502, 394))->SetVisible(false);
        orvel::cards::ReadCardAttribute(Parse(R"(<card_attribute name="sun" display="sun"/>)"));
        orvel::cards::ReadCardAttribute(Parse(R"(<card_attribute name="moon" display="moon"/>)"));
        orvel::cards::ReadCardData(Parse(R"(<card_data name="c"><a name="sun"/><a name="moon"/></card_data>)"));
        std::string stacks;
        for (int i = 0; i < kStacks; ++i) {
            const std::string name = std::string("s").append(std::to_string(i));
            auto* sprite = new orvel::Sprite();
            sprite->SetName(name);
            // Five stacks to a row: stack 7 is in column 2 of row 1, at (440, 240).
            sprite->SetPosition(orvel::FloatPoint(40.0f + float(i % 5) * 200.0f, 60.0f + float(i / 5) * 180.0f));
            layer->AppendSprite(sprite);
            stackSprites.push_back(sprite);
            stacks += "<stack sprite=\"" + name + "\"/>";
        }
        orvel::cards::HandleCardGameElement(
            Parse("<card_game table=\"table\" base=\"base\"><stacks>" + stacks + "</stacks></card_game>"), layer);
        // Comes after the last element has been read, as the parsed nodes are not to be used
        // beyond this point.
        orvel::ReleaseXmlDocument();
        orvel::cards::Game* game = orvel::cards::FindGame(table);
        if (game == nullptr) return;
        for (const auto& stack : game->GetStacks()) {
            // Each stack gets its own copy of the base, which is tied to card data "c" before it
            // joins the stack.
            orvel::Sprite* card = game->GetBase()->Clone(layer->GetClock());
            game->AttachCard(card, "c");
            stack->AddCard(card);
        }
    }
    template <typename Draw>
    void Frame(Draw&& draw) {
        // When the target cannot be begun, nothing is drawn and nothing ended; End2d likewise runs
        // only after a successful Begin2d.
        if (!renderer->BeginRenderTarget(target)) return;
        if (renderer->Begin2d()) {
            // Clears the remembered texture, so the first quad of a frame binds its own instead of
            // trusting a binding from earlier.
            orvel::ForgetBoundTexture();
            orvel::SetOrthoProjection(kWidth, kHeight);
            draw();
            renderer->End2d();
        }
        renderer->EndRenderTarget();
        // Waits until GL has finished the drawing, so the cost falls within the frame that caused
        // it.
        glFinish();
    }
};

void BM_CardTable(benchmark::State& state) {
    TCardBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    // One frame is drawn before the count starts, which keeps one-off allocations of the first
    // draw out of the figure.
    b.Frame([&] {
        for (orvel::Sprite* sprite : b.stackSprites) sprite->Draw();
    });
    const long before = g_allocations.load();
    for (auto _ : state) {
        b.Frame([&] {
            // The stack sprites are drawn directly, not through the layer, so the table sprite and
            // the hidden templates cost nothing here.
            for (orvel::Sprite* sprite : b.stackSprites) sprite->Draw();
        });
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kStacks * 3);
}

// The same 60 quads (a card and two displays per stack) through SetQuadTexture.
void BM_SameQuads(benchmark::State& state) {
    // Builds the same table, but uses only its image and the positions of the stack sprites.
    TCardBench b;
    if (!b.ok) return state.SkipWithError("no GL device");
    orvel::SpriteDrawData d;
    d.texture = b.image;
    const long before = g_allocations.load();
    for (auto _ : state) {
        b.Frame([&] {
            for (orvel::Sprite* sprite : b.stackSprites) {
                const orvel::FloatPoint at = sprite->GetPosition();
                d.source = {0, 31, 0, 31};
                d.position = at;
                orvel::SetQuadTexture(d);
                d.source = {0, 15, 0, 15};
                // For the stack at (40, 60) the card is drawn there and the displays at (50, 50)
                // and (30, 70).
                d.position = orvel::FloatPoint(at.x + 10.0f, at.y - 10.0f);
                orvel::SetQuadTexture(d);
                d.position = orvel::FloatPoint(at.x - 10.0f, at.y + 10.0f);
                orvel::SetQuadTexture(d);
            }
        });
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kStacks * 3);
}

}  // namespace

// Wall time is reported because the wait in glFinish may be spent outside this thread's CPU time.
BENCHMARK(BM_CardTable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SameQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Relaxed order is enough: the counter is only a tally and guards no other data.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, which would be mistaken for a failure, so at least one
    // byte is requested.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
