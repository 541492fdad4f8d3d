#pragma once
// The sprite base: a Tracked object (a WeakHandle to it reads null once it is
// gone) owned by one layer, with its name, visibility, edit points, colour,
// transform, attributes, attached objects and the per-tick hooks the layer
// calls, the draw pipeline every kind goes through and the hit test. Its
// destructor fires EventDestroyingSprite, then detaches what is still attached.
// The sprite kinds derive from it and register a factory by element name.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "engine/foundation/tstring.h"
#include "framework/core/elementsource.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/scene/drag.h"
#include "framework/scene/glow.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionList;
class ActionSet;
class AttachedObject;
class Clock;
class Layer;
class Pointer;
class SpriteSet;
class XmlNode;
struct Context;
struct PointerEvent;
struct SavedSpriteState;
namespace sprites {
class Flipbook;
}
namespace screenitems {
class RadioGroup;
}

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

// Reads a render mode word: "normal" 0, "additive" 1, "no_blend" 2, any other
// non-empty word 3; empty gives the fallback.
int32_t ParseRenderMode(std::string_view word, int32_t fallback);

class Sprite : public Tracked {
public:
    // Out of line: the members include links to kinds declared elsewhere.
    Sprite();
    // Reads the attributes every kind shares (colour, click mode, mask filter,
    // hide, angle, render mode, scale, aspect); a null element keeps the defaults.
    Sprite(Layer* layer, XmlNode* element, Clock* clock);
    // Fires EventDestroyingSprite with this sprite (the kinds' state is gone by
    // then), then runs the detach callback of everything still attached.
    ~Sprite() override;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    Layer* GetLayer() const { return layer_; }
    void SetLayer(Layer* layer) { layer_ = layer; }
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool IsVisible() const { return visible_; }
    // Hiding also clears the drawn transform: a hidden sprite is not hit.
    virtual void SetVisible(bool visible);
    bool IsEnabled() const { return enabled_; }
    // A change runs OnStateChanged, then the pointers pressing the sprite
    // re-install its listeners.
    virtual void SetEnabled(bool enabled);
    FloatPoint GetPosition() const { return position_; }
    // Position, angle, scale and aspect keep their value when the new one is not
    // finite (data or a filter computed it): the sprite's first such value logs
    // one "Warning:" line naming it.
    void SetPosition(FloatPoint position);
    Clock* GetClock() const { return clock_; }
    void SetClock(Clock* clock) { clock_ = clock; }
    const std::vector<IntPoint>& GetEditPoints() const { return editPoints_; }
    void AddEditPoint(IntPoint point) { editPoints_.push_back(point); }

