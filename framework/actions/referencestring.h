#pragma once
// Reference strings: the texts with which actions name what they work on. Each
// attribute is parsed once, when its action is built, and resolved again on
// every run against the run's Context, so one list serves whichever layer,
// sprite and pointer it runs for. Resolvers hand out SharedPtr by value: a list
// or set replaced while its caller uses it lives until the caller lets go.
// Nothing here reports: what does not resolve is null. Main thread only.
// The parsing is here; the lookups (Evaluate, View, Resolve and the level layer)
// are in framework/scene/references.cpp, beside the layers and sprites they find.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/actions/context.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class ActionSet;
class ActionSequence;
class Layer;
class Sprite;
class SpriteSet;

// Replaces each occurrence of the token, scanning only the text as it was
// (inserted text is never scanned again); the number of replacements.
size_t ReplaceAll(std::string& text, std::string_view token, std::string_view replacement);

// The level layer (set_level_layer sets it; the layer's destructor clears it).
Layer* GetLevelLayer();
void SetLevelLayer(Layer* layer);

// The system configuration's actions allow_default_global (read at each load).
bool GetAllowDefaultGlobal();
void SetAllowDefaultGlobal(bool allow);

// The mode name of the context pointer's cursor; empty without a pointer.
std::string_view GetCursorModeName(const Context& context);

// The tokens, in the order of their bits.
inline constexpr std::array<std::string_view, 7> kValueTokens = {"(bottom)", "(cursor)", "(layer)", "(parent)",
                                                                 "(sprite)", "(top)",    "(level)"};

// An attribute text with the tokens (bottom), (cursor), (layer), (parent),
// (sprite), (top), (level), either as the whole value or embedded.
class ValueString {
public:
    // Whole-value bits; the embedded bit of a token is its whole-value bit << 8.
    enum : uint16_t {
        kBottom = 0x0001,
        kCursor = 0x0002,
        kLayer = 0x0004,
        kParent = 0x0008,
        kSprite = 0x0010,
        kTop = 0x0020,
        kLevel = 0x0040,
    };

    ValueString() = default;
    explicit ValueString(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    void Clear() {
        text_.clear();
        flags_ = 0;
    }
    bool IsEmpty() const { return text_.empty(); }
    const std::string& GetText() const { return text_; }
    uint16_t GetFlags() const { return flags_; }
    bool IsLiteral() const { return flags_ == 0; }

    bool IsBottom() const { return (flags_ & kBottom) != 0; }
    bool IsCursor() const { return (flags_ & kCursor) != 0; }
    bool IsLayer() const { return (flags_ & kLayer) != 0; }
    bool IsParent() const { return (flags_ & kParent) != 0; }
    bool IsSprite() const { return (flags_ & kSprite) != 0; }
    bool IsTop() const { return (flags_ & kTop) != 0; }
    bool IsLevel() const { return (flags_ & kLevel) != 0; }
    bool HasEmbeddedBottom() const { return (flags_ & (kBottom << 8)) != 0; }
    bool HasEmbeddedCursor() const { return (flags_ & (kCursor << 8)) != 0; }
    bool HasEmbeddedLayer() const { return (flags_ & (kLayer << 8)) != 0; }
    bool HasEmbeddedParent() const { return (flags_ & (kParent << 8)) != 0; }
    bool HasEmbeddedSprite() const { return (flags_ & (kSprite << 8)) != 0; }
    bool HasEmbeddedTop() const { return (flags_ & (kTop << 8)) != 0; }
    bool HasEmbeddedLevel() const { return (flags_ & (kLevel << 8)) != 0; }

    void Evaluate(const Layer* layer, std::string_view spriteName, std::string& out, std::string_view cursorName) const;
    void Evaluate(const Context& context, std::string& out) const;
    std::string Evaluate(const Context& context) const;
    // The value without copying a literal: the text itself, or scratch filled.
    std::string_view View(const Context& context, std::string& scratch) const;
    std::string_view View(const Layer* layer, std::string_view spriteName, std::string& scratch) const;

    // The character layer the text names (CharacterRef).
    Layer* ResolveCharacter(const Context& context) const;

private:
    std::string text_;
    uint16_t flags_ = 0;
};

// A sprite: [scope:]name[~attachment~...]; only a ":" before the first "~"
// splits off the scope.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(std::string_view text, int32_t requiredType = 0) : requiredType_(requiredType) { Parse(text); }

