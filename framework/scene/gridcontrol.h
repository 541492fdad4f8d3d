#pragma once
// The grid control screen item: a board of spaces in rows and columns, pieces
// standing on spaces and the rules that say where a piece may move. Board
// puzzles' actions move and place pieces through it, a condition asks whether
// a move is left, and a dragged piece snaps to the nearest valid space. The
// grid is found through its board sprite, which carries an attached object
// named "grid_control". Every sprite is held weakly: a space or piece whose
// sprite is gone is skipped. Deleted with its screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class AttachedObject;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;

namespace screenitems {

class GridControl : public Tracked {
public:
    // Directions as the direction attributes read them, in radians.
    static constexpr float kUp = 0.0f;
    static constexpr float kRight = CV50::kHalfPi;
    static constexpr float kDown = CV50::kPi;
    static constexpr float kLeft = 3.0f * CV50::kHalfPi;

    struct Piece;
    struct Space {
        WeakHandle<Sprite> sprite;
        Piece* piece = nullptr;
        bool blocked = false;
        int32_t row = -1;
        int32_t column = -1;
    };
    struct Piece {
        WeakHandle<Sprite> sprite;
        Space* space = nullptr;
        bool collision = false;
    };
    enum RuleKind : int32_t { kValidMove = 0, kAnd = 1, kOr = 2, kColumn = 3, kRow = 4, kSpace = 5, kNever = 6 };
    struct Rule {
        int32_t kind = kNever;
        std::unique_ptr<Rule> first;
        std::unique_ptr<Rule> second;
        ValueModifier<int32_t> row;
        ValueModifier<int32_t> column;
        bool occupied = false;
        ActionListRef actions;
    };

    GridControl(XmlNode* element, Layer* screen);
    ~GridControl() override;
    GridControl(const GridControl&) = delete;
    GridControl& operator=(const GridControl&) = delete;

    // The grid attached to the sprite, or null.
    static GridControl* FromSprite(const Sprite* sprite);

    Piece* FindPiece(const Sprite* sprite) const;
    Space* FindSpace(const Sprite* sprite) const;
    Space* SpaceAt(int64_t row, int64_t column) const;
    // False when the step leaves the board or the direction is none of the four.
    bool Neighbour(const Space& space, float direction, int32_t& row, int32_t& column) const;
    bool IsValidMove(const Sprite* piece, const Sprite* target) const;
    bool CanMove(const Sprite* piece, float direction, uint32_t steps) const;
    Sprite* NeighbourSprite(const Sprite* sprite, float direction) const;
    Sprite* SpaceSpriteOfPiece(const Sprite* piece) const;
    void Place(const Sprite* space, const Sprite* piece);
    void LiftPiece(const Sprite* piece);
    void ClearSpace(const Sprite* space);
    void RunPieceActions(const Sprite* piece, const Sprite* target) const;
    // The point in display coordinates; the piece itself when no space is valid.
    Sprite* NearestValidSpace(FloatPoint point, Sprite* piece, Layer** outScreen) const;
    bool HasAnyMove() const;

    Layer* GetScreen() const { return screen_; }
    int32_t GetRowCount() const { return rowCount_; }
    int32_t GetColumnCount() const { return columnCount_; }
    size_t GetSpaceCount() const { return spaces_.size(); }
    size_t GetPieceCount() const { return pieces_.size(); }
    bool GetCollision() const { return collision_; }
    static size_t LiveCount();

private:
    Piece* DeclarePiece(Sprite* sprite, bool collision);
    std::unique_ptr<Rule> ReadRule(XmlNode* element) const;
    // Whether the rule holds for the piece moving to the target; a missing rule does not.
    bool Holds(const Rule* rule, const Piece& piece, const Space& target) const;
    bool AnyRuleHolds(const Piece& piece, const Space& target) const;
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    WeakHandle<Sprite> board_;
    Layer* screen_;
    std::vector<std::unique_ptr<Space>> spaces_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::vector<std::unique_ptr<Rule>> rules_;
    int32_t rowCount_ = 0;
    int32_t columnCount_ = 0;
    bool collision_ = false;
    AttachedObject* attached_ = nullptr;
    EventConnection layerConnection_;
};

bool CreateGridControl(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems

// The grid control's attached-object type; made on the first call (the screen
// items' registration makes it at start-up, in its order of the types).
int32_t GridControlAttachedType();

}  // namespace orvel
