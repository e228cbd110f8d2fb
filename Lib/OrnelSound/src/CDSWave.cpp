/*
 * Plays one wave through a DirectSound buffer fed by a CWaveFile decoder. Open makes the buffer
 * either static, holding the whole converted sound when it fits in one second of output, or
 * streamed: one second split into two sections, with a notification event at the end of each. Play
 * primes the buffer through Fill or FillSilence and starts it. After that, each worker pass calls
 * Step: its CheckEnd moves a streamed wave through STREAMING, DATAENDED and ENDING as sections
 * finish, and its FadeStep drives volume ramps. Flags and status share m_dwState, and any status
 * bit marks the wave active.
 */
#include "CDSWave.h"

#include "CDSManager.h"
#include "OrnSnd/CDS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The floor of every fade and volume setting; reaching it silences the buffer completely.
constexpr LONG kFloor = -4700;
constexpr float kPi = 3.1415926535f;

// Fades and end detection need volume control and position notifications. Global focus keeps the
// buffer audible when the window loses focus, and GETCURRENTPOSITION2 asks for the accurate play
// cursor.
constexpr DWORD kPlainCaps =
    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
// 3D waves add 3D control, frequency control and muting beyond the maximum distance, so
// GetFrequency and SetFrequency work only on them.
constexpr DWORD k3DCaps = kPlainCaps | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_MUTE3DATMAXDISTANCE;
static_assert(kPlainCaps == 0x18180 && k3DCaps == 0x381B0);

// Every ErrorCode result below is 0 on success or one of these values.
constexpr ErrorCode kNoBuffer = 0x510A0201;
constexpr ErrorCode kNoEvent = 0x710A0202;
constexpr ErrorCode kNoNotify = 0x510A0203;
constexpr ErrorCode kNotifyRefused = 0x510A0204;
constexpr ErrorCode kFillLock = 0x510A0301;
constexpr ErrorCode kFillStreamRead = 0x510A0302;
constexpr ErrorCode kFillStaticRead = 0x510A0304;
constexpr ErrorCode kSilenceStreamLock = 0x510A0401;
constexpr ErrorCode kSilenceStaticLock = 0x510A0403;
constexpr ErrorCode kRestoreBuffer = 0x510A0501;
constexpr ErrorCode kRestoreNotify = 0x510A0502;
constexpr ErrorCode kRestoreNotifyRefused = 0x510A0504;
constexpr ErrorCode kPlayNotOpen = 0xF10A0601;
constexpr ErrorCode kPlayStatus = 0x510A0602;
constexpr ErrorCode kPlayRefused = 0x510A0603;
constexpr ErrorCode kPauseRefused = 0x510A0701;
constexpr ErrorCode kVolumeRefused = 0x510A0801;
constexpr ErrorCode kNotOpen = 0xF1FFFFFA;
constexpr ErrorCode kNo3D = 0xF1FFFFFB;
constexpr ErrorCode kFillNotOpen = 0xF1FFFFFC;
constexpr ErrorCode kWaitFailed = 0xF1FFFFFF;

} // namespace

CDSWave::CDSWave()
    : m_dwState(0), m_lVolume(0), m_qwWritten(0), m_dwId(0), m_pBuffer(nullptr),
      m_pNotify(nullptr), m_desc{}, m_wfx{}, m_lFadeFrom(0), m_lFadeSpan(0), m_fFadeStart(0.0f),
      m_fFadeEnd(0.0f), m_fFadeFactor(0.0f)
{}

CDSWave::~CDSWave()
{
    // CLOSEATEND is cleared first, so Release leaves the state at 0 instead of marking the wave
    // dead.
    Reset(STATE_CLOSEATEND);
    Release();
}

