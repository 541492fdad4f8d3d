/*
 * Runs the framework from start to stop and holds the values that last across a run: the clock
 * switch, the hiscore service, the game mode and the version text. StartFramework clears what an
 * earlier run left, brings the services up and then runs the main script. Engine events come in
 * through HandleAppMessage, which reacts to some and passes them on to the window manager.
 * StopFramework clears the scene before the services go down. The application and the window
 * manager are looked up at each use and checked for null.
 */
#include "framework/game/gameentry.h"

#include <memory>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/online/hiscores.h"
#include "framework/sound/audio.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/gametimer.h"
#include "framework/core/layerloader.h"
#include "framework/game/metrictables.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layerstack.h"
#include "framework/core/temptexture.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// A latch: EnableFrameworkClock can only set it, and ResetForStart turns it off again.
bool gFrameworkClock = false;
// Held for the rest of the run (a later start in the same process replaces it).
std::unique_ptr<CV50::THvHiscores> gHiscores;
TString gGameMode;
std::u16string gVersion;

EventConnection gPostEngineQuit(&PostEngineQuit);

// The time source EnableFrameworkClock installs. It looks the application up on each call and
// answers 0 when there is none.
uint32_t ApplicationTime() {
    CV50::TApplication* app = CV50::GetApplication();
    return app != nullptr ? app->GetTime() : 0;
}

// The engine string table's text for the label, or empty when it is missing.
TString EngineLabel(const char* label) {
    CV50::TApplication* app = CV50::GetApplication();
    CV50::TStringTable* strings = app != nullptr ? app->GetStringTable() : nullptr;
    if (strings == nullptr) return TString();
    TString text = strings->GetFormatted(TString(label));
    // A missing label comes back as the kMissing text; turning it into an empty string leaves
    // callers a single test for absence.
    return text == TString(CV50::TStringTable::kMissing) ? TString() : text;
}

// A run in a process that ran the framework before starts from the state at load.
void ResetForStart() {
    SetFrameworkExiting(false);
    Dispatcher::Instance().DropAll();
    // The source is removed together with the flag, or time would still be read through
    // ApplicationTime while gFrameworkClock says off.
    SetFrameworkTimeSource(nullptr);
    gFrameworkClock = false;
    SetFrameworkWindowCreated(false);
    ResetFrameTime();
    ResetWindowState();
    ForgetUnknownElementWarnings();
    gGameMode = TString();
    gVersion.clear();
}

}  // namespace

void ApplyWindowTitle(const char* fallback) {
    const TString title = EngineLabel("windowtitle");
    CV50::SetConfig(TString("windowtitle"), title.IsEmpty() ? TString(fallback) : title);
}

void StartFramework(const char* mainScript) {
    // Has to come first: run after the steps below, it would switch off the clock they enable.
    ResetForStart();
    corvane::StartPlayTimeMetrics();
    gHiscores = std::make_unique<CV50::THvHiscores>(true);
    FrameworkStartup();
    CV50::TApplication* app = CV50::GetApplication();
    CV50::TWindowManager* manager = app != nullptr ? app->GetWindowManager() : nullptr;
    // Registered before RunScript, so that a script naming the OrvelWindow class finds its
    // factory.
    if (manager != nullptr) manager->RegisterWindowClass(TString("OrvelWindow"), OrvelWindow::GetFactory());
    EnableFrameworkClock(true);
    CV50::TWindowScript* script = manager != nullptr ? manager->GetScript() : nullptr;
    if (script != nullptr) {
        // The engine says why a script failed, but not that there was none.
        if (!FrameworkFileExists(TString(mainScript))) DebugLog(FormatArgs("ERROR: no main script %s", mainScript));
        script->RunScript(TString(mainScript));
    } else {
        DebugLog(FormatArgs("ERROR: no window script to run %s", mainScript));
    }
    if (app != nullptr) {
        app->AddTask(new TickTask());
    } else {
        DebugLog(FormatArgs("ERROR: no application for the framework tick"));
    }
    SetAppFocus(true);
}

bool HandleAppMessage(CV50::EngineEvent* event) {
    CV50::TApplication* app = CV50::GetApplication();
    CV50::TWindowManager* manager = app != nullptr ? app->GetWindowManager() : nullptr;
    if (event == nullptr) return true;
    switch (event->type) {
        case CV50::kEventClose:
            // The engine's own screen at the bottom of the stack is not the game's to pop.
            while (manager != nullptr) {
                // The top window is asked for anew each round, because closing one changes the
                // stack.
                CV50::TModalWindow* top = manager->GetTopModal();
                if (top == nullptr || top == manager->GetRoot() || top->GetName() == TString("Orvel")) break;
                manager->CloseModal(top->GetName());
                // CloseModal goes by name and may leave the same window on top; without this test
                // the loop would not end.
                if (manager->GetTopModal() == top) break;
            }
            RequestExit();
            break;
        case CV50::kEventActivate: SetAppFocus(event->param != 0); break;
        case CV50::kEventDisplayMode:
            // Before the window exists, or once the exit has begun, the display choices are left
            // as stored. The event still goes on to the manager.
            if (IsFrameworkWindowCreated() && !IsFrameworkExiting()) {
                SetAppFocus(true);
                StoreDisplayPreferences();
            }
            break;
        default: break;
    }
    if (manager != nullptr) manager->HandleEvent(event);
    return true;
}

