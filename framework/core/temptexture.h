#pragma once
// The temporary texture atlas: images the framework computes at run time (text
// of string sprites, sprite glows) packed on shelves into the one lockable
// temporary texture and drawn from it with render mode 4. Users keep a handle,
// (stamp << 16) | slot, which dies when its slot is reallocated, overwritten by
// an overlapping allocation or invalidated (the device lost the pixels); they
// upload again when IsValid fails. Also the reader of the system
// configuration's texture element. Main thread only.

#include <cstdint>

#include "framework/core/spritedrawdata.h"

namespace orvel {

class XmlNode;

class TempTexture {
public:
    static constexpr int kSlotCount = 256;

    // Zeroes the slots and the packing (framework start-up).
    static void Reset();
    // Every slot's pixels are gone (the device was reset): every handle dies.
    static void InvalidateAll();
    // Calls of InvalidateAll so far.
    static int GetInvalidateCount();
    // When the handle is alive: d's source rectangle is its area, d's render
    // mode 4, and true.
    static bool IsValid(uint32_t handle, SpriteDrawData& d);
    // An area of w x h for the handle (its own when it still fits), set into d;
    // border receives the area grown by the one-pixel ring within the texture.
    // 0 (logged) for an empty image or one larger than the texture.
    static uint32_t Allocate(uint32_t handle, SpriteDrawData& d, int32_t w, int32_t h, IntRect* border);
    // Allocates and copies a w x h ARGB image, repeating its edges into the
    // border ring; 0 when the texture cannot be locked or the image not placed.
    static uint32_t UploadArgb(uint32_t handle, SpriteDrawData& d, const uint32_t* pixels, int32_t w, int32_t h);
    // The same for alpha bytes, each pixel white with that alpha.
    static uint32_t UploadAlpha(uint32_t handle, SpriteDrawData& d, const uint8_t* alpha, int32_t w, int32_t h);
};

// The system configuration's texture element: the temporary texture's size
// (1024 x 512 without it), the texture scale and the mask scale (0 without).
void ReadTextureSettings(const XmlNode* sysConfig);

}  // namespace orvel
