#pragma once
// Stand-ins for scene parts that land later:
// - pointers and cursors as the framework window and tick call them: every
//   pass does nothing (a pointer only keeps its last move's position), and
//   AcquirePointer answers null (so the window drives no pointer). A cursor's
//   mode name is empty and FindModeSprite finds nothing;
// - the pointer-driven entries of action sets: Sprite::TriggerGesture,
//   Sprite::TriggerPointerEntries and Layer::InstantiateActionSet answer false.
// The font cache, the temporary texture atlas and the string sprites' refresh
// have their own files; their headers come along for the stand-ins' users.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spritedrawdata.h"
#include "framework/scene/stringsprite.h"
#include "framework/scene/temptexture.h"
#include "framework/scene/textstyle.h"

namespace orvel {

class Sprite;

class Cursor {
public:
    bool HasPicture() const { return false; }
    const std::string& GetModeName() const { return modeName_; }
    // The sprite of the cached cursor definition of that name.
    static Sprite* FindModeSprite(std::string_view /*name*/) { return nullptr; }

private:
    std::string modeName_;
};

class Pointer {
public:
    void OnButtonDown(uint32_t button) {}
    void OnButtonUp(uint32_t button) {}
    void OnMouseMove(int32_t x, int32_t y) { position_ = {x, y}; }
    void OnMouseLeave() {}
    Cursor* GetCursor() { return &cursor_; }
    // The position of the last move.
    void CopyPosition(IntPoint* point) const { *point = position_; }

private:
    Cursor cursor_;
    IntPoint position_;
};

// A free pointer of that name; null when the list is full (always, for now).
Pointer* AcquirePointer(const CV50::TString& name, bool flag);
void UpdatePointers();
void UpdateCursors();
void DrawPointerCursors();

}  // namespace orvel