ErrorCode CDSWave::Open(IDirectSound8* ds, const char* name, BOOL threeD)
{
    // Cleared first so any early return below leaves the wave not open; OPEN is set again only
    // once the buffer and its notifications are in place.
    Reset(STATE_OPEN);
    if (!ds)
        return kNoBuffer;
    // The 3D choice is passed as the file's mono flag, so 3D buffers get one-channel output.
    ErrorCode code = m_wave.Open(name, threeD);
    if (code)
        return code;

    m_wfx = m_wave.GetOutputFormat();
    const DWORD converted = m_wave.GetConvertedSize();
    DWORD bytes;
    size_t notifications;
    // Example at 44100 Hz stereo (176400 bytes per second): a sound converting to 141120 bytes is
    // held whole, and one converting to 529200 bytes streams.
    if (converted <= m_wfx.nAvgBytesPerSec)
    {
        Set(STATE_STATIC);
        bytes = converted;
        notifications = 1;
    }
    else
    {
        // Two half-second sections of whole frames (half a second of mono 11025 Hz is an odd byte count).
        Reset(STATE_STATIC);
        // Traced for that case: 22050 bytes per second, half is 11025, and whole two-byte frames
        // give 11024 bytes per section, 22048 in all.
        bytes = m_wfx.nAvgBytesPerSec / 2 / m_wfx.nBlockAlign * m_wfx.nBlockAlign * 2;
        notifications = 2;
    }
    // Software mixing is forced. The descriptor and m_wfx are kept because RestoreBuffer builds a
    // replacement buffer from them.
    m_desc = DSBUFFERDESC{sizeof(DSBUFFERDESC),
                          (threeD ? k3DCaps : kPlainCaps) | DSBCAPS_LOCSOFTWARE,
                          bytes,
                          0,
                          &m_wfx,
                          GUID_NULL};
    IDirectSoundBuffer* first = nullptr;
    if (FAILED(ds->CreateSoundBuffer(&m_desc, &first, nullptr)) || !first)
        return kNoBuffer;
    // The first interface only serves to query the version-8 one, which holds its own reference,
    // so the first is released either way.
    const HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pBuffer));
    first->Release();
    if (FAILED(hr) || !m_pBuffer)
    {
        m_pBuffer = nullptr;
        return kNoBuffer;
    }

    // A static buffer needs one notification and a streamed one needs one per section. The events
    // reset automatically, so each wait in CheckEnd consumes the signal it saw.
    m_notify.assign(notifications, DSBPOSITIONNOTIFY{0, nullptr});
    for (DSBPOSITIONNOTIFY& n : m_notify)
    {
        n.hEventNotify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!n.hEventNotify)
            return kNoEvent;
    }
    code = SetNotifications();
    if (code)
        return code == kRestoreNotify ? kNoNotify : kNotifyRefused;

    // 0 is no attenuation, the buffer's full volume.
    m_pBuffer->SetVolume(0);
    Set(STATE_OPEN);
    m_qwWritten = 0;
    m_name = name;
    return 0;
}

ErrorCode CDSWave::SetNotifications()
{
    // Static buffers are signalled when playback stops; streamed ones at the last frame of each
    // section. Example with 11024-byte sections and two-byte frames: offsets 11022 and 22046, so a
    // signal means that section has been played and may be rewritten.
    const DWORD section = SectionBytes();
    for (size_t k = 0; k < m_notify.size(); ++k)
        m_notify[k].dwOffset =
            Is(STATE_STATIC) ? DSBPN_OFFSETSTOP : static_cast<DWORD>(k + 1) * section - m_wfx.nBlockAlign;
    // An interface left from an earlier call is dropped first, because RestoreBuffer calls this
    // again for a new buffer.
    if (m_pNotify)
    {
        m_pNotify->Release();
        m_pNotify = nullptr;
    }
    if (FAILED(m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_pNotify))) ||
        !m_pNotify)
    {
        m_pNotify = nullptr;
        return kRestoreNotify;
    }
    if (FAILED(m_pNotify->SetNotificationPositions(static_cast<DWORD>(m_notify.size()), m_notify.data())))
    {
        m_pNotify->Release();
        m_pNotify = nullptr;
        return kRestoreNotifyRefused;
    }
    return 0;
}

CDSWave* CDSWave::Clone() const
{
    // A wave that is not open yields an unopened copy rather than NULL.
    CDSWave* wave = new (std::nothrow) CDSWave;
    if (!wave || !Is(STATE_OPEN))
        return wave;
    CDSManager* manager = CDSManager::Instance();
    // Reopened by name on the manager's device, with the 3D choice read back from the buffer
    // flags. Volume, loop choice and id are not carried over.
    if (wave->Open(manager ? manager->GetDirectSound() : nullptr, m_name.c_str(),
                   (m_desc.dwFlags & DSBCAPS_CTRL3D) != 0))
    {
        delete wave;
        return nullptr;
    }
    return wave;
}

