#include "framework/scene/resourcelayer.h"

namespace orvel {

ResourceLayer::ResourceLayer(std::string name, bool hasDataFile) : Layer(std::move(name), hasDataFile) {}

ResourceLayer::~ResourceLayer() = default;

}  // namespace orvel
