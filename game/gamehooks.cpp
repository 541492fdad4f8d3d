#include "game/gamehooks.h"

#include "engine/app/application.h"
#include "engine/app/message.h"
#include "engine/app/platformdata.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/stringtable.h"

namespace HvGame {

using namespace CV50;

namespace {
int g_framesLeftBeforeClose = 0;
// Whether the main script runs (it is then resumed by the close request too).
bool g_scriptRuns = false;

// Runs the main script through the window script. A game without one (the
// bundled assets before the game scripts arrive) still runs: only noted.
void RunMainLoopScript(TWindowManager* manager) {
    TWindowScript* script = manager != nullptr ? manager->GetScript() : nullptr;
    if (script == nullptr) {
        DebugLog(FormatArgs(TString("No window script: %s not run"), kMainLoopScript));
        return;
    }
    if (!FileExists(TString(kMainLoopScript))) {
        DebugLog(FormatArgs(TString("No %s: no game script runs"), kMainLoopScript));
        return;
    }
    g_scriptRuns = script->RunScript(TString(kMainLoopScript));
}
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

bool OnAppInit(const char* commandLine) {
    TApplication* app = GetApplication();
    if (app == nullptr) return false;
    if (TStringTable* strings = app->GetStringTable()) {
        TString title = strings->Lookup("windowtitle", 0, nullptr);
        if (title.NotEmpty() && title.View() != "windowtitle") SetConfig(ConfigKey::kWindowTitle, title);
    }
    if (GetConfig(ConfigKey::kWindowTitle).IsEmpty()) SetConfig(ConfigKey::kWindowTitle, kGameName);
    g_framesLeftBeforeClose = GetConfig(kCloseAfterFramesKey).ToInt();
    app->SetDisplayMode(kGameWidth, kGameHeight, GetConfigFlag(kFullscreenKey), false, 0);
    RunMainLoopScript(app->GetWindowManager());
    return true;
}

bool OnAppMessage(EngineEvent* event) {
    TApplication* app = GetApplication();
    TWindowManager* manager = app != nullptr ? app->GetWindowManager() : nullptr;
    if (manager == nullptr) return false;
    if (event != nullptr && event->type == kEventClose) {
        // Without a main script nothing else answers a close request: the game ends.
        if (!g_scriptRuns) {
            app->PostQuit(0);
            return true;
        }
        // A waiting script cannot tell the request from a time-out: the game
        // answers it as the framework does, with the quit message (exit code 0).
        manager->PostMessage(new TMessage(kQuitNow, TString()));
    }
    return manager->HandleEvent(event);
}

void OnAppDraw() {
    if (TApplication* app = GetApplication()) {
        if (TWindowManager* manager = app->GetWindowManager()) manager->Draw();
    }
}

void OnAppUpdate(float seconds) {
    TApplication* app = GetApplication();
    if (app == nullptr) return;
    if (TWindowManager* manager = app->GetWindowManager()) manager->Update(seconds);
    // A scripted run asks the window to close, as the player would.
    if (g_framesLeftBeforeClose > 0 && --g_framesLeftBeforeClose == 0) {
        if (TPlatform* platform = app->GetPlatform()) platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
    }
}

void OnAppShutdown() { DebugLog(FormatArgs("Game shut down.")); }

}  // namespace HvGame
