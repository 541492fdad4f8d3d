/*
 * Finds shared libraries on disk and opens them with dlopen, handing the raw handle to the caller;
 * nothing here closes one. There are two ways in: a plain name in a given absolute folder, or a
 * plug-in name that is resolved through the virtual paths and must end up below the assets folder.
 * Both check for a regular file before dlopen, and a refusal is a null handle or an empty path
 * with nothing logged.
 */
#include "engine/foundation/sharedlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "engine/foundation/vpath.h"

namespace CV50 {

static bool IsPlainName(std::string_view name) {
    // A NUL is refused because c_str() would end the path there, and a shorter name than the one
    // checked would be opened.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

static bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* OpenLibraryInFolder(const TString& folder, const TString& name, bool tryDllAsSo) {
    std::string dir(folder.View());
    if (dir.empty() || dir.front() != '/' || !IsPlainName(name.View())) return nullptr;
    if (dir.back() != '/') dir.push_back('/');
    std::vector<std::string> candidates{dir + std::string(name.View())};
    std::string_view n = name.View();
    // "game.dll" adds "game.so" as a second candidate; the size test keeps a bare ".dll" from
    // becoming ".so".
    if (tryDllAsSo && n.size() > 4 && n.substr(n.size() - 4) == ".dll") {
        candidates.push_back(dir + std::string(n.substr(0, n.size() - 4)) + ".so");
    }
    for (const std::string& path : candidates) {
        // dlopen with a "/" in the name never searches the library path.
        if (!IsRegularFile(path)) continue;
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, and not at their first call.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

std::vector<TString> ListPluginNames() {
    std::vector<TString> names;
    TString entry;
    while (NextMappedFile(TString(), entry, true)) {
        std::string_view key = entry.View();
        // Top-level names only: a plug-in in a sub-folder is never loaded.
        if (key == kMetricsPluginName || key.find('/') != std::string_view::npos) continue;
        if (key.find(kPluginExtension) == std::string_view::npos) continue;
        names.push_back(entry);
    }
    return names;
}

TString PluginDiskPath(const TString& name, const TString& assetsFolder) {
    std::string_view key = name.View();
    // Only names of the assets folder itself: no user:, common:, desktop: or "::" names.
    if (key.empty() || key.find(':') != std::string_view::npos || key.find("..") != std::string_view::npos) {
        return TString("");
    }
    TPathKind kind = TPathKind::kNone;
    TString path = ResolvePath(name, true, &kind);
    if (kind != TPathKind::kDisk || path.IsEmpty()) return TString("");
    TString full = FullPathName(path);
    std::string root(FullPathName(assetsFolder).View());
    if (root.empty()) return TString("");
    // The closing slash makes the prefix test stop at a folder boundary: without it
    // "/data/assets2/a" would pass as lying in "/data/assets".
    if (root.back() != '/') root.push_back('/');
    if (full.View().substr(0, root.size()) != root) return TString("");
    if (!IsRegularFile(std::string(full.View()))) return TString("");
    return full;
}

void* OpenPluginLibrary(const TString& name, const TString& assetsFolder) {
    TString path = PluginDiskPath(name, assetsFolder);
    if (path.IsEmpty()) return nullptr;
    return dlopen(path.CStr(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace CV50
