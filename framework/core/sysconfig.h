#pragma once
// The system configuration ("sysconfig.ogc", "syscheats.ogc" in cheat mode):
// read once at framework start-up and handed to every module through
// EventLoadSysConfig and EventLoadUserConfig (each reads its own element); the
// framework window's own elements (lost_focus, size, aspect, profile) and the
// user configuration's video and language; and the platform calls the window
// settings end in, which on this platform are constants or do nothing.
// Without the file both events carry a null document and every reader takes
// its defaults. Main thread only.

#include <cstdint>
#include <memory>

#include "engine/foundation/tstring.h"

namespace orvel {

class XmlNode;
class XmlNodeCopy;
class XmlWriter;

CV50::TString SysConfigFileName();
// Loads the file, fires both events with it, releases it. False when there is
// no file or it does not parse (one "Warning:" line; the events still fire, with null).
bool LoadSysConfig();
// The EventLoadUserConfig handler: lost-focus colour, window size and mode,
// the game's aspect (then ComputeDisplayRect) and the string table's language.
// A null system document reads as an empty one.
void ReadSysConfig(const XmlNode* sysConfig, const XmlNode* userConfig);
// A lost_focus element whose colour names a colour of the game data is kept
// until the game data has loaded (the scene's ResolveLostFocusColor takes it);
// null when none waits.
std::unique_ptr<XmlNodeCopy> TakePendingLostFocus();
// The EventSaveConfig handler: the element `video` with the window's size, position and mode.
void WriteUserConfig(XmlWriter* writer);

// The game's aspect (4 : 3 until the configuration sets it).
void GetGameAspect(float* width, float* height);
void SetGameAspect(float width, float height);
// Fits the game aspect into the window size as the game area (display.h),
// then fires EventUpdateDisplaySize.
void ComputeDisplayRect();

// Platform window operations.
void GetWindowSize(int* width, int* height);
void GetWindowPosition(int* x, int* y);
void SetWindowSize(int width, int height);
void SetWindowPosition(int x, int y);
void SetAllowResize(bool allow);
const char* GetSystemLanguage();
bool SupportsLetterbox();
int GetFrameRate();
// The engine's full-screen state; before the display exists, the wish it will open with.
bool IsFullScreen();
// Switches only when the wanted state differs. Before the display exists the
// wish is stored: the display opens with it (OpenUserPrefs).
void SetFullScreenIfChanged(bool fullscreen);
bool GetFullScreenWish();
bool IsLetterbox();
void SetLetterboxIfChanged(bool letterbox);

}  // namespace orvel
