/*
 * Draws the mouse cursor as a 2D picture or animation through Direct3D, with all state static and
 * so shared by every CD3DCursor in the process. Instances only count: the first one installs the
 * ARX procedure, and the last one deletes the cursor object, releases the vertex buffer and brings
 * the system cursor back. SetCursor has to come first, loading the file and setting the SET, SHOWN
 * and D3D bits. After that, SetCursorPos moves the picture, Update advances its frame and rewrites
 * the vertices, Render draws them while the state bits allow, and FilpToGDICursor switches to the
 * system cursor and back.
 */
#include "Orn2DGrp/CD3DCursor.h"

#include "GInternal.h"
#include "Orn2DGrp/CGAnimObj.h"
#include "Orn2DGrp/CGImageObj.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"
#include "formats/GFileFormat.h"

#include <algorithm>
#include <new>

namespace {

constexpr ErrorCode kErrNoWindowOrDevice = 0xF1220101;
constexpr ErrorCode kErrVertexBuffer = 0x51220102;
constexpr ErrorCode kErrNotACursorFile = 0x41220103;
constexpr ErrorCode kErrAllocCursor = 0x31220104;

constexpr UINT kVertexSize = sizeof(tagVSprite);
constexpr UINT kPieceVertices = 6; // one piece, two triangles

} // namespace

// -1 while no instance exists. The first constructor steps it to 0, installs the ARX procedure and
// steps again, so one instance gives 1 and two give 2; the destructor that brings 1 to 0 steps on
// to -1 and tears everything down.
volatile LONG CD3DCursor::ms_ref = -1;
DWORD CD3DCursor::ms_dwState = 0;
HWND CD3DCursor::ms_hWnd = nullptr;
CGTexObj* CD3DCursor::ms_lpCursor = nullptr;
IDirect3DVertexBuffer8* CD3DCursor::ms_lpd3dVertexBuf = nullptr;
UINT CD3DCursor::ms_uVertexCapacity = 0;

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
    delete ms_lpCursor;
    ms_lpCursor = nullptr;
    if (ms_lpd3dVertexBuf)
    {
        ms_lpd3dVertexBuf->Release();
        ms_lpd3dVertexBuf = nullptr;
    }
    ms_uVertexCapacity = 0;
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
    // Settles at -1, one step below showing: from 2 the calls go 1, 0, -1; from -5 the first call
    // gives -6 and the second loop climbs back to -1.
    int count = ::ShowCursor(FALSE);
    while (count >= 0)
        count = ::ShowCursor(FALSE);
    while (count < -1)
        count = ::ShowCursor(TRUE);
}

// A picture cut into several pieces (small texture pages) needs more than the one piece the buffer starts
// with; the buffer grows rather than have the picture drawn from vertices it does not hold.
bool CD3DCursor::FitVertexBuffer(IDirect3DDevice8* device, UINT vertices)
{
    if (ms_lpd3dVertexBuf && vertices <= ms_uVertexCapacity)
        return true;
    // The size guard keeps kVertexSize * vertices from wrapping past 32 bits. A failed growth
    // returns false and keeps the old buffer and its capacity, so the capacity only grows.
    if (!device || vertices == 0 || vertices > 0xFFFFFFFFu / kVertexSize)
        return false;
    D3DCAPS8 caps{};
    device->GetDeviceCaps(&caps);
    // Managed when the device takes transformed vertices from video memory, system memory
    // otherwise; neither pool is lost on a device reset, so the validate and invalidate calls
    // leave the buffer alone.
    const D3DPOOL pool =
        (caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(kVertexSize * vertices, D3DUSAGE_WRITEONLY, GOBJ_SPRITE_FVF, pool,
                                          &buffer)) ||
        !buffer)
        return false;
    if (ms_lpd3dVertexBuf)
        ms_lpd3dVertexBuf->Release();
    ms_lpd3dVertexBuf = buffer;
    ms_uVertexCapacity = vertices;
    return true;
}

