/*
 * Carries out mode changes, cursor changes and the work after a device reset, all around the
 * display state the platform holds. SetDisplayMode stores the wanted mode there, has the framework
 * make or change the device, then replaces the display size with the one really obtained.
 * SetFullscreen and SetLetterbox start from the stored game size and go through ChangeMode.
 * OnDeviceReset reads the same state to place the picture and to apply the kept cursor again.
 */
#include "engine/app/display.h"

#include "engine/app/application.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/app/urlopener.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/render/gfx/device.h"
#include "engine/render/minivecdraw.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texture.h"

namespace CV50 {

void TDisplayServices::SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample) {
    sys::TSysBackend* backend = platform_->Backend();
    TPlatformDisplayState& state = platform_->Display();
    TFramework* framework = GetFramework();
    if (framework == nullptr) {
        // No main window can be made yet: keep the mode for the one made later.
        state.gameWidth = state.displayWidth = width;
        state.gameHeight = state.displayHeight = height;
        state.letterbox = letterbox;
        platform_->HandDisplayToRenderer();
        return;
    }
    // Changes the argument itself, so the letterbox size, the windowed setting and vsync below all
    // follow the forced full screen.
    if (!fullscreen && !platform_->WindowFits(width, height)) fullscreen = true;

    state.gameWidth = state.displayWidth = width;
    state.gameHeight = state.displayHeight = height;
    state.letterbox = letterbox;
    // Asked of the backend only while a side is unknown. If it stays unknown, LetterboxDisplaySize
    // falls back to the game size.
    if (state.desktopWidth <= 0 || state.desktopHeight <= 0) {
        if (backend != nullptr) backend->GetDesktopSize(state.desktopWidth, state.desktopHeight);
    }
    const TDisplaySize display =
        LetterboxDisplaySize(width, height, state.desktopWidth, state.desktopHeight, fullscreen, letterbox);
    state.displayWidth = display.width;
    state.displayHeight = display.height;
    // The first of two hand-overs: this one carries the computed size, the one near the end
    // carries the size the back buffer really has.
    platform_->HandDisplayToRenderer();

    // The renderer's screen is the game size, not the display size, which may be wider or higher
    // because of the bars.
    if (TRendererImpl* impl = GetRendererImpl()) impl->SetScreenSize(width, height);

    TDeviceSettings settings;
    settings.width = display.width;
    settings.height = display.height;
    settings.windowed = !fullscreen;
    settings.multisample = multisample;
    settings.vsync = fullscreen || GetConfigFlag(configkey::kVsyncWinMode);
    // Read before ChangeDevice, since afterwards a failed first creation could not be told from a
    // failed change of an existing device.
    const bool hadWindow = framework->HasDevice();
    const TString title = GetConfig(configkey::kWindowTitle, kDefaultWindowTitle);
    if (!framework->ChangeDevice(settings, title)) {
        // Only a failure that leaves the program without a first device ends it. Any other failure
        // is logged, and the steps below take over whatever sample count and back buffer size the
        // framework reports.
        if (!hadWindow && !framework->HasDevice()) {
            DebugLog(FormatArgs("Main window could not be created"));
            platform_->HandDisplayToRenderer();
            if (backend != nullptr) backend->PostQuit(-1);
            return;
        }
        DebugLog(FormatArgs("Display mode %dx%d could not be set", width, height));
    }
    // The count the framework reports, which may differ from the one asked for; SetLetterbox
    // passes it on at the next change.
    state.multisample = framework->CurrentSettings().multisample;

    if (TRendererImpl* impl = GetRendererImpl()) impl->SetScreenSize(width, height);
    state.displayWidth = framework->BackBufferWidth();
    state.displayHeight = framework->BackBufferHeight();
    platform_->HandDisplayToRenderer();
    if (backend != nullptr) backend->SetTimer(sys::kFrameTimerId, sys::kFrameTimerMs);
    platform_->CenterCursor(state.mouseMode);
}

// A mode change goes through the application object while it exists, so
// that the renderer and the root window follow.
static void ChangeMode(TDisplayServices& display, int width, int height, bool fullscreen, bool letterbox,
                       int multisample) {
    if (TApplication* app = GetApplication()) {
        app->SetDisplayMode(width, height, fullscreen, letterbox, multisample);
    } else {
        display.SetDisplayMode(width, height, fullscreen, letterbox, multisample);
    }
}

bool TDisplayServices::SetFullscreen(bool on) {
    if (platform_->IsFullscreen() == on) return true;
    if (GetFramework() == nullptr) {
        DebugLog(FormatArgs("Full-screen mode cannot change: no main window"));
        return false;
    }
    const TPlatformDisplayState& state = platform_->Display();
    // Without this test SetDisplayMode would turn the request back into full screen, and the
    // caller would get true for a change that never happened.
    if (!on && !platform_->WindowFits(state.gameWidth, state.gameHeight)) return false;
    ChangeMode(*this, state.gameWidth, state.gameHeight, on, state.letterbox, 0);
    return true;
}

