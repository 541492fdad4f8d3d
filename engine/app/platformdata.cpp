/*
 * Turns the main window's messages into engine events and keeps the state around them: folders,
 * names, activation, the cursor and engine time. WindowProc sorts the messages, helper methods add
 * modifier flags and game coordinates, and Deliver either calls the event hook at once or queues
 * the event until DispatchEvents runs. Mouse positions pass through the letterbox offset and
 * picture scale, which the renderer is handed too. Activation and dialog state together decide
 * whether sound is paused. The application has to be attached first: without it WindowProc drops
 * every message and SetWindowManager leaves the renderer alone.
 */
#include "engine/app/platformdata.h"

#include <unistd.h>

#include <cmath>

#include "engine/app/display.h"
#include "engine/app/frameloop.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/systemspecs.h"
#include "engine/app/systemreport.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/app/portal.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

using namespace sys;

namespace {

// The platform needs a backend for its clock and queries even when the
// caller passed none (tools, early start-up failures).
TNullBackend& FallbackBackend() {
    // Built on the first call and kept until the program ends, so the pointer the platform borrows
    // stays valid for its whole life.
    static TNullBackend backend;
    return backend;
}

// An empty text means the lookup failed. SetupDataFolders tests for that on the common folder and
// puts the user folder in its place.
TString DataFolder(bool allUsers, const TString& gameName) {
    char buffer[4096];
    if (GetDataFolder(allUsers, gameName.CStr(), buffer, sizeof buffer) != 0) return TString();
    return TString(buffer);
}

TString DesktopFolderText() {
    char buffer[4096];
    if (GetDesktopFolder(buffer, sizeof buffer) != 0) return TString();
    return TString(buffer);
}

// Takes off one slash at most: "a/b/" becomes "a/b", and an empty text is left as it is.
void DropTrailingSlash(TString& folder) {
    const int n = folder.Length();
    if (n > 0 && folder.CharAt(n - 1) == '/') folder.Erase(n - 1, 1);
}

// A double-click message counts as a press too, so the second press of a fast pair still takes the
// capture.
bool IsButtonDown(uint32_t m) {
    return m == kMsgLButtonDown || m == kMsgLButtonDblClk || m == kMsgRButtonDown || m == kMsgRButtonDblClk ||
           m == kMsgMButtonDown || m == kMsgMButtonDblClk;
}

// Reads the modifiers the message itself carries, as they were when it was sent. KeyboardFlags
// asks for the keyboard's state now instead.
int32_t MouseKeyFlags(uint64_t wParam) {
    int32_t flags = 0;
    if (wParam & kMkShift) flags |= kEventFlagShift;
    if (wParam & kMkControl) flags |= kEventFlagCtrl;
    return flags;
}

}  // namespace

// Named keys go through the table first, then come the ranges, and a code found in neither is
// returned unchanged. The punctuation keys give one fixed character each, whatever Shift is doing;
// typed text comes through OnCharacter instead.
int TranslateVirtualKey(int vk) {
    switch (vk) {
        case virtualkeys::kUp: return kKeyUp;
        case virtualkeys::kDown: return kKeyDown;
        case virtualkeys::kLeft: return kKeyLeft;
        case virtualkeys::kRight: return kKeyRight;
        case virtualkeys::kInsert: return kKeyPaste;
        case virtualkeys::kPrior: return kKeyPageUp;
        case virtualkeys::kNext: return kKeyPageDown;
        case virtualkeys::kShift: return kKeyShift;
        case virtualkeys::kControl: return kKeyControl;
        case virtualkeys::kMenu: return kKeyAlt;
        case virtualkeys::kDelete: return kKeyDelete;
        case virtualkeys::kMultiply: return '*';
        case virtualkeys::kAdd: return '+';
        case virtualkeys::kSubtract: return '-';
        case virtualkeys::kDecimal: return '.';
        case virtualkeys::kDivide: return '/';
        case virtualkeys::kSeparator: return 10;
        case virtualkeys::kOem1: return ';';
        case virtualkeys::kOemPlus: return '+';
        case virtualkeys::kOemComma: return ',';
        case virtualkeys::kOemMinus: return '-';
        case virtualkeys::kOemPeriod: return '.';
        case virtualkeys::kOem2: return '/';
        case virtualkeys::kOem3: return '`';
        case virtualkeys::kOem4: return '[';
        case virtualkeys::kOem5: return '\\';
        case virtualkeys::kOem6: return ']';
        case virtualkeys::kOem7: return '\'';
        default: break;
    }
    // The first twelve function keys keep their distance from F1, so F3 gives kKeyF1 + 2. F13 to
    // F24 give 0 and must be caught here, or the last return would pass their raw codes on.
    if (vk >= virtualkeys::kF1 && vk < virtualkeys::kF13) return kKeyF1 + (vk - virtualkeys::kF1);
    if (vk >= virtualkeys::kF13 && vk <= virtualkeys::kF24) return 0;
    // Numpad digits become the digit characters: kNumpad0 + 7 gives '7'.
    if (vk >= virtualkeys::kNumpad0 && vk <= virtualkeys::kNumpad0 + 9) return '0' + (vk - virtualkeys::kNumpad0);
    return vk;
}

