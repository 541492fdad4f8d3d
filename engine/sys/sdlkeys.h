#pragma once
// Key translation of the SDL backend, apart from the window system so that it
// can be checked without a display. Numbers are SDL scancodes and keycodes.

#include <cstdint>
#include <string>
#include <vector>

namespace CV50::sys {

// Virtual key of an SDL key (0: a key the engine does not know). Keypad keys
// follow Num Lock as Win32 does: digits when on, navigation keys when off.
int VirtualKeyFromSdl(int scancode, int keycode, bool numLock);
// Whether Win32 would mark the key as extended (right Ctrl/Alt, the navigation
// block, arrows, keypad Enter and divide...).
bool IsExtendedScancode(int scancode);
// The character a key-down makes that SDL's text input never delivers:
// Enter 13, Esc 27, Tab 9, Backspace 8, Ctrl+letter 1..26 (none while Alt is
// held, which makes no characters). 0 when the key makes none.
uint32_t ControlCharForKey(int virtualKey, bool ctrl, bool alt);
// The UTF-16 units of UTF-8 text, as the character messages carry them;
// control characters (below 32 and 127) are left out, invalid bytes skipped.
std::vector<uint16_t> Utf16UnitsForText(const char* utf8);

}  // namespace CV50::sys
