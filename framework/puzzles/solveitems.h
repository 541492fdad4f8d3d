#pragma once
// The registration of the solve-item elements: each name goes into the solve
// item factory table and the screen's element table, in the order below.

namespace orvel {

// Registers combo_match_puzzle, flag_cleared, flag_set, flipbook_mode,
// hidden, item_list, light_puzzle, rotate_block_puzzle, shown and
// side_match_puzzle; made once at start-up (a later call registers nothing
// again).
void RegisterSolveItems();

}  // namespace orvel
