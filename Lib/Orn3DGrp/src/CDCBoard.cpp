/*
 * Holds billboard quads cut from one texture and draws them turned toward the viewer. LoadBoards
 * opens the texture and builds four corners per record, centred on the origin. DrawBoards then
 * takes each item of a list, orients its board, projects the corners on the CPU and batches
 * pre-transformed triangles into a fixed scratch buffer. Release frees the data when the count
 * reaches zero, but the manager deletes the object.
 */
#include "CDCBoard.h"

#include "ArgbColour.h"
#include "Orn3DGrp/CDCMgr.h"
#include "OrnBase/CLog.h"

namespace {

// Smaller than 1.5 pixels between two opposite corners: not worth its vertices.
constexpr float kMinSpanSq = 2.25f;

} // namespace

CDCBoard::CDCBoard(CDCMgr* owner) : CDCObj(owner) {}

CDCBoard::~CDCBoard()
{
    FreeData();
}

// Frees the data at zero but does not delete; CDCMgr::Release erases and deletes the object when
// this returns zero or less. FreeData then runs again from the destructor and finds nothing left
// to release.
LONG CDCBoard::Release()
{
    const LONG count = --m_refCount;
    if (count <= 0)
        FreeData();
    return count;
}

// Boards are drawn from memory and their texture belongs to the texture cache: nothing to rebuild here.
int CDCBoard::ValidateDevice()
{
    return 0;
}

int CDCBoard::InvalidateDevice()
{
    return 0;
}

HRESULT CDCBoard::LoadBoards(const char* textureFile, const DCBoardRecord* records, DWORD count)
{
    CMTexMgr* texMgr = m_owner->GetTexMgr();
    if (!texMgr || (!records && count > 0))
        return E_FAIL;
    m_texture = texMgr->Open(textureFile);
    // A handle whose file could not be read is given back, so the container never keeps an empty
    // texture.
    if (m_texture && !texMgr->HasData(m_texture))
    {
        texMgr->Release(m_texture);
        m_texture = TexHandle();
    }
    if (!m_texture)
    {
        LogFailure("Orn3DGrp", "boards without texture %s", textureFile ? textureFile : "");
        return E_FAIL;
    }
    m_boards.reserve(count);
    for (DWORD i = 0; i < count; ++i)
    {
        const DCBoardRecord& r = records[i];
        // Corners are centred on the origin: width 4 and height 2 give x at ±2 and y at ±1.
        const float x = r.width / 2.f;
        const float y = r.height / 2.f;
        m_boards.push_back({{{-x, y, 0.f, r.leftU, r.topV},
                             {x, y, 0.f, r.rightU, r.topV},
                             {-x, -y, 0.f, r.leftU, r.bottomV},
                             {x, -y, 0.f, r.rightU, r.bottomV}}});
    }
    // DrawBoards refuses to draw until this buffer has its full size.
    m_scratch.resize(kBatchVertices);
    return 0;
}

// The first board's extent; the others do not enter.
HRESULT CDCBoard::ComputeBoundary()
{
    if (m_boards.empty())
    {
        m_boxMin = XMath::Vector3();
        m_boxMax = XMath::Vector3();
        return 0;
    }
    const Board& first = m_boards.front();
    m_boxMin = XMath::Vector3(first.corners[2].x, first.corners[2].y, first.corners[2].z);
    m_boxMax = XMath::Vector3(first.corners[1].x, first.corners[1].y, first.corners[1].z);
    return 0;
}

HRESULT CDCBoard::DrawBoards(const XMath::Matrix& view, const XMath::Matrix& parent, const DCBoardList* list)
{
    IDirect3DDevice8* device = m_owner->GetDevice();
    if (!device || !list || m_scratch.size() < kBatchVertices)
        return E_FAIL;
    D3DVIEWPORT8 viewport{};
    D3DXMATRIX projection;
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    if (CMTexMgr* texMgr = m_owner->GetTexMgr())
        texMgr->SetTexture(m_texture, 0);

    // The inverse view rotation turns each board to face the viewer wherever it stands.
    D3DXMATRIX facing;
    D3DXMatrixMultiply(&facing, &view, &parent);
    if (!D3DXMatrixInverse(&facing, nullptr, &facing))
        return E_FAIL;
    device->SetVertexShader(kFvf);

    const DCBoardItem* items = list->Items();
    DWORD n = 0;
    for (DWORD i = 0; i < list->count; ++i)
    {
        const DCBoardItem& item = items[i];
        // The index comes from model tables; one beyond the boards names nothing to draw.
        if (item.board >= m_boards.size())
            continue;
        D3DXMATRIX world;
        D3DXMatrixMultiply(&world, &item.matrix, &parent);
        // Only the translation changes per item. The rotation stays the inverse of view times
        // parent, and the position comes from the item's world matrix.
        facing._41 = world._41;
        facing._42 = world._42;
        facing._43 = world._43;
        D3DXMATRIX itemView;
        D3DXMatrixMultiply(&itemView, &facing, &view);
        if (itemView._43 < 0.f)
            continue; // behind the viewer
        // The translation already sits in itemView; left here, it would be applied twice.
        world._41 = world._42 = world._43 = 0.f;

        const Corner* corners = m_boards[item.board].corners;
        D3DXVECTOR3 projected[4];
        auto project = [&](int c) {
            const D3DXVECTOR3 p(corners[c].x, corners[c].y, corners[c].z);
            D3DXVec3Project(&projected[c], &p, &viewport, &projection, &itemView, &world);
        };
        project(1);
        project(2);
        const float dx = projected[1].x - projected[2].x;
        const float dy = projected[1].y - projected[2].y;
        const float dz = projected[1].z - projected[2].z;
        // Corners 1 and 2 are opposite, so this is the projected diagonal, depth included. For
        // example, 1 pixel across and 1 down gives 2, which is under 2.25, and the board is
        // skipped.
        if (dx * dx + dy * dy + dz * dz < kMinSpanSq)
            continue;
        project(0);
        project(3);

        const DWORD color = ArgbOf(item.color);
        // Two triangles: top-left, top-right, bottom-left, then bottom-left, top-right,
        // bottom-right.
        for (const int c : {0, 1, 2, 2, 1, 3})
            m_scratch[n++] = {projected[c].x, projected[c].y, projected[c].z, 1.f,
                              color,          corners[c].u,   corners[c].v};
        // Each board adds six vertices and 540 is a multiple of six, so n reaches exactly
        // kBatchVertices and never writes past the scratch buffer. The 91st board starts a new
        // batch.
        if (n >= kBatchVertices)
        {
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, n / 3, m_scratch.data(), sizeof(Vertex));
            n = 0;
        }
    }
    if (n > 0)
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, n / 3, m_scratch.data(), sizeof(Vertex));
    return 0;
}

// Boards are drawn only through DrawBoards.
HRESULT CDCBoard::Render(const XMath::Matrix&, const XMath::Matrix&)
{
    return 0;
}

void CDCBoard::FreeData()
{
    if (m_texture)
        if (CMTexMgr* texMgr = m_owner->GetTexMgr())
            texMgr->Release(m_texture);
    m_texture = TexHandle();
    m_boards.clear();
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}
