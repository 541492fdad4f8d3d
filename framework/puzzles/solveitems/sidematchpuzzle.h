#pragma once
// The side-match puzzle (element "side_match_puzzle"): pieces are sprites with
// marks around them, each mark showing a side (a sprite with a type text);
// border marks surround the field. Marks are linked to a neighbour by marker
// name; solved when every linked pair of a piece shows sides of one type. A
// posted EventRotateSideMatch turns every piece of its sprite: each side moves
// one mark onward, and its sprite moves onto that mark's marker.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/tracked.h"
#include "framework/state/solveitem.h"

namespace orvel {

class Sprite;
struct EventRotateSideMatchArgListType;

namespace solveitems {

class SideMatchPuzzle : public SolveItem {
public:
    SideMatchPuzzle(XmlNode* element, Screen* screen);
    ~SideMatchPuzzle() override;

    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;

    struct Side {
        WeakHandle<Sprite> sprite;
        std::string type;
    };
    struct Mark {
        WeakHandle<Sprite> marker;
        Side* current = nullptr;
        Side* saved = nullptr;
        Mark* linked = nullptr;
        std::string link;
    };
    struct Piece {
        WeakHandle<Sprite> sprite;
        std::vector<Mark*> marks;
    };

private:
    // The mark of a mark element; null (skipped) when its marker is missing.
    Mark* ReadMark(XmlNode* element, Screen* screen);
    void OnRotate(const EventRotateSideMatchArgListType& args);

    // Fixed places: the index and the links point at them.
    std::deque<Side> sides_;
    std::deque<Mark> marks_;
    std::vector<Piece> pieces_;
    std::vector<Mark*> border_;
    std::map<std::string, Mark*> index_;
    EventConnection rotate_;
};

}  // namespace solveitems
}  // namespace orvel
