/*
 * Checks how TStringTable reads labelled texts from spreadsheet XML, plain or zlib-packed, and how
 * it expands them on lookup. Small builders make rows, sheets and packed files in memory; the
 * fixture writes them to a temporary folder and hands their paths to the table. The test-mode
 * setting and the log folder outlive a single test, so the fixture puts them back. Lookups that
 * cannot be resolved give "#####", and a file that AddFile refuses leaves the earlier entries as
 * they were.
 */
#include "engine/foundation/stringtable.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"

namespace CV50 {
namespace {

// One spreadsheet row: the cells' raw XML text.
std::string Row(const std::vector<std::string>& cells) {
    // Nothing is escaped here, so a caller who wants a literal ampersand in the text must pass
    // &amp; itself.
    std::string row = "<Row>";
    for (const std::string& c : cells) row += "<Cell><Data ss:Type=\"String\">" + c + "</Data></Cell>";
    return row + "</Row>\n";
}

std::string Sheet(const std::string& rows) {
    return "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n" + rows + "</Table></Worksheet></Workbook>\n";
}

void PutLe32(std::string& out, uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The compressed form: "ZXML", stream size, text size, zlib stream.
std::string Zxml(const std::string& plain) {
    // compressBound gives the worst-case size. compress then overwrites packedSize with the real
    // length, and the resize below cuts off the unused tail.
    uLongf packedSize = compressBound(plain.size());
    std::string packed(packedSize, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    packed.resize(packedSize);
    std::string out = "ZXML";
    // The packed size lands at offset 4 and the text size at offset 8, so the stream starts at
    // offset 12. The damaged-file cases depend on this layout.
    PutLe32(out, static_cast<uint32_t>(packed.size()));
    PutLe32(out, static_cast<uint32_t>(plain.size()));
    return out + packed;
}

// Gives each test its own folder on disk and starts it with the string test mode off.
class StringTable : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and can be
        // copied to dir_ only after the call.
        char pattern[] = "/tmp/hv_strings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        TConfigTable::Instance().Set(TString(configkey::kStringTest), TString("0"));
    }
    void TearDown() override {
        // Logging is turned away from dir_ before the folder is deleted, because a test may have
        // pointed it there.
        SetLogFolder(nullptr);
        TConfigTable::Instance().Set(TString(configkey::kStringTest), TString("0"));
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    TString WriteFile(const std::string& name, const std::string& bytes) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a table opens it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        // The "::" prefix is for the table's loaders; the standard streams need the bare path.
        return TString(("::" + dir_ + "/" + name).c_str());
    }

    // A log that was never written reads as an empty string, so the searches in the tests simply
    // find nothing.
    std::string ReadLog() {
        std::ifstream in(dir_ + "/log/logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A table over the classic rows of the lookup cases.
    void LoadSample(TStringTable& table) {
        const std::string rows = Row({"greeting", "Hello %1%, you have %2% new %%"}) + Row({"title", "The %1% Saga"}) +
                                 Row({"ref", "[%title%]"}) + Row({"hello", "Hello %1%"}) + Row({"sale", "50% off"}) +
                                 Row({"full", "100%"}) + Row({"plain", "plain text"});
        ASSERT_TRUE(table.Load(WriteFile("strings.xml", Sheet(rows))));
    }

    // Has no trailing slash, so users add one before the file name.
    std::string dir_;
};

TEST_F(StringTable, LookupResolvesParametersAndReferences) {
    TStringTable table;
    LoadSample(table);
    struct Case {
        const char* label;
        std::vector<const char*> params;
        const char* expected;
    };
    // In the first case %1% becomes Ann, %2% becomes 3 and %% becomes a single percent sign. A
    // text between two percent signs that is not a number is taken as a label, and the whole
    // lookup fails if that label does not exist.
    const Case cases[] = {
        {"greeting", {"Ann", "3"}, "Hello Ann, you have 3 new %"},
        {"ref", {}, "[The %1% Saga]"},                 // a reference is inserted as stored
        {"hello", {"%title%"}, "Hello The %1% Saga"},  // a parameter naming a label
        {"hello", {"%%"}, "Hello %"},
        {"hello", {"%x"}, "#####"},  // other parameters beginning with "%"
        {"hello", {"%"}, "#####"},
        {"hello", {"%nolabel%"}, "#####"},
        {"greeting", {"Ann"}, "#####"},  // parameter 2 above the count
        {"plain", {}, "plain text"},
        {"full", {}, "100%"},   // a lone "%" at the end stays
        {"sale", {}, "#####"},  // " off" is no label
        {"nosuch", {}, "#####"},
    };
    for (const Case& c : cases) {
        std::vector<TString> params;
        for (const char* p : c.params) params.emplace_back(p);
        // With no parameters data() may be null, so Lookup must go by the count and not by the
        // pointer.
        TString got = table.Lookup(TString(c.label), static_cast<int>(params.size()), params.data());
        EXPECT_EQ(std::string(got.View()), c.expected) << c.label;
    }

    // GetFormatted takes the parameters as separate arguments and must expand them just as Lookup
    // does.
    EXPECT_EQ(std::string(table.GetFormatted(TString("greeting"), TString("Bo"), TString("2")).View()),
              "Hello Bo, you have 2 new %");
}

TEST_F(StringTable, ParameterNumbersOutOfRangeFail) {
    TStringTable table;
    // An empty buffer counts as success, even when the pointer is null.
    ASSERT_TRUE(table.AddBytes(nullptr, 0, TString("none")));
    // Bare rows load without a Workbook or Table around them. Parameter numbers start at 1, so 0
    // is out of range. The long number exceeds 64 bits and must fail rather than wrap to a small
    // index, while a leading zero is harmless: %01% is parameter 1.
    const std::string rows =
        Row({"zero", "a%0%"}) + Row({"big", "a%99999999999999999999%"}) + Row({"one", "a%1%"}) + Row({"lead", "a%01%"});
    ASSERT_TRUE(table.AddBytes(rows.data(), rows.size(), TString("mem")));
    const TString p[1] = {TString("P")};
    EXPECT_EQ(std::string(table.Lookup(TString("zero"), 1, p).View()), "#####");
    EXPECT_EQ(std::string(table.Lookup(TString("big"), 1, p).View()), "#####");
    EXPECT_EQ(std::string(table.Lookup(TString("one"), 0, nullptr).View()), "#####");
    EXPECT_EQ(std::string(table.Lookup(TString("lead"), 1, p).View()), "aP");
}

TEST_F(StringTable, FailuresAreLogged) {
    SetLogFolder((dir_ + "/log").c_str());
    TStringTable table;
    LoadSample(table);
    table.Lookup(TString("nosuch"), 0, nullptr);
    table.Lookup(TString("sale"), 0, nullptr);
    const std::string log = ReadLog();
    // The "sale" lookup logs twice: first the percent sign whose partner encloses no label or is
    // absent, then the general missing-string line that "nosuch" also gets.
    EXPECT_NE(log.find(" ##### : Missing string for label 'nosuch'"), std::string::npos) << log;
    EXPECT_NE(log.find("Non-matched percent (%) escape found in string 50% off, 'sale'"), std::string::npos) << log;
    EXPECT_NE(log.find(" ##### : Missing string for label 'sale'"), std::string::npos) << log;
}

TEST_F(StringTable, StringTestMasksAllButBlanks) {
    // The flag must be set before the table is used, because the table keeps the value it read
    // first.
    TConfigTable::Instance().Set(TString(configkey::kStringTest), TString("1"));
    TStringTable table;
    LoadSample(table);
    const TString ann[1] = {TString("Ann")};
    // Masking comes after the parameters are filled in: "Hello Ann" gives five marks, the blank
    // and three marks.
    EXPECT_EQ(std::string(table.Lookup(TString("hello"), 1, ann).View()), "xxxxx xxx");
    // This parameter has five bytes but three characters, and the result has three marks, so
    // masking counts UTF-8 characters.
    const TString accented[1] = {TString("\xC3\xA9t\xC3\xA9")};
    EXPECT_EQ(std::string(table.Lookup(TString("hello"), 1, accented).View()), "xxxxx xxx");
    // Read once: clearing the flag later changes nothing for this table.
    TConfigTable::Instance().Set(TString(configkey::kStringTest), TString("0"));
    EXPECT_EQ(std::string(table.Lookup(TString("plain"), 0, nullptr).View()), "xxxxx xxxx");
}

TEST_F(StringTable, RowsAndCellsAreReadLikeTheSpreadsheet) {
    // The rows cover a missing text cell, entities, a repeated label, a surplus third cell, a tag
    // inside the text, a row without Data and an empty label. The inner tag ends the text, leaving
    // "bold " with its blank.
    const std::string rows = Row({"one", "first"}) + Row({"nocell"}) +
                             Row({"amp", "Salt &amp; &lt;pepper&gt; &#233;"}) + Row({"one", "again"}) +
                             Row({"third", "x", "ignored"}) +
                             "<Row><Cell><Data>inner</Data></Cell><Cell><Data>bold <B>part</B></Data></Cell></Row>\n" +
                             "<Row><Cell>no data here</Cell></Row>\n" + Row({"", "empty label"});
    TStringTable table;
    ASSERT_TRUE(table.Load(WriteFile("s.xml", Sheet(rows))));
    struct Case {
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {"one", "again"}, {"nocell", ""},     {"amp", "Salt & <pepper> \xC3\xA9"},
        {"third", "x"},   {"inner", "bold "}, {"", "empty label"},
    };
    for (const Case& c : cases) {
        const TString* text = table.Find(TString(c.label));
        ASSERT_NE(text, nullptr) << c.label;
        EXPECT_EQ(std::string(text->View()), c.text) << c.label;
    }
    // Eight rows leave six entries: the second "one" replaces the first, and the row without Data
    // adds nothing.
    EXPECT_EQ(table.Size(), std::size(cases));
}

TEST_F(StringTable, CompressedFileGivesTheSameTexts) {
    const std::string plain =
        Sheet(Row({"a", "Alpha %1%"}) + Row({"b", "Beta &amp; more"}) + Row({"c", "caf\xC3\xA9"}));
    TStringTable fromPlain;
    TStringTable fromPacked;
    ASSERT_TRUE(fromPlain.Load(WriteFile("plain.xml", plain)));
    ASSERT_TRUE(fromPacked.Load(WriteFile("packed.xml", Zxml(plain))));
    ASSERT_EQ(fromPacked.Size(), 3u);
    for (const char* label : {"a", "b", "c"}) {
        // Only "a" has a place for the parameter and becomes "Alpha !"; the other two texts must
        // ignore the surplus one.
        const TString p[1] = {TString("!")};
        EXPECT_EQ(std::string(fromPacked.Lookup(TString(label), 1, p).View()),
                  std::string(fromPlain.Lookup(TString(label), 1, p).View()))
            << label;
    }
}

TEST_F(StringTable, DamagedCompressedFileIsRefusedAndChangesNothing) {
    const std::string good = Zxml(Sheet(Row({"k", "from the damaged file"})));
    // Overwrites the eight bytes of the two size fields and leaves the magic and the stream
    // untouched, so a case can lie about either size.
    auto withSizes = [&](uint32_t packed, uint32_t inflated) {
        std::string s = good;
        std::string h;
        PutLe32(h, packed);
        PutLe32(h, inflated);
        s.replace(4, 8, h);
        return s;
    };
    const uint32_t packedSize = static_cast<uint32_t>(good.size() - 12);
    const uint32_t plainSize = static_cast<uint32_t>(Sheet(Row({"k", "from the damaged file"})).size());
    std::string corrupt = good;
    // Offset 20 lies past the 12-byte header, so the sizes still look right and the damage is in
    // the stream itself.
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x55);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The explicit length 7 keeps the zero bytes that would otherwise end the literal. In 32 bits,
    // 0xFFFFFFF8 plus the 12 header bytes wraps to 4, which would pass a careless length check.
    // The cut stream has a packed size that matches its shortened file, so the header alone does
    // not give it away.
    const Case cases[] = {
        {"header cut short", std::string("ZXML\x10\0\0", 7)},
        {"stream longer than the file", withSizes(packedSize + 1, plainSize)},
        {"stream size near 4 GiB", withSizes(0xFFFFFFF8u, plainSize)},
        {"inflated size above the cap", withSizes(packedSize, TStringTable::kMaxInflatedSize + 1)},
        {"inflated size too small", withSizes(packedSize, plainSize / 2)},
        {"stream cut short", withSizes(packedSize - 10, plainSize).substr(0, good.size() - 10)},
        {"corrupt stream", corrupt},
    };
    for (const Case& c : cases) {
        TStringTable table;
        // The row has neither Cell tags nor a closing Row tag and is still accepted. The bad file
        // uses the same label, so a partial load would show up as a changed text.
        ASSERT_TRUE(table.AddBytes("<Row><Data>k</Data><Data>kept</Data>", 36, TString("first")));
        EXPECT_FALSE(table.AddFile(WriteFile("bad.xml", c.bytes))) << c.what;
        ASSERT_NE(table.Find(TString("k")), nullptr) << c.what;
        EXPECT_EQ(std::string(table.Find(TString("k"))->View()), "kept") << c.what;
    }
}

// A table nested far deeper than any spreadsheet is damaged XML: refused whole,
// plain or compressed, and the table keeps what it had.
TEST_F(StringTable, DeeplyNestedTableIsRefused) {
    std::string deep = "<Workbook>";
    for (int i = 0; i < 100000; ++i) deep += "<Table>";
    // The row sits at the deepest level, so finding "title" afterwards would mean that part of a
    // refused file got in.
    deep += Row({"title", "Deep"});
    for (int i = 0; i < 100000; ++i) deep += "</Table>";
    deep += "</Workbook>";
    SetLogFolder((dir_ + "/log").c_str());
    for (const std::string& bytes : {deep, Zxml(deep)}) {
        TStringTable table;
        ASSERT_TRUE(table.AddFile(WriteFile("first.xml", Sheet(Row({"kept", "yes"})))));
        EXPECT_FALSE(table.AddFile(WriteFile("strings.xml", bytes)));
        EXPECT_EQ(table.Size(), 1u);
        EXPECT_EQ(table.Find(TString("title")), nullptr);
    }
    SetLogFolder(nullptr);
    EXPECT_NE(ReadLog().find("nested deeper than 256 levels"), std::string::npos);
}

TEST_F(StringTable, LaterFilesOverrideAndLoadStartsEmpty) {
    TStringTable table;
    ASSERT_TRUE(table.Load(WriteFile("one.xml", Sheet(Row({"a", "1"}) + Row({"b", "1"})))));
    ASSERT_TRUE(table.AddFile(WriteFile("two.xml", Sheet(Row({"b", "2"}) + Row({"c", "2"})))));
    EXPECT_EQ(std::string(table.Find(TString("a"))->View()), "1");
    EXPECT_EQ(std::string(table.Find(TString("b"))->View()), "2");
    EXPECT_EQ(std::string(table.Find(TString("c"))->View()), "2");

    const TString missing(("::" + dir_ + "/missing.xml").c_str());
    // A missing file costs AddFile nothing, but Load empties the table first, so its failure
    // leaves no entries.
    EXPECT_FALSE(table.AddFile(missing));
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_FALSE(table.Load(missing));
    EXPECT_EQ(table.Size(), 0u);
}

TEST_F(StringTable, FlashStringsPreferTheFlashPrefix) {
    TStringTable table;
    // One FLASH_ label is enough to shut out "flash01_02", which would otherwise qualify.
    const std::string some = Row({"FLASH_a", "1"}) + Row({"flash01_02", "2"}) + Row({"other", "3"});
    ASSERT_TRUE(table.AddBytes(some.data(), some.size(), TString("m")));
    std::vector<std::pair<TString, TString>> out;
    table.GetFlashStrings(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::string(out[0].first.View()), "FLASH_a");

    TStringTable numbered;
    // Without a FLASH_ label, the lower-case prefix counts if a digit follows it: "flash7" is
    // taken and "flashx" is not.
    const std::string rows = Row({"flash01_02", "a"}) + Row({"flash7", "b"}) + Row({"flashx", "c"}) + Row({"zz", "d"});
    ASSERT_TRUE(numbered.AddBytes(rows.data(), rows.size(), TString("m")));
    out.clear();
    numbered.GetFlashStrings(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::string(out[0].first.View()), "flash01_02");
    EXPECT_EQ(std::string(out[1].first.View()), "flash7");
}

}  // namespace
}  // namespace CV50
