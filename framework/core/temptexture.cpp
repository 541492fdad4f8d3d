/*
 * Packs run-time images into one shared texture and hands out handles that stop matching once
 * their pixels are lost. An upload goes through Allocate, which reuses the handle's slot or places
 * a new rectangle at the shelf cursor, then copies the pixels and repeats their edges into the
 * border. The slot table, the cursor and the next-slot index are shared by all users, so one
 * upload can end another's handle. Users therefore check IsValid before drawing and upload again
 * when it fails.
 */
#include "framework/core/temptexture.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/log.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

struct Slot {
    uint16_t stamp = 0;  // bit 0: pixels valid; the rest a generation
    IntRect area;
    IntRect capacity;
    IntRect border;
};

Slot gSlots[TempTexture::kSlotCount];
// right: where the next image starts; top: the shelf's top; bottom: its lowest row.
IntRect gCursor;
int gNextSlot = 0;
int gInvalidateCount = 0;

void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) { ReadTextureSettings(args.sysConfig); }
EventConnection gReadTextureSettings(&OnLoadSysConfig);

Slot* LiveSlot(uint32_t handle) {
    // Stamps given out are odd, so at least 1, which puts real handles at 0x10000 or above; 0
    // means no handle.
    if (handle < 0x10000u) return nullptr;
    Slot& slot = gSlots[handle & 0xFF];
    if ((handle & 0xFF00u) != 0 || slot.stamp != (handle >> 16)) return nullptr;
    return &slot;
}

// Edges are inclusive, so rectangles sharing one row or column count as overlapping.
bool Overlap(const IntRect& a, const IntRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Copies the area's edge rows and columns into the parts of the border ring
// the texture has, so filtered sampling at the edge never reads a neighbour.
void FillBorder(uint32_t* pixels, size_t pitch, const IntRect& a, const IntRect& b) {
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return pixels[size_t(y) * pitch + size_t(x)]; };
    if (b.top < a.top) std::copy(&at(a.left, a.top), &at(a.left, a.top) + a.Width() + 1, &at(a.left, b.top));
    if (b.bottom > a.bottom)
        std::copy(&at(a.left, a.bottom), &at(a.left, a.bottom) + a.Width() + 1, &at(a.left, b.bottom));
    // Runs over the border's full height after the rows above are filled, so the corners are
    // copied from those rows.
    for (int32_t y = b.top; y <= b.bottom; ++y) {
        if (b.left < a.left) at(b.left, y) = at(a.left, y);
        if (b.right > a.right) at(b.right, y) = at(a.right, y);
    }
}

}  // namespace

// Generations restart at 0 too, so a handle kept from before could match a new image;
// InvalidateAll keeps them.
void TempTexture::Reset() {
    std::fill(std::begin(gSlots), std::end(gSlots), Slot());
    gCursor = IntRect();
    gNextSlot = 0;
}

void TempTexture::InvalidateAll() {
    for (Slot& slot : gSlots) slot.stamp = uint16_t(slot.stamp & ~1u);
    gCursor = IntRect();
    ++gInvalidateCount;
}

int TempTexture::GetInvalidateCount() { return gInvalidateCount; }

bool TempTexture::IsValid(uint32_t handle, SpriteDrawData& d) {
    const Slot* slot = LiveSlot(handle);
    if (slot == nullptr) return false;
    d.source = slot->area;
    d.renderMode = kRenderTempSlot;
    return true;
}

