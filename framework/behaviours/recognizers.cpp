// The gesture recognizers every pointer holds (pointer.h's recognizer table).
#include "framework/behaviours/gesture.h"
#include "framework/behaviours/strokes.h"
#include "framework/scene/pointer.h"

namespace orvel {

namespace {

// A pointer holds one of each, in this order, then a ClickHold per input.
// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* { return new gestures::Circle(p); });
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* { return new gestures::Sequence(p); });
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* {
        return new gestures::BackAndForth(p, gestures::BackAndForth::Axis::kHorizontal);
    });
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* { return new gestures::Sweep(p); });
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* { return new gestures::Swipe(p); });
    RegisterRecognizerFactory([](Pointer* p) -> Recognizer* {
        return new gestures::BackAndForth(p, gestures::BackAndForth::Axis::kVertical);
    });
    RegisterInputRecognizerFactory(
        [](Pointer* p, uint32_t input) -> Recognizer* { return new gestures::ClickHold(p, input); });
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
