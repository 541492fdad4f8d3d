#pragma once
// The interface of solve items (the puzzles' conditions a solve state asks)
// and the registration of their element names into the screen's element table:
// an item element inside a solve state creates its item and appends it to the
// state being read (to the block being read while inside a solve_block); one
// outside any solve state is skipped. The element stays in progress while the
// item still wants its children.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/core/elementsource.h"

namespace orvel {

struct Context;
class Screen;
class Sprite;
class XmlNode;

class SolveItem {
public:
    virtual ~SolveItem() = default;
    // Adds the item's total and found counts; whether the item is solved.
    virtual bool Evaluate(const Context& context, int32_t& total, int32_t& found) = 0;
    // Appends the sprites of the item not yet solved.
    virtual void CollectUnsolved(const Context& context, std::vector<Sprite*>& out) {}
    virtual bool WantsChildren() const { return false; }
};

// Builds the item of an element for its screen; null when it builds none.
using SolveItemFactory = std::function<SolveItem*(XmlNode* element, Screen* screen)>;
using SolveItemFactoryMap = std::map<std::string, SolveItemFactory, std::less<>>;
// Stores the factory under the name (replacing one of that name) and registers
// the name in the screen table; the screen table's size.
int32_t RegisterSolveItem(std::string_view name, SolveItemFactory factory, const char* file = __builtin_FILE());
// Drops the factory and the screen table's entry of that name; false when neither existed.
bool UnregisterSolveItem(const char* name);
// Every registered solve-item element name with its factory; built on first use.
const SolveItemFactoryMap& SolveItemFactoryTable();

}  // namespace orvel
