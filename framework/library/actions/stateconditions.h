#pragma once
// The conditions on the player's progress kept in the active profile: what the
// inventory holds and may take, price modifiers, tokens, charges, passed
// levels and the found items of the hidden-object lists. They change nothing
// and always run a branch (a missing section reads as false).

#include <cstdint>
#include <string>

#include "framework/actions/referencestring.h"
#include "framework/library/actions/sceneconditions.h"

namespace orvel {

class XmlNode;

namespace actions {

// One more of the item fits its limit (an item without a resource never fits).
class IfCanAddInventoryItem : public SceneCondition {
public:
    explicit IfCanAddInventoryItem(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString item_;
};

// With item empty: some one item of the group held at least amount times
// (counts of different items are not added); else the item at least amount times.
class IfHasInventoryItem : public SceneCondition {
public:
    explicit IfHasInventoryItem(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString item_;
    ValueString group_;
    uint32_t amount_ = 1;
};

// The item's price modifier has the operator named by operation ("=", "=-",
// "+", "-", "*", "*-", "/", "/-"; "any" matches each); no modifier is false.
class IfHasPriceModifier : public SceneCondition {
public:
    explicit IfHasPriceModifier(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString item_;
    ValueString operation_;
};

// The tokens of a type (a signed count: one below 0 has fewer than any
// amount), or all available ones, against amount or an item's price.
class IfHasTokens : public SceneCondition {
public:
    explicit IfHasTokens(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString type_;
    ValueString item_;
    uint32_t amount_ = 0;
    bool hasType_ = false;
    bool modified_ = true;
};

class IfHasCharges : public SceneCondition {
public:
    explicit IfHasCharges(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString type_;
    uint32_t amount_ = 0;
};

// The level of that name (an unknown name is false), else of that index, is passed.
class IfLevelComplete : public SceneCondition {
public:
    explicit IfLevelComplete(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString name_;
    uint32_t index_ = 0;
    bool hasName_ = false;
};

// The sprite's item of the current item lists is found; no sprite or no item is false.
class IfFoundItem : public SceneCondition {
public:
    explicit IfFoundItem(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
};

// Asks the item list displays at once; true when none objects.
class IfFoundAllInView : public SceneCondition {
public:
    explicit IfFoundAllInView(XmlNode* element) : SceneCondition(element) {}

protected:
    bool Test(const Context& context, bool& holds) override;
};

}  // namespace actions
}  // namespace orvel
