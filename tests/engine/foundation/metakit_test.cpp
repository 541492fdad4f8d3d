/*
 * Tests the reader of metakit storage files on stored fixtures and on files built here byte by
 * byte. TStorageWriter appends columns to a growing file while the caller collects their sizes and
 * offsets in a separate walk; Finish then appends that walk, adds the closing marks and fills in
 * the header, so it has to come last. Replaced allocation operators keep shared counters, which
 * the memory test resets and switches on around a read. The remaining tests feed the reader cut,
 * altered or impossible files and expect a refusal or at least no read outside the buffer.
 */
#include "engine/foundation/metakit.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// A counting allocator: while counting, the bytes held by operator new and
// their peak. It replaces the program's operator new and delete.
namespace {
// Off by default, so only the stretch under measurement reaches the counters.
std::atomic<bool> gCounting{false};
// Signed, because a block allocated before counting began may be freed during it and take the
// total below zero.
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};

void* CountedNew(size_t size) {
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a usable pointer for size 0.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (gCounting.load(std::memory_order_relaxed)) {
        // Counts the usable size and not the requested one, because CountedDelete can ask for the
        // same number again without storing anything beside the block.
        const int64_t held = gHeld += static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = gPeak.load();
        // A failed exchange loads the current peak into peak, so the loop ends once this value is
        // stored or another thread has stored one at least as high.
        while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {}
    }
    return p;
}

