#pragma once
// Result codes of the engine's device layer (renderer, textures, sound output)
// and their names for the log. Codes are 32-bit; failures are negative, so the
// device error line prints them as eight hexadecimal digits. The numbers are the
// familiar Direct3D/DirectSound ones, so logs read the same on every platform.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

enum TDeviceResult : int32_t {
    kDevOk = 0,
    kDevFalse = 1,  // succeeded, nothing to do
    kDevErrFail = static_cast<int32_t>(0x80004005u),
    kDevErrOutOfMemory = static_cast<int32_t>(0x8007000Eu),
    kDevErrInvalidArg = static_cast<int32_t>(0x80070057u),
    kDevErrInvalidCall = static_cast<int32_t>(0x8876086Cu),
    kDevErrOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu),
    kDevErrDeviceLost = static_cast<int32_t>(0x88760868u),
    kDevErrDeviceNotReset = static_cast<int32_t>(0x88760869u),
    kDevErrDeviceRemoved = static_cast<int32_t>(0x88760870u),
    kDevErrNotAvailable = static_cast<int32_t>(0x8876086Au),
    kDevErrUnsupported = static_cast<int32_t>(0x8876086Du),
    kDevErrNotFound = static_cast<int32_t>(0x88760866u),
    kDevErrDriverInternal = static_cast<int32_t>(0x88760827u),
    kDevErrWasStillDrawing = static_cast<int32_t>(0x8876021Cu),
    kDevErrInvalidData = static_cast<int32_t>(0x88760B59u),
    kDevErrFileNotFound = static_cast<int32_t>(0x80070002u),
    kDevErrNoDriver = static_cast<int32_t>(0x88780078u),
    kDevErrBufferLost = static_cast<int32_t>(0x88780096u),
};

inline bool DevFailed(int32_t result) { return result < 0; }
inline bool DevSucceeded(int32_t result) { return result >= 0; }

// "NAME: description" of a result code; an unknown code gives a generic text
// that still tells success from failure.
TString DxErrorText(int32_t result);

// The device layers call NoteDeviceResult before they log a failed call: an
// out-of-video-memory result goes first to the notice the application object
// hands down for its lifetime (none: nothing happens).
using TOutOfVideoMemoryNotice = void (*)();
void SetOutOfVideoMemoryNotice(TOutOfVideoMemoryNotice notice);
void NoteDeviceResult(int32_t result);

}  // namespace CV50
