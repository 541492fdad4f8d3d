/*
 * Checks how FormatArgs and FormatPlain build text, and how TFormatSpec steps through a format
 * string. Most FormatArgs behaviour sits in a table of delayed calls, each run and compared as
 * bytes by one loop. Pointer output depends on the address of a local variable, so its expected
 * text is computed at run time by Hex. The cursor is tested by itself, carrying its position,
 * argument counter and gathered literal text from one Next call to the following one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/foundation/format.h"

namespace CV50 {
namespace {

// The address is passed as unsigned long long, so conv must hold exactly one integer conversion
// with the ll modifier. A width is a minimum: "%08llx" pads a short address to 8 digits and prints
// a longer one in full.
std::string Hex(const void* p, const char* conv) {
    char text[64];
    std::snprintf(text, sizeof text, conv, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Wrapping the call in std::function lets one table hold calls whose argument counts and types
// differ.
struct FormatCase {
    const char* name;
    std::function<TString()> call;
    std::string expected;
};

// The type of the argument decides what is printed, and the conversion letter only shapes it. So
// "%hhd" with 300 gives "300" where C would narrow it to 44, and "%d" with the text "42abc" gives
// the leading number 42.
TEST(Format, CasesTable) {
    // A char array covers the non-const C string argument. The lambda captures it by reference, so
    // it has to outlive the table.
    char writable[] = "7.5";
    // Plain conversions take the arguments in turn, and one that finds none left uses the first:
    // "%d %d %d" with 1 and 2 gives "1 2 1". A positional "%2%" picks its argument without
    // advancing that count, so "%2%-%s-%s" with a and b gives "b-a-b".
    const FormatCase cases[] = {
        // Literal text, "%%" and a lone "%".
        {"no conversions", [] { return FormatArgs("plain %% text", 1); }, "plain % text"},
        {"percent around conversion", [] { return FormatArgs("%%%d%%", 5); }, "%5%"},
        {"doubled percent before text", [] { return FormatArgs("100%% %s", TString("done")); }, "100% done"},
        {"trailing lone percent", [] { return FormatArgs("%d%", 5); }, "5%"},
        {"percent without letter ends conversions", [] { return FormatArgs("%d at 100% ", 1); }, "1 at 100% "},
        // Argument selection.
        {"int then word", [] { return FormatArgs("%d apples", 3); }, "3 apples"},
        {"int under text", [] { return FormatArgs("%s apples", 3); }, "3 apples"},
        {"two conversions one argument", [] { return FormatArgs("%d and %d", 7); }, "7 and 7"},
        {"conversions beyond the arguments reuse the first", [] { return FormatArgs("%d %d %d", 1, 2); }, "1 2 1"},
        {"positional", [] { return FormatArgs("%2% then %1%", TString("first"), TString("second")); },
         "second then first"},
        {"positional leaves the counter alone", [] { return FormatArgs("%2%-%s-%s", TString("a"), TString("b")); },
         "b-a-b"},
        {"positional naming no argument", [] { return FormatArgs("%0%/%9%", 4); }, "4/4"},
        {"unsigned under text", [] { return FormatArgs("%s", 5u); }, "5"},
        {"five texts", [] { return FormatArgs("%s%s%s%s%s", "a", "b", "c", "d", "e"); }, "abcde"},
        {"literal text and int through the generic call", [] { return FormatArgs("%s-%d", "abc", 5); }, "abc-5"},
        {"text and int", [] { return FormatArgs("%s=%d", "x", -3); }, "x=-3"},
        // Type mismatches give defined text.
        {"text under integer", [] { return FormatArgs("%d", TString("42abc")); }, "42"},
        {"text under double", [] { return FormatArgs("%5.1f", TString("2.5x")); }, "  2.5"},
        {"text under character", [] { return FormatArgs("%c", TString("\xC5\xBBolw")); }, "\xC5\xBB"},
        {"int under double", [] { return FormatArgs("%5.2f", 3); }, " 3.00"},
        {"int under character", [] { return FormatArgs("%c%c", 0x20AC); }, "\xE2\x82\xAC\xE2\x82\xAC"},
        {"int padded as text", [] { return FormatArgs("[%4s]", 42); }, "[  42]"},
        {"C string under double", [] { return FormatArgs("%.2f", "1.5"); }, "1.50"},
        {"C string under long double", [] { return FormatArgs("%.1Lf", "2.25e1"); }, "22.5"},
        {"writable C string under long double", [&] { return FormatArgs("%.1Lf", writable); }, "7.5"},
        {"C string under character", [] { return FormatArgs("%c", "\xC3\xA9t\xC3\xA9"); }, "\xC3\xA9"},
        {"null C string", [] { return FormatArgs("<%s>", static_cast<const char*>(nullptr)); }, "<(null)>"},
        {"null pointer as text", [] { return FormatArgs("%s", static_cast<const void*>(nullptr)); }, "[null]"},
        {"bool as text, character, integer", [] { return FormatArgs("%s %c %d", true); }, "[true] T 1"},
        {"double argument", [] { return FormatArgs("%.1f|%d|%s", 2.5); }, "2.5|2|2.5"},
        // Conversions rebuilt with the real argument's size.
        {"int under %x keeps 32 bits", [] { return FormatArgs("%x", -1); }, "ffffffff"},
        {"long long modifier on an int", [] { return FormatArgs("%lld", 42); }, "42"},
        {"short modifier on an int", [] { return FormatArgs("%hhd", 300); }, "300"},
        {"long prints in full", [] { return FormatArgs("%x", -1L); }, "ffffffffffffffff"},
        {"unsigned long in full", [] { return FormatArgs("%u %s", 0x100000000ul, TString("B")); }, "4294967296 B"},
        {"star width dropped", [] { return FormatArgs("[%*d]", 7); }, "[7]"},
        {"star precision dropped", [] { return FormatArgs("[%.*s]", TString("abc")); }, "[abc]"},
        {"n writes nothing", [] { return FormatArgs("a%nb%d", 5); }, "ab5"},
        {"n under text argument", [] { return FormatArgs("a%nb", TString("x")); }, "ab"},
        // Flags, width and precision.
        {"sign and zero padding", [] { return FormatArgs("%+05d", 42); }, "+0042"},
        {"alternate hex", [] { return FormatArgs("%#x", 255); }, "0xff"},
        {"left aligned int", [] { return FormatArgs("%-4d|", 7); }, "7   |"},
        {"left aligned text", [] { return FormatArgs("[%-5s]", TString("ab")); }, "[ab   ]"},
        {"right aligned text", [] { return FormatArgs("[%5s]", TString("ab")); }, "[   ab]"},
        {"precision counts characters",
         [] {
             // The literal is split because a hex escape swallows following hex digits, and the
             // 'a' of "and" is one. Precision 2 keeps two characters, here three bytes: C3 B1 and
             // 'a'.
             return FormatArgs("[%.2s]", TString("\xC3\xB1"
                                                 "and\xC3\xBA"));
         },
         "[\xC3\xB1"
         "a]"},
        {"wide text conversion", [] { return FormatArgs("%ws", TString("abc")); }, "abc"},
    };
    for (const FormatCase& c : cases) {
        // The std::string copies the text while the temporary TString returned by the call is
        // still alive.
        EXPECT_EQ(std::string(c.call().CStr()), c.expected) << c.name;
    }
}

TEST(Format, PointersPrintInFull) {
    int object = 0;
    const void* p = &object;
    // Width 8 is a minimum here too, so an address with more digits is not cut to 32 bits.
    EXPECT_EQ(std::string(FormatArgs("CorvaneMutex.%08x", static_cast<const void*>(p)).CStr()),
              "CorvaneMutex." + Hex(p, "%08llx"));
    EXPECT_EQ(std::string(FormatArgs("%s", static_cast<const void*>(p)).CStr()), "[" + Hex(p, "%llx") + "]");
    EXPECT_EQ(std::string(FormatArgs("%c", static_cast<const void*>(p)).CStr()), "#");
    EXPECT_EQ(std::string(FormatArgs("%p", static_cast<const void*>(p)).CStr()), Hex(p, "%016llX"));
    // An int under %p shows its own 32 bits.
    EXPECT_EQ(std::string(FormatArgs("%p", 0xBEEF).CStr()), "0000BEEF");
}

TEST(Format, ResultLongerThanTheLocalBuffer) {
    TString wide = FormatArgs("%5000d|", 1);
    // Guards the pointer arithmetic below: offset 4999 is the last column of the 5000-wide number
    // and holds '1', offset 5000 holds '|'.
    ASSERT_EQ(wide.ByteLength(), 5001);
    EXPECT_EQ(std::string(wide.CStr() + 4999), "1|");
    EXPECT_EQ(wide.Length(), 5001);
}

TEST(Format, PlainTurnsDoubledPercentIntoOne) {
    EXPECT_EQ(std::string(FormatPlain("100%% sure, %%d stays").CStr()), "100% sure, %d stays");
    EXPECT_EQ(std::string(FormatPlain("no percent").CStr()), "no percent");
    // Each pair collapses once and the result is not scanned again, otherwise "%%" would shrink to
    // "%".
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
    // "%1%" and the following "%-5.2Lf" both report argument 1, because a positional conversion
    // leaves the running count alone. It is also handed out with the spec "%s". The "%%c" yields
    // no step: it is a literal percent followed by the letter c.
    const Step steps[] = {
        {1, TFormatSpec::kText, "%s", 4},     {1, TFormatSpec::kLongDouble, "%-5.2Lf", 12},
        {2, TFormatSpec::kInteger, "%x", 17}, {3, TFormatSpec::kText, "%s", 20},
        {4, TFormatSpec::kChar, "%c", 22},
    };
    TFormatSpec cursor;
    // A fresh cursor has end at -1 until Next has run.
    EXPECT_EQ(cursor.end, -1);
    for (const Step& s : steps) {
        // The other fields describe a conversion after a successful Next, so a failure stops the
        // test here.
        ASSERT_TRUE(cursor.Next(format)) << s.spec;
        EXPECT_EQ(cursor.argNumber, s.argNumber) << s.spec;
        EXPECT_EQ(cursor.kind, s.kind) << s.spec;
        EXPECT_EQ(std::string(cursor.spec.CStr()), s.spec);
        EXPECT_EQ(cursor.position, s.position) << s.spec;
    }
    // The last conversion ended at 22, the length of the format, so there is nothing left to find.
    EXPECT_FALSE(cursor.Next(format));
    // Literal text gathered along the way, "%%" already single.
    EXPECT_EQ(std::string(cursor.output.CStr()), "ab%c ");
}

}  // namespace
}  // namespace CV50
