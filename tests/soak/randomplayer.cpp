/*
 * Plays random mouse, keyboard and window input into the SDL event queue, steered by a seeded
 * generator. The caller passes the current time to Step, which begins a gesture when one is due;
 * BeginGesture picks its kind and plans its inputs as timed closures in planned_, and Step runs
 * those whose time has come. A gesture returns the time of its last input, and the next one starts
 * a random pause after that, so gestures do not overlap. The pointer's place in x_ and y_ is
 * shared by planning and playing. Each gesture is noted as it is planned, for the report that
 * History gives.
 */
#include "tests/soak/randomplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace CV50::soak {
namespace {

// Gestures kept for a failure's report.
constexpr size_t kHistoryLength = 40;
// The pause between two gestures, in milliseconds.
constexpr double kShortestPause = 5;
constexpr double kLongestPause = 2000;

// The window is found through the calling thread's current OpenGL context, so it is null until one
// is current; callers check for that.
SDL_Window* Window() { return SDL_GL_GetCurrentWindow(); }
Uint32 WindowId() { return Window() != nullptr ? SDL_GetWindowID(Window()) : 0; }

// SDL's offscreen driver has no window manager: a minimise is only its events.
bool WindowsAreManaged() {
    // The driver name is null while SDL's video is not initialised, which counts as not managed.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0;
}

void PushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = event;
    SDL_PushEvent(&e);
}

// repeat marks the further key-downs of a held key. The key symbol is looked up from the scancode
// in the current keyboard layout, so the two agree.
void PushKey(bool down, SDL_Scancode scancode, Uint16 mod, bool repeat = false) {
    SDL_Event e{};
    e.key.repeat = repeat ? 1 : 0;
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// The event carries its own copy of the characters, so utf8 need not outlive the call.
void PushTextInput(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowId();
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof(e.text.text));
    SDL_PushEvent(&e);
}

const char* ButtonName(int button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return "left";
        case SDL_BUTTON_RIGHT: return "right";
        default: return "middle";
    }
}

// Typed characters: ASCII, accented Latin, CJK, and one outside the BMP.
const char* const kCharacters[] = {"a",
                                   "b",
                                   "z",
                                   "Q",
                                   "0",
                                   "7",
                                   " ",
                                   ".",
                                   "-",
                                   "_",
                                   "\xc3\xa9",
                                   "\xc3\x9f",
                                   "\xe2\x82\xac",
                                   "\xe6\x97\xa5",
                                   "\xf0\x9f\x98\x80"};

}  // namespace

// All draws come from random_, so adding, removing or reordering one changes everything played
// after it for the same seed.
TRandomPlayer::TRandomPlayer(uint32_t seed) : random_(seed) {}

// Both ends are included, and low must not exceed high.
int TRandomPlayer::Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

double TRandomPlayer::Chance() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

// planned_ is keyed by time, and Step takes inputs from its front.
void TRandomPlayer::Plan(double at, TInput input) { planned_.emplace(at, std::move(input)); }

void TRandomPlayer::Note(double at, const std::string& what) {
    char time[32];
    // Times are in milliseconds and shown in seconds: 12345.6 becomes "12.346 s", padded to line
    // up.
    std::snprintf(time, sizeof(time), "%9.3f s  ", at / 1000.0);
    history_.push_back(time + what);
    if (history_.size() > kHistoryLength) history_.pop_front();
}

std::string TRandomPlayer::History() const {
    std::string text;
    for (const std::string& line : history_) text += line + "\n";
    return text;
}

// Without a window the size is taken as 1024x768. The floor of 1 keeps the range 0 to width - 1
// valid for Uniform.
void TRandomPlayer::WindowSize(int& width, int& height) const {
    width = 1024;
    height = 768;
    if (Window() != nullptr) SDL_GetWindowSize(Window(), &width, &height);
    width = std::max(width, 1);
    height = std::max(height, 1);
}

void TRandomPlayer::RandomPoint(int& x, int& y) {
    // Half of the points fall within 8 pixels of a known target, if there are any. They are not
    // clamped, so a target at the edge can give a point outside the window.
    if (!targets_.empty() && Chance() < 0.5) {
        const auto& target = targets_[size_t(Uniform(0, int(targets_.size()) - 1))];
        x = target.first + Uniform(-8, 8);
        y = target.second + Uniform(-8, 8);
        return;
    }
    int width = 0, height = 0;
    WindowSize(width, height);
    x = Uniform(0, width - 1);
    y = Uniform(0, height - 1);
}

