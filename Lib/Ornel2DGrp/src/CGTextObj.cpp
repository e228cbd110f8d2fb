/*
 * Lays out and types out a line of text as a row of glyph objects taken from the shared font
 * manager, each glyph a CGTexObj of its own. SetText reads the string into codes and colours,
 * fetches a glyph per character, starts the typer and lays the glyphs out from the pen position.
 * Update then either types further characters in with fades, finishes typing at once, or animates
 * the glyphs and the text's own effect. Transforms, effects, colour and drawing are passed on to
 * the characters, and the text's rect is the box the layout returns. Across a device loss the
 * glyphs are released and fetched again from the kept codes.
 */
#include "Orn2DGrp/CGTextObj.h"

#include "GInternal.h"
#include "Orn2DGrp/CGCharObj.h"
#include "Orn2DGrp/CGFontMan.h"

#include "text/GTextLayout.h"
#include "text/GTextScan.h"
#include "text/GTypeOut.h"

#include <new>

// Count of text objects, -1 while none exist; only the first constructor sees 0 from the
// increment, as in CGTexObj.
volatile LONG CGTextObj::ms_lRef = -1;

static_assert(CGTextObj::MAX_CHARS == gtext::kMaxTextChars, "a text holds what the reader reads");

CGTextObj::CGTextObj(IDirect3DDevice8* device)
    : CGTexObj(device), m_lpFontMan(CGFontMan::AddRef()), m_lpType(new gtext::TypeOut)
{
    // A text starts unloaded, with only a rewrite pending, and with the largest priority value.
    m_dwPriority = 0xFFFFFFFF;
    m_dwState = GOBJ_STATE_REWRITE;
    if (InterlockedIncrement(&ms_lRef) == 0)
    {
        InterlockedIncrement(&ms_lRef);
        // The first text of a program that set no font table still needs fonts.
        if (!m_lpFontMan->IsInit())
            m_lpFontMan->Init(device, "");
    }
}

// Glyph pointers are not copied. FetchChars takes fresh glyphs for the copied codes, and Show
// restores which characters are visible from the typing state.
CGTextObj::CGTextObj(const CGTextObj& other)
    : CGTexObj(other), m_lpFontMan(CGFontMan::AddRef()), m_lpType(new gtext::TypeOut(*other.m_lpType)),
      m_ptPen(other.m_ptPen), m_wFontId(other.m_wFontId), m_lAscent(other.m_lAscent)
{
    // The source is alive: never the first text.
    InterlockedIncrement(&ms_lRef);
    for (int i = 0; i < MAX_CHARS; ++i)
    {
        m_codes[i] = other.m_codes[i];
        m_colours[i] = other.m_colours[i];
    }
    FetchChars();
    Layout();
    Show(Is(GOBJ_STATE_HIDDEN) ? FALSE : TRUE);
}

CGTextObj::~CGTextObj()
{
    ReleaseChars();
    delete m_lpType;
    m_lpType = nullptr;
    // The last text returns the count to -1.
    if (InterlockedDecrement(&ms_lRef) == 0)
        InterlockedDecrement(&ms_lRef);
    // Drops the font manager reference taken in the constructor.
    CGFontMan::ReleaseRef();
    m_lpFontMan = nullptr;
}

CGTexObj* CGTextObj::Clone()
{
    return new (std::nothrow) CGTextObj(*this);
}

ErrorCode CGTextObj::Load(const CMem&, const char*)
{
    // Texts are built by SetText, not loaded from data, so Load always fails.
    return 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------------------
// Characters

int CGTextObj::GetCharCount() const
{
    return m_lpType->Count();
}

int CGTextObj::GetShownIndex() const
{
    return m_lpType->Shown();
}

int CGTextObj::GetTypeState() const
{
    return m_lpType->State();
}

CGCharObj* CGTextObj::GetChar(int index) const
{
    // Out-of-range indexes give null or 0 rather than failing.
    return index >= 0 && index < MAX_CHARS ? m_chars[index] : nullptr;
}

WORD CGTextObj::GetCharCode(int index) const
{
    return index >= 0 && index < MAX_CHARS ? m_codes[index] : 0;
}

D3DCOLOR CGTextObj::GetCharColor(int index) const
{
    return index >= 0 && index < MAX_CHARS ? m_colours[index] : 0;
}

void CGTextObj::ReleaseChars()
{
    for (CGCharObj*& c : m_chars)
        m_lpFontMan->ReleaseGlyph(&c);
}

void CGTextObj::FetchChars()
{
    // Copies come with the master's white: each character gets its own colour back.
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_lpFontMan->GetGlyph(&m_chars[i], m_codes[i], m_wFontId) == 0)
            m_chars[i]->SetDiffuseColor(m_colours[i]);
}

