#pragma once
// One vertex's bone influences in a skin mesh: up to four bone indices (into the
// skin's bone list) with their weights. Slots past the vertex's influences have
// weight 0; skinning stops at the first zero weight.

#include <cstdint>

namespace CV50 {

struct TSkinData {
    static constexpr int kInfluences = 4;
    uint16_t boneIndices[kInfluences] = {0, 0, 0, 0};
    float weights[kInfluences] = {0, 0, 0, 0};
};

}  // namespace CV50
