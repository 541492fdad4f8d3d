/*
 * Formats one conversion of a printf-style string at a time, choosing the length modifier from the
 * argument's real type instead of the one written in the format. A TFormatSpec cursor walks the
 * format: Next appends the literal text to output and has Parse fill in the spec, kind and
 * argument number. The caller then hands the cursor to a FormatArg overload, which goes through
 * Convert to split the spec and read the value the way the kind asks. FormatArg only returns its
 * piece, so the caller must append it to output before calling Next again, or the text comes out
 * in the wrong order.
 */
#include "engine/foundation/format.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace CV50 {

namespace {

// Parse ends a conversion at the first of these letters after the "%", and unknown characters in
// between become part of it: "%y d" is one conversion with the letter d.
constexpr const char kConversionLetters[] = "cdieEfgGosuxXpn";

// Width and precision beyond this are not meaningful for any engine text and
// would only make a single conversion allocate without bound.
constexpr int kMaxFieldDigitsValue = 100000;

// The character before the letter matters only for the floating letters, where "L" selects
// kLongDouble. The integer letters, p and n all reach the default.
int KindOfLetter(uint32_t letter, uint32_t before) {
    switch (letter) {
        case 's': return TFormatSpec::kText;
        case 'c': return TFormatSpec::kChar;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': return before == 'L' ? TFormatSpec::kLongDouble : TFormatSpec::kDouble;
        default: return TFormatSpec::kInteger;
    }
}

// The parts of a cut-out conversion that are passed on. Length modifiers and
// "*" are dropped: the modifier is chosen from the real argument type, and
// there is no argument for a "*" to take.
struct ConvParts {
    std::string flags;
    int width = -1;
    // -1 means not given and is left out by BuildConversion; 0 is a real precision and is passed
    // on.
    int precision = -1;
    char letter = 's';

