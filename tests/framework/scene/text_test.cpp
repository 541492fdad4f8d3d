// Text flags, the grow filter, the font cache and the string sprite: its
// element, its text operations and typing through the framework window, over
// an application on the null backend with the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engineevent.h"
#include "framework/core/clock.h"
#include "framework/core/engineservices.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/stringtable.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/stringsprite.h"
#include "framework/core/textstyle.h"
#include "framework/scene/savedspritestate.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

using CV50::TString;
using sprites::String;

// Reads the font element of a configuration text.
void ConfigureFonts(const std::string& text) {
    // The settings outlive the document they were read from, which is released at once.
    ReadFontSettings(ParseText(text));
    ReleaseAllXmlDocuments();
}

class TextFlags : public ::testing::Test {
protected:
    void TearDown() override {
        // The empty font element matters: a text without one leaves the settings as they are, and
        // a test's grow filter would leak into the next test.
        ConfigureFonts("<c><font/></c>");
        ReleaseAllXmlDocuments();
    }
};

TEST_F(TextFlags, AttributesSetExactlyTheirBits) {
    // Multiline is bit 4 and invert bit 8; strike-through and underline make up 3. The decoration
    // flags are the text flags without multiline, so 15 becomes 11. In the third case
    // multiline="0" clears the 4 it was given and invert="2", being non-zero, sets 8.
    struct Case {
        const char* element;
        uint32_t defaults;
        uint32_t text, decoration;
    } cases[] = {
        {"<s/>", 15, 15, 11},
        {"<s/>", 0, 0, 0},
        {"<s multiline=\"0\" invert=\"2\"/>", 4, 8, 8},
        {"<s strike_through=\"1\" underline=\"1\" multiline=\"1\"/>", 0, 7, 3},
    };
    for (const Case& c : cases) {
        const XmlNode* e = ParseText(c.element);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(ReadTextFlags(e, c.defaults), c.text) << c.element;
        EXPECT_EQ(ReadDecorationFlags(e, c.defaults), c.decoration) << c.element;
        ReleaseAllXmlDocuments();
    }
}

TEST_F(TextFlags, GrowFilterSpreadsBrighterNeighboursByTheScale) {
    ConfigureFonts("<c><font grow=\"1\" grow_scale=\"0.5\" grow_limit=\"20\"/></c>");
    // A transparent pixel left of opaque white, the rest transparent.
    auto row = [] { return std::vector<uint32_t>{0, 0xFFFFFFFFu, 0, 0, 0, 0}; };
    std::vector<uint32_t> p = row();
    // The arguments are the font size, the width and height of the image and its pixels, which are
    // changed in place. Size 19 is one below the limit, so nothing may change.
    GrowGlyphPixels(19, 3, 2, p.data());
    EXPECT_EQ(p, row()) << "below the grow limit";
    // The limit itself counts as large enough. Each channel of the first pixel rises by half its
    // distance to the white neighbour: 255 * 0.5 = 127.5, cut to 0x7F.
    GrowGlyphPixels(20, 3, 2, p.data());
    EXPECT_EQ(p[0], 0x7F7F7F7Fu);
    EXPECT_EQ(p[1], 0xFFFFFFFFu) << "its channels are at least its neighbours'";

    // Scales outside 0..1 are held to it: no channel wraps.
    ConfigureFonts("<c><font grow=\"1\" grow_scale=\"3\"/></c>");
    p = {0x10203040u, 0xFFFFFFFFu};
    GrowGlyphPixels(1, 2, 1, p.data());
    // A scale of 3 is held to 1, so each channel rises by its whole distance to the neighbour and
    // ends at 0xFF.
    EXPECT_EQ(p[0], 0xFFFFFFFFu);
    for (const char* scale : {"0", "-2"}) {
        ConfigureFonts(std::string("<c><font grow=\"1\" grow_scale=\"") + scale + "\"/></c>");
        p = {0x10203040u, 0xFFFFFFFFu};
        GrowGlyphPixels(1, 2, 1, p.data());
        // A scale of 0, or a negative one held to 0, adds nothing.
        EXPECT_EQ(p[0], 0x10203040u) << scale;
    }
    // "nan" is refused by the reader: the default scale of a quarter.
    ConfigureFonts("<c><font grow=\"1\" grow_scale=\"nan\"/></c>");
    p = {0x10203040u, 0xFFFFFFFFu};
    GrowGlyphPixels(1, 2, 1, p.data());
    // A quarter of the distance is added to each channel: 0x10 is 16, and 16 + 239 / 4 = 75.75,
    // cut to 75 or 0x4B. The other three follow in the same way.
    EXPECT_EQ(p[0], 0x4B57636Fu);
    ConfigureFonts("<c/>");  // no font element: the settings stay
    EXPECT_TRUE(IsGrowEnabled(1));
}

