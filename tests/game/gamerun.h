#pragma once
// The moves every end-to-end run of the bundled game repeats on its way from
// the start to the room: the intro's continue button once its text is typed
// (the intro is bypassed once a player has played), and the profiles screen's
// Play after the title's play button. Clicks go in through SDL as a player's
// would: the cursor warped onto the sprite's middle, then the left button
// pressed and released two frames apart. Call a walk's step once per update.

#include <SDL2/SDL.h>

#include <string>

#include "engine/app/application.h"
#include "framework/core/orvelwindow.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace CV50::gamerun {

// 800 x 600 layer units to display pixels of the 1024 x 768 display.
inline int ToDisplay(float layerUnits) { return int((layerUnits + 0.5f) * 1.28f); }

// The named screen once it has loaded.
inline orvel::Layer* LoadedScreen(const char* name) {
    orvel::Layer* layer = orvel::FindLayer(name);
    return layer != nullptr && !layer->IsLoading() ? layer : nullptr;
}

inline void WarpTo(int x, int y) {
    if (TPlatform* platform = GetApplication()->GetPlatform()) platform->Backend()->WarpCursor(x, y);
}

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

// Typed text, as SDL delivers it from the keyboard.
inline void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

// A click on a shown sprite of a loaded screen, spread over five steps.
class TSpriteClick {
public:
    // Waits until the sprite is shown and enabled, then clicks its middle;
    // true on the step that released the button.
    bool Step(const char* screen, const char* sprite) {
        orvel::Layer* layer = LoadedScreen(screen);
        orvel::Sprite* target = layer != nullptr ? layer->FindSprite(sprite) : nullptr;
        if (since_ < 0) {
            if (target == nullptr || !target->IsVisible() || !target->IsEnabled()) return false;
            orvel::IntRect bounds;
            target->GetWorldBounds(bounds);
            // Through the display's own fit of the layer: a full-screen run may letterbox it.
            const orvel::FloatPoint scale = layer->GetLayerPerDisplay();
            int32_t originX = 0, originY = 0;
            orvel::GetDisplayOrigin(&originX, &originY);
            x_ = originX + int((float(bounds.left + bounds.right) / 2 + 0.5f) / scale.x);
            y_ = originY + int((float(bounds.top + bounds.bottom) / 2 + 0.5f) / scale.y);
            since_ = 0;
        }
        const int since = since_++;
        if (since == 0) WarpTo(x_, y_);
        if (since == 2) PushLeftButton(true, x_, y_);
        if (since == 4) {
            PushLeftButton(false, x_, y_);
            since_ = -1;
            return true;
        }
        return false;
    }

private:
    int since_ = -1;
    int x_ = 0, y_ = 0;
};

// From the start to the title, then from the profiles screen to the room.
class TGameWalk {
public:
    // True once the title has loaded; until then the intro's continue is
    // clicked as soon as it shows.
    bool ThroughIntro() {
        if (LoadedScreen("title") != nullptr) return true;
        if (!introDone_ && click_.Step("intro", "continue")) introDone_ = true;
        return false;
    }
    // After the title's play: true once the room has loaded; until then the
    // profiles screen's Play is clicked once it has loaded.
    bool ThroughProfiles() {
        if (LoadedScreen("room") != nullptr) return true;
        if (!profilesDone_ && click_.Step("profiles", "play")) profilesDone_ = true;
        return false;
    }

private:
    TSpriteClick click_;
    bool introDone_ = false;
    bool profilesDone_ = false;
};

}  // namespace CV50::gamerun
