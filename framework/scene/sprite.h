#pragma once
// The sprite base: a Tracked object (a WeakHandle to it reads null once it is
// gone) owned by one layer, with its name, visibility, edit points and the
// per-tick hooks the layer calls. Its destructor fires EventDestroyingSprite.
// The sprite kinds derive from it and register a factory by element name.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/actions/standin_actions.h"
#include "framework/core/tracked.h"
#include "framework/scene/drag.h"
#include "framework/scene/spritedrawdata.h"

namespace orvel {

class Layer;
class Pointer;
class XmlNode;

// Click modes: what a hit test reads.
enum : int32_t {
    kClickBounds = 1,
    kClickFirst = 2,
    kClickFirstLast = 3,
    kClickLast = 4,
    kClickNone = 5,
    kClickOnion = 6,
    kClickPixel = 7,
    kClickUpDown = 8,
};
// Click-mask filters applied after the masks are rebuilt.
enum : int32_t { kFilterOff = 0, kFilterNone = 1, kFilterSmooth = 2, kFilterGrow = 3 };

// Case-sensitive; empty and unknown words give onion.
int32_t ParseClickMode(std::string_view word);
// Empty gives none (1); "1" and "smooth" smooth; "grow" grow; other words off (0).
int32_t ParseClickMaskFilter(std::string_view word);
// The filters' shared parameters (the configuration's `filters` element).
void SetClickMaskFilterParameters(uint32_t smoothRange, uint32_t expandCount);

class Sprite : public Tracked {
public:
    Sprite() = default;
    // Fires EventDestroyingSprite with this sprite (the kinds' state is gone by then).
    ~Sprite() override;

    Layer* GetLayer() const { return layer_; }
    void SetLayer(Layer* layer) { layer_ = layer; }
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool IsVisible() const { return visible_; }
    virtual void SetVisible(bool visible) { visible_ = visible; }
    bool IsEnabled() const { return enabled_; }
    // A change: OnStateChanged, then the pointers pressing it re-install its listeners.
    virtual void SetEnabled(bool enabled);
    FloatPoint GetPosition() const { return position_; }
    void SetPosition(FloatPoint position) { position_ = position; }
    const std::vector<IntPoint>& GetEditPoints() const { return editPoints_; }
    void AddEditPoint(IntPoint point) { editPoints_.push_back(point); }

    // True while the sprite's resources still load (the layer waits for all).
    virtual bool LoadStep() { return false; }
    // Builds the hit shape once every sprite of the layer has loaded.
    virtual void RebuildHitShapeFiltered() {}
    virtual void Update() {}
    virtual void Draw() {}
    // Whether the point (layer units) hits this sprite; sets outSprite on a hit.
    virtual bool FindHit(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite);
    IntPoint GetPressOffset() const { return pressOffset_; }
    // Drops a movement in progress (the layer was hidden).
    virtual void ClearPendingMovement() {}

    int32_t GetClickMode() const { return clickMode_; }
    void SetClickMode(int32_t mode) { clickMode_ = mode; }
    int32_t GetClickMaskFilter() const { return clickMaskFilter_; }
    void SetClickMaskFilter(int32_t filter) { clickMaskFilter_ = filter; }
    void SetCursorModeFilter(std::string filter) { cursorModeFilter_ = std::move(filter); }
    float GetAngle() const { return angle_; }
    void SetAngle(float angle) { angle_ = angle; }
    // Brings the angle into [0, 2 pi).
    void WrapAngle();

    // The transform of the last draw: position, up vector (its length the
    // scale) and aspect. A zero up vector or aspect means not drawn.
    void SetDrawnTransform(FloatPoint position, FloatPoint up, float aspect);
    // Local points are unscaled image pixels from the sprite position, y down.
    bool LocalToLayer(FloatPoint& p) const;
    bool LayerToLocal(FloatPoint& p) const;

    // Frees the old masks, stores the bounds and the mask rectangle (grown by
    // the expand count under the grow filter) and allocates `count` zeroed
    // masks; an empty or inverted rectangle allocates none.
    void SetMaskGeometry(const IntRect& localBounds, const IntRect& maskRect, int32_t count);
    size_t GetMaskCount() const { return masks_.size(); }
    const IntRect& GetMaskRect() const { return maskRect_; }
    const IntRect& GetLocalBounds() const { return localBounds_; }
    int32_t GetCurrentMask() const { return currentMask_; }
    void SetCurrentMask(int32_t index) { currentMask_ = index; }
    void SetMaskBit(size_t mask, int32_t x, int32_t y, bool set);
    bool GetMaskBit(size_t mask, int32_t x, int32_t y) const;
    // Applies the click-mask filter to every mask.
    void FilterMasks();
    virtual bool HitTest(FloatPoint local, int32_t clickMode) const;
    bool HitTestLayerPoint(FloatPoint layerPoint, int32_t clickMode) const;
    // The sprite whose HitTest answers for this one; null is never hit.
    void SetHitDelegate(Sprite* sprite) { hitDelegate_ = sprite; }