// A layer whose file has no version.
class OldLayer : public Layer {
public:
    // Given to Make as the layer, it stands for a file older than version 2, unlike a null layer,
    // which stands for no file.
    OldLayer() : Layer("old", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// The suite's string table (fonts "serif" and "bold"), with its fonts written from the bundled one.
class TextApp : public test::FrameworkAppTest {
protected:
    TextApp() : FrameworkAppTest("orveltext") {}
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        // "other" is a face the table does not use, which leaves it free for the test that counts
        // cached fonts.
        for (const char* face : {"serif", "bold", "other"})
            std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                       Assets() / (std::string("fonts/") + face + ".mvec"));
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The clock is set before the source is installed and ticked, so the first tick reads 1000
        // and frame time counts from there.
        now_ = 1000;
        SetFrameworkTimeSource([] { return now_; });
        UpdateFrameDelta();  // the first tick: frame time 0
    }
    void TearDown() override {
        // The test clock is removed and the frame time cleared before the base is torn down, so
        // later tests do not start from this one's time.
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        StringTable::Release();
        ReleaseAllXmlDocuments();
        FrameworkAppTest::TearDown();
    }
    // Not part of SetUp, because some tests need sprites made before the table is there, or no
    // table at all. The loop is bounded so that a stuck table fails the check instead of hanging.
    void LoadTable() {
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
    }
    // A string sprite made through the kind table, as a layer file makes it.
    std::unique_ptr<String> Make(const std::string& element, Layer* layer = nullptr) {
        // With no layer given the sprite belongs to no scene and the returned pointer is its only
        // owner, so a sprite used as a temporary is gone at the end of its statement.
        XmlNode* e = ParseText(element);
        EXPECT_NE(e, nullptr);
        Sprite* sprite = e ? CreateSprite(layer, e, "text") : nullptr;
        ReleaseAllXmlDocuments();
        // The type is checked before the cast below, which would not notice another kind of
        // sprite.
        EXPECT_TRUE(sprite && sprite->GetTypeId() == String::TypeId());
        return std::unique_ptr<String>(static_cast<String*>(sprite));
    }
    static IntRect World(const Sprite& s) {
        IntRect r;
        s.GetWorldBounds(r);
        return r;
    }
    // Frame time ms after the first tick.
    static void At(uint32_t ms) {
        // ms is a time, not a step: At(2000) after At(1000) moves on by one second. Sprites notice
        // it only at their next OnUpdate.
        now_ = 1000 + ms;
        UpdateFrameDelta();
    }
    std::u16string Text(String& s) {
        std::u16string t;
        s.GetText(t);
        return t;
    }
    // Static so that the time source, a lambda without captures, can read it. It outlives a single
    // test, which is why SetUp sets it again.
    static inline uint32_t now_ = 0;
};

TEST_F(TextApp, FontsAreSharedPerNameAndSizeWhileHeld) {
    // Counts are compared with this starting value, so fonts already held elsewhere do not disturb
    // the test.
    const size_t before = GetFontCacheSize();
    SharedPtr<FontEntry> a = GetFont(TString("other"), 12);
    ASSERT_TRUE(a);
    // The size comes first in the key, so one face at two sizes makes two entries.
    EXPECT_EQ(MakeFontKey(TString("other"), 12), TString("12:other"));
    SharedPtr<FontEntry> b = GetFont(TString("other"), 12);
    EXPECT_EQ(a.Get(), b.Get());
    SharedPtr<FontEntry> c = GetFont(TString("other"), 13);
    EXPECT_NE(c.Get(), a.Get());
    EXPECT_EQ(GetFontCacheSize(), before + 2);
    // Both holders of size 12 must let go before its entry leaves the cache; size 13 stays, held
    // by c.
    a.Reset();
    b.Reset();
    EXPECT_EQ(GetFontCacheSize(), before + 1) << "the last holder let go";
    // The returned pointer is a temporary: the font is loaded, then dropped at the end of the
    // statement, so the later count is again one above the start.
    EXPECT_TRUE(GetFont(TString("other"), 12)) << "loaded again";
    EXPECT_FALSE(GetFont(TString("missing"), 12));
    EXPECT_EQ(GetFontCacheSize(), before + 1) << "a failed font is not cached";
    EXPECT_EQ(LogCount("Warning: no font file fonts/missing.mvec"), 1);
}

