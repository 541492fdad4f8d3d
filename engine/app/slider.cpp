/*
 * A rail of up to three textures and a child window as thumb, which turn mouse input into a value
 * from 0 to 1. Every change of the value goes through SetValue, which clamps it, moves the thumb
 * and, unless silent, sends a message up. Dragging the thumb changes the value; a press beside it
 * only sends a page message and leaves the value to the receiver. Init reads the style once and
 * sets direction, scale and offset before the images, because sizing depends on them.
 */
#include "engine/app/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/app/imagewindow.h"
#include "engine/app/message.h"
#include "engine/app/windowstyle.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace CV50 {

TSlider::TSlider() : thumb_(new TImage()) {}

// The thumb is deleted here only while it has no parent, that is, before AddChild has put it into
// the window tree.
TSlider::~TSlider() {
    if (thumb_ != nullptr && thumb_->GetParent() == nullptr) delete thumb_;
}

TWindow* TSlider::Create() { return new TSlider(); }

void TSlider::Offer(int32_t type) { SendMessageUp(new TMessage(type, GetName(), GetParent())); }

void TSlider::SetValue(float value, bool silent) {
    // NaN (a drag over a slider of no length) counts as 0.
    value_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    // Without a thumb the value is still stored, but no message goes out.
    if (thumb_ == nullptr) return;
    PlaceThumb();
    if (!silent) Offer(kSliderValChanged);
}

// The thumb travels the slider's length less its own, so value 1 leaves it flush with the end:
// width 200, thumb 20 and value 0.5 give x = 90.
void TSlider::PlaceThumb() {
    if (thumb_ == nullptr) return;
    if (horizontal_ != 0)
        thumb_->SetPosition(static_cast<int32_t>(value_ * static_cast<float>(GetWidth() - thumb_->GetWidth())),
                            offset_);
    else
        thumb_->SetPosition(offset_,
                            static_cast<int32_t>(value_ * static_cast<float>(GetHeight() - thumb_->GetHeight())));
}

void TSlider::SetRails(const TTexturePtr& top, const TTexturePtr& middle, const TTexturePtr& bottom) {
    rails_[0] = top;
    rails_[1] = middle;
    rails_[2] = bottom;
    UpdateSize();
}

void TSlider::SetThumbImages(const TTexturePtr& normal, const TTexturePtr& rollover) {
    thumbImages_[0] = normal;
    thumbImages_[1] = rollover;
    if (thumb_ != nullptr) {
        thumb_->SetTexture(normal, scale_);
        if (thumb_->GetParent() == nullptr) AddChild(thumb_, false);
    }
    UpdateSize();
}

// Sets only the size across the slider and keeps its length. Rail width counts in both directions,
// since rail images are drawn upright. A 12 wide rail at scale 1 and a 16 wide thumb at offset -3
// give max(12, 3 + 16) = 19.
void TSlider::UpdateSize() {
    int32_t thickness = 0;
    for (const TTexturePtr& rail : rails_)
        if (rail) thickness = std::max(thickness, static_cast<int32_t>(scale_ * static_cast<float>(rail->GetWidth())));
    if (thumb_ != nullptr)
        thickness =
            std::max(thickness, std::abs(offset_) + (horizontal_ != 0 ? thumb_->GetHeight() : thumb_->GetWidth()));
    thickness_ = thickness;
    if (horizontal_ != 0)
        SetSize(GetWidth(), thickness);
    else
        SetSize(thickness, GetHeight());
}

void TSlider::Init(const TWindowStyle& style) {
    TWindow::Init(style);
    if (initialised_ != 0) return;
    initialised_ = 1;
    const int w = style.GetInt("w", 0);
    const int h = style.GetInt("h", 0);
    // A missing or negative "hslider" lets the shape decide: 200 by 20 is horizontal, a square is
    // vertical.
    if (style.GetNumber("hslider", -1.0) >= 0.0)
        horizontal_ = style.GetBool("hslider", false) ? 1 : 0;
    else
        horizontal_ = h < w ? 1 : 0;
    const TString railTop = style.GetString("railtop", TString());
    const TString railMid = style.GetString("railmid", TString());
    const TString railBot = style.GetString("railbot", TString());
    const TString thumb = style.GetString("sliderimage", TString());
    const TString thumbRoll = style.GetString("sliderrollimage", TString());
    const TString name = style.GetString("name", TString());
    scale_ = static_cast<float>(style.GetNumber("scale", 1.0));
    offset_ = style.GetInt("yoffset", 0);
    SetValue(static_cast<float>(style.GetNumber("value", 0.0)), true);
    const auto load = [](const TString& n) { return n.NotEmpty() ? GetTexture(n) : TTexturePtr(); };
    SetName(name);
    SetRails(load(railTop), load(railMid), load(railBot));
    SetThumbImages(load(thumb), load(thumbRoll));
    // SetValue placed the thumb before the images and the thickness were set, so it is placed
    // again.
    PlaceThumb();
    if (thumb_ != nullptr && thumb_->GetParent() == nullptr) AddChild(thumb_, false);
}

