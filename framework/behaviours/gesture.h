#pragma once
// Gesture recognition: the gesture name table, the gesture settings of the
// system configuration,
// the data-defined gesture sequences, and the seven recognisers (namespace
// gestures): ClickHold and Sequence here, the stroke readers in strokes.h.
// Gesture ids depend on registration order; data names gestures only. Main
// thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/scene/pointer.h"
#include "framework/scene/triggertable.h"
#include "framework/actions/pointerevent.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class Pointer;
class XmlNode;
struct EventLoadSysConfigArgListType;
struct EventShutdownArgListType;

// The gesture table: "over" 1 ... "missed" 5, then circle 6 ... figure8 23
// (built in with the table), then names registered later. A known name keeps its id.
int32_t RegisterGesture(std::string_view name);
// The built-in ids, fixed by the table's order.
enum BuiltInGesture : int32_t {
    kGestureCircle = 6,
    kGestureAny,
    kGestureClick,
    kGestureHold,
    kGestureSideSide,
    kGestureInfinity,
    kGestureSweepLeft,
    kGestureSweepRight,
    kGestureSwipeDown,
    kGestureSwipeLeft,
    kGestureSwipeRight,
    kGestureSwipeUp,
    kGestureDragDown,
    kGestureDragLeft,
    kGestureDragRight,
    kGestureDragUp,
    kGestureUpDown,
    kGestureFigure8,
};

// 0 for a name the table does not know.
int32_t FindGestureId(std::string_view name);
// The name of an id, empty when unknown.
std::string GestureName(int32_t id);

struct GestureSettings {
    // Bindings to gestures above 5 read as "any".
    bool neuter = false;
    // Display pixels a press may move on either axis and still be a click.
    int32_t clickMoveLimit = 2;
    // Milliseconds a still press needs to become a hold.
    int32_t holdThreshold = 400;
};
const GestureSettings& GetGestureSettings();
void SetGestureSettings(const GestureSettings& settings);
// EventLoadSysConfig handlers: the element gestures of the configuration root,
// defaults for a missing element or attribute.
void ReadGestureNeuter(const EventLoadSysConfigArgListType& args);
void ReadGestureSettings(const EventLoadSysConfigArgListType& args);

// A gesture_sequence resource: its own gesture, delivered when a run of the
// steps completes (or at every step with countEach).
struct SequenceStep {
    GestureBindings bindings;
    uint32_t count = 1;
};

struct GestureSequence {
    std::string name;
    int32_t id = 0;
    bool startAnywhere = false;
    bool countEach = false;
    bool resetOnBreak = false;
    GestureBindings breakGesture;
    std::vector<SequenceStep> steps;
};

// Reads the element into a new definition; null (and a warning) without a name.
const GestureSequence* ReadGestureSequence(XmlNode* element);
size_t GestureSequenceCount();
const GestureSequence& GetGestureSequence(size_t index);
// Bumped when the definitions are cleared: trackers made before are stale.
uint32_t GestureSequenceGeneration();
// EventShutdown handler: deletes every definition.
void ClearGestureSequences(const EventShutdownArgListType& args);

namespace gestures {

// Click, hold and "any" of one input.
class ClickHold : public Recognizer {
public:
    ClickHold(Pointer* pointer, uint32_t input) : Recognizer(pointer), input_(input) {}
    void OnMove(IntPoint point) override;
    void OnButtonDown(IntPoint point, uint32_t input) override;
    void OnButtonUp(IntPoint point, uint32_t input) override;
    void Update() override;
    // A jump of the pointer (a quick flick, a warp) reaches no OnMove: a press
    // it happens in has moved, and is no click.
    void Reset() override { moved_ = true; }
    void OnGesture(const PointerEvent&) override {}
    uint32_t GetInput() const { return input_; }

private:
    uint32_t input_;
    IntPoint press_;
    bool moved_ = false;
    bool holding_ = false;
    bool held_ = false;
    uint32_t pressTime_ = 0;
};

// Runs of the gesture sequences over the gestures the pointer delivers.
class Sequence : public Recognizer {
public:
    explicit Sequence(Pointer* pointer);
    void OnMove(IntPoint) override {}
    void OnButtonDown(IntPoint, uint32_t) override {}
    void OnButtonUp(IntPoint, uint32_t) override {}
    void Update() override {}
    void Reset() override;
    void OnGesture(const PointerEvent& event) override;

private:
    struct Tracker {
        size_t definition = 0;
        // kInactive when no run is under way.
        size_t start = 0;
        size_t current = 0;
        uint32_t remaining = 0;
    };
    static constexpr size_t kInactive = size_t(-1);

    // Trackers for the definitions read since the last call (all anew after a clear).
    void Sync();
    void Advance(Tracker& t, const GestureSequence& s);

    std::vector<Tracker> trackers_;
    uint32_t generation_ = 0;
};

}  // namespace gestures

}  // namespace orvel
