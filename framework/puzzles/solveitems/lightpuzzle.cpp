/*
 * Traces coloured beams over a grid of cells and is solved when every beam reaches its own
 * destination. The constructor only parses the grid and the beams; the first evaluation resolves
 * the sprites through SetUp. Each evaluation then removes the old beam pictures, traces all beams
 * while attaching new ones, and runs the solve or unsolve list for each beam whose arrival
 * changed. The state of a mirror is the angle of its sprite, read afresh during tracing, so
 * whatever turns the sprite changes the path at the next evaluation.
 */
#include "framework/puzzles/solveitems/lightpuzzle.h"

#include <vector>

#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/solveitems/rotategrid.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "framework/scene/gamedata.h"

namespace orvel::solveitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

using CV50::kPi;

// Unrecognised text becomes a destination, while a missing type attribute becomes a space through
// the caller's default.
int32_t ParseCellType(std::string_view text) {
    if (text == "source") return LightPuzzle::kSource;
    if (text == "mirror") return LightPuzzle::kMirror;
    if (text == "space") return LightPuzzle::kSpace;
    if (text == "wall") return LightPuzzle::kWall;
    return LightPuzzle::kDestination;
}

int32_t ParseDirection(std::string_view text) {
    if (text == "up") return LightPuzzle::kUp;
    if (text == "down") return LightPuzzle::kDown;
    if (text == "right") return LightPuzzle::kRight;
    return LightPuzzle::kLeft;
}

// Used to point a half picture back to the side the beam came from: a beam travelling right
// entered from the left.
int32_t Opposite(int32_t direction) {
    switch (direction) {
        case LightPuzzle::kUp: return LightPuzzle::kDown;
        case LightPuzzle::kDown: return LightPuzzle::kUp;
        case LightPuzzle::kRight: return LightPuzzle::kLeft;
        default: return LightPuzzle::kRight;
    }
}

// One step; an unsigned wrap below 0 leaves the grid like any other step out.
void Step(int32_t direction, size_t& x, size_t& y) {
    // y grows downward, so up from row 2 is row 1.
    switch (direction) {
        case LightPuzzle::kUp: --y; break;
        case LightPuzzle::kDown: ++y; break;
        case LightPuzzle::kRight: ++x; break;
        default: --x; break;
    }
}

}  // namespace

// The incoming value is the direction of travel, not the side entered. Each orientation joins two
// neighbouring sides: up joins the bottom and the right, so a beam travelling up leaves right and
// one travelling left leaves down. The other two directions are blocked. The pairs must agree with
// the clockwise order of the quarter turns in OrientationOf, or a turned mirror would send the
// beam the wrong way.
int32_t LightPuzzle::Reflect(int32_t orientation, int32_t incoming) {
    switch (orientation) {
        case kUp: return incoming == kUp ? kRight : incoming == kLeft ? kDown : kBlocked;
        case kDown: return incoming == kDown ? kLeft : incoming == kRight ? kUp : kBlocked;
        case kRight: return incoming == kUp ? kLeft : incoming == kRight ? kDown : kBlocked;
        case kLeft: return incoming == kDown ? kRight : incoming == kLeft ? kUp : kBlocked;
        default: return kBlocked;
    }
}

// A negative quarter gives kBlocked, for which Reflect also answers kBlocked, so a mirror at such
// an angle stops the beam.
int32_t LightPuzzle::OrientationOf(float angle) {
    // Quarter turns 0..3 are the angles of up, right, down and left.
    static const int32_t kByQuarter[4] = {kUp, kRight, kDown, kLeft};
    const int32_t quarter = rotateblock::QuarterOf(angle);
    return quarter < 0 ? kBlocked : kByQuarter[quarter];
}

// The inverse of kByQuarter: right is quarter 1 and gives half of pi. SetUp relies on this when it
// turns a mirror to its declared direction, which Trace later reads back from the angle.
float LightPuzzle::AngleOf(int32_t direction) {
    switch (direction) {
        case kDown: return kPi;
        case kRight: return kPi / 2.0f;
        case kLeft: return 3.0f * kPi / 2.0f;
        default: return 0.0f;
    }
}

