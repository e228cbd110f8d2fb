// The manager's font calls and its text objects.
#include "Orn2DGrp/CGMan.h"

#include "GInternal.h"
#include "GLock.h"
#include "Orn2DGrp/CGFontMan.h"
#include "Orn2DGrp/CGTextObj.h"

#include <new>

namespace {

constexpr ErrorCode kErrAllocText = 0x310D0401;

} // namespace

void CGMan::SetFontSmooth(BOOL smooth)
{
    GLock lock;
    // Without a font manager the setting is dropped silently.
    if (CGFontMan* fonts = CGFontMan::Get())
        fonts->SetFontSmooth(smooth);
}

BOOL CGMan::IsFontSmooth()
{
    GLock lock;
    CGFontMan* fonts = CGFontMan::Get();
    // With no font manager, smoothing reports TRUE.
    return fonts ? fonts->IsFontSmooth() : TRUE;
}

BOOL CGMan::SetFontTable(const char* file)
{
    GLock lock;
    CGFontMan* fonts = CGFontMan::Get();
    // Loads the table onto this manager's device; gives FALSE when there is no font manager or its
    // Init fails.
    return fonts && fonts->Init(m_lpDevice, file) ? TRUE : FALSE;
}

BOOL CGMan::SetFontDefaultColor(UINT index)
{
    GLock lock;
    CGFontMan* fonts = CGFontMan::Get();
    return fonts ? fonts->SetDefaultColor(static_cast<int>(index)) : FALSE;
}

HFONT CGMan::SetFont(HFONT font)
{
    GLock lock;
    CGFontMan* fonts = CGFontMan::Get();
    // Before the manager is initialised, no font is selected and null comes back.
    if (!Is(STATE_INIT) || !fonts)
        return nullptr;
    return fonts->SetFont(font);
}

BOOL CGMan::GetTextMetricsA(TEXTMETRICA* tm)
{
    GLock lock;
    CGFontMan* fonts = CGFontMan::Get();
    // Metrics are read from the font manager's DC with the GDI call; a missing manager, DC or
    // output pointer gives FALSE.
    if (!fonts || !fonts->GetDC() || !tm)
        return FALSE;
    return ::GetTextMetricsA(fonts->GetDC(), tm);
}

HGOBJ CGMan::CreateTextObj(const char* text, int x, int y, DWORD typeMs)
{
    GLock lock;
    // The last error is cleared first, so a caller that gets null can read the reason from it.
    ResetLastError();
    if (!Is(STATE_INIT))
    {
        SetLastError(g2d::kErrNotReady);
        return nullptr;
    }
    if (!m_lpDevice)
        return nullptr;
    auto* obj = new (std::nothrow) CGTextObj(m_lpDevice);
    if (!obj)
    {
        SetLastError(kErrAllocText);
        return nullptr;
    }
    // Mode 0 makes x and y the new top-left rather than an offset.
    obj->Move(x, y, 0);
    // A text that cannot be set stays empty.
    obj->SetText(text, typeMs);
    return SetGObjToList(obj);
}

ErrorCode CGMan::ResetText(HGOBJ handle, const char* text, DWORD typeMs)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj || obj->GetType() != GOBJ_TYPE_TEXT)
        return 0;
    auto* textObj = static_cast<CGTextObj*>(obj);
    // A new text has a new rectangle, which is part of the list order: a text of this manager is re-sorted.
    const auto it = m_lpList->find(obj);
    if (it == m_lpList->end())
        return textObj->SetText(text, typeMs);
    // The object is taken out of the list before SetText and put back after, so the list never
    // holds it under a rectangle that no longer matches. A handle that is not a text returns 0 and
    // changes nothing.
    TakenNode taken = TakeFromList(it);
    const ErrorCode result = textObj->SetText(text, typeMs);
    PutInList(std::move(taken));
    return result;
}
