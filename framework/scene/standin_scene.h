#pragma once
// Stand-ins for scene parts that land later:
// - the game data's colour table (named colours for XmlNode::ReadColor). A name
//   not in the table is entered with colour 0 (transparent black), and 0 is returned;
// - the font cache: GetFont gives an empty reference for every font;
// - the temporary-texture atlas: TempTexture::InvalidateAll only counts its calls,
//   TempTexture::Reset does nothing;
// - pointers, cursors and string sprites as the framework window and tick
//   call them: every pass does nothing, and AcquirePointer answers null (so the window drives no
//   pointer). A cursor's mode name is empty and FindModeSprite finds nothing;
// - attached objects as the reference strings read them (what a sprite's first
//   attachment of a name holds) and a marker's target: kept in tables that
//   BindStandIn* fill and a sprite's destruction empties.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/layerstack.h"

namespace orvel {

CV50::TColor32 GetGameDataColor(const CV50::TString& name);
void SetGameDataColor(const CV50::TString& name, CV50::TColor32 color);
bool HasGameDataColor(const CV50::TString& name);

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

class Sprite;
class SpriteSet;
class ActionList;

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

// Sprite type ids of the kinds the references ask for.
inline constexpr int32_t kFlipbookTypeId = 303;
inline constexpr int32_t kMarkerTypeId = 304;

// The first attachment of that name on the sprite: the sprite it holds (a
// sprite link also gives its layer), the action list of an action-list link,
// the layer of a layer link, the set (and its layer) of a sprite-set link.
Sprite* GetAttachedSprite(const Sprite* host, std::string_view name, Layer** outLayer);
SharedPtr<ActionList> GetAttachedActionList(const Sprite* host, std::string_view name);
Layer* FindBoundLayer(const Sprite* host, std::string_view name);
SpriteSet* FindBoundSpriteSet(const Sprite* host, std::string_view name, Layer** outLayer);
// A marker's target; null for any other sprite.
Sprite* GetMarkerTarget(const Sprite* marker);

// Filling the tables (the bind actions and markers do it once they land).
void BindStandInSprite(Sprite* host, const std::string& name, Layer* layer, Sprite* sprite);
void BindStandInActionList(Sprite* host, const std::string& name, SharedPtr<ActionList> list);
void BindStandInLayer(Sprite* host, const std::string& name, Layer* layer);
void BindStandInSpriteSet(Sprite* host, const std::string& name, Layer* layer, SpriteSet* set);
void SetStandInMarkerTarget(Sprite* marker, Sprite* target);

}  // namespace orvel
