// The entry point of the 3D library: owns every model, the shared data containers and the texture cache,
// and hands models out only as handles. Every per-model operation goes through here; a bad handle (null,
// stale or out of range) is answered without touching anything. Main thread only; nothing is locked.
#pragma once

#include "Orn3DGrp/CHandleTable.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"

#include <list>

class CDCMgr;
class CMTexMgr;

class ORN3DGRP_API CMObjMgr
{
public:
    // What CheckFileType finds: the index of the first model-table section present (0-2), a .x file, or
    // nothing usable. 3 is never produced.
    enum FileType
    {
        FILETYPE_MESHMODEL = 0,
        FILETYPE_BILLBOARD = 1,
        FILETYPE_PARTICLE = 2,
        FILETYPE_XFILE = 4,
        FILETYPE_UNKNOWN = 5,
    };

    // Model-table section names, indexed by FileType: "MeshModel", "Billboard", "Particle".
    static const char* const MOX_SECTION[3];

    CMObjMgr();
    // Both managers would own the same models, caches and device reference.
    CMObjMgr(const CMObjMgr&) = delete;
    CMObjMgr& operator=(const CMObjMgr&) = delete;
    ~CMObjMgr();

    // Keeps the device (one reference) unless one is held already; the texture cache and the data
    // containers take it the same way. 0.
    int Init(IDirect3DDevice8* device);
    // Closes and deletes every model in the order opened, empties the handle table, drops the device, then
    // empties the texture cache and the data containers. 0.
    int Release();
    // After a device reset: the texture cache, then the data containers, re-create their resources. 0.
    int ValidateDevice(IDirect3DDevice8* device);
    // Before a device reset: the texture cache, then the data containers, free their device resources. 0.
    int InvalidateDevice();
    // The fixed device states for model drawing; leaves the render-state cache and the device in
    // agreement. 0 (also without a device, when nothing is set).
    int SetBaseState();
    // TRUE when the device can blend, shade and combine textures as the models need.
    static BOOL ConfirmDevice(const D3DCAPS8& caps, DWORD behavior, D3DFORMAT format);
    // Textures created from now on are 16-bit.
    void SetForce16BitColor(BOOL force);

    IDirect3DDevice8* GetDevice() const { return m_device; } // not referenced again
    CDCMgr* GetDCMgr() const { return m_dcMgr; }
    CMTexMgr* GetTexMgr() const { return m_texMgr; }

    // A new model from a .x file or a model table; the null handle when the file is neither or the model
    // cannot open it.
    Handle<tagModel> OpenMObj(const char* file);
    // A new model of the source's class sharing its loaded data; the null handle for a bad source or a
    // failed copy.
    Handle<tagModel> CopyMObj(Handle<tagModel> h);
    // -1 for a bad handle; otherwise the model is closed, deleted and its slot freed: 0.
    int CloseMObj(Handle<tagModel> h);

    // The model's object and 0, or NULL and -1 for a bad handle. For the scene and the library's other
    // users of models; the object stays the manager's.
    int GetMObjPtr(Handle<tagModel> h, CMObj** object) const;

    // Per-model operations; the bad-handle answer follows each.
    int Render(Handle<tagModel> h, int level, const XMath::Matrix& view); // -1
    int SetWorldMatrix(Handle<tagModel> h, const XMath::Matrix& world);   // -1
    int SetWorldTransform(Handle<tagModel> h, const XMath::Vector3& position, const XMath::Vector3& rotation,
                          const XMath::Vector3& scale);                                      // -1
    int GetWorldMatrix(Handle<tagModel> h, XMath::Matrix& world) const;                      // -1
    int GetBoundaryBox(Handle<tagModel> h, XMath::Box& box) const;                           // -1
    int GetBoundarySphere(Handle<tagModel> h, XMath::Sphere& sphere) const;                  // -1
    int ComputeBoundary(Handle<tagModel> h);                                                 // -1
    int Update(Handle<tagModel> h);                                                          // -1
    DWORD GetFrameIndex(Handle<tagModel> h, const char* name) const;                         // 0xFFFFFFFF
    DWORD GetParentFrameIndex(Handle<tagModel> h, DWORD frame) const;                        // 0xFFFFFFFF
    DWORD GetFrameWorldMatrix(Handle<tagModel> h, DWORD frame, XMath::Matrix& matrix) const; // 0xFFFFFFFF
    DWORD GetFrameLocalMatrix(Handle<tagModel> h, DWORD frame, XMath::Matrix& matrix) const; // 0xFFFFFFFF
    DWORD SetFrameLocalMatrix(Handle<tagModel> h, DWORD frame, const XMath::Matrix& matrix); // 0xFFFFFFFF
    void ResetFrameLocalMatrix(Handle<tagModel> h);                                          // nothing
    int SetLight(Handle<tagModel> h, DWORD index, const D3DLIGHT8& light, BOOL enable);      // -1
    int LightEnable(Handle<tagModel> h, DWORD index, BOOL enable);                           // -1
    int SetEffect(Handle<tagModel> h, ModelEffectType type, float seconds);                  // -1
    int SetColor(Handle<tagModel> h, XMath::Color& color);                                   // -1
    int GetColor(Handle<tagModel> h, XMath::Color& color) const;                             // -1
    int SetTimeScale(Handle<tagModel> h, DWORD animation, float scale);                      // -1
    int SetAnimation(Handle<tagModel> h, DWORD animation, ModelAnimation mode, float value); // -1
    DWORD GetAnimationIndex(Handle<tagModel> h, const char* name) const;                     // 0xFFFFFFFF
    int CheckLevel(Handle<tagModel> h, float size, int previousLevel) const;                 // -1
    int GetMaxLevel(Handle<tagModel> h) const;                                               // -1
    int UpdateMotion(Handle<tagModel> h, float seconds);                                     // -1
    int UpdateEffect(Handle<tagModel> h, float seconds);                                     // -1
    int IntersectBox(Handle<tagModel> h, const XMath::Line& line) const;                     // 0
    int IntersectSphere(Handle<tagModel> h, const XMath::Line& line) const;                  // 0
    int IntersectDetail(Handle<tagModel> h, int level, const XMath::Line& line, DWORD* face, float* u,
                        float* v, float* distance) const; // 0
    BOOL IsShow(Handle<tagModel> h) const;                // FALSE
    DWORD GetViewMode(Handle<tagModel> h) const;          // 0

private:
    FileType CheckFileType(const char* file) const;
    // A new, empty model object of a kind (MOBJ_KIND_*), owned by this manager; NULL for a kind whose
    // class is not available.
    CMObj* CreateMObj(DWORD kind);
    // The class's copy of source into target (same class); negative on failure.
    static int CopyMObjData(CMObj& source, CMObj& target);

    IDirect3DDevice8* m_device = nullptr;
    CDCMgr* m_dcMgr;
    CMTexMgr* m_texMgr;
    std::list<CMObj*> m_objects; // open order: Release closes them in it
    CHandleTable<tagModel, CMObj> m_table;
};
