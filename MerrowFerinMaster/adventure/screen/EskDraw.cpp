/*
 * Drives the adventure screen. Start creates a graphics manager and a timer, then Init opens the
 * tables, windows, button sets and sounds; it logs what fails and goes on without it. Each frame,
 * OnUpdateFrame dispatches on the current mode. In read mode it fetches the interpreter's draw
 * state and turns its display code into an effect, a mode of its own or a sub-task request.
 * SetMode clears the running flag shared with the task, which pauses the interpreter; ResumeScript
 * sets it again once a notification, timer or returning sub-task ends that mode. Release and
 * ReleaseObjects tear everything down in an order that lets the button sets close their images
 * through a manager that still exists.
 */
#include "adventure/screen/EskDraw.h"

#include "AdvTexts.h"
#include "VQTexts.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGTextObj.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/OrnPath.h"
#include "frame/ButtonSet.h"
#include "frame/sound/BgmChannel.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kTextPriority = 0xF000;
// The talk lines are 24 pixels apart, the same pitch that kLinePitch gives the telop and backlog
// lines.
constexpr POINT kTalkLinePos[ESK_TALK_LINES] = {{144, 384}, {144, 408}, {144, 432}};
constexpr POINT kSpeakerPos = {172, 349};
constexpr LONG kTelopX = 96;
constexpr LONG kTelopY = 100;
constexpr LONG kBacklogX = 92;
constexpr LONG kBacklogY = 36;
constexpr LONG kLinePitch = 24;
// These are indexes into the ADV_SE section that OpenSounds reads for m_hPageSound and
// m_hSelectSound.
constexpr int kPageSoundEntry = 5;
constexpr int kSelectSoundEntry = 7;
// Leaving fades everything out over 600 ms, and music that is playing fades over 200 ms unless
// Ctrl is held.
constexpr DWORD kLeaveFadeMs = 600;
constexpr DWORD kBgmFadeMs = 200;
// An ADV/PATH folder longer than this leaves the image folder empty, and OpenWindows reports
// ESKDRAW_ERR_PATH.
constexpr size_t kMaxFolder = 259;

} // namespace

// With no screen given, the frame's own view is used, and the music channel comes from whichever
// screen is in use.
Esk_Draw::Esk_Draw(CGameFrame* frame, IScreenFrame* screen)
    : m_frameScreen(frame), m_pScreen(screen ? screen : &m_frameScreen), m_pBgm(m_pScreen->GetBgmChannel())
{}

Esk_Draw::~Esk_Draw()
{
    Release();
}

// Callers rely on the screen having a game state, because the pointer is dereferenced without a
// check.
GameState& Esk_Draw::State() const
{
    return *m_pScreen->GetGameState();
}

std::string Esk_Draw::ProgramPath(const char* part1, const char* part2) const
{
    // A null part counts as empty, so ProgramPath("a", nullptr) joins just "a" to the program
    // folder.
    const std::string name = std::string(part1 ? part1 : "") + (part2 ? part2 : "");
    return JoinProgramFolder(m_pScreen->GetProgramFolder(), name.c_str());
}

