// Accelerator tables and the translation of key presses into commands.
#include "kernel/little_endian.h"
#include "kernel/log.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "window/window_system.h"

#include <map>
#include <string>
#include <vector>

namespace platform::window {
namespace {

// Handles are counted rather than allocated: the first table gets 0x20000 and each later one 0x10
// more, so no two tables made in one run share a handle, even after one is destroyed.
struct AcceleratorTables
{
    std::mutex lock;
    uintptr_t next = 0x20000;
    std::map<HACCEL, std::vector<ACCEL>> tables;
    std::map<HRSRC, HACCEL> loaded; // tables made from resources, once each
};

AcceleratorTables& Tables()
{
    static AcceleratorTables* tables = new AcceleratorTables;
    return *tables;
}

// An accelerator resource is a run of 8-byte entries of little-endian words: flags (FVIRTKEY ..., with
// kLastEntry on the table's last), key, command and padding.
constexpr size_t kResourceEntrySize = 8;
// Only this bit ends the table; the other high bits of a resource entry's flags are not kept in an
// ACCEL.
constexpr WORD kLastEntry = 0x80;

// False when the bytes end before an entry marked last.
bool ParseResourceTable(const unsigned char* data, DWORD size, std::vector<ACCEL>* entries)
{
    // Only whole 8-byte entries are read, so trailing bytes are ignored: a 20-byte resource yields
    // at most the entries at offsets 0 and 8, and false unless one of them carries kLastEntry.
    for (size_t at = 0; at + kResourceEntrySize <= size; at += kResourceEntrySize)
    {
        const WORD flags = ReadLE16(data + at);
        // fVirt keeps just the five accelerator flags, so kLastEntry and any other high bits are
        // dropped; the key is read at offset 2 and the command at offset 4, and the padding word
        // at 6 is skipped.
        entries->push_back(ACCEL{static_cast<BYTE>(flags & (FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT)),
                                 ReadLE16(data + at + 2), ReadLE16(data + at + 4)});
        if (flags & kLastEntry)
            return true;
    }
    return false;
}

// Integer resource ids appear as their number, so MAKEINTRESOURCE(101) logs as 101; string names
// are quoted.
std::string Describe(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<uintptr_t>(name));
    return std::string("\"") + (name ? name : "") + "\"";
}

// The caller holds t.lock.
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
    // The entries are copied, so the caller's array may be freed once this returns.
    return AddTable(t, std::vector<ACCEL>(paccel, paccel + cAccel));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel)
{
    AcceleratorTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // Resource tables are found by a linear search; destroying one reports success but leaves its
    // handle usable.
    for (const auto& entry : t.loaded)
        if (entry.second == hAccel)
            return TRUE; // resource tables live as long as the program
    return t.tables.erase(hAccel) ? TRUE : FALSE;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName)
{
    if (!lpTableName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HRSRC resource = FindResourceA(reinterpret_cast<HMODULE>(hInstance), lpTableName, RT_ACCELERATOR);
    if (!resource)
    {
        const DWORD error = GetLastError();
        LogError("LoadAcceleratorsA: the program has no accelerator table %s", Describe(lpTableName).c_str());
        SetLastError(error);
        return nullptr;
    }
    AcceleratorTables& t = Tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // A first load inserts a null handle here, so a non-null one means the resource was already
    // parsed and its table is shared.
    HACCEL& handle = t.loaded[resource];
    if (handle)
        return handle;
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
    std::vector<ACCEL> entries;
    if (!data || !ParseResourceTable(data, SizeofResource(nullptr, resource), &entries))
    {
        LogError("LoadAcceleratorsA: accelerator table %s ends before its last entry",
                 Describe(lpTableName).c_str());
        // The null placeholder is removed, so a later call parses again and no null handle stays
        // in loaded, where DestroyAcceleratorTable(nullptr) would find it and report success.
        t.loaded.erase(resource);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    handle = AddTable(t, std::move(entries));
    return handle;
}

int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg)
{
    // The entries are copied and the lock is released before SendMessageA, because the window
    // procedure it calls may use these functions again and a std::mutex cannot be locked twice by
    // one thread.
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
    // An unknown table fails with ERROR_INVALID_ACCEL_HANDLE whatever the message; any message
    // other than a key press returns 0 with no error set.
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    // Alt also counts when bit 29 of the key data is set, the context code that KeyData sets while
    // Alt is down.
    const bool alt = GetKeyState(VK_MENU) < 0 || (static_cast<uint32_t>(lpMsg->lParam) & (1u << 29)) != 0;
    for (const ACCEL& a : entries)
    {
        // Only FVIRTKEY entries can match, compared with the low word of wParam; the first match
        // wins.
        if (!(a.fVirt & FVIRTKEY) || a.key != (lpMsg->wParam & 0xFFFF))
            continue;
        // The modifiers must match exactly: a Ctrl+S entry does not fire for Ctrl+Shift+S, nor a
        // Ctrl+Shift+S entry for Ctrl+S.
        if (shift != ((a.fVirt & FSHIFT) != 0) || ctrl != ((a.fVirt & FCONTROL) != 0) ||
            alt != ((a.fVirt & FALT) != 0))
            continue;
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A high word of 1 in wParam marks the command as coming from an accelerator.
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
