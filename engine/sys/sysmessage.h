#pragma once
// Win32-shaped window messages: what the backends deliver to the platform's
// window procedure. Numbers and parameter packing follow Win32 so that the
// window procedure's table reads the same as on that system.

#include <cstdint>

namespace CV50::sys {

enum MessageId : uint32_t {
    kMsgNull = 0x0000,
    kMsgSize = 0x0005,      // the client area has a new size (lParam: the point width, height)
    kMsgActivate = 0x0006,  // wParam low word: 0 inactive, 1 active, 2 click-active
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012,  // wParam: exit code
    kMsgEraseBackground = 0x0014,
    kMsgSetCursor = 0x0020,  // lParam low word: hit area (1 client)
    kMsgDisplayChange = 0x007E,
    kMsgNcHitTest = 0x0084,  // lParam: screen point; the answer is DefaultHitTest
    kMsgKeyDown = 0x0100,    // wParam: virtual key; lParam: key bits below
    kMsgKeyUp = 0x0101,
    kMsgChar = 0x0102,  // wParam: one UTF-16 unit
    kMsgSysKeyDown = 0x0104,
    kMsgSysKeyUp = 0x0105,
    kMsgTimer = 0x0113,  // wParam: timer id
    kMsgInitMenuPopup = 0x0117,
    kMsgMouseMove = 0x0200,  // wParam: MouseKeys; lParam: client point
    kMsgLButtonDown = 0x0201,
    kMsgLButtonUp = 0x0202,
    kMsgLButtonDblClk = 0x0203,
    kMsgRButtonDown = 0x0204,
    kMsgRButtonUp = 0x0205,
    kMsgRButtonDblClk = 0x0206,
    kMsgMButtonDown = 0x0207,
    kMsgMButtonUp = 0x0208,
    kMsgMButtonDblClk = 0x0209,
    kMsgMouseWheel = 0x020A,   // wParam high word: signed delta (120 a notch, positive away from the user)
    kMsgXButtonDown = 0x020B,  // wParam high word: 1 or 2
    kMsgXButtonUp = 0x020C,
    kMsgXButtonDblClk = 0x020D,
    kMsgMouseHover = 0x02A1,
    kMsgMouseLeave = 0x02A3,
    kMsgUser = 0x0400,
};

// wParam bits of mouse messages.
enum MouseKeys : uint32_t {
    kMkLButton = 0x01,
    kMkRButton = 0x02,
    kMkShift = 0x04,
    kMkControl = 0x08,
    kMkMButton = 0x10,
    kMkXButton1 = 0x20,
    kMkXButton2 = 0x40,
};

// lParam bits of key messages.
inline constexpr uint32_t kKeyExtendedBit = 1u << 24;
inline constexpr uint32_t kKeyAltBit = 1u << 29;       // context code: Alt held
inline constexpr uint32_t kKeyRepeatBit = 1u << 30;    // key was already down
inline constexpr uint32_t kKeyReleasedBit = 1u << 31;  // key-up transition

// Hit-test answers used by the window procedure.
enum HitTest : int32_t {
    kHtNowhere = 0,
    kHtClient = 1,
    kHtCaption = 2,
    kHtGrowBox = 4,
    kHtMaxButton = 9,
    kHtLeft = 10,
    kHtBottomRight = 17,
    kHtBorder = 18,
};

enum ActivateKind : uint32_t { kWaInactive = 0, kWaActive = 1, kWaClickActive = 2 };

// The timer the platform runs while a window exists.
inline constexpr uint32_t kFrameTimerId = 1;
inline constexpr uint32_t kFrameTimerMs = 250;

struct SysMessage {
    uint32_t message = kMsgNull;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t time = 0;  // backend ticks when it was queued
};

inline constexpr int64_t MakePointParam(int x, int y) {
    return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
inline constexpr int PointX(int64_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
inline constexpr int PointY(int64_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }
inline constexpr uint32_t LowWord(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFu); }
inline constexpr int HighWordSigned(uint64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFFu); }
inline constexpr uint64_t MakeWide(uint32_t low, int high) {
    return (low & 0xFFFFu) | ((static_cast<uint64_t>(static_cast<uint16_t>(high))) << 16);
}

}  // namespace CV50::sys
