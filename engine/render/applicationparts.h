#pragma once
// The application parts the running program uses: the renderer (made on
// first use), the main window's GL device, the window script with the game
// state's bindings, the screen window as the root, the image and script asset
// builders and the texture flipping mode.

#include <memory>

#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

class TEngineApplicationParts : public TRendererApplicationParts {
public:
    TEngineApplicationParts() = default;
    ~TEngineApplicationParts() override;
    TEngineApplicationParts(const TEngineApplicationParts&) = delete;
    TEngineApplicationParts& operator=(const TEngineApplicationParts&) = delete;

    void InstallWindowScript(TWindowManager* manager) override;
    TWindow* CreateScreenWindow(int32_t width, int32_t height) override;
    void SetTextureFlipMode(bool noFlipCenter) override;
    void RegisterAssetBuilders(TAssetManager& manager) override;

    // The device over the main window's GL context (current on the main thread).
    void OnDeviceCreated(TPlatform* platform) override;
    void OnDeviceReset(TPlatform* platform) override;
    void OnDeviceDestroyed(TPlatform* platform) override;

    gfx::TDevice* GetDevice() const { return device_.get(); }

private:
    void ReleaseDevice();

    std::unique_ptr<gfx::TDevice> device_;
};

}  // namespace CV50
