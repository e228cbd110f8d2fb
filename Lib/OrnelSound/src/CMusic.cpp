/*
 * Wraps one m_ds object and forwards each call to its matching method, returning the result
 * unchanged. Wave handles, play, pause, stop and close, volume and fades, 3D buffer and listener
 * parameters, and frequencies all pass through. Nothing is checked or kept here, so behaviour on
 * failure, and the last error code, come from m_ds alone.
 */
#include "OrnSnd/CMusic.h"

CMusic::CMusic() = default;

// Copying and assignment carry over m_ds and nothing else.
CMusic::CMusic(const CMusic& other) : m_ds(other.m_ds) {}

CMusic& CMusic::operator=(const CMusic& other)
{
    m_ds = other.m_ds;
    return *this;
}

CMusic::~CMusic() = default;

BOOL CMusic::Init(HWND hWnd, DWORD frequency, DWORD maxWaves)
{
    return m_ds.Init(hWnd, frequency, maxWaves);
}

HDSWAVE CMusic::OpenWave(const char* name, DWORD flags) const
{
    return m_ds.OpenWave(name, flags);
}

HDSWAVE CMusic::CopyWave(HDSWAVE hWave) const
{
    return m_ds.CopyWave(hWave);
}

BOOL CMusic::PlayWave(HDSWAVE hWave, DWORD flags, DWORD ms) const
{
    return m_ds.PlayWave(hWave, flags, ms);
}

BOOL CMusic::PauseWave(HDSWAVE hWave) const
{
    return m_ds.PauseWave(hWave);
}

BOOL CMusic::StopWave(HDSWAVE hWave) const
{
    return m_ds.StopWave(hWave);
}

BOOL CMusic::CloseWave(HDSWAVE hWave) const
{
    return m_ds.CloseWave(hWave);
}

BOOL CMusic::IsPlaying(HDSWAVE hWave) const
{
    return m_ds.IsPlaying(hWave);
}

BOOL CMusic::SetFadeOut(HDSWAVE hWave, DWORD ms) const
{
    return m_ds.SetFadeOut(hWave, ms);
}

BOOL CMusic::SetVolume(HDSWAVE hWave, LONG value, int mode, DWORD ms) const
{
    return m_ds.SetVolume(hWave, value, mode, ms);
}

BOOL CMusic::GetBufferParams(HDSWAVE hWave, DS3DBUFFER* params) const
{
    return m_ds.GetBufferParams(hWave, params);
}

BOOL CMusic::SetBufferParams(HDSWAVE hWave, DS3DBUFFER* params, DWORD apply) const
{
    return m_ds.SetBufferParams(hWave, params, apply);
}

// Forwards to GetListenerParams, and the setter below forwards to SetListenerParams.
BOOL CMusic::GetListnerParams(DS3DLISTENER* params) const
{
    return m_ds.GetListenerParams(params);
}

BOOL CMusic::SetListnerParams(const DS3DLISTENER* params, DWORD apply) const
{
    return m_ds.SetListenerParams(params, apply);
}

// Applies the 3D buffer and listener settings that were given with deferred application.
BOOL CMusic::CommitDeferredSettings() const
{
    return m_ds.CommitDeferredSettings();
}

DWORD CMusic::GetDefaultFrequency() const
{
    return m_ds.GetDefaultFrequency();
}

BOOL CMusic::GetFrequency(HDSWAVE hWave, DWORD* frequency) const
{
    return m_ds.GetFrequency(hWave, frequency);
}

BOOL CMusic::SetFrequency(HDSWAVE hWave, DWORD frequency) const
{
    return m_ds.SetFrequency(hWave, frequency);
}

DWORD CMusic::GetLastError() const
{
    return m_ds.GetLastError();
}