    bool LeftAligned() const { return flags.find('-') != std::string::npos; }
};

// Moves i past every digit, even once the value has stopped growing, so the caller lands on what
// follows the number. Testing before multiplying keeps the value at 999999 or less, well inside an
// int: "1234567" stops at 123456 and returns 100000.
int ReadNumber(const char* s, size_t& i) {
    int value = 0;
    while (s[i] >= '0' && s[i] <= '9') {
        if (value < kMaxFieldDigitsValue) value = value * 10 + (s[i] - '0');
        ++i;
    }
    return value < kMaxFieldDigitsValue ? value : kMaxFieldDigitsValue;
}

// Takes the last character as the letter and ignores whatever it does not recognise before it.
// "%-08.3lf" gives flags "-0", width 8, precision 3 and letter f; the "l" is dropped.
ConvParts SplitSpec(const TString& spec) {
    ConvParts p;
    const char* s = spec.CStr();
    size_t n = std::strlen(s);
    if (n < 2) return p;
    p.letter = s[n - 1];
    size_t i = 1;
    while (i < n - 1 && std::strchr("-+ #0", s[i]) != nullptr) {
        // Each flag is stored once, so FormatInteger can remove "#" with a single erase.
        if (p.flags.find(s[i]) == std::string::npos) p.flags += s[i];
        ++i;
    }
    if (s[i] == '*') {
        ++i;
    } else if (s[i] >= '0' && s[i] <= '9') {
        p.width = ReadNumber(s, i);
    }
    // A dot without digits reads as precision 0, as in C: "%.f" prints no decimals.
    if (s[i] == '.') {
        ++i;
        if (s[i] == '*')
            ++i;  // the precision came from an argument we do not have: none
        else
            p.precision = ReadNumber(s, i);
    }
    return p;
}

// The modifier must match the type of the value the caller passes to TString::Format. Flags "-",
// width 8, precision 3, modifier "ll" and letter d give "%-8.3lld".
std::string BuildConversion(const ConvParts& p, const char* flags, int precision, const char* modifier, char letter) {
    std::string out = "%";
    out += flags;
    if (p.width >= 0) out += std::to_string(p.width);
    if (precision >= 0) {
        out += '.';
        out += std::to_string(precision);
    }
    out += modifier;
    out += letter;
    return out;
}

// An integer argument's value and the width of its real type.
struct IntValue {
    uint64_t bits = 0;
    bool wide = false;  // 64-bit type (long, pointers); otherwise 32-bit
};

TString FormatInteger(const ConvParts& p, IntValue v) {
    switch (p.letter) {
        // Gives empty text and, unlike C's %n, stores nothing through the argument.
        case 'n': return TString();
        case 'd':
        case 'i': {
            // "#" has no meaning for decimal conversions; the C library leaves it undefined.
            std::string flags = p.flags;
            if (size_t hash = flags.find('#'); hash != std::string::npos) flags.erase(hash, 1);
            std::string conv = BuildConversion(p, flags.c_str(), p.precision, v.wide ? "ll" : "", p.letter);
            if (v.wide) return TString::Format(conv.c_str(), static_cast<long long>(v.bits));
            // Going back through 32 bits recovers the sign: 0xFFFFFFFF prints as -1.
            return TString::Format(conv.c_str(), static_cast<int>(static_cast<uint32_t>(v.bits)));
        }
        case 'p': {
            // A pointer in full: all hexadecimal digits of the value's width.
            int digits = v.wide ? 16 : 8;
            int precision = p.precision > digits ? p.precision : digits;
            // Zero padding comes from the precision, so only "-" is kept from the flags. A 64-bit
            // 0x1234 prints as 0000000000001234. "ll" fits both widths because the value is
            // widened first.
            std::string conv = BuildConversion(p, p.LeftAligned() ? "-" : "", precision, "ll", 'X');
            unsigned long long value = v.wide ? v.bits : static_cast<uint32_t>(v.bits);
            return TString::Format(conv.c_str(), value);
        }
        default: {  // o u x X
            std::string flags = p.flags;
            // "#" stays for o, x and X, where it is defined: "%#x" of 255 gives 0xff.
            if (size_t hash = flags.find('#'); p.letter == 'u' && hash != std::string::npos) flags.erase(hash, 1);
            std::string conv = BuildConversion(p, flags.c_str(), p.precision, v.wide ? "ll" : "", p.letter);
            if (v.wide) return TString::Format(conv.c_str(), static_cast<unsigned long long>(v.bits));
            return TString::Format(conv.c_str(), static_cast<unsigned>(v.bits));
        }
    }
}

TString FormatFloating(const ConvParts& p, double value) {
    // No modifier even for "%Lf": the value is a double here, and "L" would make the call read a
    // long double.
    std::string conv = BuildConversion(p, p.flags.c_str(), p.precision, "", p.letter);
    return TString::Format(conv.c_str(), value);
}

// Width and precision of a text conversion, counted in characters so that a
// multi-byte character is never cut.
TString PadText(TString text, const ConvParts& p, bool usePrecision) {
    if (usePrecision && p.precision >= 0 && text.Length() > p.precision) text = text.Mid(0, p.precision);
    int length = text.Length();
    // Also covers a missing width, which is -1. "%5s" of "abc" gets two spaces in front, "%-5s"
    // two behind.
    if (p.width <= length) return text;
    TString pad(std::string(static_cast<size_t>(p.width - length), ' ').c_str());
    return p.LeftAligned() ? text + pad : pad + text;
}

// Each caller supplies four ways to read its value, and only the one selected by the kind runs.
// Precision shortens text but is ignored for a single character.
template <typename CharF, typename IntF, typename DoubleF, typename TextF>
TString Convert(const TFormatSpec& cursor, CharF asChar, IntF asInt, DoubleF asDouble, TextF asText) {
    ConvParts p = SplitSpec(cursor.spec);
    switch (cursor.kind) {
        case TFormatSpec::kChar: return PadText(TString::FromChar(asChar()), p, false);
        case TFormatSpec::kInteger: return FormatInteger(p, asInt());
        case TFormatSpec::kDouble:
        case TFormatSpec::kLongDouble: return FormatFloating(p, asDouble());
        default: return PadText(asText(), p, true);
    }
}

IntValue NarrowInt(uint32_t bits) { return IntValue{bits, false}; }
IntValue WideInt(uint64_t bits) { return IntValue{bits, true}; }

// A narrow value keeps only its low 32 bits, so an int of -1 under "%x" gives ffffffff, not
// sixteen digits.
TString FormatSigned(TFormatSpec& c, long long v, bool wide) {
    return Convert(
        c, [&] { return static_cast<uint32_t>(v); },
        [&] { return wide ? WideInt(static_cast<uint64_t>(v)) : NarrowInt(static_cast<uint32_t>(v)); },
        [&] { return static_cast<double>(v); }, [&] { return TString::Format("%lld", v); });
}

TString FormatUnsigned(TFormatSpec& c, unsigned long long v, bool wide) {
    return Convert(
        c, [&] { return static_cast<uint32_t>(v); },
        [&] { return wide ? WideInt(v) : NarrowInt(static_cast<uint32_t>(v)); }, [&] { return static_cast<double>(v); },
        [&] { return TString::Format("%llu", v); });
}

// An integer letter prints the address, whereas FormatTextArg converts the text to a number. The
// readers that look at the characters test for null first.
TString FormatCString(TFormatSpec& c, const char* v) {
    return Convert(
        c, [&] { return v != nullptr ? Utf8Decode(v) : 0u; }, [&] { return WideInt(reinterpret_cast<uintptr_t>(v)); },
        // Read as a number for either floating kind: the pointer's value would
        // mean nothing to a reader.
        [&] { return v != nullptr ? std::strtod(v, nullptr) : 0.0; },
        [&] { return v != nullptr ? TString(v) : TString("(null)"); });
}

}  // namespace

