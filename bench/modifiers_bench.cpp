// Particle modifiers against the emitter they act on: 10,000 styled (kind 1)
// particles updated (no draw) with an attract and a container modifier bound,
// against the same emitter with none bound. Goal: at most 3x its time. Once
// running, the emitter's update allocates no more with the modifiers than
// without them (counted; more fails the run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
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

// Allocations per frame of each run (the sprite's update copies its attached list: not the modifiers').
double g_perFrame[2] = {0.0, 0.0};

void Run(benchmark::State& state, bool modified) {
    Scene scene(modified);
    scene.counting = true;
    g_allocations = 0;
    for (auto _ : state) scene.Frame();
    g_perFrame[modified] = double(g_allocations) / double(state.iterations());
}

void BM_EmitterWithModifiers(benchmark::State& state) { Run(state, true); }
void BM_EmitterAloneBaseline(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_EmitterWithModifiers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmitterAloneBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_perFrame[1] > g_perFrame[0]) {
        std::printf("the modifiers allocated: %.2f allocations a frame against %.2f without them\n", g_perFrame[1],
                    g_perFrame[0]);
        return 1;
    }
    auto m = reporter.times.find("BM_EmitterWithModifiers");
    auto b = reporter.times.find("BM_EmitterAloneBaseline");
    if (m != reporter.times.end() && b != reporter.times.end() && b->second > 0.0) {
        const double ratio = m->second / b->second;
        std::printf("BM_EmitterWithModifiers against BM_EmitterAloneBaseline: %.2fx the time (goal at most 3x) %s\n",
                    ratio, ratio <= 3.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
