// The scene drawn by the framework window and captured through the renderer:
// an 800 x 600 layer on the 1024 x 768 display (1.28 pixels per unit) with
// statics, buttons and markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/scene/button.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/marker.h"
#include "framework/scene/static.h"
#include "tests/framework/scene/scenefixture.h"

namespace orvel {
namespace {

using CV50::TString;

// Renders sprites of plain colors through the real window and measures the pixels that come back.
// Each test adds sprites to the one 800 x 600 layer that SetUp pushes, captures a frame with
// Frame(), and reads it either as a bounding box (Covered) or as single points (At with Channel).
// Sizes and positions are given in layer units and compared in display pixels, with tolerances for
// edges that fall between pixels. A sprite changed between two captures shows in the second one,
// so the order of setters and Frame() calls matters.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 1024 / 800 and 768 / 600 are both 1.28, so one factor serves both axes.
constexpr float kScale = 1.28f;

// Returns an empty pointer when the texture cannot be made or locked. The pitch counts pixels, not
// bytes, because it indexes a uint32_t pointer.
SharedPtr<CachedImage> Solid(unsigned width, unsigned height, uint32_t argb) {
    CV50::TTexturePtr texture = CV50::CreateBlankTexture(width, height, true, CV50::kTextureDynamic);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!texture || !texture->Lock(&pixels, &pitch, CV50::kLockDiscard)) return SharedPtr<CachedImage>();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) pixels[y * unsigned(pitch) + x] = argb;
    texture->Unlock();
    return SharedPtr<CachedImage>(new CachedImage(TString(), texture));
}

// The source edges are inclusive: a 64 x 32 image gets 0..63 across and 0..31 down.
SpriteImage ImageOf(const SharedPtr<CachedImage>& image, int w, int h) {
    SpriteImage s;
    s.image = image;
    s.source = IntRect{0, w - 1, 0, h - 1};
    return s;
}

// Starts inside out, so the first pixel found sets all four edges and an empty result is known by
// right == -1. Edges are inclusive: left 3 and right 5 give width 3 and centre 4.5.
struct Box {
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    float CentreX() const { return (left + right + 1) * 0.5f; }
    float CentreY() const { return (top + bottom + 1) * 0.5f; }
};

