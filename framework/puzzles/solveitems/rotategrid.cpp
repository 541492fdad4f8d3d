/*
 * Turns sprite angles into the sides a block opens toward, and builds random mazes from the same
 * side bits. GenerateGrid switches on random edges between neighbouring cells, hands the result to
 * IsValidGrid and starts again when it is refused; from an accepted grid it derives each block's
 * type by counting the cell's sides. The functions keep no state between calls; what moves on is
 * the caller's random stream.
 */
#include "framework/puzzles/solveitems/rotategrid.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "engine/foundation/mathtypes.h"
#include "framework/core/randomstream.h"

namespace orvel::rotateblock {

namespace {

// Openings at quarter turn 0 to 3, by type.
constexpr uint8_t kOpenings[kNone][4] = {
    /* source */ {kUp, kRight, kDown, kLeft},
    /* destination */ {kDown, kLeft, kUp, kRight},
    /* line */ {kUp | kDown, kLeft | kRight, kUp | kDown, kLeft | kRight},
    /* angle */ {kDown | kRight, kDown | kLeft, kUp | kLeft, kUp | kRight},
    /* joint */ {kLeft | kRight | kDown, kLeft | kUp | kDown, kLeft | kRight | kUp, kRight | kUp | kDown},
    /* cross */ {15, 15, 15, 15},
};

bool Near(float a, float b) { return std::fabs(a - b) <= 0.001f; }

}  // namespace

int32_t ParseType(std::string_view text) {
    if (text == "source") return kSource;
    if (text == "line") return kLine;
    if (text == "angle") return kAngle;
    if (text == "joint") return kJoint;
    if (text == "cross") return kCross;
    if (text == "none") return kNone;
    return kDestination;
}

// A full turn counts as quarter 0. Angles are not wrapped otherwise, so -pi/2 gives -1, not 3.
int32_t QuarterOf(float angle) {
    if (Near(angle, 0.0f) || Near(angle, 4.0f * CV50::kHalfPi)) return 0;
    for (int32_t q = 1; q < 4; ++q) {
        if (Near(angle, float(q) * CV50::kHalfPi)) return q;
    }
    return -1;
}

// None has no row in kOpenings, and QuarterOf can return -1; both give 0, no openings, instead of
// reading outside the table.
uint8_t Openings(int32_t type, int32_t quarter) {
    if (type < kSource || type >= kNone || quarter < 0 || quarter > 3) return 0;
    return kOpenings[type][quarter];
}

// Accepts only a rectangular grid whose side counts the rules allow, with enough end cells, spread
// widely enough, and with its non-empty cells in one connected piece.
bool IsValidGrid(const Cells& cells, const GridRules& rules) {
    const int w = int(cells.size());
    const int h = w > 0 ? int(cells[0].size()) : 0;
    if (w == 0 || h == 0) return false;
    std::vector<std::vector<bool>> reached(size_t(w), std::vector<bool>(size_t(h), false));
    int ends = 0;
    int endMinX = INT_MAX, endMaxX = INT_MIN, endMinY = INT_MAX, endMaxY = INT_MIN;
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int x = 0; x < w; ++x) {
        if (int(cells[size_t(x)].size()) != h) return false;
        for (int y = 0; y < h; ++y) {
            const int edges = std::popcount(unsigned(cells[size_t(x)][size_t(y)]));
            if (edges == 0) {
                if (!rules.none) return false;
                // Marked as reached from the start, because an empty cell has no sides and the
                // search below could never join it to anything.
                reached[size_t(x)][size_t(y)] = true;
            }
            if (edges == 3 && !rules.joint) return false;
            if (edges == 4 && !rules.cross) return false;
            if (edges == 1) {
                ++ends;
                endMinX = std::min(endMinX, x), endMaxX = std::max(endMaxX, x);
                endMinY = std::min(endMinY, y), endMaxY = std::max(endMaxY, y);
            }
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    const int sx = maxX - minX;
    const int sy = maxY - minY;
    // On an 8 by 8 grid both spans are 7, so 49 / 7 asks for seven ends. The floor of two gives
    // GenerateGrid one end for the source and at least one more as a destination.
    if (ends < std::max(sx * sy / 7, 2)) return false;
    if (sx < w / 2 || sy < h / 2) return false;
    if (endMaxX - endMinX < sx / 2 || endMaxY - endMinY < sy / 2) return false;

    // Connectivity: from the first cell not yet taken (and from (0, 0)), pass
    // over the cells until a pass reaches nothing new.
    bool seeded = false;
    for (int x = 0; x < w && !seeded; ++x) {
        for (int y = 0; y < h && !seeded; ++y) {
            if (!reached[size_t(x)][size_t(y)]) reached[size_t(x)][size_t(y)] = seeded = true;
        }
    }
    reached[0][0] = true;
    auto joined = [&](int x, int y) {
        const uint8_t sides = cells[size_t(x)][size_t(y)];
        return ((sides & kLeft) && x > 0 && reached[size_t(x - 1)][size_t(y)]) ||
               ((sides & kRight) && x + 1 < w && reached[size_t(x + 1)][size_t(y)]) ||
               ((sides & kUp) && y > 0 && reached[size_t(x)][size_t(y - 1)]) ||
               ((sides & kDown) && y + 1 < h && reached[size_t(x)][size_t(y + 1)]);
    };
    bool changed = true;
    bool all = false;
    // Cells reached early in a pass count for those after them, so a path running right or down
    // fills in one pass, while one running left or up takes more. A pass that changes nothing with
    // cells left over means a second, separate piece.
    while (changed && !all) {
        changed = false;
        all = true;
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                if (reached[size_t(x)][size_t(y)]) continue;
                if (joined(x, y)) {
                    reached[size_t(x)][size_t(y)] = true;
                    changed = true;
                } else {
                    all = false;
                }
            }
        }
    }
    return all;
}

