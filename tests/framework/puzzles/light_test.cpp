// The light puzzle on screens loaded through the real loader: beams traced
// through spaces, mirrors, walls and destinations, their pictures (copies of
// marker templates attached to the cells), the destination lists, the counts
// and the cells' waves, played by the real audio on the null output.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/actions/actionset.h"
#include "framework/puzzles/solveitems/lightpuzzle.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/marker.h"
#include "framework/sound/audio.h"
#include "tests/engine/sound/oggtone.h"
#include "tests/framework/puzzles/puzzlefixture.h"

namespace orvel::test {
namespace {

using solveitems::LightPuzzle;

using CV50::kPi;

// One grid: a string per column, a character per cell: S source, D
// destination, M mirror, . space, # wall, _ a space without a sprite, m a
// mirror without one, p a source whose sprite is a plain sprite. Sprite "cXY"
// shows cell (X, Y). `inside` gives a cell ("XY") its children or, for a
// mirror, its direction attribute text; `waves` names the cells playing "ding".
struct LightGrid {
    std::vector<std::string> columns;
    std::map<std::string, std::string> inside;
    std::vector<std::string> waves = {};
};

std::string CellName(size_t x, size_t y) { return "c" + std::to_string(x) + std::to_string(y); }

const char* CellType(char c) {
    switch (c) {
        case 'S':
        case 'p': return "source";
        case 'D': return "destination";
        case 'M':
        case 'm': return "mirror";
        case '#': return "wall";
        default: return "space";
    }
}

const char* const kTemplates =
    R"(<marker name="full"/><marker name="half"/><marker name="src"/><marker name="dst"/><marker name="mir"/>)";
const char* const kLightLists = R"(<action_list name="on"><test_trace id="on"/><test_who/></action_list>
<action_list name="off"><test_trace id="off"/><test_who/></action_list>
<action_set name="turn"/><wave name="ding" file="ding"/>)";

PuzzleFiles LightPuzzleFiles(const LightGrid& grid, const std::string& templates = "full=\"full\" half=\"half\"") {
    PuzzleFiles files;
    files.sprites = kTemplates;
    std::string cells;
    for (size_t x = 0; x < grid.columns.size(); ++x) {
        cells += "<c>";
        for (size_t y = 0; y < grid.columns[x].size(); ++y) {
            const char c = grid.columns[x][y];
            const std::string name = CellName(x, y);
            const std::string key = std::to_string(x) + std::to_string(y);
            if (c == 'S' || c == 'D' || c == 'M') files.sprites += "<marker name=\"" + name + "\"/>";
            if (c == '.' || c == '#' || c == 'p') files.sprites += "<plain name=\"" + name + "\"/>";
            cells += "<cell name=\"" + name + "\" type=\"" + CellType(c) + "\"";
            for (const std::string& wave : grid.waves) {
                if (wave == key) cells += " wave=\"ding\"";
            }
            auto it = grid.inside.find(key);
            if ((c == 'M' || c == 'm') && it != grid.inside.end()) cells += " direction=\"" + it->second + "\"";
            cells += ">";
            if (c != 'M' && c != 'm' && it != grid.inside.end()) cells += it->second;
            cells += "</cell>";
        }
        cells += "</c>";
    }
    files.definition = std::string(kLightLists) + "<solve_state><light_puzzle " + templates +
                       R"( source="src" destination="dst" mirror="mir" mirror_action_set="turn"
                          solve_destination_actions="on" unsolve_destination_actions="off">)" +
                       cells + "</light_puzzle></solve_state>";
    return files;
}

std::string Beam(const char* name, const char* direction, const char* color = "red=\"255\"") {
    return std::string("<beam name=\"") + name + "\" direction=\"" + direction + "\" " + color + "/>";
}
std::string Ends(const char* name) { return std::string("<beam name=\"") + name + "\"/>"; }

