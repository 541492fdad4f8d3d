#pragma once
// What a device offers and what the display services ask of one: the
// capabilities the acceptance check reads, read from a live device, and the
// settings of a window and its device.

#include <cstdint>

namespace CV50 {

namespace gfx {
class TDevice;
}

// The capabilities a device setting offers, checked by IsDxutDeviceAcceptable.
struct TDeviceCaps {
    bool alphaTestGreaterEqual = true;
    bool textureFormatsFound = true;
    bool alphaBlending = true;
    bool wrapAndMipmap = true;
    bool renderTargetTextures = true;
    bool dynamicTextures = true;
    uint32_t pixelShaderVersion = 0x0200;  // major << 8 | minor
    uint32_t vertexShaderVersion = 0x0200;
    bool backBufferAlpha = false;  // a back buffer with alpha is refused
};

// The capabilities of a live device; also chooses its texture formats.
TDeviceCaps QueryDeviceCaps(gfx::TDevice& device);

// The device settings the display services ask for.
struct TDeviceSettings {
    int32_t width = 640;
    int32_t height = 480;
    bool windowed = true;
    int32_t multisample = 0;
    bool vsync = true;
};

}  // namespace CV50