bool GenerateGrid(size_t width, size_t height, float level, const GridRules& rules, RandomStream& random,
                  int maxAttempts, std::vector<std::vector<int32_t>>& types, Cells* outCells) {
    if (width == 0 || height == 0) return false;
    Cells cells;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        cells.assign(width, std::vector<uint8_t>(height, 0));
        // Vertical edges, (x, y) to (x, y + 1) at index y * width + x.
        for (size_t i = 0; i < (height - 1) * width; ++i) {
            if (!(random.NextFloat() < level)) continue;
            // With width 4, index 6 is the edge from (2, 1) to (2, 2). Both cells get a bit, which
            // keeps edges mutual; IsValidGrid looks only at a cell's own sides.
            const size_t x = i % width, y = i / width;
            cells[x][y] |= kDown;
            cells[x][y + 1] |= kUp;
        }
        // Horizontal edges, (x, y) to (x + 1, y) at index y * (width - 1) + x.
        for (size_t i = 0; i < (width - 1) * height; ++i) {
            if (!(random.NextFloat() < level)) continue;
            // With width 4 there are three edges a row, so index 4 joins (1, 1) and (2, 1). At
            // width 1 the loop body does not run, so there is no division by zero.
            const size_t x = i % (width - 1), y = i / (width - 1);
            cells[x][y] |= kRight;
            cells[x + 1][y] |= kLeft;
        }
        if (!IsValidGrid(cells, rules)) continue;

        types.assign(width, std::vector<int32_t>(height, kNone));
        // Points into types, which is not resized after the assign above, so one end can still be
        // changed to the source after the scan.
        std::vector<int32_t*> ends;
        for (size_t x = 0; x < width; ++x) {
            for (size_t y = 0; y < height; ++y) {
                const uint8_t sides = cells[x][y];
                int32_t& type = types[x][y];
                switch (std::popcount(unsigned(sides))) {
                    case 0: type = kNone; break;
                    case 1:
                        type = kDestination;
                        ends.push_back(&type);
                        break;
                    case 2: type = (sides == (kUp | kDown) || sides == (kLeft | kRight)) ? kLine : kAngle; break;
                    case 3: type = kJoint; break;
                    default: type = kCross; break;
                }
            }
        }
        *ends[random.Next() % ends.size()] = kSource;
        if (outCells != nullptr) *outCells = std::move(cells);
        return true;
    }
    return false;
}

}  // namespace orvel::rotateblock