bool Esk_Draw::IsControlDown() const
{
    // The high bit of GetAsyncKeyState means the key is down at this moment, not that it was
    // pressed since the last call.
    return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

// The handle is nulled even when there is no manager, so a second call closes nothing.
void Esk_Draw::CloseObject(HGOBJ& handle)
{
    if (handle && m_pGMan)
        m_pGMan->CloseGObj(handle);
    handle = nullptr;
}

// Closes nothing and only clears handles and counters; ReleaseObjects calls it after deleting the
// manager that owned these objects.
void Esk_Draw::ForgetObjects()
{
    m_hTalkWin = m_hFaceWin = m_hSpeaker = m_hTelopWin = m_hBacklogWin = m_hPlaceWin = nullptr;
    for (HGOBJ& h : m_hTalkLine)
        h = nullptr;
    for (HGOBJ& h : m_hTelopLine)
        h = nullptr;
    for (HGOBJ& h : m_hBacklogLine)
        h = nullptr;
    m_hBg = m_hPlace = m_hMiniFace = m_hCover = m_hFlash = nullptr;
    m_hSelectWin = m_hItemWin = m_hItem = nullptr;
    for (auto& bar : m_hChoiceBar)
        bar[0] = bar[1] = nullptr;
    for (HGOBJ& h : m_hChoiceText)
        h = nullptr;
    m_nChoices = 0;
    m_nBg = 0;
    m_nMiniFace = 0;
    m_bBgShown = false;
    for (auto& generation : m_hFace)
        for (HGOBJ& h : generation)
            h = nullptr;
    for (auto& generation : m_bFaceMark)
        for (bool& mark : generation)
            mark = false;
    for (int32_t& n : m_nFace)
        n = 0;
    for (tagEskRatSlot& slot : m_rat)
        slot = tagEskRatSlot{};
    m_bRatWait = false;
}

// Clears the event and its handle even without a timer, so a later call or TimerFired finds
// nothing.
void Esk_Draw::DeleteTimerEvent(void*& event, HANDLE& handle)
{
    if (event && m_pTimer)
        m_pTimer->DeleteTimerEvent(event);
    event = nullptr;
    handle = nullptr;
}

bool Esk_Draw::TimerFired(HANDLE handle) const
{
    // A zero timeout only polls the handle; a null handle counts as not fired.
    return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

// A table that was never created gives back an empty reader, so lookups on it fail instead of
// dereferencing null.
const CIdxRead& Esk_Draw::Table(int table) const
{
    static const CIdxRead none;
    return m_pTable[table] ? *m_pTable[table] : none;
}

// The key is the number padded to three digits, so number 7 looks up "007"; the file is joined to
// the section's PATH folder under the program folder.
HGOBJ Esk_Draw::OpenNumbered(const CIdxRead& table, const char* section, int32_t number, BOOL show) const
{
    if (!m_pGMan || !table.OpenSection(section))
        return nullptr;
    char key[16];
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(number));
    const char* folder = table.GetStrFromKey("PATH");
    const char* file = table.GetStrFromKey(key);
    if (!folder || !file)
    {
        // The log names PATH when the folder is missing, and the numbered key otherwise.
        LoggingF("Esk_Draw - %s/%s is missing in its table\r\n", section, folder ? key : "PATH");
        return nullptr;
    }
    const std::string path = ProgramPath(folder, file);
    HGOBJ h = m_pGMan->OpenGObj(path.c_str(), show);
    if (!h)
        LoggingF("Esk_Draw - the picture %s cannot be opened\r\n", path.c_str());
    return h;
}

// entry is an index into the ADV section, not a key. The file joins the image folder that
// OpenWindows sets, so OpenWindows must run first, as it does in Init.
HGOBJ Esk_Draw::OpenWindowButton(int entry) const
{
    const CIdxRead& adv = Table(TABLE_ADV);
    const char* file = m_pGMan && adv.OpenSection("ADV") ? adv.GetStrFromIdx(entry) : nullptr;
    if (!file)
    {
        if (m_pGMan)
            LoggingF("Esk_Draw - the window button picture ADV #%d is missing\r\n", entry);
        return nullptr;
    }
    const std::string path = ProgramPath(m_strImageFolder.c_str(), file);
    HGOBJ h = m_pGMan->OpenGObj(path.c_str(), FALSE);
    if (!h)
        LoggingF("Esk_Draw - the window button picture ADV #%d (%s) cannot be opened\r\n", entry,
                 path.c_str());
    return h;
}

// ---------------------------------------------------------------------------------------------------------
// Start and set-up

LONG Esk_Draw::Start(TaskEntry* entry, Esk_Script* script, int32_t* running)
{
    // SetMode and ResumeScript write through the running pointer, which is the task's own flag.
    m_pEntry = entry;
    m_pScript = script;
    m_pRunning = running;

    // Frees any earlier manager, timer and button sets, so Start can run again; the tables and
    // sounds are kept and reused.
    ReleaseObjects();
    m_pGMan = new (std::nothrow) CGMan;
    if (!m_pGMan)
        return ESKDRAW_ERR_MANAGER;
    // A manager without window or device opens no object; what then fails to open is reported by Init.
    m_pGMan->Init(m_pScreen->GetHWND(), m_pScreen->GetDevice(), 4096);
    m_pTimer = new (std::nothrow) CMMTimer;
    if (!m_pTimer)
        return ESKDRAW_ERR_TIMER;

    // Set-up errors are only logged here; Start fails only when the manager or the timer cannot be
    // allocated.
    if (LONG result = Init())
        LoggingF("Esk_Draw::Start - set-up ended with 0x%08x: the story runs without what failed\r\n",
                 static_cast<unsigned>(result));
    // The backlog image comes from the game state, so the entries of earlier scenes or of a loaded
    // save stay.
    m_image = State().advImage;

    m_nMode = ESK_MODE_READ;
    m_nSubState = 0;
    // Talk kind 1 makes AddPageToBacklog record the speaker's name before the page lines.
    m_nTalkKind = 1;
    m_bUiShown = true;
    m_bSaveEnabled = true;
    if (m_pEntry)
        m_pEntry->command = TASK_CMD_RUN;
    return 0;
}

HFONT Esk_Draw::MakeFonts()
{
    // MulDiv turns points into pixels at 96 dpi: 15 pt gives 20 pixels and 30 pt gives 40. The
    // negative height asks CreateFontA for that character height.
    const int heights[2] = {MulDiv(15, 96, 72), MulDiv(30, 96, 72)};
    for (int i = 0; i < 2; ++i)
    {
        // A font that already exists is kept, so a repeated Init makes no new one; Release deletes
        // both.
        if (m_hFont[i])
            continue;
        m_hFont[i] = i == 0 ? CreateFontA(-heights[i], 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                                          SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS,
                                          PROOF_QUALITY, FIXED_PITCH, kFaceGothic)
                            : CreateFontA(-heights[i], 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                                          SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                          DEFAULT_QUALITY, DEFAULT_PITCH, kFaceGothic);
        if (!m_hFont[i])
            LoggingF("Esk_Draw - the %d-pixel font cannot be made: its texts use the current font\r\n",
                     heights[i]);
    }
    return m_hFont[0];
}

LONG Esk_Draw::Init()
{
    State().story.progress.nResumeTask = 1;

    if (HFONT font = MakeFonts(); font && m_pGMan)
    {
        const HFONT previous = m_pGMan->SetFont(font);
        // Only the first font that is not one of ours is remembered, so that ReleaseObjects can
        // make it current again.
        if (previous && previous != m_hFont[0] && previous != m_hFont[1] && !m_hFontReplaced)
            m_hFontReplaced = previous;
    }

    // A missing table aborts set-up, and so does a missing sound table. Window, button-set and
    // sound failures go on, and the last nonzero one is returned.
    if (LONG result = OpenTables())
        return result;
    LONG last = OpenWindows();
    if (LONG sets = LoadButtonSets())
        last = sets;
    const LONG sounds = OpenSounds();
    if (sounds == ESKDRAW_ERR_NO_TABLE)
        return sounds;
    if (sounds)
        last = sounds;

    m_bWindowShown = true;
    ShowAll(false);
    return last;
}

LONG Esk_Draw::OpenTables()
{
    CIdxRead base(*m_pScreen->GetBaseTable());
    // A colour depth of 32 selects TEX32; any other value selects TEX16.
    const bool tex = base.OpenSection(State().settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16") != 0;
    static const char* const kKeys[TABLE_COUNT] = {"ADV", "FACE", "BG", "RAT"};
    const char* names[TABLE_COUNT] = {};
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        names[i] = tex ? base.GetStrFromKey(kKeys[i]) : nullptr;
        // All four names are read before any table is opened, so a missing key returns
        // ESKDRAW_ERR_NO_TABLE with nothing opened.
        if (!names[i])
        {
            LoggingF("Esk_Draw - the base table has no TEX32/TEX16 key %s\r\n", kKeys[i]);
            return ESKDRAW_ERR_NO_TABLE;
        }
    }
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        if (!m_pTable[i])
            m_pTable[i] = new (std::nothrow) CIdxRead;
        if (!m_pTable[i])
            return ESKDRAW_ERR_MANAGER;
        // A reader from an earlier call is closed before it reopens the file named now.
        m_pTable[i]->Close();
        const std::string path = ProgramPath(names[i]);
        // A table that does not open lacks every section: what the screen needs of it fails on its own.
        if (!m_pTable[i]->Open(path.c_str()))
            LoggingF("Esk_Draw - the table %s cannot be read\r\n", path.c_str());
    }
    // Leaves the RAT and ADV readers on the sections that the rest of the screen reads from them.
    m_pTable[TABLE_RAT]->OpenSection("ADV_RAT");
    m_pTable[TABLE_ADV]->OpenSection("ADV");
    return 0;
}

