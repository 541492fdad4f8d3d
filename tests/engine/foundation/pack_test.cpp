/*
 * Checks that packs are mounted and that their entries are read through the same calls that serve
 * loose files. Apart from the memory-name test, bytes are written under assets_,
 * ScanAssetDirectory mounts what it finds, and the outcome is read back through Slurp, Mapped,
 * PackCount, LogText or a file object. The fixture gives each test an empty file layer, so slots 0
 * and 1 can be predicted. The last two tests run readers beside mounts and scans, and judge the
 * mismatch count after joining.
 */
#include "engine/foundation/pack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/file.h"
#include "tests/engine/foundation/packwriter.h"

namespace CV50 {
namespace {

using packtest::BuildPack;
using packtest::FileLayerTest;
using packtest::PackItem;
using packtest::PackItemsFromFolder;
using packtest::PutLittleEndian32;
using packtest::WriteBytes;

// The whole content of a virtual file, or "<none>" when it does not open.
std::string Slurp(const char* name) {
    TFile f;
    if (!f.Open(name, kFileRead)) return "<none>";
    std::string out(static_cast<size_t>(f.Length()), '\0');
    // The count returned by Read sets the final size, so a short read gives a shorter string and
    // not zero padding.
    out.resize(f.Read(out.data(), static_cast<unsigned>(out.size())));
    return out;
}

using Pack = FileLayerTest;

TEST_F(Pack, MixedCaseFolderResolvesCaseInsensitively) {
    const std::filesystem::path source = root_ / "source";
    // The explicit length keeps the embedded zero; built from the literal alone, the string would
    // stop after four bytes.
    WriteBytes(source / "Images" / "Logo.PNG", std::string("\x89PNG\0\x01\x02", 7));
    WriteBytes(source / "Scripts" / "MainLoop.lua", "print('hi')");
    WriteBytes(source / "readme.TXT", "");
    const std::vector<PackItem> items = PackItemsFromFolder(source);
    const std::string pack = BuildPack(items);
    WriteBytes(assets_ / "data.hvp", pack);
    ScanAssetDirectory(TString("assets"), TString());

    // The first pack mounted is slot 0; the entry names its offset and length.
    const size_t at = pack.find("\x89PNG");
    // The offset is searched for, not computed, because the folder iterator promises no order and
    // the image may follow other items.
    EXPECT_EQ(Mapped("images/logo.png"), "@0:" + std::to_string(at) + ",7");
    EXPECT_EQ(Slurp("IMAGES/logo.png"), std::string("\x89PNG\0\x01\x02", 7));
    EXPECT_EQ(Slurp("scripts/mainloop.LUA"), "print('hi')");
    EXPECT_EQ(Slurp("readme.txt"), "");
    EXPECT_EQ(Slurp("assets/Scripts/MainLoop.lua"), "print('hi')");
    EXPECT_EQ(PackCount(), 1);
}

TEST_F(Pack, LooseFileBeatsLaterPackBeatsEarlierPack) {
    WriteBytes(assets_ / "a.hvp", BuildPack({{"shared.txt", "from a"}, {"only_a.txt", "a"}}));
    WriteBytes(assets_ / "b.hvp", BuildPack({{"Shared.txt", "from b"}, {"loose.txt", "packed"}}));
    WriteBytes(assets_ / "Loose.txt", "loose");
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(Slurp("shared.txt"), "from b");
    EXPECT_EQ(Slurp("only_a.txt"), "a");
    EXPECT_EQ(Slurp("loose.txt"), "loose");
}

TEST_F(Pack, PacksInSubfoldersOpenFromTheAssetsTop) {
    WriteBytes(assets_ / "sub" / "inner.hvp", BuildPack({{"inner.txt", "inner"}}));
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(Slurp("inner.txt"), "<none>");  // "::assets/inner.hvp" does not exist
    EXPECT_EQ(PackCount(), 0);
}

// No file here starts with the upper-case magic. That must pass without a log line, unlike a file
// with the right magic whose directory is cut short.
TEST_F(Pack, FilesThatAreNoPacksAreSkippedQuietly) {
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"notes.hvp.txt", "just some notes"},
        {"short.hvp", "HVP"},
        {"lower.hvp", "hvpk\x01\x00\x00\x00"},
    };
    for (const Case& c : cases) WriteBytes(assets_ / c.file, c.bytes);
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(PackCount(), 0);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(Slurp("notes.hvp.txt"), "just some notes");  // still a loose file
}

