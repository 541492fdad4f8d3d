// The typed attribute readers of XmlNode, value modifiers and their helpers.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/log.h"
#include "framework/core/colournames.h"
#include "framework/core/valuemodifier.h"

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
    // Takes one sign at most; after "+-" the digit loop stops at once and the magnitude stays 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    magnitude = 0;
    overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Up to this limit, ten times the magnitude plus a digit of 9 still fits in 64 bits. Past
        // it the digits are still consumed but no longer counted, and the caller saturates on the
        // flag.
        if (magnitude > (UINT64_MAX - 9) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + uint64_t(*p - '0');
        }
    }
    return p;
}

// Reads a leading number and ignores what follows: "12px" gives 12, and text without digits gives
// 0. Values outside 32 bits saturate.
int32_t ToInt(const char* text) {
    bool negative, overflow;
    uint64_t m;
    LeadingDigits(text, negative, m, overflow);
    // The negative side reaches one further than the positive: a magnitude of 2147483648 is still
    // exact here. Negating in 64 bits avoids overflow for it.
    if (negative) return m > uint64_t(INT32_MAX) + 1 || overflow ? INT32_MIN : static_cast<int32_t>(-int64_t(m));
    return m > uint64_t(INT32_MAX) || overflow ? INT32_MAX : static_cast<int32_t>(m);
}

// strtoul with a 32-bit unsigned long: out of range saturates, a minus wraps.
uint32_t ToUnsigned(const char* text) {
    bool negative, overflow;
    uint64_t m;
    LeadingDigits(text, negative, m, overflow);
    // Range is tested before the sign, so "-5000000000" gives UINT32_MAX, while "-1" passes and
    // wraps to 4294967295 below.
    if (overflow || m > UINT32_MAX) return UINT32_MAX;
    uint32_t v = static_cast<uint32_t>(m);
    return negative ? 0u - v : v;
}

// Accepts a number followed by other text, so "1.5px" reads 1.5; text that does not start with a
// number gives 0.
float ToFloat(const char* text) {
    while (IsCSpace(*text)) ++text;
    // from_chars refuses a leading "+", so it is skipped here. With a second sign after it the
    // plus stays, which makes "+-5" fail and read 0 instead of -5.
    if (*text == '+' && text[1] != '-' && text[1] != '+') ++text;
    double value = 0;
    auto result = std::from_chars(text, text + std::strlen(text), value);
    if (result.ec != std::errc()) return 0;
    // Past the float's range the text reads as an infinity, as strtof gives
    // it: a plain cast of such a double is undefined.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        const float infinity = std::numeric_limits<float>::infinity();
        return value > 0 ? infinity : -infinity;
    }
    return static_cast<float>(value);
}

// Unlike ToInt and ToFloat, which stop at the first character they cannot use, this refuses the
// whole text: "5 " fails here but reads 5 there.
template <typename T>
bool ConvertWhole(const char* begin, const char* end, T& out) {
    if (begin == end) return false;
    auto result = std::from_chars(begin, end, out);
    if (result.ec != std::errc() || result.ptr != end) return false;
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(out);
    return true;
}

// Turns elapsed time into a fraction: 250 at a rate of 0.001 gives 0.25. The result is not capped
// at 1; the easing functions get it as it is.
float Progress(uint32_t elapsed, float rate) {
    // Tested before the rate, since 0 times an infinite rate would be NaN. At the start progress
    // is 0 whatever the rate; after it a non-finite rate counts as finished.
    if (elapsed == 0) return 0.0f;
    if (!std::isfinite(rate)) return 1.0f;
    return static_cast<float>(elapsed) * rate;
}

}  // namespace

// --- value modifiers ---

