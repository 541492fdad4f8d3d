/*
 * Joins the framework's device and frame notifications to the platform, the renderer and the asset
 * manager. EngineFrameworkCallbacks gathers the functions into one table. The frame callbacks run
 * the platform's update and draw hooks, while creation, loss and destruction send an event to the
 * renderer implementation. Loss and destruction then release the assets under the renderer's
 * mutex. The renderer, assets, device and sound are looked up at each call and skipped when
 * absent, so a callback can run before they exist or after they are gone.
 */
#include "engine/app/devicecallbacks.h"

#include "engine/app/platformdata.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/render/gfx/device.h"
#include "engine/app/minivecdevice.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

namespace {

// The glyph rasteriser draws through the renderer while a device exists.
TRendererMiniVecDevice gMiniVecDevice;

// The version last written to the log, so that checking many device settings with the same version
// logs it once. It starts at 0, so a version of 0 is not logged.
uint32_t gLastPixelShaderLogged = 0;

void SendDeviceEvent(int event) {
    if (TRendererImpl* impl = GetRendererImpl()) impl->OnDeviceEvent(event);
}

// Device objects go while nobody draws.
void ReleaseAssetsLocked() {
    TMutexLock lock(GetRendererMutex());
    if (TAssetManager* assets = GetAssetManager()) assets->ReleaseAssets();
}

}  // namespace

TMutex* GetRendererMutex() {
    TRenderer* renderer = FindRenderer();
    return renderer != nullptr ? renderer->GetDrawState()->GetMutex() : nullptr;
}

bool IsDxutDeviceAcceptable(const TDeviceCaps& caps, bool windowed) {
    // The checks stop at the first failure, and the config flag waives this one alone.
    if (!GetConfigFlag("disablealphatest") && !caps.alphaTestGreaterEqual) {
        DebugLog(FormatArgs("Device failed: No support for alpha test D3DCMP_GREATEREQUAL"));
        return false;
    }
    if (!caps.textureFormatsFound) return false;
    if (!caps.alphaBlending) {
        DebugLog(FormatArgs("Device failed: No support for alpha blending."));
        return false;
    }
    if (!caps.wrapAndMipmap) {
        DebugLog(FormatArgs("Device failed: No support for texture wrapping and mipmapping."));
        return false;
    }
    if (!caps.renderTargetTextures) {
        DebugLog(FormatArgs("Device failed: No support for render target textures."));
        return false;
    }
    if (!caps.dynamicTextures) {
        DebugLog(FormatArgs("Device failed: No support for dynamic textures."));
        return false;
    }
    // Reached only once the checks above have passed, so a device refused by them leaves no
    // version in the log.
    if (caps.pixelShaderVersion != gLastPixelShaderLogged) {
        DebugLog(FormatArgs("Pixel Shader Version: %x", caps.pixelShaderVersion));
        gLastPixelShaderLogged = caps.pixelShaderVersion;
    }
    if (GetConfigFlag(configkey::kNeedShaders)) {
        // Versions are major << 8 | minor and compare as plain integers: 0x0103 (1.3) fails here,
        // 0x0104 and 0x0200 pass.
        if (caps.pixelShaderVersion < 0x0104) {
            DebugLog(FormatArgs("Device failed: No support for pixel shader 1.4."));
            return false;
        }
        if (caps.vertexShaderVersion < 0x0101) {
            DebugLog(FormatArgs("Device failed: No support for vertex shader 1.1."));
            return false;
        }
    }
    // The last condition refuses without a log line, as the texture format check does.
    return !caps.backBufferAlpha;
}

bool ModifyDxutDeviceSettings(TDeviceSettings& settings) { return true; }

int OnDxutDeviceCreated(TPlatform* platform) {
    if (gfx::TDevice* device = gfx::GetDevice()) {
        // The formats and the rasteriser's device are in place before the renderer hears of the
        // new device, so its handler can rely on both. The event goes out even when there is no
        // device.
        ChooseTextureFormats(device);
        SetMiniVecDevice(&gMiniVecDevice);
    }
    SendDeviceEvent(TRendererImpl::kDeviceCreated);
    return 0;
}

