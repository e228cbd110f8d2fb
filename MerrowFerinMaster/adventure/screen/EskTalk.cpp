/*
 * Runs the talk and telop pages: typing, waiting for a click, auto advance, and the window's
 * button sets. StartPage finds the first and last visible lines, clears the text objects and makes
 * the page's set current. UpdateTalk then moves through sub-states: 1 picks the next line, 2 types
 * it until AdvanceText gets the typed notice for that line, 3 waits for a click, the control key
 * or the auto timer, and 4 resumes the script. AdvanceText with no object is the shared skip:
 * during typing it writes the rest of the page at once, and at the wait it sends the page to the
 * backlog. The talk and telop sets share one layout of four window buttons, and MakeCurrentSet
 * keeps a single set active.
 */
#include "adventure/screen/EskDraw.h"

#include "AdvTexts.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/ButtonSet.h"

#include <cstring>
#include <new>
#include <string>

// The talk and telop pages, typing, click-wait and auto mode, and the window's button sets.

namespace {

constexpr int kWindowButtons = 4;
constexpr int kButtonClickMark = 0;
constexpr int kButtonAuto = 1;
constexpr int kButtonBacklog = 2;
constexpr int kButtonHide = 3;
constexpr int kTalkEntries = 0;
constexpr int kTelopEntries = 10;
// The telop click mark sits at x 314, under the line after the last one: y = 100 + 24 × line.
constexpr LONG kTelopMarkX = 314;
constexpr LONG kTelopY = 100;
constexpr LONG kLinePitch = 24;

// The time for 32 characters, as the text objects take it.
DWORD TypingTime(int32_t setting)
{
    // Settings other than 1 and 2 give 0. StartPage then skips typing and writes the page at once.
    switch (setting)
    {
    case 1:
        return 1500;
    case 2:
        return 4000;
    default:
        return 0;
    }
}

// Settings other than 1 and 2 wait 300 ms.
DWORD AutoTime(int32_t setting)
{
    switch (setting)
    {
    case 1:
        return 1500;
    case 2:
        return 2500;
    default:
        return 300;
    }
}

// The fields come from the interpreter sized as they are; a line filled to the end has no NUL of its own.
std::string Bounded(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// The blank marker counts as empty, though StartPage still uses it to show an empty window.
bool IsVisible(const std::string& text)
{
    return !text.empty() && text != kEskBlank;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Button sets

LONG Esk_Draw::LoadButtonSets()
{
    // Rebuilds both page sets and then the backlog set. Every failure is logged, and the last one
    // is returned.
    LONG last = 0;
    for (int kind = 0; kind < 2; ++kind)
    {
        CButtonSet*& set = kind == 0 ? m_pTalkSet : m_pTelopSet;
        // The current pointer is dropped before the set it points to is deleted.
        if (set && set == m_pCurrentSet)
            m_pCurrentSet = nullptr;
        delete set;
        set = nullptr;

        const int first = kind == 0 ? kTalkEntries : kTelopEntries;
        HGOBJ normal[kWindowButtons] = {}, focus[kWindowButtons] = {}, disable[kWindowButtons] = {},
              on[kWindowButtons] = {};
        for (int b = 0; b < kWindowButtons; ++b)
        {
            normal[b] = OpenWindowButton(first + b);
            focus[b] = OpenWindowButton(first + 4 + b);
        }
        on[kButtonAuto] = OpenWindowButton(first + 8);
        disable[kButtonHide] = OpenWindowButton(first + 9);
        // The click mark starts hidden. PlaceClickMark shows it at each page's wait.
        const DWORD flags[kWindowButtons] = {BUTTONSET_HIDDEN, 0, 0, 0};

        set = new (std::nothrow) CButtonSet(m_pScreen);
        LONG result = set ? 0 : ESKDRAW_ERR_MANAGER;
        if (set)
        {
            const tagButtonSetDesc desc{m_pGMan, kWindowButtons, normal, focus,  disable,
                                        on,      flags,          0,      nullptr};
            result = set->Load(&desc);
        }
        if (result)
        {
            LoggingF("Esk_Draw - the %s button set cannot be loaded (0x%08x)\r\n",
                     kind == 0 ? "talk" : "telop", static_cast<unsigned>(result));
            last = result;
        }
        // A set that did not load has not taken its pictures.
        if (!set || set->GetState() == BUTTONSET_EMPTY)
        {
            for (HGOBJ* list : {normal, focus, disable, on})
                for (int b = 0; b < kWindowButtons; ++b)
                    CloseObject(list[b]);
        }
    }
    if (LONG result = LoadBacklogSet())
        last = result;
    return last;
}

// Only a different set is deactivated, but Start runs even when the same set is passed again.
void Esk_Draw::MakeCurrentSet(CButtonSet* set)
{
    if (m_pCurrentSet && m_pCurrentSet != set)
        m_pCurrentSet->Deactivate();
    m_pCurrentSet = set;
    if (set)
        set->Start();
}

// Talk kind 1 picks the talk set, any other kind the telop set.
CButtonSet* Esk_Draw::PageSet() const
{
    return m_nTalkKind == 1 ? m_pTalkSet : m_pTelopSet;
}

// The base is 0 for a page set and m_nChoices for the selection set, whose window buttons follow
// the choices.
void Esk_Draw::RefreshWindowButtons(CButtonSet* set, int base)
{
    if (!set)
        return;
    set->SetFlags(base + kButtonClickMark, BUTTONSET_HIDDEN);
    set->SetFlags(base + kButtonAuto, IsAutoMode() ? DWORD{BUTTONSET_ON_UNFOCUSED} : DWORD{0});
    set->SetFlags(base + kButtonBacklog, 0);
    set->SetFlags(base + kButtonHide, IsRatPlaying(ESK_RAT_ANY) ? DWORD{BUTTONSET_DISABLED} : DWORD{0});
}

// ---------------------------------------------------------------------------------------------------------
// The page

LONG Esk_Draw::StartPage()
{
    const bool talk = m_draw.nWindowKind == 1;
    const int lines = talk ? ESK_TALK_LINES : ESK_PAGE_LINES;
    HGOBJ* objects = talk ? m_hTalkLine : m_hTelopLine;
    m_dwTypeMs = TypingTime(State().settings[SETTING_TEXT_WAIT]);

    m_nFirstLine = m_nLastLine = -1;
    for (int i = 0; i < lines; ++i)
    {
        if (!IsVisible(Bounded(m_draw.line[i].text, sizeof m_draw.line[i].text)))
            continue;
        if (m_nFirstLine < 0)
            m_nFirstLine = i;
        m_nLastLine = i;
    }
    // A page of nothing but "　" shows the empty window; a page of nothing shows none.
    m_bWindowContent =
        m_nFirstLine >= 0 || Bounded(m_draw.line[0].text, sizeof m_draw.line[0].text) == kEskBlank;
    if (m_pGMan)
    {
        if (talk)
        {
            if (m_hFont[0])
                m_pGMan->SetFont(m_hFont[0]);
            // The speaker's name appears at once; only the lines are typed.
            m_pGMan->ResetText(m_hSpeaker, Bounded(m_draw.szSpeaker, sizeof m_draw.szSpeaker).c_str(), 0);
        }
        for (int i = 0; i < lines; ++i)
            m_pGMan->ResetText(objects[i], "", 0);
    }

    m_nTalkKind = m_draw.nWindowKind;
    CButtonSet* set = PageSet();
    if (set)
    {
        RefreshWindowButtons(set, 0);
        // An empty window hides auto, backlog and hide as well as the click mark.
        if (!m_bWindowContent)
            for (int b = kButtonAuto; b <= kButtonHide; ++b)
                set->SetFlags(b, BUTTONSET_HIDDEN);
        if (set != m_pCurrentSet)
            MakeCurrentSet(set);
        else
            set->Start();
    }

    m_nTypingLine = m_nFirstLine >= 0 ? m_nFirstLine : 0;
    m_nSubState = 1;
    SetMode(ESK_MODE_TALK);
    // With no typing time, the whole page is written at once and the page waits at sub-state 3.
    if (m_dwTypeMs == 0)
    {
        m_nSubState = 2;
        AdvanceText(nullptr);
    }
    ShowAll(true);
    return 0;
}

LONG Esk_Draw::UpdateTalk()
{
    switch (m_nSubState)
    {
    case 1:
    {
        // Every line is typed: the click mark and buttons appear and the page waits.
        if (m_nTypingLine > m_nLastLine)
        {
            PlaceClickMark();
            ShowButtons(true);
            m_nSubState = 3;
            break;
        }
        if (m_pGMan)
        {
            if (HFONT font = PageFont())
                m_pGMan->SetFont(font);
        }
        m_nSubState = 2;
        const HGOBJ line = m_nTalkKind == 1 ? GetTalkLine(m_nTypingLine) : GetTelopLine(m_nTypingLine);
        const std::string text =
            Bounded(m_draw.line[m_nTypingLine].text, sizeof m_draw.line[m_nTypingLine].text);
        // Without a text object no typed notice would come: the line counts as typed.
        if (IsVisible(text) && line && m_pGMan && m_dwTypeMs != 0 &&
            m_pGMan->ResetText(line, text.c_str(), m_dwTypeMs) == 0)
            break;
        if (line && m_pGMan)
            m_pGMan->ResetText(line, text.c_str(), 0);
        m_nSubState = 1;
        ++m_nTypingLine;
        break;
    }
    case 4:
        ResumeScript();
        break;
    case 2:
    case 3:
    {
        // No input while another window is active or the text window is hidden.
        if (GetActiveWindow() != m_pScreen->GetHWND() || !m_bWindowShown)
            break;
        CButtonSet* set = m_pCurrentSet;
        // The menu opens only at the wait, never mid-typing.
        if (m_nSubState == 3 && m_bMenuRequested)
        {
            m_ptClick = POINT{-1, -1};
            OpenMenu();
            if (set)
            {
                set->Activate(FALSE);
                ShowButtons(true);
            }
            break;
        }
        // Holding control skips typing and the wait each update, and stops the auto timer.
        if (IsControlDown())
        {
            StopAutoTimer();
            AdvanceText(nullptr);
        }
        // The auto timer starts only at the wait, only when none is running, and only after any
        // voice has ended.
        if (m_nSubState == 3 && IsAutoMode() && !m_pAutoEvent && m_pTimer &&
            !(m_pScript && m_pScript->IsVoicePlaying()))
        {
            m_pAutoEvent = m_pTimer->SetTimerEvent(AutoTime(State().settings[SETTING_AUTO_SPEED]), FALSE);
            m_hAutoEvent = m_pAutoEvent ? m_pTimer->GetEventHandle(m_pAutoEvent) : nullptr;
            // A timer event without a handle is dropped, to be tried again on the next update.
            if (!m_hAutoEvent)
                StopAutoTimer();
        }
        if (!set)
            break;
        const bool pending = set->GetState() == BUTTONSET_SHOW_PENDING;
        set->Update();
        // The set shows itself when it starts; the window may be empty or the interface cut.
        if (pending)
            ShowButtons(true);
        ApplyRecordedClick();
        switch (set->GetDecided())
        {
        case kButtonClickMark:
            AdvanceText(nullptr);
            if (m_pCurrentSet == set)
            {
                set->Activate(FALSE);
                ShowButtons(true);
            }
            break;
        case kButtonAuto:
            SetAutoMode(!IsAutoMode());
            break;
        case kButtonBacklog:
            OpenBacklog();
            break;
        case kButtonHide:
            ShowWindow(!m_bWindowShown);
            break;
        default:
            break;
        }
        // A decision is acted on once.
        if (set->GetState() == BUTTONSET_REPORTED)
            set->SetState(BUTTONSET_ACTIVE);
        break;
    }
    default:
        break;
    }
    return 0;
}

void Esk_Draw::AdvanceText(HGOBJ typed)
{
    // Only the talk page types and waits; a click in another mode finds nothing to complete.
    if (m_nMode != ESK_MODE_TALK)
        return;
    // During typing, a typed notice moves on only when it comes from the current line. Notices
    // from other objects are ignored.
    if (m_nSubState == 2)
    {
        if (typed)
        {
            const HGOBJ line = m_nTalkKind == 1 ? GetTalkLine(m_nTypingLine) : GetTelopLine(m_nTypingLine);
            if (typed == line)
            {
                m_nSubState = 1;
                ++m_nTypingLine;
            }
            return;
        }
        StopAutoTimer();
        if (m_pGMan)
        {
            if (m_nTalkKind == 1)
            {
                if (m_hFont[0])
                    m_pGMan->SetFont(m_hFont[0]);
                m_pGMan->ResetText(m_hSpeaker, Bounded(m_draw.szSpeaker, sizeof m_draw.szSpeaker).c_str(), 0);
            }
            if (HFONT font = PageFont())
                m_pGMan->SetFont(font);
            // Writes from the line being typed through the last visible line with no typing time,
            // bounded by ESK_PAGE_LINES.
            for (int i = m_nTypingLine < 0 ? 0 : m_nTypingLine; i <= m_nLastLine && i < ESK_PAGE_LINES; ++i)
            {
                const HGOBJ line = m_nTalkKind == 1 ? GetTalkLine(i) : GetTelopLine(i);
                m_pGMan->ResetText(line, Bounded(m_draw.line[i].text, sizeof m_draw.line[i].text).c_str(), 0);
            }
        }
        // Past the last line, which also places the telop click mark under it.
        m_nTypingLine = m_nLastLine + 1;
        PlaceClickMark();
        ShowButtons(true);
        m_nSubState = 3;
        return;
    }
    // A typed notice at the wait is ignored. Only a click, control or the auto tick leaves the
    // page.
    if (m_nSubState == 3 && !typed)
    {
        StopAutoTimer();
        m_nSubState = 4;
        // Every page leaves at least its empty separating entry.
        AddPageToBacklog();
    }
}

// The click mark is silent on a page with content and hidden on an empty one.
void Esk_Draw::PlaceClickMark()
{
    CButtonSet* set = PageSet();
    if (!set)
        return;
    set->SetFlags(kButtonClickMark, m_bWindowContent ? DWORD{BUTTONSET_SILENT} : DWORD{BUTTONSET_HIDDEN});
    if (m_nTalkKind == 0)
    {
        const LONG y = kTelopY + kLinePitch * m_nTypingLine;
        set->MoveImage(kButtonClickMark, BUTTONSET_IMAGE_NORMAL, kTelopMarkX, y);
        set->MoveImage(kButtonClickMark, BUTTONSET_IMAGE_FOCUS, kTelopMarkX, y);
    }
}

// The speaker takes kEskSpeakerBlank rather than an empty string.
void Esk_Draw::ClearWindow(bool content)
{
    m_bWindowContent = content;
    if (m_pGMan)
    {
        if (m_draw.nWindowKind == 1)
        {
            m_pGMan->ResetText(m_hSpeaker, kEskSpeakerBlank, 0);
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
        m_pCurrentSet->SetFlags(kButtonClickMark, BUTTONSET_HIDDEN);
    // The page set that PageSet returns follows the cleared window's kind.
    m_nTalkKind = m_draw.nWindowKind;
    ShowAll(true);
}

// Returns the resulting state, which is unchanged when the change was refused.
bool Esk_Draw::ShowWindow(bool shown)
{
    // A cut interface or a playing animation keeps the window as it is.
    if (!m_bUiShown || IsRatPlaying(ESK_RAT_ANY))
        return m_bWindowShown;
    m_bWindowShown = shown;
    if (m_pCurrentSet)
        m_pCurrentSet->Activate(shown ? TRUE : FALSE);
    if (m_nMode == ESK_MODE_ITEM && m_pGMan)
    {
        m_pGMan->Show(m_hItemWin, shown);
        m_pGMan->Show(m_hItem, shown);
    }
    ShowAll(true);
    if (m_nMode == ESK_MODE_TALK)
    {
        // Hiding or showing mid-typing finishes the page, and any auto wait is stopped.
        if (m_nSubState == 2)
            AdvanceText(nullptr);
        StopAutoTimer();
    }
    return m_bWindowShown;
}

void Esk_Draw::ShowButtons(bool show)
{
    if (!m_pCurrentSet)
        return;
    // A selection or the backlog shows its buttons without any page content.
    const bool modeWithoutContent = m_nMode == ESK_MODE_SELECTION || m_nMode == ESK_MODE_BACKLOG;
    const bool on = show && m_bUiShown && m_bWindowShown && (modeWithoutContent || m_bWindowContent);
    m_pCurrentSet->Show(on ? TRUE : FALSE);
}

void Esk_Draw::RefreshHideButton()
{
    CButtonSet* set = m_pCurrentSet;
    // Only the page sets are touched. The selection keeps the hide flag it was built with.
    if (set && (set == m_pTalkSet || set == m_pTelopSet))
        set->SetFlags(kButtonHide, IsRatPlaying(ESK_RAT_ANY) ? DWORD{BUTTONSET_DISABLED} : DWORD{0});
}

// ---------------------------------------------------------------------------------------------------------
// Auto mode and sounds

void Esk_Draw::SetAutoMode(bool on)
{
    // Refused while the window is hidden, and when nothing would change.
    if (IsAutoMode() == on || !m_bWindowShown)
        return;
    // The timer starts with the next wait of a page; outside a page or a choice nothing waits for it.
    if (!on || (m_nMode != ESK_MODE_TALK && m_nMode != ESK_MODE_SELECTION))
        StopAutoTimer();
    const DWORD flags = on ? DWORD{BUTTONSET_ON_UNFOCUSED} : DWORD{0};
    // Both page sets keep the state, so that whichever comes back shows it.
    for (CButtonSet* set : {m_pTalkSet, m_pTelopSet})
        if (set)
            set->SetFlags(kButtonAuto, flags);
    // The selection's auto button sits after its choices.
    if (m_pSelectSet && m_pCurrentSet == m_pSelectSet)
        m_pSelectSet->SetFlags(m_nChoices + kButtonAuto, flags);
    // Kept in State, which IsAutoMode and the next screen read.
    State().nAutoMode = on ? 1 : 0;
    ShowButtons(true);
}

void Esk_Draw::AutoAdvanceTick()
{
    if (m_nMode != ESK_MODE_TALK || m_nSubState != 3 || !m_bWindowShown || !m_pAutoEvent ||
        GetActiveWindow() != m_pScreen->GetHWND())
        return;
    // The timer fires once: after advancing, the event is deleted, and UpdateTalk sets a new one
    // at the next wait.
    if (TimerFired(m_hAutoEvent))
    {
        AdvanceText(nullptr);
        StopAutoTimer();
    }
}

void Esk_Draw::StopAutoTimer()
{
    DeleteTimerEvent(m_pAutoEvent, m_hAutoEvent);
}

// 0 plays the page sound, any other value the select sound. A playing sound is stopped first so it
// restarts from the beginning.
void Esk_Draw::PlaySystemSe(int which)
{
    const HDSWAVE wave = which == 0 ? m_hPageSound : m_hSelectSound;
    if (!wave || !m_pDS)
        return;
    if (m_pDS->IsPlaying(wave))
        m_pDS->StopWave(wave);
    const SettingsRecord& settings = State().settings;
    if (settings[SETTING_SE_OFF] != 0)
        return;
    // Also before the first visit to the menu, which sets it otherwise.
    m_pDS->SetVolume(wave, settings[SETTING_SE_VOLUME], 0, 0);
    m_pDS->PlayWave(wave, 0, 3000);
}

// Returns -1 without a recorded click or without a current set, and otherwise the set's decision.
// The click is consumed either way.
int Esk_Draw::ApplyRecordedClick()
{
    const POINT pt = m_ptClick;
    m_ptClick = POINT{-1, -1};
    CButtonSet* set = m_pCurrentSet;
    if ((pt.x < 0 && pt.y < 0) || !set)
        return -1;
    // A hit on a set that is not already pressed is replayed as a full press and release, so the
    // set decides on this update.
    if (set->GetState() != BUTTONSET_PRESSED && set->HitTest(&pt) >= 0)
    {
        set->OnLButtonDown();
        set->OnLButtonUp();
        set->Update();
    }
    return set->GetDecided();
}

// Any nonzero font index picks the second font.
HFONT Esk_Draw::PageFont() const
{
    return m_hFont[m_nFontIndex != 0 ? 1 : 0];
}
