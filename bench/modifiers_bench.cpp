// Particle modifiers on the emitter they act on: 10,000 styled (kind 1)
// particles updated (no draw) with an attract and a container modifier bound,
// and the same emitter with none bound; the "allocs_per_frame" counter gives
// the allocations of the emitter's update once running.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace {
bool g_counting = false;
size_t g_allocations = 0;
}  // namespace

// GCC cannot see that new and delete here pair malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orvel;

uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

class Carrier : public Sprite {
public:
    Carrier() { SetLocalBounds(IntRect{-20, 20, -20, 20}); }
};

// 10,000 particles born over a 600 x 600 square, each with a lifetime of its own (kind 1).
const char* const kDefinition = R"(<e><particles max="10000" type="rectangle" width="300" height="300"/>
<emit speed="20" max_speed="60" max_heading="360"/><lifetime particle="5" max_particle="8"/></e>)";
const char* const kAttract = R"(<attach_modifier intensity="0.5" radius="200"/>)";
const char* const kContainer = R"(<attach_modifier radius="120"><t threshold="1000000"/></attach_modifier>)";

struct Scene {
    explicit Scene(bool modified) {
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        g_now = 1000;
        UpdateFrameDelta();
        SharedPtr<Emitter> definition(new Emitter("bench"));
        definition->Read(Parse(kDefinition));
        emitting.SetPosition(FloatPoint(400.0f, 300.0f));
        modifier.SetPosition(FloatPoint(420.0f, 280.0f));
        AttachEmitterToSprite(definition, nullptr, &emitting, "", "emitter", true, nullptr, 0, 0, "", true, 0.0f);
        if (modified) {
            AttachModifierToSprite(nullptr, &modifier, "attract", "attract", "", Parse(kAttract));
            AttachModifierToSprite(nullptr, &modifier, "container", "container", "", Parse(kContainer));
            BindModifierSprite(&emitting, &modifier, "bound");
        }
        // Past the longest lifetime: every slot has been freed and refilled once.
        for (int i = 0; i < 600; ++i) Frame();
    }
    ~Scene() {
        emitting.DetachByName("emitter");
        while (OpenXmlDocumentCount() > 0) ReleaseXmlDocument();
    }
    // Parsed in place: each scene keeps its own copies of the texts.
    XmlNode* Parse(const char* text) {
        texts.emplace_back(text);
        return ParseXmlDocument("bench", nullptr, texts.back().data(), texts.back().size());
    }
    // Only the emitting sprite's update is counted: the modifiers' passes run inside it.
    void Frame() {
        g_now += 16;
        UpdateFrameDelta();
        modifier.Update();
        g_counting = counting;
        emitting.Update();
        g_counting = false;
    }
    bool counting = false;
    std::list<std::string> texts;
    Carrier emitting;
    Carrier modifier;
};

void Run(benchmark::State& state, bool modified) {
    Scene scene(modified);
    scene.counting = true;
    g_allocations = 0;
    for (auto _ : state) scene.Frame();
    // The sprite's update copies its attached list: that is not the modifiers'.
    state.counters["allocs_per_frame"] = double(g_allocations) / double(state.iterations());
}

void BM_EmitterWithModifiers(benchmark::State& state) { Run(state, true); }
void BM_EmitterAlone(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_EmitterWithModifiers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmitterAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