bool CallEventHook(EventHook hook, EngineEvent* event, const TPlatform& platform) {
    if (hook == nullptr) {
        DebugLog(FormatArgs("No event function registered! ERROR! Abort!"));
        return false;
    }
    // The false is not neutral: Deliver answers it with a quit message, while DispatchEvents
    // ignores it.
    if (platform.GetApplicationObject() == nullptr || platform.GetWindowManager() == nullptr) return false;
    return hook(event);
}

// Members are built in the order of their declaration, so the backend and the display state exist
// when the display services receive this pointer, but the hooks, the event queue and the name
// texts do not yet.
TPlatform::TPlatform(TSysBackend* backend, const TString& commandLine, int /*showCommand*/, bool allowMultiple)
    : backend_(backend ? backend : &FallbackBackend()),
      commandLine_(commandLine),
      allowMultiple_(allowMultiple),
      display_(std::make_unique<TDisplayServices>(this)) {
    backend_->GetDesktopSize(displayState_.desktopWidth, displayState_.desktopHeight);

    // These keys must be in the configuration before the platform is built. The assets path is
    // joined without a separator, so the program folder has to end in a slash.
    programFolder_ = GetConfig(TString(configkey::kProgramDir));
    programPath_ = GetConfig(TString(configkey::kExePath));
    startupFolder_ = GetConfig(TString(configkey::kStartupDir));
    systemFolder_ = TString("/usr/bin/");
    assetsFolder_ = programFolder_ + TString("assets/");

    startTime_ = backend_->GetTicks();
    suspendedTime_ = 0;
    // Until SetupDataFolders runs, all three are the program folder, and in an embedded program
    // without "-pq=" they go on pointing there.
    userFolder_ = commonFolder_ = desktopFolder_ = programFolder_;

    internalName_ = GetConfig(TString(configkey::kInternalName), TString("CorvaneGame"));
    gameName_ = GetConfig(TString(configkey::kGameName), TString("Corvane Application"));
}

TPlatform::~TPlatform() {
    // The images and the waiting events are let go while every member still exists. Events still
    // in the queue are dropped, not delivered.
    displayState_.cursorImage.reset();
    displayState_.systemCursorImage.reset();
    queue_.Clear();
    // The lock goes with the platform: the exit upload that follows may wait
    // for a slow server, and a new start must not find this copy "running".
    if (!allowMultiple_) ReleaseSingleInstance();
}

// --- events -----------------------------------------------------------------

int32_t TPlatform::KeyboardFlags(bool withAlt) const {
    // The callers here pass withAlt as false: OnKeyMessage takes Alt from the message's own bit
    // and adds it itself.
    int32_t flags = 0;
    if (backend_->IsKeyDown(virtualkeys::kShift)) flags |= kEventFlagShift;
    if (backend_->IsKeyDown(virtualkeys::kControl)) flags |= kEventFlagCtrl;
    if (withAlt && backend_->IsKeyDown(virtualkeys::kMenu)) flags |= kEventFlagAlt;
    return flags;
}

// Outside embedding the offset comes from the same PlacePicture call, with the same four sizes, as
// the scale in GetPictureScale. The two must stay matched, since the coordinate conversions use
// them together.
void TPlatform::GetLetterboxOffset(int& x, int& y) const {
    if (embedded_) {
        const TDisplaySize offset = LetterboxOffset(displayState_.gameWidth, displayState_.gameHeight,
                                                    displayState_.displayWidth, displayState_.displayHeight);
        x = offset.width;
        y = offset.height;
        return;
    }
    const TPicturePlacement place = PlacePicture(displayState_.gameWidth, displayState_.gameHeight,
                                                 displayState_.displayWidth, displayState_.displayHeight);
    x = place.x;
    y = place.y;
}

