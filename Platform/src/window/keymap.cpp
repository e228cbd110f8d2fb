/*
 * Translates keys between SDL scancode and keycode pairs and virtual keys with set-1 scan codes
 * and the extended flag. KeyFromSdl tries the keycode first, so letters and digits follow the
 * active layout. It then looks the scancode up in kKeys for keys bound to their position, and
 * finally falls back to the US position of letter and digit keys. SdlFromKey runs the reverse:
 * letters and digits map by arithmetic, and other virtual keys take the first kKeys row that
 * matches. Both functions only read constant tables, so they share no mutable state and need no
 * call order.
 */
#include "window/keymap.h"

#include "platform/window.h"

namespace platform::window {
namespace {

// One row of the position table: KeyFromSdl finds a row by scancode, and SdlFromKey finds one by
// vk or sideVk.
struct Entry
{
    SDL_Scancode scancode;
    // The generic virtual key shared by both sides of a modifier pair, such as VK_SHIFT on both
    // shift rows, while sideVk tells left from right.
    int vk;
    int sideVk;
    BYTE scan;
    // Rows that share a scan value always differ in this flag, as with RETURN and KP_ENTER, so
    // scan and extended together identify the key.
    bool extended;
};

// Keys whose virtual key follows the key's position. Letters and digits follow the layout instead.
constexpr Entry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, VK_LCONTROL, 0x1D, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, VK_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, VK_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, VK_MENU, VK_LMENU, 0x38, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_NUMPAD7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_NUMPAD8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_NUMPAD9, 0x49, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_NUMPAD4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_NUMPAD5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_NUMPAD6, 0x4D, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_NUMPAD1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_NUMPAD2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NUMPAD3, 0x51, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_F11, VK_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_INTERNATIONAL2, VK_KANA, VK_KANA, 0x70, false},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, VK_OEM_102, 0x73, false},
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, VK_CONVERT, 0x79, false},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, VK_NONCONVERT, 0x7B, false},
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, VK_OEM_5, 0x7D, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, VK_RCONTROL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_RALT, VK_MENU, VK_RMENU, 0x38, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_HOME, VK_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_UP, VK_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, VK_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, VK_APPS, 0x5D, true},
};

// Set-1 scan codes of the letters A to Z and the digits 0 to 9 at their US positions.
constexpr BYTE kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by digit value, so index 0 holds the scan code of the 0 key, not of the 1 key.
constexpr BYTE kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

} // namespace

KeyInfo KeyFromSdl(SDL_Scancode scancode, SDL_Keycode keycode)
{
    KeyInfo info;
    // Checked before the scancode table so a key reports the letter its layout types. A keycode of
    // SDLK_a + 2 gives vk 'C' and kLetterScan[2], the US position of C, which need not be the key
    // pressed; extended stays false.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
    {
        info.vk = info.sideVk = 'A' + (keycode - SDLK_a);
        info.scan = kLetterScan[keycode - SDLK_a];
        return info;
    }
    // The same for digits: a keycode of SDLK_0 + 7 gives vk '7' and kDigitScan[7].
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
    {
        info.vk = info.sideVk = '0' + (keycode - SDLK_0);
        info.scan = kDigitScan[keycode - SDLK_0];
        return info;
    }
    // Each SDL scancode appears in only one row, so the order of the search does not change the
    // result here.
    for (const Entry& e : kKeys)
        if (e.scancode == scancode)
        {
            info.vk = e.vk;
            info.sideVk = e.sideVk;
            info.scan = e.scan;
            info.extended = e.extended;
            return info;
        }
    // A letter or digit key whose layout gives no ASCII symbol still reports its position.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    {
        // Reached only when the keycode is neither an ASCII letter nor a digit, as when a letter
        // key types another symbol, so the vk comes from the key's position.
        info.vk = info.sideVk = 'A' + (scancode - SDL_SCANCODE_A);
        info.scan = kLetterScan[scancode - SDL_SCANCODE_A];
    }
    else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
    {
        // SDL orders SDL_SCANCODE_1 to SDL_SCANCODE_9 and then SDL_SCANCODE_0, so the 1 key gives
        // (0+1)%10 = 1 and the 0 key gives (9+1)%10 = 0.
        const int digit = (scancode - SDL_SCANCODE_1 + 1) % 10;
        info.vk = info.sideVk = '0' + digit;
        info.scan = kDigitScan[digit];
    }
    // Any other key returns the default KeyInfo with vk 0.
    return info;
}

// Both out pointers are dereferenced only on a match and must then be valid; on false they are
// left unchanged.
bool SdlFromKey(int vk, SDL_Scancode* scancode, SDL_Keycode* keycode)
{
    // Letters give their US-position scancode with a keycode computed directly, whatever the
    // active layout.
    if (vk >= 'A' && vk <= 'Z')
    {
        *scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
        *keycode = SDLK_a + (vk - 'A');
        return true;
    }
    // '0' needs its own case because SDL_SCANCODE_0 follows SDL_SCANCODE_9; '5' gives
    // SDL_SCANCODE_1 + 4.
    if (vk >= '0' && vk <= '9')
    {
        *scancode = vk == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
        *keycode = SDLK_0 + (vk - '0');
        return true;
    }
    // The first matching row wins. VK_SHIFT yields LSHIFT, VK_RETURN the main Enter rather than
    // keypad Enter, and VK_OEM_102 NONUSBACKSLASH, while side values such as VK_RSHIFT reach their
    // own row. The keycode here comes from SDL's current layout for that scancode.
    for (const Entry& e : kKeys)
        if (e.sideVk == vk || e.vk == vk)
        {
            *scancode = e.scancode;
            *keycode = SDL_GetKeyFromScancode(e.scancode);
            return true;
        }
    // Also returned for vk 0, which no row carries.
    return false;
}

} // namespace platform::window
