/*
 * Paints the root window's background and switches which of a window's children are visible.
 * TScreen::Draw asks WouldClear first and fills the viewport only if a renderer exists.
 * TLayeredWindow files a new child in one layer list or in all of them, depending on the current
 * layer, and ShowLayer turns those lists into visible flags on the children.
 */
#include "engine/app/screenwindow.h"

#include <algorithm>

#include "engine/app/windowmanager.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"

namespace CV50 {

TScreen::TScreen() {
    ForceFlags(kWindowCovering, 0);
    SetName(TString("_screen_"));
}

TScreen::~TScreen() = default;

TWindow* TScreen::Create() { return new TScreen(); }

bool TScreen::WouldClear() const {
    // Never clear wins over clear always when both are set.
    if (neverClear_ != 0) return false;
    if (clearAlways_ != 0) return true;
    TWindowManager* manager = GetWindowManager();
    return manager != nullptr && manager->GetTopModal() == this;
}

void TScreen::Draw() {
    if (!WouldClear()) return;
    TRenderer* renderer = GetRenderer();
    if (renderer == nullptr) return;
    renderer->FillRect(renderer->GetViewport(), background_);
}

bool TWindowClearFlags::Visit(TWindow* window) {
    window->SetFlags(window->GetFlags() & mask_);
    if (recursive_) window->Visit(*this);
    return true;
}

TLayeredWindow::TLayeredWindow(int32_t layerCount) : layers_(static_cast<size_t>(std::max(layerCount, 0))) {}

TLayeredWindow::~TLayeredWindow() = default;

bool TLayeredWindow::AddChild(TWindow* child, bool activate) {
    if (!TWindow::AddChild(child, activate)) return false;
    auto putFront = [child](std::list<TWindow*>& list) {
        // Removing first keeps a child at most once per list, so adding it again only moves it to
        // the front.
        list.remove(child);
        list.push_front(child);
    };
    if (currentLayer_ == -1) {
        for (auto& list : layers_) putFront(list);
    } else if (currentLayer_ >= 0 && currentLayer_ < GetLayerCount()) {
        putFront(layers_[static_cast<size_t>(currentLayer_)]);
    }
    return true;
}

void TLayeredWindow::RemoveChild(TWindow* child) {
    TWindow::RemoveChild(child);
    // The lists hold bare pointers, so the child has to leave every layer, not just the current
    // one.
    for (auto& list : layers_) list.remove(child);
}

const std::list<TWindow*>& TLayeredWindow::GetLayer(int32_t layer) const {
    static const std::list<TWindow*> kNone;
    if (layer < 0 || layer >= GetLayerCount()) return kNone;
    return layers_[static_cast<size_t>(layer)];
}

void TLayeredWindow::ShowLayer(int32_t layer) {
    if (layer == currentLayer_) return;
    // Past the last layer there is no list to show.
    if (layer < -1 || layer >= GetLayerCount()) {
        DebugLog(
            FormatArgs(TString("ERROR: ShowLayer(%d) ignored: %s has %d layers"), layer, GetName(), GetLayerCount()));
        return;
    }
    currentLayer_ = layer;
    // The mask keeps all bits but the visible one; non-recursive, so grandchildren keep their own
    // flags.
    TWindowClearFlags hide(~static_cast<uint32_t>(kWindowVisible), false);
    Visit(hide);
    // Copy: a flag change may reach code that adds or removes children.
    const std::list<TWindow*> shown = GetLayer(layer == -1 ? 0 : layer);
    for (TWindow* window : shown) window->SetFlags(window->GetFlags() | kWindowVisible);
    InvalidateScreen();
}

}  // namespace CV50
