// The framework's XML dialect, document release in any order, clones, and
// bounded scans over every prefix of a file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/core/xmlreader.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// Parses small XML texts through ParseText and checks the node tree that comes back, together with
// two counts kept outside any one test: the open documents and the arena blocks behind them. A
// successful parse opens a document that stays open until it is released by id or as the most
// recent one. The tests therefore pair parses with releases in chosen orders and read the nodes
// between them. Nested builds the deep inputs for the depth cases; Nested(2) gives <n><n></n></n>.
std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<n>";
    for (int i = 0; i < depth; ++i) s += "</n>";
    return s;
}

// Open documents outlive the test body, so the fixture releases what is left, also after an ASSERT
// has ended a test early. Without this, the absolute counts of open documents in the next test
// would be off.
class XmlReader : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllXmlDocuments(); }
};

struct ReaderCase {
    const char* label;
    std::string text;
    bool parses;
    // May be empty: a row given nullptr tests the verdict alone. It is called with a non-null
    // root, so a check can use the node directly.
    std::function<void(XmlNode*)> check;
};

TEST_F(XmlReader, Dialect) {
    // Rows that parse although the text is odd fix the reader's leniency: </xy> closes <ab>, and
    // whatever follows the first root is ignored. The depth rows accept 256 levels and refuse 300,
    // so they place the limit between the two without fixing the exact number.
    const ReaderCase cases[] = {
        {"empty element with attributes", R"(<a x="1" y="two"/>)", true,
         [](XmlNode* r) {
             EXPECT_STREQ(r->GetName(), "a");
             EXPECT_FALSE(r->HasChildren());
             EXPECT_STREQ(r->GetAttribute("x"), "1");
             EXPECT_STREQ(r->GetAttribute("y"), "two");
         }},
        {"value holding > and '", R"(<a v="1 > 0 'q'"></a>)", true,
         [](XmlNode* r) { EXPECT_STREQ(r->GetAttribute("v"), "1 > 0 'q'"); }},
        {"inner double quote ends the value early", R"(<a v="say "hi""/>)", false, nullptr},
        {"declaration and comments before and between elements",
         "<?xml version=\"1.0\"?>\n<!-- head -->\n<r>\n <!-- one --><a/>\r\n\t<!-- two --><b/></r>", true,
         [](XmlNode* r) {
             // Two, because neither the comments nor the blanks around them become nodes. An
             // ASSERT inside a lambda leaves just the lambda, so the release and the count check
             // in the loop still run.
             ASSERT_EQ(r->GetChildCount(), 2);
             EXPECT_STREQ(r->FirstChild()->GetName(), "a");
             EXPECT_STREQ(r->FirstChild()->NextSibling()->GetName(), "b");
         }},
        {"blanks around =", "<a x = \"1\"\ty\t=\t\"2\"/>", true,
         [](XmlNode* r) {
             // The name has to end before the blank: "x", not "x ".
             EXPECT_STREQ(r->FirstAttribute()->name, "x");
             EXPECT_STREQ(r->GetAttribute("x"), "1");
             EXPECT_STREQ(r->GetAttribute("y"), "2");
         }},
        {"duplicate attribute gives the first", R"(<a x="1" x="2"/>)", true,
         [](XmlNode* r) { EXPECT_STREQ(r->GetAttribute("x"), "1"); }},
        {"a second root is ignored", "<a/><b/>junk", true,
         [](XmlNode* r) {
             EXPECT_STREQ(r->GetName(), "a");
             EXPECT_EQ(r->NextSibling(), nullptr);
         }},
        {"a wrong end tag of the same length", "<ab><c/></xy>", true,
         [](XmlNode* r) { EXPECT_STREQ(r->FirstChild()->GetName(), "c"); }},
        {"text between elements", "<r>text<a/></r>", false, nullptr},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", false, nullptr},
        {"256 nested elements", Nested(256), true, nullptr},
        {"300 nested elements", Nested(300), false, nullptr},
        {"no end tag", "<r><a/>", false, nullptr},
        {"unterminated value", R"(<a x="1)", false, nullptr},
        {"attribute without =", "<a x/>", false, nullptr},
        {"nothing after /", "<a/", false, nullptr},
        {"end tag cut in its name", "<abc></ab", false, nullptr},
        {"empty input", "", false, nullptr},
        {"blanks only", " \n\t", false, nullptr},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        XmlDocumentId id = 0;
        XmlNode* root = ParseText(c.text, &id);
        EXPECT_EQ(root != nullptr, c.parses);
        // The id starts at 0 and must still be 0 after a failed parse, so callers can tell from
        // the id alone whether there is something to release.
        EXPECT_EQ(id != 0, c.parses);
        if (root && c.check) c.check(root);
        if (root) {
            EXPECT_TRUE(ReleaseXmlDocument(id));
        }
        // After a refused text this shows that the failed parse left no document open; after an
        // accepted one, that the release closed it.
        EXPECT_EQ(OpenXmlDocumentCount(), 0u);
    }
}

