#pragma once
// The layer fades: fade_layer_foreground, fade_layer_color and
// fade_layer_background fade one of a layer's three colours to a target, and
// fade_background_rate moves the frame rate of the layer's background sprite.
// Plain actions (no turn queue, no nested lists): each keeps a small run record
// and makes its list wait until the fade is done, at least until the next call.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class Layer;

namespace actions {

// Which colour of the layer a colour fade reads and writes.
enum class LayerColor : uint8_t { kForeground, kTint, kBackground };

// The three colour fades share this; each class is one colour.
class LayerColorFade : public Action {
public:
    LayerColorFade(XmlNode* element, LayerColor which);

    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    uint32_t GetTarget() const { return target_; }
    // Records held by runs of the three colour fades.
    static size_t LiveRuns();

private:
    uint32_t target_ = 0xFF000000u;
    float inverse_ = 0.0f;
    EasingFunction easing_ = &EaseLinear;
    LayerRef layer_;
    ValueString clock_;
    bool hasClock_ = false;
    LayerColor which_;
};

class FadeLayerForeground : public LayerColorFade {
public:
    explicit FadeLayerForeground(XmlNode* element) : LayerColorFade(element, LayerColor::kForeground) {}
};
class FadeLayerColor : public LayerColorFade {
public:
    explicit FadeLayerColor(XmlNode* element) : LayerColorFade(element, LayerColor::kTint) {}
};
class FadeLayerBackground : public LayerColorFade {
public:
    explicit FadeLayerBackground(XmlNode* element) : LayerColorFade(element, LayerColor::kBackground) {}
};

class FadeBackgroundRate : public Action {
public:
    explicit FadeBackgroundRate(XmlNode* element);

    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    static size_t LiveRuns();

private:
    LayerRef layer_;
    ValueModifier<float> rate_;
    float inverse_ = 0.0f;
    EasingFunction easing_ = &EaseLinear;
};

}  // namespace actions
}  // namespace orvel
