// Each sample screen of the bundled game, and the room grown to ten times its
// sprites and to ten times its particles (bench/grownroom.h), played for a
// fixed number of frames with the fixed step under a stream of pointer input,
// on the recording device (the null backend, no driver at all) and on GL
// (SDL's offscreen driver): the program's own CPU time per frame, mean and
// worst. Goal: at most 0.5 ms per frame on every screen on GL (a 60 Hz frame
// is 16.7 ms).
//
// The input: every frame eight pointer moves around a circle about the middle
// of the screen, and every 30 frames a click (press, release) in the bottom
// left corner. On GL they go in as SDL events, each move with its own
// position, and reach the game through the platform's pump; on the null
// backend through its message queue.
//
// How the time is taken: the game runs in this process through EngineMain
// with the game's real hooks, the start screen put in place of the intro in a
// copy of gamedata.ols. A frame's time is this thread's CPU time
// (CLOCK_THREAD_CPUTIME_ID) from the end of one draw hook to the end of the
// next: the swap and the event pump, the game's update with the input's
// delivery, the sound manager's step, the game's draw. Mesa's rasterisers run
// on threads of their own and never count; what the driver does on this
// thread happens inside its draw, clear, texture and swap calls (vertex
// processing, state checks, uploads, the copy of the frame): this program
// defines those few functions itself, so the engine's calls land here, passes
// each on to the real one (found with dlsym's RTLD_NEXT) and takes the time
// spent inside off the frame's, with the cost of the clock readings around
// it. The state calls each draw makes (bindings, pointers, blend and texture
// stage settings) are left in: wrapping them all would cost more clock
// readings than they take.
//
// Beside them, "other threads": the CPU time per frame of the program's other
// threads on the recording device (the sound mixer, the loader), taken as the
// process's CPU time less this thread's over the timed frames; on GL the
// driver's threads would be in it.
//
// The machine may be shared: the figures are noisy, the worst frames most.
// Arguments: screen names to play (all of them without; "room+sprites" and
// "room+particles" are the grown rooms).
#include <GL/gl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/samplegame.h"
#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "tests/sdlevents.h"

namespace {

using namespace CV50;
using samplegame::ProcessCpuMs;
using samplegame::ScreenUp;
using samplegame::ThreadCpuMs;

const char* const kScreens[] = {"intro",  "title", "profiles", "room",  "ending", "arcade",       "cards",
                                "lights", "pipes", "radar",    "sides", "towers", "room+sprites", "room+particles"};

// The input stream (see the top).
constexpr int kMovesPerFrame = 8;
constexpr int kClickEvery = 30;
constexpr int kCircleSteps = 240;  // moves around the circle: about 6.5 pixels each
constexpr float kCircleRadius = 250.0f;
constexpr int kClickX = 12, kClickY = 756;

// Frames drawn once the screen is up before timing starts, frames timed, and
// the most frames to wait for the screen.
constexpr int kSettleFrames = 30;
constexpr int kTimedFrames = 300;
constexpr int kGiveUpFrames = 3000;
constexpr double kGoalMs = 0.5;

// This thread's CPU time spent inside the driver's heavy calls, and their count.
double gDriverMs = 0;
int gDriverCalls = 0;

const double kClockReadingMs = samplegame::ThreadClockReadingMs();

// The driver's own function of that name.
template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs a call into the driver, its time counted as the driver's.
template <typename Call>
void InDriver(Call call) {
    const double start = ThreadCpuMs();
    call();
    gDriverMs += ThreadCpuMs() - start;
    ++gDriverCalls;
}

}  // namespace

extern "C" {
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto real = Real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    InDriver([&] { real(mode, first, count); });
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static const auto real = Real<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    InDriver([&] { real(mode, count, type, indices); });
}
void glClear(GLbitfield mask) {
    static const auto real = Real<void (*)(GLbitfield)>("glClear");
    InDriver([&] { real(mask); });
}
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    static const auto real =
        Real<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    InDriver([&] { real(target, level, internal, width, height, border, format, type, pixels); });
}
void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* pixels) {
    static const auto real =
        Real<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>("glTexSubImage2D");
    InDriver([&] { real(target, level, x, y, width, height, format, type, pixels); });
}
void glFlush() {
    static const auto real = Real<void (*)()>("glFlush");
    InDriver([&] { real(); });
}
void glFinish() {
    static const auto real = Real<void (*)()>("glFinish");
    InDriver([&] { real(); });
}
void SDL_GL_SwapWindow(SDL_Window* window) {
    static const auto real = Real<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    InDriver([&] { real(window); });
}
}

namespace {

// One run of one screen; the hooks fill it.
struct TRun {
    const char* screen = nullptr;
    bool gl = false;
    int frames = 0;    // updates since the start
    int upFrames = 0;  // frames drawn with the screen up
    bool ended = false;
    bool left = false;            // the screen went away while timed
    double frameStart = 0;        // this thread's CPU time at the end of the last draw
    int inputFrames = 0;          // frames of input pushed
    std::vector<double> timesMs;  // one per timed frame
    // The CPU time of the whole process and of this thread over the timed frames.
    double processMs = 0, threadMs = 0;
};
TRun gRun;

void End() { samplegame::EndOnce(gRun.ended); }

// One frame's input, pushed for the next frame's pump to take in.
void PushInput() {
    TPlatform* platform = GetApplication() != nullptr ? GetApplication()->GetPlatform() : nullptr;
    if (platform == nullptr) return;
    auto* null = dynamic_cast<sys::TNullBackend*>(platform->Backend());
    const int frame = gRun.inputFrames++;
    for (int i = 0; i < kMovesPerFrame; ++i) {
        const float angle = 2.0f * kPi * float((frame * kMovesPerFrame + i) % kCircleSteps) / float(kCircleSteps);
        const int x = 512 + int(kCircleRadius * std::cos(angle));
        const int y = 384 + int(kCircleRadius * std::sin(angle));
        if (null != nullptr) {
            null->SetCursor(x, y);
            null->QueueMouse(sys::kMsgMouseMove, x, y);
        } else {
            PushMouseMotion(x, y);
        }
    }
    if (frame % kClickEvery != 0) return;
    // A press and release where the cursor is: put there first.
    if (null != nullptr) {
        null->SetCursor(kClickX, kClickY);
        null->QueueMouse(sys::kMsgLButtonDown, kClickX, kClickY);
        null->QueueMouse(sys::kMsgLButtonUp, kClickX, kClickY);
    } else {
        platform->Backend()->WarpCursor(kClickX, kClickY);
        PushLeftButton(true, kClickX, kClickY);
        PushLeftButton(false, kClickX, kClickY);
    }
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gRun.frames >= kGiveUpFrames) End();
}

