#pragma once
// The game module: its identity (written into the configuration before the
// engine starts), its medal and the five hooks the engine calls, which
// run the framework (framework/game/gameentry.h).

#include "engine/app/engineevent.h"

namespace hvgame {

// The game's identity keys, written into the configuration before the engine starts.
inline constexpr char kGameName[] = "tarnwick-final";
inline constexpr char kPublisher[] = "Halvane";
inline constexpr char kGameHandle[] = "tarnwick";
// The game's key text (twelve characters) for stored player data, unless
// settings.xml gives its own under "encryptionkey". Never logged.
inline constexpr char kDefaultEncryptionKey[] = "qwzrtyupKXMV";

// The game mode and the one medal, which the ending awards and the title shows.
inline constexpr char kGameModeName[] = "tarnwick_story";
inline constexpr char kMedalName[] = "tarnwick_award1";

// A close request after this many frames (scripted runs, tests); 0 or absent: never.
inline constexpr char kCloseAfterFramesKey[] = "closeafterframes";

// The game's main script; it creates the framework window.
inline constexpr char kMainLoopScript[] = "scripts/mainloop.lua";

// Writes the identity keys in order; the encryption key only when the configuration has none yet.
void ApplyGameDefaults();
// hvgamemodename1 and hvgamemedalname1, for the hiscore service.
void RegisterModeAndMedal();
bool OnAppInit(const char* commandLine);
bool OnAppMessage(CV50::EngineEvent* event);
void OnAppDraw();
void OnAppUpdate(float seconds);
void OnAppShutdown();
// Ends the game as its quit button does (a close would ask the close question
// once the title is up); a scripted run and the end-to-end tests end with it.
void EndGame();

}  // namespace hvgame
