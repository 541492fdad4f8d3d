// A screen switch in the bundled game: from the title, set_screen to the room
// through the loading screen, until the room is up and the loading screen has
// gone; then back to the title, and again, several times. On the recording
// device (the null backend: no driver, no driver threads), so the process's
// CPU time (CLOCK_PROCESS_CPUTIME_ID: the main thread, the loader thread that
// reads the pictures, the sound thread) is the program's own. Goal: at most
// 100 ms of CPU per switch to the room. Wall time and frames are reported beside.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/samplegame.h"
#include "framework/actions/actionlist.h"
#include "framework/core/xmlreader.h"

namespace {

using namespace CV50;
using samplegame::ProcessCpuMs;
using samplegame::ScreenUp;

constexpr int kSwitches = 6;
constexpr int kSettleFrames = 10;
constexpr int kGiveUpFrames = 20000;
constexpr double kGoalMs = 100.0;

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TSwitch {
    double cpuMs = 0, wallMs = 0;
    int frames = 0;
};

struct TRun {
    int frames = 0;
    const char* target = nullptr;  // the screen switched to, while under way
    const char* from = "title";
    int settled = 0;
    double cpuStart = 0, wallStart = 0;
    int frameStart = 0;
    std::vector<TSwitch> toRoom;
    bool ended = false;
};
TRun gRun;

// Runs <set_screen screen="name"/> as a screen's action list would.
void SetScreen(const char* name) {
    std::string text = std::string("<l><set_screen screen=\"") + name + "\"/></l>";
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", nullptr, text.data(), text.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    orvel::ActionList::Run(list, orvel::Context(orvel::GetTopLayer(), nullptr));
}

void End() { samplegame::EndOnce(gRun.ended); }

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gRun.frames >= kGiveUpFrames) End();
    if (gRun.ended) return;
    if (gRun.target == nullptr) {
        // Settled on the screen switched from: switch on.
        if (!ScreenUp(gRun.from) || ++gRun.settled < kSettleFrames) return;
        gRun.target = std::strcmp(gRun.from, "title") == 0 ? "room" : "title";
        gRun.cpuStart = ProcessCpuMs();
        gRun.wallStart = WallMs();
        gRun.frameStart = gRun.frames;
        SetScreen(gRun.target);
        return;
    }
    if (!ScreenUp(gRun.target)) return;
    if (std::strcmp(gRun.target, "room") == 0)
        gRun.toRoom.push_back(
            {ProcessCpuMs() - gRun.cpuStart, WallMs() - gRun.wallStart, gRun.frames - gRun.frameStart});
    gRun.from = gRun.target;
    gRun.target = nullptr;
    gRun.settled = 0;
    if (int(gRun.toRoom.size()) >= kSwitches) End();
}

void Draw() { hvgame::OnAppDraw(); }

}  // namespace

int main() {
    samplegame::Play("title", false, &Draw, &Update);
    if (gRun.toRoom.empty()) {
        std::printf("set_screen to the room: the room never came up\n");
        return 1;
    }
    std::printf("set_screen from the title to the room (recording device, fixed step), %zu switches:\n",
                gRun.toRoom.size());
    std::vector<double> cpu;
    for (size_t i = 0; i < gRun.toRoom.size(); ++i) {
        const TSwitch& s = gRun.toRoom[i];
        std::printf("  switch %zu: %.1f ms CPU, %.1f ms wall, %d frames\n", i + 1, s.cpuMs, s.wallMs, s.frames);
        cpu.push_back(s.cpuMs);
    }
    std::sort(cpu.begin(), cpu.end());
    const double median = cpu[cpu.size() / 2];
    std::printf("median %.1f ms CPU (goal at most %.0f ms): %s\n", median, kGoalMs,
                median <= kGoalMs ? "met" : "MISSED");
    return 0;
}
