#pragma once
// The attribute filters: two write a float attribute of the carrier (where a
// target lies in a rectangle; how near a target is), two read one and drive
// the look from it (colour, glow, scale, angle, a place between two marks;
// lerp also a flipbook page, wave and stream volumes and an emitter's speed).

#include <cstdint>
#include <string>

#include "framework/behaviours/filter.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class EmitterInstance;
class Pointer;

namespace filters {

// Update: the target's place inside a rectangle as fractions in [0, 1].
class TrackToAttribute : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void Update(Sprite* sprite, const AttachedObject* object) override;

private:
    SpriteTarget target_;
    WeakHandle<Pointer> pointer_;
    SpriteTarget bounds_;
    std::string xLoc_;
    std::string yLoc_;
    bool xFlip_ = false;
    bool yFlip_ = false;
};

// Update: min at or inside min_dist of the target, max at or beyond max_dist.
class ProximityAttribute : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void Update(Sprite* sprite, const AttachedObject* object) override;

private:
    std::string attribute_;
    SpriteTarget target_;
    WeakHandle<Pointer> pointer_;
    float min_ = 0.0f;
    float max_ = 1.0f;
    float minDist_ = 0.0f;
    float maxDist_ = 0.2f;
};

// What lerp and fade_with_attribute share: the attribute read, its range and
// the looks interpolated over it.
struct AttributeLook {
    std::string attribute;
    SpriteTarget attrSprite;
    float min = 0.0f;
    float max = 1.0f;
    bool color = false;
    uint32_t startColor = 0xFFFFFFFFu;
    uint32_t endColor = 0xFFFFFFFFu;
    bool glow = false;
    uint32_t startGlow = 0xFFFFFFFFu;
    uint32_t endGlow = 0xFFFFFFFFu;
    bool scale = false;
    float startScale = 1.0f;
    float endScale = 1.0f;
    bool angle = false;
    float startAngle = 0.0f;
    float endAngle = 0.0f;
    bool marks = false;
    SpriteTarget startMark;
    SpriteTarget endMark;

    // False (logged) without the attribute.
    bool Read(const char* kind, const Context& context, const XmlNode* element, float maxDefault);
    // The attribute's place in [min, max] as a fraction in [0, 1].
    float Fraction(Sprite* carrier) const;
    void Apply(Sprite* carrier, float f) const;
};

class Lerp : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;

private:
    AttributeLook look_;
    bool reverse_ = false;
    bool page_ = false;
    uint32_t startPage_ = 0;
    uint32_t endPage_ = 0;
    uint8_t startVolume_ = 0;
    uint8_t endVolume_ = 255;
    std::string wave_;
    std::string stream_;
    bool emitSpeed_ = false;
    ValueModifier<float> minEmitSpeed_;
    ValueModifier<float> maxEmitSpeed_;
    // The instance driven; searched for again once it is gone.
    WeakHandle<EmitterInstance> emitter_;
    float minSpeed_ = 0.0f;
    float maxSpeed_ = 0.0f;
};

class FadeWithAttribute : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;

private:
    AttributeLook look_;
};

}  // namespace filters
}  // namespace orvel
