#include "engine/app/frameloop.h"

#include "engine/app/application.h"
#include "engine/app/display.h"
#include "engine/app/singleinstance.h"
#include "engine/app/standin_sound.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"
#include "engine/render/minivecdraw.h"

#include <tinyxml.h>

namespace CV50 {

// --- renderer hooks ----------------------------------------------------------

bool TRendererDeviceHooks::ClearTarget(sys::TSysBackend* backend) {
    if (backend == nullptr || !backend->HasWindow()) return false;
    // The context's own entry points; no link-time dependency on OpenGL.
    using ClearColorFn = void (*)(float, float, float, float);
    using ClearFn = void (*)(unsigned int);
    static ClearColorFn clearColor = nullptr;
    static ClearFn clear = nullptr;
    static sys::TSysBackend* resolvedFor = nullptr;
    if (resolvedFor != backend) {
        clearColor = reinterpret_cast<ClearColorFn>(backend->GetGlProcAddress("glClearColor"));
        clear = reinterpret_cast<ClearFn>(backend->GetGlProcAddress("glClear"));
        resolvedFor = backend;
    }
    if (clearColor == nullptr || clear == nullptr) return false;
    constexpr unsigned int kColorDepthStencil = 0x00004000u | 0x00000100u | 0x00000400u;
    clearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clear(kColorDepthStencil);
    return true;
}

static TRendererDeviceHooks g_standInRenderer;
static TRendererDeviceHooks* g_renderer = nullptr;

void SetRendererDeviceHooks(TRendererDeviceHooks* hooks) { g_renderer = hooks; }
TRendererDeviceHooks* GetRendererDeviceHooks() { return g_renderer != nullptr ? g_renderer : &g_standInRenderer; }

// --- callbacks -----------------------------------------------------------------

static uint32_t g_lastPixelShaderLogged = 0;

bool IsDxutDeviceAcceptable(const TDeviceCaps& caps, bool windowed) {
    if (!GetConfigFlag("disablealphatest") && !caps.alphaTestGreaterEqual) {
        DebugLog(FormatPlain("Device failed: No support for alpha test D3DCMP_GREATEREQUAL"));
        return false;
    }
    if (!caps.textureFormatsFound) return false;
    if (!caps.alphaBlending) {
        DebugLog(FormatPlain("Device failed: No support for alpha blending."));
        return false;
    }
    if (!caps.wrapAndMipmap) {
        DebugLog(FormatPlain("Device failed: No support for texture wrapping and mipmapping."));
        return false;
    }
    if (!caps.renderTargetTextures) {
        DebugLog(FormatPlain("Device failed: No support for render target textures."));
        return false;
    }
    if (!caps.dynamicTextures) {
        DebugLog(FormatPlain("Device failed: No support for dynamic textures."));
        return false;
    }
    if (caps.pixelShaderVersion != g_lastPixelShaderLogged) {
        DebugLog(FormatUInt("Pixel Shader Version: %x", caps.pixelShaderVersion));
        g_lastPixelShaderLogged = caps.pixelShaderVersion;
    }
    if (GetConfigFlag(ConfigKey::kNeedShaders)) {
        if (caps.pixelShaderVersion < 0x0104) {
            DebugLog(FormatPlain("Device failed: No support for pixel shader 1.4."));
            return false;
        }
        if (caps.vertexShaderVersion < 0x0101) {
            DebugLog(FormatPlain("Device failed: No support for vertex shader 1.1."));
            return false;
        }
    }
    return !caps.backBufferAlpha;
}

bool ModifyDxutDeviceSettings(TDeviceSettings& settings) { return true; }

int OnDxutDeviceCreated(TPlatform* platform) {
    GetApplicationParts()->OnDeviceCreated(platform);
    GetRendererDeviceHooks()->OnDeviceEvent(TRendererDeviceHooks::kCreated);
    return 0;
}

int OnDxutDeviceReset(TPlatform* platform) {
    GetApplicationParts()->OnDeviceReset(platform);
    const int result = platform != nullptr ? platform->OnDeviceReset() : 0;
    CalibrateTextRasteriser();
    return result;
}

void OnDxutFrameMove(double time, float elapsedSeconds, TPlatform* platform) {
    if (platform == nullptr) return;
    platform->DispatchEvents();
    if (UpdateHook update = platform->GetUpdateHook()) update(elapsedSeconds);
    if (TSoundManager* sound = TSoundManager::Instance()) sound->Update();
}

void OnDxutFrameRender(double time, float elapsedSeconds, TPlatform* platform) {
    if (platform == nullptr) return;
    TRendererDeviceHooks* renderer = GetRendererDeviceHooks();
    int width = 0, height = 0;
    bool fullscreen = false, letterbox = false;
    platform->GetDisplayMode(&width, &height, &fullscreen, &letterbox, nullptr);
    // Black bars around a letterboxed game; before a renderer exists the
    // whole frame is cleared so that the window shows something defined.
    if ((fullscreen && letterbox) || !renderer->DrawsFrames()) {
        if (!renderer->ClearTarget(platform->Backend()) && fullscreen && letterbox) {
            DebugLog(FormatPlain("Clear of the letterbox bars failed"));
        }
    }
    if (DrawHook draw = platform->GetDrawHook()) draw();
}

void OnDxutDeviceLost(TPlatform* platform) {
    if (platform != nullptr) platform->SetDialogState(false);
    GetRendererDeviceHooks()->OnDeviceEvent(TRendererDeviceHooks::kLost);
}

void OnDxutDeviceDestroyed(TPlatform* platform) {
    GetRendererDeviceHooks()->OnDeviceEvent(TRendererDeviceHooks::kDestroyed);
    GetApplicationParts()->OnDeviceDestroyed(platform);
}

int64_t OnDxutMsgProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& noFurtherProcessing,
                      TPlatform* platform) {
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

// --- system specs ------------------------------------------------------------------

namespace {

void AddTextElement(TiXmlElement& parent, const char* name, const char* text) {
    TiXmlElement element(name);
    element.InsertEndChild(TiXmlText(text));
    parent.InsertEndChild(element);
}

// Copies each named child of source (or "none") into target.
void CopyReportElements(TiXmlElement& target, const TiXmlElement* source, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const TiXmlElement* child = source != nullptr ? source->FirstChildElement(name) : nullptr;
        const char* text = child != nullptr ? child->GetText() : nullptr;
        AddTextElement(target, name, text != nullptr ? text : "none");
    }
}

const TiXmlElement* Path(const TiXmlNode* node, std::initializer_list<const char*> names) {
    const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
    const TiXmlNode* at = node;
    for (const char* name : names) {
        element = at != nullptr ? at->FirstChildElement(name) : nullptr;
        at = element;
    }
    return element;
}

}  // namespace

