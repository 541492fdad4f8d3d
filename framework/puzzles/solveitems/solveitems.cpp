// The registration of the solve-item elements: each name goes into the solve
// item factory table and the screen's element table.

#include "framework/puzzles/solveitems/combomatchpuzzle.h"
#include "framework/puzzles/solveitems/conditions.h"
#include "framework/puzzles/solveitems/lightpuzzle.h"
#include "framework/puzzles/solveitems/rotateblockpuzzle.h"
#include "framework/puzzles/solveitems/sidematchpuzzle.h"
#include "framework/state/screen.h"

namespace orvel {

namespace {

template <typename Item>
SolveItem* CreateItem(XmlNode* element, Screen* screen) {
    return new Item(element, screen);
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterSolveItem("combo_match_puzzle", &solveitems::ComboMatchPuzzle::Create);
    RegisterSolveItem("flag_cleared", &CreateItem<solveitems::FlagCleared>);
    RegisterSolveItem("flag_set", &CreateItem<solveitems::FlagSet>);
    RegisterSolveItem("flipbook_mode", &CreateItem<solveitems::FlipbookMode>);
    RegisterSolveItem("hidden", &CreateItem<solveitems::Hidden>);
    RegisterSolveItem("item_list", &solveitems::ItemList::Create);
    RegisterSolveItem("light_puzzle", &CreateItem<solveitems::LightPuzzle>);
    RegisterSolveItem("rotate_block_puzzle", &solveitems::RotateBlockPuzzle::Create);
    RegisterSolveItem("shown", &CreateItem<solveitems::Shown>);
    RegisterSolveItem("side_match_puzzle", &CreateItem<solveitems::SideMatchPuzzle>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