// Bounds all pixels that differ from the background in color, with alpha ignored. Two visible
// sprites would merge into one box, so callers keep a single one in view.
Box Covered(const std::vector<uint32_t>& pixels, uint32_t background) {
    Box b;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((pixels[size_t(y) * kWidth + x] & 0xFFFFFF) != (background & 0xFFFFFF)) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Shifts for 0xAARRGGBB: 16 is red, 8 is green, 0 is blue.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

class ScenePixels : public test::SceneFixture {
protected:
    ScenePixels() : SceneFixture("orvelscenepixels") {}
    void SetUp() override {
        SceneFixture::SetUp();
        // A skip or fatal failure in the base only returns from the base, so it has to be checked
        // here before a layer is pushed without a working window.
        if (IsSkipped() || HasFatalFailure()) return;
        layer_ = new SceneLayer("pixels");
        layer_->SetSize(800, 600, nullptr);
        PushLayer(layer_);
        FramesUntilLoaded(layer_);
    }
    void TearDown() override {
        // The tint is global and would outlast this fixture, so it goes back to opaque white for
        // later tests.
        SetGlobalTint(0xFFFFFFFFu);
        SceneFixture::TearDown();
    }
    std::vector<uint32_t> Frame() { return Capture(); }
    // Takes layer units and cuts to whole pixels: 10 units is 12.8, so pixel 12. There is no
    // bounds check; the point must lie inside 800 x 600.
    uint32_t At(const std::vector<uint32_t>& pixels, float ux, float uy) {
        return pixels[size_t(uy * kScale) * kWidth + size_t(ux * kScale)];
    }
    // The position is where the image's centre lands, as the first test measures.
    sprites::Static* AddStatic(const SharedPtr<CachedImage>& image, int w, int h, FloatPoint at) {
        auto* s = new sprites::Static(layer_, nullptr, nullptr);
        s->SetImage(ImageOf(image, w, h));
        s->SetPosition(at);
        layer_->AppendSprite(s);
        return s;
    }
    SceneLayer* layer_ = nullptr;
};

// 64 x 32 units cover about 81.9 x 41 pixels, and the centre (400, 300) falls on pixel (512, 384).
TEST_F(ScenePixels, AStaticDrawsInItsPlaceAndASubRectangleCropsInPlace) {
    sprites::Static* s = AddStatic(Solid(64, 32, 0xFFFF0000u), 64, 32, FloatPoint(400, 300));
    const Box whole = Covered(Frame(), 0xFF000000u);
    EXPECT_NEAR(whole.Width(), 64 * kScale, 1.5f);
    EXPECT_NEAR(whole.Height(), 32 * kScale, 1.5f);
    EXPECT_NEAR(whole.CentreX(), 512.0f, 1.0f);
    EXPECT_NEAR(whole.CentreY(), 384.0f, 1.0f);
    // The rectangle works as insets here: 10 units off the left and 10 off the right leave 44 of
    // 64, about 56.3 pixels. The left edge moves in by 12.8 pixels while the centre stays.
    s->SetSourceRect(IntRect{10, -10, 0, 0});
    const Box cropped = Covered(Frame(), 0xFF000000u);
    EXPECT_NEAR(cropped.Width(), 44 * kScale, 1.5f);
    EXPECT_NEAR(cropped.Height(), 32 * kScale, 1.5f);
    EXPECT_NEAR(cropped.CentreX(), 512.0f, 1.0f);
    EXPECT_NEAR(cropped.left - whole.left, 10 * kScale, 1.5f);
}

TEST_F(ScenePixels, FillsTintAdditiveAndNoBlend) {
    layer_->SetBackgroundColor(0xFF0000FFu);
    sprites::Static* white = AddStatic(Solid(40, 40, 0xFFFFFFFFu), 40, 40, FloatPoint(100, 100));
    sprites::Static* half = AddStatic(Solid(40, 40, 0x80FF0000u), 40, 40, FloatPoint(300, 100));
    // The tint multiplies the texel, so white keeps only its green channel.
    white->SetColor(0xFF00FF00u);
    std::vector<uint32_t> p = Frame();
    EXPECT_GT(Channel(At(p, 10, 10), 0), 240);  // the background fill
    EXPECT_GT(Channel(At(p, 100, 100), 8), 240);
    EXPECT_LT(Channel(At(p, 100, 100), 16), 10);  // tinted green
    EXPECT_NEAR(Channel(At(p, 300, 100), 16), 128, 6);
    EXPECT_NEAR(Channel(At(p, 300, 100), 0), 127, 6);  // normal: half over the blue
    // Additive still weighs the red by its alpha, 255 * 128 / 255 = 128, but adds it without
    // dimming what lies below.
    half->SetRenderMode(kRenderAdditive);
    p = Frame();
    EXPECT_GT(Channel(At(p, 10, 10), 0), 240);  // a later frame fills untextured again
    EXPECT_NEAR(Channel(At(p, 300, 100), 16), 128, 6);
    EXPECT_GT(Channel(At(p, 300, 100), 0), 240);  // the blue stays whole
    half->SetRenderMode(kRenderNoBlend);
    p = Frame();
    EXPECT_GT(Channel(At(p, 300, 100), 16), 240);
    EXPECT_LT(Channel(At(p, 300, 100), 0), 10);  // the texel replaces the blue
}

TEST_F(ScenePixels, AMarkerDrawsItsTargetsCloneWithItsOwnTransform) {
    sprites::Static* target = AddStatic(Solid(20, 10, 0xFFFF0000u), 20, 10, FloatPoint(100, 100));
    // Hidden, so that anything drawn must come from the marker; a visible target would also
    // stretch the measured box. The clone has to show even so.
    target->SetVisible(false);
    auto* marker = new sprites::Marker(layer_, nullptr, nullptr);
    marker->SetPosition(FloatPoint(500, 400));
    marker->SetScale(2.0f);
    layer_->AppendSprite(marker);
    EXPECT_EQ(Covered(Frame(), 0xFF000000u).right, -1);  // no target: nothing drawn
    marker->SetSprite(target);
    // The marker's scale of 2 turns 20 x 10 into 40 x 20 units, placed at the marker's own
    // position and not at the target's.
    const Box b = Covered(Frame(), 0xFF000000u);
    EXPECT_NEAR(b.Width(), 40 * kScale, 1.5f);
    EXPECT_NEAR(b.Height(), 20 * kScale, 1.5f);
    EXPECT_NEAR(b.CentreX(), 500 * kScale, 1.0f);
    EXPECT_NEAR(b.CentreY(), 400 * kScale, 1.0f);
}

TEST_F(ScenePixels, AButtonDrawsTheImageOfItsState) {
    sprites::Button* button = nullptr;
    const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};  // up, over, down, disable
    std::vector<SharedPtr<CachedImage>> images;
    for (uint32_t c : colors) images.push_back(Solid(16, 16, c));
    XmlDocumentId doc = 0;
    std::string xml = R"(<button><up x="200" y="200"/></button>)";
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    XmlNode* e = ParseXmlDocument("b", buffer, buffer, xml.size(), false, &doc);
    ASSERT_NE(e, nullptr);
    button = sprites::Button::Create(layer_, e, nullptr);
    // The element belongs to the document, so the document may go only after the button has been
    // built from it.
    ReleaseXmlDocument(doc);
    ASSERT_NE(button, nullptr);
    for (int i = 0; i < 4; ++i) button->SetImage(i, ImageOf(images[size_t(i)], 16, 16));
    layer_->AppendSprite(button);
    // Each channel as full (1) or none (0), red first.
    auto shown = [&] {
        const uint32_t p = At(Frame(), 200, 200);
        // One hex digit for each channel: yellow, 0xFFFFFF00, gives 0x110.
        return (Channel(p, 16) > 240 ? 0x100 : 0) | (Channel(p, 8) > 240 ? 0x10 : 0) | (Channel(p, 0) > 240 ? 1 : 0);
    };
    EXPECT_EQ(shown(), 0x100);
    button->HoverBegin();
    EXPECT_EQ(shown(), 0x010);
    // The hover ends first so that the disabled image is measured from a plain button.
    button->HoverEnd();
    button->SetEnabled(false);
    EXPECT_EQ(shown(), 0x110);
    button->SetEnabled(true);
    // Selecting is enough to show the down image; no press is sent.
    button->SetSelected(true);
    EXPECT_EQ(shown(), 0x001);
}

}  // namespace
}  // namespace orvel
