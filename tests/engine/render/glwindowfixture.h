#pragma once
// A hidden SDL window with a GL 2.1 context and a GL device over it, for tests
// that read back what was drawn; skips the test when no context can be made.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"

namespace CV50::test {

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
        gfx::TSurfacePtr source = target;
        if (!source && DevFailed(device_->GetBackBuffer(source))) return {};
        const gfx::TSurfaceDesc d = source->GetDesc();
        gfx::TSurfacePtr sys;
        if (DevFailed(device_->CreateOffscreenPlainSurface(d.width, d.height, gfx::kFmtA8R8G8B8, gfx::kPoolSystemMem,
                                                           sys)) ||
            DevFailed(device_->GetRenderTargetData(source, sys))) {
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

}  // namespace CV50::test
