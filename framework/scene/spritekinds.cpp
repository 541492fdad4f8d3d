#include "framework/scene/spritekinds.h"

#include "engine/foundation/tstring.h"
#include "framework/core/clock.h"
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

}  // namespace

// Each kind's id is its registration's answer.
int32_t sprites::Background::TypeId() { return GetSpriteTypeIds().background; }
int32_t sprites::Button::TypeId() { return GetSpriteTypeIds().button; }
int32_t sprites::Flipbook::TypeId() { return GetSpriteTypeIds().flipbook; }
int32_t sprites::Marker::TypeId() { return GetSpriteTypeIds().marker; }
int32_t sprites::Region::TypeId() { return GetSpriteTypeIds().region; }
int32_t sprites::Static::TypeId() { return GetSpriteTypeIds().staticImage; }
int32_t sprites::String::TypeId() { return GetSpriteTypeIds().string; }

}  // namespace orvel
