/*
 * Implements a software sound buffer. Its samples, play state, controls, notifications and 3D
 * settings all live in the object and are guarded by the owning device's mutex; methods ending in
 * Locked expect it held, as Stop does for StopLocked. Lock hands out staging copies that reach the
 * samples only at Unlock, and Play and Stop set the flags MixLocked reads. MixLocked advances a
 * fractional frame position, interpolates between frames, adds into the accumulator, collects
 * position notifications and stops a non-looping buffer at its end. Collected events are signalled
 * after the mutex is released.
 */
#include "sound/buffer.h"

#include "kernel/little_endian.h"
#include "kernel/log.h"
#include "sound/buffer_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::sound {
namespace {

// The formats a secondary buffer plays: PCM of 8 or 16 bits, 1 or 2 channels.
bool ReadPcmFormat(const WAVEFORMATEX& in, WAVEFORMATEX* out)
{
    WORD tag = in.wFormatTag;
    // cbSize of at least 22 guarantees the extension fields exist before the whole extensible
    // record is copied. Such a format counts as PCM only with the PCM subformat and all container
    // bits valid.
    if (tag == WAVE_FORMAT_EXTENSIBLE && in.cbSize >= 22)
    {
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &in, sizeof(ext));
        if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) &&
            ext.Samples.wValidBitsPerSample == in.wBitsPerSample)
            tag = WAVE_FORMAT_PCM;
    }
    // The block alignment must be exact: 16-bit stereo needs 4, 8-bit mono needs 1.
    if (tag != WAVE_FORMAT_PCM || (in.nChannels != 1 && in.nChannels != 2) ||
        (in.wBitsPerSample != 8 && in.wBitsPerSample != 16) ||
        in.nBlockAlign != in.nChannels * in.wBitsPerSample / 8 || in.nSamplesPerSec < DSBFREQUENCY_MIN ||
        in.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    *out = WAVEFORMATEX{WAVE_FORMAT_PCM,
                        in.nChannels,
                        in.nSamplesPerSec,
                        in.nSamplesPerSec * in.nBlockAlign,
                        in.nBlockAlign,
                        in.wBitsPerSample,
                        0};
    return true;
}

} // namespace

HRESULT SoundBuffer::Create(const std::shared_ptr<Device>& device, const DSBUFFERDESC& desc,
                            SoundBuffer** out)
{
    constexpr DWORD kAccepted = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D |
                                DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                                DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER |
                                DSBCAPS_TRUEPLAYPOSITION;
    // Tested before the unknown-flags check, so hardware and effects requests get
    // DSERR_UNSUPPORTED rather than an invalid-parameter error.
    if (desc.dwFlags & (DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLFX))
    {
        LogError("CreateSoundBuffer: hardware buffers and effects are not offered (flags 0x%X)",
                 desc.dwFlags);
        return DSERR_UNSUPPORTED;
    }
    if (desc.dwFlags & ~kAccepted)
        return Invalid("CreateSoundBuffer: unknown buffer flags");
    if (!desc.lpwfxFormat)
        return Invalid("CreateSoundBuffer: a secondary buffer needs a format");
    WAVEFORMATEX format;
    if (!ReadPcmFormat(*desc.lpwfxFormat, &format))
    {
        LogError("CreateSoundBuffer: format tag 0x%X, %u channels, %u bits, %u Hz is not 8- or 16-bit PCM of "
                 "1 or 2 channels at 100 to 100000 Hz",
                 desc.lpwfxFormat->wFormatTag, desc.lpwfxFormat->nChannels, desc.lpwfxFormat->wBitsPerSample,
                 desc.lpwfxFormat->nSamplesPerSec);
        return DSERR_BADFORMAT;
    }
    if ((desc.dwFlags & DSBCAPS_CTRL3D) && format.nChannels != 1)
        return Invalid("CreateSoundBuffer: a 3D buffer must be mono");
    // At least one block is required, so m_frames is at least 1; SetCurrentPosition and the
    // notification clamp subtract 1 from it. Bytes past the last whole frame never play: 10 bytes
    // at 4 per frame make 2 frames.
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
        desc.dwBufferBytes < format.nBlockAlign)
        return Invalid("CreateSoundBuffer: buffer size out of range");

    *out = new SoundBuffer(device, format, desc.dwFlags, desc.dwBufferBytes);
    return DS_OK;
}

