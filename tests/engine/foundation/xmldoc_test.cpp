/*
 * Checks how XML text is loaded, measured, refused, printed and decoded, by comparing exact bytes
 * and TinyXML error ids. Text becomes a TiXmlDocument in one of two ways: parsed straight from a
 * string, or written to a scratch file or memory buffer and read back through the loaders. The
 * document is then printed to a string, so one comparison covers its structure, indentation and
 * escaping together. Nesting depth is tested both on bare text and through the loader, which has
 * to turn down deep input before the parser recurses into it.
 */
#include "engine/foundation/xmldoc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/file.h"

namespace CV50 {
namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own directory and file
// names such as "f.xml" cannot clash between tests.
class XmlDoc : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/hv_xmldoc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // A disk file's virtual name ("::" + real path) after writing its bytes.
    TString WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        // Binary mode keeps CR and LF bytes as given, which the line-end test relies on. Opening
        // also truncates, so a loop may reuse one name and empty bytes leave a file of length
        // zero.
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return TString(("::" + path).c_str());
    }

    static std::string Saved(const TiXmlDocument& doc) { return std::string(SaveXmlToString(doc).View()); }

    static TiXmlDocument Parsed(const char* text) {
        TiXmlDocument doc;
        doc.Parse(text);
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns a document.
        EXPECT_FALSE(doc.Error()) << text;
        return doc;
    }

    std::string dir_;
};

