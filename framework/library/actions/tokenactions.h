#pragma once
// The token and charge actions: add, remove, spend, mark and reset tokens;
// add, remove, clear and limit charges; set the assessment record's token
// drops; and show a token count, a charge count, an item's price or charge
// cost in a text sprite. They act on the active profile unless a slot is
// named; every change fires the section's update event at once.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace sprites {
class String;
}

namespace actions {

// A number as the token and level texts show it: grouped by threes with ","
// in the sprite's suffix, its own text shown before it with append.
void ShowNumber(sprites::String* sprite, uint32_t value, bool append);

// add_tokens (add) and remove_tokens: a type's signed count, saturating at
// the signed 32-bit limits; the empty type is a count of its own.
class AddTokens : public Action {
public:
    AddTokens(XmlNode* element, bool add);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsAdding() const { return add_; }

private:
    ValueString type_;
    uint32_t amount_ = 0;
    bool add_;
};

class MarkTokens : public Action {
public:
    explicit MarkTokens(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// One type's total back to its mark with a type attribute, else every type's;
// the spent count back to its mark in both cases.
class ResetTokensToMark : public Action {
public:
    explicit ResetTokensToMark(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString type_;
    bool hasType_ = false;
};

// Never tested against the available tokens: they then show 0.
class SpendTokens : public Action {
public:
    explicit SpendTokens(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    uint32_t amount_ = 0;
};

// An item's price, a type's total (less its mark unless lifetime), or all
// tokens (available with total; the sum with lifetime; else earned since the
// mark). Counts below 0 show 0; a slot without a profile shows 0.
class SetNumberTokens : public Action {
public:
    enum : uint32_t { kType = 1, kAppend = 2, kTotal = 4, kLifetime = 8, kModified = 16 };
    explicit SetNumberTokens(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    uint32_t GetFlags() const { return flags_; }

private:
    ObjectRef string_;
    ValueString itemPrice_;
    ValueString type_;
    ProfileSelector slot_;
    uint32_t flags_ = kModified;
};

class SetTokenDrops : public Action {
public:
    explicit SetTokenDrops(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueModifier<uint32_t> drops_;
};

// add_charges (add): true while the counter stays below its maximum, false
// once it is full. remove_charages: true when there were enough to take.
class AddCharges : public Conditional {
public:
    AddCharges(XmlNode* element, bool add);
    int Execute(const Context* context, void** state) override;
    bool IsAdding() const { return add_; }

private:
    ValueString type_;
    uint32_t amount_ = 0;
    bool add_;
};

class SetMaxCharges : public Action {
public:
    explicit SetMaxCharges(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString type_;
    uint32_t max_ = 0;
};

// The count of one type set to 0.
class ClearCharges : public Action {
public:
    explicit ClearCharges(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString type_;
};

class ClearAllCharges : public Action {
public:
    explicit ClearAllCharges(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// An item's charge cost, else a type's current count; an item_cost naming no
// item and a slot without a profile show 0.
class SetNumberCharges : public Action {
public:
    explicit SetNumberCharges(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ValueString itemCost_;
    ValueString type_;
    ProfileSelector slot_;
    bool append_ = false;
};

}  // namespace actions
}  // namespace orvel
