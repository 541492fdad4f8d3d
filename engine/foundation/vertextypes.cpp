/*
 * Compares materials and lights field by field and sets a light's default range; a field added to
 * either struct must join its comparison, or differences in it go unnoticed.
 */
#include "engine/foundation/vertextypes.h"

#include <cmath>
#include <limits>

namespace CV50 {

bool TMaterial::operator==(const TMaterial& o) const {
    return diffuse == o.diffuse && ambient == o.ambient && specular == o.specular && emissive == o.emissive &&
           power == o.power;
}

// About 1.84e19, so that squaring the range still gives a finite float.
TLight::TLight() : range(std::sqrt(std::numeric_limits<float>::max())) {}

bool TLight::operator==(const TLight& o) const {
    // Floats compare exactly: a NaN power or range makes a record unequal even to itself.
    return type == o.type && diffuse == o.diffuse && specular == o.specular && ambient == o.ambient &&
           position == o.position && direction == o.direction && range == o.range && falloff == o.falloff &&
           attenuation0 == o.attenuation0 && attenuation1 == o.attenuation1 && attenuation2 == o.attenuation2 &&
           theta == o.theta && enabled == o.enabled;
}

}  // namespace CV50
