/*
 * Plays the album's BGM tracks on the album screen's music channel, and shows each track's title
 * picture and number. Init counts the track sections named by the BGM section's PARTS pattern.
 * SelectTrack opens a track's title and digits and remembers its file, while Play, PlayPause and
 * Stop drive the channel and the owner's play/pause and stop buttons. OnUser maps the panel's
 * buttons onto these methods, stops playback when the music ends, and fades the music around an
 * album movie through m_bResting. m_dwState holds at most one of PLAYER_PLAYING and PLAYER_PAUSED,
 * plus the loop flag.
 */
#include "screens/album/AlbumBgmPlayer.h"

#include "screens/album/AppendixTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"
#include "OrnSnd/CDS.h"
#include "frame/TablePattern.h"
#include "frame/sound/BgmChannel.h"

namespace {

constexpr DWORD kFadeMs = 200;
constexpr DWORD kSwitchFadeMs = 100;
constexpr DWORD kStopFadeMs = 50;
constexpr DWORD kTrackPriority = 0xFFFF;
// More tracks than this is a broken table.
constexpr int kMaxTracks = 99;

} // namespace

CAlbumBgmPlayer::CAlbumBgmPlayer(CAppendixTask& owner) : m_owner(owner) {}

CBgmChannel* CAlbumBgmPlayer::Channel() const
{
    return m_owner.AlbumScreen().GetBgmChannel();
}

LONG CAlbumBgmPlayer::Init()
{
    // The count restarts on every Init. With no BGM section it stays 0, and PreviousTrack and
    // NextTrack then do nothing.
    m_dwState = 0;
    m_nTracks = 0;
    CIdxRead& table = m_owner.AlbumTable();
    if (table.OpenSection("BGM"))
    {
        const char* folder = table.GetStrFromKey("PATH");
        m_strFolder = JoinProgramFolder(m_owner.AlbumScreen().GetProgramFolder(), folder ? folder : "");
        const std::string pattern = table.GetStrFromKey("PARTS") ? table.GetStrFromKey("PARTS") : "";
        // Sections are probed with 0, 1, 2 and so on until one is missing or its name cannot be
        // formed; sections for 0 to 2 with none for 3 give three tracks.
        while (m_nTracks < kMaxTracks)
        {
            std::string section;
            if (!FormatTablePattern(pattern.c_str(), {m_nTracks}, section) ||
                !table.OpenSection(section.c_str()))
                break;
            ++m_nTracks;
        }
    }
    // Stop starts disabled because nothing plays yet.
    m_owner.EnableButton(PLAYER_STOP, false);
    return 0;
}

