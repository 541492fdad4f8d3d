/*
 * Checks how a layered window files its children under layers and shows one layer at a time, how a
 * flag-clearing visitor walks a window tree, and when a screen wants to be cleared. The layered
 * tests share a fixture in which a child joins whichever layer is current when it is added, so the
 * order of ShowLayer and Add calls in the setup decides the membership that the tests read back.
 * The other tests build their own windows.
 */
#include "engine/app/screenwindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/app/windowmanager.h"

namespace CV50 {
namespace {

bool Visible(const TWindow* w) { return (w->GetFlags() & kWindowVisible) != 0; }

// A layered window of three layers with one child per layer and one child in
// every layer.
class LayeredWindow : public ::testing::Test {
protected:
    void SetUp() override {
        layered_ = std::make_unique<TLayeredWindow>(3);
        // -1 selects every layer at once, so the child added next is filed under all three.
        layered_->ShowLayer(-1);
        common_ = Add();
        for (int i = 0; i < 3; ++i) {
            layered_->ShowLayer(i);
            own_[i] = Add();
        }
        layered_->ShowLayer(0);
    }
    TWindow* Add() {
        TWindow* w = new TWindow();
        EXPECT_TRUE(layered_->AddChild(w, false));
        return w;
    }

    // Declared before layered_, so the window is destroyed while the manager still exists.
    TWindowManager manager_;
    std::unique_ptr<TLayeredWindow> layered_;
    TWindow* common_ = nullptr;
    TWindow* own_[3] = {};
};

TEST_F(LayeredWindow, ShowsOneLayerAtATime) {
    // Setup left layer 0 current, so starting at 1 makes each of these calls a real change.
    for (int shown : {1, 2, 0, -1}) {
        layered_->ShowLayer(shown);
        EXPECT_EQ(layered_->GetCurrentLayer(), shown);
        EXPECT_TRUE(Visible(common_)) << shown;
        // Under -1 the own children show as if layer 0 were picked: -1 expects true, false, false,
        // while 2 expects false, false, true.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Visible(own_[i]), i == (shown == -1 ? 0 : shown)) << shown << "/" << i;
    }
    EXPECT_EQ(layered_->GetLayer(1).size(), 2u);
    EXPECT_EQ(layered_->GetLayer(1).front(), own_[1]);  // newest first
}

TEST_F(LayeredWindow, LayersOutsideTheRangeAndTheCurrentLayerChangeNothing) {
    own_[1]->SetFlags(own_[1]->GetFlags() | kWindowVisible);  // a flag the current layer would reset
    // 0 is already current, 3 is one past the last layer and -2 lies just below the all-layers
    // value.
    for (int layer : {0, 3, 4, -2, 1 << 30}) {
        layered_->ShowLayer(layer);
        EXPECT_EQ(layered_->GetCurrentLayer(), 0) << layer;
        EXPECT_TRUE(Visible(own_[1])) << layer;
    }
    TLayeredWindow none(0);
    none.ShowLayer(-1);  // every layer of nothing
    EXPECT_EQ(none.GetCurrentLayer(), -1);
    TWindow* child = new TWindow();
    EXPECT_TRUE(none.AddChild(child, false));
    none.ShowLayer(0);
    EXPECT_EQ(none.GetCurrentLayer(), -1);
}

TEST_F(LayeredWindow, RemovedChildLeavesEveryLayer) {
    layered_->RemoveChild(common_);
    for (int i = 0; i < 3; ++i) {
        const auto& layer = layered_->GetLayer(i);
        EXPECT_EQ(std::find(layer.begin(), layer.end(), common_), layer.end());
    }
    EXPECT_EQ(common_->GetParent(), nullptr);
    delete common_;  // unlinked: the test owns it now
    // Changing layers goes through the lists again, after the removed child has been deleted.
    layered_->ShowLayer(2);
    EXPECT_TRUE(Visible(own_[2]));
}

TEST(WindowClearFlags, ClearsChildrenOnlyOrTheWholeSubtree) {
    for (bool recursive : {false, true}) {
        TWindow root;
        TWindow* child = new TWindow();
        TWindow* grandchild = new TWindow();
        root.AddChild(child, false);
        child->AddChild(grandchild, false);
        // The mask names the bits that survive, so the inverted value drops only the enabled flag.
        TWindowClearFlags clear(~static_cast<uint32_t>(kWindowEnabled), recursive);
        root.Visit(clear);
        EXPECT_TRUE(root.IsEnabled());
        EXPECT_FALSE(child->IsEnabled());
        EXPECT_EQ(grandchild->IsEnabled(), !recursive);
        EXPECT_EQ(child->GetFlags() & kWindowIdMask, static_cast<uint32_t>(child->GetSerial()) << 24);
    }
}

TEST(Screen, IdentityAndWhenItClears) {
    TWindowManager manager;
    TScreen* screen = new TScreen();
    EXPECT_EQ(screen->GetName(), TString("_screen_"));
    EXPECT_NE(screen->GetFlags() & kWindowCovering, 0u);
    EXPECT_NE(screen->GetFlags() & kWindowModal, 0u);
    EXPECT_TRUE(screen->IsKindOf(TScreen::GetFactory()));
    EXPECT_TRUE(screen->IsOfType(TModalWindow::GetFactory()));
    EXPECT_TRUE(screen->IsKindOf(TWindow::GetFactory()));
    EXPECT_FALSE(screen->IsKindOf(TLayeredWindow::GetFactory()));
    EXPECT_EQ(screen->GetClassName(), TString("TScreen"));

    manager.PushModal(screen);
    manager.PushModal(new TModalWindow());
    EXPECT_TRUE(screen->WouldClear());  // clear always: even under a dialog
    screen->SetClearAlways(false);
    // With clear-always off, the dialog on top decides: covered means no clearing, and popping the
    // dialog brings it back.
    EXPECT_FALSE(screen->WouldClear());
    manager.PopModal();
    EXPECT_TRUE(screen->WouldClear());
    screen->SetNeverClear(true);
    EXPECT_FALSE(screen->WouldClear());
}

}  // namespace
}  // namespace CV50
