#include "engine/sound/soundmanagerdata.h"

#include <atomic>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/app/sys/sysbackend.h"
#include "engine/foundation/log.h"
#include "engine/sound/out/nullsoundout.h"

namespace CV50 {

namespace {
std::atomic<TSoundDeviceFactory> g_factory{nullptr};
std::atomic<snd::TSoundDevice*> g_device{nullptr};

// The output follows the platform backend by name: the null platform (tests,
// headless tools) gets the silent null output, every other one SDL2 audio.
TSoundDeviceFactory DefaultFactory() {
    TApplication* app = GetApplication();
    TPlatform* platform = app != nullptr ? app->GetPlatform() : nullptr;
    if (platform != nullptr && platform->Backend() != nullptr &&
        std::string_view(platform->Backend()->Name()) == "null") {
        return &snd::TNullSoundDevice::Create;
    }
    return &snd::CreateSdlSoundDevice;
}
}  // namespace

void SetSoundDeviceFactory(TSoundDeviceFactory factory) { g_factory.store(factory); }

snd::TSoundDevice* GetDirectSound() { return g_device.load(std::memory_order_acquire); }

void LogSoundError(int32_t result, const char* file, int line) {
    if (result == kDevErrOutOfVideoMemory) {
        if (TApplication* app = GetApplication()) app->OnOutOfVideoMemory();
    }
    const TString text = DxErrorText(result);
    DebugLog(
        FormatArgs("DX Error: %s (0x%x), File %s, Line %d", text.CStr(), static_cast<unsigned>(result), file, line));
}

TSoundManagerData::TSoundManagerData() {
    TSoundDeviceFactory factory = g_factory.load();
    if (factory == nullptr) factory = DefaultFactory();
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
