// The 2D graphics-object manager: an ordered list of objects drawn from one shared vertex buffer. Every
// manager of the process shares one lock, CGMan::ms_cs, which all methods hold for their whole run.
#pragma once

#include "Orn2DGrp/CGTexObj.h"

#include <set>

class CMem;

class ORN2DGRP_API CGMan
{
public:
    CGMan();
    virtual ~CGMan();
    CGMan(const CGMan&) = delete;
    CGMan& operator=(const CGMan&) = delete;

    // 0, 0xF10D0000 (initialised already), 0xF10D0001 (not a window), 0xF10D0002 (no device), 0x510D0003
    // (the vertex buffer cannot be made). A vertex count of 0 makes no buffer, and Render then draws nothing.
    ErrorCode Init(HWND hWnd, IDirect3DDevice8* device, UINT vertexCount);
    // Deletes every object, releases the buffer and the device.
    void Release();
    ErrorCode UpdateObjects(DWORD ms);
    // 0, or 0x510D0601 when the vertex buffer cannot be locked (nothing is drawn then).
    ErrorCode Render();
    // The first non-zero answer of the objects.
    ErrorCode InvalidateDevice();
    // 0x510D0101 when an object could not be restored.
    ErrorCode ValidateDevice(IDirect3DDevice8* device);

    // NULL on failure, the reason in GetLastError.
    HGOBJ OpenGObj(const char* file, BOOL show);
    // A picture opened here holds a reference on `data` and refills its cells from it after a device reset,
    // so `name` need not name a readable file; the block must not be written to while the picture lives.
    HGOBJ OpenGObjFromCMem(const char* name, const CMem& data, BOOL show);
    HGOBJ CopyGObj(HGOBJ handle, BOOL show);
    // Only objects of this manager are closed.
    void CloseGObj(HGOBJ handle);
    HGOBJ CreatePrimeObj(DWORD vertexCount, D3DPRIMITIVETYPE type, DWORD colour);

    // The top-most clickable object under the point, or NULL (also when a blocking object lies above it).
    HGOBJ PtCanClick(const POINT& pt);
    // The next object of the list; NULL at the end, after which the next call starts again.
    HGOBJ EnumGObj();

    ErrorCode GetLastError() const { return m_dwLastError; }
    HWND GetHWND() const { return m_hWnd; }

    // Operations on one object. Handles are checked against the live objects; a bad one gives the failure
    // result. Move and SetPriority change only objects of this manager.
    BOOL Show(HGOBJ handle, BOOL show);
    BOOL IsShow(HGOBJ handle);
    // Only the value 1 sets a bit: a clickable (0x100), b click-through (0x800).
    void SetClickMode(HGOBJ handle, BOOL a, BOOL b);
    BOOL Move(HGOBJ handle, LONG x, LONG y, UINT mode);
    BOOL SetPriority(HGOBJ handle, DWORD priority);
    UINT GetPriority(HGOBJ handle);
    BOOL GetRect(HGOBJ handle, RECT* rc);
    DWORD GetType(HGOBJ handle);
    DWORD GetState(HGOBJ handle, DWORD mask);
    ErrorCode SetSaturation(HGOBJ handle, BOOL additive);
    void SetDiffuseColor(HGOBJ handle, DWORD colour);
    DWORD GetDiffuseColor(HGOBJ handle);
    D3DFORMAT GetTextureFormat(HGOBJ handle);
    void EnableTransform(HGOBJ handle, BOOL enable);
    void SetScale(HGOBJ handle, float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                  const D3DXQUATERNION* rotation);
    void SetRotate(HGOBJ handle, const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre);
    // The global 2D transform of every textured object of the process.
    static void SetTransform(const D3DXMATRIX& matrix);
    ErrorCode SetEffect(HGOBJ handle, GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count);

    ErrorCode SetColorOp(HGOBJ handle, DWORD operation, DWORD argument1, DWORD argument2);
    ErrorCode SetAlphaOp(HGOBJ handle, DWORD operation, DWORD argument1, DWORD argument2);
    // The stage-0 values of the shared device as they stand.
    ErrorCode GetColorOp(HGOBJ handle, DWORD* operation, DWORD* argument1, DWORD* argument2);
    ErrorCode GetAlphaOp(HGOBJ handle, DWORD* operation, DWORD* argument1, DWORD* argument2);

    ErrorCode GetPrimeInfo(HGOBJ handle, DWORD* vertexCount, D3DPRIMITIVETYPE* type);
    // TRUE: the object's source vertices for the caller to write; FALSE: rebuilds from them, NULL.
    tagVSprite* LockPrimeVertex(HGOBJ handle, BOOL lock);

    // Animations: Play restarts from the first frame (0xF1FFFFFF for a handle that is not an animation);
    // Stop freezes the picture shown.
    ErrorCode Play(HGOBJ handle);
    void Stop(HGOBJ handle);

    static void TextureToBmp() {}
    static void ReportGObjStatus() {}

