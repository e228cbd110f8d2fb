// Untextured points, lines or triangles in one colour, from a "PRM " file or made by CGMan::CreatePrimeObj.
#pragma once

#include "Orn2DGrp/CGTexObj.h"

class ORN2DGRP_API CGPrimeObj : public CGTexObj
{
public:
    explicit CGPrimeObj(IDirect3DDevice8* device);
    CGPrimeObj(const CGPrimeObj& other);
    CGPrimeObj& operator=(const CGPrimeObj&) = delete;
    ~CGPrimeObj() override;

    // 0xF1230101 for no data or a file that is not a valid "PRM " file.
    ErrorCode Load(const CMem& data, const char* name) override;
    DWORD GetType() override { return GOBJ_TYPE_PRIME; }
    // Rebuilds the drawn vertices from the source vertices, the transform and the colour.
    DWORD Update(DWORD ms) override;
    CGTexObj* Clone() override;
    ErrorCode Restore() override;
    ErrorCode Draw() override { return CGTexObj::Draw(); }
    D3DPRIMITIVETYPE GetPrimitiveType() override { return m_primitiveType; }
    UINT GetVertexCount() override { return m_uVertexCount; }
    UINT GetPrimitiveCount() override { return m_uPrimitiveCount; }
    UINT WriteVertices(tagVSprite* out) override;
    UINT GetFrameVertexCount() override;

    // 0xFFFFFFFF for no vertices, 0xFFFFFFFE when the arrays cannot be allocated.
    ErrorCode SetVertices(UINT n, D3DPRIMITIVETYPE type);
    // The array the caller writes; rebuilt into the drawn one at the next Update.
    tagVSprite* GetSourceVertices() { return m_lpSource; }
    const tagVSprite* GetDrawnVertices() const { return m_lpDrawn; }

    static UINT PrimitiveCountOf(D3DPRIMITIVETYPE type, UINT n);

protected:
    void FreeVertices();

    tagVSprite* m_lpSource = nullptr;
    tagVSprite* m_lpDrawn = nullptr; // in the same block, after the source vertices
    D3DPRIMITIVETYPE m_primitiveType = D3DPT_POINTLIST;
    UINT m_uPrimitiveCount = 0;
    UINT m_uVertexCount = 0;
};
