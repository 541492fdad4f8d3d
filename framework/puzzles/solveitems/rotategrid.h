#pragma once
// The rotate-block puzzle's grid rules, apart from sprites: the block types,
// their openings at each quarter turn, and the generation of a random maze of
// connected blocks with its validity test. grid[x][y]: x the column, y the
// block within it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel {

class RandomStream;

namespace rotateblock {

enum Type : int32_t {
    kSource = 0,
    kDestination = 1,
    kLine = 2,
    kAngle = 3,
    kJoint = 4,
    kCross = 5,
    kNone = 6,
};

// Openings toward the neighbours: y-1, x+1, y+1, x-1.
enum Side : uint8_t { kUp = 1, kRight = 2, kDown = 4, kLeft = 8 };

// "source" 0, "line" 2, "angle" 3, "joint" 4, "cross" 5, "none" 6, any other text a destination.
int32_t ParseType(std::string_view text);
// The quarter turn (0 to 3) a sprite angle stands for, within 0.001 of 0,
// pi/2, pi, 3*pi/2 or 2*pi; -1 for any other angle.
int32_t QuarterOf(float angle);
// The sides a block of the type opens toward at the quarter turn.
uint8_t Openings(int32_t type, int32_t quarter);

// Which block types a generated grid may hold besides end points, lines and angles.
struct GridRules {
    bool none = false;
    bool joint = false;
    bool cross = false;
};

// One attempt's edges as the sides each cell opens toward: cells[x][y].
using Cells = std::vector<std::vector<uint8_t>>;

// Whether the cells make a valid maze under the rules.
bool IsValidGrid(const Cells& cells, const GridRules& rules);

// Draws edges from the stream until the grid is valid, at most maxAttempts
// times. On success the types (one source, the other end points destinations)
// replace `types` (resized to width x height), `cells` (when given) receives
// the edges, and the result is true; otherwise nothing changes.
bool GenerateGrid(size_t width, size_t height, float level, const GridRules& rules, RandomStream& random,
                  int maxAttempts, std::vector<std::vector<int32_t>>& types, Cells* cells = nullptr);

}  // namespace rotateblock
}  // namespace orvel