float TPlatform::GetPictureScale() const {
    if (embedded_) return 1.0f;
    return PlacePicture(displayState_.gameWidth, displayState_.gameHeight, displayState_.displayWidth,
                        displayState_.displayHeight)
        .scale;
}

void TPlatform::HandDisplayToRenderer() const {
    TRenderDisplay display;
    if (application_ != nullptr) {
        GetLetterboxOffset(display.letterboxX, display.letterboxY);
        display.pictureScale = GetPictureScale();
        display.embedded = embedded_;
        display.viewportScale = displayState_.viewportScale;
        display.multisample = displayState_.multisample;
        display.backend = backend_;
    }
    TRenderer::SetDisplay(display);
}

void TPlatform::SetApplication(TApplication* app) {
    // Stored before the hand-over, because HandDisplayToRenderer looks at application_ to choose
    // between the real values and the defaults.
    application_ = app;
    HandDisplayToRenderer();
}

// The renderer hears of the root only while an application is attached. Attach the application
// before the window manager, and detach the window manager before the application, or the root
// size is neither handed over nor reset.
void TPlatform::SetWindowManager(TWindowManager* wm) {
    windowManager_ = wm;
    if (application_ == nullptr) return;
    if (wm != nullptr) {
        wm->HandRootToRenderer();
    } else {
        TRenderer::SetRootSize(false, 0, 0);
    }
}

void TPlatform::SetEmbedded(bool embedded) {
    // Embedding changes both the offset and the scale, so the renderer needs the new values at
    // once.
    embedded_ = embedded;
    HandDisplayToRenderer();
}

void TPlatform::GetCursorGamePos(int& x, int& y) const {
    int cx = 0, cy = 0;
    backend_->GetCursorPos(cx, cy);
    ClientToGame(cx, cy, x, y);
}

// With an offset of 100 and a scale of 2, client x 300 is game x 100. Client x 99 gives -0.5,
// which floor makes -1, where a plain cast would give 0.
void TPlatform::ClientToGame(int clientX, int clientY, int& x, int& y) const {
    int ox = 0, oy = 0;
    GetLetterboxOffset(ox, oy);
    const float scale = GetPictureScale();
    // Floor: a point in the bar left of the picture is left of the game, not at its edge.
    x = static_cast<int>(std::floor(static_cast<float>(clientX - ox) / scale));
    y = static_cast<int>(std::floor(static_cast<float>(clientY - oy) / scale));
}

// The way back from ClientToGame: with an offset of 100 and a scale of 2, game x 100 lands on
// client x 300.
void TPlatform::GameToClient(int gameX, int gameY, int& x, int& y) const {
    int ox = 0, oy = 0;
    GetLetterboxOffset(ox, oy);
    const float scale = GetPictureScale();
    x = ox + static_cast<int>(static_cast<float>(gameX) * scale);
    y = oy + static_cast<int>(static_cast<float>(gameY) * scale);
}

// An immediate event runs the hook inside the caller's own call, and a refusal ends the program. A
// queued one waits for DispatchEvents, where a refusal has no effect.
void TPlatform::Deliver(EngineEvent event, bool queue) {
    if (queue) {
        queue_.Push(std::move(event));
        return;
    }
    if (!CallEventHook(eventHook_, &event, *this)) backend_->PostQuit(0);
}

void TPlatform::PostMouseEvent(int32_t type, int32_t param, int32_t flags, int32_t x, int32_t y, bool queue) {
    EngineEvent event;
    event.type = type;
    event.param = param;
    // Both coordinates must be kCursorPosition for the cursor to be read. It is read now, so a
    // queued event keeps the place where it was posted, not where it is delivered.
    if (x == kCursorPosition && y == kCursorPosition) GetCursorGamePos(x, y);
    event.x = x;
    event.y = y;
    event.flags = flags == -1 ? KeyboardFlags(false) : flags;
    Deliver(std::move(event), queue);
}

// The key code is translated here, so events carry engine key codes. F13 to F24 still post an
// event, with 0 as its key.
void TPlatform::PostKeyEvent(int virtualKey, bool down, int32_t flags, bool queue) {
    PostMouseEvent(down ? kEventKeyDown : kEventKeyUp, TranslateVirtualKey(virtualKey), flags, kCursorPosition,
                   kCursorPosition, queue);
}

