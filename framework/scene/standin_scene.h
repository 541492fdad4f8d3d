#pragma once
// Stand-ins for scene parts that land later:
// - pointers and cursors as the framework window and tick call them: every
//   pass does nothing, and AcquirePointer answers null (so the window drives no
//   pointer);
// - the pointer-driven entries of action sets: Sprite::TriggerGesture,
//   Sprite::TriggerPointerEntries and Layer::InstantiateActionSet answer false.
// The font cache, the temporary texture atlas and the string sprites' refresh
// have their own files; their headers come along for the stand-ins' users.

#include <cstdint>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "framework/scene/temptexture.h"
#include "framework/scene/textstyle.h"

namespace orvel {

class Cursor {
public:
    bool HasPicture() const { return false; }
};

class Pointer {
public:
    void OnButtonDown(uint32_t button) {}
    void OnButtonUp(uint32_t button) {}
    void OnMouseMove(int32_t x, int32_t y) {}
    void OnMouseLeave() {}
    Cursor* GetCursor() { return &cursor_; }

private:
    Cursor cursor_;
};

// A free pointer of that name; null when the list is full (always, for now).
Pointer* AcquirePointer(const CV50::TString& name, bool flag);
void UpdatePointers();
void UpdateCursors();
void DrawPointerCursors();

}  // namespace orvel