LONG Esk_Draw::OpenWindows()
{
    LONG last = 0;
    const CIdxRead& adv = Table(TABLE_ADV);
    const char* folder = adv.OpenSection("ADV") ? adv.GetStrFromKey("PATH") : nullptr;
    if (!folder || std::strlen(folder) > kMaxFolder)
    {
        Logging("Esk_Draw - the adventure table has no usable ADV/PATH\r\n");
        m_strImageFolder.clear();
        last = ESKDRAW_ERR_PATH;
    }
    else
        m_strImageFolder = folder;

    // Each helper closes the previous object first, so a repeated OpenWindows replaces objects
    // instead of piling them up. Each failure writes its own error into last, so the latest
    // failure is the one returned.
    auto picture = [&](const char* key, HGOBJ& handle, LONG error) {
        CloseObject(handle);
        const char* file = adv.OpenSection("ADV") ? adv.GetStrFromKey(key) : nullptr;
        if (file && m_pGMan)
            handle = m_pGMan->OpenGObj(ProgramPath(m_strImageFolder.c_str(), file).c_str(), FALSE);
        if (!handle)
        {
            LoggingF("Esk_Draw - the window picture ADV/%s (%s) cannot be opened\r\n", key,
                     file ? file : "no key");
            last = error;
        }
    };
    auto text = [&](HGOBJ& handle, LONG x, LONG y, LONG error) {
        CloseObject(handle);
        // Text objects start with kEskBlank, which the backlog treats as an empty line.
        handle = m_pGMan ? m_pGMan->CreateTextObj(kEskBlank, x, y, 0) : nullptr;
        if (handle)
            m_pGMan->SetPriority(handle, kTextPriority);
        else
            last = error;
    };

    picture("TALK_WIN", m_hTalkWin, ESKDRAW_ERR_TALK_WIN);
    picture("FACE_WIN", m_hFaceWin, ESKDRAW_ERR_FACE_WIN);
    for (int i = 0; i < ESK_TALK_LINES; ++i)
        text(m_hTalkLine[i], kTalkLinePos[i].x, kTalkLinePos[i].y, ESKDRAW_ERR_TALK_TEXT);
    text(m_hSpeaker, kSpeakerPos.x, kSpeakerPos.y, ESKDRAW_ERR_SPEAKER_TEXT);
    picture("TELOP_WIN", m_hTelopWin, ESKDRAW_ERR_TELOP_WIN);
    for (int i = 0; i < ESK_PAGE_LINES; ++i)
        text(m_hTelopLine[i], kTelopX, kTelopY + kLinePitch * i, ESKDRAW_ERR_TELOP_TEXT);
    // The talk, telop and backlog button sets come with the message windows.
    picture("BS_WIN", m_hBacklogWin, ESKDRAW_ERR_BACKLOG_WIN);
    for (int i = 0; i < ESK_PAGE_LINES; ++i)
        text(m_hBacklogLine[i], kBacklogX, kBacklogY + kLinePitch * i, ESKDRAW_ERR_BACKLOG_TEXT);
    picture("PLACE_WIN", m_hPlaceWin, ESKDRAW_ERR_PLACE_WIN);
    return last;
}

