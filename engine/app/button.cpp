/*
 * Turns mouse events into visual states, and a completed click into sounds, a press message, an
 * optional Lua command and a toggle change. A mouse-down sets the pressed state; a mouse-up over
 * the button runs Click, which runs Press. State changes go through SetState to ShowState, which
 * picks the layer to show from the state, the type and the on flag. An action may remove the
 * button or open a dialog, so the results of Press and Click decide whether the button's state may
 * still be touched.
 */
#include "engine/app/button.h"

#include <lua.hpp>

#include "engine/app/imagewindow.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/script.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/texture.h"
#include "engine/sound/sound.h"

namespace CV50 {

namespace {
// Once, without loop or fade-in; the manager keeps the instance while it plays.
void PlayOnce(const boost::shared_ptr<TSound>& sound) {
    if (sound) sound->Play(false, 0.0f);
}

// Null without a window manager or script; callers then skip their Lua step.
lua_State* ScriptState() {
    TWindowManager* manager = GetWindowManager();
    if (manager == nullptr || manager->GetScript() == nullptr) return nullptr;
    return manager->GetScript()->GetOwnState();
}

int LuaButtonName(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// Whether the window still hangs below the manager's root (or, without a root,
// was not given up).
bool StillInTree(TWindow* window, TWindowManager* manager) {
    // Without a manager there is no tree to look in. Press then takes its normal path, where the
    // message is deleted instead of posted.
    if (manager == nullptr) return true;
    TWindow* root = manager->GetRoot();
    if (root == nullptr) return !manager->IsGivenUp(window) && (window->GetParent() != nullptr);
    return window->IsWithin(root);
}
}  // namespace

// ---- actions ----

TButton::LuaAction::LuaAction(TLuaFunction* function) : function_(function) {}
TButton::LuaAction::~LuaAction() { delete function_; }

void TButton::LuaAction::Run(TWindow* window) {
    TWindowManager* manager = GetWindowManager();
    auto* message = new TMessage(kCommandOnly, TString("LuaAction:") + window->GetName());
    if (lua_State* L = ScriptState()) {
        // The name travels as a Lua string value, never as source text.
        lua_pushlstring(L, window->GetName().CStr(), static_cast<size_t>(window->GetName().ByteLength()));
        // The closure holds the name by value, so GetButtonName still works once the button is
        // gone. It is one global, so it names the button whose action ran last.
        lua_pushcclosure(L, &LuaButtonName, 1);
        lua_setglobal(L, "GetButtonName");
    }
    if (manager == nullptr) {
        delete message;
        return;
    }
    // The manager gets a copy of the function, because this action keeps its own for later presses
    // and deletes it in the destructor.
    manager->OnScriptMessage(message, function_ != nullptr ? new TLuaFunction(*function_) : nullptr);
}

// ---- button ----

TButton::TButton() : TLayeredWindow(4) { ShowLayer(0); }

// The state is set directly because SetState would go on to show a layer of a window that is being
// destroyed.
TButton::~TButton() {
    if (state_ != kNormal) {
        TrackMouseLeave(false);
        state_ = kNormal;
    }
}

TWindow* TButton::Create() { return new TButton(); }

bool TButton::OnActivate() {
    SetState(kNormal);
    return true;
}

void TButton::SetAction(Action* action) { action_.reset(action); }

// Slot numbers equal the state values kPressed and kHover, which lets ShowState index the sounds
// by state. Slot 0 is never filled.
void TButton::LoadSound(int slot, const TString& name) {
    if (slot < 1 || slot > 2) return;
    sounds_[slot] = TSound::Get(name + TString("?inmemory"), false);
    if (!sounds_[slot]) DebugLog(FormatArgs("button %s: no sound file for %s", GetName(), name));
}

// Empty dimensions or too few pixels leave no mask, and the whole rectangle then takes hits. The
// product is formed in size_t so that large dimensions do not overflow 32-bit integers.
void TButton::SetMask(std::vector<uint32_t> pixels, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        mask_.clear();
        maskWidth_ = maskHeight_ = 0;
        return;
    }
    mask_ = std::move(pixels);
    maskWidth_ = width;
    maskHeight_ = height;
}

void TButton::LoadMask(const TTexturePtr& texture) {
    // The old mask goes first, so each early return below leaves the button without one.
    SetMask({}, 0, 0);
    if (!texture) return;
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!texture->Lock(&pixels, &pitch, kLockReadOnly) || pixels == nullptr) return;
    const auto w = static_cast<int32_t>(texture->GetWidth());
    const auto h = static_cast<int32_t>(texture->GetHeight());
    std::vector<uint32_t> copy(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The pitch counts pixels, not bytes, and may exceed the width; the copy is packed without
    // gaps because HitTest steps by the mask width.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            copy[static_cast<size_t>(y) * w + x] = pixels[static_cast<size_t>(y) * pitch + x];
    texture->Unlock();
    SetMask(std::move(copy), w, h);
}

bool TButton::HitTest(TWindowPoint point) const {
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // This also guards the divisions below: with a width or height of 0 no point gets past it.
    if (point.x < 0 || point.y < 0 || point.x >= width || point.y >= height) return false;
    if (mask_.empty() || maskWidth_ <= 0 || maskHeight_ <= 0) return true;
    // point ÷ (size ÷ mask size), in integers: no zero divisor for a button
    // smaller than its mask.
    const int64_t mx = static_cast<int64_t>(point.x) * maskWidth_ / width;
    // On a button 100 high with a mask 50 high, y 99 gives 99 * 50 / 100 = 49, the last mask row.
    const int64_t my = static_cast<int64_t>(point.y) * maskHeight_ / height;
    if (mx < 0 || my < 0 || mx >= maskWidth_ || my >= maskHeight_) return false;
    const uint32_t pixel = mask_[static_cast<size_t>(my) * maskWidth_ + static_cast<size_t>(mx)];
    const uint32_t blue = pixel & 0xff, green = (pixel >> 8) & 0xff, red = (pixel >> 16) & 0xff;
    // Near-black pixels are outside the button: 0x131313 has 19 in each channel and misses,
    // 0x140000 has red 20 and hits. Alpha is ignored.
    return red > 19 || green > 19 || blue > 19;
}

// A miss counts as the mouse leaving, so the button drops back to its normal state.
bool TButton::Hit(TWindowPoint point) {
    if (HitTest(point)) return true;
    OnMouseLeave();
    return false;
}

void TButton::Init(const TWindowStyle& style) {
    TWindow::Init(style);
    const TString sound = style.GetString("sound", TString());
    const TString rollover = style.GetString("rolloversound", TString());
    const TString mask = style.GetString("mask", TString());
    const int type = style.GetInt("type", 0);
    const float scale = static_cast<float>(style.GetNumber("scale", 1.0));
    const bool sendToParent = style.GetBool("sendToParent", false);
    const bool beginGroup = style.GetBool("beginGroup", false);
    const bool close = style.GetBool("close", false);
    const bool isDefault = style.GetBool("default", false);
    const bool cancel = style.GetBool("cancel", false);
    const bool on = style.GetBool("on", false);
    const bool hflip = style.GetBool("hflip", false);
    const bool vflip = style.GetBool("vflip", false);
    const bool rotate = style.GetBool("rotate", false);
    SetType(type);
    // The type must be set before this, since turning a radio button on also switches off others
    // in its group.
    if (on) SetToggleState(true);
    uint32_t flags = GetFlags();
    if (sendToParent) flags |= kButtonSendToParent;
    if (beginGroup) flags |= kButtonBeginGroup;
    if (close) flags |= kButtonClose;
    if (isDefault) flags |= kButtonDefault;
    if (cancel) flags |= kButtonCancel;
    SetFlags(flags);
    if (sound.NotEmpty()) LoadSound(1, sound);
    if (rollover.NotEmpty()) LoadSound(2, rollover);
    if (mask.NotEmpty()) LoadMask(CV50::GetTexture(mask));

    if (TLuaTable* graphics = style.GetTable("graphics")) {
        // Push buttons have one layer per state. The other types need four: off, on, hover while
        // off and hover while on.
        const int n = type_ == kPush ? 3 : 4;
        uint32_t imageFlags = 0;
        if (hflip) imageFlags |= 0x11;
        if (vflip) imageFlags |= 0x12;
        TImage* last = nullptr;
        for (int i = 0; i < n; ++i) {
            const TString name = graphics->GetString(i + 1, TString());
            if (name.NotEmpty()) {
                last = new TImage();
                last->SetTexture(CV50::GetTexture(name), scale);
                last->SetName(FormatArgs("image%d", i));
                last->SetDrawFlags(imageFlags);
                last->SetRotated(rotate);
            }
            ShowLayer(i);
            // An empty name reuses the previous picture: a push button given two names adds image1
            // again for its hover layer. Before the first name there is nothing to add.
            if (last != nullptr) AddChild(last, false);
        }
        delete graphics;
        FitToChildren();
    }
    if (TLuaFunction* command = style.GetFunction("command")) SetAction(new LuaAction(command));
    // "&No" makes N press this button while its dialog is up.
    TString hotKey;
    // Only the hot key is wanted here; the stripped label is dropped.
    TWindowScript::StripKeyFromLabel(style.GetString("label", TString()), &hotKey);
    TModalWindow* dialog = GetModalParent();
    if (hotKey.NotEmpty() && dialog != nullptr) dialog->SetHotKey(hotKey, GetName());
    ShowLayer(-1);
}

// Init ends with ShowLayer(-1), so the layer for the normal state is chosen here, once the
// children are set up.
void TButton::PostChildrenInit(const TWindowStyle& style) {
    TLayeredWindow::PostChildrenInit(style);
    SetState(kNormal);
}

// The rollover sound plays on a change to hover, including the return from pressed after a click;
// the click sound is left to Click. For toggle and radio buttons the pressed layer previews the
// other setting: while on, normal shows layer 1, pressed 0 and hover 3.
void TButton::ShowState(int32_t state, int32_t oldState) {
    if (state != oldState && state != kPressed && state >= 0 && state < 3 && IsActive()) PlayOnce(sounds_[state]);
    const int32_t on = on_ ? 1 : 0;
    int32_t layer = state;
    if (type_ != kPush) layer = state == kNormal ? on : state == kPressed ? 1 - on : 2 + on;
    ShowLayer(layer);
}

void TButton::SetState(int32_t state) {
    const int32_t old = state_;
    state_ = static_cast<int8_t>(state);
    ShowState(state, old);
}

void TButton::SetToggleState(bool on) {
    // The first visit finds where the group starts, the second switches the other members off.
    // Those calls pass false, so they do not start visits of their own.
    if (type_ == kRadio && on && GetParent() != nullptr) {
        TRadioButtonSpider spider(this);
        GetParent()->Visit(spider, true);
        if (spider.groupStart_ != nullptr) {
            spider.pass = 1;
            GetParent()->Visit(spider, true);
        }
    }
    on_ = on;
    // Setting the same state again picks the layer for the new on flag without a sound, as old and
    // new state are equal.
    SetState(state_);
    InvalidateScreen();
}

// With A, B, C, D and E visited in that order, and A and D beginning groups, turning B on makes
// pass 0 remember A and stop at B. Pass 1 then skips ahead to A, switches A and C off and stops at
// D. Windows that are not buttons are passed over.
bool TRadioButtonSpider::Visit(TWindow* window) {
    const bool begins = (window->GetFlags() & kButtonBeginGroup) != 0;
    if (pass == 0) {
        if (window == button_) return false;
        if (begins) groupStart_ = window;
        return true;
    }
    if (!inGroup_) {
        if (window != groupStart_) return true;
        inGroup_ = true;
    } else if (begins) {
        return false;
    }
    if (window != button_)
        if (TButton* other = WindowCast<TButton>(window)) other->SetToggleState(false);
    return true;
}

bool TButton::Press() {
    TWindowManager* manager = GetWindowManager();
    TModalWindow* modal = GetModalParent();
    // The close message is posted before the action runs, and gReturnValue tells the script which
    // button closed the dialog.
    if ((GetFlags() & kButtonClose) != 0 && modal != nullptr) {
        if (manager != nullptr) manager->PostMessage(new TMessage(kCloseWindow, modal->GetIdText()));
        if (lua_State* L = ScriptState()) {
            lua_pushlstring(L, GetName().CStr(), static_cast<size_t>(GetName().ByteLength()));
            lua_setglobal(L, "gReturnValue");
        }
    }
    const bool toParent = (GetFlags() & kButtonSendToParent) != 0;
    TWindow* target = GetParent();
    if (toParent) {
        TModalWindow* top = manager != nullptr ? manager->GetTopModal() : nullptr;
        target = top != nullptr ? top->GetParent() : nullptr;
    }
    // The message is built before the action runs, while the button's name and target can still be
    // read. Each path below either posts it or deletes it.
    auto* message = new TMessage(kButtonPress, GetName(), target);
    const auto post = [&]() {
        if (manager != nullptr)
            manager->PostMessage(message);
        else
            delete message;
    };
    if (action_) {
        action_->Run(this);
        if (StillInTree(this, manager)) {
            post();
            return false;
        }
        // The action removed the button: its press message would name a
        // window that is going away (unless it goes to the dialog's parent).
        if (toParent)
            post();
        else
            delete message;
        return true;
    }
    post();
    return false;
}

bool TButton::Click() {
    if (IsActive()) PlayOnce(sounds_[1]);
    if (!Press()) {
        if (type_ == kRadio)
            SetToggleState(true);
        else if (type_ == kToggle)
            Toggle();
        TWindowManager* manager = GetWindowManager();
        // If another dialog is now on top, the button must not stay highlighted beneath it.
        // Outside any dialog both sides are null and the button stays hot.
        if (manager != nullptr && manager->GetTopModal() == GetModalParent()) return true;
    }
    OnMouseLeave();
    return false;
}

bool TButton::OnMouseMove(TWindowPoint point) {
    if (!Hit(point)) return false;
    // Only a normal button turns to hover, so a pressed one stays pressed while the mouse moves
    // over it.
    if (state_ == kNormal) {
        SetState(kHover);
        TrackMouseLeave(true);
    }
    return true;
}

// Tracking is switched on before the state changes, since the test needs the old state. Hit comes
// last, so a press on a masked-out spot falls back to normal and ends the tracking again.
bool TButton::OnMouseDown(TWindowPoint point) {
    if (state_ == kNormal) TrackMouseLeave(true);
    SetState(kPressed);
    Hit(point);
    return true;
}

bool TButton::OnMouseUp(TWindowPoint point) {
    // A release with the button in its normal state is ignored, as when the press began elsewhere
    // or the mouse left in between.
    if (state_ == kNormal || !Hit(point)) return true;
    if (state_ == kPressed) {
        // On false the button has already been reset and may be on its way out, so hover must not
        // be set again.
        if (!Click()) return true;
        if (IsActive())
            SetState(kHover);
        else
            OnMouseLeave();
    }
    return true;
}

bool TButton::OnMouseLeave() {
    // Checked before the state is reset, so a repeated leave does not end tracking twice.
    if (state_ != kNormal) TrackMouseLeave(false);
    SetState(kNormal);
    return true;
}

}  // namespace CV50
