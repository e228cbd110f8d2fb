/*
 * Forwards each script sound call to the frame's music channel or to its sound object, whichever
 * the call belongs to. Every method tests its pointer first. When that object is absent, the
 * method returns FALSE, or a null wave handle for OpenWave, and touches nothing. A script can
 * therefore run its sound commands on a frame that has no music or no sound object.
 */
#include "adventure/script/EskSound.h"

#include "frame/sound/BgmChannel.h"

BOOL CEskFrameSound::BgmOpen(const char* path)
{
    return m_pBgm ? m_pBgm->Open(path) : FALSE;
}

BOOL CEskFrameSound::BgmPlay(DWORD flags, DWORD fadeInMs)
{
    return m_pBgm ? m_pBgm->Play(flags, fadeInMs) : FALSE;
}

BOOL CEskFrameSound::BgmStop()
{
    return m_pBgm ? m_pBgm->Stop() : FALSE;
}

BOOL CEskFrameSound::BgmClose()
{
    return m_pBgm ? m_pBgm->Close() : FALSE;
}

BOOL CEskFrameSound::BgmSetVolume(LONG value, int mode, DWORD ms)
{
    return m_pBgm ? m_pBgm->SetVolume(value, mode, ms) : FALSE;
}

BOOL CEskFrameSound::BgmIsPlaying()
{
    return m_pBgm ? m_pBgm->IsPlaying() : FALSE;
}

BOOL CEskFrameSound::BgmSetFadeOut(DWORD ms)
{
    return m_pBgm ? m_pBgm->SetFadeOut(ms) : FALSE;
}

HDSWAVE CEskFrameSound::OpenWave(const char* path, DWORD flags)
{
    // With no sound object the caller gets nullptr, and the later wave calls on this object fail
    // with FALSE as well.
    return m_pDS ? m_pDS->OpenWave(path, flags) : nullptr;
}

BOOL CEskFrameSound::CloseWave(HDSWAVE wave)
{
    return m_pDS ? m_pDS->CloseWave(wave) : FALSE;
}

BOOL CEskFrameSound::PlayWave(HDSWAVE wave, DWORD flags, DWORD ms)
{
    return m_pDS ? m_pDS->PlayWave(wave, flags, ms) : FALSE;
}

BOOL CEskFrameSound::StopWave(HDSWAVE wave)
{
    return m_pDS ? m_pDS->StopWave(wave) : FALSE;
}

BOOL CEskFrameSound::IsPlaying(HDSWAVE wave)
{
    return m_pDS ? m_pDS->IsPlaying(wave) : FALSE;
}

BOOL CEskFrameSound::SetVolume(HDSWAVE wave, LONG value, int mode, DWORD ms)
{
    return m_pDS ? m_pDS->SetVolume(wave, value, mode, ms) : FALSE;
}