void CDSWave::AdoptLoopChoice()
{
    // A static buffer that holds the sound streams nothing: its status only tells whether it loops.
    if (Is(STATE_STATIC) && Is(STATE_HOLDSSOUND) && !Is(STATE_STOPREQUESTED | STATE_STOPATFADEEND))
        SetStatus(Is(STATE_LOOP) ? STATUS_STREAMING : STATUS_ENDING);
}

ErrorCode CDSWave::StartBuffer()
{
    // Only a non-looping static buffer plays once and stops by itself. A streamed buffer always
    // loops, since its two sections are rewritten in turn.
    if (FAILED(m_pBuffer->Play(0, 0, Is(STATE_STATIC) && !Is(STATE_LOOP) ? 0 : DSBPLAY_LOOPING)))
        return kPlayRefused;
    return 0;
}

void CDSWave::StartClock(DWORD ms)
{
    CDSManager* manager = CDSManager::Instance();
    m_fFadeStart = manager ? manager->GetTime() : 0.0f;
    // The factor below makes the sine reach a quarter turn at the end. For 2000 ms it is about
    // 0.785 radians per second, and after 2 seconds the sine is 1.
    m_fFadeEnd = m_fFadeStart + static_cast<float>(ms) * 0.001f;
    // A fade of 0 ms ends at the next pass.
    m_fFadeFactor = ms ? kPi * 500.0f / static_cast<float>(ms) : 0.0f;
}

ErrorCode CDSWave::Play(DWORD flags, DWORD ms)
{
    // Order: loop choice, lost-buffer restore, resume after a pause, a wave already active, and
    // only then a fresh start.
    if (!Is(STATE_OPEN))
        return kPlayNotOpen;
    // Kept to see whether a playing static buffer must change its looping.
    const bool wasLooping = Is(STATE_LOOP);
    if (flags & CDSPLAY_LOOP)
        Set(STATE_LOOP);
    else
        Reset(STATE_LOOP);

    DWORD status = 0;
    if (FAILED(m_pBuffer->GetStatus(&status)))
        return kPlayStatus;
    if (status & DSBSTATUS_BUFFERLOST)
    {
        // Restored without refill, because the fresh start below fills the buffer itself.
        if (ErrorCode code = RestoreBuffer(FALSE))
            return code;
    }

    if (Is(STATE_PAUSED))
    {
        // The buffer kept its position when paused, so it only starts again, taking the loop
        // choice just made.
        Reset(STATE_PAUSED);
        AdoptLoopChoice();
        return StartBuffer();
    }
    // Active includes a wave with a stop pending, so Play then starts nothing.
    if (IsActive())
    {
        // A playing static buffer takes the new choice at once; a streamed one reads it at its next fill.
        if (Is(STATE_STATIC) && wasLooping != Is(STATE_LOOP) && (status & DSBSTATUS_PLAYING) &&
            !Is(STATE_STOPREQUESTED | STATE_STOPATFADEEND))
        {
            AdoptLoopChoice();
            // Play on a playing buffer only changes its looping flag; the sound goes on from where
            // it is.
            StartBuffer();
        }
        return 0;
    }

    // A fresh start puts the write counter, decoder and play cursor all back at the beginning.
    m_qwWritten = 0;
    m_wave.Rewind();
    m_pBuffer->SetCurrentPosition(0);
    // Stop notifications of the previous run must not end this one.
    for (const DSBPOSITIONNOTIFY& n : m_notify)
        ResetEvent(n.hEventNotify);
    // A static buffer that already holds its sound needs no refill; any other is filled section by
    // section.
    if (Is(STATE_STATIC) && Is(STATE_HOLDSSOUND))
    {
        AdoptLoopChoice();
    }
    else
    {
        // For a static buffer not yet loaded the loop runs once: Fill loads the whole sound and
        // sets ENDING unless it loops.
        SetStatus(STATUS_STREAMING);
        for (size_t i = 0; i < m_notify.size(); ++i)
        {
            ErrorCode code;
            if (Is(STATUS_STREAMING))
            {
                code = Fill();
            }
            else
            {
                // The data ended in the first section: the second is silence and the end comes after the
                // first.
                code = FillSilence();
                SetStatus(STATUS_ENDING);
            }
            if (code)
            {
                SetStatus(0);
                return code;
            }
        }
    }

    // A fade up still pending from an earlier start begins at the floor; otherwise the remembered
    // volume applies.
    m_pBuffer->SetVolume(Is(STATE_FADEUP) ? kFloor : m_lVolume);
    // StopNow releases an auto-closing wave when it ends, and Release then marks it dead.
    if (flags & CDSPLAY_AUTOCLOSE)
        Set(STATE_CLOSEATEND);
    // Example with m_lVolume at -1000 over 500 ms: the fade starts at -4700 and climbs a span of
    // 3700 to -1000.
    if (flags & CDSPLAY_FADEIN)
    {
        Set(STATE_FADEUP);
        Reset(STATE_FADEDOWN);
        m_lFadeFrom = kFloor;
        m_lFadeSpan = m_lVolume - kFloor;
        StartClock(ms);
        m_pBuffer->SetVolume(kFloor);
    }
    return StartBuffer();
}

