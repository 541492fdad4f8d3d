#pragma once
// The motion and layout filters: scale by screen position, stay inside the
// projection, cancel the scale across the aspect, snap to the nearest of a set
// of angles, follow a sprite or a pointer, and turn the particle field's
// horizontal force into a flipbook page.

#include <cstdint>
#include <vector>

#include "framework/behaviours/filter.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class Pointer;

namespace filters {

// Pre-draw: the scale interpolated across the projection, within [min, max].
class PositionalScale : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;

private:
    float left_ = 1.0f;
    float right_ = 1.0f;
    float bottom_ = 1.0f;
    float top_ = 1.0f;
    float max_ = 1.0f;
    float min_ = 1.0f;
};

// Pre-draw: pushes the sprite's bounds back inside the projection by whole
// units; a sprite wider (higher) than it is held at the left (top) edge.
class InLayer : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;
};

// Pre-draw: the aspect becomes 1 / scale in size, keeping its own sign.
class FixedWidth : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;
};

// Pre-draw: the angle snaps to the nearest member of the set (0 for an empty set).
class SnapToAngle : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void PreDraw(Sprite* sprite, const AttachedObject* object) override;

private:
    // Ascending, no duplicates.
    std::vector<float> angles_;
};

// Update: moves the sprite to (or turns it toward) the followed sprite or
// pointer, clamped into a bounds sprite and held on either axis if asked;
// over a grid's board it snaps to the nearest space it may move to.
class FollowSprite : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void Update(Sprite* sprite, const AttachedObject* object) override;

private:
    SpriteTarget target_;
    WeakHandle<Pointer> pointer_;
    SpriteTarget bounds_;
    bool clampX_ = false;
    bool clampY_ = false;
    bool angleOnly_ = false;
    // The board whose grid the sprite snaps to, its list and the space last snapped to.
    SpriteTarget grid_;
    SharedPtr<ActionList> snapActions_;
    WeakHandle<Sprite> lastSnapped_;
};

// Update, once per frame: the flipbook plays toward the page the field's
// horizontal force at the sprite gives (the middle page for none).
class DynamicPage : public Filter {
public:
    static Filter* Create(const Context& context, const XmlNode* element);
    void Update(Sprite* sprite, const AttachedObject* object) override;

private:
    bool followField_ = true;
    WeakHandle<Layer> fieldLayer_;
    float maxForce_ = 1.0f;
    float noise_ = 0.0f;
    bool acted_ = false;
    uint32_t lastFrame_ = 0;
};

}  // namespace filters
}  // namespace orvel
