#include "engine/app/enginemain.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

uint32_t StartupRandomSeed(uint32_t milliseconds) {
    return (milliseconds * 8627u) % 104729u;
}

TStartSwitches ReadStartSwitches(const TString& commandLine, bool allowMultiple) {
    TStartSwitches s;
    s.hostWindow = HasSwitch(commandLine, "-wnd=");
    s.cheat = HasSwitch(commandLine, "--cheat");
    s.multiple = HasSwitch(commandLine, "--multiple");
    s.allowMultiple = allowMultiple || s.hostWindow || s.multiple;
    return s;
}

uint64_t ReadHostWindowHandle(const TString& commandLine) {
    std::string_view line = commandLine.View();
    size_t at = line.find("-wnd=");
    if (at == std::string_view::npos) return 0;
    std::string rest(line.substr(at + 5));
    unsigned long long handle = 0;
    if (std::sscanf(rest.c_str(), "%llx", &handle) != 1) return 0;
    return static_cast<uint64_t>(handle);
}

TString ReadCheatCode(const TString& commandLine, bool* found) {
    std::string_view line = commandLine.View();
    size_t at = line.find("--cheat");
    if (found != nullptr) *found = at != std::string_view::npos;
    if (at == std::string_view::npos) return TString("");
    // The character right after the switch is a separator ("=" or a space).
    size_t start = at + 7 + 1;
    if (start >= line.size()) return TString("");
    std::string_view rest = line.substr(start);
    return TString::FromBytes(rest.substr(0, rest.find(' ')));
}

std::vector<std::pair<TString, TString>> ParseOptionPairs(const TString& commandLine) {
    std::vector<std::pair<TString, TString>> pairs;
    std::string_view line = commandLine.View();
    size_t at = line.find("options=");
    if (at == std::string_view::npos) return pairs;
    std::string_view rest = line.substr(at + 8);
    while (!rest.empty() && rest.front() != ' ') {
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        std::string_view key = rest.substr(0, eq);
        rest = rest.substr(eq + 1);
        size_t sep = rest.find('&');
        if (sep == std::string_view::npos) sep = rest.find(' ');
        std::string_view value = sep == std::string_view::npos ? rest : rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        pairs.emplace_back(TString::FromBytes(key), TString::FromBytes(value));
    }
    return pairs;
}

void ApplyOptionPairs(const TString& commandLine) {
    for (const auto& [key, value] : ParseOptionPairs(commandLine)) SetConfig(key, value);
}

// --- libraries -------------------------------------------------------------

static bool IsPlainName(std::string_view name) {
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
    if (tryDllAsSo && n.size() > 4 && n.substr(n.size() - 4) == ".dll") {
        candidates.push_back(dir + std::string(n.substr(0, n.size() - 4)) + ".so");
    }
    for (const std::string& path : candidates) {
        // dlopen with a "/" in the name never searches the library path.
        if (!IsRegularFile(path)) continue;
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

TString RunTestHarness(const TString& programFolder, const TString& commandLine) {
    void* library = OpenLibraryInFolder(programFolder, kTestHarnessLibrary, true);
    if (library == nullptr) return commandLine;
    using TTestHook = int (*)(const char** commandLine);
    auto hook = reinterpret_cast<TTestHook>(dlsym(library, "TestHook"));
    if (hook == nullptr) return commandLine;
    // The harness stays loaded: the text it hands back may live in it.
    const char* line = commandLine.CStr();
    hook(&line);
    return TString(line);
}

std::vector<TString> ListPluginNames() {
    std::vector<TString> names;
    std::lock_guard<std::recursive_mutex> lock(PathMapMutex());
    for (const auto& entry : PathMap()) {
        std::string_view key = entry.first.View();
        if (key == kMetricsPluginName) continue;
        if (key.find(kPluginExtension) == std::string_view::npos) continue;
        names.push_back(entry.first);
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
    if (root.back() != '/') root.push_back('/');
    if (full.View().substr(0, root.size()) != root) return TString("");
    if (!IsRegularFile(std::string(full.View()))) return TString("");
    return full;
}

}  // namespace CV50