ErrorCode CDSWave::Pause()
{
    // Stop keeps the play position, so Play can resume from it.
    if (!m_pBuffer || FAILED(m_pBuffer->Stop()))
        return kPauseRefused;
    // An idle wave has nothing to resume: marked paused, a later Play would skip its fresh start.
    if (IsActive())
        Set(STATE_PAUSED);
    return 0;
}

ErrorCode CDSWave::StopNow()
{
    // HOLDSSOUND is kept, so a static buffer plays again from position 0 without reloading.
    if (m_pBuffer)
        m_pBuffer->Stop();
    Reset(STATE_PAUSED | STATE_STOPATFADEEND | STATE_STOPREQUESTED);
    SetStatus(0);
    m_wave.Rewind();
    if (m_pBuffer)
        m_pBuffer->SetCurrentPosition(0);
    if (Is(STATE_CLOSEATEND))
        return Release();
    return 0;
}

void CDSWave::PostEnd() const
{
    // The end message carries the wave's id as its wParam; with no manager window, nothing is
    // posted.
    CDSManager* manager = CDSManager::Instance();
    if (HWND hWnd = manager ? manager->GetWindow() : nullptr)
        PostMessageA(hWnd, WM_DS_WAVEEND, static_cast<WPARAM>(m_dwId), 0);
}

ErrorCode CDSWave::RequestStop()
{
    // An idle wave is stopped at once without an end message.
    if (!IsActive())
        return StopNow();
    if (Is(STATE_PAUSED))
    {
        // Nothing plays towards an end notification: the stop completes now and reports as usual.
        PostEnd();
        return StopNow();
    }
    if (Is(STATE_STOPREQUESTED))
        return 0;
    // Both flags block new loop choices and further requests. The fade runs only while a streamed
    // or looping wave is still streaming data. A non-looping static wave, or a streamed one whose
    // data has ended, plays on to its natural end.
    Set(STATE_STOPREQUESTED | STATE_STOPATFADEEND);
    if (Is(STATUS_STREAMING) && (!Is(STATE_STATIC) || Is(STATE_LOOP)))
        StartFade(kFloor, 100);
    return 0;
}

ErrorCode CDSWave::RequestClose()
{
    // Set first so the release at the end, whichever path reaches it, marks the wave dead.
    Set(STATE_CLOSEATEND);
    if (!IsActive())
        return Release();
    if (Is(STATE_STOPREQUESTED))
        return 0;
    return RequestStop();
}

ErrorCode CDSWave::FadeOut(DWORD ms)
{
    // A pending stop already decides how the wave ends.
    if (Is(STATE_STOPREQUESTED))
        return 0;
    // Reaching the floor then stops the wave through FadeStep, and m_lVolume becomes the floor as
    // well.
    ErrorCode code = StartFade(kFloor, ms);
    if (!code)
        Set(STATE_STOPATFADEEND);
    return code;
}

