#pragma once
// The rotate-block puzzle (element "rotate_block_puzzle"): a grid of blocks,
// each shown by a sprite of the screen that the player turns in quarter turns.
// The puzzle only reads the sprites' angles; a path of matching openings
// carries the connection from the source. Solved when every destination is
// connected (and, with solve_all_blocks, every block's openings are matched).
// Its first evaluation finds the sprites, generates the grid when the data
// names no source, scrambles the angles until the puzzle is unsolved and names
// every sprite after its block type.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/puzzles/solveitems/rotategrid.h"
#include "framework/state/solveitem.h"

namespace orvel {

class ActionList;
class Layer;
class Sprite;

namespace solveitems {

class RotateBlockPuzzle : public SolveItem {
public:
    // Bounds of the set-up's loops: data that can never succeed ends with a warning.
    static constexpr int kGenerateAttempts = 10000;
    static constexpr int kScrambleAttempts = 1000;
    // A generated grid holds at most this many blocks.
    static constexpr size_t kMaxGeneratedBlocks = 512;

    // Null (with a warning) for a puzzle without blocks.
    static SolveItem* Create(XmlNode* element, Screen* screen);
    RotateBlockPuzzle(XmlNode* element, Screen* screen);
    ~RotateBlockPuzzle() override;

    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;

    struct Block {
        // Cleared once the sprite is resolved.
        std::string name;
        WeakHandle<Layer> layer;
        WeakHandle<Sprite> sprite;
        int32_t type = 0;
        bool connected = false;
        bool previouslyConnected = false;
        bool complete = false;
    };
    bool IsSetUp() const { return setUp_; }

private:
    bool HasBlocks() const;
    // The block's type, or none while it has no sprite.
    int32_t TypeOf(const Block& block) const;
    const Block* At(size_t x, size_t y) const;
    bool Opens(size_t x1, size_t y1, size_t x2, size_t y2) const;
    void Trace(size_t x, size_t y);
    // Every block's connection recomputed from the sprites' angles.
    void Recompute();
    bool IsSolved() const;
    void SetUp(Layer* screen);
    // Replaces the data's types by a random maze (a warning when it cannot).
    void Generate(const rotateblock::GridRules& rules);
    // The quarters a block may be scrambled to: all four, but with endsOnBoard
    // a source or a destination only those that point it at a block of the
    // board, never off it.
    std::vector<int32_t> ScrambleQuarters(size_t x, size_t y, bool endsOnBoard) const;
    void Scramble();

    ValueString names_[7];
    ActionListRef setSolvedRef_, setUnsolvedRef_, solveRef_, unsolveRef_, completeRef_;
    float level_ = 0.0f;
    bool solveAllBlocks_ = false;
    SharedPtr<ActionList> setSolved_, setUnsolved_, solve_, unsolve_, complete_;
    std::vector<std::vector<Block>> grid_;
    bool setUp_ = false;
    // For the warnings: the first block's sprite name as read.
    std::string firstName_;
};

}  // namespace solveitems
}  // namespace orvel
