#pragma once
// The conditions on the scene: sprites, layers, sprite sets, the pointer, the
// display, audio and text. Each reads its attributes once when its list is
// built and resolves them on every run; the test is evaluated once per run,
// then the chosen branch runs nested (Conditional). An object the test needs
// that does not resolve ends the condition with no branch run, except where a
// class says a missing object counts as false.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/actions/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/core/wildcard.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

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
    // Execute's work after the test.
    int Decide(bool tested, bool holds, const Context& context, void** state) {
        if (!tested) return kActionDone;
        // Most conditions in a list lack one branch: no call for it.
        if (!(holds ? trueList_ : falseList_)) return kActionDone;
        return RunBranch(holds, &context, state);
    }
};

// The same with the subclass's Test called directly, not through the table;
// the tests lists run most are defined in this header so that they inline
// (the library is built position-independent: a function defined only in its
// .cpp file is not inlined even there). A list of many conditions spends
// much of its time in those calls.
template <typename Derived>
class SceneConditionOf : public SceneCondition {
public:
    using SceneCondition::SceneCondition;
    int Execute(const Context* context, void** state) override {
        if (*state) return StepChildRun(state);
        const Context& c = context ? *context : kEmptyContext;
        bool holds = false;
        const bool tested = static_cast<Derived*>(this)->Derived::Test(c, holds);
        return Decide(tested, holds, c, state);
    }
};

// A sprite reference whose lookup is kept while it cannot change: a plain
// name on the context's layer is looked up again only when the layer or its
// sprite names changed (Layer::SpriteNamesVersion). Any other form resolves
// every time.
class SpriteLookup {
public:
    SpriteLookup() = default;
    explicit SpriteLookup(std::string_view text) { Parse(text); }
    void Parse(std::string_view text);
    bool IsEmpty() const { return ref_.IsEmpty(); }
    Sprite* Resolve(const Context& context, Layer** outLayer = nullptr) const {
        if (!plain_) return ref_.Resolve(context, outLayer);
        Layer* layer = context.GetLayer();
        if (outLayer) *outLayer = layer;
        if (layer == layer_ && layer && layer->Serial() == serial_ && layer->SpriteNamesVersion() == version_)
            return sprite_;
        return Refresh(layer);
    }

private:
    // Looks the name up on the layer and keeps the answer.
    Sprite* Refresh(Layer* layer) const;

    ObjectRef ref_;
    bool plain_ = false;
    mutable const Layer* layer_ = nullptr;
    mutable uint64_t serial_ = 0;
    mutable uint32_t version_ = 0;
    mutable Sprite* sprite_ = nullptr;
};

// Whether the two angles are strictly less than range apart (radians).
bool AngleWithin(float a, float b, float range);