// Filled with silence: 0x80 is the middle of unsigned 8-bit samples, and 0 the middle of signed
// 16-bit ones.
SoundBuffer::SoundBuffer(std::shared_ptr<Device> device, const WAVEFORMATEX& format, DWORD flags, DWORD bytes)
    : m_device(std::move(device)), m_format(format), m_flags(flags),
      m_data(bytes, format.wBitsPerSample == 8 ? 0x80 : 0), m_bytes(bytes),
      m_frames(bytes / format.nBlockAlign), m_3d(DefaultBuffer3D())
{
    // The device learns of the buffer under its mutex, and the destructor removes it under the
    // same mutex.
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    m_device->AttachLocked(this);
}

SoundBuffer::~SoundBuffer()
{
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    m_device->DetachLocked(this);
}

// ---------------------------------------------------------------------------------------------------------
// IUnknown

HRESULT SoundBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    // The notify interface needs DSBCAPS_CTRLPOSITIONNOTIFY and the 3D interface needs
    // DSBCAPS_CTRL3D; otherwise the caller gets E_NOINTERFACE with *ppvObject cleared.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirectSoundBuffer) ||
        IsEqualIID(riid, IID_IDirectSoundBuffer8))
        *ppvObject = static_cast<IDirectSoundBuffer8*>(this);
    else if (IsEqualIID(riid, IID_IDirectSoundNotify) && (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY))
        *ppvObject = static_cast<IDirectSoundNotify*>(this);
    else if (IsEqualIID(riid, IID_IDirectSound3DBuffer) && (m_flags & DSBCAPS_CTRL3D))
        *ppvObject = static_cast<IDirectSound3DBuffer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG SoundBuffer::AddRef()
{
    return ++m_refs;
}

ULONG SoundBuffer::Release()
{
    ULONG count = --m_refs;
    // Reaching zero deletes the object, which detaches it from the device in the destructor.
    if (count == 0)
        delete this;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// IDirectSoundBuffer

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor)
{
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // Only the whole frame of the fractional position counts, times the block size: 100.7 frames
    // at 4 bytes gives 400. The write cursor is reported equal to it.
    DWORD play = static_cast<DWORD>(m_position) * m_format.nBlockAlign;
    if (pdwCurrentPlayCursor)
        *pdwCurrentPlayCursor = play;
    if (pdwCurrentWriteCursor)
        *pdwCurrentWriteCursor = play;
    return DS_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten)
{
    return CopyFormat(pwfxFormat, dwSizeAllocated, pdwSizeWritten, [&] { return m_format; });
}

HRESULT SoundBuffer::GetVolume(LPLONG plVolume)
{
    return ReadControl(*m_device, m_flags, kVolumeControl, m_volume, plVolume);
}

HRESULT SoundBuffer::GetPan(LPLONG plPan)
{
    return ReadControl(*m_device, m_flags, kPanControl, m_pan, plPan);
}

