#include "CD3DCursor.h"

#include "ArxIOProc.h"
#include "CMem.h"

#include <cstring>

namespace {

constexpr ErrorCode kErrNoWindowOrDevice = 0xF1220101;
constexpr ErrorCode kErrVertexBuffer = 0x51220102;
constexpr ErrorCode kErrNotACursorFile = 0x41220103;

constexpr UINT kVertexSize = 32; // one sprite vertex: position, rhw, colour, texture coordinates
constexpr UINT kVertexCount = 6; // one piece, two triangles
constexpr DWORD kSpriteFVF = 0x1C4;

bool IsCursorFile(const CMem& data)
{
    static const char* const kMagics[] = {"T32 ", "4444", "1555", "TAN "};
    if (data.GetSize() < 4 || !data.GetPtr())
        return false;
    for (const char* magic : kMagics)
        if (std::memcmp(data.GetPtr(), magic, 4) == 0)
            return true;
    return false;
}

} // namespace

volatile LONG CD3DCursor::ms_ref = -1;
DWORD CD3DCursor::ms_dwState = 0;
HWND CD3DCursor::ms_hWnd = nullptr;
CGTexObj* CD3DCursor::ms_lpCursor = nullptr;
IDirect3DVertexBuffer8* CD3DCursor::ms_lpd3dVertexBuf = nullptr;

CD3DCursor::CD3DCursor()
{
    if (InterlockedIncrement(&ms_ref) == 0)
    {
        InstallARXProc();
        InterlockedIncrement(&ms_ref);
    }
}

CD3DCursor::~CD3DCursor()
{
    if (InterlockedDecrement(&ms_ref) != 0)
        return;
    InterlockedDecrement(&ms_ref);
    ms_lpCursor = nullptr; // no cursor object can exist yet (see SetCursor)
    if (ms_lpd3dVertexBuf)
    {
        ms_lpd3dVertexBuf->Release();
        ms_lpd3dVertexBuf = nullptr;
    }
    ms_dwState = 0;
    ms_hWnd = nullptr;
    UnInstallARXProc();
    ShowSystemCursor();
}

// The display counter shows the cursor while it is 0 or more; both ends settle on the threshold, so the
// per-frame calls neither drift the counter nor leave it one step short.
void CD3DCursor::ShowSystemCursor()
{
    int count = ::ShowCursor(TRUE);
    while (count < 0)
        count = ::ShowCursor(TRUE);
    while (count > 0)
        count = ::ShowCursor(FALSE);
}

void CD3DCursor::HideSystemCursor()
{
    int count = ::ShowCursor(FALSE);
    while (count >= 0)
        count = ::ShowCursor(FALSE);
    while (count < -1)
        count = ::ShowCursor(TRUE);
}

ErrorCode CD3DCursor::SetCursor(HWND hWnd, IDirect3DDevice8* device, const char* file)
{
    if (!::IsWindow(hWnd) || !device)
        return kErrNoWindowOrDevice;
    if (!ms_lpd3dVertexBuf)
    {
        D3DCAPS8 caps{};
        device->GetDeviceCaps(&caps);
        const D3DPOOL pool =
            (caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
        if (FAILED(device->CreateVertexBuffer(kVertexSize * kVertexCount, D3DUSAGE_WRITEONLY, kSpriteFVF,
                                              pool, &ms_lpd3dVertexBuf)))
        {
            ms_lpd3dVertexBuf = nullptr;
            return kErrVertexBuffer;
        }
    }
    ms_hWnd = hWnd;
    CMem data;
    if (const ErrorCode error = LoadToCMem(file, &data))
        return error;
    if (!IsCursorFile(data))
        return kErrNotACursorFile;
    // The picture and animation objects a drawn cursor is made of do not exist yet: the file is accepted and
    // the system cursor stays in use, so nothing is drawn and no state bit is set.
    ::OutputDebugStringA("CD3DCursor: cursor pictures are not drawn yet; the system cursor stays\n");
    return 0;
}

void CD3DCursor::SetCursorPos(const POINT& pt)
{
    if (!Is(STATE_SET | STATE_D3D))
        return;
    RECT client{};
    if (::GetClientRect(ms_hWnd, &client) && ::PtInRect(&client, pt))
    {
        Set(STATE_INSIDE);
        HideSystemCursor();
    }
    else
    {
        Reset(STATE_INSIDE);
        ShowSystemCursor();
    }
}

ErrorCode CD3DCursor::Update(float)
{
    // Advancing and drawing need a cursor object, and none can be set yet.
    return 0;
}

ErrorCode CD3DCursor::Render()
{
    return 0;
}

void CD3DCursor::Show(BOOL show)
{
    if (show)
        Set(STATE_SHOWN);
    else
        Reset(STATE_SHOWN);
    if (Is(STATE_D3D))
        return;
    if (show)
        ShowSystemCursor();
    else
        HideSystemCursor();
}

ErrorCode CD3DCursor::ValidateDevice(IDirect3DDevice8*)
{
    return 0;
}

ErrorCode CD3DCursor::InvalidateDevice()
{
    return 0;
}

ErrorCode CD3DCursor::FilpToGDICursor(BOOL toGdi)
{
    if (!Is(STATE_SET))
        return 0;
    if (toGdi)
    {
        Reset(STATE_D3D);
        ShowSystemCursor();
    }
    else
    {
        Set(STATE_D3D);
        HideSystemCursor();
    }
    return 0;
}
