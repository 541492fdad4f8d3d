// The game's entry point: configuration, identity, then the engine.
#include <cstring>
#include <iostream>

#include "engine/app/enginemain.h"
#include "engine/foundation/configload.h"
#include "game/elementlist.h"
#include "game/gamehooks.h"

namespace {
// The platform's instance handles: none on this system.
void* const kNoInstance = nullptr;
// The window opens shown at its normal size.
constexpr int kShowNormal = 1;
// A second start raises the running copy and ends.
constexpr bool kAllowMultiple = false;
}  // namespace

int main(int argc, char** argv) {
    // The element tables as start-up left them, before anything else runs.
    if (argc == 2 && std::strcmp(argv[1], "--list-elements") == 0) {
        hvgame::ListElements(std::cout);
        return 0;
    }
    CV50::LoadConfig();
    hvgame::ApplyGameDefaults();
    const CV50::TString commandLine = CV50::BuildCommandLine(argc, argv);
    return CV50::EngineMain(kNoInstance, kNoInstance, commandLine.CStr(), kShowNormal, &hvgame::OnAppInit,
                            &hvgame::OnAppMessage, &hvgame::OnAppDraw, &hvgame::OnAppUpdate, &hvgame::OnAppShutdown,
                            kAllowMultiple);
}
