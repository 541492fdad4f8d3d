// The start-up benchmark's probe, preloaded into both programs it times:
// SDL_GL_SwapWindow passes through to SDL, and the first swap writes one byte
// to the file descriptor named by HV_BENCH_SWAP_FD, so the benchmark sees the
// first presented frame of either program without either knowing of it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

struct SDL_Window;

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(SDL_Window* window) {
    using SwapFn = void (*)(SDL_Window*);
    static const SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static bool told = false;
    if (real != nullptr) real(window);
    if (told) return;
    told = true;
    if (const char* fd = std::getenv("HV_BENCH_SWAP_FD")) {
        const int n = std::atoi(fd);
        if (write(n, "1", 1) != 1) {}
        close(n);
    }
}
