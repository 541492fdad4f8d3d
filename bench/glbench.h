#pragma once
// What the drawing benchmarks share: an offscreen SDL window with a GL 2.1
// context (TGlContext) and, on it, the GL device and renderer at the target's
// size, one opaque square texture to draw (as a framework image) and a render
// target. `ok` is false when any of it could not be made (no video driver): the
// benchmark skips. Teardown releases the renderer, device and context in
// reverse order.

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>

#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "tests/engine/render/testtexture.h"

// An offscreen SDL window with a GL 2.1 context, current; `ok` when both were made.
struct TGlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ok = false;

    TGlContext() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        ok = context != nullptr;
    }
    ~TGlContext() {
        if (context != nullptr) SDL_GL_DeleteContext(context);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    TGlContext(const TGlContext&) = delete;
    TGlContext& operator=(const TGlContext&) = delete;
};

struct TGlBench : TGlContext {
    std::unique_ptr<CV50::gfx::TDevice> device;
    CV50::TRenderer* renderer = nullptr;
    orvel::SharedPtr<orvel::CachedImage> image;
    CV50::TTexturePtr target;

    TGlBench(int width, int height, int textureSize) {
        if (!ok) return;
        ok = false;
        CV50::gfx::TGlDeviceParams params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        device = CV50::gfx::CreateGlDevice(params);
        if (!device) return;
        CV50::gfx::SetDevice(device.get());
        CV50::ChooseTextureFormats(device.get());
        renderer = CV50::GetRenderer();
        renderer->GetImpl()->SetScreenSize(width, height);
        renderer->SetParameter("initcache", "1");
        CV50::TTexturePtr texture = CV50::test::MakeSurfaceTexture(textureSize, textureSize, false);
        target = CV50::test::MakeSurfaceTexture(width, height, true);
        if (!texture || !target) return;
        image = orvel::SharedPtr<orvel::CachedImage>(new orvel::CachedImage(CV50::TString(), texture));
        ok = true;
    }
    ~TGlBench() {
        orvel::ForgetBoundTexture();
        image.Reset();
        target.reset();
        if (renderer) CV50::ReleaseRenderer();
        CV50::gfx::SetDevice(nullptr);
        device.reset();
    }
};
