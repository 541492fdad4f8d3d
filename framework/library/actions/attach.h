#pragma once
// The attach actions: each gives a sprite a named attachment for as long as it
// lives (a copy of another sprite, a flipbook, an attribute bar, an attribute
// listener, a filter, a particle modifier, an emitter or a transformer).
// attach_control and attach_in_layer_filter are read and do nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class AttachedObject;

namespace actions {

// A copy of `sprite` drawn as a child of `attach_to`; without `name` the source's name.
class AttachSprite : public Action {
public:
    explicit AttachSprite(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ObjectRef attachTo_;
    ValueString name_;
    bool embed_ = false;
};

// A new flipbook child of `attach_to`, named `name` or else `object`; waits
// while its data loads. The slot holds {the flipbook, not owned; its data}.
class AttachFlipbook : public Action {
public:
    explicit AttachFlipbook(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    int32_t GetMode() const { return mode_; }

private:
    ObjectRef attachTo_;
    ValueString path_;
    ValueString object_;
    ValueString name_;
    int32_t mode_ = 0;
    bool embed_ = false;
    EasingFunction easing_ = nullptr;
};

// A flipbook showing one of the host's attributes as its page within [min, max].
class AttachAttributeBar : public Action {
public:
    explicit AttachAttributeBar(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef attachTo_;
    ValueString path_;
    ValueString object_;
    ValueString name_;
    ValueString attribute_;
    float min_ = 0.0f;
    float max_ = 100.0f;
};

// Runs a list (for the sprite, no layer) when one of the sprite's attributes
// changes; without `persist` once. The listener hangs on the sprite as an
// attachment whose detach ends it.
class AttachAttributeListener : public Action {
public:
    class Listener;

    explicit AttachAttributeListener(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

    // The listener attachments' type.
    static int32_t AttachedType();
    // Listeners alive (detached ones still being delivered to included).
    static size_t LiveListeners();

private:
    ValueString name_;
    ObjectRef sprite_;
    ValueString attribute_;
    ActionListRef actions_;
    bool persist_ = true;
};

// Hands the kept element to the filter factory.
class AttachFilter : public Action {
public:
    explicit AttachFilter(XmlNode* element);
    ~AttachFilter() override;
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ValueString filter_;
    ValueString name_;
    XmlNodeCopy* element_ = nullptr;
};

// Hands the kept element to the particle-modifier factory.
class AttachModifier : public Action {
public:
    explicit AttachModifier(XmlNode* element);
    ~AttachModifier() override;
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef attachTo_;
    ValueString modifier_;
    ValueString name_;
    ValueString control_;
    XmlNodeCopy* element_ = nullptr;
};

// An active emitter of a declared template on `attach_to`, showing `display`.
class AttachEmitter : public Action {
public:
    explicit AttachEmitter(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef attachTo_;
    ValueString attachPoint_;
    ObjectRef display_;
    ValueString emitter_;
    ValueString name_;
    ValueString control_;
    bool visible_ = true;
    float radius_ = 0.0f;
    int32_t lifetime_ = 0;
    int32_t activeTime_ = 0;
};

class AttachTransformer : public Action {
public:
    explicit AttachTransformer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef sprite_;
    ValueString transformer_;
    ValueString name_;
};

// Read for the data files that hold it; running it does nothing.
class AttachControl : public Action {
public:
    explicit AttachControl(XmlNode* element);
    int Execute(const Context*, void**) override { return kActionDone; }
    void Stop(const Context*, void** state) override {}

private:
    ObjectRef attachTo_;
    ObjectRef control_;
    ObjectRef bounds_;
    ValueString name_;
    float min_ = 0.0f;
    float max_ = 0.0f;
    float offset_ = 0.0f;
};

class AttachInLayerFilter : public Action {
public:
    explicit AttachInLayerFilter(XmlNode*) {}
    int Execute(const Context*, void**) override { return kActionDone; }
    void Stop(const Context*, void** state) override {}
};

}  // namespace actions
}  // namespace orvel
