/*
 * Opens the menu over the adventure and brings the screen back when the menu ends. It also packs
 * the visible screen into the save record's screen blob, and rebuilds the screen from that blob on
 * load. OpenMenu keeps the interrupted mode, stores the interpreter's state and then the screen's
 * into State().story.progress, and queues a modal menu task. ReturnFromMenu waits one extra call,
 * empties that record and re-applies any sound switches the menu changed. Resume reuses a running
 * screen through Reset or builds one with Start. It then checks the blob's numbers against the
 * game's tables and replays the scene, page, button-set pictures, shake and selection through the
 * calls the script commands use. An empty or refused blob empties the record and lets the story
 * run on.
 */
#include "adventure/screen/EskDraw.h"
#include "adventure/state/EskSavedState.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/CMem.h"
#include "frame/ButtonSet.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// The menu over the adventure, and the screen's saved state.

namespace {

// The menu task's params: with and without its save entry.
constexpr int32_t kMenuWithSave = 7;
constexpr int32_t kMenuWithoutSave = 6;
// Loaded from a save: no fade, and the window keeps its content.
constexpr int32_t kSceneRestored = 3;
// Cap on a rat slot's end count in the save: a count of 5 is stored as 3.
constexpr uint8_t kRatCleared = 3;

// Number 0 names no picture and always passes. Any other number becomes a zero-padded key that
// must exist in the section: 7 looks up "007", 123 looks up "123".
bool HasNumberedKey(const CIdxRead& table, const char* section, int32_t number)
{
    if (number == 0)
        return true;
    char key[16];
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(number));
    return table.OpenSection(section) && table.GetStrFromKey(key);
}

} // namespace

// Sub-state 0 while the states are stored and 1 once the menu task is queued. ReturnFromMenu
// depends on that 1.
void Esk_Draw::OpenMenu()
{
    // The interrupted mode is kept for two uses: StoreScreen saves it instead of the menu mode,
    // and ReturnFromMenu restores it.
    m_nSavedMode = m_nMode;
    m_nSavedSubState = m_nSubState;
    m_nSubState = 0;
    m_bMenuRequested = false;
    // The mode must be set before StoreScreen runs, so StoreScreen sees ESK_MODE_MENU and picks up
    // the saved mode and sub-state.
    SetMode(ESK_MODE_MENU);
    // The interpreter's blob first: the screen's goes into the record that already holds it.
    if (!m_pScript || m_pScript->StoreState())
        StoreScreen();
    else
    {
        // A screen without its story would resume at a page the interpreter is not at.
        Logging(
            "Esk_Draw::OpenMenu - the story's state cannot be kept: a save made now starts its scenario\r\n");
        // With the story's blob lost, the whole record is emptied so no half snapshot stays
        // behind.
        EmptyEskSavedState(&State().story.progress);
    }
    // Pushed over the adventure, whose entry keeps drawing it beneath the menu.
    m_pScreen->GetTaskRequest() = TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT,
                                              m_bSaveEnabled ? kMenuWithSave : kMenuWithoutSave};
    m_nSubState = 1;
    const SettingsRecord& settings = State().settings;
    // The sound switches as they stand before the menu. ReturnFromMenu compares against them and
    // acts only on what the menu changed.
    m_bBgmOffBeforeMenu = settings[SETTING_BGM_OFF] != 0;
    m_bSeOffBeforeMenu = settings[SETTING_SE_OFF] != 0;
}

// Always returns 0. The first call after the menu moves sub-state 1 to 2, the next call restores
// the screen, and calls in any other sub-state do nothing.
LONG Esk_Draw::ReturnFromMenu()
{
    if (m_nSubState == 1)
    {
        // Updated again: the menu has gone; the screen goes back one frame later.
        m_nSubState = 2;
        return 0;
    }
    if (m_nSubState != 2)
        return 0;
    // The snapshot OpenMenu stored is emptied once the menu is gone.
    EmptyEskSavedState(&State().story.progress);
    m_nMode = m_nSavedMode;
    m_nSubState = m_nSavedSubState;

    const SettingsRecord& settings = State().settings;
    const bool bgmOff = settings[SETTING_BGM_OFF] != 0;
    const bool seOff = settings[SETTING_SE_OFF] != 0;
    if (m_pScript)
    {
        // Only a switch of the music from off to on restarts it.
        if (m_bBgmOffBeforeMenu && !bgmOff)
            m_pScript->RestartBgm();
        // Sound effects follow the new switch in either direction: stopped when turned off,
        // restarted when turned on.
        if (seOff != m_bSeOffBeforeMenu)
        {
            if (seOff)
                m_pScript->StopSe();
            else
                m_pScript->RestartSe();
        }
    }
    if (m_pDS)
    {
        // The screen's own page and select sounds take the SE volume, which the menu may have
        // changed.
        for (HDSWAVE wave : {m_hPageSound, m_hSelectSound})
            if (wave)
                m_pDS->SetVolume(wave, settings[SETTING_SE_VOLUME], CDS_VOLUME_ATTENUATION, 0);
    }
    return 0;
}

