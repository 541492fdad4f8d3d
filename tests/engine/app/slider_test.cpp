/*
 * Checks how a slider turns values and mouse input into a thumb position and messages. The fixture
 * puts a 200x20 horizontal slider inside a modal window that records the messages it gets. Tests
 * drive the slider directly through its setters and mouse handlers, then compare its value, the
 * thumb's left edge and the recorded list. That list grows through a whole test, so the expected
 * counts include earlier steps.
 */
#include "engine/app/slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/app/imagewindow.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"

namespace CV50 {
namespace {

// Records the slider messages that reach it.
class Listener : public TModalWindow {
public:
    bool OnMessage(TMessage* m) override {
        // Copies the type and name, so tests can check them after the call that sent the message
        // has returned.
        seen.emplace_back(m->GetType(), m->GetName());
        return true;
    }
    std::vector<std::pair<int32_t, TString>> seen;
};

class Slider : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = std::make_unique<TWindowManager>();
        parent_ = new Listener();
        parent_->SetSize(400, 300);
        manager_->PushModal(parent_);
        slider_ = new TSlider();
        slider_->SetName(TString("vol"));
        parent_->AddChild(slider_, false);
        slider_->SetHorizontal(true);
        // With the 20 wide thumb this leaves 200 - 20 = 180 pixels of travel, the basis of the
        // positions the tests expect.
        slider_->SetSize(200, 20);
        // A 20x20 thumb stands in for the thumb image.
        slider_->GetThumb()->SetSize(20, 20);
        slider_->AddChild(slider_->GetThumb(), false);
    }
    std::unique_ptr<TWindowManager> manager_;
    Listener* parent_ = nullptr;
    TSlider* slider_ = nullptr;
};

TEST_F(Slider, ValuesClampAndPlaceTheThumb) {
    const struct {
        float in, stored;
        // Left edge is stored value * 180, so 0.5 gives 90; NaN is stored as 0.
        int32_t thumbX;
    } cases[] = {{-0.5f, 0, 0}, {0.5f, 0.5f, 90}, {2.0f, 1, 180}, {NAN, 0, 0}};
    for (const auto& c : cases) {
        slider_->SetValue(c.in, false);
        EXPECT_EQ(slider_->GetValue(), c.stored);
        EXPECT_EQ(slider_->GetThumb()->GetLeft(), c.thumbX);
    }
    ASSERT_EQ(parent_->seen.size(), 4u);
    EXPECT_EQ(parent_->seen[0], std::make_pair(int32_t(kSliderValChanged), TString("vol")));
    // 0.3 differs from the stored 0, so it is the true flag that keeps this call silent, not an
    // unchanged value.
    slider_->SetValue(0.3f, true);
    EXPECT_EQ(parent_->seen.size(), 4u);
}

TEST_F(Slider, PressOffTheThumbPagesWithoutChangingValue) {
    slider_->SetValue(0.5f, true);  // thumb at 90..110
    // 10 lies before the thumb and pages up; 150 lies past it and pages down.
    EXPECT_TRUE(slider_->OnMouseDown({10, 5}));
    EXPECT_TRUE(slider_->OnMouseDown({150, 5}));
    EXPECT_EQ(slider_->GetValue(), 0.5f);
    ASSERT_EQ(parent_->seen.size(), 2u);
    EXPECT_EQ(parent_->seen[0].first, kSliderPageUp);
    EXPECT_EQ(parent_->seen[1].first, kSliderPageDown);
}

TEST_F(Slider, DragClampsAndEndsWithMouseUp) {
    ASSERT_TRUE(slider_->OnMouseDown({5, 5}));
    EXPECT_TRUE(slider_->IsDragging());
    // The thumb centres on the mouse wherever it was grabbed: (100 - 10) / 180 = 0.5.
    EXPECT_TRUE(slider_->OnMouseMove({100, 5}));
    EXPECT_FLOAT_EQ(slider_->GetValue(), 0.5f);
    EXPECT_TRUE(slider_->OnMouseMove({500, 5}));
    EXPECT_EQ(slider_->GetValue(), 1.0f);
    EXPECT_TRUE(slider_->OnMouseUp({500, 5}));
    EXPECT_FALSE(slider_->IsDragging());
    EXPECT_EQ(parent_->seen.back().first, kSliderMouseUp);
    // The drag has already ended, so a second release is not handled.
    EXPECT_FALSE(slider_->OnMouseUp({5, 5}));
}

TEST_F(Slider, DragOnZeroLengthSliderGivesNoNaN) {
    for (bool horizontal : {true, false}) {
        slider_->SetHorizontal(horizontal);
        slider_->SetSize(horizontal ? 0 : 20, horizontal ? 20 : 0);
        // The press must hit the thumb to start a drag, so the thumb goes back to the origin for
        // each orientation.
        slider_->GetThumb()->SetPosition(0, 0);
        ASSERT_TRUE(slider_->OnMouseDown({0, 0}));
        slider_->OnMouseMove({0, 0});
        EXPECT_FALSE(std::isnan(slider_->GetValue()));
        EXPECT_EQ(slider_->GetValue(), 0.0f);
        slider_->OnMouseUp({0, 0});
    }
}

}  // namespace
}  // namespace CV50
