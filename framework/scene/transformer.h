#pragma once
// Transformers: named tables of rules, declared in layer definition files
// (element "transformer"), that say what an item sprite turns into by its
// named attributes. The first rule whose input attribute has reached its value
// chooses the output attribute, its change, the duration, a token change and
// whether the input is reset. A transformer lives until its layer is destroyed;
// sprites carry it as an attached object, detached when it goes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class AttachedObject;
class Layer;
class Sprite;
class XmlNode;

struct TransformRule {
    std::string input;
    float inputValue = 0.0f;
    bool exact = false;
    std::string output;
    ValueModifier<float> outputValue;
    uint32_t time = 0;  // ms
    ValueModifier<float> timeModifier;
    uint32_t tokens = 0;
    ValueModifier<float> tokenModifier;
    std::string tokenType;
    bool destructive = true;
};

struct Transformation {
    std::string tested;
    std::string output;
    ValueModifier<float> outputModifier;
    uint32_t duration = 0;  // ms
    std::string tokenType;
    ValueModifier<float> tokenModifier;
    bool reset = false;
};

class Transformer {
public:
    // Reads the element's attributes and each child as a rule.
    Transformer(Layer* owner, XmlNode* element);
    // Detaches it from every sprite that still carries it.
    ~Transformer();
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;

    const std::string& GetName() const { return name_; }
    Layer* GetOwner() const { return owner_; }

    // Attaches the transformer to the sprite under the name.
    AttachedObject* AttachTo(Sprite* sprite, const std::string& name);
    // The first matching rule's transformation; false (out untouched) when none matches.
    bool Match(Sprite* item, Transformation& out) const;

    // The attached-object type of transformers.
    static int32_t AttachedType();

private:
    struct Attachment {
        WeakHandle<Sprite> host;
        AttachedObject* object = nullptr;
    };
    void Forget(const AttachedObject* object);

    std::string name_;
    Layer* owner_;
    std::vector<TransformRule> rules_;
    // Read for old data files and kept; nothing runs them (transform_item runs its own lists).
    ActionListRef startActions_;
    ActionListRef stopActions_;
    std::vector<Attachment> attachments_;
};

// The first transformer of that name, or null.
Transformer* FindTransformer(std::string_view name);
// The transformer of the sprite's first transformer attachment, or null.
Transformer* GetTransformer(const Sprite* sprite);
// Whether the sprite's transformer has a rule the item matches.
bool HasTransformation(const Sprite* sprite, Sprite* item);
// Deletes the transformers the layer declared (its EventDestroyingLayer handler).
void RemoveTransformersOf(Layer* layer);
size_t TransformerCount();

}  // namespace orvel
