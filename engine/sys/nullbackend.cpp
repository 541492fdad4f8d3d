/*
 * Plays the part of the window system from memory. Scripted and posted messages share one queue,
 * which PeekMessage serves before it asks the timers; the timers run on the fake tick count, and
 * WaitMessage moves that count forward instead of blocking. Requests that can be refused write
 * their line to the call log before they check anything, so a refused one is logged too. Window
 * queries answer from the parameters last accepted.
 */
#include "engine/sys/nullbackend.h"

#include <algorithm>

namespace CV50::sys {

void TNullBackend::SetKeyDown(int virtualKey, bool down) {
    if (down)
        keysDown_.insert(virtualKey);
    else
        keysDown_.erase(virtualKey);
}

// The time stamp is the fake time at queueing, so advance the clock first to give a record a later
// one.
void TNullBackend::Queue(uint32_t message, uint64_t wParam, int64_t lParam) {
    queue_.push_back(SysMessage{message, wParam, lParam, ticks_});
}

// Builds the same message and bits as the SDL backend does for a real key. A plain press is
// kMsgKeyDown with bits 1; a release with Alt is kMsgSysKeyUp with the Alt, repeat and released
// bits added. IsKeyDown does not follow from this: script the held state with SetKeyDown.
void TNullBackend::QueueKey(int virtualKey, bool down, bool extended, bool alt) {
    int64_t bits = 1;  // repeat count
    if (extended) bits |= kKeyExtendedBit;
    if (alt) bits |= kKeyAltBit;
    if (!down) bits |= kKeyRepeatBit | kKeyReleasedBit;
    const uint32_t msg = alt ? (down ? kMsgSysKeyDown : kMsgSysKeyUp) : (down ? kMsgKeyDown : kMsgKeyUp);
    Queue(msg, static_cast<uint64_t>(virtualKey), bits);
}

void TNullBackend::QueueMouse(uint32_t message, int x, int y, uint64_t keys) {
    Queue(message, keys, MakePointParam(x, y));
}

bool TNullBackend::HasCall(const std::string& call) const {
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

bool TNullBackend::CreateMainWindow(const WindowParams& params) {
    calls_.push_back("CreateMainWindow " + std::to_string(params.width) + "x" + std::to_string(params.height) +
                     (params.fullscreen ? " full" : " windowed") + " ms=" + std::to_string(params.multisample));
    // A refusal leaves the earlier window state and params_ as they were. With the default limit
    // of 8, a request for 16 samples fails and one for 8 passes.
    if (windowFails_ || params.multisample > maxMultisample_) return false;
    if (params.hostWindow != 0 && !IsValidHostWindow(params.hostWindow)) return false;
    hasWindow_ = true;
    params_ = params;
    samples_ = params.multisample;
    return true;
}

// Timers go with the window, but queued messages and params_ stay.
void TNullBackend::DestroyMainWindow() {
    calls_.push_back("DestroyMainWindow");
    hasWindow_ = false;
    timers_.Clear();
}

bool TNullBackend::SetWindowMode(int width, int height, bool fullscreen) {
    calls_.push_back("SetWindowMode " + std::to_string(width) + "x" + std::to_string(height) +
                     (fullscreen ? " full" : " windowed"));
    if (!hasWindow_) return false;
    params_.width = width;
    params_.height = height;
    params_.fullscreen = fullscreen;
    return true;
}

void TNullBackend::GetClientSize(int& width, int& height) {
    width = hasWindow_ ? params_.width : 0;
    height = hasWindow_ ? params_.height : 0;
}

bool TNullBackend::SetSwapInterval(int interval) {
    calls_.push_back("SetSwapInterval " + std::to_string(interval));
    return true;
}

bool TNullBackend::PeekMessage(SysMessage& out, bool remove) {
    if (!queue_.empty()) {
        out = queue_.front();
        if (remove) queue_.pop_front();
        return true;
    }
    // Timers come second, so a due timer shows only once the queue is empty.
    return timers_.Due(ticks_, out, remove);
}

void TNullBackend::PostQuit(int exitCode) {
    calls_.push_back("PostQuit " + std::to_string(exitCode));
    exitCode_ = exitCode;
    // The cast through 32 bits keeps a negative code from filling the upper half: -1 travels as
    // 0xFFFFFFFF.
    Queue(kMsgQuit, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0);
}

void TNullBackend::WaitMessage(uint32_t timeoutMs) {
    uint32_t wait = 0;
    if (!queue_.empty() || !timers_.WaitTime(ticks_, timeoutMs, wait)) return;
    // Jumps to the end of the wait at once: at tick 1000 a wait of 50 gives 1050.
    ticks_ += wait;
}

void TNullBackend::SetTimer(uint32_t id, uint32_t milliseconds) {
    calls_.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(milliseconds));
    timers_.Set(id, milliseconds, ticks_);
}

void TNullBackend::KillTimer(uint32_t id) { timers_.Kill(id); }

void TNullBackend::SetCapture(bool capture) {
    captured_ = capture;
    calls_.push_back(capture ? "SetCapture" : "ReleaseCapture");
}

void TNullBackend::WarpCursor(int x, int y) {
    cursorX_ = x;
    cursorY_ = y;
    calls_.push_back("WarpCursor " + std::to_string(x) + "," + std::to_string(y));
}

void TNullBackend::ClipCursor(bool clip) {
    clipped_ = clip;
    calls_.push_back(clip ? "ClipCursor" : "UnclipCursor");
}

void TNullBackend::ShowCursor(bool show) {
    cursorShown_ = show;
    calls_.push_back(show ? "ShowCursor 1" : "ShowCursor 0");
}

TDeviceResult TNullBackend::SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
    calls_.push_back("SetCursorImage " + std::to_string(width) + "x" + std::to_string(height) + " hot " +
                     std::to_string(hotX) + "," + std::to_string(hotY));
    return bgra != nullptr && width > 0 && height > 0 ? kDevOk : kDevErrFail;
}

bool TNullBackend::TrackMouse(bool hover, bool leave) {
    calls_.push_back(std::string("TrackMouse") + (hover ? " hover" : "") + (leave ? " leave" : ""));
    return leave ? mouseInside_ : true;
}

bool TNullBackend::SetClipboardText(const std::string& utf8) {
    if (!clipboardAvailable_) return false;
    clipboard_ = utf8;
    return true;
}

}  // namespace CV50::sys