uint32_t TempTexture::Allocate(uint32_t handle, SpriteDrawData& d, int32_t w, int32_t h, IntRect* border) {
    const int32_t texW = int32_t(GetTempTextureWidth()), texH = int32_t(GetTempTextureHeight());
    // The shelf packing places only images that fit the texture; a larger one would be written past it.
    if (w <= 0 || h <= 0 || w > texW || h > texH) {
        DebugLog(
            FormatArgs("Warning: no room for an image of %d x %d in the temporary texture %d x %d", w, h, texW, texH));
        return 0;
    }
    // An image that fits the slot's original rectangle keeps its handle and place. Width() is one
    // less than the pixel count: a 100-wide slot has Width() 99 and takes 60 now and 100 again
    // later.
    if (Slot* slot = LiveSlot(handle)) {
        if (slot->capacity.Width() >= w - 1 && slot->capacity.Height() >= h - 1) {
            slot->area = IntRect{slot->capacity.left, slot->capacity.left + w - 1, slot->capacity.top,
                                 slot->capacity.top + h - 1};
            d.source = slot->area;
            d.renderMode = kRenderTempSlot;
            if (border) *border = slot->border;
            return handle;
        }
    }
    // Slots are taken in turn, so the 257th placement reuses the first slot even if its pixels are
    // intact.
    const int index = gNextSlot;
    gNextSlot = (gNextSlot + 1) % kSlotCount;
    Slot& slot = gSlots[index];
    // Sets the valid bit and moves to the next generation: 0 becomes 3, an invalidated 2 becomes
    // 5, 65535 wraps to 1.
    slot.stamp = uint16_t((slot.stamp | 1u) + 2u);

    // No room to the right starts a shelf below the lowest row used; no room below starts again at
    // the top, over older images.
    if (w + gCursor.right >= texW || h + gCursor.top >= texH) {
        gCursor.right = 0;
        gCursor.top = gCursor.bottom + 1;
        if (h + gCursor.top >= texH) {
            gCursor.top = 0;
            gCursor.bottom = 0;
        }
    }
    IntRect r;
    // In a 1024 x 512 texture, a first 100 x 20 image takes columns 0 to 99, its border reaches
    // 100 and right becomes 101. The next image starts at 102 with its border at 101, so the rings
    // stay apart.
    r.left = gCursor.right + (gCursor.right != 0 ? 1 : 0);
    r.right = r.left + w - 1;
    r.top = gCursor.top + (gCursor.top != 0 ? 1 : 0);
    r.bottom = r.top + h - 1;
    slot.area = slot.capacity = r;
    slot.border = IntRect{r.left > 0 ? r.left - 1 : r.left, r.right < texW - 1 ? r.right + 1 : r.right,
                          r.top > 0 ? r.top - 1 : r.top, r.bottom < texH - 1 ? r.bottom + 1 : r.bottom};
    gCursor.right = std::max(gCursor.right, slot.border.right + 1);
    gCursor.bottom = std::max(gCursor.bottom, slot.border.bottom + 1);
    // The ring is written too, so borders rather than areas are compared.
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& other = gSlots[i];
        if (i != index && (other.stamp & 1u) && Overlap(other.border, slot.border))
            other.stamp = uint16_t(other.stamp & ~1u);
    }
    d.source = r;
    d.renderMode = kRenderTempSlot;
    if (border) *border = slot.border;
    return (uint32_t(slot.stamp) << 16) | uint32_t(index);
}

namespace {

template <typename Convert>
uint32_t UploadPixels(uint32_t handle, SpriteDrawData& d, int32_t w, int32_t h, Convert convert) {
    IntRect border;
    handle = TempTexture::Allocate(handle, d, w, h, &border);
    if (handle == 0) return 0;
    int pitchBytes = 0;
    uint32_t* pixels = LockTempTexture(&pitchBytes);
    if (pixels == nullptr) return 0;
    const size_t pitch = size_t(pitchBytes) / 4;
    const IntRect& a = d.source;
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = pixels + size_t(a.top + y) * pitch + size_t(a.left);
        for (int32_t x = 0; x < w; ++x) row[x] = convert(size_t(y) * size_t(w) + size_t(x));
    }
    FillBorder(pixels, pitch, a, border);
    UnlockTempTexture();
    return handle;
}

}  // namespace

uint32_t TempTexture::UploadArgb(uint32_t handle, SpriteDrawData& d, const uint32_t* pixels, int32_t w, int32_t h) {
    return UploadPixels(handle, d, w, h, [pixels](size_t i) { return pixels[i]; });
}

uint32_t TempTexture::UploadAlpha(uint32_t handle, SpriteDrawData& d, const uint8_t* alpha, int32_t w, int32_t h) {
    return UploadPixels(handle, d, w, h, [alpha](size_t i) { return (uint32_t(alpha[i]) << 24) | 0xFFFFFFu; });
}

void ReadTextureSettings(const XmlNode* sysConfig) {
    // Defaults go in first and are read back as fallbacks, so giving just a width keeps the
    // default height.
    DefaultTempTextureSize();
    const XmlNode* texture = sysConfig != nullptr ? sysConfig->FindChild("texture") : nullptr;
    uint32_t width = GetTempTextureWidth(), height = GetTempTextureHeight(), textureScale = 0, maskScale = 0;
    if (texture != nullptr) {
        texture->ReadUInt("temp_texture_width", width, width);
        texture->ReadUInt("temp_texture_height", height, height);
        texture->ReadUInt("texture_scale", textureScale, 0);
        texture->ReadUInt("mask_scale", maskScale, 0);
    }
    SetTempTextureSize(width, height);
    SetTextureScale(textureScale);
    SetMaskScale(maskScale);
}

}  // namespace orvel
