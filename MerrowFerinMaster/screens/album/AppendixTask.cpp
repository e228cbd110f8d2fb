/*
 * Runs the album screen. Init rebuilds the graphics manager, reads the album table named by the
 * base table, opens the button sets and then creates the page and the music player, which both
 * call back into the task through IAlbumOwner. In OnUser a message goes first to the player, then
 * to the page, and only what both decline is handled here. Leaving takes two steps: Leave starts
 * the fades and a one-shot timer, and the timer's ALBUM_TIMER_LEAVE message, acted on only while
 * m_bLeaving is set, replaces the album with the title.
 */
#include "screens/album/AppendixTask.h"

#include "screens/album/AlbumBgmPlayer.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/StartUp.h"
#include "frame/sound/BgmChannel.h"

#include <new>

namespace {

// More button sets than this is a broken table, not an album.
constexpr int kMaxButtonSets = 64;
// Ends within the 400 ms kLeaveMs wait, so the music is silent before the title takes over.
constexpr DWORD kMusicFadeOutMs = 200;

// The table's own code for what it lacks; a table that reports none still must not pass for success.
LONG TableError(const CIdxRead& table)
{
    // Example: an error of 0 yields VQERR_BAD_DATA, so a failed lookup never returns 0, which
    // callers read as success.
    const DWORD error = table.GetLastError();
    return error ? MakeGameError(error) : VQERR_BAD_DATA;
}

} // namespace

CAppendixTask::CAppendixTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

CAppendixTask::~CAppendixTask()
{
    // The pending event is deleted while m_pTimer still exists; members, the timer among them, are
    // destroyed only after this body.
    CancelLeave();
    ReleaseParts();
}

void CAppendixTask::ReleaseParts()
{
    // The player first, then the page, so neither outlives the manager their objects belong to.
    m_pPlayer.reset();
    m_pPage.reset();
    m_rats.clear();
}

void CAppendixTask::CancelLeave()
{
    // A fired one-shot event is gone already; deleting its id then fails harmlessly.
    if (m_pTimer && m_pLeaveEvent)
        m_pTimer->DeleteTimerEvent(m_pLeaveEvent);
    m_pLeaveEvent = nullptr;
    m_bLeaving = false;
}

