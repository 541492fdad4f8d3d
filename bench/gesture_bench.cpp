// A pointer's gesture recognition: 10,000 accepted moves (10 pixels each, on a
// square path) with a press and a release every 100 moves, through a pointer
// holding the seven recognisers, against the same input through a pointer
// built with none, in the same run.
//
// Goal: the recognisers cost at most 1.5x the pointer without them.
#include <benchmark/benchmark.h>

#include "framework/behaviours/gesture.h"
#include "framework/scene/pointer.h"

namespace {

constexpr int kMoves = 10000;

void Drive(orvel::Pointer& pointer) {
    int x = 100, y = 100;
    for (int i = 0; i < kMoves; ++i) {
        // A 40-move square, then round again: every move is 10 pixels, accepted.
        switch ((i / 10) % 4) {
            case 0: x += 10; break;
            case 1: y += 10; break;
            case 2: x -= 10; break;
            default: y -= 10; break;
        }
        pointer.OnMouseMove(x, y);
        if (i % 100 == 0) pointer.OnButtonDown(1);
        if (i % 100 == 50) pointer.OnButtonUp(1);
        if (i % 10 == 0) pointer.Update();
    }
}

void BM_PointerWithRecognisers(benchmark::State& state) {
    orvel::Pointer pointer;
    for (auto _ : state) Drive(pointer);
    state.counters["recognisers"] = double(pointer.GetRecognizers().size());
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_PointerWithRecognisers);

void BM_PointerWithout(benchmark::State& state) {
    orvel::Pointer pointer(false);
    for (auto _ : state) Drive(pointer);
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_PointerWithout);

}  // namespace

BENCHMARK_MAIN();
