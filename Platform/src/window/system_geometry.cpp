// Waiting for the window system to apply a window's new geometry: SDL reports a full-screen window's size
// at once, while the window manager resizes the window a little later.
#include "window/window_system.h"

#include <SDL_syswm.h>

// After the layer's headers: Xlib's macros (None, Bool, Status, True, False) must not reach them.
#include <X11/Xlib.h>

namespace platform::window {

bool AwaitSystemGeometry(HWND hwnd, int timeoutMs)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w || !w->sdl || !IsWindowThread())
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    ::Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    int width = 0, height = 0, x = 0, y = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    SDL_GetWindowPosition(w->sdl, &x, &y);
    const Uint64 deadline = SDL_GetTicks64() + static_cast<Uint64>(timeoutMs);
    for (;;)
    {
        XSync(display, 0);
        XWindowAttributes attributes;
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        const bool placed =
            XGetWindowAttributes(display, xwindow, &attributes) && attributes.width == width &&
            attributes.height == height &&
            XTranslateCoordinates(display, xwindow, attributes.root, 0, 0, &rootX, &rootY, &child) &&
            rootX == x && rootY == y;
        // What the window system reported on the way comes before anything queued after this.
        SDL_PumpEvents();
        if (placed)
            return true;
        if (SDL_GetTicks64() >= deadline)
            return false;
        SDL_Delay(5);
    }
}

} // namespace platform::window
