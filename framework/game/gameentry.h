#pragma once
// The framework's side of the game entry: the start-up and shutdown sequences
// the game's init and shutdown hooks run, the event hook's routing, the
// frame hooks, and the game-wide state the framework and the actions read
// (exiting, window created, the framework clock, the hiscore
// service, the game mode and the version text). The game (game/) keeps main,
// its identity, its medal table and the five hooks, which call these.
// Main thread only.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {
struct EngineEvent;
class THvHiscores;
}  // namespace CV50

namespace orvel {

struct EventExitArgListType;

// Init hook, first step: the engine string table's "windowtitle" as the
// configuration value windowtitle; a missing label keeps the fallback (the game's name).
void ApplyWindowTitle(const char* fallback);

// Init hook, the steps after the medal names: play-time metrics, the hiscore
// service, FrameworkStartup, the "OrvelWindow" class, the framework clock,
// the main script, the tick task and the application focus. A failing script
// is logged by the engine and the tick runs without a window.
void StartFramework(const char* mainScript);
// The event hook: a close request pops the modal windows above "Orvel" and
// asks for exit; activation sets the application focus; a display-mode change
// (once the window exists) refocuses and stores the display choices.
// Every event then goes to the window manager. Always true.
bool HandleAppMessage(CV50::EngineEvent* event);
void DrawApp();
void UpdateApp(float seconds);
// The shutdown hook: ClearSceneForExit, FrameworkShutdown, then the exit survey.
void StopFramework();

// Empty start-up hook, the temporary-texture slots, the game timer, the text
// target, the system configuration and the profiles.
void FrameworkStartup();
// Marks the framework as exiting and clears the scene.
void ClearSceneForExit();
// The cursor, EventShutdown, the action runs, the profiles, the string table,
// audio, the text target, the game timer, the clocks and the XML arena.
void FrameworkShutdown();
// prerelease set: the "exit_survey_url" label, opened unless empty or missing.
void RunExitSurvey();

// ORs the switch on and answers it; GetFrameworkTime reads the application's time while it is on.
bool EnableFrameworkClock(bool on);
// The EventExit handler: a log line naming how the session ends ("Window
// closed" for a close of the window, else "Quit button"), then the engine's
// quit message (type 5) to the window manager.
void PostEngineQuit(const EventExitArgListType& args);

// Null until the init hook made it.
CV50::THvHiscores* GetHiscores();
bool HasMedal(const CV50::TString& name, const CV50::TString& mode);
void AwardMedal(const CV50::TString& name, bool modeBound);
void SetGameMode(const CV50::TString& name);
const CV50::TString& GetGameMode();
void LoadVersionString();
// Loaded when empty (so a missing version is looked up again each time).
const std::u16string& GetVersionString();

}  // namespace orvel