TEST_F(Pack, EmptyPackMapsButEntersNothing) {
    std::string pack = "HVPK";
    PutLittleEndian32(pack, 0);
    pack += "trailing data";
    WriteBytes(assets_ / "empty.hvp", pack);
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(PackCount(), 1);
    TString key;
    // The key doubles as the cursor: empty asks for the first name, and the next call continues
    // from there. Two calls thus show that the map holds one key.
    EXPECT_TRUE(NextMappedFile(TString(""), key, true));
    EXPECT_EQ(std::string(key.View()), "empty.hvp");  // the pack file itself, as a loose file
    EXPECT_FALSE(NextMappedFile(TString(""), key, true));
}

// A directory cut short mounts nothing and says so; an entry whose bytes run
// past the end of the file is left out while the others stay.
TEST_F(Pack, DamagedPacksNeverReachOutsideTheFile) {
    // The directory takes 8 + 2 * (1 + 7 + 8) = 40 bytes, "first" starts at 40 and "second" at 45,
    // 51 bytes in all. Keeping 6 bytes leaves half the count, 12 leaves three letters of the first
    // name, and 21 leaves one byte of the first length field. Dropping 3 leaves 48: one.txt ends
    // at 45 and fits, two.txt needs 51 and does not.
    const std::string good = BuildPack({{"one.txt", "first"}, {"two.txt", "second"}});
    struct Case {
        const char* label;
        std::string bytes;
        bool logged;
        std::vector<const char*> present;
    } cases[] = {
        {"count cut", good.substr(0, 6), true, {}},
        {"name cut", good.substr(0, 12), true, {}},
        {"numbers cut", good.substr(0, 8 + 1 + 7 + 5), true, {}},
        {"data cut", good.substr(0, good.size() - 3), false, {"one.txt"}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh log, because an old line would satisfy the search and the last
        // case expects none. The reset comes before cut.hvp is rewritten in place, since
        // shortening a file that is still mapped can fault.
        ResetFileSystem();
        std::filesystem::remove(root_ / "log" / "logfile.txt");
        SetLogFolder((root_ / "log").c_str());
        WriteBytes(assets_ / "cut.hvp", c.bytes);
        ScanAssetDirectory(TString("assets"), TString());
        EXPECT_EQ(LogText().find("ERROR: truncated pack ::assets/cut.hvp") != std::string::npos, c.logged)
            << c.label << ": " << LogText();
        EXPECT_EQ(Slurp("one.txt"), c.present.empty() ? "<none>" : "first") << c.label;
        EXPECT_EQ(Slurp("two.txt"), "<none>") << c.label;
    }

    // Offsets and lengths at the edges of 32 bits.
    std::string hostile = "HVPK";
    PutLittleEndian32(hostile, 3);
    // Added in 32 bits, the first pair wraps to 0x10 and the second to 7, both inside this 38-byte
    // file, so a check on the wrapped sum would accept them. The third is valid although it points
    // at the header: it reads the magic itself.
    const std::pair<uint32_t, uint32_t> entries[] = {{0xFFFFFFF0u, 0x20}, {8, 0xFFFFFFFFu}, {0, 4}};
    for (size_t i = 0; i < 3; ++i) {
        hostile += '\x01';
        hostile += static_cast<char>('a' + i);
        PutLittleEndian32(hostile, entries[i].first);
        PutLittleEndian32(hostile, entries[i].second);
    }
    ResetFileSystem();
    WriteBytes(assets_ / "cut.hvp", hostile);
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(Slurp("a"), "<none>");
    EXPECT_EQ(Slurp("b"), "<none>");
    EXPECT_EQ(Slurp("c"), "HVPK");
}

TEST_F(Pack, HugeEntryCountMeansNoEntries) {
    std::string pack = "HVPK";
    // Read as a signed 32-bit number this is -2147483648. The pack must mount with no entries, not
    // be reported as truncated.
    PutLittleEndian32(pack, 0x80000000u);
    WriteBytes(assets_ / "big.hvp", pack);
    ScanAssetDirectory(TString("assets"), TString());
    EXPECT_EQ(PackCount(), 1);
    EXPECT_EQ(LogText(), "");
}

TEST_F(Pack, EntryEndOfFileAndWrites) {
    WriteBytes(assets_ / "p.hvp", BuildPack({{"e.bin", "abcdef"}}));
    ScanAssetDirectory(TString("assets"), TString());
    TFile f;
    ASSERT_TRUE(f.Open("e.bin", kFileWrite));  // opens in any mode ...
    EXPECT_EQ(f.Write("zz", 2), 0u);           // ... and writes nothing
    ASSERT_TRUE(f.Open("e.bin", kFileRead));
    EXPECT_FALSE(f.Eof());
    char buffer[8] = {};
    EXPECT_EQ(f.Read(buffer, 6), 6u);
    EXPECT_FALSE(f.Eof());  // like a stdio stream: not yet
    EXPECT_EQ(f.Read(buffer, 1), 0u);
    EXPECT_TRUE(f.Eof());
    f.Seek(-20, kSeekCurrent);  // clamped: the flag stays
    EXPECT_EQ(f.Tell(), 6);
    EXPECT_TRUE(f.Eof());
    f.Seek(2, kSeekStart);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(FileGetc(&f), 'c');
    f.UngetChar();
    EXPECT_EQ(FileGetc(&f), 'c');
    // One byte before the end is offset 5. Asking for 8 there runs short, so this one read returns
    // 1 and sets the flag, unlike the exact read of 6 above.
    f.Seek(-1, kSeekEnd);
    EXPECT_EQ(f.Read(buffer, 8), 1u);
    EXPECT_EQ(buffer[0], 'f');
    EXPECT_TRUE(f.Eof());
}

TEST_F(Pack, RemountReusesTheSlotAndOpenEntriesSurvive) {
    WriteBytes(assets_ / "a.hvp", BuildPack({{"keep.txt", "kept"}}));
    WriteBytes(assets_ / "r.hvp", BuildPack({{"long.txt", std::string(4096, 'L')}}));
    ScanAssetDirectory(TString("assets"), TString());
    ASSERT_EQ(PackCount(), 2);
    // This is "@1:25,4096": r.hvp sits in slot 1 and its directory ends at 8 + 1 + 8 + 8 = 25.
    const std::string oldLong = Mapped("long.txt");

    TFile open;
    ASSERT_TRUE(open.Open("long.txt", kFileRead));
    // The same pack name, now a much shorter file (replaced, as installers do:
    // a mapped file cut short in place would fault on the old pages).
    WriteBytes(assets_ / "r.new", BuildPack({{"short.txt", "s"}}));
    std::filesystem::rename(assets_ / "r.new", assets_ / "r.hvp");
    ASSERT_TRUE(OpenPack(TString("::assets/r.hvp")));
    EXPECT_EQ(PackCount(), 2);
    EXPECT_EQ(Mapped("short.txt").substr(0, 3), "@1:");

    std::string got(4096, '\0');
    EXPECT_EQ(open.Read(got.data(), 4096), 4096u);  // still the old mapping
    EXPECT_EQ(got, std::string(4096, 'L'));

    // The stale name points past the new file: refused with a line, nothing read.
    TFlatFileMap stale;
    // Slot 1 is still in use, but its new pack has 27 bytes and the name needs 25 + 4096 = 4121,
    // so the range must be checked against the current pack.
    EXPECT_FALSE(stale.Open(TString(oldLong.c_str()), kFileRead));
    EXPECT_NE(LogText().find("error reading " + oldLong + " from flat file"), std::string::npos);
    EXPECT_EQ(Slurp("keep.txt"), "kept");
}

TEST_F(Pack, EntryNamesAreParsedStrictly) {
    TFlatFileMap entry;
    EXPECT_FALSE(entry.Open(TString("@7:0,1"), kFileRead));  // no such slot
    EXPECT_FALSE(entry.Open(TString("@"), kFileRead));
    WriteBytes(assets_ / "p.hvp", BuildPack({{"x", "y"}}));
    ScanAssetDirectory(TString("assets"), TString());
    // Slot 0 is mounted now, so the names themselves are at fault: two lack numbers, the third has
    // an offset too large for 64 bits, and the last is well formed but asks for 99999 bytes of a
    // 19-byte pack.
    for (const char* name : {"@0", "@0:5", "@0:99999999999999999999999,1", "@0:0,99999"}) {
        EXPECT_FALSE(entry.Open(TString(name), kFileRead)) << name;
    }
}

TEST_F(Pack, MemoryFileNamesAreRefusedUnlessRegistered) {
    TMemoryFile memory;
    for (const char* name : {"&", "&0,4", "&12", "&abc,1"}) EXPECT_FALSE(memory.Open(TString(name), kFileRead)) << name;
}

using PackThreads = FileLayerTest;

TEST_F(PackThreads, ReadWhileRemounting) {
    std::vector<PackItem> items;
    // Each file repeats its own letter, from 'a' in f0 to 'p' in f15, so bytes from a wrong entry
    // fail the comparison.
    for (int i = 0; i < 16; ++i)
        items.push_back({"f" + std::to_string(i), std::string(256, static_cast<char>('a' + i))});
    WriteBytes(assets_ / "t.hvp", BuildPack(items));
    ScanAssetDirectory(TString("assets"), TString());

    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The index t is copied because the loop changes it while earlier threads run; bad can be
        // shared by reference since the threads are joined below.
        readers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                int i = (round + t) % 16;
                std::string got = Slurp(("f" + std::to_string(i)).c_str());
                if (got != std::string(256, static_cast<char>('a' + i))) ++bad;
            }
        });
    }
    for (int round = 0; round < 20; ++round) OpenPack(TString("::assets/t.hvp"));
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(PackCount(), 1);
}

