#include "adventure/screen/EskDraw.h"

#include "AdvTexts.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/ButtonSet.h"

#include <cstdio>
#include <cstring>
#include <new>

// The 100-entry backlog and its window.

namespace {

constexpr int kEntries = 100;
constexpr int kShown = ESK_PAGE_LINES;
constexpr size_t kEntryText = sizeof(AdvBacklogLine::szText);

enum BacklogButton : int
{
    kClose = 0,
    kOlder = 1,
    kNewer = 2,
    kButtons = 3,
};

// ADV entries of the set's pictures: normal, focused and disabled per button (-1 none).
constexpr int kNormal[kButtons] = {20, 21, 22};
constexpr int kFocused[kButtons] = {23, 24, 25};
constexpr int kDisabled[kButtons] = {-1, 26, 27};

constexpr DWORD kRepeatMs = 20;

bool Visible(const char* text)
{
    return text[0] != '\0' && std::strcmp(text, kEskBlank) != 0;
}

// An index that came in with the screen image is used only inside the table.
int32_t Entry(int32_t index)
{
    return index >= 0 && index < kEntries ? index : 0;
}

// The length of at most limit bytes of text that ends on a character, not between the bytes of one.
size_t CutAtCharacter(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
    {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[n])) && text[n + 1] != '\0' ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    return n;
}

} // namespace

LONG Esk_Draw::LoadBacklogSet()
{
    // The set owns the pictures it was loaded with; a set from an earlier set-up goes first.
    delete m_pBacklogSet;
    if (m_pCurrentSet == m_pBacklogSet)
        m_pCurrentSet = nullptr;
    m_pBacklogSet = nullptr;
    if (!m_pGMan)
        return 0;

    auto open = [&](int entry) -> HGOBJ { return entry < 0 ? nullptr : OpenWindowButton(entry); };

    HGOBJ normal[kButtons] = {}, focused[kButtons] = {}, disabled[kButtons] = {};
    for (int i = 0; i < kButtons; ++i)
    {
        normal[i] = open(kNormal[i]);
        focused[i] = open(kFocused[i]);
        disabled[i] = open(kDisabled[i]);
    }
    const DWORD flags[kButtons] = {};
    HGOBJ bases[1 + kShown] = {m_hBacklogWin};
    for (int i = 0; i < kShown; ++i)
        bases[1 + i] = m_hBacklogLine[i];

    tagButtonSetDesc desc{};
    desc.pGMan = m_pGMan;
    desc.nButtons = kButtons;
    desc.phNormal = normal;
    desc.phFocus = focused;
    desc.phDisable = disabled;
    desc.pdwFlags = flags;
    desc.nBases = 1 + kShown;
    desc.phBase = bases;
    m_pBacklogSet = new (std::nothrow) CButtonSet(m_pScreen);
    LONG result = m_pBacklogSet ? m_pBacklogSet->Load(&desc) : ESKDRAW_ERR_MANAGER;
    if (result)
    {
        LoggingF("Esk_Draw - the backlog buttons cannot be loaded (0x%08x)\r\n",
                 static_cast<unsigned>(result));
        // Whatever the set did not take is closed here; the window and its lines stay the screen's.
        if (!m_pBacklogSet || m_pBacklogSet->GetState() == BUTTONSET_EMPTY)
        {
            for (int i = 0; i < kButtons; ++i)
                for (HGOBJ h : {normal[i], focused[i], disabled[i]})
                    if (h)
                        m_pGMan->CloseGObj(h);
            delete m_pBacklogSet;
            m_pBacklogSet = nullptr;
        }
    }
    return result;
}

void Esk_Draw::AddBacklogEntry(const char* text, bool large)
{
    const int32_t index = Entry(m_image.nWrite);
    AdvBacklogLine& line = m_image.line[index];
    line.nReserved = 0;
    std::memset(line.szText, 0, kEntryText);
    if (text)
        std::memcpy(line.szText, text, CutAtCharacter(text, kEntryText - 1));
    const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
    if (large)
        m_image.abLargeFont[index / 8] |= bit;
    else
        m_image.abLargeFont[index / 8] &= static_cast<uint8_t>(~bit);
    if (index + 1 >= kEntries)
    {
        m_image.nWrite = 0;
        m_image.bWrapped = 1;
    }
    else
        m_image.nWrite = index + 1;
}

