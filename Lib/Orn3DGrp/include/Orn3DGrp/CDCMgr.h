// The shared data containers of one model manager. Mesh containers are keyed by the GUID of their .x Mesh
// object, so a second load of the same object shares the first container; board containers are always new.
// Models keep only handles and count their uses with AddRef and Release.
//
// Without a device (before Init) meshes are made in system memory, so boxes, hit tests, boards, texture flags
// and reference counts work without one, while drawing answers E_FAIL. The device given later to
// ValidateDevice takes those meshes over (see CDCMesh).
#pragma once

#include "Orn3DGrp/CDCObj.h"
#include "Orn3DGrp/CHandleTable.h"
#include "Orn3DGrp/CMTexMgr.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"
#include "platform/dxfile.h"

#include <map>

// Handles of the containers; the tag owns their serial counter.
struct ORN3DGRP_API tagDCObj
{
    static DWORD NextSerial();
};

using DCHandle = Handle<tagDCObj>;

class ORN3DGRP_API CDCMgr
{
public:
    CDCMgr();
    ~CDCMgr();
    CDCMgr(const CDCMgr&) = delete;
    CDCMgr& operator=(const CDCMgr&) = delete;

    // Keeps the device (one reference) when none is held, and the texture cache (not owned) when none is
    // kept; 0.
    int Init(IDirect3DDevice8* device, CMTexMgr* texMgr);
    // The container of the Mesh object with one more reference: the existing one for a GUID seen before,
    // else a new one (an all-zero GUID is never shared). Texture names are folder + the material's file
    // name. The null handle when the mesh cannot be made.
    DCHandle AddMesh(IDirectXFileData* object, const char* folder);
    // A new board container with one reference over the texture file and count board records. The null
    // handle when the texture cannot be read or the records are missing.
    DCHandle AddBoards(const char* textureFile, const DCBoardRecord* records, DWORD count);
    // The new count; 0 for a bad handle.
    LONG AddRef(DCHandle handle);
    // One reference fewer; the last deletes the container. 0; E_FAIL for a bad handle.
    int Release(DCHandle handle);
    // Bad handles give E_FAIL (0 for HasTexture and IntersectDetail); otherwise the container's answer.
    HRESULT Render(DCHandle handle, const XMath::Matrix& view, const XMath::Matrix& world);
    HRESULT DrawBoards(DCHandle handle, const XMath::Matrix& view, const XMath::Matrix& parent,
                       const DCBoardList* list);
    int GetBox(DCHandle handle, XMath::Vector3& min, XMath::Vector3& max);
    BOOL HasTexture(DCHandle handle);
    int IntersectDetail(DCHandle handle, const XMath::Vector3& origin, const XMath::Vector3& direction,
                        BOOL* hit, DWORD* face, float* u, float* v, float* distance);
    // Keeps the device when none is held, then every container's ValidateDevice; 0.
    int ValidateDevice(IDirect3DDevice8* device);
    // Every container's InvalidateDevice; the device stays held. 0.
    int InvalidateDevice();
    // Every container deleted whatever its count, the table emptied, the device reference dropped; 0.
    int ReleaseAll();

    IDirect3DDevice8* GetDevice() const { return m_device; }
    CMTexMgr* GetTexMgr() const { return m_texMgr; }
    // The container behind a handle (NULL for a bad one), for its users' tools and tests.
    CDCObj* GetObject(DCHandle handle) const { return m_table.Get(handle); }
    size_t GetCount() const { return m_guids.size(); }

private:
    struct GuidLess
    {
        bool operator()(const GUID& a, const GUID& b) const;
    };

    // Puts a new container under guid and loads it; the null handle (and no trace) when the load fails.
    template <class Load>
    DCHandle Insert(CDCObj* object, const GUID& guid, const char* name, Load load);
    void Erase(DCHandle handle, CDCObj* object);

    IDirect3DDevice8* m_device = nullptr;
    CMTexMgr* m_texMgr = nullptr;
    CHandleTable<tagDCObj, CDCObj> m_table;
    std::map<GUID, DCHandle, GuidLess> m_guids;
};
