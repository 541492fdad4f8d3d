#pragma once
// TSlider: a horizontal or vertical slider drawn from three rail images and a
// thumb image that the user drags or pages. Changes are offered up the tree as
// kSliderValChanged, kSliderMouseUp, kSliderPageUp and kSliderPageDown.

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/app/window.h"

namespace CV50 {

class TImage;
class TTexture;
using TTexturePtr = boost::shared_ptr<TTexture>;

class TSlider : public TWindow {
public:
    TSlider();
    ~TSlider() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TSlider::Create; }

    TString GetClassName() const override { return TString("TSlider"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    void Init(const TWindowStyle& style) override;
    void Draw() override;
    bool OnMouseDown(TWindowPoint point) override;
    bool OnMouseUp(TWindowPoint point) override;
    bool OnMouseMove(TWindowPoint point) override;
    bool OnMouseLeave() override;

    // Clamped to 0..1; unless silent offers kSliderValChanged up the tree.
    void SetValue(float value, bool silent);
    float GetValue() const { return value_; }
    void PlaceThumb();
    void SetRails(const TTexturePtr& top, const TTexturePtr& middle, const TTexturePtr& bottom);
    void SetThumbImages(const TTexturePtr& normal, const TTexturePtr& rollover);
    void UpdateSize();
    void SetHorizontal(bool on) { horizontal_ = on ? 1 : 0; }
    bool IsDragging() const { return dragging_ != 0; }
    TImage* GetThumb() const { return thumb_; }

private:
    void Offer(int32_t type);
    bool OnThumb(TWindowPoint point) const;
    void ShowThumbImage(bool rollover);

    int32_t dragging_ = 0;
    uint8_t initialised_ = 0;
    TImage* thumb_ = nullptr;
    // Until the thumb joins the tree the slider owns it.
    bool ownsThumb_ = true;
    TTexturePtr thumbImages_[2];
    TTexturePtr rails_[3];
    float value_ = 0.0f;
    float scale_ = 1.0f;
    float alpha_ = 1.0f;
    int32_t offset_ = 0;
    int32_t thickness_ = 0;
    uint8_t horizontal_ = 0;
};

}  // namespace CV50
