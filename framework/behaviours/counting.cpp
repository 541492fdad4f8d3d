// container and trigger: particles new to an area are counted, may be freed
// and may run action lists, and thresholds fire on the running total. Lists
// are queued, never run inside a pass: the emitter runs them after its update,
// when they may detach it or destroy either sprite.
#include <algorithm>
#include <cmath>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/particlemodifierkinds.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::particlemodifiers {
namespace {

// A missing or empty "actions" gives an empty pointer, which callers test before queueing. Other
// text is resolved right away, with the modifier's layer and sprite as context.
SharedPtr<ActionList> ResolveList(const XmlNode* element, Layer* owner, Sprite* sprite) {
    const char* text = element->GetAttribute("actions");
    if (!text || !*text) return SharedPtr<ActionList>();
    return ActionListRef(text, GetAllowDefaultGlobal()).Resolve(Context(owner, sprite));
}

}  // namespace

void Counting::ReadCounting(ParticleModifier& self, const XmlNode* element) {
    if (!element) return;
    element->ReadBool("destroy", destroy_, false);
    element->ReadBool("run_once", runOnce_, false);
    list_ = ResolveList(element, self.GetOwner(), self.GetSprite());
    for (const XmlNode* child : element->Children()) {
        Threshold t;
        child->ReadUInt("threshold", t.threshold, 1);
        child->ReadBool("final", t.final, false);
        t.list = ResolveList(child, self.GetOwner(), self.GetSprite());
        thresholds_.push_back(std::move(t));
    }
    // FireThresholds stops at the first entry above the total, so it needs ascending order. The
    // stable sort keeps entries with equal thresholds in document order.
    std::stable_sort(thresholds_.begin(), thresholds_.end(),
                     [](const Threshold& a, const Threshold& b) { return a.threshold < b.threshold; });
}

void Counting::FireThresholds(ParticleModifier& self) {
    // With thresholds 1, 2 and 5 and a total of 3, the first two fire and 5 waits. The index
    // advances only for entries that stay, because an erase moves the next entry into the same
    // place.
    for (size_t i = 0; i < thresholds_.size() && thresholds_[i].threshold <= total_;) {
        Threshold& t = thresholds_[i];
        hasRun_ = true;
        t.reached = true;
        // An entry without a list fires nothing and stays.
        if (!t.list) {
            ++i;
            continue;
        }
        self.QueueList(t.list);
        // A final entry sets runOnce_ next to the hasRun_ set above, and the two together make
        // every later Pass return at its first line.
        if (t.final) {
            runOnce_ = true;
            return;
        }
        // Removed once fired, so a threshold fires a single time although the total stays above
        // it. The reference t must not be used after this.
        thresholds_.erase(thresholds_.begin() + ptrdiff_t(i));
    }
}

// ---- container ----

Container::Container(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    // The default, set before the element is looked at, adds 1 to the attribute for each particle
    // that enters.
    attributeMod_.Parse("+1.0");
    if (!element) return;
    ReadCounting(*this, element);
    attribute_ = element->GetAttributeOr("attribute", "");
    if (const char* mod = element->GetAttribute("attribute_mod")) attributeMod_.Parse(mod);
    element->ReadBool("hit_test", hitTest_, false);
    element->ReadBool("run_every", runEvery_, false);
    // A negative limit means no limit; Pass tests the sign before comparing.
    element->ReadFloat("max_speed", maxSpeed_, -1.0f);
    element->ReadFloat("min_speed", minSpeed_, -1.0f);
}

template <typename Record>
void Container::Pass(const ParticleArray<Record>& array, float, float) {
    if (hasRun_ && runOnce_) return;
    Sprite* s = GetSprite();
    if (!s) return;
    ParticleMap& map = MapFor(array.id);
    map.Clear(array);
    uint32_t entered = 0;
    for (Record& p : array) {
        if (p.IsFree() || !Inside(p.position)) continue;
        // The speed is the sum of the two components, not the length of the vector: a velocity of
        // (3, 4) counts as 7 against min_speed and max_speed.
        const float speed = std::fabs(p.velocity.x) + std::fabs(p.velocity.y);
        if (minSpeed_ >= 0.0f && !(speed >= minSpeed_)) continue;
        if (maxSpeed_ >= 0.0f && !(speed <= maxSpeed_)) continue;
        if (hitTest_ && !s->HitTestLayerPoint(p.position, s->GetClickMode())) continue;
        if (!map.Contains(&p)) {
            // The position is copied before the particle may be given up, because the sprite and
            // the queued list still need it.
            const FloatPoint at = p.position;
            if (destroy_) p.age = 0;
            if (list_ && !hasRun_) {
                // Without run_every the list is queued for one particle in the container's
                // lifetime. With it hasRun_ stays false here, and each new particle queues the
                // list again.
                hasRun_ = !runEvery_;
                // Moved now, so later area tests of this pass see it; the queue moves it here again.
                s->SetPosition(at);
                QueueList(list_, &at);
                // With run_once the pass ends here, before the total, the attribute and the
                // thresholds are touched.
                if (runOnce_) return;
            }
            ++entered;
        }
        // Reached by particles already known as well as by new ones, so each one that passes the
        // tests is looked up again.
        map.At(&p);
    }
    total_ += entered;
    if (!attribute_.empty()) {
        ValueModifier<float> mod = attributeMod_;
        // The operand is scaled on a copy, so attributeMod_ keeps its value per particle: "+1.0"
        // with three new particles is applied as +3.0.
        mod.SetOperand(mod.GetValue() * float(entered));
        s->SetAttribute(attribute_, mod.Apply(s->GetAttribute(attribute_)));
    }
    FireThresholds(*this);
}

void Container::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Container::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Container::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Container::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

// ---- trigger ----

Trigger::Trigger(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    // "attribute" is accepted and has no effect.
    if (!element) return;
    ReadCounting(*this, element);
    element->ReadBool("inverted", inverted_, false);
}

template <typename Record>
void Trigger::Pass(const ParticleArray<Record>& array, float, float) {
    if (hasRun_ && runOnce_) return;
    ParticleMap& map = MapFor(array.id);
    map.Clear(array);
    uint32_t entered = 0;
    for (Record& p : array) {
        // Skips particles outside the area, or those inside it when inverted, so one comparison
        // serves both modes.
        if (p.IsFree() || Inside(p.position) == inverted_) continue;
        if (!map.Contains(&p)) {
            if (destroy_) p.age = 0;
            if (list_) {
                // Unlike the container, each new particle queues the list, without a position,
                // unless run_once ends the pass at the first one.
                hasRun_ = true;
                QueueList(list_);
                if (runOnce_) return;
            }
            ++entered;
        }
        map.At(&p);
    }
    total_ += entered;
    FireThresholds(*this);
}

void Trigger::ApplyPhysics(const ParticleArray<PhysicsParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Trigger::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Trigger::ApplyStyled(const ParticleArray<StyledParticle>& a, float dt, float decay) { Pass(a, dt, decay); }
void Trigger::ApplySimple(const ParticleArray<SimpleParticle>& a, float dt, float decay) { Pass(a, dt, decay); }

}  // namespace orvel::particlemodifiers
