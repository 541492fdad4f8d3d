#pragma once
// Pointers turn the mouse input of the framework window into scene events:
// each keeps a cursor, hit-tests the sprite under the mouse, tells sprites
// when the mouse comes over, leaves, presses and releases them, drags
// draggable sprites, feeds its gesture recognisers and runs the lists that
// action sets bind to mouse events and gestures. Recognised gestures are
// counted in trigger tables: the press target's, the press layer's, the
// pointer's own set's, and one global table. Positions are game pixels (the
// window position less the letterbox origin). Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/actions/pointerevent.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/scene/cursor.h"
#include "framework/core/spritedrawdata.h"
#include "framework/scene/triggertable.h"

namespace orvel {

class ActionSet;
class Layer;
class Recognizer;
class Sprite;
struct EventDestroyingLayerArgListType;
struct EventDestroyingSpriteArgListType;
struct EventLayerTransitionArgListType;

// Input names: ids from 1 in registration order; a name registered again gets
// a new id. The pointer builds one per-input recogniser for each id up to the
// number of entries.
uint32_t RegisterInputName(const char* name);
uint32_t FindInputId(std::string_view name);
const std::map<std::string, uint32_t, std::less<>>& InputNameIds();

// One gesture recogniser, owned and fed by its pointer. The recognisers are
// behaviours, a layer above the pointer: the pointer reaches them through this
// base, which each of them (ClickHold, Sequence, the stroke readers) implements: accepted moves and the
// press and releases (motion position, input id), a step per framework tick,
// resets, and every gesture the pointer delivers (OnGesture). It reports
// through Pointer::DeliverInputEvent and Pointer::DeliverGesture.
class Recognizer {
public:
    explicit Recognizer(Pointer* pointer) : pointer_(pointer) {}
    virtual ~Recognizer() = default;
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    virtual void OnMove(IntPoint point) = 0;
    virtual void OnButtonDown(IntPoint point, uint32_t input) = 0;
    virtual void OnButtonUp(IntPoint point, uint32_t input) = 0;
    virtual void Update() = 0;
    virtual void Reset() = 0;
    virtual void OnGesture(const PointerEvent& event) = 0;

protected:
    // Delivers one occurrence with the size of the pointer's recent-motion box.
    void DeliverWithMotionSize(int32_t id, int32_t input);

    Pointer* pointer_;
};

struct FloatRect {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

class Pointer : public Tracked {
public:
    // Without recognisers the pointer hovers, presses and drags but recognises
    // no gestures (the hover benchmark).
    explicit Pointer(bool withRecognizers = true);
    ~Pointer() override;
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    bool IsActive() const { return active_; }
    const std::string& GetName() const { return name_; }
    Cursor* GetCursor() { return &cursor_; }
    void DrawCursor() { cursor_.Draw(); }

    // Input from the window (window pixels and its button numbers).
    void OnMouseMove(int32_t x, int32_t y);
    void OnButtonDown(uint32_t button);
    void OnButtonUp(uint32_t button);
    void OnMouseLeave();

    // -1 asks for any button.
    bool IsButtonDown(int32_t button) const;
    void SetBlocked(bool blocked) { blocked_ = blocked; }
    bool IsBlocked() const { return blocked_; }
    void CancelDrag();
    // Cancels the pointer table and installs the set's gesture entries there.
    void SetActionSet(SharedPtr<ActionSet> set);
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }

    // From the recognisers: one occurrence to the sprite, layer, pointer and
    // global tables, first taker wins; and taking occurrences back from all four.
    void DeliverInputEvent(int32_t id, float width, float height, int32_t inputIndex, int32_t count);
    void DeliverGesture(int32_t id, int32_t inputIndex, int32_t count);

    // The tick's step: cursor, recognisers, tables, then the hover test when no button is held.
    void Update();
    void UpdateHover(IntPoint point);
    // Hover tests run so far (each walks the shown layers' sprites): a statistic for tests and benchmarks.
    uint64_t GetHoverTestCount() const { return hoverTests_; }
    // Whether the move counts for the recognisers (5 to 75 pixels, Manhattan).
    bool TrackMotion(IntPoint point);
    void ResetMotion(IntPoint point);
    // Back to a fresh, inactive pointer (before reuse).
    void Reset();
    void Activate(std::string name);

