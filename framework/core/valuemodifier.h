#pragma once
// Value modifiers: a numeric attribute that may carry a relative operator, so
// data can say "add ten" or "halve" instead of a fixed value ("+10", "/2",
// "=-5", "*-1"...). The float form rounds each result to single precision; the
// integer forms compute in 64 bits and clamp to their type. A divide by 0
// keeps the value. Also the easing curves, the keyword-list splitter, the
// UTF-8 decoder and the float tolerance test the attribute readers share.

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/foundation/mathtypes.h"
#include "framework/core/xmlreader.h"

namespace orvel {

enum class ModifierOp : uint8_t {
    kNone,
    kSet,
    kSetNegated,
    kAdd,
    kSubtract,
    kMultiply,
    kMultiplyNegated,
    kDivide,
    kDivideNegated,
};

// T is float, int32_t or uint32_t.
template <typename T>
class ValueModifier {
public:
    ValueModifier() = default;
    explicit ValueModifier(const char* text) { Parse(text); }

    // Null or "" gives none. A number part that does not convert whole ("+x",
    // "5 ", "1.5" for an integer) gives none and one "Warning:" log line.
    bool Parse(const char* text);
    T Apply(T value) const;
    // The integer forms' result before clamping to T (colour channels clamp it to 0..255).
    int64_t ApplyWide(int64_t value) const;
    T GetValue() const { return operand_; }
    ModifierOp GetOperation() const { return op_; }
    bool IsNone() const { return op_ == ModifierOp::kNone; }
    void SetOperand(T operand) { operand_ = operand; }

    // The modifier of an absent attribute: keeps the current value.
    static const ValueModifier& Default();

private:
    ModifierOp op_ = ModifierOp::kNone;
    T operand_ = T();
};

extern template class ValueModifier<float>;
extern template class ValueModifier<int32_t>;
extern template class ValueModifier<uint32_t>;

// The easing curves; rate is 1 / duration. Elapsed 0 gives 0 whatever the
// rate; an infinite or NaN rate with time elapsed gives 1. Never NaN.
float EaseLinear(uint32_t elapsed, float rate);
float EaseIn(uint32_t elapsed, float rate);
float EaseOut(uint32_t elapsed, float rate);
float EaseInOut(uint32_t elapsed, float rate);

// The OR of the function over the pieces between "|"; "" gives 0 without a
// call, a trailing "|" gives a call on the empty last piece.
uint32_t SplitFlagList(std::string_view text, const std::function<uint32_t(std::string_view)>& flag);

// One code point from zero-terminated UTF-8, *text moved past it. A lead byte
// 0xF8-0xFF or a continuation byte without a lead gives U+FFFD.
uint32_t DecodeUtf8Char(const char** text);
// Appends a code point as UTF-16: a surrogate pair above U+FFFF, U+FFFD past U+10FFFF.
void AppendUtf16(std::u16string& out, uint32_t codePoint);

using CV50::IsWithin;

}  // namespace orvel
