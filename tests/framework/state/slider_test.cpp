// Sliders made by screens' slider elements: the thumb placed from the first
// source, drags through the framework window writing every source (or only
// the thumb's attribute), notifications, a track that moves, the fill's crop
// and the slider's end with the layers it relies on.
#include "framework/state/screenitems/slider.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/events.h"
#include "framework/state/screenitems/screenitems.h"
#include "tests/framework/scene/pointerkit.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

using screenitems::Slider;
using test::Box;

// A vertical track 200 high at (100, 100), a horizontal one 200 wide at (300, 500).
const std::string kBoxes = test::Box("track", 100, 100, 10, 200) + test::Box("thumb", 100, 100, 10, 10) +
                           test::Box("htrack", 300, 500, 200, 10) + test::Box("hthumb", 300, 500, 10, 10);

class SliderTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        WriteScreen("both", kBoxes, R"(<slider tick="thumb" track="track" value="loop|wave"/>)");
        WriteScreen("inverted", kBoxes, R"(<slider tick="thumb" track="track" value="wave" invert="1"/>)");
        WriteScreen("horizontal", kBoxes, R"(<slider tick="hthumb" track="htrack" value="stream"/>)");
        WriteScreen("notify", kBoxes,
                    R"(<slider tick="thumb" track="track" value="loop"/>)"
                    R"(<slider tick="hthumb" track="htrack" value="wave|stream"/>)");
        WriteScreen("attribute", kBoxes, R"(<slider tick="thumb" track="track" attribute="level" value=""/>)");
        WriteScreen("fills", kBoxes + Box("hfill", 300, 500, 200, 10) + Box("vfill", 100, 100, 10, 200),
                    R"(<slider tick="hthumb" track="htrack" fill="hfill" value="stream"/>)"
                    R"(<slider tick="thumb" fill="vfill" value="loop"/>)");
        WriteScreen("flat", kBoxes + Box("line", 300, 500, 200, 0),
                    R"(<slider tick="hthumb" track="line" vertical="1" value="loop"/>)");
        WriteScreen("broken", kBoxes,
                    R"(<slider track="track" value="loop"/><slider tick="thumb" track="track"/>)"
                    R"(<slider tick="nothing" track="track" value="loop"/>)"
                    R"(<slider tick="thumb" track="none" fill="nofill" value="loop"/>)");
        WriteScreen("ifills", kBoxes + Box("hfill", 300, 500, 200, 10) + Box("vfill", 100, 100, 10, 200),
                    R"(<slider tick="hthumb" track="htrack" fill="hfill" value="stream" invert="1"/>)"
                    R"(<slider tick="thumb" track="track" fill="vfill" value="loop" invert="1"/>)");
        WriteScreen("fills2", Box("fill", 100, 100, 10, 200));
        WriteScreen("outer2", Box("track", 100, 100, 10, 200) + Box("thumb", 100, 100, 10, 10),
                    R"(<slider tick="thumb" track="track" fill="fills2:fill" value="loop"/>)");
        WriteScreen("thumbs", Box("thumb", 100, 100, 10, 10) + Box("fill", 100, 100, 10, 200));
        WriteScreen("outer", Box("track", 100, 100, 10, 200),
                    R"(<slider tick="thumbs:thumb" track="track" fill="thumbs:fill" value="loop"/>)");
    }
    Sprite* thumb_ = nullptr;
    Screen* Load(const char* name, const char* thumb = "thumb") {
        Screen* screen = PushLoaded(name);
        thumb_ = screen->FindSprite(thumb);
        return screen;
    }
    FloatPoint At() const { return thumb_->GetPosition(); }
};

// One vertical slider over loop and wave: placed from the
// looped volume only; a drag writes both, 1e-6 at the bottom, 0.999999 at the top.
TEST_F(SliderTest, PlacedFromTheFirstSourceAndADragWritesEvery) {
    SetLoopedVolume(0.25f, false);
    SetWaveVolume(0.75f, false);
    Screen* screen = Load("both");
    EXPECT_EQ(Slider::LiveCount(), 1u);
    EXPECT_EQ(At().x, 100.0f);
    EXPECT_EQ(At().y, 300.0f - 50.0f);  // 200 * 0.25 up from the bottom
    struct Case {
        float toY;
        float written;
    };
    const Case cases[] = {{300.0f, 1e-6f}, {400.0f, 1e-6f}, {100.0f, 0.999999f}, {0.0f, 0.999999f}, {200.0f, 0.5f}};
    for (const Case& c : cases) {
        Drag(screen, FloatPoint(105.0f, At().y + 5.0f), FloatPoint(105.0f, c.toY));
        EXPECT_FLOAT_EQ(GetLoopedVolume(), c.written) << c.toY;
        EXPECT_FLOAT_EQ(GetWaveVolume(), c.written) << c.toY;
        EXPECT_GE(At().y, 100.0f);
        EXPECT_LE(At().y, 300.0f);
    }
}

