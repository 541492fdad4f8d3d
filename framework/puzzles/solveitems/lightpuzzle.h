#pragma once
// The light puzzle (element "light_puzzle"): a grid of cells shown by sprites
// of the screen (spaces, walls, mirrors the player turns, sources emitting
// named coloured beams, destinations a beam must reach). Every evaluation
// takes the last beam pictures away, traces each beam from its source, draws
// it as copies of a full-cell and a half-cell template (up to the middle of
// the last cell when it leaves the board), lights the cells it passes (a
// newly lit cell plays its wave) and runs the destination lists when a beam
// arrives or leaves. Solved when every beam ends in its own destination.
// The first evaluation dresses the source, destination and mirror markers and
// gives the mirrors the action set that turns them.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/state/solveitem.h"

namespace orvel {

class ActionList;
class ActionSet;
class AttachedObject;
class Layer;
class Sprite;

namespace solveitems {

class LightPuzzle : public SolveItem {
public:
    enum CellType : int32_t { kSource = 0, kDestination = 1, kMirror = 2, kSpace = 3, kWall = 4 };
    enum Direction : int32_t { kUp = 0, kDown = 1, kRight = 2, kLeft = 3, kBlocked = 4 };
    static constexpr size_t kNowhere = static_cast<size_t>(-1);

    LightPuzzle(XmlNode* element, Screen* screen);
    // Takes the beam pictures still placed away.
    ~LightPuzzle() override;

    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;

    struct Cell {
        // Cleared once the sprite is resolved.
        std::string name;
        int32_t type = kSpace;
        WeakHandle<Sprite> sprite;
        WeakHandle<Layer> layer;
        int32_t orientation = kUp;
        std::string wave;
        bool lit = false;
        bool litBefore = false;
    };
    struct Beam {
        size_t startX = kNowhere, startY = kNowhere;
        size_t targetX = kNowhere, targetY = kNowhere;
        uint32_t color = 0xFFFFFFFFu;
        int32_t direction = kUp;
        bool arrived = false;
    };

    // The outgoing direction of a beam met by a mirror of that orientation; kBlocked when it does not pass.
    static int32_t Reflect(int32_t orientation, int32_t incoming);
    // The mirror orientation a sprite angle stands for; kBlocked off the four quarters.
    static int32_t OrientationOf(float angle);
    static float AngleOf(int32_t direction);

    const std::map<std::string, Beam>& GetBeams() const { return beams_; }
    size_t GetPictureCount() const { return pictures_.size(); }

private:
    Cell* At(size_t x, size_t y);
    // Whether the cell one step on from (x, y) is on the board.
    bool Leads(size_t x, size_t y, int32_t direction);
    void SetUp(Layer* screen);
    void Place(size_t x, size_t y, int32_t direction, Sprite* picture, uint32_t color);
    void ClearPictures();
    bool Trace(const Beam& beam);

    ValueString full_, half_, source_, destination_, mirror_;
    ActionSetRef mirrorSetRef_;
    ActionListRef solveRef_, unsolveRef_;
    WeakHandle<Sprite> fullSprite_, halfSprite_;
    SharedPtr<ActionList> solve_, unsolve_;
    std::vector<std::vector<Cell>> grid_;
    // By name, in byte order.
    std::map<std::string, Beam> beams_;
    std::vector<std::pair<WeakHandle<Sprite>, AttachedObject*>> pictures_;
    bool setUp_ = false;
};

}  // namespace solveitems
}  // namespace orvel