void Draw() {
    hvgame::OnAppDraw();
    const double end = ThreadCpuMs();
    const double start = gRun.frameStart;
    const double driverMs = gDriverMs + gDriverCalls * kClockReadingMs;
    gDriverMs = 0;
    gDriverCalls = 0;
    if (gRun.ended) return;
    const bool up = ScreenUp(gRun.screen);
    if (gRun.upFrames == 0 && !up) return;
    ++gRun.upFrames;
    // The input starts as the screen settles: its first moves go through every hover and recogniser.
    PushInput();
    // The reading is the last thing of the frame (after the input pushed for the next one).
    gRun.frameStart = ThreadCpuMs();
    if (gRun.upFrames < kSettleFrames) return;
    if (gRun.upFrames == kSettleFrames) {
        gRun.processMs = -ProcessCpuMs();
        gRun.threadMs = -ThreadCpuMs();
        return;
    }
    if (!up) gRun.left = true;
    gRun.timesMs.push_back(end - start - driverMs);
    if (int(gRun.timesMs.size()) < kTimedFrames) return;
    gRun.processMs += ProcessCpuMs();
    gRun.threadMs += ThreadCpuMs();
    End();
}

// Plays the screen ("room+sprites" and "room+particles" the grown rooms);
// false when the game did not start.
bool Play(const char* screen, bool gl) {
    gRun = TRun();
    std::optional<grownroom::TGrowth> growth;
    if (std::string(screen) == "room+sprites") growth = grownroom::TGrowth::kSprites;
    if (std::string(screen) == "room+particles") growth = grownroom::TGrowth::kParticles;
    gRun.screen = growth ? "room" : screen;
    gRun.gl = gl;
    return samplegame::Play(gRun.screen, gl, &Draw, &Update, growth) == 0 || !gRun.timesMs.empty();
}

struct TFigures {
    double meanMs = -1, maxMs = -1;
    double otherThreadsMs = -1;  // per frame
    std::string note;
};

TFigures Measure(const char* screen, bool gl) {
    TFigures f;
    if (!Play(screen, gl)) f.note = "did not start";
    if (gRun.timesMs.empty()) {
        if (f.note.empty()) f.note = "never came up";
        return f;
    }
    double sum = 0;
    for (double t : gRun.timesMs) sum += t;
    f.meanMs = sum / double(gRun.timesMs.size());
    f.maxMs = *std::max_element(gRun.timesMs.begin(), gRun.timesMs.end());
    if (int(gRun.timesMs.size()) == kTimedFrames)
        f.otherThreadsMs = std::max(0.0, gRun.processMs - gRun.threadMs) / kTimedFrames;
    if (int(gRun.timesMs.size()) < kTimedFrames) f.note = "only " + std::to_string(gRun.timesMs.size()) + " frames";
    if (gRun.left) f.note += (f.note.empty() ? "" : ", ") + std::string("left the screen");
    return f;
}

std::string Cell(const TFigures& f) {
    if (f.meanMs < 0) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (max %.2f)", f.meanMs, f.maxMs);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> screens;
    for (int i = 1; i < argc; ++i) screens.push_back(argv[i]);
    if (screens.empty()) screens.assign(std::begin(kScreens), std::end(kScreens));

    std::printf(
        "CPU ms per frame (pump, update and draw, this thread, driver taken off), %d frames with %d pointer"
        " moves each and a click every %d, fixed step; goal at most %.1f ms\n",
        kTimedFrames, kMovesPerFrame, kClickEvery, kGoalMs);
    std::printf("%-10s %-22s %-22s %-14s %s\n", "screen", "recording device", "GL (offscreen)", "other threads",
                "goal");
    bool allMet = true;
    for (const char* screen : screens) {
        const TFigures recording = Measure(screen, false);
        const TFigures gl = Measure(screen, true);
        const bool met = gl.meanMs >= 0 && gl.meanMs <= kGoalMs;  // the goal is GL's
        allMet = allMet && met;
        std::string notes;
        if (!recording.note.empty()) notes += " recording: " + recording.note;
        if (!gl.note.empty()) notes += " GL: " + gl.note;
        char others[32] = "-";
        if (recording.otherThreadsMs >= 0) std::snprintf(others, sizeof others, "%.3f", recording.otherThreadsMs);
        std::printf("%-10s %-22s %-22s %-14s %s%s\n", screen, Cell(recording).c_str(), Cell(gl).c_str(), others,
                    met ? "met" : "MISSED", notes.c_str());
        std::fflush(stdout);
    }
    std::printf("every screen within %.1f ms: %s\n", kGoalMs, allMet ? "yes" : "no");
    return 0;
}
