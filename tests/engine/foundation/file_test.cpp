/*
 * Drives TFile and the free functions around it against an in-memory file named "buffer:", a file
 * that is not open, and real files in the folders of the FileLayerTest fixture. The disk tests
 * cross-check two routes: WriteBytes and ReadBytes touch the folder directly, while TFile and
 * OpenFile go through prefixed names such as "user:" and "common:". Reads, writes and seeks share
 * one position per file, so the tests seek back before reading what they wrote.
 */
#include "engine/foundation/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/engine/foundation/packwriter.h"

namespace CV50 {
namespace {

using packtest::FileLayerTest;
using packtest::ReadBytes;
using packtest::WriteBytes;

// Collects from the current position up to the first read that returns 0. With 7-byte chunks
// "oneTWO" comes as one read of 6 bytes and then an empty one, and longer content takes several
// reads.
std::string ReadAll(TFile& file) {
    std::string out;
    char chunk[7];
    for (unsigned n; (n = file.Read(chunk, sizeof(chunk))) > 0;) out.append(chunk, n);
    return out;
}

TEST(StringFile, ReadWriteSeekAndEnd) {
    TFile file;
    ASSERT_TRUE(file.Open("buffer:", kFileWrite));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 10), 0u);
    EXPECT_TRUE(file.Eof());

    EXPECT_EQ(file.Write("abc", 3), 3u);
    EXPECT_EQ(file.Length(), 3);
    ASSERT_NE(file.GetBuffer(), nullptr);
    EXPECT_EQ(std::string(file.GetBuffer(), 3), "abc");
    file.Seek(0, kSeekStart);
    EXPECT_FALSE(file.Eof());
    // Asking for 10 bytes when 3 remain is a short read: it returns 3 and raises the end flag.
    EXPECT_EQ(file.Read(buffer, 10), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_TRUE(file.Eof());

    // Stepping back one byte also lowers the end flag, so 'c' is delivered a second time.
    file.UngetChar();
    EXPECT_FALSE(file.Eof());
    EXPECT_EQ(FileGetc(&file), 'c');

    // Overwrite in the middle keeps the size.
    file.Seek(1, kSeekStart);
    file.Write("X", 1);
    EXPECT_EQ(file.Length(), 3);
    EXPECT_EQ(std::string(file.GetBuffer(), 3), "aXc");
}

TEST(StringFile, SeekOutsideClampsToSize) {
    struct Case {
        int offset, origin, expected;
    } cases[] = {
        {-5, kSeekStart, 10},  // before the start counts as beyond the end
        {4, kSeekStart, 4},   {-2, kSeekEnd, 8}, {3, kSeekEnd, 10}, {-20, kSeekCurrent, 10}, {2, kSeekCurrent, 6},
    };
    // Each case starts at position 4 of 10 bytes. A target outside the content lands on 10, even a
    // negative one: -20 from the current position asks for -16 and gives 10, not 0. Inside the
    // range the sum holds, as 10 - 2 = 8.
    for (const Case& c : cases) {
        TFile file;
        ASSERT_TRUE(file.Open("buffer:", kFileWrite));
        file.Write("0123456789", 10);
        file.Seek(4, kSeekStart);
        file.Seek(c.offset, c.origin);
        EXPECT_EQ(file.Tell(), c.expected) << c.offset << "," << c.origin;
    }
}

TEST(StringFile, GrowsAcrossManyWrites) {
    TFile file;
    ASSERT_TRUE(file.Open("buffer:", kFileWrite));
    std::string expected;
    // Piece lengths cycle through 1 to 37 and letters through 26, so the two patterns drift apart
    // and a misplaced block shows up. The 300 writes add up to 5634 bytes.
    for (int i = 0; i < 300; ++i) {
        std::string piece(static_cast<size_t>(i % 37 + 1), static_cast<char>('a' + i % 26));
        ASSERT_EQ(file.Write(piece.data(), static_cast<unsigned>(piece.size())), piece.size());
        expected += piece;
    }
    // Must stop the test on a mismatch, because the next check reads expected.size() bytes
    // straight from the buffer.
    ASSERT_EQ(file.Length(), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(file.GetBuffer(), expected.size()), expected);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST(ClosedFile, EveryOperationIsHarmless) {
    TFile file;
    char buffer[4];
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Length(), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(file.GetBuffer(), nullptr);
    // Seek and UngetChar give no result to check here; the test passes them by returning normally.
    file.Seek(1, kSeekStart);
    file.UngetChar();
    EXPECT_TRUE(FileError(&file));
    EXPECT_TRUE(FileError(nullptr));
    EXPECT_EQ(FileGetc(nullptr), -1);
    EXPECT_EQ(FileTell(nullptr), -1);
    FileClose(nullptr);
}

using DiskFile = FileLayerTest;

TEST_F(DiskFile, BufferNameIsExactAndCaseSensitive) {
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {{"buffer:", true}, {"Buffer:", false}, {"buffer:x", false}, {"BUFFER:", false}};
    for (const Case& c : cases) {
        TFile file;
        EXPECT_EQ(file.Open(c.name, kFileWrite), c.opens) << c.name;
        if (!c.opens) continue;
        file.Write("x", 1);
        EXPECT_NE(file.GetBuffer(), nullptr);
    }
}

TEST_F(DiskFile, WriteThenReadBack) {
    {
        // The inner block ends the life of the TFile before the bytes on disk are compared.
        TFile out;
        ASSERT_TRUE(out.Open("user:data.bin", kFileWrite));
        // 0xFF must come back as 255 and not be confused with the -1 that marks the end; the 0
        // must not cut the data short.
        const unsigned char bytes[] = {'h', 'i', 0xFF, 0};
        EXPECT_EQ(out.Write(bytes, 4), 4u);
    }
    // The explicit length keeps the trailing zero byte, which would otherwise end the string.
    EXPECT_EQ(ReadBytes(user_ / "data.bin"), std::string("hi\xFF\0", 4));

    TFile* in = OpenFile("user:data.bin", kFileRead);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Length(), 4);
    FileUngetc(in);  // nothing read yet: nothing pushed back
    EXPECT_EQ(FileGetc(in), 'h');
    EXPECT_EQ(FileGetc(in), 'i');
    EXPECT_EQ(FileGetc(in), 255);
    FileUngetc(in);
    EXPECT_EQ(FileGetc(in), 255);
    EXPECT_EQ(FileGetc(in), 0);
    // All four bytes are consumed, yet the end is reported after a further read fails, not before.
    EXPECT_FALSE(FileEof(in));
    EXPECT_EQ(FileGetc(in), -1);  // the read that finds the end
    EXPECT_TRUE(FileEof(in));
    EXPECT_EQ(FileGetc(in), -1);
    FileClose(in);
}

TEST_F(DiskFile, ModesAppendUpdateAndFour) {
    WriteBytes(user_ / "log.txt", "one");
    {
        TFile f;
        ASSERT_TRUE(f.Open("user:log.txt", kFileAppend));
        f.Write("two", 3);
    }
    EXPECT_EQ(ReadBytes(user_ / "log.txt"), "onetwo");
    {
        TFile f;
        // Update mode keeps the old content, so writing at 3 replaces just "two" in "onetwo".
        ASSERT_TRUE(f.Open("user:log.txt", kFileUpdate));
        f.Seek(3, kSeekStart);
        f.Write("TWO", 3);
        f.Seek(0, kSeekStart);
        EXPECT_EQ(ReadAll(f), "oneTWO");
    }
    // Mode 4 resolves as for writing but opens for reading: a missing file fails.
    TFile f;
    EXPECT_FALSE(f.Open("user:absent.txt", 4));
    ASSERT_TRUE(f.Open("user:log.txt", 4));
    EXPECT_EQ(f.Write("x", 1), 0u);
    EXPECT_EQ(ReadAll(f), "oneTWO");
}

TEST_F(DiskFile, OpenFailures) {
    std::filesystem::create_directories(user_ / "folder");
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"user:missing.txt", false},  {"user:folder", true},  // a folder resolves but is no file
        {"nothing/known.png", false}, {"", false},           {"::", false},
    };
    // Existing and opening are separate answers: "user:folder" exists, yet OpenFile returns null
    // for it.
    for (const Case& c : cases) {
        EXPECT_EQ(OpenFile(c.name, kFileRead), nullptr) << c.name;
        EXPECT_EQ(FileExistsByText(c.name), c.exists) << c.name;
    }
}