TEST_F(TextApp, TheElementPlacesTheBoxAndReadsAlignment) {
    // The values are 0 for left or top, 1 for the centre and 2 for right or bottom. Unknown text
    // falls back to the centre, and so does "T" here, because top means nothing to the horizontal
    // alignment.
    struct Case {
        const char* hAlign;
        int32_t h;
    } aligns[] = {{"Right", 2}, {"x", 1}, {"l", 0}, {"", 1}, {"T", 1}};
    for (const Case& c : aligns) {
        auto s = Make(std::string("<string hAlign=\"") + c.hAlign + "\" vAlign=\"" + c.hAlign + "\"/>");
        EXPECT_EQ(s->GetHAlign(), c.h) << c.hAlign;
    }
    for (auto [v, expected] : {std::pair{"Bottom", 2}, std::pair{"top", 0}, std::pair{"c", 1}}) {
        auto s = Make(std::string("<string vAlign=\"") + v + "\"/>");
        EXPECT_EQ(s->GetVAlign(), expected) << v;
    }
    const char* boxed = "<string key=\"title\" left=\"100\" right=\"301\" top=\"10\" bottom=\"51\"/>";
    EXPECT_EQ(World(*Make(boxed)).right, 301) << "no layer file, no version";
    OldLayer layer;
    // The same element in an old layer: 301 becomes 300 and 51 becomes 50.
    auto s = Make(boxed, &layer);
    EXPECT_EQ(s->GetKey(), TString("title"));
    EXPECT_EQ(s->GetStyleFlags(), uint32_t(kTextMultiline));
    EXPECT_EQ(s->GetClickMode(), kClickBounds);
    // In a layer file before version 2 right and bottom lose 1.
    const IntRect w = World(*s);
    EXPECT_EQ(w.left, 100);
    EXPECT_EQ(w.right, 300);
    EXPECT_EQ(w.top, 10);
    EXPECT_EQ(w.bottom, 50);
    // The position is the centre of the box: (100 + 300) / 2 = 200 and (10 + 50) / 2 = 30.
    EXPECT_EQ(s->GetPosition().x, 200.0f);
    EXPECT_EQ(s->GetPosition().y, 30.0f);
    EXPECT_EQ(Make("<string multiline=\"0\" click_mode=\"none\"/>")->GetStyleFlags(), 0u);
    EXPECT_EQ(Make("<string click_mode=\"none\"/>")->GetClickMode(), kClickNone);

    SetTextureScale(1);  // half resolution: the box halves about its centre, the scale doubles
    auto half = Make("<string left=\"100\" right=\"301\" top=\"10\" bottom=\"51\" scale=\"1.5\"/>");
    // The texture scale is global, so it is put back before the checks and before another sprite
    // is made.
    SetTextureScale(0);
    // No layer is given, so the box is 201 x 41. Halved in whole numbers it is 100 x 20 about
    // (200, 30), which gives 150 to 250 and 20 to 40.
    const IntRect hb = World(*half);
    EXPECT_EQ(hb.left, 150);
    EXPECT_EQ(hb.right, 250);
    EXPECT_EQ(hb.top, 20);
    EXPECT_EQ(hb.bottom, 40);
    EXPECT_EQ(half->GetXmlScale(), 3.0f);
}