    // True while the sprite's resources still load (the layer waits for all).
    virtual bool LoadStep() { return false; }
    // The kind's type id (its registration's answer); 0 for kinds not registered.
    virtual int32_t GetTypeId() const { return 0; }
    // A copy bound to the clock; null for kinds that cannot be copied.
    virtual Sprite* Clone(Clock* clock) const { return nullptr; }
    // Fills the draw data: 0 nothing (no transform either), 1 a transform but
    // nothing to render, 2 render the draw data. The offset places the image
    // centre in the sprite's own rotated and scaled frame.
    virtual int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) { return 0; }
    // Recomputes the bounds and masks of the kind.
    virtual void RebuildHitShape() {}
    // Builds the hit shape once every sprite of the layer has loaded, then filters its masks.
    virtual void RebuildHitShapeFiltered();
    // Runs after the enabled, selected, hover or press state changed.
    virtual void OnStateChanged() {}
    // The kind's per-tick step.
    virtual void OnUpdate() {}
    virtual void SetSourceRect(const IntRect& rect) {}
    virtual void GetWorldBounds(IntRect& out) const;
    virtual void GetLocalBounds(IntRect& out) const { out = localBounds_; }
    // The attached objects' update callbacks (over a copy of the list), then OnUpdate.
    virtual void Update();
    // The draw pipeline: attached callbacks around PrepareDraw and the renderer.
    virtual void Draw();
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
    void SetAngle(float angle);
    // Brings the angle into [0, 2 pi).
    void WrapAngle();

    // The transform of the last draw: position, up vector (its length the
    // scale) and aspect. A zero up vector or aspect means not drawn.
    void SetDrawnTransform(FloatPoint position, FloatPoint up, float aspect);
    // Not drawn: no hit until the next draw.
    void ClearDrawnTransform();
    // Local points are unscaled image pixels from the sprite position, y down.
    bool LocalToLayer(FloatPoint& p) const;
    bool LayerToLocal(FloatPoint& p) const;

    // Frees the old masks, stores the bounds and the mask rectangle (grown by
    // the expand count under the grow filter) and allocates `count` zeroed
    // masks; an empty or inverted rectangle allocates none.
    void SetMaskGeometry(const IntRect& localBounds, const IntRect& maskRect, int32_t count);
    size_t GetMaskCount() const { return masks_.size(); }
    const IntRect& GetMaskRect() const { return maskRect_; }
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

    // Renders the opaque pixels of the image's source rectangle into one mask,
    // the image centre at its offset; only pixels inside the mask are written.
    // An image without a hit-mask companion leaves the mask clear ("Warning: no
    // hit mask for %s", once per image).
    void RenderImageMask(const SpriteImage& image, size_t mask);

    // Color, transform and render mode.
    uint32_t GetColor() const { return color_; }
    void SetColor(uint32_t argb) { color_ = argb; }
    float GetScale() const { return scale_; }
    void SetScale(float scale);
    float GetAspect() const { return aspect_; }
    void SetAspect(float aspect);
    float GetXmlScale() const { return xmlScale_; }
    float GetXmlAspect() const { return xmlAspect_; }
    int32_t GetRenderMode() const { return renderMode_; }
    void SetRenderMode(int32_t mode) { renderMode_ = mode; }
    // The glow drawn behind the sprite when its colour's alpha is not 0.
    void SetGlow(uint32_t argb, float strength) { glow_.Set(argb, strength); }
    uint32_t GetGlowColor() const { return glow_.GetColor(); }
    float GetGlowStrength() const { return glow_.GetStrength(); }
    void SetGlowCoversSprite(bool covers) { glow_.SetCoversSprite(covers); }
    const SpriteGlow& GetGlow() const { return glow_; }
    // The glow pass of a draw; offset is the image centre's from the position.
    void DrawGlow(const SpriteDrawData& d, FloatPoint offset) { glow_.Draw(*this, d, offset); }
    FloatPoint GetDrawnPosition() const { return drawnPosition_; }
    float GetDrawnAspect() const { return drawnAspect_; }

    // Selection, hover and press; each change of state runs OnStateChanged.
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);
    bool IsHovered() const { return hoverCount_ != 0; }
    int32_t GetHoverCount() const { return hoverCount_; }
    void HoverBegin();
    void HoverEnd();
    int32_t GetPressCount() const { return pressCount_; }
    bool IsPressed() const { return pressCount_ != 0; }

    // ---- dragging ----
    // Press and release count the presses and start and end the drag of an
    // enabled, draggable sprite.
    void OnPress(Layer* layer);
    void OnRelease();
    void SetDraggable(int32_t flags, const DragLimits& limits, DragCallback onMove, DragCallback onStart,
                      DragCallback onEnd);
    void ClearDraggable();
    void SetDragProxy(Layer* layer, Sprite* proxy);
    const DragSettings& GetDragSettings() const { return drag_; }
    bool IsDraggable() const;
    bool IsBeingDragged() const { return IsDraggable() && pressCount_ != 0; }
    void DragTo(Layer* layer, IntPoint point);
    void BeginProxyDrag(IntPoint point);
    void EndProxyDrag();
    void ApplyDragLimits();
    // New bounds for a position drag; the sprite is clamped into them at once.
    void SetDragBounds(const IntRect& bounds);

    // Named float attributes: reading a missing one creates it at 0; setting
    // one posts EventSpriteAttributeUpdated.
    float GetAttribute(const std::string& name);
    void SetAttribute(const std::string& name, float value);

    // The turn queue of the sprite actions and character commands: tickets are
    // handed out in order and a ticket runs once the serving number reaches it.
    // Counters wrap; compare them with TurnBefore.
    uint32_t TakeTicket() { return ++nextTicket_; }
    uint32_t GetActionSerial() const { return serving_; }
    void BumpActionSerial() { ++serving_; }
    uint32_t GetForceMark() const { return forceMark_; }
    // A forced ticket takes the turn now; older tickets drop at their next call.
    void ForceTurn(uint32_t ticket) { serving_ = forceMark_ = ticket; }
    // Moves the serving number past the ticket unless it is already past it.
    void PassTurnsThrough(uint32_t ticket) {
        if (!TurnBefore(ticket, serving_)) serving_ = ticket + 1;
    }
    uint32_t GetLastTicket() const { return nextTicket_; }
    // Whether ticket a comes before ticket b, across the wrap.
    static bool TurnBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

    // Where pointer-triggered entries run instead of this layer and sprite.
    void SetHitTestRedirect(Layer* layer, Sprite* sprite);
    Layer* GetHitTestRedirectLayer() const { return redirectLayer_.Get(); }
    Sprite* GetHitTestRedirectSprite() const { return redirectSprite_.Get(); }
    // Links set by screen items (the action group; the popup menu whose hover
    // the sprite belongs to); each reads null once its sprite is gone.
    void SetActionGroup(Sprite* sprite) { actionGroup_ = sprite; }
    Sprite* GetActionGroup() const { return actionGroup_.Get(); }
    void SetPopupMenu(Sprite* sprite) { popupMenu_ = sprite; }
    Sprite* GetPopupMenu() const { return popupMenu_.Get(); }
    // The radio group the sprite is a button of; null once the group is gone.
    // Set only by the group, whose file defines it.
    void SetRadioGroup(screenitems::RadioGroup* group);
    screenitems::RadioGroup* GetRadioGroup() const { return radioGroup_.Get(); }

    // The mouse-event entries of this sprite. Setting it re-installs the
    // listeners of the pointers pressing the sprite.
    void SetActionSet(SharedPtr<ActionSet> set);
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }
    // ActionSet::Trigger of the sprite's set (whether an entry took the event); false without one.
    bool FireEvent(std::string_view cursorMode, const PointerEvent* event, const Context* context, uint32_t elapsed,
                   uint32_t count);
    // The entry of that name becomes a live listener in the pointer's sprite
    // table; false without an action set, a pointer or the entry. This and the
    // next are defined in pointer.cpp, with the tables they fill.
    bool TriggerGesture(std::string_view name, Layer* layer, Pointer* pointer);
    // The unnamed gesture entries into the pointer's sprite table, for the
    // hit-test redirect when set; false without an action set.
    bool TriggerPointerEntries(Layer* layer, Pointer* pointer);

    // Attached objects, in attach order.
    void Attach(AttachedObject* object);
    size_t GetAttachedObjectCount() const { return attached_.size(); }
    AttachedObject* GetAttachedObject(size_t index) const { return attached_[index]; }
    AttachedObject* FindAttachedObject(std::string_view name) const;
    bool RenameAttachedObject(std::string_view oldName, const std::string& newName);
    // Each takes the first match out of the list, then runs its detach callback.
    bool Detach(AttachedObject* object);
    bool DetachByData(const Sprite* sprite);
    bool DetachByName(std::string_view name);
    // Creators: each makes the record, sets its callbacks and attaches it. The
    // sprite-set link's is defined in spriteset.cpp, with the set.
    AttachedObject* BindSprite(Layer* layer, Sprite* sprite, const std::string& name);
    AttachedObject* BindSpriteSet(SpriteSet* set, Layer* layer, const std::string& name);
    AttachedObject* BindLayer(Layer* layer, const std::string& name);
    AttachedObject* BindActionList(const SharedPtr<ActionList>& list, const std::string& name);
    // Clones the source into the layer right after this sprite, at the
    // source's position; with follow it moves to this sprite at every update.
    AttachedObject* AttachLayerCopy(const Sprite* source, Layer* layer, const std::string& name, bool follow);
    // This sprite owns the child from now on; drawn inside this sprite's draw
    // (drawAfter) or on its own after it.
    AttachedObject* AttachChildSprite(Sprite* child, const std::string& name, bool drawAfter);
    AttachedObject* AttachSpriteCopy(const Sprite* source, const std::string& name, bool drawAfter);
    // This sprite owns the flipbook from now on; at every update it jumps to
    // the page of this sprite's attribute within [minimum, maximum], follows
    // this sprite and is drawn after it. Defined in flipbook.cpp, with the bar.
    AttachedObject* AttachAttributeBar(sprites::Flipbook* flipbook, const std::string& attribute, float minimum,
                                       float maximum, const std::string& name);
    // The layer bound under that name (a layer link), or null.
    Layer* FindBoundLayer(std::string_view name) const;
    SpriteSet* FindBoundSpriteSet(std::string_view name, Layer** outLayer) const;
    // Draws the child inside this sprite's draw data (the draw-after path).
    void DrawInside(const SpriteDrawData& host);

    // The sprite_state record: the base keeps "visible", "enabled", "angle",
    // "loc_x" and "loc_y"; kinds add their own keys around the base's.
    virtual void SaveState(SavedSpriteState& record) const;
    // True when the sprite took the state.
    virtual bool RestoreState(const SavedSpriteState& record);

