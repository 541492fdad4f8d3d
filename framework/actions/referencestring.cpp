#include "framework/actions/referencestring.h"

#include <array>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/marker.h"
#include "framework/scene/sprite.h"
#include "framework/scene/pointer.h"

namespace orvel {

namespace {

// In the order of their bits.
constexpr std::array<std::string_view, 7> kTokens = {"(bottom)", "(cursor)", "(layer)", "(parent)",
                                                     "(sprite)", "(top)",    "(level)"};

Layer* gLevelLayer = nullptr;
// One for list references and one for set references, both from the same setting.
bool gListDefaultGlobal = false;
bool gSetDefaultGlobal = false;

void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) {
    bool allow = false;
    if (args.sysConfig) {
        if (XmlNode* actions = args.sysConfig->FindChild("actions"))
            actions->ReadBool("allow_default_global", allow, false);
    }
    SetAllowDefaultGlobal(allow);
}

const int gSysConfigConnection = EventLoadSysConfig::Subscribe(&OnLoadSysConfig);

std::string_view LayerName(const Layer* layer) {
    return layer ? std::string_view(layer->GetName()) : std::string_view();
}

std::string_view SpriteName(const Context& context) {
    return context.GetSprite() ? std::string_view(context.GetSprite()->GetName()) : std::string_view();
}

// A layer name or token as a LayerRef reads it, with a context.
Layer* ResolveLayerName(const ValueString& name, const Context& context) {
    if (name.IsEmpty() || name.IsLayer()) return context.GetLayer();
    if (name.IsParent()) return context.GetLayer() ? GetLayerBelow(context.GetLayer()) : nullptr;
    if (name.IsTop()) return GetTopLayer();
    if (name.IsBottom()) return GetBottomLayer();
    if (name.IsLevel()) return gLevelLayer;
    if (name.IsSprite()) return context.GetSprite() ? FindLayer(context.GetSprite()->GetName()) : nullptr;
    std::string scratch;
    return FindLayer(name.View(context, scratch));
}

// The same without a context.
Layer* ResolveLayerName(const ValueString& name, Layer* layer, std::string_view spriteName) {
    if (name.IsEmpty() || name.IsLayer()) return layer;
    if (name.IsParent()) return layer ? GetLayerBelow(layer) : nullptr;
    if (name.IsTop()) return GetTopLayer();
    if (name.IsBottom()) return GetBottomLayer();
    if (name.IsSprite()) return FindLayer(spriteName);
    std::string scratch;
    return FindLayer(name.View(layer, spriteName, scratch));
}

// The position of the first ':' before the first '~', or npos.
size_t ScopeColon(std::string_view text) {
    size_t c = text.find(':');
    size_t t = text.find('~');
    return c != std::string_view::npos && (t == std::string_view::npos || c < t) ? c : std::string_view::npos;
}

}  // namespace

size_t ReplaceAll(std::string& text, std::string_view token, std::string_view replacement) {
    if (token.empty()) return 0;
    size_t count = 0;
    size_t pos = text.find(token);
    while (pos != std::string::npos) {
        text.replace(pos, token.size(), replacement);
        ++count;
        pos = text.find(token, pos + replacement.size());
    }
    return count;
}

Layer* GetLevelLayer() { return gLevelLayer; }
void SetLevelLayer(Layer* layer) { gLevelLayer = layer; }

bool GetAllowDefaultGlobal() { return gListDefaultGlobal; }
void SetAllowDefaultGlobal(bool allow) {
    gListDefaultGlobal = allow;
    gSetDefaultGlobal = allow;
}

std::string_view GetCursorModeName(const Context& context) {
    Pointer* pointer = context.GetPointer();
    return pointer ? std::string_view(pointer->GetCursor()->GetModeName()) : std::string_view();
}

// ValueString

