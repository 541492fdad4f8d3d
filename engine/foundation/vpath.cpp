/*
 * Resolves virtual file names through one process-wide map from lower-cased name to path, and adds
 * helpers for folders, text encoding and directory listing. InitFileSystem fills the map ahead of
 * use: the registered hook runs first, then the exclusion list is read, then the folder scans skip
 * what that list names. ResolvePath folds the case of a name and asks the map first; a prefixed
 * name missing there is built from its data folder and entered. The map lock is the outer one:
 * code holding it may take the exclusion or folder lock, so the reverse order could deadlock.
 */
#include "engine/foundation/vpath.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/thread.h"

namespace CV50 {

namespace {

// Byte order over the UTF-8 keys, so that all keys with one prefix sit together.
struct TPathKeyLess {
    using is_transparent = void;
    bool operator()(const TString& a, const TString& b) const { return a.View() < b.View(); }
    // The two mixed overloads, together with is_transparent, let find and lower_bound take a
    // string_view without building a TString. All three must order alike, or lookups would miss
    // entries that are present.
    bool operator()(std::string_view a, const TString& b) const { return a < b.View(); }
    bool operator()(const TString& a, std::string_view b) const { return a.View() < b; }
};

using TPathMap = std::map<TString, TPathEntry, TPathKeyLess>;

// The map and its lock live until the process ends: the loader may still
// resolve names during shutdown. The lock is recursive: a scan and the pack
// mounts it makes take it again.
TPathMap& PathMap() {
    // Initialisation of a function-local static is thread-safe, so the first callers may race
    // here; every later use of the map still needs PathMapMutex held.
    static TPathMap* map = new TPathMap();
    return *map;
}

TMutex& PathMapMutex() {
    static TMutex* mutex = new TMutex();
    return *mutex;
}

// Leaf locks (they call nothing that locks): the folders and the exclusion set.
struct TFolders {
    std::mutex mutex;
    TString user;
    TString common;
    TString desktop;
    TString program;
    // Tells a chosen folder from one not yet worked out. The text cannot show this, because an
    // empty program folder is a valid setting.
    bool programSet = false;
    void (*builtInHook)() = nullptr;
};

TFolders& Folders() {
    static TFolders* folders = new TFolders();  // lives until the process ends
    return *folders;
}

struct TExclusions {
    std::mutex mutex;
    // The transparent std::less<> allows lookup by string_view. Names are stored lower-cased and
    // compared byte for byte.
    std::set<std::string, std::less<>> names;
};

TExclusions& Exclusions() {
    static TExclusions* exclusions = new TExclusions();
    return *exclusions;
}

// Drops all trailing slashes but keeps a lone root: "/data//" becomes "/data" and "/" stays "/".
// Callers can then append "/" and a name without doubling the separator.
TString TrimTrailingSlash(const TString& folder) {
    std::string_view v = folder.View();
    while (v.size() > 1 && v.back() == '/') v.remove_suffix(1);
    return v.size() == folder.View().size() ? folder : TString::FromBytes(v);
}

// Folds A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged and the length stays the same.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Any existing file or folder that can be read.
bool AccessibleForReading(const TString& path) { return access(DiskPath(path).CStr(), R_OK) == 0; }

// An existing folder always passes; an existing file passes unless it is
// read-only (no write permission bit, whoever the caller is).
bool AccessibleForReadWrite(const TString& path) {
    TString disk = DiskPath(path);
    struct stat st;
    if (stat(disk.CStr(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    // Tests the mode bits as well as access(), because access() grants write permission to root
    // even on a file whose write bits are all clear.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return access(disk.CStr(), R_OK | W_OK) == 0;
}

TString ReadProgramPath() {
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure or an empty result gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return TString();
    return TString::FromBytes(buffer, static_cast<size_t>(n));
}

TString ResolveLocked(std::string_view lower, bool forReading, TPathKind* kind);

// Makes the key for entries set by name. ResolvePath folds names with LowerAscii instead, so both
// must fold a name alike, or the entry would not be found.
TString LowerCopy(const TString& name) {
    TString lower = name;
    lower.ToLower();
    return lower;
}

}  // namespace

bool IsReservedAssetName(std::string_view name) {
    if (name.empty()) return true;
    // Eight bytes are enough because the longest prefix, "desktop:", has eight; a shorter name is
    // taken whole. "DESKTOP:a.dat" is cut to "DESKTOP:" and matches after folding.
    std::string lower(name.substr(0, 8));
    for (char& c : lower) c = LowerAscii(c);
    for (std::string_view prefix : {"user:", "common:", "desktop:", "::"})
        if (StartsWith(lower, prefix)) return true;
    return false;
}

// Compares whole segments, so "a/../b" and "a\.." are caught while "a/..b" is not. Each pass moves
// start past the separator, and the last one sets it to size + 1, which ends the loop even for an
// empty path.
bool HasParentSegment(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// --- the path map -------------------------------------------------------------

void SetMappedPath(const TString& name, const TString& path, TPathKind kind) {
    // The key is made before the lock is taken, which keeps the copy and case folding out of the
    // time other threads wait.
    TString key = LowerCopy(name);
    TMutexLock lock(PathMapMutex());
    PathMap()[key] = TPathEntry{path, kind};
}

void SetMappedPaths(const std::vector<std::pair<TString, TPathEntry>>& entries) {
    TMutexLock lock(PathMapMutex());
    TPathMap& map = PathMap();
    // When two entries fold to the same key, the later one in the vector wins.
    for (const auto& entry : entries) map[LowerCopy(entry.first)] = entry.second;
}

void RemoveMappedPath(const TString& name) {
    TString key = LowerCopy(name);
    TMutexLock lock(PathMapMutex());
    PathMap().erase(key);
}

TString MappedPath(const TString& name, TPathKind* kind) {
    // Set before the lookup, so the caller's variable is defined even when the name is not held.
    if (kind != nullptr) *kind = TPathKind::kNone;
    TString key = LowerCopy(name);
    TMutexLock lock(PathMapMutex());
    auto it = PathMap().find(key);
    if (it == PathMap().end()) return TString();
    if (kind != nullptr) *kind = it->second.kind;
    // The return value is copied before the lock is released, so it stays valid if another thread
    // then replaces or removes the entry.
    return it->second.path;
}

// --- folders ----------------------------------------------------------------

void SetUserFolder(const TString& folder) {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    // Names already entered in the map keep the path built from the former folder, which is why
    // the folder has to be set before names are resolved.
    Folders().user = TrimTrailingSlash(folder);
}
void SetCommonFolder(const TString& folder) {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    Folders().common = TrimTrailingSlash(folder);
}
void SetDesktopFolder(const TString& folder) {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    Folders().desktop = TrimTrailingSlash(folder);
}
TString UserFolder() {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    return Folders().user;
}
TString CommonFolder() {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    return Folders().common;
}
TString DesktopFolder() {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    return Folders().desktop;
}

TString FileProgramPath() {
    // The link is read once, on the first call, and the result is kept for the life of the
    // process.
    static const TString path = ReadProgramPath();
    return path;
}

// Works out the folder on the first call and caches it, unless SetFileProgramFolder came first. It
// takes the non-recursive folder lock, so it must not be called, directly or through DiskPath, by
// code that already holds that lock.
TString FileProgramFolder() {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    if (!Folders().programSet) {
        std::string_view exe = FileProgramPath().View();
        size_t slash = exe.rfind('/');
        Folders().program = slash == std::string_view::npos ? TString() : TString::FromBytes(exe.substr(0, slash));
        Folders().programSet = true;
    }
    return Folders().program;
}

void SetFileProgramFolder(const TString& folder) {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    Folders().program = TrimTrailingSlash(folder);
    Folders().programSet = true;
}

// Empty and absolute paths come back unchanged. With program folder "/opt/game", "assets/a.png"
// becomes "/opt/game/assets/a.png"; with an empty one the path stays relative, and the system
// takes it from the working folder.
TString DiskPath(const TString& path) {
    std::string_view p = path.View();
    if (p.empty() || p.front() == '/') return path;
    TString folder = FileProgramFolder();
    if (folder.IsEmpty()) return path;
    TString result = folder;
    result.AppendChar('/');
    result += path;
    return result;
}

// --- resolution ---------------------------------------------------------------

namespace {

// The caller must hold the map lock, as this both reads and extends the map, and must pass a name
// already in lower case. The order of the steps decides which rule wins: map entry, exclusion,
// folder prefix, then a leading "assets/".
TString ResolveLocked(std::string_view lower, bool forReading, TPathKind* kind) {
    TPathMap& map = PathMap();
    auto it = map.find(lower);
    // An entry with an empty path counts as no entry, so the rules below still get their turn.
    if (it != map.end() && it->second.path.NotEmpty()) {
        if (kind != nullptr) *kind = it->second.kind;
        return it->second.path;
    }
    // Only names missing from the map get here, so an entry already made is returned even if its
    // name is excluded. Writing ignores the exclusion set.
    if (forReading) {
        TExclusions& ex = Exclusions();
        // This lock ends with the block, before the folder functions below take theirs, so the two
        // inner locks are not held together.
        std::lock_guard<std::mutex> lock(ex.mutex);
        if (ex.names.find(lower) != ex.names.end()) return TString();
    }
    struct Prefix {
        std::string_view text;
        TString (*folder)();
    };
    static const Prefix prefixes[] = {{"user:", UserFolder}, {"common:", CommonFolder}, {"desktop:", DesktopFolder}};
    for (const Prefix& prefix : prefixes) {
        if (!StartsWith(lower, prefix.text)) continue;
        std::string_view rest = lower.substr(prefix.text.size());
        TString folder = prefix.folder();
        // No folder, or a name that climbs out of it: no such file.
        if (folder.IsEmpty() || HasParentSegment(rest)) return TString();
        TString path = folder;
        path.AppendChar('/');
        path.AppendBytes(rest.data(), rest.size());
        // For reading, the file must exist and be writable too. For writing it need not exist,
        // since the caller may be about to create it.
        if (forReading && !AccessibleForReadWrite(path)) return TString();
        // Later lookups find this entry and return it without repeating the access test. The path
        // here has a lower-case file name; a file scanned earlier was found in the map above with
        // its name as spelled on disk.
        map[TString::FromBytes(lower)] = TPathEntry{path, TPathKind::kDisk};
        if (kind != nullptr) *kind = TPathKind::kDisk;
        return path;
    }
    // Strips the folder name, as asset keys are stored without it: "assets\images\a.png" is looked
    // up as "images/a.png". The length test comes first so that lower[6] is within the view.
    if (lower.size() > 6 && StartsWith(lower, "assets") && (lower[6] == '/' || lower[6] == '\\')) {
        std::string rest(lower.substr(7));
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return ResolveLocked(rest, false, kind);
    }
    return TString();
}

}  // namespace

// Names behind "::" go straight to disk, where the file must exist whatever forReading says. Other
// names are lower-cased and handed to ResolveLocked under the map lock, which is held until the
// result is ready.
TString ResolvePath(const TString& name, bool forReading, TPathKind* kind) {
    if (kind != nullptr) *kind = TPathKind::kNone;
    std::string_view text = name.View();
    // A real path keeps its case, is never entered in the map, and is always a disk path.
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        TString real = TString::FromBytes(text.substr(2));
        if (real.IsEmpty() || !AccessibleForReading(real)) return TString();
        if (kind != nullptr) *kind = TPathKind::kDisk;
        return real;
    }
    // Lower-case into a stack buffer: a lookup allocates nothing for usual names.
    char small[256];
    std::string large;
    char* lower = small;
    // A name of exactly 256 bytes still fits, because the buffer is used with an explicit length
    // and needs no terminator.
    if (text.size() > sizeof(small)) {
        large.resize(text.size());
        lower = large.data();
    }
    for (size_t i = 0; i < text.size(); ++i) lower[i] = LowerAscii(text[i]);
    TMutexLock lock(PathMapMutex());
    return ResolveLocked(std::string_view(lower, text.size()), forReading, kind);
}

void SetBuiltInFilesHook(void (*hook)()) {
    std::lock_guard<std::mutex> lock(Folders().mutex);
    Folders().builtInHook = hook;
}

void InitFileSystem() {
    void (*hook)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(Folders().mutex);
        // The hook is copied out and called after the lock is released, since it may use folder
        // functions that take the same non-recursive lock.
        hook = Folders().builtInHook;
    }
    if (hook != nullptr) hook();

    // Read before the scans, because they leave excluded names out of the map as they go; loading
    // the list later would not remove entries already made.
    const char* listName = GetConfigFlag(configkey::kGlimmet) ? "::glimmet.txt" : "::final.txt";
    TFile list;
    if (list.Open(TString(listName), kFileRead)) {
        list.Seek(0, kSeekEnd);
        int length = list.Tell();
        list.Seek(0, kSeekStart);
        // An empty list, or one of 100000 bytes or more, is ignored as a whole.
        if (length > 0 && length < 100000) {
            std::string text(static_cast<size_t>(length), '\0');
            unsigned got = list.Read(text.data(), static_cast<unsigned>(length));
            // Cut to what was really read, so a short read leaves no zero bytes at the end.
            text.resize(got);
            LoadExclusionList(text.c_str(), true);
        }
        list.Close();
    }

    ScanAssetDirectory(TString("assets"), TString());
    // Skips only the scans of the user and common folders. Names with those prefixes still resolve
    // one by one through ResolveLocked.
    if (GetConfig(configkey::kActiveX) == TString("1")) return;
    TString user = UserFolder();
    if (user.NotEmpty()) ScanAssetDirectory(user, TString("user:"));
    TString common = CommonFolder();
    if (common.NotEmpty()) ScanAssetDirectory(common, TString("common:"));
}

void LoadExclusionList(const char* text, bool add) {
    if (text == nullptr) return;
    std::string copy(text);
    TExclusions& ex = Exclusions();
    std::lock_guard<std::mutex> lock(ex.mutex);
    size_t pos = 0;
    while (pos < copy.size()) {
        size_t start = copy.find_first_not_of(" \t\n\r", pos);
        if (start == std::string::npos) break;
        size_t end = copy.find_first_of(" \t\n\r", start);
        if (end == std::string::npos) end = copy.size();
        std::string token = copy.substr(start, end - start);
        for (char& c : token) c = LowerAscii(c);
        // Takes effect at its place in the text and whatever the value of add: adding "a -* b"
        // leaves only "b" in the set.
        if (token == "-*") {
            ex.names.clear();
        } else if (add) {
            ex.names.insert(token);
        } else {
            ex.names.erase(token);
        }
        pos = end;
    }
}

bool IsNotExcluded(const TString& name) {
    TExclusions& ex = Exclusions();
    std::lock_guard<std::mutex> lock(ex.mutex);
    return ex.names.find(name.View()) == ex.names.end();
}

// Walks one folder and calls itself for each subfolder, which works because the map lock is
// recursive. Keys are lower-cased while paths keep the spelling on disk, so a name in any case
// finds its file on a case-sensitive file system.
void ScanAssetDirectory(const TString& folder, const TString& prefix) {
    // Held for the whole scan: a resolution on another thread waits until it ends.
    TMutexLock lock(PathMapMutex());
    TPathMap& map = PathMap();
    FindPacks(folder);

    TDirectoryReader reader(folder);
    TString lowerFolder = folder;
    lowerFolder.ToLower();
    TString lowerPrefix = prefix;
    lowerPrefix.ToLower();
    std::string relative;
    if (lowerPrefix.IsEmpty()) {
        std::string_view f = lowerFolder.View();
        relative =
            StartsWith(f, "assets") ? std::string(f.size() > 7 ? f.substr(7) : std::string_view()) : std::string(f);
        if (!relative.empty()) relative += '/';
    }

    TString name;
    bool isFolder = false;
    while (reader.Next(name, &isFolder)) {
        std::string lowerName(name.View());
        for (char& c : lowerName) c = LowerAscii(c);
        // Applies to folders as well, whose whole subtree is then left out.
        if (IsReservedAssetName(lowerName)) {
            DebugLog(FormatArgs("Warning: %s/%s refused: a game's file may not be named like a folder prefix",
                                folder.CStr(), name.CStr()));
            continue;
        }
        const TString key = TString::FromBytes(std::string(lowerPrefix.View()) + relative + lowerName);
        // For a folder the key has no trailing "/"; excluding "images/old" therefore skips
        // everything below it without listing it.
        if (!IsNotExcluded(key)) continue;
        TString path = folder;
        path.AppendChar('/');
        path += name;
        if (isFolder) {
            if (lowerName == ".svn" || lowerName == ".cvs") continue;
            if (lowerPrefix.NotEmpty()) {
                TString sub = lowerPrefix;
                // The subfolder's name moves into the prefix, so Saves under "user:" is scanned
                // with "user:saves/". Without a prefix, the key is derived from the folder path
                // instead.
                sub.AppendBytes(lowerName.data(), lowerName.size());
                sub.AppendChar('/');
                ScanAssetDirectory(path, sub);
            } else {
                ScanAssetDirectory(path, TString());
            }
        } else {
            // Replaces whatever the key held. If a folder has both "Title.png" and "title.png",
            // the reader's byte order brings the capital first, so "title.png" is the one kept.
            map[key] = TPathEntry{path, TPathKind::kDisk};
        }
    }
}

// Keeps no state but the caller's key: each call finds the next larger key under a fresh hold of
// the lock. The walk therefore goes on correctly when entries are added or removed between calls,
// even the one last returned. At the end, key keeps its last value.
bool NextMappedFile(const TString& prefix, TString& key, bool allDepths) {
    TString lowerPrefix = prefix;
    lowerPrefix.ToLower();
    std::string_view p = lowerPrefix.View();
    std::string start(key.NotEmpty() ? key.View() : p);
    TMutexLock lock(PathMapMutex());
    TPathMap& map = PathMap();
    auto it = map.lower_bound(std::string_view(start));
    // An empty key is the walk's start mark, so no entry may be one: it would
    // start the walk again.
    while (it != map.end() && (it->first.IsEmpty() || (key.NotEmpty() && it->first.View() == key.View()))) ++it;
    if (it == map.end()) return false;
    if (!allDepths) {
        while (it != map.end()) {
            std::string_view candidate = it->first.View();
            // Searching one byte beyond the prefix allows a "/" directly after it: for prefix
            // "images", "images/a.png" is returned while "images/sub/a.png" is passed over.
            size_t from = p.size() + 1;
            if (from > candidate.size() || candidate.find('/', from) == std::string_view::npos) break;
            ++it;
        }
        if (it == map.end()) return false;
    }
    // Keys with one prefix are contiguous, so the first key without it ends the walk.
    if (!StartsWith(it->first.View(), p)) return false;
    key = it->first;
    return true;
}

// Asset names stop resolving after this until they are entered again, because ResolveLocked does
// not probe the assets folder on disk; names under a folder prefix can still be rebuilt.
void ClearPathCache() {
    TMutexLock lock(PathMapMutex());
    PathMap().clear();
}

void ResetFileSystem() {
    {
        // One hold covers the map and the pack list, so no name is resolved between the two steps.
        // The folders set earlier are left as they are.
        TMutexLock lock(PathMapMutex());
        PathMap().clear();
        ClearPacks();
    }
    {
        std::lock_guard<std::mutex> lock(Exclusions().mutex);
        Exclusions().names.clear();
    }
    SetBuiltInFilesHook(nullptr);
}

// --- system helpers -----------------------------------------------------------

std::u16string Utf8ToWide(const TString& text) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.CStr());
    size_t n = static_cast<size_t>(text.ByteLength());
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            // Rejects overlong forms, values under 0x80 written in two bytes. Only the first byte
            // is consumed, so C0 80 yields two replacement characters.
            len = cp >= 0x80 ? 2 : 1;
            if (len == 1) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            // Overlong forms and encoded surrogates are replaced too, but here all three bytes are
            // consumed and give one U+FFFD.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

TString WideToUtf8(const char16_t* text) {
    if (text == nullptr) return TString();
    std::u16string s(text);
    return WideToUtf8(s);
}

TString WideToUtf8(const std::u16string& text) {
    std::string out;
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for its two units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. A surrogate without its partner becomes U+FFFD below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return TString::FromBytes(out);
}

// Works on the text alone, so symbolic links are not followed. With program folder "/opt/game",
// "saves/../a//b/." gives "/opt/game/a/b".
TString FullPathName(const TString& name) {
    if (name.IsEmpty()) return TString();
    std::string full;
    if (name.View().front() == '/') {
        full = std::string(name.View());
    } else {
        TString folder = FileProgramFolder();
        if (folder.IsEmpty()) {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof(cwd)) == nullptr) return TString();
            folder = TString(cwd);
        }
        full = std::string(folder.View()) + "/" + std::string(name.View());
    }
    // Fold "." and ".." segments and doubled separators.
    std::vector<std::string_view> parts;
    // The collected segments are views into full, which must stay unchanged until out has been
    // built.
    std::string_view v(full);
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find('/', start);
        if (end == std::string_view::npos) end = v.size();
        std::string_view seg = v.substr(start, end - start);
        if (seg == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (std::string_view seg : parts) {
        out += '/';
        out += seg;
    }
    if (out.empty()) out = "/";
    return TString::FromBytes(out);
}

TString FullPathName(const char* name) { return FullPathName(TString(name)); }
TString FullPathName(const char16_t* name) { return FullPathName(WideToUtf8(name)); }

// Reads the whole folder at once and closes it, so no handle stays open while ScanAssetDirectory
// descends and later changes on disk do not affect the listing. A folder that cannot be opened
// lists nothing.
void TDirectoryReader::Open(const TString& folder) {
    entries_.clear();
    next_ = 0;
    if (folder.IsEmpty()) return;
    TString disk = DiskPath(folder);
    DIR* dir = opendir(disk.CStr());
    if (dir == nullptr) return;
    std::string base(disk.View());
    if (base.back() != '/') base += '/';
    while (dirent* entry = readdir(dir)) {
        std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        bool isFolder = false;
        if (entry->d_type == DT_DIR) {
            isFolder = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            // stat follows a link, so a link to a folder counts as a folder. It also settles the
            // type on file systems that do not report one; a broken link counts as a file.
            isFolder = stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries_.push_back(Entry{std::move(name), isFolder});
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes scans, and the choice between names differing
    // only in case, repeatable.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

bool TDirectoryReader::Next(TString& name, bool* isFolder) {
    while (next_ < entries_.size()) {
        const Entry& entry = entries_[next_++];
        if (isFolder == nullptr && entry.folder) continue;
        name = TString::FromBytes(entry.name);
        if (isFolder != nullptr) *isFolder = entry.folder;
        return true;
    }
    return false;
}

// --- data folders -------------------------------------------------------------

namespace {

// A configured name as one folder name: "/" would open further folders.
std::string FolderName(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '/', '_');
    return s;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // Used when HOME is unset or not absolute. The record belongs to the C library and may be
    // overwritten by a later call, so the folder is returned as a copy.
    if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return std::string();
}

// $XDG_DATA_HOME (an absolute path), else ~/.local/share; no trailing "/".
std::string UserDataBase() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        std::string s(xdg);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    std::string home = HomeFolder();
    if (home.empty()) return std::string();
    return home + "/.local/share";
}

// Creates every missing folder of an absolute path.
void MakeFolders(const std::string& path, mode_t mode) {
    // Goes from the outermost folder inwards, as mkdir makes one level at a time: "/a/b" is tried
    // as "/a", then "/a/b". Existing folders keep their mode.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        struct stat st;
        if (!part.empty() && stat(part.c_str(), &st) != 0) mkdir(part.c_str(), mode);
        if (slash == std::string::npos) break;
    }
}

int CopyOut(const std::string& text, char* buffer, int size) {
    // Counts the terminating zero, so "/a/" needs 4. A smaller buffer is left untouched and the
    // caller gets the size to retry with.
    int needed = static_cast<int>(text.size()) + 1;
    if (size < needed) return needed;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

int GetDataFolder(bool allUsers, const char* gameFolder, char* buffer, int size) {
    if (gameFolder == nullptr || buffer == nullptr) return -1;
    std::string publisher = "Halvane";
    if (TConfigTable::Instance().Contains(TString(configkey::kPublisher))) {
        publisher = FolderName(GetConfig(configkey::kPublisher).View());
    }
    std::string game = FolderName(gameFolder);
    // A configured but empty publisher drops that level, leaving the game folder directly under
    // the base.
    std::string tail = publisher.empty() ? game : publisher + "/" + game;

    if (allUsers) {
        std::string shared = "/var/games/" + tail;
        struct stat st;
        if (stat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(shared.c_str(), W_OK) == 0) {
            return CopyOut(shared + "/", buffer, size);
        }
    }
    std::string base = UserDataBase();
    if (base.empty()) return -1;
    std::string full = base + "/" + tail + "/";
    int needed = static_cast<int>(full.size()) + 1;
    // Checked before MakeFolders, so a call that only asks for the size creates nothing on disk.
    if (size < needed) return needed;
    MakeFolders(base + "/" + tail, 0700);
    return CopyOut(full, buffer, size);
}

int GetDesktopFolder(char* buffer, int size) {
    if (buffer == nullptr) return -1;
    std::string folder;
    const char* xdg = std::getenv("XDG_DESKTOP_DIR");
    struct stat st;
    if (xdg != nullptr && xdg[0] == '/') {
        // A folder named by the variable is taken without checking that it exists, unlike the
        // Desktop folder below.
        folder = xdg;
    } else if (std::string home = HomeFolder();
               !home.empty() && stat((home + "/Desktop").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = home + "/Desktop";
    } else {
        folder = std::string(UserFolder().View());
    }
    if (folder.empty()) return -1;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return CopyOut(folder + "/", buffer, size);
}

}  // namespace CV50
