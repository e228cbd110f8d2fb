// Every sound of a battle: positional effects, interface sounds, voices and the stage music, played over the
// frame's CDS. Callers never hold a wave, only a SoundHandle onto a request. Effect requests are grouped by
// sound element (a row of the "SoundElements" table); at a fixed interval each element's requests are sorted
// by their distance to the listener, and only the nearest within range and within the element's voice limit
// sound. 3D changes are deferred and committed once per re-evaluation, so that many shots and explosions in
// one frame cost one batch of sound calls.
//
// Main thread only. WM_DS_WAVEEND reaches OnWaveEnd through the battle task.
#pragma once

#include "OrnSnd/CDS.h"

#include <cstdint>
#include <string>
#include <vector>

// Slot index in the low 16 bits, serial in the high 16 bits; 0 is never valid.
typedef uint32_t SoundHandle;

// One row of the "SoundElements" section.
struct SoundElement
{
    std::string strFile; // data root + the section's Path + column 0, shorter than MAX_PATH
    int nMaxVoices;
    float fRetrigger; // seconds a request waits after a start before it may start again
    int nInsideConeAngle;
    int nOutsideConeAngle;
    int nConeOutsideVolume;
    float fMinDistance;
    float fMaxDistance;
    float fMaxDistance2;
};

// One sound asked for; lives behind one SoundHandle.
struct SoundRequest
{
    int nOpenFlags; // CDSOPEN_3D for positional effects, 7 for voices, CDSOPEN_NORMAL for plain sounds
    int bLooping;
    float fTimer;  // seconds since the last start
    HDSWAVE hWave; // NULL while no wave is open
    int bStarted;
    int bMotionChanged;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vDirection;
    float fDistance2; // to the listener, as of the last re-evaluation; 0 for non-positional requests
    DWORD dwBaseFrequency;
    int nFreqShift;
    int nChannel; // -1 while in no channel
};

class CSlgSoundMan
{
public:
    // Plays through ds (owned by the frame). With noSound3D every request is opened as a plain sound.
    CSlgSoundMan(CDS* ds, int noSound3D);
    ~CSlgSoundMan();
    CSlgSoundMan(const CSlgSoundMan&) = delete;
    CSlgSoundMan& operator=(const CSlgSoundMan&) = delete;

    // Reads the "SoundElements" section of tableFile; wave names are relative to dataRoot. Every earlier
    // request and row is dropped first. 0, or negative (with a log line and the manager as it was) when the
    // table cannot be used.
    int Load(const char* dataRoot, const char* tableFile);
    void SetInterval(float seconds);

    // A request on the element's channel; it sounds from the next re-evaluation on. 0 for an element that
    // does not exist.
    SoundHandle Play(int element, int openFlags, int looping, const D3DVECTOR& position,
                     const D3DVECTOR& velocity, const D3DVECTOR& direction);
    // An opened, idle plain wave for StartWave; 0 when it cannot be opened.
    SoundHandle OpenWave(const char* file);
    // Starts a request made by OpenWave on the music channel. mode 0: the previous music stops at once and
    // the new one starts at once; 1: the previous stops at once and the new one fades in over ms; any other:
    // the previous fades out while the new one fades in over ms.
    HRESULT StartWave(SoundHandle handle, int looping, int mode, DWORD ms);
    // Replaces the voice of the slot and starts it at once; 0 for a slot that does not exist or a voice
    // that does not open or play.
    SoundHandle PlayVoice(const char* file, int slot);
    // fade: fades over ms and frees the request when its wave has ended; otherwise frees it at once.
    HRESULT Stop(SoundHandle handle, int fade, DWORD ms);
    // 0 while the request's wave plays, E_FAIL when it does not.
    HRESULT IsPlaying(SoundHandle handle) const;
    HRESULT SetMotion(SoundHandle handle, const D3DVECTOR& position, const D3DVECTOR& velocity,
                      const D3DVECTOR& direction);
    // Playback frequency becomes base + base x shift / 44100 at the next re-evaluation.
    HRESULT SetFreqShift(SoundHandle handle, int shift);
    void SetListener(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                     const D3DVECTOR& top);

    // The attenuation of silence, the most a volume setting holds.
    static constexpr LONG kSilentAttenuation = 4700;

    // Attenuations 0..kSilentAttenuation, taken by sounds started afterwards.
    void SetBgmVolume(LONG attenuation) { m_lBgmVolume = attenuation; }
    void SetVoiceVolume(LONG attenuation) { m_lVoiceVolume = attenuation; }
    void SetSeVolume(LONG attenuation) { m_lSeVolume = attenuation; }
    int GetVoiceSlotCount() const { return m_nVoice; }

    // flag 0 lifts the latch. Otherwise, once until lifted: every looping effect fades out over ms and stays
    // silent while the latch holds; one-shot effects still play.
    void FadeOutAll(int flag, DWORD ms);
    void Update(float elapsed);
    // WM_DS_WAVEEND (wParam the wave) gives 0; any other message is returned as it came.
    LRESULT OnWaveEnd(UINT message, WPARAM wParam);
    // Closes every wave and frees every request and row: the manager is empty again.
    void Clear();

    int GetElementCount() const { return static_cast<int>(m_elements.size()); }
    // NULL for an element that does not exist.
    const SoundElement* GetElement(int element) const;
    const DS3DLISTENER& GetListener() const { return m_listener; }

private:
    struct Entry
    {
        SoundRequest* pRequest;
        SoundHandle handle;
    };
    typedef std::vector<Entry> Channel;

    SoundRequest* Find(SoundHandle handle) const;
    SoundHandle MakeHandle(SoundRequest* request);
    void FreeHandle(SoundHandle handle);
    // Takes the request out of its channel, closes its wave, frees its handle and deletes it.
    void Delete(SoundHandle handle);
    void Unlink(const SoundRequest* request, SoundHandle handle);
    void ApplyFrequency(SoundRequest* request) const;
    void SetBufferParams(const SoundRequest* request, const SoundElement& element, DWORD apply) const;
    void Evaluate(int element);
    // Out of range or over the limit: a looping request falls silent and stays, any other ends.
    bool Drop(Entry& entry);

    CDS* m_pDS;
    int m_bNoSound3D;
    std::vector<SoundElement> m_elements;
    std::vector<Channel> m_channels; // music, VOICE voice slots, then one per element
    std::vector<SoundRequest*> m_slots;
    std::vector<uint16_t> m_serials; // 0: free
    std::vector<uint16_t> m_freeSlots;
    DS3DLISTENER m_listener;
    float m_fInterval;
    float m_fAccumulated;
    LONG m_lBgmVolume;
    LONG m_lVoiceVolume;
    LONG m_lSeVolume;
    int m_nVoice;
    int m_nFirstElementChannel;
    int m_bFadeAll;
};