bool TDisplayServices::SetLetterbox(bool on) {
    // Stored even in a window, where letterboxing has no effect on the size; the next switch to
    // full screen passes it on.
    platform_->Display().letterbox = on;
    if (platform_->IsFullscreen()) {
        const TPlatformDisplayState& state = platform_->Display();
        ChangeMode(*this, state.gameWidth, state.gameHeight, true, on, state.multisample);
    }
    return true;
}

void TDisplayServices::SetCursor(const TAssetPtr& image, int hotX, int hotY) {
    TPlatformDisplayState& state = platform_->Display();
    sys::TSysBackend* backend = platform_->Backend();
    TAssetPtr cursor = image;
    if (!cursor) {
        // The built-in arrow, loaded once as a texture; without texture
        // builders (no renderer) it is the backend's own cursor.
        if (!state.systemCursorImage) {
            if (TAssetManager* assets = GetAssetManager()) {
                state.systemCursorImage = assets->LoadAsset(TString(kSystemCursorName) + TString("?alpha"), true, true);
                // A failed load is not kept, so the backend's cursor is used now and the next call
                // without an image tries again.
                if (state.systemCursorImage && state.systemCursorImage->GetState() == kAssetFailed)
                    state.systemCursorImage.reset();
            }
        }
        cursor = state.systemCursorImage;
        // Replaces the caller's hotspot, which belonged to no image.
        hotX = hotY = kSystemCursorHotspot;
        if (!cursor && backend != nullptr) backend->SetDefaultCursor();
    }
    // The resolved cursor is kept, not the argument. After the built-in one has loaded, a device
    // reset passes that texture back in and skips the loading above.
    state.cursorImage = cursor;
    state.cursorHotX = hotX;
    state.cursorHotY = hotY;
    if (TRendererImpl* impl = GetRendererImpl()) impl->SetCursorTexture(AssetCast<TTexture>(cursor), hotX, hotY);
    if (backend != nullptr) backend->ShowCursor(state.cursorVisible);
}

int TDisplayServices::OnDeviceReset() {
    if (platform_ == nullptr) return 0;
    // The back buffer may have a new size (a full screen of the desktop's): the
    // picture's place follows it before anything is drawn again.
    if (TFramework* framework = GetFramework();
        framework != nullptr && framework->BackBufferWidth() > 0 && framework->BackBufferHeight() > 0) {
        TPlatformDisplayState& state = platform_->Display();
        state.displayWidth = framework->BackBufferWidth();
        state.displayHeight = framework->BackBufferHeight();
        platform_->HandDisplayToRenderer();
    }
    // Loads that end during the reset are queued again, and go on once it is done.
    TLoader* loader = TLoader::Instance();
    // Paired with EndFlush at the end. No path between the two returns early, and a new one would
    // have to call EndFlush itself.
    if (loader != nullptr) loader->Flush();
    TRendererImpl* impl = GetRendererImpl();
    // Sent before the mutex is taken, whereas kDeviceResetDone is sent while it is held, after the
    // assets are restored and the reset tasks have run.
    if (impl != nullptr) impl->OnDeviceEvent(TRendererImpl::kDeviceResetBegins);
    {
        TMutexLock lock(GetRendererMutex());
        platform_->SetActive(true);
        // The formats are chosen before the assets are restored, so that textures made again can
        // use what this device supports.
        if (gfx::TDevice* device = gfx::GetDevice()) ChooseTextureFormats(device);
        if (TAssetManager* assets = GetAssetManager()) assets->RestoreAssets();
        if (TApplication* app = GetApplication()) {
            if (TTaskList* tasks = app->GetDeviceResetTaskList()) tasks->Update(0);
        }
        if (impl != nullptr) impl->OnDeviceEvent(TRendererImpl::kDeviceResetDone);
        if (TRenderer* renderer = FindRenderer()) renderer->SetParameter(TString("initcache"), TString("1"));
        // Only while the application object lives: its destructor deletes the rasteriser.
        if (GetApplication() != nullptr) CalibrateTextRasteriser();
        const TPlatformDisplayState& state = platform_->Display();
        // Comes after RestoreAssets, so a kept cursor texture has had its turn to be restored. If
        // no image has been kept yet, this call loads the built-in one.
        SetCursor(state.cursorImage, state.cursorHotX, state.cursorHotY);
    }
    if (loader != nullptr) loader->EndFlush();
    return 0;
}

void TDisplayServices::SetDialogBoxMode(bool on) {
    if (TFramework* framework = GetFramework()) framework->SetDialogBoxMode(on);
    // Switching off while the platform renders its two refresh frames keeps it off.
    if (!on) platform_->SetDialogRefresh(true);
}

void TDisplayServices::OpenUrlInHost(const TString& url) {
    // The qualifier selects the free function. The bare name would find this member, which takes
    // one argument, and would not compile.
    CV50::OpenUrlInHost(url, platform_->IsEmbedded(), platform_->GetCommandLineText());
}

}  // namespace CV50
