/*
 * Turns device result codes into log text and passes on the one result the application wants to
 * hear about. DxErrorText searches a constant table, while NoteDeviceResult compares against a
 * single code and calls an installed notice. The two paths are independent; the only shared state
 * is the atomic notice pointer.
 */
#include "engine/foundation/dxerror.h"

#include <atomic>

namespace CV50 {

namespace {

std::atomic<TOutOfVideoMemoryNotice> gOutOfVideoMemory{nullptr};

struct ResultName {
    int32_t code;
    const char* name;
    const char* description;
};

// Searched from the top, so the order has no effect on the text as long as each code appears once.
// A code added to the enum needs a row here, or it is logged as unknown.
constexpr ResultName kResultNames[] = {
    {kDevOk, "DEV_OK", "No error occurred."},
    {kDevFalse, "DEV_FALSE", "The call succeeded but had nothing to do."},
    {kDevErrFail, "DEVERR_FAIL", "An unspecified failure occurred."},
    {kDevErrOutOfMemory, "DEVERR_OUTOFMEMORY", "Not enough system memory to complete the call."},
    {kDevErrInvalidArg, "DEVERR_INVALIDARG", "An argument is invalid."},
    {kDevErrInvalidCall, "DEVERR_INVALIDCALL", "The call is invalid in the current state or with these parameters."},
    {kDevErrOutOfVideoMemory, "DEVERR_OUTOFVIDEOMEMORY", "Not enough video memory to complete the call."},
    {kDevErrDeviceLost, "DEVERR_DEVICELOST", "The device is lost and cannot be reset yet."},
    {kDevErrDeviceNotReset, "DEVERR_DEVICENOTRESET", "The device is lost and can be reset now."},
    {kDevErrDeviceRemoved, "DEVERR_DEVICEREMOVED", "The graphics device was removed."},
    {kDevErrNotAvailable, "DEVERR_NOTAVAILABLE", "The requested format or feature is not available."},
    {kDevErrUnsupported, "DEVERR_UNSUPPORTED", "The device does not support this operation."},
    {kDevErrNotFound, "DEVERR_NOTFOUND", "The requested item was not found."},
    {kDevErrDriverInternal, "DEVERR_DRIVERINTERNALERROR", "The driver reported an internal error."},
    {kDevErrWasStillDrawing, "DEVERR_WASSTILLDRAWING", "The resource is still in use by an earlier operation."},
    {kDevErrInvalidData, "DEVERR_INVALIDDATA", "The data is invalid or damaged."},
    {kDevErrFileNotFound, "DEVERR_FILENOTFOUND", "The file was not found."},
    {kDevErrNoDriver, "DEVERR_NODRIVER", "No usable graphics or sound driver was found."},
    {kDevErrBufferLost, "DEVERR_BUFFERLOST", "The sound buffer memory was lost and must be restored."},
};

}  // namespace

// A listed code gives its name and description, for example "DEV_OK: No error occurred." for 0.
// For others the sign decides: 2 is reported as an unknown success, a negative code as an unknown
// failure.
TString DxErrorText(int32_t result) {
    for (const ResultName& entry : kResultNames) {
        if (entry.code == result) return TString(entry.name) + TString(": ") + TString(entry.description);
    }
    return TString(DevFailed(result) ? "DEVERR_UNKNOWN: Unrecognised failure code."
                                     : "DEV_UNKNOWN: Unrecognised success code.");
}

void SetOutOfVideoMemoryNotice(TOutOfVideoMemoryNotice notice) { gOutOfVideoMemory.store(notice); }

// Only the video memory code triggers the notice; kDevErrOutOfMemory, which concerns system
// memory, does not. The notice runs on the calling thread, before this function returns.
void NoteDeviceResult(int32_t result) {
    if (result != kDevErrOutOfVideoMemory) return;
    if (TOutOfVideoMemoryNotice notice = gOutOfVideoMemory.load()) notice();
}

}  // namespace CV50