void TPlatform::PostCharEvent(uint32_t codePoint, int32_t flags) {
    PostMouseEvent(kEventChar, static_cast<int32_t>(codePoint), flags, kCursorPosition, kCursorPosition, false);
}

// Characters arrive as UTF-16 units, and one above U+FFFF takes two messages. The high half waits
// in pendingHighSurrogate_ and posts nothing; the low half completes it and supplies the flags. A
// second high half replaces the first, and a low half without a partner is dropped.
void TPlatform::OnCharacter(uint32_t unit, int32_t flags) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pendingHighSurrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (pendingHighSurrogate_ == 0) return;
        // Each half holds ten bits. For 0xD83D and 0xDE00 this is 0x3D * 1024 + 0x200 + 0x10000,
        // which is 0x1F600.
        const uint32_t codePoint = (pendingHighSurrogate_ - 0xD800) * 1024 + (unit - 0xDC00) + 0x10000;
        pendingHighSurrogate_ = 0;
        PostCharEvent(codePoint, flags);
        return;
    }
    // A high half followed by anything but a low half is a broken pair: forget it,
    // so that a later stray low half cannot be joined to it.
    pendingHighSurrogate_ = 0;
    PostCharEvent(unit, flags);
}

void TPlatform::DispatchEvents() {
    bool activated = false;
    EngineEvent event;
    // The queue is asked again after each event, so one that the hook queues while handling
    // another is delivered in this same call.
    while (queue_.Pop(event)) {
        if (event.type == kEventActivate && event.param == 1) activated = true;
        CallEventHook(eventHook_, &event, *this);
    }
    TFramework* framework = GetFramework();
    if (!activated || framework == nullptr || !framework->IsDialogBoxMode()) return;
    // Coming back to the front under a hosted control: draw two frames without
    // dialog-box mode so the game's picture is current again.
    SetDialogBoxMode(false);
    // Cleared after the switch above, so that only a switch-off during the two frames sets it. In
    // that case the mode was meant to be off and is not turned back on.
    dialogRefresh_ = false;
    for (int i = 0; i < 2; ++i) framework->RenderFrame();
    if (!dialogRefresh_) SetDialogBoxMode(true);
}

// WindowProc calls this again after each hover message, while OnMouseMove calls it only when no
// hover request is standing.
void TPlatform::TrackHover() {
    backend_->TrackMouse(true, false);
    hoverRequested_ = true;
}

void TPlatform::OnMouseMove(uint64_t wParam, int64_t lParam) {
    // The move's own point, not the cursor's position now: the moves queued in
    // one frame each keep where they were, so a stroke is sampled at every move.
    int x = 0, y = 0;
    ClientToGame(PointX(lParam), PointY(lParam), x, y);
    if (displayState_.mouseMode == 1) {
        // Relative mode reports the distance from the centre and then puts the cursor back. With
        // the centre at 400,300 a move to 405,298 posts 5,-2. A move that ends on the centre, as
        // the warp itself can cause, posts nothing and does not warp again, so the warp cannot
        // feed itself.
        const int dx = x - displayState_.centerX;
        const int dy = y - displayState_.centerY;
        if (dx != 0 || dy != 0) {
            PostMouseEvent(kEventMouseMove, 0, MouseKeyFlags(wParam), dx, dy, false);
            WarpCursorToCentre();
            displayState_.parkedX = displayState_.centerX;
            displayState_.parkedY = displayState_.centerY;
        }
    } else {
        PostMouseEvent(kEventMouseMove, 0, MouseKeyFlags(wParam), x, y, false);
    }
    if (!hoverRequested_) TrackHover();
    // The backend's answer is kept, so a refused leave request is tried again on the next move.
    if (!leaveRequested_) leaveRequested_ = backend_->TrackMouse(false, true);
}

// False only for an embedded program started without "-pq=".
bool TPlatform::AltEnterAllowed() const { return !(embedded_ && !HasSwitch(commandLine_, "-pq=")); }

