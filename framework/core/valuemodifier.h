#pragma once
// Value modifiers: a numeric attribute that may carry a relative operator, so
// data can say "add ten" or "halve" instead of a fixed value ("+10", "/2",
// "=-5", "*-1"...). The float form rounds each result to single precision; the
// integer forms compute in 64 bits and clamp to their type. A divide by 0
// keeps the value.

#include <cstdint>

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

// The operator as data spells it ("=", "=-", "+", "-", "*", "*-", "/", "/-");
// "" for none.
const char* ModifierOperatorText(ModifierOp op);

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
}  // namespace orvel
