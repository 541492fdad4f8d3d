#pragma once
// Stand-ins for scene parts that land later:
// - the font cache: GetFont gives an empty reference for every font;
// - the temporary-texture atlas: TempTexture::InvalidateAll only counts its calls,
//   TempTexture::Reset does nothing;
// - pointers, cursors and string sprites as the framework window and tick
//   call them: every pass does nothing (a pointer only keeps its last move's
//   position), and AcquirePointer answers null (so the window drives no
//   pointer);
// - the pointer-driven entries of action sets: Sprite::TriggerGesture,
//   Sprite::TriggerPointerEntries and Layer::InstantiateActionSet answer false.

#include <cstdint>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spritedrawdata.h"

namespace orvel {

// One font of one name and size, shared by the text styles that use it.
struct FontEntry {
    CV50::TString name;
    uint32_t size = 0;
};
// The font of that name and size; empty when it cannot be loaded (always, for now).
SharedPtr<FontEntry> GetFont(const CV50::TString& name, uint32_t size);

class TempTexture {
public:
    // Zeroes the 256 slots (framework start-up).
    static void Reset();
    // Forgets every slot's pixels (the device lost them).
    static void InvalidateAll();
    // Calls of InvalidateAll so far.
    static int GetInvalidateCount();
};

void RefreshStringSprites();

class Cursor {
public:
    bool HasPicture() const { return false; }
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