HRESULT SoundBuffer::GetFrequency(LPDWORD pdwFrequency)
{
    if (!pdwFrequency)
        return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    *pdwFrequency = FrequencyLocked();
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD pdwStatus)
{
    if (!pdwStatus)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    DWORD status = 0;
    // The looping bit appears only while playing.
    if (m_playing)
        status |= DSBSTATUS_PLAYING | (m_looping ? DSBSTATUS_LOOPING : 0);
    if (m_lost)
        status |= DSBSTATUS_BUFFERLOST;
    *pdwStatus = status;
    return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                          LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags)
{
    if (!ppvAudioPtr1 || !pdwAudioBytes1 || (ppvAudioPtr2 && !pdwAudioBytes2) ||
        (dwFlags & ~DWORD(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)))
        return Invalid("Lock: missing result pointers or unknown flags");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    if (m_lost)
        return DSERR_BUFFERLOST;
    // The write cursor equals the play position here.
    if (dwFlags & DSBLOCK_FROMWRITECURSOR)
        dwOffset = static_cast<DWORD>(m_position) * m_format.nBlockAlign;
    if (dwFlags & DSBLOCK_ENTIREBUFFER)
        dwBytes = m_bytes;
    // The offset must lie inside the buffer and the size must be 1 to m_bytes.
    if (dwOffset >= m_bytes || dwBytes == 0 || dwBytes > m_bytes)
    {
        LogError("Lock: %u bytes at offset %u do not fit a buffer of %u bytes", dwBytes, dwOffset, m_bytes);
        return DSERR_INVALIDPARAM;
    }
    PendingLock lock;
    lock.offset = dwOffset;
    // The first part runs to the buffer's end and the rest wraps to the start. Example: 1000
    // bytes, offset 900, 300 asked gives 100 and 200. Without a second pointer the lock shrinks to
    // 100.
    lock.bytes1 = std::min(dwBytes, m_bytes - dwOffset);
    lock.bytes2 = ppvAudioPtr2 ? dwBytes - lock.bytes1 : 0;
    // Writes go to a copy and reach the buffer at Unlock, so the mixer never reads bytes being written.
    lock.staging = std::make_unique<uint8_t[]>(lock.bytes1 + lock.bytes2);
    // Staging starts as a copy of the current bytes, so reading through the lock sees the buffer's
    // contents.
    std::memcpy(lock.staging.get(), m_data.data() + dwOffset, lock.bytes1);
    std::memcpy(lock.staging.get() + lock.bytes1, m_data.data(), lock.bytes2);
    *ppvAudioPtr1 = lock.staging.get();
    *pdwAudioBytes1 = lock.bytes1;
    if (ppvAudioPtr2)
    {
        *ppvAudioPtr2 = lock.bytes2 ? lock.staging.get() + lock.bytes1 : nullptr;
        *pdwAudioBytes2 = lock.bytes2;
    }
    // Several locks may be outstanding; each is found again by its first pointer.
    m_locks.push_back(std::move(lock));
    return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2)
{
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    auto it = std::find_if(m_locks.begin(), m_locks.end(),
                           [&](const PendingLock& l) { return l.staging.get() == pvAudioPtr1; });
    if (it == m_locks.end())
        return Invalid("Unlock: the pointer is not one Lock handed out");
    // Fewer bytes than locked may be committed, and only those reach the buffer; a non-empty
    // second part must use the pointer handed out.
    if (dwAudioBytes1 > it->bytes1 || dwAudioBytes2 > it->bytes2 ||
        (dwAudioBytes2 > 0 && pvAudioPtr2 != it->staging.get() + it->bytes1))
        return Invalid("Unlock: more bytes than were locked");
    std::memcpy(m_data.data() + it->offset, it->staging.get(), dwAudioBytes1);
    std::memcpy(m_data.data(), it->staging.get() + it->bytes1, dwAudioBytes2);
    // Erasing frees the staging memory, so the lock's pointers are dead after Unlock.
    m_locks.erase(it);
    return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
{
    if (dwReserved1 != 0 || (dwPriority != 0 && !(m_flags & DSBCAPS_LOCDEFER)))
        return Invalid("Play: reserved value or priority without DSBCAPS_LOCDEFER");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    if (m_lost)
        return DSERR_BUFFERLOST;
    // Playing again only updates looping; the position is kept, so play resumes where it was.
    m_looping = (dwFlags & DSBPLAY_LOOPING) != 0;
    m_playing = true;
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD dwNewPosition)
{
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    if (dwNewPosition >= m_bytes)
        return Invalid("SetCurrentPosition: beyond the buffer");
    // Rounds down to a whole frame, drops any fraction and clamps to the last frame. With 10 bytes
    // at 4 per frame, offset 9 gives frame 2, clamped to 1.
    m_position = std::min<uint32_t>(dwNewPosition / m_format.nBlockAlign, m_frames - 1);
    return DS_OK;
}

HRESULT SoundBuffer::SetFormat(LPCWAVEFORMATEX)
{
    return DSERR_INVALIDCALL;
}

HRESULT SoundBuffer::SetVolume(LONG lVolume)
{
    return WriteControl(*m_device, m_flags, kVolumeControl, m_volume, lVolume);
}

HRESULT SoundBuffer::SetPan(LONG lPan)
{
    return WriteControl(*m_device, m_flags, kPanControl, m_pan, lPan);
}

HRESULT SoundBuffer::SetFrequency(DWORD dwFrequency)
{
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // DSBFREQUENCY_ORIGINAL passes the range check and is stored like any other value.
    if (dwFrequency != DSBFREQUENCY_ORIGINAL &&
        (dwFrequency < DSBFREQUENCY_MIN || dwFrequency > DSBFREQUENCY_MAX))
        return Invalid("SetFrequency: out of range");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    m_frequency = dwFrequency;
    return DS_OK;
}

HRESULT SoundBuffer::Stop()
{
    // Stop events are collected under the device mutex and signalled only after it is released.
    EventList events;
    {
        std::lock_guard<std::mutex> guard(m_device->Mutex());
        StopLocked(events);
    }
    SignalEvents(events);
    return DS_OK;
}

void SoundBuffer::StopLocked(EventList& events)
{
    // Stopping a stopped buffer sends no stop notifications. The position stays, so a later Play
    // resumes from it.
    if (!m_playing)
        return;
    m_playing = false;
    for (const DSBPOSITIONNOTIFY& n : m_notifies)
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            events.push_back(n.hEventNotify);
}

HRESULT SoundBuffer::Restore()
{
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // Restoring only clears the lost state; the samples are left as they were.
    m_lost = false;
    return DS_OK;
}

// Unlike StopLocked, losing the buffer sends no stop notifications.
void SoundBuffer::LoseLocked()
{
    m_lost = true;
    m_playing = false;
}

// ---------------------------------------------------------------------------------------------------------
// IDirectSoundNotify

HRESULT SoundBuffer::SetNotificationPositions(DWORD dwPositionNotifies,
                                              LPCDSBPOSITIONNOTIFY pcPositionNotifies)
{
    // A count of zero, with or without a pointer, clears every notification.
    if (dwPositionNotifies > 0 && !pcPositionNotifies)
        return Invalid("SetNotificationPositions: no positions");
    for (DWORD i = 0; i < dwPositionNotifies; ++i)
        if (pcPositionNotifies[i].dwOffset != DSBPN_OFFSETSTOP && pcPositionNotifies[i].dwOffset >= m_bytes)
            return Invalid("SetNotificationPositions: an offset beyond the buffer");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    // Positions cannot change while playing, since MixLocked reads them.
    if (m_playing)
    {
        LogError("SetNotificationPositions: the buffer is playing");
        return DSERR_INVALIDCALL;
    }
    m_notifies.assign(pcPositionNotifies, pcPositionNotifies + dwPositionNotifies);
    return DS_OK;
}

// ---------------------------------------------------------------------------------------------------------
// IDirectSound3DBuffer

template <typename Change>
HRESULT SoundBuffer::Change3D(DWORD apply, const char* caller, Change change)
{
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return Invalid("IDirectSound3DBuffer: apply is neither DS3D_IMMEDIATE nor DS3D_DEFERRED");
    std::lock_guard<std::mutex> guard(m_device->Mutex());
    return ApplySettingsLocked(m_3d, m_pending3d, apply, caller, change, ValidBuffer3D);
}

template <typename Read>
HRESULT SoundBuffer::Read3D(const void* out, Read read)
{
    return ReadSettings(*m_device, m_3d, m_pending3d, out, read);
}

void SoundBuffer::CommitLocked()
{
    // The pending settings replace the current ones in one step and are then cleared, so a second
    // commit changes nothing.
    if (m_pending3d)
    {
        m_3d = *m_pending3d;
        m_pending3d.reset();
    }
}

HRESULT SoundBuffer::GetAllParameters(LPDS3DBUFFER p)
{
    // dwSize is checked only when a record is given; a null record still reaches Read3D.
    if (p && p->dwSize != sizeof(DS3DBUFFER))
        return Invalid("GetAllParameters: dwSize is not sizeof(DS3DBUFFER)");
    return Read3D(p, [&](const DS3DBUFFER& s) { *p = s; });
}

HRESULT SoundBuffer::GetConeAngles(LPDWORD inside, LPDWORD outside)
{
    if (!inside || !outside)
        return DSERR_INVALIDPARAM;
    return Read3D(inside, [&](const DS3DBUFFER& s) {
        *inside = s.dwInsideConeAngle;
        *outside = s.dwOutsideConeAngle;
    });
}

HRESULT SoundBuffer::GetConeOrientation(D3DVECTOR* v)
{
    return Read3D(v, [&](const DS3DBUFFER& s) { *v = s.vConeOrientation; });
}

HRESULT SoundBuffer::GetConeOutsideVolume(LPLONG volume)
{
    return Read3D(volume, [&](const DS3DBUFFER& s) { *volume = s.lConeOutsideVolume; });
}

HRESULT SoundBuffer::GetMaxDistance(D3DVALUE* d)
{
    return Read3D(d, [&](const DS3DBUFFER& s) { *d = s.flMaxDistance; });
}

HRESULT SoundBuffer::GetMinDistance(D3DVALUE* d)
{
    return Read3D(d, [&](const DS3DBUFFER& s) { *d = s.flMinDistance; });
}

HRESULT SoundBuffer::GetMode(LPDWORD mode)
{
    return Read3D(mode, [&](const DS3DBUFFER& s) { *mode = s.dwMode; });
}

HRESULT SoundBuffer::GetPosition(D3DVECTOR* v)
{
    return Read3D(v, [&](const DS3DBUFFER& s) { *v = s.vPosition; });
}

HRESULT SoundBuffer::GetVelocity(D3DVECTOR* v)
{
    return Read3D(v, [&](const DS3DBUFFER& s) { *v = s.vVelocity; });
}

HRESULT SoundBuffer::SetAllParameters(LPCDS3DBUFFER p, DWORD apply)
{
    if (!p || p->dwSize != sizeof(DS3DBUFFER))
        return Invalid("SetAllParameters: no record, or dwSize is not sizeof(DS3DBUFFER)");
    return Change3D(apply, "SetAllParameters", [&](DS3DBUFFER& s) { s = *p; });
}

HRESULT SoundBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
    return Change3D(apply, "SetConeAngles", [&](DS3DBUFFER& s) {
        s.dwInsideConeAngle = inside;
        s.dwOutsideConeAngle = outside;
    });
}

