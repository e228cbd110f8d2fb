/*
 * Represents one character of text as a textured object. It is either a glyph drawn from a GDI
 * font into a one-piece texture, or an external character that wraps a loaded picture or
 * animation. RenderFromFont fills m_bitmap and the glyph metrics from a font, and BuildTexture
 * turns that bitmap into a texture piece in a glyph format chosen once per device and shared by
 * all characters. LoadExternal instead loads a picture into m_lpExternal, and from then on most
 * moving, drawing and device calls go to that picture rather than the base class. Device loss
 * clears the shared format, and Restore draws the glyph again and rebuilds the texture.
 */
#include "Orn2DGrp/CGCharObj.h"

#include "GInternal.h"
#include "Orn2DGrp/CGAnimObj.h"
#include "Orn2DGrp/CGFontMan.h"
#include "Orn2DGrp/CGImageObj.h"

#include "OrnBase/ArxIOProc.h"
#include "formats/GFileFormat.h"
#include "text/GGlyphBitmap.h"

#include <new>

// The glyph texture format shared by all characters; D3DFMT_UNKNOWN means it must be chosen again
// from the current device.
D3DFORMAT CGCharObj::ms_glyphFormat = D3DFMT_UNKNOWN;

namespace {

// These are returned by LoadExternal, RenderFromFont and BuildTexture.
constexpr ErrorCode kErrUnknownExternal = 0x410C0101;
constexpr ErrorCode kErrAllocExternal = 0x310C0102;
constexpr ErrorCode kErrGlyphSize = 0x610C0201;
constexpr ErrorCode kErrAllocDouble = 0x310C0202;
constexpr ErrorCode kErrGlyphBits = 0x610C0203;
constexpr ErrorCode kErrAllocBitmap = 0x310C0204;
constexpr ErrorCode kErrNothingToDraw = 0x310C0301;
constexpr ErrorCode kErrNoGlyphFormat = 0x510C0302;
constexpr ErrorCode kErrGreyFill = 0x310C0401;
constexpr ErrorCode kErrMonoFill = 0x310C0501;

} // namespace

CGCharObj::CGCharObj(IDirect3DDevice8* device) : CGTexObj(device)
{
    // The largest priority value, and all bits set as the base colour.
    m_dwPriority = 0xFFFFFFFF;
    m_dwBaseColor = 0xFFFFFFFF;
    // Characters never notify: the text they belong to does.
    m_dwState = GOBJ_STATE_HIDDEN | GOBJ_STATE_REWRITE | GOBJ_STATE_NONOTIFY;
    // Just off the identity, as glyphs have always been asked for.
    m_mat.eM11 = FIXED{1, 1};
    m_mat.eM22 = FIXED{1, 1};
}

// Shares the font entry pointer and copies the bitmap and metrics. The external picture is cloned,
// and a failed clone leaves no picture, which Clone checks.
CGCharObj::CGCharObj(const CGCharObj& other)
    : CGTexObj(other), m_wCode(other.m_wCode), m_gm(other.m_gm), m_mat(other.m_mat),
      m_wFontId(other.m_wFontId), m_bSmooth(other.m_bSmooth), m_bitmap(other.m_bitmap),
      m_lpFontEntry(other.m_lpFontEntry)
{
    if (other.m_lpExternal)
        m_lpExternal = other.m_lpExternal->Clone();
}

CGCharObj::~CGCharObj()
{
    // The external picture belongs to this character.
    delete m_lpExternal;
    m_lpExternal = nullptr;
    m_bitmap.Free();
}

ErrorCode CGCharObj::Load(const CMem&, const char*)
{
    // Characters are never loaded from a buffer: they come from RenderFromFont or LoadExternal,
    // and this call always fails.
    return 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------------------
// Operations an external character hands to its picture

ErrorCode CGCharObj::Move(LONG x, LONG y, UINT mode)
{
    // When there is an external picture, its position and rect are the character's own, so
    // position and drawing calls go to it alone.
    return m_lpExternal ? m_lpExternal->Move(x, y, mode) : CGTexObj::Move(x, y, mode);
}

ErrorCode CGCharObj::StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms)
{
    return m_lpExternal ? m_lpExternal->StartEffect(type, colour, from, to, ms)
                        : CGTexObj::StartEffect(type, colour, from, to, ms);
}

ErrorCode CGCharObj::Show(BOOL show)
{
    // Both the picture and the character record visibility, so Is(GOBJ_STATE_HIDDEN) on the
    // character stays right.
    if (m_lpExternal)
        m_lpExternal->Show(show);
    return CGTexObj::Show(show);
}

