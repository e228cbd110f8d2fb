/*
 * Builds and runs the choice window and the item picture window. StartSelection opens the two bar
 * pictures named in the ADV table, copies one pair per choice, and places them and the choice
 * texts by kBarY. It then hands them, with the window and the page's four window buttons, to one
 * CButtonSet, which from then on closes them. UpdateSelection feeds that set and sends its
 * decision to Choose or to a window button. Choose gives control back to the page set and the
 * script and logs the choice. ReleaseSelection frees whatever is left. The item window moves
 * through sub-states 1 to 4, which are fade in, wait, fade out, and close and resume, driven by
 * OnItemNotify and UpdateItemWindow.
 */
#include "adventure/screen/EskDraw.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/ButtonSet.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// The selection window and the item window.

namespace {

constexpr DWORD kTextPriority = 0xF000;
constexpr UINT kMoveAbsolute = 1;
constexpr LONG kBarX = 139;
constexpr LONG kTextX = 160;
constexpr LONG kFocusBarX = 136;
// The bar's y by choice count; the text lies 1 pixel higher, the focused bar 3.
constexpr LONG kBarY[ESK_CHOICES][ESK_CHOICES] = {
    {192}, {175, 210}, {164, 192, 220}, {147, 177, 207, 237}, {143, 168, 193, 218, 243}};
constexpr LONG kTextRise = 1;
constexpr LONG kFocusBarRise = 3;
// Four or more choices need the taller window.
constexpr int kTallWindowFrom = 4;
// The window buttons follow the choices in the set: click mark, auto, backlog and hide at
// m_nChoices + 0 to 3.
constexpr int kWindowButtons = 4;
// The telop page's window-button entries start at 10, the talk page's at 0.
constexpr int kTelopEntries = 10;
constexpr DWORD kItemFadeMs = 600;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Selection

LONG Esk_Draw::StartSelection()
{
    // An earlier selection is released first, so a second start does not leak its pictures.
    ReleaseSelection();
    // The select sound (PlaySystemSe(1)) plays only when the page is being skipped with control or
    // run by auto mode.
    if (IsControlDown() || IsAutoMode())
        PlaySystemSe(1);

    const int n = m_draw.nChoiceCount;
    if (n <= 0 || !m_pGMan)
    {
        // Nothing to choose from: waiting would hold the story for good.
        LoggingF("Esk_Draw::StartSelection - %d choices: the story reads on\r\n", n);
        // Zero or negative counts, or no graphics manager, resume the script instead of showing
        // anything.
        ResumeScript();
        return 0;
    }
    // Extra choices are cut: a count above ESK_CHOICES offers only the first ESK_CHOICES.
    m_nChoices = n > ESK_CHOICES ? ESK_CHOICES : n;
    if (n > ESK_CHOICES)
        LoggingF("Esk_Draw::StartSelection - %d choices: only the first %d are offered\r\n", n, ESK_CHOICES);

    const CIdxRead& adv = Table(TABLE_ADV);
    const bool section = adv.OpenSection("ADV") != 0;
    const char* bar1 = section ? adv.GetStrFromKey("SEL_BAR1") : nullptr;
    const char* bar2 = section ? adv.GetStrFromKey("SEL_BAR2") : nullptr;
    if (!bar1 || !bar2)
    {
        LoggingF("Esk_Draw::StartSelection - ADV/%s is missing\r\n", bar1 ? "SEL_BAR2" : "SEL_BAR1");
        m_nChoices = 0;
        return bar1 ? ESKDRAW_ERR_SEL_BAR2 : ESKDRAW_ERR_SEL_BAR1;
    }
    const std::string bar1Path = ProgramPath(m_strImageFolder.c_str(), bar1);
    const std::string bar2Path = ProgramPath(m_strImageFolder.c_str(), bar2);
    // The two source pictures are opened once, copied for each choice, and closed after the loop.
    HGOBJ source[2] = {m_pGMan->OpenGObj(bar1Path.c_str(), FALSE),
                       m_pGMan->OpenGObj(bar2Path.c_str(), FALSE)};
    // Every failure after this point closes the sources and, through ReleaseSelection, every bar,
    // text and window made so far.
    auto fail = [&](LONG error, const std::string& what) {
        LoggingF("Esk_Draw::StartSelection - %s cannot be opened (0x%08x)\r\n", what.c_str(),
                 static_cast<unsigned>(error));
        for (HGOBJ& h : source)
            CloseObject(h);
        ReleaseSelection();
        return error;
    };

    if (m_hFont[0])
        m_pGMan->SetFont(m_hFont[0]);
    const LONG* ys = kBarY[m_nChoices - 1];
    for (int i = 0; i < m_nChoices; ++i)
    {
        m_hChoiceBar[i][0] = source[0] ? m_pGMan->CopyGObj(source[0], TRUE) : nullptr;
        // The error carries the choice index: 16 + i for the first bar, 32 + i for the second. A
        // failure on the second bar of choice 2 gives | 34.
        if (!m_hChoiceBar[i][0])
            return fail(ESKDRAW_ERR_SEL_COPY | (i + 16), bar1Path);
        m_hChoiceBar[i][1] = source[1] ? m_pGMan->CopyGObj(source[1], FALSE) : nullptr;
        if (!m_hChoiceBar[i][1])
            return fail(ESKDRAW_ERR_SEL_COPY | (i + 32), bar2Path);
        m_pGMan->Move(m_hChoiceBar[i][0], kBarX, ys[i], kMoveAbsolute);
        m_pGMan->Move(m_hChoiceBar[i][1], kFocusBarX, ys[i] - kFocusBarRise, kMoveAbsolute);

        // At most ESK_CHOICE_SIZE - 1 bytes go into a zeroed buffer, so the text is always
        // terminated.
        char text[ESK_CHOICE_SIZE] = {};
        std::memcpy(text, m_draw.szChoice[i], ESK_CHOICE_SIZE - 1);
        m_hChoiceText[i] = m_pGMan->CreateTextObj(text, kTextX, ys[i] - kTextRise, 0);
        // A missing text only logs. The choice is still offered as a bare bar.
        if (m_hChoiceText[i])
            m_pGMan->SetPriority(m_hChoiceText[i], kTextPriority);
        else
            LoggingF("Esk_Draw::StartSelection - the text of choice %d cannot be made\r\n", i);
    }
    for (HGOBJ& h : source)
        CloseObject(h);

    // One to three choices use SEL_WIN1, four or more use SEL_WIN2.
    const char* window = adv.GetStrFromKey(m_nChoices < kTallWindowFrom ? "SEL_WIN1" : "SEL_WIN2");
    const std::string windowPath = ProgramPath(m_strImageFolder.c_str(), window ? window : "");
    m_hSelectWin = window ? m_pGMan->OpenGObj(windowPath.c_str(), TRUE) : nullptr;
    if (!m_hSelectWin)
        return fail(ESKDRAW_ERR_SEL_WIN, window ? windowPath : std::string("ADV/SEL_WIN"));

    // The window buttons of the page set, as pictures of their own: the set closes what it was given.
    const int first = m_nTalkKind == 1 ? 0 : kTelopEntries;
    auto entry = [&](int index) { return OpenWindowButton(first + index); };
    const int count = m_nChoices + kWindowButtons;
    HGOBJ normal[ESK_CHOICES + kWindowButtons] = {};
    HGOBJ focus[ESK_CHOICES + kWindowButtons] = {};
    HGOBJ disable[ESK_CHOICES + kWindowButtons] = {};
    HGOBJ on[ESK_CHOICES + kWindowButtons] = {};
    DWORD flags[ESK_CHOICES + kWindowButtons] = {};
    for (int i = 0; i < m_nChoices; ++i)
    {
        normal[i] = m_hChoiceBar[i][0];
        focus[i] = m_hChoiceBar[i][1];
    }
    // Entries first + 0 to 3 are the normal pictures and first + 4 to 7 the focused ones. Entry 8
    // is auto's on picture and entry 9 hide's disabled picture.
    for (int k = 0; k < kWindowButtons; ++k)
    {
        normal[m_nChoices + k] = entry(k);
        focus[m_nChoices + k] = entry(kWindowButtons + k);
    }
    on[m_nChoices + 1] = entry(8);
    disable[m_nChoices + 3] = entry(9);
    // The same flags RefreshWindowButtons gives a page set, shifted past the choices.
    flags[m_nChoices] = BUTTONSET_HIDDEN;
    flags[m_nChoices + 1] = IsAutoMode() ? DWORD{BUTTONSET_ON_UNFOCUSED} : 0;
    flags[m_nChoices + 3] = IsRatPlaying(ESK_RAT_ANY) ? DWORD{BUTTONSET_DISABLED} : 0;
    // The window comes first, then one text per choice, as fixed pictures of the set.
    HGOBJ bases[1 + ESK_CHOICES] = {m_hSelectWin};
    for (int i = 0; i < m_nChoices; ++i)
        bases[1 + i] = m_hChoiceText[i];

    m_pSelectSet = new (std::nothrow) CButtonSet(m_pScreen);
    const tagButtonSetDesc desc{m_pGMan, static_cast<uint32_t>(count),          normal, focus, disable, on,
                                flags,   static_cast<uint32_t>(1 + m_nChoices), bases};
    const LONG loaded = m_pSelectSet ? m_pSelectSet->Load(&desc) : ESKDRAW_ERR_MANAGER;
    if (loaded)
    {
        // Not loaded: the pictures are still ours.
        delete m_pSelectSet;
        m_pSelectSet = nullptr;
        // Only the window-button pictures are closed here. The bars, texts and window are member
        // handles that fail closes through ReleaseSelection.
        for (int k = m_nChoices; k < count; ++k)
            for (HGOBJ* images : {normal, focus, disable, on})
                CloseObject(images[k]);
        return fail(loaded, "the selection's button set");
    }
    // The click mark is hidden again after the refresh, since a choice has no page to click past.
    RefreshWindowButtons(m_pSelectSet, m_nChoices);
    m_pSelectSet->SetFlags(m_nChoices, BUTTONSET_HIDDEN);

    MakeCurrentSet(m_pSelectSet);
    m_nSubState = 1;
    SetMode(ESK_MODE_SELECTION);
    ShowAll(true);
    return 0;
}

// Sub-state 1 waits until the mouse leaves the position recorded in m_draw; sub-state 2 takes
// input.
LONG Esk_Draw::UpdateSelection()
{
    if (!m_bWindowShown || !m_pSelectSet)
        return 0;
    if (m_nSubState == 1)
    {
        POINT pt{0, 0};
        GetCursorPos(&pt);
        if (HWND hwnd = m_pScreen->GetHWND())
            ScreenToClient(hwnd, &pt);
        // A click made before the mouse moved was aimed at the page, not at a choice.
        m_ptClick = POINT{-1, -1};
        if (pt.x == m_draw.nMouseX && pt.y == m_draw.nMouseY)
            return 0;
        m_nSubState = 2;
    }
    if (m_nSubState != 2)
        return 0;
    if (m_bMenuRequested)
    {
        OpenMenu();
        return 0;
    }
    CButtonSet* set = m_pSelectSet;
    // Read before Update, which may change the state.
    const bool pending = set->GetState() == BUTTONSET_SHOW_PENDING;
    set->Update();
    // The set shows itself when it starts; the interface may be cut.
    if (pending)
        ShowButtons(true);
    ApplyRecordedClick();
    const int decided = set->GetDecided();
    if (decided < 0)
        return 0;
    // Decisions below m_nChoices are choices. Above them, decided minus m_nChoices gives the
    // window button: with 3 choices, 4 is auto.
    if (decided < m_nChoices)
    {
        Choose(decided);
        return 0;
    }
    switch (decided - m_nChoices)
    {
    case 1:
        SetAutoMode(!IsAutoMode());
        // Decided stays reported until the set is active again.
        set->Activate(m_bUiShown && m_bWindowShown);
        break;
    case 2:
        OpenBacklog();
        break;
    case 3:
        ShowWindow(!m_bWindowShown);
        break;
    default:
        // The click mark, index 0, only reactivates the set.
        set->Activate(m_bUiShown && m_bWindowShown);
        break;
    }
    return 0;
}

// Indexes outside the offered choices are ignored.
void Esk_Draw::Choose(int index)
{
    if (index < 0 || index >= m_nChoices)
        return;
    // Copied with a terminator, since a full-length choice has none.
    char choice[ESK_CHOICE_SIZE] = {};
    std::memcpy(choice, m_draw.szChoice[index], ESK_CHOICE_SIZE - 1);
    if (m_pScript)
        m_pScript->SetChoiceFlag(index);

    CButtonSet* page = PageSet();
    if (page)
    {
        // The page set becomes current before the release, so ReleaseSelection has no current set
        // to clear.
        MakeCurrentSet(page);
        RefreshWindowButtons(page, 0);
        page->SetFlags(0, BUTTONSET_HIDDEN);
    }
    else
    {
        if (m_pSelectSet)
            m_pSelectSet->Deactivate();
        m_pCurrentSet = nullptr;
    }
    ReleaseSelection();
    ResumeScript();

    char entry[ESK_CHOICE_SIZE + 16];
    // The choice goes to the backlog wrapped in the \c(4) and \c(0) escapes, followed by an empty
    // entry as a separator. The buffer leaves 16 bytes for the 10 escape characters.
    std::snprintf(entry, sizeof entry, "\\c(4)%s\\c(0)", choice);
    AddBacklogEntry(entry, false);
    AddBacklogEntry("", false);
    State().advImage = m_image;
    ShowAll(true);
}

// A loaded set owns its pictures, so deleting it is enough and the handles are only nulled.
// Without a set, the handles are closed one by one.
void Esk_Draw::ReleaseSelection()
{
    if (m_pCurrentSet && m_pCurrentSet == m_pSelectSet)
        m_pCurrentSet = nullptr;
    if (m_pSelectSet)
    {
        // The set closes the bars, texts, window and window buttons it was given.
        delete m_pSelectSet;
        m_pSelectSet = nullptr;
        m_hSelectWin = nullptr;
        for (auto& bar : m_hChoiceBar)
            bar[0] = bar[1] = nullptr;
        for (HGOBJ& h : m_hChoiceText)
            h = nullptr;
    }
    CloseObject(m_hSelectWin);
    for (auto& bar : m_hChoiceBar)
    {
        CloseObject(bar[0]);
        CloseObject(bar[1]);
    }
    for (HGOBJ& h : m_hChoiceText)
        CloseObject(h);
    m_nChoices = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Item window

LONG Esk_Draw::OpenItemWindow()
{
    // The item picture's key is anArg[0] written as three digits in the ADV section, so 5 reads
    // key "005".
    CloseObject(m_hItem);
    CloseObject(m_hItemWin);
    const int32_t number = m_draw.anArg[0];
    const CIdxRead& adv = Table(TABLE_ADV);
    const bool section = adv.OpenSection("ADV") != 0;
    char key[16];
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(number));
    const char* item = section ? adv.GetStrFromKey(key) : nullptr;
    if (item && m_pGMan)
        m_hItem = m_pGMan->OpenGObj(ProgramPath(m_strImageFolder.c_str(), item).c_str(), FALSE);
    if (!m_hItem)
    {
        LoggingF("Esk_Draw::OpenItemWindow - the item picture ADV/%s (%s) cannot be opened\r\n", key,
                 item ? item : "no key");
        // The number keeps to the code's low byte: a larger one would read as another error.
        return ESKDRAW_ERR_ITEM | static_cast<LONG>(number & 0xFF);
    }
    const char* frame = adv.GetStrFromKey("ITEM_WIN");
    if (frame)
        m_hItemWin = m_pGMan->OpenGObj(ProgramPath(m_strImageFolder.c_str(), frame).c_str(), FALSE);
    // A missing frame only logs. The item then fades in alone.
    if (!m_hItemWin)
        LoggingF("Esk_Draw::OpenItemWindow - the item window ADV/ITEM_WIN (%s) cannot be opened\r\n",
                 frame ? frame : "no key");

    m_bWindowShown = true;
    const DWORD ms = EffectTime(kItemFadeMs);
    m_pGMan->SetEffect(m_hItemWin, GOBJ_EFFECT_FADEIN, ms, 0, 0);
    m_pGMan->SetEffect(m_hItem, GOBJ_EFFECT_FADEIN, ms, 0, 0);
    // Sub-state 1 lasts until the fade-in notice arrives through OnItemNotify.
    m_nSubState = 1;
    SetMode(ESK_MODE_ITEM);
    return 0;
}

LONG Esk_Draw::UpdateItemWindow()
{
    // The menu can open only while the item waits at sub-state 2.
    if (m_nSubState == 2 && m_bMenuRequested)
    {
        OpenMenu();
        return 0;
    }
    if (m_nSubState != 3)
        return 0;
    m_nSubState = 4;
    // When screen effects are off or there is no window, there is no fade, and OnItemNotify is
    // called at once to close the item from sub-state 4.
    if (State().settings[SETTING_SCREEN_EFFECTS] != 0 && m_hItemWin && m_pGMan)
    {
        const DWORD ms = EffectTime(kItemFadeMs);
        m_pGMan->SetEffect(m_hItemWin, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
        m_pGMan->SetEffect(m_hItem, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
    }
    else
        OnItemNotify(m_hItemWin);
    return 0;
}

void Esk_Draw::OnItemNotify(HGOBJ obj)
{
    // The window's fades drive the steps (the item's alone without a window); input passes no object, or
    // the window, and a resumed item window has neither picture.
    const HGOBJ owner = m_hItemWin ? m_hItemWin : m_hItem;
    if (obj && obj != owner)
        return;
    // Sub-state 3 waits for UpdateItemWindow to start the fade-out. Notices in that sub-state and
    // in sub-state 0 change nothing.
    switch (m_nSubState)
    {
    case 1:
        m_nSubState = 2;
        break;
    case 2:
        m_nSubState = 3;
        break;
    case 4:
        CloseObject(m_hItem);
        CloseObject(m_hItemWin);
        m_nSubState = 0;
        ResumeScript();
        break;
    default:
        break;
    }
}
