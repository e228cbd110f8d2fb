// One line of up to 32 characters at a pen position, each a glyph copy from the font manager with a colour
// of its own. A text appears at once or types out: its characters fade in one after another and the
// object posts WM_TEXT_TYPED when the last one has appeared.
#pragma once

#include "Orn2DGrp/CGTexObj.h"

class CGCharObj;
class CGFontMan;
namespace gtext {
class TypeOut;
}

// Posted to the device's focus window when a typing text has shown its last character: wParam the text's
// HGOBJ, lParam 0. Not posted when Update(0x7FFFFFFF) completes a text at once.
#define WM_TEXT_TYPED 0x4848

class ORN2DGRP_API CGTextObj : public CGTexObj
{
public:
    enum : int
    {
        MAX_CHARS = 32,
    };

    explicit CGTextObj(IDirect3DDevice8* device);
    // The same text, state and colours; every character is fetched again from the glyph cache.
    CGTextObj(const CGTextObj& other);
    CGTextObj& operator=(const CGTextObj&) = delete;
    ~CGTextObj() override;

    // Replaces the text ("\c(N)" escapes select colour N of the font table). typeMs 0 shows it at once,
    // otherwise 32 characters appear in typeMs. 0, or 0x31000000 when a character cannot be made (the text
    // is then empty).
    ErrorCode SetText(const char* text, DWORD typeMs);

    ErrorCode Load(const CMem& data, const char* name) override;
    ErrorCode Move(LONG x, LONG y, UINT mode) override;
    ErrorCode StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms) override;
    ErrorCode Show(BOOL show) override;
    DWORD GetType() override { return GOBJ_TYPE_TEXT; }
    DWORD Update(DWORD ms) override;
    CGTexObj* Clone() override;
    ErrorCode Restore() override { return 0; }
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

    int GetCharCount() const;
    // The index of the last character started (shown or fading in).
    int GetShownIndex() const;
    // 0 not started, 1 typing, 2 complete.
    int GetTypeState() const;
    CGCharObj* GetChar(int index) const;
    WORD GetCharCode(int index) const;
    D3DCOLOR GetCharColor(int index) const;
    POINT GetPen() const { return m_ptPen; }

    // Live text objects, counted from -1.
    static volatile LONG ms_lRef;

private:
    void ReleaseChars();
    // Fetches every kept code again and gives each character its colour.
    void FetchChars();
    void Layout();
    DWORD TypeStep(DWORD ms);
    void CompleteNow();
    // The anchor SetScale / SetRotate hand to the characters.
    D3DXVECTOR3 Anchor(UINT flags, const D3DXVECTOR3* centre) const;

    CGFontMan* m_lpFontMan = nullptr;
    gtext::TypeOut* m_lpType = nullptr;
    POINT m_ptPen = {};
    WORD m_wFontId = 0; // the font the text was set in
    LONG m_lAscent = 0; // of that font
    CGCharObj* m_chars[MAX_CHARS] = {};
    WORD m_codes[MAX_CHARS] = {};
    D3DCOLOR m_colours[MAX_CHARS] = {};
};
