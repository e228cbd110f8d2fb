// The mouse cursor drawn with Direct3D after the scene, while the system cursor is hidden inside the
// window's client area. There is one cursor per process: the state is static and instances only count
// references.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"

#include "platform/d3d8.h"

class CGTexObj;

class ORN2DGRP_API CD3DCursor
{
public:
    // The first instance of the process installs the archive I/O procedure.
    CD3DCursor();
    // The last instance frees the cursor, uninstalls the archive I/O procedure and leaves the system cursor
    // visible.
    ~CD3DCursor();
    CD3DCursor(const CD3DCursor&) = delete;
    // Instances carry no state of their own.
    CD3DCursor& operator=(const CD3DCursor&) { return *this; }

    // Makes the picture or animation file the cursor, at the old cursor's place; it is never scaled by the
    // global 2D transform. 0xF1220101 without a window or device, 0x51220102 when the vertex buffer cannot
    // be made, 0x41220103 for a file that is neither picture nor animation, 0x31220104 when the object
    // cannot be made, else the error of reading or loading the file; on failure the old cursor stays.
    static ErrorCode SetCursor(HWND hWnd, IDirect3DDevice8* device, const char* file);
    // Client coordinates, the picture's top-left pixel being the hot spot; called every frame.
    static void SetCursorPos(const POINT& pt);
    static ErrorCode Update(float seconds);
    static ErrorCode Render();
    static void Show(BOOL show);
    static ErrorCode ValidateDevice(IDirect3DDevice8* device);
    static ErrorCode InvalidateDevice();
    // TRUE: the system cursor takes over; FALSE: back to the drawn one.
    static ErrorCode FilpToGDICursor(BOOL toGdi);

    enum : DWORD
    {
        STATE_SET = 0x1,    // a cursor object exists
        STATE_INSIDE = 0x2, // the mouse is inside the client area
        STATE_SHOWN = 0x4,
        STATE_D3D = 0x8, // drawn by Direct3D; clear while the system cursor is in use
    };

    static volatile LONG ms_ref; // counted from -1
    static DWORD ms_dwState;
    static HWND ms_hWnd;
    static CGTexObj* ms_lpCursor;
    static IDirect3DVertexBuffer8* ms_lpd3dVertexBuf; // six sprite vertices (one piece), more when needed

private:
    static bool Is(DWORD mask) { return (ms_dwState & mask) == mask; }
    static void Set(DWORD mask) { ms_dwState |= mask; }
    static void Reset(DWORD mask) { ms_dwState &= ~mask; }
    static void ShowSystemCursor();
    static void HideSystemCursor();
    // Makes the buffer hold `vertices`; false when it cannot.
    static bool FitVertexBuffer(IDirect3DDevice8* device, UINT vertices);
    // The cursor's vertices into its buffer, grown to hold them.
    static void WriteVertices();

    static UINT ms_uVertexCapacity;
};