HRESULT SoundBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return Change3D(apply, "SetConeOrientation", [&](DS3DBUFFER& s) { s.vConeOrientation = {x, y, z}; });
}

HRESULT SoundBuffer::SetConeOutsideVolume(LONG volume, DWORD apply)
{
    return Change3D(apply, "SetConeOutsideVolume", [&](DS3DBUFFER& s) { s.lConeOutsideVolume = volume; });
}

HRESULT SoundBuffer::SetMaxDistance(D3DVALUE d, DWORD apply)
{
    return Change3D(apply, "SetMaxDistance", [&](DS3DBUFFER& s) { s.flMaxDistance = d; });
}

HRESULT SoundBuffer::SetMinDistance(D3DVALUE d, DWORD apply)
{
    return Change3D(apply, "SetMinDistance", [&](DS3DBUFFER& s) { s.flMinDistance = d; });
}

HRESULT SoundBuffer::SetMode(DWORD mode, DWORD apply)
{
    return Change3D(apply, "SetMode", [&](DS3DBUFFER& s) { s.dwMode = mode; });
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return Change3D(apply, "SetPosition", [&](DS3DBUFFER& s) { s.vPosition = {x, y, z}; });
}

HRESULT SoundBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return Change3D(apply, "SetVelocity", [&](DS3DBUFFER& s) { s.vVelocity = {x, y, z}; });
}