TEST_F(TextApp, TextOperations) {
    LoadTable();
    auto s = Make("<string key=\"later\"/>");
    EXPECT_EQ(Text(*s), u"Later text");
    // The last two numbers are the digits in a group, with 0 for no grouping, and the least number
    // of digits. 7 is padded to "007", but zero stays "0" even with a minimum of 5, and 123 fills
    // one group and gets no separator.
    struct Case {
        uint32_t value;
        std::u16string separator;
        uint32_t group, minimum;
        std::u16string text;
    } numbers[] = {
        {1234567, u",", 3, 0, u"1,234,567"}, {7, u",", 0, 3, u"007"}, {0, u",", 3, 5, u"0"}, {0, u"", 0, 0, u"0"},
        {123, u".", 3, 0, u"123"},
    };
    // Hides the key's own text, which would otherwise stand before the number.
    s->SetShowKeyText(false);
    for (const Case& c : numbers) {
        s->SetNumber(c.value, c.separator, c.group, c.minimum);
        EXPECT_EQ(Text(*s), c.text) << c.value;
    }
    s->SetShowKeyText(true);
    // SetText replaces the number left by the loop. The whole is then put together as base text,
    // key text and set text.
    s->SetText(u"!");
    s->SetBaseText(u">");
    EXPECT_EQ(Text(*s), u">Later text!");

    auto letters = Make("<string key=\"later\"/>");  // "Later text": 10 letters
    letters->SetLetterIndex(0);
    // Stepping wraps round the ten letters: 0 - 1 gives 9, and 9 - 21 = -12 gives 8 after two
    // turns of ten.
    letters->StepLetter(-1);
    EXPECT_EQ(letters->GetLetterIndex(), 9);
    letters->StepLetter(-21);
    EXPECT_EQ(letters->GetLetterIndex(), 8);
    EXPECT_EQ(letters->CurrentLetter(), u'x');
    // With a letter chosen the sprite's text is that letter alone.
    EXPECT_EQ(Text(*letters), u"x");
    EXPECT_TRUE(letters->LetterAt(8));
    EXPECT_FALSE(letters->LetterAt(10));

    EXPECT_EQ(Text(*Make("<string key=\"\"/>")), u"");
    // A key whose font cannot be loaded has no style: nothing to show.
    EXPECT_EQ(Text(*Make("<string key=\"absentfont\"/>")), u"");
}

TEST_F(TextApp, TheSavedStateKeepsTheKeyAndTheLetter) {
    LoadTable();
    auto s = Make("<string key=\"later\"/>");
    s->SetLetterIndex(3);
    s->SetPosition(FloatPoint(12.0f, 34.0f));
    SavedSpriteState record;
    s->SaveState(record);
    // The second argument is the value returned when the key is absent. It differs from the
    // expected one, so a key that was not saved cannot pass.
    EXPECT_EQ(record.GetString("str_key", ""), "later");
    EXPECT_EQ(record.GetUnsigned("str_index", 0), 3u);
    EXPECT_EQ(record.GetFloat("loc_x", 0.0f), 12.0f) << "and the base's keys";

    // Made with another key and no letter, so the values checked below can only come from the
    // record.
    auto other = Make("<string key=\"title\"/>");
    ASSERT_TRUE(other->RestoreState(record));
    EXPECT_EQ(other->GetKey(), TString("later"));
    EXPECT_EQ(other->GetLetterIndex(), 3);
    EXPECT_EQ(Text(*other), u"e");
    EXPECT_EQ(other->GetPosition().y, 34.0f);
    // A record without a letter shows the whole text.
    record.unsigneds.erase("str_index");
    ASSERT_TRUE(other->RestoreState(record));
    // -1 stands for no chosen letter.
    EXPECT_EQ(other->GetLetterIndex(), -1);
    EXPECT_EQ(Text(*other), u"Later text");
    // A composite key restored attaches its components.
    record.SetString("str_key", "choice");
    ASSERT_TRUE(other->RestoreState(record));
    EXPECT_TRUE(other->IsComposite());
    EXPECT_EQ(other->GetAttachedObjectCount(), 2u);
}

