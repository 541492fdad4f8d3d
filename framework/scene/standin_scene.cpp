#include "framework/scene/standin_scene.h"

#include "framework/core/events.h"

#include <map>
#include <string>

namespace orvel {

namespace {

int gInvalidateCount = 0;

}  // namespace

SharedPtr<FontEntry> GetFont(const CV50::TString& name, uint32_t size) { return SharedPtr<FontEntry>(); }

void TempTexture::InvalidateAll() { ++gInvalidateCount; }

int TempTexture::GetInvalidateCount() { return gInvalidateCount; }

void TempTexture::Reset() {}

void RefreshStringSprites() {}

Pointer* AcquirePointer(const CV50::TString& /*name*/, bool /*flag*/) { return nullptr; }
void UpdatePointers() {}
void UpdateCursors() {}
void DrawPointerCursors() {}

}  // namespace orvel