DWORD CGCharObj::HitTest(const POINT&)
{
    // Characters never take hits.
    return GOBJ_HIT_NONE;
}

ErrorCode CGCharObj::GetRect(RECT* rc)
{
    return m_lpExternal ? m_lpExternal->GetRect(rc) : CGTexObj::GetRect(rc);
}

DWORD CGCharObj::Update(DWORD ms)
{
    return m_lpExternal ? m_lpExternal->Update(ms) : CGTexObj::Update(ms);
}

ErrorCode CGCharObj::Draw()
{
    return m_lpExternal ? m_lpExternal->Draw() : CGTexObj::Draw();
}

UINT CGCharObj::WriteVertices(tagVSprite* out)
{
    return m_lpExternal ? m_lpExternal->WriteVertices(out) : CGTexObj::WriteVertices(out);
}

UINT CGCharObj::GetFrameVertexCount()
{
    return m_lpExternal ? m_lpExternal->GetFrameVertexCount() : CGTexObj::GetFrameVertexCount();
}

ErrorCode CGCharObj::SetScale(float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                              const D3DXQUATERNION* rotation)
{
    return m_lpExternal ? m_lpExternal->SetScale(sx, sy, flags, centre, rotation)
                        : CGTexObj::SetScale(sx, sy, flags, centre, rotation);
}

ErrorCode CGCharObj::SetRotate(const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre)
{
    return m_lpExternal ? m_lpExternal->SetRotate(rotation, flags, centre)
                        : CGTexObj::SetRotate(rotation, flags, centre);
}

ErrorCode CGCharObj::SetDiffuseColor(D3DCOLOR colour)
{
    // The colour is set on both, so the character's own colour still matches its picture's.
    if (m_lpExternal)
        m_lpExternal->SetDiffuseColor(colour);
    return CGTexObj::SetDiffuseColor(colour);
}

D3DFORMAT CGCharObj::GetTextureFormat()
{
    // A glyph reports the format SetPiece actually created, which is kept in m_format.
    return m_lpExternal ? m_lpExternal->GetTextureFormat() : m_format;
}

CGTexObj* CGCharObj::Clone()
{
    auto* copy = new (std::nothrow) CGCharObj(*this);
    // An external character whose picture could not be cloned gives no copy at all.
    if (copy && m_lpExternal && !copy->m_lpExternal)
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------------------
// Device loss

ErrorCode CGCharObj::InvalidateDevice()
{
    // The next device may take other formats.
    ForgetGlyphFormat();
    return m_lpExternal ? m_lpExternal->InvalidateDevice() : CGTexObj::InvalidateDevice();
}

ErrorCode CGCharObj::ValidateDevice(IDirect3DDevice8* device)
{
    return m_lpExternal ? m_lpExternal->ValidateDevice(device) : CGTexObj::ValidateDevice(device);
}

// An external character restores its picture. Otherwise the glyph is drawn again with its font on
// the manager's DC and the texture is rebuilt. Without a font entry or DC there is nothing to
// restore, and 0 is returned.
ErrorCode CGCharObj::Restore()
{
    if (m_lpExternal)
        return m_lpExternal->Restore();
    CGFontMan* fonts = CGFontMan::Get();
    if (!m_lpFontEntry || !fonts || !fonts->GetDC())
        return 0;
    SelectObject(fonts->GetDC(), m_lpFontEntry->hFont);
    // RenderFromFont keeps the bitmap it holds when the code, font and glyph format are unchanged,
    // so often only the texture is rebuilt.
    if (const ErrorCode error = RenderFromFont(fonts->GetDC(), m_wCode, m_lpFontEntry))
        return error;
    return BuildTexture();
}

// ---------------------------------------------------------------------------------------------------------
// Glyphs

D3DFORMAT CGCharObj::GetGlyphFormat()
{
    if (ms_glyphFormat != D3DFMT_UNKNOWN)
        return ms_glyphFormat;
    IDirect3DDevice8* device = GetSharedDevice();
    if (!device)
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    // A failed query still lets the choice run, with an unknown display format.
    if (FAILED(device->GetDisplayMode(&mode)))
        mode.Format = D3DFMT_UNKNOWN;
    ms_glyphFormat = gtext::ChooseGlyphFormat(mode.Format, [device](D3DFORMAT wanted) {
        D3DFORMAT format = wanted;
        if (FAILED(
                D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED)))
            return D3DFMT_UNKNOWN;
        return format;
    });
    return ms_glyphFormat;
}