LONG Esk_Draw::OpenSounds()
{
    CIdxRead base(*m_pScreen->GetBaseTable());
    // A missing BASE section or BASE/ADV_SND key is the only sound problem that Init treats as
    // fatal; a missing SE key only makes each wave fail.
    if (!base.OpenSection("BASE"))
    {
        Logging("Esk_Draw - the base table has no BASE section\r\n");
        return ESKDRAW_ERR_NO_TABLE;
    }
    const char* table = base.GetStrFromKey("ADV_SND");
    if (!table)
    {
        Logging("Esk_Draw - the base table has no BASE/ADV_SND\r\n");
        return ESKDRAW_ERR_NO_TABLE;
    }
    const char* seFolder = base.GetStrFromKey("SE");
    CIdxRead sounds;
    // If this table does not open, it has no ADV_SE section, so both waves log "no entry" and
    // record their errors.
    sounds.Open(ProgramPath(table).c_str());
    const bool section = sounds.OpenSection("ADV_SE") != 0;

    // The sound object is created once and kept across calls; if it cannot be allocated, both
    // waves stay null and report their errors.
    if (!m_pDS)
        m_pDS = new (std::nothrow) CDS;
    LONG last = 0;
    // Stops nothing; it closes a wave opened by an earlier call before opening the entry again.
    auto open = [&](int entry, HDSWAVE& wave, LONG error) {
        if (wave && m_pDS)
            m_pDS->CloseWave(wave);
        wave = nullptr;
        const char* file = section ? sounds.GetStrFromIdx(entry) : nullptr;
        if (file && seFolder && m_pDS)
            wave = m_pDS->OpenWave(ProgramPath(seFolder, file).c_str(), CDSOPEN_NORMAL);
        if (!wave)
        {
            LoggingF("Esk_Draw - ADV_SE entry %d (%s) cannot be opened\r\n", entry, file ? file : "no entry");
            last = error;
        }
    };
    open(kPageSoundEntry, m_hPageSound, ESKDRAW_ERR_PAGE_SOUND);
    open(kSelectSoundEntry, m_hSelectSound, ESKDRAW_ERR_SELECT_SOUND);
    return last;
}