ErrorCode CGTextObj::SetText(const char* text, DWORD typeMs)
{
    // The text stays unloaded while it is rebuilt, so Update, Draw and Layout skip it if a glyph
    // cannot be fetched.
    Reset(GOBJ_STATE_LOADED);
    ReleaseChars();
    m_dwBaseColor = m_lpFontMan->GetDefaultColor();
    gtext::TextChar chars[gtext::kMaxTextChars];
    const int count = gtext::ReadText(text, chars);
    const tagFontEntry* font = m_lpFontMan->GetCurrentEntry();
    m_wFontId = font ? font->wId : 0;
    for (int i = 0; i < count; ++i)
    {
        // A colour mark sets the base colour for this character and every later one, until the
        // next mark.
        if (chars[i].colourIndex)
            m_dwBaseColor = m_lpFontMan->GetColor(*chars[i].colourIndex);
        if (const ErrorCode error = m_lpFontMan->GetGlyph(&m_chars[i], chars[i].code, m_wFontId))
        {
            // On failure every glyph fetched so far is released and the typer restarts empty; the
            // text stays unloaded.
            ReleaseChars();
            m_lpType->Start(0, 0);
            return error;
        }
        m_codes[i] = chars[i].code;
        m_colours[i] = m_dwBaseColor;
        m_chars[i]->SetDiffuseColor(m_dwBaseColor);
    }
    m_lpType->Start(count, typeMs);
    // While typing is pending every glyph starts hidden and TypeStep fades each one in; a text
    // that is complete at once shows all its glyphs now.
    const bool typing = m_lpType->State() != gtext::TYPE_COMPLETE;
    for (int i = 0; i < count; ++i)
        m_chars[i]->Show(typing ? FALSE : TRUE);
    m_lAscent = m_lpFontMan->GetAscent(m_wFontId);
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    Layout();
    Update(0);
    return 0;
}

