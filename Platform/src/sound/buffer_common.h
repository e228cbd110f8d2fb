// What the primary and the secondary buffers do alike: argument errors, the volume and pan controls, the
// format query and the immediate/deferred rule of 3D settings.
#pragma once

#include "kernel/log.h"
#include "platform/dsound.h"
#include "sound/device.h"

#include <mutex>
#include <optional>

namespace platform::sound {

inline HRESULT Invalid(const char* what)
{
    LogError("%s", what);
    return DSERR_INVALIDPARAM;
}

// A LONG setting that a buffer offers only when made with its flag.
struct Control
{
    DWORD flag;
    LONG min;
    LONG max;
    const char* outOfRange;
};

inline constexpr Control kVolumeControl{DSBCAPS_CTRLVOLUME, DSBVOLUME_MIN, DSBVOLUME_MAX,
                                        "SetVolume: out of range"};
inline constexpr Control kPanControl{DSBCAPS_CTRLPAN, DSBPAN_LEFT, DSBPAN_RIGHT, "SetPan: out of range"};

// value lives under the device's lock.
inline HRESULT ReadControl(Device& device, DWORD flags, const Control& control, const LONG& value, LPLONG out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    if (!(flags & control.flag))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(device.Mutex());
    *out = value;
    return DS_OK;
}

inline HRESULT WriteControl(Device& device, DWORD flags, const Control& control, LONG& value, LONG newValue)
{
    if (!(flags & control.flag))
        return DSERR_CONTROLUNAVAIL;
    if (newValue < control.min || newValue > control.max)
        return Invalid(control.outOfRange);
    std::lock_guard<std::mutex> guard(device.Mutex());
    value = newValue;
    return DS_OK;
}

// GetFormat: without a record only the size it needs; read() gives the format.
template <typename Read>
HRESULT CopyFormat(LPWAVEFORMATEX out, DWORD sizeAllocated, LPDWORD sizeWritten, Read read)
{
    if (!out)
    {
        if (!sizeWritten)
            return DSERR_INVALIDPARAM;
        *sizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    if (sizeAllocated < sizeof(WAVEFORMATEX))
        return DSERR_INVALIDPARAM;
    *out = read();
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

// A deferred change joins the pending batch; an immediate one takes effect now and stays in a batch still to
// come. Each result must pass valid(settings, caller). Call under the device's lock.
template <typename Settings, typename Change, typename Valid>
HRESULT ApplySettingsLocked(Settings& current, std::optional<Settings>& pending, DWORD apply,
                            const char* caller, Change change, Valid valid)
{
    Settings latest = pending ? *pending : current;
    change(latest);
    if (!valid(latest, caller))
        return DSERR_INVALIDPARAM;
    if (apply == DS3D_DEFERRED)
    {
        pending = latest;
        return DS_OK;
    }
    Settings now = current;
    change(now);
    if (!valid(now, caller))
        return DSERR_INVALIDPARAM;
    current = now;
    if (pending)
        pending = latest;
    return DS_OK;
}

// Reads see the pending batch, as the caller's next commit will.
template <typename Settings, typename Read>
HRESULT ReadSettings(Device& device, const Settings& current, const std::optional<Settings>& pending,
                     const void* out, Read read)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(device.Mutex());
    read(pending ? *pending : current);
    return DS_OK;
}

} // namespace platform::sound