void CountedDelete(void* p) {
    if (p == nullptr) return;
    // The size has to be read before the block is freed.
    if (gCounting.load(std::memory_order_relaxed)) gHeld -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

// The plain, array and nothrow forms are replaced together, so that memory from malloc always goes
// back to free, whichever pair of forms a caller uses.
void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
// This form reports failure by returning null, so the exception from CountedNew must not leave it.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
// The size passed in is ignored; the usable size is what was added, so that is what must be
// subtracted.
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedDelete(p); }

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A fixture that cannot be opened comes back as an empty string, so the failure shows up later, in
// the test's own checks.
std::string Fixture(const char* name) {
    std::ifstream in(fs::path(HV_SOURCE_DIR) / "tests/engine/foundation/fixtures/metakit" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadBytes(TMetakitReader& reader, const std::string& bytes) {
    return reader.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Writes small storages the way the library lays them out, in either byte
// order, for what the fixtures do not hold: big-endian files, memos, every
// integer width.
class TStorageWriter {
public:
    // The first eight bytes are kept free for the header, so column offsets count from the start
    // of the file as they should. Finish fills them in.
    explicit TStorageWriter(bool bigEndian) : bigEndian_(bigEndian), file_(8, '\0') {}

    // Writes groups of seven bits, highest first, and sets the top bit on the last byte. 300
    // becomes 02 AC: 300 >> 7 is 2, and the remaining 44 is 2C with 80 added. A negative value is
    // a zero byte followed by its complement, so -1 becomes 00 80.
    static void Push(std::string& walk, int64_t v) {
        if (v < 0) {
            v = ~v;
            walk.push_back('\0');
        }
        int n = 0;
        do {
            // Stops at 35 bits at the latest, so a value has to fit in five groups.
            n += 7;
        } while ((v >> n) != 0 && n < 32);
        while (n > 0) {
            n -= 7;
            uint8_t b = (v >> n) & 0x7f;
            walk.push_back(static_cast<char>(n == 0 ? b | 0x80 : b));
        }
    }

    // Appends a column to the file and its location to the walk.
    void Location(std::string& walk, const std::string& bytes) {
        // An empty column is only its size 0, with no offset after it. The offset is taken before
        // the bytes are appended, so it points at their start.
        Push(walk, static_cast<int64_t>(bytes.size()));
        if (!bytes.empty()) {
            Push(walk, static_cast<int64_t>(file_.size()));
            file_ += bytes;
        }
    }

    std::string Ints(const std::vector<int64_t>& values, int width) const {
        const size_t n = values.size();
        // Rounds up to whole bytes: nine values of 4 bits are 36 bits and take 5 bytes.
        size_t size = (n * width + 7) / 8;
        // Short columns of sub-byte widths take the odd sizes the reader decodes.
        static constexpr uint8_t kShort[7][6] = {
            {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
            {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
        };
        if (n >= 1 && n <= 7) {
            // Finds the size whose entry is the wanted width. Within a row of the table no width
            // appears twice, so row count and size together name one width. Three 1-bit values
            // take 4 bytes, not 1, because sizes 1 to 3 stand for 2, 4 and 8 bits.
            for (size_t s = 1; s <= 6; ++s) {
                if (kShort[n - 1][s - 1] == width) {
                    size = s;
                    break;
                }
            }
        }
        std::string out(size, '\0');
        for (size_t i = 0; i < n; ++i) {
            const uint64_t v = static_cast<uint64_t>(values[i]);
            if (width < 8) {
                // Narrow values fill each byte from its low bits up, in both byte orders. Widths
                // 1, 2 and 4 divide 8, so no value crosses a byte. The 2-bit values 3, 2, 1 give 3
                // + 8 + 16 = 0x1B.
                const size_t bit = i * width;
                out[bit / 8] = static_cast<char>(out[bit / 8] | ((v & ((1u << width) - 1)) << (bit % 8)));
            } else {
                const size_t w = width / 8;
                for (size_t k = 0; k < w; ++k) {
                    const uint8_t b = (v >> (8 * k)) & 0xff;
                    out[i * w + (bigEndian_ ? w - 1 - k : k)] = static_cast<char>(b);
                }
            }
        }
        return out;
    }

    // A string or bytes column; memo rows go to columns of their own.
    void Values(std::string& walk, const std::vector<std::string>& values, bool text, int width,
                const std::set<int>& memoRows = {}) {
        std::string data;
        std::vector<int64_t> sizes;
        std::vector<std::string> memos;
        for (size_t r = 0; r < values.size(); ++r) {
            std::string v = values[r];
            // Text is stored with its terminating zero and counted with it, so "k0" has size 3. An
            // empty text stores nothing and has size 0.
            if (text && !v.empty()) {
                v.push_back('\0');
            }
            if (memoRows.count(static_cast<int>(r)) != 0) {
                memos.push_back(v);
                // A size of 0 in the main column is all that the row leaves there; its real length
                // is in the memo walk.
                sizes.push_back(0);
            } else {
                data += v;
                sizes.push_back(static_cast<int64_t>(v.size()));
            }
        }
        std::string memoWalk;
        int previous = -1;
        size_t next = 0;
        for (int r : memoRows) {
            // Stores how many rows were skipped since the last memo. Rows 1 and 3 give 1 and 1.
            // The set runs in ascending order, the order in which memos was filled, so next stays
            // in step.
            Push(memoWalk, r - previous - 1);
            Location(memoWalk, memos[next++]);
            previous = r;
        }
        Location(walk, data);
        // The sizes are left out when there is no data, so a column with neither data nor memos
        // takes two zero sizes in the walk.
        if (!data.empty()) {
            Location(walk, Ints(sizes, width));
        }
        Location(walk, memoWalk);
    }

    // Appends the structure walk, the tails and the header.
    // The whole file whose root holds one view of the description with one
    // row, its subview's columns at sub.
    std::string FinishOneRow(const std::string& description, const std::string& sub) {
        std::string walk;
        Push(walk, 0);
        Push(walk, static_cast<int64_t>(description.size()));
        walk += description;
        Push(walk, 1);
        // Puts the subview's walk into the file as a column of its own. This must happen before
        // Finish, which appends the root walk behind it.
        Location(walk, sub);
        return Finish(walk);
    }
    // Changes file_ as it goes, so it can be called once only, after the last column. The first
    // mark holds the position where the marks begin, the second the size and position of the walk.
    std::string Finish(const std::string& walk) {
        const uint32_t rootPos = static_cast<uint32_t>(file_.size());
        file_ += walk;
        const uint32_t end0 = static_cast<uint32_t>(file_.size());
        Mark(0x80, 0, end0);
        Mark(0x80, static_cast<uint32_t>(walk.size()), rootPos);
        const uint32_t end = static_cast<uint32_t>(file_.size());
        file_[0] = bigEndian_ ? 'L' : 'J';
        file_[1] = bigEndian_ ? 'J' : 'L';
        file_[2] = 0x1a;
        file_[3] = 0;
        for (int i = 0; i < 4; ++i) {
            // The file's length is written highest byte first in both byte orders; only the first
            // two letters tell them apart.
            file_[4 + i] = static_cast<char>(end >> (24 - 8 * i));
        }
        return file_;
    }

    // Always eight bytes: the kind, a count of three bytes and an offset of four, highest byte
    // first. A count must therefore stay below 1 << 24.
    void Mark(uint8_t kind, uint32_t count, uint32_t offset) {
        file_.push_back(static_cast<char>(kind));
        for (int i = 16; i >= 0; i -= 8) {
            file_.push_back(static_cast<char>(count >> i));
        }
        for (int i = 24; i >= 0; i -= 8) {
            file_.push_back(static_cast<char>(offset >> i));
        }
    }

private:
    bool bigEndian_;
    std::string file_;
};

// One view "v[key:S,value:B,n:I]" of these rows, with the given widths.
std::string OneView(bool bigEndian, const std::vector<std::string>& keys, const std::vector<std::string>& values,
                    const std::vector<int64_t>& ints, int sizeWidth, int intWidth, const std::set<int>& memoRows = {}) {
    // The columns below have to follow the order of the description: key, value, n. sizeWidth must
    // be wide enough for the longest value that is not a memo; a length of 300, for example, needs
    // 16 bits.
    TStorageWriter w(bigEndian);
    std::string sub;
    TStorageWriter::Push(sub, 0);
    TStorageWriter::Push(sub, static_cast<int64_t>(keys.size()));
    w.Values(sub, keys, true, 8);
    w.Values(sub, values, false, sizeWidth, memoRows);
    w.Location(sub, w.Ints(ints, intWidth));
    return w.FinishOneRow("v[key:S,value:B,n:I]", sub);
}

TEST(MetakitReader, ReadsEveryIntegerWidthInBothByteOrders) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::vector<int64_t> ints;
        int sizeWidth;
        int intWidth;
    };
    // Widths under 8 bits hold no negative numbers, so 4 bits reach 15, while the wider ones are
    // signed. That is why the longest value in the 8-bit case has 127 bytes.
    const Case cases[] = {
        {"1-bit", {"a", "", "b"}, {1, 0, 1}, 1, 1},
        {"2-bit", {"abc", "", "a"}, {3, 2, 1}, 2, 2},
        {"4-bit", {"fifteen bytes..", "x"}, {15, 9}, 4, 4},
        {"4-bit over eight rows",
         {"a", "bb", "ccc", "", "dddd", "e", "ff", "g", "hhhhhhh"},
         {1, 2, 3, 0, 4, 1, 2, 1, 7},
         4,
         4},
        {"8-bit", {std::string(127, 'x'), "y"}, {-128, 127}, 8, 8},
        {"16-bit", {std::string(300, 'z'), std::string(5, 'q')}, {-30000, 30000}, 16, 16},
        {"32-bit", {std::string(70000, 'm'), "n"}, {-2000000000, 2000000000}, 32, 32},
    };
    for (const Case& c : cases) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " big-endian" : " little-endian"));
            std::vector<std::string> keys;
            for (size_t i = 0; i < c.values.size(); ++i) {
                keys.push_back("k" + std::to_string(i));
            }
            const std::string file = OneView(bigEndian, keys, c.values, c.ints, c.sizeWidth, c.intWidth);
            TMetakitReader reader;
            ASSERT_TRUE(ReadBytes(reader, file)) << reader.Error();
            EXPECT_EQ(reader.BigEndian(), bigEndian);
            const TMetakitView& v = reader.Root().Sub(reader.Root().Find("v", 'V'), 0);
            ASSERT_EQ(v.Rows(), static_cast<int>(c.values.size()));
            for (int r = 0; r < v.Rows(); ++r) {
                EXPECT_EQ(v.Bytes(v.Find("key", 'S'), r), keys[r]);
                EXPECT_EQ(v.Bytes(v.Find("value", 'B'), r), c.values[r]);
                EXPECT_EQ(v.Int(v.Find("n", 'I'), r), c.ints[r]);
            }
        }
    }
}

