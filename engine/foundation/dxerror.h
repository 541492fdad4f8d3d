#pragma once
// Result codes of the engine's device layer (renderer, textures, sound output)
// and their names for the log. Codes are 32-bit; failures are negative, so the
// device error line prints them as eight hexadecimal digits.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

enum TDeviceResult : int32_t {
    kDevOk = 0,
    kDevFalse = 1,  // succeeded, nothing to do
    kDevErrFail = static_cast<int32_t>(0x8A7E0001u),
    kDevErrOutOfMemory = static_cast<int32_t>(0x8A7E0002u),
    kDevErrInvalidArg = static_cast<int32_t>(0x8A7E0003u),
    kDevErrInvalidCall = static_cast<int32_t>(0x8A7E0004u),
    kDevErrOutOfVideoMemory = static_cast<int32_t>(0x8A7E0005u),
    kDevErrDeviceLost = static_cast<int32_t>(0x8A7E0006u),
    kDevErrDeviceNotReset = static_cast<int32_t>(0x8A7E0007u),
    kDevErrDeviceRemoved = static_cast<int32_t>(0x8A7E0008u),
    kDevErrNotAvailable = static_cast<int32_t>(0x8A7E0009u),
    kDevErrUnsupported = static_cast<int32_t>(0x8A7E000Au),
    kDevErrNotFound = static_cast<int32_t>(0x8A7E000Bu),
    kDevErrDriverInternal = static_cast<int32_t>(0x8A7E000Cu),
    kDevErrWasStillDrawing = static_cast<int32_t>(0x8A7E000Du),
    kDevErrInvalidData = static_cast<int32_t>(0x8A7E000Eu),
    kDevErrFileNotFound = static_cast<int32_t>(0x8A7E000Fu),
    kDevErrNoDriver = static_cast<int32_t>(0x8A7E0010u),
    kDevErrBufferLost = static_cast<int32_t>(0x8A7E0011u),
};

inline bool DevFailed(int32_t result) { return result < 0; }
inline bool DevSucceeded(int32_t result) { return result >= 0; }

// "NAME: description" of a result code; an unknown code gives a generic text
// that still tells success from failure.
TString DxErrorText(int32_t result);

}  // namespace CV50