void ValueString::Parse(std::string_view text) {
    text_.assign(text);
    flags_ = 0;
    if (text.find('(') == std::string_view::npos) return;
    if (text.front() == '(' && text.back() == ')') {
        for (size_t i = 0; i < kTokens.size(); ++i) {
            if (text == kTokens[i]) {
                flags_ = uint16_t(1u << i);
                return;
            }
        }
    }
    for (size_t i = 0; i < kTokens.size(); ++i) {
        if (text.find(kTokens[i]) != std::string_view::npos) flags_ |= uint16_t(0x100u << i);
    }
}

void ValueString::Evaluate(const Layer* layer, std::string_view spriteName, std::string& out,
                           std::string_view cursorName) const {
    if (flags_ == 0) {
        out = text_;
        return;
    }
    if (flags_ & 0xFF) {
        const Layer* value = nullptr;
        if (IsBottom()) value = GetBottomLayer();
        if (IsLayer()) value = layer;
        if (IsParent()) value = layer ? GetLayerBelow(layer) : nullptr;
        if (IsTop()) value = GetTopLayer();
        if (IsLevel()) value = gLevelLayer;
        if (IsCursor()) {
            out.assign(cursorName);
        } else if (IsSprite()) {
            out.assign(spriteName);
        } else {
            out.assign(LayerName(value));
        }
        return;
    }
    out = text_;
    if (HasEmbeddedBottom()) {
        if (Layer* bottom = GetBottomLayer()) ReplaceAll(out, kTokens[0], bottom->GetName());
    }
    if (HasEmbeddedCursor()) ReplaceAll(out, kTokens[1], cursorName);
    if (HasEmbeddedLayer() && layer) ReplaceAll(out, kTokens[2], layer->GetName());
    if (HasEmbeddedParent() && layer) {
        if (Layer* below = GetLayerBelow(layer)) ReplaceAll(out, kTokens[3], below->GetName());
    }
    if (HasEmbeddedSprite() && !spriteName.empty()) ReplaceAll(out, kTokens[4], spriteName);
    if (HasEmbeddedTop()) {
        if (Layer* top = GetTopLayer()) ReplaceAll(out, kTokens[5], top->GetName());
    }
    if (HasEmbeddedLevel() && gLevelLayer) ReplaceAll(out, kTokens[6], gLevelLayer->GetName());
}

void ValueString::Evaluate(const Context& context, std::string& out) const {
    Evaluate(context.GetLayer(), SpriteName(context), out, GetCursorModeName(context));
}

std::string ValueString::Evaluate(const Context& context) const {
    std::string out;
    Evaluate(context, out);
    return out;
}

std::string_view ValueString::View(const Context& context, std::string& scratch) const {
    if (flags_ == 0) return text_;
    Evaluate(context, scratch);
    return scratch;
}

std::string_view ValueString::View(const Layer* layer, std::string_view spriteName, std::string& scratch) const {
    if (flags_ == 0) return text_;
    Evaluate(layer, spriteName, scratch, {});
    return scratch;
}

Layer* ValueString::ResolveCharacter(const Context& context) const {
    if (IsEmpty() || IsLayer()) return context.GetLayer() ? FindCharacter(context.GetLayer()->GetName()) : nullptr;
    if (IsSprite()) return context.GetSprite() ? FindCharacter(context.GetSprite()->GetName()) : nullptr;
    if (IsTop() || IsBottom() || IsLevel()) {
        Layer* layer = IsTop() ? GetTopLayer() : IsBottom() ? GetBottomLayer() : gLevelLayer;
        return layer && IsCharacter(layer) ? layer : nullptr;
    }
    std::string scratch;
    return FindCharacter(View(context, scratch));
}

// ObjectRef

void ObjectRef::Parse(std::string_view text) {
    path_.clear();
    size_t t = text.find('~');
    std::string_view head = text.substr(0, t);
    size_t c = ScopeColon(text);
    if (c == std::string_view::npos) {
        scope_.Clear();
        name_.Parse(head);
    } else {
        scope_.Parse(head.substr(0, c));
        name_.Parse(head.substr(c + 1));
    }
    while (t != std::string_view::npos) {
        size_t next = text.find('~', t + 1);
        path_.emplace_back(text.substr(t + 1, next == std::string_view::npos ? std::string_view::npos : next - t - 1));
        t = next;
    }
}

