#pragma once
// Screen items on fixture screens loaded through the screen's element tables,
// with the real profiles, volumes and action runner, and mouse input through
// the framework window. The test kind "box" (x, y, w, h) is a rectangle hit
// inside its bounds that records the crop it is given.

#include <string>

#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/core/sysconfig.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/stringsprite.h"
#include "framework/sound/audio.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {

class BoxSprite : public Sprite {
public:
    explicit BoxSprite(XmlNode* e) {
        FloatPoint p;
        e->ReadFloat("x", p.x, 0.0f);
        e->ReadFloat("y", p.y, 0.0f);
        SetPosition(p);
        float w = 10.0f;
        float h = 10.0f;
        e->ReadFloat("w", w, 10.0f);
        e->ReadFloat("h", h, 10.0f);
        SetLocalBounds(IntRect{0, int32_t(w), 0, int32_t(h)});
    }
    bool FindHit(std::string_view, FloatPoint p, Sprite*& out) override {
        IntRect b;
        GetWorldBounds(b);
        if (!IsVisible() || p.x < float(b.left) || p.x > float(b.right) || p.y < float(b.top) || p.y > float(b.bottom))
            return false;
        out = this;
        return true;
    }
    void SetSourceRect(const IntRect& rect) override { crop = rect; }
    IntRect crop;
};

// A box element.
inline std::string Box(const std::string& name, int x, int y, int w, int h) {
    return "<box name=\"" + name + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
           std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"/>";
}

class ScreenItemsTest : public ScreenTest {
protected:
    void SetUp() override {
        static const bool once = [] {
            RegisterSpriteFactory("box",
                                  [](Layer*, XmlNode* e, const std::string&) -> Sprite* { return new BoxSprite(e); });
            return true;
        }();
        (void)once;
        ScreenTest::SetUp();
        ResetAudioVolumes();
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        window_ = static_cast<OrvelWindow*>(OrvelWindow::Create());
        Dispatcher::Instance().DropAll();
    }
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        delete window_;
        ShutdownPointers();
        SetFrameworkWindowCreated(false);
        ResetWindowState();
        ResetAudioVolumes();
        ScreenTest::TearDown();
    }
    // Mouse input at a point of the layer's units.
    void Move(Layer* layer, float x, float y) {
        const FloatPoint s = layer->GetLayerPerDisplay();
        window_->OnMouseMove(CV50::TWindowPoint{int(x / s.x + 0.5f), int(y / s.y + 0.5f)});
    }
    void Down() { window_->OnMouseDown(CV50::TWindowPoint{}); }
    void Up() { window_->OnMouseUp(CV50::TWindowPoint{}); }
    void Drag(Layer* layer, FloatPoint from, FloatPoint to) {
        Move(layer, from.x, from.y);
        Down();
        Move(layer, (from.x + to.x) / 2, (from.y + to.y) / 2);
        Move(layer, to.x, to.y);
        Up();
    }
    // One framework tick: posted events, the runs, the layers' updates.
    static void Tick() {
        Dispatcher::Instance().ProcessQueue();
        UpdateActionRuns();
        UpdateAllLayers();
    }
    static sprites::String* StringIn(Layer* layer, const char* name) { return AsString(layer->FindSprite(name)); }

    OrvelWindow* window_ = nullptr;
};

}  // namespace orvel::test
