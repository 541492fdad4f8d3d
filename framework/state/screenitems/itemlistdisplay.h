#pragma once
// The item list display screen item: the things to find in the current search
// written into a column of text sprites, each line with the item's name, how
// many of it remain and a look (colour, style, whether the name shows) saying
// whether it is found, in the view the player looks at, an alternative or
// elsewhere. It also shows how many items are left, a placeholder when nothing
// is listed, runs lists when the view stops (or starts again) holding anything
// to find, and answers whether everything in view has been found. Drawn on the
// item-list event only; deleted with its screen.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventFoundAllInViewArgListType;
struct EventUpdateItemListArgListType;

namespace screenitems {

class ItemListDisplay {
public:
    struct Look {
        uint32_t color = 0;
        uint32_t style = 0;
        std::string showFlag;
    };
    enum LookIndex : size_t { kFound, kOther, kAlt, kCurrent, kLookCount };

    ItemListDisplay(XmlNode* element, Layer* screen);
    ~ItemListDisplay();
    ItemListDisplay(const ItemListDisplay&) = delete;
    ItemListDisplay& operator=(const ItemListDisplay&) = delete;

    void Update();

    static size_t LiveCount();

private:
    void OnUpdate(const EventUpdateItemListArgListType& args);
    void OnFoundAllInView(const EventFoundAllInViewArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_;
    std::vector<WeakHandle<Sprite>> lines_;
    std::vector<WeakHandle<Sprite>> targets_;
    WeakHandle<Sprite> count_;
    WeakHandle<Sprite> noItems_;
    Look looks_[kLookCount];
    SharedPtr<ActionList> onlyOtherActions_;
    SharedPtr<ActionList> hasCurrentActions_;
    bool onlyOther_ = false;
    bool allInViewFound_ = true;
    EventConnection updateConnection_;
    EventConnection foundConnection_;
    EventConnection layerConnection_;
};

bool CreateItemListDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
