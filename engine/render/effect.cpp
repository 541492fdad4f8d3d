#include "engine/render/effect.h"

#include <boost/make_shared.hpp>

#include "engine/render/rendererimpl.h"

namespace CV50 {

TEffectPtr TEffect::Clone() const {
    auto clone = boost::make_shared<TEffect>();
    CopyEffectFields(*clone);
    return clone;
}

void TEffect::CopyEffectFields(TEffect& clone) const {
    clone.next_ = next_;
    clone.blendMode_ = blendMode_;
    clone.cullMode_ = cullMode_;
    clone.colourWrite_ = colourWrite_;
    clone.alphaWrite_ = alphaWrite_;
    clone.depthTest_ = depthTest_;
    clone.depthWrite_ = depthWrite_;
    clone.alphaTest_ = alphaTest_;
    clone.changed_ = changed_;
}

bool TEffect::Apply(TRendererImpl* impl, TDrawState* /*drawState*/) {
    if (impl == nullptr) return true;
    impl->SetBlendMode(blendMode_);
    impl->SetColourWrite(colourWrite_);
    impl->SetAlphaWrite(alphaWrite_);
    impl->SetAlphaReference(alphaTest_ ? 1 : 0);
    impl->SetCullMode(cullMode_);
    impl->SetDepthTest(depthTest_);
    impl->SetDepthWrite(depthWrite_);
    return true;
}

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

void TEffect::SetNext(const TEffectPtr& next) {
    if (next_ == next) return;
    next_ = next;
    FlagChanged();
}

void TEffect::SetBlendMode(int32_t mode) {
    SetStateInt(blendMode_, mode);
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

TEffectPtr T2dEffect::Clone() const {
    auto clone = boost::make_shared<T2dEffect>();
    CopyBasicFields(*clone);
    return clone;
}

}  // namespace CV50