void CGTextObj::Layout()
{
    if (!Is(GOBJ_STATE_LOADED))
        return;
    // Slots without a glyph keep a zeroed box, whose first field is false.
    gtext::GlyphBox boxes[MAX_CHARS] = {};
    POINT positions[MAX_CHARS] = {};
    for (int i = 0; i < MAX_CHARS; ++i)
    {
        CGCharObj* c = m_chars[i];
        if (!c)
            continue;
        const GLYPHMETRICS& gm = c->GetGlyphMetrics();
        RECT rc{};
        c->GetRect(&rc);
        boxes[i] = gtext::GlyphBox{
            true,          gm.gmptGlyphOrigin.x, gm.gmptGlyphOrigin.y, rc.right - rc.left, rc.bottom - rc.top,
            gm.gmCellIncX, gm.gmCellIncY};
    }
    // The line starts at the pen and uses the font ascent. The box it returns becomes the text's
    // rect, which Anchor reads for centres.
    SetRect(gtext::LayoutLine(m_ptPen.x, m_ptPen.y, m_lAscent, boxes, MAX_CHARS, positions));
    for (int i = 0; i < MAX_CHARS; ++i)
        if (m_chars[i])
            m_chars[i]->Move(positions[i].x, positions[i].y, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Object operations

ErrorCode CGTextObj::Move(LONG x, LONG y, UINT mode)
{
    // Bit 0x2 adds x and y to the pen; otherwise they become the pen. The glyphs then move through
    // Layout.
    if (mode & 0x2)
    {
        m_ptPen.x += x;
        m_ptPen.y += y;
    }
    else
        m_ptPen = POINT{x, y};
    Layout();
    Set(GOBJ_STATE_REWRITE);
    Update(0);
    return 0;
}

ErrorCode CGTextObj::StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms)
{
    // Each glyph runs the same effect, then the text records it in its own state too.
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            m_chars[i]->StartEffect(type, colour, from, to, ms);
    return CGTexObj::StartEffect(type, colour, from, to, ms);
}

ErrorCode CGTextObj::Show(BOOL show)
{
    if (show)
    {
        // Characters up to the typed index become visible and later ones stay hidden, so showing a
        // half-typed text does not reveal the rest.
        const int shown = m_lpType->Shown();
        for (int i = 0; i < m_lpType->Count(); ++i)
            if (m_chars[i])
                m_chars[i]->Show(i <= shown ? TRUE : FALSE);
        Reset(GOBJ_STATE_HIDDEN);
    }
    else
    {
        // Hiding stops every effect on the text and its glyphs; glyph visibility is left for the
        // next Show.
        Set(GOBJ_STATE_HIDDEN);
        StartEffect(GOBJ_FX_STOP, 0, 0, 0, 0);
    }
    Set(GOBJ_STATE_REWRITE);
    Update(0);
    return 0;
}

DWORD CGTextObj::Update(DWORD ms)
{
    DWORD result = 0;
    if (!Is(GOBJ_STATE_HIDDEN) && Is(GOBJ_STATE_LOADED))
    {
        // The typer picks this frame's action: type further, finish at once, or animate the glyphs
        // and the text's own effect.
        switch (m_lpType->BeginUpdate(ms))
        {
        case gtext::TypeOut::Action::Step:
            result = TypeStep(ms);
            break;
        case gtext::TypeOut::Action::CompleteNow:
            CompleteNow();
            result = 1;
            break;
        case gtext::TypeOut::Action::Animate:
            for (int i = 0; i < m_lpType->Count(); ++i)
                if (m_chars[i])
                    m_chars[i]->Update(ms);
            result = CGTexObj::Update(ms);
            break;
        }
    }
    // The rewrite mark is cleared even when the text is hidden or unloaded.
    Reset(GOBJ_STATE_REWRITE);
    return result;
}

DWORD CGTextObj::TypeStep(DWORD ms)
{
    gtext::TypeStep step{};
    if (!Is(GOBJ_STATE_LOADED) || !m_lpType->BeginStep(ms, &step))
        return 0;
    // Characters from first to target that are still hidden fade in from 0 to their own alpha over
    // fadeMs; glyphs already visible are left alone.
    for (int i = step.first; i <= step.target; ++i)
    {
        CGCharObj* c = m_chars[i];
        if (c && c->Visual()->Is(GOBJ_STATE_HIDDEN))
            c->StartEffect(GOBJ_FX_FADE, 0, 0, static_cast<BYTE>(m_colours[i] >> 24),
                           static_cast<DWORD>(step.fadeMs));
    }
    const int shown = m_lpType->Shown();
    DWORD lastResult = 0;
    // Every glyph up to the shown index is stepped, and only the last one's result feeds EndStep.
    for (int i = 0; i <= shown; ++i)
        if (m_chars[i])
        {
            const DWORD r = m_chars[i]->Update(ms);
            if (i == shown)
                lastResult = r;
        }
    // A last character already showing with no fade to wait for (hiding the text stopped it, or it was
    // shown before its turn) has appeared too; otherwise the text would never complete.
    const int last = m_lpType->Last();
    if (shown == last && m_lpType->Count() > 0)
    {
        const CGCharObj* c = m_chars[last];
        if (!c || (!c->Visual()->Is(GOBJ_STATE_HIDDEN) && !c->Visual()->Is(GOBJ_STATE_EFFECT)))
            lastResult |= gtext::kEffectEnded;
    }
    // EndStep reports when typing has just completed; the notify window, if there is one, then
    // gets WM_TEXT_TYPED with this text's handle.
    if (m_lpType->EndStep(lastResult) && ms_hNotifyWnd)
        PostMessageA(ms_hNotifyWnd, WM_TEXT_TYPED, reinterpret_cast<WPARAM>(m_hSelf), 0);
    Set(GOBJ_STATE_REWRITE);
    return 1;
}

void CGTextObj::CompleteNow()
{
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
        {
            // Stops any fade first so each glyph shows at once in its base colour.
            m_chars[i]->StartEffect(GOBJ_FX_STOP, 0, 0, 0, 0);
            m_chars[i]->Show(TRUE);
        }
    Show(TRUE);
}

ErrorCode CGTextObj::Draw()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    // Glyph error codes are summed, so any nonzero result means at least one glyph failed.
    ErrorCode sum = 0;
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            sum += m_chars[i]->Draw();
    return sum;
}