bool TSlider::OnThumb(TWindowPoint p) const { return thumb_ != nullptr && Contains(thumb_->GetRect(), p); }

void TSlider::ShowThumbImage(bool rollover) {
    if (thumb_ == nullptr) return;
    // Without a rollover image the normal one stays.
    const TTexturePtr& image = rollover && thumbImages_[1] ? thumbImages_[1] : thumbImages_[0];
    if (thumb_->GetTexture() != image) thumb_->SetTexture(image, scale_);
}

bool TSlider::OnMouseDown(TWindowPoint point) {
    if (thumb_ == nullptr) return false;
    if (OnThumb(point)) {
        dragging_ = 1;
        TrackMouseLeave(true);
        return true;
    }
    const bool before = horizontal_ != 0 ? point.x < thumb_->GetLeft() : point.y < thumb_->GetTop();
    Offer(before ? kSliderPageUp : kSliderPageDown);
    return true;
}

bool TSlider::OnMouseMove(TWindowPoint point) {
    ShowThumbImage(OnThumb(point) || dragging_ != 0);
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < GetWidth() && point.y < GetHeight();
    if (inside || dragging_ != 0) {
        TrackMouseLeave(true);
    } else {
        TrackMouseLeave(false);
        ShowThumbImage(false);
    }
    if (dragging_ == 0) return false;
    // A slider with no length has nowhere to drag to: the value goes to 0
    // instead of becoming NaN or infinite.
    const int32_t length = horizontal_ != 0 ? GetWidth() : GetHeight();
    const int32_t at = horizontal_ != 0 ? point.x : point.y;
    // The pointer is measured against the full length, and SetValue clamps positions past the
    // ends. At x = 50 of 200 the value is 0.25, which puts a 20 wide thumb at 45, still under the
    // pointer.
    SetValue(length > 0 ? static_cast<float>(at) / static_cast<float>(length) : 0.0f, false);
    return true;
}

bool TSlider::OnMouseUp(TWindowPoint point) {
    if (dragging_ == 0) return false;
    dragging_ = 0;
    ShowThumbImage(OnThumb(point));
    // OnMouseLeave does nothing during a drag, so a release outside has to end the tracking and
    // the rollover here.
    if (point.x < 0 || point.y < 0 || point.x >= GetWidth() || point.y >= GetHeight()) {
        TrackMouseLeave(false);
        ShowThumbImage(false);
    }
    Offer(kSliderMouseUp);
    return true;
}

bool TSlider::OnMouseLeave() {
    if (dragging_ != 0) return true;
    ShowThumbImage(false);
    TrackMouseLeave(false);
    return true;
}

void TSlider::Draw() {
    // Rail drawing needs the renderer's 2D effect; without it only the thumb shows.
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) return;
    // End2d is called below only if this call began the 2D pass; a pass already open stays open.
    const bool entered = !renderer->In2d() && renderer->Begin2d();
    const int32_t length = horizontal_ != 0 ? GetWidth() : GetHeight();
    int32_t along = 0;
    for (int i = 0; i < 3; ++i) {
        const TTexturePtr& rail = rails_[i];
        int32_t pieceLength = 0;
        if (rail) {
            if (i == 1) {
                const int32_t topLen = rails_[0] ? static_cast<int32_t>(rails_[0]->GetHeight()) : 0;
                const int32_t botLen = rails_[2] ? static_cast<int32_t>(rails_[2]->GetHeight()) : 0;
                // The middle piece fills what the ends leave: length 200 with ends of 10 gives
                // 180, so an image 4 high is stretched by sy = 45. Ends longer than the slider
                // leave 0.
                pieceLength = std::max(0, length - topLen - botLen);
            } else {
                pieceLength = static_cast<int32_t>(rail->GetHeight());
            }
            const int32_t across = static_cast<int32_t>(rail->GetWidth());
            const int32_t start = (thickness_ - across) / 2;
            // Vertical rail images serve both directions: a horizontal slider
            // exchanges x and y.
            TDrawSpec spec(TVec2{0, 0}, alpha_, 1.0f, kDrawUseOrigin);
            const float sx = static_cast<float>(across) / std::max(1.0f, static_cast<float>(rail->GetWidth()));
            const float sy = static_cast<float>(pieceLength) / std::max(1.0f, static_cast<float>(rail->GetHeight()));
            if (horizontal_ != 0) {
                // Image y runs along the slider and image x across it, so the scales sit off the
                // diagonal.
                spec.transform = TMat3{0, sx, 0, sy, 0, 0, static_cast<float>(along), static_cast<float>(start), 1};
            } else {
                spec.transform = TMat3{sx, 0, 0, 0, sy, 0, static_cast<float>(start), static_cast<float>(along), 1};
            }
            rail->Draw(spec);
        }
        // A missing rail adds 0, so the next piece starts in its place.
        along += pieceLength;
    }
    if (entered) renderer->End2d();
}

}  // namespace CV50
