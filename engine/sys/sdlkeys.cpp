#include "engine/sys/sdlkeys.h"

#include <SDL.h>

#include "engine/sys/keys.h"

namespace CV50::sys {

int VirtualKeyFromSdl(int scancode, int keycode, bool numLock) {
    switch (scancode) {
        case SDL_SCANCODE_KP_0: return numLock ? Vk::kNumpad0 : Vk::kInsert;
        case SDL_SCANCODE_KP_1: return numLock ? Vk::kNumpad0 + 1 : Vk::kEnd;
        case SDL_SCANCODE_KP_2: return numLock ? Vk::kNumpad0 + 2 : Vk::kDown;
        case SDL_SCANCODE_KP_3: return numLock ? Vk::kNumpad0 + 3 : Vk::kNext;
        case SDL_SCANCODE_KP_4: return numLock ? Vk::kNumpad0 + 4 : Vk::kLeft;
        case SDL_SCANCODE_KP_5: return numLock ? Vk::kNumpad0 + 5 : 0x0C;  // Clear
        case SDL_SCANCODE_KP_6: return numLock ? Vk::kNumpad0 + 6 : Vk::kRight;
        case SDL_SCANCODE_KP_7: return numLock ? Vk::kNumpad0 + 7 : Vk::kHome;
        case SDL_SCANCODE_KP_8: return numLock ? Vk::kNumpad0 + 8 : Vk::kUp;
        case SDL_SCANCODE_KP_9: return numLock ? Vk::kNumpad0 + 9 : Vk::kPrior;
        case SDL_SCANCODE_KP_PERIOD: return numLock ? Vk::kDecimal : Vk::kDelete;
        case SDL_SCANCODE_KP_MULTIPLY: return Vk::kMultiply;
        case SDL_SCANCODE_KP_PLUS: return Vk::kAdd;
        case SDL_SCANCODE_KP_MINUS: return Vk::kSubtract;
        case SDL_SCANCODE_KP_DIVIDE: return Vk::kDivide;
        case SDL_SCANCODE_KP_ENTER: return Vk::kReturn;
        case SDL_SCANCODE_KP_COMMA: return Vk::kSeparator;
        default: break;
    }
    if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + Vk::kA;
    if (keycode >= '0' && keycode <= '9') return keycode;
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return Vk::kF1 + (keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return Vk::kF13 + (keycode - SDLK_F13);
    switch (keycode) {
        case SDLK_BACKSPACE: return Vk::kBack;
        case SDLK_TAB: return Vk::kTab;
        case SDLK_RETURN: return Vk::kReturn;
        case SDLK_ESCAPE: return Vk::kEscape;
        case SDLK_SPACE: return Vk::kSpace;
        case SDLK_PAGEUP: return Vk::kPrior;
        case SDLK_PAGEDOWN: return Vk::kNext;
        case SDLK_END: return Vk::kEnd;
        case SDLK_HOME: return Vk::kHome;
        case SDLK_LEFT: return Vk::kLeft;
        case SDLK_UP: return Vk::kUp;
        case SDLK_RIGHT: return Vk::kRight;
        case SDLK_DOWN: return Vk::kDown;
        case SDLK_INSERT: return Vk::kInsert;
        case SDLK_DELETE: return Vk::kDelete;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return Vk::kShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return Vk::kControl;
        case SDLK_LALT:
        case SDLK_RALT: return Vk::kMenu;
        case SDLK_LGUI: return Vk::kLWin;
        case SDLK_RGUI: return Vk::kRWin;
        case SDLK_APPLICATION: return Vk::kApps;
        case SDLK_PAUSE: return Vk::kPause;
        case SDLK_CAPSLOCK: return Vk::kCapital;
        case SDLK_NUMLOCKCLEAR: return Vk::kNumLock;
        case SDLK_SCROLLLOCK: return Vk::kScroll;
        case SDLK_PRINTSCREEN: return Vk::kSnapshot;
        case SDLK_SEMICOLON: return Vk::kOem1;
        case SDLK_EQUALS: return Vk::kOemPlus;
        case SDLK_COMMA: return Vk::kOemComma;
        case SDLK_MINUS: return Vk::kOemMinus;
        case SDLK_PERIOD: return Vk::kOemPeriod;
        case SDLK_SLASH: return Vk::kOem2;
        case SDLK_BACKQUOTE: return Vk::kOem3;
        case SDLK_LEFTBRACKET: return Vk::kOem4;
        case SDLK_BACKSLASH: return Vk::kOem5;
        case SDLK_RIGHTBRACKET: return Vk::kOem6;
        case SDLK_QUOTE: return Vk::kOem7;
        default: return 0;
    }
}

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
    if (alt) return 0;
    switch (vk) {
        case Vk::kReturn: return 13;
        case Vk::kEscape: return 27;
        case Vk::kTab: return 9;
        case Vk::kBack: return 8;
        default: break;
    }
    if (ctrl && vk >= Vk::kA && vk <= Vk::kA + 25) return static_cast<uint32_t>(vk - Vk::kA + 1);
    return 0;
}

std::vector<uint16_t> Utf16UnitsForText(const char* utf8) {
    std::vector<uint16_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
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
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        if (cp < 32 || cp == 127) continue;
        if (cp >= 0x10000) {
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