void Esk_Draw::ReleaseObjects()
{
    if (m_pTimer)
    {
        // The events are deleted while m_pTimer still exists, because DeleteTimerEvent goes
        // through it.
        DeleteTimerEvent(m_pShakeEvent, m_hShakeEvent);
        DeleteTimerEvent(m_pFlashEvent, m_hFlashEvent);
        DeleteTimerEvent(m_pMoveEvent, m_hMoveEvent);
        DeleteTimerEvent(m_pAutoEvent, m_hAutoEvent);
        DeleteTimerEvent(m_pRepeatEvent, m_hRepeatEvent);
        delete m_pTimer;
        m_pTimer = nullptr;
    }
    // The sets close their images through the manager they were loaded on: they go first.
    for (CButtonSet** set : {&m_pTalkSet, &m_pTelopSet, &m_pBacklogSet, &m_pSelectSet})
    {
        delete *set;
        *set = nullptr;
    }
    // The current set pointed at one of the sets just deleted.
    m_pCurrentSet = nullptr;
    if (m_pGMan)
    {
        // The font this one replaced may be another's: it goes back, and only ours are deleted.
        if (m_hFontReplaced)
            m_pGMan->SetFont(m_hFontReplaced);
        delete m_pGMan;
        m_pGMan = nullptr;
    }
    m_hFontReplaced = nullptr;
    ForgetObjects();
}

