#pragma once
// Engine key codes and the Win32-shaped virtual-key numbers the platform's
// message records carry. Printable keys keep their virtual-key value (letters
// upper case, digits, space, Enter 13, Esc 27, Tab 9, Backspace 8, Home 36,
// End 35...); the keys below map to the negative EngineKeyCode constants.

#include "engine/foundation/configload.h"

namespace CV50 {

// Virtual-key numbers (the values Win32 uses, so recorded message streams and
// key tables read the same on every backend).
namespace virtualkeys {
inline constexpr int kBack = 0x08;
inline constexpr int kTab = 0x09;
inline constexpr int kReturn = 0x0D;
inline constexpr int kShift = 0x10;
inline constexpr int kControl = 0x11;
inline constexpr int kMenu = 0x12;  // Alt
inline constexpr int kPause = 0x13;
inline constexpr int kCapital = 0x14;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kPrior = 0x21;  // Page Up
inline constexpr int kNext = 0x22;   // Page Down
inline constexpr int kEnd = 0x23;
inline constexpr int kHome = 0x24;
inline constexpr int kLeft = 0x25;
inline constexpr int kUp = 0x26;
inline constexpr int kRight = 0x27;
inline constexpr int kDown = 0x28;
inline constexpr int kSnapshot = 0x2C;
inline constexpr int kInsert = 0x2D;
inline constexpr int kDelete = 0x2E;
inline constexpr int k0 = 0x30;  // '0'..'9' are 0x30..0x39
inline constexpr int kA = 0x41;  // 'A'..'Z' are 0x41..0x5A
inline constexpr int kLWin = 0x5B;
inline constexpr int kRWin = 0x5C;
inline constexpr int kApps = 0x5D;
inline constexpr int kNumpad0 = 0x60;  // ..kNumpad9 = 0x69
inline constexpr int kMultiply = 0x6A;
inline constexpr int kAdd = 0x6B;
inline constexpr int kSeparator = 0x6C;
inline constexpr int kSubtract = 0x6D;
inline constexpr int kDecimal = 0x6E;
inline constexpr int kDivide = 0x6F;
inline constexpr int kF1 = 0x70;   // ..kF12 = 0x7B
inline constexpr int kF13 = 0x7C;  // ..kF24 = 0x87
inline constexpr int kF24 = 0x87;
inline constexpr int kNumLock = 0x90;
inline constexpr int kScroll = 0x91;
inline constexpr int kOem1 = 0xBA;       // ;
inline constexpr int kOemPlus = 0xBB;    // =
inline constexpr int kOemComma = 0xBC;   // ,
inline constexpr int kOemMinus = 0xBD;   // -
inline constexpr int kOemPeriod = 0xBE;  // .
inline constexpr int kOem2 = 0xBF;       // /
inline constexpr int kOem3 = 0xC0;       // `
inline constexpr int kOem4 = 0xDB;       // [
inline constexpr int kOem5 = 0xDC;       // backslash
inline constexpr int kOem6 = 0xDD;       // ]
inline constexpr int kOem7 = 0xDE;       // '
}  // namespace virtualkeys

// Engine key code of a virtual key (printable keys unchanged, the table of
// arrows, paging, modifiers, Delete, function keys, keypad and OEM keys mapped).
int TranslateVirtualKey(int virtualKey);

}  // namespace CV50
