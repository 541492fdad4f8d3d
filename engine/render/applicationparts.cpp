/*
 * Owns the main window's GL device and plugs the window script, screen window, flip mode and asset
 * builders into the application. The platform's events drive the device: creation makes it and
 * publishes it together with the glyph rasteriser's drawing device, a reset resizes it, and
 * destruction, or the end of this object, withdraws both before the device is deleted. When no
 * device could be made, resets and releases do nothing.
 */
#include "engine/render/applicationparts.h"

#include "engine/app/platformdata.h"
#include "engine/app/screenwindow.h"
#include "engine/app/script.h"
#include "engine/app/standin_gamestate.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/dxerror.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/gfx/device.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/minivecdevice.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {

// The glyph rasteriser draws through the renderer while a device exists.
TRendererMiniVecDevice gMiniVecDevice;

// Gives 0 x 0 without a platform or backend, and 0 for a side that is not positive, so a caller
// must check for 0 before sizing buffers with the result.
void BackBufferSize(TPlatform* platform, uint32_t* width, uint32_t* height) {
    int w = 0, h = 0;
    if (sys::TSysBackend* backend = platform != nullptr ? platform->Backend() : nullptr) backend->GetClientSize(w, h);
    *width = w > 0 ? uint32_t(w) : 0;
    *height = h > 0 ? uint32_t(h) : 0;
}

}  // namespace

TEngineApplicationParts::~TEngineApplicationParts() { ReleaseDevice(); }

void TEngineApplicationParts::InstallWindowScript(TWindowManager* manager) {
    // The application has loaded its string tables by now: labels are looked up.
    SetLabelTranslation(true);
    TWindowScript* script = CV50::InstallWindowScript(manager);
    if (script != nullptr) BindGameStateFunctions(script->GetMainState());
}

TWindow* TEngineApplicationParts::CreateScreenWindow(int32_t width, int32_t height) {
    TWindow* screen = TScreen::Create();
    if (screen != nullptr) screen->SetSize(width, height);
    return screen;
}

void TEngineApplicationParts::SetTextureFlipMode(bool noFlipCenter) { SetNoFlipCenter(noFlipCenter); }

void TEngineApplicationParts::RegisterAssetBuilders(TAssetManager& manager) {
    RegisterTextureAssetBuilders(manager);
    RegisterAnimationAssetBuilders(manager);
    RegisterScriptAssetBuilder(manager);
}

void TEngineApplicationParts::OnDeviceCreated(TPlatform* platform) {
    // A rebuilt context (new multisample count) brings a new device.
    ReleaseDevice();
    sys::TSysBackend* backend = platform != nullptr ? platform->Backend() : nullptr;
    if (backend == nullptr || !backend->HasWindow()) return;
    gfx::TGlDeviceParams params;
    BackBufferSize(platform, &params.backBufferWidth, &params.backBufferHeight);
    // The hardware cursor is the window's: the platform backend outlives this device.
    params.setCursorImage = [backend](const uint8_t* pixels, int width, int height, int hotX, int hotY) {
        return backend->SetCursorImage(pixels, width, height, hotX, hotY);
    };
    device_ = gfx::CreateGlDevice(params);
    if (!device_) {
        DebugLog(FormatPlain("No device for the main window: nothing will be drawn"));
        return;
    }
    gfx::SetDevice(device_.get());
    ChooseTextureFormats(device_.get());
    SetMiniVecDevice(&gMiniVecDevice);
    DebugLog(FormatIntInt("Main window device %dx%d", int(params.backBufferWidth), int(params.backBufferHeight)));
}

void TEngineApplicationParts::OnDeviceReset(TPlatform* platform) {
    if (!device_) return;
    uint32_t width = 0, height = 0, oldWidth = 0, oldHeight = 0;
    BackBufferSize(platform, &width, &height);
    device_->GetBackBufferSize(oldWidth, oldHeight);
    // A lost device must be reset even at the same size.
    const bool lost = device_->TestCooperativeLevel() != kDevOk;
    // A zero side leaves the device as it is, even a lost one, until a reset event brings a usable
    // size. A device that is not lost and stays at 800 x 600 is not reset either.
    if (width != 0 && height != 0 && (lost || width != oldWidth || height != oldHeight)) {
        const TDeviceResult result = device_->Reset(width, height);
        if (DevFailed(result)) LogDeviceError(result, ".\\platformdata", __LINE__);
    }
    ChooseTextureFormats(device_.get());
}

void TEngineApplicationParts::OnDeviceDestroyed(TPlatform* platform) { ReleaseDevice(); }

void TEngineApplicationParts::ReleaseDevice() {
    // This runs before each new device, on the platform's destroy event and from the destructor,
    // so it must accept being called with nothing left to release.
    if (!device_) return;
    SetMiniVecDevice(nullptr);
    // Another device may have become the current one, so the global pointer is cleared only if it
    // is ours, and before the delete below would leave it dangling.
    if (gfx::GetDevice() == device_.get()) gfx::SetDevice(nullptr);
    device_.reset();
}

}  // namespace CV50
