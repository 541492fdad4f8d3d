// The game's entry point: configuration, identity, then the engine.
#include "engine/app/enginemain.h"
#include "engine/foundation/configload.h"
#include "game/gamehooks.h"

int main(int argc, char** argv) {
    CV50::LoadConfig();
    HvGame::ApplyGameDefaults();
    const CV50::TString commandLine = CV50::BuildCommandLine(argc, argv);
    return CV50::EngineMain(nullptr, nullptr, commandLine.CStr(), 1, &HvGame::OnAppInit, &HvGame::OnAppMessage,
                            &HvGame::OnAppDraw, &HvGame::OnAppUpdate, &HvGame::OnAppShutdown, false);
}