TEST_F(DiskFile, WritingCreatesFoldersReadingDoesNot) {
    TFile f;
    // The failed read comes first, since the later write creates the folders whose absence is
    // checked here.
    EXPECT_FALSE(f.Open("user:a/b/c.txt", kFileRead));
    EXPECT_FALSE(std::filesystem::exists(user_ / "a"));
    ASSERT_TRUE(f.Open("user:a/b/c.txt", kFileWrite));
    f.Close();
    EXPECT_TRUE(std::filesystem::is_directory(user_ / "a" / "b"));
    EXPECT_TRUE(std::filesystem::is_regular_file(user_ / "a" / "b" / "c.txt"));
    struct stat st;
    ASSERT_EQ(stat((user_ / "a").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(f.Open("common:x/y.txt", kFileWrite));
    EXPECT_TRUE(std::filesystem::is_regular_file(common_ / "x" / "y.txt"));
}

// A real path whose text starts like a pack entry or a memory block is still a
// disk file: its name must never be parsed as an address.
TEST_F(DiskFile, RealPathLookingLikeMemoryOrPackIsDisk) {
    for (const char* name : {"&4096,4", "@0:0,4"}) {
        WriteBytes(program_ / name, "disk");
        TFile f;
        ASSERT_TRUE(f.Open(TString("::") + name, kFileRead)) << name;
        EXPECT_EQ(ReadAll(f), "disk") << name;
    }
}

}  // namespace
}  // namespace CV50
