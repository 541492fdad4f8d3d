// water_pool: takes the particles that fall on its pixels and fills, drains
// on the default clock, fades a sprite set with its level and floats physics
// particles (which it never takes).
#include <algorithm>
#include <cmath>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/particlemodifierkinds.h"
#include "framework/core/tolerance.h"
#include "framework/core/clock.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::particlemodifiers {
namespace {

uint32_t Now() { return GetClock(CV50::TString())->Elapsed(); }

// The layer point of a local point; an undrawn sprite is only moved.
FloatPoint ToLayer(const Sprite* s, float x, float y) {
    FloatPoint p(x, y);
    if (!s->LocalToLayer(p)) {
        const FloatPoint at = s->GetPosition();
        p = FloatPoint(at.x + x, at.y + y);
    }
    return p;
}

}  // namespace

WaterPool::WaterPool(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    if (!element) return;
    // "low_mark", "high_mark" and "surface_offset" are accepted and have no effect.
    attribute_ = element->GetAttributeOr("attribute", "");
    element->ReadBool("advanced_fill", advancedFill_, false);
    element->ReadFloat("fill_speed", fillSpeed_, 1.0f);
    element->ReadFloat("drain_speed", drainSpeed_, 0.0f);
    int32_t delay = 500;
    element->ReadMilliseconds("drain_delay", delay, 500);
    // A negative delay becomes 0, since the elapsed time it is compared with is unsigned.
    drainDelay_ = delay > 0 ? uint32_t(delay) : 0;
    element->ReadFloat("buoyancy", buoyancy_, 1.0f);
    if (const char* text = element->GetAttribute("fade_set"); text && *text)
        fadeSet_ = SpriteSetRef(text).Resolve(Context(owner, sprite));
}

template <typename Record>
void WaterPool::Collect(const ParticleArray<Record>& array, float dtSec) {
    const Sprite* s = GetSprite();
    if (!s) return;
    const uint32_t now = Now();
    uint32_t taken = 0;
    for (Record& p : array) {
        if (p.IsFree() || !s->HitTestLayerPoint(p.position, s->GetClickMode())) continue;
        p.age = 0;
        lastCollect_ = now;
        hasCollected_ = true;
        ++taken;
    }
    // The advanced fill depends on how many particles were taken: 10 in a step of 0.02 s at speed
    // 1 add 0.006. The plain fill ignores the number and adds 0.1 a second at speed 1, so an empty
    // pool is full after ten seconds, and it goes on filling until the drain delay has passed.
    if (advancedFill_) {
        level_ += dtSec * float(taken) * fillSpeed_ * 0.03f;
    } else if (taken > 0 || (hasCollected_ && now - lastCollect_ < drainDelay_)) {
        // A pool that never collected anything does not fill by the delay.
        level_ += dtSec * fillSpeed_ * 0.1f;
    }
    level_ = std::clamp(level_, 0.0f, 1.0f);
}

void WaterPool::ApplyDisplay(const ParticleArray<DisplayParticle>& a, float dtSec, float) { Collect(a, dtSec); }
void WaterPool::ApplyStyled(const ParticleArray<StyledParticle>& a, float dtSec, float) { Collect(a, dtSec); }
void WaterPool::ApplySimple(const ParticleArray<SimpleParticle>& a, float dtSec, float) { Collect(a, dtSec); }

// Physics particles are tested against the sprite's bounds, not its pixels, and leave the level
// and the collect time alone.
void WaterPool::ApplyPhysics(const ParticleArray<PhysicsParticle>& array, float dtSec, float) {
    const Sprite* s = GetSprite();
    if (!s) return;
    IntRect local;
    s->GetLocalBounds(local);
    const FloatPoint a = ToLayer(s, float(local.left), float(local.top));
    const FloatPoint b = ToLayer(s, float(local.right), float(local.bottom));
    // A flipped or half-turned sprite swaps its corners in the layer, so the edges are sorted
    // before the range tests.
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    // Buoyancy 1 over 0.02 s takes 20 from velocity.y, which is a push upwards.
    const float lift = buoyancy_ * 1000.0f * dtSec;
    for (PhysicsParticle& p : array) {
        if (p.IsFree()) continue;
        const FloatPoint at = p.position;
        if (at.x < left || at.x > right || at.y < top || at.y > bottom) continue;
        p.velocity.y -= lift;
        // Within 5 units of the top edge the vertical speed loses 15 percent on each call, which
        // damps the bobbing at the surface. The next line limits only the rise, to 80; sinking has
        // no limit here.
        if (at.y - top < 5.0f) p.velocity.y *= 0.85f;
        p.velocity.y = std::max(p.velocity.y, -80.0f);
        if (p.velocity.x > 80.0f)
            p.velocity.x -= 3.0f;
        else if (p.velocity.x < -80.0f)
            p.velocity.x += 3.0f;
    }
}

void WaterPool::Refresh() {
    const uint32_t now = Now();
    // The first call has no earlier time to measure from, so it drains nothing and only stamps the
    // time at the end.
    if (hasRefreshed_) {
        // The delay runs from the last particle taken, on the same clock as in Collect. At drain
        // speed 1 a full pool empties in ten seconds: 16 ms take 0.0016.
        const bool draining = !hasCollected_ || now - lastCollect_ >= drainDelay_;
        if (!IsWithin(drainSpeed_, 0.0f, 0.001f) && draining)
            level_ -= float(now - lastRefresh_) * 0.001f * drainSpeed_ * 0.1f;
        level_ = std::max(level_, 0.0f);
    }
    if (SpriteSet* set = fadeSet_.Get()) {
        // The level replaces only the top byte of each colour: 0.5 gives alpha 127, and red, green
        // and blue stay.
        const uint32_t alpha = uint32_t(int32_t(level_ * 255.0f)) & 0xFFu;
        for (uint32_t i = 0; i < set->Count(); ++i)
            if (Sprite* member = set->EntrySprite(i))
                member->SetColor((member->GetColor() & 0x00FFFFFFu) | alpha << 24);
    }
    if (!attribute_.empty())
        if (Sprite* s = GetSprite()) s->SetAttribute(attribute_, level_);
    // Stamped on calls that do not drain as well; otherwise the first drain after the delay would
    // take off the whole waiting time at once.
    lastRefresh_ = now;
    hasRefreshed_ = true;
}

}  // namespace orvel::particlemodifiers
