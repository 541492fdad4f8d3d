// The typed attribute readers of XmlNode.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/log.h"
#include "framework/core/easing.h"
#include "framework/core/utf8.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TColor32;
using CV50::TString;

namespace {

// The C library's conversions as they behave in the "C" locale, without
// depending on the process locale and without undefined overflow.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Sign and magnitude of the leading decimal digits; the magnitude saturates.
const char* LeadingDigits(const char* p, bool& negative, uint64_t& magnitude, bool& overflow) {
    while (IsCSpace(*p)) ++p;
    negative = false;
    // Takes at most one sign. In "-+5" the digits loop then stops at the "+" and the magnitude is
    // 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    magnitude = 0;
    overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Above this limit another digit might not fit in 64 bits. The magnitude then stays put
        // while the remaining digits are still stepped over.
        if (magnitude > (UINT64_MAX - 9) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + uint64_t(*p - '0');
        }
    }
    return p;
}

// Stops at the first byte that is no digit, so "12.7" gives 12, and text without digits gives 0.
// Out of range saturates: "2147483648" gives 2147483647, while "-2147483648" still fits, hence the
// + 1 on the negative side.
int32_t ToInt(const char* text) {
    bool negative, overflow;
    uint64_t m;
    LeadingDigits(text, negative, m, overflow);
    if (negative) return m > uint64_t(INT32_MAX) + 1 || overflow ? INT32_MIN : static_cast<int32_t>(-int64_t(m));
    return m > uint64_t(INT32_MAX) || overflow ? INT32_MAX : static_cast<int32_t>(m);
}

// strtoul with a 32-bit unsigned long: out of range saturates, a minus wraps.
uint32_t ToUnsigned(const char* text) {
    bool negative, overflow;
    uint64_t m;
    LeadingDigits(text, negative, m, overflow);
    // Tested before the sign is applied, so "-4294967296" also gives 4294967295.
    if (overflow || m > UINT32_MAX) return UINT32_MAX;
    uint32_t v = static_cast<uint32_t>(m);
    // "-1" gives 4294967295.
    return negative ? 0u - v : v;
}

// The leading number of the text as the C library reads it (blanks and one
// "+" skipped); false when the text starts with no number.
bool LeadingNumber(const char* text, double& value) {
    while (IsCSpace(*text)) ++text;
    // std::from_chars takes a minus but no plus, so the plus is stepped over here. It stays when a
    // second sign follows, so that "+-5" is no number instead of -5.
    if (*text == '+' && text[1] != '-' && text[1] != '+') ++text;
    value = 0;
    auto result = std::from_chars(text, text + std::strlen(text), value);
    // std::from_chars leaves value untouched when the result is out of range, so "1e400" would
    // pass as 0. Infinity makes NumberText refuse it.
    if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
    return result.ptr != text;
}

// Only called on text NumberText accepted: its number fits a float.
float ToFloat(const char* text) {
    double value = 0;
    // Text such as "abc" passes NumberText and ends here as 0.
    if (!LeadingNumber(text, value)) return 0;
    return static_cast<float>(value);
}

}  // namespace

// The attribute's text, or null when it is missing or when it reads as a
// number no float holds ("nan", "inf", "-inf", "1e39"): such a value is
// refused with one warning and the reader keeps its default, as for a missing
// attribute, so nothing downstream ever sees it.
const char* XmlNode::NumberText(const char* name) const {
    const char* v = GetAttribute(name);
    double value = 0;
    // Text that starts with no number is handed back as it is. The integer and float readers turn
    // it into 0 and report it as present; they do not use the default.
    if (!v || !LeadingNumber(v, value)) return v;
    // The limit is that of float, not double: 1e39 is finite in the double but beyond the largest
    // float, about 3.4e38.
    if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) return v;
    DebugLog(FormatArgs("Warning: cannot parse number %s=%s in <%s>", name, v, name_));
    return nullptr;
}

// --- readers ---

bool XmlNode::ReadBool(const char* name, bool& out, bool fallback) const {
    // Reads the text directly, without NumberText, so nothing is refused. The value goes through
    // ToInt: "2" is true, but "true" has no digits, reads 0 and gives false.
    const char* v = GetAttribute(name);
    out = v ? ToInt(v) != 0 : fallback;
    return v != nullptr;
}

bool XmlNode::GetBool(const char* name, bool fallback) const {
    bool out;
    // ReadBool writes out whether or not the attribute is there, so it needs no initial value.
    ReadBool(name, out, fallback);
    return out;
}