TString CollectSystemSpecs(const TString& argument) {
    TiXmlDocument doc;
    TiXmlElement root("specs");
    std::vector<std::pair<TString, TString>> device;
    if (GetRendererDeviceHooks()->GetDeviceSpecs(device)) {
        for (const auto& [name, value] : device) AddTextElement(root, name.CStr(), value.CStr());
    } else {
        AddTextElement(root, "NoDX9", kNoDeviceSpecsText);
    }
    TiXmlDocument report;
    const bool haveReport = LoadXmlDocument(report, kSystemReportFile);
    const TiXmlNode* top = haveReport ? report.FirstChildElement("DxDiag") : nullptr;
    CopyReportElements(
        root, Path(top, {"SystemInformation"}),
        {"MachineName", "OperatingSystem", "Language", "PageFile", "Processor", "Memory", "DirectXVersion"});
    CopyReportElements(root, Path(top, {"DisplayDevices", "DisplayDevice"}),
                       {"CardName", "Manufacturer", "ChipType", "DACType", "DeviceKey", "DisplayMemory", "CurrentMode",
                        "MonitorMaxRes", "DriverVersion", "DriverDate", "DriverSize", "DDIVersion", "DeviceIdentifier",
                        "VendorID", "DeviceID", "RevisionID"});
    CopyReportElements(root, Path(top, {"DirectSound", "SoundDevices", "SoundDevice"}),
                       {"Description", "HardwareID", "DriverProvider", "PrimaryBuffers"});
    doc.InsertEndChild(root);
    return SaveXmlToString(doc);
}

// --- framework -------------------------------------------------------------------

static TFramework* g_framework = nullptr;

TFramework* GetFramework() { return g_framework; }

TFramework::TFramework(sys::TSysBackend* backend, TPlatform* platform) : backend_(backend), platform_(platform) {
    if (g_framework == nullptr) g_framework = this;
    startTicks_ = backend_ != nullptr ? backend_->GetTicks() : 0;
}

TFramework::~TFramework() {
    DestroyDevice();
    if (g_framework == this) g_framework = nullptr;
}

void TFramework::SetCursorSettings(bool showInFullscreen, bool clipInFullscreen) {
    showCursorFullscreen_ = showInFullscreen;
    clipCursorFullscreen_ = clipInFullscreen;
}

void TFramework::SetShortcutKeys(bool allowInFullscreen, bool allowWindowed) {
    // The backend leaves the system's shortcut keys alone; nothing to change.
}

void TFramework::FireCreatedAndReset() {
    if (callbacks_.deviceCreated) callbacks_.deviceCreated(platform_);
    if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
}