// ---------------------------------------------------------------------------------------------------------
// Mixing

void SoundBuffer::FrameAt(size_t i, float* left, float* right) const
{
    // Frame i starts at i times the block size.
    const uint8_t* p = m_data.data() + i * m_format.nBlockAlign;
    if (m_format.wBitsPerSample == 8)
    {
        *left = (static_cast<int>(p[0]) - 128) / 128.0f;
        *right = m_format.nChannels == 2 ? (static_cast<int>(p[1]) - 128) / 128.0f : *left;
        return;
    }
    // Signed 16-bit little-endian: -32768 maps to -1.0.
    auto sample = [](const uint8_t* q) { return ReadLEInt16(q) / 32768.0f; };
    *left = sample(p);
    *right = m_format.nChannels == 2 ? sample(p + 2) : *left;
}

void SoundBuffer::MixLocked(float* acc, size_t frames, const MixContext& context, EventList& events)
{
    if (!m_playing || m_frames == 0)
        return;

    // The gain is pan times volume amplitude, and times the spatial gain for a 3D buffer.
    StereoGain gain = PanGain(m_pan);
    float volume = AmplitudeOf(m_volume);
    gain.left *= volume;
    gain.right *= volume;
    if (m_flags & DSBCAPS_CTRL3D)
    {
        StereoGain spatial =
            SpatialGain(m_3d, *context.listener, (m_flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0);
        gain.left *= spatial.left;
        gain.right *= spatial.right;
    }
    // Source frames per output frame: 22050 Hz into a 44100 Hz output gives 0.5, so each source
    // frame covers two output frames.
    const double step = static_cast<double>(FrequencyLocked()) / context.outputRate;
    const size_t startFrame = static_cast<size_t>(m_position);
    uint64_t consumed = 0; // frames whose play is complete, from startFrame on
    bool ended = false;

    // With no accumulator or no audible gain, only the position moves. Example: 100 frames,
    // position 90, 20 output frames at step 1 give end 110. Not looping, 10 frames are consumed
    // and the buffer ends. Looping, 20 frames are consumed and the position wraps to 10.
    if (!acc || (gain.left <= 0.0f && gain.right <= 0.0f))
    {
        // Nothing to hear: only the position moves.
        double end = m_position + static_cast<double>(frames) * step;
        if (end >= m_frames && !m_looping)
        {
            consumed = m_frames - startFrame;
            ended = true;
        }
        else
        {
            consumed = static_cast<uint64_t>(end) - startFrame;
            m_position = end >= m_frames ? std::fmod(end, static_cast<double>(m_frames)) : end;
        }
    }
    else
    {
        for (size_t k = 0; k < frames; ++k)
        {
            size_t i = static_cast<size_t>(m_position);
            float left, right;
            FrameAt(i, &left, &right);
            float frac = static_cast<float>(m_position - static_cast<double>(i));
            if (frac > 0.0f)
            {
                // For interpolation the last frame is followed by frame 0 when looping; otherwise
                // the last frame is repeated.
                size_t j = i + 1 < m_frames ? i + 1 : (m_looping ? 0 : i);
                float nextLeft, nextRight;
                FrameAt(j, &nextLeft, &nextRight);
                left += (nextLeft - left) * frac;
                right += (nextRight - right) * frac;
            }
            // The accumulator holds interleaved stereo, two floats per output frame.
            acc[2 * k] += left * gain.left;
            acc[2 * k + 1] += right * gain.right;

            double next = m_position + step;
            // consumed counts the whole frames crossed. Example: position 3.6 with step 0.5
            // reaches 4.1 and adds 1.
            if (next >= m_frames)
            {
                if (!m_looping)
                {
                    // The remaining frames, including the current one, count as played; the rest
                    // of the output is left untouched.
                    consumed += m_frames - i;
                    ended = true;
                    break;
                }
                // Wrapping: with 100 frames, 99.0 plus step 1.5 gives 100.5, adding 1 and
                // continuing at 0.5.
                consumed += static_cast<uint64_t>(next) - i;
                next = std::fmod(next, static_cast<double>(m_frames));
            }
            else
            {
                consumed += static_cast<size_t>(next) - i;
            }
            m_position = next;
        }
    }

    // An offset notification fires once the frame at its offset has played: when that frame lies in
    // [startFrame, startFrame + consumed) counted around the buffer.
    for (const DSBPOSITIONNOTIFY& n : m_notifies)
    {
        if (n.dwOffset == DSBPN_OFFSETSTOP || consumed == 0)
            continue;
        // The byte offset becomes a frame, clamped to the last frame as SetCurrentPosition does.
        uint64_t frame = std::min<uint64_t>(n.dwOffset / m_format.nBlockAlign, m_frames - 1);
        // Distance from the start frame, counted around the buffer: with 100 frames, start 90 and
        // notify frame 5, the distance is 15, so it fires when more than 15 frames were consumed.
        uint64_t ahead = (frame + m_frames - startFrame % m_frames) % m_frames;
        if (ahead < consumed)
            events.push_back(n.hEventNotify);
    }
    if (ended)
    {
        // An ended buffer goes back to frame 0, and its stop notifications follow the offset ones.
        m_position = 0.0;
        StopLocked(events);
    }
}

} // namespace platform::sound
