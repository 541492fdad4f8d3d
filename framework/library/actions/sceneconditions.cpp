// The scene conditions.
#include "framework/library/actions/sceneconditions.h"

#include <cmath>

#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionset.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/stringtable.h"
#include "framework/core/sysconfig.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/cursor.h"
#include "framework/scene/drag.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/navnetwork.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/scene/transformer.h"
#include "framework/sound/audio.h"
#include "framework/state/resourceitems.h"

namespace orvel::actions {

namespace {

// Asks questions about the running scene, its layers, sprites, sets, sound and window, and runs a
// nested branch on the answer. SceneCondition::Execute drives the tests: a new run calls Test, a
// true return starts the branch for holds, a false return ends the action without a branch, and
// later calls only step the branch already started. Constructors keep attributes as references or
// text, and Test resolves them, so the answer fits the objects that exist at that moment. Set
// tests go through AnyMember and EveryMember, which skip null entries.
constexpr int32_t kFlipbookPageMode = 256;

// Any live member passes the test (false for an empty set).
template <typename Test>
bool AnyMember(const SpriteSet& set, Test test) {
    for (uint32_t i = 0; i < set.Count(); ++i) {
        // A null entry is skipped, so a set with nothing but null entries gives false, just like
        // an empty one.
        if (Sprite* sprite = set.GetEntry(i); sprite && test(sprite)) return true;
    }
    return false;
}

// Every live member passes the test (true for an empty set).
template <typename Test>
bool EveryMember(const SpriteSet& set, Test test) {
    for (uint32_t i = 0; i < set.Count(); ++i) {
        // A null entry cannot fail the test, so a set with nothing but null entries gives true.
        if (Sprite* sprite = set.GetEntry(i); sprite && !test(sprite)) return false;
    }
    return true;
}

}  // namespace

// The bound is strict: a difference equal to range fails, and a range of 0 rejects even two equal
// angles. The sign of the difference does not matter.
bool AngleWithin(float a, float b, float range) { return std::fabs(AngleDifference(a, b)) < range; }

int SceneCondition::Execute(const Context* context, void** state) {
    // A non-null state means that a branch is under way. It is stepped without testing again, so a
    // change in the scene cannot switch branches in the middle of a run.
    if (*state) return StepChildRun(state);
    const Context& c = Of(context);
    bool holds = false;
    // The false return is not a false answer: it says that the question could not be asked, and
    // the state stays null because no branch was started.
    if (!Test(c, holds)) return kActionDone;
    return RunBranch(holds, &c, state);
}

IfCanWalk::IfCanWalk(XmlNode* element)
    : SceneCondition(element), from_(Attr(element, "from")), to_(Attr(element, "to")) {}

bool IfCanWalk::Test(const Context& context, bool& holds) {
    Layer* fromLayer = nullptr;
    Layer* toLayer = nullptr;
    Sprite* from = from_.Resolve(context, &fromLayer);
    Sprite* to = to_.Resolve(context, &toLayer);
    if (!from || !to) return false;
    // A sprite can reach itself even when its layer has no navigation network, so this comes
    // before the network is looked up.
    if (from == to) {
        holds = true;
        return true;
    }
    // A network belongs to one layer. Sprites on different layers, or on a layer without a
    // network, get the answer false and so the false branch, while an unresolved sprite ends the
    // action above.
    NavigationNetwork* network = fromLayer && fromLayer == toLayer ? fromLayer->GetNavigationNetwork() : nullptr;
    holds = network && network->CanReach(from, to);
    return true;
}

IfCursorMode::IfCursorMode(XmlNode* element) : SceneCondition(element) {
    mode_.Parse(RequiredAttribute(element, "mode"));
    pointer_.Parse(Attr(element, "pointer"));
    preferContext_ = element && element->GetBool("prefer_context", false);
}

bool IfCursorMode::Test(const Context& context, bool& holds) {
    Pointer* pointer = context.GetPointer();
    // A named pointer is used unless prefer_context is set and the context has a pointer of its
    // own. With prefer_context set but no pointer in the context, the name is still used. A name
    // that gives null does not fall back to the context's pointer; the action ends below.
    if (!pointer_.IsEmpty() && !(preferContext_ && pointer)) {
        std::string scratch;
        pointer = ResolvePointerName(pointer_.View(context, scratch));
    }
    if (!pointer) return false;
    // The view may refer to text held in scratch, so scratch must live until the comparison is
    // done.
    std::string scratch;
    holds = mode_.View(context, scratch) == pointer->GetCursor()->GetModeName();
    return true;
}

IfEnabled::IfEnabled(XmlNode* element)
    : SceneCondition(element),
      layer_(Attr(element, "layer")),
      set_(Attr(element, "sprite_set")),
      sprite_(Attr(element, "sprite")) {}

bool IfEnabled::Test(const Context& context, bool& holds) {
    // The first attribute with text decides, in the order layer, sprite set, sprite; the others
    // are then ignored. For a layer or a set, one enabled sprite is enough.
    if (!layer_.IsEmpty()) {
        Layer* layer = layer_.Resolve(context);
        if (!layer) return false;
        holds = layer->AnySpriteEnabled();
    } else if (!set_.IsEmpty()) {
        SpriteSet* set = set_.Resolve(context);
        if (!set) return false;
        holds = AnyMember(*set, [](Sprite* s) { return s->IsEnabled(); });
    } else {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return false;
        holds = sprite->IsEnabled();
    }
    return true;
}

IfExists::IfExists(XmlNode* element) : SceneCondition(element) {
    struct Name {
        const char* attribute;
        Kind kind;
    };
    // The order is the priority: an element with both a layer and a sprite attribute tests the
    // layer only. A new kind needs a row here and a case in Test, and also a case in the
    // constructor's switch if it has its own reference type.
    static constexpr Name kOrder[] = {
        {"action_list", Kind::kActionList},
        {"action_set", Kind::kActionSet},
        {"character", Kind::kCharacter},
        {"layer", Kind::kLayer},
        {"sprite", Kind::kSprite},
        {"sprite_set", Kind::kSpriteSet},
        {"stream", Kind::kStream},
        {"string_key", Kind::kStringKey},
        {"item", Kind::kItem},
        {"particle_system", Kind::kParticleSystem},
        {"transformer", Kind::kTransformer},
    };
    // The wave text is the fallback when no attribute in the table has a value; kind_ then keeps
    // the value it started with.
    const char* text = Attr(element, "wave");
    for (const Name& name : kOrder) {
        const char* value = Attr(element, name.attribute);
        // An attribute that is present but empty is passed over like a missing one, and the search
        // goes on.
        if (*value) {
            kind_ = name.kind;
            text = value;
            break;
        }
    }
    switch (kind_) {
        case Kind::kActionList: list_.Parse(text, false); break;
        case Kind::kActionSet: set_.Parse(text, false); break;
        case Kind::kLayer: layer_.Parse(text); break;
        case Kind::kSprite: sprite_.Parse(text); break;
        case Kind::kSpriteSet: spriteSet_.Parse(text); break;
        // The remaining kinds are plain names here; Test uses kind_ to choose where to look them
        // up.
        default: name_.Parse(text); break;
    }
}

bool IfExists::Test(const Context& context, bool& holds) {
    std::string scratch;
    // A target that is not found is an answer here, so Test always returns true and the false
    // branch can run. Each case uses the reference that the constructor filled for the same kind.
    switch (kind_) {
        case Kind::kActionList: holds = bool(list_.Resolve(context)); break;
        case Kind::kActionSet: holds = bool(set_.Resolve(context)); break;
        case Kind::kCharacter: holds = name_.ResolveCharacter(context) != nullptr; break;
        case Kind::kLayer: holds = layer_.Resolve(context) != nullptr; break;
        case Kind::kSprite: holds = sprite_.Resolve(context) != nullptr; break;
        case Kind::kSpriteSet: holds = spriteSet_.Resolve(context) != nullptr; break;
        case Kind::kStream: holds = HasStream(name_.View(context, scratch)); break;
        case Kind::kStringKey:
            // Evaluate returns the text as a string of its own, from whose characters the TString
            // key is built.
            holds = StringTable::Instance().HasKey(CV50::TString(name_.Evaluate(context).c_str()));
            break;
        case Kind::kItem: holds = resourceitems::InventoryItem::Find(name_.View(context, scratch)) != nullptr; break;
        case Kind::kParticleSystem: holds = FindParticleSystem(name_.View(context, scratch)) != nullptr; break;
        case Kind::kTransformer: holds = FindTransformer(name_.View(context, scratch)) != nullptr; break;
        case Kind::kWave: holds = HasWave(name_.View(context, scratch)); break;
    }
    return true;
}

IfFlipbookMode::IfFlipbookMode(XmlNode* element)
    : SceneCondition(element), flipbook_(Attr(element, "flipbook"), sprites::Flipbook::TypeId()) {
    modes_ = ParseFlipbookModes(RequiredAttribute(element, "mode"), true);
    name_.Parse(Attr(element, "name"));
    // The largest unsigned value stands for no page attribute, which leaves page 0 free to be
    // asked for.
    if (element) element->ReadUInt("page", page_, 0xFFFFFFFFu);
}

bool IfFlipbookMode::Test(const Context& context, bool& holds) {
    auto* flipbook = static_cast<sprites::Flipbook*>(flipbook_.ResolveTyped(context));
    if (!flipbook) return false;
    const int32_t mode = flipbook->GetMode();
    // modes_ is a bit mask, so one shared bit is enough: a mask of 256 matches a flipbook whose
    // mode is 256.
    holds = (mode & modes_) != 0;
    // Name and page count only while the flipbook is in exactly this mode, and they then take the
    // place of the mask's answer. The page is tested last, so it decides when both are given.
    if (mode == kFlipbookPageMode) {
        if (!name_.IsEmpty()) {
            std::string scratch;
            holds = flipbook->GetPage() == flipbook->GetPageIndex(name_.View(context, scratch));
        }
        if (page_ != 0xFFFFFFFFu) holds = flipbook->GetPage() == page_;
    }
    return true;
}

bool IfFullScreen::Test(const Context&, bool& holds) {
    holds = IsFullScreen();
    return true;
}

IfHasAttachedObject::IfHasAttachedObject(XmlNode* element) : SceneCondition(element), sprite_(Attr(element, "sprite")) {
    name_.Parse(RequiredAttribute(element, "name"));
}

bool IfHasAttachedObject::Test(const Context& context, bool& holds) {
    Sprite* sprite = sprite_.Resolve(context);
    if (!sprite) return false;
    std::string scratch;
    holds = sprite->FindAttachedObject(name_.View(context, scratch)) != nullptr;
    return true;
}

IfHasAttribute::IfHasAttribute(XmlNode* element) : SceneCondition(element), sprite_(Attr(element, "sprite")) {
    attribute_.Parse(Attr(element, "attribute"));
    if (element) {
        // Without a value attribute the condition asks for at least 1.
        element->ReadFloat("value", value_, 1.0f);
        exact_ = element->GetBool("exact", false);
    }
}

bool IfHasAttribute::Test(const Context& context, bool& holds) {
    Sprite* sprite = sprite_.Resolve(context);
    // A missing sprite counts as one without the attribute, so the false branch runs instead of
    // the action ending.
    if (!sprite) {
        holds = false;
        return true;
    }
    const float value = sprite->GetAttribute(attribute_.Evaluate(context));
    // The usual test is a minimum: with value_ at 1, an attribute of 2 holds. With exact set only
    // 1 itself does, as the floats are compared without a tolerance.
    holds = exact_ ? value == value_ : value >= value_;
    return true;
}

IfHasGlow::IfHasGlow(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")) {}

bool IfHasGlow::Test(const Context& context, bool& holds) {
    // True when the top byte of the colour is not zero: 0x01000000 counts as a glow, 0x00FFFFFF
    // does not, whatever the lower three bytes say.
    auto glows = [](Sprite* s) { return s->GetGlowColor() > 0x00FFFFFFu; };
    if (set_.IsEmpty()) {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return false;
        holds = glows(sprite);
        return true;
    }
    SpriteSet* set = set_.Resolve(context);
    if (!set) return false;
    // Every live member must glow, unlike the enabled test, where one is enough. An empty set
    // therefore holds.
    holds = EveryMember(*set, glows);
    return true;
}

bool IfHasLockedLayer::Test(const Context&, bool& holds) {
    // Any layer that GetTopmostLayer returns is enough; nothing about that layer is looked at.
    holds = GetTopmostLayer() != nullptr;
    return true;
}

IfHasText::IfHasText(XmlNode* element)
    : SceneCondition(element), string_(Attr(element, "string"), sprites::String::TypeId()) {}

bool IfHasText::Test(const Context& context, bool& holds) {
    auto* string = static_cast<sprites::String*>(string_.ResolveTyped(context));
    if (!string) return false;
    std::u16string text;
    // Reads the entered text, a different query from the GetText that profile names are compared
    // with. An empty entry runs the false branch, whereas an unresolved string sprite has already
    // ended the action.
    string->GetEnteredText(text);
    holds = !text.empty();
    return true;
}

IfHasTransformation::IfHasTransformation(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")), transformer_(Attr(element, "transformer")) {}

bool IfHasTransformation::Test(const Context& context, bool& holds) {
    Sprite* sprite = sprite_.Resolve(context);
    Sprite* transformer = transformer_.Resolve(context);
    // Both sprites must resolve before the question makes sense; only then can a missing
    // transformation lead to the false branch. The transformer comes first in the call below.
    if (!sprite || !transformer) return false;
    holds = HasTransformation(transformer, sprite);
    return true;
}

IfLayerCached::IfLayerCached(XmlNode* element) : SceneCondition(element) {
    layer_.Parse(RequiredAttribute(element, "layer"));
}

bool IfLayerCached::Test(const Context& context, bool& holds) {
    std::string scratch;
    // The name is passed on as text and not resolved to a layer, so this asks about pending layers
    // only, not about what if_layer_exists would find.
    holds = IsPendingLayer(layer_.View(context, scratch));
    return true;
}

IfLayerExists::IfLayerExists(XmlNode* element) : SceneCondition(element), layer_(Attr(element, "layer")) {}

bool IfLayerExists::Test(const Context& context, bool& holds) {
    // A layer that does not resolve is the false answer itself, not a reason to end the action.
    holds = layer_.Resolve(context) != nullptr;
    return true;
}

IfLayerFlag::IfLayerFlag(XmlNode* element) : SceneCondition(element), layer_(Attr(element, "layer")) {
    flag_.Parse(RequiredAttribute(element, "flag"));
}

bool IfLayerFlag::Test(const Context& context, bool& holds) {
    Layer* layer = layer_.Resolve(context);
    std::string scratch;
    // A missing layer counts as one without the flag, and the && keeps HasFlag from being called
    // on null.
    holds = layer && layer->HasFlag(flag_.View(context, scratch));
    return true;
}

bool IfLetterbox::Test(const Context&, bool& holds) {
    holds = IsLetterbox();
    return true;
}

bool IfMuted::Test(const Context&, bool& holds) {
    holds = IsAudioMuted();
    return true;
}

IfNameMatches::IfNameMatches(XmlNode* element)
    : SceneCondition(element),
      layer_(Attr(element, "layer")),
      sprite_(Attr(element, "sprite")),
      pattern_(RequiredAttribute(element, "pattern")) {}

bool IfNameMatches::Test(const Context& context, bool& holds) {
    // The layer attribute wins over the sprite. A named layer that does not resolve ends the
    // action and the sprite is not tried.
    if (!layer_.IsEmpty()) {
        Layer* layer = layer_.Resolve(context);
        if (!layer) return false;
        // The pattern is used as written in the element; unlike the names above, it is not
        // evaluated against the context.
        holds = WildcardMatch(pattern_, layer->GetName());
        return true;
    }
    Sprite* sprite = sprite_.Resolve(context);
    if (!sprite) return false;
    holds = WildcardMatch(pattern_, sprite->GetName());
    return true;
}

IfPointerOver::IfPointerOver(XmlNode* element) : SceneCondition(element), sprite_(Attr(element, "sprite")) {}

bool IfPointerOver::Test(const Context& context, bool& holds) {
    Sprite* sprite = sprite_.Resolve(context);
    if (!sprite) return false;
    holds = sprite->IsHovered();
    return true;
}

IfSameAngle::IfSameAngle(XmlNode* element) : SceneCondition(element) {
    set_.Parse(RequiredAttribute(element, "sprite_set"));
    if (element) element->ReadDegrees("range", range_, 3.0f);
}

bool IfSameAngle::Test(const Context& context, bool& holds) {
    SpriteSet* set = set_.Resolve(context);
    Sprite* first = nullptr;
    // Finds the first live member, whose angle the others are measured against. A missing set or
    // one without live members leaves first null, which ends the action without a branch.
    for (uint32_t i = 0; set && !first && i < set->Count(); ++i) first = set->GetEntry(i);
    if (!first) return false;
    const float angle = first->GetAngle();
    const float range = range_;
    // Members are compared with the first one, not with each other. With a range of 3 degrees,
    // angles 0, 2 and -2 hold although the last two are 4 apart; with 2 as the first member, -2
    // would fail. The set is known to be non-null because first came from it.
    holds = EveryMember(*set, [&](Sprite* s) { return AngleWithin(s->GetAngle(), angle, range); });
    return true;
}

IfSpriteAngle::IfSpriteAngle(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")) {
    if (element) {
        element->ReadDegrees("angle", angle_, 0.0f);
        element->ReadDegrees("range", range_, 3.0f);
    }
}

bool IfSpriteAngle::Test(const Context& context, bool& holds) {
    auto within = [this](Sprite* s) { return AngleWithin(s->GetAngle(), angle_, range_); };
    if (!set_.IsEmpty()) {
        SpriteSet* set = set_.Resolve(context);
        if (!set) return false;
        // An empty set holds here, whereas if_same_angle ends without a branch when it finds no
        // live member.
        holds = EveryMember(*set, within);
        return true;
    }
    Sprite* sprite = sprite_.Resolve(context);
    if (!sprite) return false;
    holds = within(sprite);
    return true;
}

IfSpriteEquals::IfSpriteEquals(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")), target_(Attr(element, "target")) {}

bool IfSpriteEquals::Test(const Context& context, bool& holds) {
    Sprite* sprite = sprite_.Resolve(context);
    Sprite* target = target_.Resolve(context);
    if (!sprite || !target) return false;
    // Compares the sprites themselves, so two different sprites that share a name are not equal.
    holds = sprite == target;
    return true;
}

IfSpriteOver::IfSpriteOver(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")), target_(Attr(element, "target")) {}

bool IfSpriteOver::Test(const Context& context, bool& holds) {
    Layer* spriteLayer = nullptr;
    Layer* targetLayer = nullptr;
    Sprite* sprite = sprite_.Resolve(context, &spriteLayer);
    Sprite* target = target_.Resolve(context, &targetLayer);
    // The layers are needed as well as the sprites, because the scale between them is taken by
    // reference.
    if (!sprite || !target || !spriteLayer || !targetLayer) return false;
    const FloatPoint scale = ScaleBetweenLayers(*spriteLayer, *targetLayer);
    const FloatPoint at = sprite->GetPosition();
    // The sprite's position is brought into the target layer's scale before the test: (100, 40)
    // with a scale of 0.5 and 2 becomes (50, 80). Only this one point is tested, not the sprite's
    // whole area, and the target's own click mode is used for the hit.
    holds = target->HitTestLayerPoint(FloatPoint(at.x * scale.x, at.y * scale.y), target->GetClickMode());
    return true;
}

IfSpriteSetHasSprites::IfSpriteSetHasSprites(XmlNode* element)
    : SceneCondition(element), sprite_(Attr(element, "sprite")) {
    set_.Parse(RequiredAttribute(element, "sprite_set"));
    // The attribute's presence is kept apart from whether it resolves. A named sprite that cannot
    // be found gives false and does not turn the question into whether the set has any sprites.
    hasSprite_ = element && element->HasAttribute("sprite");
}

bool IfSpriteSetHasSprites::Test(const Context& context, bool& holds) {
    SpriteSet* set = set_.Resolve(context);
    if (!hasSprite_) {
        // A set that does not resolve counts as empty, so the false branch runs.
        holds = set && !set->IsEmpty();
        return true;
    }
    Sprite* sprite = set ? sprite_.Resolve(context) : nullptr;
    holds = sprite && set->Contains(sprite);
    return true;
}

IfStringLetter::IfStringLetter(XmlNode* element)
    : SceneCondition(element), string_(Attr(element, "string"), sprites::String::TypeId()) {
    key_.Parse(Attr(element, "key"));
    if (element) element->ReadUInt("index", index_, 0);
    // The index counts from 1. A missing or zero index becomes 1, which also keeps index_ - 1 in
    // Test from wrapping round to a huge number.
    if (index_ < 1) index_ = 1;
}

bool IfStringLetter::Test(const Context& context, bool& holds) {
    auto* string = static_cast<sprites::String*>(string_.ResolveTyped(context));
    if (!string) return false;
    if (key_.IsEmpty()) {
        // Without a key the sprite itself is asked whether it has a letter at the place. The bound
        // is checked first so that the cast to a signed number cannot overflow; a larger index
        // simply gives false.
        holds = index_ <= 0x7FFFFFFFu && string->LetterAt(static_cast<int32_t>(index_ - 1));
        return true;
    }
    const std::u16string& text = StringTable::Instance().Get(CV50::TString(key_.Evaluate(context).c_str())).text;
    // A text too short for the index ends the action without a branch. With three letters, index 3
    // reads text[2] and index 4 stops here.
    if (text.size() < index_) return false;
    // The comparison is between single UTF-16 units, so a character stored as a surrogate pair
    // takes up two places in the index.
    holds = string->CurrentLetter() == text[index_ - 1];
    return true;
}

bool IfSupportsLetterbox::Test(const Context&, bool& holds) {
    holds = SupportsLetterbox();
    return true;
}

IfVisible::IfVisible(XmlNode* element)
    : SceneCondition(element),
      layer_(Attr(element, "layer")),
      set_(Attr(element, "sprite_set")),
      sprite_(Attr(element, "sprite")) {
    all_ = element && element->GetBool("all", false);
}

bool IfVisible::Test(const Context& context, bool& holds) {
    if (!layer_.IsEmpty()) {
        Layer* layer = layer_.Resolve(context);
        if (!layer) return false;
        holds = layer->IsVisible();
    } else if (!set_.IsEmpty()) {
        SpriteSet* set = set_.Resolve(context);
        if (!set) return false;
        auto visible = [](Sprite* s) { return s->IsVisible(); };
        // The two readings differ for a set without live members too: with all set it holds,
        // otherwise it does not.
        holds = all_ ? EveryMember(*set, visible) : AnyMember(*set, visible);
    } else {
        Sprite* sprite = sprite_.Resolve(context);
        if (!sprite) return false;
        holds = sprite->IsVisible();
    }
    return true;
}

IfWindowSize::IfWindowSize(XmlNode* element) : SceneCondition(element) {
    if (element) {
        element->ReadUInt("width", width_, 0);
        element->ReadUInt("height", height_, 0);
    }
}

bool IfWindowSize::Test(const Context&, bool& holds) {
    int width = 0;
    int height = 0;
    GetWindowSize(&width, &height);
    // Both sides must match exactly. An omitted width or height stays 0 and is compared like any
    // other number; it does not mean any size.
    holds = width_ == static_cast<uint32_t>(width) && height_ == static_cast<uint32_t>(height);
    return true;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("if_can_walk", &CreateActionOf<IfCanWalk>);
    RegisterAction("if_cursor_mode", &CreateActionOf<IfCursorMode>);
    RegisterAction("if_enabled", &CreateActionOf<IfEnabled>);
    RegisterAction("if_exists", &CreateActionOf<IfExists>);
    RegisterAction("if_flipbook_mode", &CreateActionOf<IfFlipbookMode>);
    RegisterAction("if_fullscreen", &CreateActionOf<IfFullScreen>);
    RegisterAction("if_has_attached_object", &CreateActionOf<IfHasAttachedObject>);
    RegisterAction("if_has_attribute", &CreateActionOf<IfHasAttribute>);
    RegisterAction("if_has_glow", &CreateActionOf<IfHasGlow>);
    RegisterAction("if_has_locked_layer", &CreateActionOf<IfHasLockedLayer>);
    RegisterAction("if_has_text", &CreateActionOf<IfHasText>);
    RegisterAction("if_has_transformation", &CreateActionOf<IfHasTransformation>);
    RegisterAction("if_layer_cached", &CreateActionOf<IfLayerCached>);
    RegisterAction("if_layer_exists", &CreateActionOf<IfLayerExists>);
    RegisterAction("if_layer_flag", &CreateActionOf<IfLayerFlag>);
    RegisterAction("if_letterbox", &CreateActionOf<IfLetterbox>);
    RegisterAction("if_muted", &CreateActionOf<IfMuted>);
    RegisterAction("if_name_matches", &CreateActionOf<IfNameMatches>);
    RegisterAction("if_pointer_over", &CreateActionOf<IfPointerOver>);
    RegisterAction("if_same_angle", &CreateActionOf<IfSameAngle>);
    RegisterAction("if_sprite_angle", &CreateActionOf<IfSpriteAngle>);
    RegisterAction("if_sprite_equals", &CreateActionOf<IfSpriteEquals>);
    RegisterAction("if_sprite_over", &CreateActionOf<IfSpriteOver>);
    RegisterAction("if_sprite_set_has_sprites", &CreateActionOf<IfSpriteSetHasSprites>);
    RegisterAction("if_string_letter", &CreateActionOf<IfStringLetter>);
    RegisterAction("if_supports_letterbox", &CreateActionOf<IfSupportsLetterbox>);
    RegisterAction("if_visible", &CreateActionOf<IfVisible>);
    RegisterAction("if_window_size", &CreateActionOf<IfWindowSize>);
}

// The initialiser is evaluated for its call; a condition without a line in RegisterElements has no
// element name here that would create it.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
