// A popup window of the test's thread, for what the code under test posts or draws to a window.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The class (`proc`, or no handling of its own) is registered on its first use in the process (a failure to
// register is reported). Null when the class or the window cannot be made.
inline HWND CreateTestWindow(const char* className, const char* title, int width, int height,
                             WNDPROC proc = DefWindowProcA)
{
    static std::set<std::string> registered;
    if (!registered.count(className))
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        if (!RegisterClassExA(&wc))
        {
            ADD_FAILURE() << "RegisterClassExA " << className;
            return nullptr;
        }
        registered.insert(className);
    }
    return CreateWindowExA(0, className, title, WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}