bool XmlNode::ReadBoolNegated(const char* name, bool& out, bool fallback) const {
    const char* v = GetAttribute(name);
    // Text without digits reads 0 and so gives true.
    out = v ? ToInt(v) == 0 : fallback;
    return v != nullptr;
}

bool XmlNode::GetBoolNegated(const char* name, bool fallback) const {
    bool out;
    ReadBoolNegated(name, out, fallback);
    return out;
}

bool XmlNode::ReadInt(const char* name, int32_t& out, int32_t fallback) const {
    // NumberText checks the whole number, but ToInt takes just the leading digits: "1e3" passes as
    // 1000 and reads 1.
    const char* v = NumberText(name);
    out = v ? ToInt(v) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadUInt(const char* name, uint32_t& out, uint32_t fallback) const {
    const char* v = NumberText(name);
    out = v ? ToUnsigned(v) : fallback;
    return v != nullptr;
}

// A byte attribute's value: above 255 (a minus wraps there too) reads 255.
static uint8_t ClampedByte(uint32_t value) { return static_cast<uint8_t>(value > 255u ? 255u : value); }

bool XmlNode::ReadUInt8(const char* name, uint8_t& out, uint8_t fallback) const {
    const char* v = NumberText(name);
    out = v ? ClampedByte(ToUnsigned(v)) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadInt16(const char* name, int16_t& out, int16_t fallback) const {
    const char* v = NumberText(name);
    // Keeps the low 16 bits instead of clamping as ReadUInt8 does: "40000" gives -25536.
    out = v ? static_cast<int16_t>(static_cast<uint16_t>(ToInt(v))) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadFloat(const char* name, float& out, float fallback) const {
    const char* v = NumberText(name);
    out = v ? ToFloat(v) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadPercent(const char* name, float& out, float fallback) const {
    const char* v = NumberText(name);
    // The default is in percent too, so a fallback of 100 gives 1.0.
    out = (v ? ToFloat(v) : fallback) * 0.01f;
    return v != nullptr;
}

bool XmlNode::ReadDegrees(const char* name, float& out, float fallback) const {
    const char* v = NumberText(name);
    out = (v ? ToFloat(v) : fallback) * CV50::kDegToRad;
    return v != nullptr;
}

bool XmlNode::ReadMilliseconds(const char* name, int32_t& out, int32_t fallback) const {
    const char* v = NumberText(name);
    if (!v) {
        out = fallback;
        return false;
    }
    // The float reading times 1000 in double, truncated: "0.29" reads 289.
    double ms = std::trunc(static_cast<double>(ToFloat(v)) * 1000.0);
    if (std::isnan(ms)) ms = 0;
    // Casting a double that does not fit an int32_t is undefined, so the ends are clamped first:
    // "3000000" seconds would be 3000000000 ms and gives 2147483647.
    out = ms <= INT32_MIN ? INT32_MIN : ms >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
    return true;
}

bool XmlNode::ReadUnitByte(const char* name, float& out, uint8_t fallback) const {
    const char* v = NumberText(name);
    uint8_t byte = v ? ClampedByte(ToUnsigned(v)) : fallback;
    out = static_cast<float>(byte) / 255.0f;
    return v != nullptr;
}

bool XmlNode::ReadDirection(const char* name, float& out, float fallback) const {
    const char* v = GetAttribute(name);
    if (!v) {
        out = fallback;
        return false;
    }
    // Quarter turns starting from "up" at 0. The comparison is exact, so "Right" falls through to
    // 0 like any unknown text, and the result is still true.
    out = std::strcmp(v, "right") == 0  ? CV50::kHalfPi
          : std::strcmp(v, "down") == 0 ? CV50::kPi
          : std::strcmp(v, "left") == 0 ? 3.0f * CV50::kHalfPi
                                        : 0.0f;
    return true;
}

bool XmlNode::ReadEasing(const char* name, EasingFunction& out, EasingFunction fallback) const {
    const char* v = GetAttribute(name);
    if (!v) {
        out = fallback;
        return false;
    }
    out = std::strcmp(v, "linear") == 0 ? &EaseLinear
          : std::strcmp(v, "in") == 0   ? &EaseIn
          : std::strcmp(v, "out") == 0  ? &EaseOut
                                        : &EaseInOut;
    return true;
}

bool XmlNode::ReadWideString(const char* name, std::u16string& out) const {
    // Cleared first, so a missing attribute does not leave the caller's old text behind.
    out.clear();
    const char* p = GetAttribute(name);
    if (!p) return false;
    while (*p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            // Takes the address of p, and the loop counts on the call to move it past the
            // character. A result of 0 adds nothing.
            uint32_t c = DecodeUtf8Char(&p);
            if (c != 0) AppendUtf16(out, c);
            continue;
        }
        if (*p != '&') {
            out.push_back(static_cast<char16_t>(*p++));
            continue;
        }
        // Only the leading letters of an entity are looked at; the rest up to ";" is skipped.
        ++p;
        uint32_t code = 0;
        if (*p == '#') {
            ++p;
            // Stops growing once past 0x10FFFF, so a long run of digits cannot overflow 32 bits.
            // Decimal only: "&#65;" gives 65, while "&#x41;" stops at the x with code 0 and adds
            // nothing.
            for (; *p >= '0' && *p <= '9'; ++p) code = code > 0x10FFFF ? code : code * 10 + uint32_t(*p - '0');
        } else if (*p == 'a') {
            // The second letter separates "&amp;" from "&apos;".
            if (p[1] == 'm' || p[1] == 'M') code = '&';
            if (p[1] == 'p' || p[1] == 'P') code = '\'';
        } else if (*p == 'g') {
            code = '>';
        } else if (*p == 'l') {
            code = '<';
        } else if (*p == 'q') {
            code = '"';
        }
        if (code != 0) AppendUtf16(out, code);
        while (*p && *p != ';') ++p;
        // Without a ";" the skip above runs to the end of the text, so "a & b" gives just "a ".
        if (*p == ';') ++p;
    }
    return true;
}

bool XmlNode::ReadString(const char* name, TString& out) const {
    const char* v = GetAttribute(name);
    // An attribute that is present but empty differs from a missing one by the return value alone.
    out = v ? TString(v) : TString();
    return v != nullptr;
}

bool XmlNode::ReadValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    const char* v = GetAttribute(name);
    // The default goes through the same parser as the attribute, so it must be written in the same
    // notation.
    out.Parse(v ? v : fallback);
    return v != nullptr;
}

bool XmlNode::ReadStringValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    return ReadValue(name, out, fallback);
}

namespace {

// Operations whose operand is a bare factor and carries no unit; converting it from percent or
// degrees would change its meaning.
bool MultipliesOrDivides(ModifierOp op) {
    return op == ModifierOp::kMultiply || op == ModifierOp::kMultiplyNegated || op == ModifierOp::kDivide ||
           op == ModifierOp::kDivideNegated;
}

void ScaleOperand(ValueModifier<float>& m, float scale) {
    // With a scale of 0.01 an operand of 50 becomes 0.5, while a factor of 2 stays 2. The modifier
    // must be parsed before this call, since the operation decides the case.
    if (!MultipliesOrDivides(m.GetOperation())) m.SetOperand(m.GetValue() * scale);
}

}  // namespace

bool XmlNode::ReadPercentValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    bool present = ReadValue(name, out, fallback);
    // Runs for the default text as well, so callers write the fallback in percent.
    ScaleOperand(out, 0.01f);
    return present;
}

