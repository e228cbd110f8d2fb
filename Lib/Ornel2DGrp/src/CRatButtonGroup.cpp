/*
 * Keeps a group of buttons keyed by id, each with up to four pictures (normal, focus, locked,
 * disabled) opened through the attached manager, and points a caller-owned slot at whichever
 * picture the button's state bits call for. Attach must come before AddButton, which opens the
 * pictures and writes the normal one into the slot. EnableButton, LockButton and ResetButtons pick
 * a picture from the state bits and pass it to ShowButtonPicture, which carries colour, transform
 * and position over to it. SetActive enters the group into the input lists and resets every
 * button. EnumButtonID walks ids with a position shared by all groups.
 */
#include "Orn2DGrp/CRatButtonGroup.h"

#include "GInternal.h"
#include "GLock.h"
#include "GRatInput.h"
#include "Orn2DGrp/CGMan.h"

#include "formats/GRatFormat.h"

#include <string>

namespace {

// The enumeration position shared by every group of the process: the id given last.
bool s_enumRunning = false;
LONG s_enumLast = 0;

CGTexObj* Obj(HGOBJ h)
{
    return CGTexObj::FromHandle(h);
}

void ShowPicture(HGOBJ h, BOOL show)
{
    if (CGTexObj* obj = Obj(h))
        obj->Show(show);
}

} // namespace

// Tells the input side a group exists; the destructor removes it again under the library lock.
CRatButtonGroup::CRatButtonGroup()
{
    g2d::ratin::GroupCreated();
}

CRatButtonGroup::~CRatButtonGroup()
{
    GLock lock;
    g2d::ratin::GroupDestroyed(this);
}

// Until this runs, AddButton fails with kErrNotReady.
void CRatButtonGroup::Attach(CGMan* man, HGOBJ owner)
{
    m_lpMan = man;
    m_hOwner = owner;
}

// Deactivates and drops this group's focus before emptying the map, so the input side keeps no
// focus on buttons that are gone; the pictures are not closed here.
void CRatButtonGroup::Clear()
{
    GLock lock;
    if (IsActive())
        SetActive(FALSE);
    if (g2d::ratin::FocusedGroup() == this)
        g2d::ratin::ClearFocus();
    m_buttons.clear();
}

tagRatButton* CRatButtonGroup::Find(LONG id)
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : &it->second;
}

// A null picture never matches, even though buttons without a state picture hold null handles.
bool CRatButtonGroup::IsButtonPicture(HGOBJ picture) const
{
    if (!picture)
        return false;
    for (const auto& entry : m_buttons)
    {
        const tagRatButton& b = entry.second;
        if (picture == b.hNormal || picture == b.hFocus || picture == b.hLocked || picture == b.hDisabled)
            return true;
    }
    return false;
}

// Only a missing normal picture fails, with the manager's last error; the focus, locked and
// disabled pictures are opened with FALSE and may be null, which the other methods treat as
// absent.
ErrorCode CRatButtonGroup::AddButton(LONG id, DWORD flags, const char* path, HGOBJ* slot)
{
    GLock lock;
    if (!m_lpMan)
        return g2d::kErrNotReady;
    const HGOBJ normal = m_lpMan->OpenGObj(path, TRUE);
    if (!normal)
        return m_lpMan->GetLastError();
    // The state pictures sit beside the normal one: the letter goes before the file name's extension.
    const HGOBJ focus = m_lpMan->OpenGObj(gfile::RatStatePicturePath(path, 'f').c_str(), FALSE);
    if (CGTexObj* obj = Obj(focus))
        obj->SetHitMode(TRUE, TRUE);
    const HGOBJ locked = m_lpMan->OpenGObj(gfile::RatStatePicturePath(path, 'l').c_str(), FALSE);
    const HGOBJ disabled = m_lpMan->OpenGObj(gfile::RatStatePicturePath(path, 'b').c_str(), FALSE);
    // Of the caller's flags only the 0x7000 bits are kept; every new button starts out normal and
    // enabled.
    const tagRatButton button = {
        id, (flags & 0x7000) | RATBTN_NORMAL | RATBTN_ENABLED, slot, normal, focus, locked, disabled};
    // A duplicate id closes all four pictures just opened and leaves the slot untouched, so the
    // first button with that id stays as it was.
    if (!m_buttons.emplace(id, button).second)
    {
        g2d::Log("%s: button id %ld is used twice; the second button is left out", path,
                 static_cast<long>(id));
        for (HGOBJ h : {normal, focus, locked, disabled})
            if (h)
                m_lpMan->CloseGObj(h);
        return g2d::kErrInvalid;
    }
    // Without a slot the button can never change picture, since ShowButtonPicture returns at once.
    if (slot)
        *slot = normal;
    return 0;
}

