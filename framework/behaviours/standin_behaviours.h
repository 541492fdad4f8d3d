#pragma once
// Stand-in for the sprite behaviours until they land: the particle field of a
// screen, which is built from its element and does nothing.

namespace orvel {

class Layer;
class XmlNode;

// A screen's particle field (element particle_field): steps with its layer.
class ParticleField {
public:
    ParticleField(Layer* layer, XmlNode* element) {}
    void Update() {}
};

}  // namespace orvel