int64_t TPlatform::WindowProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
    // Stays false unless a case claims the message. Most mouse and key messages stay unclaimed
    // even after they have become engine events.
    handled = false;
    if (application_ == nullptr) return 0;

    switch (message) {
        case kMsgActivate: {
            const uint32_t kind = LowWord(wParam);
            SetActive(kind == kWaActive || kind == kWaClickActive);
            return 0;
        }
        case kMsgClose:
            // The window script's reaction: a playing movie stops.
            if (TWindowScript* script = windowManager_ != nullptr ? windowManager_->GetScript() : nullptr)
                script->StopMovieOnClose();
            // The message is claimed, so the window does not close by itself. The game learns of
            // the request when the queue is dispatched and decides what to do.
            PostMouseEvent(kEventClose, 0, 0, kCursorPosition, kCursorPosition, true);
            handled = true;
            return 0;
        case kMsgSetCursor:
            // Outside the client area the message is left unclaimed, so the borders and the
            // caption keep the system's cursors.
            if (LowWord(static_cast<uint64_t>(lParam)) != kHtClient) return 0;
            backend_->ShowCursor(displayState_.cursorVisible);
            handled = true;
            return 1;
        // Claimed as already done, so no background is painted over the game's picture.
        case kMsgEraseBackground: handled = true; return 1;
        case kMsgDisplayChange:
            // After a desktop change the window may be too large for the work area, and then the
            // game goes to full screen.
            if (backend_->HasWindow() && !IsFullscreen() &&
                !WindowFits(displayState_.gameWidth, displayState_.gameHeight))
                SetFullscreen(true);
            return 0;
        case kMsgNcHitTest: {
            const int hit = backend_->DefaultHitTest(lParam);
            // The edges, the grow box and the maximize button answer as nowhere, so the user
            // cannot resize the window by them. Other hits are returned as they are.
            if (hit == kHtGrowBox || hit == kHtMaxButton || (hit >= kHtLeft && hit <= kHtBorder)) {
                handled = true;
                return kHtNowhere;
            }
            return hit;
        }
        case kMsgChar:
        case kMsgSysKeyDown:
        case kMsgKeyDown:
        case kMsgSysKeyUp:
        case kMsgKeyUp: return OnKeyMessage(message, wParam, lParam, handled);
        case kMsgInitMenuPopup: return 0;  // no system menu entries to disable on this system
        case kMsgMouseMove: OnMouseMove(wParam, lParam); return 0;
        case kMsgLButtonDown:
        case kMsgLButtonDblClk:
        case kMsgRButtonDown:
        case kMsgRButtonDblClk:
        case kMsgMButtonDown:
        case kMsgMButtonDblClk:
        case kMsgLButtonUp:
        case kMsgRButtonUp:
        case kMsgMButtonUp:
        case kMsgMouseWheel:
        case kMsgXButtonDown: OnMouseButton(message, wParam); return 0;
        case kMsgMouseHover:
            // Asks for the next hover before the event goes out, so a pointer that stays at rest
            // goes on being reported.
            TrackHover();
            PostMouseEvent(kEventMouseHover, 0, 0, kCursorPosition, kCursorPosition, false);
            return 0;
        case kMsgMouseLeave:
            // In relative mode the cursor is brought back to the centre, and the event is queued
            // with 0,0, because positions there are distances. Otherwise the event goes out at
            // once with the cursor's position.
            if (displayState_.mouseMode == 1) {
                int x = 0, y = 0;
                GetCursorGamePos(x, y);
                if (x != displayState_.centerX || y != displayState_.centerY) WarpCursorToCentre();
                PostMouseEvent(kEventMouseLeave, 0, 0, 0, 0, true);
            } else {
                PostMouseEvent(kEventMouseLeave, 0, 0, kCursorPosition, kCursorPosition, false);
            }
            // Both requests end with the leave; clearing them makes the next move ask again.
            hoverRequested_ = false;
            leaveRequested_ = false;
            return 0;
        case kMsgUser:
            // Messages from the host window mean something only to an embedded
            // program or a portal edition; anyone else could poke the game state.
            if (!HostMessagesAccepted()) return 0;
            if (TGameState* state = TGameState::GetInstance())
                state->SetStateInt(TString("windowmessage"), static_cast<int>(wParam));
            handled = true;
            return 0;
        case kMsgUser + 2:
        case kMsgUser + 100:
            if (!HostMessagesAccepted()) return 0;
            handled = true;
            return 0;
        default: return 0;
    }
}