LONG CAppendixTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    // An early return leaves the entry at TASK_CMD_INIT; only full success at the end sets
    // TASK_CMD_RUN.
    entry->command = TASK_CMD_INIT;
    CancelLeave();
    // The page and the player hold objects of the old manager.
    ReleaseParts();
    m_pTable.reset();
    if (LONG result = CreateManager())
        return result;

    // A copy of the base table, so the frame's own table keeps its selected section; Open below
    // then loads the album table into it.
    m_pTable.reset(new (std::nothrow) CIdxRead(*Screen().GetBaseTable()));
    if (!m_pTable)
        return VQERR_OUT_OF_MEMORY;
    // The ALBUM key of the texture section names the album table's file, relative to the program
    // folder.
    const char* tableName = OpenTextureSection(*m_pTable) ? m_pTable->GetStrFromKey("ALBUM") : nullptr;
    if (!tableName)
    {
        Logging("CAppendixTask::Init - the base table names no album table (TEX32/TEX16 ALBUM)\r\n");
        return TableError(*m_pTable);
    }
    const std::string tablePath = ProgramPath(tableName);
    // The result of Open is not checked here: a table that failed to load shows up as the ALBUM
    // section failing to open, which is logged with its error.
    m_pTable->Open(tablePath.c_str());
    if (!m_pTable->OpenSection("ALBUM"))
    {
        LoggingF(
            "CAppendixTask::Init - the album table %s cannot be read or has no ALBUM section (0x%08x)\r\n",
            tablePath.c_str(), static_cast<unsigned>(m_pTable->GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return TableError(*m_pTable);
    }
    const char* folder = m_pTable->GetStrFromKey("PATH");
    if (!folder)
    {
        LoggingF("CAppendixTask::Init - the album table %s names no album folder (ALBUM/PATH)\r\n",
                 tablePath.c_str());
        return TableError(*m_pTable);
    }
    // Button sets are found by appending their names to this folder with plain string
    // concatenation.
    m_strFolder = ProgramPath(folder);

    if (LONG result = OpenButtonSets())
        return result;

    m_pPage.reset(new (std::nothrow) CAlbumPage(*this));
    if (!m_pPage)
        return VQERR_OUT_OF_MEMORY;
    // Category 0 is the ALBUM/ENTRY category.
    if (LONG result = m_pPage->OpenCategory(0))
    {
        LoggingF("CAppendixTask::Init - the album's first category cannot be opened (0x%08x)\r\n",
                 static_cast<unsigned>(result));
        return result;
    }

    m_pPlayer.reset(new (std::nothrow) CAlbumBgmPlayer(*this));
    if (!m_pPlayer)
        return VQERR_OUT_OF_MEMORY;
    if (LONG result = m_pPlayer->Init())
        return result;

    // The BGM section is optional; without it no entry sound plays.
    if (m_pTable->OpenSection("BGM"))
        Screen().PlaySystemSound(m_pTable->GetIntFromKey("ENTRY"));

    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CAppendixTask::OpenButtonSets()
{
    if (!m_pTable->OpenSection("BASE"))
    {
        Logging("CAppendixTask::Init - the album table has no BASE section\r\n");
        return TableError(*m_pTable);
    }
    const int count = m_pTable->GetIntFromKey("BASE");
    // A count of 0 passes, and the album then has no button sets.
    if (count < 0 || count > kMaxButtonSets)
    {
        LoggingF("CAppendixTask::Init - the album table's button-set count %d is out of range\r\n", count);
        return VQERR_BAD_DATA;
    }
    for (int i = 0; i < count; ++i)
    {
        // The sets are read by index 0 to count - 1 from the BASE section.
        const char* file = m_pTable->GetStrFromIdx(i);
        if (!file)
        {
            LoggingF("CAppendixTask::Init - the album table names no button set #%d of %d\r\n", i, count);
            return VQERR_BAD_DATA;
        }
        const std::string path = m_strFolder + file;
        HGOBJ rat = m_pGMan->OpenGObj(path.c_str(), TRUE);
        if (!rat)
        {
            const ErrorCode error = m_pGMan->GetLastError();
            LoggingF("CAppendixTask::Init - the album's button set %s cannot be opened (0x%08x)\r\n",
                     path.c_str(), static_cast<unsigned>(error));
            NoteFatalFile(path.c_str());
            // A manager error of 0 becomes VQERR_PICTURE_OPEN, so a failure cannot read as
            // success.
            return error ? static_cast<LONG>(error) : VQERR_PICTURE_OPEN;
        }
        m_rats.push_back(rat);
    }
    return 0;
}

LONG CAppendixTask::OnUpdateFrame(float elapsedSeconds)
{
    // The movie of an entry has just popped.
    if (m_pPage && (m_pPage->GetState() & CAlbumPage::PAGE_MOVIE_REQUESTED))
    {
        m_pPage->SetReady();
        m_pPage->CloseViewer();
    }
    return UpdateWithControlBoost(elapsedSeconds);
}

void CAppendixTask::OnKeyUp(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (!m_pPage)
        return;
    if (virtualKey == VK_RETURN)
        m_pPage->Advance();
    else if (virtualKey == VK_ESCAPE)
        m_pPage->CloseViewer();
}

void CAppendixTask::OnLButtonUp(UINT keyFlags, POINT pt)
{
    (void)keyFlags;
    (void)pt;
    if (m_pPage)
        m_pPage->Advance();
}

void CAppendixTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_pPage || !m_pPlayer)
        return;
    // Each handler returns 0 when it has consumed the message; the order is player, then page,
    // then this task.
    if (m_pPlayer->OnUser(msg, wParam, lParam) == 0)
        return;
    if (msg == WM_GOBJ_NOTIFY && m_pPage->OnObjectNotify(reinterpret_cast<HGOBJ>(wParam)) == 0)
        return;
    if (msg == WM_RAT_BUTTON && m_pPage->OnButton(static_cast<LONG>(wParam)) == 0)
        return;

    switch (msg)
    {
    case WM_GOBJ_NOTIFY:
        // The first button set's in part reached its idle frame.
        if (!m_rats.empty() && reinterpret_cast<HGOBJ>(wParam) == m_rats.front() &&
            m_pGMan->IsShow(m_rats.front()) && m_pPlayer->GetTrackCount() > 0)
            m_pPlayer->SelectTrack(0);
        break;

    case WM_RAT_BUTTON:
        if (static_cast<LONG>(wParam) == ALBUM_LEAVE)
            Leave();
        break;

    case WM_ALBUM_TIMER:
        switch (wParam)
        {
        case ALBUM_TIMER_HIDE_BUTTONS:
        case ALBUM_TIMER_SHOW_BUTTONS:
            for (HGOBJ rat : m_rats)
                m_pGMan->Show(rat, wParam == ALBUM_TIMER_SHOW_BUTTONS ? TRUE : FALSE);
            break;
        case ALBUM_TIMER_LEAVE:
            // A leave message that arrives after CancelLeave, or after the task has been
            // re-initialised, is ignored.
            if (m_bLeaving)
            {
                // The one-shot event has fired, so its id is dropped instead of being deleted
                // later.
                m_pLeaveEvent = nullptr;
                RequestTask(TASK_ID_TITLE, TASK_MODE_REPLACE, 1);
            }
            break;
        default:
            break;
        }
        break;

    default:
        break;
    }
}

