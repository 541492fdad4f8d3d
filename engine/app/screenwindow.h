#pragma once
// The root of the window tree (TScreen), windows that show one numbered layer
// of their children at a time (TLayeredWindow, the base of buttons' per-state
// images), and the visitor that clears flag bits on windows.

#include <cstdint>
#include <list>
#include <vector>

#include "engine/app/modalwindow.h"
#include "engine/foundation/mathtypes.h"

namespace CV50 {

// The screen root: a modal window named "_screen_" that clears the screen
// with its background colour. The dialogs above it are drawn by the manager.
class TScreen : public TModalWindow {
public:
    TScreen();
    ~TScreen() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TScreen::Create; }

    TString GetClassName() const override { return TString("TScreen"); }
    bool IsKindOf(TWindowFactory token) const override {
        return token == GetFactory() || TModalWindow::IsKindOf(token);
    }
    bool IsOfType(TWindowFactory token) const override { return IsKindOf(token); }
    // Fills the renderer's viewport with the background colour, unless never
    // clear is set; only while this is the top modal window unless clear
    // always is set.
    void Draw() override;

    void SetClearAlways(bool on) { clearAlways_ = on ? 1 : 0; }
    void SetNeverClear(bool on) { neverClear_ = on ? 1 : 0; }
    void SetBackground(const TColor& color) { background_ = color; }
    // Whether Draw would fill (the decision alone, without a renderer).
    bool WouldClear() const;

private:
    uint8_t clearAlways_ = 1;
    uint8_t neverClear_ = 0;
    TColor background_;
};

// Clears flag bits: each window's flags become flags AND mask (the fixed bits
// stay); recursive visits the children too.
class TWindowClearFlags : public TWindowSpider {
public:
    TWindowClearFlags(uint32_t mask, bool recursive) : mask_(mask), recursive_(recursive) {}
    bool Visit(TWindow* window) override;

private:
    uint32_t mask_;
    bool recursive_;
};

// A window whose children are sorted into numbered layers, one shown at a
// time. A child added while every layer (-1) is selected belongs to all
// layers; one added while layer n is selected belongs to layer n only. The
// layer lists do not own the windows (the window tree does).
class TLayeredWindow : public TWindow {
public:
    // A negative count counts as 0.
    explicit TLayeredWindow(int32_t layerCount);
    ~TLayeredWindow() override;

    // Built only as the base of the button class: the token builds nothing.
    static TWindow* Create() { return nullptr; }
    static TWindowFactory GetFactory() { return &TLayeredWindow::Create; }

    TString GetClassName() const override { return TString("TLayeredWindow"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    bool IsOfType(TWindowFactory token) const override { return IsKindOf(token); }
    bool AddChild(TWindow* child, bool activate) override;
    void RemoveChild(TWindow* child) override;

    // Hides every child, then shows the layer's windows (layer 0's for -1)
    // and asks for a redraw. The current layer or a layer outside -1..count-1
    // changes nothing.
    void ShowLayer(int32_t layer);
    int32_t GetCurrentLayer() const { return currentLayer_; }
    int32_t GetLayerCount() const { return static_cast<int32_t>(layers_.size()); }
    // Front = most recently added. Empty for a layer that does not exist.
    const std::list<TWindow*>& GetLayer(int32_t layer) const;

private:
    int32_t currentLayer_ = 0;
    std::vector<std::list<TWindow*>> layers_;
};

}  // namespace CV50