int64_t TPlatform::OnKeyMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
    const bool extended = (static_cast<uint64_t>(lParam) & kKeyExtendedBit) != 0;
    const int32_t extFlag = extended ? kEventFlagExtended : 0;
    const int vk = static_cast<int>(wParam);
    switch (message) {
        case kMsgChar: OnCharacter(static_cast<uint32_t>(wParam & 0xFFFF), KeyboardFlags(false) | extFlag); return 0;
        case kMsgSysKeyDown:
            // A system key message without the Alt bit, such as F10 sends, falls through and is
            // handled as a plain key.
            if (static_cast<uint64_t>(lParam) & kKeyAltBit) {
                if (vk == virtualkeys::kReturn) {
                    if (AltEnterAllowed()) {
                        SetFullscreen(!IsFullscreen());
                        // The mode is read again after the switch, so the event tells what the
                        // display really does, even if the change failed.
                        PostMouseEvent(kEventDisplayMode, IsFullscreen() ? 1 : 0, 0, kCursorPosition, kCursorPosition,
                                       true);
                    }
                    // Claimed even where the switch is not allowed, so Alt+Enter does not reach
                    // the default handling.
                    handled = true;
                    return 0;
                }
                if (vk == virtualkeys::kF1) {
                    GetRenderer()->ToggleStats();
                    handled = true;
                    return 0;
                }
                PostKeyEvent(vk, true, KeyboardFlags(false) | kEventFlagAlt | extFlag, false);
                return 0;
            }
            [[fallthrough]];
        case kMsgKeyDown: {
            // Kept apart from extFlag for the test below: it compares the whole value, and an
            // Insert key with the extended bit would otherwise never match. Ctrl+Shift+Insert does
            // not match either.
            const int32_t flags = KeyboardFlags(false);
            // Insert alone is no key: only Shift+Insert is the paste key.
            if (vk == virtualkeys::kInsert && flags != kEventFlagShift) return 0;
            PostKeyEvent(vk, true, flags | extFlag, false);
            return 0;
        }
        case kMsgSysKeyUp:
            if (static_cast<uint64_t>(lParam) & kKeyAltBit) {
                // The presses of these two were used up above, so the game must not get a release
                // without a press.
                if (vk == virtualkeys::kReturn || vk == virtualkeys::kF1) return 0;
                PostKeyEvent(vk, false, KeyboardFlags(false) | kEventFlagAlt | extFlag, false);
                return 0;
            }
            [[fallthrough]];
        case kMsgKeyUp: PostKeyEvent(vk, false, KeyboardFlags(false) | extFlag, false); return 0;
        default: return 0;
    }
}

void TPlatform::OnMouseButton(uint32_t message, uint64_t wParam) {
    // A window that locks the mouse takes no clicks.
    if (windowManager_ != nullptr && windowManager_->IsMouseInputLocked()) return;
    if (message == kMsgMouseWheel) {
        // Only the sign of the wheel's turn is used; how far it turned is not passed on.
        PostMouseEvent(kEventOtherButton, HighWordSigned(wParam) > 0 ? kButtonWheelForward : kButtonWheelBackward,
                       MouseKeyFlags(wParam), kCursorPosition, kCursorPosition, false);
        return;
    }
    if (message == kMsgXButtonDown) {
        if (hostWindow_ != 0) backend_->FocusWindow();
        backend_->SetCapture(true);
        // The high word tells which extra button it is: 2 is the second, anything else counts as
        // the first. The flags of -1 make PostMouseEvent read Shift and Ctrl from the keyboard.
        PostMouseEvent(kEventOtherButton, HighWordSigned(wParam) == 2 ? kButtonX2Down : kButtonX1Down, -1,
                       kCursorPosition, kCursorPosition, false);
        return;
    }
    const bool down = IsButtonDown(message);
    if (down) {
        // Inside a host window a click has to bring the keyboard focus over. The capture then lets
        // a drag that ends outside the window still deliver its release.
        if (hostWindow_ != 0) backend_->FocusWindow();
        backend_->SetCapture(true);
    } else {
        backend_->SetCapture(false);
    }
    // The left button has event types of its own, and the others share kEventOtherButton and
    // differ by param. The last branch takes whatever is left, today only the middle release, so a
    // button message added to WindowProc needs its own branch before it.
    int32_t type = kEventOtherButton, param = 0;
    if (message == kMsgLButtonDown || message == kMsgLButtonDblClk)
        type = kEventLeftDown;
    else if (message == kMsgLButtonUp)
        type = kEventLeftUp;
    else if (message == kMsgRButtonDown || message == kMsgRButtonDblClk)
        param = kButtonRightDown;
    else if (message == kMsgRButtonUp)
        param = kButtonRightUp;
    else if (message == kMsgMButtonDown || message == kMsgMButtonDblClk)
        param = kButtonMiddleDown;
    else
        param = kButtonMiddleUp;
    PostMouseEvent(type, param, MouseKeyFlags(wParam), kCursorPosition, kCursorPosition, false);
}

