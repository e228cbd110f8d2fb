#include "adventure/screen/EskDraw.h"

#include "CGMan.h"
#include "CLog.h"
#include "CMMTimer.h"
#include "frame/ButtonSet.h"

// The talk and telop pages, typing, click-wait and auto mode, and the input of the screen.

void Esk_Draw::ClearWindow(bool content)
{
    m_bWindowContent = content;
    if (m_pGMan)
    {
        if (m_draw.nWindowKind == 1)
        {
            m_pGMan->ResetText(m_hSpeaker, "\\c(0)\x81\x40", 0);
            for (HGOBJ h : m_hTalkLine)
                m_pGMan->ResetText(h, "", 0);
        }
        else
        {
            for (HGOBJ h : m_hTelopLine)
                m_pGMan->ResetText(h, "", 0);
        }
    }
    if (m_pCurrentSet)
        m_pCurrentSet->SetFlags(0, BUTTONSET_HIDDEN);
    m_nTalkKind = m_draw.nWindowKind;
    ShowAll(true);
}

void Esk_Draw::ShowButtons(bool show)
{
    if (!m_pCurrentSet)
        return;
    const bool modeWithoutContent = m_nMode == ESK_MODE_SELECTION || m_nMode == ESK_MODE_BACKLOG;
    const bool on = show && m_bUiShown && m_bWindowShown && (modeWithoutContent || m_bWindowContent);
    m_pCurrentSet->Show(on ? TRUE : FALSE);
}

void Esk_Draw::RefreshHideButton()
{
    CButtonSet* set = m_pCurrentSet;
    if (set && (set == m_pTalkSet || set == m_pTelopSet))
        set->SetFlags(3, IsRatPlaying(ESK_RAT_ANY) ? DWORD{BUTTONSET_DISABLED} : DWORD{0});
}

LONG Esk_Draw::LoadButtonSets()
{
    return 0;
}

void Esk_Draw::MakeCurrentSet(CButtonSet* set)
{
    m_pCurrentSet = set;
}

CButtonSet* Esk_Draw::PageSet() const
{
    return m_nTalkKind == 1 ? m_pTalkSet : m_pTelopSet;
}

void Esk_Draw::RefreshWindowButtons(CButtonSet*, int) {}

LONG Esk_Draw::StartPage()
{
    return 0;
}

LONG Esk_Draw::UpdateTalk()
{
    return 0;
}

void Esk_Draw::AdvanceText(HGOBJ) {}
void Esk_Draw::PlaceClickMark() {}

bool Esk_Draw::ShowWindow(bool shown)
{
    return shown;
}

void Esk_Draw::SetAutoMode(bool) {}
void Esk_Draw::AutoAdvanceTick() {}
void Esk_Draw::StopAutoTimer() {}
void Esk_Draw::PlaySystemSe(int) {}

int Esk_Draw::ApplyRecordedClick()
{
    return -1;
}

HFONT Esk_Draw::PageFont() const
{
    return m_hFont[m_nFontIndex != 0 ? 1 : 0];
}

void Esk_Draw::OnKeyDown(int, LPARAM) {}
void Esk_Draw::OnKeyUp(int, LPARAM) {}
void Esk_Draw::OnLButtonDown(UINT, POINT) {}
void Esk_Draw::OnLButtonUp(UINT, POINT) {}
void Esk_Draw::OnRButtonUp(UINT, POINT) {}
void Esk_Draw::OnMouseWheel(UINT, short, POINT) {}
