// Hooks for tests; the engine never calls them.
#pragma once

#include "platform/d3d8types.h"
#include "platform/types.h"

#include <cstddef>
#include <vector>

struct IDirect3DDevice8;

namespace PlatformTesting {

// On: clocks, Sleep and every wait's time-out follow a virtual clock that starts at the current real reading
// and moves only with AdvanceVirtualClock. Off: real time resumes from where virtual time stands.
PLATFORM_API void UseVirtualClock(bool on);
// Moves virtual time forward and wakes the waits and sleeps whose deadline it reaches.
PLATFORM_API void AdvanceVirtualClock(double seconds);
// How many threads are blocked waiting for the clock to reach a deadline (a timed wait or a Sleep): a test
// advances virtual time once the threads it drives have reached their waits.
PLATFORM_API size_t ClockWaiterCount();
// What IsPerformanceCounterConsistent answers from now on, for code that must cope with a counter that
// differs between processors.
PLATFORM_API void SetPerformanceCounterConsistent(bool consistent);

// Input injected into a window goes through the same translation as the window system's own events, when
// the window's thread next looks at its queue. Points are the window system's pixels inside the window:
// client coordinates, except while a full-screen back buffer is shown scaled into the display, where they are
// the display's pixels and the translation maps them to the back buffer. Buttons 0 left, 1 right, 2 middle.
// False when the window does not exist or the key has no counterpart.
PLATFORM_API bool InjectKey(HWND hWnd, int virtualKey, bool down);
PLATFORM_API bool InjectText(HWND hWnd, const char* utf8);
PLATFORM_API bool InjectMouseMove(HWND hWnd, int x, int y);
PLATFORM_API bool InjectMouseButton(HWND hWnd, int button, bool down, int x, int y);
PLATFORM_API bool InjectWheel(HWND hWnd, int notches);

// Moved: data1, data2 the client area's new screen position; Resized: its new size. Quit is the window
// system's close request of the whole application (a signal, the session ending); it ignores hWnd.
enum class WindowEvent
{
    FocusGained,
    FocusLost,
    Minimized,
    Restored,
    Close,
    Exposed,
    Moved,
    Resized,
    Quit,
};
PLATFORM_API bool InjectWindowEvent(HWND hWnd, WindowEvent event, int data1 = 0, int data2 = 0);

// A window handle with no window behind it, for code that posts to windows: what is posted to it goes to the
// queue of the thread that created it. DestroyMessageTarget forgets it and drops its queued messages.
PLATFORM_API HWND CreateMessageTarget();
PLATFORM_API void DestroyMessageTarget(HWND hwnd);

// Sound: a DirectSound object made while the virtual clock is on opens no audio device. Its mixer renders
// the frames due as virtual time advances (keeping the latest 2^20 of them for this call) and renders further
// frames when this call asks for more than are waiting, so positions, notifications and stops follow
// whichever came first. Fills `frames` stereo frames (left, right) and returns `frames`, or 0 (and silence)
// when no such object is open.
PLATFORM_API size_t PullSoundOutput(short* stereoFrames, size_t frames);
// Every open secondary sound buffer is lost, as when the device is taken away: it stops without
// notifications and refuses Lock and Play with DSERR_BUFFERLOST until Restore.
PLATFORM_API void LoseSoundBuffers();

// Direct3D: the device's back buffer as the next Present would show it, 0xAARRGGBB, top row first; false for
// a device that cannot be read. A device read back draws its later frames in a framebuffer of its own, as
// offscreen, also where it drew straight into a window on a display.
PLATFORM_API bool ReadBackBuffer(IDirect3DDevice8* device, std::vector<DWORD>& argb, UINT* width,
                                 UINT* height);
// The device is lost as when a full-screen window loses the display: TestCooperativeLevel answers
// D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
PLATFORM_API void SimulateDeviceLost(IDirect3DDevice8* device);
// The texture formats the adapter accepts (CheckDeviceFormat, CreateTexture) from now on, in every device;
// an empty list restores what the backend supports.
PLATFORM_API void SetSupportedTextureFormats(const std::vector<D3DFORMAT>& formats);
// The largest texture side the adapter offers (caps, CreateTexture, D3DXCheckTextureRequirements) from now
// on, in every device; 0 restores the backend's size, larger values are held to it.
PLATFORM_API void SetMaxTextureSize(UINT size);
// Whether presents on a display keep to its refresh (the default) in devices created or reset from now on;
// the benchmarks switch it off to time the drawing alone. Off, a frame that repeats the one shown is drawn
// and presented all the same.
PLATFORM_API void SetPresentPacing(bool on);
// How many DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP and DrawIndexedPrimitiveUP calls the device
// has had since it was created, failed ones included; 0 for no device.
PLATFORM_API size_t DrawPrimitiveCount(IDirect3DDevice8* device);
// How many frames the device's Present has shown since it was created: a frame that repeats the one shown
// (same clears, draws, states and contents) is not shown again; 0 for no device.
PLATFORM_API size_t ShownFrameCount(IDirect3DDevice8* device);

// Movies: the last frame the layer drew into the window, as drawn (scaled to the video rectangle),
// 0xAARRGGBB, top row first; false when no movie frame was drawn into it.
PLATFORM_API bool ReadMovieFrame(HWND hWnd, std::vector<DWORD>& argb, UINT* width, UINT* height);
// Where the last movie frame went, in the window system's pixels of the window (the display's while a
// full-screen back buffer is shown scaled), and the size of the window in them; false as above.
PLATFORM_API bool GetMovieFramePlacement(HWND hWnd, RECT* placed, SIZE* surface);

// The display as the window system shows it, read from the window system itself (X11: the root window),
// 0xAARRGGBB with alpha 0xFF, top row first: what a person in front of it sees, whatever the device believes
// it presented. False where the video driver has no display to read (offscreen, dummy).
PLATFORM_API bool ReadDisplay(std::vector<DWORD>& argb, UINT* width, UINT* height);
// Where the pointer stands on the display, in display pixels, as the window system reports it; false as
// above.
PLATFORM_API bool DisplayPointer(POINT* pt);
// Where the window's picture lies on the display, in display pixels, as the window system places the window
// now: the client area where it is, or while a full-screen back buffer is shown scaled, the rectangle it is
// scaled into (aspect kept, centred). False as above, or when the window does not exist.
PLATFORM_API bool ShownPictureRect(HWND hWnd, RECT* onDisplay);

} // namespace PlatformTesting
