#pragma once
// TImage: a window showing one texture, scaled, mirrored or turned by a
// quarter turn. Buttons use it for their state images, sliders for the thumb.

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/app/window.h"

namespace CV50 {

class TTexture;
using TTexturePtr = boost::shared_ptr<TTexture>;

class TImage : public TWindow {
public:
    TImage();
    ~TImage() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TImage::Create; }

    TString GetClassName() const override { return TString("TImage"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    void Init(const TWindowStyle& style) override;
    void Draw() override;

    // Sizes the window to the texture times the scale (turned when rotated).
    void SetTexture(const TTexturePtr& texture, float scale);
    // The window script's _SetBitmap: a mode of 0 or less (none given) keeps
    // the current scale.
    void ShowTexture(const TTexturePtr& texture, float mode) { SetTexture(texture, mode > 0.0f ? mode : scale_); }
    const TTexturePtr& GetTexture() const { return texture_; }
    // (TWindow::SetFlags is the window flag word; these are the texture's.)
    void SetDrawFlags(uint32_t drawFlags);
    void SetRotated(bool rotated);
    bool IsRotated() const { return rotated_ != 0; }
    float GetScale() const { return scale_; }
    void SetAlpha(float alpha) { alpha_ = alpha; }

    // The scale that fills a game screen with a texture: the height ratio when
    // it is above 1, else the width ratio; a side of 0 gives ratio 1.
    static float AutoScale(int32_t gameWidth, int32_t gameHeight, unsigned textureWidth, unsigned textureHeight);

private:
    void SizeToTexture();

    TTexturePtr texture_;
    float scale_ = 1.0f;
    float alpha_ = 1.0f;
    uint32_t drawFlags_ = 0;
    uint8_t rotated_ = 0;
};

}  // namespace CV50
