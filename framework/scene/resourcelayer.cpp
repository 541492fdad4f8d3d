/*
 * Constructs the resource layer either with its own loader or, for a derived kind, with that
 * loader empty.
 */
#include "framework/scene/resourcelayer.h"

namespace orvel {

ResourceLayer::ResourceLayer(std::string name, bool hasDataFile) : Layer(std::move(name), hasDataFile) {
    loader_.emplace(this);
}

ResourceLayer::ResourceLayer(std::string name, bool hasDataFile, OwnLoader) : Layer(std::move(name), hasDataFile) {}

ResourceLayer::~ResourceLayer() = default;

}  // namespace orvel
