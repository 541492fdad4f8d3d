// The XML writer: tag layout, indentation, entities and UTF-8 read back
// through the framework's reader, the block boundary of the chunked buffer,
// and numbers written the same in every locale.
#include "framework/core/xmlwriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// Writes elements with XmlWriter and compares the text collected in its ChunkedBuffer with
// literals, with printf output, or with what the framework's reader gets back from it. Text flows
// from the Write calls through the buffer's blocks to ToString, and for the round trips on into
// ParseText. The tests of the buffer alone fill it directly to reach its block boundaries. Parsed
// documents stay open until TearDown releases them.
class XmlWriting : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllXmlDocuments(); }
    // The attribute text as the writer leaves it in a lone element.
    static std::string Attribute(void (*write)(XmlWriter&)) {
        // With all three layout strings empty the element stands alone on one line, so nothing but
        // the attribute contributes quotes.
        XmlWriter w("", "", "");
        w.BeginElement("e");
        write(w);
        w.EndElement();
        std::string text = w.GetBuffer()->ToString();
        // The outermost quotes delimit the value, since a quote inside it is written as &quot;.
        // For <e v="2.5"/> they are at 5 and 9, and the 3 characters from 6 on are 2.5.
        const size_t open = text.find('"'), close = text.rfind('"');
        // Without any quote the whole text is returned, so a failing comparison prints what was
        // written.
        return open == std::string::npos ? text : text.substr(open + 1, close - open - 1);
    }
};

TEST_F(XmlWriting, ElementsCloseAndIndentByLevel) {
    {
        // The arguments are the indent for one level, the line end, and the text put before the />
        // of an empty element. The blank given here is why the result is "<empty />"; the writer
        // below passes an empty string and gets "<tail/>".
        XmlWriter w("\t", "\n", " ");
        w.BeginElement("empty");
        w.EndElement();
        EXPECT_EQ(w.GetBuffer()->ToString(), "<empty />\n");
    }
    XmlWriter w("\t", "\n", "");
    w.BeginElement("profile");
    w.WriteIntAttribute("version", 3);
    w.BeginElement("section");
    w.BeginElement("item");
    w.WriteBoolAttribute("on", true);
    w.EndElement();
    w.BeginElement("item");
    // This item got no children, so it closes with />. The next call ends section, which has
    // children and therefore needs a full end tag on its own line.
    w.EndElement();
    w.EndElement();
    w.BeginElement("tail");
    w.EndElement();
    w.EndElement();
    EXPECT_EQ(w.OpenElementCount(), 0u);
    EXPECT_EQ(w.GetBuffer()->ToString(),
              "<profile version=\"3\">\n"
              "\t<section>\n"
              "\t\t<item on=\"1\"/>\n"
              "\t\t<item/>\n"
              "\t</section>\n"
              "\t<tail/>\n"
              "</profile>\n");
    w.EndElement();  // nothing open: nothing written
    EXPECT_EQ(w.GetBuffer()->Size(), w.GetBuffer()->ToString().size());
}

