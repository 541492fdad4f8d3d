// The recognisers that read the shape of the pointer's movement from the
// motion state it keeps: UpDown, SideSide, Sweep, Swipe and Circle.
#include <cstdlib>

#include "framework/behaviours/gesture.h"
#include "framework/scene/pointer.h"

namespace orvel::gestures {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegree = kPi / 180.0f;

// Inclusive at both ends, no wrap.
bool IsWithin(float value, float target, float tolerance) {
    return value >= target - tolerance && value <= target + tolerance;
}

}  // namespace

// ---- up_down and figure8 ------------------------------------------------------------------------

// While active, a move on the same sides as the last one, without a sharp
// turn and with the box not wider than high, changes nothing.
constexpr uint32_t kUpDownWake = Recognizer::kSidesChanged | Recognizer::kSharpTurn | Recognizer::kWide;

void UpDown::Begin(bool left, bool upper) {
    active_ = true;
    left_ = left;
    upper_ = startUpper_ = upper;
    count_ = 0;
    turned_ = previousTurned_ = false;
    SetMoveWake(kUpDownWake);
}

void UpDown::OnMove(IntPoint) {
    const Pointer::MoveShape& m = pointer_->GetMoveShape();
    if (parked_) {
        // Every move since the park had a wide box (the wake is kNotWide), and
        // each one after it started a stroke or ended it for that box in
        // turn: at an even distance the last move started one.
        parked_ = false;
        if (((m.moves - parkedAt_) & 1) == 0) Begin(m.Had(kLeft), m.Had(kUpper));
    }
    if (!active_) {
        Begin(m.Has(kLeft), m.Has(kUpper));
        return;
    }
    if (m.Has(kWide)) {
        active_ = false;
        parked_ = true;
        parkedAt_ = m.moves;
        SetMoveWake(kNotWide);
        return;
    }
    const bool oldLeft = left_, oldUpper = upper_;
    left_ = m.Has(kLeft);
    upper_ = m.Has(kUpper);
    if (left_ != oldLeft) ++count_;
    if (m.Has(kSharpTurn)) {
        if (turned_) {
            active_ = false;
            SetMoveWake(kEveryMove);
            return;
        }
        turned_ = true;
    }
    if (upper_ != oldUpper) {
        if (upper_ == startUpper_) {
            if (turned_ == previousTurned_) {
                if (turned_) {
                    DeliverWithMotionSize(kGestureUpDown, -1);
                } else if (count_ >= 3 && count_ <= 5) {
                    DeliverWithMotionSize(kGestureFigure8, -1);
                }
            }
            count_ = 0;
        }
        previousTurned_ = turned_;
        turned_ = false;
    }
}

void UpDown::Reset() {
    active_ = parked_ = false;
    SetMoveWake(kEveryMove);
}

// ---- side_side and infinity ---------------------------------------------------------------------

constexpr uint32_t kSideSideWake = Recognizer::kSidesChanged | Recognizer::kSharpTurn | Recognizer::kTall;

void SideSide::Begin(bool left, bool upper) {
    active_ = true;
    left_ = startLeft_ = left;
    upper_ = upper;
    count_ = 0;
    turned_ = previousTurned_ = false;
    SetMoveWake(kSideSideWake);
}

void SideSide::OnMove(IntPoint) {
    const Pointer::MoveShape& m = pointer_->GetMoveShape();
    if (parked_) {
        // As UpDown's, for a high box.
        parked_ = false;
        if (((m.moves - parkedAt_) & 1) == 0) Begin(m.Had(kLeft), m.Had(kUpper));
    }
    if (!active_) {
        Begin(m.Has(kLeft), m.Has(kUpper));
        return;
    }
    if (m.Has(kTall)) {
        active_ = false;
        parked_ = true;
        parkedAt_ = m.moves;
        SetMoveWake(kNotTall);
        return;
    }
    const bool oldLeft = left_, oldUpper = upper_;
    left_ = m.Has(kLeft);
    upper_ = m.Has(kUpper);
    if (upper_ != oldUpper) ++count_;
    if (m.Has(kSharpTurn)) {
        if (turned_) {
            active_ = false;
            SetMoveWake(kEveryMove);
            return;
        }
        turned_ = true;
    }
    if (left_ != oldLeft) {
        if (left_ == startLeft_) {
            if (turned_ == previousTurned_) {
                if (turned_) {
                    DeliverWithMotionSize(kGestureSideSide, -1);
                } else if (count_ >= 3 && count_ <= 5) {
                    DeliverWithMotionSize(kGestureInfinity, -1);
                }
            }
            count_ = 0;
        }
        previousTurned_ = turned_;
        turned_ = false;
    }
}

void SideSide::Reset() {
    active_ = parked_ = false;
    SetMoveWake(kEveryMove);
}

// ---- sweeps -------------------------------------------------------------------------------------

// Arming and delivering need a heading in a diagonal window, disarming a
// turn of more than 36 degrees: other moves change nothing.
void Sweep::Rewake() { SetMoveWake(leftArmed_ || rightArmed_ ? kDiagonal | kTurnOver36 : kDiagonal); }

