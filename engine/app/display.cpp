#include "engine/app/display.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <thread>

#include "engine/app/application.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/standin_windowmanager.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texture.h"

extern char** environ;

namespace CV50 {

TDisplaySize LetterboxDisplaySize(int32_t gameWidth, int32_t gameHeight, int32_t desktopWidth, int32_t desktopHeight,
                                  bool fullscreen, bool letterbox) {
    TDisplaySize size{gameWidth, gameHeight};
    if (!fullscreen || !letterbox) return size;
    if (gameWidth <= 0 || gameHeight <= 0 || desktopWidth <= 0 || desktopHeight <= 0) return size;
    const float d = static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight) -
                    static_cast<float>(gameWidth) / static_cast<float>(gameHeight);
    // 64-bit products: a large game on a large desktop must not wrap.
    if (d > kLetterboxAspectTolerance) {
        size.width = static_cast<int32_t>(int64_t{gameHeight} * desktopWidth / desktopHeight);
    } else if (d < -kLetterboxAspectTolerance) {
        size.height = static_cast<int32_t>(int64_t{gameWidth} * desktopHeight / desktopWidth);
    }
    return size;
}

TDisplaySize LetterboxOffset(int32_t gameWidth, int32_t gameHeight, int32_t displayWidth, int32_t displayHeight) {
    TDisplaySize offset{(displayWidth - gameWidth) / 2, (displayHeight - gameHeight) / 2};
    if (offset.width < 0) offset.width = 0;
    if (offset.height < 0) offset.height = 0;
    return offset;
}

int32_t MultisampleType(int32_t count) { return (count == 2 || count == 4 || count == 6) ? count : 0; }

int32_t CreateWithMultisampleLadder(int32_t asked, const TDeviceAttempt& attempt) {
    int32_t n = asked;
    for (;;) {
        const int32_t wanted = MultisampleType(n);
        int32_t actual = -1;
        const bool created = attempt(wanted, &actual);
        if (created && MultisampleType(actual) == wanted) return wanted;
        // Counts below zero (an odd or negative request) end at the attempt without samples.
        if (n <= 0) return created ? MultisampleType(actual) : -1;
        n -= 2;
        if (n < 0) n = 0;
    }
}

// A scale of 0 (or a negative one from a bad setting) would divide by zero.
static float SaneScale(float scale) { return scale > 0.0f ? scale : 1.0f; }

TDisplaySize CursorCentre(int32_t rootWidth, int32_t rootHeight, float viewportScale) {
    const float scale = SaneScale(viewportScale);
    auto centre = [scale](int32_t side) {
        const int32_t pixels = static_cast<int32_t>(static_cast<float>(side / 2) * scale);
        return static_cast<int32_t>(static_cast<float>(pixels) / scale);
    };
    return TDisplaySize{centre(rootWidth), centre(rootHeight)};
}

TDisplaySize GameToWindowPoint(int32_t x, int32_t y, float viewportScale) {
    const float scale = SaneScale(viewportScale);
    return TDisplaySize{static_cast<int32_t>(static_cast<float>(x) * scale),
                        static_cast<int32_t>(static_cast<float>(y) * scale)};
}

bool WindowFitsMetrics(int32_t width, int32_t height, const TWindowMetrics& m) {
    return width < m.workWidth - 2 * (m.edgeWidth + m.frameWidth) &&
           height < m.workHeight - 2 * (m.edgeHeight + m.frameHeight) - m.captionHeight;
}

