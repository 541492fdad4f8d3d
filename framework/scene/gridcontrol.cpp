/*
 * Reads a board of spaces, pieces and move rules from XML, tells callers where a piece may go and
 * records where pieces stand. Callers speak in sprites: FindPiece and FindSpace turn a sprite into
 * its record, and the move questions then run the rules through the recursive Holds. A Space and
 * the Piece on it point at each other, and Place, LiftPiece and ClearSpace change both sides
 * together. Place does not ask IsValidMove, so a caller that wants a legal move has to ask first.
 * The grid deletes itself when its screen is destroyed.
 */
#include "framework/scene/gridcontrol.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel::screenitems {

namespace {

// Counts constructed grids, including one whose board sprite was not found.
size_t gLiveGrids = 0;

// Directions are radians in float, so a value that was computed or parsed is compared with a
// tolerance instead of for equality.
bool Near(float a, float b) { return std::fabs(a - b) < 0.001f; }

// The modifier applied in 64 bits: a result past 32 bits is off every board.
int64_t Modified(const ValueModifier<int32_t>& modifier, int32_t value) { return modifier.ApplyWide(value); }

}  // namespace

size_t GridControl::LiveCount() { return gLiveGrids; }

// The board is resolved with the screen alone as context; every later reference has the board
// sprite as its context too. When the board is missing the constructor stops early, leaving
// attached_ null and the grid empty, and the destructor allows for that.
GridControl::GridControl(XmlNode* element, Layer* screen)
    : screen_(screen), layerConnection_(this, &GridControl::OnDestroyingLayer) {
    ++gLiveGrids;
    collision_ = element->GetBool("collision", false);
    Sprite* board = ObjectRef(element->GetAttributeOr("sprite", "")).Resolve(Context(screen, nullptr));
    // Without a board the grid has nothing to be found by.
    if (!board) return;
    board_ = board;
    const Context context(screen, board);
    auto readSpace = [&](XmlNode* child, int32_t column) {
        Sprite* sprite = ObjectRef(child->GetAttributeOr("sprite", "")).Resolve(context);
        if (!sprite) return;
        auto space = std::make_unique<Space>();
        space->sprite = sprite;
        space->blocked = child->GetBool("block", false);
        // The row element has already raised rowCount_, so the row being read is rowCount_ - 1.
        space->row = rowCount_ - 1;
        space->column = column;
        spaces_.push_back(std::move(space));
        if (child->HasAttribute("piece")) {
            if (Sprite* piece = ObjectRef(child->GetAttributeOr("piece", "")).Resolve(context))
                DeclarePiece(piece, false);
        }
    };
    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        if (name == "row") {
            ++rowCount_;
            int32_t column = 0;
            for (XmlNode* space : child->Children()) {
                if (std::string_view(space->GetName()) == "space") readSpace(space, column);
                // Every child takes up a column, whatever its name, so an element other than a
                // space leaves a gap. The children space, other, space give spaces in columns 0
                // and 2 and a column count of 3.
                ++column;
            }
            columnCount_ = column;
        } else if (name == "space") {
            // A space outside a row gets column -1 and the index of the last row read so far, or
            // row -1 when no row came before it.
            readSpace(child, -1);
        } else if (name == "piece") {
            if (Sprite* piece = ObjectRef(child->GetAttributeOr("sprite", "")).Resolve(context))
                DeclarePiece(piece, child->GetBool("collision", false));
        } else if (name == "rules") {
            for (XmlNode* rule : child->Children()) rules_.push_back(ReadRule(rule));
        }
    }
    // The attached object carries this pointer as its data, which is how FromSprite gets from the
    // board sprite back to the grid.
    attached_ = AttachedObject::Create(GridControlAttachedType(), "grid_control", this);
    board->Attach(attached_);
}

// The attached object is taken off the board before it is destroyed, so the sprite keeps no
// pointer to it. The board may be gone already; the object is then only destroyed.
GridControl::~GridControl() {
    --gLiveGrids;
    layerConnection_.Disconnect();
    if (attached_) {
        if (Sprite* board = board_.Get()) board->Detach(attached_);
        AttachedObject::Destroy(attached_);
    }
}