void Esk_Draw::AddPageToBacklog()
{
    const int first = m_nFirstLine;
    const int last = m_nLastLine;
    if (first >= 0 && first < kShown && last >= first && last < kShown && Visible(m_draw.line[last].text))
    {
        // A page line or a name that fills its buffer has no NUL of its own.
        char text[8 + ESK_LINE_SIZE];
        if (m_nTalkKind == 1 && m_draw.szSpeaker[0] != '\0')
        {
            std::snprintf(text, sizeof text, "\\c(0)%.*s", static_cast<int>(ESK_SPEAKER_SIZE),
                          m_draw.szSpeaker);
            AddBacklogEntry(text, false);
        }
        for (int i = first; i <= last; ++i)
        {
            std::snprintf(text, sizeof text, "\\c(0)%.*s", ESK_LINE_SIZE, m_draw.line[i].text);
            AddBacklogEntry(text, m_nFontIndex != 0);
        }
    }
    AddBacklogEntry("", false);
    State().advImage = m_image;
}

bool Esk_Draw::BacklogHasContent() const
{
    return m_image.bWrapped != 0 || m_image.nWrite != 0 || m_image.line[0].szText[0] != '\0';
}

void Esk_Draw::OpenBacklog()
{
    const bool allowed = (m_nMode == ESK_MODE_TALK || m_nMode == ESK_MODE_SELECTION) && BacklogHasContent() &&
                         m_bWindowShown && m_bUiShown && m_pBacklogSet && m_pGMan;
    if (!allowed)
    {
        if (m_pCurrentSet)
        {
            m_pCurrentSet->Activate(FALSE);
            ShowButtons(true);
        }
        return;
    }

    for (HGOBJ h : {m_hTalkWin, m_hFaceWin, m_hMiniFace, m_hSpeaker, m_hTelopWin})
        m_pGMan->Show(h, FALSE);
    for (HGOBJ h : m_hTalkLine)
        m_pGMan->Show(h, FALSE);
    for (HGOBJ h : m_hTelopLine)
        m_pGMan->Show(h, FALSE);
    m_nSavedMode = m_nMode;
    m_nSavedSubState = m_nSubState;
    if (m_pCurrentSet && m_pCurrentSet != m_pBacklogSet)
        m_pCurrentSet->Deactivate();
    m_pCurrentSet = m_pBacklogSet;

    const int32_t write = Entry(m_image.nWrite);
    m_image.nWrite = write;
    if (write > 16)
    {
        m_image.nView = write - 18 < 0 ? 0 : write - 18;
        m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DECIDE_PRESS);
    }
    else if (m_image.bWrapped)
    {
        m_image.nView = write + 82;
        m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DECIDE_PRESS);
    }
    else
    {
        m_image.nView = 0;
        m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DISABLED);
    }
    for (HGOBJ h : m_hBacklogLine)
        m_pGMan->ResetText(h, "", 0);
    m_pBacklogSet->SetFlags(kNewer, BUTTONSET_DISABLED);
    m_pBacklogSet->Start();
    SetMode(ESK_MODE_BACKLOG);
    ShowButtons(true);
    m_bBacklogRedraw = true;
    StopAutoTimer();
}

void Esk_Draw::CloseBacklog()
{
    if (m_nMode != ESK_MODE_BACKLOG)
        return;
    if (m_pBacklogSet)
        m_pBacklogSet->Deactivate();
    m_pCurrentSet = m_nSavedMode == ESK_MODE_SELECTION ? m_pSelectSet : PageSet();
    StopRepeat();
    m_nMode = m_nSavedMode;
    m_nSubState = m_nSavedSubState;
    m_bBacklogRedraw = false;
    if (m_pCurrentSet)
        m_pCurrentSet->Start();
    ShowAll(true);
    // A page interrupted while it was being typed is there at once when the player comes back.
    if (m_nMode == ESK_MODE_TALK && (m_nSubState == 1 || m_nSubState == 2))
    {
        m_nSubState = 2;
        AdvanceText(nullptr);
    }
}

bool Esk_Draw::BacklogUp()
{
    if (m_nMode != ESK_MODE_BACKLOG || !m_pBacklogSet)
        return false;
    const int32_t write = Entry(m_image.nWrite);
    const int32_t view = Entry(m_image.nView);
    int32_t next = view - 1;
    if (next < 0)
        next = m_image.bWrapped ? kEntries - 1 : 0;
    if (m_image.bWrapped)
    {
        // The entry at the write index is the one written next: the oldest page starts after it.
        if (next == write)
        {
            m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DISABLED);
            return false;
        }
        if (next == (write + 1) % kEntries)
            m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DISABLED);
    }
    else
    {
        if (next == 0)
            m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DISABLED);
        if (next == view)
            return false;
    }
    m_image.nView = next;
    m_pBacklogSet->SetFlags(kNewer, BUTTONSET_DECIDE_PRESS);
    m_bBacklogRedraw = true;
    return true;
}

