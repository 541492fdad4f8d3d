#pragma once
// The conditions on the scene: sprites, layers, sprite sets, the pointer, the
// display, audio and text. Each reads its attributes once when its list is
// built and resolves them on every run; the test is evaluated once per run,
// then the chosen branch runs nested (Conditional). An object the test needs
// that does not resolve ends the condition with no branch run, except where a
// class says a missing object counts as false.

#include <cstdint>
#include <string>

#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

// The execute shape every scene condition shares.
class SceneCondition : public Conditional {
public:
    explicit SceneCondition(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;

protected:
    // False when an object the test needs is missing (no branch runs); else
    // the outcome in holds.
    virtual bool Test(const Context& context, bool& holds) = 0;
};

// Whether the two angles are strictly less than range apart (radians).
bool AngleWithin(float a, float b, float range);

class IfCanWalk : public SceneCondition {
public:
    explicit IfCanWalk(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef from_;
    ObjectRef to_;
};

class IfCursorMode : public SceneCondition {
public:
    explicit IfCursorMode(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString mode_;
    ValueString pointer_;
    bool preferContext_ = false;
};

// The first given of layer, sprite_set, sprite; layer: any sprite enabled,
// set: any member enabled (an empty set is false).
class IfEnabled : public SceneCondition {
public:
    explicit IfEnabled(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    SpriteSetRef set_;
    ObjectRef sprite_;
};

// The first non-empty attribute (action_list, action_set, character, layer,
// sprite, sprite_set, stream, string_key, item, particle_system, transformer)
// decides, else wave; a missing object is the answer.
class IfExists : public SceneCondition {
public:
    explicit IfExists(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    enum class Kind : uint8_t {
        kActionList,
        kActionSet,
        kCharacter,
        kLayer,
        kSprite,
        kSpriteSet,
        kStream,
        kStringKey,
        kItem,
        kParticleSystem,
        kTransformer,
        kWave
    };
    Kind kind_ = Kind::kWave;
    ActionListRef list_;
    ActionSetRef set_;
    LayerRef layer_;
    ObjectRef sprite_;
    SpriteSetRef spriteSet_;
    ValueString name_;  // the text of the other kinds
};

// The flipbook's mode shares a bit with the listed modes; in page mode a name,
// then a page, decide instead.
class IfFlipbookMode : public SceneCondition {
public:
    explicit IfFlipbookMode(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef flipbook_;
    int32_t modes_ = 0;
    ValueString name_;
    uint32_t page_ = 0xFFFFFFFFu;
};

class IfFullScreen : public SceneCondition {
public:
    explicit IfFullScreen(XmlNode* element) : SceneCondition(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfHasAttachedObject : public SceneCondition {
public:
    explicit IfHasAttachedObject(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ValueString name_;
};

// The named float attribute against value: equal with exact, else at least.
// A missing sprite is false; an attribute the sprite lacks reads 0.
class IfHasAttribute : public SceneCondition {
public:
    explicit IfHasAttribute(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ValueString attribute_;
    float value_ = 1.0f;
    bool exact_ = false;
};

// The sprite, or every member of the set (an empty set is true), has a glow.
class IfHasGlow : public SceneCondition {
public:
    explicit IfHasGlow(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
};

// The topmost-screen slot holds a layer (a loading screen or a locked layer).
class IfHasLockedLayer : public SceneCondition {
public:
    explicit IfHasLockedLayer(XmlNode* element) : SceneCondition(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfHasText : public SceneCondition {
public:
    explicit IfHasText(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef string_;
};

// The transformer sprite's transformer accepts the sprite.
class IfHasTransformation : public SceneCondition {
public:
    explicit IfHasTransformation(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ObjectRef transformer_;
};

// A screen of that name is among the cached screens.
class IfLayerCached : public SceneCondition {
public:
    explicit IfLayerCached(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString layer_;
};

class IfLayerExists : public SceneCondition {
public:
    explicit IfLayerExists(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
};

// The layer holds the flag name; a missing layer is false.
class IfLayerFlag : public SceneCondition {
public:
    explicit IfLayerFlag(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    ValueString flag_;
};

class IfLetterbox : public SceneCondition {
public:
    explicit IfLetterbox(XmlNode* element) : SceneCondition(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfMuted : public SceneCondition {
public:
    explicit IfMuted(XmlNode* element) : SceneCondition(element) {}
    bool Test(const Context& context, bool& holds) override;
};

// The layer's name (or the sprite's when layer is empty) against a wildcard
// pattern, taken as it stands (not evaluated).
class IfNameMatches : public SceneCondition {
public:
    explicit IfNameMatches(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    ObjectRef sprite_;
    std::string pattern_;
};

class IfPointerOver : public SceneCondition {
public:
    explicit IfPointerOver(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
};

// Every member lies within range of the first member's angle; an empty or
// missing set runs no branch.
class IfSameAngle : public SceneCondition {
public:
    explicit IfSameAngle(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteSetRef set_;
    float range_ = 0.0f;
};

// The sprite's angle, or every member's (an empty set is true), within range of angle.
class IfSpriteAngle : public SceneCondition {
public:
    explicit IfSpriteAngle(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
    float angle_ = 0.0f;
    float range_ = 0.0f;
};

class IfSpriteEquals : public SceneCondition {
public:
    explicit IfSpriteEquals(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ObjectRef target_;
};

// The sprite's position, carried into the target's layer, hits the target
// with the target's own click mode.
class IfSpriteOver : public SceneCondition {
public:
    explicit IfSpriteOver(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef sprite_;
    ObjectRef target_;
};

// With a sprite attribute: the set holds that sprite; without: the set is not empty.
class IfSpriteSetHasSprites : public SceneCondition {
public:
    explicit IfSpriteSetHasSprites(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteSetRef set_;
    ObjectRef sprite_;
    bool hasSprite_ = false;
};

// index counts letters from 1. Without key: the String's letter at index
// against its letter at its letter position. With key: the String's current
// letter against the key text's index-th letter (no branch when it is shorter).
class IfStringLetter : public SceneCondition {
public:
    explicit IfStringLetter(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef string_;
    ValueString key_;
    uint32_t index_ = 1;
};

class IfSupportsLetterbox : public SceneCondition {
public:
    explicit IfSupportsLetterbox(XmlNode* element) : SceneCondition(element) {}
    bool Test(const Context& context, bool& holds) override;
};

// The first given of layer, sprite_set, sprite; a set: any member visible
// (empty false), or with all every member (empty true).
class IfVisible : public SceneCondition {
public:
    explicit IfVisible(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    SpriteSetRef set_;
    ObjectRef sprite_;
    bool all_ = false;
};

class IfWindowSize : public SceneCondition {
public:
    explicit IfWindowSize(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

}  // namespace actions
}  // namespace orvel
