#pragma once
// Puzzle screens loaded through the real loader, with an active profile, and
// the rotate-block grids written from short texts: one string per column, one
// character per block: S source, D destination, L line, A angle, J joint,
// C cross, . none, ? a destination whose sprite does not exist, _ a line with
// an empty name. Sprite "bXY" (or "bX_Y" past 9) shows block (X, Y).

#include <string>
#include <vector>

#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {

inline std::string BlockName(size_t x, size_t y) {
    if (x < 10 && y < 10) return "b" + std::to_string(x) + std::to_string(y);
    return "b" + std::to_string(x) + "_" + std::to_string(y);
}

inline const char* BlockType(char c) {
    switch (c) {
        case 'S': return "source";
        case 'D':
        case '?': return "destination";
        case 'L':
        case '_': return "line";
        case 'A': return "angle";
        case 'J': return "joint";
        case 'C': return "cross";
        default: return "none";
    }
}

// The name texts given to the block types, as one-letter names.
inline const char* const kBlockNames = R"(source="S" destination="D" line="L" angle="A" joint="J" cross="C" none="N")";

// The block lists: each traces its name.
inline const char* const kBlockLists = R"(<action_list name="lit"><test_trace id="lit"/></action_list>
<action_list name="dim"><test_trace id="dim"/></action_list>
<action_list name="on"><test_trace id="on"/></action_list>
<action_list name="off"><test_trace id="off"/></action_list>
<action_list name="done"><test_trace id="done"/></action_list>)";

inline const char* const kBlockListAttributes =
    R"(set_solved_actions="lit" set_unsolved_actions="dim" solve_actions="on" unsolve_actions="off")";

struct PuzzleFiles {
    std::string sprites;
    std::string definition;
};

// A screen's files holding one rotate_block_puzzle of the columns.
inline PuzzleFiles RotatePuzzle(const std::vector<std::string>& columns, const std::string& attributes,
                                const std::string& names = kBlockNames) {
    PuzzleFiles files;
    std::string grid;
    for (size_t x = 0; x < columns.size(); ++x) {
        grid += "<c>";
        for (size_t y = 0; y < columns[x].size(); ++y) {
            const char c = columns[x][y];
            std::string name = BlockName(x, y);
            if (c == '?') name = "ghost";
            if (c == '_') name.clear();
            if (c != '?' && c != '_') files.sprites += "<plain name=\"" + name + "\"/>";
            grid += "<b name=\"" + name + "\" type=\"" + BlockType(c) + "\"/>";
        }
        grid += "</c>";
    }
    files.definition = std::string(kBlockLists) + "<solve_state><rotate_block_puzzle " + names + " " +
                       kBlockListAttributes + " " + attributes + ">" + grid + "</rotate_block_puzzle></solve_state>";
    return files;
}

class PuzzleScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(CreateProfile(0, u"A"));
        ASSERT_TRUE(ActivateProfile(0));
    }
    void WritePuzzle(const std::string& screen, const PuzzleFiles& files) {
        WriteScreen(screen, files.sprites, files.definition);
    }
    // The screen alone on the stack, loaded whatever its size.
    Screen* Visit(const std::string& name) {
        ClearScene();
        Screen* screen = CreateScreen(name, true, true);
        while (screen->LoadStep()) {}
        return screen;
    }
};

}  // namespace orvel::test