TEST(MetakitReader, LargeValuesComeFromTheirMemoColumns) {
    const std::vector<std::string> values = {"inline", std::string(20000, 'a'), "", std::string(12000, 'b')};
    // Rows 1 and 3 are memos, so their lengths never have to fit the 8-bit sizes. Row 2 also has
    // size 0 but no memo, and must read as empty.
    const std::string file = OneView(false, {"a", "b", "c", "d"}, values, {0, 0, 0, 0}, 8, 1, {1, 3});
    TMetakitReader reader;
    ASSERT_TRUE(ReadBytes(reader, file)) << reader.Error();
    const TMetakitView& v = reader.Root().Sub(0, 0);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(v.Bytes(v.Find("value", 'B'), r), values[r]) << r;
    }
}

TEST(MetakitReader, BlockedViewsReadBlocksAndSeparatorsInOrder) {
    const std::string file = Fixture("prefs-many-globals.dat");
    TMetakitReader reader;
    ASSERT_TRUE(ReadBytes(reader, file)) << reader.Error();
    const TMetakitView& install = reader.Root().Sub(reader.Root().Find("install", 'V'), 0);
    const TMetakitView& globals = install.Sub(install.Find("globals", 'V'), 0);
    EXPECT_GT(globals.Rows(), 2);  // several blocks and the separators' row
    TMetakitView flat;
    ASSERT_TRUE(globals.Unblock(&flat));
    // Five named entries come first, then the 3000 numbered ones, which is why the loop below
    // starts at row 5.
    ASSERT_EQ(flat.Rows(), 3005);
    const int key = flat.Find("key", 'S');
    EXPECT_EQ(flat.Bytes(key, 0), "curuser");
    EXPECT_EQ(flat.Bytes(key, 4), "empty");
    for (int i = 0; i < 3000; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof(expected), "k%05d", i);
        ASSERT_EQ(flat.Bytes(key, 5 + i), expected) << i;
    }
}