TEST_F(PackThreads, ScanAndMountOnTwoThreadsWithAReader) {
    // A scan holds the path map while it mounts packs; a mount on another thread
    // must never hold the pack list while it waits for the map.
    WriteBytes(assets_ / "a.hvp", BuildPack({{"a.txt", "from a"}}));
    WriteBytes(assets_ / "b.hvp", BuildPack({{"b.txt", "from b"}}));
    WriteBytes(assets_ / "loose.txt", "loose");
    ScanAssetDirectory(TString("assets"), TString());

    // A wrong lock order would show up here as a hang, not as a failed expectation. The scan above
    // has already entered the names, so the reader can expect both files from its first round.
    std::atomic<int> bad{0};
    std::thread scanner([&] {
        for (int round = 0; round < 30; ++round) ScanAssetDirectory(TString("assets"), TString());
    });
    std::thread reader([&] {
        for (int round = 0; round < 200; ++round) {
            if (Slurp("a.txt") != "from a" || Slurp("loose.txt") != "loose") ++bad;
        }
    });
    for (int round = 0; round < 30; ++round) OpenPack(TString("::assets/b.hvp"));
    scanner.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Slurp("b.txt"), "from b");
    EXPECT_EQ(PackCount(), 2);
}

}  // namespace
}  // namespace CV50