void CGCharObj::ForgetGlyphFormat()
{
    ms_glyphFormat = D3DFMT_UNKNOWN;
}

ErrorCode CGCharObj::RenderFromFont(HDC dc, WORD code, tagFontEntry* entry)
{
    // An external character keeps its picture, and there is no glyph to draw.
    if (m_lpExternal)
        return 0;
    if (!entry)
        return kErrGlyphSize;
    // Nothing to do when this code was already drawn with this font and the glyph format has not
    // changed since.
    if (m_lpFontEntry && m_wCode == code && m_wFontId == entry->wId && GetGlyphFormat() == m_format)
        return 0;
    // Smooth fonts ask for 8-bit grey levels and others for 1-bit bitmaps.
    const UINT format = entry->bSmooth ? GGO_GRAY8_BITMAP : GGO_BITMAP;
    m_rc = RECT{};
    GLYPHMETRICS gm{};
    // With a zero buffer GetGlyphOutlineA returns the size needed and fills gm. A size of 0 is a
    // blank glyph, such as a space, which keeps no bitmap.
    const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &m_mat);
    if (size == GDI_ERROR)
        return kErrGlyphSize;

    // Built aside, so that a failure leaves the bitmap held so far.
    CMem bitmap;
    if (size != 0 && entry->bSmooth)
    {
        // Drawn at twice the size and reduced: thin strokes keep their weight.
        SelectObject(dc, entry->hDoubleFont);
        GLYPHMETRICS twice{};
        CMem large;
        DWORD largeSize = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &twice, 0, nullptr, &m_mat);
        // The double font stays selected until the normal font is put back below, before any error
        // return, so the DC always ends with entry->hFont.
        ErrorCode error = largeSize == GDI_ERROR ? kErrGlyphBits : 0;
        if (!error && largeSize != 0)
        {
            if (!large.Alloc(largeSize))
                error = kErrAllocDouble;
            else if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &twice, largeSize, large.GetPtr(),
                                      &m_mat) == GDI_ERROR)
                error = kErrGlyphBits;
        }
        SelectObject(dc, entry->hFont);
        if (error)
            return error;
        // The reduced bitmap takes the normal glyph's black box, with rows at the grey pitch; a
        // zero or oversized result is refused.
        const size_t need = gtext::GreyPitch(gm.gmBlackBoxX) * gm.gmBlackBoxY;
        if (need == 0 || need > 0x7FFFFFFF || !bitmap.Alloc(static_cast<unsigned int>(need)))
            return kErrAllocBitmap;
        gtext::DownsampleGlyph(static_cast<const BYTE*>(large.GetPtr()), large.GetSize(), twice.gmBlackBoxX,
                               twice.gmBlackBoxY, static_cast<BYTE*>(bitmap.GetPtr()), need, gm.gmBlackBoxX,
                               gm.gmBlackBoxY);
    }
    else if (size != 0)
    {
        if (!bitmap.Alloc(size))
            return kErrAllocBitmap;
        if (GetGlyphOutlineA(dc, code, GGO_BITMAP, &gm, size, bitmap.GetPtr(), &m_mat) == GDI_ERROR)
            return kErrGlyphBits;
    }
    // Only now does the character take the new bitmap, metrics and font.
    m_bitmap = bitmap;
    m_gm = gm;
    m_wCode = code;
    m_wFontId = entry->wId;
    m_lpFontEntry = entry;
    m_bSmooth = entry->bSmooth;
    // m_rc is the black box placed at the origin.
    m_rc = RECT{0, 0, static_cast<LONG>(gm.gmBlackBoxX), static_cast<LONG>(gm.gmBlackBoxY)};
    return 0;
}

void CGCharObj::ReleaseTexture()
{
    if (m_lpExternal)
        return;
    // FreePieces may change the state, so the old state is put back with only LOADED cleared.
    const DWORD state = m_dwState;
    FreePieces();
    m_dwState = state & ~GOBJ_STATE_LOADED;
}

