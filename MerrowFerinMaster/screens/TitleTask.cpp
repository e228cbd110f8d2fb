/*
 * Runs the title screen as a task driven by flags. Init loads the title table and opens the
 * picture, then either flags the logo movie or fades the title in at once. Each OnUpdateFrame acts
 * on the flags that OnUser and earlier steps left behind: it requests the logo movie, or resumes
 * the title once a pushed task comes back. OnUser turns button presses, the picture's fade
 * notifications and the end of the music (or the music-off timeout) into fade-outs, task requests
 * and flag changes. The music plays through the task's own CDS, while the frame's BGM channel is
 * stopped in Init and closed with the task.
 */
#include "screens/TitleTask.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/StartUp.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"

#include <new>

namespace {

constexpr DWORD kTimeoutMs = 15000;
constexpr DWORD kMusicFadeOutMs = 200;
constexpr int32_t kSkippableMovie = 0x10000;

} // namespace

CTitleTask::CTitleTask(CGameFrame* frame, IScreenFrame* screen)
    : CScreenTask(frame, screen), m_pBgm(Screen().GetBgmChannel())
{}

CTitleTask::~CTitleTask()
{
    if (m_pBgm)
        m_pBgm->Close();
    // The wave is closed through m_pDS, so CloseMusic has to come before that delete; KillTimer
    // likewise needs m_pTimer still alive.
    CloseMusic();
    delete m_pDS;
    // A pending timeout would otherwise reach whichever task comes next.
    KillTimer();
    delete m_pTimer;
}

