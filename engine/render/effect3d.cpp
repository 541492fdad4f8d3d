/*
 * Implements the effects for 3D meshes, lit drawing, ink outlines and toon shading, and the
 * factory that builds any effect from its message. Each Apply writes material, ambient colour,
 * lights and render mode into the renderer implementation next to the states of its base class.
 * The ink effect answers false there, so the renderer calls its CustomDraw, which builds the
 * outline and adds it to the draw cache under temporary matrices. The constructors call
 * ResetStates, which replaces the base classes' field defaults with the 3D ones. The factory picks
 * the class and then lets the virtual FromProto fill it, which may call the factory again for the
 * next pass.
 */
#include "engine/render/effect3d.h"

#include <boost/make_shared.hpp>

#include "engine/p3d/effect.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"
#include "engine/render/silhouette.h"

namespace CV50 {

namespace {

// The effect's enabled lights from slot 0, then the default render state's
// while slots remain; the slots after them up to the limit are switched off,
// since the pending light list keeps whatever the previous effect put there.
template <size_t N>
void ApplyLights(TRendererImpl* impl, TDrawState* drawState, const TLight (&own)[N], uint32_t limit) {
    // Counts the slots filled so far. With a limit of 4, two enabled own lights take slots 0 and
    // 1, and of three enabled default lights the first two take slots 2 and 3 while the third is
    // dropped.
    uint32_t slot = 0;
    for (const TLight& light : own) {
        // The slot advances only when the implementation accepts the light, so a refused light
        // leaves no gap and the next one tries the same slot.
        if (slot < limit && light.enabled && impl->SetLight(slot, light)) ++slot;
    }
    if (drawState != nullptr) {
        for (const TLight& light : drawState->GetDefaultRenderState().lights) {
            if (slot >= limit) break;
            if (light.enabled && impl->SetLight(slot, light)) ++slot;
        }
    }
    const TLight off = DisabledLight();
    for (; slot < limit; ++slot) impl->SetLight(slot, off);
}

// Without a draw state there are no defaults to read, so a default-constructed colour stands in.
TColor DefaultAmbient(TDrawState* drawState) {
    return drawState != nullptr ? drawState->GetDefaultRenderState().ambient : TColor();
}

TTexturePtr TextureOrNone(const std::string& name) { return GetTexture(TString(name.c_str())); }

}  // namespace

// ---- T3dEffect ---------------------------------------------------------------------

T3dEffect::T3dEffect() { ResetStates(); }

TEffectPtr T3dEffect::Clone() const {
    auto clone = boost::make_shared<T3dEffect>();
    Copy3dFields(*clone);
    return clone;
}

// Every class derived from T3dEffect can clone through this, adding just its own fields. The base
// call also copies the changed flag, and the direct assignments here leave it alone.
void T3dEffect::Copy3dFields(T3dEffect& clone) const {
    CopyBasicFields(clone);
    clone.material_ = material_;
    for (int i = 0; i < kLights; ++i) clone.lights_[i] = lights_[i];
    clone.ambient_ = ambient_;
    clone.hasAmbient_ = hasAmbient_;
    clone.renderMode_ = renderMode_;
}

// Setting an equal material returns early, so repeating the same value does not make
// ConsumeChanged report a change.
void T3dEffect::SetMaterial(const TMaterial& material) {
    if (material_ == material) return;
    material_ = material;
    FlagChanged();
}

void T3dEffect::SetAmbient(const TColor& color) {
    if (ambient_ == color) return;
    ambient_ = color;
    FlagChanged();
}

void T3dEffect::SetUseAmbient(bool on) { SetStateByte(hasAmbient_, on); }

// The result tells only whether the index was valid: an equal light still answers true but raises
// no flag.
bool T3dEffect::SetLight(int index, const TLight& light) {
    if (index < 0 || index >= kLights) return false;
    if (lights_[index] != light) {
        lights_[index] = light;
        FlagChanged();
    }
    return true;
}

bool T3dEffect::Apply(TRendererImpl* impl, TDrawState* drawState) {
    const bool answer = TBasicEffect::Apply(impl, drawState);
    if (impl == nullptr) return answer;
    impl->SetMaterial(material_);
    impl->SetRenderMode(renderMode_);
    // The ambient colour is written on every call, from the effect or from the defaults, so none
    // is left over from the effect applied before.
    impl->SetAmbient(hasAmbient_ ? ambient_ : DefaultAmbient(drawState));
    ApplyLights(impl, drawState, lights_, kLights);
    return answer;
}

// The lights are not written. Only render modes 1 and 2 have message values, 2 and 3; any other
// mode is written as 1 and reads back as -1.
void T3dEffect::ToProto(CvProtoBuf::Effect* message) const {
    TBasicEffect::ToProto(message);
    CvProtoBuf::Effect3d* e = message->mutable_effect_3d();
    MaterialToProto(material_, e->mutable_material());
    e->set_use_ambient_color(hasAmbient_);
    e->set_shade_mode(CvProtoBuf::ShadeMode(EffectValueToProto(renderMode_, 1, 2)));
    ColorToProto(ambient_, e->mutable_ambient_color());
}

// The base call reads the shared states and the nested next pass before the 3D part is read. An
// absent 3D part gives the default message, so its values still replace the current ones.
void T3dEffect::FromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    TBasicEffect::FromProto(containerName, message);
    const CvProtoBuf::Effect3d& e = message.effect_3d();
    SetMaterial(MaterialFromProto(e.material()));
    SetUseAmbient(e.use_ambient_color());
    SetRenderMode(EffectValueFromProto(e.shade_mode(), 1, 2));
    SetAmbient(ColorFromProto(e.ambient_color()));
}

