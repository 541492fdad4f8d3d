#pragma once
// Sprite filters: small behaviours that read or rewrite one sprite's
// properties every tick or every draw. Kinds are built by element name from a
// factory table; each filter rides on one attachment of the sprite, which owns
// it and deletes it when detached (by name or with the sprite). Filters hold
// what they resolved at creation through WeakHandles: a target that is gone
// reads as unresolved. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framework/core/elementsource.h"
#include "framework/core/tracked.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class AttachedObject;
class Layer;
class ObjectRef;
class Pointer;
class Sprite;
class XmlNode;
struct Context;
struct FloatRect;

class Filter {
public:
    virtual ~Filter() = default;
    // Before the sprite draws (also when hidden).
    virtual void PreDraw(Sprite* sprite, const AttachedObject* object) {}
    // After the sprite's transform is set, before it renders.
    virtual void Draw(Sprite* sprite, const AttachedObject* object, SpriteDrawData& d) {}
    // After the sprite drew (also when hidden).
    virtual void PostDraw(Sprite* sprite, const AttachedObject* object) {}
    // Each tick, before the sprite kind's own update.
    virtual void Update(Sprite* sprite, const AttachedObject* object) {}
};

// Builds one filter from the settings element, resolving its references
// against the context; null when it cannot.
using FilterFactory = Filter* (*)(const Context* context, const XmlNode* element);
using FilterFactoryMap = std::map<std::string, FilterFactory, std::less<>>;

FilterFactoryMap& FilterFactoryTable();
// Stores (or replaces) the factory of a name; the number of names in the table.
int32_t RegisterFilterFactory(std::string_view name, FilterFactory factory, const char* file = __builtin_FILE());
// The one attachment type of every filter.
int32_t FilterAttachmentType();

// Builds the named filter and appends it to the sprite under the attachment
// name; null (logged) for an unknown name, null when the factory declines.
AttachedObject* AttachFilterToSprite(Sprite* sprite, std::string_view filter, const XmlNode* element,
                                     const std::string& name, const Context& context);
// The filter an attachment carries; null for other attachments.
Filter* GetFilter(const AttachedObject* object);

namespace filters {

// A sprite and its layer as a reference resolved them at creation.
struct SpriteTarget {
    WeakHandle<Sprite> sprite;
    WeakHandle<Layer> layer;
    bool named = false;

    // Resolves the attribute's reference (present or not: named tells).
    void Resolve(const XmlNode* element, const char* attribute, const Context& context);
    // Null once the sprite is gone (or never was); the layer is the sprite's own when none was found.
    Sprite* Get(Layer** outLayer) const;
};

// The pointer the attribute names ("*" is the window's); null for an empty text.
Pointer* ResolvePointerAttribute(const XmlNode* element, const char* attribute, const Context& context);
// The pointer's position in display coordinates.
FloatPoint PointerPosition(const Pointer& pointer);
// The layer whose sprites are being updated, else the sprite's own.
Layer* CurrentLayer(const Sprite* sprite);
// Between a layer's units and display pixels; a null layer leaves the point.
FloatPoint ToDisplayPoint(FloatPoint p, const Layer* layer);
FloatPoint FromDisplayPoint(FloatPoint p, const Layer* layer);
FloatRect ToDisplayRect(const IntRect& r, const Layer* layer);
// (v - lo) / (hi - lo) within [0, 1]; with hi = lo, 1 above lo and 0 at or below it.
float UnitFraction(float v, float lo, float hi);
// An attribute text evaluated once for the context (a plain name stays as it is).
std::string EvaluateName(const XmlNode* element, const char* attribute, const Context& context);

}  // namespace filters
}  // namespace orvel
