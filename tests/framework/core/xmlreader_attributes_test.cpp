// The typed attribute readers, value modifiers, easing curves and the text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/flaglist.h"
#include "framework/core/utf8.h"
#include "framework/core/tolerance.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerstack.h"
#include "tests/framework/core/logcapture.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

using CV50::TColor32;

// Checks how the text of XML attributes turns into typed values: numbers, times, angles, colours,
// wide strings, easing curves and value modifiers. Most tests build a one-element document with
// Element and call the readers on the node it returns. A reader's result generally tells whether
// the attribute was there, while the output receives the value or the default; numbers that are
// refused have rules and warnings of their own. TearDown releases all the documents, so a node
// must not outlive its test. The last checks cover UTF-8 decoding, flag lists and tolerance, which
// need no node.
class XmlAttributes : public ::testing::Test {
protected:
    // The attributes are pasted in as they stand, so callers supply their own quotes and entities.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value;
    // a null node still reaches the caller.
    XmlNode* Element(const std::string& attributes) {
        XmlNode* node = ParseText("<e " + attributes + "/>");
        EXPECT_NE(node, nullptr) << attributes;
        return node;
    }
    void TearDown() override { ReleaseAllXmlDocuments(); }
};

TEST_F(XmlAttributes, NumbersBooleansAndTimes) {
    XmlNode* e = Element(
        R"(t="true" two="2" zero="0" n="-17x" big="99999999999" u="-1" u8="300" i16="70000" f=" 2.5e1z" )"
        R"(ms="0.0015" neg="-0.5" quarter="0.25" pc="50" deg="180" ub="255" dir="Up" right="right" left="left")");
    ASSERT_NE(e, nullptr);
    bool b = true;
    // Both the variable and the default are true, so the false below can only come from the
    // attribute's text.
    EXPECT_TRUE(e->ReadBool("t", b, true));
    EXPECT_FALSE(b);  // the word is read as an integer
    EXPECT_TRUE(e->GetBool("two", false));
    EXPECT_FALSE(e->GetBool("missing", false));
    EXPECT_TRUE(e->GetBoolNegated("zero", false));
    EXPECT_FALSE(e->GetBoolNegated("two", true));
    EXPECT_TRUE(e->GetBoolNegated("missing", true));  // the default is not negated

    int32_t i = 0;
    // Reading stops at the first character that is not part of the number, so "-17x" gives -17.
    EXPECT_TRUE(e->ReadInt("n", i, 0));
    EXPECT_EQ(i, -17);
    e->ReadInt("big", i, 0);
    EXPECT_EQ(i, std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(e->ReadInt("missing", i, 42));
    EXPECT_EQ(i, 42);
    uint32_t u = 0;
    // A minus wraps in the unsigned reader: -1 becomes the largest 32-bit value.
    e->ReadUInt("u", u, 0);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    uint8_t u8 = 0;
    e->ReadUInt8("u8", u8, 0);
    EXPECT_EQ(u8, 255);
    int16_t i16 = 0;
    // Unlike the byte reader, which clamps 300 to 255, this one keeps the low 16 bits: 70000 -
    // 65536 = 4464.
    e->ReadInt16("i16", i16, 0);
    EXPECT_EQ(i16, static_cast<int16_t>(70000 & 0xFFFF));
    float f = 0;
    // Leading space and trailing text are both accepted here: " 2.5e1z" is 25.
    e->ReadFloat("f", f, 0);
    EXPECT_FLOAT_EQ(f, 25.0f);

    // The text is in seconds and the fraction of a millisecond is cut off: 0.0015 s is 1.5 ms,
    // read as 1.
    e->ReadMilliseconds("ms", i, 0);
    EXPECT_EQ(i, 1);
    e->ReadMilliseconds("neg", i, 0);
    EXPECT_EQ(i, -500);
    e->ReadMilliseconds("quarter", i, 0);
    EXPECT_EQ(i, 250);
    // The default is already in milliseconds and is not scaled, so 70 stays 70.
    EXPECT_FALSE(e->ReadMilliseconds("missing", i, 70));
    EXPECT_EQ(i, 70);

    EXPECT_TRUE(e->ReadPercent("pc", f, 0));
    EXPECT_FLOAT_EQ(f, 0.5f);
    // Here the default is in the attribute's own unit and is converted like it: 50 percent becomes
    // 0.5.
    EXPECT_FALSE(e->ReadPercent("missing", f, 50));
    EXPECT_FLOAT_EQ(f, 0.5f);
    e->ReadDegrees("deg", f, 0);
    EXPECT_NEAR(f, CV50::kPi, 1e-6);
    e->ReadUnitByte("ub", f, 0);
    EXPECT_FLOAT_EQ(f, 1.0f);

    // The attribute is present, so the result is true and the default 9 is not used, even though
    // the word is not recognised.
    EXPECT_TRUE(e->ReadDirection("dir", f, 9));
    EXPECT_EQ(f, 0.0f);  // case-sensitive: "Up" is other text
    // Directions come out in radians: "right" is a quarter turn and "left" three quarters.
    e->ReadDirection("right", f, 0);
    EXPECT_FLOAT_EQ(f, CV50::kHalfPi);
    e->ReadDirection("left", f, 0);
    EXPECT_FLOAT_EQ(f, 3.0f * CV50::kHalfPi);
}

// Byte attributes clamp at 255 (a minus wraps past it too); 0 to 255 read as they stand.
TEST_F(XmlAttributes, ByteAttributesClamp) {
    const struct {
        const char* text;
        uint8_t byte;
    } cases[] = {{"0", 0}, {"17", 17}, {"255", 255}, {"256", 255}, {"300", 255}, {"99999999999", 255}, {"-1", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text goes into two attributes, so the byte, the unit and the colour reader are
        // all held to one expected byte.
        XmlNode* e = Element(std::string(R"(volume=")") + c.text + R"(" alpha=")" + c.text + R"(")");
        // Starts at a value that no case expects, so a reader that leaves its output untouched
        // fails.
        uint8_t byte = 1;
        EXPECT_TRUE(e->ReadUInt8("volume", byte, 0));
        EXPECT_EQ(byte, c.byte);
        float unit = -1.0f;
        EXPECT_TRUE(e->ReadUnitByte("alpha", unit, 0));
        EXPECT_FLOAT_EQ(unit, c.byte / 255.0f);
        TColor32 color;
        // No "color" attribute is given, so the colour is built from the channels alone, and alpha
        // is its top byte.
        ReadColor(*e, nullptr, "color", color, TColor32::FromRaw(0));
        EXPECT_EQ(color.value >> 24, c.byte);
    }
}

// The operation is checked apart from the result because different ones can agree: "-5" and "+-5"
// both turn 7 into 2, one by subtracting and the other by adding a negative number.
struct ModifierCase {
    const char* text;
    float start;
    float expected;
    ModifierOp op;
};

TEST_F(XmlAttributes, FloatValueModifiers) {
    // The leading character picks the operation and a bare number sets. A leading minus subtracts,
    // so setting a negative value takes "=-5". After "*", "/" or "=" a minus selects the negated
    // form instead: "*-2" on 7 gives -(7 * 2) = -14. Division by zero leaves the value alone, and
    // an empty text is a valid modifier that does nothing.
    const ModifierCase cases[] = {
        {"*0", 7, 0, ModifierOp::kMultiply},
        {"", 7, 7, ModifierOp::kNone},
        {"=-5", 7, -5, ModifierOp::kSetNegated},
        {"=5", 7, 5, ModifierOp::kSet},
        {"5", 7, 5, ModifierOp::kSet},
        {"-5", 7, 2, ModifierOp::kSubtract},
        {"+-5", 7, 2, ModifierOp::kAdd},
        {"+2.5", 7, 9.5, ModifierOp::kAdd},
        {"*-2", 7, -14, ModifierOp::kMultiplyNegated},
        {"/2", 7, 3.5, ModifierOp::kDivide},
        {"/-2", 7, -3.5, ModifierOp::kDivideNegated},
        {"/0", 7, 7, ModifierOp::kDivide},
        {"/-0", 7, 7, ModifierOp::kDivideNegated},
    };
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.text);
        ValueModifier<float> m;
        EXPECT_TRUE(m.Parse(c.text));
        EXPECT_EQ(m.GetOperation(), c.op);
        EXPECT_FLOAT_EQ(m.Apply(c.start), c.expected);
    }
}

TEST_F(XmlAttributes, ModifierTextThatIsNotANumber) {
    // The modifier must use up the whole text, unlike the plain readers: one trailing space or an
    // exponent without digits is enough to refuse it.
    for (const char* text : {"+x", "5 ", "*", "=", "1.5e", "nan"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        ValueModifier<float> m;
        EXPECT_FALSE(m.Parse(text));
        // A refused text leaves the modifier empty, so applying it returns the input unchanged.
        EXPECT_TRUE(m.IsNone());
        EXPECT_EQ(m.Apply(3.0f), 3.0f);
        EXPECT_EQ(log.Count("Warning:"), 1);
        EXPECT_EQ(log.Count(std::string("Warning: value modifier is not a number: ") + text), 1);
    }
    LogCapture log;
    ValueModifier<int32_t> m;
    EXPECT_FALSE(m.Parse("1.5"));  // a fraction is no integer
    EXPECT_TRUE(m.IsNone());
    EXPECT_EQ(log.Count("Warning:"), 1);
}

// Numbers no float holds are refused by every numeric reader: one warning
// naming the attribute, the default as for a missing attribute (false). The
// modifier readers refuse them through the modifier's own warning and keep
// the value. Finite numbers at the edge of the range still read.
TEST_F(XmlAttributes, NumbersNoFloatHoldsAreRefused) {
    // Each reader gives what it read as a float, from the default 7.
    using Reader = std::function<bool(const XmlNode*, float&)>;
    // The lambdas bring readers with different output types to one signature, so a single loop can
    // check them all. Their local v is not initialised, so each reader has to write the default
    // even when it refuses the text.
    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"ReadInt",
         [](const XmlNode* e, float& out) {
             int32_t v;
             bool r = e->ReadInt("a", v, 7);
             out = float(v);
             return r;
         }},
        {"ReadUInt",
         [](const XmlNode* e, float& out) {
             uint32_t v;
             bool r = e->ReadUInt("a", v, 7);
             out = float(v);
             return r;
         }},
        {"ReadUInt8",
         [](const XmlNode* e, float& out) {
             uint8_t v;
             bool r = e->ReadUInt8("a", v, 7);
             out = float(v);
             return r;
         }},
        {"ReadInt16",
         [](const XmlNode* e, float& out) {
             int16_t v;
             bool r = e->ReadInt16("a", v, 7);
             out = float(v);
             return r;
         }},
        {"ReadFloat", [](const XmlNode* e, float& out) { return e->ReadFloat("a", out, 7); }},
        {"ReadPercent",
         [](const XmlNode* e, float& out) {
             // The default is divided by 100 like the attribute, so 700 is needed to arrive at 7;
             // rounding then removes the float error before the exact comparison.
             bool r = e->ReadPercent("a", out, 700);
             out = std::round(out);
             return r;
         }},
        {"ReadDegrees",
         [](const XmlNode* e, float& out) {
             bool r = e->ReadDegrees("a", out, 7);
             // Turns the radians back into degrees, so that the default of 7 can be compared as it
             // was given.
             out = std::round(out / CV50::kDegToRad);
             return r;
         }},
        {"ReadMilliseconds",
         [](const XmlNode* e, float& out) {
             int32_t v;
             bool r = e->ReadMilliseconds("a", v, 7);
             out = float(v);
             return r;
         }},
        {"ReadUnitByte",
         [](const XmlNode* e, float& out) {
             bool r = e->ReadUnitByte("a", out, 7);
             // The default 7 comes back as 7 / 255, and multiplying by 255 and rounding restores
             // it.
             out = std::round(out * 255.0f);
             return r;
         }},
    };
    // These readers share one signature, so plain member pointers are enough to call them in a
    // loop.
    const struct {
        const char* name;
        bool (XmlNode::*read)(const char*, ValueModifier<float>&, const char*) const;
    } modifierReaders[] = {
        {"ReadValue", &XmlNode::ReadValue},
        {"ReadStringValue", &XmlNode::ReadStringValue},
        {"ReadPercentValue", &XmlNode::ReadPercentValue},
        {"ReadPercentValue2", &XmlNode::ReadPercentValue2},
        {"ReadDegreesValue", &XmlNode::ReadDegreesValue},
    };
    // 1e39 is past the largest float, about 3.4e38, and 1e400 is past a double as well. The other
    // spellings vary the sign, the case and a leading space.
    for (const char* text : {"nan", "inf", "-inf", "1e39", "-1e39", "infinity", " nan", "+inf", "1e400", "NaN"}) {
        XmlNode* e = Element(std::string(R"(a=")") + text + R"(")");
        for (const auto& r : readers) {
            SCOPED_TRACE(std::string(r.name) + " " + text);
            LogCapture log;
            float out = -1.0f;
            // False although the attribute exists: a refused number counts as a missing one, and
            // the caller receives the default.
            EXPECT_FALSE(r.read(e, out));
            EXPECT_EQ(out, 7.0f);
            EXPECT_EQ(log.Count("Warning:"), 1);
            EXPECT_EQ(log.Count(std::string("Warning: cannot parse number a=") + text + " in <e>"), 1);
        }
        for (const auto& r : modifierReaders) {
            SCOPED_TRACE(std::string(r.name) + " " + text);
            LogCapture log;
            // Begins as a modifier that sets 3, so finding it empty afterwards shows that the
            // reader replaced it.
            ValueModifier<float> m("=3");
            // True here, unlike the plain readers, because the attribute is present; the default
            // text "5" is not used in place of the refused one.
            EXPECT_TRUE((e->*r.read)("a", m, "5"));
            EXPECT_TRUE(m.IsNone());
            EXPECT_EQ(m.Apply(7.0f), 7.0f);
            EXPECT_EQ(log.Count("Warning:"), 1);
        }
    }
    // The largest finite floats and plain words are not refused.
    XmlNode* e = Element(R"(big="3.4e38" small="-3.4e38" word="none")");
    LogCapture log;
    float f = 0;
    EXPECT_TRUE(e->ReadFloat("big", f, 7));
    EXPECT_FLOAT_EQ(f, 3.4e38f);
    EXPECT_TRUE(e->ReadFloat("small", f, 7));
    EXPECT_FLOAT_EQ(f, -3.4e38f);
    // A word that only begins like "nan" reads as 0 without a warning, and the default is not
    // used.
    EXPECT_TRUE(e->ReadFloat("word", f, 7));
    EXPECT_EQ(f, 0.0f);
    int32_t i = 1;
    // 3.4e38 seconds times 1000 is far past the integer range, so the result is clamped and not
    // refused.
    EXPECT_TRUE(e->ReadMilliseconds("big", i, 7));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_EQ(log.Count("Warning:"), 0);
}

TEST_F(XmlAttributes, IntegerModifiersClampToTheirType) {
    struct Case {
        const char* text;
        int32_t start;
        int32_t expected;
    };
    // Results stop at the ends of the type: INT32_MIN times or divided by -1 would be 2147483648,
    // one more than the maximum, so it gives INT32_MAX. Division cuts towards zero, so -7 / 2 is
    // -3. A number that does not itself fit, as in "=2147483648", is refused when parsed, and the
    // start value 5 stays.
    const Case ints[] = {
        {"+1", INT32_MAX, INT32_MAX},
        {"-1", INT32_MIN, INT32_MIN},
        {"*2", INT32_MIN, INT32_MIN},
        {"*-1", INT32_MIN, INT32_MAX},
        {"/-1", INT32_MIN, INT32_MAX},
        {"/0", 9, 9},
        {"/-0", 9, 9},
        {"/2", -7, -3},
        {"=2147483648", 5, 5},
        {"=-5", 1, -5},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(c.text);
        ValueModifier<int32_t> m(c.text);
        EXPECT_EQ(m.Apply(c.start), c.expected);
    }
    // Two large unsigned values multiply past 64 signed bits: saturated, never overflowed.
    ValueModifier<uint32_t> square("*4294967295");
    // The product is about 1.8e19, while a signed 64-bit integer ends near 9.2e18.
    EXPECT_EQ(square.Apply(0xFFFFFFFFu), 0xFFFFFFFFu);
    ValueModifier<uint32_t> add("+100");
    EXPECT_EQ(add.Apply(0xFFFFFFF0u), 0xFFFFFFFFu);
    ValueModifier<uint32_t> sub("-10");
    // 3 - 10 stops at 0; wrapping would give a huge value.
    EXPECT_EQ(sub.Apply(3u), 0u);
    EXPECT_TRUE(ValueModifier<uint32_t>::Default().IsNone());
}

TEST_F(XmlAttributes, ModifierReaders) {
    XmlNode* e = Element(R"(m="*2" s="90" p="50" pm="*3" v="+4")");
    ValueModifier<float> m;
    EXPECT_TRUE(e->ReadDegreesValue("m", m, ""));
    EXPECT_FLOAT_EQ(m.Apply(1.0f), 2.0f);  // a multiplier is not converted
    // A text that sets a value is converted, so 90 degrees becomes half of pi.
    e->ReadDegreesValue("s", m, "");
    EXPECT_FLOAT_EQ(m.Apply(0.0f), CV50::kHalfPi);
    e->ReadPercentValue("p", m, "");
    EXPECT_FLOAT_EQ(m.Apply(0.0f), 0.5f);
    // The factor 3 is not divided by 100 here: 2 * 3 = 6.
    e->ReadPercentValue2("pm", m, "");
    EXPECT_FLOAT_EQ(m.Apply(2.0f), 6.0f);
    // The default is modifier text too and goes through the same conversion, so "25" sets 0.25
    // while the result reports the attribute as missing.
    EXPECT_FALSE(e->ReadPercentValue("missing", m, "25"));
    EXPECT_FLOAT_EQ(m.Apply(0.0f), 0.25f);
    EXPECT_TRUE(e->ReadValue("v", m, ""));
    EXPECT_FLOAT_EQ(m.Apply(1.0f), 5.0f);
    EXPECT_FALSE(e->ReadStringValue("missing", m, ""));
    EXPECT_TRUE(m.IsNone());
}

TEST_F(XmlAttributes, WideText) {
    XmlNode* e = Element(
        "a=\"A&amp;B&#233;\" g=\"&gx;&lt;&quot;&apos;&zz;!\" astral=\"\xF0\x9F\x98\x80\" "
        "big=\"&#128512;&#1114112;\" bad=\"\xF8x\x80y\" two=\"\xC3\xA9\"");
    std::u16string w;
    EXPECT_TRUE(e->ReadWideString("a", w));
    EXPECT_EQ(w, u"A&B\u00E9");
    // "&gx;" comes out as ">", and the unknown "&zz;" vanishes without leaving anything in the
    // text.
    e->ReadWideString("g", w);
    EXPECT_EQ(w, u"><\"'!");
    e->ReadWideString("astral", w);
    EXPECT_EQ(w, u"\U0001F600");
    // A character beyond U+FFFF takes two UTF-16 units, a surrogate pair.
    ASSERT_EQ(w.size(), 2u);
    // 1114112 is 0x110000, one past the last Unicode code point, so it becomes the replacement
    // character.
    e->ReadWideString("big", w);
    EXPECT_EQ(w, u"\U0001F600\uFFFD");
    // Neither 0xF8 nor a lone 0x80 can begin a character. Each is replaced by itself, and the
    // letters after them survive.
    e->ReadWideString("bad", w);
    EXPECT_EQ(w, u"\uFFFDx\uFFFDy");
    e->ReadWideString("two", w);
    EXPECT_EQ(w, u"\u00E9");
    // The string still holds the previous text, so this shows that a missing attribute clears it.
    EXPECT_FALSE(e->ReadWideString("missing", w));
    EXPECT_TRUE(w.empty());

    struct Decode {
        const char* bytes;
        uint32_t code;
        size_t length;
    };
    // The length is how far the pointer moves. A stray byte moves it by one, so decoding can go on
    // after it, and the empty text by none, so the terminator is not passed. The lead byte 0xC3
    // without its continuation gives its own low five bits, 0x03, and leaves the "A" to be read
    // next. That literal is split because "A" would otherwise be taken as another hex digit.
    const Decode decodes[] = {
        {"\xE2\x82\xAC!", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80\x80", 0xFFFD, 1},
        {"\xFF", 0xFFFD, 1},
        {"\xC3"
         "A",
         0x03, 1},
        {"", 0, 0},
    };
    for (const Decode& d : decodes) {
        SCOPED_TRACE(d.bytes);
        const char* at = d.bytes;
        EXPECT_EQ(DecodeUtf8Char(&at), d.code);
        EXPECT_EQ(static_cast<size_t>(at - d.bytes), d.length);
    }
}

TEST_F(XmlAttributes, Colors) {
    // The game data's colour table, as "gamedata.ols" fills it.
    GameData::Instance()->ReadColors(
        ParseText(R"(<colors><c name="sky" alpha="255" red="51" green="102" blue="204"/></colors>)"));
    struct Case {
        const char* attributes;
        uint32_t expected;
        bool present;
    };
    // The flag tells whether "color" was present, not whether a colour was found. Without it, any
    // channel given builds a colour in which missing channels are 0 and a missing alpha is 255.
    // With a name, the channels act as modifiers on the table's colour: alpha 255 - 50 = 205 =
    // 0xCD, and blue 204 + 100 clamps to 0xFF. The green "1.5" is no integer, so green keeps 102 =
    // 0x66.
    const Case cases[] = {
        {R"(red="18")", 0xFF120000, false},
        {R"(x="1")", 0x01020304, false},                                     // none: the default
        {R"(alpha="128" red="1" green="258" blue="3")", 0x8001FF03, false},  // channels clamp at 255
        {R"(alpha="256" red="255" green="300")", 0xFFFFFF00, false},
        {R"(color="sky" alpha="-50")", 0xCD3366CC, true},
        {R"(color="sky" red="=255" blue="+100" green="1.5")", 0xFFFF66FF, true},
        {R"(color="" green="7")", 0xFF000700, true},
        {R"(color="nowhere")", 0x00000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        XmlNode* e = Element(c.attributes);
        TColor32 out;
        EXPECT_EQ(ReadColor(*e, nullptr, "color", out, TColor32::FromRaw(0x01020304)), c.present);
        EXPECT_EQ(out.value, c.expected);
    }
    EXPECT_TRUE(GameData::Instance()->HasColor("nowhere"));  // entered with 0
    // Drops the game data with its colour table, so the entries made here do not reach another
    // test.
    ClearScene();
    EXPECT_EQ(GameData::Existing(), nullptr);
}

TEST_F(XmlAttributes, EasingCurves) {
    XmlNode* e = Element(R"(a="linear" b="in" c="out" d="inout" e="Linear")");
    // The samples tell the shapes apart: at t = 0.5 "in" gives 0.5 * 0.5 = 0.25 and "out" gives
    // 0.75. Past the end, at 1.5, "in" goes on squaring to 2.25 while the others return t itself.
    const struct {
        const char* attribute;
        float at[4];  // t = 0, 0.5, 1, 1.5
    } curves[] = {
        {"a", {0, 0.5f, 1, 1.5f}}, {"b", {0, 0.25f, 1, 2.25f}}, {"c", {0, 0.75f, 1, 1.5f}},
        {"d", {0, 0.5f, 1, 1.5f}}, {"e", {0, 0.5f, 1, 1.5f}},  // any other text is in-out
    };
    for (const auto& curve : curves) {
        SCOPED_TRACE(curve.attribute);
        EasingFunction ease = nullptr;
        ASSERT_TRUE(e->ReadEasing(curve.attribute, ease, &EaseLinear));
        // Rate 1/4: t is exact in binary.
        const uint32_t elapsed[4] = {0, 2, 4, 6};
        // The curves take elapsed time and a rate, and t is their product: 2 * 0.25 = 0.5.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ease(elapsed[i], 0.25f), curve.at[i]) << elapsed[i];
        const float inf = std::numeric_limits<float>::infinity();
        // Zero times infinity is not a number, so this start needs a defined result: no time
        // elapsed means 0. With time elapsed, an infinite or NaN rate counts as finished and gives
        // 1.
        EXPECT_EQ(ease(0, inf), 0.0f);
        EXPECT_EQ(ease(0, std::nanf("")), 0.0f);
        EXPECT_EQ(ease(5, inf), 1.0f);
        EXPECT_EQ(ease(5, std::nanf("")), 1.0f);
    }
    EasingFunction ease = nullptr;
    EXPECT_FALSE(e->ReadEasing("missing", ease, &EaseOut));
    EXPECT_EQ(ease, &EaseOut);
}

TEST_F(XmlAttributes, FlagListsAndTolerance) {
    std::vector<std::string> pieces;
    // Records each piece it is handed, so the test sees how the list was split as well as the
    // combined value.
    auto flag = [&](std::string_view piece) -> uint32_t {
        pieces.emplace_back(piece);
        return piece == "loop" ? 16u : piece == "play" ? 4u : 0u;
    };
    // An empty list makes no call at all, whereas the trailing bar below does hand over an empty
    // piece, which adds no flag: 4 and 16 make 20.
    EXPECT_EQ(SplitFlagList("", flag), 0u);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(SplitFlagList("play|loop|", flag), 20u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"play", "loop", ""}));

    // 1.0f - 0.9f comes out slightly above 0.1f, hence the small extra tolerance.
    EXPECT_TRUE(IsWithin(0.9f, 1.0f, 0.1f + 1e-7f));
    // These values are exact in binary, so the two checks show that the limit itself counts as
    // within, on either side.
    EXPECT_TRUE(IsWithin(1.5f, 1.0f, 0.5f));
    EXPECT_TRUE(IsWithin(0.5f, 1.0f, 0.5f));
    EXPECT_FALSE(IsWithin(1.51f, 1.0f, 0.5f));
}

}  // namespace
}  // namespace orvel