protected:
    // The copy constructor of Clone: render and click settings, XML scale and
    // aspect, attributes, bounds and masks; the rest as for a new sprite.
    Sprite(const Sprite& source, Clock* clock);
    void SetLocalBounds(const IntRect& bounds) { localBounds_ = bounds; }
    void SetXmlScale(float scale) { xmlScale_ = scale; }

private:
    // Draw and DrawInside: with no host the sprite's own place, turn, scale
    // and aspect; with one the host's placement in the sprite's own colour.
    void DrawPlaced(const SpriteDrawData* host);
    bool IsAttached(const AttachedObject* object) const;
    // Calls f(object) for each object attached when the walk starts and still
    // attached when its turn comes: a callback may detach (and destroy) any of
    // them. Stops, answering true, at the first f that answers true. The copy
    // of the list stays on the stack for a sprite's usual few objects: the hover
    // test walks every sprite under the pointer on every move.
    template <typename F>
    bool ForEachAttached(F f) {
        const boost::container::small_vector<AttachedObject*, 8> walk(attached_.begin(), attached_.end());
        for (AttachedObject* object : walk) {
            if (IsAttached(object) && f(object)) return true;
        }
        return false;
    }
    // Takes the object out of the list and runs its detach callback.
    void DetachAt(size_t index);
    // Whether the values are finite; the first time they are not, one warning.
    bool AcceptsFinite(const char* what, float a, float b = 0.0f);

    // Who it is and where it lives.
    Layer* layer_ = nullptr;
    std::string name_;
    Clock* clock_ = nullptr;
    // Where and how it is drawn.
    FloatPoint position_;
    float angle_ = 0.0f;
    float scale_ = 1.0f;
    float aspect_ = 1.0f;
    float xmlScale_ = 1.0f;
    float xmlAspect_ = 1.0f;
    bool warnedNotFinite_ = false;
    uint32_t color_ = 0xFFFFFFFFu;
    int32_t renderMode_ = kRenderNormal;
    SpriteGlow glow_;
    // The transform of the last draw.
    FloatPoint drawnPosition_;
    FloatPoint drawnUp_{0.0f, 0.0f};
    float drawnAspect_ = 0.0f;
    // Its state.
    bool visible_ = true;
    bool enabled_ = true;
    bool selected_ = false;
    int32_t hoverCount_ = 0;
    int32_t pressCount_ = 0;
    // The hit test.
    int32_t clickMode_ = kClickOnion;
    int32_t clickMaskFilter_ = kFilterNone;
    std::string cursorModeFilter_;
    IntRect localBounds_;
    IntRect maskRect_;
    std::vector<std::vector<uint8_t>> masks_;
    int32_t currentMask_ = -1;
    Sprite* hitDelegate_ = this;
    IntPoint pressOffset_;
    // Behaviours, actions and the turn queue of the timed actions.
    std::vector<AttachedObject*> attached_;
    SharedPtr<ActionSet> actionSet_;
    uint32_t nextTicket_ = 0;
    uint32_t serving_ = 1;
    uint32_t forceMark_ = 0;
    std::map<std::string, float, std::less<>> attributes_;
    std::vector<IntPoint> editPoints_;
    // Links set by actions and screen items.
    WeakHandle<Layer> redirectLayer_;
    WeakHandle<Sprite> redirectSprite_;
    WeakHandle<Sprite> actionGroup_;
    WeakHandle<Sprite> popupMenu_;
    WeakHandle<screenitems::RadioGroup> radioGroup_;
    DragSettings drag_;
};

// Builds a sprite of one kind from its layer-file element; null when the
// element does not describe one.
using SpriteFactory = std::function<Sprite*(Layer* layer, XmlNode* element, const std::string& name)>;
// Registers (or replaces) the factory of an element name; the kind's type id:
// the next value of a counter that starts at 300 (a second registration of a
// name continues it).
int32_t RegisterSpriteFactory(std::string_view element, SpriteFactory factory, const char* file = __builtin_FILE());
// The type id registered with the element name; 0 when none was.
int32_t GetSpriteKindId(std::string_view element);
// The registered element names, in name order, each with the file that registered it.
std::vector<std::pair<std::string, std::string>> GetSpriteKindSources();
// Null, and nothing logged, for an element name no kind has registered.
Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name);

}  // namespace orvel