TEST_F(SliderTest, InvertedTheEndsSwap) {
    Screen* screen = Load("inverted");
    // Wave 1 clamps to 0.999999 and inverts to the bottom.
    EXPECT_EQ(At().y, 300.0f);
    Drag(screen, FloatPoint(105.0f, 305.0f), FloatPoint(105.0f, 100.0f));
    EXPECT_FLOAT_EQ(GetWaveVolume(), 1.0f - 0.999999f);
    Drag(screen, FloatPoint(105.0f, 105.0f), FloatPoint(105.0f, 300.0f));
    EXPECT_FLOAT_EQ(GetWaveVolume(), 1.0f - 1e-6f);
}

TEST_F(SliderTest, AHorizontalSliderAtAHalfSitsHalfWay) {
    SetStreamVolume(0.5f, false);
    Screen* screen = Load("horizontal", "hthumb");
    EXPECT_EQ(At().x, 300.0f + 100.0f);
    EXPECT_EQ(At().y, 500.0f);
    // A press on the track moves the thumb there and drags it.
    Move(screen, 450.0f, 505.0f);
    Down();
    Move(screen, 460.0f, 505.0f);
    Up();
    EXPECT_EQ(At().x, 460.0f);
    EXPECT_FLOAT_EQ(GetStreamVolume(), 0.8f);
}

// The horizontal slider is over wave and stream, placed from stream (the lower id).
TEST_F(SliderTest, ANotifiedSourceReplacesTheSlidersThatUseIt) {
    SetLoopedVolume(0.5f, false);
    Screen* screen = Load("notify");
    Sprite* vertical = thumb_;
    Sprite* hthumb = screen->FindSprite("hthumb");
    EXPECT_EQ(hthumb->GetPosition().x, 300.0f + 199.0f);
    SetStreamVolume(0.25f, false);
    SetLoopedVolume(0.75f, false);
    EXPECT_EQ(hthumb->GetPosition().x, 499.0f) << "no notification, no move";
    SetWaveVolume(0.6f, true);  // fires EventUpdateSlider 4
    EXPECT_EQ(hthumb->GetPosition().x, 350.0f);
    EXPECT_EQ(vertical->GetPosition().y, 200.0f) << "a slider on loop only stays";
    SetLoopedVolume(1.0f, true);
    EXPECT_EQ(vertical->GetPosition().y, 300.0f - 199.0f);  // 0.999999 of 200, truncated
}

TEST_F(SliderTest, WithAnAttributeAndNoValueOnlyTheThumbsAttributeIsWritten) {
    Screen* screen = Load("attribute");
    EXPECT_EQ(At().y, 300.0f);  // the empty mask places as for 0
    Drag(screen, FloatPoint(105.0f, 305.0f), FloatPoint(105.0f, 150.0f));
    EXPECT_FLOAT_EQ(thumb_->GetAttribute("level"), 0.75f);
    EXPECT_FLOAT_EQ(GetLoopedVolume(), 1.0f);
    EXPECT_FLOAT_EQ(GetWaveVolume(), 1.0f);
    EXPECT_FLOAT_EQ(GetStreamVolume(), 1.0f);
    // A notification never re-places it from the attribute.
    SetLoopedVolume(0.3f, true);
    EXPECT_EQ(At().y, 150.0f);
}

TEST_F(SliderTest, ATrackMovedByAFadeCarriesTheThumbAndKeepsTheValue) {
    SetLoopedVolume(0.5f, false);
    Screen* screen = Load("both");
    Sprite* track = screen->FindSprite("track");
    for (int step = 1; step <= 4; ++step) {
        track->SetPosition(FloatPoint(100.0f + 10.0f * float(step), 100.0f + 5.0f * float(step)));
        Tick();
        EXPECT_EQ(At().x, 100.0f + 10.0f * float(step));
        EXPECT_EQ(At().y, 200.0f + 5.0f * float(step));
        EXPECT_FLOAT_EQ(GetLoopedVolume(), 0.5f);
    }
    // The drag bounds moved with it.
    Drag(screen, FloatPoint(145.0f, 225.0f), FloatPoint(145.0f, 500.0f));
    EXPECT_EQ(At().y, 320.0f);
    EXPECT_FLOAT_EQ(GetLoopedVolume(), 1e-6f);
}

