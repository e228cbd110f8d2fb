// What the display shows, read from the window system, for tests that check what a person would see.
#include "platform/testing.h"

namespace PlatformTesting {

bool ReadDisplay(std::vector<DWORD>& argb, UINT* width, UINT* height)
{
    argb.clear();
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return false;
}

bool DisplayPointer(POINT* pt)
{
    (void)pt;
    return false;
}

bool ShownPictureRect(HWND hWnd, RECT* onDisplay)
{
    (void)hWnd;
    (void)onDisplay;
    return false;
}

} // namespace PlatformTesting
