#pragma once
// Effects: the render-state recipes the renderer applies before it draws a
// vertex set. An effect writes its states into the renderer implementation's
// pending state (the device is only touched by the implementation, which
// sends the differences before the draw). Effects chain through their next
// effect; the renderer draws a vertex set once per effect of the chain.

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"
#include "engine/render/texture.h"

namespace CvProtoBuf {
class Effect;
}

namespace CV50 {

class TRendererImpl;
class TDrawState;
class TVertexSet;
class TEffect;
using TEffectPtr = boost::shared_ptr<TEffect>;

// Effects carry the same class-tag operations as assets.
#define HV_DECLARE_EFFECT_CLASS(Class, Base) HV_DECLARE_ASSET_CLASS(Class, Base)

class TEffect : public boost::enable_shared_from_this<TEffect> {
public:
    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TEffect::ClassId); }
    virtual TString GetClassName() const { return TString("TEffect"); }
    virtual bool IsKindOf(TClassTag tag) const { return tag == ClassId(); }
    virtual bool IsOfType(TClassTag tag) const { return IsKindOf(tag); }

    TEffect() = default;
    virtual ~TEffect() = default;

    // A new effect of the same class with every field copied; the next effect
    // (and any texture) is shared.
    virtual TEffectPtr Clone() const;
    // Writes the states into the implementation's pending state; false asks the
    // renderer to call CustomDraw instead of drawing the set itself.
    virtual bool Apply(TRendererImpl* impl, TDrawState* drawState);
    virtual void CustomDraw(TDrawState* drawState, int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                            uint32_t indexCount) {}
    // True when this effect, or one further down the chain, changed since the
    // last query; clears the flag it reports.
    virtual bool ConsumeChanged();
    // The 3D defaults, set without raising the changed flag.
    virtual void ResetStates();
    // A reference: the draw path reads it for every sprite and takes no count.
    virtual const TTexturePtr& GetTexture() const;
    // Writes this effect (and its chain, nested) into an effect message.
    virtual void ToProto(CvProtoBuf::Effect* message) const;
    // Reads this effect from an effect message of the container named
    // containerName; absent parts read as their default instances.
    virtual void FromProto(const TString& containerName, const CvProtoBuf::Effect& message);

    void SetNext(const TEffectPtr& next);
    const TEffectPtr& GetNext() const { return next_; }

    // Blend modes 1 (opaque) and 5 (copy) switch the alpha test off, all
    // others on.
    void SetBlendMode(int32_t mode);
    void SetCullMode(int32_t mode) { SetStateInt(cullMode_, mode); }
    void SetColorWrite(bool on) { SetStateByte(colorWrite_, on); }
    void SetAlphaWrite(bool on) { SetStateByte(alphaWrite_, on); }
    void SetDepthTest(bool on) { SetStateByte(depthTest_, on); }
    void SetDepthWrite(bool on) { SetStateByte(depthWrite_, on); }
    void SetAlphaTest(bool on) { SetStateByte(alphaTest_, on); }

    int32_t GetBlendMode() const { return blendMode_; }
    int32_t GetCullMode() const { return cullMode_; }
    bool GetColorWrite() const { return colorWrite_; }
    bool GetAlphaWrite() const { return alphaWrite_; }
    bool GetDepthTest() const { return depthTest_; }
    bool GetDepthWrite() const { return depthWrite_; }
    bool GetAlphaTest() const { return alphaTest_; }
    bool IsChanged() const { return changed_; }

    void FlagChanged() { changed_ = true; }

protected:
    // Store the value and raise the changed flag only when it differs.
    void SetStateInt(int32_t& field, int32_t value) {
        if (field != value) {
            field = value;
            FlagChanged();
        }
    }
    void SetStateByte(bool& field, bool value) {
        if (field != value) {
            field = value;
            FlagChanged();
        }
    }
    // Copies this level's fields into clone (not the self link).
    void CopyEffectFields(TEffect& clone) const;

private:
    TEffectPtr next_;
    int32_t blendMode_ = 0;
    int32_t cullMode_ = 1;
    bool colorWrite_ = true;
    bool alphaWrite_ = true;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    bool alphaTest_ = true;
    bool changed_ = false;
};

// A textured fixed-function effect.
class TBasicEffect : public TEffect {
    HV_DECLARE_EFFECT_CLASS(TBasicEffect, TEffect)

public:
    TEffectPtr Clone() const override;
    bool Apply(TRendererImpl* impl, TDrawState* drawState) override;
    void ResetStates() override;
    const TTexturePtr& GetTexture() const override { return texture_; }
    void ToProto(CvProtoBuf::Effect* message) const override;
    // The texture is looked up beside the container first, then by its name.
    void FromProto(const TString& containerName, const CvProtoBuf::Effect& message) override;

    // Replaces the texture; a new texture is not a state change.
    void SetTexture(const TTexturePtr& texture) { texture_ = texture; }
    // 0 point, 1 linear.
    void SetFilter(int32_t filter) { SetStateInt(filter_, filter); }
    // 0 clamp, 1 wrap, 2 mirror.
    void SetAddressU(int32_t mode) { SetStateInt(addressU_, mode); }
    void SetAddressV(int32_t mode) { SetStateInt(addressV_, mode); }
    void SetAddressing(int32_t u, int32_t v) {
        SetAddressU(u);
        SetAddressV(v);
    }

    int32_t GetFilter() const { return filter_; }
    int32_t GetAddressU() const { return addressU_; }
    int32_t GetAddressV() const { return addressV_; }

protected:
    void CopyBasicFields(TBasicEffect& clone) const;

private:
    TTexturePtr texture_;
    int32_t filter_ = 1;
    int32_t addressU_ = 0;
    int32_t addressV_ = 0;
};

// The renderer's own 2D effect (and 2D effects of model files).
class T2dEffect : public TBasicEffect {
    HV_DECLARE_EFFECT_CLASS(T2dEffect, TBasicEffect)

public:
    TEffectPtr Clone() const override;
    // Also marks the message's (empty) 2D part, so that it reads back as a 2D effect.
    void ToProto(CvProtoBuf::Effect* message) const override;
};

// Message values of the effect enumerations: 1 is "unset" (-1 in the engine),
// engine values first..last are message values 2 upwards.
int32_t EffectValueToProto(int32_t value, int32_t first, int32_t last);
int32_t EffectValueFromProto(int32_t value, int32_t first, int32_t last);

// The effect an effect message describes (its most derived part chooses the
// class), read from the message; none for a bare basic part (logged) or a
// message without parts.
TEffectPtr CreateEffectFromProto(const TString& containerName, const CvProtoBuf::Effect& message);

}  // namespace CV50