const std::map<std::string, LightGrid> kGrids = {
    // The beam runs right off the grid; its destination is below the source.
    {"edge", {{"SD", ".."}, {{"00", Beam("red", "right")}, {"01", Ends("red")}}}},
    // Source, mirror turning right into down, destination below the mirror.
    {"mirror", {{"S.", "MD"}, {{"00", Beam("red", "right")}, {"10", "right"}, {"11", Ends("red")}}}},
    // The same mirror turned to send the beam up, off the grid.
    {"mirrorout", {{"S.", "MD"}, {{"00", Beam("red", "right")}, {"10", "down"}, {"11", Ends("red")}}}},
    // Red reaches blue's destination; blue has no source at all.
    {"other", {{"S", "D", "D"}, {{"00", Beam("red", "right")}, {"10", Ends("blue")}, {"20", Ends("red")}}}},
    // Two beams cross the middle space; it plays the wave.
    {"cross",
     {{".S.", "S.D", ".D."},
      {{"01", Beam("a", "right")}, {"10", Beam("b", "down", "blue=\"255\"")}, {"21", Ends("a")}, {"12", Ends("b")}},
      {"11"}}},
    // The same with a wall in the middle.
    {"wall",
     {{".S.", "S#D", ".D."},
      {{"01", Beam("a", "right")}, {"10", Beam("b", "down", "blue=\"255\"")}, {"21", Ends("a")}, {"12", Ends("b")}}}},
    // Four corner mirrors around the source's row.
    {"corners",
     {{"M.M", "S..", "M.M", "..D"},
      {{"10", Beam("red", "right")},
       {"20", "right"},
       {"22", "down"},
       {"02", "left"},
       {"00", "up"},
       {"32", Ends("red")}}}},
    // Spaces and a mirror without sprites, a plain sprite as the source.
    {"ghosts", {{"p", "_", "D"}, {{"00", Beam("red", "right")}, {"20", Ends("red")}}}},
    {"ghostmirror", {{"S.", "mD"}, {{"00", Beam("red", "right")}, {"10", "right"}, {"11", Ends("red")}}}},
};

class LightPuzzles : public PuzzleScreenTest {
protected:
    void WriteAssets() override {
        for (const auto& [name, grid] : kGrids) WritePuzzle(name, LightPuzzleFiles(grid));
        // The crossing beams with destination lists that evaluate the puzzle again.
        PuzzleFiles checking = LightPuzzleFiles(kGrids.at("cross"));
        for (const char* list : {"on", "off"}) {
            const std::string plain = std::string("<test_trace id=\"") + list + "\"/>";
            checking.definition.replace(checking.definition.find(plain), plain.size(), plain + "<check_solve_state/>");
        }
        WritePuzzle("checking", checking);
        WritePuzzle("notemplate", LightPuzzleFiles(kGrids.at("cross"), "full=\"nothing\" half=\"half\""));
        const std::vector<uint8_t> tone = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{0.1, 44100, 2});
        WriteAsset("waves/ding.ogg", std::string(tone.begin(), tone.end()));
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    void SetUp() override {
        PuzzleScreenTest::SetUp();
        CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
        sounds_ = std::make_unique<CV50::TSoundManager>();
    }
    void TearDown() override {
        ClearScene();
        sounds_.reset();
        CV50::SetSoundDeviceFactory(nullptr);
        PuzzleScreenTest::TearDown();
    }
    static LightPuzzle* PuzzleOf(Screen* screen) {
        SolveState* state = screen->GetSolveState("");
        return state->items.empty() ? nullptr : dynamic_cast<LightPuzzle*>(state->items.front().get());
    }
    // The pictures a cell holds: the colour and angle of each copy.
    struct Picture {
        uint32_t color;
        float angle;
    };
    static std::vector<Picture> Pictures(Screen* screen, size_t x, size_t y) {
        std::vector<Picture> pictures;
        const Sprite* cell = screen->FindSprite(CellName(x, y));
        for (size_t i = 0; cell != nullptr && i < cell->GetAttachedObjectCount(); ++i) {
            const AttachedObject* object = cell->GetAttachedObject(i);
            if (object->GetType() != AttachedSpriteType()) continue;
            const Sprite* copy = static_cast<SpriteLinkRecord*>(object->GetData())->sprite.Get();
            pictures.push_back({copy->GetColor(), copy->GetAngle()});
        }
        return pictures;
    }
    static size_t Played() { return FindWave("ding") != nullptr ? FindWave("ding")->Instances().size() : 0; }

