// Value modifiers: parsing and applying.
#include "framework/core/valuemodifier.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/foundation/log.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Stricter than a plain conversion: the number must run to the end of the text. std::from_chars
// skips no blanks and takes no leading "+", and for an unsigned T no "-" either. Out-of-range
// numbers fail through result.ec.
template <typename T>
bool ConvertWhole(const char* begin, const char* end, T& out) {
    if (begin == end) return false;
    auto result = std::from_chars(begin, end, out);
    if (result.ec != std::errc() || result.ptr != end) return false;
    // from_chars also reads "inf" and "nan" for floats; neither may become an operand.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(out);
    return true;
}

}  // namespace

const char* ModifierOperatorText(ModifierOp op) {
    switch (op) {
        case ModifierOp::kNone: return "";
        case ModifierOp::kSet: return "=";
        case ModifierOp::kSetNegated: return "=-";
        case ModifierOp::kAdd: return "+";
        case ModifierOp::kSubtract: return "-";
        case ModifierOp::kMultiply: return "*";
        case ModifierOp::kMultiplyNegated: return "*-";
        case ModifierOp::kDivide: return "/";
        case ModifierOp::kDivideNegated: return "/-";
    }
    return "";
}

// Resets to none first, so a failed parse does not keep the previous modifier. A leading "-" means
// subtract: "-5" takes 5 away, while "=-5" stores kSetNegated with operand 5 and so sets -5. A
// bare "5" sets.
template <typename T>
bool ValueModifier<T>::Parse(const char* text) {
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
    // Converts into a local; the members change only once the whole text has proved valid.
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
    // An overflowing product has two non-zero factors, so differing signs alone decide which end
    // it saturates to.
    if (__builtin_mul_overflow(x, v, &r)) return (x < 0) != (v < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

// The integer forms pass U = int64_t with an operand widened from 32 bits, so -v cannot overflow,
// even for an unsigned operand. Integer division truncates toward zero: -7 with "/2" gives -3.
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
        // Written as a negated range test so that NaN fails it too and ends as 0. The bound lies
        // just under 2^63, which keeps the cast below defined.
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
        // The integer path goes Apply to ApplyWide, the float path the other way round, so the two
        // do not recurse endlessly. For uint32_t, 5 with "-10" is -5 in 64 bits and clamps to 0
        // instead of wrapping.
        int64_t r = ApplyWide(static_cast<int64_t>(x));
        if (r < int64_t(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        if (r > int64_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

template <typename T>
const ValueModifier<T>& ValueModifier<T>::Default() {
    static const ValueModifier none("");
    return none;
}

// The member bodies live in this source, so a further T needs a line here and its extern twin in
// the header.
template class ValueModifier<float>;
template class ValueModifier<int32_t>;
template class ValueModifier<uint32_t>;

}  // namespace orvel
