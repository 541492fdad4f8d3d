#include "framework/scene/spritekinds.h"

#include "engine/foundation/tstring.h"
#include "framework/core/clock.h"
#include "framework/core/imagecache.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/background.h"
#include "framework/scene/button.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/scene/region.h"
#include "framework/scene/static.h"
#include "framework/scene/stringsprite.h"

namespace orvel {

namespace {

// The sprite's clock: its own `clock` attribute, else the layer's.
Clock* ClockOf(Layer* layer, XmlNode* element) {
    const char* name = element->GetAttributeOr("clock", "");
    if (*name) return GetClock(CV50::TString(name));
    return layer ? layer->GetClock() : GetClock(CV50::TString());
}

template <typename Kind>
SpriteFactory Plain() {
    return
        [](Layer* layer, XmlNode* e, const std::string&) -> Sprite* { return new Kind(layer, e, ClockOf(layer, e)); };
}

// The seven kinds in their fixed order; their ids are the answers.
SpriteTypeIds RegisterKinds() {
    SpriteTypeIds ids;
    ids.background = RegisterSpriteFactory("background", Plain<sprites::Background>());
    ids.button = RegisterSpriteFactory("button", [](Layer* layer, XmlNode* e, const std::string&) -> Sprite* {
        return sprites::Button::Create(layer, e, ClockOf(layer, e));
    });
    ids.flipbook = RegisterSpriteFactory("flipbook", Plain<sprites::Flipbook>());
    ids.marker = RegisterSpriteFactory("marker", Plain<sprites::Marker>());
    ids.region = RegisterSpriteFactory("region", Plain<sprites::Region>());
    ids.staticImage = RegisterSpriteFactory("static", Plain<sprites::Static>());
    ids.string = RegisterSpriteFactory("string", Plain<sprites::String>());
    return ids;
}

}  // namespace

// The kinds register on the first call: at start-up below, or earlier when a
// static object elsewhere asks for a type id first.
const SpriteTypeIds& GetSpriteTypeIds() {
    static const SpriteTypeIds ids = RegisterKinds();
    return ids;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { GetSpriteTypeIds(); }

const bool gRegistered = (RegisterElements(), true);

std::string gLayerlessFolder;
}  // namespace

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
        --image.source.right;
        --image.source.bottom;
    }
}

}  // namespace orvel