bool TFormatSpec::Parse(const TString& format, int start) {
    int at = start;
    for (;;) {
        at = format.FindChar('%', 0, at);
        if (at < 0) return false;
        if (format.CharAt(at + 1) != '%') break;
        at += 2;
    }
    // Set even when no letter follows and Parse fails, so position alone does not prove that a
    // conversion was found.
    position = at;
    uint32_t digit = format.CharAt(at + 1);
    // Tested before the letter search, so "%1%d" is argument 1 followed by a literal d.
    if (AsciiIsDigit(digit) && format.CharAt(at + 2) == '%') {
        end = at + 2;
        argNumber = static_cast<int>(digit - '0');
        spec = "%s";
        kind = kText;
        return true;
    }
    argNumber = -1;
    int letter = format.FindFirstOf(TString(kConversionLetters), at);
    if (letter < 0) return false;
    end = letter;
    spec = format.Mid(at, letter - at + 1);
    kind = KindOfLetter(format.CharAt(letter), format.CharAt(letter - 1));
    return true;
}

// For "a%%b%d" the first call appends "a%b", leaves end at 5 and moves position to 6. Stop at the
// first false: another call would append the tail again.
bool TFormatSpec::Next(const TString& format) {
    int from = position;
    if (Parse(format, from)) {
        if (position > from) {
            TString literal = format.Mid(from, position - from);
            literal.Replace("%%", "%", TString::kAll);
            output += literal;
        }
        // "%N%" does not advance nextArg: in "%d %2% %d" the last conversion also takes argument
        // 2.
        if (argNumber == -1) argNumber = nextArg++;
        position = end + 1;
        return true;
    }
    // Counted from end, which a failed Parse leaves alone, so a lone "%" without a letter stays in
    // the text.
    TString rest = format.Mid(end + 1);
    if (rest.NotEmpty()) {
        rest.Replace("%%", "%", TString::kAll);
        output += rest;
    }
    return false;
}

TString FormatIntArg(TFormatSpec& c, int value) { return FormatSigned(c, value, false); }

TString FormatTextArg(TFormatSpec& c, const TString& value) {
    return Convert(
        c, [&] { return value.CharAt(0); }, [&] { return NarrowInt(static_cast<uint32_t>(value.ToInt())); },
        [&] { return static_cast<double>(value.ToFloat()); }, [&] { return value; });
}

TString FormatCStrArg(TFormatSpec& c, const char* value) { return FormatCString(c, value); }

TString FormatPointerArg(TFormatSpec& c, const void* value) {
    uintptr_t bits = reinterpret_cast<uintptr_t>(value);
    return Convert(
        c, [] { return static_cast<uint32_t>('#'); }, [&] { return WideInt(bits); },
        [&] { return static_cast<double>(bits); },
        [&] {
            return value != nullptr ? TString::Format("[%llx]", static_cast<unsigned long long>(bits))
                                    : TString("[null]");
        });
}

TString FormatArg(TFormatSpec& c, int value) { return FormatIntArg(c, value); }
TString FormatArg(TFormatSpec& c, unsigned value) { return FormatUnsigned(c, value, false); }
// long is 64 bits on 64-bit Linux but 32 bits on Windows, so its size decides.
TString FormatArg(TFormatSpec& c, long value) { return FormatSigned(c, value, sizeof(long) > 4); }
TString FormatArg(TFormatSpec& c, unsigned long value) { return FormatUnsigned(c, value, sizeof(long) > 4); }
TString FormatArg(TFormatSpec& c, long long value) { return FormatSigned(c, value, true); }
TString FormatArg(TFormatSpec& c, unsigned long long value) { return FormatUnsigned(c, value, true); }

TString FormatArg(TFormatSpec& c, bool value) {
    return Convert(
        c, [&] { return static_cast<uint32_t>(value ? 'T' : 'F'); }, [&] { return NarrowInt(value ? 1 : 0); },
        [&] { return value ? 1.0 : 0.0; }, [&] { return TString(value ? "[true]" : "[false]"); });
}

TString FormatArg(TFormatSpec& c, double value) {
    // 1114111 is the highest Unicode code point; NaN fails both comparisons and gives 0.
    return Convert(
        c, [&] { return value >= 0.0 && value <= 1114111.0 ? static_cast<uint32_t>(value) : 0u; },
        [&] {
            // Out of range (or NaN) has no integer value; 0 rather than undefined.
            bool inRange = value > -9.2e18 && value < 9.2e18;
            return WideInt(inRange ? static_cast<uint64_t>(static_cast<long long>(value)) : 0);
        },
        [&] { return value; }, [&] { return TString::Format("%g", value); });
}

TString FormatArg(TFormatSpec& c, const TString& value) { return FormatTextArg(c, value); }
TString FormatArg(TFormatSpec& c, const char* value) { return FormatCStrArg(c, value); }
// Without this overload a char* would match the T* template exactly and print as an address.
TString FormatArg(TFormatSpec& c, char* value) { return FormatCString(c, value); }
TString FormatArg(TFormatSpec& c, const void* value) { return FormatPointerArg(c, value); }

TString FormatPlain(const TString& format) {
    TString out = format;
    out.Replace("%%", "%", TString::kAll);
    return out;
}

}  // namespace CV50
