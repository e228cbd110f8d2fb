/*
 * Holds the common state of a drawable object (handle, state bits, priority, name, rectangle and
 * load point) and supplies default behaviour that derived objects override. LoadFile reads a file
 * into memory and hands it to the virtual Load. Move and Show change the state, set REWRITE and
 * call the virtual Update, whose result reports through bit 1 that a redraw is needed. A static
 * count tracks live objects, and PostNotify posts the object's handle to a shared notification
 * window when one is set.
 */
#include "Orn2DGrp/CGObj.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"

volatile LONG CGObj::ms_lRef = -1;
HWND CGObj::ms_hNotifyWnd = nullptr;

CGObj::CGObj() : m_hSelf(this)
{
    // The count is -1 while no object lives and never rests at 0: the first object takes it from
    // -1 to 0 and on to 1, so with three objects it reads 3.
    if (InterlockedIncrement(&ms_lRef) == 0)
        InterlockedIncrement(&ms_lRef);
}

CGObj::CGObj(const CGObj& other)
    : m_hSelf(this), m_dwState(other.m_dwState & ~static_cast<DWORD>(0x10)), m_dwPriority(other.m_dwPriority),
      m_strName(other.m_strName), m_rc(other.m_rc), m_ptLoad(other.m_ptLoad)
{
    if (InterlockedIncrement(&ms_lRef) == 0)
        InterlockedIncrement(&ms_lRef);
}

CGObj::~CGObj()
{
    // Mirrors the constructor: destroying the last object takes the count from 1 to 0 and on to
    // -1.
    if (InterlockedDecrement(&ms_lRef) == 0)
        InterlockedDecrement(&ms_lRef);
    m_hSelf = nullptr;
}

DWORD CGObj::StepEffect(DWORD)
{
    return 0;
}

ErrorCode CGObj::LoadFile(const char* file)
{
    CMem data;
    if (const ErrorCode error = LoadToCMem(file, &data))
        return error;
    return Load(data, file);
}

ErrorCode CGObj::Load(const CMem&, const char*)
{
    return 0xFFFFFFFF;
}

ErrorCode CGObj::Move(LONG x, LONG y, UINT mode)
{
    if (!Is(GOBJ_STATE_LOADED))
        return 0;
    // An unloaded object returns before this and is not moved. Bit 0x2 makes x and y an offset;
    // otherwise they are the new top-left. With m_rc.left 30, Move(50, y, 0) gives dx 20, while
    // Move(50, y, 0x2) gives dx 50.
    const LONG dx = (mode & 0x2) ? x : x - m_rc.left;
    const LONG dy = (mode & 0x2) ? y : y - m_rc.top;
    m_rc.left += dx;
    m_rc.right += dx;
    m_rc.top += dy;
    m_rc.bottom += dy;
    Set(GOBJ_STATE_REWRITE);
    Update(0);
    return 0;
}

ErrorCode CGObj::StartEffect(DWORD, D3DCOLOR, BYTE, BYTE, DWORD)
{
    // Effects change the texture stages: only textured objects run them.
    return 0xF1FFFFFF;
}

ErrorCode CGObj::Show(BOOL show)
{
    if (show)
        Reset(GOBJ_STATE_HIDDEN);
    else
        Set(GOBJ_STATE_HIDDEN);
    Set(GOBJ_STATE_REWRITE);
    // Hiding also calls the virtual StartEffect with all zeros.
    if (!show)
        StartEffect(0, 0, 0, 0, 0);
    Update(0);
    return 0;
}

DWORD CGObj::HitTest(const POINT&)
{
    return 0;
}

ErrorCode CGObj::GetRect(RECT* rc)
{
    if (rc)
        *rc = m_rc;
    return 0;
}

DWORD CGObj::Update(DWORD ms)
{
    const DWORD r = StepEffect(ms);
    if (!Is(GOBJ_STATE_REWRITE))
        return r;
    // Bit 1 of the result asks for a redraw; REWRITE itself is left set here.
    return r | 1;
}

void CGObj::PostNotify()
{
    if (ms_hNotifyWnd)
        PostMessageA(ms_hNotifyWnd, WM_GOBJ_NOTIFY, reinterpret_cast<WPARAM>(m_hSelf), 0);
}
