// What the display shows, read from the window system, for tests that check what a person would see.
#include "platform/testing.h"
#include "window/window_system.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

// After the layer's headers: Xlib's macros (None, Bool, Status, True, False) must not reach them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace PlatformTesting {
namespace {

using platform::window::AllWindows;
using platform::window::FindWindow;

// The X connection SDL's windows live on; null when the windows are not on X11.
::Display* SdlDisplay(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

::Window SdlXWindow(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

SDL_Window* AnyWindow()
{
    for (const auto& w : AllWindows())
        if (w->sdl)
            return w->sdl;
    return nullptr;
}

// The readers keep a connection of their own: SDL's belongs to the window thread, and these hooks may be
// called from any thread. On the window thread SDL's connection is synchronised first, so that what the
// window thread drew has reached the server before it is read.
std::mutex g_lock;
::Display* g_display = nullptr; // under g_lock
std::string g_displayName;      // under g_lock

::Display* ReaderDisplay()
{
    // Before any window, a program that names the driver reads the display it would use.
    if (platform::window::VideoDriverName() != "x11")
        return nullptr;
    ::Display* sdlDisplay = platform::window::VideoStarted() ? SdlDisplay(AnyWindow()) : nullptr;
    if (sdlDisplay && platform::window::IsWindowThread())
        XSync(sdlDisplay, 0);
    std::string name;
    if (sdlDisplay)
        name = DisplayString(sdlDisplay);
    else if (const char* env = std::getenv("DISPLAY"))
        name = env;
    if (g_display && name != g_displayName)
    {
        XCloseDisplay(g_display);
        g_display = nullptr;
    }
    if (!g_display)
    {
        g_display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        g_displayName = name;
    }
    return g_display;
}

int Shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++s;
    }
    return s;
}

DWORD Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const unsigned long max = mask >> Shift(mask);
    return static_cast<DWORD>(((pixel & mask) >> Shift(mask)) * 255 / max);
}

} // namespace

bool ReadDisplay(std::vector<DWORD>& argb, UINT* width, UINT* height)
{
    argb.clear();
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    ::Display* display = ReaderDisplay();
    if (!display)
        return false;
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return false;
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const int w = image->width;
    const int h = image->height;
    argb.resize(static_cast<size_t>(w) * h);
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF;
    for (int y = 0; y < h; ++y)
    {
        DWORD* row = argb.data() + static_cast<size_t>(y) * w;
        if (direct)
        {
            const auto* src = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) *
                                                                                  image->bytes_per_line);
            for (int x = 0; x < w; ++x)
                row[x] = 0xFF000000u | (src[x] & 0xFFFFFFu);
            continue;
        }
        for (int x = 0; x < w; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = 0xFF000000u | Channel(p, image->red_mask) << 16 | Channel(p, image->green_mask) << 8 |
                     Channel(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    if (width)
        *width = static_cast<UINT>(w);
    if (height)
        *height = static_cast<UINT>(h);
    return true;
}

bool DisplayPointer(POINT* pt)
{
    std::lock_guard<std::mutex> guard(g_lock);
    ::Display* display = ReaderDisplay();
    if (!display)
        return false;
    ::Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                       &buttons))
        return false;
    if (pt)
        *pt = POINT{rootX, rootY};
    return true;
}

bool ShownPictureRect(HWND hWnd, RECT* onDisplay)
{
    const auto window = FindWindow(hWnd);
    if (!window || !window->sdl)
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    ::Display* display = ReaderDisplay();
    const ::Window xwindow = SdlXWindow(window->sdl);
    if (!display || !xwindow)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes))
        return false;
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return false;
    RECT r{0, 0, attributes.width, attributes.height};
    const SIZE buffer = platform::window::ScaledBufferOf(hWnd);
    if (buffer.cx > 0 && buffer.cy > 0)
        r = platform::window::PresentedRect(SIZE{attributes.width, attributes.height}, buffer);
    if (onDisplay)
        *onDisplay = RECT{r.left + x, r.top + y, r.right + x, r.bottom + y};
    return true;
}

} // namespace PlatformTesting