void Esk_Draw::Release()
{
    // Tables are freed only here, not in ReleaseObjects, so a restart through Start keeps the
    // readers and OpenTables reopens them.
    for (CIdxRead*& table : m_pTable)
    {
        if (table)
            table->Close();
        delete table;
        table = nullptr;
    }
    // Music is stopped only after an interpreter has been attached by Start.
    if (m_pBgm && m_pBgm->IsPlaying() && m_pScript)
    {
        m_pBgm->Stop();
        m_pBgm->Close();
    }
    if (m_pDS)
    {
        for (HDSWAVE* wave : {&m_hPageSound, &m_hSelectSound})
        {
            if (*wave)
            {
                m_pDS->StopWave(*wave);
                m_pDS->CloseWave(*wave);
            }
            *wave = nullptr;
        }
        delete m_pDS;
        m_pDS = nullptr;
    }
    // Fonts are deleted only after ReleaseObjects has made the replaced font current again and
    // deleted the manager, so the manager no longer holds ours.
    ReleaseObjects();
    for (HFONT& font : m_hFont)
    {
        if (font)
            DeleteObject(font);
        font = nullptr;
    }
    m_nMode = ESK_MODE_NONE;
    m_nSubState = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Per frame

void Esk_Draw::SetMode(int mode)
{
    // Entering any mode through SetMode pauses the interpreter, because AdvTask steps it only
    // while the flag is 1.
    m_nMode = mode;
    if (m_pRunning)
        *m_pRunning = 0;
}

void Esk_Draw::ResumeScript()
{
    // With the flag back at 1, AdvTask steps the interpreter next frame, and DispatchDisplayCode
    // fetches whatever code that step left.
    m_nMode = ESK_MODE_READ;
    if (m_pRunning)
        *m_pRunning = 1;
    m_draw.nDisplayCode = ESK_DISPLAY_NONE;
}

LONG Esk_Draw::OnUpdateFrame(float elapsedSeconds)
{
    // Without a manager, because Start failed or Release ran, the entry's command is set to
    // TASK_CMD_INIT and no mode is updated.
    if (!m_pGMan)
    {
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_INIT;
        return 0;
    }
    LONG result = 0;
    switch (m_nMode)
    {
    case ESK_MODE_READ:
        result = DispatchDisplayCode();
        break;
    case ESK_MODE_SCENE:
        // The scene is loaded only in substates 1 and 3; the other substates wait for
        // OnSceneNotify.
        if (m_nSubState == 1 || m_nSubState == 3)
            result = LoadScene();
        break;
    case ESK_MODE_FACES:
        if (m_pCurrentSet)
            m_pCurrentSet->Update();
        break;
    case ESK_MODE_PARAM:
        result = UpdateSubTask(ESK_MODE_PARAM, TASK_ID_PARAM, 0);
        break;
    case ESK_MODE_CHAPTER:
        // The chapter is the argument's low 16 bits. A movie adds 0x10000, so argument 3 asks
        // TASK_ID_MOVIE for param 0x10003.
        result = UpdateSubTask(ESK_MODE_CHAPTER, TASK_ID_CHAPTERTITLE, m_draw.anArg[0] & 0xFFFF);
        break;
    case ESK_MODE_MOVIE:
        result = UpdateSubTask(ESK_MODE_MOVIE, TASK_ID_MOVIE, (m_draw.anArg[0] & 0xFFFF) + 0x10000);
        break;
    case ESK_MODE_LEAVE:
        result = UpdateLeave();
        break;
    case ESK_MODE_TALK:
        result = UpdateTalk();
        break;
    case ESK_MODE_SELECTION:
        result = UpdateSelection();
        break;
    case ESK_MODE_ITEM:
        result = UpdateItemWindow();
        break;
    case ESK_MODE_MENU:
        result = ReturnFromMenu();
        break;
    case ESK_MODE_BACKLOG:
        result = UpdateBacklog();
        break;
    default:
        // The waiting modes end by notification or timer.
        break;
    }
    // When a mode returns an error, the objects are not advanced that frame.
    if (result)
        return result;
    return static_cast<LONG>(m_pGMan->UpdateObjects(ElapsedMilliseconds(elapsedSeconds)));
}

LONG Esk_Draw::Render()
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->Render()) : 0;
}

LONG Esk_Draw::ValidateDevice(IDirect3DDevice8* device)
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->ValidateDevice(device)) : 0;
}

LONG Esk_Draw::InvalidateDevice()
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->InvalidateDevice()) : 0;
}

LONG Esk_Draw::OnIntervalEvent(DWORD count)
{
    if (!m_pTimer)
        return 0;
    // The ticks run on every interval event, in this order, and each one checks its own timer
    // event.
    ShakeTick();
    FlashTick();
    MoveBackgroundTick();
    AutoAdvanceTick();
    RepeatScroll();
    // The missed-period count lets the cursor glide catch up after skipped intervals.
    if (m_pCurrentSet)
        m_pCurrentSet->StepCursorGlide(count);
    return 0;
}

