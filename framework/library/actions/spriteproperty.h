#pragma once
// The immediate sprite property actions: set_alpha, set_angle, set_aspect,
// set_scale, set_scale_to_bounds, set_color, set_glow, set_solid_glow and
// set_outer_glow, set_attribute, set_sprite and set_name. Each changes one
// property of its targets (one sprite or a sprite set's members, see
// ForEachSpriteTarget) in one call and answers done; none keeps run state. Attributes
// are read once, when the list is built; references resolve at every run.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel::actions {

// What every immediate property action shares: the `sprite` and `sprite_set`
// references, no state, nothing to stop.
class SpritePropertyAction : public Action {
public:
    void Stop(const Context*, void** state) override { *state = nullptr; }

protected:
    // Reads `sprite` and `sprite_set` (or, with setAlias, a non-empty `set` in place of `sprite_set`).
    SpritePropertyAction(XmlNode* element, bool setAlias = false);

    ObjectRef sprite_;
    SpriteSetRef set_;
};

class SetAlpha : public SpritePropertyAction {
public:
    explicit SetAlpha(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    uint32_t alpha_ = 0;    // 0..255: larger values are held to 255
    bool refused_ = false;  // the reader refused the value: the sprites are left as they are
};

class SetAngle : public SpritePropertyAction {
public:
    explicit SetAngle(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ValueModifier<float> angle_;  // radians, or a factor
    ObjectRef base_;
};

class SetAspect : public SpritePropertyAction {
public:
    explicit SetAspect(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    float aspect_ = 1.0f;
    bool refused_ = false;  // the reader refused the value: the sprites are left as they are
};

class SetScale : public SpritePropertyAction {
public:
    explicit SetScale(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ValueModifier<float> scale_;
};

class SetScaleToBounds : public SpritePropertyAction {
public:
    explicit SetScaleToBounds(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class SetColor : public SpritePropertyAction {
public:
    explicit SetColor(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    LayerRef layer_;
    uint32_t color_ = 0xFFFFFFFFu;
};

class SetGlow : public SpritePropertyAction {
public:
    explicit SetGlow(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    uint32_t color_ = 0;
    ValueModifier<float> size_;
};

// set_solid_glow (solid) and set_outer_glow.
class SetSolidGlow : public SpritePropertyAction {
public:
    SetSolidGlow(XmlNode* element, bool solid);
    int Execute(const Context* context, void** state) override;
    bool IsSolid() const { return solid_; }

private:
    bool solid_;
};

class SetAttribute : public SpritePropertyAction {
public:
    explicit SetAttribute(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ValueString attribute_;
    ValueModifier<float> value_;
    float min_ = 0.0f;
    float max_ = 0.0f;
    bool hasMax_ = false;
};

class SetSprite : public Action {
public:
    explicit SetSprite(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef marker_;
    ObjectRef sprite_;
};

class SetName : public Action {
public:
    explicit SetName(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef current_;
    ValueString name_;
};

}  // namespace orvel::actions
