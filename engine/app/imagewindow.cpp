/*
 * Shows one texture in a window whose size follows the texture, the scale and the quarter turn.
 * Init turns the style into a texture request and hands the result to SetTexture; later changes of
 * texture or rotation go through SizeToTexture again and invalidate the screen. Draw uses the same
 * scale and rotation, so the window's size and the picture change together.
 */
#include "engine/app/imagewindow.h"

#include "engine/app/application.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowstyle.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace CV50 {

// An image counts as covering until Init finds alpha, either asked for in the style or present in
// the loaded texture.
TImage::TImage() { ForceFlags(kWindowCovering, 0); }
TImage::~TImage() = default;
TWindow* TImage::Create() { return new TImage(); }

float TImage::AutoScale(int32_t gameWidth, int32_t gameHeight, unsigned textureWidth, unsigned textureHeight) {
    const float sx = textureWidth != 0 ? static_cast<float>(gameWidth) / static_cast<float>(textureWidth) : 1.0f;
    const float sy = textureHeight != 0 ? static_cast<float>(gameHeight) / static_cast<float>(textureHeight) : 1.0f;
    // A 1024x768 game with a 512x512 texture has ratios 2 and 1.5 and gets 1.5; with a 512x1024
    // texture the height ratio is 0.75, so the width ratio 2 is used.
    return sy > 1.0f ? sy : sx;
}

void TImage::Init(const TWindowStyle& style) {
    TString image = style.GetString("image", TString());
    // Tested before the options are appended, because with alpha or mipmap set the string is no
    // longer empty afterwards.
    const bool hasImage = image.NotEmpty();
    const TString mask = style.GetString("mask", TString());
    float scale = static_cast<float>(style.GetNumber("scale", 1.0));
    const bool alpha = style.GetBool("alpha", false);
    const bool mipmap = style.GetBool("mipmap", false);
    if (style.GetBool("hflip", false)) drawFlags_ |= 0x11;
    if (style.GetBool("vflip", false)) drawFlags_ |= 0x12;
    if (style.GetBool("rotate", false)) rotated_ = 1;
    if (alpha) {
        image += TString("?alpha,");
        ForceFlags(0, kWindowCovering);
    }
    if (mipmap) {
        // The options share a single question mark, which alpha has already written when both are
        // set: "?alpha,mipmap," against "?mipmap,".
        if (!alpha) image += TString("?");
        image += TString("mipmap,");
    }
    TTexturePtr texture;
    if (mask.NotEmpty() && hasImage) {
        texture = GetMaskedTexture(image, mask);
    } else if (hasImage) {
        texture = CV50::GetTexture(image);
        if (texture && texture->HasAlpha()) ForceFlags(0, kWindowCovering);
    }
    if (texture && scale == 1.0f && style.GetBool("autoscale", false)) {
        int32_t width = 0;
        int32_t height = 0;
        if (TApplication* app = GetApplication()) app->GetDisplayMode(&width, &height, nullptr, nullptr, nullptr);
        scale = AutoScale(width, height, texture->GetWidth(), texture->GetHeight());
    }
    SetTexture(texture, scale);
    // The base Init runs last, so it already finds the window at its texture's size.
    TWindow::Init(style);
}

void TImage::SizeToTexture() {
    if (!texture_) return;
    // Adding 0.5 before the cast rounds to the nearest pixel: 33 texels at scale 0.5 give 17.
    const auto w = static_cast<int32_t>(static_cast<float>(texture_->GetWidth()) * scale_ + 0.5f);
    const auto h = static_cast<int32_t>(static_cast<float>(texture_->GetHeight()) * scale_ + 0.5f);
    if (rotated_ != 0)
        SetSize(h, w);
    else
        SetSize(w, h);
}

void TImage::SetTexture(const TTexturePtr& texture, float scale) {
    texture_ = texture;
    scale_ = scale;
    SizeToTexture();
    InvalidateScreen();
}

void TImage::SetDrawFlags(uint32_t drawFlags) {
    drawFlags_ = drawFlags;
    InvalidateScreen();
}

void TImage::SetRotated(bool rotated) {
    if ((rotated_ != 0) == rotated) return;
    rotated_ = rotated ? 1 : 0;
    SizeToTexture();
    InvalidateScreen();
}

void TImage::Draw() {
    if (!texture_) return;
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) return;
    // Only a 2D block opened here is closed here; ending a caller's block would cut off the rest
    // of its drawing.
    const bool entered = !renderer->In2d() && renderer->Begin2d();
    TDrawSpec spec(TVec2{0, 0}, alpha_, scale_, drawFlags_ | kDrawUseOrigin);
    if (rotated_ != 0) {
        spec.origin = TVec2{0, static_cast<float>(texture_->GetHeight())};
        spec.transform.Rotate(kHalfPi);
    }
    texture_->Draw(spec);
    if (entered) renderer->End2d();
}

}  // namespace CV50