class IfCanWalk : public SceneConditionOf<IfCanWalk> {
public:
    explicit IfCanWalk(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup from_;
    SpriteLookup to_;
};

class IfCursorMode : public SceneConditionOf<IfCursorMode> {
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
class IfEnabled : public SceneConditionOf<IfEnabled> {
public:
    explicit IfEnabled(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    SpriteSetRef set_;
    SpriteLookup sprite_;
};

// The first non-empty attribute (action_list, action_set, character, layer,
// sprite, sprite_set, stream, string_key, item, particle_system, transformer)
// decides, else wave; a missing object is the answer.
class IfExists : public SceneConditionOf<IfExists> {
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
    SpriteLookup sprite_;
    SpriteSetRef spriteSet_;
    ValueString name_;  // the text of the other kinds
};

// The flipbook's mode shares a bit with the listed modes; in page mode a name,
// then a page, decide instead.
class IfFlipbookMode : public SceneConditionOf<IfFlipbookMode> {
public:
    explicit IfFlipbookMode(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef flipbook_;
    int32_t modes_ = 0;
    ValueString name_;
    uint32_t page_ = 0xFFFFFFFFu;
};

class IfFullScreen : public SceneConditionOf<IfFullScreen> {
public:
    explicit IfFullScreen(XmlNode* element) : SceneConditionOf(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfHasAttachedObject : public SceneConditionOf<IfHasAttachedObject> {
public:
    explicit IfHasAttachedObject(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    ValueString name_;
};

// The named float attribute against value: equal with exact, else at least.
// A missing sprite is false; an attribute the sprite lacks reads 0.
class IfHasAttribute : public SceneConditionOf<IfHasAttribute> {
public:
    explicit IfHasAttribute(XmlNode* element);
    bool Test(const Context& context, bool& holds) override {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) {
            holds = false;
            return true;
        }
        // A literal name is read in place: no text is built per run.
        const float value = attribute_.IsLiteral() ? sprite->GetAttribute(attribute_.GetText())
                                                   : sprite->GetAttribute(attribute_.Evaluate(context));
        holds = exact_ ? value == value_ : value >= value_;
        return true;
    }

private:
    SpriteLookup sprite_;
    ValueString attribute_;
    float value_ = 1.0f;
    bool exact_ = false;
};

// The sprite, or every member of the set (an empty set is true), has a glow.
class IfHasGlow : public SceneConditionOf<IfHasGlow> {
public:
    explicit IfHasGlow(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    SpriteSetRef set_;
};

// The topmost-screen slot holds a layer (a loading screen or a locked layer).
class IfHasLockedLayer : public SceneConditionOf<IfHasLockedLayer> {
public:
    explicit IfHasLockedLayer(XmlNode* element) : SceneConditionOf(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfHasText : public SceneConditionOf<IfHasText> {
public:
    explicit IfHasText(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef string_;
};

// The transformer sprite's transformer accepts the sprite.
class IfHasTransformation : public SceneConditionOf<IfHasTransformation> {
public:
    explicit IfHasTransformation(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    SpriteLookup transformer_;
};

// A screen of that name is among the cached screens.
class IfLayerCached : public SceneConditionOf<IfLayerCached> {
public:
    explicit IfLayerCached(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString layer_;
};

class IfLayerExists : public SceneConditionOf<IfLayerExists> {
public:
    explicit IfLayerExists(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
};

// The layer holds the flag name; a missing layer is false.
class IfLayerFlag : public SceneConditionOf<IfLayerFlag> {
public:
    explicit IfLayerFlag(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    LayerRef layer_;
    ValueString flag_;
};

class IfLetterbox : public SceneConditionOf<IfLetterbox> {
public:
    explicit IfLetterbox(XmlNode* element) : SceneConditionOf(element) {}
    bool Test(const Context& context, bool& holds) override;
};

class IfMuted : public SceneConditionOf<IfMuted> {
public:
    explicit IfMuted(XmlNode* element) : SceneConditionOf(element) {}
    bool Test(const Context& context, bool& holds) override;
};

// The layer's name (or the sprite's when layer is empty) against a wildcard
// pattern, taken as it stands (not evaluated).
class IfNameMatches : public SceneConditionOf<IfNameMatches> {
public:
    explicit IfNameMatches(XmlNode* element);
    bool Test(const Context& context, bool& holds) override {
        if (!layer_.IsEmpty()) return TestLayer(context, holds);
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return false;
        holds = WildcardMatch(pattern_, sprite->GetName());
        return true;
    }

private:
    bool TestLayer(const Context& context, bool& holds);

    LayerRef layer_;
    SpriteLookup sprite_;
    std::string pattern_;
};

class IfPointerOver : public SceneConditionOf<IfPointerOver> {
public:
    explicit IfPointerOver(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
};

// Every member lies within range of the first member's angle; an empty or
// missing set runs no branch.
class IfSameAngle : public SceneConditionOf<IfSameAngle> {
public:
    explicit IfSameAngle(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteSetRef set_;
    float range_ = 0.0f;
};

// The sprite's angle, or every member's (an empty set is true), within range of angle.
class IfSpriteAngle : public SceneConditionOf<IfSpriteAngle> {
public:
    explicit IfSpriteAngle(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    SpriteSetRef set_;
    float angle_ = 0.0f;
    float range_ = 0.0f;
};

class IfSpriteEquals : public SceneConditionOf<IfSpriteEquals> {
public:
    explicit IfSpriteEquals(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    SpriteLookup target_;
};

// The sprite's position, carried into the target's layer, hits the target
// with the target's own click mode.
class IfSpriteOver : public SceneConditionOf<IfSpriteOver> {
public:
    explicit IfSpriteOver(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteLookup sprite_;
    SpriteLookup target_;
};

// With a sprite attribute: the set holds that sprite; without: the set is not empty.
class IfSpriteSetHasSprites : public SceneConditionOf<IfSpriteSetHasSprites> {
public:
    explicit IfSpriteSetHasSprites(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    SpriteSetRef set_;
    SpriteLookup sprite_;
    bool hasSprite_ = false;
};

// index counts letters from 1. Without key: the String's letter at index
// against its letter at its letter position. With key: the String's current
// letter against the key text's index-th letter (no branch when it is shorter).
class IfStringLetter : public SceneConditionOf<IfStringLetter> {
public:
    explicit IfStringLetter(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef string_;
    ValueString key_;
    uint32_t index_ = 1;
};

class IfSupportsLetterbox : public SceneConditionOf<IfSupportsLetterbox> {
public:
    explicit IfSupportsLetterbox(XmlNode* element) : SceneConditionOf(element) {}
    bool Test(const Context& context, bool& holds) override;
};

// The first given of layer, sprite_set, sprite; a set: any member visible
// (empty false), or with all every member (empty true).
class IfVisible : public SceneConditionOf<IfVisible> {
public:
    explicit IfVisible(XmlNode* element);
    bool Test(const Context& context, bool& holds) override {
        if (!layer_.IsEmpty() || !set_.IsEmpty()) return TestLayerOrSet(context, holds);
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return false;
        holds = sprite->IsVisible();
        return true;
    }

private:
    bool TestLayerOrSet(const Context& context, bool& holds);

    LayerRef layer_;
    SpriteSetRef set_;
    SpriteLookup sprite_;
    bool all_ = false;
};

class IfWindowSize : public SceneConditionOf<IfWindowSize> {
public:
    explicit IfWindowSize(XmlNode* element);
    bool Test(const Context& context, bool& holds) override;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

}  // namespace actions
}  // namespace orvel