TEST_F(TextApp, RevealsCountLettersAndEndWhole) {
    LoadTable();
    auto s = Make("<string key=\"later\"/>");  // 10 characters
    // At five letters a second the ten characters take two seconds: none at the start, five at
    // 1000 ms, and at 2000 ms the count turns to -1, which means the whole text.
    s->StartReveal(5.0f);
    EXPECT_EQ(s->GetRevealCount(), 0);
    At(1000);
    s->OnUpdate();
    EXPECT_EQ(s->GetRevealCount(), 5);
    At(2000);
    s->OnUpdate();
    EXPECT_EQ(s->GetRevealCount(), -1) << "whole at 2 s";
    At(3000);
    s->OnUpdate();
    EXPECT_EQ(s->GetRevealCount(), -1) << "and no longer counting";

    s->StartRevealOver(0);
    EXPECT_EQ(s->GetRevealCount(), -1) << "over no time: whole at once";
    // Rates that are no number, infinite or negative must not start a count: the text is whole at
    // once and no decoration begins.
    for (float rate : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        s->StartReveal(rate);
        EXPECT_EQ(s->GetRevealCount(), -1) << rate;
        s->StartDecoration(rate);
        EXPECT_FALSE(s->IsDecorating()) << rate;
    }
    s->StartReveal(5.0f);
    s->StartDecoration(1.0f);
    EXPECT_TRUE(s->IsDecorating());
    // The key is the one already set, so it is the call itself, not a change of key, that ends
    // both effects.
    s->SetKey(TString("later"));
    EXPECT_EQ(s->GetRevealCount(), -1) << "SetKey ends a reveal";
    EXPECT_FALSE(s->IsDecorating());
}

