/*
 * Implements the base render states of an effect, the textured layer on top of them and the 2D
 * class, with cloning and conversion to and from protobuf messages. Setters raise a changed flag
 * only when a value differs, and ConsumeChanged later collects that flag along the chain. Apply
 * hands the stored states to the renderer implementation, derived classes adding theirs around the
 * base call. Cloning, saving and loading are layered in the same way, and loading a nested next
 * pass goes back through CreateEffectFromProto.
 */
#include "engine/render/effect.h"

#include <boost/make_shared.hpp>

#include "engine/p3d/effect.pb.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

// Engine values first..last move to 2 upwards; anything else becomes 1. With the cull range 1..3,
// mode 3 gives 3 - 1 + 2 = 4.
int32_t EffectValueToProto(int32_t value, int32_t first, int32_t last) {
    return value >= first && value <= last ? value - first + 2 : 1;
}

// The inverse: with range 1..3, message value 4 gives 4 - 2 + 1 = 3, while 1 or 5 gives -1.
int32_t EffectValueFromProto(int32_t value, int32_t first, int32_t last) {
    return value >= 2 && value <= last - first + 2 ? value - 2 + first : -1;
}

TEffectPtr TEffect::Clone() const {
    auto clone = boost::make_shared<TEffect>();
    CopyEffectFields(*clone);
    return clone;
}

const TTexturePtr& TEffect::GetTexture() const {
    // The method returns a reference, so the empty pointer has to outlive the call.
    static const TTexturePtr none;
    return none;
}

// Assigns the fields directly, so the clone's changed flag is the source's and is not raised by
// the copying itself.
void TEffect::CopyEffectFields(TEffect& clone) const {
    clone.next_ = next_;
    clone.blendMode_ = blendMode_;
    clone.cullMode_ = cullMode_;
    clone.colorWrite_ = colorWrite_;
    clone.alphaWrite_ = alphaWrite_;
    clone.depthTest_ = depthTest_;
    clone.depthWrite_ = depthWrite_;
    clone.alphaTest_ = alphaTest_;
    clone.changed_ = changed_;
}

bool TEffect::Apply(TRendererImpl* impl, TDrawState* /*drawState*/) {
    if (impl == nullptr) return true;
    impl->SetBlendMode(blendMode_);
    impl->SetColorWrite(colorWrite_);
    impl->SetAlphaWrite(alphaWrite_);
    impl->SetAlphaReference(alphaTest_ ? 1 : 0);
    impl->SetCullMode(cullMode_);
    impl->SetDepthTest(depthTest_);
    impl->SetDepthWrite(depthWrite_);
    return true;
}

// Stops at the first changed effect, so with two changed effects in a chain it answers true twice
// before it answers false. The chain must not loop back on itself, or the recursion would not end.
bool TEffect::ConsumeChanged() {
    if (changed_) {
        changed_ = false;
        return true;
    }
    return next_ ? next_->ConsumeChanged() : false;
}

void TEffect::ResetStates() {
    cullMode_ = 3;
    depthTest_ = true;
    depthWrite_ = true;
}

// The alpha test is not written; on reading, SetBlendMode derives it again from the blend mode.
void TEffect::ToProto(CvProtoBuf::Effect* message) const {
    CvProtoBuf::AbstractEffect* a = message->mutable_abstract_effect();
    a->set_depth_write(depthWrite_);
    a->set_depth_test(depthTest_);
    a->set_color_write(colorWrite_);
    a->set_blend_mode(CvProtoBuf::BlendMode(EffectValueToProto(blendMode_, 0, 4)));
    a->set_cull_mode(CvProtoBuf::CullMode(EffectValueToProto(cullMode_, 1, 3)));
    if (next_) next_->ToProto(message->mutable_next_pass());
}

