/*
 * Reads a grid of blocks from XML and works out from the angles of their sprites which blocks a
 * source reaches. The constructor only parses; the first Evaluate calls SetUp, which looks up
 * sprites and action lists, generates types if no source is named and scrambles the angles. Later
 * evaluations call Recompute, run a list for each block whose connected flag differs from its
 * previous value, then ask IsSolved. The connection lives in the Block flags, so IsSolved speaks
 * only for the angles seen by the last Recompute.
 */
#include "framework/puzzles/solveitems/rotateblockpuzzle.h"

#include <utility>
#include <vector>

#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/randomstream.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/solveitems/rotategrid.h"
#include "framework/scene/layer.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"

namespace orvel::solveitems {

using CV50::DebugLog;
using CV50::FormatArgs;
using namespace rotateblock;

namespace {

// The order has to match the block type values, since SetUp picks a sprite's new name with
// texts[block.type]: a joint, type 4, takes the fifth text.
const char* const kNameAttributes[7] = {"source", "destination", "line", "angle", "joint", "cross", "none"};

ActionListRef ListRef(const XmlNode& element, const char* attribute, bool required) {
    const char* text = required ? ReadRequiredAttribute(element, attribute) : element.GetAttributeOr(attribute, "");
    return ActionListRef(text, true);
}

}  // namespace

// The grid is checked here because Generate reads grid_.front() and so needs at least one column.
// On success release() hands the caller a raw pointer to own; on the null path the unique_ptr
// deletes the puzzle.
SolveItem* RotateBlockPuzzle::Create(XmlNode* element, Screen* screen) {
    auto puzzle = std::make_unique<RotateBlockPuzzle>(element, screen);
    if (!puzzle->HasBlocks()) {
        DebugLog(FormatArgs("Warning: rotate_block_puzzle without blocks in %s", screen->GetName().c_str()));
        return nullptr;
    }
    return puzzle.release();
}

RotateBlockPuzzle::RotateBlockPuzzle(XmlNode* element, Screen*) {
    for (int i = 0; i < 7; ++i) {
        // The first four name texts are required.
        names_[i].Parse(i < 4 ? ReadRequiredAttribute(*element, kNameAttributes[i])
                              : element->GetAttributeOr(kNameAttributes[i], ""));
    }
    setSolvedRef_ = ListRef(*element, "set_solved_actions", true);
    setUnsolvedRef_ = ListRef(*element, "set_unsolved_actions", true);
    solveRef_ = ListRef(*element, "solve_actions", true);
    unsolveRef_ = ListRef(*element, "unsolve_actions", true);
    completeRef_ = ListRef(*element, "complete_actions", false);
    element->ReadFloat("level", level_, 0.0f);
    solveAllBlocks_ = element->GetBool("solve_all_blocks", false);
    for (XmlNode* column : element->Children()) {
        std::vector<Block>& blocks = grid_.emplace_back();
        for (XmlNode* child : column->Children()) {
            Block& block = blocks.emplace_back();
            block.name = ReadRequiredAttribute(*child, "name");
            block.type = ParseType(child->GetAttributeOr("type", "none"));
        }
    }
    for (const auto& column : grid_) {
        if (!column.empty()) {
            firstName_ = column.front().name;
            break;
        }
    }
}

RotateBlockPuzzle::~RotateBlockPuzzle() = default;

bool RotateBlockPuzzle::HasBlocks() const {
    for (const auto& column : grid_) {
        if (!column.empty()) return true;
    }
    return false;
}

// Asks the handle on each call, so a type other than none tells the caller that sprite.Get() is
// not null; Opens and Scramble rely on this.
int32_t RotateBlockPuzzle::TypeOf(const Block& block) const {
    return block.sprite.Get() != nullptr ? block.type : kNone;
}

const RotateBlockPuzzle::Block* RotateBlockPuzzle::At(size_t x, size_t y) const {
    // Each column's own length: columns may differ in a data grid.
    if (x >= grid_.size() || y >= grid_[x].size()) return nullptr;
    return &grid_[x][y];
}

// Tests one direction only: whether the first block opens toward the second, which must be a
// direct neighbour. A line at quarter 1 opens left and right, so (2, 0) opens to (3, 0) but not to
// (2, 1). Trace asks both ways before it lets the connection pass.
bool RotateBlockPuzzle::Opens(size_t x1, size_t y1, size_t x2, size_t y2) const {
    const Block* from = At(x1, y1);
    const Block* to = At(x2, y2);
    if (from == nullptr || to == nullptr) return false;
    const int32_t type = TypeOf(*from);
    if (type == kNone || TypeOf(*to) == kNone) return false;
    const int32_t quarter = QuarterOf(from->sprite.Get()->GetAngle());
    // A sprite standing between quarters, say at 45 degrees, opens to nothing. The test comes
    // before the cross shortcut so that this holds for crosses too.
    if (quarter < 0) return false;
    if (type == kCross) return true;
    const uint8_t side = y2 < y1 ? kUp : y2 > y1 ? kDown : x2 > x1 ? kRight : kLeft;
    return (Openings(type, quarter) & side) != 0;
}

// A walk over the connected blocks with a stack of its own: a data grid has no
// size limit. Each block is marked once and decides its complete flag from its
// own openings alone, so the order of the walk does not change the result.
void RotateBlockPuzzle::Trace(size_t x, size_t y) {
    std::vector<std::pair<size_t, size_t>> stack{{x, y}};
    while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        Block& block = grid_[cx][cy];
        // A block can be pushed by several neighbours before it is popped; the flag ends the
        // second visit here and keeps closed loops from running on.
        if (block.connected) continue;
        block.connected = true;
        block.complete = true;
        // At column or row 0 the subtraction wraps to the largest size_t, which At rejects as out
        // of range, so the edges need no test of their own.
        const std::pair<size_t, size_t> neighbours[4] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (const auto& [nx, ny] : neighbours) {
            if (!Opens(cx, cy, nx, ny)) continue;
            // An opening answered from the other side carries the connection on; one facing a
            // block that does not open back makes this block incomplete. An opening toward the
            // edge or a none block fails the test above and leaves the flag alone.
            if (Opens(nx, ny, cx, cy)) {
                if (!grid_[nx][ny].connected) stack.emplace_back(nx, ny);
            } else {
                block.complete = false;
            }
        }
    }
}

