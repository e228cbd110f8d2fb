// Keys of the window system as virtual keys with the scan codes and extended flag of the key data.
#pragma once

#include "platform/types.h"

#include <SDL.h>

namespace platform::window {

struct KeyInfo
{
    int vk = 0;     // 0: a key this layer does not report
    int sideVk = 0; // VK_LSHIFT ... for the modifier pairs, else vk
    BYTE scan = 0;  // set-1 scan code
    bool extended = false;
};

KeyInfo KeyFromSdl(SDL_Scancode scancode, SDL_Keycode keycode);
// The window-system key that gives a virtual key (for injected input); false for keys not reported.
bool SdlFromKey(int vk, SDL_Scancode* scancode, SDL_Keycode* keycode);

} // namespace platform::window
