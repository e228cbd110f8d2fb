// Movie frames drawn into a window through an OpenGL context of the movie's own, so the Direct3D device's
// context and the state it keeps are never touched; the device makes its context current again itself.
#include "platform/types.h" // before OpenGL's headers: it defines APIENTRY as they expect

#include "dshow/media.h"
#include "kernel/log.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "window/driver_allocations.h"
#include "window/window_system.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform::dshow {
namespace {

struct Surface
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool failed = false; // logged once
};

// Window thread only.
std::unordered_map<HWND, Surface>& Surfaces()
{
    static auto* surfaces = new std::unordered_map<HWND, Surface>;
    return *surfaces;
}

struct Shown
{
    int width = 0;
    int height = 0;
    RECT placed{}; // in the window system's pixels of the window
    SIZE surface{};
    std::vector<uint32_t> pixels;
};

std::mutex g_shownLock;
std::unordered_map<HWND, Shown>& ShownFrames()
{
    static auto* shown = new std::unordered_map<HWND, Shown>;
    return *shown;
}

void DeleteContext(Surface& surface)
{
    if (!surface.context)
        return;
    if (SDL_GL_GetCurrentContext() == surface.context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    window::DriverAllocations driver;
    SDL_GL_DeleteContext(surface.context);
    surface.context = nullptr;
}

// Makes the surface's context current, creating it on first use.
bool MakeCurrent(HWND hwnd, Surface& surface)
{
    if (surface.failed)
        return false;
    if (surface.context)
    {
        if (SDL_GL_MakeCurrent(surface.window, surface.context) == 0)
            return true;
        LogError("movie: the window's drawing context cannot be made current (%s)", SDL_GetError());
        surface.failed = true;
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    surface.context = SDL_GL_CreateContext(surface.window);
    if (!surface.context)
    {
        LogError("movie: no OpenGL context on window %p (%s); the video is not shown",
                 static_cast<void*>(hwnd), SDL_GetError());
        surface.failed = true;
        return false;
    }
    // Frames come at the movie's rate; waiting for the display would only delay the thread's loop.
    SDL_GL_SetSwapInterval(0);
    return true;
}

} // namespace

bool DrawMovieFrame(HWND hwnd, const RECT& rect, const uint32_t* pixels, int width, int height)
{
    if (!window::IsWindowThread() || width <= 0 || height <= 0)
        return false;
    SDL_Window* sdl = window::SdlWindowOf(hwnd);
    RECT client{};
    if (!sdl || !GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0)
        return false;
    Surface& target = Surfaces()[hwnd];
    if (target.window != sdl)
    {
        // A window made at the address of a destroyed one.
        DeleteContext(target);
        target = Surface{};
        target.window = sdl;
    }
    RECT placed{};
    SIZE surface{};
    {
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
        // Context creation and drawing allocate in the driver, which keeps some of it for the process.
        window::DriverAllocations driver;
        if (!MakeCurrent(hwnd, target))
        {
            if (previousContext)
                SDL_GL_MakeCurrent(previousWindow, previousContext);
            return false;
        }

        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GL_GetDrawableSize(sdl, &drawableWidth, &drawableHeight);
        // The client area the application sees: a scaled back buffer is shown where Present shows it.
        const SIZE scaled = window::ScaledBufferOf(hwnd);
        const RECT area = scaled.cx > 0 ? window::PresentedRect(SIZE{drawableWidth, drawableHeight}, scaled)
                                        : RECT{0, 0, drawableWidth, drawableHeight};
        const float scaleX = float(area.right - area.left) / float(client.right);
        const float scaleY = float(area.bottom - area.top) / float(client.bottom);
        placed = RECT{area.left + LONG(float(rect.left) * scaleX + 0.5f),
                      area.top + LONG(float(rect.top) * scaleY + 0.5f),
                      area.left + LONG(float(rect.right) * scaleX + 0.5f),
                      area.top + LONG(float(rect.bottom) * scaleY + 0.5f)};
        surface = SIZE{drawableWidth, drawableHeight};
        glViewport(0, 0, drawableWidth, drawableHeight);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The rectangle's top-left corner, rows going down from it.
        glRasterPos2f(2.f * float(placed.left) / float(drawableWidth) - 1.f,
                      1.f - 2.f * float(placed.top) / float(drawableHeight));
        glPixelZoom(float(placed.right - placed.left) / float(width),
                    -float(placed.bottom - placed.top) / float(height));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        SDL_GL_SwapWindow(sdl);
        window::NoteShownPixelsLost();
        if (previousContext)
            SDL_GL_MakeCurrent(previousWindow, previousContext);
    }

    std::lock_guard<std::mutex> guard(g_shownLock);
    Shown& shown = ShownFrames()[hwnd];
    shown.width = width;
    shown.height = height;
    shown.placed = placed;
    shown.surface = surface;
    shown.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    return true;
}

void ReleaseMovieSurface(HWND hwnd)
{
    if (!window::IsWindowThread())
        return;
    auto it = Surfaces().find(hwnd);
    if (it == Surfaces().end())
        return;
    DeleteContext(it->second);
    Surfaces().erase(it);
}

} // namespace platform::dshow

namespace PlatformTesting {

bool ReadMovieFrame(HWND hWnd, std::vector<DWORD>& argb, UINT* width, UINT* height)
{
    using namespace platform::dshow;
    std::lock_guard<std::mutex> guard(g_shownLock);
    auto it = ShownFrames().find(hWnd);
    if (it == ShownFrames().end())
        return false;
    argb.assign(it->second.pixels.begin(), it->second.pixels.end());
    if (width)
        *width = UINT(it->second.width);
    if (height)
        *height = UINT(it->second.height);
    return true;
}

bool GetMovieFramePlacement(HWND hWnd, RECT* placed, SIZE* surface)
{
    using namespace platform::dshow;
    std::lock_guard<std::mutex> guard(g_shownLock);
    auto it = ShownFrames().find(hWnd);
    if (it == ShownFrames().end())
        return false;
    if (placed)
        *placed = it->second.placed;
    if (surface)
        *surface = it->second.surface;
    return true;
}

} // namespace PlatformTesting
