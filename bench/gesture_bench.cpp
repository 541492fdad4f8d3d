// A pointer's gesture recognition: 10,000 accepted moves (10 pixels each, on a
// square path) through a pointer holding the seven recognisers, with a press
// and a release every 100 moves (so half the moves drag) and a frame step
// every 10. The time per accepted move counts the presses, releases and frame
// steps in with the moves.
//
// Goal: an accepted move costs at most 1 us; the figure and whether it meets
// the goal are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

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

void BM_AcceptedMoveWithRecognisers(benchmark::State& state) {
    orvel::Pointer pointer;
    for (auto _ : state) Drive(pointer);
    state.counters["recognisers"] = double(pointer.GetRecognizers().size());
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_AcceptedMoveWithRecognisers)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration of the run for main to check.
class MoveReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                iterationSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double iterationSeconds = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MoveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.iterationSeconds > 0.0) {
        const double ns = reporter.iterationSeconds * 1e9 / kMoves;
        std::printf("An accepted move with the seven recognisers: %.0f ns (goal at most 1000 ns) %s\n", ns,
                    ns <= 1000.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
