// A board container: textured quads of one texture, drawn facing the viewer as pre-transformed triangles.
#pragma once

#include "Orn3DGrp/CDCObj.h"
#include "Orn3DGrp/CMTexMgr.h"

#include <vector>

class ORN3DGRP_API CDCBoard : public CDCObj
{
public:
    // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1.
    static constexpr DWORD kFvf = 0x144;
    // Vertices a DrawPrimitiveUP call takes at most: 90 boards of two triangles.
    static constexpr DWORD kBatchVertices = 540;

    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    struct Corner
    {
        float x, y, z, u, v;
    };
    // Top-left, top-right, bottom-left, bottom-right.
    struct Board
    {
        Corner corners[4];
    };

    explicit CDCBoard(CDCMgr* owner);
    ~CDCBoard() override;

    LONG Release() override;
    int ValidateDevice() override;
    int InvalidateDevice() override;
    HRESULT ComputeBoundary() override;
    HRESULT DrawBoards(const XMath::Matrix& view, const XMath::Matrix& parent,
                       const DCBoardList* list) override;
    HRESULT Render(const XMath::Matrix& view, const XMath::Matrix& world) override;

    // The board container's own load: the texture by name, then one board a record. E_FAIL when the texture
    // cannot be read or records are missing.
    HRESULT LoadBoards(const char* textureFile, const DCBoardRecord* records, DWORD count);

    DWORD GetBoardCount() const { return static_cast<DWORD>(m_boards.size()); }
    const Board* GetBoard(DWORD index) const { return index < m_boards.size() ? &m_boards[index] : nullptr; }
    TexHandle GetTextureHandle() const { return m_texture; }

private:
    void FreeData();

    TexHandle m_texture;
    std::vector<Board> m_boards;
    std::vector<Vertex> m_scratch; // kBatchVertices once loaded
};

static_assert(sizeof(CDCBoard::Vertex) == 28, "a board vertex is 28 bytes");