ErrorCode CGCharObj::BuildTexture()
{
    if (m_lpExternal)
    {
        // For an external character, LOADED follows the picture's and no texture is built here.
        if (m_lpExternal->Is(GOBJ_STATE_LOADED))
            Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
        return 0;
    }
    ReleaseTexture();
    if (!m_bitmap.GetPtr())
    {
        // A blank glyph: no texture, but it still moves the pen.
        if (m_gm.gmCellIncX == 0 && m_gm.gmBlackBoxX == 0)
            return kErrNothingToDraw;
        Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
        return 0;
    }
    const D3DFORMAT format = GetGlyphFormat();
    if (format == D3DFMT_UNKNOWN)
        return kErrNoGlyphFormat;
    const UINT width = m_gm.gmBlackBoxX;
    const UINT height = m_gm.gmBlackBoxY;
    // One piece the size of the black box. SetPiece reports the format it created into m_format,
    // which the fill then uses.
    if (const ErrorCode error = SetPieceCount(1))
        return error;
    ErrorCode error = SetPiece(0, format, POINT{m_rc.left, m_rc.top},
                               SIZE{static_cast<LONG>(width), static_cast<LONG>(height)}, &m_format);
    tagCellLock lock{};
    if (!error)
        error = LockPiece(0, &lock);
    if (!error)
    {
        const auto* bits = static_cast<const BYTE*>(m_bitmap.GetPtr());
        const bool filled = m_bSmooth ? gtext::FillGreyTexels(m_format, bits, m_bitmap.GetSize(), width,
                                                              height, lock.lpBits, lock.nPitch)
                                      : gtext::FillMonoTexels(m_format, bits, m_bitmap.GetSize(), width,
                                                              height, lock.lpBits, lock.nPitch);
        // Unlocked before the fill result is checked, so a failed fill never leaves the piece
        // locked.
        UnlockPiece(0);
        if (!filled)
            error = m_bSmooth ? kErrGreyFill : kErrMonoFill;
    }
    // Any failure frees the pieces and leaves LOADED clear.
    if (error)
    {
        ReleaseTexture();
        return error;
    }
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    Update(0);
    return 0;
}

ErrorCode CGCharObj::LoadExternal(const char* file, WORD code, int orgX, int orgY)
{
    // Any earlier picture is dropped first. The file bytes are read into m_bitmap and stay there
    // after a successful load.
    Reset(GOBJ_STATE_LOADED);
    delete m_lpExternal;
    m_lpExternal = nullptr;
    if (const ErrorCode error = LoadToCMem(file, &m_bitmap))
        return error;
    CGTexObj* picture = nullptr;
    // The file's magic picks the object type: one of three picture formats, or a TAN animation.
    switch (gfile::ReadMagic(m_bitmap.GetPtr(), m_bitmap.GetSize()))
    {
    case gfile::kMagicT32:
    case gfile::kMagic4444:
    case gfile::kMagic1555:
        picture = new (std::nothrow) CGImageObj(GetSharedDevice());
        break;
    case gfile::kMagicTan:
        picture = new (std::nothrow) CGAnimObj(GetSharedDevice());
        break;
    default:
        g2d::Log("%s: an external character must be a picture or an animation", file);
        m_bitmap.Free();
        return kErrUnknownExternal;
    }
    if (!picture)
    {
        m_bitmap.Free();
        return kErrAllocExternal;
    }
    // A failed load deletes the new picture and frees the bytes, leaving the character unloaded
    // with no picture.
    if (const ErrorCode error = picture->Load(m_bitmap, file))
    {
        delete picture;
        m_bitmap.Free();
        return error;
    }
    // A new character is hidden until its text shows it; the picture follows.
    if (Is(GOBJ_STATE_HIDDEN))
        picture->Show(FALSE);
    m_lpExternal = picture;
    // Font id 0 and no font entry mark the character as external, which is how the cache keys it.
    m_lpFontEntry = nullptr;
    m_wFontId = 0;
    m_wCode = code;
    RECT rc{};
    picture->GetRect(&rc);
    const LONG width = rc.right - rc.left;
    const LONG height = rc.bottom - rc.top;
    m_gm.gmBlackBoxX = static_cast<UINT>(width);
    m_gm.gmBlackBoxY = static_cast<UINT>(height);
    // For example, a picture 24 pixels high with orgY 20 gets a glyph origin y of 4.
    m_gm.gmptGlyphOrigin = POINT{orgX, height - orgY};
    // The pen advances by the picture's width, with no vertical advance.
    m_gm.gmCellIncX = static_cast<SHORT>(width);
    m_gm.gmCellIncY = 0;
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    // An animated character plays from the moment it is loaded.
    if (picture->GetType() == GOBJ_TYPE_ANIM)
        static_cast<CGAnimObj*>(picture)->Play();
    Update(0);
    return 0;
}
