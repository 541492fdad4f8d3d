// The filter table, the attachment and the helpers the kinds share; the
// kinds register in filterkinds.cpp.
#include "framework/behaviours/filter.h"

#include <cmath>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Initialising this constant claims the attachment type during static initialisation, not at the
// first attach.
const int32_t gFilterType = FilterAttachmentType();

}  // namespace

// The table is a function-local static, so factories registered from another file's static
// initialisers find it constructed, whichever file is initialised first.
FilterFactoryMap& FilterFactoryTable() {
    static FilterFactoryMap table;
    return table;
}

// A repeated name replaces the earlier factory and leaves the returned count unchanged. Unless the
// caller passes a file, the default argument supplies the caller's own.
int32_t RegisterFilterFactory(std::string_view name, FilterFactory factory, const char* file) {
    FilterFactoryMap& table = FilterFactoryTable();
    table[std::string(name)] = factory;
    NoteElementSource(&table, name, file);
    return int32_t(table.size());
}

int32_t FilterAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

AttachedObject* AttachFilterToSprite(Sprite* sprite, std::string_view filter, const XmlNode* element,
                                     const std::string& name, const Context& context) {
    const FilterFactoryMap& table = FilterFactoryTable();
    auto it = table.find(filter);
    // Both failures share one warning. With a null sprite the message says so even when the kind
    // is unknown too.
    if (it == table.end() || !sprite) {
        DebugLog(FormatArgs("Warning: filter %s not attached: %s %s", name.c_str(),
                            sprite ? "unknown kind" : "no sprite for kind", std::string(filter).c_str()));
        return nullptr;
    }
    Filter* f = it->second(&context, element);
    if (!f) return nullptr;
    // The filter travels as the attachment's data under the filter type. GetFilter relies on that
    // pairing for its cast, so nothing but a Filter may be stored under this type.
    AttachedObject* object = AttachedObject::Create(FilterAttachmentType(), name, f);
    // Every slot is bound: the base's do nothing.
    object->SetUpdateCallback([f](Sprite* s, const AttachedObject* o) { f->Update(s, o); });
    object->SetPreDrawCallback([f](Sprite* s, const AttachedObject* o) { f->PreDraw(s, o); });
    object->SetDrawCallback([f](Sprite* s, const AttachedObject* o, SpriteDrawData& d) { f->Draw(s, o, d); });
    object->SetPostDrawCallback([f](Sprite* s, const AttachedObject* o) { f->PostDraw(s, o); });
    // The attachment owns the filter, and this callback is where both end. The filter goes first
    // because its pointer is read from the attachment, which must still exist then.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete static_cast<Filter*>(o->GetData());
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    sprite->Attach(object);
    return object;
}

Filter* GetFilter(const AttachedObject* object) {
    if (!object || object->GetType() != FilterAttachmentType()) return nullptr;
    return static_cast<Filter*>(object->GetData());
}

namespace filters {

// The flag is set before the reference is tried, so a caller can tell an absent attribute from one
// whose sprite was not found. In both cases the handles keep their previous values.
void SpriteTarget::Resolve(const XmlNode* element, const char* attribute, const Context& context) {
    named = element && element->HasAttribute(attribute);
    if (!named) return;
    const ObjectRef ref(element->GetAttributeOr(attribute, ""));
    if (ref.IsEmpty()) return;
    Layer* found = nullptr;
    Sprite* s = ref.Resolve(context, &found);
    if (!s) return;
    sprite = s;
    layer = found ? found : s->GetLayer();
}

Sprite* SpriteTarget::Get(Layer** outLayer) const {
    Sprite* s = sprite.Get();
    if (outLayer) {
        // A stored layer is used only while the sprite lives; if that layer is gone, the sprite's
        // current one stands in.
        Layer* l = s ? layer.Get() : nullptr;
        *outLayer = l ? l : (s ? s->GetLayer() : nullptr);
    }
    return s;
}

Pointer* ResolvePointerAttribute(const XmlNode* element, const char* attribute, const Context& context) {
    const char* text = element ? element->GetAttributeOr(attribute, "") : "";
    if (!*text) return nullptr;
    const ValueString name(text);
    // The scratch string is declared here so that it outlives the view, which may point into it
    // during the lookup.
    std::string scratch;
    return ResolvePointerName(name.View(context, scratch));
}

FloatPoint PointerPosition(const Pointer& pointer) {
    IntPoint at;
    const_cast<Pointer&>(pointer).GetCursor()->CopyPosition(at);
    return FloatPoint(float(at.x), float(at.y));
}

Layer* CurrentLayer(const Sprite* sprite) {
    if (Layer* layer = GetLayerBeingUpdated()) return layer;
    return sprite ? sprite->GetLayer() : nullptr;
}

FloatPoint ToDisplayPoint(FloatPoint p, const Layer* layer) {
    if (!layer) return p;
    const FloatPoint s = layer->GetDisplayPerLayer();
    return FloatPoint(p.x * s.x, p.y * s.y);
}

FloatPoint FromDisplayPoint(FloatPoint p, const Layer* layer) {
    if (!layer) return p;
    // Uses the layer's own inverse factors. With 2 display pixels per layer unit, a display x of 6
    // becomes 3.
    const FloatPoint s = layer->GetLayerPerDisplay();
    return FloatPoint(p.x * s.x, p.y * s.y);
}

FloatRect ToDisplayRect(const IntRect& r, const Layer* layer) {
    const FloatPoint s = layer ? layer->GetDisplayPerLayer() : FloatPoint(1.0f, 1.0f);
    // The initialisers run left, right, top, bottom, so they depend on the field order of
    // FloatRect.
    return FloatRect{float(r.left) * s.x, float(r.right) * s.x, float(r.top) * s.y, float(r.bottom) * s.y};
}

// A reversed range works too: for v 25, lo 30 and hi 10 the quotient is -5 / -20, giving 0.25.
float UnitFraction(float v, float lo, float hi) {
    if (hi == lo) return v > lo ? 1.0f : 0.0f;
    // In double: the width of a range from -1e38 to 1e38 overflows a float.
    const double f = (double(v) - lo) / (double(hi) - lo);
    if (f >= 1.0f) return 1.0f;
    // NaN reads as the bottom of the range.
    if (!(f > 0.0)) return 0.0f;
    return float(f);
}

std::string EvaluateName(const XmlNode* element, const char* attribute, const Context& context) {
    const char* text = element ? element->GetAttributeOr(attribute, "") : "";
    // A missing element, a missing attribute and an empty text all end here, without evaluation.
    if (!*text) return std::string();
    return ValueString(text).Evaluate(context);
}

}  // namespace filters
}  // namespace orvel
