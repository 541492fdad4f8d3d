#pragma once
// Stand-in for the profile store until the game state lands. InitProfiles
// opens the display (1024 x 768) in the mode the system configuration wished
// for (or the player's "fullscreen" configuration flag); shutting the profiles
// down and storing the full-screen preference do nothing yet. The flags are
// plain name sets: the global flag table, the active profile's flags and the
// profiles-loaded switch, all set by hand until profiles load.

#include "engine/foundation/tstring.h"

namespace orvel {

// False (logged) without an application.
bool InitProfiles();
void ShutdownProfiles();
void StoreFullscreenPreference(bool fullscreen);

bool HasGlobalFlag(const CV50::TString& name);
void SetGlobalFlag(const CV50::TString& name, bool set);
// Whether LoadProfiles has run: from then on the active profile's flags decide.
bool AreProfilesLoaded();
void SetProfilesLoaded(bool loaded);
// The active profile's flags section.
struct Flags {
    static bool Has(const CV50::TString& name);
    static void Set(const CV50::TString& name, bool set);
};

}  // namespace orvel
