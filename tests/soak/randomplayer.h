#pragma once
// A player who gives the game random input through SDL's own event queue: the
// pointer moved along paths, clicks, double clicks, holds and drags of its
// buttons, the wheel, keys (letters, Escape, Enter, Tab, Backspace, Alt+Enter,
// held to repeat), typed text, the pointer leaving the window and coming back,
// the window's focus lost and regained, resizes, minimise and restore. A
// gesture begins 5 ms to 2 s (game time) after the last one ended. Everything
// it does follows from its seed and the game times it is stepped at, so a run
// with a fixed step plays the same input again. Main thread only.

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace CV50::soak {

class TRandomPlayer {
public:
    explicit TRandomPlayer(uint32_t seed);

    // Pushes the input due by the game time now (milliseconds since the run began).
    void Step(double nowMs);
    // The game was started again: the input planned for the old window is
    // dropped (nothing is held in the new one); the seed's stream and the game
    // time go on.
    void NewGame(double nowMs);
    // The window is minimised (its picture is not shown).
    bool Minimised() const { return minimised_; }
    // The last gestures begun, one a line with their game time, oldest first.
    std::string History() const;
    // Gestures begun so far.
    int Gestures() const { return gestures_; }
    // Places worth pointing at (the middles of the sprites shown, in window
    // pixels): half the gestures aim at one of them.
    void SetTargets(std::vector<std::pair<int, int>> targets) { targets_ = std::move(targets); }

private:
    using TInput = std::function<void()>;

    // The input at game time at (after what is already planned for that time).
    void Plan(double at, TInput input);
    // Plans a new gesture from game time start; the time its last input goes in.
    double BeginGesture(double start);
    double MovePath(double start, int toX, int toY, int button);
    double Click(double start, int x, int y, int button, int clicks);
    double Press(double at, int x, int y, int button, int clicks, bool down);
    double Key(double start);
    void PushButton(int x, int y, int button, int clicks, bool down);
    void Minimise();
    void Restore();
    double Text(double start);

    int Uniform(int low, int high);
    double Chance();
    void Note(double at, const std::string& what);
    // The window's size in pixels; 1024 x 768 before there is one.
    void WindowSize(int& width, int& height) const;
    void RandomPoint(int& x, int& y);

    std::mt19937 random_;
    std::multimap<double, TInput> planned_;
    double nextGesture_ = 0;
    int x_ = 0, y_ = 0;  // where the pointer was sent last
    bool minimised_ = false;
    int buttonsDown_ = 0;  // SDL button mask of the presses not yet released
    int gestures_ = 0;
    std::deque<std::string> history_;
    std::vector<std::pair<int, int>> targets_;
};

}  // namespace CV50::soak
