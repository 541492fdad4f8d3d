/*
 * Finds an optional collation library near the program and hands out its compare function. The
 * first call to GetCollateHandler derives the program's folder, tries the library names there and
 * then in "assets/", and keeps the result for the whole process. A handler owns its library
 * handle, so a compare function is valid only while its handler lives.
 */
#include "engine/foundation/collate.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string_view>

#include "engine/foundation/vpath.h"

namespace CV50 {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opens a library by its full path; never searches the library path or the working folder.
void* OpenLibrary(const std::string& path) {
    if (path.empty() || path[0] != '/' || !IsRegularFile(path)) return nullptr;
    // RTLD_NOW makes a library with unresolved symbols fail here instead of during a comparison;
    // RTLD_LOCAL keeps its symbols from other libraries.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// "hvlocale.dll" becomes "hvlocale.so". The match is case-sensitive, and an empty result tells
// OpenIn there is no second name to try.
std::string WithSoSuffix(const std::string& name) {
    static const std::string kDll = ".dll";
    if (name.size() >= kDll.size() && name.compare(name.size() - kDll.size(), kDll.size(), kDll) == 0)
        return name.substr(0, name.size() - kDll.size()) + ".so";
    return std::string();
}

void* OpenIn(const std::string& folder, const std::string& fileName) {
    void* module = OpenLibrary(folder + fileName);
    if (module == nullptr) {
        std::string so = WithSoSuffix(fileName);
        if (!so.empty()) module = OpenLibrary(folder + so);
    }
    return module;
}

}  // namespace

TDllCollateHandler::TDllCollateHandler(void* module, CompareFn compare)
    : module_(new void*(module)), compare_(compare) {}

// Unloads the library, so pointers from GetCompareFunction must not be called afterwards.
TDllCollateHandler::~TDllCollateHandler() {
    if (*module_ != nullptr) dlclose(*module_);
    delete module_;
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::LoadFrom(const std::string& folder,
                                                                 const std::string& fileName) {
    if (folder.empty() || fileName.empty()) return nullptr;
    std::string base = folder.back() == '/' ? folder : folder + "/";
    void* module = OpenIn(base, fileName);
    if (module == nullptr) module = OpenIn(base + "assets/", fileName);
    if (module == nullptr) return nullptr;
    auto compare = reinterpret_cast<CompareFn>(dlsym(module, "hvCollate"));
    if (compare == nullptr) {
        // Closed by hand because no handler owns the handle yet.
        dlclose(module);
        return nullptr;
    }
    return std::unique_ptr<TDllCollateHandler>(new TDllCollateHandler(module, compare));
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::Load() {
    std::string folder = GetProgramFolder();
    if (folder.empty()) return nullptr;
    return LoadFrom(folder, kLibraryName);
}

std::string GetProgramFolder() {
    const std::string_view full = FileProgramPath().View();
    size_t slash = full.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    // Keeps the slash: "/opt/game/run" gives "/opt/game/".
    return std::string(full.substr(0, slash + 1));
}

// A failed lookup is remembered too, so a library added while the program runs is not picked up.
TDllCollateHandler* GetCollateHandler() {
    // Function-local static: one lookup, safe when several threads compare first.
    // Never freed: comparisons may run until the very end of the process.
    static TDllCollateHandler* const handler = TDllCollateHandler::Load().release();
    return handler;
}

TDllCollateHandler::CompareFn LookupCollateCompare() {
    TDllCollateHandler* handler = GetCollateHandler();
    return handler != nullptr ? handler->GetCompareFunction() : nullptr;
}

}  // namespace CV50