// The old flag is saved for Evaluate, which runs lists only where the two differ, so a second call
// before that comparison would lose a change.
void RotateBlockPuzzle::Recompute() {
    for (auto& column : grid_) {
        for (Block& block : column) {
            block.previouslyConnected = block.connected;
            block.connected = false;
            block.complete = false;
        }
    }
    for (size_t x = 0; x < grid_.size(); ++x) {
        for (size_t y = 0; y < grid_[x].size(); ++y) {
            if (TypeOf(grid_[x][y]) == kSource) Trace(x, y);
        }
    }
}

// Reads the flags left by Recompute. An unreached block has complete false, so solve_all_blocks
// also demands that every block other than none is connected.
bool RotateBlockPuzzle::IsSolved() const {
    for (const auto& column : grid_) {
        for (const Block& block : column) {
            const int32_t type = TypeOf(block);
            if (type == kDestination && !block.connected) return false;
            if (solveAllBlocks_ && type != kNone && !block.complete) return false;
        }
    }
    return true;
}

void RotateBlockPuzzle::Generate(const GridRules& rules) {
    const size_t width = grid_.size();
    const size_t height = grid_.front().size();
    for (const auto& column : grid_) {
        if (column.size() != height) {
            DebugLog(FormatArgs("Warning: rotate_block_puzzle %s: columns of unequal length, no grid generated",
                                firstName_.c_str()));
            return;
        }
    }
    if (width * height > kMaxGeneratedBlocks) {
        DebugLog(FormatArgs("Warning: rotate_block_puzzle %s: %u blocks are too many to generate", firstName_.c_str(),
                            unsigned(width * height)));
        return;
    }
    std::vector<std::vector<int32_t>> types;
    if (!GenerateGrid(width, height, level_, rules, *DefaultRandomStream(), kGenerateAttempts, types)) {
        DebugLog(FormatArgs("Warning: rotate_block_puzzle %s: no valid grid in %d attempts", firstName_.c_str(),
                            kGenerateAttempts));
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        for (size_t y = 0; y < height; ++y) grid_[x][y].type = types[x][y];
    }
}

// For a source in the corner (0, 0) of a filled 3 by 3 grid, quarters 0 and 3 point up and left
// off the board, so the result is {1, 2}.
std::vector<int32_t> RotateBlockPuzzle::ScrambleQuarters(size_t x, size_t y, bool endsOnBoard) const {
    const int32_t type = TypeOf(grid_[x][y]);
    std::vector<int32_t> quarters;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        if (!endsOnBoard || (type != kSource && type != kDestination)) {
            quarters.push_back(quarter);
            continue;
        }
        // An end's one opening: kept only when a block of the board lies beyond it.
        const uint8_t side = Openings(type, quarter);
        size_t nx = x, ny = y;
        if (side == kUp) --ny;
        if (side == kDown) ++ny;
        if (side == kLeft) --nx;
        if (side == kRight) ++nx;
        const Block* next = At(nx, ny);
        if (next != nullptr && TypeOf(*next) != kNone) quarters.push_back(quarter);
    }
    // An end with no neighbouring block would leave nothing to choose from, and Scramble takes a
    // remainder by the size of this list.
    if (quarters.empty()) quarters = {0, 1, 2, 3};
    return quarters;
}