LightPuzzle::LightPuzzle(XmlNode* element, Screen* screen) {
    full_.Parse(ReadRequiredAttribute(*element, "full"));
    half_.Parse(ReadRequiredAttribute(*element, "half"));
    source_.Parse(ReadRequiredAttribute(*element, "source"));
    destination_.Parse(ReadRequiredAttribute(*element, "destination"));
    mirror_.Parse(ReadRequiredAttribute(*element, "mirror"));
    mirrorSetRef_ = ActionSetRef(ReadRequiredAttribute(*element, "mirror_action_set"), true);
    solveRef_ = ActionListRef(element->GetAttributeOr("solve_destination_actions", ""), true);
    unsolveRef_ = ActionListRef(element->GetAttributeOr("unsolve_destination_actions", ""), true);
    const Context context(screen, nullptr);
    size_t x = 0;
    for (XmlNode* column : element->Children()) {
        // The outer elements are columns, so the grid is indexed x first, then y. The reference
        // stays valid while the column is filled, because grid_ grows only at the start of the
        // next one.
        std::vector<Cell>& cells = grid_.emplace_back();
        size_t y = 0;
        for (XmlNode* child : column->Children()) {
            Cell& cell = cells.emplace_back();
            cell.name = ReadRequiredAttribute(*child, "name");
            cell.type = ParseCellType(child->GetAttributeOr("type", "space"));
            cell.wave = child->GetAttributeOr("wave", "");
            if (cell.type == kMirror) cell.orientation = ParseDirection(child->GetAttributeOr("direction", "up"));
            for (XmlNode* beamElement : child->Children()) {
                if (cell.type != kSource && cell.type != kDestination) break;
                // Source and destination cells are joined by the beam's name, and whichever comes
                // first creates the entry. A source at (0, 2) and a destination at (4, 1) both
                // naming "red" fill in the two ends of one beam.
                Beam& beam = beams_[ReadRequiredAttribute(*beamElement, "name")];
                if (cell.type == kDestination) {
                    beam.targetX = x;
                    beam.targetY = y;
                    continue;
                }
                beam.startX = x;
                beam.startY = y;
                beam.direction = ParseDirection(ReadRequiredAttribute(*beamElement, "direction"));
                CV50::TColor32 color;
                ReadColor(*beamElement, &context, "color", color, CV50::TColor32::FromRaw(0xFFFFFFFFu));
                beam.color = color.value;
            }
            ++y;
        }
        ++x;
    }
}

// The pictures hang on the cells' sprites, which do not belong to the puzzle, so they must be
// detached here or they would stay on the screen.
LightPuzzle::~LightPuzzle() { ClearPictures(); }

// Also serves as the bounds test for Trace and Leads. If column 1 has two cells, At(1, 2) is null
// even when column 0 has a third.
LightPuzzle::Cell* LightPuzzle::At(size_t x, size_t y) {
    // Each column's own length: a short column ends the beams that reach past it.
    if (x >= grid_.size() || y >= grid_[x].size()) return nullptr;
    return &grid_[x][y];
}