// Always returns 0. A failed write only logs and leaves the record as it was.
LONG Esk_Draw::StoreScreen()
{
    // 60 KB: kept off the stack.
    auto saved = std::make_unique<tagEskScreenState>();
    tagEskScreenState& s = *saved;
    // Under the menu, the mode it interrupted.
    const bool menu = m_nMode == ESK_MODE_MENU;
    s.nMode = menu ? m_nSavedMode : m_nMode;
    s.nSubState = menu ? m_nSavedSubState : m_nSubState;
    s.nMenuMode = s.nMode;
    s.nChoiceCount = m_draw.nChoiceCount;
    std::memcpy(s.szChoice, m_draw.szChoice, sizeof s.szChoice);
    std::memcpy(s.anArg, m_draw.anArg, sizeof s.anArg);
    std::memcpy(s.szVoice, m_draw.szVoice, sizeof s.szVoice);
    std::memcpy(s.szSpeaker, m_draw.szSpeaker, sizeof s.szSpeaker);
    std::memcpy(s.line, m_draw.line, sizeof s.line);
    // The talk kind, UI flag, content flag and font index are each flattened to 0 or 1.
    s.nWindowKind = m_nTalkKind != 0 ? 1 : 0;
    s.nUiShown = m_bUiShown ? 1 : 0;
    s.bContent = m_bWindowContent ? 1 : 0;
    s.byFont = m_nFontIndex != 0 ? 1 : 0;
    s.nMiniFace = m_nMiniFace;
    s.nBackground = m_nBg;
    s.nBackgroundX = m_ptBg.x;
    s.nBackgroundY = m_ptBg.y;
    s.bBackgroundShown = m_bBgShown ? 1 : 0;
    for (int i = 0; i < ESK_FACE_SLOTS; ++i)
        s.anFace[i] = m_nFace[i];
    // A shake counts as running while its timer event exists. Its period is stored in
    // milliseconds.
    s.bShake = m_pShakeEvent != nullptr ? 1 : 0;
    s.nShakeX = static_cast<int32_t>(m_dwShakeX);
    s.nShakeY = static_cast<int32_t>(m_dwShakeY);
    s.nShakePeriod = static_cast<int32_t>(m_dwShakeMs);
    s.bRatWait = m_bRatWait ? 1 : 0;
    for (int i = 0; i < ESK_RAT_SLOTS; ++i)
    {
        s.anRatEntry[i] = m_rat[i].nNumber;
        s.anRatTarget[i] = m_rat[i].nTarget;
        // A looping animation goes on counting its ends; past the clearing the count says nothing more.
        s.abRatCount[i] = m_rat[i].byCount < kRatCleared ? m_rat[i].byCount : kRatCleared;
    }
    s.image = m_image;

    // The blob is written into a copy first, so a failed write cannot leave a partly written blob
    // in the live record.
    ProgressRecord record = State().story.progress;
    if (!WriteEskScreenState(s, &record.cBlob[PROGRESS_BLOB_SCREEN]))
    {
        Logging(
            "Esk_Draw::StoreScreen - no room for the screen's state: a save made now starts without it\r\n");
        return 0;
    }
    State().story.progress = record;
    return 0;
}

