// Sprite dragging: press and release, drag steps with their limits, proxies,
// and the angle functions.
#include "framework/scene/drag.h"

#include <algorithm>
#include <cmath>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

float AnglePositive(IntPoint p) {
    const float a = AngleInt(p);
    return a < 0.0f ? a + kFullTurnF : a;
}

// A layer point of `from` in the units of `to`.
IntPoint ConvertBetweenLayers(IntPoint point, const Layer* from, const Layer* to) {
    if (!from || !to || from == to) return point;
    const FloatPoint scale = ScaleBetweenLayers(*from, *to);
    return IntPoint{int32_t(float(point.x) * scale.x), int32_t(float(point.y) * scale.y)};
}

void Run(const DragCallback& callback, Sprite* sprite) {
    if (callback) callback(sprite);
}

}  // namespace

float NormalizeAngle(float a) {
    if (a >= kFullTurnF) {
        a -= std::trunc(std::floor(a / kFullTurnF)) * kFullTurnF;
    } else if (a < 0.0f) {
        a += -std::floor(a / kFullTurnF) * kFullTurnF;
    }
    return a;
}

float AngleDifference(float a, float b) {
    float d = NormalizeAngle(b) - NormalizeAngle(a);
    if (d >= CV50::kPi) {
        d -= kFullTurnF;
    } else if (d < -CV50::kPi) {
        d += kFullTurnF;
    }
    return d;
}

float ClampAngle(float angle, float centre, float limit) {
    const float d = AngleDifference(centre, angle);
    if (d > limit) return centre + limit;
    if (d < -limit) return centre - limit;
    return centre + d;
}

bool AnglesWithin(float a, float b, float tolerance) { return std::fabs(AngleDifference(a, b)) < tolerance; }

float AngleInt(IntPoint p) { return std::atan2(float(p.x), float(-p.y)); }

void Sprite::SetDraggable(int32_t flags, const DragLimits& limits, DragCallback onMove, DragCallback onStart,
                          DragCallback onEnd) {
    drag_.flags = flags;
    drag_.rotationOffset = 0.0f;
    drag_.onMove = std::move(onMove);
    drag_.onStart = std::move(onStart);
    drag_.onEnd = std::move(onEnd);
    drag_.limits = limits;
    ApplyDragLimits();
    if (pressCount_ != 0) Run(drag_.onStart, this);
}

void Sprite::ClearDraggable() {
    if (IsBeingDragged()) Run(drag_.onEnd, this);
    drag_.flags = 0;
}

void Sprite::SetDragProxy(Layer* layer, Sprite* proxy) {
    drag_.proxyLayer = WeakHandle<Layer>(proxy ? layer : nullptr);
    drag_.proxy = WeakHandle<Sprite>(proxy);
}

bool Sprite::IsDraggable() const { return drag_.flags != 0 || drag_.proxy.Get() != nullptr; }

void Sprite::OnPress(Layer* layer) {
    ++pressCount_;
    if (pressCount_ == 1 && IsEnabled() && IsDraggable()) {
        if (Sprite* proxy = drag_.proxy.Get()) {
            if (layer) {
                IntPoint grab{int32_t(GetPosition().x + float(pressOffset_.x)),
                              int32_t(GetPosition().y + float(pressOffset_.y))};
                grab = ConvertBetweenLayers(grab, layer, drag_.proxyLayer.Get());
                proxy->BeginProxyDrag(grab);
            }
        } else {
            OnStateChanged();
            if (drag_.flags & kDragKeepOffset) drag_.rotationOffset = GetAngle() - AngleInt(pressOffset_);
            Run(drag_.onStart, this);
        }
    }
    if (pressCount_ == 1) OnStateChanged();
}

void Sprite::BeginProxyDrag(IntPoint point) {
    pressOffset_ = IntPoint{};
    DragTo(nullptr, point);
    ++pressCount_;
    OnStateChanged();
}

void Sprite::EndProxyDrag() {
    if (pressCount_ > 0) --pressCount_;
    OnStateChanged();
}

void Sprite::DragTo(Layer* layer, IntPoint point) {
    if (Sprite* proxy = drag_.proxy.Get()) {
        Layer* proxyLayer = drag_.proxyLayer.Get();
        proxy->DragTo(proxyLayer, ConvertBetweenLayers(point, layer, proxyLayer));
        return;
    }
    const FloatPoint position = GetPosition();
    if (drag_.flags & kDragMove) {
        SetPosition(FloatPoint(float(point.x - pressOffset_.x), float(point.y - pressOffset_.y)));
    } else {
        const IntPoint d{int32_t(float(point.x) - position.x), int32_t(float(point.y) - position.y)};
        if (drag_.flags & kDragRotate) SetAngle(AnglePositive(d) + drag_.rotationOffset);
        // A sprite without width has no scale to drag: it keeps its own.
        IntRect bounds;
        GetLocalBounds(bounds);
        const int32_t w = bounds.right - bounds.left;
        if ((drag_.flags & kDragScale) && w != 0) {
            const float length = std::sqrt(float(d.x) * float(d.x) + float(d.y) * float(d.y));
            SetScale(length / (float(w) * 0.5f));
        }
    }
    ApplyDragLimits();
    Run(drag_.onMove, this);
}

void Sprite::ApplyDragLimits() {
    const DragLimits& l = drag_.limits;
    if (drag_.flags & kDragMove) {
        FloatPoint p = GetPosition();
        p.x = std::min(std::max(p.x, float(l.bounds.left)), float(l.bounds.right));
        p.y = std::min(std::max(p.y, float(l.bounds.top)), float(l.bounds.bottom));
        SetPosition(p);
        return;
    }
    if ((drag_.flags & kDragRotate) && l.rotationLimit > 0.0f)
        SetAngle(ClampAngle(GetAngle(), l.rotationCentre, l.rotationLimit));
    if (drag_.flags & kDragScale) SetScale(std::max(std::min(GetScale(), l.maximumScale), l.minimumScale));
}

void Sprite::SetDragBounds(const IntRect& bounds) {
    drag_.limits.bounds = bounds;
    ApplyDragLimits();
}

void Sprite::OnRelease() {
    // A release without its press (the press landed before a reset) changes nothing.
    if (pressCount_ == 0) return;
    --pressCount_;
    if (pressCount_ == 0 && IsEnabled() && IsDraggable()) {
        if (Sprite* proxy = drag_.proxy.Get()) {
            proxy->EndProxyDrag();
        } else {
            Run(drag_.onEnd, this);
            OnStateChanged();
        }
    }
    if (pressCount_ == 0) OnStateChanged();
}

}  // namespace orvel
