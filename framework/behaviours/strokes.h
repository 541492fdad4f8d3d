#pragma once
// The stroke recognisers: those that read the shape of the pointer's
// movement from the motion state it keeps (recent-motion box, direction,
// turn, moved-while-held). BackAndForth (one per axis), Sweep and Circle read
// moves whether or not a button is held; Swipe reads the moves of a press.
// Main thread only.

#include <cstdint>

#include "framework/behaviours/gesture.h"

namespace orvel::gestures {

// A stroke back and forth along one axis, inside a box longer on that axis than
// across it. Vertical: up_down and figure8; horizontal: side_side and infinity.
// Back in the starting half after a sharp turn at each end gives the first; a
// return to the starting half without turns that crossed the other axis three
// to five times (a loop) gives the second.
class BackAndForth : public Recognizer {
public:
    enum class Axis { kVertical, kHorizontal };

    BackAndForth(Pointer* pointer, Axis axis) : Recognizer(pointer), axis_(axis) {}
    void OnMove(IntPoint point) override;
    void OnButtonDown(IntPoint, uint32_t) override {}
    void OnButtonUp(IntPoint, uint32_t) override {}
    void Update() override {}
    void Reset() override { active_ = false; }
    void OnGesture(const PointerEvent&) override {}

private:
    Axis axis_;
    bool active_ = false;
    // Whether the point is before the box's centre (above it, left of it) on
    // the stroke's axis and across it.
    bool along_ = false;
    bool across_ = false;
    bool startAlong_ = false;
    bool turned_ = false;
    bool previousTurned_ = false;
    int32_t count_ = 0;
};

// sweep_left and sweep_right: smooth arcs from heading down to heading up.
class Sweep : public Recognizer {
public:
    explicit Sweep(Pointer* pointer) : Recognizer(pointer) {}
    void OnMove(IntPoint point) override;
    void OnButtonDown(IntPoint, uint32_t) override {}
    void OnButtonUp(IntPoint, uint32_t) override {}
    void Update() override {}
    void Reset() override { leftArmed_ = rightArmed_ = false; }
    void OnGesture(const PointerEvent&) override {}

private:
    bool leftArmed_ = false;
    bool rightArmed_ = false;
};

// swipe_* at the release of a straight pressed stroke, drag_* while it moves.
class Swipe : public Recognizer {
public:
    explicit Swipe(Pointer* pointer) : Recognizer(pointer) {}
    void OnMove(IntPoint point) override;
    void OnButtonDown(IntPoint point, uint32_t input) override;
    void OnButtonUp(IntPoint point, uint32_t input) override;
    void Update() override {}
    void Reset() override;
    void OnGesture(const PointerEvent&) override {}

private:
    int CandidateCount() const { return int(down_) + int(left_) + int(right_) + int(up_); }

    bool down_ = false;
    bool left_ = false;
    bool right_ = false;
    bool up_ = false;
    IntPoint start_;
    int32_t drag_ = 0;
};

// circle: four quadrant steps around the recent-motion box in one direction.
class Circle : public Recognizer {
public:
    explicit Circle(Pointer* pointer) : Recognizer(pointer) {}
    void OnMove(IntPoint point) override;
    void OnButtonDown(IntPoint, uint32_t) override {}
    void OnButtonUp(IntPoint, uint32_t) override {}
    void Update() override {}
    void Reset() override;
    void OnGesture(const PointerEvent&) override {}

private:
    int32_t lastQuadrant_ = 0;
    int32_t count_ = 0;
    bool clockwise_ = false;
};

}  // namespace orvel::gestures
