/*
 * Plays one row of the movie table over the game window. Init turns the entry's param into a file
 * path, through the base table's BASE/MOVIE key and that table's MOVIE section, and sets the entry
 * to run. The first update after that starts playback once and pauses the screen's drawing. The
 * movie ends in one of three ways: the player's end message, a failed load or play, or a skip when
 * the param allows one. Each of these calls End, which resumes drawing and pops the entry with
 * param 0.
 */
#include "screens/MovieTask.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/StartUp.h"
#include "frame/state/GameState.h"
#include "frame/state/VolumeDefaults.h"

CMovieTask::CMovieTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen)
{
    CD3DCursor::Show(FALSE);
}

CMovieTask::~CMovieTask()
{
    CD3DCursor::Show(TRUE);
}

LONG CMovieTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    // Any param of 0x10000 or more can be skipped. For example, 0x10003 plays row 3 and Escape or
    // a click ends it, while 3 plays the same row to its end.
    m_bSkippable = entry->param >= MOVIE_SKIPPABLE ? TRUE : FALSE;
    const int number = entry->param & 0xFFFF;

    CIdxRead base(*Screen().GetBaseTable());
    if (!base.OpenSection("BASE"))
        return VQERR_BAD_DATA;
    const char* tableName = base.GetStrFromKey("MOVIE");
    if (!tableName)
        return VQERR_BAD_DATA;
    CIdxRead table;
    const std::string tablePath = ProgramPath(tableName);
    table.Open(tablePath.c_str());
    if (!table.OpenSection("MOVIE"))
    {
        LoggingF("CMovieTask::Init - the movie table %s cannot be read or has no MOVIE section (0x%08x)\r\n",
                 tablePath.c_str(), static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_BAD_DATA;
    }
    const char* file = table.GetStrFromIdx(number);
    if (!file)
    {
        LoggingF("CMovieTask::Init - the movie table %s has no movie %d\r\n", tablePath.c_str(), number);
        NoteFatalFile(tablePath.c_str());
        return VQERR_BAD_DATA;
    }
    // The folder comes from the PATH key of the same MOVIE section and goes before the row's file
    // name.
    m_strFile = ProgramPath(table.GetStrFromKey("PATH"), file);

    // OnUpdateFrame starts nothing until the entry is set to run.
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CMovieTask::OnUpdateFrame(float)
{
    // MOVIE_STARTED stops later updates from loading and playing the movie again while it runs.
    if (m_pEntry->command != TASK_CMD_RUN || (m_dwFlags & MOVIE_STARTED))
        return 0;
    m_dwFlags |= MOVIE_STARTED;

    // What stays on screen under the movie window is black.
    Screen().PresentGDISurface();
    Screen().Pause(TRUE);

    const BOOL fullScreen = Screen().IsFullScreen();
    // The background-music setting sets the movie's volume. Its GetMovieVolume value is negated
    // before Play takes it.
    const LONG volume = -GetMovieVolume(State().settings[SETTING_BGM_VOLUME]);
    m_player.SetParentState(Screen().GetHWND());
    if (!m_player.Load(m_strFile.c_str()) || !m_player.Play(fullScreen, volume))
    {
        // Taken as watched: the caller goes on.
        LoggingF("CMovieTask - the movie %s cannot be played: the game goes on without it\r\n",
                 m_strFile.c_str());
        End();
    }
    return 0;
}

void CMovieTask::OnKeyDown(int virtualKey, LPARAM)
{
    if (virtualKey == VK_ESCAPE)
        Skip();
}

void CMovieTask::OnLButtonDown(UINT, POINT)
{
    Skip();
}

void CMovieTask::OnUser(UINT msg, WPARAM wParam, LPARAM)
{
    // The media graph's own events arrive under the same message with other wParams.
    if (msg != WM_MOVIE_END || wParam != 1)
        return;
    if (m_player.GetMovieLoaded())
        m_player.Release_impl(TRUE);
    End();
}

void CMovieTask::Skip()
{
    if (!m_bSkippable)
        return;
    // The player is stopped before End pops the entry.
    m_player.Abort();
    End();
}

void CMovieTask::End()
{
    // Nothing happens before Init has stored an entry.
    if (!m_pEntry)
        return;
    Screen().Pause(FALSE);
    m_pEntry->command = TASK_CMD_END;
    m_pEntry->param = 0;
}
