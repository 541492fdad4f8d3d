#pragma once
// Shared libraries the engine opens by path: the test harness beside the
// program, the hiscore server and the game-state plug-ins of the assets folder.
// Only regular disk files are opened, by absolute path, so the library search
// path never picks a stranger.

#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Opens a library that is a regular disk file in folder, by absolute path
// only: name as given, then (for a ".dll" name) with ".so" in place of
// ".dll". Names holding "/" or ".." are refused. Null when none loads.
void* OpenLibraryInFolder(const TString& folder, const TString& name, bool tryDllAsSo);

// The plug-in names of the assets map in the map's order: top-level names
// containing ".hvmod", except "glimmet.hvmod".
inline constexpr char kPluginExtension[] = ".hvmod";
inline constexpr char kMetricsPluginName[] = "glimmet.hvmod";
std::vector<TString> ListPluginNames();
// Resolves a plug-in name to its disk file under the assets folder; empty
// when it is not a plain disk file there (packs, user, common or memory files).
TString PluginDiskPath(const TString& name, const TString& assetsFolder);
// dlopen of PluginDiskPath (absolute path, disk file only); null when refused
// or when it does not load. For the plug-in game-state handlers.
void* OpenPluginLibrary(const TString& name, const TString& assetsFolder);

}  // namespace CV50