    std::unique_ptr<CV50::TSoundManager> sounds_;
};

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Drawn on toward the edge, a beam leaving the board would seem to run on past
// it: from the last space, or from a mirror sending it off the grid, (1, 0) in
// both, the beam's last cell keeps only a half pointing back the way it came.
TEST_F(LightPuzzles, ABeamLeavingTheGridEndsInTheMiddleOfItsLastCellAndDoesNotArrive) {
    for (const char* name : {"edge", "mirrorout"}) {
        SCOPED_TRACE(name);
        Screen* screen = Visit(name);
        EXPECT_FALSE(screen->EvaluateSolveStates());
        ASSERT_EQ(Pictures(screen, 0, 0).size(), 1u);
        EXPECT_EQ(Pictures(screen, 0, 0)[0].color, kRed);
        EXPECT_FLOAT_EQ(Pictures(screen, 0, 0)[0].angle, kPi / 2);
        ASSERT_EQ(Pictures(screen, 1, 0).size(), 1u);
        EXPECT_FLOAT_EQ(Pictures(screen, 1, 0)[0].angle, 3 * kPi / 2);
        EXPECT_TRUE(Pictures(screen, 1, 1).empty());
        EXPECT_FALSE(PuzzleOf(screen)->GetBeams().at("red").arrived);
        EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 2u);
        // The pictures of one evaluation replace those of the last.
        screen->EvaluateSolveStates();
        EXPECT_EQ(Pictures(screen, 1, 0).size(), 1u);
    }
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(LightPuzzles, TheFirstEvaluationDressesTheCellsAndGivesTheMirrorsTheirSet) {
    Screen* screen = Visit("mirror");
    screen->EvaluateSolveStates();
    auto* source = static_cast<sprites::Marker*>(screen->FindSprite("c00"));
    auto* mirror = static_cast<sprites::Marker*>(screen->FindSprite("c10"));
    auto* destination = static_cast<sprites::Marker*>(screen->FindSprite("c11"));
    EXPECT_EQ(source->GetTarget(), screen->FindSprite("src"));
    EXPECT_EQ(destination->GetTarget(), screen->FindSprite("dst"));
    EXPECT_EQ(mirror->GetTarget(), screen->FindSprite("mir"));
    EXPECT_FLOAT_EQ(mirror->GetAngle(), kPi / 2);
    EXPECT_EQ(mirror->GetActionSet().Get(), screen->FindActionSet("turn").Get());
    EXPECT_TRUE(mirror->GetActionSet());
}

TEST_F(LightPuzzles, AMirrorMidTurnBlocksAndShowsNothing) {
    Screen* screen = Visit("mirror");
    TakeTestTrace();
    EXPECT_TRUE(screen->EvaluateSolveStates());
    // Two halves in the mirror: in from the left, out downward.
    ASSERT_EQ(Pictures(screen, 1, 0).size(), 2u);
    EXPECT_FLOAT_EQ(Pictures(screen, 1, 0)[0].angle, 3 * kPi / 2);
    EXPECT_FLOAT_EQ(Pictures(screen, 1, 0)[1].angle, kPi);
    EXPECT_EQ(Pictures(screen, 1, 1).size(), 1u);
    screen->FindSprite("c10")->SetAngle(0.5f);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_TRUE(Pictures(screen, 1, 0).empty());
    EXPECT_TRUE(Pictures(screen, 1, 1).empty());
    EXPECT_EQ(Pictures(screen, 0, 0).size(), 1u);
}