TEST_F(TextApp, ACompositeKeyAttachesOneCopyPerComponent) {
    LoadTable();
    auto s = Make("<string key=\"later\"/>");
    // Set before the key changes, because the components take the host's colour, as the check on
    // "two" shows.
    s->SetColor(0xFF00FF00u);
    s->SetKey(TString("choice"));
    ASSERT_TRUE(s->IsComposite());
    EXPECT_EQ(s->GetComponentNames(), (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(s->GetAttachedObjectCount(), 2u);
    EXPECT_EQ(s->GetAttachedObject(0)->GetName(), "one");
    String* two = s->GetComponent("two");
    ASSERT_NE(two, nullptr);
    // A component's key is the composite key and its own name joined with "~".
    EXPECT_EQ(two->GetKey(), TString("choice~two"));
    EXPECT_EQ(two->GetColor(), 0xFF00FF00u);
    // The host's text is its components' texts in their order, with nothing between them.
    EXPECT_EQ(Text(*s), Text(*s->GetComponent("one")) + Text(*two));
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(s->PrepareDraw(d, offset), 1) << "a composite string draws no text of its own";
    // A copy attaches components of its own.
    std::unique_ptr<Sprite> copy(s->Clone(nullptr));
    ASSERT_EQ(copy->GetAttachedObjectCount(), 2u);
    // A shared component would make a change in the copy show in the original.
    EXPECT_NE(static_cast<String*>(copy.get())->GetComponent("two"), two);
    s->SetKey(TString("later"));
    EXPECT_FALSE(s->IsComposite());
    EXPECT_EQ(s->GetAttachedObjectCount(), 0u) << "the old key's components are detached";
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST_F(TextApp, TheCaretTogglesEveryFourTenthsOfASecond) {
    auto s = Make("<string key=\"later\"/>");
    s->BeginTextInput(false);
    EXPECT_TRUE(s->GetStyleFlags() & kTextInvert) << "the empty field shows its key as a placeholder";
    EXPECT_FALSE(s->IsCaretOn());
    // One millisecond short of the interval the caret must still be off; at 400 it turns on and at
    // 800 off again.
    At(399);
    s->OnUpdate();
    EXPECT_FALSE(s->IsCaretOn());
    At(400);
    s->OnUpdate();
    EXPECT_TRUE(s->IsCaretOn());
    At(800);
    s->OnUpdate();
    EXPECT_FALSE(s->IsCaretOn());
    s->EndTextInput();
    EXPECT_FALSE(s->GetStyleFlags() & kTextInvert);
    // 2000 ms is an odd number of intervals after the start, so a caret still blinking would be
    // lit here.
    At(2000);
    s->OnUpdate();
    EXPECT_FALSE(s->IsCaretOn());
}

// Opens the framework window through which Typing sends its characters.
constexpr char kOrvelScript[] =
    "PushModal(\"Orvel\")\n"
    "DoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n";

// Typed characters as the framework window routes them to the focus.
class Typing : public TextApp {
protected:
    void WriteAssets() override {
        // The base goes first, as it creates the fonts that the table needs.
        TextApp::WriteAssets();
        WriteAsset("scripts/orvel.lua", kOrvelScript);
    }
    void SetUp() override {
        TextApp::SetUp();
        // TextApp has just installed the test clock; it is taken out again before the framework
        // starts, so these tests run on the default time.
        SetFrameworkTimeSource(nullptr);
        StartFramework("scripts/orvel.lua");
        LoadTable();
    }
    void TearDown() override {
        // The framework stops before the window state is cleared. The flags set here are global
        // and would otherwise still hold when the next test starts its own framework; the base
        // goes last.
        StopFramework();
        SetFrameworkExiting(false);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        TextApp::TearDown();
    }
    // Sends character events through the application's message handler, so the routing to the
    // focused sprite is tested along with the editing.
    void Type(std::initializer_list<int> characters) {
        for (int c : characters) {
            CV50::EngineEvent event;
            event.type = CV50::kEventChar;
            event.param = c;
            HandleAppMessage(&event);
        }
    }
};

TEST_F(Typing, TheFocusedFieldEditsItsTypedText) {
    auto s = Make("<string key=\"later\"/>");
    // Focus alone starts text input, and taking it away at the end of the test stops it.
    SetKeyboardFocus(s.get());
    Type({' ', '\t'});
    EXPECT_EQ(s->GetTrailingText(), u"") << "no leading blanks";
    Type({'a', 'b', 27, 13});
    EXPECT_EQ(s->GetTrailingText(), u"ab") << "escape and enter go to their hooks";
    EXPECT_EQ(Text(*s), u"ab") << "typing hides the key text";
    EXPECT_FALSE(s->GetStyleFlags() & kTextInvert);
    // 8 and 127 both delete the last character, so two of them empty "ab".
    Type({8, 127});
    EXPECT_EQ(Text(*s), u"Later text") << "the emptied field shows its key again";
    EXPECT_TRUE(s->GetStyleFlags() & kTextInvert);
    // Deleting from an empty field changes nothing; above all it must not eat into the key text.
    Type({8});
    EXPECT_EQ(Text(*s), u"Later text");
    Type({'c'});
    EXPECT_EQ(Text(*s), u"c");
    // A character above U+FFFF arrives as its two units and leaves as one.
    RouteKey(char16_t(0xD83D));
    // 0xD83D and 0xDE00 are the surrogate pair of U+1F600. Deleting one unit alone would leave
    // half a character, so a single backspace has to take both.
    RouteKey(char16_t(0xDE00));
    EXPECT_EQ(s->GetTrailingText(), u"c\U0001F600");
    Type({8});
    EXPECT_EQ(s->GetTrailingText(), u"c");
    SetKeyboardFocus(nullptr);
    EXPECT_FALSE(s->IsTextInput());
}

TEST_F(Typing, RestrictedInputTakesTwentyPlainCharacters) {
    auto s = Make("<string key=\"later\"/>");
    SetKeyboardFocus(s.get(), true);
    Type({'-'});
    EXPECT_EQ(s->GetTrailingText(), u"");
    // Fills the field with "_a" ten times, ending in "a" at index 19. Underscore and letters are
    // accepted, the hyphen above is not.
    for (int i = 0; i < 20; ++i) Type({i % 2 ? 'a' : '_'});
    Type({'z', '-'});
    EXPECT_EQ(s->GetTrailingText().size(), 20u);
    // The backspace removes the last "a", the hyphen is refused, the space takes the free place
    // and "9" finds the field full. The last two characters are therefore "_" and the space.
    Type({8, '-', ' ', '9'});
    EXPECT_EQ(s->GetTrailingText().size(), 20u);
    EXPECT_EQ(s->GetTrailingText().substr(18), u"_ ");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Nothing makes the text target before a text is laid out: the first one makes it.
TEST_F(TextApp, TheFirstTextMakesTheTextTarget) {
    // Drops a target that may already exist, so the one found below was made by the refresh.
    ReleaseTextTarget();
    LoadTable();
    auto s = Make("<string key=\"later\" left=\"0\" right=\"200\" top=\"0\" bottom=\"40\"/>");
    RefreshStringSprites();
    ASSERT_TRUE(GetTextTarget());
    EXPECT_EQ(GetTextTarget()->GetWidth(), 1024u);
    EXPECT_GT(s->GetImageWidth(), 0);
    EXPECT_EQ(LogCount("ERROR"), 0) << Log();
    ReleaseTextTarget();
}

TEST_F(TextApp, LayoutPlacesTheImageInItsBoxAndRefusesHugeBoxes) {
    CreateTextTarget();
    // Laid out once before the table is loaded: it has no image yet, but must get one from a later
    // refresh without being touched again.
    auto early = Make("<string key=\"later\" left=\"0\" right=\"200\" top=\"0\" bottom=\"40\"/>");
    RefreshStringSprites();
    EXPECT_EQ(early->GetImageWidth(), 0);
    LoadTable();
    auto right = Make(
        "<string key=\"later\" hAlign=\"right\" multiline=\"0\" left=\"0\" right=\"200\" top=\"0\" "
        "bottom=\"40\"/>");
    auto wrapped = Make("<string key=\"later\" left=\"0\" right=\"60\" top=\"0\" bottom=\"200\"/>");
    // 1024 is already too wide for the layout; the sprite keeps its texts but gets no image.
    auto huge = Make("<string key=\"later\" left=\"0\" right=\"1024\" top=\"0\" bottom=\"40\"/>");
    huge->SetText(u" typed");
    RefreshStringSprites();
    ASSERT_GT(right->GetImageWidth(), 0);
    ASSERT_GT(right->GetImageHeight(), 0);
    // The image's right edge lies at the box's right edge (less the one column the layout keeps).
    const float rightEdge = right->GetImageOffset().x + float(right->GetImageWidth()) * 0.5f;
    EXPECT_NEAR(rightEdge, 99.0f, 1.0f);
    EXPECT_LE(right->GetImageHeight(), 40);
    ASSERT_GT(wrapped->GetImageHeight(), 0);
    EXPECT_GT(wrapped->GetImageHeight(), right->GetImageHeight()) << "a multiline text wraps in its box";
    EXPECT_LE(wrapped->GetImageWidth(), 60);

    // A text that changes is laid out again; one that does not keeps its image.
    const int32_t width = right->GetImageWidth();
    right->SetText(u" and more");
    RefreshStringSprites();
    EXPECT_GT(right->GetImageWidth(), width);
    right->SetText(u"");
    RefreshStringSprites();
    EXPECT_EQ(right->GetImageWidth(), width);
    // A sprite made before its table was loaded shows its text once it is.
    EXPECT_GT(early->GetImageWidth(), 0);
    EXPECT_EQ(huge->GetImageWidth(), 0);
    EXPECT_TRUE(huge->GetImage().empty());
    EXPECT_EQ(Text(*huge), u"Later text typed") << "the texts stay";
    SpriteDrawData d;
    FloatPoint offset;
    // The sprite reports nothing to draw, as no image was made for it.
    EXPECT_EQ(huge->PrepareDraw(d, offset), 0);
    // Three refreshes have run since the sprite was made, yet the log holds one line.
    EXPECT_EQ(LogCount("is too large"), 1);
    ReleaseTextTarget();
}

// A box too large for the layout is reported once for its size, not at every
// letter a reveal types; another size is reported again.
TEST_F(TextApp, AnOversizeBoxWarnsOncePerSize) {
    CreateTextTarget();
    LoadTable();
    auto huge = Make("<string key=\"later\" left=\"0\" right=\"1200\" top=\"0\" bottom=\"40\"/>");
    huge->SetText(u" and then all the rest typed");  // 38 letters in all
    std::u16string text;
    huge->GetText(text);
    ASSERT_EQ(text.size(), 38u);
    At(0);
    // At ten letters a second 38 letters take 3.8 seconds, so the loop to 4000 ms sees the reveal
    // end.
    huge->StartReveal(10.0f);
    // Steps of 100 ms type one letter at a time, so the text changes before nearly every refresh
    // and a warning tied to the text would be logged dozens of times.
    for (uint32_t ms = 100; ms <= 4000; ms += 100) {
        At(ms);
        huge->OnUpdate();
        RefreshStringSprites();
    }
    EXPECT_FALSE(huge->IsRevealing());
    EXPECT_EQ(LogCount("is too large"), 1);
    // The refresh covers both sprites, but only the new width of 1300 may add a line to the log.
    auto wider = Make("<string key=\"later\" left=\"0\" right=\"1300\" top=\"0\" bottom=\"40\"/>");
    RefreshStringSprites();
    EXPECT_EQ(LogCount("is too large"), 2);
    ReleaseTextTarget();
}

}  // namespace
}  // namespace orvel
