// The motion and layout filters.
#include "framework/behaviours/motionfilters.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/particlefield.h"
#include "framework/core/clock.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/drag.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/gridcontrol.h"

namespace orvel::filters {

using CV50::DebugLog;
using CV50::FormatArgs;

// --- positional_scale ---

Filter* PositionalScale::Create(const Context&, const XmlNode* element) {
    auto* f = new PositionalScale;
    if (!element) return f;
    element->ReadFloat("left", f->left_, 1.0f);
    element->ReadFloat("right", f->right_, 1.0f);
    element->ReadFloat("top", f->top_, 1.0f);
    element->ReadFloat("bottom", f->bottom_, 1.0f);
    // The limits default to the smallest and largest edge factor, so the four edges must be read
    // first. With left and top 0.5, right 1 and bottom 2 the limits are 0.5 and 2, and the product
    // 0.25 in the top left corner is raised to 0.5.
    const float smallest = std::min({f->left_, f->right_, f->top_, f->bottom_});
    const float largest = std::max({f->left_, f->right_, f->top_, f->bottom_});
    element->ReadFloat("min", f->min_, smallest);
    element->ReadFloat("max", f->max_, largest);
    return f;
}

void PositionalScale::PreDraw(Sprite* sprite, const AttachedObject*) {
    float w = 0.0f, h = 0.0f;
    GetProjectionSize(&w, &h);
    // No projection to measure against: the scale stays.
    if (w == 0.0f || h == 0.0f) return;
    const FloatPoint p = sprite->GetPosition();
    const float tx = p.x / w;
    const float ty = p.y / h;
    // Linear between the two edge factors: with left 1, right 2 and x at a quarter of the width,
    // 0.75 * 1 + 0.25 * 2 = 1.25. The fraction is not clamped, so a sprite beyond an edge
    // extrapolates until the limits below stop it.
    const float sx = (1.0f - tx) * left_ + tx * right_;
    const float sy = (1.0f - ty) * top_ + ty * bottom_;
    float s = sx * sy;
    s = std::max(min_, s);
    // Applied last, so the upper limit wins if "min" is given larger than "max".
    s = std::min(max_, s);
    if (std::isfinite(s)) sprite->SetScale(s);
}

// --- in_layer ---

Filter* InLayer::Create(const Context&, const XmlNode*) { return new InLayer; }

namespace {

// How far the span [lo, hi] moves to lie inside [0, size]: a span larger than
// the size is held at 0 (else it would jump from edge to edge every draw).
float PushInside(int32_t lo, int32_t hi, float size) {
    if (float(hi - lo) > size) return float(-lo);
    if (lo < 0) return float(-lo);
    // Pushes back by the overhang: a span [780, 820] in a size of 800 gives -20.
    if (float(hi) >= size) return size - float(hi);
    return 0.0f;
}

}  // namespace

void InLayer::PreDraw(Sprite* sprite, const AttachedObject*) {
    IntRect r;
    sprite->GetLocalBounds(r);
    const float s = sprite->GetScale();
    const FloatPoint p = sprite->GetPosition();
    // Truncates toward zero twice, after scaling and after adding the position: edge -15 at scale
    // 0.5 gives -7, and at position 3.75 it lands on -3. The push is then 3 and the position
    // becomes 6.75, keeping its fraction.
    const auto edge = [s](int32_t e, float at) { return int32_t(float(int32_t(float(e) * s)) + at); };
    const int32_t left = edge(r.left, p.x), right = edge(r.right, p.x);
    const int32_t top = edge(r.top, p.y), bottom = edge(r.bottom, p.y);
    float w = 0.0f, h = 0.0f;
    GetProjectionSize(&w, &h);
    const float dx = PushInside(left, right, w);
    const float dy = PushInside(top, bottom, h);
    if (dx != 0.0f || dy != 0.0f) sprite->SetPosition(FloatPoint(p.x + dx, p.y + dy));
}

// --- fixed_width ---

Filter* FixedWidth::Create(const Context&, const XmlNode*) { return new FixedWidth; }

void FixedWidth::PreDraw(Sprite* sprite, const AttachedObject*) {
    const float s = sprite->GetScale();
    if (s == 0.0f) return;
    // The sign of the scale is dropped: scale -0.5 with aspect 1 gives aspect 2.
    const float inverse = std::fabs(1.0f / s);
    // The inverse of a tiny nonzero scale can overflow to infinity; the aspect then stays as it
    // was.
    if (!std::isfinite(inverse)) return;
    // The aspect keeps its sign (a mirrored sprite stays mirrored); 0 counts as positive.
    sprite->SetAspect(sprite->GetAspect() >= 0.0f ? inverse : -inverse);
}

// --- snap_to_angle ---

Filter* SnapToAngle::Create(const Context&, const XmlNode* element) {
    auto* f = new SnapToAngle;
    if (!element) return f;
    float a = 0.0f;
    if (element->ReadDegrees("angle", a, 0.0f)) f->angles_.push_back(a);
    // Each child adds an entry whatever its element name, since the result of the read is not
    // tested here, unlike for the attribute above.
    for (const XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        child->ReadDegrees("degrees", a, 0.0f);
        f->angles_.push_back(a);
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. PreDraw also
    // relies on the ascending order to settle ties.
    std::sort(f->angles_.begin(), f->angles_.end());
    f->angles_.erase(std::unique(f->angles_.begin(), f->angles_.end()), f->angles_.end());
    return f;
}

void SnapToAngle::PreDraw(Sprite* sprite, const AttachedObject*) {
    const float a = sprite->GetAngle();
    float best = 0.0f;
    float bestDistance = 0.0f;
    // Lets the first member in whatever its distance; the initial bestDistance of 0 could not be
    // beaten.
    bool found = false;
    for (float m : angles_) {
        const float d = std::fabs(AngleDifference(m, a));
        // A tie keeps the smaller member.
        if (!found || d < bestDistance) {
            best = m;
            bestDistance = d;
            found = true;
        }
    }
    sprite->SetAngle(best);
}

// --- follow_sprite ---

Filter* FollowSprite::Create(const Context& context, const XmlNode* element) {
    auto* f = new FollowSprite;
    if (!element) return f;
    f->target_.Resolve(element, "follow_sprite", context);
    f->pointer_ = ResolvePointerAttribute(element, "follow_pointer", context);
    f->bounds_.Resolve(element, "bounds", context);
    element->ReadBool("clamp_x", f->clampX_, false);
    element->ReadBool("clamp_y", f->clampY_, false);
    element->ReadBool("angle_only", f->angleOnly_, false);
    f->grid_.Resolve(element, "snap_to_grid", context);
    f->snapActions_ = ActionListRef(element->GetAttributeOr("snap_actions", ""), false).Resolve(context);
    return f;
}

// The goal is carried in display coordinates, because target, bounds, grid and sprite may sit in
// different layers. Bounds are applied there, then the goal is converted to the sprite's own layer
// for the held axes and the final position.
void FollowSprite::Update(Sprite* sprite, const AttachedObject*) {
    FloatPoint p;
    Layer* targetLayer = nullptr;
    // A live pointer takes precedence over a target sprite. With neither, the sprite keeps its
    // position and angle.
    if (Pointer* pointer = pointer_.Get()) {
        p = PointerPosition(*pointer);
    } else if (Sprite* target = target_.Get(&targetLayer)) {
        p = ToDisplayPoint(target->GetPosition(), targetLayer);
    } else {
        return;
    }
    Layer* current = CurrentLayer(sprite);
    if (angleOnly_) {
        const FloatPoint o = ToDisplayPoint(sprite->GetPosition(), current);
        // Angle 0 points toward smaller y and a quarter turn toward larger x: an offset of (0,
        // -10) gives 0, and (10, 0) gives pi / 2. Bounds, held axes and the grid play no part in
        // this mode.
        sprite->SetAngle(std::atan2(p.x - o.x, -(p.y - o.y)));
        return;
    }
    Layer* boundsLayer = nullptr;
    if (Sprite* bounds = bounds_.Get(&boundsLayer)) {
        IntRect world;
        bounds->GetWorldBounds(world);
        const FloatRect b = ToDisplayRect(world, boundsLayer);
        p.x = std::min(std::max(p.x, b.left), b.right);
        p.y = std::min(std::max(p.y, b.top), b.bottom);
    }
    p = FromDisplayPoint(p, current);
    // Done after the conversion, since GetPosition is compared in the sprite's own layer, and
    // after the bounds, so a held axis is not pulled into them. A grid snap below still replaces
    // both axes.
    if (clampX_) p.x = sprite->GetPosition().x;
    if (clampY_) p.y = sprite->GetPosition().y;
    Layer* gridLayer = nullptr;
    Sprite* grid = grid_.Get(&gridLayer);
    screenitems::GridControl* control = screenitems::GridControl::FromSprite(grid);
    if (control && grid->HitTestLayerPoint(FromDisplayPoint(ToDisplayPoint(p, current), gridLayer), 1)) {
        Layer* screen = nullptr;
        Sprite* space = control->NearestValidSpace(ToDisplayPoint(p, current), sprite, &screen);
        // The snap list runs once per change of space, not every frame.
        if (space != lastSnapped_.Get()) {
            // Stored before the list runs. It is not cleared when the sprite leaves the board, so
            // coming back to the same space does not run the list again.
            lastSnapped_ = space;
            if (snapActions_) ActionList::Run(snapActions_, Context(screen, space));
        }
        p = space->GetPosition();
    }
    sprite->SetPosition(p);
}

// --- dynamic_page ---

Filter* DynamicPage::Create(const Context& context, const XmlNode* element) {
    auto* f = new DynamicPage;
    const LayerRef field(element ? element->GetAttributeOr("field_layer", "") : "");
    // Resolved before the null check because followField_ defaults to true: a filter without an
    // element still follows a field.
    f->fieldLayer_ = field.Resolve(context);
    if (!element) return f;
    element->ReadBool("follow_field", f->followField_, true);
    element->ReadFloat("max_force", f->maxForce_, 1.0f);
    element->ReadFloat("noise", f->noise_, 0.0f);
    return f;
}

void DynamicPage::Update(Sprite* sprite, const AttachedObject*) {
    if (!followField_) return;
    // The field reads (0, 0) in the later ticks of a frame: act in the first only.
    const uint32_t now = GetFrameTime();
    // acted_ tells a first frame at time 0 from the initial lastFrame_, which is also 0.
    if (acted_ && now == lastFrame_) return;
    // Marked before the checks below, so a frame that fails one of them is not tried again in its
    // later ticks.
    acted_ = true;
    lastFrame_ = now;
    Layer* fieldLayer = fieldLayer_.Get();
    ParticleField* field = fieldLayer ? fieldLayer->GetParticleField() : nullptr;
    if (!field) return;
    int32_t w = 0, h = 0;
    fieldLayer->GetSize(w, h);
    if (w <= 0 || h <= 0 || maxForce_ == 0.0f || !std::isfinite(maxForce_)) return;
    auto* flipbook = dynamic_cast<sprites::Flipbook*>(sprite);
    const uint32_t n = flipbook ? flipbook->GetPageCount() : 0;
    // From here n is at least 1, so n - 1 below cannot wrap.
    if (n == 0) return;
    FloatPoint p = sprite->GetPosition();
    if (Layer* current = CurrentLayer(sprite)) {
        const FloatPoint k = ScaleBetweenLayers(*current, *fieldLayer);
        p = FloatPoint(p.x * k.x, p.y * k.y);
    }
    // The sample is a force times the frame's seconds: scaled to a frame of
    // 1/60 s, the engine's pace, a page means the same wind at any frame rate.
    // A frame of no time (a paused clock) has nothing to say: the page stays.
    const uint32_t frameMs = field->GetFrameTime();
    if (frameMs == 0) return;
    const FloatPoint sample = field->Sample(p.x / float(w), p.y / float(h));
    // A sample of 12 over a 20 ms frame becomes 12 * 16.67 / 20 = 10.
    const float toSixtieth = 1000.0f / 60.0f / float(frameMs);
    const FloatPoint force(sample.x * toSixtieth, sample.y * toSixtieth);
    const int64_t half = n / 2;
    // Maps a random 0 to -noise_, 0.5 to 0 and 1 to +noise_. It is added after the frame scaling,
    // so the frame's length does not change its size.
    const float jitter = DefaultRandomStream()->NextFloat() * noise_ * 2.0f - noise_;
    const double k = double(force.x + jitter) / double(maxForce_);
    // With 10 pages and max_force 2, a force of 1 gives 5 + 5 * 0.5 = 7.5, so page 7; -2 gives
    // page 0, and 2 gives 10, which is cut to 9 below.
    const double page = std::trunc(double(half) + double(half) * k);
    // NaN fails both comparisons below and would select page 0; returning keeps the current page.
    if (std::isnan(page)) return;
    uint32_t target = 0;
    // The range is tested as a double, because converting a negative or too large value to
    // uint32_t is undefined.
    if (page >= double(n)) {
        target = n - 1;
    } else if (page > 0.0) {
        target = uint32_t(page);
    }
    flipbook->PlayToPage(target, &EaseLinear, false, kPagePingpong);
}

}  // namespace orvel::filters
