#pragma once
// The sprite base as the framework window uses it so far: a Tracked object (a
// WeakHandle to it reads null once it is gone) with the text-input slots, whose
// destructor fires EventDestroyingSprite. The sprite kinds come with the scene.

#include "framework/core/tracked.h"

namespace orvel {

class Sprite : public Tracked {
public:
    Sprite() = default;
    // Fires EventDestroyingSprite with this sprite (the kinds' state is gone by then).
    ~Sprite() override;

    // Keyboard focus: string sprites take text input; other kinds ignore it.
    virtual void BeginTextInput(bool flag) {}
    virtual void EndTextInput() {}
    virtual void OnChar(char16_t character) {}
};

}  // namespace orvel