    // Keyboard focus: string sprites take text input; other kinds ignore it.
    virtual void BeginTextInput(bool flag) {}
    virtual void EndTextInput() {}
    virtual void OnChar(char16_t character) {}

    // A copy bound to the default clock for the cursors; null for kinds that cannot be copied.
    virtual Sprite* Clone() const { return nullptr; }
    uint32_t GetGlowColor() const { return glowColor_; }
    float GetGlowStrength() const { return glowStrength_; }
    void SetGlow(uint32_t colour, float strength) {
        glowColor_ = colour;
        glowStrength_ = strength;
    }
    float GetScale() const { return scale_; }
    void SetScale(float scale) { scale_ = scale; }

    // ---- pointer state and events (pointer.cpp) ----
    int32_t GetHoverCount() const { return hoverCount_; }
    int32_t GetPressCount() const { return pressCount_; }
    bool IsHovered() const { return hoverCount_ != 0; }
    bool IsPressed() const { return pressCount_ != 0; }
    void HoverBegin();
    void HoverEnd();
    // Whenever the enabled flag, the hover count (0 <-> 1) or the press count changes.
    virtual void OnStateChanged() {}
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }
    // Then the pointers pressing it re-install its listeners.
    void SetActionSet(SharedPtr<ActionSet> set);
    // The event to the action set; whether an entry took it.
    bool FireEvent(std::string_view cursorMode, const PointerEvent& event, const Context& context, uint32_t elapsed,
                   uint32_t count);
    // The unnamed gesture entries into the pointer's sprite table, for the
    // hit-test redirect when set; false without an action set.
    bool TriggerPointerEntries(Layer* layer, Pointer* pointer);
    void SetHitTestRedirect(Layer* layer, Sprite* sprite) {
        redirectLayer_ = layer;
        redirectSprite_ = sprite;
    }
    Sprite* GetHoverGroup() const { return hoverGroup_; }
    void SetHoverGroup(Sprite* group) { hoverGroup_ = group; }
    Sprite* GetActionGroup() const { return actionGroup_; }
    void SetActionGroup(Sprite* group) { actionGroup_ = group; }

    // ---- dragging (drag.cpp) ----
    void SetDraggable(int32_t flags, const DragLimits& limits, DragCallback onMove, DragCallback onStart,
                      DragCallback onEnd);
    void ClearDraggable();
    void SetDragProxy(Layer* layer, Sprite* proxy);
    const DragSettings& GetDragSettings() const { return drag_; }
    bool IsDraggable() const;
    bool IsBeingDragged() const { return IsDraggable() && pressCount_ != 0; }
    void OnPress(Layer* layer);
    void OnRelease();
    void DragTo(Layer* layer, IntPoint point);
    void BeginProxyDrag(IntPoint point);
    void EndProxyDrag();
    void ApplyDragLimits();

private:
    Layer* layer_ = nullptr;
    std::string name_;
    FloatPoint position_;
    std::vector<IntPoint> editPoints_;
    bool visible_ = true;
    bool enabled_ = true;
    int32_t clickMode_ = kClickOnion;
    int32_t clickMaskFilter_ = kFilterNone;
    std::string cursorModeFilter_;
    float angle_ = 0.0f;
    FloatPoint drawnPosition_;
    FloatPoint drawnUp_{0.0f, 0.0f};
    float drawnAspect_ = 0.0f;
    IntRect localBounds_;
    IntRect maskRect_;
    std::vector<std::vector<uint8_t>> masks_;
    int32_t currentMask_ = -1;
    Sprite* hitDelegate_ = this;
    IntPoint pressOffset_;
    uint32_t glowColor_ = 0;
    float glowStrength_ = 0.0f;
    float scale_ = 1.0f;
    int32_t hoverCount_ = 0;
    int32_t pressCount_ = 0;
    SharedPtr<ActionSet> actionSet_;
    Layer* redirectLayer_ = nullptr;
    Sprite* redirectSprite_ = nullptr;
    Sprite* hoverGroup_ = nullptr;
    Sprite* actionGroup_ = nullptr;
    DragSettings drag_;
};

// Builds a sprite of one kind from its layer-file element; null when the
// element does not describe one.
using SpriteFactory = std::function<Sprite*(Layer* layer, XmlNode* element, const std::string& name)>;
// Registers (or replaces) the factory of an element name.
void RegisterSpriteKind(const std::string& element, SpriteFactory factory);
// Null, with a log line, for an element name no kind has registered.
Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name);

}  // namespace orvel