template <typename T>
bool ValueModifier<T>::Parse(const char* text) {
    // Clearing both members first means that an absent, empty or bad text leaves no trace of an
    // earlier parse.
    op_ = ModifierOp::kNone;
    operand_ = T();
    if (!text || !*text) return true;
    const char* p = text;
    // The prefix: an operator, optionally negated by a "-" after it.
    auto negatedBy = [&p](ModifierOp plain, ModifierOp negated) {
        if (*p != '-') return plain;
        ++p;
        return negated;
    };
    // The sign consumed as part of the operator is not part of the number. "*-2" becomes
    // kMultiplyNegated with operand 2, and "+-2" becomes kAdd with operand -2, since a plus does
    // not look for a negating "-".
    ModifierOp op;
    if (*p == '+') {
        op = ModifierOp::kAdd;
        ++p;
    } else if (*p == '-') {
        op = ModifierOp::kSubtract;
        ++p;
    } else if (*p == '*') {
        ++p;
        op = negatedBy(ModifierOp::kMultiply, ModifierOp::kMultiplyNegated);
    } else if (*p == '/') {
        ++p;
        op = negatedBy(ModifierOp::kDivide, ModifierOp::kDivideNegated);
    } else if (*p == '=') {
        ++p;
        op = negatedBy(ModifierOp::kSet, ModifierOp::kSetNegated);
    } else {
        op = ModifierOp::kSet;
    }
    T operand;
    if (!ConvertWhole(p, p + std::strlen(p), operand)) {
        DebugLog(FormatArgs("Warning: value modifier is not a number: %s", text));
        return false;
    }
    op_ = op;
    operand_ = operand;
    return true;
}