void Sweep::OnMove(IntPoint) {
    if (std::abs(pointer_->GetTurn()) > 0.62831855f) {
        leftArmed_ = rightArmed_ = false;
        Rewake();
        return;
    }
    const float d = pointer_->GetDirection();
    const float tolerance = 18.0f * kDegree;
    if (!leftArmed_) {
        leftArmed_ = IsWithin(d, 225.0f * kDegree, tolerance);
    } else if (IsWithin(d, 315.0f * kDegree, tolerance)) {
        leftArmed_ = false;
        DeliverWithMotionSize(kGestureSweepLeft, -1);
    }
    if (!rightArmed_) {
        rightArmed_ = IsWithin(d, 135.0f * kDegree, tolerance);
    } else if (IsWithin(d, 45.0f * kDegree, tolerance)) {
        rightArmed_ = false;
        DeliverWithMotionSize(kGestureSweepRight, -1);
    }
    Rewake();
}

void Sweep::Reset() {
    leftArmed_ = rightArmed_ = false;
    Rewake();
}

// ---- swipes and drags ---------------------------------------------------------------------------

// Swipe reads moves only between a press and its release (or a reset).
void Swipe::OnButtonDown(IntPoint p, uint32_t) {
    down_ = left_ = right_ = up_ = true;
    start_ = p;
    drag_ = 0;
    SetMoveWake(kEveryMove);
}

void Swipe::OnMove(IntPoint p) {
    const float tolerance = 36.0f * kDegree;
    if (drag_ != 0) {
        float ex = float(std::abs(p.x - start_.x));
        float ey = float(std::abs(p.y - start_.y));
        // Back past the start on the drag's own axis reads as no extent.
        if ((drag_ == kGestureDragDown && p.y < start_.y) || (drag_ == kGestureDragUp && p.y > start_.y)) ey = 0.0f;
        if ((drag_ == kGestureDragLeft && p.x > start_.x) || (drag_ == kGestureDragRight && p.x < start_.x)) ex = 0.0f;
        pointer_->DeliverInputEvent(drag_, ex, ey, -1, 0);
    }
    // Asked again: a list the delivery ran may have reset this recogniser.
    if (drag_ != 0) {
        // A drag leaves at most its own candidate, which each move may drop.
        if (down_) {
            down_ = IsWithin(pointer_->GetDirection(), 180.0f * kDegree, tolerance);
        } else if (left_) {
            left_ = IsWithin(pointer_->GetAngle(), -90.0f * kDegree, tolerance);
        } else if (right_) {
            right_ = IsWithin(pointer_->GetAngle(), 90.0f * kDegree, tolerance);
        } else if (up_) {
            up_ = IsWithin(pointer_->GetAngle(), 0.0f, tolerance);
        }
        return;
    }
    const int candidates = CandidateCount();
    if (candidates == 0) {
        SetMoveWake(0);
        return;
    }
    if (candidates > 1 && !pointer_->MovedWhileHeld()) return;
    const float angle = pointer_->GetAngle();
    down_ = down_ && IsWithin(pointer_->GetDirection(), 180.0f * kDegree, tolerance);
    left_ = left_ && IsWithin(angle, -90.0f * kDegree, tolerance);
    right_ = right_ && IsWithin(angle, 90.0f * kDegree, tolerance);
    up_ = up_ && IsWithin(angle, 0.0f, tolerance);
    if (CandidateCount() != 1) {
        if (CandidateCount() == 0) SetMoveWake(0);
        return;
    }
    drag_ = down_ ? kGestureDragDown : left_ ? kGestureDragLeft : right_ ? kGestureDragRight : kGestureDragUp;
    pointer_->DeliverInputEvent(drag_, float(std::abs(p.x - start_.x)), float(std::abs(p.y - start_.y)), -1, 1);
}

void Swipe::OnButtonUp(IntPoint p, uint32_t) {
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
    SetMoveWake(0);
}

void Swipe::Reset() {
    down_ = left_ = right_ = up_ = false;
    start_ = IntPoint{};
    drag_ = 0;
    SetMoveWake(0);
}

// ---- circles ------------------------------------------------------------------------------------

void Circle::OnMove(IntPoint) {
    const Pointer::MoveShape& m = pointer_->GetMoveShape();
    if (m.Has(kSharpTurn)) count_ = 0;
    const bool left = m.Has(kLeft), upper = m.Has(kUpper);
    const int32_t q = left ? (upper ? 0 : 3) : (upper ? 1 : 2);
    if (q != lastQuadrant_) {
        if (q == ((lastQuadrant_ + 1) & 3)) {
            if (!clockwise_) {
                count_ = 0;
                clockwise_ = true;
            } else {
                ++count_;
            }
        } else if (lastQuadrant_ == ((q + 1) & 3)) {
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
    // The quadrant follows the sides; until they or the turn change, nothing does.
    SetMoveWake(kSidesChanged | kSharpTurn);
}

void Circle::Reset() {
    lastQuadrant_ = 0;
    count_ = 0;
    clockwise_ = false;
    SetMoveWake(kEveryMove);
}

}  // namespace orvel::gestures
