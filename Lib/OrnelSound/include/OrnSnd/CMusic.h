// A CDS under another name: every operation goes to the one CDS inside.
#pragma once

#include "OrnSnd/CDS.h"
#include "OrnSnd/OrnSndDef.h"

// Holds a single CDS, so each CMusic takes its own reference on the process's sound manager when
// that member is constructed and gives it up when it is destroyed. Waves opened through a CMusic
// are entries in the manager's shared table, so their HDSWAVE handles address the same waves
// through any CDS or CMusic. Its methods carry the same names and arguments as CDS's, apart from
// the listener pair and the non-const SetBufferParams pointer.
class ORNSND_API CMusic
{
public:
    CMusic();
    CMusic(const CMusic& other);
    // Copies the last error only.
    CMusic& operator=(const CMusic& other);
    ~CMusic();

    BOOL Init(HWND hWnd, DWORD frequency, DWORD maxWaves);
    HDSWAVE OpenWave(const char* name, DWORD flags) const;
    HDSWAVE CopyWave(HDSWAVE hWave) const;
    BOOL PlayWave(HDSWAVE hWave, DWORD flags, DWORD ms) const;
    BOOL PauseWave(HDSWAVE hWave) const;
    BOOL StopWave(HDSWAVE hWave) const;
    BOOL CloseWave(HDSWAVE hWave) const;
    BOOL IsPlaying(HDSWAVE hWave) const;
    BOOL SetFadeOut(HDSWAVE hWave, DWORD ms) const;
    BOOL SetVolume(HDSWAVE hWave, LONG value, int mode, DWORD ms) const;
    BOOL GetBufferParams(HDSWAVE hWave, DS3DBUFFER* params) const;
    BOOL SetBufferParams(HDSWAVE hWave, DS3DBUFFER* params, DWORD apply) const;
    BOOL GetListnerParams(DS3DLISTENER* params) const;
    BOOL SetListnerParams(const DS3DLISTENER* params, DWORD apply) const;
    BOOL CommitDeferredSettings() const;
    DWORD GetDefaultFrequency() const;
    BOOL GetFrequency(HDSWAVE hWave, DWORD* frequency) const;
    BOOL SetFrequency(HDSWAVE hWave, DWORD frequency) const;
    DWORD GetLastError() const;

private:
    CDS m_ds;
};
