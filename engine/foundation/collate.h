#pragma once
// Optional locale-aware text comparison: a collation library installed beside
// the game ("hvlocale.dll", or the same name ending in ".so") whose hvCollate
// export compares two UTF-8 texts.

#include <memory>
#include <string>

namespace CV50 {

class TDllCollateHandler {
public:
    using CompareFn = int (*)(const char* a, const char* b);
    static constexpr const char* kLibraryName = "hvlocale.dll";

    // The handler for the library in the program's folder or its "assets/"
    // folder; none when neither holds a library exporting hvCollate.
    static std::unique_ptr<TDllCollateHandler> Load();
    // The same lookup in folder (ending in "/"): folder + fileName, then
    // folder + "assets/" + fileName; in each place the name as given, then with
    // ".dll" replaced by ".so". Only regular files are opened, by full path.
    static std::unique_ptr<TDllCollateHandler> LoadFrom(const std::string& folder,
                                                        const std::string& fileName = kLibraryName);

    virtual ~TDllCollateHandler();
    TDllCollateHandler(const TDllCollateHandler&) = delete;
    TDllCollateHandler& operator=(const TDllCollateHandler&) = delete;

    // hvCollate (a, b): negative, 0 or positive.
    int Compare(const char* a, const char* b) const { return compare_(a, b); }
    CompareFn GetCompareFunction() const { return compare_; }

private:
    TDllCollateHandler(void* module, CompareFn compare);

    void** module_;  // the library handle
    CompareFn compare_;
};

// The program's folder with its trailing "/" (empty when unknown).
std::string GetProgramFolder();

// The process's collation handler: looked up once, on the first call from any
// thread, and kept until the process ends. Null when there is no library.
TDllCollateHandler* GetCollateHandler();
// The process handler's compare function, or null: the lookup that text
// comparison installs (SetCollateLookup).
TDllCollateHandler::CompareFn LookupCollateCompare();

}  // namespace CV50
