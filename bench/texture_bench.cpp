// Texture loading: a 2048 x 2048 PNG, baseline JPEG and progressive 4:4:4
// JPEG loaded into a texture through the asset manager (loader thread, decode,
// device texture on the recording device) against decoding the same file with
// the codec library alone in the same run.
//
// BM_TextureLoad queues the load as GetTexture does and watches the asset's
// state; BM_TextureLoadNow waits through TAsset::LoadNow, whose wait adds the
// loader's polling step on top of the load. The recording device keeps the
// texture's pixels in memory; the GL backend keeps the same copy and hands it
// to GL when the texture is first drawn, outside the load.

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/asset.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/gfx/device.h"
#include "engine/render/imagefile.h"
#include "engine/render/texture.h"
#include "tests/engine/render/imagefixtures.h"

namespace {

using namespace CV50;

constexpr int kSide = 2048;

// A smooth image with some detail, so both codecs do representative work.
std::vector<unsigned char> MakeRgb() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
    size_t i = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            rgb[i++] = static_cast<unsigned char>(x / 8);
            rgb[i++] = static_cast<unsigned char>(y / 8);
            rgb[i++] = static_cast<unsigned char>((x * y) >> 6);
        }
    }
    return rgb;
}

struct TBenchFiles {
    std::string root;
    std::unique_ptr<gfx::TRecordingDevice> device;
    std::unique_ptr<TAssetManager> manager;

    TBenchFiles() {
        // The main thread is engine thread 0, as in the engine.
        RegisterThreadIndex();
        char pattern[] = "/tmp/hvtexbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        root = pattern;
        const std::vector<unsigned char> rgb = MakeRgb();

        if (!testimages::WritePng(root + "/big.png", kSide, kSide, 3, rgb)) abort();
        if (!testimages::WriteJpegFixture(root + "/big.jpg", kSide, kSide, 3, rgb, 90)) abort();
        // A progressive decoder keeps every coefficient of the image in memory.
        if (!testimages::WriteJpegFixture(root + "/bigprog.jpg", kSide, kSide, 3, rgb, 90, true)) abort();

        SetLogFolder(root.c_str());
        SetUserFolder(TString(root.c_str()));
        device = gfx::CreateRecordingDevice();
        gfx::SetDevice(device.get());
        manager = std::make_unique<TAssetManager>();
        SetAssetManager(manager.get());
        RegisterTextureAssetBuilders(*manager);
    }
    ~TBenchFiles() {
        manager.reset();
        SetAssetManager(nullptr);
        gfx::SetDevice(nullptr);
        std::system(("rm -rf " + root).c_str());
    }
};

TBenchFiles& Files() {
    static TBenchFiles files;
    return files;
}

TAssetPtr LoadedAsset(benchmark::State& state, const char* name) {
    TAssetPtr asset = Files().manager->LoadAsset(TString(name), true, false);
    if (!asset || asset->GetState() != kAssetLoaded) {
        state.SkipWithError("load failed");
        return TAssetPtr();
    }
    return asset;
}

void BM_TextureLoad(benchmark::State& state, const char* name) {
    TAssetPtr asset = LoadedAsset(state, name);
    if (!asset) return;
    for (auto _ : state) {
        asset->QueueLoad(false);  // decode into the texture again on the loader thread
        // Short sleeps: a spinning waiter would compete with the loader thread.
        while (asset->GetState() == kAssetNotLoaded) std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (asset->GetState() != kAssetLoaded) {
            state.SkipWithError("reload failed");
            break;
        }
        Files().manager->ServiceLoader();
    }
}

void BM_TextureLoadNow(benchmark::State& state, const char* name) {
    TAssetPtr asset = LoadedAsset(state, name);
    if (!asset) return;
    for (auto _ : state) {
        asset->LoadNow();
        benchmark::DoNotOptimize(asset->GetState());
        Files().manager->ServiceLoader();
    }
}

void BM_BarePngDecode(benchmark::State& state) {
    const std::string path = Files().root + "/big.png";
    for (auto _ : state) {
        // Every load needs a buffer of its own, as the texture load does.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[static_cast<size_t>(kSide) * kSide * 4]);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) abort();
        image.format = PNG_FORMAT_BGRA;
        if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) abort();
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BM_BareJpegDecode(benchmark::State& state, const char* file) {
    const std::string path = Files().root + "/" + file;
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[static_cast<size_t>(kSide) * kSide * 4]);
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels.get() + static_cast<size_t>(d.output_scanline) * kSide * 4;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.get());
    }
}

// The engine's own decoders alone, to tell decode from texture work.
void BM_EngineDecode(benchmark::State& state, const char* name) {
    Files();
    for (auto _ : state) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0, alpha = 0;
        const bool png = std::string(name).find(".png") != std::string::npos;
        const bool ok = png ? LoadPng(TString(name), &pixels, &width, &height, &alpha)
                            : LoadJpeg(TString(name), &pixels, &width, &height);
        if (!ok) abort();
        ReleaseImagePixels(TString(name), pixels);
    }
}

// What the GL backend adds when the texture is first drawn: glTexImage2D of
// the whole 2048 x 2048 level in its format (X8R8G8B8 for the opaque JPEG,
// A8R8G8B8 with alpha), on an offscreen SDL GL 2.1 context (Mesa llvmpipe in CI).
void BM_GlFirstDrawUpload(benchmark::State& state, bool alpha) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_Window* window = SDL_CreateWindow("b", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no GL context");
    } else {
        std::vector<unsigned char> level(static_cast<size_t>(kSide) * kSide * 4, 0x80);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        for (auto _ : state) {
            glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         level.data());
            glFinish();
        }
        glDeleteTextures(1, &texture);
        SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

BENCHMARK_CAPTURE(BM_EngineDecode, png, "user:big.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineDecode, jpeg, "user:big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineDecode, progressive_jpeg, "user:bigprog.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, png, "user:big.png")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, jpeg, "user:big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJpegDecode, jpeg, "big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, progressive_jpeg, "user:bigprog.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareJpegDecode, progressive_jpeg, "bigprog.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoadNow, png, "user:big.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoadNow, jpeg, "user:big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GlFirstDrawUpload, opaque, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GlFirstDrawUpload, alpha, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