// Catches up with nowMs: the loop goes on until no input and no gesture is due. With the next
// gesture due at 100 and nowMs at 105, a click's press planned for 100 is played in this call,
// while its release, 20 to 150 ms later, waits for a later call.
void TRandomPlayer::Step(double nowMs) {
    for (;;) {
        while (!planned_.empty() && planned_.begin()->first <= nowMs) {
            // Moved out first, because erasing the entry destroys the stored function.
            const TInput input = std::move(planned_.begin()->second);
            planned_.erase(planned_.begin());
            input();
        }
        if (nextGesture_ > nowMs) return;
        const double end = BeginGesture(nextGesture_);
        // Pauses spread evenly over their scale: as many of 5-50 ms as of 0.2-2 s.
        const double pause = std::exp(
            std::uniform_real_distribution<double>(std::log(kShortestPause), std::log(kLongestPause))(random_));
        // The middle of the logarithmic scale is sqrt(5 * 2000) = 100, so about half of the pauses
        // are shorter than 100 ms.
        nextGesture_ = end + pause;
    }
}

// Inputs planned for the previous game are dropped, releases and restores included, so the button
// and minimised states are reset with them. The next gesture is never moved earlier, only up to
// nowMs if it was overdue. The history and the gesture count carry on.
void TRandomPlayer::NewGame(double nowMs) {
    planned_.clear();
    minimised_ = false;
    buttonsDown_ = 0;
    x_ = 0;
    y_ = 0;
    targets_.clear();
    nextGesture_ = std::max(nextGesture_, nowMs);
    Note(nowMs, "the game started again");
}

