// Accelerator tables and the translation of key presses into commands.
#include "kernel/log.h"
#include "platform/kernel.h"
#include "window/window_system.h"

#include <map>
#include <vector>

namespace platform::window {
namespace {

struct AcceleratorTables
{
    std::mutex lock;
    uintptr_t next = 0x20000;
    std::map<HACCEL, std::vector<ACCEL>> tables;
    std::map<WORD, HACCEL> loaded; // program resources by number, loaded once
};

AcceleratorTables& Tables()
{
    static AcceleratorTables* tables = new AcceleratorTables;
    return *tables;
}

// The program's accelerator resources.
constexpr WORD kAltEnterTable = 102;
constexpr WORD kToggleScreenCommand = 40002;

HACCEL AddTable(AcceleratorTables& t, std::vector<ACCEL> entries)
{
    const HACCEL handle = reinterpret_cast<HACCEL>(t.next);
    t.next += 0x10;
    t.tables.emplace(handle, std::move(entries));
    return handle;
}

} // namespace
} // namespace platform::window

using namespace platform;
using namespace platform::window;

HACCEL WINAPI CreateAcceleratorTableA(LPACCEL paccel, int cAccel)
{
    if (!paccel || cAccel <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    AcceleratorTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    return AddTable(t, std::vector<ACCEL>(paccel, paccel + cAccel));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel)
{
    AcceleratorTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const auto& entry : t.loaded)
        if (entry.second == hAccel)
            return TRUE; // resource tables live as long as the program
    return t.tables.erase(hAccel) ? TRUE : FALSE;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR lpTableName)
{
    if (!IS_INTRESOURCE(lpTableName) || reinterpret_cast<uintptr_t>(lpTableName) != kAltEnterTable)
    {
        if (IS_INTRESOURCE(lpTableName))
            LogError("LoadAcceleratorsA: the program has no accelerator table %u",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(lpTableName)));
        else
            LogError("LoadAcceleratorsA: the program has no accelerator table \"%s\"",
                     lpTableName ? lpTableName : "");
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    AcceleratorTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    HACCEL& handle = t.loaded[kAltEnterTable];
    if (!handle)
        handle = AddTable(t, {ACCEL{FVIRTKEY | FALT, VK_RETURN, kToggleScreenCommand}});
    return handle;
}

int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg)
{
    std::vector<ACCEL> entries;
    {
        AcceleratorTables& t = Tables();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.tables.find(hAccTable);
        if (it == t.tables.end())
        {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        entries = it->second;
    }
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0 || (static_cast<uint32_t>(lpMsg->lParam) & (1u << 29)) != 0;
    for (const ACCEL& a : entries)
    {
        if (!(a.fVirt & FVIRTKEY) || a.key != (lpMsg->wParam & 0xFFFF))
            continue;
        if (shift != ((a.fVirt & FSHIFT) != 0) || ctrl != ((a.fVirt & FCONTROL) != 0) ||
            alt != ((a.fVirt & FALT) != 0))
            continue;
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    // Characters are queued by the input translation itself; this reports the key presses that carry them.
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}
