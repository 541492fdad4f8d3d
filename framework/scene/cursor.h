#pragma once
// Cursors: the picture a pointer draws at the mouse and its cursor mode, the
// name that selects which sprites are hit and which action-set entries react.
// Pictures and modes come from cursor files ("cursors/%s.ocu") loaded on
// demand into shared definitions that a cache keeps by name; a cursor can also
// take its picture from a scene sprite, and a sprite can carry a pickup cursor
// shown at the mouse while it is pressed. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framework/core/event.h"
#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class AttachedObject;
class Layer;
class Sprite;

struct CursorDefinition {
    CursorDefinition() = default;
    // Leaves the cache, cancels a pending request, deletes the sprite.
    ~CursorDefinition();
    CursorDefinition(const CursorDefinition&) = delete;
    CursorDefinition& operator=(const CursorDefinition&) = delete;

    // The file step: true while the file or the sprite still loads. A file that
    // cannot be read or parsed leaves a name-only definition.
    bool FileStep();

    std::string name;
    Sprite* sprite = nullptr;  // owned; null for a name-only definition
    IntPoint anchor;
    uint32_t layerWidth = 0;
    uint32_t layerHeight = 0;
    bool loading = false;
    bool fromFile = false;
    FileRequestId request = 0;
};

using CursorDefinitionPtr = SharedPtr<CursorDefinition>;

// The cached definition of that name, or a new file definition whose file is
// requested at once; empty for an empty name.
CursorDefinitionPtr GetCursorDefinition(std::string_view name);
// Keeps a definition alive: locked until shutdown, unlocked until the next
// layer transition.
void CacheCursorDefinition(std::string_view name, bool lock);
// The file step of every cached definition (each tick, from UpdatePointers).
void UpdateCursorDefinitions();
// LoadStep of the locked, then the unlocked cached set (each tick).
void UpdateCursors();
size_t CursorDefinitionCacheSize();

class Cursor {
public:
    Cursor();
    // Removes every pickup entry and releases the slots.
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The file step, then the sprite's; true while anything loads.
    static bool LoadStep(CursorDefinition* definition);
    // The sprite of the cached definition of that name; nothing is loaded.
    static Sprite* FindModeSprite(std::string_view name);

    void SetMode(std::string_view name);
    void SetTempMode(std::string_view name);
    void RestoreMode();
    void ClearModes();
    // A copy of the sprite becomes the mode picture (in the layer's size when asked).
    void SetSprite(Sprite* sprite, Layer* layer, bool takeLayerSize);
    void SetGlow(uint32_t color, const ValueModifier<float>& size);
    void SetPickupCursor(std::string_view name, Sprite* sprite);
    void RemovePickupCursor(Sprite* sprite);
    void OnPress(Sprite* sprite);
    void OnRelease();

    void SetPosition(IntPoint point) {
        visible_ = true;
        position_ = point;
    }
    void HidePosition() { visible_ = false; }
    void CopyPosition(IntPoint& out) const { out = position_; }
    bool IsVisible() const { return visible_; }

    const std::string& GetModeName() const;
    // The position is known and the current picture has a sprite.
    bool HasPicture() const;
    const CursorDefinition* GetPicture() const;
    uint32_t GetGlowColor() const { return glowColor_; }
    float GetGlowStrength() const { return glowStrength_; }

    void Update();
    void Draw();
    // The pickup picture over its sprite, unless that sprite is being picked up
    // (the post-draw callback of the cursor's attached object).
    void DrawPickupOver(Sprite* sprite);
    bool HasPickupCursor(const Sprite* sprite) const { return pickups_.count(const_cast<Sprite*>(sprite)) != 0; }

private:
    // What the pickup hook's detach does.
    void DetachPickup(Sprite* sprite);

    bool visible_ = false;
    IntPoint position_;
    uint32_t glowColor_ = 0;
    float glowStrength_ = 0.0f;
    std::map<Sprite*, CursorDefinitionPtr> pickups_;
    CursorDefinitionPtr pickup_;
    CursorDefinitionPtr tempPicture_;
    CursorDefinitionPtr tempName_;
    CursorDefinitionPtr modePicture_;
    CursorDefinitionPtr modeName_;
    // Hooked into the sprites of the pickup entries (update, post-draw, detach).
    AttachedObject* attached_;
};

}  // namespace orvel
