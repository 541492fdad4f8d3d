/*
 * Runs a dialog's focus, keyboard and closing rules. Keys become button presses, through the hot
 * key table in OnKeyDown or a TFindDefault search in OnChar, and an Enter or Escape that no button
 * finishes is sent up the tree as kDefaultAction. Closing works by messages too: a named
 * kCloseWindow goes to the window manager, and the destructor posts kModalClosed. The covering set
 * decides whether the dialog itself counts as covering.
 */
#include "engine/app/modalwindow.h"

#include <algorithm>

#include "engine/app/application.h"
#include "engine/app/button.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

// substr stops at the end of a short text, so a text shorter than the prefix just compares
// unequal.
bool StartsWith(const TString& text, const char* prefix) {
    return text.View().substr(0, std::char_traits<char>::length(prefix)) == prefix;
}

}  // namespace

// Returns true while one of the two buttons is still missing, after passing itself on to the
// window's own Visit. Until both are found, a later active button with the same flag replaces the
// earlier one. A button with both flags fills both places.
bool TFindDefault::Visit(TWindow* window) {
    TButton* button = WindowCast<TButton>(window);
    if (button != nullptr && button->IsActive()) {
        if ((button->GetFlags() & kWindowDefault) != 0) defaultButton = button;
        if ((button->GetFlags() & kWindowCancel) != 0) cancelButton = button;
    }
    if (defaultButton != nullptr && cancelButton != nullptr) return false;
    window->Visit(*this);
    return defaultButton == nullptr || cancelButton == nullptr;
}

TModalWindow::TModalWindow() : clock_(TClock::Create()) { ForceFlags(kWindowModal, 0); }

TModalWindow::~TModalWindow() {
    // Scripts learn from this message that the modal window is gone.
    if (TWindowManager* manager = GetWindowManager()) {
        manager->PostMessage(new TMessage(kModalClosed, GetIdText()));
    }
    // Children reach back into this window's tracked list and covering set as
    // they go, so they go while those still exist.
    while (!GetChildren().empty()) {
        TWindow* child = GetChildren().front();
        RemoveChild(child);
        if (HasChild(child)) break;  // a RemoveChild that refuses: leave the rest to the base
        delete child;
    }
    tasks_.Clear();
    tracked_.clear();
    hotKeys_.clear();
    covering_.clear();
}

bool TModalWindow::OnActivate() {
    if (clock_) clock_->Resume();
    return true;
}

void TModalWindow::PostChildrenInit(const TWindowStyle& style) {
    // Fitting comes first, so the base step works with the size the children gave the window.
    FitToChildren();
    TWindow::PostChildrenInit(style);
}

bool TModalWindow::OnMessage(TMessage* message) {
    if (message == nullptr) return false;
    const TString& name = message->GetName();
    if (message->GetType() == kCloseWindow) {
        if (name.IsEmpty()) return false;  // the script decides
        if (TWindowManager* manager = GetWindowManager()) manager->CloseModal(name);
        return true;
    }
    if (StartsWith(name, "http=")) {
        // Skips the five characters of the prefix. A bare "http=" is still taken, but opens
        // nothing.
        TString url = name.Mid(5);
        if (url.NotEmpty()) {
            if (TApplication* app = GetApplication()) app->OpenUrl(url);
        }
        return true;
    }
    return false;
}

// A click that finds the focus elsewhere only brings it back to the focus window and is used up;
// otherwise the click is left unhandled.
bool TModalWindow::OnMouseDown(TWindowPoint) {
    TWindowManager* manager = GetWindowManager();
    if (manager != nullptr && focusWindow_ != nullptr && manager->GetFocus() != focusWindow_) {
        manager->SetFocus(focusWindow_);
        return true;
    }
    return false;
}

// Focus that lands on the dialog itself is passed on to its chosen window, if it has one.
void TModalWindow::OnGainFocus(TWindow*) {
    if (focusWindow_ == nullptr) return;
    if (TWindowManager* manager = GetWindowManager()) manager->SetFocus(focusWindow_);
}

bool TModalWindow::OnChar(const TString& text) {
    const uint32_t c = text.CharAt(0);
    if (c != kKeyEnter && c != kKeyEscape) return false;
    TFindDefault finder;
    Visit(finder);
    TButton* button = c == kKeyEnter ? finder.defaultButton : finder.cancelButton;
    // A press that is not finished with (the usual answer) still lets the
    // dialog hear kDefaultAction.
    if (button != nullptr && button->Press()) return true;

    // Reached when no matching button exists or its Press returned false. The message starts at
    // the focus window, so that window and those above it can take it; without a focus it starts
    // at the dialog. The key counts as handled either way.
    TMessage* message = new TMessage(kDefaultAction, TString());
    TWindowManager* manager = GetWindowManager();
    TWindow* from = manager != nullptr && manager->GetFocus() != nullptr ? manager->GetFocus() : this;
    from->SendMessageUp(message);
    return true;
}