void CAlbumBgmPlayer::SelectTrack(int track)
{
    // The old track's objects start fading even when the new track turns out invalid; m_nTrack and
    // m_strTrack then keep the old track.
    RetireTrack();
    CIdxRead& table = m_owner.AlbumTable();
    // The owner's table is moved back to BGM and then to the track's own section before any key is
    // read.
    if (track < 0 || track >= m_nTracks || !table.OpenSection("BGM"))
        return;
    const char* pattern = table.GetStrFromKey("PARTS");
    std::string section;
    if (!FormatTablePattern(pattern, {track}, section) || !table.OpenSection(section.c_str()))
        return;
    CGMan& gman = m_owner.AlbumManager();
    if (const char* thumb = table.GetStrFromKey("THUMB"))
    {
        const std::string path = m_owner.AlbumFolder() + thumb;
        m_hTitle = gman.OpenGObj(path.c_str(), TRUE);
        if (!m_hTitle)
            LoggingF("CAlbumBgmPlayer - the track title %s cannot be opened (0x%08x)\r\n", path.c_str(),
                     static_cast<unsigned>(gman.GetLastError()));
    }
    const char* file = table.GetStrFromKey("BGM");
    // A track section without a BGM key leaves the file empty, and OpenTrack then fails.
    m_strTrack = file ? m_strFolder + file : std::string();
    m_nTrack = track;

    // Tracks are numbered from 1 on screen. Track 9 shows 10 and uses the two-digit positions
    // BGM2, while track 8 shows 9 and uses BGM1.
    const int number = track + 1;
    DrawNumber(m_owner, number, number < 10 ? "BGM1" : "BGM2", "NUM_BGM", m_ahDigits);
    if (m_hTitle)
    {
        gman.SetPriority(m_hTitle, kTrackPriority);
        gman.SetEffect(m_hTitle, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
    }
    for (HGOBJ digit : m_ahDigits)
        if (digit)
            gman.SetPriority(digit, kTrackPriority);
}

void CAlbumBgmPlayer::RetireTrack()
{
    CGMan& gman = m_owner.AlbumManager();
    // Two sets are kept. Whatever was retired at the previous switch is closed now, and the
    // current set starts its fade-out and becomes the retired set, so the outgoing title and
    // digits can fade while the new ones fade in.
    for (HGOBJ* slot : {&m_hRetiredTitle, &m_ahRetiredDigits[0], &m_ahRetiredDigits[1]})
    {
        if (*slot)
            gman.CloseGObj(*slot);
        *slot = nullptr;
    }
    HGOBJ* current[] = {&m_hTitle, &m_ahDigits[0], &m_ahDigits[1]};
    HGOBJ* retired[] = {&m_hRetiredTitle, &m_ahRetiredDigits[0], &m_ahRetiredDigits[1]};
    for (size_t i = 0; i < 3; ++i)
    {
        if (*current[i])
            gman.SetEffect(*current[i], GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
        *retired[i] = *current[i];
        *current[i] = nullptr;
    }
    m_nRetiredTrack = m_nTrack;
    m_strRetiredTrack = m_strTrack;
}

BOOL CAlbumBgmPlayer::OpenTrack()
{
    CBgmChannel* bgm = Channel();
    return bgm && !m_strTrack.empty() && bgm->Open(m_strTrack.c_str());
}

void CAlbumBgmPlayer::Play()
{
    CBgmChannel* bgm = Channel();
    // Whatever the channel plays now starts a 100 ms fade-out before the new track is opened.
    if (bgm)
        bgm->SetFadeOut(kSwitchFadeMs);
    // Play/pause is locked and Stop enabled while a track plays; Stop undoes both.
    m_owner.LockButton(PLAYER_PLAY_PAUSE, true);
    m_owner.EnableButton(PLAYER_STOP, true);
    m_dwState = (m_dwState & ~PLAYER_PAUSED) | PLAYER_PLAYING;
    m_bResting = false;
    // With music off the channel opens nothing: the player still counts as playing, silently.
    if (!OpenTrack() || !bgm->Play(LoopFlag(), 0))
        LoggingF("CAlbumBgmPlayer - track %d (%s) does not play\r\n", m_nTrack, m_strTrack.c_str());
}

void CAlbumBgmPlayer::PlayPause()
{
    CBgmChannel* bgm = Channel();
    // A playing player goes to paused and a paused one plays again on the channel; a stopped
    // player runs Play on the selected track.
    if (Is(PLAYER_PLAYING))
    {
        if (bgm)
            bgm->Pause();
        // A disabled button still fires: it shows that a press resumes.
        m_owner.EnableButton(PLAYER_PLAY_PAUSE, false);
        m_dwState = (m_dwState & ~PLAYER_PLAYING) | PLAYER_PAUSED;
    }
    else if (Is(PLAYER_PAUSED))
    {
        if (bgm)
            bgm->Play(LoopFlag(), 0);
        m_owner.EnableButton(PLAYER_PLAY_PAUSE, true);
        m_dwState = (m_dwState & ~PLAYER_PAUSED) | PLAYER_PLAYING;
    }
    else
        Play();
}

void CAlbumBgmPlayer::Stop()
{
    m_bResting = false;
    if (CBgmChannel* bgm = Channel())
        bgm->SetFadeOut(kStopFadeMs);
    m_dwState &= ~(PLAYER_PLAYING | PLAYER_PAUSED);
    m_owner.LockButton(PLAYER_PLAY_PAUSE, false);
    m_owner.EnableButton(PLAYER_PLAY_PAUSE, true);
    m_owner.EnableButton(PLAYER_STOP, false);
}

void CAlbumBgmPlayer::PreviousTrack()
{
    if (m_nTracks <= 0)
        return;
    // Stepping back wraps: from track 0, or from -1 before any track was chosen, it goes to the
    // last track, so with 5 tracks it goes to track 4.
    SelectTrack(m_nTrack <= 0 ? m_nTracks - 1 : m_nTrack - 1);
    // A playing player starts the new track at once. A paused one only opens it, so the next
    // resume plays the new track.
    if (Is(PLAYER_PLAYING))
        Play();
    else if (Is(PLAYER_PAUSED))
        OpenTrack();
}

void CAlbumBgmPlayer::NextTrack()
{
    if (m_nTracks <= 0)
        return;
    // Stepping past the last track wraps to 0; with m_nTrack at -1, the first step also gives 0.
    SelectTrack(m_nTrack + 1 >= m_nTracks ? 0 : m_nTrack + 1);
    if (Is(PLAYER_PLAYING))
        Play();
    else if (Is(PLAYER_PAUSED))
        OpenTrack();
}

void CAlbumBgmPlayer::ToggleLoop()
{
    // Toggling while playing issues Play again with the new loop flag on the open track.
    m_dwState ^= PLAYER_LOOP;
    m_owner.LockButton(PLAYER_LOOP_BUTTON, Is(PLAYER_LOOP));
    if (Is(PLAYER_PLAYING))
        if (CBgmChannel* bgm = Channel())
            bgm->Play(LoopFlag(), 0);
}

LONG CAlbumBgmPlayer::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (msg)
    {
    case WM_BGM_END:
        // The fade before a movie ends the music too, but the track only rests until the movie is over.
        if (!m_bResting)
            Stop();
        return 0;

    // Unknown button ids return -1, leaving them to the caller.
    case WM_RAT_BUTTON:
        switch (static_cast<LONG>(wParam))
        {
        case PLAYER_PREVIOUS:
            PreviousTrack();
            return 0;
        case PLAYER_PLAY_PAUSE:
            PlayPause();
            return 0;
        case PLAYER_STOP:
            Stop();
            return 0;
        case PLAYER_NEXT:
            NextTrack();
            return 0;
        case PLAYER_LOOP_BUTTON:
            ToggleLoop();
            return 0;
        default:
            return -1;
        }

    case WM_ALBUM_TIMER:
        // The owner announces an album movie. A playing track fades out over 200 ms and rests, so
        // the WM_BGM_END of that fade does not stop the player.
        if (wParam == ALBUM_TIMER_MOVIE_STARTS)
        {
            if (Is(PLAYER_PLAYING))
                if (CBgmChannel* bgm = Channel())
                {
                    m_bResting = true;
                    bgm->SetFadeOut(kFadeMs);
                }
            return 0;
        }
        // After the movie a playing track resumes with a 200 ms fade-in. m_bResting is cleared
        // even when nothing was playing.
        if (wParam == ALBUM_TIMER_MOVIE_CLOSED)
        {
            m_bResting = false;
            if (Is(PLAYER_PLAYING))
                if (CBgmChannel* bgm = Channel())
                    bgm->Play(LoopFlag() | CDSPLAY_FADEIN, kFadeMs);
            return 0;
        }
        return -1;

    default:
        return -1;
    }
}
