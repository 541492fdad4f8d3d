#pragma once
// The application parts the running program uses: the renderer (made on
// first use), its parameters and clip rectangle,
// the window script with the game state's bindings, the screen window as the
// root, the image and script asset builders and the texture flipping mode.

#include "engine/app/application.h"

namespace CV50 {

class TEngineApplicationParts : public TApplicationParts {
public:
    TEngineApplicationParts() = default;
    TEngineApplicationParts(const TEngineApplicationParts&) = delete;
    TEngineApplicationParts& operator=(const TEngineApplicationParts&) = delete;

    void InstallWindowScript(TWindowManager* manager) override;
    TWindow* CreateScreenWindow(int32_t width, int32_t height) override;
    void SetTextureFlipMode(bool noFlipCenter) override;
    void RegisterAssetBuilders(TAssetManager& manager) override;
    // The renderer (made on first use), its parameters and clip rectangle.
    void EnsureRenderer() override;
    void SetRendererParameter(const TString& key, const TString& value) override;
    void ResetClipRect(int32_t width, int32_t height) override;
    bool IsDeviceUsable() override;
    void DeleteRenderer() override;
};

}  // namespace CV50