void Esk_Draw::ResetScreen()
{
    // The events go, the timer stays: the rebuilt scene's shake needs it.
    DeleteTimerEvent(m_pShakeEvent, m_hShakeEvent);
    DeleteTimerEvent(m_pFlashEvent, m_hFlashEvent);
    DeleteTimerEvent(m_pMoveEvent, m_hMoveEvent);
    DeleteTimerEvent(m_pAutoEvent, m_hAutoEvent);
    DeleteTimerEvent(m_pRepeatEvent, m_hRepeatEvent);
    m_nRepeatKey = 0;

    // The set is deactivated before ReleaseSelection, which may delete the selection set.
    if (m_pCurrentSet)
        m_pCurrentSet->Deactivate();
    ReleaseSelection();
    m_pCurrentSet = nullptr;

    CloseObject(m_hItemWin);
    CloseObject(m_hItem);
    CloseObject(m_hBg);
    CloseObject(m_hPlace);
    CloseObject(m_hMiniFace);
    CloseObject(m_hCover);
    CloseObject(m_hFlash);
    for (auto& generation : m_hFace)
        for (HGOBJ& face : generation)
            CloseObject(face);
    // Face marks are cleared for every generation, matching the face objects closed above.
    for (auto& generation : m_bFaceMark)
        for (bool& mark : generation)
            mark = false;
    for (tagEskRatSlot& slot : m_rat)
    {
        CloseObject(slot.hObj);
        // Each rat slot returns to its default value after its picture is closed.
        slot = tagEskRatSlot{};
    }
    for (int32_t& n : m_nFace)
        n = 0;
    m_nBg = 0;
    m_ptBg = POINT{0, 0};
    m_bBgShown = false;
    m_nMiniFace = 0;
    m_bRatWait = false;
    m_bFaceOutStarted = false;
    m_bFaceForCode = false;
    m_nFlashTicks = m_nFlashCount = 0;

    // The window starts shown with the interface on and no content, as for a fresh scene.
    m_image = AdvScreenImage{};
    m_bWindowShown = true;
    m_bUiShown = true;
    m_bWindowContent = false;
    m_dwCoverColor = 0xFF000000;
    m_bMenuRequested = false;
    // (-1, -1) means no recorded click. ApplyRecordedClick treats it as nothing to replay.
    m_ptClick = POINT{-1, -1};
    if (m_pGMan)
    {
        m_pGMan->Show(m_hBacklogWin, FALSE);
        for (HGOBJ h : m_hBacklogLine)
            m_pGMan->Show(h, FALSE);
    }
}

void Esk_Draw::Reset()
{
    ResetScreen();
    ResumeScript();
    ShowAll(false);
}

