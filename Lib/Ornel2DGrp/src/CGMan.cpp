/*
 * Keeps an ordered set of drawable objects and drives their update, drawing, hit testing and
 * device loss for one window and Direct3D device. The set is ordered by priority, then rect
 * bottom, then address, so Render draws in that order and PtCanClick tests in reverse. An object
 * whose key changes is taken out and put back through TakeFromList and PutInList. Every public
 * method holds a GLock for its body, and ms_ref counts managers so the shared critical section
 * exists while any of them lives. Init must succeed before objects can be opened; Release, which
 * the destructor also runs, deletes every object still listed.
 */
#include "Orn2DGrp/CGMan.h"

#include "GInternal.h"
#include "GLock.h"
#include "Orn2DGrp/CGAnimObj.h"
#include "Orn2DGrp/CGFontMan.h"
#include "Orn2DGrp/CGImageObj.h"
#include "Orn2DGrp/CGPrimeObj.h"
#include "Orn2DGrp/CGRatObj.h"
#include "Orn2DGrp/CGTbmObj.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"
#include "formats/GFileFormat.h"

#include <algorithm>
#include <new>
#include <vector>

CRITICAL_SECTION CGMan::ms_cs;
// A value of -1 means the critical section does not exist; while any manager lives, the value is
// the number of managers.
volatile LONG CGMan::ms_ref = -1;

namespace {

constexpr ErrorCode kErrInitAlready = 0xF10D0000;
constexpr ErrorCode kErrInitNoWindow = 0xF10D0001;
constexpr ErrorCode kErrInitNoDevice = 0xF10D0002;
constexpr ErrorCode kErrInitVertexBuffer = 0x510D0003;
constexpr ErrorCode kErrValidate = 0x510D0101;
constexpr ErrorCode kErrEmptyName = 0x410D0201;
constexpr ErrorCode kErrReadFlag = 0x010D0200;
constexpr ErrorCode kErrUnknownKind = 0x410D0302;
constexpr ErrorCode kErrAllocObject = 0x310D0303;
constexpr ErrorCode kErrLoadFlag = 0x010D0304;
constexpr ErrorCode kErrVertexLock = 0x510D0601;
constexpr ErrorCode kErrNotInit = 0xF1FFFFF7;

constexpr UINT kVertexSize = sizeof(tagVSprite);

// One enumeration at a time, process-wide: the list it walks and its position.
CGMan::ObjectList* s_enumList = nullptr;
CGMan::ObjectList::iterator s_enumPos;

CGMan::SortKey KeyOf(const CGTexObj* obj)
{
    return CGMan::SortKey{obj->GetPriority(), obj->Rect().bottom, obj};
}

// Orders by priority, then by rect bottom, both ascending. The address is the last tie-break, so
// no two objects share a key and the set never treats two objects as duplicates.
bool Before(const CGMan::SortKey& a, const CGMan::SortKey& b)
{
    if (a.priority != b.priority)
        return a.priority < b.priority;
    if (a.bottom != b.bottom)
        return a.bottom < b.bottom;
    return std::less<const CGTexObj*>()(a.obj, b.obj);
}

} // namespace

// The SortKey overloads let the set be searched with a remembered key, as Resort does with the key
// an object had before it changed.
bool CGMan::Order::operator()(const CGTexObj* a, const CGTexObj* b) const
{
    return Before(KeyOf(a), KeyOf(b));
}

bool CGMan::Order::operator()(const SortKey& a, const CGTexObj* b) const
{
    return Before(a, KeyOf(b));
}

bool CGMan::Order::operator()(const CGTexObj* a, const SortKey& b) const
{
    return Before(KeyOf(a), b);
}

CGMan::CGMan()
{
    // Only the first manager sees -1 become 0. It initialises the critical section and then adds
    // its own count, making 1, so the lock below can be taken.
    if (InterlockedIncrement(&ms_ref) == 0)
    {
        InitializeCriticalSection(&ms_cs);
        InterlockedIncrement(&ms_ref);
    }
    GLock lock;
    m_lpList = new ObjectList;
    CGFontMan::AddRef();
}

