/*
 * Supplies defaults for container objects: E_NOTIMPL for loading and board drawing, zero counts,
 * no texture and no hit, so a subclass overrides only what it supports.
 */
#include "Orn3DGrp/CDCObj.h"

#include "XName.h"

CDCObj::CDCObj(CDCMgr* owner) : m_owner(owner) {}

CDCObj::~CDCObj() = default;

HRESULT CDCObj::Load(IDirectXFileData*, const char*)
{
    return E_NOTIMPL;
}

HRESULT CDCObj::Reserved()
{
    return E_NOTIMPL;
}

DWORD CDCObj::GetNumVertices()
{
    return 0;
}

DWORD CDCObj::GetNumFaces()
{
    return 0;
}

BOOL CDCObj::HasTexture()
{
    return FALSE;
}

int CDCObj::GetBox(XMath::Vector3& min, XMath::Vector3& max)
{
    // The box is whatever the subclass's ComputeBoundary last stored.
    min = m_boxMin;
    max = m_boxMax;
    return 0;
}

int CDCObj::IntersectDetail(const XMath::Vector3&, const XMath::Vector3&, BOOL*, DWORD*, float*, float*,
                            float*)
{
    return 0;
}

HRESULT CDCObj::DrawBoards(const XMath::Matrix&, const XMath::Matrix&, const DCBoardList*)
{
    return E_NOTIMPL;
}

void CDCObj::SetName(const char* name)
{
    CopyXName(m_name, name);
}