TEST(MetakitReader, EveryCutAndEveryFlippedByteFailsOrReadsWithinTheFile) {
    // Under the sanitizers a read outside the buffer fails the test.
    const std::string basic = Fixture("prefs-basic.dat");
    for (size_t n = 0; n < basic.size(); ++n) {
        TMetakitReader reader;
        // A copy of exactly n bytes, so that a read past it is caught.
        const std::string cut = basic.substr(0, n);
        // Every proper prefix must be refused, the empty one included, and with a message.
        EXPECT_FALSE(ReadBytes(reader, cut)) << n;
        EXPECT_FALSE(reader.Error().empty());
    }
    // Flips all eight bits of one byte at a time. Damage to a stored value can still leave a
    // readable file, so no result is demanded; a file that reads is walked further to exercise its
    // views too.
    for (size_t at = 0; at < basic.size(); ++at) {
        std::string damaged = basic;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
        TMetakitReader reader;
        if (ReadBytes(reader, damaged)) {
            TMetakitView flat;
            const TMetakitView& install = reader.Root().Sub(reader.Root().Find("install", 'V'), 0);
            install.Sub(install.Find("globals", 'V'), 0).Unblock(&flat);
        }
    }
}

TEST(MetakitReader, RowCountsAndNestingBeyondTheFileAreRefused) {
    struct Case {
        const char* name;
        std::string description;
        int64_t rows;
    };
    std::string deep = "a:S";
    // Wraps the text twelve times, giving v[v[...a:S...]], which stays a short description however
    // deep it nests.
    for (int i = 0; i < 12; ++i) {
        deep = "v[" + deep + "]";
    }
    const Case cases[] = {
        {"a billion rows in a tiny file", "v:S", 1000000000},
        {"nesting deeper than any layout", deep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStorageWriter w(false);
        std::string walk;
        TStorageWriter::Push(walk, 0);
        TStorageWriter::Push(walk, static_cast<int64_t>(c.description.size()));
        walk += c.description;
        // The count costs only a few bytes in the walk however large it is, so the reader has to
        // weigh it against the file's size.
        TStorageWriter::Push(walk, c.rows);
        TStorageWriter::Push(walk, 0);  // an empty column
        TStorageWriter::Push(walk, 0);
        const std::string file = w.Finish(walk);
        TMetakitReader reader;
        EXPECT_FALSE(ReadBytes(reader, file));
        EXPECT_FALSE(reader.Error().empty());
    }
}

// A file of about `size` bytes that costs memory in proportion to the square
// of its size when rows are budgeted, not cells: K properties, as many rows as
// a row budget of 8 per byte allowed, and either an empty subview column whose
// rows each have the K properties or K empty bytes columns.
std::string CraftedFile(size_t size, bool subviewColumn) {
    // At 1 KB this is 8192 rows. The subview form fits 155 properties beside it, so a reader
    // giving each cell memory would face over 1.2 million cells.
    const int rows = static_cast<int>(size) * 8;
    std::string properties;
    int k = 0;
    // Each property is "pNNNN:B," in the description and, as a bytes column,
    // two bytes of the walk (no data, no memo).
    while (properties.size() + (subviewColumn ? 0 : 2 * k) + 56 < size) {
        properties += (k == 0 ? "" : ",") + std::string("p") + std::to_string(k) + ":B";
        ++k;
    }
    TStorageWriter w(false);
    std::string sub;
    TStorageWriter::Push(sub, 0);
    TStorageWriter::Push(sub, rows);
    const int columns = subviewColumn ? 1 : k;
    for (int c = 0; c < columns; ++c) {
        TStorageWriter::Push(sub, 0);  // an empty column: every value (or subview) empty
        if (!subviewColumn) TStorageWriter::Push(sub, 0);
    }
    return w.FinishOneRow(subviewColumn ? "v[e[" + properties + "]]" : "v[" + properties + "]", sub);
}

// The reader's memory is bounded by the file's size. The crafted files are
// seeds of the metakit fuzz target too; they are compared with it so the two
// stay the same.
TEST(MetakitReader, MemoryStaysInProportionToTheFile) {
    for (const size_t kb : {1, 4, 12}) {
        for (const bool subviewColumn : {true, false}) {
            const std::string name =
                "crafted-" + std::string(subviewColumn ? "subviews-" : "columns-") + std::to_string(kb) + "k.dat";
            SCOPED_TRACE(name);
            const std::string file = CraftedFile(kb * 1024, subviewColumn);
            EXPECT_LE(file.size(), kb * 1024);
            EXPECT_GE(file.size(), kb * 1024 - 80);
            const fs::path seed = fs::path(HV_SOURCE_DIR) / "fuzz/corpus/metakit" / name;
            // The seed is written before it is read back, so a run with the variable set passes
            // the comparison. Without it, a missing seed reads as empty and fails.
            if (std::getenv("HV_WRITE_METAKIT_SEEDS") != nullptr) {
                std::ofstream(seed, std::ios::binary) << file;
            }
            std::ifstream in(seed, std::ios::binary);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == file)
                << "the seed differs from the file made here (HV_WRITE_METAKIT_SEEDS=1 writes it)";
            // Reset while counting is off, so the peak is measured from this point. The reader
            // lives in its own block so that its memory is also freed before counting stops.
            gHeld = 0;
            gPeak = 0;
            gCounting = true;
            {
                TMetakitReader reader;
                EXPECT_FALSE(ReadBytes(reader, file));
                EXPECT_EQ(reader.Error(), "a row count is impossible for the file's size");
            }
            gCounting = false;
            EXPECT_LT(gPeak.load(), int64_t{16} << 20);
        }
    }
    // At the budget, a file reads, in memory bounded the same way.
    auto atBudget = [](size_t padding) {
        TStorageWriter w(false);
        // The padding lands in the file, but its location goes to a walk that is thrown away, so
        // nothing refers to those bytes.
        std::string unused;
        w.Location(unused, std::string(padding, '\0'));  // bytes no column uses: the file's size
        std::string sub;
        TStorageWriter::Push(sub, 0);
        // 49152 rows of eight properties, or four rows for each byte of the 12 KB file.
        TStorageWriter::Push(sub, 12 * 1024 * 4);
        TStorageWriter::Push(sub, 0);
        return w.FinishOneRow("v[e[a:B,b:B,c:B,d:B,e:B,f:B,g:B,h:B]]", sub);
    };
    // The file made with one padding byte shows the fixed overhead. With long padding the
    // subview's offset needs one more byte in Push, so the size is only nearly exact, and the next
    // check allows some slack.
    const std::string file = atBudget(12 * 1024 - atBudget(1).size() + 1);
    ASSERT_GE(file.size(), 12u * 1024 - 8);
    gHeld = 0;
    gPeak = 0;
    gCounting = true;
    {
        TMetakitReader reader;
        EXPECT_TRUE(ReadBytes(reader, file)) << reader.Error();
    }
    gCounting = false;
    // Without a lower bound, the upper ones would also pass if the counting allocator were not in
    // use.
    EXPECT_GT(gPeak.load(), int64_t{1} << 20);  // the allocator saw the rows' views
    EXPECT_LT(gPeak.load(), int64_t{16} << 20);
}

}  // namespace
}  // namespace CV50