// ---- TInkingEffect -----------------------------------------------------------------

TInkingEffect::TInkingEffect() { ResetStates(); }

TEffectPtr TInkingEffect::Clone() const {
    auto clone = boost::make_shared<TInkingEffect>();
    Copy3dFields(*clone);
    clone->inkColor_ = inkColor_;
    clone->inkWidth_ = inkWidth_;
    return clone;
}

void TInkingEffect::SetInkColor(const TColor& color) {
    if (inkColor_ == color) return;
    inkColor_ = color;
    FlagChanged();
}

void TInkingEffect::SetInkWidth(float width) {
    if (inkWidth_ == width) return;
    inkWidth_ = width;
    FlagChanged();
}

// Overwrites the effect's own material and ambient colour with the ink colour, so values set by a
// caller do not survive this call. The setters raise the changed flag the first time and again
// after the ink colour changes, but not on repeated calls with the same colour.
bool TInkingEffect::Apply(TRendererImpl* impl, TDrawState* drawState) {
    TMaterial ink;
    ink.diffuse = ink.ambient = ink.specular = ink.emissive = inkColor_;
    ink.power = 0.0f;
    SetMaterial(ink);
    SetAmbient(inkColor_);
    SetUseAmbient(true);
    T3dEffect::Apply(impl, drawState);
    if (impl != nullptr) {
        // These must follow T3dEffect::Apply, which has just written the stored render and cull
        // modes. Only the implementation's pending state is overridden; the effect's fields keep
        // their values.
        impl->SetRenderMode(1);
        impl->SetCullMode(1);
    }
    return false;
}

// Builds the outline with TSilhouette and draws it in pixel coordinates. All the early returns
// come before the first matrix is replaced, so none of them leaves the renderer changed.
void TInkingEffect::CustomDraw(TDrawState* drawState, int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                               uint32_t indexCount) {
    // Silhouettes need normals: only sets of normal vertices are inked.
    if (set.GetKind() != kVertexNormal || set.GetData() == nullptr) return;
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr || drawState == nullptr || drawState->GetDrawCache() == nullptr) {
        DebugLog(FormatArgs("no renderer to draw the outline with"));
        return;
    }
    // Only the size of the viewport matters here: edges at 100 and 740 give a width of 640.
    const TRect viewport = renderer->GetViewport();
    const int32_t width = viewport.right - viewport.left, height = viewport.bottom - viewport.top;
    // An empty viewport shows nothing (and would make a degenerate projection).
    if (width <= 0 || height <= 0) return;

    TSilhouette silhouette(inkWidth_, inkColor_);
    uint32_t count = 0;
    const TLitVertex* bands = silhouette.Build(static_cast<const TNormalVertex*>(set.GetData()), set.GetCount(),
                                               indices, indexCount, primitive, &count);
    if (count == 0) return;

    // Copies of the current matrices, needed to put them back once the bands are queued.
    const TMat4 world = renderer->GetWorldMatrix(), view = renderer->GetViewMatrix();
    const TMat4 projection = renderer->GetProjectionMatrix();
    TMat4 ortho;
    // One unit is one pixel, with y growing downwards from the top edge. For a 640 by 480
    // viewport, x runs from 0 to 640 and y from 0 at the top to 480 at the bottom.
    ortho.SetOrthographic(0.0f, float(width), float(height), 0.0f, 0.0f, 1.0f);
    renderer->SetWorldMatrix(TMat4::Identity());
    renderer->SetViewMatrix(TMat4::Identity());
    renderer->SetProjectionMatrix(ortho);
    // The bands are a triangle list whatever primitive type the mesh uses. The cast is there
    // because the vertex set is given a non-const pointer.
    drawState->GetDrawCache()->Add(kPrimTriangleList, TVertexSet(kVertexSprite, const_cast<TLitVertex*>(bands), count));
    // Each setter flushes the cache first: the bands go out with the matrices above.
    renderer->SetWorldMatrix(world);
    renderer->SetViewMatrix(view);
    renderer->SetProjectionMatrix(projection);
}

// The base call also fills the 3D, basic and abstract parts, so a saved ink effect carries all
// four.
void TInkingEffect::ToProto(CvProtoBuf::Effect* message) const {
    T3dEffect::ToProto(message);
    CvProtoBuf::InkingEffect* e = message->mutable_inking_effect();
    e->set_line_width(inkWidth_);
    ColorToProto(inkColor_, e->mutable_ink_color());
}

