/*
 * Fills an image record from an XML element, looking the image up in the layer's folder or,
 * without a layer, in a folder name that scope objects set and later put back.
 */
#include "framework/scene/spriteimage.h"

#include "engine/foundation/tstring.h"
#include "framework/core/imagecache.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"

namespace orvel {

namespace {
std::string gLayerlessFolder;
}  // namespace

// Each scope holds the name it replaced, so nested scopes must end in reverse order.
ScopedSpriteFolder::ScopedSpriteFolder(std::string folder) : previous_(std::move(gLayerlessFolder)) {
    gLayerlessFolder = std::move(folder);
}

ScopedSpriteFolder::~ScopedSpriteFolder() { gLayerlessFolder = std::move(previous_); }

void LoadSpriteImage(Layer* layer, XmlNode* element, SpriteImage& image) {
    const char* file = element->GetAttributeOr("image", "");
    if (*file) {
        const std::string prefix = layer ? layer->GetName() : gLayerlessFolder;
        image.image = ImageCache::Get(CV50::TString((prefix + "/" + file).c_str()));
    }
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    element->ReadUInt("left", left, 0);
    element->ReadUInt("right", right, 0);
    element->ReadUInt("top", top, 0);
    element->ReadUInt("bottom", bottom, 0);
    image.source = IntRect{int32_t(left), int32_t(right), int32_t(top), int32_t(bottom)};
    if (layer && layer->GetFileVersion() < 2) {
        // Turns exclusive edges into inclusive ones: left 0 and right 64 become 0 to 63.
        --image.source.right;
        --image.source.bottom;
    }
}

}  // namespace orvel
