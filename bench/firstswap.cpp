// The start-up benchmark's probe, preloaded into both programs it times:
// SDL_GL_SwapWindow passes through to SDL, and the first swap of a frame that
// shows content (a pixel of a coarse grid over the back buffer that is not
// black, read just before the swap) writes one byte to the file descriptor
// named by HV_BENCH_SWAP_FD, so the benchmark sees the first frame with
// content of either program without either knowing of it. Black frames
// before it (a cleared window) do not count.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

struct SDL_Window;

namespace {

template <typename F>
F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Whether the back buffer shows anything: 16 x 12 points read one by one (a
// whole read-back would cost the programs more than their frame).
bool ShowsContent(SDL_Window* window) {
    using SizeFn = void (*)(SDL_Window*, int*, int*);
    using ReadFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    static const SizeFn drawableSize = Find<SizeFn>("SDL_GL_GetDrawableSize");
    static const ReadFn readPixels = Find<ReadFn>("glReadPixels");
    if (drawableSize == nullptr || readPixels == nullptr) return true;  // cannot tell: the first swap counts
    int w = 0, h = 0;
    drawableSize(window, &w, &h);
    constexpr unsigned kRgba = 0x1908, kUnsignedByte = 0x1401;
    for (int j = 0; j < 12; ++j) {
        for (int i = 0; i < 16; ++i) {
            uint8_t p[4] = {};
            readPixels((2 * i + 1) * w / 32, (2 * j + 1) * h / 24, 1, 1, kRgba, kUnsignedByte, p);
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(SDL_Window* window) {
    using SwapFn = void (*)(SDL_Window*);
    static const SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static bool told = false;
    const bool tell = !told && ShowsContent(window);
    if (real != nullptr) real(window);
    if (!tell) return;
    told = true;
    if (const char* fd = std::getenv("HV_BENCH_SWAP_FD")) {
        const int n = std::atoi(fd);
        if (write(n, "1", 1) != 1) {}
        close(n);
    }
}
