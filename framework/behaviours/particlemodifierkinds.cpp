// The particle modifier kinds' rows of the modifier table (particlemodifier.h).
#include "framework/behaviours/particlemodifierkinds.h"

namespace orvel {

namespace {

template <typename Kind>
ParticleModifierFactory FactoryOf() {
    return [](Layer* owner, Sprite* sprite, const std::string& control, const XmlNode* element) -> ParticleModifier* {
        return new Kind(owner, sprite, control, element);
    };
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The kinds register here, one call each, in their order.
    using namespace particlemodifiers;
    RegisterParticleModifier("arrow", FactoryOf<Arrow>());
    RegisterParticleModifier("attract", FactoryOf<Attract>());
    RegisterParticleModifier("block", FactoryOf<Block>());
    RegisterParticleModifier("collect_if", FactoryOf<CollectIf>());
    RegisterParticleModifier("collector", FactoryOf<Collector>());
    RegisterParticleModifier("container", FactoryOf<Container>());
    RegisterParticleModifier("force", FactoryOf<Force>());
    RegisterParticleModifier("speed", FactoryOf<ModifySpeed>());
    RegisterParticleModifier("particle_character", FactoryOf<ParticleCharacter>());
    RegisterParticleModifier("repel", FactoryOf<Repel>());
    RegisterParticleModifier("transition_display", FactoryOf<TransitionDisplay>());
    RegisterParticleModifier("trigger", FactoryOf<Trigger>());
    RegisterParticleModifier("water_pool", FactoryOf<WaterPool>());
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
