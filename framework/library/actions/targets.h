#pragma once
// The target rule of the immediate sprite actions: one sprite (the `sprite`
// reference, the context's sprite when empty) or, when a sprite set is named,
// every member of that set in its order, the set held while it is walked so
// that changes made meanwhile are ignored. A target that does not resolve
// makes the action do nothing. A template: the walk allocates nothing.

#include <cstdint>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

// fn(layer, sprite) for each target; the number of targets visited.
template <typename Fn>
uint32_t ForEachTarget(const Context& context, const ObjectRef& sprite, const SpriteSetRef& set, Fn&& fn) {
    if (set.IsEmpty()) {
        Layer* layer = nullptr;
        Sprite* target = sprite.Resolve(context, &layer);
        if (!target) return 0;
        fn(layer, target);
        return 1;
    }
    SpriteSet* members = set.Resolve(context);
    if (!members) return 0;
    uint32_t visited = 0;
    members->BeginIterate();
    for (uint32_t i = 0; i < members->Count(); ++i) {
        Layer* layer = nullptr;
        if (Sprite* member = members->GetEntry(i, &layer)) {
            fn(layer, member);
            ++visited;
        }
    }
    members->EndIterate();
    return visited;
}

}  // namespace orvel::actions
