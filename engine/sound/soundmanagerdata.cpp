/*
 * Creates the output device through one of three factories and publishes a plain pointer to it for
 * GetDirectSound. The factories are read once, in the constructor, so one installed later does not
 * change an existing device.
 */
#include "engine/sound/soundmanagerdata.h"

#include <atomic>

#include "engine/foundation/log.h"
#include "engine/sound/out/nullsoundout.h"

namespace CV50 {

namespace {
std::atomic<TSoundDeviceFactory> gFactory{nullptr};
std::atomic<TSoundDeviceFactory> gPlatformFactory{nullptr};
std::atomic<snd::TSoundDevice*> gDevice{nullptr};
}  // namespace

void SetSoundDeviceFactory(TSoundDeviceFactory factory) { gFactory.store(factory); }

void SetPlatformSoundDeviceFactory(TSoundDeviceFactory factory) { gPlatformFactory.store(factory); }

snd::TSoundDevice* GetDirectSound() { return gDevice.load(std::memory_order_acquire); }

// The result is printed as unsigned hexadecimal, so a negative code shows its bit pattern: -1
// appears as 0xffffffff.
void LogSoundError(int32_t result, const char* file, int line) {
    NoteDeviceResult(result);
    const TString text = DxErrorText(result);
    DebugLog(
        FormatArgs("DX Error: %s (0x%x), File %s, Line %d", text.CStr(), static_cast<unsigned>(result), file, line));
}

TSoundManagerData::TSoundManagerData() {
    TSoundDeviceFactory factory = gFactory.load();
    if (factory == nullptr) factory = gPlatformFactory.load();
    if (factory == nullptr) factory = &snd::CreateSdlSoundDevice;
    const int32_t created = factory(&device_);
    // A factory that reports success but leaves no device also counts as failed, and is logged as
    // kDevErrFail.
    if (DevFailed(created) || !device_) {
        LogSoundError(DevFailed(created) ? created : kDevErrFail, "soundmanagerdata", __LINE__);
        device_.reset();
        return;
    }
    gDevice.store(device_.get(), std::memory_order_release);
    const int32_t primary = device_->SetPrimaryFormat(snd::PrimaryFormat());
    // A refused primary format is only logged; the device stays published and in use.
    if (DevFailed(primary)) LogSoundError(primary, "soundmanagerdata", __LINE__);
}

TSoundManagerData::~TSoundManagerData() {
    snd::TSoundDevice* expected = device_.get();
    // Cleared before the device is released, and only if the pointer still names this one.
    gDevice.compare_exchange_strong(expected, nullptr);
    // Buffers still held keep the device's shared state alive.
    device_.reset();
}

}  // namespace CV50
