// One character of a text: a glyph rendered from a font into a white texture whose alpha is the glyph's
// coverage, or an external character (a picture or animation named by the font table) drawn in its place.
// Masters live in the font manager's glyph cache; text objects hold copies that share the master's cells.
#pragma once

#include "Orn2DGrp/CGTexObj.h"
#include "OrnBase/CMem.h"

struct tagFontEntry;

class ORN2DGRP_API CGCharObj : public CGTexObj
{
public:
    explicit CGCharObj(IDirect3DDevice8* device);
    // Shares the bitmap block and the texture cells; the external picture is cloned.
    CGCharObj(const CGCharObj& other);
    CGCharObj& operator=(const CGCharObj&) = delete;
    ~CGCharObj() override;

    ErrorCode Load(const CMem& data, const char* name) override;
    ErrorCode Move(LONG x, LONG y, UINT mode) override;
    ErrorCode StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms) override;
    ErrorCode Show(BOOL show) override;
    DWORD HitTest(const POINT& pt) override;
    ErrorCode GetRect(RECT* rc) override;
    DWORD GetType() override { return GOBJ_TYPE_CHAR; }
    DWORD Update(DWORD ms) override;
    CGTexObj* Clone() override;
    ErrorCode Restore() override;
    ErrorCode Draw() override;
    D3DPRIMITIVETYPE GetPrimitiveType() override { return D3DPT_TRIANGLELIST; }
    UINT GetVertexCount() override { return 6; }
    UINT GetPrimitiveCount() override { return 2; }
    UINT WriteVertices(tagVSprite* out) override;
    ErrorCode InvalidateDevice() override;
    ErrorCode ValidateDevice(IDirect3DDevice8* device) override;
    ErrorCode SetDiffuseColor(D3DCOLOR colour) override;
    ErrorCode SetScale(float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                       const D3DXQUATERNION* rotation) override;
    ErrorCode SetRotate(const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre) override;
    D3DFORMAT GetTextureFormat() override;
    UINT GetFrameVertexCount() override;

    // The picture or animation `file` as the character `code`: its left edge orgX right of the pen, its
    // bottom orgY below the baseline. 0x410C0101 for a file of another kind, 0x310C0102 when the object
    // cannot be made, else the load's error.
    ErrorCode LoadExternal(const char* file, WORD code, int orgX, int orgY);
    // The glyph of `code` in the entry's font (selected into dc) into the bitmap; nothing to do when it is
    // there already in the present glyph format. The previous bitmap stays on failure.
    ErrorCode RenderFromFont(HDC dc, WORD code, tagFontEntry* entry);
    // The texture from the bitmap (external characters: nothing). A blank glyph has none but advances.
    ErrorCode BuildTexture();
    // Frees the texture cell and clears the loaded bit (font glyphs).
    void ReleaseTexture();

    WORD GetCode() const { return m_wCode; }
    WORD GetFontId() const { return m_wFontId; }
    BOOL IsSmooth() const { return m_bSmooth; }
    const GLYPHMETRICS& GetGlyphMetrics() const { return m_gm; }
    CGTexObj* GetExternal() const { return m_lpExternal; }
    // What is drawn: the external picture when there is one. Its state says whether the character shows
    // and whether an effect runs.
    const CGTexObj* Visual() const { return m_lpExternal ? m_lpExternal : this; }
    const CMem& GetBitmap() const { return m_bitmap; }

    // The format of glyph textures, chosen on first need: A8R8G8B8 or A4R4G4B4, 0 when the device takes
    // neither. Forgotten at device loss and when the font manager goes.
    static D3DFORMAT GetGlyphFormat();
    static void ForgetGlyphFormat();

protected:
    WORD m_wCode = 0;
    CGTexObj* m_lpExternal = nullptr;
    GLYPHMETRICS m_gm = {};
    MAT2 m_mat = {};
    WORD m_wFontId = 0;
    BOOL m_bSmooth = TRUE;
    CMem m_bitmap;
    tagFontEntry* m_lpFontEntry = nullptr;

    static D3DFORMAT ms_glyphFormat;
};