void Esk_Draw::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg)
    {
    case WM_BGM_END:
        // Only a fade started by BeginLeave closes the music here; AdvTask has already passed the
        // message to the interpreter.
        if (m_bBgmFading)
        {
            m_bBgmFading = false;
            if (m_pBgm)
            {
                m_pBgm->Stop();
                m_pBgm->Close();
            }
        }
        break;
    case WM_GOBJ_NOTIFY:
    {
        HGOBJ obj = reinterpret_cast<HGOBJ>(wParam);
        // A RAT object's notification is handled first and never reaches the mode handling below.
        if (OnRatNotify(obj))
            break;
        switch (m_nMode)
        {
        case ESK_MODE_SCENE:
            OnSceneNotify(obj);
            break;
        case ESK_MODE_COVER:
            // Only the cover's own end: a face or a button-set picture may end its effect meanwhile.
            if (obj && obj == m_hCover)
                ResumeScript();
            break;
        case ESK_MODE_UNCOVER:
            if (obj && obj == m_hCover)
            {
                CloseObject(m_hCover);
                ResumeScript();
            }
            break;
        case ESK_MODE_FACES:
            OnFaceNotify(obj);
            break;
        case ESK_MODE_ITEM:
            OnItemNotify(obj);
            break;
        case ESK_MODE_LEAVE:
            // In leave mode, the first object notification after the fade starts lets UpdateLeave
            // request the next task.
            if (m_nSubState == 0)
                m_nSubState = 1;
            break;
        default:
            break;
        }
        break;
    }
    case WM_TEXT_TYPED:
        // A typed-text notification counts only while a talk page is being typed, which is
        // substate 2.
        if (m_nMode == ESK_MODE_TALK && m_nSubState == 2)
            AdvanceText(reinterpret_cast<HGOBJ>(wParam));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Display codes

LONG Esk_Draw::DispatchDisplayCode()
{
    if (!m_pScript)
        return 0;
    // The page on screen is kept before GetDrawState overwrites it, so that a selection can show
    // it again.
    std::memcpy(m_keptLines, m_draw.line, sizeof m_keptLines);
    m_pScript->GetDrawState(&m_draw);
    // Every display code begins its handling at substate 0.
    m_nSubState = 0;
    const int32_t* a = m_draw.anArg;
    switch (m_draw.nDisplayCode)
    {
    case ESK_DISPLAY_SCENE_CHANGE:
        return BeginSceneChange();
    case ESK_DISPLAY_FLASH:
        return StartFlash();
    case ESK_DISPLAY_SHAKE_START:
        StartShake();
        return 0;
    case ESK_DISPLAY_SHAKE_OFF:
        StopShake();
        return 0;
    case ESK_DISPLAY_FADE_OUT:
        SetMode(ESK_MODE_COVER);
        // The argument counts tenths of a second, so 5 gives a 500 ms fade; the 64-bit product
        // cannot overflow.
        return ScreenFade(false, EffectTime(int64_t{a[1]} * 100), a[0]);
    case ESK_DISPLAY_FADE_IN:
    {
        m_bWindowContent = false;
        SetMode(ESK_MODE_UNCOVER);
        const LONG result = ScreenFade(true, EffectTime(int64_t{a[0]} * 100), 0);
        ShowAll(true);
        return result;
    }
    case ESK_DISPLAY_BG_MOVE:
        MoveBackground();
        return 0;
    case ESK_DISPLAY_CUT:
        SetCut();
        return 0;
    case ESK_DISPLAY_PAGE_WAIT:
        return StartPage();
    case ESK_DISPLAY_FONT_SIZE:
        // Any nonzero argument selects the large font, index 1, which the backlog also records for
        // each line.
        m_nFontIndex = a[0] != 0 ? 1 : 0;
        return 0;
    case ESK_DISPLAY_MOVIE:
        return UpdateSubTask(ESK_MODE_MOVIE, TASK_ID_MOVIE, (a[0] & 0xFFFF) + 0x10000);
    case ESK_DISPLAY_SELECTION:
        // The page shown before the choices stays.
        std::memcpy(m_draw.line, m_keptLines, sizeof m_keptLines);
        return StartSelection();
    case ESK_DISPLAY_EXIT:
        BeginLeave();
        return 0;
    case ESK_DISPLAY_ITEM_WINDOW:
        return OpenItemWindow();
    case ESK_DISPLAY_FACE:
        m_bFaceForCode = true;
        // The mini face is set only when SetFaces succeeded without switching into faces mode.
        if (SetFaces(a[1], a[2], a[3], true) == 0 && m_nMode != ESK_MODE_FACES)
            return SetMiniFace(a[0]);
        return 0;
    case ESK_DISPLAY_PARAM_WINDOW:
        return UpdateSubTask(ESK_MODE_PARAM, TASK_ID_PARAM, 0);
    case ESK_DISPLAY_RAT_SHOW:
        return RatShow();
    case ESK_DISPLAY_RAT_CLEAR:
        RatClear();
        return 0;
    case ESK_DISPLAY_RAT_WAIT:
        RatWait();
        return 0;
    case ESK_DISPLAY_CHAPTER:
        return UpdateSubTask(ESK_MODE_CHAPTER, TASK_ID_CHAPTERTITLE, a[0] & 0xFFFF);
    case ESK_DISPLAY_FONT_CLEAR:
        ClearWindow(m_bWindowContent);
        return 0;
    case ESK_DISPLAY_SAVE_ENABLE:
        m_bSaveEnabled = a[0] != 0;
        return 0;
    default:
        return 0;
    }
}

LONG Esk_Draw::UpdateSubTask(int mode, int32_t id, int32_t param)
{
    // The three steps run on successive updates. Step 0 pushes the task above this one and hides
    // this task. Step 1 is the first update after that task has gone. Step 2 resumes the
    // interpreter.
    switch (m_nSubState)
    {
    case 0:
        ClearWindow(false);
        SetMode(mode);
        // TASK_MODE_CALL keeps this task on the stack under the new one, so it is updated again
        // once that task pops.
        m_pScreen->GetTaskRequest() = TaskRequest{id, TASK_MODE_CALL, TASK_CMD_INIT, param};
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_HIDDEN;
        m_nSubState = 1;
        break;
    case 1:
        // Updated again: the task above has gone.
        m_nSubState = 2;
        break;
    default:
        ResumeScript();
        m_nSubState = 0;
        break;
    }
    return 0;
}

void Esk_Draw::BeginLeave()
{
    SetMode(ESK_MODE_LEAVE);
    // With the interface hidden and no background or face there is nothing whose fade could end the wait.
    if (EffectAll(GOBJ_EFFECT_FADEOUT, EffectTime(kLeaveFadeMs), 0) == 0)
        m_nSubState = 1;
    // Holding Ctrl cuts the music at once instead of fading it, so no WM_BGM_END wait follows.
    if (m_pBgm && m_pBgm->IsPlaying())
    {
        if (IsControlDown())
        {
            m_pBgm->Stop();
            m_pBgm->Close();
        }
        else if (m_pBgm->SetFadeOut(kBgmFadeMs))
            m_bBgmFading = true;
    }
}

LONG Esk_Draw::UpdateLeave()
{
    // Both waits must be over: the object fade (substate 1) and any music fade, which OnUser
    // clears.
    if (m_nSubState != 1 || m_bBgmFading)
        return 0;
    const int32_t work0 = m_draw.anWork[0] & 0xFFFF; // w004: the map code or the eyecatch
    // Unlisted arguments replace this task with a new adventure. 1 goes to the map, 2 to
    // TASK_ID_SLG and 5 to the eyecatch with the work code; for example, anWork[0] = 0x20003 gives
    // eyecatch param 3. 4 goes to the title.
    TaskRequest request{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
    switch (m_draw.anArg[0])
    {
    case 1:
        request.id = TASK_ID_MAP;
        break;
    case 2:
        request.id = TASK_ID_SLG;
        request.param = work0;
        break;
    case 4:
        request.id = TASK_ID_TITLE;
        break;
    case 5:
        request.id = TASK_ID_EYECATCH;
        request.param = work0;
        break;
    default:
        break;
    }
    m_pScreen->GetTaskRequest() = request;
    if (m_pEntry)
        m_pEntry->command = TASK_CMD_HIDDEN;
    // The music volume returns to the setting after the fade lowered it.
    if (m_pBgm)
        m_pBgm->SetVolume(State().settings[SETTING_BGM_VOLUME], 0, 0);
    // Asked once: the frame replaces the stack with the next frame.
    m_nSubState = 2;
    return 0;
}

HGOBJ Esk_Draw::GetTalkLine(int i) const
{
    // These getters return null for any index outside their table instead of reading past it.
    return i >= 0 && i < ESK_TALK_LINES ? m_hTalkLine[i] : nullptr;
}

HGOBJ Esk_Draw::GetTelopLine(int i) const
{
    return i >= 0 && i < ESK_PAGE_LINES ? m_hTelopLine[i] : nullptr;
}

HGOBJ Esk_Draw::GetBacklogLine(int i) const
{
    return i >= 0 && i < ESK_PAGE_LINES ? m_hBacklogLine[i] : nullptr;
}

HGOBJ Esk_Draw::GetChoiceText(int i) const
{
    return i >= 0 && i < ESK_CHOICES ? m_hChoiceText[i] : nullptr;
}
