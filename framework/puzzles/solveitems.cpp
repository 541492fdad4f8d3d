#include "framework/puzzles/solveitems.h"

#include "framework/puzzles/solveItems/conditions.h"
#include "framework/puzzles/solveItems/rotateblockpuzzle.h"
#include "framework/scene/screen.h"

namespace orvel {

namespace {

template <typename Item>
SolveItem* CreateItem(XmlNode* element, Screen* screen) {
    return new Item(element, screen);
}

[[maybe_unused]] const bool gSolveItemsRegistered = (RegisterSolveItems(), true);

}  // namespace

void RegisterSolveItems() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterSolveItem("flag_cleared", &CreateItem<solveItems::FlagCleared>);
    RegisterSolveItem("flag_set", &CreateItem<solveItems::FlagSet>);
    RegisterSolveItem("flipbook_mode", &CreateItem<solveItems::FlipbookMode>);
    RegisterSolveItem("hidden", &CreateItem<solveItems::Hidden>);
    RegisterSolveItem("item_list", &solveItems::ItemList::Create);
    RegisterSolveItem("rotate_block_puzzle", &solveItems::RotateBlockPuzzle::Create);
    RegisterSolveItem("shown", &CreateItem<solveItems::Shown>);
}

}  // namespace orvel
