#pragma once
// What the image kinds share: reading an image record of a layer file, and
// the data folder of sprites built without a layer.

#include <string>

#include "framework/core/spritedrawdata.h"

namespace orvel {

class Layer;
class XmlNode;

// Reads an image record: `image` names a file of the layer's data folder;
// `left`, `right`, `top`, `bottom` its source rectangle (before layer-file
// version 2, right and bottom one less). The offset stays (0, 0).
void LoadSpriteImage(Layer* layer, XmlNode* element, SpriteImage& image);

// The data folder of sprites built without a layer (particle stamps, cursor
// files' sprites) while it lives; without one such sprites read from the root.
class ScopedSpriteFolder {
public:
    explicit ScopedSpriteFolder(std::string folder);
    ~ScopedSpriteFolder();
    ScopedSpriteFolder(const ScopedSpriteFolder&) = delete;
    ScopedSpriteFolder& operator=(const ScopedSpriteFolder&) = delete;

private:
    std::string previous_;
};

}  // namespace orvel