LONG CTitleTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    if (LONG result = CreateManager())
        return result;
    // Init may run again: the old manager took the picture with it.
    m_hPicture = nullptr;
    // Music from an earlier Init is closed on the old CDS before that CDS is replaced.
    CloseMusic();
    delete m_pDS;
    m_pDS = new (std::nothrow) CDS;
    if (!m_pDS)
        return VQERR_OUT_OF_MEMORY;

    CIdxRead base(*Screen().GetBaseTable());
    if (!OpenTextureSection(base))
        return VQERR_BAD_DATA;
    const char* tableName = base.GetStrFromKey("TITLE");
    if (!tableName)
        return VQERR_BAD_DATA;
    CIdxRead table;
    const std::string tablePath = ProgramPath(tableName);
    table.Open(tablePath.c_str());
    if (!table.OpenSection("TITLE"))
    {
        LoggingF("CTitleTask::Init - the title table %s cannot be read or has no TITLE section (0x%08x)\r\n",
                 tablePath.c_str(), static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_BAD_DATA;
    }

    // The logo movie number is kept in 16 bits; OnUpdateFrame adds kSkippableMovie to it when it
    // requests the movie.
    m_wLogoMovie = static_cast<uint16_t>(table.GetIntFromKey("LOGO_MOVIE"));

    // A nonzero SETTING_TITLE_PICTURE selects the table's TITLE entry, and zero selects its TINY
    // entry.
    const char* picture =
        table.GetStrFromKey(State().settings[SETTING_TITLE_PICTURE] != 0 ? "TITLE" : "TINY");
    if (!picture)
        return VQERR_BAD_DATA;
    const std::string picturePath = ProgramPath(picture);
    m_hPicture = m_pGMan->OpenGObj(picturePath.c_str(), FALSE);
    if (!m_hPicture)
    {
        LoggingF("CTitleTask::Init - the title %s cannot be opened (0x%08x)\r\n", picturePath.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        NoteFatalFile(picturePath.c_str());
        return VQERR_PICTURE_OPEN;
    }

    // The frame's channel is silenced so that only the title's own CDS music is heard.
    if (m_pBgm && m_pBgm->IsPlaying())
        m_pBgm->Stop();

    const char* music = table.GetStrFromKey("BGM");
    // Without a BGM key the path stays empty, and PlayMusic then plays nothing.
    m_strMusic = music ? ProgramPath(music) : std::string();

    // The logo is only flagged here; the first OnUpdateFrame requests the movie.
    entry->command = TASK_CMD_RUN;
    if (entry->param == 0)
        Set(TITLE_LOGO_DUE);
    else
        StartTitle();
    return 0;
}

LONG CTitleTask::OnValidateDevice(IDirect3DDevice8* device)
{
    if (m_pGMan)
        m_pGMan->ValidateDevice(device);
    return 0;
}

LONG CTitleTask::OnInvalidateDevice()
{
    if (m_pGMan)
        m_pGMan->InvalidateDevice();
    return 0;
}

LONG CTitleTask::OnUpdateFrame(float elapsedSeconds)
{
    // Without a manager the entry goes back to TASK_CMD_INIT, so Init runs again before anything
    // is updated.
    if (!m_pGMan)
    {
        m_pEntry->command = TASK_CMD_INIT;
        return 0;
    }
    // Clearing this flag each frame lets OnUser act on one button press per update; a second press
    // before the next update is dropped.
    Reset(TITLE_BUTTON_TAKEN);

    // Logo due: the cursor is hidden, the movie task is called on top and this task is hidden.
    // TITLE_RETURNED makes the first update after the movie resume the title.
    if (Is(TITLE_LOGO_DUE))
    {
        CD3DCursor::Show(FALSE);
        RequestTask(TASK_ID_MOVIE, TASK_MODE_CALL, m_wLogoMovie + kSkippableMovie);
        m_pEntry->command = TASK_CMD_HIDDEN;
        Reset(TITLE_LOGO_DUE);
        Set(TITLE_RETURNED);
    }
    else if (Is(TITLE_RETURNED))
    {
        if (Is(TITLE_IN_SETTINGS))
        {
            Reset(TITLE_IN_SETTINGS);
            // The colour depth changed: the pictures of the new depth need a new title.
            if (m_pEntry->param & 0x8)
            {
                RequestTask(TASK_ID_TITLE, TASK_MODE_REPLACE, 1);
                return 0;
            }
        }
        // After the exit confirmation the entry's param decides. A param of 1 fades the title out
        // and leaves TITLE_IN_EXIT set, so the picture's fade-out notification posts the close.
        // Any other value clears the flag and the title resumes.
        if (Is(TITLE_IN_EXIT))
        {
            Reset(TITLE_RETURNED);
            if (m_pEntry->param == 1)
            {
                // The game closes once the fade-out ends.
                EndTitle();
                CD3DCursor::Show(FALSE);
                return 0;
            }
            Reset(TITLE_IN_EXIT);
        }
        // A picture still shown (the exit confirmation keeps it up) only needs its music again. A
        // hidden one, as after the logo or a choice, fades in anew.
        if (m_pGMan->IsShow(m_hPicture))
            PlayMusic();
        else
            StartTitle();
        Reset(TITLE_RETURNED);
        CD3DCursor::Show(TRUE);
    }

    // The manager's effects advance here, and so do the notifications that drive OnUser, by the
    // frame's elapsed time in milliseconds.
    m_pGMan->UpdateObjects(ElapsedMilliseconds(elapsedSeconds));
    return 0;
}

void CTitleTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_RAT_BUTTON:
        if (Is(TITLE_BUTTON_TAKEN))
            return;
        // The chosen button is kept, because its task is requested only once the fade-out has
        // ended (WM_GOBJ_NOTIFY).
        m_nChosen = static_cast<int>(wParam);
        switch (m_nChosen)
        {
        // Settings falls through to the other choices, with TITLE_IN_SETTINGS marking it for the
        // return path.
        case TITLE_SETTINGS:
            Set(TITLE_IN_SETTINGS);
            [[fallthrough]];
        case TITLE_NEW_GAME:
        case TITLE_LOAD:
        case TITLE_ALBUM:
            EndTitle();
            Set(TITLE_CHOICE_WAITS | TITLE_BUTTON_TAKEN);
            break;
        case TITLE_EXIT:
            // The title stays behind the confirmation.
            StopMusic();
            RequestChoice(TITLE_EXIT);
            Set(TITLE_IN_EXIT | TITLE_RETURNED | TITLE_BUTTON_TAKEN);
            break;
        // Any other id only uses up this update's press.
        default:
            Set(TITLE_BUTTON_TAKEN);
            break;
        }
        break;

    case WM_GOBJ_NOTIFY:
        // Only notifications from the title picture count, and only once it has faded out
        // completely and is no longer shown.
        if (!m_pGMan || reinterpret_cast<HGOBJ>(wParam) != m_hPicture || m_pGMan->IsShow(m_hPicture))
            return;
        // A picture hidden after the exit was confirmed asks the window to close.
        if (Is(TITLE_IN_EXIT))
            Screen().PostClose();
        else if (Is(TITLE_FADING_OUT))
        {
            // A waiting choice now requests its task. Without one, the fade-out came from the end
            // of the music, and the logo plays again on the next update.
            if (Is(TITLE_CHOICE_WAITS))
            {
                RequestChoice(m_nChosen);
                Set(TITLE_RETURNED);
                Reset(TITLE_CHOICE_WAITS);
            }
            else
                Set(TITLE_LOGO_DUE);
        }
        break;

    case WM_TITLE_TIMEOUT:
    case WM_DS_WAVEEND:
        // The timeout event has fired, so its pointer is dropped and KillTimer will not pass it to
        // DeleteTimerEvent later.
        if (msg == WM_TITLE_TIMEOUT)
            m_pTimerEvent = nullptr;
        // The music-off timeout carries wParam 0, which equals m_hMusic while no wave is open. The
        // title ends only while TITLE_SHOWN is set, no choice is waiting and the picture is shown.
        if (reinterpret_cast<HDSWAVE>(wParam) == m_hMusic && m_pGMan && m_pGMan->IsShow(m_hPicture) &&
            !Is(TITLE_CHOICE_WAITS) && Is(TITLE_SHOWN))
        {
            EndTitle();
            CloseMusic();
        }
        break;

    default:
        break;
    }
    (void)lParam;
}