GridControl* GridControl::FromSprite(const Sprite* sprite) {
    if (!sprite) return nullptr;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = sprite->GetAttachedObject(i);
        // The type has to match before the cast, since GetData is untyped and a sprite can carry
        // attached objects of other types.
        if (object->GetType() == GridControlAttachedType()) return static_cast<GridControl*>(object->GetData());
    }
    return nullptr;
}

// A new record stands on no space; Place makes the link. A repeated declaration returns the first
// record unchanged, its collision flag included.
GridControl::Piece* GridControl::DeclarePiece(Sprite* sprite, bool collision) {
    // A sprite has one piece record, however often it is declared.
    for (auto& piece : pieces_) {
        if (piece->sprite.Get() == sprite) return piece.get();
    }
    auto piece = std::make_unique<Piece>();
    piece->sprite = sprite;
    piece->collision = collision;
    pieces_.push_back(std::move(piece));
    return pieces_.back().get();
}

// Builds the rule tree by calling itself for nested conditions. A condition that is absent stays a
// null child, which Holds counts as failing, so an "and" with one child can never hold while an
// "or" with one child depends on that child alone.
std::unique_ptr<GridControl::Rule> GridControl::ReadRule(XmlNode* element) const {
    auto rule = std::make_unique<Rule>();
    const std::string_view name = element->GetName();
    auto nth = [](XmlNode* parent, int n) {
        XmlNode* child = parent->FirstChild();
        for (; child && n > 0; --n) child = child->NextSibling();
        return child;
    };
    if (name == "valid_move") {
        rule->kind = kValidMove;
        XmlNode* condition = element->FirstChild();
        // An optional piece_actions element comes first and is not a condition: it names the list
        // for RunPieceActions and the space whose piece it acts on. The condition is then the next
        // sibling.
        if (condition && std::string_view(condition->GetName()) == "piece_actions") {
            rule->row.Parse(condition->GetAttributeOr("row", ""));
            rule->column.Parse(condition->GetAttributeOr("column", ""));
            rule->actions.Parse(condition->GetAttributeOr("action_list", ""), false);
            condition = condition->NextSibling();
        }
        if (condition) rule->first = ReadRule(condition);
    } else if (name == "and" || name == "or") {
        rule->kind = name == "and" ? kAnd : kOr;
        if (XmlNode* first = nth(element, 0)) rule->first = ReadRule(first);
        if (XmlNode* second = nth(element, 1)) rule->second = ReadRule(second);
    } else if (name == "column") {
        rule->kind = kColumn;
        rule->column.Parse(element->GetAttributeOr("space", ""));
    } else if (name == "row") {
        rule->kind = kRow;
        rule->row.Parse(element->GetAttributeOr("space", ""));
    } else if (name == "space") {
        rule->kind = kSpace;
        rule->row.Parse(element->GetAttributeOr("row", ""));
        rule->column.Parse(element->GetAttributeOr("column", ""));
        rule->occupied = element->GetBool("occupied", false);
    } else {
        // An unknown element becomes a rule that fails: it defeats an enclosing "and" and adds
        // nothing to an "or".
        rule->kind = kNever;
    }
    return rule;
}

// Accepts a piece's own sprite or the sprite of a space, which stands for the piece on it; an
// empty space gives null. Piece sprites are tried first.
GridControl::Piece* GridControl::FindPiece(const Sprite* sprite) const {
    if (!sprite) return nullptr;
    for (const auto& piece : pieces_) {
        if (piece->sprite.Get() == sprite) return piece.get();
    }
    for (const auto& space : spaces_) {
        if (space->sprite.Get() == sprite) return space->piece;
    }
    return nullptr;
}

GridControl::Space* GridControl::FindSpace(const Sprite* sprite) const {
    // Needed because a record whose sprite is gone also yields null from its weak handle and would
    // match a null argument.
    if (!sprite) return nullptr;
    for (const auto& space : spaces_) {
        if (space->sprite.Get() == sprite) return space.get();
    }
    // A piece's sprite stands for the space under it, so callers may name a target by the piece
    // standing there. A piece off the board gives null.
    for (const auto& piece : pieces_) {
        if (piece->sprite.Get() == sprite) return piece->space;
    }
    return nullptr;
}