ErrorCode CDSWave::Release()
{
    // The notify interface goes before the buffer it was queried from. The events are closed only
    // once no buffer can signal them.
    if (m_pNotify)
    {
        m_pNotify->Release();
        m_pNotify = nullptr;
    }
    if (m_pBuffer)
    {
        m_pBuffer->Stop();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    for (DSBPOSITIONNOTIFY& n : m_notify)
    {
        if (n.hEventNotify)
            CloseHandle(n.hEventNotify);
    }
    m_notify.clear();
    m_wave.Close();
    // Every flag and status bit is cleared, HOLDSSOUND and the loop choice included; a wave marked
    // to close keeps only DEAD.
    m_dwState = Is(STATE_CLOSEATEND) ? DWORD(STATE_DEAD) : 0;
    return 0;
}

BOOL CDSWave::IsPlaying() const
{
    // A paused wave keeps its status and so stays active, but does not count as playing.
    return Is(STATE_OPEN) && IsActive() && !Is(STATE_PAUSED);
}

LONG CDSWave::GetVolume() const
{
    // Reads the buffer's own volume, so mid-fade it is the current step rather than m_lVolume; 0
    // without a buffer or on failure.
    LONG volume = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetVolume(&volume)))
        return 0;
    return volume;
}

ErrorCode CDSWave::SetVolumeNow(LONG volume)
{
    if (!m_pBuffer)
        return kNotOpen;
    // Remembered even when the buffer refuses it, as the volume the next Play applies.
    m_lVolume = volume;
    if (FAILED(m_pBuffer->SetVolume(volume)))
        return kVolumeRefused;
    return 0;
}

ErrorCode CDSWave::StartFade(LONG target, DWORD ms)
{
    if (!Is(STATE_OPEN))
        return kNotOpen;
    // From and span are chosen so the span is never negative, and the direction flag decides which
    // end FadeStep starts from. Example: current -500 to target -4700 is a fade down with from
    // -4700 and span 4200; current -4700 to -1000 is a fade up with from -4700 and span 3700.
    const LONG current = GetVolume();
    if (current < target)
    {
        Set(STATE_FADEUP);
        Reset(STATE_FADEDOWN);
        m_lFadeFrom = current;
        m_lFadeSpan = target - current;
    }
    else
    {
        Set(STATE_FADEDOWN);
        Reset(STATE_FADEUP);
        m_lFadeFrom = target;
        m_lFadeSpan = current - target;
    }
    StartClock(ms);
    // The target becomes the remembered volume, which the next Play applies.
    m_lVolume = target;
    return 0;
}

ErrorCode CDSWave::GetBufferParams(DS3DBUFFER* params) const
{
    if (!Is(STATE_OPEN))
        return kNotOpen;
    IDirectSound3DBuffer* buffer3D = nullptr;
    // The 3D interface is queried for each call and released after it; a buffer opened without 3D
    // refuses it.
    if (FAILED(m_pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D))) ||
        !buffer3D)
        return kNo3D;
    buffer3D->GetAllParameters(params);
    buffer3D->Release();
    return 0;
}

ErrorCode CDSWave::SetBufferParams(const DS3DBUFFER* params, DWORD apply)
{
    if (!Is(STATE_OPEN))
        return kNotOpen;
    IDirectSound3DBuffer* buffer3D = nullptr;
    if (FAILED(m_pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D))) ||
        !buffer3D)
        return kNo3D;
    buffer3D->SetAllParameters(params, apply);
    buffer3D->Release();
    return 0;
}

ErrorCode CDSWave::GetFrequency(DWORD* frequency) const
{
    // Any failure, including a plain buffer without frequency control, reports as not open.
    if (!Is(STATE_OPEN) || FAILED(m_pBuffer->GetFrequency(frequency)))
        return kNotOpen;
    return 0;
}

ErrorCode CDSWave::SetFrequency(DWORD frequency)
{
    if (!Is(STATE_OPEN) || FAILED(m_pBuffer->SetFrequency(frequency)))
        return kNotOpen;
    return 0;
}

ErrorCode CDSWave::LockSection(DWORD offset, DWORD bytes, BYTE** data, DWORD* locked, ErrorCode refused)
{
    void* p = nullptr;
    DWORD n = 0;
    // Only one region is asked for, since each write starts at 0 or at the section boundary and
    // ends by the buffer's end.
    HRESULT hr = m_pBuffer->Lock(offset, bytes, &p, &n, nullptr, nullptr, 0);
    if (hr == DSERR_BUFFERLOST && RestoreBuffer(FALSE) == 0)
        hr = m_pBuffer->Lock(offset, bytes, &p, &n, nullptr, nullptr, 0);
    if (FAILED(hr) || !p)
        return refused;
    *data = static_cast<BYTE*>(p);
    *locked = n;
    return 0;
}