TEST_F(LightPuzzles, DestinationListsRunOncePerArrivalAndDeparture) {
    Screen* screen = Visit("mirror");
    TakeTestTrace();
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "on c11");
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");
    // Turned up, the mirror passes nothing coming from the left.
    screen->FindSprite("c10")->SetAngle(0.0f);
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "off c11");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "");
    screen->FindSprite("c10")->SetAngle(kPi / 2);
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(TakeTestTrace(), "on c11");
}

TEST_F(LightPuzzles, CountsOneTotalAndOneSolvedWhenAllArrive) {
    struct Case {
        const char* screen;
        bool solved;
    };
    for (const Case& c :
         {Case{"mirror", true}, Case{"cross", true}, Case{"edge", false}, Case{"other", false}, Case{"wall", false}}) {
        SCOPED_TRACE(c.screen);
        Screen* screen = Visit(c.screen);
        EXPECT_EQ(screen->EvaluateSolveStates(), c.solved);
        EXPECT_EQ(screen->GetSolveTotal(), 1);
        EXPECT_EQ(screen->GetSolveFound(), c.solved ? 1 : 0);
    }
}

TEST_F(LightPuzzles, ABeamAtAnotherBeamsDestinationStopsWithAHalf) {
    Screen* screen = Visit("other");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    ASSERT_EQ(Pictures(screen, 1, 0).size(), 1u);
    // The half points back toward where the beam came from.
    EXPECT_FLOAT_EQ(Pictures(screen, 1, 0)[0].angle, 3 * kPi / 2);
    EXPECT_TRUE(Pictures(screen, 2, 0).empty());
    EXPECT_FALSE(PuzzleOf(screen)->GetBeams().at("red").arrived);
    // Blue only a destination names: skipped, not arrived.
    EXPECT_FALSE(PuzzleOf(screen)->GetBeams().at("blue").arrived);
    EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 2u);
}

TEST_F(LightPuzzles, CrossingBeamsPutTwoFullsInTheSpaceAndItsWavePlaysOnceWhenNewlyLit) {
    Screen* screen = Visit("cross");
    ASSERT_TRUE(HasWave("ding"));
    EXPECT_TRUE(screen->EvaluateSolveStates());
    const std::vector<Picture> middle = Pictures(screen, 1, 1);
    ASSERT_EQ(middle.size(), 2u);
    // Beams in name order: a (red, right), then b (blue, down).
    EXPECT_EQ(middle[0].color, kRed);
    EXPECT_FLOAT_EQ(middle[0].angle, kPi / 2);
    EXPECT_EQ(middle[1].color, kBlue);
    EXPECT_FLOAT_EQ(middle[1].angle, kPi);
    EXPECT_EQ(Played(), 1u);
    // Still lit: no second play.
    screen->EvaluateSolveStates();
    EXPECT_EQ(Played(), 1u);
}

// A destination list that checks the solve state evaluates the puzzle inside
// the outer evaluation: the beams are drawn once each, and each list runs once.
TEST_F(LightPuzzles, ADestinationListCheckingTheSolveStateDrawsEachBeamOnce) {
    Screen* screen = Visit("checking");
    TakeTestTrace();
    EXPECT_TRUE(screen->EvaluateSolveStates());
    // a: a half at its source, a full in the middle, a half at its end; b alike.
    EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 6u);
    EXPECT_EQ(Pictures(screen, 1, 1).size(), 2u);
    // a's list checks first, and inside it b's list runs; then a's list ends.
    EXPECT_EQ(TakeTestTrace(), "on on c12 c21");
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 6u);
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(LightPuzzles, AWallTakesAHalfOfEveryBeam) {
    Screen* screen = Visit("wall");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    const std::vector<Picture> wall = Pictures(screen, 1, 1);
    ASSERT_EQ(wall.size(), 2u);
    EXPECT_FLOAT_EQ(wall[0].angle, 3 * kPi / 2);
    EXPECT_FLOAT_EQ(wall[1].angle, 0.0f);
    EXPECT_TRUE(Pictures(screen, 2, 1).empty());
}

