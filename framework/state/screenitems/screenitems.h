#pragma once
// Screen items: objects a screen's definition file makes from its elements to
// show or edit game state (sliders, profile slots, radio groups, counters, the
// credits roll). An item is neither a sprite nor a layer: it finds its sprites
// by reference once, hooks into them, and deletes itself when a layer it
// relies on is destroyed. Also the slider's table of named value sources.
// Main thread only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/nodehandler.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Screen;
class XmlNode;

// An item's factory: called with an empty slot first, then again with the same
// slot on later loading steps while it answers true.
using ScreenItemFactory = std::function<bool(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot)>;
// Whether the element is taken here (none: always).
using ScreenElementBegin = std::function<bool(XmlNode* element, Screen* screen)>;

// Puts the element into the screen's table (replacing one of that name); with
// wait the loader holds it back until the elements before it have finished.
// Answers the table's size.
int32_t RegisterScreenElement(std::string_view name, ScreenItemFactory factory, ScreenElementBegin begin, bool wait,
                              const char* file = __builtin_FILE());

// Whether the element has every one of the attributes; each missing one is
// logged as "Warning: %s lacks %s".
bool HasRequiredAttributes(const XmlNode& element, std::initializer_list<const char*> names);

// The attached-object types of the screen items, taken by the registration
// (screenitemtable.h).
int32_t GameTimeDisplayAttachedType();
int32_t SliderAttachedType();

// The slider's value sources: the volumes "loop", "stream" and "wave" (ids 1, 2
// and 4), then the others in registration order; the id of entry i is 1 << i.
struct SliderValueSource {
    std::string name;
    std::function<float()> get;
    std::function<void(float)> set;
};
uint32_t RegisterSliderValueSource(const std::string& name, std::function<float()> get, std::function<void(float)> set);
// 0 for a name no source has.
uint32_t FindSliderValueSource(std::string_view name);
// The ids of the "|"-separated names or-ed together; unknown names add nothing.
uint32_t ParseSliderSources(std::string_view text);
// Null for an id that is not exactly one registered source's bit.
const SliderValueSource* GetSliderValueSource(uint32_t id);
size_t SliderValueSourceCount();

}  // namespace orvel