void RotateBlockPuzzle::Scramble() {
    RandomStream& random = *DefaultRandomStream();
    for (int attempt = 0; attempt < kScrambleAttempts; ++attempt) {
        // The ends face the board, but in a puzzle that stays solved so (ends
        // with one way in and crosses between them) the second half of the
        // attempts turns them anywhere.
        const bool endsOnBoard = attempt < kScrambleAttempts / 2;
        for (size_t x = 0; x < grid_.size(); ++x) {
            for (size_t y = 0; y < grid_[x].size(); ++y) {
                if (TypeOf(grid_[x][y]) == kNone) continue;
                const std::vector<int32_t> quarters = ScrambleQuarters(x, y, endsOnBoard);
                const int32_t quarter = quarters[random.Next() % quarters.size()];
                grid_[x][y].sprite.Get()->SetAngle(float(quarter) * CV50::kHalfPi);
            }
        }
        // The flags of the last attempt stay in place for SetUp, which chooses between the
        // set_solved and set_unsolved lists by them.
        Recompute();
        if (!IsSolved()) return;
    }
    DebugLog(FormatArgs("Warning: rotate_block_puzzle %s: still solved after %d scrambles", firstName_.c_str(),
                        kScrambleAttempts));
}

// The order matters: sprites are resolved first, since TypeOf counts a block without one as none;
// then the types are settled, then the angles are scrambled, and only then are names, enabled
// state and lists applied from the result.
void RotateBlockPuzzle::SetUp(Layer* screen) {
    setUp_ = true;
    const Context context(screen, nullptr);
    setSolved_ = setSolvedRef_.Resolve(context);
    setUnsolved_ = setUnsolvedRef_.Resolve(context);
    solve_ = solveRef_.Resolve(context);
    unsolve_ = unsolveRef_.Resolve(context);
    if (!completeRef_.IsEmpty()) complete_ = completeRef_.Resolve(context);
    bool hasSource = false;
    for (auto& column : grid_) {
        for (Block& block : column) {
            Layer* layer = nullptr;
            Sprite* sprite = block.name.empty() ? nullptr : ObjectRef(block.name).Resolve(context, &layer);
            if (sprite != nullptr) {
                block.sprite = sprite;
                block.layer = layer != nullptr ? layer : sprite->GetLayer();
            }
            block.name.clear();
            hasSource = hasSource || block.type == kSource;
        }
    }
    std::string texts[7];
    for (int i = 0; i < 7; ++i) texts[i] = names_[i].Evaluate(context);
    if (!hasSource) {
        GridRules rules;
        rules.joint = !texts[kJoint].empty();
        rules.cross = !texts[kCross].empty();
        rules.none = !texts[kNone].empty();
        Generate(rules);
    }
    Scramble();
    for (auto& column : grid_) {
        for (Block& block : column) {
            Sprite* sprite = block.sprite.Get();
            if (sprite == nullptr) continue;
            sprite->SetName(texts[block.type]);
            sprite->SetEnabled(block.type != kNone);
            ActionList::Run(block.connected ? setSolved_ : setUnsolved_, Context(block.layer.Get(), sprite));
        }
    }
}

// Adds one to total on each call and one to found when solved. The first call only sets up: its
// lists have shown the starting state, and the flags left by Scramble become the previous values
// of the next call.
bool RotateBlockPuzzle::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    ++total;
    if (!setUp_) {
        SetUp(context.GetLayer());
        return false;
    }
    Recompute();
    for (auto& column : grid_) {
        for (Block& block : column) {
            if (block.connected == block.previouslyConnected) continue;
            ActionList::Run(block.connected ? solve_ : unsolve_, Context(block.layer.Get(), block.sprite.Get()));
        }
    }
    if (!IsSolved()) return false;
    for (auto& column : grid_) {
        for (Block& block : column) {
            if (Sprite* sprite = block.sprite.Get()) sprite->SetEnabled(false);
        }
    }
    // Taken out before it runs: a list that checks the solve state at once
    // would otherwise run it a second time.
    if (complete_) {
        SharedPtr<ActionList> list = std::move(complete_);
        complete_.Reset();
        ActionList::Run(list, Context(context.GetLayer(), nullptr));
    }
    ++found;
    return true;
}

}  // namespace orvel::solveitems
