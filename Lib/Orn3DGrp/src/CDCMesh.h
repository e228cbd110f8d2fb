// A mesh container: one D3DX mesh read from a .x Mesh object, its materials and their textures. Exported
// for the tools and tests that look inside a container.
//
// Loaded while the manager holds no device, the mesh lives in system memory: boxes and hit tests work,
// drawing does not. The first ValidateDevice with a device copies it into a managed mesh of that device, from
// then on drawn like any other; should that copy fail, the container stays in memory and Render keeps
// answering E_FAIL.
#pragma once

#include "Orn3DGrp/CDCObj.h"
#include "Orn3DGrp/CMTexMgr.h"

#include "platform/d3dx8mesh.h"

#include <vector>

class ORN3DGRP_API CDCMesh : public CDCObj
{
public:
    explicit CDCMesh(CDCMgr* owner);
    ~CDCMesh() override;

    LONG Release() override;
    int ValidateDevice() override;
    int InvalidateDevice() override;
    HRESULT Load(IDirectXFileData* object, const char* folder) override;
    DWORD GetNumVertices() override;
    DWORD GetNumFaces() override;
    BOOL HasTexture() override;
    // TRUE while the mesh lives in system memory (loaded without a device and not yet moved onto one).
    BOOL IsInMemory() const { return m_mesh && m_inMemory; }
    int IntersectDetail(const XMath::Vector3& origin, const XMath::Vector3& direction, BOOL* hit, DWORD* face,
                        float* u, float* v, float* distance) override;
    HRESULT ComputeBoundary() override;
    HRESULT Render(const XMath::Matrix& view, const XMath::Matrix& world) override;

    DWORD GetMaterialCount() const { return static_cast<DWORD>(m_materials.size()); }
    TexHandle GetTextureHandle(DWORD material) const
    {
        return material < m_textures.size() ? m_textures[material] : TexHandle();
    }

private:
    void FreeData();
    void Unbind();
    // A managed copy of the in-memory mesh on the device; the memory mesh stays on failure.
    HRESULT MoveToDevice(IDirect3DDevice8* device);

    ID3DXMesh* m_mesh = nullptr;
    std::vector<D3DMATERIAL8> m_materials;
    std::vector<TexHandle> m_textures; // one a material; null: untextured
    BOOL m_hasTexture = FALSE;
    bool m_inMemory = false;
};
