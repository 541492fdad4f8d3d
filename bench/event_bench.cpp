// Posting events against firing them: 10,000 posts of a one-word record and
// one ProcessQueue, against 10,000 Event::Fire of the same record to the same
// handler, in the same run.
//
// Once the queues and the argument overflow blocks have grown (the first
// pass), posting allocates nothing (the "allocs_per_post" counter reads 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "framework/core/event.h"

namespace {

std::atomic<long> g_allocations{0};

struct OneWord {
    using Policy = orvel::Dispatcher;
    explicit OneWord(int v) : value(v) {}
    int value;
};

constexpr int kEvents = 10000;
long g_sum = 0;

void OnWord(const OneWord& w) { g_sum += w.value; }

void BM_PostThenProcessQueue(benchmark::State& state) {
    orvel::EventConnection connection(&OnWord);
    orvel::Dispatcher& dispatcher = orvel::Dispatcher::Instance();
    // One pass grows the queues and the overflow blocks of both sides.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kEvents; ++i) orvel::Event<OneWord>::Post(OneWord(i));
        dispatcher.ProcessQueue();
    }
    long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) orvel::Event<OneWord>::Post(OneWord(i));
        dispatcher.ProcessQueue();
    }
    state.counters["allocs_per_post"] =
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * kEvents);
    state.SetItemsProcessed(state.iterations() * kEvents);
    benchmark::DoNotOptimize(g_sum);
}
BENCHMARK(BM_PostThenProcessQueue);

void BM_Fire(benchmark::State& state) {
    orvel::EventConnection connection(&OnWord);
    long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) orvel::Event<OneWord>::Fire(OneWord(i));
    }
    state.counters["allocs_per_fire"] =
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * kEvents);
    state.SetItemsProcessed(state.iterations() * kEvents);
    benchmark::DoNotOptimize(g_sum);
}
BENCHMARK(BM_Fire);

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
