#include "game/gamehooks.h"

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"

namespace hvgame {

using namespace CV50;

namespace {
int gFramesLeftBeforeClose = 0;
}  // namespace

void ApplyGameDefaults() {
    SetConfig(configkey::kGameName, kGameName);
    SetConfig(configkey::kPublisher, kPublisher);
    SetConfig(configkey::kSoftwareTextureCulling, "1");
    SetConfig(configkey::kVerboseDebug, "1");
    // A key from settings.xml (a game ships its own there) keeps its place;
    // the built-in text is only the default.
    if (GetConfig(configkey::kEncryptionKey).IsEmpty()) SetConfig(configkey::kEncryptionKey, kDefaultEncryptionKey);
    SetConfig(configkey::kHvGameHandle, kGameHandle);
}

void RegisterModeAndMedal() {
    SetConfig(FormatArgs("%s%d", configkey::kHvGameModeName, 1), TString(kGameModeName));
    SetConfig(FormatArgs("%s%d", configkey::kHvGameMedalName, 1), TString(kMedalName));
}

bool OnAppInit(const char* /*commandLine*/) {
    orvel::ApplyWindowTitle(kGameName);
    RegisterModeAndMedal();
    gFramesLeftBeforeClose = GetConfig(kCloseAfterFramesKey).ToInt();
    orvel::StartFramework(kMainLoopScript);
    return true;
}

bool OnAppMessage(EngineEvent* event) { return orvel::HandleAppMessage(event); }

void OnAppDraw() { orvel::DrawApp(); }

void OnAppUpdate(float seconds) {
    orvel::UpdateApp(seconds);
    // A scripted run ends the game as its quit button does.
    if (gFramesLeftBeforeClose > 0 && --gFramesLeftBeforeClose == 0) EndGame();
}

void EndGame() {
    // A close of the window only asks the player once the title has set its
    // close question; before the framework's window is up, it is the only way out.
    if (orvel::IsFrameworkWindowCreated()) {
        orvel::EventExit::Post(orvel::EventExitArgListType(0));
    } else if (TApplication* app = GetApplication()) {
        if (TPlatform* platform = app->GetPlatform()) platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
    }
}

void OnAppShutdown() { orvel::StopFramework(); }

}  // namespace hvgame
