// Parsing a generated 500 KB layer-like file with the framework's reader in
// place (the text copied into a reused buffer each time, as a file request
// delivers it, then parsed and released); "allocs_per_parse" counts the
// allocations of a parse once the first pass has grown the arena.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "framework/core/xmlreader.h"

namespace {

std::atomic<long> g_allocations{0};

// Sprites with attributes, groups of them, comments: about 500 KB.
const std::string& LayerText() {
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<!-- generated layer -->\n<layer name=\"room\" scale=\"1.5\">\n";
        for (int g = 0; s.size() < 500 * 1024; ++g) {
            s += "  <group name=\"g" + std::to_string(g) + "\" visible=\"1\">\n";
            for (int i = 0; i < 8; ++i) {
                s += "    <sprite name=\"s" + std::to_string(g * 8 + i) + "\" x=\"" + std::to_string(i * 37) +
                     "\" y=\"" + std::to_string(g * 11) +
                     "\" image=\"images/props/thing.png\" alpha=\"200\" fade=\"0.25\"/>\n";
            }
            s += "    <!-- actions -->\n    <action_list name=\"click" + std::to_string(g) +
                 "\">\n      <play_sound sound=\"click\" volume=\"80\"/>\n    </action_list>\n  </group>\n";
        }
        s += "</layer>\n";
        return s;
    }();
    return text;
}

void BM_OrvelXmlInPlace(benchmark::State& state) {
    const std::string& text = LayerText();
    std::vector<char> buffer(text.size());
    auto parseOnce = [&] {
        std::copy(text.begin(), text.end(), buffer.begin());
        orvel::XmlNode* root = orvel::ParseXmlDocument("bench", nullptr, buffer.data(), buffer.size());
        if (!root) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
        orvel::ReleaseXmlDocument();
    };
    parseOnce();  // grows the arena
    long before = g_allocations.load();
    for (auto _ : state) parseOnce();
    state.counters["allocs_per_parse"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_OrvelXmlInPlace)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
