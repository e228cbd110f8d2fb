// A secondary sound buffer: its sound data, play state, notifications and 3D parameters, and its share of
// the mix. The state lives under the device's lock.
#pragma once

#include "platform/dsound.h"
#include "sound/device.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace platform::sound {

// One object answers for three COM interfaces. The device keeps it in its buffer list as a raw
// pointer and reaches it through the ...Locked members, always with its mutex held.
class SoundBuffer final : public IDirectSoundBuffer8, public IDirectSoundNotify, public IDirectSound3DBuffer
{
public:
    // Checks the description and makes a buffer with one reference.
    static HRESULT Create(const std::shared_ptr<Device>& device, const DSBUFFERDESC& desc, SoundBuffer** out);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirectSoundBuffer
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD pdwCurrentPlayCursor,
                                                 LPDWORD pdwCurrentWriteCursor) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated,
                                        LPDWORD pdwSizeWritten) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG plVolume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG plPan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD pdwStatus) override;
    // The region can come back in two parts because a span that runs past the end of the buffer
    // wraps to its start. The second pointer and size cover the part that begins at offset 0.
    HRESULT STDMETHODCALLTYPE Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1,
                                   LPDWORD pdwAudioBytes1, LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2,
                                   DWORD dwFlags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG lVolume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG lPan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD dwFrequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Takes the pointers and sizes that Lock handed out. Each Lock still waiting for its Unlock is
    // recorded in m_locks.
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                                     DWORD dwAudioBytes2) override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    // IDirectSoundNotify
    HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD dwPositionNotifies,
                                                       LPCDSBPOSITIONNOTIFY pcPositionNotifies) override;

    // IDirectSound3DBuffer
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER pDs3dBuffer) override;
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD pdwInsideConeAngle, LPDWORD pdwOutsideConeAngle) override;
    HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* pvOrientation) override;
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG plConeOutsideVolume) override;
    HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* pflMaxDistance) override;
    HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* pflMinDistance) override;
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD pdwMode) override;
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* pvPosition) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* pvVelocity) override;
    // With DS3D_DEFERRED the values join the pending batch in m_pending3d and wait for the
    // device's commit. Otherwise they take effect at once.
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER pcDs3dBuffer, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD dwInsideConeAngle, DWORD dwOutsideConeAngle,
                                            DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG lConeOutsideVolume, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE flMaxDistance, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE flMinDistance, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetMode(DWORD dwMode, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;

    // ---- the device, under its lock
    bool IsPlayingLocked() const { return m_playing; }
    // Adds this buffer's next frames to acc (stereo, interleaved; null when nobody hears them) and moves its
    // play position, gathering the notifications it passes and, when it ends, its stop notifications.
    void MixLocked(float* acc, size_t frames, const MixContext& context, EventList& events);
    // Device::CommitDeferredLocked calls this for every attached buffer, after it has moved the
    // listener's pending batch into place.
    void CommitLocked();
    // Device::LoseBuffersLocked calls this for every attached buffer. The testing hook
    // LoseSoundBuffers reaches it that way.
    void LoseLocked();

private:
    SoundBuffer(std::shared_ptr<Device> device, const WAVEFORMATEX& format, DWORD flags, DWORD bytes);
    ~SoundBuffer();

    // The shared path of the 3D setters. apply picks immediate or deferred, and caller names the
    // method in error messages.
    template <typename Change>
    HRESULT Change3D(DWORD apply, const char* caller, Change change);
    // The shared path of the 3D getters. out is only tested for null, and read does the copying.
    template <typename Read>
    HRESULT Read3D(const void* out, Read read);

    // Adds the stop notifications to events. The device signals them only after it has released
    // its lock.
    void StopLocked(EventList& events);
    // With m_frequency at 0 and a format rate of 22050 Hz, this returns 22050.
    DWORD FrequencyLocked() const { return m_frequency ? m_frequency : m_format.nSamplesPerSec; }
    // One frame at index i as left and right in [-1, 1).
    void FrameAt(size_t i, float* left, float* right) const;

    // One region handed out by Lock and not yet released by Unlock.
    struct PendingLock
    {
        // The record owns this memory, so the memory is freed when the record leaves m_locks.
        std::unique_ptr<uint8_t[]> staging;
        DWORD offset;
        // The bytes from offset up to the end of the buffer.
        DWORD bytes1;
        // The bytes that wrap around to the start of the buffer; 0 when the region does not wrap.
        DWORD bytes2;
    };

    // Starts at 1, so whoever gets the pointer from Create holds the first reference. It is atomic
    // so that AddRef and Release need no device lock.
    std::atomic<ULONG> m_refs{1};
    // The buffer keeps its device alive. The device's list holds only raw pointers, so ownership
    // runs one way.
    const std::shared_ptr<Device> m_device;
    const WAVEFORMATEX m_format;
    const DWORD m_flags;
    // The sound bytes. MixLocked and FrameAt read them under the device's lock.
    std::vector<uint8_t> m_data;
    const DWORD m_bytes;
    const uint32_t m_frames; // whole frames in the buffer

    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    // A double, so the play position can hold a fraction of a frame from one mix to the next.
    double m_position = 0.0; // in frames, [0, m_frames)
    DWORD m_frequency = 0;   // 0: the format's rate
    LONG m_volume = 0;
    LONG m_pan = 0;
    std::vector<DSBPOSITIONNOTIFY> m_notifies;
    std::vector<PendingLock> m_locks;
    // The 3D settings in effect now.
    DS3DBUFFER m_3d;
    // The deferred batch. It is empty until a deferred change arrives, and 3D reads return it
    // instead of m_3d while it is set.
    std::optional<DS3DBUFFER> m_pending3d;
};

} // namespace platform::sound