void CTitleTask::StartTitle()
{
    m_pGMan->SetEffect(m_hPicture, GOBJ_EFFECT_FADEIN, 0, 0, 0);
    PlayMusic();
    Reset(TITLE_FADING_OUT);
    Set(TITLE_SHOWN);
    // The log line is written for the first showing only; later showings after the logo add
    // nothing to the log.
    if (!m_bShownOnce)
    {
        m_bShownOnce = true;
        Logging("CTitleTask - title shown\r\n");
    }
}

void CTitleTask::EndTitle()
{
    // The picture and the music fade together; the next step waits for the picture's
    // WM_GOBJ_NOTIFY.
    m_pGMan->SetEffect(m_hPicture, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    StopMusic();
    Reset(TITLE_SHOWN);
    Set(TITLE_FADING_OUT);
}

void CTitleTask::PlayMusic()
{
    // With music off, a timer posts WM_TITLE_TIMEOUT after 15 seconds in place of the music's end.
    // Any earlier timer is killed first, so one at most is pending.
    if (State().settings[SETTING_BGM_OFF] != 0)
    {
        if (!m_pTimer)
            m_pTimer = new (std::nothrow) CMMTimer;
        KillTimer();
        if (m_pTimer)
            m_pTimerEvent =
                m_pTimer->SetTimerEvent(Screen().GetHWND(), WM_TITLE_TIMEOUT, 0, 0, kTimeoutMs, TRUE);
        return;
    }
    // The music of the previous showing has faded out by now.
    CloseMusic();
    if (m_strMusic.empty() || !m_pDS)
        return;
    m_hMusic = m_pDS->OpenWave(m_strMusic.c_str(), CDSOPEN_NORMAL);
    if (!m_hMusic)
    {
        LoggingF("CTitleTask - the title music %s cannot be opened: the title stays silent\r\n",
                 m_strMusic.c_str());
        return;
    }
    // The volume comes from the BGM volume setting and is applied as an attenuation.
    m_pDS->SetVolume(m_hMusic, State().settings[SETTING_BGM_VOLUME], CDS_VOLUME_ATTENUATION, 0);
    m_pDS->PlayWave(m_hMusic, 0, 3000);
}

void CTitleTask::StopMusic()
{
    // Fading keeps the handle open. The wave is closed later by CloseMusic: at the next PlayMusic,
    // after the music's end, at the next Init or with the task.
    if (m_hMusic && m_pDS)
        m_pDS->SetFadeOut(m_hMusic, kMusicFadeOutMs);
}

void CTitleTask::CloseMusic()
{
    if (m_hMusic && m_pDS)
        m_pDS->CloseWave(m_hMusic);
    m_hMusic = nullptr;
}

void CTitleTask::KillTimer()
{
    if (m_pTimer && m_pTimerEvent)
        m_pTimer->DeleteTimerEvent(m_pTimerEvent);
    m_pTimerEvent = nullptr;
}

void CTitleTask::RequestChoice(int choice)
{
    // The music-off timeout is removed before any other task is requested.
    KillTimer();
    switch (choice)
    {
    // A new game replaces the title, and the story is reset before the request.
    case TITLE_NEW_GAME:
        ResetForNewGame();
        RequestTask(TASK_ID_NEW, TASK_MODE_REPLACE, 0);
        break;
    case TITLE_LOAD:
        RequestTask(TASK_ID_LOAD, TASK_MODE_MODAL, 0);
        break;
    case TITLE_SETTINGS:
        RequestTask(TASK_ID_CONFIG, TASK_MODE_CALL, 0);
        break;
    case TITLE_ALBUM:
        RequestTask(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0);
        break;
    case TITLE_EXIT:
        RequestTask(TASK_ID_DIALOG, TASK_MODE_MODAL, 1);
        break;
    default:
        RequestTask(TASK_ID_NONE, 0, 0);
        break;
    }
}

void CTitleTask::ResetForNewGame()
{
    GameState& state = State();
    // The heroine list keeps the size the frame gave it; only its records start again.
    const size_t heroines = state.story.heroines.size();
    state.story.Reset();
    state.story.SetHeroineCount(heroines);
    state.ResetAdvImage();
}
