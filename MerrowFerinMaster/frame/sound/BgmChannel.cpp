/*
 * Wraps one music wave of the frame's CDS sound object and gates opening, playing and volume on
 * the settings' music switch and volume. Open is the only place that sets the handle, and only
 * with a CDS present, so every other method may call through m_pDS once the handle is non-null.
 */
#include "frame/sound/BgmChannel.h"

CBgmChannel::CBgmChannel(CDS* ds, const SettingsRecord* settings)
    : m_pDS(ds), m_pSettings(settings), m_hMusic(nullptr)
{}

CBgmChannel::~CBgmChannel()
{
    Close();
}

bool CBgmChannel::IsMusicOff() const
{
    // No settings record counts as music off, so a channel without settings never opens or plays.
    return !m_pSettings || (*m_pSettings)[SETTING_BGM_OFF] != 0;
}

LONG CBgmChannel::MusicVolume() const
{
    return m_pSettings ? (*m_pSettings)[SETTING_BGM_VOLUME] : 0;
}

BOOL CBgmChannel::Open(const char* name)
{
    if (IsMusicOff() || !m_pDS)
        return FALSE;
    Close();
    m_hMusic = m_pDS->OpenWave(name, CDSOPEN_NORMAL);
    return m_hMusic ? TRUE : FALSE;
}

BOOL CBgmChannel::Play(DWORD flags, DWORD fadeInMs)
{
    if (IsMusicOff() || !m_hMusic)
        return FALSE;
    m_pDS->SetVolume(m_hMusic, MusicVolume(), CDS_VOLUME_ATTENUATION, 0);
    if (fadeInMs != 0)
        flags |= CDSPLAY_FADEIN;
    return m_pDS->PlayWave(m_hMusic, flags, fadeInMs);
}

BOOL CBgmChannel::Pause()
{
    return m_hMusic ? m_pDS->PauseWave(m_hMusic) : FALSE;
}

BOOL CBgmChannel::Stop()
{
    return m_hMusic ? m_pDS->StopWave(m_hMusic) : FALSE;
}

BOOL CBgmChannel::Close()
{
    if (!m_hMusic)
        return FALSE;
    const BOOL closed = m_pDS->CloseWave(m_hMusic);
    // The handle is dropped even when CloseWave fails, so the channel never hands CDS a handle it
    // already tried to close.
    m_hMusic = nullptr;
    return closed;
}

BOOL CBgmChannel::SetVolume(long value, int mode, DWORD ms)
{
    if (IsMusicOff() || !m_hMusic)
        return FALSE;
    return m_pDS->SetVolume(m_hMusic, static_cast<LONG>(value), mode, ms);
}

BOOL CBgmChannel::IsPlaying() const
{
    return m_hMusic ? m_pDS->IsPlaying(m_hMusic) : FALSE;
}

BOOL CBgmChannel::SetFadeOut(DWORD ms)
{
    return m_hMusic ? m_pDS->SetFadeOut(m_hMusic, ms) : FALSE;
}

BOOL CBgmChannel::OnWaveEnd(HWND hWnd, UINT message, WPARAM wParam)
{
    // wParam carries the ended wave's handle; comparing it with m_hMusic tells the channel's music
    // from any other wave.
    if (message != WM_DS_WAVEEND || !m_hMusic || reinterpret_cast<HDSWAVE>(wParam) != m_hMusic)
        return FALSE;
    SendMessageA(hWnd, WM_BGM_END, 0, 0);
    return TRUE;
}

void CBgmChannel::ApplySettings()
{
    if (!m_hMusic)
        return;
    // Turning music off closes it outright, so after turning it back on nothing plays until a new
    // Open.
    if (IsMusicOff())
        Close();
    else
        m_pDS->SetVolume(m_hMusic, MusicVolume(), CDS_VOLUME_ATTENUATION, 0);
}