ErrorCode CDSWave::Fill()
{
    if (!Is(STATE_OPEN))
        return kFillNotOpen;
    BYTE* p = nullptr;
    DWORD n = 0;
    if (Is(STATE_STATIC))
    {
        // A static buffer is loaded whole once; HOLDSSOUND then makes every later Fill do nothing.
        if (Is(STATE_HOLDSSOUND))
            return 0;
        if (ErrorCode code = LockSection(WriteOffset(), m_desc.dwBufferBytes, &p, &n, kFillLock))
            return code;
        DWORD got = 0;
        if (m_wave.Read(p, n, &got) < 0)
        {
            m_pBuffer->Unlock(p, 0, nullptr, 0);
            return kFillStaticRead;
        }
        // The converted size used for the buffer is an estimate, so bytes not reached stay silent.
        std::memset(p + got, 0, n - got);
        m_pBuffer->Unlock(p, n, nullptr, 0);
        m_qwWritten += n;
        if (!Is(STATE_LOOP))
            SetStatus(STATUS_ENDING);
        Set(STATE_HOLDSSOUND);
        return 0;
    }

    if (ErrorCode code = LockSection(WriteOffset(), SectionBytes(), &p, &n, kFillLock))
        return code;
    DWORD filled = 0;
    // Read gives a negative result on error, 0 while data remains and a positive one at the end.
    int result = m_wave.Read(p, n, &filled);
    if (result < 0)
    {
        m_pBuffer->Unlock(p, 0, nullptr, 0);
        return kFillStreamRead;
    }
    bool ended = false;
    // A positive result is the end of the data, a conversion that failed included.
    while (result > 0)
    {
        // Example of a loop: an 11024-byte section with 3000 bytes left reads those, rewinds, and
        // reads the other 8024 from the start.
        m_wave.Rewind();
        if (!Is(STATE_LOOP))
        {
            ended = true;
            break;
        }
        // The end fell exactly on the section's end, so only the rewind is needed and the next
        // Fill starts at the beginning.
        if (filled >= n)
            break;
        DWORD more = 0;
        result = m_wave.Read(p + filled, n - filled, &more);
        filled += more;
        if (more == 0)
        {
            // Nothing to loop over: the rest stays silent.
            m_wave.Rewind();
            break;
        }
    }
    std::memset(p + filled, 0, n - filled);
    m_pBuffer->Unlock(p, n, nullptr, 0);
    m_qwWritten += n;
    // The section just written must still play. The next notification writes a silent section and
    // sets ENDING, and the one after ends the wave, so the last data is heard in full.
    if (ended)
        SetStatus(STATUS_DATAENDED);
    return 0;
}

ErrorCode CDSWave::FillSilence()
{
    if (!Is(STATE_OPEN))
        return kFillNotOpen;
    BYTE* p = nullptr;
    DWORD n = 0;
    // A static buffer is cleared whole from 0 without moving the write counter; a streamed one
    // gets one silent section at the write offset.
    if (Is(STATE_STATIC))
    {
        if (ErrorCode code = LockSection(0, m_desc.dwBufferBytes, &p, &n, kSilenceStaticLock))
            return code;
        std::memset(p, 0, n);
        m_pBuffer->Unlock(p, n, nullptr, 0);
        return 0;
    }
    if (ErrorCode code = LockSection(WriteOffset(), SectionBytes(), &p, &n, kSilenceStreamLock))
        return code;
    std::memset(p, 0, n);
    m_pBuffer->Unlock(p, n, nullptr, 0);
    m_qwWritten += n;
    return 0;
}

ErrorCode CDSWave::RestoreBuffer(BOOL refill)
{
    // OPEN is cleared while the buffer is in doubt and set again only once it can be written.
    Reset(STATE_OPEN);
    // A restored buffer keeps its notifications. Otherwise a new one is made from the stored
    // descriptor and needs them set again.
    if (m_pBuffer && SUCCEEDED(m_pBuffer->Restore()))
    {
        Set(STATE_OPEN);
        return refill ? Fill() : 0;
    }
    if (m_pBuffer)
    {
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    CDSManager* manager = CDSManager::Instance();
    IDirectSound8* ds = manager ? manager->GetDirectSound() : nullptr;
    IDirectSoundBuffer* first = nullptr;
    if (!ds || FAILED(ds->CreateSoundBuffer(&m_desc, &first, nullptr)) || !first)
        return kRestoreBuffer;
    const HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pBuffer));
    first->Release();
    if (FAILED(hr) || !m_pBuffer)
    {
        m_pBuffer = nullptr;
        return kRestoreBuffer;
    }
    if (ErrorCode code = SetNotifications())
        return code;
    Set(STATE_OPEN);
    return refill ? Fill() : 0;
}

