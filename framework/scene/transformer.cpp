/*
 * Builds rule tables from "transformer" elements as layers load, and answers which rule an item
 * sprite meets. A registered handler puts each new transformer in one list that owns it.
 * FindTransformer searches that list by name, while AttachTo hangs a transformer on a sprite so
 * that GetTransformer can reach it from there; Match then picks the rule for an item. When a layer
 * is destroyed, an event deletes its transformers, whose destructors detach them from the sprites
 * still carrying them.
 */
#include "framework/scene/transformer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/core/tolerance.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

std::vector<Transformer*>& Transformers() {
    // Made on first use, so a static initialiser that runs before this file's own still finds a
    // list.
    static std::vector<Transformer*> list;
    return list;
}

// GetTransformer relies on this number to tell a transformer's attachment from other kinds before
// it casts the data pointer.
const int32_t kTransformerType = NewAttachedObjectType();

TransformRule ReadRule(XmlNode* e) {
    TransformRule rule;
    rule.input = ReadRequiredAttribute(*e, "input");
    e->ReadFloat("input_value", rule.inputValue, 0.0f);
    e->ReadBool("exact", rule.exact, false);
    rule.output = e->GetAttributeOr("output", "");
    e->ReadValue("output_value", rule.outputValue, nullptr);
    int32_t time = 0;
    e->ReadMilliseconds("time", time, 0);
    rule.time = uint32_t(time);
    e->ReadValue("time_modifier", rule.timeModifier, nullptr);
    e->ReadUInt("tokens", rule.tokens, 0);
    e->ReadValue("token_modifier", rule.tokenModifier, nullptr);
    rule.tokenType = e->GetAttributeOr("token_type", "");
    e->ReadBool("destructive", rule.destructive, true);
    return rule;
}

// time x the modifier's value; a negative or undefined product is 0.
uint32_t ScaledDuration(uint32_t time, const ValueModifier<float>& modifier, float value) {
    const double product = double(time) * double(modifier.Apply(value));
    // The negated test also catches NaN, for which > is false.
    if (!(product > 0.0)) return 0;
    // Capped because converting a double beyond the range of uint32_t is undefined behaviour. A
    // time of 2000 with a modifier result of 1.5 passes both tests and gives 3000.
    if (product >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(product);
}

bool HandleTransformer(XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
    // The list owns the new transformer; RemoveTransformersOf deletes it with its layer.
    Transformers().push_back(new Transformer(layer, e));
    return false;
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { NodeHandler<Layer>::Instance().Register("transformer", &HandleTransformer); }

const bool gRegistered = (RegisterElements(), true);

EventConnection gDestroyingLayer(+[](const EventDestroyingLayerArgListType& args) {
    RemoveTransformersOf(args.layer);
});

}  // namespace

Transformer::Transformer(Layer* owner, XmlNode* element) : owner_(owner) {
    name_ = element->GetAttributeOr("name", "");
    startActions_.Parse(element->GetAttributeOr("start_actions", ""), false);
    stopActions_.Parse(element->GetAttributeOr("stop_actions", ""), false);
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        rules_.push_back(ReadRule(child));
    }
}

Transformer::~Transformer() {
    // Sprites of other layers may still carry it; each detach forgets its entry.
    std::vector<Attachment> attachments = attachments_;
    for (const Attachment& a : attachments) {
        if (Sprite* host = a.host.Get()) host->Detach(a.object);
    }
}

int32_t Transformer::AttachedType() { return kTransformerType; }

AttachedObject* Transformer::AttachTo(Sprite* sprite, const std::string& name) {
    if (!sprite) return nullptr;
    AttachedObject* object = AttachedObject::Create(kTransformerType, name, this);
    // Runs when the sprite lets go of the object: the transformer drops its entry, then the object
    // is destroyed. The data pointer is the transformer given to Create above.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        static_cast<Transformer*>(o->GetData())->Forget(o);
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    // The callback and the entry are both in place before the sprite carries the object, so a
    // detach at any later moment finds an entry to forget.
    attachments_.push_back(Attachment{sprite, object});
    sprite->Attach(object);
    return object;
}

void Transformer::Forget(const AttachedObject* object) {
    std::erase_if(attachments_, [&](const Attachment& a) { return a.object == object; });
}

bool Transformer::Match(Sprite* item, Transformation& out) const {
    if (!item) return false;
    // Order matters, as the first match ends the search. With thresholds 1 and then 5, a value of
    // 6 takes the rule for 1, so higher thresholds have to be declared first.
    for (const TransformRule& rule : rules_) {
        // An input of "*" tests the very attribute the rule changes.
        const std::string& tested = rule.input == "*" ? rule.output : rule.input;
        const float v = item->GetAttribute(tested);
        // With an input value of 3, an exact rule accepts 3.0005 but not 3.5; a plain rule accepts
        // both, and anything higher.
        const bool matches = rule.exact ? IsWithin(v, rule.inputValue, 0.001f) : rule.inputValue <= v;
        if (!matches) continue;
        out.reset = rule.destructive;
        out.tested = tested;
        out.output = rule.output.empty() ? rule.input : rule.output;
        out.outputModifier = rule.outputValue;
        // The modifier is applied to the tested attribute's value, so the duration can depend on
        // how far the item has come.
        out.duration = rule.timeModifier.IsNone() ? rule.time : ScaledDuration(rule.time, rule.timeModifier, v);
        out.tokenType = rule.tokenType;
        out.tokenModifier = rule.tokenModifier;
        return true;
    }
    return false;
}

Transformer* FindTransformer(std::string_view name) {
    for (Transformer* t : Transformers()) {
        if (t->GetName() == name) return t;
    }
    return nullptr;
}

Transformer* GetTransformer(const Sprite* sprite) {
    if (!sprite) return nullptr;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = sprite->GetAttachedObject(i);
        if (object->GetType() == kTransformerType) return static_cast<Transformer*>(object->GetData());
    }
    return nullptr;
}

bool HasTransformation(const Sprite* sprite, Sprite* item) {
    Transformer* transformer = GetTransformer(sprite);
    Transformation unused;
    return transformer && transformer->Match(item, unused);
}

void RemoveTransformersOf(Layer* layer) {
    auto& list = Transformers();
    std::vector<Transformer*> doomed;
    // The doomed leave the list before any is deleted, so code reached from a destructor's detach
    // cannot get one from FindTransformer.
    std::erase_if(list, [&](Transformer* t) {
        if (t->GetOwner() != layer) return false;
        doomed.push_back(t);
        return true;
    });
    for (Transformer* t : doomed) delete t;
}

size_t TransformerCount() { return Transformers().size(); }

}  // namespace orvel
