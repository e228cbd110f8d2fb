/*
 * Provides the DirectSound entry point and the object it returns. DirectSoundCreate8 checks its
 * arguments, opens a Device and wraps it in a reference-counted DirectSound object that shares
 * ownership of that device. The object sends buffer creation to PrimaryBuffer::ObtainLocked for
 * primary descriptions and to SoundBuffer::Create for all others, and it stores the cooperative
 * level on the device under the device lock. The last Release closes the device before deleting
 * the object, so mixing stops even while buffers still hold the Device.
 */
#include "platform/dsound.h"
#include "kernel/log.h"
#include "sound/buffer.h"
#include "sound/device.h"
#include "sound/primary.h"

#include <atomic>
#include <cstddef>

namespace platform::sound {
namespace {

// The reference count starts at one, for the pointer DirectSoundCreate8 hands out. The destructor
// is private, so the object is freed only through Release.
class DirectSound final : public IDirectSound8
{
public:
    explicit DirectSound(std::shared_ptr<Device> device) : m_device(std::move(device)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        // All three identifiers yield the same IDirectSound8 pointer.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDirectSound) &&
            !IsEqualIID(riid, IID_IDirectSound8))
            return E_NOINTERFACE;
        *ppvObject = static_cast<IDirectSound8*>(this);
        // Every pointer handed out counts as a reference, so the caller must Release it.
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because delete this ends m_refs, and the return must
        // not read it afterwards.
        ULONG count = --m_refs;
        if (count == 0)
        {
            // Close runs first so the buffers stop being mixed at once. The Device itself lives on
            // while buffers still share it.
            m_device->Close();
            delete this;
        }
        return count;
    }

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                                LPUNKNOWN pUnkOuter) override
    {
        if (!ppDSBuffer)
            return DSERR_INVALIDPARAM;
        *ppDSBuffer = nullptr;
        if (pUnkOuter)
            return DSERR_NOAGGREGATION;
        // The second accepted size is the description up to guid3DAlgorithm, which is the shorter
        // layout without that field.
        if (!desc ||
            (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm)))
        {
            LogError("CreateSoundBuffer: no description, or dwSize is not sizeof(DSBUFFERDESC)");
            return DSERR_INVALIDPARAM;
        }
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
        {
            constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME |
                                            DSBCAPS_CTRLPAN | DSBCAPS_LOCSOFTWARE | DSBCAPS_STICKYFOCUS |
                                            DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
            // For example, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME passes, but adding
            // DSBCAPS_CTRLFREQUENCY, a size or a format is refused.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & ~kPrimaryFlags))
            {
                LogError("CreateSoundBuffer: a primary buffer takes no size, no format and flags 0x%X only",
                         kPrimaryFlags);
                return DSERR_INVALIDPARAM;
            }
            // ObtainLocked reads and sets device->primary, so it runs under the device lock. A
            // repeated request gets the existing primary with one more reference.
            std::lock_guard<std::mutex> guard(m_device->Mutex());
            *ppDSBuffer = PrimaryBuffer::ObtainLocked(m_device, desc->dwFlags);
            return DS_OK;
        }
        SoundBuffer* buffer = nullptr;
        HRESULT hr = SoundBuffer::Create(m_device, *desc, &buffer);
        if (SUCCEEDED(hr))
            *ppDSBuffer = static_cast<IDirectSoundBuffer8*>(buffer);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD dwLevel) override
    {
        // WRITEPRIMARY is tested before the range check so that it gets its own error code and
        // message.
        if (dwLevel == DSSCL_WRITEPRIMARY)
        {
            LogError("SetCooperativeLevel: the primary buffer is never written directly");
            return DSERR_UNSUPPORTED;
        }
        if (dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_EXCLUSIVE)
        {
            LogError("SetCooperativeLevel: unknown level %u", dwLevel);
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> guard(m_device->Mutex());
        // The level is only stored here. PrimaryBuffer::SetFormat reads it and needs at least
        // DSSCL_PRIORITY. The window handle is ignored.
        m_device->cooperativeLevel = dwLevel;
        return DS_OK;
    }

private:
    ~DirectSound() = default;

    std::atomic<ULONG> m_refs{1};
    const std::shared_ptr<Device> m_device;
};

} // namespace
} // namespace platform::sound

using namespace platform::sound;

HRESULT WINAPI DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter)
{
    if (!ppDS8)
        return DSERR_INVALIDPARAM;
    *ppDS8 = nullptr;
    if (pUnkOuter)
        return DSERR_NOAGGREGATION;
    // A null GUID, GUID_NULL or DSDEVID_DefaultPlayback all select the single device.
    if (pcGuidDevice && !IsEqualGUID(*pcGuidDevice, GUID_NULL) &&
        !IsEqualGUID(*pcGuidDevice, DSDEVID_DefaultPlayback))
    {
        platform::LogError("DirectSoundCreate8: only the default playback device exists");
        return DSERR_NODRIVER;
    }
    HRESULT result = DS_OK;
    // Open sets result only to report why it returned no device.
    std::shared_ptr<Device> device = Device::Open(&result);
    if (!device)
        return result;
    *ppDS8 = new DirectSound(std::move(device));
    return DS_OK;
}
