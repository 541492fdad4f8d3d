#pragma once
// Stand-in for the profile store until the game state lands. InitProfiles
// opens the display (1024 x 768) in the mode the system configuration wished
// for (or the player's "fullscreen" configuration flag); shutting the profiles
// down and storing the full-screen preference do nothing yet.

namespace orvel {

// False (logged) without an application.
bool InitProfiles();
void ShutdownProfiles();
void StoreFullscreenPreference(bool fullscreen);

}  // namespace orvel
