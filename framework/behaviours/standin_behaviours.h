#pragma once
// Stand-in for the sprite behaviours until they land: the gesture code's
// input-name registry, which only numbers the names it is given; and the
// particle field of a screen, which is built from its element and does nothing.

#include <cstdint>

namespace orvel {

class Layer;
class XmlNode;

// The next number for the name (the first name registered gets 1); a name
// registered again gets a new number, as the registry of the gesture code does.
uint32_t RegisterInputName(const char* name);

// A screen's particle field (element particle_field): steps with its layer.
class ParticleField {
public:
    ParticleField(Layer* layer, XmlNode* element) {}
    void Update() {}
};

}  // namespace orvel
