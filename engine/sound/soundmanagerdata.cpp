#include "engine/sound/soundmanagerdata.h"

#include <atomic>

#include "engine/foundation/log.h"
#include "engine/sound/out/nullsoundout.h"

namespace CV50 {

namespace {
std::atomic<TSoundDeviceFactory> g_factory{nullptr};
std::atomic<TSoundDeviceFactory> g_platformFactory{nullptr};
std::atomic<snd::TSoundDevice*> g_device{nullptr};
}  // namespace

void SetSoundDeviceFactory(TSoundDeviceFactory factory) { g_factory.store(factory); }

void SetPlatformSoundDeviceFactory(TSoundDeviceFactory factory) { g_platformFactory.store(factory); }

snd::TSoundDevice* GetDirectSound() { return g_device.load(std::memory_order_acquire); }

void LogSoundError(int32_t result, const char* file, int line) {
    NoteDeviceResult(result);
    const TString text = DxErrorText(result);
    DebugLog(
        FormatArgs("DX Error: %s (0x%x), File %s, Line %d", text.CStr(), static_cast<unsigned>(result), file, line));
}

TSoundManagerData::TSoundManagerData() {
    TSoundDeviceFactory factory = g_factory.load();
    if (factory == nullptr) factory = g_platformFactory.load();
    if (factory == nullptr) factory = &snd::CreateSdlSoundDevice;
    const int32_t created = factory(&device_);
    if (DevFailed(created) || !device_) {
        LogSoundError(DevFailed(created) ? created : kDevErrFail, "soundmanagerdata", __LINE__);
        device_.reset();
        return;
    }
    g_device.store(device_.get(), std::memory_order_release);
    const int32_t primary = device_->SetPrimaryFormat(snd::PrimaryFormat());
    if (DevFailed(primary)) LogSoundError(primary, "soundmanagerdata", __LINE__);
}

TSoundManagerData::~TSoundManagerData() {
    snd::TSoundDevice* expected = device_.get();
    g_device.compare_exchange_strong(expected, nullptr);
    // Buffers still held keep the device's shared state alive.
    device_.reset();
}

}  // namespace CV50