    // What the hover test and the press found; null when gone.
    Sprite* GetHoveredSprite() const { return hoveredSprite_.Get(); }
    Sprite* GetPressTarget() const { return pressSprite_.Get(); }
    Layer* GetPressLayer() const { return pressLayer_.Get(); }
    TriggerTable& GetSpriteTable() { return spriteTable_; }
    TriggerTable& GetLayerTable() { return layerTable_; }
    const std::vector<Recognizer*>& GetRecognizers() const { return recognizers_; }

    // Motion state the recognisers read.
    IntPoint GetMotionPosition() const { return motionPosition_; }
    const FloatRect& GetDecayingBounds() const { return decayingBounds_; }
    bool MovedWhileHeld() const { return movedWhileHeld_; }
    float GetAngle() const { return angle_; }
    float GetTurn() const { return turn_; }
    // The angle in [0, 2pi).
    float GetDirection() const { return angle_ < 0.0f ? angle_ + 2.0f * CV50::kPi : angle_; }

private:
    void BuildRecognizers();
    bool FireAtSprite(Sprite* sprite, Layer* layer, const PointerEvent& event);
    void FireAtPressTarget(const PointerEvent& event);
    void OfferMissed();
    void ClearPressTarget();
    void OnDestroyingSprite(const EventDestroyingSpriteArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);
    void OnLayerTransition(const EventLayerTransitionArgListType& args);

    bool active_ = false;
    std::string name_;
    Cursor cursor_;
    WeakHandle<Sprite> hoveredSprite_;
    WeakHandle<Layer> hoveredLayer_;
    WeakHandle<Sprite> pressSprite_;
    WeakHandle<Layer> pressLayer_;
    WeakHandle<Sprite> overSprite_;
    WeakHandle<Layer> overLayer_;
    std::set<uint32_t> heldButtons_;
    bool clickPending_ = false;
    bool dragCancelled_ = false;
    bool blocked_ = false;
    uint64_t hoverTests_ = 0;
    IntPoint motionPosition_;
    IntRect heldBounds_;
    IntRect motionBounds_;
    FloatRect decayingBounds_;
    bool movedWhileHeld_ = false;
    float angle_ = 0.0f;
    float previousAngle_ = 0.0f;
    bool previousMovedWhileHeld_ = false;
    float turn_ = 0.0f;
    int gestureDepth_ = 0;
    std::vector<Recognizer*> recognizers_;
    TriggerTable spriteTable_;
    TriggerTable layerTable_;
    TriggerTable pointerTable_;
    SharedPtr<ActionSet> actionSet_;
    EventConnection destroyingSprite_;
    EventConnection destroyingLayer_;
    EventConnection layerTransition_;
};

using RecognizerFactory = std::function<Recognizer*(Pointer* pointer)>;
using InputRecognizerFactory = std::function<Recognizer*(Pointer* pointer, uint32_t input)>;
// Each appends to its list and answers the list's size.
int RegisterRecognizerFactory(RecognizerFactory factory);
int RegisterInputRecognizerFactory(InputRecognizerFactory factory);

// A free pointer of that name: an inactive one reset, else a new one while the
// list is under the limit; null when it is full.
Pointer* AcquirePointer(std::string_view name, bool noDefaultCursor);
Pointer* FindPointer(std::string_view pattern);
Pointer* FindPointerExact(std::string_view name);
// The first '|' alternative that finds a pointer.
Pointer* ResolvePointerName(std::string_view text);
const std::vector<Pointer*>& GetPointers();
void SetPointerLimit(uint32_t limit);
uint32_t GetPointerLimit();

void UpdatePointers();
void DrawPointerCursors();
void SetAllPointersBlocked(bool blocked);
void CancelAllDrags();
void SetAllCursorModes(std::string_view name);
void SetAllCursorSprites(Sprite* sprite, Layer* layer, bool takeLayerSize);
void SetAllPointersActionSet(SharedPtr<ActionSet> set);
void SetGlobalActionSet(SharedPtr<ActionSet> set);
TriggerTable& GetGlobalTriggerTable();
void SetDefaultPointerActionSet(SharedPtr<ActionSet> set);
void SetDefaultCursorMode(std::string_view name);

// The press target's (layer's) listeners again, after its enabled flag or action set changed.
void NotifyPointersOfSprite(Sprite* sprite);
void NotifyPointersOfLayer(Layer* layer);

// Deletes every pointer and empties the global and default sets (framework shutdown; tests).
void ShutdownPointers();

}  // namespace orvel
