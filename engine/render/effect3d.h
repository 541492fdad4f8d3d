#pragma once
// The effects that draw 3D meshes: lit fixed-function drawing (T3dEffect),
// its ink pass that outlines the mesh's silhouette (TInkingEffect, chained
// after the effect that draws the mesh) and cel shading through the
// renderer's shader path with a ramp texture (TToonShadingEffect).

#include <cstdint>

#include "engine/render/effect.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

// Lights that belong to an effect start switched off, so that by default the
// renderer's own lights apply.
inline TLight DisabledLight() {
    TLight light;
    light.enabled = false;
    return light;
}

// Lit fixed-function drawing: material, up to four lights of its own, an
// ambient colour and a render mode (1 flat, 2 Gouraud, 3 shader, 4 wireframe).
class T3dEffect : public TBasicEffect {
    HV_DECLARE_EFFECT_CLASS(T3dEffect, TBasicEffect)

public:
    static constexpr int kLights = 4;

    T3dEffect();

    TEffectPtr Clone() const override;
    // Material, render mode and ambient colour, then the effect's enabled
    // lights followed by the default render state's, four at most; the slots
    // after them are switched off.
    bool Apply(TRendererImpl* impl, TDrawState* drawState) override;
    void ToProto(CvProtoBuf::Effect* message) const override;
    void FromProto(const TString& containerName, const CvProtoBuf::Effect& message) override;

    void SetMaterial(const TMaterial& material);
    void SetAmbient(const TColor& color);
    void SetUseAmbient(bool on);
    // Stored as it is, without raising the changed flag.
    void SetRenderMode(int32_t mode) { renderMode_ = mode; }
    // index 0..3; false for any other.
    bool SetLight(int index, const TLight& light);

    const TMaterial& GetMaterial() const { return material_; }
    int32_t GetRenderMode() const { return renderMode_; }
    const TLight& GetLight(int index) const { return lights_[index]; }

protected:
    void Copy3dFields(T3dEffect& clone) const;

private:
    TMaterial material_;
    TLight lights_[kLights] = {DisabledLight(), DisabledLight(), DisabledLight(), DisabledLight()};
    TColor ambient_;
    bool hasAmbient_ = false;
    int32_t renderMode_ = 2;
};

// The ink pass: draws the silhouette of a mesh of normal vertices as
// screen-space bands of the ink colour, inkWidth pixels wide, centred on the
// silhouette and depth-tested against the mesh.
class TInkingEffect : public T3dEffect {
    HV_DECLARE_EFFECT_CLASS(TInkingEffect, T3dEffect)

public:
    TInkingEffect();

    TEffectPtr Clone() const override;
    // Makes the 3D state the ink's (flat, unculled, lit by the ink colour
    // alone) and answers false: the bands are drawn by CustomDraw.
    bool Apply(TRendererImpl* impl, TDrawState* drawState) override;
    void CustomDraw(TDrawState* drawState, int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                    uint32_t indexCount) override;
    void ToProto(CvProtoBuf::Effect* message) const override;
    void FromProto(const TString& containerName, const CvProtoBuf::Effect& message) override;

    void SetInkColor(const TColor& color);
    void SetInkWidth(float width);
    const TColor& GetInkColor() const { return inkColor_; }
    float GetInkWidth() const { return inkWidth_; }

private:
    TColor inkColor_{0, 0, 0, 1};
    float inkWidth_ = 3.0f;
};

// Cel shading through the renderer's shader path: the ramp texture maps the
// lighting to bands.
class TToonShadingEffect : public TEffect {
    HV_DECLARE_EFFECT_CLASS(TToonShadingEffect, TEffect)

public:
    static constexpr int kLights = 3;

    TToonShadingEffect();

    TEffectPtr Clone() const override;
    bool Apply(TRendererImpl* impl, TDrawState* drawState) override;
    const TTexturePtr& GetTexture() const override { return texture_; }
    void ToProto(CvProtoBuf::Effect* message) const override;
    // Both textures are looked up by their names alone.
    void FromProto(const TString& containerName, const CvProtoBuf::Effect& message) override;

    void SetTexture(const TTexturePtr& texture) { texture_ = texture; }
    void SetRampTexture(const TTexturePtr& texture) { rampTexture_ = texture; }
    void SetMaterial(const TMaterial& material);
    void SetAmbient(const TColor& color);
    void SetUseAmbient(bool on);
    // index 0..2; false for any other.
    bool SetLight(int index, const TLight& light);

    const TTexturePtr& GetRampTexture() const { return rampTexture_; }
    const TMaterial& GetMaterial() const { return material_; }
    const TLight& GetLight(int index) const { return lights_[index]; }

private:
    TTexturePtr texture_;
    TTexturePtr rampTexture_;
    TLight lights_[kLights] = {DisabledLight(), DisabledLight(), DisabledLight()};
    TMaterial material_;
    bool hasAmbient_ = false;
    TColor ambient_;
};

}  // namespace CV50
