// The primary buffer: the output's format, master volume and pan, and (with DSBCAPS_CTRL3D) the listener.
#pragma once

#include "platform/dsound.h"
#include "sound/device.h"

#include <atomic>
#include <memory>

namespace platform::sound {

// One object serves both interfaces, and both share one reference count. QueryInterface exposes
// the listener side only when m_flags include DSBCAPS_CTRL3D.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener
{
public:
    // The device's primary object with one more reference, made when it has none; call under the lock.
    static PrimaryBuffer* ObtainLocked(const std::shared_ptr<Device>& device, DWORD flags);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    // ObtainLocked may raise the count concurrently with a compare-exchange, so the count is
    // atomic.
    ULONG STDMETHODCALLTYPE AddRef() override;
    // At zero the object deletes itself, and its destructor takes the device lock, so Release must
    // never be called while holding that lock.
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirectSoundBuffer
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD pdwCurrentPlayCursor,
                                                 LPDWORD pdwCurrentWriteCursor) override;
    // Reports 16-bit stereo PCM at the device's current rate, whatever format SetFormat was given.
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated,
                                        LPDWORD pdwSizeWritten) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG plVolume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG plPan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD pdwStatus) override;
    HRESULT STDMETHODCALLTYPE Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1,
                                   LPDWORD pdwAudioBytes1, LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2,
                                   DWORD dwFlags) override;
    // Needs DSBPLAY_LOOPING with zero reserved and priority arguments. It only sets the device's
    // playing flag.
    HRESULT STDMETHODCALLTYPE Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD dwNewPosition) override;
    // Needs DSSCL_PRIORITY or higher. Only nSamplesPerSec is applied, by reopening the output at
    // that rate.
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG lVolume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG lPan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD dwFrequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                                     DWORD dwAudioBytes2) override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    // IDirectSound3DListener
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER pListener) override;
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* pflDistanceFactor) override;
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* pflDopplerFactor) override;
    HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* pvOrientFront, D3DVECTOR* pvOrientTop) override;
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* pvPosition) override;
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* pflRolloffFactor) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* pvVelocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER pcListener, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE flDistanceFactor, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE flDopplerFactor, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                             D3DVALUE yTop, D3DVALUE zTop, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE flRolloffFactor, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override;

private:
    // Private, so that objects are made only by ObtainLocked, which also records each one in
    // device->primary.
    PrimaryBuffer(std::shared_ptr<Device> device, DWORD flags) : m_device(std::move(device)), m_flags(flags)
    {}
    // Private, so deletion happens only through Release.
    ~PrimaryBuffer();

    // Checks apply, then applies change to the device's listener state under the device lock.
    template <typename Change>
    HRESULT ChangeListener(DWORD apply, const char* caller, Change change);
    template <typename Read>
    HRESULT ReadListener(const void* out, Read read);

    // Starts at one, for the reference ObtainLocked returns.
    std::atomic<ULONG> m_refs{1};
    // Shared ownership keeps the Device and its mutex alive until this object's destructor has
    // finished with them.
    const std::shared_ptr<Device> m_device;
    // Fixed at creation. It decides whether the listener interface is exposed, and it goes to
    // ReadControl and WriteControl for volume and pan.
    const DWORD m_flags;
};

} // namespace platform::sound
