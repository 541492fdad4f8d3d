// particle_character: a character tied to physics particles. While it is
// particle driven it is placed on the particle once (its commands cancelled)
// and then follows it; otherwise the particles follow the character.
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/particlemodifierkinds.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/character.h"
#include "framework/scene/layerstack.h"

namespace orvel::particlemodifiers {
namespace {

// A point in one layer's units carried into another's.
FloatPoint Convert(FloatPoint p, const Layer* from, const Layer* to) {
    if (!from || !to || from == to) return p;
    const FloatPoint scale = ScaleBetweenLayers(*from, *to);
    return FloatPoint(p.x * scale.x, p.y * scale.y);
}

}  // namespace

ParticleCharacter::ParticleCharacter(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    if (!element) return;
    element->ReadBool("follow_angle", followAngle_, true);
    bool active = true;
    element->ReadBool("active", active, true);
    Layer* found = ValueString(element->GetAttributeOr("character", "")).ResolveCharacter(Context(owner, sprite));
    if (found && IsCharacter(found)) {
        character_ = found;
        static_cast<Character*>(found)->SetParticleControl(active);
    }
}

Character* ParticleCharacter::GetCharacter() const { return static_cast<Character*>(character_.Get()); }

void ParticleCharacter::ApplyPhysics(const ParticleArray<PhysicsParticle>& array, float dtSec, float) {
    // Without a character (never resolved, or gone) there is nothing to tie; one
    // still loading has no place yet to carry over into its particle.
    Character* c = GetCharacter();
    if (!c || c->IsLoading()) return;
    Layer* owner = GetOwner();
    for (PhysicsParticle& p : array) {
        if (p.IsFree()) continue;
        if (c->GetParticleControl()) {
            if (!placed_) {
                placed_ = true;
                p.position = Convert(c->GetPosition(), c, owner);
                p.previousPosition = p.position;
                const FloatPoint v = c->GetVelocity();
                const float rate = float(GetFrameRate());
                p.velocity = FloatPoint(v.x * rate, v.y * rate);
                p.previousVelocity = p.velocity;
                c->CancelWalks(true);
            }
            c->SetPosition(Convert(p.position, owner, c));
            if (followAngle_) c->SetAngle(p.angle);
        } else {
            const FloatPoint q = Convert(c->GetPosition(), c, owner);
            p.previousVelocity = p.velocity;
            p.velocity = FloatPoint((q.x - p.previousPosition.x) * dtSec, (q.y - p.previousPosition.y) * dtSec);
            p.previousPosition = p.position;
            p.position = q;
        }
    }
}

}  // namespace orvel::particlemodifiers
