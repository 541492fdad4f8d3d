#include "engine/foundation/tstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {
namespace {

// Mixed-width text: 1, 2, 3 and 4 byte characters, so that every index walk
// crosses sequences of each length.
const char kMixed[] =
    "a\xC3\xA9\xE2\x82\xAC"
    "b\xF0\x9F\x98\x80"
    "cd\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    "e";
const std::vector<uint32_t> kMixedCodes = {'a', 0xE9, 0x20AC, 'b', 0x1F600, 'c', 'd', 0xE9, 0x20AC, 0x1F600, 'e'};

TEST(TStringUtf8, EncodeTable) {
    struct Case {
        uint32_t cp;
        const char* bytes;
    };
    const Case cases[] = {
        {'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},  // surrogates encode like any 3-byte value
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xFEFF, ""},
        {0xFFFE, ""},
        {0xFFFF, ""},
        {0x110000, ""},
    };
    for (const Case& c : cases) {
        char out[4] = {};
        const int n = Utf8Encode(c.cp, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << std::hex << c.cp;
        if (n > 0) {
            EXPECT_EQ(Utf8Decode(c.bytes), c.cp) << std::hex << c.cp;
        }
    }
}

TEST(TStringUtf8, DecodeRefusesMalformedWithoutReadingPastTerminator) {
    EXPECT_EQ(Utf8Decode("\x80"), 0u);  // stray continuation byte
    EXPECT_EQ(Utf8Decode("\xC3"
                         "A"),
              0u);                          // follower without its high bit
    EXPECT_EQ(Utf8Decode("\xF0\x9F"), 0u);  // cut short by the terminator
    EXPECT_EQ(Utf8Decode(""), 0u);
    EXPECT_EQ(Utf8Decode(nullptr), 0u);

    // A lone lead byte at the end counts as one character.
    EXPECT_EQ(Utf8Length("\xF0"), 1);
    EXPECT_EQ(Utf8Length("ab\xF0"), 3);
    EXPECT_EQ(Utf8Length("\x80\x80"), 2);
    EXPECT_EQ(Utf8ByteCount("\xC3\xA9\xE2\x82\xAC"
                            "x",
                            2),
              5);
    EXPECT_EQ(Utf8ByteCount("ab", 10), 2);
    EXPECT_EQ(TString("ab\xF0").Length(), 3);

    EXPECT_EQ(AsciiToLower('Q'), static_cast<uint32_t>('q'));
    EXPECT_EQ(AsciiToLower(0xC9), 0u);
    EXPECT_TRUE(AsciiIsDigit('7'));
    EXPECT_FALSE(AsciiIsDigit(0x663));  // Arabic-Indic digit is not a decimal digit here
}

TEST(TString, NullAndEmptyAreTheSameText) {
    const TString null;
    const TString empty("");
    EXPECT_EQ(null.Buffer(), nullptr);
    EXPECT_STREQ(null.CStr(), "");
    EXPECT_TRUE(null == empty);
    EXPECT_TRUE(empty == null);
    EXPECT_EQ(null.Compare(empty), 0);
    EXPECT_EQ(empty.Compare(null), 0);
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.Length(), 0);
    EXPECT_EQ(null.CharAt(0), 0u);
    EXPECT_LT(null.Compare(TString("a")), 0);
    EXPECT_GT(TString("a").Compare(null), 0);

    // A null text pointer still gives a buffer, with room for 16 bytes.
    const TString fromNull(static_cast<const char*>(nullptr));
    ASSERT_NE(fromNull.Buffer(), nullptr);
    EXPECT_EQ(fromNull.Buffer()->capacity, 16u);
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(TString, CountsAndConstruction) {
    const TString word("h\xC3\xA9llo");
    EXPECT_EQ(word.Length(), 5);
    EXPECT_EQ(word.ByteLength(), 6);
    EXPECT_EQ(word.Buffer()->capacity, 7u);  // exact, no minimum

    EXPECT_EQ(TString("x").Buffer()->charCount.load(), 1);
    EXPECT_EQ(TString("xy").Buffer()->charCount.load(), -1);

    EXPECT_EQ(TString::FromChar(0).Buffer(), nullptr);
    EXPECT_EQ(TString::FromChar(0xFEFF).Buffer(), nullptr);
    const TString euro = TString::FromChar(0x20AC);
    EXPECT_STREQ(euro.CStr(), "\xE2\x82\xAC");
    EXPECT_EQ(euro.Length(), 1);
    EXPECT_EQ(euro.ByteLength(), 3);

    const TString bytes = TString::FromBytes("abcdef", 3);
    EXPECT_STREQ(bytes.CStr(), "abc");
    EXPECT_EQ(bytes.ByteLength(), 3);
    EXPECT_EQ(bytes.Length(), 3);

    TString assigned;
    assigned.AssignBytes("xyz", 2);
    EXPECT_STREQ(assigned.CStr(), "xy");
    assigned = "text";
    EXPECT_STREQ(assigned.CStr(), "text");
    EXPECT_TRUE(TString("abc").IsAscii());
    EXPECT_FALSE(word.IsAscii());
    EXPECT_TRUE(TString().IsAscii());
}

TEST(TString, CharAtPositiveAndNegativeIndexes) {
    const TString s(kMixed);
    const int n = static_cast<int>(kMixedCodes.size());
    ASSERT_EQ(s.Length(), n);
    struct Case {
        int index;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 'a'},  {1, 0xE9},     {4, 0x1F600}, {10, 'e'},
        {-1, 'e'}, {-2, 0x1F600}, {-11, 'a'},   {-12, 'a'},  // still negative after adding the length: 0
        {11, 0},   {1000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(s.CharAt(c.index), c.expected) << c.index;
}

// The one-entry cache must give right answers whatever order the indexes come in:
// forward, backward, jumps either side of half the cached index, and random.
TEST(TString, CharAtThroughTheIndexCache) {
    const TString s(kMixed);
    const int n = static_cast<int>(kMixedCodes.size());
    std::vector<int> order;
    for (int i = 0; i < n; ++i) order.push_back(i);
    for (int i = n - 1; i >= 0; --i) order.push_back(i);
    for (int i : {9, 1, 8, 5, 6, 2, 10, 0, 3, 7, 4, 4, 10, 9}) order.push_back(i);
    std::mt19937 rng(7);
    for (int k = 0; k < 200; ++k) order.push_back(static_cast<int>(rng() % static_cast<unsigned>(n)));
    for (int i : order) ASSERT_EQ(s.CharAt(i), kMixedCodes[static_cast<size_t>(i)]) << "index " << i;

    // Changes in front of the cached index must not leave a stale cache behind.
    TString t(kMixed);
    t.Reserve(64);
    EXPECT_EQ(t.CharAt(9), 0x1F600u);
    t.Erase(1, 2);  // drops U+00E9 and U+20AC
    EXPECT_EQ(t.CharAt(7), 0x1F600u);
    t.Insert(1, TString("\xC3\xA9\xC3\xA9"));
    EXPECT_EQ(t.CharAt(9), 0x1F600u);
    t.Replace(TString("a"), TString("\xF0\x9F\x98\x80"));
    EXPECT_EQ(t.CharAt(9), 0x1F600u);
    EXPECT_EQ(t.CharAt(0), 0x1F600u);
}

// Stray continuation bytes (text saved in a single-byte code page) and lead bytes
// that swallow the next byte: each is one character under the forward rule, and a
// backward walk from the cache must land where a forward walk does.
TEST(TString, CharAtWithStrayBytesThroughTheIndexCache) {
    struct Case {
        const char* text;
        std::vector<uint32_t> codes;  // 0 for a character that does not decode
    };
    const Case cases[] = {
        {"ab\xA3"
         "cd",
         {'a', 'b', 0, 'c', 'd'}},
        {"\x80\x80\x80\x80x", {0, 0, 0, 0, 'x'}},
        {"\xC3\xA9\x80\xBF\xC3\xA9z", {0xE9, 0, 0, 0xE9, 'z'}},
        {"a\xE0\xC3\x80xy", {'a', 0xC0, 'x', 'y'}},  // E0 swallows C3 80
        {"q\xC3x\xC3\xA9r", {'q', 0, 0xE9, 'r'}},    // C3 swallows x
        {"\xF0\x9F\x98\x80\x98\x80!", {0x1F600, 0, 0, '!'}},
    };
    for (const Case& c : cases) {
        const TString s(c.text);
        const int n = static_cast<int>(c.codes.size());
        ASSERT_EQ(s.Length(), n) << c.text;
        std::vector<int> order;
        for (int i = 0; i < n; ++i) order.push_back(i);
        for (int i = n - 1; i >= 0; --i) order.push_back(i);
        std::mt19937 rng(11);
        for (int k = 0; k < 100; ++k) order.push_back(static_cast<int>(rng() % static_cast<unsigned>(n)));
        for (int i : order) ASSERT_EQ(s.CharAt(i), c.codes[static_cast<size_t>(i)]) << c.text << " index " << i;
    }
    // A backward step must not leave a wrong pair in the cache for the next lookup.
    const TString s("\x80\x80\x80\x80x");
    EXPECT_EQ(s.CharAt(4), uint32_t('x'));
    EXPECT_EQ(s.CharAt(3), 0u);
    EXPECT_EQ(s.CharAt(4), uint32_t('x'));
    EXPECT_EQ(s.Mid(3, 2).ByteLength(), 2);

    // Backward searches read the same characters as forward ones: the stray byte
    // at index 2 does not decode and ends the search there, as it does going forward.
    const TString w(
        "ab\xA3"
        "cd");
    const int back = TString::kBackwards;
    EXPECT_EQ(w.Find(TString("c"), back, TString::kFromEnd), 3);
    EXPECT_EQ(w.Find(TString("b"), back, TString::kFromEnd), -1);
    EXPECT_EQ(w.Find(TString("b"), back, 1), 1);
    EXPECT_EQ(w.FindChar('b', back, TString::kFromEnd), -1);
    EXPECT_EQ(w.Find(TString("b")), 1);
}

TEST(TString, MidTable) {
    const TString s(
        "ab\xC3\xA9"
        "de");  // five characters
    struct Case {
        int index, count;
        const char* expected;
    };
    const Case cases[] = {
        {-3, -1,
         "\xC3\xA9"
         "de"},
        {2, 100,
         "\xC3\xA9"
         "de"},
        {1, 2, "b\xC3\xA9"},
        {0, -1,
         "ab\xC3\xA9"
         "de"},
        {5, 1, ""},
        {1, 0, ""},
        {1, -5, ""},
        {-100, 2, "ab"},
    };
    for (const Case& c : cases) {
        const TString m = s.Mid(c.index, c.count);
        EXPECT_STREQ(m.CStr(), c.expected) << c.index << "," << c.count;
        if (*c.expected) {
            EXPECT_EQ(m.Length(), Utf8Length(c.expected));
            EXPECT_EQ(m.ByteLength(), static_cast<int>(std::strlen(c.expected)));
        } else {
            EXPECT_EQ(m.Buffer(), nullptr);
        }
    }
    EXPECT_EQ(TString().Mid(0, 3).Buffer(), nullptr);
}

TEST(TString, FindCharFlags) {
    const TString s("50% of 10% is 5%");
    const int back = TString::kBackwards;
    struct Case {
        uint32_t cp;
        int flags, start, expected;
    };
    const Case cases[] = {
        {'%', 0, 0, 2},
        {'%', 0, 3, 9},
        {'%', back, TString::kFromEnd, 15},
        {'%', back, 8, 2},
        {'%', TString::kAfterMatch, 0, 3},
        {'%', TString::kAnchored, 0, -1},
        {'%', TString::kAnchored, 2, 2},
        {'%', 0, -7, 9},       // negative start counts from the end
        {'%', 0, 100, -1},     // forward past the end
        {'%', back, 100, 15},  // backward past the end starts at the last character
        {'O', 0, 0, -1},
        {'O', TString::kIgnoreCase, 0, 4},
        {'x', 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.FindChar(c.cp, c.flags, c.start), c.expected)
            << char(c.cp) << " flags " << c.flags << " start " << c.start;
    // Indexes count characters, not bytes; non-ASCII compares exactly even ignoring case.
    const TString word("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(word.FindChar(0xE9, TString::kBackwards, TString::kFromEnd), 2);
    EXPECT_EQ(word.FindChar('T', TString::kIgnoreCase), 1);
    EXPECT_EQ(word.FindChar(0xC9, TString::kIgnoreCase), -1);
    EXPECT_EQ(TString().FindChar('a', TString::kBackwards, TString::kFromEnd), -1);
}

TEST(TString, FindFlags) {
    const TString s(
        "Ab\xC3\xA9"
        "ab\xC3\xA9"
        "AB");  // "Abéabé AB" without the space: 8 characters
    const int ic = TString::kIgnoreCase;
    const int back = TString::kBackwards;
    struct Case {
        const char* sought;
        int flags, start, expected;
    };
    const Case cases[] = {
        {"ab", 0, 0, 3},
        {"ab", ic, 0, 0},
        {"ab", ic, 1, 3},
        {"ab", ic | back, TString::kFromEnd, 6},
        {"ab", back, TString::kFromEnd, 3},
        {"ab", back, 2, -1},
        {"b\xC3\xA9", TString::kAfterMatch, 0, 3},
        {"b\xC3\xA9", TString::kAfterMatch, 2, 6},
        {"\xC3\xA9", 0, 3, 5},
        {"ab", TString::kAnchored, 0, -1},
        {"ab", TString::kAnchored, 3, 3},
        {"ab", ic | TString::kAnchored, 0, 0},
        {"AB", 0, -2, 6},
        {"AB", 0, 7, -1},
        {"zz", 0, 0, -1},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", back, TString::kFromEnd, -1},  // longer in bytes than what is left
        {"\xC3\xA9"
         "AB",
         ic | back, TString::kFromEnd, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Find(TString(c.sought), c.flags, c.start), c.expected)
            << c.sought << " flags " << c.flags << " start " << c.start;

    // A character that does not decode ends a forward search.
    EXPECT_EQ(TString("ab\x80"
                      "cd")
                  .Find(TString("cd")),
              -1);
    EXPECT_EQ(TString("ab\x80"
                      "cd")
                  .Find(TString("b")),
              1);
    // A byte match inside a multi-byte character is no match.
    EXPECT_EQ(TString("\xE2\x82\xAC\x82\xAC").Find(TString("\x82\xAC")), -1);
    EXPECT_EQ(TString().Find(TString("a")), -1);
}

TEST(TString, ReplaceTable) {
    struct Case {
        const char *text, *sought, *replacement;
        int flags, start;
        const char* expected;
    };
    const int all = TString::kAll;
    const Case cases[] = {
        {"100%% of 50%%%%", "%%", "%", all, 0, "100% of 50%%"},
        {"a-b-c", "-", "+", 0, 0, "a+b-c"},
        {"a-b-c", "-", "+", 0, 2, "a-b+c"},
        {"a-b-c", "-", "::", all, 0, "a::b::c"},
        {"a-b-c", "-", "", all, 0, "abc"},
        {"xaxa", "x", "xx", all, 0, "xxaxxa"},  // the replacement is not searched again
        {"aaa", "a", "bb", all | TString::kBackwards, TString::kFromEnd, "bbbbbb"},
        {"One one ONE", "one", "2", all | TString::kIgnoreCase, 0, "2 2 2"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", all, 0, "ete"},
        {"abc", "", "x", all, 0, "abc"},  // empty sought text: nothing to do
        {"abc", "zz", "x", all, 0, "abc"},
        // Ignoring case matches by code point: an over-long sought sequence matches a
        // shorter one in the text, and only the matched bytes are replaced.
        {"a1b", "\xC0\xB1", "x", TString::kIgnoreCase, 0, "axb"},
    };
    for (const Case& c : cases) {
        TString s(c.text);
        s.Replace(TString(c.sought), TString(c.replacement), c.flags, c.start);
        EXPECT_STREQ(s.CStr(), c.expected) << c.text << " / " << c.sought;
        // The stored counts must match the new text.
        EXPECT_EQ(s.Length(), Utf8Length(c.expected)) << c.text;
        EXPECT_EQ(s.ByteLength(), static_cast<int>(std::strlen(c.expected))) << c.text;
    }

    // Sought and replacement may be the string itself or share its buffer.
    TString self("abc");
    self.Replace(self, TString("x"));
    EXPECT_STREQ(self.CStr(), "x");
    TString twice("ab");
    const TString alias(twice);
    twice.Replace(TString("b"), alias, all);
    EXPECT_STREQ(twice.CStr(), "aab");
    EXPECT_STREQ(alias.CStr(), "ab");
}

TEST(TString, InsertAndErase) {
    struct EraseCase {
        int index, count;
        const char* expected;
    };
    const EraseCase erases[] = {
        {-100, 2,
         "c\xC3\xA9"
         "e"},
        {1, 2,
         "a\xC3\xA9"
         "e"},
        {2, -1, "ab"},
        {3, 100, "abc"},
        {-2, 1, "abce"},
        {5, 1,
         "abc\xC3\xA9"
         "e"},
        {0, 0,
         "abc\xC3\xA9"
         "e"},
    };
    for (const EraseCase& c : erases) {
        TString s(
            "abc\xC3\xA9"
            "e");
        s.Erase(c.index, c.count);
        EXPECT_STREQ(s.CStr(), c.expected) << c.index << "," << c.count;
        EXPECT_EQ(s.Length(), Utf8Length(c.expected));
        EXPECT_EQ(s.ByteLength(), static_cast<int>(std::strlen(c.expected)));
    }

    struct InsertCase {
        int index;
        const char* expected;
    };
    const InsertCase inserts[] = {
        {0,
         "<\xC3\xA9>a\xC3\xA9"
         "c"},
        {1,
         "a<\xC3\xA9>\xC3\xA9"
         "c"},
        {2, "a\xC3\xA9<\xC3\xA9>c"},
        {3,
         "a\xC3\xA9"
         "c<\xC3\xA9>"},
        {99,
         "a\xC3\xA9"
         "c<\xC3\xA9>"},
        {-1, "a\xC3\xA9<\xC3\xA9>c"},
    };
    for (const InsertCase& c : inserts) {
        TString s(
            "a\xC3\xA9"
            "c");
        s.Length();
        s.Insert(c.index, TString("<\xC3\xA9>"));
        EXPECT_STREQ(s.CStr(), c.expected) << c.index;
        EXPECT_EQ(s.Length(), Utf8Length(c.expected));
    }

    // An inserted string with no count yet leaves this string's count unknown.
    TString counted("abcd");
    counted.Length();
    counted.Insert(2, TString("xy"));
    EXPECT_EQ(counted.Buffer()->charCount.load(), -1);
    EXPECT_EQ(counted.Length(), 6);

    TString self("ab");
    self.Insert(1, self);
    EXPECT_STREQ(self.CStr(), "aabb");
}

TEST(TString, AppendingAndBuilding) {
    TString s("ab");
    s.Length();
    s += TString("c\xC3\xA9");
    EXPECT_STREQ(s.CStr(), "abc\xC3\xA9");
    EXPECT_EQ(s.Buffer()->capacity, 6u);  // growth is exact
    EXPECT_EQ(s.Length(), 4);
    s.AppendChar(0x1F600);
    s.AppendChar(0xFEFF);
    s.AppendChar(0);
    EXPECT_STREQ(s.CStr(), "abc\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.Buffer()->charCount.load(), 5);  // kept up to date, never recounted
    s += s;
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.ByteLength(), 18);
    s.AppendBytes("xyz", 1);
    EXPECT_EQ(s.CharAt(-1), static_cast<uint32_t>('x'));

    const TString sum = TString("\xC3\xA9") + TString();
    EXPECT_STREQ(sum.CStr(), "\xC3\xA9");
    EXPECT_EQ(sum.Buffer()->capacity, 16u);
    TString appended;
    appended.AppendChar('q');
    EXPECT_STREQ(appended.PlusChar('r').CStr(), "qr");
    EXPECT_STREQ(appended.CStr(), "q");

    TString lower("MiXeD \xC3\x89");
    lower.ToLower();
    EXPECT_STREQ(lower.CStr(), "mixed \xC3\x89");
}

TEST(TString, CompareAndOrder) {
    EXPECT_EQ(TString("abc").Compare(TString("abd")), -1);
    EXPECT_EQ(TString("abd").Compare(TString("abc")), 1);
    EXPECT_GT(TString("\xC3\xA9").Compare(TString("z")), 0);  // bytes compare unsigned
    EXPECT_NE(TString("ABC").Compare(TString("abc")), 0);
    EXPECT_EQ(TString("ABC").Compare(TString("abc"), TString::kIgnoreCase), 0);
    EXPECT_TRUE(TString("abc") == TString("abc"));
    EXPECT_FALSE(TString("abc") == TString("abcd"));
    EXPECT_TRUE(TString("abc") != TString("abd"));
    EXPECT_TRUE(TString("Zed") < TString("apple"));
    EXPECT_EQ(TString::CombineFlags(1, 2, 4, 8, 16), 31);
}

TEST(TString, NumberConversions) {
    const TString s("x=42 y=-7 0x1F 2.5");
    EXPECT_EQ(s.ToInt(2), 42);
    EXPECT_EQ(s.ToInt(7), -7);
    EXPECT_EQ(s.ToInt(), 0);
    EXPECT_EQ(s.ToUnsigned(10, 16), 0x1Fu);
    EXPECT_FLOAT_EQ(s.ToFloat(-3), 2.5f);
    EXPECT_EQ(s.ToInt(100), 0);
    EXPECT_EQ(TString().ToInt(), 0);
    EXPECT_EQ(TString("99999999999").ToInt(), 2147483647);
}

TEST(TString, CharSets) {
    const TString s("key = \xC3\xA9t\xC3\xA9;");
    EXPECT_EQ(s.FindFirstOf(TString("=;")), 4);
    EXPECT_EQ(s.FindFirstOf(TString("=;"), 5), 9);
    EXPECT_EQ(s.FindFirstOf(TString("\xC3\xA9")), 6);
    EXPECT_EQ(s.FindFirstOf(TString("#")), -1);
    EXPECT_EQ(s.FindFirstOf(TString()), -1);
    EXPECT_EQ(s.FindCharSet(TString("key "), 0, true), 4);
    EXPECT_EQ(s.FindCharSet(TString(" ="), 3, true), 6);
    EXPECT_EQ(s.FindCharSet(TString("abc"), 0, true), 0);
}

TEST(TString, CopyOnWrite) {
    const TString original("shared text");
    TString copy(original);
    EXPECT_TRUE(copy.SharesBufferWith(original));
    EXPECT_EQ(original.Buffer()->refCount.load(), 2);
    copy += TString("!");
    EXPECT_STREQ(original.CStr(), "shared text");
    EXPECT_STREQ(copy.CStr(), "shared text!");
    EXPECT_FALSE(copy.SharesBufferWith(original));

    // Every writer detaches first.
    TString a(original), b(original), c(original), d(original), e(original);
    a.Erase(0, 1);
    b.Insert(1, TString("-"));
    c.Replace(TString("text"), TString("t"));
    d.ToLower();
    e.AppendChar('?');
    EXPECT_STREQ(original.CStr(), "shared text");
    EXPECT_EQ(original.Buffer()->refCount.load(), 1);

    // Reserve always gives a private buffer; EnsureCapacity only when too small.
    TString r(original);
    r.EnsureCapacity(4);
    EXPECT_TRUE(r.SharesBufferWith(original));
    r.EnsureCapacity(64);
    EXPECT_FALSE(r.SharesBufferWith(original));
    EXPECT_EQ(r.Buffer()->capacity, 64u);
    TString small;
    small.Reserve(1);
    EXPECT_EQ(small.Buffer()->capacity, 16u);
}

TEST(TString, FormatBeyondTheLocalBuffer) {
    EXPECT_STREQ(TString::Format("%s=%d", "n", 5).CStr(), "n=5");
    // The long path formats the argument list a second time.
    const std::string longText(5000, 'x');
    const TString s = TString::Format("%s|%d|%s", longText.c_str(), 42, "end");
    EXPECT_EQ(s.ByteLength(), 5000 + 7);
    EXPECT_STREQ(s.CStr() + 5000, "|42|end");
    EXPECT_EQ(s.Length(), 5007);
}

// Four threads share one buffer. None of them was started as an engine thread,
// so all read index 0, the index of the buffer's creator: they share its lazy
// counts and its index cache, and must still read right answers race-free.
TEST(TStringThreads, SharedBufferAcrossFourThreads) {
    std::string text;
    std::vector<uint32_t> codes;
    for (int k = 0; k < 64; ++k) {
        text += kMixed;
        codes.insert(codes.end(), kMixedCodes.begin(), kMixedCodes.end());
    }
    const TString shared(text.c_str());
    const int n = static_cast<int>(codes.size());
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                TString mine(shared);  // shares the buffer
                if (mine.Length() != n) ++failures[t];
                // Thread-dependent walks, so the cache is pulled different ways at once.
                for (int i = 0; i < n; i += 1 + t) {
                    const int at = (t % 2) ? n - 1 - i : i;
                    if (mine.CharAt(at) != codes[static_cast<size_t>(at)]) ++failures[t];
                }
                if (mine.Find(TString("d\xC3\xA9"), 0, 100) != 105) ++failures[t];
                if (mine.Mid(-2, -1) != TString("\xF0\x9F\x98\x80"
                                                "e"))
                    ++failures[t];
                // Writers get their own copy; the shared text stays as it was.
                TString changed(shared);
                changed.Replace(TString("b"), TString("B"), TString::kAll);
                changed.AppendChar('0' + static_cast<uint32_t>(t));
                if (changed.CharAt(3) != 'B' || changed.CharAt(-1) != '0' + static_cast<uint32_t>(t)) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_STREQ(shared.CStr(), text.c_str());
    EXPECT_EQ(shared.Buffer()->refCount.load(), 1);
}

}  // namespace
}  // namespace CV50
