/*
 * Lets engine code run against TSysBackend with no display, sound or real time. A test sets the
 * scene through the script methods, runs the engine code, which sees only the overridden
 * interface, and then reads the outcome through the inspection methods. Both sides work on the
 * same plain members, so a scripted cursor position is what GetCursorPos returns and a warp by the
 * engine is what CursorX reports. Time stands still unless the test, Sleep or WaitMessage moves
 * it.
 */
#pragma once
// The backend for tests: no window system. Messages are scripted, the clock is
// fake (Sleep and WaitMessage advance it), and every call that changes state is
// recorded as a line of text in Calls().

#include <atomic>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "engine/sys/sysbackend.h"
#include "engine/sys/timerlist.h"

namespace CV50::sys {

class TNullBackend : public TSysBackend {
public:
    const char* Name() const override { return "null"; }
    bool HasAudioOutput() const override { return false; }

    // --- script ---------------------------------------------------------
    void AdvanceTime(uint32_t milliseconds) { ticks_ += milliseconds; }
    // Sets the time outright, so it may also go backwards or start near the 32-bit wrap.
    void SetTicks(uint32_t ticks) { ticks_ = ticks; }
    void SetDesktop(int width, int height) {
        desktopWidth_ = width;
        desktopHeight_ = height;
    }
    // Independent of SetDesktop: a test that changes the desktop size and needs a matching work
    // area sets both.
    void SetWorkArea(const WorkArea& area) { workArea_ = area; }
    void AddHostWindow(uint64_t id) { hostWindows_.insert(id); }
    // Highest multisample count a context can be created with (0: none).
    void SetMaxMultisample(int samples) { maxMultisample_ = samples; }
    // Makes each later CreateMainWindow fail until it is called again with false.
    void SetWindowCreationFails(bool fails) { windowFails_ = fails; }
    void SetKeyDown(int virtualKey, bool down);
    void SetCursor(int x, int y) {
        cursorX_ = x;
        cursorY_ = y;
    }
    void SetHitTestAnswer(int answer) { hitTest_ = answer; }
    void SetClipboardAvailable(bool available) { clipboardAvailable_ = available; }

