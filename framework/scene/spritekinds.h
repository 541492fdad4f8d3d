#pragma once
// The sprite kinds' registration and what the image kinds share: the seven
// kinds register together in a fixed order, once, at start-up, so their type
// ids are 301 (background) to 307 (string) whatever order the objects are linked in.

#include <cstdint>
#include <string>

#include "framework/core/spritedrawdata.h"

namespace orvel {

class Layer;
class XmlNode;

// The type ids of background, button, flipbook, marker, region, static and
// string (301 to 307); the first call registers the seven kinds.
struct SpriteTypeIds {
    int32_t background = 0;
    int32_t button = 0;
    int32_t flipbook = 0;
    int32_t marker = 0;
    int32_t region = 0;
    int32_t staticImage = 0;
    int32_t string = 0;
};
const SpriteTypeIds& GetSpriteTypeIds();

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