bool XmlNode::ReadPercentValue2(const char* name, ValueModifier<float>& out, const char* fallback) const {
    return ReadPercentValue(name, out, fallback);
}

bool XmlNode::ReadDegreesValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    bool present = ReadValue(name, out, fallback);
    // The factor is about 0.0174533, so an operand of 90 becomes about 1.5708.
    ScaleOperand(out, static_cast<float>(2.0 * 3.14159265358979323846 / 360.0));
    return present;
}

void XmlNode::ReadColorChannels(TColor32& out, TColor32 fallback) const {
    // Alpha comes first, so index 0 is alpha and 1 to 3 are the colours, while TColor32 is given
    // alpha last.
    static const char* const kChannels[4] = {"alpha", "red", "green", "blue"};
    uint32_t c[4];
    bool present[4];
    // ReadUInt writes 0 for a missing channel, so c is filled before it is used. A channel whose
    // number is refused counts as missing.
    for (int i = 0; i < 4; ++i) present[i] = ReadUInt(kChannels[i], c[i], 0);
    // Alpha alone is enough to replace the fallback, with the missing colours at 0: alpha="128"
    // gives (0, 0, 0, 128), and red="255" alone gives (255, 0, 0, 255).
    if (present[0]) {
        out = TColor32(ClampedByte(c[1]), ClampedByte(c[2]), ClampedByte(c[3]), ClampedByte(c[0]));
    } else if (present[1] || present[2] || present[3]) {
        out = TColor32(ClampedByte(c[1]), ClampedByte(c[2]), ClampedByte(c[3]), 255);
    } else {
        out = fallback;
    }
}

}  // namespace orvel