ErrorCode CDSWave::CheckEnd()
{
    // A paused buffer stands still without having ended.
    if (!IsActive() || Is(STATE_PAUSED) || !m_pBuffer)
        return 0;
    // A non-looping static buffer stops by itself at its end, so its status is polled; every other
    // buffer is watched through its events.
    if (Is(STATE_STATIC) && !Is(STATE_LOOP))
    {
        DWORD status = 0;
        if (FAILED(m_pBuffer->GetStatus(&status)))
            return kWaitFailed;
        if (status & DSBSTATUS_PLAYING)
            return 0;
    }
    else
    {
        HANDLE events[2] = {};
        const DWORD count = static_cast<DWORD>(std::min<size_t>(m_notify.size(), 2));
        for (DWORD i = 0; i < count; ++i)
            events[i] = m_notify[i].hEventNotify;
        // A zero timeout, so the pass never waits. Which event fired does not matter, because the
        // write offset alternates on its own.
        const DWORD result = WaitForMultipleObjects(count, events, FALSE, 0);
        if (result == WAIT_TIMEOUT)
            return 0;
        if (result >= WAIT_OBJECT_0 + count)
            return kWaitFailed;
    }
    // The status decides how a signal is answered: refill the section just played, write silence
    // after the last data, or end the wave.
    if (Is(STATUS_STREAMING))
        return Fill();
    if (Is(STATUS_DATAENDED))
    {
        SetStatus(STATUS_ENDING);
        return FillSilence();
    }
    if (Is(STATUS_ENDING))
    {
        PostEnd();
        return StopNow();
    }
    return 0;
}

void CDSWave::FadeStep(float now)
{
    if (!m_pBuffer)
        return;
    const bool finished = now >= m_fFadeEnd;
    // A rising quarter sine from 0 to 1, which a fade down turns into 1 minus it. Example fading
    // -500 to -4700 over one second, halfway: sin(π/4) is 0.707, so s is 0.293 and the volume is
    // -4700 + 4200 × 0.293, about -3470.
    float s = finished ? 1.0f : std::sin((now - m_fFadeStart) * m_fFadeFactor);
    if (Is(STATE_FADEDOWN))
        s = 1.0f - s;
    const LONG volume =
        static_cast<LONG>(static_cast<float>(m_lFadeFrom) + static_cast<float>(m_lFadeSpan) * s);
    // At or below the floor the buffer is muted fully. Only FADEDOWN is cleared there, so a fade
    // up that starts at the floor keeps climbing on later passes.
    if (volume > kFloor)
    {
        m_pBuffer->SetVolume(volume);
        if (finished)
            Reset(STATE_FADEUP | STATE_FADEDOWN);
        return;
    }
    m_pBuffer->SetVolume(DSBVOLUME_MIN);
    Reset(STATE_FADEDOWN);
    if (!Is(STATE_STOPATFADEEND))
        return;
    // The stop is no longer pending; the wave now ends through ENDING.
    Reset(STATE_STOPATFADEEND | STATE_STOPREQUESTED);
    if (Is(STATE_PAUSED))
    {
        // A paused buffer would never reach the notification that ends it.
        PostEnd();
        StopNow();
        return;
    }
    // A streamed wave ends at its next notification, with its remaining sound played while muted.
    SetStatus(STATUS_ENDING);
    // A static buffer gives its one notification only when it stops, and nothing is heard any more: stop it
    // here so that the next pass ends the wave (a looping one would otherwise never finish stopping).
    if (Is(STATE_STATIC))
        m_pBuffer->Stop();
}

ErrorCode CDSWave::Step(float now)
{
    // End detection comes first. The fade runs only while the wave is still active, so a wave
    // stopped in this pass is not touched again, and the CheckEnd result is returned after the
    // fade.
    const ErrorCode code = CheckEnd();
    if (Is(STATE_FADEUP | STATE_FADEDOWN) && IsActive())
        FadeStep(now);
    return code;
}
