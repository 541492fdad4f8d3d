#pragma once
// The game module's entry hooks and identity. A stand-in for the game's
// framework: it opens the main window, hands events and frames to the window
// manager and quits on a close request.

#include "engine/app/engineevent.h"

namespace HvGame {

// The game's identity keys, written into the configuration before the engine starts.
inline constexpr char kGameName[] = "HvGame";
inline constexpr char kPublisher[] = "HvStudio";
inline constexpr char kGameHandle[] = "hvgame";
// The game's key text (twelve characters) for stored player data, unless
// settings.xml gives its own under "encryptionkey". Never logged.
inline constexpr char kDefaultEncryptionKey[] = "hVg4meK3y0x1";

// Display size of the game.
inline constexpr int kGameWidth = 1024;
inline constexpr int kGameHeight = 768;

// The player's full-screen choice (until a profile store keeps it).
inline constexpr char kFullscreenKey[] = "fullscreen";
// A close request after this many frames (scripted runs, tests); 0 or absent: never.
inline constexpr char kCloseAfterFramesKey[] = "closeafterframes";

// The game's main script, run by the window script at the end of start-up when it exists.
inline constexpr char kMainLoopScript[] = "scripts/mainloop.lua";

// Writes the identity keys; the encryption key only when the configuration has none yet.
void ApplyGameDefaults();
bool OnAppInit(const char* commandLine);
bool OnAppMessage(CV50::EngineEvent* event);
void OnAppDraw();
void OnAppUpdate(float seconds);
void OnAppShutdown();

}  // namespace HvGame