void ObjectRef::Clear() {
    scope_.Clear();
    name_.Clear();
    path_.clear();
}

Sprite* ObjectRef::FollowPath(Sprite* sprite, Layer** outLayer, const Layer* layer, std::string_view spriteName,
                              std::string_view cursorName) const {
    std::string scratch;
    for (const ValueString& piece : path_) {
        if (!sprite) return nullptr;
        std::string_view name = piece.GetText();
        if (!piece.IsLiteral()) {
            piece.Evaluate(layer, spriteName, scratch, cursorName);
            name = scratch;
        }
        sprite = AttachedObject::GetSprite(sprite->FindAttachedObject(name), outLayer);
    }
    return sprite;
}

Sprite* ObjectRef::Resolve(const Context& context, Layer** outLayer) const {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    if (scope_.IsEmpty() && (name_.IsEmpty() || name_.GetText() == kTokens[4])) {
        layer = context.GetLayer();
        sprite = context.GetSprite();
    } else if (scope_.GetText() == kTokens[1]) {
        if (name_.IsEmpty()) {
            sprite = context.GetPointer() ? Cursor::FindModeSprite(GetCursorModeName(context)) : nullptr;
        } else {
            std::string scratch;
            sprite = Cursor::FindModeSprite(name_.View(context, scratch));
        }
    } else {
        layer = ResolveLayerName(scope_, context);
        if (layer) {
            std::string scratch;
            sprite = layer->FindSprite(name_.View(context, scratch));
        }
    }
    if (!path_.empty())
        sprite = FollowPath(sprite, &layer, context.GetLayer(), SpriteName(context), GetCursorModeName(context));
    if (outLayer) *outLayer = layer;
    return sprite;
}

Sprite* ObjectRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** outLayer) const {
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    if (scope_.IsEmpty() && (name_.IsEmpty() || name_.GetText() == kTokens[4])) {
        layer = givenLayer;
        sprite = givenLayer ? givenLayer->FindSprite(spriteName) : nullptr;
    } else if (scope_.GetText() == kTokens[1]) {
        if (!name_.IsEmpty()) {
            std::string scratch;
            sprite = Cursor::FindModeSprite(name_.View(givenLayer, spriteName, scratch));
        }
    } else {
        layer = ResolveLayerName(scope_, givenLayer, spriteName);
        if (layer) {
            std::string scratch;
            sprite = layer->FindSprite(name_.View(givenLayer, spriteName, scratch));
        }
    }
    if (!path_.empty()) sprite = FollowPath(sprite, &layer, givenLayer, spriteName, {});
    if (outLayer) *outLayer = layer;
    return sprite;
}

Sprite* ObjectRef::Typed(Sprite* sprite) const {
    if (!sprite || requiredType_ == 0 || sprite->GetTypeId() == requiredType_) return sprite;
    if (sprite->GetTypeId() == sprites::Marker::TypeId()) {
        auto* marker = dynamic_cast<sprites::Marker*>(sprite);
        Sprite* target = marker ? marker->GetTarget() : nullptr;
        if (target && target->GetTypeId() == requiredType_) return target;
    }
    return nullptr;
}

Sprite* ObjectRef::ResolveTyped(const Context& context, Layer** outLayer) const {
    return Typed(Resolve(context, outLayer));
}

Sprite* ObjectRef::ResolveTyped(Layer* layer, std::string_view spriteName, Layer** outLayer) const {
    return Typed(Resolve(layer, spriteName, outLayer));
}

Context ObjectRef::ToContext(const Context& context) const {
    Layer* layer = nullptr;
    Sprite* sprite = Resolve(context, &layer);
    return Context(layer, sprite, context.GetPointer());
}

// LayerRef

