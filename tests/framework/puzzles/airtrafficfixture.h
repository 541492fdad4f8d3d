#pragma once
// The air-traffic tests' screens: cloneable "blip" sprites (a rectangle
// centred on the position, hit inside it), a "ring" collision map (hit
// outside its radius), a plane set read from a text, and time on the null
// backend's clock (ticks set by hand; one tick runs the dispatch, the action
// runs and the layers' updates).

#include <cmath>
#include <string>

#include "engine/sys/nullbackend.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/puzzles/crashrecord.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel::test {

class BlipSprite : public Sprite {
public:
    explicit BlipSprite(XmlNode* e) {
        FloatPoint p;
        e->ReadFloat("x", p.x, 0.0f);
        e->ReadFloat("y", p.y, 0.0f);
        SetPosition(p);
        float w = 20.0f;
        float h = 20.0f;
        e->ReadFloat("w", w, 20.0f);
        e->ReadFloat("h", h, 20.0f);
        SetLocalBounds(IntRect{-int32_t(w / 2), int32_t(w / 2), -int32_t(h / 2), int32_t(h / 2)});
        SetVisible(e->GetBool("shown", true));
    }
    BlipSprite(const BlipSprite& source, Clock* clock) : Sprite(source, clock) {}
    Sprite* Clone(Clock* clock) const override { return new BlipSprite(*this, clock); }
    bool FindHit(std::string_view, FloatPoint p, Sprite*& out) override {
        IntRect b;
        GetWorldBounds(b);
        if (!IsVisible() || p.x < float(b.left) || p.x > float(b.right) || p.y < float(b.top) || p.y > float(b.bottom))
            return false;
        out = this;
        return true;
    }
};

// Hit everywhere farther than `radius` from its position: the wall round the field.
class RingSprite : public Sprite {
public:
    explicit RingSprite(XmlNode* e) {
        FloatPoint p;
        e->ReadFloat("x", p.x, 0.0f);
        e->ReadFloat("y", p.y, 0.0f);
        e->ReadFloat("radius", radius_, 100.0f);
        SetPosition(p);
        // As if drawn: the hit test reads the drawn transform.
        SetDrawnTransform(p, FloatPoint(0.0f, -1.0f), 1.0f);
    }
    bool HitTest(FloatPoint local, int32_t) const override {
        return std::sqrt(local.x * local.x + local.y * local.y) > radius_;
    }

private:
    float radius_ = 100.0f;
};

inline std::string Blip(const std::string& name, int x, int y, int w = 20, int h = 20, bool shown = true) {
    return "<blip name=\"" + name + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
           std::to_string(w) + "\" h=\"" + std::to_string(h) + "\" shown=\"" + (shown ? "1" : "0") + "\"/>";
}

class AirTrafficTest : public ScreenItemsTest {
protected:
    static inline CV50::sys::TNullBackend* backend = nullptr;
    static uint32_t BackendNow() { return backend->GetTicks(); }

    void SetUp() override {
        static const bool once = [] {
            RegisterSpriteFactory("blip",
                                  [](Layer*, XmlNode* e, const std::string&) -> Sprite* { return new BlipSprite(e); });
            RegisterSpriteFactory("ring",
                                  [](Layer*, XmlNode* e, const std::string&) -> Sprite* { return new RingSprite(e); });
            return true;
        }();
        (void)once;
        ScreenItemsTest::SetUp();
        backend = &backend_;
        backend_.SetTicks(1000);
        SetFrameworkTimeSource(&BackendNow);
        ResetFrameTime();
        // The first tick: time 0 from here.
        UpdateFrameDelta();
        ClearAirTrafficCrash();
        SetRunSpeed(1.0f);
        SetFieldRadius(60.0f);
    }
    void TearDown() override {
        ScreenItemsTest::TearDown();
        ReleaseAllXmlDocuments();
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        backend = nullptr;
    }
    // Reads a plane_set element into the program's tables; the set goes with the layer.
    static resourceitems::PlaneSet* ReadPlaneSet(const std::string& xml, Layer* layer) {
        XmlNode* root = ParseText(xml);
        EXPECT_TRUE(root) << xml;
        return root ? new resourceitems::PlaneSet(root, layer) : nullptr;
    }
    // The time `ms` after the first tick, then one tick.
    void At(uint32_t ms) {
        backend_.SetTicks(1000 + ms);
        UpdateFrameDelta();
        Tick();
    }
    // `ms` after the current frame time, then one tick.
    void Step(uint32_t ms) { At(GetFrameTime() + ms); }
    // From `from` to `to` in 60 Hz frames.
    void Run(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 16) At(t);
    }
    // A screen 800 x 600 loaded and alone on the stack.
    Screen* Field(const std::string& name) {
        ClearScene();
        Screen* screen = PushLoaded(name);
        screen->SetSize(800, 600, nullptr);
        return screen;
    }
};

}  // namespace orvel::test
