// The framework's string table over the engine's: "strTable.ost" and
// "strings.xml" of the suite's assets folder, loaded through the application.
#include "framework/core/stringtable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/core/engineservices.h"
#include "framework/core/filerequest.h"
#include "framework/core/xmlreader.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

using CV50::TString;

class StringTableTest : public test::FrameworkAppTest {
protected:
    StringTableTest() : FrameworkAppTest("orvelstrings") {}
    void TearDown() override {
        StringTable::Release();
        SetTextureScale(0);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        EXPECT_EQ(OpenXmlDocumentCount(), 0u);
        FrameworkAppTest::TearDown();
    }
    // Requests the language and steps until the load ends (at most 5 steps).
    int Load(const char* code) {
        StringTable& table = StringTable::Instance();
        EXPECT_TRUE(table.RequestLanguage(code));
        EXPECT_TRUE(table.IsPending());
        int steps = 1;
        while (table.LoadStep() && steps < 5) ++steps;
        EXPECT_FALSE(table.IsPending());
        return steps;
    }
};

TEST_F(StringTableTest, EntriesOfTheRequestedLanguageWithTheirStyles) {
    EXPECT_EQ(Load("en"), 1);
    StringTable& table = StringTable::Instance();
    struct Case {
        const char* key;
        std::u16string text;
        const char* font;
        uint32_t size;
        int16_t tracking, leading;
    } cases[] = {
        {"title", u"Hello & welcome", "bold", 30, 2, 7},  // the later entry wins
        {"early", u"", "serif", 24, 2, -3},               // duplicates a key read later
        {"later", u"Later text", "serif", 24, 2, -3},
        {"copied", u"Hello & welcome", "serif", 24, -1, -3},
        {"accent", u"Caf\u00E9 \u20AC5", "serif", 24, 2, -3},
        {"absent", u"#####", "serif", 24, 2, -3},  // the engine table lacks the key
        {"choice~one", u"", "serif", 16, 2, -3},
        {"choice~two", u"", "serif", 24, 5, -3},
        {"styled~plain", u"", "bold", 20, 2, 9},  // the string's style is its variants' default
        {"styled~own", u"", "bold", 12, -4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const TextEntry& e = table.Get(TString(c.key));
        EXPECT_TRUE(e.text == c.text);
        EXPECT_EQ(e.fontName, TString(c.font));
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.trackingModifier, c.tracking);
        EXPECT_EQ(e.leadingModifier, c.leading);
        EXPECT_FALSE(e.font);  // no font loads yet
    }
    // Only the first "en" child is read.
    const size_t count = table.EntryCount();
    EXPECT_TRUE(table.Get(TString("second")).text.empty());
    EXPECT_EQ(table.EntryCount(), count + 1);  // an unknown key is entered empty
}

// A key the loaded table lacks is said once; before any language has loaded
// every key is unknown and none is said.
TEST_F(StringTableTest, AnUnknownKeyIsSaidOnceTheTableHasLoaded) {
    StringTable& table = StringTable::Instance();
    EXPECT_TRUE(table.Get(TString("title")).text.empty());
    EXPECT_EQ(LogCount("unknown string key"), 0) << Log();
    Load("en");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(table.Get(TString("intro_text")).text.empty());
        EXPECT_FALSE(table.Get(TString("title")).text.empty());
    }
    EXPECT_EQ(LogCount("Warning: unknown string key intro_text\n"), 1) << Log();
    EXPECT_EQ(LogCount("unknown string key"), 1) << Log();
}

TEST_F(StringTableTest, VariantsAreListedInFileOrderWithoutEnteringAnything) {
    Load("en");
    StringTable& table = StringTable::Instance();
    const size_t count = table.EntryCount();
    EXPECT_TRUE(table.HasKey(TString("choice")));
    EXPECT_FALSE(table.HasKey(TString("title")));
    EXPECT_FALSE(table.HasKey(TString("nothing")));
    EXPECT_EQ(table.Find(TString("choice")), (std::vector<TString>{TString("one"), TString("two")}));
    EXPECT_TRUE(table.Find(TString("nothing")).empty());
    EXPECT_EQ(table.EntryCount(), count);
    // A reload keeps the lists and does not repeat their names.
    Load("en");
    EXPECT_EQ(table.Find(TString("choice")).size(), 2u);
}

TEST_F(StringTableTest, TextureScaleShiftsSizesAndALargeScaleGivesZero) {
    struct Case {
        uint32_t scale;
        uint32_t later, one;
    } cases[] = {{0, 24, 16}, {1, 12, 8}, {4, 1, 1}, {31, 0, 0}, {32, 0, 0}, {200, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SetTextureScale(c.scale);
        Load("en");
        EXPECT_EQ(StringTable::Instance().Get(TString("later")).size, c.later);
        EXPECT_EQ(StringTable::Instance().Get(TString("choice~one")).size, c.one);
    }
}

TEST_F(StringTableTest, ACodeNoChildMatchesLeavesTheTableEmpty) {
    Load("en");
    ASSERT_GT(StringTable::Instance().EntryCount(), 0u);
    Load("de");
    EXPECT_EQ(StringTable::Instance().EntryCount(), 0u);
    EXPECT_EQ(LogCount("Warning: strTable.ost has no language de"), 1);
    // A later request reloads.
    Load("fr");
    EXPECT_EQ(StringTable::Instance().Get(TString("title")).fontName, TString("french"));
}

TEST_F(StringTableTest, AMissingFileLeavesNothingPending) {
    std::filesystem::remove(Assets() / "strTable.ost");
    StringTable& table = StringTable::Instance();
    EXPECT_FALSE(table.RequestLanguage("en"));
    EXPECT_FALSE(table.IsPending());
    EXPECT_FALSE(table.LoadStep());
    EXPECT_TRUE(table.Get(TString("title")).text.empty());
}

TEST_F(StringTableTest, ARequestThatVanishedEndsTheLoad) {
    Load("en");
    StringTable& table = StringTable::Instance();
    ASSERT_TRUE(table.RequestLanguage("fr"));
    CancelFileRequest(table.GetPendingRequest());
    EXPECT_FALSE(table.LoadStep());  // not held forever
    EXPECT_FALSE(table.IsPending());
    EXPECT_EQ(table.EntryCount(), 0u);
    EXPECT_FALSE(table.LoadStep());
}

}  // namespace
}  // namespace orvel
