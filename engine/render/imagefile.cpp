// Shared settings of the image codecs.

#include "engine/render/imagefile.h"

#include <atomic>

namespace CV50 {

namespace {
// Keeps the decoders' shared pixel cap and a JPEG-2000 registration flag in atomics, so any thread
// may read or change them without a lock.
std::atomic<int64_t> gPixelLimit{kDefaultImagePixelLimit};
std::atomic<bool> gJp2Registered{false};
}  // namespace

int64_t ImagePixelLimit() { return gPixelLimit.load(std::memory_order_relaxed); }

void SetImagePixelLimit(int64_t pixels) {
    // Relaxed order is enough here because the limit guards no other data.
    gPixelLimit.store(pixels >= 1 ? pixels : kDefaultImagePixelLimit, std::memory_order_relaxed);
}

void RegisterJp2Formats() { gJp2Registered.store(true); }
void ClearJp2Formats() { gJp2Registered.store(false); }
bool Jp2FormatsRegistered() { return gJp2Registered.load(); }

}  // namespace CV50