CGMan::~CGMan()
{
    {
        GLock lock;
        Release();
        delete m_lpList;
        m_lpList = nullptr;
        CGFontMan::ReleaseRef();
    }
    // The last manager takes the count from 1 to 0, then to -1 so later checks see the critical
    // section is gone, and deletes it outside the lock.
    if (InterlockedDecrement(&ms_ref) == 0)
    {
        InterlockedDecrement(&ms_ref);
        DeleteCriticalSection(&ms_cs);
    }
}

ErrorCode CGMan::Init(HWND hWnd, IDirect3DDevice8* device, UINT vertexCount)
{
    GLock lock;
    if (Is(STATE_INIT))
        return kErrInitAlready;
    if (!IsWindow(hWnd))
        return kErrInitNoWindow;
    if (!device)
        return kErrInitNoDevice;
    m_hWnd = hWnd;
    // The new device is AddRef'd before the old one is released; passing the device already held
    // changes no count.
    if (m_lpDevice != device)
    {
        device->AddRef();
        if (m_lpDevice)
            m_lpDevice->Release();
        m_lpDevice = device;
    }
    D3DCAPS8 caps{};
    device->GetDeviceCaps(&caps);
    // Vertices go to the managed pool when the device can take transformed vertices from video
    // memory, and to system memory otherwise.
    const D3DPOOL pool =
        (caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
    // A vertex count of zero keeps the buffer and capacity from an earlier Init.
    if (vertexCount != 0)
    {
        if (m_lpVertexBuf)
        {
            m_lpVertexBuf->Release();
            m_lpVertexBuf = nullptr;
        }
        // Guards the byte size against UINT overflow before creating the buffer. On failure the
        // manager stays uninitialised but keeps the window and device just stored.
        if (vertexCount > 0xFFFFFFFFu / kVertexSize ||
            FAILED(device->CreateVertexBuffer(vertexCount * kVertexSize, D3DUSAGE_WRITEONLY, GOBJ_SPRITE_FVF,
                                              pool, &m_lpVertexBuf)))
        {
            m_lpVertexBuf = nullptr;
            return kErrInitVertexBuffer;
        }
        m_uVertexCapacity = vertexCount;
    }
    Set(STATE_INIT);
    return 0;
}

// Every list change bumps m_uListEdits; PutInList compares it to tell whether a remembered
// neighbour may be gone.
void CGMan::InsertToList(CGTexObj* obj)
{
    m_lpList->insert(obj);
    obj->m_lpOwner = this;
    ++m_uListEdits;
}

void CGMan::RemoveFromList(ObjectList::iterator it)
{
    // Ending the enumeration here keeps EnumGObj from advancing an erased iterator.
    if (s_enumList == m_lpList && s_enumPos == it)
        s_enumList = nullptr; // the enumeration stood on this node: it ends
    (*it)->m_lpOwner = nullptr;
    m_lpList->erase(it);
    ++m_uListEdits;
}

// Extracting keeps the node while the object's key changes. The next iterator and the edit count
// taken with this edit let PutInList reuse the old spot when nothing else has changed.
CGMan::TakenNode CGMan::TakeFromList(ObjectList::iterator it)
{
    if (s_enumList == m_lpList && s_enumPos == it)
        s_enumList = nullptr; // as when removed
    (*it)->m_lpOwner = nullptr;
    const auto next = std::next(it);
    return TakenNode{m_lpList->extract(it), next, ++m_uListEdits};
}

// Restores the owner that TakeFromList cleared.
void CGMan::PutInList(TakenNode taken)
{
    CGTexObj* obj = taken.node.value();
    // The set checks the hint against the key and searches when it is wrong.
    if (taken.edits == m_uListEdits)
        m_lpList->insert(taken.next, std::move(taken.node));
    else
        m_lpList->insert(std::move(taken.node));
    obj->m_lpOwner = this;
    ++m_uListEdits;
}

void CGMan::Resort(CGTexObj* obj, const SortKey& old)
{
    // The node still sits where the old key put it, and every other node keeps its key.
    auto it = m_lpList->find(old);
    if (it == m_lpList->end())
    {
        // The fallback is a linear search by pointer; an object not found is treated as unlisted
        // and loses its owner.
        it = std::find(m_lpList->begin(), m_lpList->end(), obj);
        if (it == m_lpList->end())
        {
            obj->m_lpOwner = nullptr;
            return;
        }
    }
    PutInList(TakeFromList(it));
}

void CGTexObj::SetKey(DWORD priority, const RECT& rc)
{
    // The old key is captured before the fields change so Resort can find the node at its old
    // place. Only a change of priority or bottom re-sorts, since the other rect edges play no part
    // in the order.
    const CGMan::SortKey old{m_dwPriority, m_rc.bottom, this};
    m_dwPriority = priority;
    m_rc = rc;
    if (m_lpOwner && (priority != old.priority || rc.bottom != old.bottom))
        m_lpOwner->Resort(this, old);
}

void CGMan::Release()
{
    GLock lock;
    // An enumeration over this list ends, because its nodes are about to go.
    if (s_enumList == m_lpList)
        s_enumList = nullptr;
    if (m_lpList)
    {
        // Deleting may reach other managers (private ones of an object): take the list out first.
        ObjectList objects;
        objects.swap(*m_lpList);
        ++m_uListEdits;
        // Owners are cleared before any delete, so nothing run during the deletes reaches this
        // manager through m_lpOwner.
        for (CGTexObj* obj : objects)
            obj->m_lpOwner = nullptr;
        for (CGTexObj* obj : objects)
            delete obj;
    }
    if (m_lpVertexBuf)
    {
        m_lpVertexBuf->Release();
        m_lpVertexBuf = nullptr;
    }
    m_uVertexCapacity = 0;
    if (m_lpDevice)
    {
        m_lpDevice->Release();
        m_lpDevice = nullptr;
    }
    Reset(STATE_INIT);
}

ErrorCode CGMan::UpdateObjects(DWORD ms)
{
    GLock lock;
    // Zero elapsed time updates nothing.
    if (!Is(STATE_INIT) || m_lpList->empty() || ms == 0)
        return 0;
    // An object's update may re-sort it; walk a snapshot.
    const std::vector<CGTexObj*> objects(m_lpList->begin(), m_lpList->end());
    for (CGTexObj* obj : objects)
        obj->Update(ms);
    return 0;
}

ErrorCode CGMan::Render()
{
    GLock lock;
    if (!Is(STATE_INIT) || m_lpList->empty() || !m_lpVertexBuf)
        return 0;

    BYTE* data = nullptr;
    // Locks the whole buffer; if the lock fails, nothing is drawn this frame.
    if (FAILED(m_lpVertexBuf->Lock(0, 0, &data, 0)) || !data)
    {
        g2d::Log("CGMan::Render: the vertex buffer cannot be locked; nothing is drawn");
        return kErrVertexLock;
    }
    auto* out = reinterpret_cast<tagVSprite*>(data);
    std::vector<CGTexObj*> written;
    written.reserve(m_lpList->size());
    UINT position = 0;
    UINT droppedObjects = 0;
    UINT droppedVertices = 0;
    for (CGTexObj* obj : *m_lpList)
    {
        const UINT count = obj->GetFrameVertexCount();
        // Written as count > capacity - position so the sum cannot overflow, since position never
        // exceeds capacity. With capacity 100 and 96 used, an 8-vertex object is skipped and a
        // later 4-vertex one still fits.
        if (count > m_uVertexCapacity - position)
        {
            // Skipped in both passes, so the following objects still find their vertices.
            ++droppedObjects;
            droppedVertices += count;
            continue;
        }
        // Objects are written in list order, each starting where the previous written object
        // ended.
        obj->WriteVertices(out + position);
        position += count;
        written.push_back(obj);
    }
    m_lpVertexBuf->Unlock();
    if (droppedObjects)
        g2d::Log(
            "CGMan::Render: %u objects (%u vertices) left out of this frame; the buffer holds %u vertices",
            droppedObjects, droppedVertices, m_uVertexCapacity);

    // Drawing uses the device shared by all objects, not m_lpDevice. Without that device, or when
    // a batch cannot begin, the vertices are written but nothing is drawn, and 0 is returned.
    if (!CGTexObj::ms_lpDevice)
        return 0;
    if (CGTexObj::BeginBatch() != 0)
        return 0;
    CGTexObj::ms_lpDevice->SetStreamSource(0, m_lpVertexBuf, kVertexSize);
    for (CGTexObj* obj : written)
        obj->Draw();
    CGTexObj::FlushBatch();
    CGTexObj::EndBatch();
    return 0;
}

ErrorCode CGMan::InvalidateDevice()
{
    GLock lock;
    if (!Is(STATE_INIT))
        return 0;
    // The manager drops its device reference; ValidateDevice takes one again.
    if (m_lpDevice)
    {
        m_lpDevice->Release();
        m_lpDevice = nullptr;
    }
    ErrorCode first = 0;
    // Objects may re-sort themselves (a text laid out again): walk a snapshot.
    const std::vector<CGTexObj*> objects(m_lpList->begin(), m_lpList->end());
    for (CGTexObj* obj : objects)
    {
        const ErrorCode error = obj->InvalidateDevice();
        // Every object is invalidated even after one fails, and the first error is the one
        // returned.
        if (error && !first)
            first = error;
    }
    if (CGFontMan* fonts = CGFontMan::Get())
        fonts->InvalidateDevice();
    return first;
}

ErrorCode CGMan::ValidateDevice(IDirect3DDevice8* device)
{
    GLock lock;
    if (!Is(STATE_INIT))
        return 0;
    // A device is taken only when none is held, so a held device is never replaced here.
    if (!m_lpDevice && device)
    {
        device->AddRef();
        m_lpDevice = device;
    }
    // Glyph masters first: the texts fetch their characters from them.
    if (CGFontMan* fonts = CGFontMan::Get())
        fonts->ValidateDevice(device);
    bool failed = false;
    const std::vector<CGTexObj*> objects(m_lpList->begin(), m_lpList->end());
    for (CGTexObj* obj : objects)
        if (obj->ValidateDevice(device) != 0)
            failed = true;
    return failed ? kErrValidate : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Objects

HGOBJ CGMan::SetGObjToList(CGTexObj* obj)
{
    GLock lock;
    InsertToList(obj);
    return obj->GetHandle();
}

HGOBJ CGMan::OpenGObj(const char* file, BOOL show)
{
    GLock lock;
    // Clears the last error first; a read failure is reported with kErrReadFlag ORed in.
    ResetLastError();
    if (!Is(STATE_INIT))
    {
        SetLastError(kErrNotInit);
        return nullptr;
    }
    if (!file || !*file)
    {
        SetLastError(kErrEmptyName);
        return nullptr;
    }
    CMem data;
    if (const ErrorCode error = LoadToCMem(file, &data))
    {
        g2d::Log("%s cannot be read (0x%08X)", file, static_cast<unsigned>(error));
        SetLastError(error | kErrReadFlag);
        return nullptr;
    }
    // The file is at hand to refill from: holding every picture's file in memory would cost far more.
    return OpenFromCMem(file, data, show, false);
}

// Maps a file magic to a new object of its kind, with all three picture magics sharing CGImageObj.
// An unknown magic returns nullptr and leaves allocationFailed untouched, so the caller must set
// it to false first.
CGTexObj* CGMan::NewObjectForMagic(uint32_t magic, bool* allocationFailed)
{
    CGTexObj* obj = nullptr;
    switch (magic)
    {
    case gfile::kMagicT32:
    case gfile::kMagic4444:
    case gfile::kMagic1555:
        obj = new (std::nothrow) CGImageObj(m_lpDevice);
        break;
    case gfile::kMagicPrm:
        obj = new (std::nothrow) CGPrimeObj(m_lpDevice);
        break;
    case gfile::kMagicTbm:
        obj = new (std::nothrow) CGTbmObj(m_lpDevice);
        break;
    case gfile::kMagicTan:
        obj = new (std::nothrow) CGAnimObj(m_lpDevice);
        break;
    case gfile::kMagicRat:
        obj = new (std::nothrow) CGRatObj(m_lpDevice);
        break;
    default:
        return nullptr;
    }
    *allocationFailed = obj == nullptr;
    return obj;
}

HGOBJ CGMan::OpenGObjFromCMem(const char* name, const CMem& data, BOOL show)
{
    return OpenFromCMem(name, data, show, true);
}

HGOBJ CGMan::OpenFromCMem(const char* name, const CMem& data, BOOL show, bool keepSource)
{
    GLock lock;
    // Objects made before Init would hold no device.
    if (!Is(STATE_INIT))
    {
        SetLastError(kErrNotInit);
        return nullptr;
    }
    // Empty data fails without setting the last error.
    if (!data.GetPtr() || data.GetSize() == 0)
    {
        g2d::Log("%s is empty", name ? name : "(memory)");
        return nullptr;
    }
    bool allocationFailed = false;
    CGTexObj* obj = NewObjectForMagic(gfile::ReadMagic(data.GetPtr(), data.GetSize()), &allocationFailed);
    if (!obj)
    {
        if (!allocationFailed)
            g2d::Log("%s is of no kind this library draws", name ? name : "(memory)");
        SetLastError(allocationFailed ? kErrAllocObject : kErrUnknownKind);
        return nullptr;
    }
    // A failed Load deletes the object before it joins the list, and the error is reported with
    // kErrLoadFlag ORed in.
    if (const ErrorCode error = obj->Load(data, name))
    {
        g2d::Log("%s cannot be opened (0x%08X)", name ? name : "(memory)", static_cast<unsigned>(error));
        SetLastError(error | kErrLoadFlag);
        delete obj;
        return nullptr;
    }
    // Shared, not copied: the callers keep their blocks anyway, and a thumbnail's is small.
    if (keepSource)
        if (auto* picture = dynamic_cast<CGPictureObj*>(obj))
            picture->KeepSource(data);
    const HGOBJ handle = SetGObjToList(obj);
    obj->Show(show);
    // Animations start playing as soon as they are opened.
    if (obj->GetType() == GOBJ_TYPE_ANIM)
        static_cast<CGAnimObj*>(obj)->Play();
    return handle;
}

HGOBJ CGMan::CopyGObj(HGOBJ handle, BOOL show)
{
    GLock lock;
    ResetLastError();
    // The clone joins this manager's list. An unknown handle or a failed clone gives nullptr with
    // no error set.
    CGTexObj* source = CGTexObj::FromHandle(handle);
    if (!source)
        return nullptr;
    CGTexObj* clone = source->Clone();
    if (!clone)
        return nullptr;
    const HGOBJ copy = SetGObjToList(clone);
    clone->Show(show);
    return copy;
}

void CGMan::CloseGObj(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return;
    // Only an object held in this manager's list is closed; other handles are left alone.
    const auto it = m_lpList->find(obj);
    if (it == m_lpList->end())
        return;
    RemoveFromList(it);
    delete obj;
}

HGOBJ CGMan::PtCanClick(const POINT& pt)
{
    GLock lock;
    // Walks back from the last-drawn object, so the topmost answers first. A blocking hit ends the
    // search with no handle, a click returns that object, and any other result moves on to the
    // objects beneath.
    for (auto it = m_lpList->rbegin(); it != m_lpList->rend(); ++it)
    {
        CGTexObj* obj = *it;
        if (obj->Is(GOBJ_STATE_HIDDEN))
            continue;
        switch (obj->HitTest(pt))
        {
        case GOBJ_HIT_BLOCK:
            return nullptr;
        case GOBJ_HIT_CLICK:
            return obj->GetHandle();
        default:
            break;
        }
    }
    return nullptr;
}

// Returns one handle per call in drawing order, then nullptr after the last, which also resets so
// the next call starts over. The position is process-wide and shared by every manager.
HGOBJ CGMan::EnumGObj()
{
    GLock lock;
    if (!s_enumList)
    {
        s_enumList = m_lpList;
        s_enumPos = m_lpList->begin();
    }
    else
        ++s_enumPos;
    if (s_enumPos == s_enumList->end())
    {
        s_enumList = nullptr;
        return nullptr;
    }
    return (*s_enumPos)->GetHandle();
}