// Returns early for a null picture, a button without a slot, a picture already in the slot, or one
// that is not among this button's four.
void CRatButtonGroup::ShowButtonPicture(tagRatButton& button, HGOBJ picture)
{
    if (!picture || !button.lphSlot || picture == *button.lphSlot)
        return;
    if (picture != button.hNormal && picture != button.hFocus && picture != button.hLocked &&
        picture != button.hDisabled)
        return;
    CGTexObj* next = Obj(picture);
    if (!next)
        return;
    if (CGTexObj* now = Obj(*button.lphSlot))
    {
        next->SetDiffuseColor(now->GetDiffuseColor());
        next->CopyTransform(*now);
        // The state picture keeps its own offset to the picture it replaces.
        const LONG x = now->Rect().left + (next->GetLoadPoint().x - now->GetLoadPoint().x);
        const LONG y = now->Rect().top + (next->GetLoadPoint().y - now->GetLoadPoint().y);
        if (m_lpMan)
            m_lpMan->Move(picture, x, y, 0);
        next->Show(now->Is(GOBJ_STATE_HIDDEN) ? FALSE : TRUE);
        next->Set(GOBJ_STATE_REWRITE);
        // The replaced picture is no longer driven by the key frames: it must not stay behind on screen,
        // whether or not the buttons take input.
        now->Show(FALSE);
    }
    *button.lphSlot = picture;
    // An active group shows the new picture even when the old one was hidden.
    if (IsActive())
        next->Show(TRUE);
}

// Returns the disabled state's picture and updates the state bits on the way. Without a disabled
// picture, or when it is not clickable, focus and enabled are cleared and the locked picture wins
// over the other one. A clickable disabled picture keeps the button enabled and shows the focus
// picture while it is focused.
HGOBJ CRatButtonGroup::DisabledPicture(tagRatButton& b)
{
    if (!b.hDisabled)
    {
        b.dwState &= ~(RATBTN_FOCUSED | RATBTN_ENABLED);
        return (b.dwState & RATBTN_LOCKED) ? b.hLocked : b.hNormal;
    }
    const CGTexObj* disabled = Obj(b.hDisabled);
    if (disabled && disabled->Is(GOBJ_STATE_CLICKABLE))
    {
        b.dwState |= RATBTN_ENABLED;
        return (b.dwState & RATBTN_FOCUSED) ? b.hFocus : b.hDisabled;
    }
    b.dwState &= ~(RATBTN_FOCUSED | RATBTN_ENABLED);
    return (b.dwState & RATBTN_LOCKED) ? b.hLocked : b.hDisabled;
}

// Fails only for an unknown id. Enabling picks focus over locked over normal.
bool CRatButtonGroup::EnableButton(LONG id, BOOL enable)
{
    GLock lock;
    tagRatButton* b = Find(id);
    if (!b)
        return false;
    if (enable)
    {
        b->dwState &= ~RATBTN_DISABLED;
        HGOBJ picture;
        if (b->dwState & RATBTN_FOCUSED)
            picture = b->hFocus;
        else if (b->dwState & RATBTN_LOCKED)
            picture = b->hLocked;
        else
        {
            picture = b->hNormal;
            b->dwState |= RATBTN_NORMAL;
        }
        ShowButtonPicture(*b, picture);
        b->dwState |= RATBTN_ENABLED;
    }
    else
    {
        b->dwState |= RATBTN_DISABLED;
        b->dwState &= ~RATBTN_NORMAL;
        ShowButtonPicture(*b, DisabledPicture(*b));
    }
    // Focus that the input side still keeps on this button is dropped once the button has lost its
    // FOCUSED bit.
    if (g2d::ratin::FocusedGroup() == this && g2d::ratin::FocusedId() == id && !(b->dwState & RATBTN_FOCUSED))
        g2d::ratin::ClearFocus();
    return true;
}