void LayerRef::Parse(std::string_view text) {
    size_t t = text.find('~');
    if (t == std::string_view::npos) {
        sprite_.Clear();
        name_.Parse(text);
    } else {
        sprite_.Parse(text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    }
}

Layer* LayerRef::Resolve(const Context& context) const {
    if (!sprite_.IsEmpty()) {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return nullptr;
        std::string scratch;
        return sprite->FindBoundLayer(name_.View(context, scratch));
    }
    return ResolveLayerName(name_, context);
}

Layer* LayerRef::Resolve(Layer* layer, std::string_view spriteName) const {
    return ResolveLayerName(name_, layer, spriteName);
}

// ActionListRef

void ActionListRef::Parse(std::string_view text, bool allowDefaultGlobal) {
    global_ = !text.empty() && text.front() == ':';
    sprite_.Clear();
    layer_ = LayerRef();
    size_t t = text.find('~');
    size_t c = text.find(':');
    if (t != std::string_view::npos) {
        sprite_.Parse(t == 0 ? kTokens[4] : text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    } else if (c != std::string_view::npos) {
        if (!global_) layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
        global_ = allowDefaultGlobal && gListDefaultGlobal;
    }
}

SharedPtr<ActionList> ActionListRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    if (global_) return FindActionListInLayers(name_.View(context, scratch), nullptr, owner);
    if (!sprite_.IsEmpty()) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(context, &layer);
        if (!sprite) return SharedPtr<ActionList>::Empty();
        SharedPtr<ActionList> list =
            AttachedObject::GetActionList(sprite->FindAttachedObject(name_.View(context, scratch)));
        if (owner && list) *owner = layer;
        return list;
    }
    if (layer_.IsEmpty()) {
        if (context.GetLayer()) return FindActionListInLayers(name_.View(context, scratch), context.GetLayer(), owner);
        return FindActionListInResidentLayers(name_.View(context, scratch), owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionList>::Empty();
    SharedPtr<ActionList> list = layer->FindActionList(name_.View(context, scratch));
    if (owner && list) *owner = layer;
    return list;
}

SharedPtr<ActionList> ActionListRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    if (global_) return FindActionListInLayers(name_.View(givenLayer, spriteName, scratch), nullptr, owner);
    if (!sprite_.IsEmpty()) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(givenLayer, spriteName, &layer);
        if (!sprite) return SharedPtr<ActionList>::Empty();
        SharedPtr<ActionList> list =
            AttachedObject::GetActionList(sprite->FindAttachedObject(name_.View(givenLayer, spriteName, scratch)));
        if (owner && list) *owner = layer;
        return list;
    }
    if (layer_.IsEmpty()) {
        if (givenLayer) return FindActionListInLayers(name_.View(givenLayer, spriteName, scratch), givenLayer, owner);
        return FindActionListInResidentLayers(name_.View(givenLayer, spriteName, scratch), owner);
    }
    Layer* layer = layer_.Resolve(givenLayer, spriteName);
    if (!layer) return SharedPtr<ActionList>::Empty();
    SharedPtr<ActionList> list = layer->FindActionList(name_.View(givenLayer, spriteName, scratch));
    if (owner && list) *owner = layer;
    return list;
}

bool ActionListRef::Run(const Context& resolveContext, const Context& runContext) const {
    if (IsEmpty()) return false;
    SharedPtr<ActionList> list = Resolve(resolveContext);
    if (!list) return false;
    ActionList::Run(list, runContext);
    return true;
}

// ActionSetRef

void ActionSetRef::Parse(std::string_view text, bool allowDefaultGlobal) {
    layer_ = LayerRef();
    name_.Clear();
    global_ = false;
    viaSprite_ = !text.empty() && text.front() == '*';
    if (viaSprite_) {
        sprite_.Parse(text.substr(1));
        return;
    }
    sprite_.Clear();
    global_ = !text.empty() && text.front() == ':';
    size_t c = text.find(':');
    if (c != std::string_view::npos) {
        if (!global_) layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
        global_ = allowDefaultGlobal && gSetDefaultGlobal;
    }
}

