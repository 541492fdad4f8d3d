/*
 * Keeps a private clone of a target sprite and lets it stand in for the marker in drawing, bounds,
 * updates and hit tests. SetSprite makes the clone on the marker's own clock and installs it as
 * hit delegate. PrepareDraw then passes on the marker's transform and OnStateChanged its enabled,
 * selected, hover and press state. Without a clone, the bounds come from the base class.
 */
#include "framework/scene/marker.h"

#include "framework/core/xmlreader.h"

namespace orvel::sprites {

Marker::Marker(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock) {
    SetHitDelegate(nullptr);
    SetLocalBounds(IntRect{});
    if (!element) return;
    FloatPoint p;
    element->ReadFloat("x", p.x, 0.0f);
    element->ReadFloat("y", p.y, 0.0f);
    SetPosition(p);
}

// The copy starts with no target and no clone, since just the base part is copied; SetSprite has
// to be called on it again.
Marker::Marker(const Marker& source, Clock* clock) : Sprite(source, clock) { SetHitDelegate(nullptr); }

Marker::~Marker() { delete clone_; }

Sprite* Marker::Clone(Clock* clock) const { return new Marker(*this, clock); }

void Marker::SetSprite(Sprite* sprite) {
    // The handle compares the pointer as set; a target that died is replaced.
    if (sprite == target_.Get() && (sprite || !clone_)) return;
    target_ = sprite;
    delete clone_;
    clone_ = nullptr;
    if (sprite) {
        clone_ = sprite->Clone(GetClock());
        if (clone_) {
            clone_->SetScale(1.0f);
            clone_->SetAngle(0.0f);
            clone_->SetPosition(FloatPoint());
        }
    }
    SetHitDelegate(clone_);
}

int32_t Marker::PrepareDraw(SpriteDrawData& d, FloatPoint& offset) {
    if (!clone_) return 1;
    clone_->SetScale(GetScale());
    clone_->SetAngle(GetAngle());
    clone_->SetPosition(GetPosition());
    return clone_->PrepareDraw(d, offset);
}

// Excess presses are released before hovers end, and hovers begin before presses, so the clone is
// unwound and built up in a nested order.
void Marker::OnStateChanged() {
    if (!clone_) return;
    clone_->SetEnabled(IsEnabled());
    clone_->SetSelected(IsSelected());
    while (GetPressCount() < clone_->GetPressCount()) clone_->OnRelease();
    while (GetHoverCount() < clone_->GetHoverCount()) clone_->HoverEnd();
    while (clone_->GetHoverCount() < GetHoverCount()) clone_->HoverBegin();
    while (clone_->GetPressCount() < GetPressCount()) clone_->OnPress(nullptr);
}

void Marker::OnUpdate() {
    if (clone_) clone_->OnUpdate();
}

void Marker::GetWorldBounds(IntRect& out) const {
    if (clone_) {
        clone_->GetWorldBounds(out);
    } else {
        Sprite::GetWorldBounds(out);
    }
}

void Marker::GetLocalBounds(IntRect& out) const {
    if (clone_) {
        clone_->GetLocalBounds(out);
    } else {
        Sprite::GetLocalBounds(out);
    }
}

}  // namespace orvel::sprites
