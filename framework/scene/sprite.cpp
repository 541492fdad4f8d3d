#include "framework/scene/sprite.h"

#include "framework/core/events.h"

namespace orvel {

Sprite::~Sprite() { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(this)); }

}  // namespace orvel
