#pragma once
// A hidden SDL window with a GL 2.1 context and a GL device over it, for tests
// that read back what was drawn; skips the test when no context can be made.
// TGlRendererTest puts the renderer over such a window; TGlAppTest puts the
// application with the engine's parts over it.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"

namespace CV50::test {

// As the frame loop does once the window's device exists: created, then reset.
inline void ResetRendererDevice() {
    for (int event :
         {TRendererImpl::kDeviceCreated, TRendererImpl::kDeviceResetBegins, TRendererImpl::kDeviceResetDone})
        if (TRendererImpl* impl = GetRendererImpl()) impl->OnDeviceEvent(event);
}

// A render target (or the back buffer when null) as 0xAARRGGBB, row 0 at the
// top; empty on failure.
inline std::vector<uint32_t> ReadBackPixels(gfx::TDevice* device, const gfx::TSurfacePtr& target = nullptr) {
    gfx::TSurfacePtr source = target;
    if (!source && DevFailed(device->GetBackBuffer(source))) return {};
    const gfx::TSurfaceDesc d = source->GetDesc();
    gfx::TSurfacePtr sys;
    if (DevFailed(
            device->CreateOffscreenPlainSurface(d.width, d.height, gfx::kFmtA8R8G8B8, gfx::kPoolSystemMem, sys)) ||
        DevFailed(device->GetRenderTargetData(source, sys))) {
        return {};
    }
    gfx::TLockedRect r;
    if (DevFailed(sys->LockRect(r, gfx::kLockReadOnly))) return {};
    std::vector<uint32_t> out(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(r.bits) + y * r.pitch, d.width * 4);
    sys->UnlockRect();
    return out;
}

class TGlWindow {
public:
    // False (with the reason) when no GL device can be made.
    bool Open(int width, int height, std::string* why) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail(why, "no SDL video");
        videoUp_ = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("t", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) return Fail(why, "no GL window");
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) return Fail(why, "no GL context");
        gfx::TGlDeviceParams params;
        params.backBufferWidth = uint32_t(width);
        params.backBufferHeight = uint32_t(height);
        device_ = gfx::CreateGlDevice(params);
        if (!device_) return Fail(why, "no GL device");
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
        return true;
    }
    ~TGlWindow() {
        if (device_ && gfx::GetDevice() == device_.get()) gfx::SetDevice(nullptr);
        device_.reset();
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    gfx::TDevice* Device() const { return device_.get(); }

    // A render target (or the back buffer when null) as 0xAARRGGBB, row 0 at the top.
    std::vector<uint32_t> ReadBack(const gfx::TSurfacePtr& target = nullptr) {
        return ReadBackPixels(device_.get(), target);
    }

private:
    static bool Fail(std::string* why, const char* text) {
        *why = std::string(text) + ": " + SDL_GetError();
        return false;
    }
    bool videoUp_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<gfx::TDevice> device_;
};

// The renderer over a GL window of the given size, its draw cache sized for the
// device as the application's display-mode switch does (sprites are dropped
// until it has), and the device created and reset. Suites add their own steps
// after SetUp (return early when it skipped) and before TearDown.
class TGlRendererTest : public ::testing::Test {
protected:
    TGlRendererTest(int width, int height) : width_(width), height_(height) {}

    void SetUp() override {
        std::string why;
        if (!gl_.Open(width_, height_, &why)) GTEST_SKIP() << why;
        manager_ = std::make_unique<TAssetManager>();
        SetAssetManager(manager_.get());
        renderer_ = GetRenderer();  // also the loader's renderer link
        renderer_->GetImpl()->SetScreenSize(width_, height_);
        renderer_->SetParameter(TString("initcache"), TString("1"));
        renderer_->SetParameter(TString("width"), TString(std::to_string(width_).c_str()));
        renderer_->SetParameter(TString("height"), TString(std::to_string(height_).c_str()));
        renderer_->SetViewport(TRect(0, 0, width_, height_));
        ResetRendererDevice();
    }
    void TearDown() override {
        if (renderer_ != nullptr) ReleaseRenderer();
        manager_.reset();
        SetAssetManager(nullptr);
    }

    TGlWindow gl_;
    std::unique_ptr<TAssetManager> manager_;
    TRenderer* renderer_ = nullptr;

private:
    int width_, height_;
};

// An application over the null backend with the engine's parts, drawing into a
// GL window of the given size; a folder of its own (<temp>/<prefix><pid>) is
// the program folder and holds the log. Suites add steps after SetUp (return
// early when it skipped or failed) and before TearDown; BeforeRenderer and
// AfterAppDeleted run at those points of SetUp and TearDown.
class TGlAppTest : public ::testing::Test {
protected:
    TGlAppTest(int width, int height, std::string prefix)
        : width_(width), height_(height), prefix_(std::move(prefix)) {}

    void SetUp() override {
        std::string why;
        if (!gl_.Open(width_, height_, &why)) GTEST_SKIP() << why;
        folder_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(width_, height_, false, false, 0);
        BeforeRenderer();
        if (HasFatalFailure()) return;
        renderer_ = FindRenderer();
        ASSERT_NE(renderer_, nullptr);
        renderer_->GetImpl()->SetScreenSize(width_, height_);
        renderer_->SetViewport(TRect(0, 0, width_, height_));
        ResetRendererDevice();
    }
    void TearDown() override {
        if (app_ != nullptr) {
            delete app_;
            TGameState::Destroy();
        }
        AfterAppDeleted();
        SetLogFolder(nullptr);
        ResetFileSystem();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    virtual void BeforeRenderer() {}
    virtual void AfterAppDeleted() {}

    TGlWindow gl_;
    std::filesystem::path folder_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    TRenderer* renderer_ = nullptr;

private:
    int width_, height_;
    std::string prefix_;
};

}  // namespace CV50::test