// The fill's crop keeps the part of the range below the value, in the four orientations.
TEST_F(SliderTest, TheFillIsCroppedAtTheThumbsCentre) {
    SetStreamVolume(0.5f, false);
    SetLoopedVolume(0.25f, false);
    Screen* screen = Load("fills", "hthumb");
    auto* hfill = static_cast<test::BoxSprite*>(screen->FindSprite("hfill"));
    auto* vfill = static_cast<test::BoxSprite*>(screen->FindSprite("vfill"));
    hfill->SetVisible(false);
    screen->FindSprite("hthumb")->Draw();
    screen->FindSprite("thumb")->Draw();
    EXPECT_TRUE(hfill->IsVisible());
    // Horizontal: thumb at 400..410, centre 405; the fill's right edge 500.
    EXPECT_EQ(hfill->crop.right, 405 - 500);
    EXPECT_EQ(hfill->crop.left, 0);
    // Vertical (the fill is the track): thumb at 250..260, centre 255; the fill's top 100.
    EXPECT_EQ(vfill->crop.top, 255 - 100);
    EXPECT_EQ(vfill->crop.bottom, 0);
}

TEST_F(SliderTest, InvertedFillsCropTheOtherSide) {
    SetStreamVolume(0.5f, false);
    SetLoopedVolume(0.25f, false);
    Screen* screen = Load("ifills", "hthumb");
    auto* hfill = static_cast<test::BoxSprite*>(screen->FindSprite("hfill"));
    auto* vfill = static_cast<test::BoxSprite*>(screen->FindSprite("vfill"));
    screen->FindSprite("hthumb")->Draw();
    screen->FindSprite("thumb")->Draw();
    // Inverted at 0.5: the thumb at 400, centre 405; the fill's left 300.
    EXPECT_EQ(At().x, 400.0f);
    EXPECT_EQ(hfill->crop.left, 105);
    EXPECT_EQ(hfill->crop.right, 0);
    // Inverted at 0.25: the thumb at 300 - 150 = 150, centre 155; the fill's bottom 300.
    EXPECT_EQ(screen->FindSprite("thumb")->GetPosition().y, 150.0f);
    EXPECT_EQ(vfill->crop.bottom, 155 - 300 + 1);
    EXPECT_EQ(vfill->crop.top, 0);
}

TEST_F(SliderTest, AZeroLengthRangeLeavesTheValuesAlone) {
    SetLoopedVolume(0.4f, false);
    Screen* screen = Load("flat", "hthumb");
    EXPECT_EQ(Slider::LiveCount(), 1u);
    Drag(screen, FloatPoint(305.0f, 505.0f), FloatPoint(305.0f, 400.0f));
    EXPECT_FLOAT_EQ(GetLoopedVolume(), 0.4f);
    EXPECT_FALSE(std::isnan(GetLoopedVolume()));
}

TEST_F(SliderTest, WithoutTickValueOrARangeNoSliderIsMade) {
    Load("broken");
    EXPECT_EQ(Slider::LiveCount(), 0u);
    EXPECT_EQ(LogCount("Warning: slider lacks tick"), 1);
    EXPECT_EQ(LogCount("Warning: slider lacks value"), 1);
    EXPECT_EQ(LogCount("Warning: slider in broken finds no"), 2);
    EXPECT_FALSE(thumb_->IsDraggable());
}

TEST_F(SliderTest, TheThumbsLayerEndsTheSliderTheFillsDoesNot) {
    Screen* thumbs = PushLoaded("thumbs");
    PushLoaded("outer");
    ASSERT_EQ(Slider::LiveCount(), 1u);
    RemoveLayer(thumbs);
    EXPECT_EQ(Slider::LiveCount(), 0u);
    ClearScene();

    Screen* fills = PushLoaded("fills2");
    Screen* outer = PushLoaded("outer2");
    ASSERT_EQ(Slider::LiveCount(), 1u);
    RemoveLayer(fills);
    EXPECT_EQ(Slider::LiveCount(), 1u);
    // The slider goes on without its fill.
    thumb_ = outer->FindSprite("thumb");
    thumb_->Draw();
    Drag(outer, FloatPoint(105.0f, At().y + 5.0f), FloatPoint(105.0f, 200.0f));
    EXPECT_FLOAT_EQ(GetLoopedVolume(), 0.5f);
    RemoveLayer(outer);
    EXPECT_EQ(Slider::LiveCount(), 0u);
}

}  // namespace
}  // namespace orvel