// Takes 64-bit coordinates so that a modified row or column is compared unclipped. A gap or a
// place off the board gives null.
GridControl::Space* GridControl::SpaceAt(int64_t row, int64_t column) const {
    for (const auto& space : spaces_) {
        if (space->row == row && space->column == column) return space.get();
    }
    return nullptr;
}

// Up raises the row index, so row 0 is the bottom row in terms of directions. Angles are not
// wrapped: minus half pi is not taken for kLeft. row and column are written only on success, and
// the place found may still be a gap, which callers check through SpaceAt.
bool GridControl::Neighbour(const Space& space, float direction, int32_t& row, int32_t& column) const {
    int64_t r = space.row;
    int64_t c = space.column;
    if (Near(direction, kUp)) {
        ++r;
    } else if (Near(direction, kRight)) {
        ++c;
    } else if (Near(direction, kDown)) {
        --r;
    } else if (Near(direction, kLeft)) {
        --c;
    } else {
        return false;
    }
    if (r < 0 || r >= rowCount_ || c < 0 || c >= columnCount_) return false;
    row = int32_t(r);
    column = int32_t(c);
    return true;
}

bool GridControl::Holds(const Rule* rule, const Piece& piece, const Space& target) const {
    if (!rule) return false;
    const Space* from = piece.space;
    switch (rule->kind) {
        case kValidMove: return Holds(rule->first.get(), piece, target);
        case kAnd: return Holds(rule->first.get(), piece, target) && Holds(rule->second.get(), piece, target);
        case kOr: return Holds(rule->first.get(), piece, target) || Holds(rule->second.get(), piece, target);
        // The modifier is applied to the piece's own column and the result must be the target's.
        // If it turns 2 into 3, a piece in column 2 satisfies the rule only for targets in column
        // 3. A piece off the board fails.
        case kColumn: return from && Modified(rule->column, from->column) == target.column;
        case kRow: return from && Modified(rule->row, from->row) == target.row;
        // Unlike the row and column rules, this one counts from the target, not from the piece,
        // and looks at whether the space found there is occupied.
        case kSpace: {
            // Off the board or in a gap there is nothing to test: the rule fails.
            const Space* at = SpaceAt(Modified(rule->row, target.row), Modified(rule->column, target.column));
            if (!at) return false;
            return rule->occupied ? at->piece != nullptr : at->piece == nullptr;
        }
        default: return false;
    }
}

bool GridControl::AnyRuleHolds(const Piece& piece, const Space& target) const {
    for (const auto& rule : rules_) {
        if (Holds(rule.get(), piece, target)) return true;
    }
    return false;
}

bool GridControl::IsValidMove(const Sprite* pieceSprite, const Sprite* targetSprite) const {
    const Space* target = FindSpace(targetSprite);
    if (!target) return false;
    const Piece* piece = FindPiece(pieceSprite);
    // A sprite that names no piece is checked only against the target being empty; blocking and
    // rules are not consulted.
    if (!piece) return target->piece == nullptr;
    // The piece's own space passes this test even when blocked, but any rules must still hold for
    // it.
    bool ok = target == piece->space || (target->piece == nullptr && !target->blocked);
    // AnyRuleHolds is false for an empty list, so a grid without rules has to skip it or no move
    // would be valid.
    if (ok && !rules_.empty()) ok = AnyRuleHolds(*piece, *target);
    return ok;
}

// Every space along the way must be a valid move, not just the last. The piece is not moved
// meanwhile, so rules measure each step from its present space: two steps right from column 1 test
// the moves 1 to 2 and 1 to 3. Zero steps succeed even for a sprite without a piece.
bool GridControl::CanMove(const Sprite* pieceSprite, float direction, uint32_t steps) const {
    const Piece* piece = FindPiece(pieceSprite);
    const Space* at = piece ? piece->space : nullptr;
    if (steps == 0) return true;
    if (!at) return false;
    for (uint32_t i = 0; i < steps; ++i) {
        int32_t row = 0;
        int32_t column = 0;
        if (!Neighbour(*at, direction, row, column)) return false;
        at = SpaceAt(row, column);
        if (!at || !IsValidMove(pieceSprite, at->sprite.Get())) return false;
    }
    return true;
}

Sprite* GridControl::NeighbourSprite(const Sprite* sprite, float direction) const {
    const Space* space = FindSpace(sprite);
    int32_t row = 0;
    int32_t column = 0;
    if (!space || !Neighbour(*space, direction, row, column)) return nullptr;
    const Space* next = SpaceAt(row, column);
    return next ? next->sprite.Get() : nullptr;
}

