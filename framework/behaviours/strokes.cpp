/*
 * Turns the pointer's motion state into gestures, one move at a time. The recognisers keep only
 * small flags and counters between moves; the box, heading and turn they judge by are read from
 * the pointer. Back-and-forth strokes and circles follow which side of the box's centre the point
 * is on, and sweeps wait for two headings in turn. Swipes need a press first, which opens four
 * candidate directions for the moves to narrow down and the release to settle. Results go out as
 * gestures or, for swipes and running drags, as input events.
 */
#include "framework/behaviours/strokes.h"

#include <cstdlib>

#include "engine/foundation/mathtypes.h"
#include "framework/scene/pointer.h"

namespace orvel::gestures {

namespace {

using CV50::IsWithin;
using CV50::kHalfPi;

IntPoint BoxCentre(const FloatRect& box) {
    return IntPoint{int32_t(box.left + box.right) / 2, int32_t(box.top + box.bottom) / 2};
}

bool IsSharpTurn(const Pointer& pointer) { return std::abs(pointer.GetTurn()) > kHalfPi; }

}  // namespace

// ---- up_down and figure8, side_side and infinity ------------------------------------------------

void BackAndForth::OnMove(IntPoint p) {
    const bool vertical = axis_ == Axis::kVertical;
    const FloatRect& box = pointer_->GetDecayingBounds();
    const IntPoint c = BoxCentre(box);
    const bool before = vertical ? p.y < c.y : p.x < c.x;
    const bool beforeAcross = vertical ? p.x < c.x : p.y < c.y;
    // The first move only sets the starting half. Giving up further down clears active_, so the
    // next move starts afresh from wherever the point then is.
    if (!active_) {
        active_ = true;
        along_ = startAlong_ = before;
        across_ = beforeAcross;
        count_ = 0;
        turned_ = previousTurned_ = false;
        return;
    }
    const float length = vertical ? box.bottom - box.top : box.right - box.left;
    const float width = vertical ? box.right - box.left : box.bottom - box.top;
    if (width > length) {
        active_ = false;
        return;
    }
    const bool oldAlong = along_, oldAcross = across_;
    along_ = before;
    across_ = beforeAcross;
    if (across_ != oldAcross) ++count_;
    if (IsSharpTurn(*pointer_)) {
        // One sharp turn is allowed per half, as turned_ is cleared on each crossing of the
        // centre. A second one in the same half ends the attempt.
        if (turned_) {
            active_ = false;
            return;
        }
        turned_ = true;
    }
    if (along_ != oldAlong) {
        if (along_ == startAlong_) {
            // Here turned_ belongs to the half just left and previousTurned_ to the starting half
            // before it. Starting above, a turn at the top, a crossing, a turn at the bottom and a
            // crossing back leave both true and give up_down. A turn at one end only gives
            // nothing.
            if (turned_ == previousTurned_) {
                if (turned_) {
                    DeliverWithMotionSize(vertical ? kGestureUpDown : kGestureSideSide, -1);
                } else if (count_ >= 3 && count_ <= 5) {
                    DeliverWithMotionSize(vertical ? kGestureFigure8 : kGestureInfinity, -1);
                }
            }
            count_ = 0;
        }
        previousTurned_ = turned_;
        turned_ = false;
    }
}

// ---- sweeps -------------------------------------------------------------------------------------

void Sweep::OnMove(IntPoint) {
    if (std::abs(pointer_->GetTurn()) > 0.62831855f) {
        leftArmed_ = rightArmed_ = false;
        return;
    }
    const float d = pointer_->GetDirection();
    const float tolerance = 18.0f * CV50::kDegToRad;
    // Headings run from 0 for up through 90 for right, so 225 is down-left and 315 up-left. A
    // heading of 207 to 243 degrees arms the left sweep and one of 297 to 333 delivers it; the
    // headings between leave it armed.
    if (!leftArmed_) {
        leftArmed_ = IsWithin(d, 225.0f * CV50::kDegToRad, tolerance);
    } else if (IsWithin(d, 315.0f * CV50::kDegToRad, tolerance)) {
        leftArmed_ = false;
        DeliverWithMotionSize(kGestureSweepLeft, -1);
    }
    if (!rightArmed_) {
        rightArmed_ = IsWithin(d, 135.0f * CV50::kDegToRad, tolerance);
    } else if (IsWithin(d, 45.0f * CV50::kDegToRad, tolerance)) {
        rightArmed_ = false;
        DeliverWithMotionSize(kGestureSweepRight, -1);
    }
}

// ---- swipes and drags ---------------------------------------------------------------------------

void Swipe::OnButtonDown(IntPoint p, uint32_t) {
    down_ = left_ = right_ = up_ = true;
    start_ = p;
    drag_ = 0;
}

void Swipe::OnMove(IntPoint p) {
    // This comes before a drag can be chosen below, so the move that starts a drag is sent once,
    // with a last argument of 1, and later moves with 0.
    if (drag_ != 0) {
        float ex = float(std::abs(p.x - start_.x));
        float ey = float(std::abs(p.y - start_.y));
        // Back past the start on the drag's own axis reads as no extent.
        if ((drag_ == kGestureDragDown && p.y < start_.y) || (drag_ == kGestureDragUp && p.y > start_.y)) ey = 0.0f;
        if ((drag_ == kGestureDragLeft && p.x > start_.x) || (drag_ == kGestureDragRight && p.x < start_.x)) ex = 0.0f;
        pointer_->DeliverInputEvent(drag_, ex, ey, -1, 0);
    }
    const int candidates = CandidateCount();
    // A single remaining candidate is still tested on later moves. If the stroke bends away the
    // count falls to 0: the drag runs on, but the release gives no swipe.
    if (candidates == 0 || (candidates > 1 && !pointer_->MovedWhileHeld())) return;
    const float angle = pointer_->GetAngle();
    // The windows of 36 degrees leave gaps: a heading of 45 fits neither up (to 36) nor right
    // (from 54), so a diagonal rules out all four until the next press.
    const float tolerance = 36.0f * CV50::kDegToRad;
    down_ = down_ && IsWithin(pointer_->GetDirection(), 180.0f * CV50::kDegToRad, tolerance);
    left_ = left_ && IsWithin(angle, -90.0f * CV50::kDegToRad, tolerance);
    right_ = right_ && IsWithin(angle, 90.0f * CV50::kDegToRad, tolerance);
    up_ = up_ && IsWithin(angle, 0.0f, tolerance);
    if (CandidateCount() != 1 || drag_ != 0) return;
    drag_ = down_ ? kGestureDragDown : left_ ? kGestureDragLeft : right_ ? kGestureDragRight : kGestureDragUp;
    pointer_->DeliverInputEvent(drag_, float(std::abs(p.x - start_.x)), float(std::abs(p.y - start_.y)), -1, 1);
}

void Swipe::OnButtonUp(IntPoint p, uint32_t) {
    // A press without movement still has four candidates and so gives no swipe.
    if (CandidateCount() == 1) {
        const int32_t swipe = down_    ? kGestureSwipeDown
                              : left_  ? kGestureSwipeLeft
                              : right_ ? kGestureSwipeRight
                                       : kGestureSwipeUp;
        // Every swipe belongs to the left button: the pointer passes no other input here.
        pointer_->DeliverInputEvent(swipe, float(std::abs(p.x - start_.x)), float(std::abs(p.y - start_.y)),
                                    int32_t(FindInputId("mouse_left")), 1);
    }
    if (drag_ != 0) {
        pointer_->DeliverGesture(drag_, -1, -1);
        drag_ = 0;
    }
    down_ = left_ = right_ = up_ = false;
}

void Swipe::Reset() {
    down_ = left_ = right_ = up_ = false;
    start_ = IntPoint{};
    drag_ = 0;
}

// ---- circles ------------------------------------------------------------------------------------

void Circle::OnMove(IntPoint p) {
    const IntPoint c = BoxCentre(pointer_->GetDecayingBounds());
    if (IsSharpTurn(*pointer_)) count_ = 0;
    // Quadrants count clockwise on the screen from 0 at the top left to 3 at the bottom left, so a
    // step of +1 modulo 4 is clockwise, including 3 to 0.
    const int32_t q = p.x < c.x ? (p.y < c.y ? 0 : 3) : (p.y < c.y ? 1 : 2);
    if (q != lastQuadrant_) {
        // A step that reverses the direction sets the count to 0 and is not counted itself. A jump
        // to the opposite quadrant, such as 0 to 2, matches neither branch and keeps the count.
        if (q == (lastQuadrant_ + 1) % 4) {
            if (!clockwise_) {
                count_ = 0;
                clockwise_ = true;
            } else {
                ++count_;
            }
        } else if (lastQuadrant_ == (q + 1) % 4) {
            if (!clockwise_) {
                ++count_;
            } else {
                count_ = 0;
                clockwise_ = false;
            }
        }
        if (count_ == 4) {
            count_ = 0;
            DeliverWithMotionSize(kGestureCircle, -1);
        }
    }
    lastQuadrant_ = q;
}

void Circle::Reset() {
    lastQuadrant_ = 0;
    count_ = 0;
    clockwise_ = false;
}

}  // namespace orvel::gestures