// --- activation, time ---------------------------------------------------------

void TPlatform::SetActive(bool active) {
    // A repeated state posts no second event. The sound follows at once, but the game hears of the
    // change only when the queue is dispatched.
    if (application_ == nullptr || active == active_) return;
    PostMouseEvent(kEventActivate, active ? 1 : 0, 0, kCursorPosition, kCursorPosition, true);
    active_ = active;
    UpdateSoundFocus();
}

void TPlatform::SetDialogState(bool on) {
    if (on == dialogState_) return;
    dialogState_ = on;
    UpdateSoundFocus();
}

void TPlatform::UpdateSoundFocus() {
    // Works out the pause from both flags each time, so closing a dialog while the program is in
    // the background does not start the sound again.
    if (TSoundManager* sound = TSoundManager::Instance()) sound->SetPaused(!active_ || dialogState_);
}

uint32_t TPlatform::GetTime() const {
    // Multiplies the whole frame count before dividing, so rounding never adds up: 1, 2 and 3
    // frames give 16, 33 and 50 ms.
    if (fixedStep_) return static_cast<uint32_t>(fixedFrames_.load() * 1000 / 60);
    // Unsigned arithmetic keeps the difference right when the tick counter wraps: a start at
    // 0xFFFFFF00 and ticks of 0x100 give 0x200, which is 512 ms.
    uint32_t t = backend_->GetTicks() + suspendedTime_ - startTime_;
    t -= GetPortalPausedTime();
    return t;
}

void TPlatform::Sleep(uint32_t milliseconds) { backend_->Sleep(milliseconds); }

void TPlatform::OnConfigChanged(const TString& key, const TString& value) {
    const std::string_view k = key.View();
    if (k == configkey::kViewportScale) {
        displayState_.viewportScale = value.ToFloat();
        HandDisplayToRenderer();
    } else if (k == configkey::kFixedStep) {
        // This changes which clock GetTime reads. The frame count is not reset, so fixed time goes
        // on from the frames already counted.
        fixedStep_ = value.ToInt() != 0;
    } else if (k == configkey::kCollectSpecs) {
        WriteSystemReport(value);
    } else if (k == configkey::kGetSpecs) {
        // The answer is written back under another key, one this method does not react to, so the
        // write cannot loop.
        SetConfig(TString(configkey::kSpecs), CollectSystemSpecs(value));
    } else if (k == configkey::kCollectDxSpecs || k == configkey::kStopDxSpecs || k == configkey::kDumpDxSpecs) {
        TRendererImpl* impl = GetRenderer()->GetImpl();
        if (k == configkey::kDumpDxSpecs)
            impl->DumpResourceStats();
        else
            impl->StartResourceStats(k == configkey::kCollectDxSpecs);
    }
}

void TPlatform::SetupDataFolders(const TString& gameName) {
    // An embedded program without "-pq=" keeps the program folder for all three and does not ask
    // the system for any.
    if (!(embedded_ && !HasSwitch(commandLine_, "-pq="))) {
        userFolder_ = DataFolder(false, gameName);
        commonFolder_ = DataFolder(true, gameName);
        if (commonFolder_.IsEmpty()) commonFolder_ = userFolder_;
        desktopFolder_ = DesktopFolderText();
        if (desktopFolder_.IsEmpty()) desktopFolder_ = userFolder_;
    }
    // Done after the fallbacks and in the embedded case too, where the program folder's slash
    // would otherwise stay on. The desktop folder is not trimmed.
    DropTrailingSlash(userFolder_);
    DropTrailingSlash(commonFolder_);

    bool found = false;
    const TString wd = GetSwitchValue(commandLine_, "-wd=", 0, &found);
    if (found) {
        DebugLog(FormatArgs("Switching current directory to: %s", wd.CStr()));
        // An empty value counts as a failure without trying chdir. A failure is only logged, and
        // start-up goes on in the old directory.
        if (wd.IsEmpty() || chdir(wd.CStr()) != 0) DebugLog(FormatArgs("Cannot switch to directory %s", wd.CStr()));
    }
    // Written last, so readers of the configuration get the final, trimmed paths. The
    // working-directory key gets the assets folder, whatever "-wd=" chose.
    SetConfig(TString(configkey::kUserData), userFolder_);
    SetConfig(TString(configkey::kCommonData), commonFolder_);
    SetConfig(TString(configkey::kWorkingDir), assetsFolder_);
}