void DrawApp() {
    if (CV50::TWindowManager* manager = CV50::GetWindowManager()) manager->Draw();
}

void UpdateApp(float seconds) {
    if (CV50::TWindowManager* manager = CV50::GetWindowManager()) manager->Update(seconds);
}

void StopFramework() {
    ClearSceneForExit();
    FrameworkShutdown();
    // Can run after the shutdown because EngineLabel reads the engine's string table through the
    // application, not the StringTable that FrameworkShutdown releases.
    RunExitSurvey();
}

void FrameworkStartup() {
    // Precedes LoadSysConfig, since the system configuration sizes the temporary texture.
    TempTexture::Reset();
    CreateGameTimer();
    LoadSysConfig();
    InitProfiles();
}

void ClearSceneForExit() {
    // Set before the scene is cleared, so whatever runs during the clearing already sees the
    // framework as exiting.
    SetFrameworkExiting(true);
    ClearScene();
}

void FrameworkShutdown() {
    if (CV50::TApplication* app = CV50::GetApplication()) app->ShowCursor(true);
    // Fired while the profiles, the string table and audio are still up, so handlers can still use
    // them; the releases follow.
    EventShutdown::Fire(EventShutdownArgListType());
    StopAllActionRuns();
    ShutdownProfiles();
    StringTable::Release();
    AudioShutdown();
    // The start made both on the device (the system configuration sizes the temporary
    // texture): neither outlives the framework.
    ReleaseTextTarget();
    ReleaseTempTexture();
    DestroyGameTimer();
    DeleteAllClocks();
    XmlArena::FreeAll();
}

void RunExitSurvey() {
    if (!CV50::GetConfigFlag(TString("prerelease"))) return;
    const TString url = EngineLabel("exit_survey_url");
    if (url.IsEmpty()) return;
    if (CV50::TApplication* app = CV50::GetApplication()) app->OpenUrl(url);
}

bool EnableFrameworkClock(bool on) {
    // Passing false does not switch the clock off. It only installs the source again to match the
    // latch and answers its state.
    gFrameworkClock = gFrameworkClock || on;
    SetFrameworkTimeSource(gFrameworkClock ? &ApplicationTime : nullptr);
    return gFrameworkClock;
}

void PostEngineQuit(const EventExitArgListType&) {
    // How the session ended, for whoever reads the log afterwards.
    DebugLog(FormatArgs(IsExitByWindowClose() ? "Window closed" : "Quit button"));
    CV50::TWindowManager* manager = CV50::GetWindowManager();
    if (manager == nullptr) {
        DebugLog(FormatArgs("ERROR: no window manager to post the quit message to"));
        return;
    }
    manager->PostMessage(new CV50::TMessage(CV50::kQuitNow, TString()));
}

CV50::THvHiscores* GetHiscores() { return gHiscores.get(); }

bool HasMedal(const TString& name, const TString& mode) {
    if (!gHiscores) return false;
    for (int i = 0; i < gHiscores->GetMedalCount(); ++i) {
        TString medal, medalMode;
        bool bound = false;
        // A failed read is skipped like a medal of another name, and the search goes on after a
        // mismatch in mode, as a later entry may have the same name with the right mode.
        if (!gHiscores->GetMedal(i, &medal, &bound, &medalMode, nullptr) || medal != name) continue;
        // A mode-bound medal counts only for its own, non-empty mode, an unbound one only when no
        // mode is asked for. A medal bound to "hard" is found with "hard" but not with an empty
        // mode.
        if (bound ? (!mode.IsEmpty() && medalMode == mode) : mode.IsEmpty()) return true;
    }
    return false;
}

void AwardMedal(const TString& name, bool modeBound) {
    if (!gHiscores) {
        DebugLog(FormatArgs("ERROR: no hiscore service for the medal %s", name));
        return;
    }
    gHiscores->AwardMedal(name, modeBound, TString());
}

void SetGameMode(const TString& name) {
    // Kept here even without a hiscore service. A mode set before StartFramework is lost, because
    // ResetForStart empties it and the new service is not told of it.
    gGameMode = name;
    if (gHiscores) gHiscores->SetMode(name);
}

const TString& GetGameMode() { return gGameMode; }

void LoadVersionString() { gVersion = CV50::Utf8ToWide(CV50::GetConfig(TString("version"))); }

const std::u16string& GetVersionString() {
    // ResetForStart clears the text, so a new run reads the configuration again. The returned
    // reference is to the shared string and shows later reloads.
    if (gVersion.empty()) LoadVersionString();
    return gVersion;
}

}  // namespace orvel
