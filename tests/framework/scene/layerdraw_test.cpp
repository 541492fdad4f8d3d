// A layer drawing on the recording device: its projection is in force for the
// fills and every sprite, a hidden or unsized layer draws nothing, and the
// draw pass reaches the stack's layers and the topmost one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/sysconfig.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// Records the projection in force when it is drawn, then leaves another one
// behind, as a background page of another size does.
class ProjectionSprite : public Sprite {
public:
    void Draw() override {
        float w = 0.0f;
        float h = 0.0f;
        GetProjectionSize(&w, &h);
        seen.emplace_back(w, h);
        SetOrthoProjection(100.0f, 50.0f);
    }
    std::vector<std::pair<float, float>> seen;
};

class PlainLayer : public Layer {
public:
    explicit PlainLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

class LayerDrawTest : public test::FrameworkAppTest {
protected:
    LayerDrawTest() : FrameworkAppTest("orvellayerdraw") {}
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // One draw per quad (the plain form): Draws() counts the quads drawn.
        SetQuadBatching(false);
        ASSERT_NE(renderer_, nullptr);
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(CV50::TString("initcache"), CV50::TString("1"));
        renderer_->SetViewport(CV50::TRect(0, 0, 1024, 768));
        for (int event : {CV50::TRendererImpl::kDeviceCreated, CV50::TRendererImpl::kDeviceResetBegins,
                          CV50::TRendererImpl::kDeviceResetDone})
            renderer_->GetImpl()->OnDeviceEvent(event);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        SetOrthoProjection(1024.0f, 768.0f);
    }
    void TearDown() override {
        SetQuadBatching(true);
        ClearScene();
        if (renderer_ && renderer_->In2d()) renderer_->End2d();
        if (renderer_ && renderer_->IsDrawing()) renderer_->EndDraw();
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        FrameworkAppTest::TearDown();
    }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }
};

// Each sprite and the foreground fill draw in the layer's own units, whatever
// the sprite before them left in force.
TEST_F(LayerDrawTest, TheLayersProjectionIsSetBeforeEachSpriteAndFill) {
    PlainLayer layer("l");
    layer.SetSize(800, 600, nullptr);
    auto* a = new ProjectionSprite();
    auto* b = new ProjectionSprite();
    layer.AppendSprite(a);
    layer.AppendSprite(b);
    layer.SetBackgroundColor(0xFF102030u);
    layer.SetForegroundColor(0x80FFFFFFu);
    const size_t before = Draws();
    EXPECT_TRUE(layer.Draw());
    EXPECT_EQ(Draws() - before, 2u);  // the two fills
    ASSERT_EQ(a->seen.size(), 1u);
    ASSERT_EQ(b->seen.size(), 1u);
    EXPECT_EQ(a->seen[0], std::make_pair(800.0f, 600.0f));
    EXPECT_EQ(b->seen[0], std::make_pair(800.0f, 600.0f));
    float w = 0.0f;
    float h = 0.0f;
    GetProjectionSize(&w, &h);
    EXPECT_EQ(w, 800.0f);
    EXPECT_EQ(h, 600.0f);
}

TEST_F(LayerDrawTest, HiddenOrUnsizedLayersDrawNothing) {
    PlainLayer unsized("u");
    auto* s = new ProjectionSprite();
    unsized.AppendSprite(s);
    unsized.SetBackgroundColor(0xFF000000u);
    const size_t before = Draws();
    EXPECT_TRUE(unsized.Draw());
    unsized.SetSize(800, 600, nullptr);
    unsized.SetVisible(false);
    EXPECT_TRUE(unsized.Draw());
    EXPECT_EQ(Draws(), before);
    EXPECT_TRUE(s->seen.empty());
}

TEST_F(LayerDrawTest, TheDrawPassDrawsTheStackThenTheTopmostLayer) {
    auto* bottom = new PlainLayer("bottom");
    auto* top = new PlainLayer("top");
    auto* topmost = new PlainLayer("topmost");
    std::vector<ProjectionSprite*> sprites;
    int size = 100;
    for (PlainLayer* layer : {bottom, top, topmost}) {
        layer->SetSize(size, size, nullptr);
        size += 100;
        sprites.push_back(new ProjectionSprite());
        layer->AppendSprite(sprites.back());
    }
    PushLayer(bottom);
    PushLayer(top);
    SetTopmostLayer(topmost);
    DrawAllLayers();
    for (size_t i = 0; i < sprites.size(); ++i) {
        ASSERT_EQ(sprites[i]->seen.size(), 1u) << i;
        EXPECT_EQ(sprites[i]->seen[0].first, 100.0f * float(i + 1)) << i;
    }
}

// A sprite hit inside its rectangle (layer units).
class RectSprite : public Sprite {
public:
    explicit RectSprite(IntRect rect) : rect_(rect) {}
    bool FindHit(std::string_view, FloatPoint p, Sprite*& out) override {
        if (p.x < rect_.left || p.x > rect_.right || p.y < rect_.top || p.y > rect_.bottom) return false;
        out = this;
        return true;
    }

private:
    IntRect rect_;
};

TEST_F(LayerDrawTest, TheSceneHitTestConvertsToLayerUnitsAndStopsAtTheFirstAnswer) {
    ComputeDisplayRect();
    int32_t dw = 0;
    int32_t dh = 0;
    GetDisplaySize(&dw, &dh);
    ASSERT_GT(dw, 0);
    auto* lower = new PlainLayer("lower");
    lower->SetSize(dw / 2, dh / 2, nullptr);  // half the units: display (200, 200) is (100, 100)
    auto* sprite = new RectSprite(IntRect{90, 110, 90, 110});
    lower->AppendSprite(sprite);
    auto* blocking = new PlainLayer("blocking");
    blocking->SetSize(dw, dh, nullptr);
    PushLayer(lower);
    Layer* layer = nullptr;
    Sprite* hit = nullptr;
    GetSpriteAt("", FloatPoint(200, 200), layer, hit);
    EXPECT_EQ(layer, lower);
    EXPECT_EQ(hit, sprite);
    GetSpriteAt("", FloatPoint(float(dw), 10), layer, hit);
    EXPECT_EQ(layer, nullptr);
    GetSpriteAt("", FloatPoint(-1, 10), layer, hit);
    EXPECT_EQ(layer, nullptr);
    PushLayer(blocking);
    blocking->SetBlockHitTest(true);
    GetSpriteAt("", FloatPoint(200, 200), layer, hit);
    EXPECT_EQ(layer, blocking);
    EXPECT_EQ(hit, nullptr);
    // A topmost layer answers alone, hit or not.
    auto* topmost = new PlainLayer("topmost");
    topmost->SetSize(dw, dh, nullptr);
    SetTopmostLayer(topmost);
    GetSpriteAt("", FloatPoint(200, 200), layer, hit);
    EXPECT_EQ(layer, topmost);
    EXPECT_EQ(hit, nullptr);
}

}  // namespace
}  // namespace orvel
