// The registration of the solve-item elements: each name goes into the solve
// item factory table and the screen's element table.

#include "framework/puzzles/solveItems/combomatchpuzzle.h"
#include "framework/puzzles/solveItems/conditions.h"
#include "framework/puzzles/solveItems/lightpuzzle.h"
#include "framework/puzzles/solveItems/rotateblockpuzzle.h"
#include "framework/puzzles/solveItems/sidematchpuzzle.h"
#include "framework/scene/screen.h"

namespace orvel {

namespace {

template <typename Item>
SolveItem* CreateItem(XmlNode* element, Screen* screen) {
    return new Item(element, screen);
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterSolveItem("combo_match_puzzle", &solveItems::ComboMatchPuzzle::Create);
    RegisterSolveItem("flag_cleared", &CreateItem<solveItems::FlagCleared>);
    RegisterSolveItem("flag_set", &CreateItem<solveItems::FlagSet>);
    RegisterSolveItem("flipbook_mode", &CreateItem<solveItems::FlipbookMode>);
    RegisterSolveItem("hidden", &CreateItem<solveItems::Hidden>);
    RegisterSolveItem("item_list", &solveItems::ItemList::Create);
    RegisterSolveItem("light_puzzle", &CreateItem<solveItems::LightPuzzle>);
    RegisterSolveItem("rotate_block_puzzle", &solveItems::RotateBlockPuzzle::Create);
    RegisterSolveItem("shown", &CreateItem<solveItems::Shown>);
    RegisterSolveItem("side_match_puzzle", &CreateItem<solveItems::SideMatchPuzzle>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
