#pragma once
// SDL input events pushed as the desktop delivers them, for tests that play
// the game or the framework window through the platform's event queue.

#include <SDL2/SDL.h>

namespace CV50 {

// A left button press or release at a window pixel.
inline void PushLeftButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// A pointer move to a window pixel, as the desktop queues one: the event
// carries its own position (SDL's cursor state is left where it was).
inline void PushMouseMotion(int x, int y, int dx = 0, int dy = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

// A window event (focus, close, ...) of the one window.
inline void PushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

// A key pressed and released with Alt held, as the keyboard gives it.
inline void PushAltKey(SDL_Scancode scancode, SDL_Keycode sym) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = KMOD_LALT;
        SDL_PushEvent(&e);
    }
}

// Alt+Enter: the full-screen toggle.
inline void PushAltEnter() { PushAltKey(SDL_SCANCODE_RETURN, SDLK_RETURN); }

}  // namespace CV50