void LightPuzzle::SetUp(Layer* screen) {
    // Set whatever the lookups below find, so a template or cell sprite that is missing now is not
    // searched for again.
    setUp_ = true;
    const Context context(screen, nullptr);
    // A name the screen lacks would find the screen's default sprite: taken as none.
    auto find = [&](const ValueString& text, const char* what) -> Sprite* {
        const std::string name = text.Evaluate(context);
        Sprite* sprite = screen->FindSprite(name);
        if (sprite == nullptr || sprite->GetName() != name) {
            DebugLog(FormatArgs("Warning: light_puzzle: no %s template %s in %s", what, name.c_str(),
                                screen->GetName().c_str()));
            return nullptr;
        }
        return sprite;
    };
    fullSprite_ = find(full_, "full");
    halfSprite_ = find(half_, "half");
    // Indexed by cell type below, so the order has to match the values of kSource, kDestination
    // and kMirror.
    Sprite* templates[3] = {find(source_, "source"), find(destination_, "destination"), find(mirror_, "mirror")};
    SharedPtr<ActionSet> mirrorSet = mirrorSetRef_.Resolve(context);
    for (auto& column : grid_) {
        for (Cell& cell : column) {
            Layer* layer = nullptr;
            Sprite* sprite = cell.name.empty() ? nullptr : ObjectRef(cell.name).Resolve(context, &layer);
            // The name serves only this lookup. A cell without a sprite stays in the grid: beams
            // still cross it if it is a space, but nothing is drawn there.
            cell.name.clear();
            if (sprite == nullptr) continue;
            cell.sprite = sprite;
            cell.layer = layer != nullptr ? layer : sprite->GetLayer();
            if (cell.type != kSource && cell.type != kDestination && cell.type != kMirror) continue;
            if (sprite->GetTypeId() == sprites::Marker::TypeId()) {
                static_cast<sprites::Marker*>(sprite)->SetSprite(templates[cell.type]);
            } else {
                DebugLog(FormatArgs("Warning: light_puzzle: cell %s is not a marker", sprite->GetName().c_str()));
            }
            if (cell.type == kMirror) {
                // The declared direction matters only here; afterwards the sprite's angle is the
                // mirror's orientation.
                sprite->SetAngle(AngleOf(cell.orientation));
                sprite->SetActionSet(mirrorSet);
            }
        }
    }
    if (!solveRef_.IsEmpty()) solve_ = solveRef_.Resolve(context);
    if (!unsolveRef_.IsEmpty()) unsolve_ = unsolveRef_.Resolve(context);
}

// Draws one piece of beam on a cell and lights the cell. A null picture or a missing host draws
// nothing, but the cell still lights and can sound. The coordinates index the grid directly, so
// the caller must have checked them with At.
void LightPuzzle::Place(size_t x, size_t y, int32_t direction, Sprite* picture, uint32_t color) {
    Cell& cell = grid_[x][y];
    Sprite* host = cell.sprite.Get();
    if (host != nullptr && picture != nullptr) {
        if (AttachedObject* object = host->AttachSpriteCopy(picture, "", false)) {
            if (Sprite* copy = static_cast<SpriteLinkRecord*>(object->GetData())->sprite.Get()) {
                copy->SetPosition(host->GetPosition());
                copy->SetAngle(AngleOf(direction));
                copy->SetColor(color);
            }
            pictures_.emplace_back(host, object);
        }
    }
    // A cell sounds at most once per pass, however many pieces are placed on it, and only if it
    // was dark in the pass before. A mirror that gets two pieces plays its wave once, and stays
    // silent next time if it is still lit.
    if (cell.lit) return;
    if (!cell.litBefore && !cell.wave.empty()) PlayWave(CV50::TString(cell.wave.c_str()));
    cell.lit = true;
}

void LightPuzzle::ClearPictures() {
    // A cell sprite that went has detached its pictures itself.
    for (auto& [host, object] : pictures_) {
        if (Sprite* sprite = host.Get()) sprite->Detach(object);
    }
    pictures_.clear();
    // Moves this pass's lighting into litBefore for Place to compare with. Calling this twice
    // without tracing in between would lose that record, and cells that stayed lit would sound
    // again.
    for (auto& column : grid_) {
        for (Cell& cell : column) {
            cell.litBefore = cell.lit;
            cell.lit = false;
        }
    }
}

// The coordinates are taken by value, so Step moves copies and the caller's position is unchanged.
bool LightPuzzle::Leads(size_t x, size_t y, int32_t direction) {
    Step(direction, x, y);
    return At(x, y) != nullptr;
}

