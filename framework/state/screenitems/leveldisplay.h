#pragma once
// The level display screen item: a level-selection panel of slots, each
// offering one level near the player's progress (chosen once, when the screen
// loads) with its title, picture, description, time limit and rewards written
// into sprites of the screen. Selecting a slot's sprite makes its level
// current, arms the game timer with the level's times and runs the level's
// select list. A slot with no level to offer shows an alternate record,
// disabled. Deleted with its screen.

#include <array>
#include <cstdint>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/tracked.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventSelectLevelArgListType;

namespace screenitems {

class LevelDisplay {
public:
    // The slot's sprites, in this order.
    enum Part : size_t { kName, kDisplay, kDescription, kTimeLimit, kReward, kFastTime, kFastReward, kPartCount };
    struct Slot {
        // -1: an alternate record (or none, with no alternates at all).
        int32_t level = -1;
        std::array<WeakHandle<Sprite>, kPartCount> sprites;
    };

    LevelDisplay(XmlNode* element, Layer* screen);
    ~LevelDisplay();
    LevelDisplay(const LevelDisplay&) = delete;
    LevelDisplay& operator=(const LevelDisplay&) = delete;

    // Does nothing for a sprite of no slot, or of a slot without a level.
    void Select(const Sprite* sprite);
    static size_t LiveCount();

private:
    void OnSelectLevel(const EventSelectLevelArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_;
    std::vector<Slot> slots_;
    EventConnection layerConnection_;
    EventConnection selectConnection_;
};

bool CreateLevelDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