bool IsOpenableUrl(const TString& url) {
    std::string_view text = url.View();
    auto startsWithNoCase = [text](std::string_view prefix) {
        if (text.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

TString HostProgramFromCommandLine(const TString& commandLine) {
    std::string_view line = commandLine.View();
    size_t at = line.find("-host=");
    if (at == std::string_view::npos) return TString("");
    std::string_view rest = line.substr(at + 6);
    size_t end = 0;
    while (end < rest.size() && end < 259 && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    return TString::FromBytes(rest.substr(0, end));
}

bool SpawnUrlOpener(const TString& program, const TString& url) {
    if (program.IsEmpty()) return false;
    std::string prog(program.View());
    std::string arg(url.View());
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = program.View().find('/') == std::string_view::npos
                       ? posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ)
                       : posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return false;
    // Reap the opener when it ends so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

static TUrlSpawner g_urlSpawner = nullptr;

TUrlSpawner SetUrlSpawner(TUrlSpawner spawner) {
    TUrlSpawner previous = g_urlSpawner;
    g_urlSpawner = spawner;
    return previous;
}

bool OpenUrlInHost(const TString& url, bool embedded, const TString& commandLine) {
    if (!IsOpenableUrl(url)) {
        DebugLog(FormatText("OpenUrl refused (not an http or https address): %s", url));
        return false;
    }
    TString program(kDesktopUrlOpener);
    if (embedded) {
        TString host = HostProgramFromCommandLine(commandLine);
        if (host.NotEmpty()) program = host;
    }
    TUrlSpawner spawn = g_urlSpawner != nullptr ? g_urlSpawner : &SpawnUrlOpener;
    if (!spawn(program, url)) {
        DebugLog(FormatTextText("OpenUrl: could not start %s for %s", program, url));
        return false;
    }
    return true;
}

// --- display services over the framework -------------------------------------

void TDisplayServices::SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample) {
    if (platform_ == nullptr || framework_ == nullptr) return;
    sys::TSysBackend* backend = platform_->Backend();
    TPlatformDisplayState& state = platform_->Display();
    if (!fullscreen && !platform_->WindowFits(width, height)) fullscreen = true;

    state.gameWidth = state.displayWidth = width;
    state.gameHeight = state.displayHeight = height;
    state.letterbox = letterbox;
    if (state.desktopWidth <= 0 || state.desktopHeight <= 0) {
        if (backend != nullptr) backend->GetDesktopSize(state.desktopWidth, state.desktopHeight);
    }
    const TDisplaySize display =
        LetterboxDisplaySize(width, height, state.desktopWidth, state.desktopHeight, fullscreen, letterbox);
    state.displayWidth = display.width;
    state.displayHeight = display.height;

    if (TRendererImpl* impl = GetRendererImpl()) impl->SetScreenSize(width, height);

    TDeviceSettings settings;
    settings.width = display.width;
    settings.height = display.height;
    settings.windowed = !fullscreen;
    settings.multisample = multisample;
    settings.vsync = fullscreen || GetConfigFlag(ConfigKey::kVsyncWinMode);
    const bool hadWindow = framework_->HasDevice();
    const TString title = GetConfig(ConfigKey::kWindowTitle, kDefaultWindowTitle);
    if (!framework_->ChangeDevice(settings, title)) {
        if (!hadWindow && !framework_->HasDevice()) {
            DebugLog(FormatPlain("Main window could not be created"));
            if (backend != nullptr) backend->PostQuit(-1);
            return;
        }
        DebugLog(FormatIntInt("Display mode %dx%d could not be set", width, height));
    }
    state.multisample = framework_->CurrentSettings().multisample;

    if (TRendererImpl* impl = GetRendererImpl()) impl->SetScreenSize(width, height);
    state.displayWidth = framework_->BackBufferWidth();
    state.displayHeight = framework_->BackBufferHeight();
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
    if (platform_ == nullptr) return false;
    if (platform_->IsFullscreen() == on) return true;
    const TPlatformDisplayState& state = platform_->Display();
    if (!on && !platform_->WindowFits(state.gameWidth, state.gameHeight)) return false;
    ChangeMode(*this, state.gameWidth, state.gameHeight, on, state.letterbox, 0);
    return true;
}

bool TDisplayServices::SetLetterbox(bool on) {
    if (platform_ == nullptr) return false;
    platform_->Display().letterbox = on;
    if (platform_->IsFullscreen()) {
        const TPlatformDisplayState& state = platform_->Display();
        ChangeMode(*this, state.gameWidth, state.gameHeight, true, on, state.multisample);
    }
    return true;
}

void TDisplayServices::SetCursor(const TAssetPtr& image, int hotX, int hotY) {
    if (platform_ == nullptr) return;
    TPlatformDisplayState& state = platform_->Display();
    sys::TSysBackend* backend = platform_->Backend();
    TAssetPtr cursor = image;
    if (!cursor) {
        // The built-in arrow, loaded once as a texture; without texture
        // builders (no renderer) it is the backend's own cursor.
        if (!state.systemCursorImage) {
            if (TAssetManager* assets = GetAssetManager()) {
                state.systemCursorImage = assets->LoadAsset(TString(kSystemCursorName) + TString("?alpha"), true, true);
                if (state.systemCursorImage && state.systemCursorImage->GetState() == kAssetFailed)
                    state.systemCursorImage.reset();
            }
        }
        cursor = state.systemCursorImage;
        hotX = hotY = kSystemCursorHotspot;
        if (!cursor && backend != nullptr) backend->SetDefaultCursor();
    }
    state.cursorImage = cursor;
    state.cursorHotX = hotX;
    state.cursorHotY = hotY;
    if (TRendererImpl* impl = GetRendererImpl()) impl->SetCursorTexture(AssetCast<TTexture>(cursor), hotX, hotY);
    if (backend != nullptr) backend->ShowCursor(state.cursorVisible);
}

int TDisplayServices::OnDeviceReset() {
    if (platform_ == nullptr) return 0;
    // Loads that end during the reset are queued again, and go on once it is done.
    TLoader* loader = TLoader::Instance();
    if (loader != nullptr) loader->Flush();
    TRendererImpl* impl = GetRendererImpl();
    if (impl != nullptr) impl->OnDeviceEvent(TRendererImpl::kDeviceResetBegins);
    {
        TMutexLock lock(GetRendererMutex());
        platform_->SetActive(true);
        if (gfx::TDevice* device = gfx::GetDevice()) ChooseTextureFormats(device);
        if (TAssetManager* assets = GetAssetManager()) assets->RestoreAssets();
        if (TApplication* app = GetApplication()) {
            if (TTaskList* tasks = app->GetDeviceResetTaskList()) tasks->Update(0);
        }
        if (impl != nullptr) impl->OnDeviceEvent(TRendererImpl::kDeviceResetDone);
        if (TRenderer* renderer = FindRenderer()) renderer->SetParameter(TString("initcache"), TString("1"));
        CalibrateTextRasteriser();
        const TPlatformDisplayState& state = platform_->Display();
        SetCursor(state.cursorImage, state.cursorHotX, state.cursorHotY);
    }
    if (loader != nullptr) loader->EndFlush();
    return 0;
}

void TDisplayServices::SetDialogBoxMode(bool on) {
    if (framework_ == nullptr) return;
    framework_->SetDialogBoxMode(on);
    if (!on && platform_ != nullptr) platform_->SetDialogRefresh(true);
}

void TDisplayServices::OpenUrlInHost(const TString& url) {
    if (platform_ == nullptr) return;
    CV50::OpenUrlInHost(url, platform_->IsEmbedded(), platform_->GetCommandLineText());
}

}  // namespace CV50