// One operation for the float and the integer forms. Integers compute in 64
// bits, where only a product of two large values can overflow: it saturates.
inline float Multiply(float x, float v) { return x * v; }
inline int64_t Multiply(int64_t x, int64_t v) {
    int64_t r = 0;
    // Reached only when the product leaves 64 bits; the sign of the true product picks the limit.
    if (__builtin_mul_overflow(x, v, &r)) return (x < 0) != (v < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

// Negated forms flip the operand, not the value: 10 with "/-2" is 10 / -2 = -5. The zero test
// comes before the division in both divide cases, as an integer division by 0 is undefined.
template <typename U>
U ApplyModifierOp(ModifierOp op, U x, U v) {
    switch (op) {
        case ModifierOp::kNone: return x;
        case ModifierOp::kSet: return v;
        case ModifierOp::kSetNegated: return -v;
        case ModifierOp::kAdd: return x + v;
        case ModifierOp::kSubtract: return x - v;
        case ModifierOp::kMultiply: return Multiply(x, v);
        case ModifierOp::kMultiplyNegated: return Multiply(x, -v);
        case ModifierOp::kDivide: return v == 0 ? x : x / v;
        case ModifierOp::kDivideNegated: return v == 0 ? x : x / -v;
    }
    return x;
}

template <typename T>
int64_t ValueModifier<T>::ApplyWide(int64_t x) const {
    if constexpr (std::is_floating_point_v<T>) {
        float r = Apply(static_cast<float>(x));
        // Infinities go to the matching 64-bit limit, and NaN, which fails each comparison, gives
        // 0. A plain cast of such a float would be undefined.
        if (!(r > -9.2e18f && r < 9.2e18f)) return r > 0 ? INT64_MAX : r < 0 ? INT64_MIN : 0;
        return static_cast<int64_t>(r);
    }
    return ApplyModifierOp<int64_t>(op_, x, static_cast<int64_t>(operand_));
}

template <typename T>
T ValueModifier<T>::Apply(T x) const {
    if constexpr (std::is_floating_point_v<T>) {
        return ApplyModifierOp<float>(op_, x, static_cast<float>(operand_));
    } else {
        // Computes wide, then narrows: an int32_t 2000000000 with "*2" is 4000000000 in 64 bits
        // and clamps to 2147483647.
        int64_t r = ApplyWide(static_cast<int64_t>(x));
        if (r < int64_t(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        if (r > int64_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

template <typename T>
const ValueModifier<T>& ValueModifier<T>::Default() {
    // One shared object per T, built on the first call; callers get a reference that stays valid
    // until the program's statics are destroyed.
    static const ValueModifier none("");
    return none;
}

template class ValueModifier<float>;
template class ValueModifier<int32_t>;
template class ValueModifier<uint32_t>;

// --- easing, lists, text ---

float EaseLinear(uint32_t elapsed, float rate) { return Progress(elapsed, rate); }

// Slow start: half the time covers a quarter of the way. Past 1 the square keeps growing, so a
// caller that needs an end value must cap it.
float EaseIn(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    return t * t;
}

float EaseOut(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    // Past the end the parabola would turn back down: t = 1.5 would give 0.75. Returning t keeps
    // the result at 1 or more, so a caller can still see that the time is up.
    if (t >= 1.0f) return t;
    float u = 1.0f - t;
    return 1.0f - u * u;
}

// Two parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875. From 1 on, t is
// returned unchanged, as in EaseOut.
float EaseInOut(uint32_t elapsed, float rate) {
    float t = Progress(elapsed, rate);
    if (t >= 1.0f) return t;
    if (t < 0.5f) return 2.0f * t * t;
    float u = 1.0f - t;
    return 1.0f - 2.0f * u * u;
}

// ORs together what the callback returns for each piece between bars. Pieces are neither trimmed
// nor dropped when empty: "a||b" and "a|" both pass an empty view, so the callback must cope with
// one. Only an empty list makes no call.
uint32_t SplitFlagList(std::string_view text, const std::function<uint32_t(std::string_view)>& flag) {
    if (text.empty()) return 0;
    uint32_t bits = 0;
    for (;;) {
        size_t bar = text.find('|');
        bits |= flag(text.substr(0, bar));
        if (bar == std::string_view::npos) return bits;
        text.remove_prefix(bar + 1);
    }
}

// Moves *text on by at least one byte except at the terminator, so a loop that runs until the zero
// byte ends even on malformed input.
uint32_t DecodeUtf8Char(const char** text) {
    const auto* p = reinterpret_cast<const unsigned char*>(*text);
    if (*p == 0) return 0;  // the terminator: stay on it
    uint32_t lead = *p++;
    if (lead < 0x80) {
        *text = reinterpret_cast<const char*>(p);
        return lead;
    }
    if (lead < 0xC0 || lead >= 0xF8) {
        *text = reinterpret_cast<const char*>(p);
        return 0xFFFD;
    }
    // The value bits below the lead byte's highest zero bit, then 6 bits per continuation byte.
    int follow = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 following bytes. Bytes C3 A9 give 3 from the
    // lead, then 3 * 64 + 0x29 = 0xE9.
    uint32_t code = lead & (0x3Fu >> follow);
    // A sequence cut short keeps the bits it has; the zero terminator is never a continuation.
    for (; follow > 0 && (*p & 0xC0) == 0x80; --follow) code = (code << 6) | (*p++ & 0x3F);
    *text = reinterpret_cast<const char*>(p);
    return code;
}

void AppendUtf16(std::u16string& out, uint32_t c) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c > 0xFFFF) {
        // The 20 bits left after the subtraction split into two halves of 10. U+1F600 leaves
        // 0xF600, which becomes D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// --- readers ---

bool XmlNode::ReadBool(const char* name, bool& out, bool fallback) const {
    // The pattern of the readers below: out is written whether or not the attribute exists, and
    // the return value says only that it exists, not that its text was well formed. Here the text
    // counts as a number, so "2" is true and a word without leading digits is false.
    const char* v = GetAttribute(name);
    out = v ? ToInt(v) != 0 : fallback;
    return v != nullptr;
}

bool XmlNode::GetBool(const char* name, bool fallback) const {
    // Needs no initial value, because ReadBool writes it on both paths.
    bool out;
    ReadBool(name, out, fallback);
    return out;
}

// Only the attribute is inverted. The fallback is already in the sense of the result: a fallback
// of true gives true, just as "0" does.
bool XmlNode::ReadBoolNegated(const char* name, bool& out, bool fallback) const {
    const char* v = GetAttribute(name);
    out = v ? ToInt(v) == 0 : fallback;
    return v != nullptr;
}

bool XmlNode::GetBoolNegated(const char* name, bool fallback) const {
    bool out;
    ReadBoolNegated(name, out, fallback);
    return out;
}

bool XmlNode::ReadInt(const char* name, int32_t& out, int32_t fallback) const {
    const char* v = GetAttribute(name);
    // The fallback stands in for an absent attribute only; one that is present without digits
    // reads 0.
    out = v ? ToInt(v) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadUInt(const char* name, uint32_t& out, uint32_t fallback) const {
    const char* v = GetAttribute(name);
    out = v ? ToUnsigned(v) : fallback;
    return v != nullptr;
}

// A byte attribute's value: above 255 (a minus wraps there too) reads 255.
static uint8_t ClampedByte(uint32_t value) { return static_cast<uint8_t>(value > 255u ? 255u : value); }

bool XmlNode::ReadUInt8(const char* name, uint8_t& out, uint8_t fallback) const {
    const char* v = GetAttribute(name);
    out = v ? ClampedByte(ToUnsigned(v)) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadInt16(const char* name, int16_t& out, int16_t fallback) const {
    const char* v = GetAttribute(name);
    // Keeps the low 16 bits instead of clamping as the byte reader does: "40000" becomes -25536.
    out = v ? static_cast<int16_t>(static_cast<uint16_t>(ToInt(v))) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadFloat(const char* name, float& out, float fallback) const {
    const char* v = GetAttribute(name);
    out = v ? ToFloat(v) : fallback;
    return v != nullptr;
}

bool XmlNode::ReadPercent(const char* name, float& out, float fallback) const {
    const char* v = GetAttribute(name);
    // The fallback is a percentage too and is scaled like the text: a fallback of 100 yields 1.0.
    out = (v ? ToFloat(v) : fallback) * 0.01f;
    return v != nullptr;
}

bool XmlNode::ReadDegrees(const char* name, float& out, float fallback) const {
    const char* v = GetAttribute(name);
    // Degrees to radians, for the fallback as well: pass 180, not 3.14.
    out = (v ? ToFloat(v) : fallback) * 0.017453292f;
    return v != nullptr;
}

// The attribute is in seconds, but the fallback is already in milliseconds and is stored unscaled.
bool XmlNode::ReadMilliseconds(const char* name, int32_t& out, int32_t fallback) const {
    const char* v = GetAttribute(name);
    if (!v) {
        out = fallback;
        return false;
    }
    // The float reading times 1000 in double, truncated: "0.29" reads 289.
    double ms = std::trunc(static_cast<double>(ToFloat(v)) * 1000.0);
    // A "nan" text gets through ToFloat; it must become 0 before the cast, because the range tests
    // below do not catch it.
    if (std::isnan(ms)) ms = 0;
    out = ms <= INT32_MIN ? INT32_MIN : ms >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
    return true;
}

// Maps 0..255 to 0..1. The fallback is a byte as well, so full strength is 255, not 1.
bool XmlNode::ReadUnitByte(const char* name, float& out, uint8_t fallback) const {
    const char* v = GetAttribute(name);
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
    // Quarter turns in radians: one for right, two for down, three for left. Other words, whatever
    // they are, give 0; the fallback is not used for them.
    out = std::strcmp(v, "right") == 0  ? 1.5707964f
          : std::strcmp(v, "down") == 0 ? 3.1415927f
          : std::strcmp(v, "left") == 0 ? 4.712389f
                                        : 0.0f;
    return true;
}

bool XmlNode::ReadEasing(const char* name, EasingFunction& out, EasingFunction fallback) const {
    const char* v = GetAttribute(name);
    if (!v) {
        out = fallback;
        return false;
    }
    // The match is exact and case-sensitive. A word that is not listed selects EaseInOut, not the
    // caller's fallback.
    out = std::strcmp(v, "linear") == 0 ? &EaseLinear
          : std::strcmp(v, "in") == 0   ? &EaseIn
          : std::strcmp(v, "out") == 0  ? &EaseOut
                                        : &EaseInOut;
    return true;
}

// Decodes UTF-8 and resolves character entities in one pass. An absent attribute leaves out empty,
// not unchanged.
bool XmlNode::ReadWideString(const char* name, std::u16string& out) const {
    out.clear();
    const char* p = GetAttribute(name);
    if (!p) return false;
    while (*p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            uint32_t c = DecodeUtf8Char(&p);
            // The overlong pair C0 80 decodes to 0; dropping it keeps zero characters out of the
            // string.
            if (c != 0) AppendUtf16(out, c);
            continue;
        }
        if (*p != '&') {
            out.push_back(static_cast<char16_t>(*p++));
            continue;
        }
        // Only the leading letters of an entity are looked at; the rest up to ";" is skipped.
        ++p;
        // Stays 0 for an entity that is not recognised, which then adds nothing to the text.
        uint32_t code = 0;
        if (*p == '#') {
            ++p;
            // Decimal digits only: "&#65;" gives "A". Once past U+10FFFF the code stops growing,
            // so it cannot wrap round to a valid character, and AppendUtf16 turns it into U+FFFD.
            for (; *p >= '0' && *p <= '9'; ++p) code = code > 0x10FFFF ? code : code * 10 + uint32_t(*p - '0');
        } else if (*p == 'a') {
            // Two entities begin with "a", so the second letter decides. Reading p[1] is in
            // bounds: p[0] is not the terminator.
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
        // Without a ";" the skip above has reached the terminator, so the text ends here.
        if (*p == ';') ++p;
    }
    return true;
}

bool XmlNode::ReadString(const char* name, TString& out) const {
    const char* v = GetAttribute(name);
    // Absent and empty both store an empty string; the return value is what tells them apart.
    out = v ? TString(v) : TString();
    return v != nullptr;
}

// The fallback is modifier text, not a number, and is parsed by the same rules. It does not
// replace a malformed attribute: that leaves the modifier at none and still returns true.
bool XmlNode::ReadValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    const char* v = GetAttribute(name);
    out.Parse(v ? v : fallback);
    return v != nullptr;
}

bool XmlNode::ReadStringValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    return ReadValue(name, out, fallback);
}

namespace {

bool MultipliesOrDivides(ModifierOp op) {
    return op == ModifierOp::kMultiply || op == ModifierOp::kMultiplyNegated || op == ModifierOp::kDivide ||
           op == ModifierOp::kDivideNegated;
}

// Converts the unit of an operand that is set, added or subtracted. Factors and divisors have no
// unit and stay as they are. A modifier of none has operand 0, which scaling does not change.
void ScaleOperand(ValueModifier<float>& m, float scale) {
    if (!MultipliesOrDivides(m.GetOperation())) m.SetOperand(m.GetValue() * scale);
}

}  // namespace

// "+50" adds 0.5, while "*2" still doubles.
bool XmlNode::ReadPercentValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    bool present = ReadValue(name, out, fallback);
    ScaleOperand(out, 0.01f);
    return present;
}

bool XmlNode::ReadPercentValue2(const char* name, ValueModifier<float>& out, const char* fallback) const {
    return ReadPercentValue(name, out, fallback);
}

// Same rule as for percentages: "=90" sets about 1.5708, but "/2" halves the angle.
bool XmlNode::ReadDegreesValue(const char* name, ValueModifier<float>& out, const char* fallback) const {
    bool present = ReadValue(name, out, fallback);
    ScaleOperand(out, static_cast<float>(2.0 * 3.14159265358979323846 / 360.0));
    return present;
}

// Works in two ways. Without a colour name the four channel attributes are plain numbers that make
// up the colour; with one they are modifiers applied to the named colour's channels.
bool XmlNode::ReadColor(const Context* context, const char* name, TColor32& out, TColor32 fallback) const {
    static const char* const kChannels[4] = {"alpha", "red", "green", "blue"};
    const char* v = GetAttribute(name);
    if (!v || !*v) {
        uint32_t c[4];
        bool present[4];
        for (int i = 0; i < 4; ++i) present[i] = ReadUInt(kChannels[i], c[i], 0);
        // Given alpha alone is enough to build a colour: missing red, green and blue read 0.
        // Without alpha, one colour channel is enough and the result is opaque.
        if (present[0]) {
            out = TColor32(ClampedByte(c[1]), ClampedByte(c[2]), ClampedByte(c[3]), ClampedByte(c[0]));
        } else if (present[1] || present[2] || present[3]) {
            out = TColor32(ClampedByte(c[1]), ClampedByte(c[2]), ClampedByte(c[3]), 255);
        } else {
            out = fallback;
        }
        // Reports the name attribute only, so this is false even when the channel attributes
        // supplied the colour.
        return v != nullptr;
    }
    uint32_t color = LookUpColourName(v, context);
    for (int i = 0; i < 4; ++i) {
        const char* text = GetAttribute(kChannels[i]);
        if (!text || !*text) continue;
        ValueModifier<int32_t> m;
        // A channel whose text is not a valid modifier keeps the named colour's value.
        if (!m.Parse(text)) continue;
        // Alpha sits in the top byte, then red, green and blue: shifts 24, 16, 8 and 0. For
        // 0xFF804020 with red "/2", 0x80 becomes 0x40 and the colour 0xFF404020.
        int shift = 24 - 8 * i;
        int64_t channel = m.ApplyWide((color >> shift) & 0xFF);
        // The wide result may lie outside a byte: 128 with "+200" is 328 and ends at 255, and
        // "=-5" ends at 0. Without the clamp the excess bits would spill into the neighbouring
        // channels.
        channel = channel < 0 ? 0 : channel > 255 ? 255 : channel;
        color = (color & ~(0xFFu << shift)) | (uint32_t(channel) << shift);
    }
    out = TColor32::FromRaw(color);
    return true;
}

}  // namespace orvel