TEST_F(XmlReader, Queries) {
    XmlNode* r = ParseText(R"(<r><item id="a" n="1"/><other/><item id="b"/></r>)");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetChildCount(), 3);
    EXPECT_STREQ(r->FindChild("other")->GetName(), "other");
    EXPECT_EQ(r->FindChild("none"), nullptr);
    // The match is the last child. The search has to pass a child whose id differs and then one
    // that has no id at all.
    EXPECT_STREQ(r->FindChildByAttribute("id", "b")->GetAttribute("id"), "b");
    EXPECT_EQ(r->FindChildByAttribute("id", "c"), nullptr);
    EXPECT_STREQ(r->FirstChild()->GetAttributeOr("missing", "dflt"), "dflt");
    EXPECT_FALSE(r->FirstChild()->HasAttribute("ID"));  // case-sensitive
    std::string names;
    for (XmlNode* c : r->Children()) names += std::string(c->GetName()) + ";";
    EXPECT_EQ(names, "item;other;item;");
}

TEST_F(XmlReader, ReleasedByIdInAnyOrder) {
    XmlDocumentId a = 0, b = 0, c = 0;
    XmlNode* ra = ParseText(R"(<a one="1"><x/></a>)", &a);
    // Enough records to fill more than one block, so a reuse would overwrite them.
    std::string big = "<b>";
    for (int i = 0; i < 2000; ++i) big += "<e k=\"" + std::to_string(i) + "\"/>";
    big += "</b>";
    XmlNode* rb = ParseText(big, &b);
    ASSERT_TRUE(ra && rb);
    // A is the older of the two open documents, so this release is out of stack order. Over the
    // whole test the documents open as A, B, C and go as A, C, B.
    EXPECT_TRUE(ReleaseXmlDocument(a));
    // The blocks A gave back go to the next document; B's records stay.
    std::string other = "<c>";
    for (int i = 0; i < 3000; ++i) other += "<f z=\"q\"/>";
    other += "</c>";
    XmlNode* rc = ParseText(other, &c);
    ASSERT_NE(rc, nullptr);
    int i = 0;
    for (XmlNode* e : rb->Children()) {
        ASSERT_STREQ(e->GetName(), "e");
        // The k values were written as 0 to 1999 in order, so a record that was overwritten, lost
        // or linked wrongly shows up as a mismatch at its position.
        ASSERT_EQ(std::stoi(e->GetAttribute("k")), i++);
    }
    // Catches a sibling chain that ends early, which the loop by itself would accept.
    EXPECT_EQ(i, 2000);
    EXPECT_FALSE(ReleaseXmlDocument(a));  // already gone
    EXPECT_TRUE(ReleaseXmlDocument(c));
    EXPECT_TRUE(ReleaseXmlDocument(b));
}