// Locking fails on an unknown id, on a button already locked, or on one with no locked picture; a
// focused button still gets the LOCKED bit, yet the call returns false. Unlocking fails only on a
// button that was not locked.
bool CRatButtonGroup::LockButton(LONG id, BOOL lock)
{
    GLock guard;
    tagRatButton* b = Find(id);
    if (!b)
        return false;
    if (lock)
    {
        if ((b->dwState & RATBTN_LOCKED) || !b->hLocked)
            return false;
        b->dwState = (b->dwState | RATBTN_LOCKED) & ~RATBTN_NORMAL;
        // A focused button shows its locked picture once the focus leaves it.
        if (b->dwState & RATBTN_FOCUSED)
            return false;
        ShowButtonPicture(*b, b->hLocked);
        return true;
    }
    if (!(b->dwState & RATBTN_LOCKED))
        return false;
    b->dwState &= ~RATBTN_LOCKED;
    if (b->dwState & RATBTN_DISABLED)
        ShowButtonPicture(*b, DisabledPicture(*b));
    else if (!(b->dwState & RATBTN_FOCUSED))
    {
        ShowButtonPicture(*b, b->hNormal);
        b->dwState |= RATBTN_NORMAL;
    }
    return true;
}

// Returns ids in ascending order, one per call, then -1, which also restarts the walk. The
// position is shared: with ids 1 and 3 here and another group's last id 2, this call returns 3.
LONG CRatButtonGroup::EnumButtonID()
{
    GLock lock;
    if (m_buttons.empty())
        return -1;
    const auto it = s_enumRunning ? m_buttons.upper_bound(s_enumLast) : m_buttons.begin();
    if (it == m_buttons.end())
    {
        s_enumRunning = false;
        return -1;
    }
    s_enumRunning = true;
    s_enumLast = it->first;
    return it->first;
}

// Takes no lock and touches only the picture in each slot.
void CRatButtonGroup::ShowAll(BOOL show)
{
    if (!IsActive())
        return;
    for (auto& entry : m_buttons)
        if (entry.second.lphSlot)
            ShowPicture(*entry.second.lphSlot, show);
}

// An active group first hides all four pictures of a button, so that no state picture stays on
// screen, and shows only the chosen one.
void CRatButtonGroup::ResetButtons()
{
    GLock lock;
    const bool active = IsActive();
    for (auto& entry : m_buttons)
    {
        tagRatButton& b = entry.second;
        if (active)
            for (HGOBJ h : {b.hNormal, b.hFocus, b.hLocked, b.hDisabled})
                ShowPicture(h, FALSE);
        // Focus is dropped together with enabled; the locked and normal branches set enabled
        // again.
        if (b.dwState & RATBTN_FOCUSED)
            b.dwState &= ~(RATBTN_FOCUSED | RATBTN_ENABLED);
        HGOBJ picture;
        if (b.dwState & RATBTN_DISABLED)
            picture = DisabledPicture(b);
        else if (b.dwState & RATBTN_LOCKED)
        {
            b.dwState |= RATBTN_ENABLED;
            picture = b.hLocked;
        }
        else
        {
            picture = b.hNormal;
            b.dwState |= RATBTN_NORMAL | RATBTN_ENABLED;
        }
        ShowButtonPicture(b, picture);
        if (active && b.lphSlot)
            ShowPicture(*b.lphSlot, TRUE);
    }
}

// An empty group can be neither activated nor deactivated.
void CRatButtonGroup::SetActive(BOOL active)
{
    GLock lock;
    if (m_buttons.empty())
        return;
    if (active)
    {
        // Entering the lists twice would put the buttons twice in the keyboard's order.
        if (IsActive())
            return;
        m_dwState |= STATE_ACTIVE;
        g2d::ratin::Activate(this);
        ResetButtons();
        return;
    }
    // Also runs for a group that is not active.
    g2d::ratin::Unfocus(this);
    g2d::ratin::Deactivate(this);
    m_dwState &= ~STATE_ACTIVE;
}

// Restores every picture of every button, not only those that are in a slot.
void CRatButtonGroup::RestoreAll()
{
    GLock lock;
    for (auto& entry : m_buttons)
    {
        const tagRatButton& b = entry.second;
        for (HGOBJ h : {b.hNormal, b.hFocus, b.hLocked, b.hDisabled})
            if (CGTexObj* obj = Obj(h))
                obj->Restore();
    }
}