    void Parse(std::string_view text);
    void Clear();
    bool IsEmpty() const { return scope_.IsEmpty() && name_.IsEmpty() && path_.empty(); }
    void SetRequiredType(int32_t type) { requiredType_ = type; }
    int32_t GetRequiredType() const { return requiredType_; }
    const ValueString& GetScope() const { return scope_; }
    const ValueString& GetName() const { return name_; }
    const std::vector<ValueString>& GetPath() const { return path_; }

    Sprite* Resolve(const Context& context, Layer** outLayer = nullptr) const;
    // With a required type: a marker stands for its target when that has the type.
    Sprite* ResolveTyped(const Context& context, Layer** outLayer = nullptr) const;
    // Without a context: the layer stands for the context's, the sprite name for its sprite.
    Sprite* Resolve(Layer* layer, std::string_view spriteName, Layer** outLayer) const;
    Sprite* ResolveTyped(Layer* layer, std::string_view spriteName, Layer** outLayer) const;
    // The found layer and sprite with the given context's pointer.
    Context ToContext(const Context& context) const;

private:
    Sprite* FollowPath(Sprite* sprite, Layer** outLayer, const Layer* layer, std::string_view spriteName,
                       std::string_view cursorName) const;
    Sprite* Typed(Sprite* sprite) const;

    ValueString scope_;
    std::vector<ValueString> path_;
    ValueString name_;
    int32_t requiredType_ = 0;
};

// A layer: a name or token, or sprite~binding for the layer bound to a sprite.
class LayerRef {
public:
    LayerRef() = default;
    explicit LayerRef(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    bool IsEmpty() const { return sprite_.IsEmpty() && name_.IsEmpty(); }
    void Clear() { name_.Clear(); }
    const ValueString& GetName() const { return name_; }

    Layer* Resolve(const Context& context) const;
    Layer* Resolve(Layer* layer, std::string_view spriteName) const;

private:
    ObjectRef sprite_;
    ValueString name_;
};

// An action list: name, layer:name, :name (global), sprite~name.
class ActionListRef {
public:
    ActionListRef() = default;
    ActionListRef(std::string_view text, bool allowDefaultGlobal) { Parse(text, allowDefaultGlobal); }

    void Parse(std::string_view text, bool allowDefaultGlobal);
    bool IsEmpty() const { return name_.IsEmpty() && layer_.IsEmpty(); }
    bool IsGlobal() const { return global_; }

    SharedPtr<ActionList> Resolve(const Context& context, Layer** owner = nullptr) const;
    SharedPtr<ActionList> Resolve(Layer* layer, std::string_view spriteName, Layer** owner) const;
    // Resolves with the first context and runs with the second; false when nothing resolves.
    bool Run(const Context& resolveContext, const Context& runContext) const;

private:
    LayerRef layer_;
    ObjectRef sprite_;
    ValueString name_;
    bool global_ = false;
};

// An action set: name, layer:name, :name, or *sprite for a sprite's own set.
class ActionSetRef {
public:
    ActionSetRef() = default;
    ActionSetRef(std::string_view text, bool allowDefaultGlobal) { Parse(text, allowDefaultGlobal); }

    void Parse(std::string_view text, bool allowDefaultGlobal);
    bool IsEmpty() const { return !viaSprite_ && name_.IsEmpty() && layer_.IsEmpty(); }

    SharedPtr<ActionSet> Resolve(const Context& context, Layer** owner = nullptr) const;
    SharedPtr<ActionSet> Resolve(Layer* layer, std::string_view spriteName, Layer** owner) const;

private:
    ObjectRef sprite_;
    bool viaSprite_ = false;
    LayerRef layer_;
    ValueString name_;
    bool global_ = false;
};

// A sprite set: name, layer:name, or sprite~name for a set bound to a sprite.
class SpriteSetRef {
public:
    SpriteSetRef() = default;
    explicit SpriteSetRef(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    bool IsEmpty() const { return name_.IsEmpty() && layer_.IsEmpty(); }

    SpriteSet* Resolve(const Context& context, Layer** outLayer = nullptr) const;

private:
    ValueString name_;
    LayerRef layer_;
    ObjectRef sprite_;
    bool viaSprite_ = false;
};

// An action sequence: name, layer:name or :name (global).
class ActionSequenceRef {
public:
    ActionSequenceRef() = default;
    explicit ActionSequenceRef(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    bool IsEmpty() const { return name_.IsEmpty() && layer_.IsEmpty(); }

    SharedPtr<ActionSequence> Resolve(const Context& context, Layer** owner = nullptr) const;

private:
    LayerRef layer_;
    ValueString name_;
    bool global_ = false;
};

// A colour name (or any attribute text) evaluated against a context, for the attribute readers.
CV50::TString EvaluateValueString(const char* text, const Context* context);

}  // namespace orvel
