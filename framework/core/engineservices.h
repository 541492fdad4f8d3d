#pragma once
// Thin framework wrappers over engine services, and the framework's texture
// settings (the system configuration's texture element sets them once it is
// read; until then both scales are 0, full size). Main thread only.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace orvel {

// String sprites render their text at 1 / 2^scale resolution.
uint32_t GetTextureScale();
void SetTextureScale(uint32_t scale);
// Images' hit-mask companions are stored at 1 / 2^scale resolution.
uint32_t GetMaskScale();
void SetMaskScale(uint32_t scale);
// value >> shift, 0 for a shift of 32 or more (a plain shift would be undefined).
inline uint32_t ShiftDown(uint32_t value, uint32_t shift) { return shift >= 32 ? 0u : value >> shift; }

// The application's URL opener; false (logged) without an application.
bool OpenUrlText(const CV50::TString& url);
// Finishes the loader thread's completed loads on the main thread; false
// (logged) without an asset manager.
bool ServiceAssetLoader();
bool FrameworkFileExists(const CV50::TString& name);

// The framework's thread base; the framework starts no thread of its own.
class Thread {
public:
    virtual ~Thread() = default;
    virtual void Run() = 0;
};

}  // namespace orvel