TEST_F(XmlWriting, SpecialsAndWideTextReadBackUnchanged) {
    const std::u16string wide = u"a\"b&c'd<e>f \u00E9 \u20AC";
    XmlWriter w("", "", "");
    w.BeginElement("e");
    w.WriteTextAttribute("t", "\"&'<>");
    w.WriteStringAttribute("s", CV50::TString("x<y"));
    // Takes UTF-16 and has to do two things at once: escape the special characters and encode the
    // rest as UTF-8. The two attributes before it cover plain text and TString.
    w.WriteWideAttribute("w", wide);
    w.EndElement();
    const std::string text = w.GetBuffer()->ToString();
    EXPECT_NE(text.find("t=\"&quot;&amp;&apos;&lt;&gt;\""), std::string::npos) << text;
    EXPECT_NE(text.find("s=\"x&lt;y\""), std::string::npos) << text;
    // U+00E9 in two bytes, U+20AC in three.
    EXPECT_NE(text.find("\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << text;

    XmlNode* e = ParseText(text);
    ASSERT_NE(e, nullptr) << text;
    std::u16string back;
    // ReadWideString decodes the entities and the UTF-8, unlike a look at the raw text above, so
    // it can be compared with the original characters.
    EXPECT_TRUE(e->ReadWideString("t", back));
    EXPECT_EQ(back, u"\"&'<>");
    // The same string is used again, so the call must replace the earlier content and not append
    // to it.
    EXPECT_TRUE(e->ReadWideString("w", back));
    EXPECT_EQ(back, wide);
}

TEST_F(XmlWriting, SixteenKilobytesFillOneBlockAndTheNextByteAllocatesTheSecond) {
    ChunkedBuffer b;
    // Blocks are allocated on demand: a new buffer has none, and a block that is exactly full does
    // not yet bring the next one.
    EXPECT_EQ(b.BlockCount(), 0u);
    char nothing = 'x';
    b.CopyTo(&nothing);  // empty: writes nothing
    EXPECT_EQ(nothing, 'x');
    for (uint32_t i = 0; i < ChunkedBuffer::kBlockSize; ++i) b.PutChar(char('a' + i % 26));
    EXPECT_EQ(b.BlockCount(), 1u);
    EXPECT_EQ(b.Size(), 16384u);
    b.PutChar('!');
    EXPECT_EQ(b.BlockCount(), 2u);
    EXPECT_EQ(b.Size(), 16385u);
    const std::string text = b.ToString();
    ASSERT_EQ(text.size(), 16385u);
    // The last byte of the first block: 16383 % 26 is 3, so it is 'd'. The '!' after it is the
    // first byte of the second block.
    EXPECT_EQ(text[16383], char('a' + 16383 % 26));
    EXPECT_EQ(text[16384], '!');
}

TEST_F(XmlWriting, BytesSpanBlocksAndAClearedBufferReusesThem) {
    ChunkedBuffer b;
    std::string expected;
    // The period of 23 does not divide the block size: 16384 % 23 is 8, so the second block starts
    // with 'i' and not 'a'. Swapped or repeated blocks would therefore change the text.
    for (uint32_t i = 0; i < ChunkedBuffer::kBlockSize * 2 + 100; ++i) expected.push_back(char('a' + i % 23));
    b.PutBytes(expected.data(), 10);
    b.PutBytes(expected.data() + 10, ChunkedBuffer::kBlockSize - 10);  // exactly full
    EXPECT_EQ(b.BlockCount(), 1u);
    // 16484 bytes in one call: 16384 fill the second block and 100 go into a third, so a single
    // PutBytes crosses a boundary.
    b.PutBytes(expected.data() + ChunkedBuffer::kBlockSize, expected.size() - ChunkedBuffer::kBlockSize);
    EXPECT_EQ(b.BlockCount(), 3u);
    EXPECT_EQ(b.ToString(), expected);
    b.Clear();
    EXPECT_EQ(b.Size(), 0u);
    b.PutString("<a/>");
    b.PutChar('\n');
    EXPECT_EQ(b.ToString(), "<a/>\n");
    // Clear sets the size to 0 but keeps the blocks: the new text needs one, and the count is
    // still three.
    EXPECT_EQ(b.BlockCount(), 3u);
}

TEST_F(XmlWriting, NumbersAreWrittenAsTheCLocaleWritesThem) {
    // Floats are widened to double and written with up to 17 significant digits, hence the long
    // tail of 0.1f. Unit values are clamped to 0 to 1, scaled by 255 and cut, not rounded: 0.5
    // gives 127.5 and so 127. NaN becomes 0.
    struct Case {
        const char* what;
        void (*write)(XmlWriter&);
        const char* text;
    } cases[] = {
        {"float 0.1", [](XmlWriter& w) { w.WriteFloatAttribute("v", 0.1f); }, "0.10000000149011612"},
        {"float 2.5", [](XmlWriter& w) { w.WriteFloatAttribute("v", 2.5f); }, "2.5"},
        {"float 1e20", [](XmlWriter& w) { w.WriteFloatAttribute("v", 1e20f); }, "1.0000000200408773e+20"},
        {"float 1e-7", [](XmlWriter& w) { w.WriteFloatAttribute("v", 1e-7f); }, "1.0000000116860974e-07"},
        {"uint max", [](XmlWriter& w) { w.WriteUIntAttribute("v", 4294967295u); }, "4294967295"},
        {"int min", [](XmlWriter& w) { w.WriteIntAttribute("v", INT32_MIN); }, "-2147483648"},
        {"byte", [](XmlWriter& w) { w.WriteByteAttribute("v", 200); }, "200"},
        {"bool false", [](XmlWriter& w) { w.WriteBoolAttribute("v", false); }, "0"},
        {"unit 1", [](XmlWriter& w) { w.WriteUnitAttribute("v", 1.0f); }, "255"},
        {"unit 0.5", [](XmlWriter& w) { w.WriteUnitAttribute("v", 0.5f); }, "127"},
        {"unit above 1", [](XmlWriter& w) { w.WriteUnitAttribute("v", 7.0f); }, "255"},
        {"unit below 0", [](XmlWriter& w) { w.WriteUnitAttribute("v", -3.0f); }, "0"},
        {"unit NaN", [](XmlWriter& w) { w.WriteUnitAttribute("v", std::numeric_limits<float>::quiet_NaN()); }, "0"},
        {"unit infinity", [](XmlWriter& w) { w.WriteUnitAttribute("v", INFINITY); }, "255"},
    };
    // A locale whose decimal separator is a comma must not change them.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Null means that the locale is not installed. The cases then run in the current one, and the
    // flag just tells a failure message which it was.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const Case& c : cases) EXPECT_EQ(Attribute(c.write), c.text) << c.what << (comma ? " (de_DE)" : "");
    // The name was copied into a string because later setlocale calls may overwrite the result of
    // an earlier one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Saved files hold "%.17g" of each float: the text must stay that to the
// byte, for short exact values (positions, halves, quarters, at 16 and 17
// binary places and 17 and 18 significant digits), signs, zero, and any bit
// pattern at all.
TEST_F(XmlWriting, FloatsMatchPrintfAtEveryPrecision) {
    // Static because Attribute takes a plain function pointer: a lambda that captures would not
    // convert to it.
    static float value = 0.0f;
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-4f,
                                 0.000122070312f,
                                 9.999e-5f,
                                 16777216.0f,
                                 16777217.0f,
                                 1.0e15f,
                                 9007199254740992.0f,
                                 1.8e19f,
                                 123456.789f,
                                 -0.75f,
                                 1e10f,
                                 1000.0f,
                                 INFINITY,
                                 -INFINITY,
                                 std::numeric_limits<float>::denorm_min()};
    for (int places = 0; places <= 18; ++places) {
        for (int n : {1, 3, 5, 7, 99, 12345, 1048575, 16777215}) {
            // n / 2^places, for example 3 and 2 give 0.75. The n stay below 2^24, so the
            // conversion to float and the scaling are exact.
            values.push_back(std::ldexp(float(n), -places));
            values.push_back(-std::ldexp(float(n), -places));
        }
    }
    // The fixed seed gives the same patterns on each run, so a failure can be repeated.
    std::mt19937 bits(44);
    for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<float>(uint32_t(bits())));
    for (float v : values) {
        value = v;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.17g", double(v));
        // Compares text, not numbers, so NaN patterns and the sign of zero are checked too.
        ASSERT_EQ(Attribute([](XmlWriter& w) { w.WriteFloatAttribute("v", value); }), expected) << expected;
    }
}

TEST_F(XmlWriting, SecondsReadBackAsTheMilliseconds) {
    for (int32_t ms : {0, 1, 999, 1500, 60000, 3600001}) {
        XmlWriter w("", "", "");
        w.BeginElement("e");
        w.WriteSecondsAttribute("t", ms);
        w.EndElement();
        XmlNode* e = ParseText(w.GetBuffer()->ToString());
        ASSERT_NE(e, nullptr);
        int32_t back = -1;
        // The start value and the default are both -1, which is none of the cases, so a missing or
        // unread attribute cannot pass.
        EXPECT_TRUE(e->ReadMilliseconds("t", back, -1));
        EXPECT_EQ(back, ms) << w.GetBuffer()->ToString();
    }
}

TEST_F(XmlWriting, AWriterWritesIntoAGivenBufferWithoutOwningIt) {
    ChunkedBuffer shared;
    {
        XmlWriter w("  ", "\n", "", &shared);
        EXPECT_EQ(w.GetBuffer(), &shared);
        w.BeginElement("a");
        w.EndElement();
    }
    // Read after the writer is destroyed: the text and its blocks belong to the buffer that was
    // passed in.
    EXPECT_EQ(shared.ToString(), "<a/>\n");
}

}  // namespace
}  // namespace orvel