    // Win32-shaped records, as the SDL backend produces them.
    void Queue(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
    void QueueKey(int virtualKey, bool down, bool extended = false, bool alt = false);
    void QueueMouse(uint32_t message, int x, int y, uint64_t keys = 0);

    // --- inspection -----------------------------------------------------
    struct HostPost {
        uint64_t window;
        uint32_t wParam, lParam;
    };
    // Every PostHostMessage, in order.
    std::vector<HostPost>& HostPosts() { return hostPosts_; }
    // A mutable reference, so a test can clear the log between steps and check only what follows.
    std::vector<std::string>& Calls() { return calls_; }
    // Compares whole lines, so the arguments must match too, as in "SetTimer 1 50".
    bool HasCall(const std::string& call) const;
    int PresentCount() const { return presents_; }
    bool Captured() const { return captured_; }
    bool CursorShown() const { return cursorShown_; }
    bool Clipped() const { return clipped_; }
    int CursorX() const { return cursorX_; }
    int CursorY() const { return cursorY_; }
    const std::string& Clipboard() const { return clipboard_; }
    const WindowParams& LastWindowParams() const { return params_; }

    // --- TSysBackend ----------------------------------------------------
    uint32_t GetTicks() override { return ticks_; }
    // Returns at once; only the fake clock moves, so tests that sleep take no real time.
    void Sleep(uint32_t milliseconds) override { ticks_ += milliseconds; }
    void GetDesktopSize(int& width, int& height) override {
        width = desktopWidth_;
        height = desktopHeight_;
    }
    WorkArea GetWorkArea() override { return workArea_; }
    // 0 means no host window throughout, so it is refused even if it was added.
    bool IsValidHostWindow(uint64_t id) override { return id != 0 && hostWindows_.count(id) != 0; }
    bool CreateMainWindow(const WindowParams& params) override;
    void DestroyMainWindow() override;
    bool HasWindow() const override { return hasWindow_; }
    bool SetWindowMode(int width, int height, bool fullscreen) override;
    // params_ outlives the window, hence the test for one here and in the size queries.
    bool IsFullscreen() const override { return hasWindow_ && params_.fullscreen; }
    void GetClientSize(int& width, int& height) override;
    void GetClientOrigin(int& x, int& y) override {
        x = 0;
        y = 0;
    }
    int GetMultisampleCount() override { return hasWindow_ ? samples_ : 0; }
    void RaiseWindow() override { calls_.push_back("RaiseWindow"); }
    void FocusWindow() override { calls_.push_back("FocusWindow"); }
    // There are no GL functions to hand out, so nothing can be drawn through this backend.
    void* GetGlProcAddress(const char*) override { return nullptr; }
    bool SetSwapInterval(int interval) override;
    // Counted instead of logged, which keeps a run of many frames from filling Calls().
    void Present() override { ++presents_; }
    bool PeekMessage(SysMessage& out, bool remove) override;
    // Unlike Queue, this keeps the time stamp the caller put in the record.
    void PostMessage(const SysMessage& message) override { queue_.push_back(message); }
    void PostQuit(int exitCode) override;
    int GetExitCode() const override { return exitCode_; }
    void WaitMessage(uint32_t timeoutMs) override;
    void SetTimer(uint32_t id, uint32_t milliseconds) override;
    void KillTimer(uint32_t id) override;
    bool IsKeyDown(int virtualKey) override { return keysDown_.count(virtualKey) != 0; }
    void SetCapture(bool capture) override;
    void GetCursorPos(int& x, int& y) override {
        x = cursorX_;
        y = cursorY_;
    }
    void WarpCursor(int x, int y) override;
    void ClipCursor(bool clip) override;
    void ShowCursor(bool show) override;
    TDeviceResult SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) override;
    void SetDefaultCursor() override { calls_.push_back("SetDefaultCursor"); }
    bool TrackMouse(bool hover, bool leave) override;
    int DefaultHitTest(int64_t) override { return hitTest_; }
    // Succeeds for every id, added with AddHostWindow or not; the posts are kept apart from
    // Calls() so that their values can be compared as numbers.
    bool PostHostMessage(uint64_t hostWindow, uint32_t wParam, uint32_t lParam) override {
        hostPosts_.push_back({hostWindow, wParam, lParam});
        return true;
    }
    // A non-zero mark that a window exists, not a handle that can be used.
    uint64_t GetNativeWindow() override { return hasWindow_ ? 1 : 0; }
    bool SetClipboardText(const std::string& utf8) override;
    std::string GetClipboardText() override { return clipboardAvailable_ ? clipboard_ : std::string(); }

private:
    // Read by any thread (the sound thread reads engine time); advanced by the main thread.
    std::atomic<uint32_t> ticks_{0};
    int desktopWidth_ = 1920, desktopHeight_ = 1080;
    WorkArea workArea_{1920, 1040, 4, 4, 24};
    std::set<uint64_t> hostWindows_;
    int maxMultisample_ = 8;
    bool windowFails_ = false;
    bool hasWindow_ = false;
    // Written by an accepted CreateMainWindow and changed by SetWindowMode; it stays readable
    // after the window is destroyed.
    WindowParams params_;
    int samples_ = 0;
    std::set<int> keysDown_;
    int cursorX_ = 0, cursorY_ = 0;
    int hitTest_ = 1;
    bool clipboardAvailable_ = true;
    std::string clipboard_;
    bool mouseInside_ = true;
    bool captured_ = false;
    bool cursorShown_ = true;
    bool clipped_ = false;
    int presents_ = 0;
    int exitCode_ = 0;
    // Holds scripted, posted and quit messages in arrival order; timer messages never enter it but
    // are made by timers_ when asked for.
    std::deque<SysMessage> queue_;
    TTimerList timers_;
    std::vector<std::string> calls_;
    std::vector<HostPost> hostPosts_;
};

}  // namespace CV50::sys