void TEffect::FromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    const CvProtoBuf::AbstractEffect& a = message.abstract_effect();
    SetDepthWrite(a.depth_write());
    SetDepthTest(a.depth_test());
    SetColorWrite(a.color_write());
    SetBlendMode(EffectValueFromProto(a.blend_mode(), 0, 4));
    SetCullMode(EffectValueFromProto(a.cull_mode(), 1, 3));
    // An absent next pass leaves the chain as it is; one that yields no effect
    // ends it here.
    if (message.has_next_pass()) SetNext(CreateEffectFromProto(containerName, message.next_pass()));
}

void TEffect::SetNext(const TEffectPtr& next) {
    if (next_ == next) return;
    next_ = next;
    FlagChanged();
}

void TEffect::SetBlendMode(int32_t mode) {
    SetStateInt(blendMode_, mode);
    // Replaces an earlier SetAlphaTest, so a caller that wants another setting must make that call
    // after this one.
    SetStateByte(alphaTest_, !(mode == 1 || mode == 5));
}

TEffectPtr TBasicEffect::Clone() const {
    auto clone = boost::make_shared<TBasicEffect>();
    CopyBasicFields(*clone);
    return clone;
}

void TBasicEffect::CopyBasicFields(TBasicEffect& clone) const {
    CopyEffectFields(clone);
    clone.texture_ = texture_;
    clone.filter_ = filter_;
    clone.addressU_ = addressU_;
    clone.addressV_ = addressV_;
}

bool TBasicEffect::Apply(TRendererImpl* impl, TDrawState* drawState) {
    if (impl != nullptr) {
        impl->SetFilter(filter_);
        impl->SetAddressing(addressU_, addressV_, 0);
    }
    return TEffect::Apply(impl, drawState);
}

void TBasicEffect::ResetStates() {
    addressU_ = 1;
    addressV_ = 1;
    TEffect::ResetStates();
}

void TBasicEffect::ToProto(CvProtoBuf::Effect* message) const {
    CvProtoBuf::BasicEffect* b = message->mutable_basic_effect();
    b->set_texture_filter(CvProtoBuf::TextureFilter(EffectValueToProto(filter_, 0, 1)));
    b->set_address_u(CvProtoBuf::TextureAddress(EffectValueToProto(addressU_, 0, 2)));
    b->set_address_v(CvProtoBuf::TextureAddress(EffectValueToProto(addressV_, 0, 2)));
    if (texture_) b->set_texture_name(texture_->GetName().CStr());
    TEffect::ToProto(message);
}

void TBasicEffect::FromProto(const TString& containerName, const CvProtoBuf::Effect& message) {
    const CvProtoBuf::BasicEffect& b = message.basic_effect();
    SetFilter(EffectValueFromProto(b.texture_filter(), 0, 1));
    SetAddressU(EffectValueFromProto(b.address_u(), 0, 2));
    SetAddressV(EffectValueFromProto(b.address_v(), 0, 2));
    if (b.has_texture_name()) {
        // Beside the container first ("/name" for a container without a
        // folder), then by the name alone.
        const TString name(b.texture_name().c_str());
        const std::string_view c = containerName.View();
        const size_t slash = c.rfind('/');
        // A piece of a view is not null-terminated at its end, so it is copied into a std::string
        // first.
        const TString folder(
            std::string(slash == std::string_view::npos ? std::string_view() : c.substr(0, slash)).c_str());
        // The qualifier is needed because the member GetTexture would hide the free function. For
        // container "a/b.p3d" and name "c" this tries "a/c", then "c".
        TTexturePtr texture = CV50::GetTexture(folder + "/" + name);
        if (!texture) texture = CV50::GetTexture(name);
        SetTexture(texture);
    }
    TEffect::FromProto(containerName, message);
}

TEffectPtr T2dEffect::Clone() const {
    auto clone = boost::make_shared<T2dEffect>();
    CopyBasicFields(*clone);
    return clone;
}

void T2dEffect::ToProto(CvProtoBuf::Effect* message) const {
    // Without this part CreateEffectFromProto would find only the basic part and return no effect.
    message->mutable_effect_2d();
    TBasicEffect::ToProto(message);
}

}  // namespace CV50
