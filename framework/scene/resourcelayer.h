#pragma once
// A resource layer: a layer kind that is never shown, loaded for the resource
// items its definition file holds (their elements register in the resource
// layer's table, which chains to the layer table). Kept on the resident list.

#include <optional>
#include <string>

#include "framework/core/layerloader.h"
#include "framework/scene/layer.h"

namespace orvel {

class ResourceLayer : public Layer {
public:
    ResourceLayer(std::string name, bool hasDataFile);
    ~ResourceLayer() override;

    bool IsLoading() const override { return loader_ && !loader_->IsDone(); }
    bool LoadStep() override { return loader_ && loader_->Step(); }

protected:
    struct OwnLoader {};
    // For a kind that loads through a loader of its own type.
    ResourceLayer(std::string name, bool hasDataFile, OwnLoader);

private:
    std::optional<LayerLoader<ResourceLayer>> loader_;
};

template <>
struct NodeHandlerChain<ResourceLayer> {
    using Next = Layer;
};

}  // namespace orvel