bool TFramework::ChangeDevice(const TDeviceSettings& asked, const TString& title) {
    if (backend_ == nullptr) return false;
    TDeviceSettings settings = asked;
    if (callbacks_.modifySettings) callbacks_.modifySettings(settings);

    const int32_t askedSamples = MultisampleType(settings.multisample);
    if (hasDevice_ && askedSamples == askedSamples_) {
        // Same context: lost, new mode, reset.
        if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
        const bool changed = backend_->SetWindowMode(settings.width, settings.height, !settings.windowed);
        backend_->SetSwapInterval(settings.vsync ? 1 : 0);
        if (changed) {
            const int32_t samples = current_.multisample;
            current_ = settings;
            current_.multisample = samples;
        }
        backend_->GetClientSize(backWidth_, backHeight_);
        backend_->ClipCursor(!current_.windowed && clipCursorFullscreen_);
        if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
        return changed;
    }
    if (hasDevice_) DestroyDevice();

    sys::WindowParams params;
    params.title = std::string(title.View());
    params.width = settings.width;
    params.height = settings.height;
    params.fullscreen = !settings.windowed;
    params.vsync = settings.vsync;
    params.hostWindow = platform_ != nullptr ? platform_->GetHostWindow() : 0;
    // A context with fewer samples than asked is dropped and the next count down tried.
    const int32_t samples = CreateWithMultisampleLadder(askedSamples, [&](int32_t n, int32_t* actual) {
        params.multisample = n;
        if (!backend_->CreateMainWindow(params)) return false;
        *actual = backend_->GetMultisampleCount();
        if (MultisampleType(*actual) != n && n != 0) backend_->DestroyMainWindow();
        return true;
    });
    if (samples < 0 || !backend_->HasWindow()) {
        creationFailed_ = true;
        return false;
    }
    backend_->SetSwapInterval(settings.vsync ? 1 : 0);
    current_ = settings;
    current_.multisample = samples;
    askedSamples_ = askedSamples;
    backend_->GetClientSize(backWidth_, backHeight_);
    hasDevice_ = true;
    creationFailed_ = false;
    backend_->ClipCursor(!current_.windowed && clipCursorFullscreen_);
    FireCreatedAndReset();
    return true;
}

void TFramework::ResetDevice() {
    if (!hasDevice_) return;
    if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
    backend_->GetClientSize(backWidth_, backHeight_);
    if (callbacks_.deviceReset) callbacks_.deviceReset(platform_);
}

void TFramework::DestroyDevice() {
    if (!hasDevice_) return;
    if (callbacks_.deviceLost) callbacks_.deviceLost(platform_);
    if (callbacks_.deviceDestroyed) callbacks_.deviceDestroyed(platform_);
    hasDevice_ = false;
    if (backend_ != nullptr) backend_->DestroyMainWindow();
}

void TFramework::RenderFrame() {
    const uint32_t now = backend_ != nullptr ? backend_->GetTicks() : 0;
    const float elapsed = haveLastFrame_ ? static_cast<float>(now - lastFrameTicks_) / 1000.0f : 0.0f;
    lastFrameTicks_ = now;
    haveLastFrame_ = true;
    const double time = static_cast<double>(now - startTicks_) / 1000.0;
    if (callbacks_.frameMove) callbacks_.frameMove(time, elapsed, platform_);
    if (callbacks_.frameRender) callbacks_.frameRender(time, elapsed, platform_);
    if (hasDevice_ && backend_ != nullptr) backend_->Present();
    ++frames_;
}

int TFramework::GetExitCode() const { return backend_ != nullptr ? backend_->GetExitCode() : -1; }

int TFramework::MainLoop(const std::function<bool()>& defaultDevice) {
    if (backend_ == nullptr) return -1;
    if (!hasDevice_) {
        if (creationFailed_) return GetExitCode() != 0 ? GetExitCode() : -1;
        const bool made = defaultDevice ? defaultDevice() : ChangeDevice(TDeviceSettings{}, TString(""));
        if (!made || !hasDevice_) return GetExitCode() != 0 ? GetExitCode() : -1;
    }
    TTimerFrameRule timerRule;
    sys::SysMessage message;
    backend_->PeekMessage(message, false);
    for (;;) {
        if (TakeRaiseRequest() && backend_->HasWindow()) backend_->RaiseWindow();
        if (platform_ != nullptr && GetApplication() != nullptr) platform_->DispatchEvents();
        if (!backend_->PeekMessage(message, true)) {
            RenderFrame();
            timerRule.OnFrame();
            continue;
        }
        if (message.message == sys::kMsgQuit) break;
        bool handled = false;
        if (callbacks_.msgProc) callbacks_.msgProc(message.message, message.wParam, message.lParam, handled, platform_);
        if (timerRule.OnMessage(message.message == sys::kMsgTimer)) RenderFrame();
    }
    return GetExitCode();
}

}  // namespace CV50
