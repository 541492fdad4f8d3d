#pragma once
// Test parts for the pointer, trigger-table, cursor and drag suites: a loaded
// layer kind sized by SetSize, a rectangle sprite kind that counts its state
// changes and records its draws, action sets from XML text, a settable frame
// clock, and the test-only action "test_ctx":
//   test_ctx id=X do=trace|deliver|cancel|clear|destroy
// appends "X:<layer>/<sprite>" (names of its context, "-" for none) to the
// test trace; deliver also delivers one "click" into the table set by
// SetNestedTable, cancel cancels that table, clear clears it, destroy deletes
// the context's sprite (taken out of its layer first).

#include <string>
#include <vector>

#include "framework/actions/actionset.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/triggertable.h"

namespace orvel::test {

class FixtureLayer : public Layer {
public:
    explicit FixtureLayer(std::string name, int32_t width = 1024, int32_t height = 768)
        : Layer(std::move(name), false) {
        SetSize(width, height, nullptr);
    }
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Hit inside its rectangle (layer units), drawn at its position.
class RectSprite : public Sprite {
public:
    explicit RectSprite(IntRect rect = {}) : rect_(rect) {}
    bool FindHit(std::string_view, FloatPoint p, Sprite*& out) override {
        if (!IsVisible() || p.x < rect_.left || p.x > rect_.right || p.y < rect_.top || p.y > rect_.bottom)
            return false;
        out = this;
        return true;
    }
    void OnStateChanged() override { ++stateChanges; }
    // Records the draw and renders nothing: the base's draw pipeline (its
    // attached objects' callbacks) runs around it.
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    Sprite* Clone(Clock* clock) const override {
        auto* copy = new RectSprite(rect_);
        copy->SetName(GetName());
        copy->SetClock(clock);
        return copy;
    }
    int stateChanges = 0;
    // "x,y projection w x h glow colour" per draw.
    std::vector<std::string> draws;

private:
    IntRect rect_;
};

RectSprite* AddRect(Layer* layer, const std::string& name, IntRect rect);

// An action set from the text of its element (the document is released again).
SharedPtr<ActionSet> MakeSet(const std::string& xml, const Context& context = kEmptyContext);

// The frame clock: SetNow then a frame step.
void SetFrameNow(uint32_t ms);
void UseTestFrameClock(bool on);

void SetNestedTable(TriggerTable* table);
int32_t ClickId();

}  // namespace orvel::test