void TRandomPlayer::PushButton(int x, int y, int button, int clicks, bool down) {
    // The game reads the pointer's place from SDL's mouse state: it goes there first.
    if (Window() != nullptr && (x != x_ || y != y_)) SDL_WarpMouseInWindow(Window(), x, y);
    x_ = x;
    y_ = y;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowId();
    e.button.button = Uint8(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = Uint8(clicks);
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    // buttonsDown_ is a mask in SDL's own form: left is 1, middle 2 and right 4.
    if (down)
        buttonsDown_ |= SDL_BUTTON(button);
    else
        buttonsDown_ &= ~SDL_BUTTON(button);
}

// Nothing is sent yet. Returning the time lets callers add the next delay to it.
double TRandomPlayer::Press(double at, int x, int y, int button, int clicks, bool down) {
    Plan(at, [this, x, y, button, clicks, down] { PushButton(x, y, button, clicks, down); });
    return at;
}

void TRandomPlayer::Minimise() {
    minimised_ = true;
    // With a real window manager SDL reports the change through its own events; pushing them as
    // well would deliver them twice.
    if (WindowsAreManaged() && Window() != nullptr) {
        SDL_MinimizeWindow(Window());
        return;
    }
    PushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
}

// The counterpart of Minimise, with the same choice between the real call and pushed events.
void TRandomPlayer::Restore() {
    minimised_ = false;
    if (WindowsAreManaged() && Window() != nullptr) {
        SDL_RestoreWindow(Window());
        return;
    }
    PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
}

// Plans 2 to 24 steps of 8 to 50 ms each, so a move takes between 16 ms and 1.2 s. button only
// affects the note; a drag plans its press and release itself.
double TRandomPlayer::MovePath(double start, int toX, int toY, int button) {
    // A straight line or a bow, in steps of one to three frames.
    const int steps = Uniform(2, 24);
    const double bow = Chance() < 0.5 ? 0.0 : Uniform(-200, 200);
    double at = start;
    // The start is fixed at planning time, since x_ and y_ change as the steps are played.
    const double fromX = x_, fromY = y_;
    for (int i = 1; i <= steps; ++i) {
        at += Uniform(8, 50);
        const double t = double(i) / steps;
        // The sideways shift is nearly nothing at the ends and equals bow halfway.
        const double side = std::sin(t * 3.14159265) * bow;
        // The floor of 1 avoids dividing by zero when the pointer is already at its goal.
        const double length = std::max(1.0, std::hypot(toX - fromX, toY - fromY));
        // The shift is at right angles to the straight line. From 0,0 to 100,0 with a bow of 50,
        // the halfway point is 50,50.
        const int x = int(fromX + (toX - fromX) * t - (toY - fromY) / length * side);
        const int y = int(fromY + (toY - fromY) * t + (toX - fromX) / length * side);
        Plan(at, [this, x, y] {
            x_ = x;
            y_ = y;
            if (Window() != nullptr) SDL_WarpMouseInWindow(Window(), x, y);
        });
    }
    // Set ahead to the goal while planning; the steps overwrite it with the actual place as they
    // are played.
    x_ = toX;
    y_ = toY;
    Note(start, "move to " + std::to_string(toX) + "," + std::to_string(toY) +
                    (button != 0 ? std::string(" holding ") + ButtonName(button) : ""));
    return at;
}

double TRandomPlayer::Click(double start, int x, int y, int button, int clicks) {
    double at = Press(start, x, y, button, clicks, true);
    at = Press(at + Uniform(20, 150), x, y, button, clicks, false);
    return at;
}

// Returns the time of the key's release. Each key-down is planned on its own, so a held key is
// spread over several calls of Step.
double TRandomPlayer::Key(double start) {
    struct TKey {
        SDL_Scancode scancode;
        const char* text;  // what the key types, or null
    };
    static const TKey kKeys[] = {
        {SDL_SCANCODE_ESCAPE, nullptr}, {SDL_SCANCODE_RETURN, nullptr},
        {SDL_SCANCODE_TAB, nullptr},    {SDL_SCANCODE_BACKSPACE, nullptr},
        {SDL_SCANCODE_LEFT, nullptr},   {SDL_SCANCODE_RIGHT, nullptr},
        {SDL_SCANCODE_SPACE, " "},      {SDL_SCANCODE_A, "a"},
        {SDL_SCANCODE_M, "m"},          {SDL_SCANCODE_Z, "z"},
        {SDL_SCANCODE_1, "1"},          {SDL_SCANCODE_DELETE, nullptr},
    };
    double at = start;
    // Alt+Enter now and then: the full-screen switch.
    if (Chance() < 0.1) {
        Note(start, "Alt+Enter");
        // Alt goes down first and up last, and both Enter events carry the Alt modifier. The whole
        // takes 40 to 240 ms.
        Plan(at, [] { PushKey(true, SDL_SCANCODE_LALT, KMOD_LALT); });
        Plan(at += Uniform(10, 60), [] { PushKey(true, SDL_SCANCODE_RETURN, KMOD_LALT); });
        Plan(at += Uniform(20, 120), [] { PushKey(false, SDL_SCANCODE_RETURN, KMOD_LALT); });
        Plan(at += Uniform(10, 60), [] { PushKey(false, SDL_SCANCODE_LALT, KMOD_NONE); });
        return at;
    }
    const TKey& key = kKeys[size_t(Uniform(0, int(std::size(kKeys)) - 1))];
    // Now and then held down long enough for the keyboard's own repeat.
    const int repeats = Chance() < 0.2 ? Uniform(2, 12) : 1;
    Note(start, std::string("key ") + SDL_GetScancodeName(key.scancode) + " x" + std::to_string(repeats));
    // The first wait is the longer one, like a keyboard's delay before it repeats. Three downs may
    // come at 0, 300 and 335 ms, with the release at 370.
    for (int i = 0; i < repeats; ++i) {
        Plan(at, [key, i] {
            PushKey(true, key.scancode, KMOD_NONE, i > 0);
            // The keyboard's text follows its key down, as SDL delivers it.
            if (key.text != nullptr) PushTextInput(key.text);
        });
        at += i == 0 ? Uniform(250, 500) : Uniform(30, 40);
    }
    Plan(at, [key] { PushKey(false, key.scancode, KMOD_NONE); });
    return at;
}

// The whole string arrives as one text event without key events, much as an input method commits
// it. It takes no time, so the pause counts from start.
double TRandomPlayer::Text(double start) {
    std::string text;
    const int length = Uniform(1, 8);
    for (int i = 0; i < length; ++i) text += kCharacters[size_t(Uniform(0, int(std::size(kCharacters)) - 1))];
    Note(start, "text \"" + text + "\"");
    Plan(start, [text] { PushTextInput(text); });
    return start;
}

// The roll is compared with rising limits, so a kind's share is the distance between two of them:
// 22 in 100 are moves, 22 clicks, 6 double clicks. Changing one limit also changes the share of
// the next kind. The point is drawn before the roll, even for gestures that do not use it.
double TRandomPlayer::BeginGesture(double start) {
    ++gestures_;
    int x = 0, y = 0;
    RandomPoint(x, y);
    const int roll = Uniform(0, 99);
    // The last digit of the roll picks the button: among the clicks, 28 and 38 are right, 29 and
    // 39 middle, the others left.
    const int button = roll % 10 < 8 ? SDL_BUTTON_LEFT : roll % 10 == 8 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
    const std::string where = std::to_string(x) + "," + std::to_string(y);
    if (roll < 22) return MovePath(start, x, y, 0);
    if (roll < 44) {
        Note(start, std::string("click ") + ButtonName(button) + " at " + where);
        return Click(start, x, y, button, 1);
    }
    if (roll < 50) {
        Note(start, "double click at " + where);
        // The second press carries a click count of 2, which is how SDL marks a double click; it
        // follows the first release by 30 to 250 ms.
        const double first = Click(start, x, y, SDL_BUTTON_LEFT, 1);
        return Click(first + Uniform(30, 250), x, y, SDL_BUTTON_LEFT, 2);
    }
    if (roll < 55) {
        Note(start, std::string("hold ") + ButtonName(button) + " at " + where);
        const double down = Press(start, x, y, button, 1, true);
        return Press(down + Uniform(300, 2000), x, y, button, 1, false);
    }
    if (roll < 65) {
        const double down = Press(start, x, y, SDL_BUTTON_LEFT, 1, true);
        int toX = 0, toY = 0;
        RandomPoint(toX, toY);
        Note(start, "drag from " + where);
        const double moved = MovePath(down, toX, toY, SDL_BUTTON_LEFT);
        // The button rests at the goal for up to 300 ms before it is let go.
        return Press(moved + Uniform(0, 300), toX, toY, SDL_BUTTON_LEFT, 1, false);
    }
    if (roll < 69) {
        const int notches = Uniform(-4, 4);
        Note(start, "wheel " + std::to_string(notches) + " at " + where);
        // The pointer is moved first, as no position is set in the wheel event. A notch count of 0
        // is possible and sends an event that scrolls nothing.
        Plan(start, [this, x, y, notches] {
            if (Window() != nullptr) SDL_WarpMouseInWindow(Window(), x, y);
            x_ = x;
            y_ = y;
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = WindowId();
            e.wheel.y = notches;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            SDL_PushEvent(&e);
        });
        return start;
    }
    if (roll < 84) return Key(start);
    if (roll < 92) return Text(start);
    if (roll < 94) {
        // Returning the later time keeps new gestures from starting until the focus is back.
        const double back = start + Uniform(100, 3000);
        Note(start, "focus lost, back after " + std::to_string(int(back - start)) + " ms");
        Plan(start, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); });
        Plan(back, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); });
        return back;
    }
    if (roll < 95) {
        // Out of the window and back in somewhere else.
        const double back = start + Uniform(50, 1500);
        Note(start,
             "pointer out of the window, back in at " + where + " after " + std::to_string(int(back - start)) + " ms");
        Plan(start, [] { PushWindowEvent(SDL_WINDOWEVENT_LEAVE); });
        Plan(back, [this, x, y] {
            PushWindowEvent(SDL_WINDOWEVENT_ENTER);
            x_ = x;
            y_ = y;
            if (Window() != nullptr) SDL_WarpMouseInWindow(Window(), x, y);
        });
        return back;
    }
    if (roll < 98) {
        int width = Uniform(160, 1600), height = Uniform(120, 1200);
        // Three in ten resizes go to 1024x768, the size that WindowSize assumes without a window.
        if (Chance() < 0.3) {
            width = 1024;
            height = 768;
        }
        Note(start, "resize to " + std::to_string(width) + "x" + std::to_string(height));
        Plan(start, [width, height] {
            if (Window() != nullptr) SDL_SetWindowSize(Window(), width, height);
        });
        return start;
    }
    // Rolls 98 and 99 end up here. The restore is the gesture's end, so the next gesture is
    // planned for after it.
    const double back = start + Uniform(100, 2000);
    Note(start, "minimise, restore after " + std::to_string(int(back - start)) + " ms");
    Plan(start, [this] { Minimise(); });
    Plan(back, [this] { Restore(); });
    return back;
}

}  // namespace CV50::soak