TEST_F(LightPuzzles, FourCornerMirrorsEndTheTraceWithoutArriving) {
    Screen* screen = Visit("corners");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_FALSE(PuzzleOf(screen)->GetBeams().at("red").arrived);
    // Round the rectangle back into the source, which stops it.
    EXPECT_EQ(Pictures(screen, 1, 0).size(), 2u);
    EXPECT_EQ(Pictures(screen, 0, 0).size(), 2u);
}

TEST_F(LightPuzzles, CellsWithoutSpritesTakeNoPicturesAndAMirrorWithoutOneBlocks) {
    Screen* screen = Visit("ghosts");
    // The plain source is not dressed: one warning; the beam still runs.
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(LogCount("Warning"), 1);
    EXPECT_EQ(LogCount("is not a marker"), 1);
    EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 2u);
    screen = Visit("ghostmirror");
    EXPECT_FALSE(screen->EvaluateSolveStates());
    EXPECT_EQ(PuzzleOf(screen)->GetPictureCount(), 1u);
}

// The crossing beams without their full template: the halves at their ends
// are drawn, the space they cross shows nothing, and they still arrive.
TEST_F(LightPuzzles, ATemplateTheScreenLacksPlacesNothing) {
    Screen* screen = Visit("notemplate");
    EXPECT_TRUE(screen->EvaluateSolveStates());
    EXPECT_EQ(LogCount("Warning"), 1);
    EXPECT_EQ(LogCount("no full template nothing"), 1);
    EXPECT_EQ(Pictures(screen, 0, 1).size(), 1u);
    EXPECT_TRUE(Pictures(screen, 1, 1).empty());
}

TEST_F(LightPuzzles, MirrorReflections) {
    struct Case {
        int32_t orientation, in, out;
    };
    for (const Case& c : {Case{0, LightPuzzle::kUp, LightPuzzle::kRight},
                          {0, LightPuzzle::kLeft, LightPuzzle::kDown},
                          {0, LightPuzzle::kRight, LightPuzzle::kBlocked},
                          {1, LightPuzzle::kDown, LightPuzzle::kLeft},
                          {1, LightPuzzle::kRight, LightPuzzle::kUp},
                          {2, LightPuzzle::kUp, LightPuzzle::kLeft},
                          {2, LightPuzzle::kRight, LightPuzzle::kDown},
                          {3, LightPuzzle::kDown, LightPuzzle::kRight},
                          {3, LightPuzzle::kLeft, LightPuzzle::kUp},
                          {4, LightPuzzle::kUp, LightPuzzle::kBlocked}}) {
        EXPECT_EQ(LightPuzzle::Reflect(c.orientation, c.in), c.out) << c.orientation << " " << c.in;
    }
    EXPECT_EQ(LightPuzzle::OrientationOf(0.0f), LightPuzzle::kUp);
    EXPECT_EQ(LightPuzzle::OrientationOf(2 * kPi), LightPuzzle::kUp);
    EXPECT_EQ(LightPuzzle::OrientationOf(kPi), LightPuzzle::kDown);
    EXPECT_EQ(LightPuzzle::OrientationOf(kPi / 2), LightPuzzle::kRight);
    EXPECT_EQ(LightPuzzle::OrientationOf(3 * kPi / 2), LightPuzzle::kLeft);
    EXPECT_EQ(LightPuzzle::OrientationOf(0.5f), LightPuzzle::kBlocked);
}

}  // namespace
}  // namespace orvel::test