void CAppendixTask::Leave()
{
    const DWORD page = m_pPage->GetState();
    // Example: pressing the back button while the page is still fading in does nothing.
    if (m_bLeaving || !(page & CAlbumPage::PAGE_READY) || (page & CAlbumPage::PAGE_FADING_IN))
        return;
    m_bLeaving = true;
    FadeOutButtons();
    m_pPage->FadeOut();
    m_pPlayer->RetireTrack();
    if (m_pPlayer->GetState() & CAlbumBgmPlayer::PLAYER_PLAYING)
        if (CBgmChannel* bgm = Screen().GetBgmChannel())
            bgm->SetFadeOut(kMusicFadeOutMs);

    // Created once, on the first leave, and kept for any later leaves.
    if (!m_pTimer)
        m_pTimer.reset(new (std::nothrow) CMMTimer);
    if (m_pTimer)
        m_pLeaveEvent =
            m_pTimer->SetTimerEvent(Screen().GetHWND(), WM_ALBUM_TIMER, ALBUM_TIMER_LEAVE, 0, kLeaveMs, TRUE);
    if (!m_pLeaveEvent)
    {
        // Without the timer the album would wait forever: the title comes at once instead.
        LoggingF("CAppendixTask - the leave timer cannot be set (0x%08x): back to the title at once\r\n",
                 static_cast<unsigned>(m_pTimer ? m_pTimer->GetLastError() : VQERR_OUT_OF_MEMORY));
        // m_bLeaving stays set, so a second leave request is ignored.
        RequestTask(TASK_ID_TITLE, TASK_MODE_REPLACE, 1);
    }
}

void CAppendixTask::LockButton(LONG id, bool on)
{
    for (HGOBJ rat : m_rats)
        m_pGMan->LockRatButton(rat, id, on ? TRUE : FALSE);
}

void CAppendixTask::EnableButton(LONG id, bool on)
{
    for (HGOBJ rat : m_rats)
        m_pGMan->EnableRatButton(rat, id, on ? TRUE : FALSE);
}

void CAppendixTask::FadeOutButtons()
{
    for (HGOBJ rat : m_rats)
        m_pGMan->SetEffect(rat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

void CAppendixTask::RequestAlbumTask(int id, int mode, DWORD param)
{
    // The DWORD param is narrowed to int for RequestTask.
    RequestTask(id, mode, static_cast<int>(param));
}

void CAppendixTask::SendAlbumTimer(WPARAM wParam)
{
    // Sent through the game window, which hands it to the newest task: the album itself.
    SendMessageA(Screen().GetHWND(), WM_ALBUM_TIMER, wParam, 0);
}
