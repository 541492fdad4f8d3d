#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/foundation/format.h"

namespace CV50 {
namespace {

std::string Hex(const void* p, const char* conv) {
    char text[64];
    std::snprintf(text, sizeof text, conv, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

struct FormatCase {
    const char* name;
    std::function<TString()> call;
    std::string expected;
};

TEST(Format, CasesTable) {
    char writable[] = "7.5";
    const FormatCase cases[] = {
        // Literal text, "%%" and a lone "%".
        {"no conversions", [] { return FormatInt("plain %% text", 1); }, "plain % text"},
        {"percent around conversion", [] { return FormatInt("%%%d%%", 5); }, "%5%"},
        {"doubled percent before text", [] { return FormatText("100%% %s", "done"); }, "100% done"},
        {"trailing lone percent", [] { return FormatInt("%d%", 5); }, "5%"},
        {"percent without letter ends conversions", [] { return FormatInt("%d at 100% ", 1); }, "1 at 100% "},
        // Argument selection.
        {"int then word", [] { return FormatInt("%d apples", 3); }, "3 apples"},
        {"int under text", [] { return FormatInt("%s apples", 3); }, "3 apples"},
        {"two conversions one argument", [] { return FormatInt("%d and %d", 7); }, "7 and 7"},
        {"conversions beyond the arguments reuse the first", [] { return FormatIntInt("%d %d %d", 1, 2); }, "1 2 1"},
        {"positional", [] { return FormatTextText("%2% then %1%", "first", "second"); }, "second then first"},
        {"positional leaves the counter alone", [] { return FormatTextText("%2%-%s-%s", "a", "b"); }, "b-a-b"},
        {"positional naming no argument", [] { return FormatInt("%0%/%9%", 4); }, "4/4"},
        {"unsigned under text", [] { return FormatUInt("%s", 5); }, "5"},
        {"five texts", [] { return FormatCStr5("%s%s%s%s%s", "a", "b", "c", "d", "e"); }, "abcde"},
        {"literal text and int through the generic call", [] { return FormatArgs("%s-%d", "abc", 5); }, "abc-5"},
        {"text and int", [] { return FormatCStrInt("%s=%d", "x", -3); }, "x=-3"},
        // Type mismatches give defined text.
        {"text under integer", [] { return FormatText("%d", "42abc"); }, "42"},
        {"text under double", [] { return FormatText("%5.1f", "2.5x"); }, "  2.5"},
        {"text under character", [] { return FormatText("%c", "\xC5\xBBolw"); }, "\xC5\xBB"},
        {"int under double", [] { return FormatInt("%5.2f", 3); }, " 3.00"},
        {"int under character", [] { return FormatInt("%c%c", 0x20AC); }, "\xE2\x82\xAC\xE2\x82\xAC"},
        {"int padded as text", [] { return FormatInt("[%4s]", 42); }, "[  42]"},
        {"C string under double", [] { return FormatCStr("%.2f", "1.5"); }, "1.50"},
        {"C string under long double", [] { return FormatCStr("%.1Lf", "2.25e1"); }, "22.5"},
        {"writable C string under long double", [&] { return FormatCharPtr("%.1Lf", writable); }, "7.5"},
        {"C string under character", [] { return FormatCStr("%c", "\xC3\xA9t\xC3\xA9"); }, "\xC3\xA9"},
        {"null C string", [] { return FormatCStr("<%s>", nullptr); }, "<(null)>"},
        {"null pointer as text", [] { return FormatPointer("%s", nullptr); }, "[null]"},
        {"bool as text, character, integer", [] { return FormatArgs("%s %c %d", true); }, "[true] T 1"},
        {"double argument", [] { return FormatArgs("%.1f|%d|%s", 2.5); }, "2.5|2|2.5"},
        // Conversions rebuilt with the real argument's size.
        {"int under %x keeps 32 bits", [] { return FormatInt("%x", -1); }, "ffffffff"},
        {"long long modifier on an int", [] { return FormatInt("%lld", 42); }, "42"},
        {"short modifier on an int", [] { return FormatInt("%hhd", 300); }, "300"},
        {"long prints in full", [] { return FormatArgs("%x", -1L); }, "ffffffffffffffff"},
        {"unsigned long in full", [] { return FormatULongText("%u %s", 0x100000000ul, "B"); }, "4294967296 B"},
        {"star width dropped", [] { return FormatInt("[%*d]", 7); }, "[7]"},
        {"star precision dropped", [] { return FormatText("[%.*s]", "abc"); }, "[abc]"},
        {"n writes nothing", [] { return FormatInt("a%nb%d", 5); }, "ab5"},
        {"n under text argument", [] { return FormatText("a%nb", "x"); }, "ab"},
        // Flags, width and precision.
        {"sign and zero padding", [] { return FormatInt("%+05d", 42); }, "+0042"},
        {"alternate hex", [] { return FormatInt("%#x", 255); }, "0xff"},
        {"left aligned int", [] { return FormatInt("%-4d|", 7); }, "7   |"},
        {"left aligned text", [] { return FormatText("[%-5s]", "ab"); }, "[ab   ]"},
        {"right aligned text", [] { return FormatText("[%5s]", "ab"); }, "[   ab]"},
        {"precision counts characters",
         [] {
             return FormatText("[%.2s]",
                               "\xC3\xB1"
                               "and\xC3\xBA");
         },
         "[\xC3\xB1"
         "a]"},
        {"wide text conversion", [] { return FormatText("%ws", "abc"); }, "abc"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(std::string(c.call().CStr()), c.expected) << c.name;
    }
}

TEST(Format, PointersPrintInFull) {
    int object = 0;
    const void* p = &object;
    EXPECT_EQ(std::string(FormatPointer("CorvaneMutex.%08x", p).CStr()), "CorvaneMutex." + Hex(p, "%08llx"));
    EXPECT_EQ(std::string(FormatPointer("%s", p).CStr()), "[" + Hex(p, "%llx") + "]");
    EXPECT_EQ(std::string(FormatPointer("%c", p).CStr()), "#");
    EXPECT_EQ(std::string(FormatPointer("%p", p).CStr()), Hex(p, "%016llX"));
    // An int under %p shows its own 32 bits.
    EXPECT_EQ(std::string(FormatInt("%p", 0xBEEF).CStr()), "0000BEEF");
}

TEST(Format, ResultLongerThanTheLocalBuffer) {
    TString wide = FormatInt("%5000d|", 1);
    ASSERT_EQ(wide.ByteLength(), 5001);
    EXPECT_EQ(std::string(wide.CStr() + 4999), "1|");
    EXPECT_EQ(wide.Length(), 5001);
}

TEST(Format, PlainTurnsDoubledPercentIntoOne) {
    EXPECT_EQ(std::string(FormatPlain("100%% sure, %%d stays").CStr()), "100% sure, %d stays");
    EXPECT_EQ(std::string(FormatPlain("no percent").CStr()), "no percent");
    EXPECT_EQ(std::string(FormatPlain("%%%%").CStr()), "%%");
    EXPECT_TRUE(FormatPlain(TString()).IsEmpty());
}

TEST(Format, CursorWalksConversions) {
    struct Step {
        int argNumber;
        int kind;
        const char* spec;
        int position;  // just behind the conversion
    };
    TString format("a%1%b%-5.2Lf%%c%x %s%c");
    const Step steps[] = {
        {1, TFormatSpec::kText, "%s", 4},     {1, TFormatSpec::kLongDouble, "%-5.2Lf", 12},
        {2, TFormatSpec::kInteger, "%x", 17}, {3, TFormatSpec::kText, "%s", 20},
        {4, TFormatSpec::kChar, "%c", 22},
    };
    TFormatSpec cursor;
    EXPECT_EQ(cursor.end, -1);
    for (const Step& s : steps) {
        ASSERT_TRUE(cursor.Next(format)) << s.spec;
        EXPECT_EQ(cursor.argNumber, s.argNumber) << s.spec;
        EXPECT_EQ(cursor.kind, s.kind) << s.spec;
        EXPECT_EQ(std::string(cursor.spec.CStr()), s.spec);
        EXPECT_EQ(cursor.position, s.position) << s.spec;
    }
    EXPECT_FALSE(cursor.Next(format));
    // Literal text gathered along the way, "%%" already single.
    EXPECT_EQ(std::string(cursor.output.CStr()), "ab%c ");
}

}  // namespace
}  // namespace CV50