// A running screen (mode not NONE, with a graphics manager) is reused: the pointers are replaced,
// a timer is made if missing, and Reset clears the screen. Otherwise Start builds the screen, and
// a nonzero result from it is returned.
LONG Esk_Draw::Resume(TaskEntry* entry, Esk_Script* script, int32_t* running)
{
    if (m_nMode != ESK_MODE_NONE && m_pGMan)
    {
        m_pEntry = entry;
        m_pScript = script;
        m_pRunning = running;
        if (!m_pTimer)
        {
            m_pTimer = new (std::nothrow) CMMTimer;
            if (!m_pTimer)
                return ESKDRAW_ERR_TIMER;
        }
        Reset();
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_RUN;
    }
    else if (LONG result = Start(entry, script, running))
        return result;

    ProgressRecord& record = State().story.progress;
    if (record.cBlob[PROGRESS_BLOB_SCREEN].GetSize() == 0)
    {
        // The interpreter has taken its blob: a later save must not find it again.
        EmptyEskSavedState(&record);
        ResumeScript();
        return 0;
    }

    auto saved = std::make_unique<tagEskScreenState>();
    tagEskScreenState& s = *saved;
    // A nonzero result means the reader refused the blob itself.
    LONG refused = ReadEskScreenState(record.cBlob[PROGRESS_BLOB_SCREEN], &s);
    // What the reader cannot know: the numbers must name pictures of this game's tables.
    const char* unknown = nullptr;
    if (refused == 0)
    {
        // Only modes TALK through ITEM are accepted, and a selection needs at least one choice.
        if (s.nMode < ESK_MODE_TALK || s.nMode > ESK_MODE_ITEM)
            unknown = "screen mode";
        else if (s.nChoiceCount < 0 || s.nChoiceCount > ESK_CHOICES ||
                 (s.nMode == ESK_MODE_SELECTION && s.nChoiceCount == 0))
            unknown = "choice count";
        else if (!HasNumberedKey(Table(TABLE_BG), "BG", s.nBackground))
            unknown = "background";
        else if (!HasNumberedKey(Table(TABLE_FACE), "FACE", s.anFace[0]) ||
                 !HasNumberedKey(Table(TABLE_FACE), "FACE", s.anFace[1]) ||
                 !HasNumberedKey(Table(TABLE_FACE), "FACE", s.anFace[2]))
            unknown = "face";
        else if (!HasNumberedKey(Table(TABLE_FACE), "MINIFACE", s.nMiniFace))
            unknown = "mini face";
    }
    if (refused != 0 || unknown)
    {
        if (unknown)
            LoggingF("Esk_Draw::Resume - the saved screen names a %s this game does not have: refused\r\n",
                     unknown);
        Logging("Esk_Draw::Resume - the saved screen is refused: the story starts its scenario again\r\n");
        EmptyEskSavedState(&record);
        if (m_pScript)
        {
            // A refused save restarts the scenario. A failure of that restart is returned before
            // the script is resumed.
            if (LONG result = m_pScript->StartScenario())
                return result;
        }
        ResumeScript();
        return 0;
    }

    // The mini face, the window's state and the scene, as a scene change without fades would set them.
    CloseObject(m_hMiniFace);
    // Zeroed so that SetMiniFace opens the saved mini face anew rather than treating it as already
    // shown.
    m_nMiniFace = 0;
    m_bUiShown = s.nUiShown != 0;
    if (LONG result = SetMiniFace(s.nMiniFace))
        return result;
    m_nTalkKind = s.nWindowKind;
    m_draw.nWindowKind = s.nWindowKind;
    std::memset(m_draw.anArg, 0, sizeof m_draw.anArg);
    // The scene command's arguments: 0 is the restore kind, 1 the background, 2 and 3 its
    // position, 4 onward the faces.
    m_draw.anArg[0] = kSceneRestored;
    m_draw.anArg[1] = s.nBackground;
    m_draw.anArg[2] = s.nBackgroundX;
    m_draw.anArg[3] = s.nBackgroundY;
    for (int i = 0; i < ESK_FACE_SLOTS; ++i)
        m_draw.anArg[4 + i] = s.anFace[i];
    // BeginSceneChange must run before LoadScene, and either one's failure ends the resume with
    // its code.
    if (LONG result = BeginSceneChange())
        return result;
    if (LONG result = LoadScene())
        return result;

    // The page that was on the screen, shown whole and waiting for its click.
    m_bWindowContent = s.bContent != 0;
    m_nFontIndex = s.byFont;
    m_nTalkKind = s.nWindowKind;
    m_draw.nWindowKind = s.nWindowKind;
    // The page's own arguments return after the scene change used the array.
    std::memcpy(m_draw.anArg, s.anArg, sizeof m_draw.anArg);
    std::memcpy(m_draw.szVoice, s.szVoice, sizeof m_draw.szVoice);
    std::memcpy(m_draw.szSpeaker, s.szSpeaker, sizeof m_draw.szSpeaker);
    std::memcpy(m_draw.line, s.line, sizeof m_draw.line);
    if (LONG result = StartPage())
        return result;
    // Sub-state 2 makes AdvanceText take its typing branch. It writes every line at once and
    // leaves the page at sub-state 3 with the click mark placed.
    m_nSubState = 2;
    AdvanceText(nullptr);

    // The button-set pictures again, without waiting; one whose picture no longer opens stays free.
    for (int i = 0; i < ESK_RAT_SLOTS; ++i)
    {
        if (s.anRatEntry[i] == 0)
            continue;
        // RatShow reads slot, 0 and picture number from the argument array.
        m_draw.anArg[0] = i;
        m_draw.anArg[1] = 0;
        m_draw.anArg[2] = s.anRatEntry[i];
        if (RatShow() != 0)
        {
            LoggingF("Esk_Draw::Resume - the saved button-set picture %d of slot %d is left out\r\n",
                     static_cast<int>(s.anRatEntry[i]), i);
            continue;
        }
        // Target and count are set only after the picture was shown. A slot left out keeps its
        // cleared values.
        m_rat[i].nTarget = s.anRatTarget[i];
        m_rat[i].byCount = s.abRatCount[i];
    }
    m_bRatWait = s.bRatWait != 0;
    RefreshHideButton();

    if (s.bShake)
    {
        m_draw.anArg[0] = s.nShakeX;
        m_draw.anArg[1] = s.nShakeY;
        // Whole tenths of a second, as the command gives them.
        m_draw.anArg[2] = s.nShakePeriod / 100;
        StartShake();
    }
    // The page's arguments again, after the rat and shake calls overwrote them.
    std::memcpy(m_draw.anArg, s.anArg, sizeof m_draw.anArg);

    if (s.nMode == ESK_MODE_SELECTION)
    {
        m_draw.nChoiceCount = s.nChoiceCount;
        std::memcpy(m_draw.szChoice, s.szChoice, sizeof m_draw.szChoice);
        if (LONG result = StartSelection())
            return result;
    }

    m_image = s.image;
    State().advImage = s.image;
    // The saved mode and sub-state replace those that StartPage and StartSelection set. The menu's
    // saved pair is made to match them.
    SetMode(s.nMode);
    m_nSubState = s.nSubState;
    m_nSavedMode = s.nMode;
    m_nSavedSubState = s.nSubState;
    m_bSaveEnabled = true;
    ShowAll(true);
    // Emptied only after every step succeeded. Each failure above returns with the record still
    // holding the blob.
    EmptyEskSavedState(&record);
    return 0;
}