Sprite* GridControl::SpaceSpriteOfPiece(const Sprite* pieceSprite) const {
    const Piece* piece = FindPiece(pieceSprite);
    return piece && piece->space ? piece->space->sprite.Get() : nullptr;
}

// If the space held another piece, that piece ends up off the board, not on the space the new one
// left. Placing a piece where it already stands changes nothing.
void GridControl::Place(const Sprite* spaceSprite, const Sprite* pieceSprite) {
    Space* space = FindSpace(spaceSprite);
    Piece* piece = FindPiece(pieceSprite);
    if (!space || !piece) return;
    // Each side leaves what it was linked to, so no link is left one-sided.
    if (piece->space && piece->space != space) piece->space->piece = nullptr;
    if (space->piece && space->piece != piece) space->piece->space = nullptr;
    space->piece = piece;
    piece->space = space;
}

void GridControl::LiftPiece(const Sprite* pieceSprite) {
    Piece* piece = FindPiece(pieceSprite);
    if (!piece || !piece->space) return;
    piece->space->piece = nullptr;
    piece->space = nullptr;
}

void GridControl::ClearSpace(const Sprite* spaceSprite) {
    Space* space = FindSpace(spaceSprite);
    if (!space || !space->piece) return;
    space->piece->space = nullptr;
    space->piece = nullptr;
}

// Runs the list of each rule that holds, not just the first. The row and column modifiers of
// piece_actions count from the target and pick the piece that becomes the list's context. Only
// rules at the top level are visited, so a list on a nested rule is not run.
void GridControl::RunPieceActions(const Sprite* pieceSprite, const Sprite* targetSprite) const {
    const Piece* piece = FindPiece(pieceSprite);
    const Space* target = FindSpace(targetSprite);
    if (!piece || !target) return;
    for (const auto& rule : rules_) {
        if (rule->actions.IsEmpty() || !Holds(rule.get(), *piece, *target)) continue;
        // Off the board or in a gap no piece stands: nothing runs.
        const Space* at = SpaceAt(Modified(rule->row, target->row), Modified(rule->column, target->column));
        Sprite* acted = at && at->piece ? at->piece->sprite.Get() : nullptr;
        if (!acted) continue;
        const Context context(screen_, acted);
        if (SharedPtr<ActionList> list = rule->actions.Resolve(context)) ActionList::Run(list, context);
    }
}

Sprite* GridControl::NearestValidSpace(FloatPoint point, Sprite* piece, Layer** outScreen) const {
    if (outScreen) *outScreen = screen_;
    if (screen_) {
        const FloatPoint scale = screen_->GetLayerPerDisplay();
        point = FloatPoint(point.x * scale.x, point.y * scale.y);
    }
    Sprite* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const auto& space : spaces_) {
        Sprite* sprite = space->sprite.Get();
        if (!sprite || !IsValidMove(piece, sprite)) continue;
        const FloatPoint p = sprite->GetPosition();
        // Distance is the sum of the horizontal and vertical gaps: 30 across and 40 up counts as
        // 70. On a tie the space read first wins.
        const float d = std::fabs(p.x - point.x) + std::fabs(p.y - point.y);
        if (!best || d < bestDistance) {
            best = sprite;
            bestDistance = d;
        }
    }
    return best ? best : piece;
}

// Asks the rules directly, so a grid without rules reports no move. Pieces off the board are
// passed over.
bool GridControl::HasAnyMove() const {
    for (const auto& piece : pieces_) {
        if (!piece->space) continue;
        for (const auto& space : spaces_) {
            if (space->piece == nullptr && AnyRuleHolds(*piece, *space)) return true;
        }
    }
    return false;
}

void GridControl::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Nothing may touch the grid after this line, as the object is gone.
    if (args.layer == screen_) delete this;
}

bool CreateGridControl(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // A slot that is already filled keeps its grid, so repeated calls for one slot construct a
    // single object.
    if (!*slot) *slot = new GridControl(element, screen);
    return false;
}

}  // namespace orvel::screenitems

namespace orvel {

int32_t GridControlAttachedType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

}  // namespace orvel
