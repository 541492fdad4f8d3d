#pragma once
// Virtual file names and the assets map.
//
// Game code names files by virtual names: a name relative to the assets folder
// ("images/title.png"), a name in the per-user, common or desktop folder
// ("user:prefsdb.dat", "common:...", "desktop:..."), or a real path behind
// "::". ResolvePath turns such a name into what TFile opens: a disk path, a
// pack entry ("@index:offset,length") or a memory block ("&address,length").
//
// Relative disk paths ("assets/...", "::final.txt") are taken from the program
// folder, which defaults to the folder of the running executable.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50 {

// What a resolved path names. Only the resolver decides it: a disk path that
// happens to start with "@" or "&" is still a disk path.
enum class TPathKind : int { kNone = 0, kDisk, kPack, kMemory };

struct TPathEntry {
    TString path;
    TPathKind kind = TPathKind::kDisk;
};

// --- the path map ---------------------------------------------------------

// The process-wide map from lower-cased virtual name to resolved path, shared
// by every thread. It is reached only through these functions and the ones
// under "resolution", each of which takes the map's lock.

// Enters a name (lower-cased), replacing what it held.
void SetMappedPath(const TString& name, const TString& path, TPathKind kind);
// Enters names in order under one hold of the lock, so that another thread
// sees all of them or none.
void SetMappedPaths(const std::vector<std::pair<TString, TPathEntry>>& entries);
// Removes a name (lower-cased).
void RemoveMappedPath(const TString& name);
// What the map holds for a name (lower-cased), without resolving it; empty
// when it holds nothing. kind, when given, receives what the path names.
TString MappedPath(const TString& name, TPathKind* kind = nullptr);

// --- folders --------------------------------------------------------------

// The data folders, set once at start-up before InitFileSystem (any may be
// empty; a name under an empty folder's prefix does not resolve). A trailing
// "/" is dropped.
void SetUserFolder(const TString& folder);
void SetCommonFolder(const TString& folder);
void SetDesktopFolder(const TString& folder);
TString UserFolder();
TString CommonFolder();
TString DesktopFolder();

// The running executable (from /proc/self/exe) and its folder.
TString FileProgramPath();
// The folder relative disk paths are taken from; the executable's folder until
// SetFileProgramFolder gives another one (an empty folder means the working folder).
TString FileProgramFolder();
void SetFileProgramFolder(const TString& folder);
// A disk path as the system sees it: relative paths joined to the program folder.
TString DiskPath(const TString& path);

// --- resolution -----------------------------------------------------------

// The path for a virtual name, or empty when it does not resolve. kind, when
// given, receives what the path names.
TString ResolvePath(const TString& name, bool forReading, TPathKind* kind = nullptr);

// Builds the exclusion set and the path map: "final.txt" (or "glimmet.txt"
// with the configuration flag glimmet) from the program folder, then the
// assets folder with its packs, then the user and common folders.
void InitFileSystem();
// Called first by InitFileSystem, to register the built-in memory files.
void SetBuiltInFilesHook(void (*hook)());

// Adds (or removes) the white-space separated names of the text; "-*" empties the set.
void LoadExclusionList(const char* text, bool add);
// Compared as given; callers pass lower-cased names.
bool IsNotExcluded(const TString& name);

// Enters a folder tree into the path map: with an empty prefix, keys are the
// names below "assets"; with a prefix ("user:"), keys are prefix + name.
void ScanAssetDirectory(const TString& folder, const TString& prefix);

// Steps through the map keys that begin with prefix. Start with an empty key
// and call until false. Without allDepths, keys with a "/" after the prefix
// are passed over.
bool NextMappedFile(const TString& prefix, TString& key, bool allDepths);

// Empties the path map (shutdown).
void ClearPathCache();
// Empties the path map, the exclusion set and the pack list, and forgets the
// built-in files hook: the state before start-up (tests, tools).
void ResetFileSystem();

// --- system helpers -------------------------------------------------------

std::u16string Utf8ToWide(const TString& text);
TString WideToUtf8(const char16_t* text);
TString WideToUtf8(const std::u16string& text);

// True when a segment of the path (split at "/" and "\") is "..".
bool HasParentSegment(std::string_view path);

// True for a name a game's own file (a pack entry, a file in assets) may not
// carry: empty, or beginning (in any case) with a folder prefix ("user:",
// "common:", "desktop:") or the real-path mark "::". Such a name would stand
// in for a player's file or a path outside the game.
bool IsReservedAssetName(std::string_view name);

// Absolute form of a path (relative to the program folder), "." and ".."
// segments folded; the file need not exist. Empty for an empty name.
TString FullPathName(const TString& name);
TString FullPathName(const char* name);
TString FullPathName(const char16_t* name);

// Lists a folder's entries ("." and ".." left out) in byte order of their names.
class TDirectoryReader {
public:
    TDirectoryReader() = default;
    explicit TDirectoryReader(const TString& folder) { Open(folder); }
    ~TDirectoryReader() = default;

    // Ends any running listing and starts one; an empty folder lists nothing.
    void Open(const TString& folder);
    // The next entry. Without a folder flag, folders are passed over.
    bool Next(TString& name, bool* isFolder = nullptr);

private:
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

// The per-user data folder ($XDG_DATA_HOME or ~/.local/share, then publisher,
// then gameFolder, each created with mode 0700), or with allUsers the folder
// /var/games/<publisher>/<gameFolder> when it exists and is writable (never
// created; else the per-user one). Written with a trailing "/". Returns 0, -1
// on failure, or the size needed when the buffer is too small (nothing created).
int GetDataFolder(bool allUsers, const char* gameFolder, char* buffer, int size);
// $XDG_DESKTOP_DIR, else ~/Desktop when it exists, else the user folder; with a
// trailing "/". Never created. Returns 0, -1, or the size needed.
int GetDesktopFolder(char* buffer, int size);

}  // namespace CV50