// Follows one beam cell by cell, placing pictures as it goes, and returns true only when it ends
// on its own target. The start cell must lie on the grid, which Evaluate checks first.
bool LightPuzzle::Trace(const Beam& beam) {
    Sprite* full = fullSprite_.Get();
    Sprite* half = halfSprite_.Get();
    size_t x = beam.startX, y = beam.startY;
    int32_t direction = beam.direction;
    // A beam leaving the board ends in the middle of its last cell: nothing of
    // it is drawn toward the edge, where it would run on past the board.
    Place(x, y, direction, Leads(x, y, direction) ? half : nullptr, beam.color);
    // Entries per cell by direction: a beam entering a cell again the same way
    // runs in a closed loop of mirrors.
    std::vector<std::vector<uint8_t>> entered(grid_.size());
    for (size_t i = 0; i < grid_.size(); ++i) entered[i].assign(grid_[i].size(), 0);
    // Each round either returns or marks a new pair of cell and direction, so the walk ends: a
    // board of 12 cells allows at most 48 such entries.
    for (;;) {
        Step(direction, x, y);
        Cell* cell = At(x, y);
        if (cell == nullptr) return false;
        // One bit per direction lets a beam cross its own path. Entering a cell upward and later
        // rightward sets two different bits, and only a second upward entry stops it.
        const uint8_t bit = uint8_t(1u << direction);
        if (entered[x][y] & bit) return false;
        entered[x][y] |= bit;
        switch (cell->type) {
            case kSpace:
                // A beam passing through gets the full picture. On the last cell before the edge
                // it gets only the half that faces back.
                if (Leads(x, y, direction)) {
                    Place(x, y, direction, full, beam.color);
                } else {
                    Place(x, y, Opposite(direction), half, beam.color);
                }
                break;
            case kSource:
            // Any source stops a beam, the beam's own included; the piece drawn reaches only to
            // the middle of the cell.
            case kWall: Place(x, y, Opposite(direction), half, beam.color); return false;
            case kDestination:
                // Every destination ends the beam and is lit by it, but only the beam's own target
                // counts as arrival.
                Place(x, y, Opposite(direction), half, beam.color);
                return x == beam.targetX && y == beam.targetY;
            default: {
                Sprite* mirror = cell->sprite.Get();
                const int32_t out =
                    mirror != nullptr ? Reflect(OrientationOf(mirror->GetAngle()), direction) : kBlocked;
                // Returns before anything is placed, so a mirror hit from a closed side is neither
                // drawn on nor lit.
                if (out == kBlocked) return false;
                Place(x, y, Opposite(direction), half, beam.color);
                // The next step follows the reflected direction. With orientation right, a beam
                // travelling right turns down: one half is drawn toward the left and, if a cell
                // lies below, another downward.
                direction = out;
                if (Leads(x, y, direction)) Place(x, y, direction, half, beam.color);
                break;
            }
        }
    }
}

bool LightPuzzle::Evaluate(const Context& context, int32_t& total, int32_t& found) {
    // The whole puzzle counts as one item, however many beams it has.
    ++total;
    if (!setUp_) SetUp(context.GetLayer());
    ClearPictures();
    // Every beam is traced before any list runs: a list may evaluate the
    // puzzle again (check_solve_state), which clears and draws every beam itself.
    std::vector<bool> arrivals;
    bool all = true;
    for (auto& [name, beam] : beams_) {
        // A beam only a destination names has nowhere to start from.
        const bool arrived = At(beam.startX, beam.startY) != nullptr && Trace(beam);
        arrivals.push_back(arrived);
        all = all && arrived;
    }
    size_t i = 0;
    for (auto& [name, beam] : beams_) {
        // The arrivals are matched by position, which works because both loops walk beams_ in the
        // same order and no beam is added after construction.
        const bool arrived = arrivals[i++];
        // Compared as the lists run: one evaluating again has already stored and run what changed.
        if (arrived == beam.arrived) continue;
        // Stored before the list runs. Otherwise a list that evaluates the puzzle again would find
        // the same change still pending and start itself once more, without end.
        beam.arrived = arrived;
        Cell* target = At(beam.targetX, beam.targetY);
        if (target != nullptr) {
            // The list runs in the context of the destination cell, with its layer and sprite, so
            // one pair of lists serves all destinations.
            ActionList::Run(arrived ? solve_ : unsolve_, Context(target->layer.Get(), target->sprite.Get()));
        }
    }
    if (all) ++found;
    return all;
}

}  // namespace orvel::solveitems
