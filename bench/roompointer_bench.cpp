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
TRun g_run;

void End() { samplegame::EndOnce(g_run.ended); }

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (++g_run.frames >= kGiveUpFrames) End();
    if (g_run.ended || !samplegame::ScreenUp("room") || ++g_run.upFrames < kSettleFrames) return;
    static const double readingMs = samplegame::ThreadClockReadingMs();
    orvel::Pointer* pointer = orvel::FindPointer("*");
    const uint64_t hoverBefore = pointer != nullptr ? pointer->GetHoverTestCount() : 0;
    for (int i = 0; i < kMovesPerFrame; ++i) {
        const float angle = 2.0f * kPi * float(g_run.moves++ % kCircleSteps) / float(kCircleSteps);
        EngineEvent event;
        event.type = kEventMouseMove;
        event.x = 512 + int(kCircleRadius * std::cos(angle));
        event.y = 384 + int(kCircleRadius * std::sin(angle));
        event.flags = 0;
        const double start = ThreadCpuMs();
        HvGame::OnAppMessage(&event);
        g_run.movesUs.push_back((ThreadCpuMs() - start - readingMs) * 1000.0);
    }
    if (pointer != nullptr) g_run.hoverTests += pointer->GetHoverTestCount() - hoverBefore;
    if (g_run.upFrames >= kSettleFrames + kTimedFrames) End();
}

void Draw() { HvGame::OnAppDraw(); }

}  // namespace

int main() {
    samplegame::Play("room", false, &Draw, &Update);
    if (g_run.movesUs.empty()) {
        std::printf("the room never came up\n");
        return 1;
    }
    double sum = 0;
    for (double t : g_run.movesUs) sum += t;
    const double mean = sum / double(g_run.movesUs.size());
    const double worst = *std::max_element(g_run.movesUs.begin(), g_run.movesUs.end());
    std::printf(
        "pointer move in the room: %zu moves, mean %.3f us, worst %.1f us, %.2f hover tests a move;"
        " goal mean at most %.1f us: %s\n",
        g_run.movesUs.size(), mean, worst, double(g_run.hoverTests) / double(g_run.movesUs.size()), kGoalUs,
        mean <= kGoalUs ? "met" : "MISSED");
    return 0;
}