bool Esk_Draw::BacklogDown()
{
    if (m_nMode != ESK_MODE_BACKLOG || !m_pBacklogSet)
        return false;
    const int32_t write = Entry(m_image.nWrite);
    const int32_t next = (Entry(m_image.nView) + 1) % kEntries;
    const bool pastEnd =
        next == write || (m_image.bWrapped ? (next + kShown) % kEntries == write : next + kShown >= write);
    if (pastEnd)
    {
        CloseBacklog();
        return false;
    }
    m_image.nView = next;
    if (m_image.bWrapped ? (next + kShown + 1) % kEntries == write : next + kShown + 1 >= write)
        m_pBacklogSet->SetFlags(kNewer, BUTTONSET_DISABLED);
    m_pBacklogSet->SetFlags(kOlder, BUTTONSET_DECIDE_PRESS);
    m_bBacklogRedraw = true;
    return true;
}

LONG Esk_Draw::UpdateBacklog()
{
    CButtonSet* set = m_pBacklogSet;
    if (!set)
        return 0;
    set->Update();
    if (set->GetState() == BUTTONSET_PRESSED)
    {
        // Held scroll buttons fire at the press and then once a frame.
        switch (set->GetDecided())
        {
        case kOlder:
            BacklogUp();
            break;
        case kNewer:
            BacklogDown();
            break;
        default:
            break;
        }
    }
    else if (set->GetState() == BUTTONSET_REPORTED)
    {
        const int decided = set->GetDecided();
        if (decided == kClose)
            CloseBacklog();
        else if (decided == kOlder)
            BacklogUp();
        else if (decided == kNewer)
            BacklogDown();
        // A decision whose button was disabled meanwhile is dropped too: the set takes input again.
        if (m_nMode == ESK_MODE_BACKLOG)
        {
            set->Activate(FALSE);
            ShowButtons(true);
        }
    }
    if (m_nMode == ESK_MODE_BACKLOG && m_bBacklogRedraw)
    {
        DrawBacklog();
        ShowButtons(true);
    }
    return 0;
}

void Esk_Draw::DrawBacklog()
{
    m_bBacklogRedraw = false;
    if (!m_pGMan)
        return;
    const int32_t write = Entry(m_image.nWrite);
    int32_t entry = Entry(m_image.nView);
    int shown = 0;
    char text[kEntryText];
    for (; shown < kShown && entry != write; ++shown, entry = (entry + 1) % kEntries)
    {
        // A stored entry ends inside its 512 bytes even when the image did not say so.
        std::memcpy(text, m_image.line[entry].szText, kEntryText - 1);
        text[kEntryText - 1] = '\0';
        const bool large = (m_image.abLargeFont[entry / 8] >> (entry % 8)) & 1;
        const HFONT font = m_hFont[large ? 1 : 0];
        const HFONT previous = font ? m_pGMan->SetFont(font) : nullptr;
        m_pGMan->ResetText(m_hBacklogLine[shown], text, 0);
        if (previous)
            m_pGMan->SetFont(previous);
    }
    for (; shown < kShown; ++shown)
        m_pGMan->ResetText(m_hBacklogLine[shown], "", 0);
}

void Esk_Draw::ArmRepeat(int virtualKey, DWORD ms)
{
    // Only one repeat event lives at a time: a one-shot that fired is gone before the next is armed.
    StopRepeat();
    if (!m_pTimer)
        return;
    m_nRepeatKey = virtualKey;
    m_pRepeatEvent = m_pTimer->SetTimerEvent(ms, TRUE);
    m_hRepeatEvent = m_pRepeatEvent ? m_pTimer->GetEventHandle(m_pRepeatEvent) : nullptr;
    if (!m_hRepeatEvent)
    {
        Logging("Esk_Draw - the key repeat timer cannot be set: the key scrolls once\r\n");
        StopRepeat();
    }
}

void Esk_Draw::StopRepeat()
{
    DeleteTimerEvent(m_pRepeatEvent, m_hRepeatEvent);
    m_nRepeatKey = 0;
}

void Esk_Draw::RepeatScroll()
{
    if (!m_pRepeatEvent || !TimerFired(m_hRepeatEvent))
        return;
    const int key = m_nRepeatKey;
    // The one-shot has fired: it is deleted now, and its handle never looked at again.
    StopRepeat();
    if (m_nMode != ESK_MODE_BACKLOG)
        return;
    if (key == VK_PRIOR)
        BacklogUp();
    else if (key == VK_NEXT)
        BacklogDown();
    else
        return;
    // Scrolling past the end closes the backlog, and with it the repeat.
    if (m_nMode == ESK_MODE_BACKLOG)
        ArmRepeat(key, kRepeatMs);
}