    // RAT layouts (a handle that is not one gives 0xF1FFFFFF, FALSE, or 0 for SetFocusRat). Enable and Lock
    // also fail for a button id the layout does not have, and Lock when nothing changed.
    ErrorCode EnableRatButton(HGOBJ handle, LONG id, BOOL enable);
    ErrorCode LockRatButton(HGOBJ handle, LONG id, BOOL lock);
    // Successive calls give the ids in ascending order, then -1; the position is shared by every layout.
    LONG EnumRatButtonID(HGOBJ handle);
    LONG GetNumRatButton(HGOBJ handle);
    ErrorCode SetRatExclusiveMode(HGOBJ handle, BOOL exclusive);
    BOOL IsRatExclusive(HGOBJ handle);
    // Puts an active exclusive layout first in the input order.
    ErrorCode SetFocusRat(HGOBJ handle);

    // Fonts of the shared font manager, and text objects. SetFontTable is TRUE also when the table does not
    // open; SetFont gives back the caller's previous font (NULL when this manager is not initialised or the
    // handle is not a font); SetFontDefaultColor takes a colour index of the table.
    void SetFontSmooth(BOOL smooth);
    BOOL IsFontSmooth();
    BOOL SetFontTable(const char* file);
    BOOL SetFontDefaultColor(UINT index);
    HFONT SetFont(HFONT font);
    BOOL GetTextMetricsA(TEXTMETRICA* tm);
    // A text at (x, y) typed out in typeMs (0: shown at once); NULL on failure, the reason in GetLastError.
    HGOBJ CreateTextObj(const char* text, int x, int y, DWORD typeMs);
    // SetText's result for a text object, 0 for any other handle.
    ErrorCode ResetText(HGOBJ handle, const char* text, DWORD typeMs);

    // Input for the button sets of the process.
    static void OnKeyDown(int vk, LONG lParam);
    static void OnLButtonDown(UINT keys, POINT pt);
    static void OnLButtonUp(UINT keys, POINT pt);
    static void OnRButtonDown(UINT keys, POINT pt);
    static void OnMouseMove(UINT keys, POINT pt);

    enum : DWORD
    {
        STATE_INIT = 0x80000000,
    };

    static CRITICAL_SECTION ms_cs;
    // Live managers, counted from -1.
    static volatile LONG ms_ref;

    // An object's place in the list: its priority, its rectangle's bottom edge and its address.
    struct SortKey
    {
        DWORD priority;
        LONG bottom;
        const CGTexObj* obj;
    };
    // Draw order: lower priority, then lower bottom edge, then lower address first. A node can also be
    // found by the key it was sorted with, after the object's own key changed.
    struct Order
    {
        using is_transparent = void;
        bool operator()(const CGTexObj* a, const CGTexObj* b) const;
        bool operator()(const SortKey& a, const CGTexObj* b) const;
        bool operator()(const CGTexObj* a, const SortKey& b) const;
    };
    typedef std::multiset<CGTexObj*, Order> ObjectList;
    // The objects in draw order.
    const ObjectList* GetList() const { return m_lpList; }

protected:
    virtual void SetLastError(ErrorCode code) { m_dwLastError = code; }
    void ResetLastError() { m_dwLastError = 0; }
    bool Is(DWORD mask) const { return (m_dwState & mask) == mask; }
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) { m_dwState &= ~mask; }

    HGOBJ SetGObjToList(CGTexObj* obj);
    // Makes the object kind a file's magic names; NULL for a magic no kind takes.
    CGTexObj* NewObjectForMagic(uint32_t magic, bool* allocationFailed);
    // Makes, loads and lists the object of a file in memory. A picture given keepSource holds the block to
    // refill from after a device reset; one read from its file refills from the file.
    HGOBJ OpenFromCMem(const char* name, const CMem& data, BOOL show, bool keepSource);
    // Every insertion and removal goes through these four, which keep the object's owner in step.
    void InsertToList(CGTexObj* obj);
    void RemoveFromList(ObjectList::iterator it);
    // A listed object taken out while its key changes, then put back where the key now belongs. Its node is
    // kept, and it goes back beside its old neighbour when nothing else in the list changed meanwhile: a
    // small move then costs neither an allocation nor a search.
    struct TakenNode
    {
        ObjectList::node_type node;
        ObjectList::iterator next;
        unsigned edits;
    };
    TakenNode TakeFromList(ObjectList::iterator it);
    void PutInList(TakenNode taken);
    // Moves a listed object whose key changed from `old` to where its present key belongs.
    void Resort(CGTexObj* obj, const SortKey& old);
    friend class CGTexObj;

    DWORD m_dwState = 0;
    HWND m_hWnd = nullptr;
    IDirect3DDevice8* m_lpDevice = nullptr;
    IDirect3DVertexBuffer8* m_lpVertexBuf = nullptr;
    UINT m_uVertexCapacity = 0;
    ErrorCode m_dwLastError = 0;
    ObjectList* m_lpList = nullptr;
    unsigned m_uListEdits = 0; // counts changes to the list, so that a taken node knows its neighbour stands
};
