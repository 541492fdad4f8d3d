#pragma once
// Screen items that tie sprites of a screen together: the radio group keeps
// one button of its group selected and runs lists as the selection moves (in
// layer-group mode it also hands each button one layer of the stack);
// action_group and popup_menu make no object, they only set the group links
// the pointer reads. A radio group is deleted with its screen; its buttons are
// watched, so one destroyed earlier (or on another layer) is passed over.

#include <cstdint>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;

namespace screenitems {

class RadioGroup : public Tracked {
public:
    // From a radio_group element of the screen: each child's name names a
    // button; one that names no sprite is skipped with a warning.
    RadioGroup(XmlNode* element, Layer* screen);
    // Clears every living button's link to the group.
    ~RadioGroup() override;
    RadioGroup(const RadioGroup&) = delete;
    RadioGroup& operator=(const RadioGroup&) = delete;

    // Selects the context's sprite when it is a button of the group: the old
    // button's deactivate list runs (in the context's layer), then the new
    // one's activate list with the context. Selecting the selected button
    // again answers true and runs nothing; a sprite outside the group false.
    bool Select(const Context& context);
    // The button a sprite's group link leads to: Select (layer, sprite, no pointer).
    bool SelectSprite(Layer* layer, Sprite* sprite) { return Select(Context(layer, sprite)); }
    // -1: the selected button; otherwise the button at that position (null
    // for a position past the end or a button that is gone).
    Sprite* GetButton(int32_t index) const;
    bool SelectIndex(int32_t index);
    Sprite* GetSelected() const { return selected_.Get(); }
    size_t GetButtonCount() const { return buttons_.size(); }
    Layer* GetScreen() const { return screen_; }
    static size_t LiveCount();

private:
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    std::vector<WeakHandle<Sprite>> buttons_;
    WeakHandle<Sprite> selected_;
    SharedPtr<ActionList> activate_;
    SharedPtr<ActionList> deactivate_;
    Layer* screen_;
    EventConnection layerConnection_;
};

bool CreateRadioGroup(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
// Each member's action-group link leads to the first member found.
bool ApplyActionGroup(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
// The menu sprite and every member take the menu sprite as their popup menu.
bool ApplyPopupMenu(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