ErrorCode CD3DCursor::SetCursor(HWND hWnd, IDirect3DDevice8* device, const char* file)
{
    if (!::IsWindow(hWnd) || !device)
        return kErrNoWindowOrDevice;
    // Only the first call makes the one-piece buffer; WriteVertices grows it later when a frame
    // needs more.
    if (!ms_lpd3dVertexBuf && !FitVertexBuffer(device, kPieceVertices))
        return kErrVertexBuffer;
    ms_hWnd = hWnd;
    CMem data;
    if (const ErrorCode error = LoadToCMem(file, &data))
    {
        g2d::Log("CD3DCursor: %s cannot be read (0x%08X)", file ? file : "", static_cast<unsigned>(error));
        return error;
    }
    CGTexObj* cursor = nullptr;
    // The file's magic picks the object: the three picture formats give a still image, the
    // animation magic an animated one, and anything else is refused before any allocation.
    switch (gfile::ReadMagic(data.GetPtr(), data.GetSize()))
    {
    case gfile::kMagicT32:
    case gfile::kMagic4444:
    case gfile::kMagic1555:
        cursor = new (std::nothrow) CGImageObj(device);
        break;
    case gfile::kMagicTan:
        cursor = new (std::nothrow) CGAnimObj(device);
        break;
    default:
        g2d::Log("CD3DCursor: %s is neither a picture nor an animation", file ? file : "");
        return kErrNotACursorFile;
    }
    if (!cursor)
        return kErrAllocCursor;
    if (const ErrorCode error = cursor->Load(data, file))
    {
        g2d::Log("CD3DCursor: %s cannot be used (0x%08X)", file ? file : "", static_cast<unsigned>(error));
        delete cursor;
        return error;
    }
    // The global 2D transform never scales the cursor.
    cursor->Set(GOBJ_STATE_NOTRANSFORM);
    cursor->UpdateTransform();
    // The replacement starts where the old cursor was, so changing the picture does not make it
    // jump.
    if (ms_lpCursor)
    {
        const RECT& old = ms_lpCursor->Rect();
        cursor->Move(old.left, old.top, 0);
        delete ms_lpCursor;
    }
    ms_lpCursor = cursor;
    Set(STATE_SET | STATE_SHOWN | STATE_D3D);
    WriteVertices();
    return 0;
}

void CD3DCursor::SetCursorPos(const POINT& pt)
{
    if (!Is(STATE_SET | STATE_D3D))
        return;
    RECT client{};
    // The point is tested against the client rectangle, whose origin is (0, 0), so it is taken in
    // client coordinates; only inside does the drawn cursor follow and the system one hide.
    if (::GetClientRect(ms_hWnd, &client) && ::PtInRect(&client, pt))
    {
        Set(STATE_INSIDE);
        ms_lpCursor->Move(pt.x, pt.y, 0);
        HideSystemCursor();
    }
    else
    {
        Reset(STATE_INSIDE);
        ShowSystemCursor();
    }
}

void CD3DCursor::WriteVertices()
{
    const UINT needed = ms_lpCursor->GetFrameVertexCount();
    if (!FitVertexBuffer(CGTexObj::GetSharedDevice(), needed))
        return; // Render draws nothing while the buffer cannot hold the picture
    ms_lpCursor->WriteOwnVertices(ms_lpd3dVertexBuf);
}

ErrorCode CD3DCursor::Update(float seconds)
{
    if (!Is(STATE_SET | STATE_D3D) || !ms_lpCursor)
        return 0;
    // Seconds become whole milliseconds clamped into the DWORD range: 0.016 s gives 16 and a
    // negative step gives 0, so the cast never wraps.
    const float ms = std::clamp(seconds * 1000.f, 0.f, 4.0e9f);
    ms_lpCursor->Update(static_cast<DWORD>(ms));
    WriteVertices();
    return 0;
}

ErrorCode CD3DCursor::Render()
{
    if (!Is(STATE_SET | STATE_D3D | STATE_INSIDE | STATE_SHOWN) || !ms_lpCursor)
        return 0;
    if (ms_lpCursor->GetFrameVertexCount() > ms_uVertexCapacity)
        return 0;
    return ms_lpCursor->RenderAlone(ms_lpd3dVertexBuf);
}

void CD3DCursor::Show(BOOL show)
{
    if (show)
        Set(STATE_SHOWN);
    else
        Reset(STATE_SHOWN);
    // In Direct3D mode only the bit changes, since SetCursorPos decides the system cursor from the
    // position; in GDI mode the system cursor follows the call at once.
    if (Is(STATE_D3D))
        return;
    if (show)
        ShowSystemCursor();
    else
        HideSystemCursor();
}

ErrorCode CD3DCursor::ValidateDevice(IDirect3DDevice8* device)
{
    if (!Is(STATE_SET) || !ms_lpCursor)
        return 0;
    return ms_lpCursor->ValidateDevice(device);
}

ErrorCode CD3DCursor::InvalidateDevice()
{
    if (!Is(STATE_SET) || !ms_lpCursor)
        return 0;
    return ms_lpCursor->InvalidateDevice();
}

ErrorCode CD3DCursor::FilpToGDICursor(BOOL toGdi)
{
    if (!Is(STATE_SET))
        return 0;
    // Going to GDI clears D3D, which keeps SetCursorPos, Update and Render away from the drawn
    // cursor; coming back hides the system cursor until a SetCursorPos outside the client area
    // shows it again.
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
