#pragma once
// The sprite kinds' registration: the seven kinds register together in a
// fixed order, once, at start-up, so their type ids are 301 (background) to
// 307 (string) whatever order the objects are linked in. Each kind's TypeId()
// is defined here, with the table that answers it, so the kinds need not
// include the table that builds them.

#include <cstdint>

namespace orvel {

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

}  // namespace orvel
