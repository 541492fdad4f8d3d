// The device life cycle as the program runs it: the application and the engine's
// callbacks over the null backend, whose window draws into a recording device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/display.h"
#include "engine/app/frameloop.h"
#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/render/gfx/device.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

// The engine assembled as EngineMain does it: platform, framework, display
// services, the application and the engine's callbacks.
class DeviceLifeCycleTest : public TNullAppTest {
protected:
    DeviceLifeCycleTest() : TNullAppTest("hv_devicelife_") {}

    void SetUp() override {
        StartApplication();
        framework_ = std::make_unique<TFramework>(&backend_, platform_);
        framework_->SetCallbacks(EngineFrameworkCallbacks());
        app_->SetDisplayMode(320, 240, false, false, 0);
        ASSERT_TRUE(framework_->HasDevice());
    }
    void TearDown() override {
        framework_->DestroyDevice();
        TNullAppTest::TearDown();
        framework_.reset();
    }
    gfx::TRecordingDevice* Recording() const { return dynamic_cast<gfx::TRecordingDevice*>(framework_->GetDevice()); }

    std::unique_ptr<TFramework> framework_;
};

TEST_F(DeviceLifeCycleTest, DeviceLackingACapabilityIsRefusedWithItsReason) {
    struct Case {
        const char* lacking;
        void (*take)(gfx::TGfxCaps&);
        const char* line;
    } cases[] = {
        {"alpha test", [](gfx::TGfxCaps& c) { c.alphaTestGreaterEqual = false; },
         "Device failed: No support for alpha test D3DCMP_GREATEREQUAL"},
        {"blending", [](gfx::TGfxCaps& c) { c.postShaderBlending = false; },
         "Device failed: No support for alpha blending."},
        {"dynamic textures", [](gfx::TGfxCaps& c) { c.dynamicTextures = false; },
         "Device failed: No support for dynamic textures."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lacking);
        if (!framework_->HasDevice()) app_->SetDisplayMode(320, 240, false, false, 0);
        gfx::TRecordingDevice* device = Recording();
        ASSERT_NE(device, nullptr);
        gfx::TGfxCaps caps;
        c.take(caps);
        device->SetCaps(caps);
        // A mode change asks the framework for the device again.
        app_->SetFullscreen(true);
        EXPECT_NE(LogText().find(c.line), std::string::npos) << LogText();
        EXPECT_FALSE(framework_->HasDevice());
        EXPECT_EQ(framework_->GetDevice(), nullptr);
        EXPECT_EQ(gfx::GetDevice(), nullptr);
    }
}

TEST_F(DeviceLifeCycleTest, DeviceWithEverythingIsUsed) {
    gfx::TRecordingDevice* device = Recording();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(gfx::GetDevice(), device);
    app_->SetFullscreen(true);
    EXPECT_TRUE(framework_->HasDevice());
    EXPECT_EQ(LogText().find("Device failed"), std::string::npos) << LogText();
}

// Polls the loader thread's progress, giving up after a few seconds so that a
// load that never comes fails the test instead of hanging it.
template <typename Condition>
bool WaitUntil(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// An asset counting its loads. The first load of a batch lasts until the
// device reset has begun (the loader is paused or flushed), so that it ends
// inside the reset.
class TResetAsset : public TAsset {
public:
    explicit TResetAsset(std::atomic<int>* loads) : loads_(loads) {}
    bool Load() override {
        if (loads_->fetch_add(1) == 0) {
            TLoader* loader = TLoader::Instance();
            while (!loader->IsPaused() && !loader->IsFlushed()) std::this_thread::yield();
        }
        return true;
    }

private:
    std::atomic<int>* loads_;
};

TEST_F(DeviceLifeCycleTest, BatchInterruptedByAResetIsLoadedOnceItEnds) {
    ASSERT_NE(TLoader::Instance(), nullptr);
    std::atomic<int> loads{0};
    std::vector<TAssetPtr> assets;
    for (int i = 0; i < 5; ++i) {
        assets.push_back(TAssetPtr(new TResetAsset(&loads)));
        assets.back()->QueueLoad(false);
    }
    while (loads.load() == 0) std::this_thread::yield();
    framework_->ResetDevice();
    EXPECT_FALSE(TLoader::Instance()->IsFlushed());
    // Nothing else is queued: the batch finishes after the reset.
    const bool all = WaitUntil([&] {
        for (const TAssetPtr& a : assets)
            if (a->GetState() != kAssetLoaded) return false;
        return true;
    });
    EXPECT_TRUE(all);
    if (!all) TAssetPtr(new TResetAsset(&loads))->QueueLoad(false);  // lets the loader finish
    app_->GetAssetManager()->ServiceLoader();
}

}  // namespace
}  // namespace CV50
