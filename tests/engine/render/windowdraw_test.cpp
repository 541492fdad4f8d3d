// The window tree drawn through the real window manager, renderer and GL
// device, read back from the back buffer.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/platformdata.h"
#include "engine/app/screenwindow.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/app/frameloop.h"
#include "engine/render/renderer.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Fills its whole rectangle with one colour.
template <class Base>
class TFilled : public Base {
public:
    template <class... Args>
    TFilled(TRect rect, uint32_t argb, Args... args)
        : Base(args...), color_(TColor::FromColor32(TColor32::FromRaw(argb))) {
        this->SetPosition(rect.left, rect.top);
        this->SetSize(rect.right - rect.left, rect.bottom - rect.top);
    }
    void Draw() override {
        if (TRenderer* renderer = FindRenderer()) {
            const TRect r = this->GetScreenRect();
            renderer->FillRect(TRect(0, 0, r.right - r.left, r.bottom - r.top), color_);
        }
    }

private:
    TColor color_;
};
using TPanel = TFilled<TModalWindow>;

// Two layers, drawing nothing of its own.
class TLayers : public TLayeredWindow {
public:
    explicit TLayers(TRect rect) : TLayeredWindow(2) {
        SetPosition(rect.left, rect.top);
        SetSize(rect.right - rect.left, rect.bottom - rect.top);
    }
};
using TFill = TFilled<TWindow>;

constexpr uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// An application over the null backend with the engine's parts, drawing into a GL window.
class WindowDrawGl : public test::TGlAppTest {
protected:
    WindowDrawGl() : TGlAppTest(kWidth, kHeight, "hvwindraw_") {}
    void SetUp() override {
        TGlAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        manager_ = app_->GetWindowManager();
        ASSERT_NE(manager_, nullptr);
        ASSERT_NE(manager_->GetRoot(), nullptr);
        ASSERT_TRUE(manager_->GetRoot()->IsKindOf(TScreen::GetFactory()));
        static_cast<TScreen*>(manager_->GetRoot())->SetBackground(TColor::FromColor32(TColor32::FromRaw(kBlue)));
    }
    std::vector<uint32_t> DrawAndRead() {
        manager_->Draw();
        return gl_.ReadBack();
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) {
        return px[size_t(y) * kWidth + x] | 0xFF000000u;
    }

    TWindowManager* manager_ = nullptr;
};

TEST_F(WindowDrawGl, ModalStackDrawsBottomToTopOverTheScreen) {
    // A pushed dialog is centred; each is put back where the cases expect it.
    // The upper one is a child of the lower one, so its position is relative
    // to it: (24, 16) on the screen.
    auto* lower = new TPanel(TRect(8, 8, 40, 40), kRed);
    manager_->PushModal(lower);
    lower->SetPosition(8, 8);
    auto* upper = new TPanel(TRect(24, 16, 56, 32), kGreen);
    manager_->PushModal(upper);
    upper->SetPosition(24 - 8, 16 - 8);
    const auto px = DrawAndRead();
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    struct Case {
        int x, y;
        uint32_t color;
    } cases[] = {
        {2, 2, kBlue},     // screen only
        {60, 44, kBlue},   // screen only, far corner
        {10, 10, kRed},    // lower dialog only
        {12, 36, kRed},    // lower dialog below the upper one
        {30, 20, kGreen},  // overlap: the upper dialog wins
        {50, 20, kGreen},  // upper dialog only
        {50, 36, kBlue},   // beside both
    };
    for (const Case& c : cases) EXPECT_EQ(At(px, c.x, c.y), c.color) << c.x << "," << c.y;
}

TEST_F(WindowDrawGl, LayeredWindowShowsOneLayerAtATime) {
    auto* panel = new TPanel(TRect(0, 0, kWidth, kHeight), kBlue);
    auto* layered = new TLayers(TRect(16, 8, 48, 40));
    panel->AddChild(layered, false);
    layered->AddChild(new TFill(TRect(0, 0, 32, 32), kRed), false);  // layer 0
    layered->ShowLayer(1);
    layered->AddChild(new TFill(TRect(0, 0, 32, 32), kGreen), false);  // layer 1
    manager_->PushModal(panel);

    for (int layer : {0, 1, 0}) {
        layered->ShowLayer(layer);
        const auto px = DrawAndRead();
        ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
        EXPECT_EQ(At(px, 30, 20), layer == 0 ? kRed : kGreen) << "layer " << layer;
        EXPECT_EQ(At(px, 4, 4), kBlue);
    }
}

}  // namespace
}  // namespace CV50
