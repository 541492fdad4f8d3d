/*
 * Maps SDL key codes and UTF-8 text to the values that Win32-shaped key and character messages
 * carry. The functions keep no state and work from their arguments alone. VirtualKeyFromSdl folds
 * several physical keys into one virtual key, and IsExtendedScancode, given the same scancode,
 * tells some of them apart again. ControlCharForKey takes a virtual key, not an SDL code, so the
 * translation has to run first. The characters it makes are all below 32, which Utf16UnitsForText
 * drops, so the two results do not overlap.
 */
#include "engine/sys/sdlkeys.h"

#include <SDL.h>

#include "engine/sys/keys.h"

namespace CV50::sys {

// The keypad is settled by scancode first, because Num Lock chooses between two results for one
// physical key; the other keys go on by keycode. KP_7 gives kNumpad0 + 7 with Num Lock on and
// kHome with it off.
int VirtualKeyFromSdl(int scancode, int keycode, bool numLock) {
    switch (scancode) {
        case SDL_SCANCODE_KP_0: return numLock ? virtualkeys::kNumpad0 : virtualkeys::kInsert;
        case SDL_SCANCODE_KP_1: return numLock ? virtualkeys::kNumpad0 + 1 : virtualkeys::kEnd;
        case SDL_SCANCODE_KP_2: return numLock ? virtualkeys::kNumpad0 + 2 : virtualkeys::kDown;
        case SDL_SCANCODE_KP_3: return numLock ? virtualkeys::kNumpad0 + 3 : virtualkeys::kNext;
        case SDL_SCANCODE_KP_4: return numLock ? virtualkeys::kNumpad0 + 4 : virtualkeys::kLeft;
        case SDL_SCANCODE_KP_5: return numLock ? virtualkeys::kNumpad0 + 5 : 0x0C;  // Clear
        case SDL_SCANCODE_KP_6: return numLock ? virtualkeys::kNumpad0 + 6 : virtualkeys::kRight;
        case SDL_SCANCODE_KP_7: return numLock ? virtualkeys::kNumpad0 + 7 : virtualkeys::kHome;
        case SDL_SCANCODE_KP_8: return numLock ? virtualkeys::kNumpad0 + 8 : virtualkeys::kUp;
        case SDL_SCANCODE_KP_9: return numLock ? virtualkeys::kNumpad0 + 9 : virtualkeys::kPrior;
        case SDL_SCANCODE_KP_PERIOD: return numLock ? virtualkeys::kDecimal : virtualkeys::kDelete;
        case SDL_SCANCODE_KP_MULTIPLY: return virtualkeys::kMultiply;
        case SDL_SCANCODE_KP_PLUS: return virtualkeys::kAdd;
        case SDL_SCANCODE_KP_MINUS: return virtualkeys::kSubtract;
        case SDL_SCANCODE_KP_DIVIDE: return virtualkeys::kDivide;
        case SDL_SCANCODE_KP_ENTER: return virtualkeys::kReturn;
        case SDL_SCANCODE_KP_COMMA: return virtualkeys::kSeparator;
        default: break;
    }
    // SDL's letter keycodes are lower-case ASCII, so 'c' becomes kA + 2.
    if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + virtualkeys::kA;
    if (keycode >= '0' && keycode <= '9') return keycode;
    // SDL's codes for F1 to F12 and F13 to F24 are two separate runs, so each needs its own base;
    // F5 gives kF1 + 4.
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return virtualkeys::kF1 + (keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return virtualkeys::kF13 + (keycode - SDLK_F13);
    switch (keycode) {
        case SDLK_BACKSPACE: return virtualkeys::kBack;
        case SDLK_TAB: return virtualkeys::kTab;
        case SDLK_RETURN: return virtualkeys::kReturn;
        case SDLK_ESCAPE: return virtualkeys::kEscape;
        case SDLK_SPACE: return virtualkeys::kSpace;
        case SDLK_PAGEUP: return virtualkeys::kPrior;
        case SDLK_PAGEDOWN: return virtualkeys::kNext;
        case SDLK_END: return virtualkeys::kEnd;
        case SDLK_HOME: return virtualkeys::kHome;
        case SDLK_LEFT: return virtualkeys::kLeft;
        case SDLK_UP: return virtualkeys::kUp;
        case SDLK_RIGHT: return virtualkeys::kRight;
        case SDLK_DOWN: return virtualkeys::kDown;
        case SDLK_INSERT: return virtualkeys::kInsert;
        case SDLK_DELETE: return virtualkeys::kDelete;
        // Both sides share one virtual key. For Ctrl and Alt the side can still be read from
        // IsExtendedScancode; for Shift it cannot, as neither Shift is listed there.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return virtualkeys::kShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return virtualkeys::kControl;
        case SDLK_LALT:
        case SDLK_RALT: return virtualkeys::kMenu;
        case SDLK_LGUI: return virtualkeys::kLWin;
        case SDLK_RGUI: return virtualkeys::kRWin;
        case SDLK_APPLICATION: return virtualkeys::kApps;
        case SDLK_PAUSE: return virtualkeys::kPause;
        case SDLK_CAPSLOCK: return virtualkeys::kCapital;
        case SDLK_NUMLOCKCLEAR: return virtualkeys::kNumLock;
        case SDLK_SCROLLLOCK: return virtualkeys::kScroll;
        case SDLK_PRINTSCREEN: return virtualkeys::kSnapshot;
        case SDLK_SEMICOLON: return virtualkeys::kOem1;
        case SDLK_EQUALS: return virtualkeys::kOemPlus;
        case SDLK_COMMA: return virtualkeys::kOemComma;
        case SDLK_MINUS: return virtualkeys::kOemMinus;
        case SDLK_PERIOD: return virtualkeys::kOemPeriod;
        case SDLK_SLASH: return virtualkeys::kOem2;
        case SDLK_BACKQUOTE: return virtualkeys::kOem3;
        case SDLK_LEFTBRACKET: return virtualkeys::kOem4;
        case SDLK_BACKSLASH: return virtualkeys::kOem5;
        case SDLK_RIGHTBRACKET: return virtualkeys::kOem6;
        case SDLK_QUOTE: return virtualkeys::kOem7;
        default: return 0;
    }
}

// The keypad digits are absent on purpose of the mapping: KP_7 with Num Lock off and the Home key
// both translate to kHome, and this flag is what differs.
bool IsExtendedScancode(int scancode) {
    switch (scancode) {
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_PRINTSCREEN:
        case SDL_SCANCODE_KP_DIVIDE:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_APPLICATION: return true;
        default: return false;
    }
}

uint32_t ControlCharForKey(int vk, bool ctrl, bool alt) {
    // Tested before the table, so Alt+Enter gives 0 and not 13.
    if (alt) return 0;
    switch (vk) {
        case virtualkeys::kReturn: return 13;
        case virtualkeys::kEscape: return 27;
        case virtualkeys::kTab: return 9;
        case virtualkeys::kBack: return 8;
        default: break;
    }
    // Ctrl+C is kA + 2 and gives 3. Enter, Esc, Tab and Backspace have already returned, with or
    // without Ctrl.
    if (ctrl && vk >= virtualkeys::kA && vk <= virtualkeys::kA + 25)
        return static_cast<uint32_t>(vk - virtualkeys::kA + 1);
    return 0;
}

std::vector<uint16_t> Utf16UnitsForText(const char* utf8) {
    std::vector<uint16_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    // A null pointer gives an empty result, as empty text does.
    while (p && *p) {
        uint32_t cp = 0;
        int extra = 0;
        if (*p < 0x80)
            cp = *p;
        else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte (0x80 to 0xBF) or one from 0xF8 up cannot start a
            // character; stepping over it keeps the loop moving.
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            // The byte that breaks the sequence is not consumed, so the outer loop reads it as a
            // new start. The terminating zero fails this test too, which stops a cut-off sequence
            // from reading past the end.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Four-byte forms can reach 0x1FFFFF, and the surrogate range is reserved for the pairs
        // built below.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        if (cp < 32 || cp == 127) continue;
        if (cp >= 0x10000) {
            // The remaining 20 bits split into two halves of ten: 0x1F600 leaves 0xF600, giving
            // 0xD83D and 0xDE00.
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
    }
    return units;
}

}  // namespace CV50::sys
