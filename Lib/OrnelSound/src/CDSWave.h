// One open wave of the sound manager: a sound buffer fed from a CWaveFile, with its volume, fade, loop and
// close choices and its end detection. A sound that converts to at most one second is held whole in a
// static buffer; a longer one streams through a one-second buffer of two sections that the worker refills
// as each finishes playing. Every operation runs under the manager's lock.
#pragma once

#include "OrnSnd/CWaveFile.h"
#include "OrnSnd/OrnSndDef.h"

#include <string>
#include <vector>

class CDSWave
{
public:
    enum : DWORD
    {
        STATE_OPEN = 0x1,
        STATE_PAUSED = 0x4,
        STATE_FADEUP = 0x10,
        STATE_FADEDOWN = 0x20,
        STATE_LOOP = 0x40,
        STATE_CLOSEATEND = 0x100,
        STATE_STATIC = 0x200,
        STATE_HOLDSSOUND = 0x400,
        STATE_STOPATFADEEND = 0x10000,
        STATE_STOPREQUESTED = 0x20000,
        STATE_DEAD = 0x100000,
        STATUS_STREAMING = 0x1000000,
        STATUS_DATAENDED = 0x2000000,
        STATUS_ENDING = 0x4000000,
        STATUS_MASK = 0x7F000000,
    };

    CDSWave();
    ~CDSWave();
    CDSWave(const CDSWave&) = delete;
    CDSWave& operator=(const CDSWave&) = delete;

    ErrorCode Open(IDirectSound8* ds, const char* name, BOOL threeD);
    // A new idle wave on the same file with the same 3D choice; NULL when it cannot be opened.
    CDSWave* Clone() const;
    ErrorCode Play(DWORD flags, DWORD ms);
    ErrorCode Pause();
    // Stopped and rewound at once; released when it is to close at its end.
    ErrorCode StopNow();
    // Asks the wave to stop: at once when idle or paused, after a short fade when it streams or loops, at
    // its end otherwise.
    ErrorCode RequestStop();
    // Releases the buffer of an idle wave, or asks an active one to stop; either way it is deleted after.
    ErrorCode RequestClose();
    ErrorCode FadeOut(DWORD ms);
    ErrorCode Release();
    BOOL IsPlaying() const;
    LONG GetVolume() const;
    ErrorCode SetVolumeNow(LONG volume);
    ErrorCode StartFade(LONG target, DWORD ms);
    ErrorCode GetBufferParams(DS3DBUFFER* params) const;
    ErrorCode SetBufferParams(const DS3DBUFFER* params, DWORD apply);
    ErrorCode GetFrequency(DWORD* frequency) const;
    ErrorCode SetFrequency(DWORD frequency);
    // One worker pass at stopwatch time now: end detection, refill, fade.
    ErrorCode Step(float now);

    bool Is(DWORD mask) const { return (m_dwState & mask) != 0; }
    bool IsActive() const { return Is(STATUS_MASK); }
    bool IsDead() const { return Is(STATE_DEAD); }
    DWORD GetId() const { return m_dwId; }
    void SetId(DWORD id) { m_dwId = id; }
    void MarkCloseAtEnd() { Set(STATE_CLOSEATEND); }

private:
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) { m_dwState &= ~mask; }
    void SetStatus(DWORD status) { m_dwState = (m_dwState & ~DWORD(STATUS_MASK)) | status; }

    ErrorCode Fill();
    ErrorCode FillSilence();
    ErrorCode RestoreBuffer(BOOL refill);
    ErrorCode CheckEnd();
    void FadeStep(float now);
    // Offsets, the notification interface and its positions: 0, 0x510A0502 or 0x510A0504.
    ErrorCode SetNotifications();
    // A lost buffer is restored (without refill) and locked again; refused otherwise.
    ErrorCode LockSection(DWORD offset, DWORD bytes, BYTE** data, DWORD* locked, ErrorCode refused);
    ErrorCode StartBuffer();
    // A static buffer's status follows its looping choice.
    void AdoptLoopChoice();
    // Fade start, end and factor from the manager's stopwatch.
    void StartClock(DWORD ms);
    void PostEnd() const;
    DWORD WriteOffset() const { return static_cast<DWORD>(m_qwWritten % m_desc.dwBufferBytes); }
    DWORD SectionBytes() const { return m_desc.dwBufferBytes / 2; }

    DWORD m_dwState;
    LONG m_lVolume; // the volume last set, or the target of the last fade
    // 64 bits: looping music writes past 4 GiB in a few hours, and the write offset is taken modulo a
    // buffer size that does not divide 2^32.
    uint64_t m_qwWritten;
    DWORD m_dwId;
    IDirectSoundBuffer8* m_pBuffer;
    IDirectSoundNotify* m_pNotify;
    DSBUFFERDESC m_desc; // its format is m_wfx
    WAVEFORMATEX m_wfx;
    std::vector<DSBPOSITIONNOTIFY> m_notify;
    CWaveFile m_wave;
    LONG m_lFadeFrom;
    LONG m_lFadeSpan;
    float m_fFadeStart;
    float m_fFadeEnd;
    float m_fFadeFactor; // radians per second of the quarter sine
    std::string m_name;
};
