/*
 * Turns window key and mouse messages into actions on the adventure screen, choosing each action
 * from m_nMode and the window flags. Page Up and Page Down act on key-down; auto-repeat messages
 * are dropped, and ArmRepeat is called while the backlog stays open. Other keys act on key-up.
 * Presses, decisions and focus moves go to the current button set m_pCurrentSet. A click or Return
 * that no button takes turns the talk page.
 */
#include "adventure/screen/EskDraw.h"

#include "frame/ButtonSet.h"

// The keyboard and the mouse of the adventure screen, for the talk page, the choices, the item window, the
// faces and the backlog.

namespace {

constexpr DWORD kFirstRepeatMs = 800;
// Bit 30 of a key's data: the key was already down; the backlog makes its own repeat.
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;

// Tests the high bit of GetAsyncKeyState, which reflects the key at the time of the call, not when
// the message was queued.
bool IsDown(int virtualKey)
{
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace

void Esk_Draw::OnKeyDown(int virtualKey, LPARAM lParam)
{
    // Any key-down in the selection mode moves sub-state 1 on to 2, before the key filter below,
    // so even ignored keys count.
    if (m_nMode == ESK_MODE_SELECTION && m_nSubState == 1)
        m_nSubState = 2;
    if (virtualKey != VK_PRIOR && virtualKey != VK_NEXT)
        return;
    if (lParam & kKeyWasDown)
        return;
    switch (m_nMode)
    {
    case ESK_MODE_TALK:
    case ESK_MODE_SELECTION:
    case ESK_MODE_FACES:
        // On a page only Page Up acts, by opening the backlog; Page Down does nothing and arms no
        // repeat.
        if (virtualKey == VK_PRIOR)
            OpenBacklog();
        break;
    case ESK_MODE_BACKLOG:
        if (virtualKey == VK_PRIOR)
            BacklogUp();
        else
            BacklogDown();
        break;
    default:
        return;
    }
    // Scrolling past the newest entry closes the backlog; a refused opening leaves nothing to repeat.
    if (m_nMode == ESK_MODE_BACKLOG)
        ArmRepeat(virtualKey, kFirstRepeatMs);
}

void Esk_Draw::OnKeyUp(int virtualKey, LPARAM)
{
    const int mode = m_nMode;
    const bool page = mode == ESK_MODE_TALK || mode == ESK_MODE_SELECTION || mode == ESK_MODE_FACES;
    CButtonSet* set = m_pCurrentSet;
    switch (virtualKey)
    {
    case VK_SPACE:
        if (page || mode == ESK_MODE_ITEM)
            ShowWindow(!m_bWindowShown);
        break;
    case VK_RETURN:
        if (mode == ESK_MODE_BACKLOG)
        {
            if (set)
                set->Decide();
        }
        else if (!m_bWindowShown)
            break;
        else if (mode == ESK_MODE_TALK)
        {
            // A negative Decide result means no button decided, so the text turns; system sound 0
            // plays only in sub-state 3.
            if (!set || set->Decide() < 0)
            {
                if (m_nSubState == 3)
                    PlaySystemSe(0);
                AdvanceText(nullptr);
            }
        }
        else if (mode == ESK_MODE_SELECTION || mode == ESK_MODE_FACES)
        {
            if (set)
                set->Decide();
        }
        else if (mode == ESK_MODE_ITEM)
            OnItemNotify(m_hItemWin);
        break;
    case VK_TAB:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    {
        // Focus keys need a button set and either a page showing both its window and its
        // interface, or the backlog.
        if (!set || !((page && m_bWindowShown && m_bUiShown) || mode == ESK_MODE_BACKLOG))
            break;
        const bool previous =
            virtualKey == VK_LEFT || virtualKey == VK_UP || (virtualKey == VK_TAB && IsDown(VK_SHIFT));
        if (previous)
            set->FocusPrev();
        else
            set->FocusNext();
        break;
    }
    case VK_PRIOR:
    case VK_NEXT:
        if (mode != ESK_MODE_BACKLOG)
            break;
        // Key-down already scrolled once. A pending repeat means the key was held, so the release
        // only stops it; with none pending, the release scrolls once.
        if (m_pRepeatEvent)
            StopRepeat();
        else if (virtualKey == VK_PRIOR)
            BacklogUp();
        else
            BacklogDown();
        break;
    // Toggles auto mode in every mode, the backlog included.
    case 'A':
        SetAutoMode(!IsAutoMode());
        break;
    case VK_ESCAPE:
        if (mode == ESK_MODE_BACKLOG)
            CloseBacklog();
        else if (!m_bWindowShown)
            ShowWindow(true);
        else
        {
            // The menu key ends auto mode on its way, so the page does not turn under the menu.
            if (IsAutoMode())
                SetAutoMode(false);
            // The menu is requested only from talk or selection while the set is BUTTONSET_ACTIVE;
            // otherwise Escape here only ends auto mode.
            if ((mode == ESK_MODE_TALK || mode == ESK_MODE_SELECTION) && set &&
                set->GetState() == BUTTONSET_ACTIVE)
                m_bMenuRequested = true;
        }
        break;
    default:
        break;
    }
}

void Esk_Draw::OnLButtonDown(UINT, POINT)
{
    const int mode = m_nMode;
    const bool page = mode == ESK_MODE_TALK || mode == ESK_MODE_SELECTION || mode == ESK_MODE_FACES;
    // On a page, presses reach the button set only while the window is shown; in the backlog they
    // always do.
    if (m_pCurrentSet && ((page && m_bWindowShown) || mode == ESK_MODE_BACKLOG))
        m_pCurrentSet->OnLButtonDown();
}

void Esk_Draw::OnLButtonUp(UINT, POINT pt)
{
    // Escape held: the release belongs to the menu's way out, not to the page.
    if (IsDown(VK_ESCAPE))
        return;
    CButtonSet* set = m_pCurrentSet;
    if (set && m_bWindowShown)
        m_ptClick = pt;
    switch (m_nMode)
    {
    case ESK_MODE_TALK:
    case ESK_MODE_FACES:
        if (!m_bWindowShown)
            break;
        // A non-negative result means a button took the release, so the page does not turn.
        if (set && set->OnLButtonUp() >= 0)
            break;
        PlaySystemSe(0);
        AdvanceText(nullptr);
        break;
    case ESK_MODE_SELECTION:
        if (m_bWindowShown && set)
            set->OnLButtonUp();
        break;
    case ESK_MODE_BACKLOG:
        if (set)
            set->OnLButtonUp();
        break;
    case ESK_MODE_ITEM:
        if (m_bWindowShown)
            OnItemNotify(m_hItemWin);
        break;
    default:
        break;
    }
}

void Esk_Draw::OnRButtonUp(UINT, POINT)
{
    switch (m_nMode)
    {
    case ESK_MODE_TALK:
    case ESK_MODE_SELECTION:
    case ESK_MODE_ITEM:
    case ESK_MODE_FACES:
        // Each right click takes one step: a hidden window comes back, then auto mode ends, then
        // the window hides.
        if (!m_bWindowShown)
            ShowWindow(true);
        else if (IsAutoMode())
            SetAutoMode(false);
        else
            ShowWindow(false);
        break;
    case ESK_MODE_BACKLOG:
        CloseBacklog();
        break;
    default:
        break;
    }
}

void Esk_Draw::OnMouseWheel(UINT, short delta, POINT)
{
    switch (m_nMode)
    {
    case ESK_MODE_TALK:
    case ESK_MODE_SELECTION:
    case ESK_MODE_FACES:
        // Only a positive delta opens the backlog; a zero delta does nothing in any mode.
        if (delta > 0)
            OpenBacklog();
        break;
    case ESK_MODE_BACKLOG:
        if (delta < 0)
            BacklogDown();
        else if (delta > 0)
            BacklogUp();
        break;
    default:
        break;
    }
}