void TInkingEffect::FromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    T3dEffect::FromProto(containerName, message);
    const CvProtoBuf::InkingEffect& e = message.inking_effect();
    SetInkWidth(e.line_width());
    SetInkColor(ColorFromProto(e.ink_color()));
}

// ---- TToonShadingEffect --------------------------------------------------------------

TToonShadingEffect::TToonShadingEffect() { ResetStates(); }

// Starts from CopyEffectFields because this class derives directly from TEffect and has no filter
// or addressing fields; both textures are shared with the clone.
TEffectPtr TToonShadingEffect::Clone() const {
    auto clone = boost::make_shared<TToonShadingEffect>();
    CopyEffectFields(*clone);
    clone->texture_ = texture_;
    clone->rampTexture_ = rampTexture_;
    for (int i = 0; i < kLights; ++i) clone->lights_[i] = lights_[i];
    clone->material_ = material_;
    clone->hasAmbient_ = hasAmbient_;
    clone->ambient_ = ambient_;
    return clone;
}

void TToonShadingEffect::SetMaterial(const TMaterial& material) {
    if (material_ == material) return;
    material_ = material;
    FlagChanged();
}

void TToonShadingEffect::SetAmbient(const TColor& color) {
    if (ambient_ == color) return;
    ambient_ = color;
    FlagChanged();
}

void TToonShadingEffect::SetUseAmbient(bool on) { SetStateByte(hasAmbient_, on); }

bool TToonShadingEffect::SetLight(int index, const TLight& light) {
    if (index < 0 || index >= kLights) return false;
    if (lights_[index] != light) {
        lights_[index] = light;
        FlagChanged();
    }
    return true;
}

// Always answers true, so the renderer draws the set itself. The render mode is fixed at 3 rather
// than stored, which is why the message has no field for it.
bool TToonShadingEffect::Apply(TRendererImpl* impl, TDrawState* drawState) {
    if (impl == nullptr) return TEffect::Apply(impl, drawState);
    impl->SetToonTexture(rampTexture_);
    // With a draw state, the texture to use is the one BindTexture returns, which need not be the
    // effect's own pointer.
    impl->SetTexture(drawState != nullptr ? drawState->BindTexture(texture_) : texture_);
    ApplyLights(impl, drawState, lights_, kLights);
    if (hasAmbient_) impl->SetAmbient(ambient_);
    impl->SetMaterial(material_);
    impl->SetRenderMode(3);
    TEffect::Apply(impl, drawState);
    return true;
}

void TToonShadingEffect::ToProto(CvProtoBuf::Effect* message) const {
    CvProtoBuf::ToonShadingEffect* e = message->mutable_toon_shading_effect();
    if (texture_) e->set_texture_name(texture_->GetName().CStr());
    if (rampTexture_) e->set_second_texture_name(rampTexture_->GetName().CStr());
    e->set_use_ambient_color(hasAmbient_);
    ColorToProto(ambient_, e->mutable_ambient_color());
    MaterialToProto(material_, e->mutable_material());
    TEffect::ToProto(message);
}

// A texture whose name is absent stays as it is, whereas the ambient settings and the material are
// replaced even when absent, by their default instances.
void TToonShadingEffect::FromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    const CvProtoBuf::ToonShadingEffect& e = message.toon_shading_effect();
    if (e.has_texture_name()) SetTexture(TextureOrNone(e.texture_name()));
    if (e.has_second_texture_name()) SetRampTexture(TextureOrNone(e.second_texture_name()));
    SetUseAmbient(e.use_ambient_color());
    SetAmbient(ColorFromProto(e.ambient_color()));
    SetMaterial(MaterialFromProto(e.material()));
    TEffect::FromProto(containerName, message);
}

// ---- the factory ---------------------------------------------------------------------

TEffectPtr CreateEffectFromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    // The tests run from the most derived class to the base, and the order matters: an ink
    // effect's message also has a 3D part, so testing that first would load it as a plain
    // T3dEffect.
    TEffectPtr effect;
    if (message.has_inking_effect()) {
        effect = boost::make_shared<TInkingEffect>();
    } else if (message.has_toon_shading_effect()) {
        effect = boost::make_shared<TToonShadingEffect>();
    } else if (message.has_effect_3d()) {
        effect = boost::make_shared<T3dEffect>();
    } else if (message.has_effect_2d()) {
        effect = boost::make_shared<T2dEffect>();
    } else if (message.has_basic_effect()) {
        DebugLog(
            FormatArgs("An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be "
                       "instantiated."));
        // Still null here, so a caller such as TEffect::FromProto ends its chain at this point.
        return effect;
    } else if (message.has_abstract_effect()) {
        effect = boost::make_shared<TEffect>();
    } else {
        return effect;
    }
    // Runs the chosen class's reader, which calls this function again for each nested next pass,
    // so the recursion is as deep as the message's chain.
    effect->FromProto(containerName, message);
    return effect;
}

}  // namespace CV50
