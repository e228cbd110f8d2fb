/*
 * Owns every container object behind handles and a GUID index. AddMesh and AddBoards build an
 * object and pass it to Insert. Insert reserves the GUID entry, allocates a handle, loads,
 * computes the box and takes the caller's reference, undoing its steps on failure. Meshes with the
 * same .x GUID share one object. Device notifications walk the GUID index, and ReleaseAll deletes
 * every object before letting the device go.
 */
#include "Orn3DGrp/CDCMgr.h"

#include "CDCBoard.h"
#include "CDCMesh.h"
#include "MXFile.h"
#include "OrnBase/CLog.h"

namespace {

constinit CHandleSerial s_dcSerial;

} // namespace

DWORD tagDCObj::NextSerial()
{
    return s_dcSerial.Next();
}

bool CDCMgr::GuidLess::operator()(const GUID& a, const GUID& b) const
{
    // UuidCompare takes non-const pointers, hence the copies.
    GUID x = a;
    GUID y = b;
    LONG status = 0;
    return UuidCompare(&x, &y, &status) < 0;
}

CDCMgr::CDCMgr() = default;

CDCMgr::~CDCMgr()
{
    ReleaseAll();
}

int CDCMgr::Init(IDirect3DDevice8* device, CMTexMgr* texMgr)
{
    // Only the first device is kept and referenced; any later one is ignored. The texture manager
    // is likewise set once, so the null passed by ValidateDevice leaves it unchanged.
    if (!m_device && device)
    {
        m_device = device;
        m_device->AddRef();
    }
    if (!m_texMgr)
        m_texMgr = texMgr;
    return 0;
}

template <class Load>
DCHandle CDCMgr::Insert(CDCObj* object, const GUID& guid, const char* name, Load load)
{
    // emplace leaves an existing entry in place. The entry is claimed before loading and removed
    // again on every failure path.
    const auto it = m_guids.emplace(guid, DCHandle()).first;
    const DCHandle handle = m_table.Allocate(object);
    if (!handle)
    {
        m_guids.erase(it);
        delete object;
        return DCHandle();
    }
    it->second = handle;
    object->SetName(name);
    object->SetGuid(guid);
    if (FAILED(load()))
    {
        m_guids.erase(it);
        m_table.Free(handle);
        delete object;
        return DCHandle();
    }
    object->ComputeBoundary();
    // The handle is returned with a reference that the caller gives back through Release.
    object->AddRef();
    return handle;
}

DCHandle CDCMgr::AddMesh(IDirectXFileData* object, const char* folder)
{
    if (!object)
        return DCHandle();
    GUID guid{};
    if (FAILED(object->GetId(&guid)))
        guid = GUID_NULL;
    const std::string name = GetXObjectName(object);
    // A null or unreadable GUID gets a fresh one, so such meshes are never shared. A known GUID
    // returns the existing handle with one more reference.
    if (IsEqualGUID(guid, GUID_NULL))
        UuidCreate(&guid);
    else if (const auto it = m_guids.find(guid); it != m_guids.end())
    {
        m_table.Get(it->second)->AddRef();
        return it->second;
    }
    auto* mesh = new CDCMesh(this);
    const DCHandle handle = Insert(mesh, guid, name.c_str(), [&] { return mesh->Load(object, folder); });
    if (!handle)
        LogFailure("Orn3DGrp", "mesh %s cannot be loaded", name.c_str());
    return handle;
}

DCHandle CDCMgr::AddBoards(const char* textureFile, const DCBoardRecord* records, DWORD count)
{
    GUID guid{};
    // A fresh GUID each time means boards are never shared.
    UuidCreate(&guid);
    auto* boards = new CDCBoard(this);
    return Insert(boards, guid, "", [&] { return boards->LoadBoards(textureFile, records, count); });
}

LONG CDCMgr::AddRef(DCHandle handle)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->AddRef() : 0;
}

int CDCMgr::Release(DCHandle handle)
{
    CDCObj* object = m_table.Get(handle);
    if (!object)
        return E_FAIL;
    // Above zero, others still hold the object; at zero or less it is erased and deleted.
    if (object->Release() > 0)
        return 0;
    Erase(handle, object);
    return 0;
}

void CDCMgr::Erase(DCHandle handle, CDCObj* object)
{
    // The GUID entry is removed only when it points at this handle.
    if (const auto it = m_guids.find(object->GetGuid()); it != m_guids.end() && it->second == handle)
        m_guids.erase(it);
    m_table.Free(handle);
    delete object;
}

HRESULT CDCMgr::Render(DCHandle handle, const XMath::Matrix& view, const XMath::Matrix& world)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->Render(view, world) : E_FAIL;
}

HRESULT CDCMgr::DrawBoards(DCHandle handle, const XMath::Matrix& view, const XMath::Matrix& parent,
                           const DCBoardList* list)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->DrawBoards(view, parent, list) : E_FAIL;
}

int CDCMgr::GetBox(DCHandle handle, XMath::Vector3& min, XMath::Vector3& max)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->GetBox(min, max) : E_FAIL;
}

BOOL CDCMgr::HasTexture(DCHandle handle)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->HasTexture() : FALSE;
}

int CDCMgr::IntersectDetail(DCHandle handle, const XMath::Vector3& origin, const XMath::Vector3& direction,
                            BOOL* hit, DWORD* face, float* u, float* v, float* distance)
{
    CDCObj* object = m_table.Get(handle);
    return object ? object->IntersectDetail(origin, direction, hit, face, u, v, distance) : 0;
}

int CDCMgr::ValidateDevice(IDirect3DDevice8* device)
{
    Init(device, nullptr);
    for (const auto& [guid, handle] : m_guids)
        if (CDCObj* object = m_table.Get(handle))
            object->ValidateDevice();
    return 0;
}

int CDCMgr::InvalidateDevice()
{
    for (const auto& [guid, handle] : m_guids)
        if (CDCObj* object = m_table.Get(handle))
            object->InvalidateDevice();
    return 0;
}

int CDCMgr::ReleaseAll()
{
    for (const auto& [guid, handle] : m_guids)
        delete m_table.Get(handle);
    m_guids.clear();
    m_table.Clear();
    if (m_device)
    {
        m_device->Release();
        m_device = nullptr;
    }
    return 0;
}
