/*
 * Checks how the engine turns a file name into a real path, running the virtual file layer against
 * folders on disk that belong to the test. Names with a prefix such as user: or common:, plain
 * asset names and names starting with :: go through ResolvePath, which consults a map of
 * lower-case keys. Folder scans, registered memory files and write requests fill that map, and an
 * exclusion list can hide names from reading. Map, exclusions, folders and configuration are
 * shared state, so tests reset them between rounds and put changed settings back.
 */
#include "engine/foundation/vpath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/pack.h"
#include "tests/engine/foundation/packwriter.h"

namespace CV50 {
namespace {

using packtest::FileLayerTest;
using packtest::ReadBytes;
using packtest::WriteBytes;

// An empty result stands for a name that does not resolve. The text is copied into a std::string
// because the TString behind the view dies at the end of the statement.
std::string Resolve(const char* name, bool forReading) {
    return std::string(ResolvePath(TString(name), forReading).View());
}

using VirtualPath = FileLayerTest;

TEST_F(VirtualPath, UserNamesResolveIntoTheUserFolder) {
    const std::string user = user_.string();
    // Writing needs no file; the name is lower-cased into the path and entered.
    EXPECT_EQ(Resolve("User:Notes.TXT", false), user + "/notes.txt");
    EXPECT_EQ(Mapped("user:notes.txt"), user + "/notes.txt");

    // The order of these four lookups matters: a failed read leaves no map entry, a write enters
    // the name without a file, and from then on the same read resolves through that entry.
    EXPECT_EQ(Resolve("user:missing.dat", true), "");
    EXPECT_EQ(Mapped("user:missing.dat"), "");
    EXPECT_EQ(Resolve("user:missing.dat", false), user + "/missing.dat");
    EXPECT_EQ(Resolve("user:missing.dat", true), user + "/missing.dat");  // entered by the write

    // The file appears on disk without a scan, so the read has to find it by looking in the folder
    // at request time.
    WriteBytes(user_ / "there.txt", "x");
    EXPECT_EQ(Resolve("USER:there.txt", true), user + "/there.txt");
    EXPECT_EQ(Resolve("common:c.txt", false), common_.string() + "/c.txt");
}

TEST_F(VirtualPath, ReadOnlyUserFileDoesNotResolveForReading) {
    WriteBytes(user_ / "locked.dat", "x");
    // Mode 0444 leaves the file present and readable, yet a read lookup must still give nothing.
    // The write lookup returns the path regardless.
    chmod((user_ / "locked.dat").c_str(), 0444);
    EXPECT_EQ(Resolve("user:locked.dat", true), "");
    EXPECT_EQ(Resolve("user:locked.dat", false), user_.string() + "/locked.dat");
}

// Names under a data folder never leave it, and an unset folder is no folder
// at all (not the file system's root).
TEST_F(VirtualPath, RefusesParentSegmentsAndUnsetFolders) {
    // The names cover a parent segment right after the prefix, one that climbs out only after
    // going down, a bare "..", backslash separators and a plain asset path. The desktop: name has
    // no parent segment; it is refused for its folder instead.
    for (const char* name : {"user:../escape.txt", "user:a/../../escape.txt", "common:..", "user:a\\..\\..\\x",
                             "assets/../escape.txt", "desktop:x.txt"}) {
        EXPECT_EQ(Resolve(name, false), "") << name;
        EXPECT_EQ(Resolve(name, true), "") << name;
        TFile f;
        EXPECT_FALSE(f.Open(name, kFileWrite)) << name;
    }
    // Had a parent segment got through, the write opens above would have created this file beside
    // the user folder.
    EXPECT_FALSE(std::filesystem::exists(user_.parent_path() / "escape.txt"));
    // With an empty folder, plain joining would turn user:etc/passwd into /etc/passwd, so the
    // lookup must fail before any path is built.
    SetUserFolder(TString());
    EXPECT_EQ(Resolve("user:etc/passwd", false), "");
    // ".." inside a segment name is an ordinary name.
    SetUserFolder(TString(user_.c_str()));
    EXPECT_EQ(Resolve("user:a..b", false), user_.string() + "/a..b");
}

TEST_F(VirtualPath, RealPathsKeepCaseAndAreNeverMapped) {
    WriteBytes(program_ / "Real.TXT", "r");
    const std::string absolute = (program_ / "Real.TXT").string();
    EXPECT_EQ(Resolve(("::" + absolute).c_str(), true), absolute);
    EXPECT_EQ(Resolve("::Real.TXT", true), "Real.TXT");  // relative to the program folder
    EXPECT_EQ(Resolve("::real.txt", true), "");
    EXPECT_EQ(Resolve("::nothere.txt", false), "");  // writing too: it must exist
    TString anyKey;
    // An empty prefix with the last argument true would match whatever key exists, so false shows
    // that none of the lookups above entered one.
    EXPECT_FALSE(NextMappedFile(TString(), anyKey, true)) << "the map stays empty";
}

TEST_F(VirtualPath, ScanEntersLowerKeysWithOnDiskPaths) {
    WriteBytes(assets_ / "Images" / "Title.PNG", "title");
    WriteBytes(assets_ / "Images" / "a.png", "a");
    WriteBytes(assets_ / ".svn" / "entries", "svn");
    WriteBytes(assets_ / "Deep" / ".CVS" / "x", "cvs");
    WriteBytes(assets_ / "Deep" / "Er" / "file.txt", "deep");
    // The folder is passed as a relative path and the key prefix is empty, so keys start below
    // assets while the stored paths begin with "assets/" and keep their on-disk case.
    ScanAssetDirectory(TString("assets"), TString());

    EXPECT_EQ(Mapped("images/title.png"), "assets/Images/Title.PNG");
    EXPECT_EQ(Mapped("deep/er/file.txt"), "assets/Deep/Er/file.txt");
    EXPECT_EQ(Mapped(".svn/entries"), "");
    EXPECT_EQ(Mapped("deep/.cvs/x"), "");

    struct Case {
        const char* name;
        const char* content;  // null: does not resolve
    } cases[] = {
        {"images/title.png", "title"},  {"IMAGES/Title.png", "title"}, {"assets/images/a.png", "a"},
        {"Assets\\images\\a.png", "a"}, {"assetsx/a.png", nullptr},    {"images/missing.png", nullptr},
    };
    // A leading assets folder is dropped with either slash, but only as a whole segment:
    // "assetsx/a.png" must not be cut down to a name that exists.
    for (const Case& c : cases) {
        TFile f;
        ASSERT_EQ(f.Open(c.name, kFileRead), c.content != nullptr) << c.name;
        if (c.content == nullptr) continue;
        // The buffer is sized from Length and filled with NULs, so a wrong length or a short read
        // shows up as a mismatch.
        std::string got(static_cast<size_t>(f.Length()), '\0');
        f.Read(got.data(), static_cast<unsigned>(got.size()));
        EXPECT_EQ(got, c.content) << c.name;
    }
}

TEST_F(VirtualPath, ExclusionListTokens) {
    // The token -* cancels what the list named before it. In the first case debug.lua is listed
    // and then cancelled, leaving only logo.png excluded; in the last, nothing remains. Spaces,
    // tabs and line ends all separate tokens.
    struct Case {
        const char* list;
        std::vector<const char*> excluded;
        std::vector<const char*> kept;
    } cases[] = {
        {"scripts/debug.lua -* images/logo.png", {"images/logo.png"}, {"scripts/debug.lua"}},
        {"Scripts/Debug.lua\r\n\timages/logo.png", {"scripts/debug.lua", "images/logo.png"}, {}},
        {"images/logo.png -*", {}, {"images/logo.png"}},
    };
    for (const Case& c : cases) {
        ResetFileSystem();
        LoadExclusionList(c.list, true);
        for (const char* name : c.excluded) EXPECT_FALSE(IsNotExcluded(TString(name))) << c.list << " " << name;
        for (const char* name : c.kept) EXPECT_TRUE(IsNotExcluded(TString(name))) << c.list << " " << name;
    }
    ResetFileSystem();
    LoadExclusionList("user:hidden.txt", true);
    WriteBytes(user_ / "hidden.txt", "h");
    // Exclusion hides a name from reading only; the write lookup below still gets its path.
    EXPECT_EQ(Resolve("user:hidden.txt", true), "");
    EXPECT_EQ(Resolve("user:hidden.txt", false), user_.string() + "/hidden.txt");
}

// Overrides one configuration value for a scope. The old value is read in the initialiser list,
// before the body overwrites it, and the destructor writes it back. Only the key pointer is kept,
// so the key text must outlive the object. Nested overrides of one key unwind correctly because
// the later object is destroyed first.
struct ConfigValue {
    const char* key;
    TString saved;
    ConfigValue(const char* k, const char* value) : key(k), saved(GetConfig(k)) { SetConfig(k, value); }
    ~ConfigValue() { SetConfig(key, saved); }
};

TEST_F(VirtualPath, InitFileSystemHonoursExclusionFileAndScansFolders) {
    WriteBytes(program_ / "final.txt", "images/secret.png\n");
    WriteBytes(program_ / "glimmet.txt", "images/open.png\n");
    WriteBytes(assets_ / "images" / "secret.png", "s");
    WriteBytes(assets_ / "images" / "open.png", "o");
    WriteBytes(user_ / "Profiles" / "Bob.dat", "bob");
    WriteBytes(common_ / "shared.txt", "c");
    {
        // With "0" the names in final.txt are excluded, with "1" those in glimmet.txt. Each block
        // sets its values before InitFileSystem, which reads them.
        ConfigValue glimmet(configkey::kGlimmet, "0");
        InitFileSystem();
        EXPECT_FALSE(FileExists("images/secret.png"));
        EXPECT_TRUE(FileExists("images/open.png"));
        EXPECT_EQ(Mapped("user:profiles/bob.dat"), user_.string() + "/Profiles/Bob.dat");
        EXPECT_TRUE(FileExists("common:shared.txt"));
    }
    {
        ResetFileSystem();
        ConfigValue glimmet(configkey::kGlimmet, "1");
        ConfigValue activex(configkey::kActiveX, "1");
        InitFileSystem();
        EXPECT_TRUE(FileExists("images/secret.png"));
        EXPECT_FALSE(FileExists("images/open.png"));
        EXPECT_EQ(Mapped("user:profiles/bob.dat"), "");  // not scanned; still found by request
        // The request looks for profiles/bob.dat in lower case, but the disk holds
        // Profiles/Bob.dat. Without a scanned entry to supply the real spelling, a case-sensitive
        // file system finds nothing.
        EXPECT_FALSE(FileExists("user:profiles/bob.dat"));
    }
}

TEST_F(VirtualPath, OversizedExclusionFileIsIgnored) {
    std::string big(100000, ' ');
    // The name is 17 characters long, so the size stays at 100000. It sits at the very front, so
    // reading even a truncated part of the list would exclude the image; seeing it proves the
    // whole file was dropped.
    big.replace(0, 17, "images/secret.png");
    WriteBytes(program_ / "final.txt", big);
    WriteBytes(assets_ / "images" / "secret.png", "s");
    ConfigValue glimmet(configkey::kGlimmet, "0");
    InitFileSystem();
    EXPECT_TRUE(FileExists("images/secret.png"));
}

TEST_F(VirtualPath, NextMappedFileWalksOnePrefix) {
    for (const char* name : {"string_de.xml", "Profiles/a.dat", "b.txt", "Profiles/Deep/c.dat"}) {
        WriteBytes(user_ / name, "x");
    }
    // This key, "user.txt", shares its first four letters with the prefix, so a walk that ignored
    // the colon would return it.
    WriteBytes(assets_ / "user.txt", "not user:");
    ScanAssetDirectory(TString("assets"), TString());
    ScanAssetDirectory(TString(user_.c_str()), TString("user:"));

    // The key is both result and cursor: it starts empty, and each call replaces it with the next
    // match until the call returns false.
    auto walk = [](const char* prefix, bool all) {
        std::vector<std::string> keys;
        TString key;
        while (NextMappedFile(TString(prefix), key, all)) keys.emplace_back(key.View());
        return keys;
    };
    // With false, keys that have a further slash after the prefix are skipped, so both profiles
    // entries are missing here. Results come in key order, not in the order the files were
    // written.
    EXPECT_EQ(walk("User:", false), (std::vector<std::string>{"user:b.txt", "user:string_de.xml"}));
    EXPECT_EQ(walk("user:", true), (std::vector<std::string>{"user:b.txt", "user:profiles/a.dat",
                                                             "user:profiles/deep/c.dat", "user:string_de.xml"}));
    EXPECT_EQ(walk("user:profiles/", false), (std::vector<std::string>{"user:profiles/a.dat"}));
    EXPECT_TRUE(walk("nothing:", true).empty());
}

TEST_F(VirtualPath, MemoryFilesRegisterReadAndRemove) {
    static const char kBytes[] = "built-in image";
    // The length of 14 leaves out the terminating NUL. Static storage keeps the bytes valid
    // however long the registration lasts.
    RegisterMemoryFile(TString("Normalize_PosX.png"), kBytes, 14);
    TPathKind kind = TPathKind::kNone;
    TString path = ResolvePath(TString("normalize_posx.PNG"), true, &kind);
    EXPECT_EQ(kind, TPathKind::kMemory);
    EXPECT_EQ(path.CStr()[0], '&');

    TFile f;
    EXPECT_FALSE(f.Open("normalize_posx.png", kFileWrite));  // read-only
    ASSERT_TRUE(f.Open("normalize_posx.png", kFileRead));
    EXPECT_EQ(f.Length(), 14);
    char buffer[32] = {};
    // Asking for 32 bytes yields the 14 there are and sets end of file; the zeroed buffer supplies
    // the NUL for the text comparison.
    EXPECT_EQ(f.Read(buffer, 32), 14u);
    EXPECT_STREQ(buffer, "built-in image");
    EXPECT_TRUE(f.Eof());
    // A seek to before the start is refused and leaves the position at 14.
    f.Seek(-5, kSeekStart);
    EXPECT_EQ(f.Tell(), 14);
    // Five back from the end is offset 14 - 5 = 9, where "image" starts. Reading it returns to 14,
    // and UngetChar then steps back to 13, the final 'e'.
    f.Seek(-5, kSeekEnd);
    EXPECT_EQ(f.Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "image");
    f.UngetChar();
    EXPECT_EQ(FileGetc(&f), 'e');

    // Registering null data with length 0 removes the entry, and the name matches in any case.
    RegisterMemoryFile(TString("NORMALIZE_POSX.PNG"), nullptr, 0);
    EXPECT_FALSE(FileExists("normalize_posx.png"));
}

TEST_F(VirtualPath, BuiltInFilesHookRunsFirstAndAssetsReplaceIt) {
    static const char kCursor[] = "cursor";
    SetBuiltInFilesHook([] { RegisterMemoryFile(TString("__systemcursor__.png"), kCursor, 6); });
    InitFileSystem();
    TPathKind kind = TPathKind::kNone;
    ResolvePath(TString("__systemcursor__.png"), true, &kind);
    EXPECT_EQ(kind, TPathKind::kMemory);

    ResetFileSystem();
    SetBuiltInFilesHook([] { RegisterMemoryFile(TString("__systemcursor__.png"), kCursor, 6); });
    // The same name now exists both as a built-in and on disk. The hook runs before the scan, so
    // the scanned entry overwrites the memory one.
    WriteBytes(assets_ / "__systemcursor__.png", "disk");
    InitFileSystem();
    ResolvePath(TString("__systemcursor__.png"), true, &kind);
    EXPECT_EQ(kind, TPathKind::kDisk);
}

TEST_F(VirtualPath, DataFolderFollowsXdgAndPublisher) {
    // The slash in the publisher must become an underscore, or the name would create two nested
    // folders instead of one.
    ConfigValue publisher(configkey::kPublisher, "Big/Fish");
    char buffer[512];
    ASSERT_EQ(GetDataFolder(false, "My Game", buffer, sizeof(buffer)), 0);
    const std::filesystem::path expected = root_ / "xdg" / "Big_Fish" / "My Game";
    EXPECT_EQ(std::string(buffer), expected.string() + "/");
    struct stat st;
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A buffer that holds the path but not its NUL: the size needed, nothing created.
    const std::string other = (root_ / "xdg" / "Big_Fish" / "Other").string() + "/";
    // Results are 0 for success, -1 for bad arguments, and otherwise the buffer size needed. The
    // size passed here is exactly the path length, so the answer is one more, for the NUL.
    EXPECT_EQ(GetDataFolder(false, "Other", buffer, static_cast<int>(other.size())),
              static_cast<int>(other.size()) + 1);
    EXPECT_FALSE(std::filesystem::exists(root_ / "xdg" / "Big_Fish" / "Other"));

    EXPECT_EQ(GetDataFolder(false, nullptr, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(GetDataFolder(false, "g", nullptr, 10), -1);

    // All users without a shared /var/games folder: the per-user one.
    ASSERT_EQ(GetDataFolder(true, "My Game", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), expected.string() + "/");

    // An empty publisher drops its folder level altogether, putting the game folder directly under
    // xdg.
    ConfigValue noPublisher(configkey::kPublisher, "");
    ASSERT_EQ(GetDataFolder(false, "Solo", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), (root_ / "xdg" / "Solo").string() + "/");
}

TEST_F(VirtualPath, DesktopFolderPrefersXdgVariable) {
    const char* saved = getenv("XDG_DESKTOP_DIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    std::string savedText = saved ? saved : "";
    setenv("XDG_DESKTOP_DIR", (root_ / "desk").c_str(), 1);
    char buffer[512];
    ASSERT_EQ(GetDesktopFolder(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), (root_ / "desk").string() + "/");
    // Unlike the data folder, the desktop folder is only reported, not created.
    EXPECT_FALSE(std::filesystem::exists(root_ / "desk"));
    EXPECT_GT(GetDesktopFolder(buffer, 3), 3);
    EXPECT_EQ(GetDesktopFolder(nullptr, 3), -1);
    // An unset variable has to be removed again, since restoring it as an empty string would leave
    // it set.
    if (saved) {
        setenv("XDG_DESKTOP_DIR", savedText.c_str(), 1);
    } else {
        unsetenv("XDG_DESKTOP_DIR");
    }
}

TEST(PathText, WideConversionAndFullPaths) {
    // The last character takes two UTF-16 units but must become one four-byte sequence, not two
    // three-byte ones: five units turn into 1 + 2 + 3 + 4 = 10 bytes.
    const char16_t wide[] = u"a\u00e9\u4e2d\U0001F600";
    TString utf8 = WideToUtf8(wide);
    EXPECT_EQ(std::string(utf8.View()), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(utf8), std::u16string(wide));

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/./b//c/../d", "/a/b/d"}, {"/..", "/"}, {"/x/", "/x"}};
    // In the first case "." and the empty segment vanish and ".." removes c, giving /a/b/d. At the
    // root ".." has nothing to remove, and a trailing slash is dropped.
    for (const Case& c : cases) EXPECT_EQ(std::string(FullPathName(c.in).View()), c.out) << c.in;
    EXPECT_TRUE(FullPathName("").IsEmpty());
    TString relative = FullPathName("rel/file.txt");
    // The result depends on the current folder, so only its being absolute is checked.
    EXPECT_EQ(relative.CStr()[0], '/');
}

}  // namespace
}  // namespace CV50