// --- display, cursor, clipboard -------------------------------------------------

void TPlatform::SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample) {
    display_->SetDisplayMode(width, height, fullscreen, letterbox, multisample);
}

void TPlatform::GetDisplayMode(int* width, int* height, bool* fullscreen, bool* letterbox, int* multisample) const {
    if (width) *width = displayState_.gameWidth;
    if (height) *height = displayState_.gameHeight;
    if (fullscreen) *fullscreen = IsFullscreen();
    if (letterbox) *letterbox = displayState_.letterbox;
    if (multisample) {
        // With a window open the backend's actual sample count is reported, before that the count
        // held in the display state.
        const int n = backend_->HasWindow() ? backend_->GetMultisampleCount() : displayState_.multisample;
        *multisample = MultisampleType(n);
    }
}

bool TPlatform::IsFullscreen() const {
    if (HasSwitch(commandLine_, "-pq=")) return false;  // the host owns the display
    return backend_->IsFullscreen();
}

bool TPlatform::WindowFits(int width, int height) const {
    const WorkArea area = backend_->GetWorkArea();
    // The frame takes an edge on both sides and a caption on top, and an exact fit is refused. In
    // a work area of 1920 by 1040 with edges of 8 and a caption of 30, the width must stay below
    // 1904 and the height below 994.
    return width < area.width - 2 * area.edgeX && height < area.height - 2 * area.edgeY - area.caption;
}

bool TPlatform::SetFullscreen(bool on) { return display_->SetFullscreen(on); }

bool TPlatform::SetLetterbox(bool on) { return display_->SetLetterbox(on); }

void TPlatform::ShowCursor(bool show) {
    if (show == displayState_.cursorVisible) return;
    displayState_.cursorVisible = show;
    backend_->ShowCursor(show);
}

void TPlatform::SetCursor(const TAssetPtr& image, int hotX, int hotY) { display_->SetCursor(image, hotX, hotY); }

void TPlatform::SetCursorPos(int gameX, int gameY) {
    // The viewport scale comes first in both cases. Embedded, the result is already the client
    // point, so game x 100 at scale 2 warps to 200; otherwise the picture's offset and scale are
    // applied on top.
    const float scale = displayState_.viewportScale;
    const int x = static_cast<int>(static_cast<float>(gameX) * scale);
    const int y = static_cast<int>(static_cast<float>(gameY) * scale);
    if (embedded_) {
        backend_->WarpCursor(x, y);
        return;
    }
    // Onto the picture, where the game point is drawn.
    int cx = 0, cy = 0;
    GameToClient(x, y, cx, cy);
    backend_->WarpCursor(cx, cy);
}

// Sets the point from which OnMouseMove measures relative moves. The root window's size is
// preferred to the game size when there is a root. The mode passed in is only tested here, not
// stored.
void TPlatform::CenterCursor(int mouseMode) {
    if (mouseMode != 1) return;
    int width = displayState_.gameWidth, height = displayState_.gameHeight;
    if (TWindow* root = windowManager_ != nullptr ? windowManager_->GetRoot() : nullptr) {
        width = root->GetWidth();
        height = root->GetHeight();
    }
    const TDisplaySize centre = CursorCentre(width, height, displayState_.viewportScale);
    displayState_.centerX = displayState_.parkedX = centre.width;
    displayState_.centerY = displayState_.parkedY = centre.height;
    WarpCursorToCentre();
}

void TPlatform::WarpCursorToCentre() {
    int x = 0, y = 0;
    // The centre is held in game coordinates, so it goes through the conversion that OnMouseMove
    // reverses. The two have to use the same offset and scale, or a still mouse would be seen as
    // moving.
    GameToClient(displayState_.centerX, displayState_.centerY, x, y);
    backend_->WarpCursor(x, y);
}

void TPlatform::ClearClassCursor() { backend_->SetDefaultCursor(); }

int TPlatform::OnDeviceReset() { return display_->OnDeviceReset(); }

void TPlatform::SetDialogBoxMode(bool on) { display_->SetDialogBoxMode(on); }

bool TPlatform::SetClipboardText(const TString& text) { return backend_->SetClipboardText(std::string(text.View())); }

TString TPlatform::GetClipboardText() {
    const std::string text = backend_->GetClipboardText();
    return TString::FromBytes(text);
}

void TPlatform::OpenUrlInHost(const TString& url) { display_->OpenUrlInHost(url); }

}  // namespace CV50
