// The popup window the drawing benchmarks render into: a client area of exactly the size asked.
#pragma once

#include "platform/platform.h"

#include <set>
#include <string>

// The class is registered on the first call for its name.
inline HWND MakeBenchWindow(const char* className, int width, int height)
{
    static std::set<std::string> registered;
    if (registered.insert(className).second)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = className;
        RegisterClassExA(&wc);
    }
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, WS_POPUP, FALSE);
    return CreateWindowExA(0, className, "bench", WS_POPUP, 0, 0, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
}
