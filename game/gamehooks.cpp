#include "game/gamehooks.h"

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"

namespace HvGame {

using namespace CV50;

namespace {
int g_framesLeftBeforeClose = 0;
}  // namespace

void ApplyGameDefaults() {
    SetConfig(ConfigKey::kGameName, kGameName);
    SetConfig(ConfigKey::kPublisher, kPublisher);
    SetConfig(ConfigKey::kSoftwareTextureCulling, "1");
    SetConfig(ConfigKey::kVerboseDebug, "1");
    // A key from settings.xml (a game ships its own there) keeps its place;
    // the built-in text is only the default.
    if (GetConfig(ConfigKey::kEncryptionKey).IsEmpty()) SetConfig(ConfigKey::kEncryptionKey, kDefaultEncryptionKey);
    SetConfig(ConfigKey::kHvGameHandle, kGameHandle);
}

void RegisterModeAndMedal() {
    SetConfig(FormatArgs("%s%d", ConfigKey::kHvGameModeName, 1), TString(kGameModeName));
    SetConfig(FormatArgs("%s%d", ConfigKey::kHvGameMedalName, 1), TString(kMedalName));
}

bool OnAppInit(const char* /*commandLine*/) {
    orvel::ApplyWindowTitle(kGameName);
    RegisterModeAndMedal();
    g_framesLeftBeforeClose = GetConfig(kCloseAfterFramesKey).ToInt();
    orvel::StartFramework(kMainLoopScript);
    return true;
}

bool OnAppMessage(EngineEvent* event) { return orvel::HandleAppMessage(event); }

void OnAppDraw() { orvel::DrawApp(); }

void OnAppUpdate(float seconds) {
    orvel::UpdateApp(seconds);
    // A scripted run ends the game as its quit button does.
    if (g_framesLeftBeforeClose > 0 && --g_framesLeftBeforeClose == 0) EndGame();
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

}  // namespace HvGame