TEST_F(XmlReader, ReleaseWithoutIdTakesTheMostRecent) {
    XmlDocumentId a = 0;
    ASSERT_NE(ParseText("<a/>", &a), nullptr);
    // Parsed without asking for an id, so the release without an id is the test's way to close it.
    ASSERT_NE(ParseText("<b/>"), nullptr);
    ReleaseXmlDocument();
    EXPECT_EQ(OpenXmlDocumentCount(), 1u);
    ReleaseXmlDocument();
    EXPECT_EQ(OpenXmlDocumentCount(), 0u);
    EXPECT_FALSE(ReleaseXmlDocument(a));  // the second release was A's
    ReleaseXmlDocument();                 // nothing open: nothing happens
    EXPECT_EQ(OpenXmlDocumentCount(), 0u);
}

TEST_F(XmlReader, SteadyParsingReusesBlocks) {
    std::string text = "<r>";
    for (int i = 0; i < 5000; ++i) text += "<e a=\"1\" b=\"2\"/>";
    text += "</r>";
    ASSERT_NE(ParseText(text), nullptr);
    ReleaseXmlDocument();
    // Taken after the first parse and release, when the arena has already met the demand of this
    // text. Three more rounds of the same text must leave the number as it is.
    size_t blocks = XmlArena::BlockCount();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(ParseText(text), nullptr);
        ReleaseXmlDocument();
    }
    EXPECT_EQ(XmlArena::BlockCount(), blocks);
    // Called with no document open, as the last round has released its own.
    XmlArena::FreeAll();
    EXPECT_EQ(XmlArena::BlockCount(), 0u);
}

TEST_F(XmlReader, CloneOutlivesItsDocument) {
    XmlNode* r = ParseText(R"(<r name="top" v="1"><a k="x"><deep/></a><b/><c q="&amp;"/></r>)");
    ASSERT_NE(r, nullptr);
    // The copy belongs to the caller and not to the document: it is read after the release and
    // ended by the delete below, which ReleaseAllXmlDocuments would not do.
    XmlNodeCopy* copy = r->Clone();
    ReleaseXmlDocument();
    // Overwrite the released records and buffer with another document.
    ASSERT_NE(ParseText(R"(<zzzzzzzz zzzz="zzzz"><yyyy/><yyyy/><yyyy/></zzzzzzzz>)"), nullptr);
    EXPECT_STREQ(copy->GetName(), "r");
    EXPECT_STREQ(copy->GetAttribute("name"), "top");
    EXPECT_STREQ(copy->GetAttribute("v"), "1");
    EXPECT_EQ(copy->NextSibling(), nullptr);
    ASSERT_EQ(copy->GetChildCount(), 3);
    EXPECT_STREQ(copy->FirstChild()->GetAttribute("k"), "x");
    EXPECT_STREQ(copy->FirstChild()->FirstChild()->GetName(), "deep");
    // GetAttribute returns the raw text of the value, so the entity is still encoded, in the copy
    // as well.
    EXPECT_STREQ(copy->FindChild("c")->GetAttribute("q"), "&amp;");
    delete copy;
}

TEST_F(XmlReader, EveryPrefixFailsCleanlyOrParses) {
    const std::string fixture =
        "<?xml version=\"1.0\"?>\n<!-- layer -->\n<layer name=\"room\" scale=\"1.5\">\n"
        "  <sprite name=\"door\" x = \"10\" y=\"20\"/>\n  <!-- c --><group a=\"&lt;&#233;\">\n"
        "    <sprite name=\"key\"></sprite>\n  </group>\n</layer>\n";
    // Runs from the empty text to the whole fixture, both included.
    for (size_t n = 0; n <= fixture.size(); ++n) {
        XmlNode* root = ParseText(fixture.substr(0, n));
        // Only a prefix that holds the whole root element parses.
        size_t close = fixture.find("</layer>") + 8;
        // The 8 is the length of "</layer>". One newline follows that tag, so exactly two prefixes
        // parse: the one ending at its > and the complete text.
        EXPECT_EQ(root != nullptr, n >= close) << n;
        ReleaseAllXmlDocuments();
    }
}

}  // namespace
}  // namespace orvel
