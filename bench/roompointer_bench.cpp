// One accepted pointer move in the real room: the bundled game plays the room
// (its layers, sprites, particles and the pointer's seven recognisers, on the
// null backend), and once it has settled, each update hands the game's event
// hook a run of pointer moves as the platform delivers them: the window
// manager's routing, the framework window, the pointer's hover test and its
// recognisers. The moves go round a circle about the middle of the room in
// steps of about 8 pixels, so every one is taken by the recognisers as well.
// Goal: at most 2 microseconds of this thread's CPU time per move, mean.
//
// Each move is timed alone with this thread's CPU clock, one reading's cost
// taken off; the worst is the slowest single move. The machine may be shared:
// the worst move is noisy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/samplegame.h"
#include "engine/app/platformdata.h"
#include "framework/scene/pointer.h"

namespace {

using namespace CV50;
using samplegame::ThreadCpuMs;

constexpr int kSettleFrames = 30;
constexpr int kTimedFrames = 200;
constexpr int kMovesPerFrame = 100;
constexpr int kGiveUpFrames = 3000;
constexpr int kCircleSteps = 200;
constexpr float kCircleRadius = 250.0f;
constexpr double kGoalUs = 2.0;

struct TRun {
    int frames = 0, upFrames = 0, moves = 0;
    bool ended = false;
    std::vector<double> movesUs;
    uint64_t hoverTests = 0;
};
TRun gRun;

void End() { samplegame::EndOnce(gRun.ended); }

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gRun.frames >= kGiveUpFrames) End();
    if (gRun.ended || !samplegame::ScreenUp("room") || ++gRun.upFrames < kSettleFrames) return;
    static const double readingMs = samplegame::ThreadClockReadingMs();
    orvel::Pointer* pointer = orvel::FindPointer("*");
    const uint64_t hoverBefore = pointer != nullptr ? pointer->GetHoverTestCount() : 0;
    for (int i = 0; i < kMovesPerFrame; ++i) {
        const float angle = 2.0f * kPi * float(gRun.moves++ % kCircleSteps) / float(kCircleSteps);
        EngineEvent event;
        event.type = kEventMouseMove;
        event.x = 512 + int(kCircleRadius * std::cos(angle));
        event.y = 384 + int(kCircleRadius * std::sin(angle));
        event.flags = 0;
        const double start = ThreadCpuMs();
        hvgame::OnAppMessage(&event);
        gRun.movesUs.push_back((ThreadCpuMs() - start - readingMs) * 1000.0);
    }
    if (pointer != nullptr) gRun.hoverTests += pointer->GetHoverTestCount() - hoverBefore;
    if (gRun.upFrames >= kSettleFrames + kTimedFrames) End();
}

void Draw() { hvgame::OnAppDraw(); }

}  // namespace

int main() {
    samplegame::Play("room", false, &Draw, &Update);
    if (gRun.movesUs.empty()) {
        std::printf("the room never came up\n");
        return 1;
    }
    double sum = 0;
    for (double t : gRun.movesUs) sum += t;
    const double mean = sum / double(gRun.movesUs.size());
    const double worst = *std::max_element(gRun.movesUs.begin(), gRun.movesUs.end());
    std::printf(
        "pointer move in the room: %zu moves, mean %.3f us, worst %.1f us, %.2f hover tests a move;"
        " goal mean at most %.1f us: %s\n",
        gRun.movesUs.size(), mean, worst, double(gRun.hoverTests) / double(gRun.movesUs.size()), kGoalUs,
        mean <= kGoalUs ? "met" : "MISSED");
    return 0;
}