TEST_F(XmlDoc, PrintsEachNodeKindAsTinyXmlDoes) {
    struct Case {
        const char* source;
        const char* printed;
    };
    // The layout depends on the children: an element holding just text stays on one line, while
    // other children, CDATA included, go on lines of their own, four spaces deeper per level. In
    // the fourth case <b>t</b> stays whole but is indented inside <a>.
    const Case cases[] = {
        {"<empty/>", "<empty />\n"},
        {"<a x=\"1\" y=\"two\"/>", "<a x=\"1\" y=\"two\" />\n"},
        {"<a>text &amp; more</a>", "<a>text &amp; more</a>\n"},
        {"<a><b>t</b><c/></a>", "<a>\n    <b>t</b>\n    <c />\n</a>\n"},
        {"<a><b><c/></b></a>", "<a>\n    <b>\n        <c />\n    </b>\n</a>\n"},
        {"<!--note--><r/>", "<!--note-->\n<r />\n"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r/>", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<r />\n"},
        {"<a><![CDATA[x<y]]></a>", "<a>\n    <![CDATA[x<y]]>\n</a>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Saved(Parsed(c.source)), c.printed) << c.source;
}

TEST_F(XmlDoc, AttributeHoldingADoubleQuoteIsPrintedBetweenSingleQuotes) {
    TiXmlDocument doc;
    auto* e = new TiXmlElement("a");
    // The value's own quotes are still written as &quot; even though single quotes surround it.
    // The document owns the element once it is linked, so nothing is deleted here.
    e->SetAttribute("say", "he said \"hi\"");
    doc.LinkEndChild(e);
    EXPECT_EQ(Saved(doc), "<a say='he said &quot;hi&quot;' />\n");
}

TEST_F(XmlDoc, PrintNodeWritesOneSubtreeAtItsDepth) {
    TiXmlDocument doc = Parsed("<a><b><c/></b></a>");
    TFile file;
    ASSERT_TRUE(file.Open(TString("buffer:"), kFileWrite));
    // Depth 1 puts four spaces before <b> and eight before <c />. No line end follows </b>, so the
    // "|" written next lands right behind it and shows where the output stopped.
    PrintXmlNode(*doc.RootElement()->FirstChild(), &file, 1);
    FilePuts(&file, "|");
    FilePutText(&file, TString("t\xC3\xA9"));
    EXPECT_EQ(std::string(file.GetBuffer(), static_cast<size_t>(file.Length())),
              "    <b>\n        <c />\n    </b>|t\xC3\xA9");
}

TEST_F(XmlDoc, SavingALargeDocumentDeliversEveryByte) {
    // Far beyond a stdio buffer: the stream must hand everything to the file.
    std::string big(200000, 'q');
    TiXmlDocument doc = Parsed(("<r><t>" + big + "</t></r>").c_str());
    EXPECT_EQ(Saved(doc), "<r>\n    <t>" + big + "</t>\n</r>\n");
}

TEST_F(XmlDoc, DocumentThatAsksForTheSignatureIsSavedWithIt) {
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXmlDocument(doc, WriteFile("bom.xml", "\xEF\xBB\xBF<r/>")));
    EXPECT_EQ(Saved(doc), "\xEF\xBB\xBF<r />\n");

    // The counterpart: a document parsed without the signature must not gain one on saving.
    EXPECT_EQ(Saved(Parsed("<r/>")), "<r />\n");
}

TEST_F(XmlDoc, SaveThenLoadThroughADiskFileKeepsTheDocument) {
    TiXmlDocument doc = Parsed("<cfg><width>800</width><name v=\"x\">caf\xC3\xA9</name></cfg>");
    // A "::" name must name an existing file, even for writing.
    const TString name = WriteFile("out.xml", "");
    TFile* out = OpenFile(name, kFileWrite);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(SaveXmlFile(doc, out));
    // Closed before loading, so that the written bytes have reached the disk file when it is
    // opened again by name.
    FileClose(out);

    TiXmlDocument back;
    ASSERT_TRUE(LoadXmlDocument(back, name));
    EXPECT_EQ(Saved(back), Saved(doc));
}

TEST_F(XmlDoc, SaveIntoAClosedFileFails) {
    TFile closed;
    EXPECT_FALSE(SaveXmlFile(Parsed("<r/>"), &closed));
    EXPECT_FALSE(SaveXmlFile(Parsed("<r/>"), nullptr));
}

TEST_F(XmlDoc, LineEndsAreUnifiedBeforeParsing) {
    TiXmlDocument lf;
    TiXmlDocument crlf;
    TiXmlDocument cr;
    // CDATA keeps its line ends as they are, so it shows what became of them.
    ASSERT_TRUE(LoadXmlDocument(lf, WriteFile("lf.xml", "<a>\n<b><![CDATA[one\ntwo]]></b>\n</a>\n")));
    ASSERT_TRUE(LoadXmlDocument(crlf, WriteFile("crlf.xml", "<a>\r\n<b><![CDATA[one\r\ntwo]]></b>\r\n</a>\r\n")));
    ASSERT_TRUE(LoadXmlDocument(cr, WriteFile("cr.xml", "<a>\r<b><![CDATA[one\rtwo]]></b>\r</a>\r")));
    EXPECT_EQ(Saved(crlf), Saved(lf));
    EXPECT_EQ(Saved(cr), Saved(lf));
    // Pins the baseline itself; the two comparisons above would also hold if all three files were
    // altered in the same way.
    EXPECT_EQ(std::string(lf.RootElement()->FirstChildElement("b")->GetText()), "one\ntwo");
}

TEST_F(XmlDoc, LoadFailuresReportTinyXmlErrors) {
    struct Case {
        const char* what;
        std::string bytes;  // empty name means: no file at all
        int error;
    };
    const Case cases[] = {
        {"missing file", "", TiXmlBase::TIXML_ERROR_OPENING_FILE},
        {"empty file", "", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"white space only", " \n ", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"unclosed element", "<a><b></b>", TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE},
        {"wrong end tag", "<a></b>", TiXmlBase::TIXML_ERROR_READING_END_TAG},
        {"no element name", "<a", TiXmlBase::TIXML_ERROR_FAILED_TO_READ_ELEMENT_NAME},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        // A document with a stale error must report the new one.
        doc.Parse("<oops");
        // The label picks the missing file, since its bytes are empty just like those of the empty
        // file. Nothing ever writes none.xml.
        TString name = std::string(c.what) == "missing file" ? TString(("::" + dir_ + "/none.xml").c_str())
                                                             : WriteFile("f.xml", c.bytes);
        EXPECT_FALSE(LoadXmlDocument(doc, name)) << c.what;
        EXPECT_TRUE(doc.Error()) << c.what;
        EXPECT_EQ(doc.ErrorId(), c.error) << c.what;
    }

    TiXmlDocument doc;
    EXPECT_FALSE(LoadXmlFile(doc, nullptr));
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

// n nested elements around a leaf, as the element names open and close.
std::string Nested(int n, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string text;
    text.reserve(static_cast<size_t>(n) * (open.size() + close.size()) + 8);
    for (int i = 0; i < n; ++i) text += open;
    text += "<leaf>1</leaf>";
    for (int i = 0; i < n; ++i) text += close;
    return text;
}

// The nesting is measured as TinyXML reads tags: what cannot open an element
// does not count, and a quoted "/>" does not close one.
TEST_F(XmlDoc, NestingIsMeasuredAsTheParserNestsElements) {
    struct Case {
        const char* what;
        std::string text;
        bool within;
    };
    // 5000 items but a depth of just two: a count that missed the "/>" of each item would climb
    // past the bound.
    std::string siblings = "<r>";
    for (int i = 0; i < 5000; ++i) siblings += "<item a='1' b=\"x\"/>";
    siblings += "</r>";
    // The 300-fold cases exceed the bound only if their repeated part counts as an opening tag, so
    // each shows whether it does. In the NUL case the length 5 keeps the terminator in the string:
    // four characters of "<r/>" and the NUL, after which the nested text must be ignored.
    const Case cases[] = {
        {"the bound itself", Nested(kMaxXmlDepth - 1), true},  // the leaf is the 256th level
        {"one level more", Nested(kMaxXmlDepth), false},
        {"many self-closing siblings", siblings, true},
        {"comments, CDATA and declarations",
         "<?xml version='1.0'?><!DOCTYPE x><r>" + Nested(300, "<!--<a>-->", "") + Nested(300, "<![CDATA[<a>]]>", "") +
             "</r>",
         true},
        {"tags inside quoted attribute values", "<r v='" + Nested(300) + "'/>", true},
        {"a quoted \"/>\" closes nothing", Nested(300, "<a t=\"/>\">"), false},
        {"never closed", Nested(300, "<a>", ""), false},
        {"not element names", Nested(300, "<1>", "</1>"), true},
        {"multi-byte element names", Nested(300, "<\xC3\xA9>", "</\xC3\xA9>"), false},
        {"text after a NUL", std::string("<r/>\0", 5) + Nested(300), true},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlNestingWithin(c.text), c.within) << c.what;
}

// A document nested 100,000 levels would overflow the stack inside the parser;
// it is refused before parsing, as a malformed document.
TEST_F(XmlDoc, DeeplyNestedDocumentIsRefusedBeforeParsing) {
    for (const std::string& text : {Nested(100000), Nested(100000, "<a x='1'>", "</a>"), Nested(100000, "<a>", "")}) {
        TiXmlDocument doc;
        EXPECT_FALSE(LoadXmlDocument(doc, WriteFile("deep.xml", text)));
        // This id tells the refusal from a parser failure: the third text is never closed, which
        // the parser itself reports as TIXML_ERROR_READING_ELEMENT_VALUE when the nesting is
        // shallow.
        EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_PARSING_ELEMENT);
        EXPECT_EQ(doc.RootElement(), nullptr);
    }
    // The control case: 201 levels lie under the bound of 256, so the loader must let them
    // through.
    TiXmlDocument doc;
    EXPECT_TRUE(LoadXmlDocument(doc, WriteFile("ok.xml", Nested(200))));
}

TEST_F(XmlDoc, ReusedDocumentLoadsCleanAfterAnError) {
    TiXmlDocument doc;
    EXPECT_FALSE(LoadXmlDocument(doc, WriteFile("bad.xml", "<a>")));
    ASSERT_TRUE(LoadXmlDocument(doc, WriteFile("good.xml", "<b/>")));
    EXPECT_FALSE(doc.Error());
    // Printing just <b /> shows that no node of the failed load is left, beyond the error flag
    // being cleared.
    EXPECT_EQ(Saved(doc), "<b />\n");
}

TEST_F(XmlDoc, LoadsFromTheStringFile) {
    TFile file;
    ASSERT_TRUE(file.Open(TString("buffer:"), kFileWrite));
    FilePuts(&file, "<r><k>v</k></r>");
    TiXmlDocument doc;
    // The file is not reopened or rewound after writing, so the loader has to find the text from
    // its beginning by itself.
    ASSERT_TRUE(LoadXmlFile(doc, &file));
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("k")->GetText(), "v");
}

TEST_F(XmlDoc, DecodesEntitiesLikeTheReader) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Numeric references become UTF-8: decimal 65 is "A", hex 42 is "B", and hex e9 becomes the
    // two bytes C3 A9. An ampersand that starts no valid reference stays as written, whereas &#0;
    // vanishes, so no NUL enters the result.
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#xe9;", "AB\xC3\xA9"},
        {"AT&T", "AT&T"},
        {"&#xZZ; x", "&#xZZ; x"},
        {"trailing &", "trailing &"},
        {"nul &#0;gone", "nul gone"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(DecodeXmlEntities(c.in, std::strlen(c.in)).View()), c.out) << c.in;

    // Only the given length is read, even when a ";" follows beyond it.
    const char text[] = "&#65;&#6;6;";
    // Eight characters cover "&#65;" and "&#6". The first decodes to "A"; the second has its ";"
    // just outside the length and so stays literal.
    EXPECT_EQ(std::string(DecodeXmlEntities(text, 8).View()), "A&#6");
}

}  // namespace
}  // namespace CV50
