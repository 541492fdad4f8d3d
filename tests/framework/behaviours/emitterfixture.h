#pragma once
// The emitter suites' rig: the program's engine services over the recording
// device, the frame time set by hand (every particle runs on the frame time),
// a layer with an emitting sprite and a display sprite that draws filled
// quads, and the ".oem" files a suite writes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel::test {

inline uint32_t gEmitterNow = 0;
constexpr uint32_t kEmitterSeed = 20261218;
inline uint32_t EmitterNow() { return gEmitterNow; }

class EmitterLayer : public Layer {
public:
    explicit EmitterLayer(std::string name, int32_t w = 800, int32_t h = 600) : Layer(std::move(name), false) {
        SetSize(w, h, nullptr);
    }
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// A sprite with fixed bounds that draws a filled quad and notes how many
// quads had been drawn when its own draw came.
class Plate : public Sprite {
public:
    Plate(const IntRect& bounds, CV50::gfx::TRecordingDevice* device) : device_(device) {
        SetLocalBounds(bounds);
        SetRenderMode(kRenderFill);
    }
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint&) override {
        drawsAtOwnDraw = device_ ? device_->CountCalls("DrawPrimitiveUP") : 0;
        d.source = IntRect{0, 4, 0, 4};
        return 2;
    }
    size_t drawsAtOwnDraw = 0;

private:
    CV50::gfx::TRecordingDevice* device_;
};

class EmitterFixture : public FrameworkAppTest {
protected:
    EmitterFixture() : FrameworkAppTest("orvelemitters") {}
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The definitions are a cache of the whole process, which other suites' runs fill:
        // each test starts from none, as a started game does.
        DeleteEmitterDefinitions();
        // Births draw from the default stream, which other suites' runs advance: each test
        // draws the same lives and headings whatever ran before it.
        DefaultRandomStream()->Reseed(kEmitterSeed);
        // One draw per quad (the plain form): Draws() counts the quads drawn.
        SetQuadBatching(false);
        SetFrameworkTimeSource(&EmitterNow);
        ResetFrameTime();
        Tick(0);
        layer_ = std::make_unique<EmitterLayer>("room");
        emitting_ = AddPlate(FloatPoint(100.0f, 50.0f));
        display_ = AddPlate(FloatPoint(0.0f, 0.0f));
    }
    void TearDown() override {
        SetQuadBatching(true);
        layer_.reset();
        DeleteEmitterDefinitions();
        // Births draw from the default stream, which other suites' runs advance: each test
        // draws the same lives and headings whatever ran before it.
        DefaultRandomStream()->Reseed(kEmitterSeed);
        ReleaseAllXmlDocuments();
        if (renderer_ && renderer_->In2d()) renderer_->End2d();
        if (renderer_ && renderer_->IsDrawing()) renderer_->EndDraw();
        ForgetBoundTexture();
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        FrameworkAppTest::TearDown();
    }
    static void Tick(uint32_t frameTime) {
        gEmitterNow = 1000 + frameTime;
        UpdateFrameDelta();
    }
    Plate* AddPlate(FloatPoint at) {
        auto* plate = new Plate(IntRect{-20, 20, -10, 10}, device_.get());
        plate->SetPosition(at);
        layer_->AppendSprite(plate);
        return plate;
    }
    // The definition of the file, read now.
    SharedPtr<Emitter> Definition(const std::string& file) {
        SharedPtr<Emitter> d = GetEmitterDefinition(file);
        EXPECT_FALSE(d->Load());
        return d;
    }
    EmitterInstance* Attach(const std::string& file, uint32_t life = 0, const std::string& control = "",
                            float radius = 0.0f) {
        object_ = AttachEmitterToSprite(Definition(file), layer_.get(), emitting_, "", "emitter", true, display_, life,
                                        0, control, true, radius);
        return GetEmitterInstance(object_);
    }
    // The emitting sprite's update at the frame time.
    void Step(uint32_t t) {
        Tick(t);
        emitting_->Update();
    }
    void BeginDraw() {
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
        device_->ClearCalls();
    }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }
    // The alpha of the last quad drawn.
    static uint32_t LastAlpha() { return GetQuadVertices()[0].color >> 24; }

    std::unique_ptr<EmitterLayer> layer_;
    Plate* emitting_ = nullptr;
    Plate* display_ = nullptr;
    AttachedObject* object_ = nullptr;
};

}  // namespace orvel::test
