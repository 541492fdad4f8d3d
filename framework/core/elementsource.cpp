#include "framework/core/elementsource.h"

#include <map>
#include <utility>

namespace orvel {

namespace {

using SourceMap = std::map<std::pair<const void*, std::string>, std::string, std::less<>>;

SourceMap& Sources() {
    static SourceMap sources;
    return sources;
}

std::map<const void*, size_t>& Counts() {
    static std::map<const void*, size_t> counts;
    return counts;
}

// The compiler names a file as it was given: absolute, or relative to the build
// folder when a compiler cache rewrites the paths. Both end in the tree's path.
std::string TreePath(std::string_view file) {
    constexpr std::string_view kRoot = HV_SOURCE_ROOT "/";
    if (file.substr(0, kRoot.size()) == kRoot) return std::string(file.substr(kRoot.size()));
    while (file.substr(0, 3) == "../" || file.substr(0, 2) == "./")
        file.remove_prefix(file[0] == '.' && file[1] == '/' ? 2 : 3);
    return std::string(file);
}

}  // namespace

void NoteElementSource(const void* table, std::string_view name, const char* file) {
    Sources()[{table, std::string(name)}] = TreePath(file);
    ++Counts()[table];
}

std::string ElementSource(const void* table, std::string_view name) {
    const SourceMap& sources = Sources();
    auto it = sources.find(std::pair<const void*, std::string>(table, std::string(name)));
    return it == sources.end() ? std::string() : it->second;
}

size_t ElementRegistrations(const void* table) {
    auto it = Counts().find(table);
    return it == Counts().end() ? 0 : it->second;
}

}  // namespace orvel