UINT CGTextObj::WriteVertices(tagVSprite* out)
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    UINT written = 0;
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            written += m_chars[i]->WriteVertices(out + written);
    return written;
}

UINT CGTextObj::GetFrameVertexCount()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    UINT count = 0;
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            count += m_chars[i]->GetFrameVertexCount();
    return count;
}

ErrorCode CGTextObj::SetDiffuseColor(D3DCOLOR colour)
{
    for (int i = 0; i < m_lpType->Count(); ++i)
    {
        // Replaces every character's own colour, including colours set by marks in the text.
        m_colours[i] = colour;
        if (m_chars[i])
            m_chars[i]->SetDiffuseColor(colour);
    }
    m_dwBaseColor = colour;
    Set(GOBJ_STATE_REWRITE);
    return 0;
}

D3DXVECTOR3 CGTextObj::Anchor(UINT flags, const D3DXVECTOR3* centre) const
{
    // Unlike CentreFromFlags, the midpoint uses integer division (left 10, right 25 gives 17), and
    // an axis with no flag gives 0 rather than keeping a previous centre.
    if (flags & 0x100)
        return centre ? *centre : D3DXVECTOR3(0.f, 0.f, 0.f);
    auto pick = [flags](UINT shift, LONG low, LONG high) {
        if (flags & (0x1u << shift))
            return static_cast<float>(low);
        if (flags & (0x2u << shift))
            return static_cast<float>((low + high) / 2);
        if (flags & (0x4u << shift))
            return static_cast<float>(high);
        return 0.f;
    };
    return D3DXVECTOR3(pick(0, m_rc.left, m_rc.right), pick(4, m_rc.top, m_rc.bottom), 0.f);
}

ErrorCode CGTextObj::SetScale(float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                              const D3DXQUATERNION* rotation)
{
    const D3DXVECTOR3 anchor = Anchor(flags, centre);
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            m_chars[i]->SetScale(sx, sy, 0x100, &anchor, rotation);
    return CGTexObj::SetScale(sx, sy, flags, centre, rotation);
}

ErrorCode CGTextObj::SetRotate(const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre)
{
    const D3DXVECTOR3 anchor = Anchor(flags, centre);
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            m_chars[i]->SetRotate(rotation, 0x100, &anchor);
    return CGTexObj::SetRotate(rotation, flags, centre);
}

D3DFORMAT CGTextObj::GetTextureFormat()
{
    // The first glyph's format stands for the whole text; unknown when there are no glyphs.
    for (int i = 0; i < m_lpType->Count(); ++i)
        if (m_chars[i])
            return m_chars[i]->GetTextureFormat();
    return D3DFMT_UNKNOWN;
}

// ---------------------------------------------------------------------------------------------------------
// Device loss

ErrorCode CGTextObj::InvalidateDevice()
{
    // Codes, colours and the typing state stay; the characters come back from the cache.
    ReleaseChars();
    CGTexObj::InvalidateDevice();
    return 0;
}

ErrorCode CGTextObj::ValidateDevice(IDirect3DDevice8* device)
{
    // The device comes first; the glyphs are then fetched again and laid out, and visibility is
    // set again from the typing state.
    CGTexObj::ValidateDevice(device);
    FetchChars();
    Layout();
    Show(Is(GOBJ_STATE_HIDDEN) ? FALSE : TRUE);
    return 0;
}