int OnDxutDeviceReset(TPlatform* platform) { return platform != nullptr ? platform->OnDeviceReset() : 0; }

void OnDxutFrameMove(double time, float elapsedSeconds, TPlatform* platform) {
    if (platform == nullptr) return;
    platform->DispatchEvents();
    // The hook is fetched after the events are dispatched, so it sees this frame's input, and a
    // hook replaced by an event handler takes effect at once. Sound comes last and picks up what
    // the update changed.
    if (UpdateHook update = platform->GetUpdateHook()) update(elapsedSeconds);
    if (TSoundManager* sound = TSoundManager::Instance()) sound->Update();
}

void OnDxutFrameRender(double time, float elapsedSeconds, TPlatform* platform) {
    if (platform == nullptr) return;
    int width = 0, height = 0;
    bool fullscreen = false, letterbox = false;
    platform->GetDisplayMode(&width, &height, &fullscreen, &letterbox, nullptr);
    gfx::TDevice* device = gfx::GetDevice();
    // Bars wherever the picture leaves the back buffer uncovered (a full screen
    // of the desktop's size, a letterboxed one).
    int barX = 0, barY = 0;
    platform->GetLetterboxOffset(barX, barY);
    if (((fullscreen && letterbox) || barX > 0 || barY > 0) && device != nullptr) {
        // Black bars: the whole back buffer, whatever viewport the game set.
        gfx::TViewport kept;
        device->GetViewport(kept);
        // A copy of the game's viewport in which only the rectangle changes; its other fields stay
        // as they were. The clear needs this wider rectangle to reach the bars.
        gfx::TViewport full = kept;
        full.x = full.y = 0;
        device->GetBackBufferSize(full.width, full.height);
        device->SetViewport(full);
        const TDeviceResult result =
            device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer | gfx::kClearStencil, 0, 1.0f, 0);
        // A failed clear is only logged: the viewport is still put back and the frame is still
        // drawn.
        if (DevFailed(result)) LogDeviceError(result, ".\\frameloop", __LINE__);
        device->SetViewport(kept);
    }
    if (DrawHook draw = platform->GetDrawHook()) draw();
}

void OnDxutDeviceLost(TPlatform* platform) {
    if (platform != nullptr) platform->SetDialogState(false);
    // The renderer is told before the assets are released, so it can react while they still hold
    // their device objects.
    SendDeviceEvent(TRendererImpl::kDeviceLost);
    ReleaseAssetsLocked();
}

void OnDxutDeviceDestroyed(TPlatform* platform) {
    SendDeviceEvent(TRendererImpl::kDeviceDestroyed);
    ReleaseAssetsLocked();
    // Undoes the step made in OnDxutDeviceCreated. The object itself is static and outlives every
    // device; only the rasteriser's use of it ends.
    SetMiniVecDevice(nullptr);
}

int64_t OnDxutMsgProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& noFurtherProcessing,
                      TPlatform* platform) {
    // Without a platform noFurtherProcessing keeps the value the caller gave it.
    if (platform == nullptr) return 0;
    return platform->WindowProc(message, wParam, lParam, noFurtherProcessing);
}

TFrameworkCallbacks EngineFrameworkCallbacks() {
    TFrameworkCallbacks c;
    c.deviceAcceptable = &IsDxutDeviceAcceptable;
    c.deviceCreated = &OnDxutDeviceCreated;
    c.deviceReset = &OnDxutDeviceReset;
    c.frameRender = &OnDxutFrameRender;
    c.deviceLost = &OnDxutDeviceLost;
    c.deviceDestroyed = &OnDxutDeviceDestroyed;
    c.msgProc = &OnDxutMsgProc;
    c.frameMove = &OnDxutFrameMove;
    c.modifySettings = &ModifyDxutDeviceSettings;
    return c;
}

}  // namespace CV50