SharedPtr<ActionSet> ActionSetRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    if (viaSprite_) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(context, &layer);
        if (!sprite) return SharedPtr<ActionSet>::Empty();
        if (owner) *owner = layer;
        return sprite->GetActionSet();
    }
    if (global_) return FindActionSetInLayers(name_.View(context, scratch), nullptr, owner);
    if (layer_.IsEmpty()) {
        if (context.GetLayer()) return FindActionSetInLayers(name_.View(context, scratch), context.GetLayer(), owner);
        return FindActionSetInResidentLayers(name_.View(context, scratch), owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionSet>::Empty();
    const SharedPtr<ActionSet>* found = layer->FindActionSetEntry(name_.View(context, scratch));
    if (!found) return SharedPtr<ActionSet>::Empty();
    if (owner) *owner = layer;
    return *found;
}

SharedPtr<ActionSet> ActionSetRef::Resolve(Layer* givenLayer, std::string_view spriteName, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    if (viaSprite_) {
        Layer* layer = nullptr;
        Sprite* sprite = sprite_.Resolve(givenLayer, spriteName, &layer);
        if (!sprite) return SharedPtr<ActionSet>::Empty();
        if (owner) *owner = layer;
        return sprite->GetActionSet();
    }
    std::string_view name = name_.View(givenLayer, spriteName, scratch);
    if (global_) return FindActionSetInLayers(name, nullptr, owner);
    if (layer_.IsEmpty()) {
        if (givenLayer) return FindActionSetInLayers(name, givenLayer, owner);
        return FindActionSetInResidentLayers(name, owner);
    }
    Layer* layer = layer_.Resolve(givenLayer, spriteName);
    if (!layer) return SharedPtr<ActionSet>::Empty();
    const SharedPtr<ActionSet>* found = layer->FindActionSetEntry(name);
    if (!found) return SharedPtr<ActionSet>::Empty();
    if (owner) *owner = layer;
    return *found;
}

// SpriteSetRef

void SpriteSetRef::Parse(std::string_view text) {
    sprite_.Clear();
    layer_ = LayerRef();
    viaSprite_ = false;
    size_t t = text.find('~');
    size_t c = text.find(':');
    if (t != std::string_view::npos) {
        viaSprite_ = true;
        sprite_.Parse(text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    } else if (c != std::string_view::npos) {
        layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
    }
}

SpriteSet* SpriteSetRef::Resolve(const Context& context, Layer** outLayer) const {
    std::string scratch;
    if (outLayer) *outLayer = nullptr;
    if (viaSprite_) {
        Sprite* sprite = sprite_.Resolve(context);
        return sprite ? sprite->FindBoundSpriteSet(name_.View(context, scratch), outLayer) : nullptr;
    }
    Layer* layer = layer_.Resolve(context);
    if (outLayer) *outLayer = layer;
    return layer ? layer->FindSpriteSet(name_.View(context, scratch)) : nullptr;
}

// ActionSequenceRef

void ActionSequenceRef::Parse(std::string_view text) {
    layer_ = LayerRef();
    global_ = !text.empty() && text.front() == ':';
    size_t c = text.find(':');
    if (global_) {
        name_.Parse(text.substr(1));
    } else if (c != std::string_view::npos) {
        layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
    }
}

SharedPtr<ActionSequence> ActionSequenceRef::Resolve(const Context& context, Layer** owner) const {
    std::string scratch;
    if (owner) *owner = nullptr;
    std::string_view name = name_.View(context, scratch);
    if (global_) return FindActionSequenceInLayers(name, nullptr, owner);
    if (layer_.IsEmpty()) {
        if (context.GetLayer()) return FindActionSequenceInLayers(name, context.GetLayer(), owner);
        return FindActionSequenceInResidentLayers(name, owner);
    }
    Layer* layer = layer_.Resolve(context);
    if (!layer) return SharedPtr<ActionSequence>::Empty();
    const SharedPtr<ActionSequence>* found = layer->FindActionSequenceEntry(name);
    if (!found) return SharedPtr<ActionSequence>::Empty();
    if (owner) *owner = layer;
    return *found;
}

CV50::TString EvaluateValueString(const char* text, const Context* context) {
    ValueString value(text ? text : "");
    std::string out;
    value.Evaluate(context ? *context : kEmptyContext, out);
    return CV50::TString(out.c_str());
}

}  // namespace orvel
