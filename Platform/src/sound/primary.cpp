/*
 * Implements the primary buffer, which holds no samples. Each call reads or writes device-wide
 * state under the device lock: the output rate, the master volume and pan, the playing flag and
 * the 3D listener. ObtainLocked keeps one live PrimaryBuffer per device in device->primary and
 * hands it out again with an extra reference while its count is above zero. The destructor clears
 * that pointer only if it still names this object. Listener setters go through ChangeListener,
 * which checks apply and passes both the live listener and the pending one to ApplySettingsLocked;
 * getters go through ReadListener. SetFormat changes nothing but the device's output rate.
 */
#include "sound/primary.h"

#include "kernel/log.h"
#include "sound/buffer_common.h"

namespace platform::sound {
namespace {

// The format is always 16-bit stereo PCM. Block align is 4 bytes (2 channels × 2 bytes), so at
// 44100 Hz nAvgBytesPerSec is 176400. The final 0 means no extra format bytes.
WAVEFORMATEX OutputFormat(uint32_t rate)
{
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

} // namespace

PrimaryBuffer* PrimaryBuffer::ObtainLocked(const std::shared_ptr<Device>& device, DWORD flags)
{
    // device->primary may name an object whose count has just reached zero but whose destructor is
    // still waiting for the lock held here.
    if (PrimaryBuffer* live = device->primary)
    {
        // A primary in its last Release is on its way out (its destructor waits for the lock): make anew.
        ULONG count = live->m_refs.load();
        // The count is raised only from a nonzero value. On failure, compare_exchange_weak reloads
        // count, so the loop ends either having added one or having seen zero, and a Release that
        // already reached zero is never undone.
        while (count > 0 && !live->m_refs.compare_exchange_weak(count, count + 1))
        {}
        if (count > 0)
            return live;
    }
    // The flags of this creation stay for the object's life. Later calls with other flags get this
    // same object and its original flags.
    auto* created = new PrimaryBuffer(device, flags);
    device->primary = created;
    return created;
}

PrimaryBuffer::~PrimaryBuffer()
{
    // This is the lock ObtainLocked runs under, so the replacement in ObtainLocked and the check
    // below cannot interleave.
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // If ObtainLocked already replaced this dying object, the pointer and the playing flag belong
    // to the new object and are left alone.
    if (m_device->primary == this)
    {
        m_device->primary = nullptr;
        m_device->primaryPlaying = false;
    }
}

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    // Only the plain IDirectSoundBuffer interface is offered. The listener interface is offered
    // only to a primary created with DSBCAPS_CTRL3D.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirectSoundBuffer))
        *ppvObject = static_cast<IDirectSoundBuffer*>(this);
    else if (IsEqualIID(riid, IID_IDirectSound3DListener) && (m_flags & DSBCAPS_CTRL3D))
        *ppvObject = static_cast<IDirectSound3DListener*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG PrimaryBuffer::AddRef()
{
    return ++m_refs;
}

ULONG PrimaryBuffer::Release()
{
    // The count is read from the local, since m_refs no longer exists after delete this.
    ULONG count = --m_refs;
    if (count == 0)
        delete this;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// IDirectSoundBuffer

HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    // The output is not a buffer that callers can address.
    if (play)
        *play = 0;
    if (write)
        *write = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten)
{
    // The lambda takes the lock itself, so CopyFormat runs without the lock and the rate is read
    // under it.
    return CopyFormat(pwfxFormat, dwSizeAllocated, pdwSizeWritten, [&] {
        std::lock_guard<std::mutex> guard(m_device->Mutex());
        return OutputFormat(m_device->OutputRateLocked());
    });
}

HRESULT PrimaryBuffer::GetVolume(LPLONG plVolume)
{
    // The master volume is kept on the device, so every holder of the primary object sees the same
    // value.
    return ReadControl(*m_device, m_flags, kVolumeControl, m_device->masterVolume, plVolume);
}

HRESULT PrimaryBuffer::GetPan(LPLONG plPan)
{
    return ReadControl(*m_device, m_flags, kPanControl, m_device->masterPan, plPan);
}

HRESULT PrimaryBuffer::GetFrequency(LPDWORD pdwFrequency)
{
    if (!pdwFrequency)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    *pdwFrequency = m_device->OutputRateLocked();
    return DS_OK;
}

HRESULT PrimaryBuffer::GetStatus(LPDWORD pdwStatus)
{
    if (!pdwStatus)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    *pdwStatus = m_device->primaryPlaying ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD)
{
    LogError("Lock: the primary buffer is never written directly");
    // SetCooperativeLevel refuses DSSCL_WRITEPRIMARY, so this fails at every level the device can
    // have.
    return DSERR_PRIOLEVELNEEDED;
}

HRESULT PrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD)
{
    return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
{
    if (dwReserved1 != 0 || dwPriority != 0 || !(dwFlags & DSBPLAY_LOOPING))
        return Invalid("Play: the primary buffer plays looping, without priority");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // This sets only a flag; as Stop notes, the secondary buffers keep being mixed either way.
    m_device->primaryPlaying = true;
    return DS_OK;
}

HRESULT PrimaryBuffer::Stop()
{
    // The mixer keeps running for the secondary buffers.
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    m_device->primaryPlaying = false;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD)
{
    return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX f)
{
    if (!f)
        return DSERR_INVALIDPARAM;
    {
        // The lock covers only the level check. It is released before SetOutputRate, which must be
        // called without it.
        std::lock_guard<std::mutex> guard(m_device->Mutex());
        if (m_device->cooperativeLevel < DSSCL_PRIORITY)
        {
            LogError("SetFormat: needs the priority cooperative level");
            return DSERR_PRIOLEVELNEEDED;
        }
    }
    // For example, stereo 16-bit needs nBlockAlign 4 and mono 8-bit needs 1; the rate must be
    // within 8000 to 192000 Hz.
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 2 ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nSamplesPerSec < 8000 ||
        f->nSamplesPerSec > 192000)
    {
        LogError("SetFormat: format tag 0x%X, %u channels, %u bits, %u Hz is not an output format",
                 f->wFormatTag, f->nChannels, f->wBitsPerSample, f->nSamplesPerSec);
        return DSERR_BADFORMAT;
    }
    // Only the rate reaches the output: it stays stereo (3D panning needs both channels) and 16-bit.
    return m_device->SetOutputRate(f->nSamplesPerSec);
}

HRESULT PrimaryBuffer::SetVolume(LONG lVolume)
{
    return WriteControl(*m_device, m_flags, kVolumeControl, m_device->masterVolume, lVolume);
}

HRESULT PrimaryBuffer::SetPan(LONG lPan)
{
    return WriteControl(*m_device, m_flags, kPanControl, m_device->masterPan, lPan);
}

HRESULT PrimaryBuffer::SetFrequency(DWORD)
{
    // The output rate changes only through SetFormat.
    return DSERR_CONTROLUNAVAIL;
}

HRESULT PrimaryBuffer::Restore()
{
    // The primary holds no samples that could be lost, so there is nothing to restore.
    return DS_OK;
}

// ---------------------------------------------------------------------------------------------------------
// IDirectSound3DListener

template <typename Change>
HRESULT PrimaryBuffer::ChangeListener(DWORD apply, const char* caller, Change change)
{
    // Any other value is refused before the lock is taken.
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return Invalid("IDirectSound3DListener: apply is neither DS3D_IMMEDIATE nor DS3D_DEFERRED");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // caller is passed on for the messages that ValidListener logs when a changed listener is
    // refused.
    return ApplySettingsLocked(m_device->listener, m_device->pendingListener, apply, caller, change,
                               ValidListener);
}

template <typename Read>
HRESULT PrimaryBuffer::ReadListener(const void* out, Read read)
{
    return ReadSettings(*m_device, m_device->listener, m_device->pendingListener, out, read);
}

HRESULT PrimaryBuffer::GetAllParameters(LPDS3DLISTENER p)
{
    // A null p passes this check and is left to ReadListener.
    if (p && p->dwSize != sizeof(DS3DLISTENER))
        return Invalid("GetAllParameters: dwSize is not sizeof(DS3DLISTENER)");
    return ReadListener(p, [&](const DS3DLISTENER& s) { *p = s; });
}

HRESULT PrimaryBuffer::GetDistanceFactor(D3DVALUE* v)
{
    return ReadListener(v, [&](const DS3DLISTENER& s) { *v = s.flDistanceFactor; });
}

HRESULT PrimaryBuffer::GetDopplerFactor(D3DVALUE* v)
{
    return ReadListener(v, [&](const DS3DLISTENER& s) { *v = s.flDopplerFactor; });
}

HRESULT PrimaryBuffer::GetOrientation(D3DVECTOR* front, D3DVECTOR* top)
{
    // Both pointers are checked here because ReadListener receives only front.
    if (!front || !top)
        return DSERR_INVALIDPARAM;
    return ReadListener(front, [&](const DS3DLISTENER& s) {
        *front = s.vOrientFront;
        *top = s.vOrientTop;
    });
}

HRESULT PrimaryBuffer::GetPosition(D3DVECTOR* v)
{
    return ReadListener(v, [&](const DS3DLISTENER& s) { *v = s.vPosition; });
}

HRESULT PrimaryBuffer::GetRolloffFactor(D3DVALUE* v)
{
    return ReadListener(v, [&](const DS3DLISTENER& s) { *v = s.flRolloffFactor; });
}

HRESULT PrimaryBuffer::GetVelocity(D3DVECTOR* v)
{
    return ReadListener(v, [&](const DS3DLISTENER& s) { *v = s.vVelocity; });
}

HRESULT PrimaryBuffer::SetAllParameters(LPCDS3DLISTENER p, DWORD apply)
{
    if (!p || p->dwSize != sizeof(DS3DLISTENER))
        return Invalid("SetAllParameters: no record, or dwSize is not sizeof(DS3DLISTENER)");
    // The whole record is copied, dwSize included, so ValidListener then judges every field of the
    // new listener.
    return ChangeListener(apply, "SetAllParameters", [&](DS3DLISTENER& s) { s = *p; });
}

HRESULT PrimaryBuffer::SetDistanceFactor(D3DVALUE v, DWORD apply)
{
    return ChangeListener(apply, "SetDistanceFactor", [&](DS3DLISTENER& s) { s.flDistanceFactor = v; });
}

HRESULT PrimaryBuffer::SetDopplerFactor(D3DVALUE v, DWORD apply)
{
    return ChangeListener(apply, "SetDopplerFactor", [&](DS3DLISTENER& s) { s.flDopplerFactor = v; });
}

HRESULT PrimaryBuffer::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                      D3DVALUE yTop, D3DVALUE zTop, DWORD apply)
{
    // Parallel or zero vectors are accepted here. In that case ListenerAxes in spatial.cpp falls
    // back to its default axes.
    return ChangeListener(apply, "SetOrientation", [&](DS3DLISTENER& s) {
        s.vOrientFront = {xFront, yFront, zFront};
        s.vOrientTop = {xTop, yTop, zTop};
    });
}

HRESULT PrimaryBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return ChangeListener(apply, "SetPosition", [&](DS3DLISTENER& s) { s.vPosition = {x, y, z}; });
}

HRESULT PrimaryBuffer::SetRolloffFactor(D3DVALUE v, DWORD apply)
{
    return ChangeListener(apply, "SetRolloffFactor", [&](DS3DLISTENER& s) { s.flRolloffFactor = v; });
}

HRESULT PrimaryBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return ChangeListener(apply, "SetVelocity", [&](DS3DLISTENER& s) { s.vVelocity = {x, y, z}; });
}

HRESULT PrimaryBuffer::CommitDeferredSettings()
{
    // The pending listener lives on the device, so the commit is done there under the device lock.
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    m_device->CommitDeferredLocked();
    return DS_OK;
}

} // namespace platform::sound
