#pragma once
// Name lookup across layers: one template for every kind a layer keeps by name
// (action lists, action sets, action sequences) over the layer order the layer
// stack supplies. A data file may so refer to a list defined in an overlay, the
// screen underneath or the game data.
//
// Kind provides
//   using Value = ...;                                          the object kind
//   static const SharedPtr<Value>* Find(const LayerT&, std::string_view name);  the layer's own entry or null

#include <span>
#include <string_view>
#include <type_traits>

#include "framework/core/sharedptr.h"

namespace orvel {

// The layers a search walks, as the layer stack holds them.
template <typename LayerT>
struct LayerSearchOrder {
    LayerT* topmost = nullptr;          // above the stack; may be none
    std::span<LayerT* const> stack;     // bottom to top
    std::span<LayerT* const> resident;  // in order of addition (the game data first)
};

template <typename Kind, typename LayerT>
SharedPtr<typename Kind::Value> FindInLayer(LayerT* layer, std::string_view name) {
    if (layer) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(*layer, name)) return *found;
    }
    return SharedPtr<typename Kind::Value>::Empty();
}

// The resident layers, most recently added first.
template <typename Kind, typename LayerT>
SharedPtr<typename Kind::Value> FindInResidentLayers(const LayerSearchOrder<LayerT>& order, std::string_view name,
                                                     std::type_identity_t<LayerT>** outLayer) {
    for (auto it = order.resident.rbegin(); it != order.resident.rend(); ++it) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(**it, name)) {
            if (outLayer) *outLayer = *it;
            return *found;
        }
    }
    if (outLayer) *outLayer = nullptr;
    return SharedPtr<typename Kind::Value>::Empty();
}

// With a start layer: the start layer, then the stack below it (nothing of the
// stack when the start layer is not on it), then the resident layers. Without
// one: the topmost layer, the whole stack from the top, then the resident layers.
template <typename Kind, typename LayerT>
SharedPtr<typename Kind::Value> FindInLayers(const LayerSearchOrder<LayerT>& order, std::string_view name,
                                             std::type_identity_t<LayerT>* start,
                                             std::type_identity_t<LayerT>** outLayer) {
    LayerT* first = start ? start : order.topmost;
    if (first) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(*first, name)) {
            if (outLayer) *outLayer = first;
            return *found;
        }
    }
    auto it = order.stack.rbegin();
    if (start) {
        while (it != order.stack.rend() && *it != start) ++it;
        if (it != order.stack.rend()) ++it;
    }
    for (; it != order.stack.rend(); ++it) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(**it, name)) {
            if (outLayer) *outLayer = *it;
            return *found;
        }
    }
    return FindInResidentLayers<Kind>(order, name, outLayer);
}

}  // namespace orvel