// Brings a key name to one spelling, so that bindings and key events meet in the table. Modifiers
// come out in the order shift, ctrl, alt, and a single letter in upper case: "Alt-Control-s"
// becomes "ctrl-alt-S". Longer names stay in lower case, so "F5" becomes "f5".
TString TModalWindow::NormalizeHotKey(const TString& key) {
    TString text = key;
    text.ToLower();
    TString result;
    TString part;
    // An "@" with more text behind it marks a binding that ignores modifiers, and "@s" becomes
    // "@S". A lone "@" is the key of that name.
    if (text.Length() == 1 || !StartsWith(text, "@")) {
        if (text.Find("shift-") >= 0) result += "shift-";
        if (text.Find("ctrl-") >= 0 || text.Find("control-") >= 0) result += "ctrl-";
        if (text.Find("alt-") >= 0) result += "alt-";
        static const char* const kPrefixes[] = {"shift-", "ctrl-", "control-", "alt-"};
        part = text;
        // Prefixes may stand in any order or be repeated, so the passes go on until one strips
        // nothing.
        for (bool stripped = true; stripped;) {
            stripped = false;
            for (const char* prefix : kPrefixes) {
                const int n = static_cast<int>(std::char_traits<char>::length(prefix));
                if (StartsWith(part, prefix)) {
                    part = part.Mid(n);
                    stripped = true;
                }
            }
        }
    } else {
        result = "@";
        part = text.Mid(1);
    }
    if (part.Length() == 1) {
        const uint32_t c = part.CharAt(0);
        if (c >= 'a' && c <= 'z') part = TString::FromChar(c - 'a' + 'A');
    }
    return result + part;
}

// Binding a key again replaces its button, and an empty button name removes the binding.
void TModalWindow::SetHotKey(const TString& key, const TString& buttonName) {
    const TString normal = NormalizeHotKey(key);
    if (buttonName.NotEmpty())
        hotKeys_[normal] = buttonName;
    else
        hotKeys_.erase(normal);
}

bool TModalWindow::OnKeyDown(int8_t key, int32_t flags) {
    if (hotKeys_.empty()) return false;
    const TString name = GetKeyName(key);
    TString text;
    if (flags & kEventFlagShift) text += "shift-";
    if (flags & kEventFlagCtrl) text += "ctrl-";
    if (flags & kEventFlagAlt) text += "alt-";
    text += name;
    auto found = hotKeys_.find(NormalizeHotKey(text));
    // The exact combination goes first, so it wins over the "@" entry. With only "@S" bound, Ctrl
    // with a key named S misses on "ctrl-S" and then matches "@S".
    if (found == hotKeys_.end()) found = hotKeys_.find(NormalizeHotKey(TString("@") + name));
    if (found == hotKeys_.end()) return false;
    const TString button = found->second;  // the click may rebind keys
    // The character event that follows this key press belongs to the hot key.
    if (TWindowManager* manager = GetWindowManager()) manager->SetSwallowNextChar(true);
    PressHotKey(button);
    return true;
}

void TModalWindow::PressHotKey(const TString& buttonName) {
    if (TButton* button = WindowCast<TButton>(FindByName(buttonName, -1))) {
        button->Click();
        return;
    }
    DebugLog(FormatArgs(TString("ERROR: Hot key button not found. Button:'%s'"), buttonName));
}

// The window is remembered even when the focus cannot move now; OnGainFocus and OnMouseDown apply
// it later.
void TModalWindow::SetFocusWindow(TWindow* window) {
    focusWindow_ = window;
    TWindowManager* manager = GetWindowManager();
    if (manager == nullptr) return;
    // Only while the focus is in this modal world.
    TWindow* focus = manager->GetFocus();
    if (focus == nullptr) return;
    TWindow* owner = focus->IsModal() ? focus : focus->GetModalParent();
    if (owner == this) manager->SetFocus(window);
}

// Null and windows already listed are ignored, so each window is listed once and a single
// RemoveTracked is enough.
void TModalWindow::AddTracked(TWindow* window) {
    if (window == nullptr || IsTracked(window)) return;
    tracked_.push_back(window);
}

void TModalWindow::RemoveTracked(TWindow* window) {
    auto it = std::find(tracked_.begin(), tracked_.end(), window);
    if (it == tracked_.end()) return;
    tracked_.erase(it);
    // Set only when an entry really went. Erasing moves the later entries down one place, which
    // matters to code that is walking the list.
    trackedChanged_ = true;
}

bool TModalWindow::IsTracked(const TWindow* window) const {
    return std::find(tracked_.begin(), tracked_.end(), window) != tracked_.end();
}

// The dialog keeps its covering flag as long as at least one window is in the set. One call with
// covers false withdraws a window however often it was added, and SetFlags runs only when the flag
// really changes.
void TModalWindow::SetCovering(TWindow* window, bool covers) {
    if (covers)
        covering_.insert(window);
    else
        covering_.erase(window);
    const uint32_t flags = GetFlags();
    const uint32_t wanted = covering_.empty() ? (flags & ~kWindowCovering) : (flags | kWindowCovering);
    if (wanted != flags) SetFlags(wanted);
}

}  // namespace CV50
