#pragma once
// The Tower of London board (screen element "towers_display"): three ball
// slots, each a template cloned into a start and a finish ball (bound to the
// template as "start" and "finish"), and three start and three finish columns,
// each a sprite set whose entries are the rows. At every
// EventTowersOfLondonUpdated it shows the selected set's current problem: the
// balls move onto their cells, and the answer button named by the prefix and
// the problem's solution takes the correct action set. The display deletes
// itself when its layer goes.

#include <cstdint>
#include <string>

#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionSet;
class Layer;
class LayerLoaderBase;
class Screen;
class Sprite;
class SpriteSet;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventTowersOfLondonUpdatedArgListType;

namespace screenitems {

class TowersDisplay {
public:
    static constexpr int kSlots = 3;

    TowersDisplay(XmlNode* element, Layer* layer);
    TowersDisplay(const TowersDisplay&) = delete;
    TowersDisplay& operator=(const TowersDisplay&) = delete;

    // Shows the selected set's current problem; nothing without one.
    void Show();
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    struct Ball {
        std::string color;
        WeakHandle<Sprite> start;
        WeakHandle<Sprite> finish;
    };
    // The displays alive now.
    static size_t LiveCount();

private:
    ~TowersDisplay();
    // The ball onto row `row` of column set `column`; hidden (with a warning) when that is no cell.
    void PlaceBall(Sprite* ball, const std::string& color, const WeakHandle<SpriteSet>* columns, uint32_t column,
                   uint32_t row);
    void OnUpdated(const EventTowersOfLondonUpdatedArgListType&) { Show(); }

    WeakHandle<Layer> layer_;
    ValueString buttonPrefix_;
    ActionSetRef correctRef_;
    ActionSetRef incorrectRef_;
    WeakHandle<SpriteSet> startColumns_[kSlots];
    WeakHandle<SpriteSet> finishColumns_[kSlots];
    Ball balls_[kSlots];
    // The button that took the correct set last, and the set it had before.
    WeakHandle<Sprite> correctButton_;
    SharedPtr<ActionSet> formerSet_;
    EventConnection updated_;
    EventConnection layerGoing_;
};

// The towers_display element's factory.
bool CreateTowersDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems

}  // namespace orvel
