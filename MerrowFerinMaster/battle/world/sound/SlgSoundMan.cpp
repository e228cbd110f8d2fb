/*
 * Runs every battle sound through one CDS. Requests live in a table of slots reached by
 * serial-checked handles, and in channels: channel 0 holds music, channels 1 to VOICE hold voice
 * slots, and after them comes one channel per table row. Load must run before Play, because the
 * element channels only exist once it has run. Update advances every request timer. Once per
 * interval, Evaluate sorts each element's requests by distance, drops the ones out of range or
 * over the limit, and starts or refreshes the nearest, with one deferred commit for the whole
 * pass. OnWaveEnd closes finished waves and frees one-shots, while looping requests stay for a
 * later start.
 */
#include "battle/world/sound/SlgSoundMan.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Open flags for voice waves, and for every request when the manager was built with noSound3D.
constexpr int VOICE_OPEN_FLAGS = 7;
// Beyond these a table is taken as damaged: every element and voice slot costs a channel.
constexpr int MAX_ELEMENTS = 0x1000;
// With both limits at their maximum, the channel count is at most 1 + 0x400 + 0x1000.
constexpr int MAX_VOICES = 0x400;
// MakeHandle refuses to grow the slot table past this count, so the 0x10001st live request gets no
// handle.
constexpr size_t MAX_SLOTS = 0x10000; // the slot index has 16 bits
// Seconds between re-evaluations until SetInterval changes it.
constexpr float DEFAULT_INTERVAL = 0.05f;

// One counter for every manager, so that a handle of an earlier battle does not match a slot of this one.
uint16_t g_wSerial = 0;

// Wraps from 0xFFFF back to 1 and skips 0, because serial 0 marks a free slot and Find rejects it.
uint16_t NextSerial()
{
    g_wSerial = g_wSerial == 0xFFFF ? 1 : static_cast<uint16_t>(g_wSerial + 1);
    return g_wSerial;
}

D3DVECTOR Vector(float x, float y, float z)
{
    D3DVECTOR v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// A position that is not a number is as far away as anything can be, so that it neither sounds nor upsets
// the ordering.
float Distance2(const D3DVECTOR& a, const D3DVECTOR& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    // Squared, so no square root is taken: Evaluate compares it with fMaxDistance2. For example, a
    // listener at the origin and a source at (3,4,0) give 25.
    const float d2 = dx * dx + dy * dy + dz * dz;
    return std::isnan(d2) ? INFINITY : d2;
}

// Returns -1 so that Load can refuse with a single return statement; the element index is logged
// only when it is 0 or more.
int Refuse(const char* table, const char* why, int element = -1)
{
    if (element >= 0)
        LoggingF("CSlgSoundMan::Load - %s: element %d %s\r\n", table ? table : "(null)", element, why);
    else
        LoggingF("CSlgSoundMan::Load - %s: %s\r\n", table ? table : "(null)", why);
    return -1;
}

// A missing key gives the default, while present text that is not a number gives 0 through atof.
float ReadFloat(const CIdxRead& table, const char* key, float missing)
{
    const char* text = table.GetStrFromKey(key);
    return text ? static_cast<float>(std::atof(text)) : missing;
}

} // namespace

// Until Load runs, only the music channel exists, and the first element channel is 1, the same as
// after Clear. An attenuation of 0 means no attenuation.
CSlgSoundMan::CSlgSoundMan(CDS* ds, int noSound3D)
    : m_pDS(ds), m_bNoSound3D(noSound3D), m_channels(1), m_listener(), m_fInterval(DEFAULT_INTERVAL),
      m_fAccumulated(0.0f), m_lBgmVolume(0), m_lVoiceVolume(0), m_lSeVolume(0), m_nVoice(0),
      m_nFirstElementChannel(1), m_bFadeAll(0)
{
    // Faces +z with +y up and all factors at 1, the same defaults Load uses for missing keys.
    m_listener.dwSize = sizeof(DS3DLISTENER);
    m_listener.vOrientFront = Vector(0.0f, 0.0f, 1.0f);
    m_listener.vOrientTop = Vector(0.0f, 1.0f, 0.0f);
    m_listener.flDistanceFactor = 1.0f;
    m_listener.flRolloffFactor = 1.0f;
    m_listener.flDopplerFactor = 1.0f;
}

CSlgSoundMan::~CSlgSoundMan()
{
    Clear();
}

// Every row is parsed into locals first. The manager is cleared and replaced only after all checks
// pass, so a refused table leaves it as it was.
int CSlgSoundMan::Load(const char* dataRoot, const char* tableFile)
{
    CIdxRead table;
    // A zero from Open counts as a failure only when GetLastError is nonzero as well.
    if (!tableFile || (table.Open(tableFile) == 0 && table.GetLastError() != 0))
        return Refuse(tableFile, "cannot be opened");
    if (!table.OpenSection("SoundElements"))
        return Refuse(tableFile, "no SoundElements section");
    // A missing Num is refused before its value is read as a count.
    if (!table.GetStrFromKey("Num"))
        return Refuse(tableFile, "no Num");
    const int count = table.GetIntFromKey("Num");
    // A count of 0 is accepted and gives a table with no elements.
    if (count < 0 || count > MAX_ELEMENTS)
        return Refuse(tableFile, "element count out of range");
    const char* folder = table.GetStrFromKey("Path");
    if (!folder)
        return Refuse(tableFile, "no Path");
    // A null dataRoot counts as empty, and no separator is inserted, so Path must end with one if
    // it needs it.
    const std::string prefix = std::string(dataRoot ? dataRoot : "") + folder;

    std::vector<SoundElement> elements;
    for (int n = 0; n < count; ++n)
    {
        // Row n's fields sit at kStride * n plus each field's offset; for example, row 2 starts at
        // index 2 * kStride.
        const int column = slgkey::sound::kStride * n;
        const char* file = table.GetStrFromIdx(column + slgkey::sound::kFile);
        if (!file)
            return Refuse(tableFile, "has no file", n);
        SoundElement element;
        element.strFile = prefix + file;
        if (element.strFile.size() >= MAX_PATH)
            return Refuse(tableFile, "has a path too long", n);
        element.nMaxVoices = table.GetIntFromIdx(column + slgkey::sound::kMaxVoices);
        element.nInsideConeAngle = table.GetIntFromIdx(column + slgkey::sound::kInsideConeAngle);
        element.nOutsideConeAngle = table.GetIntFromIdx(column + slgkey::sound::kOutsideConeAngle);
        element.nConeOutsideVolume = table.GetIntFromIdx(column + slgkey::sound::kConeOutsideVolume);
        const int minDistance = table.GetIntFromIdx(column + slgkey::sound::kMinDistance);
        const int maxDistance = table.GetIntFromIdx(column + slgkey::sound::kMaxDistance);
        const char* retrigger = table.GetStrFromIdx(column + slgkey::sound::kRetrigger);
        // A missing re-trigger interval becomes 0.4 s, and text that is not a number becomes 0.
        element.fRetrigger = static_cast<float>(std::atof(retrigger ? retrigger : "0.4"));
        if (element.nMaxVoices < 0)
            return Refuse(tableFile, "has a negative voice count", n);
        if (minDistance < 0 || maxDistance < 0)
            return Refuse(tableFile, "has a negative distance", n);
        // Rejects infinity and NaN; a negative interval passes this check.
        if (!std::isfinite(element.fRetrigger))
            return Refuse(tableFile, "has no usable re-trigger interval", n);
        element.fMinDistance = static_cast<float>(minDistance);
        element.fMaxDistance = static_cast<float>(maxDistance);
        // For example, a maximum distance of 100 stores 10000, so Evaluate never takes a square
        // root.
        element.fMaxDistance2 = element.fMaxDistance * element.fMaxDistance;
        elements.push_back(std::move(element));
    }
    // The count of voice slots, each of which becomes a channel right after music.
    const int voices = table.GetIntFromKey("VOICE");
    if (voices < 0 || voices > MAX_VOICES)
        return Refuse(tableFile, "voice slot count out of range");

    // Built locally so that a refusal above leaves m_listener untouched; position and velocity
    // start at zero until SetListener runs.
    DS3DLISTENER listener = {};
    listener.dwSize = sizeof(DS3DLISTENER);
    listener.vOrientFront = Vector(0.0f, 0.0f, 1.0f);
    listener.vOrientTop = Vector(0.0f, 1.0f, 0.0f);
    listener.flDistanceFactor = ReadFloat(table, "Distance", 1.0f);
    listener.flRolloffFactor = ReadFloat(table, "Rolloff", 1.0f);
    listener.flDopplerFactor = ReadFloat(table, "Doppler", 1.0f);

    // Rows and channels are replaced together: element n must always have channel VOICE + 1 + n.
    Clear();
    m_elements = std::move(elements);
    m_nVoice = voices;
    m_nFirstElementChannel = voices + 1;
    // For example, VOICE 4 with 10 elements gives 15 channels, and element 3 lands on channel 4 +
    // 1 + 3 = 8.
    m_channels.assign(static_cast<size_t>(1 + voices + count), Channel());
    m_listener = listener;
    // Applied at once, unlike SetListener, which defers until the next commit.
    if (!m_bNoSound3D && m_pDS)
        m_pDS->SetListenerParams(&m_listener, DS3D_IMMEDIATE);
    return 0;
}

// Not checked: with 0 or less, every Update call re-evaluates, even with no elapsed time.
void CSlgSoundMan::SetInterval(float seconds)
{
    m_fInterval = seconds;
}

const SoundElement* CSlgSoundMan::GetElement(int element) const
{
    if (element < 0 || element >= GetElementCount())
        return nullptr;
    return &m_elements[static_cast<size_t>(element)];
}

// For example, handle 0x00030005 is slot 5 with serial 3, and it matches only while m_serials[5]
// is 3. After a slot is reused, the old handle's serial no longer matches.
SoundRequest* CSlgSoundMan::Find(SoundHandle handle) const
{
    const size_t slot = handle & 0xFFFF;
    const uint16_t serial = static_cast<uint16_t>(handle >> 16);
    if (handle == 0 || slot >= m_slots.size() || m_serials[slot] != serial || serial == 0)
        return nullptr;
    return m_slots[slot];
}

// Freed slots are reused last-in first-out before the table grows. The result is never 0 because
// the serial is never 0; for example, serial 7 in slot 2 gives 0x00070002.
SoundHandle CSlgSoundMan::MakeHandle(SoundRequest* request)
{
    size_t slot;
    if (!m_freeSlots.empty())
    {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    else
    {
        if (m_slots.size() >= MAX_SLOTS)
        {
            Logging("CSlgSoundMan - every sound slot is in use\r\n");
            return 0;
        }
        slot = m_slots.size();
        m_slots.push_back(nullptr);
        m_serials.push_back(0);
    }
    const uint16_t serial = NextSerial();
    m_slots[slot] = request;
    m_serials[slot] = serial;
    return (static_cast<SoundHandle>(serial) << 16) | static_cast<SoundHandle>(slot);
}

// Reads only the slot bits. A slot that is already free (serial 0) is left alone, so it is never
// pushed onto m_freeSlots twice.
void CSlgSoundMan::FreeHandle(SoundHandle handle)
{
    const size_t slot = handle & 0xFFFF;
    if (slot >= m_slots.size() || m_serials[slot] == 0)
        return;
    m_serials[slot] = 0;
    m_slots[slot] = nullptr;
    m_freeSlots.push_back(static_cast<uint16_t>(slot));
}

// Removes every entry with this handle from the request's channel, and does nothing for nChannel
// -1. It does not change nChannel.
void CSlgSoundMan::Unlink(const SoundRequest* request, SoundHandle handle)
{
    if (request->nChannel < 0 || static_cast<size_t>(request->nChannel) >= m_channels.size())
        return;
    Channel& channel = m_channels[static_cast<size_t>(request->nChannel)];
    channel.erase(std::remove_if(channel.begin(), channel.end(),
                                 [handle](const Entry& e) { return e.handle == handle; }),
                  channel.end());
}

// Unlinks before deleting so that no channel entry points to freed memory. A stale handle does
// nothing.
void CSlgSoundMan::Delete(SoundHandle handle)
{
    SoundRequest* request = Find(handle);
    if (!request)
        return;
    Unlink(request, handle);
    if (request->hWave && m_pDS)
        m_pDS->CloseWave(request->hWave);
    FreeHandle(handle);
    delete request;
}

// No wave opens here: Evaluate opens and starts it once the element has room.
SoundHandle CSlgSoundMan::Play(int element, int openFlags, int looping, const D3DVECTOR& position,
                               const D3DVECTOR& velocity, const D3DVECTOR& direction)
{
    if (element < 0 || element >= GetElementCount())
        return 0;
    SoundRequest* request = new SoundRequest();
    request->nOpenFlags = m_bNoSound3D ? VOICE_OPEN_FLAGS : openFlags;
    request->bLooping = looping;
    // Starting the timer at the re-trigger interval lets the first re-evaluation start the request
    // without waiting.
    request->fTimer = m_elements[static_cast<size_t>(element)].fRetrigger;
    request->bMotionChanged = 1;
    request->vPosition = position;
    request->vVelocity = velocity;
    request->vDirection = direction;
    request->nChannel = m_nFirstElementChannel + element;
    // If no handle can be made, the request is deleted and 0 is returned without touching the
    // channel.
    const SoundHandle handle = MakeHandle(request);
    if (!handle)
    {
        delete request;
        return 0;
    }
    m_channels[static_cast<size_t>(request->nChannel)].push_back(Entry{request, handle});
    return handle;
}

// The wave opens now, but the request joins no channel until StartWave, so neither timers nor
// OnWaveEnd see it until then; Clear still frees it through m_slots.
SoundHandle CSlgSoundMan::OpenWave(const char* file)
{
    if (!m_pDS || !file)
        return 0;
    HDSWAVE wave = m_pDS->OpenWave(file, CDSOPEN_NORMAL);
    if (!wave)
        return 0;
    SoundRequest* request = new SoundRequest();
    request->nOpenFlags = m_bNoSound3D ? VOICE_OPEN_FLAGS : static_cast<int>(CDSOPEN_NORMAL);
    request->hWave = wave;
    request->vDirection = Vector(0.0f, 0.0f, 1.0f);
    request->nChannel = -1;
    const SoundHandle handle = MakeHandle(request);
    if (!handle)
    {
        m_pDS->CloseWave(wave);
        delete request;
    }
    return handle;
}

HRESULT CSlgSoundMan::StartWave(SoundHandle handle, int looping, int mode, DWORD ms)
{
    SoundRequest* request = Find(handle);
    if (!request)
        return E_HANDLE;
    // Effects and voices belong to their own channels; taking them into the music channel as well would
    // free them twice.
    if (request->nChannel > 0)
        return E_HANDLE;
    // Started again: it must not count as its own predecessor.
    if (request->nChannel == 0)
        Unlink(request, handle);
    // Set before the wave check, so any failure below leaves the request outside every channel
    // while its handle stays valid.
    request->nChannel = -1;
    if (!request->hWave)
        return E_FAIL;
    request->bLooping = looping;
    request->fTimer = 0.0f;
    m_pDS->SetVolume(request->hWave, m_lBgmVolume, CDS_VOLUME_ATTENUATION, 0);

    // Music still fading from earlier calls is deleted, oldest first, until only the most recent
    // previous entry is left.
    Channel& music = m_channels[0];
    while (music.size() > 1)
        Delete(music.front().handle);
    DWORD flags = looping ? static_cast<DWORD>(CDSPLAY_LOOP) : 0u;
    if (mode != 0)
        flags |= CDSPLAY_FADEIN;
    if (!music.empty())
    {
        const SoundHandle previous = music.front().handle;
        SoundRequest* old = music.front().pRequest;
        // Modes 0 and 1, or a previous wave that no longer sounds, end the previous music at once.
        if (mode == 0 || mode == 1 || !old->hWave || !m_pDS->IsPlaying(old->hWave))
        {
            Delete(previous);
        }
        else
        {
            // Freed when its fade has ended.
            m_pDS->SetFadeOut(old->hWave, ms);
            // No longer looping, so the WM_DS_WAVEEND at the end of its fade frees it in
            // OnWaveEnd.
            old->bLooping = 0;
        }
    }
    if (!m_pDS->PlayWave(request->hWave, flags, mode != 0 ? ms : 0))
        return E_FAIL;
    request->bStarted = 1;
    // The new music goes behind any previous one that is still fading, so the front of channel 0
    // is always the older music.
    request->nChannel = 0;
    m_channels[0].push_back(Entry{request, handle});
    return 0;
}

SoundHandle CSlgSoundMan::PlayVoice(const char* file, int slot)
{
    if (slot < 0 || slot >= m_nVoice || !file || !m_pDS)
        return 0;
    // Slot 0 uses channel 1, and slot k uses channel k + 1.
    const size_t index = static_cast<size_t>(1 + slot);
    // The old voice is deleted before the new one opens, so a failed open leaves the slot silent.
    while (!m_channels[index].empty())
        Delete(m_channels[index].front().handle);
    HDSWAVE wave = m_pDS->OpenWave(file, VOICE_OPEN_FLAGS);
    if (!wave)
        return 0;
    DWORD frequency = 0;
    m_pDS->GetFrequency(wave, &frequency);
    m_pDS->SetVolume(wave, m_lVoiceVolume, CDS_VOLUME_ATTENUATION, 0);
    // The wave plays before any request exists; if it does not start, only the wave has to be
    // closed.
    if (!m_pDS->PlayWave(wave, 0, 0))
    {
        m_pDS->CloseWave(wave);
        return 0;
    }
    SoundRequest* request = new SoundRequest();
    request->nOpenFlags = VOICE_OPEN_FLAGS;
    request->hWave = wave;
    request->bStarted = 1;
    request->vDirection = Vector(0.0f, 0.0f, 1.0f);
    request->dwBaseFrequency = frequency;
    request->nChannel = static_cast<int>(index);
    const SoundHandle handle = MakeHandle(request);
    if (!handle)
    {
        m_pDS->CloseWave(wave);
        delete request;
        return 0;
    }
    m_channels[index].push_back(Entry{request, handle});
    return handle;
}

HRESULT CSlgSoundMan::Stop(SoundHandle handle, int fade, DWORD ms)
{
    SoundRequest* request = Find(handle);
    if (!request)
        return E_HANDLE;
    // Only a sounding wave ends with a WM_DS_WAVEEND that frees the request; anything else would linger, or
    // be started by the next re-evaluation after it was stopped.
    if (fade && request->hWave && m_pDS->IsPlaying(request->hWave))
    {
        m_pDS->SetFadeOut(request->hWave, ms);
        request->bLooping = 0;
        return 0;
    }
    // Without a fade, or with a wave that is not sounding, the request is unlinked, closed and
    // freed at once.
    Delete(handle);
    return 0;
}

HRESULT CSlgSoundMan::IsPlaying(SoundHandle handle) const
{
    const SoundRequest* request = Find(handle);
    if (!request)
        return E_HANDLE;
    // E_HANDLE is kept for stale handles, so callers can tell a freed request from one that is
    // merely silent.
    return request->hWave && m_pDS->IsPlaying(request->hWave) ? 0 : E_FAIL;
}

HRESULT CSlgSoundMan::SetMotion(SoundHandle handle, const D3DVECTOR& position, const D3DVECTOR& velocity,
                                const D3DVECTOR& direction)
{
    SoundRequest* request = Find(handle);
    if (!request)
        return E_HANDLE;
    // Only stored here; the next Evaluate sends the values to the buffer, because bMotionChanged
    // is set.
    request->vPosition = position;
    request->vVelocity = velocity;
    request->vDirection = direction;
    request->bMotionChanged = 1;
    return 0;
}

HRESULT CSlgSoundMan::SetFreqShift(SoundHandle handle, int shift)
{
    SoundRequest* request = Find(handle);
    if (!request)
        return E_HANDLE;
    // Used by ApplyFrequency at the next re-evaluation or start.
    request->nFreqShift = shift;
    request->bMotionChanged = 1;
    return 0;
}

void CSlgSoundMan::SetListener(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                               const D3DVECTOR& top)
{
    m_listener.vPosition = position;
    m_listener.vVelocity = velocity;
    m_listener.vOrientFront = front;
    m_listener.vOrientTop = top;
    // Deferred: Update's CommitDeferredSettings applies the listener together with the buffers.
    // Evaluate also reads the new position for its distances.
    if (!m_bNoSound3D && m_pDS)
        m_pDS->SetListenerParams(&m_listener, DS3D_DEFERRED);
}

void CSlgSoundMan::FadeOutAll(int flag, DWORD ms)
{
    if (!flag)
    {
        m_bFadeAll = 0;
        return;
    }
    // A repeated call while latched is ignored, so fades already running are not restarted.
    if (m_bFadeAll)
        return;
    m_bFadeAll = 1;
    // Only element channels are touched; music and voices keep playing.
    for (size_t c = static_cast<size_t>(m_nFirstElementChannel); c < m_channels.size(); ++c)
        for (const Entry& entry : m_channels[c])
            if (entry.pRequest->bLooping && entry.pRequest->hWave)
                m_pDS->SetFadeOut(entry.pRequest->hWave, ms);
}

// base + base * shift / 44100, computed in 64 bits so the product cannot overflow, then clamped to
// 100..100000. For example, base 22050 with shift 4410 gives 24255, and shift -44100 gives 0,
// which the clamp raises to 100.
void CSlgSoundMan::ApplyFrequency(SoundRequest* request) const
{
    // Only 3D waves have frequency control.
    if (request->nOpenFlags != static_cast<int>(CDSOPEN_3D) || !request->hWave ||
        request->dwBaseFrequency == 0)
        return;
    const int64_t base = request->dwBaseFrequency;
    const int64_t frequency = std::clamp<int64_t>(base + base * request->nFreqShift / 44100, 100, 100000);
    m_pDS->SetFrequency(request->hWave, static_cast<DWORD>(frequency));
}

// Combines the request's motion with the element's cone and distance settings; apply picks
// deferred or immediate.
void CSlgSoundMan::SetBufferParams(const SoundRequest* request, const SoundElement& element,
                                   DWORD apply) const
{
    DS3DBUFFER params = {};
    params.dwSize = sizeof(DS3DBUFFER);
    params.vPosition = request->vPosition;
    params.vVelocity = request->vVelocity;
    params.dwInsideConeAngle = static_cast<DWORD>(element.nInsideConeAngle);
    params.dwOutsideConeAngle = static_cast<DWORD>(element.nOutsideConeAngle);
    params.vConeOrientation = request->vDirection;
    params.lConeOutsideVolume = element.nConeOutsideVolume;
    params.flMinDistance = element.fMinDistance;
    params.flMaxDistance = element.fMaxDistance;
    params.dwMode = DS3DMODE_NORMAL;
    m_pDS->SetBufferParams(request->hWave, &params, apply);
}

// Returns true when the request was deleted, so the caller must drop the entry. A looping request
// keeps its handle and entry, and its timer restarts, so it waits a full re-trigger interval
// before it may sound again.
bool CSlgSoundMan::Drop(Entry& entry)
{
    SoundRequest* request = entry.pRequest;
    if (request->bLooping)
    {
        if (request->hWave)
            m_pDS->CloseWave(request->hWave);
        request->hWave = nullptr;
        request->fTimer = 0.0f;
        return false;
    }
    if (request->hWave)
        m_pDS->CloseWave(request->hWave);
    FreeHandle(entry.handle);
    delete request;
    return true;
}

void CSlgSoundMan::Update(float elapsed)
{
    // A clock that jumps back or is not a number must not stall the timers.
    if (!(elapsed > 0.0f) || !std::isfinite(elapsed))
        elapsed = 0.0f;
    // Every channel's timers advance, music and voices included, though only element channels are
    // re-evaluated.
    for (Channel& channel : m_channels)
        for (Entry& entry : channel)
            entry.pRequest->fTimer += elapsed;
    m_fAccumulated += elapsed;
    // For example, with an interval of 0.05 and frames of 0.016, the fourth call (0.064)
    // re-evaluates. The total is then reset to 0, so the extra 0.014 is discarded.
    if (m_fAccumulated < m_fInterval)
        return;
    m_fAccumulated = 0.0f;
    // Timers keep running without a device, but nothing is evaluated.
    if (!m_pDS)
        return;
    for (int n = 0; n < GetElementCount(); ++n)
        Evaluate(n);
    // A single commit per pass sends all the deferred listener and buffer changes.
    if (!m_bNoSound3D)
        m_pDS->CommitDeferredSettings();
}

void CSlgSoundMan::Evaluate(int n)
{
    const SoundElement& element = m_elements[static_cast<size_t>(n)];
    Channel list;
    // Swapped out so that the local list is worked on freely; the result is swapped back at the
    // end.
    list.swap(m_channels[static_cast<size_t>(m_nFirstElementChannel + n)]);

    // Non-positional requests keep fDistance2 at the zero of their construction, so they sort
    // first.
    for (Entry& entry : list)
        if (entry.pRequest->nOpenFlags == static_cast<int>(CDSOPEN_3D))
            entry.pRequest->fDistance2 = Distance2(m_listener.vPosition, entry.pRequest->vPosition);

    // Nearest first; at equal distance the more recently started. Comb sort, with the gap shrinking by 10/13.
    auto sortsBefore = [](const Entry& a, const Entry& b) {
        return a.pRequest->fDistance2 < b.pRequest->fDistance2 ||
               (a.pRequest->fDistance2 == b.pRequest->fDistance2 && a.pRequest->fTimer < b.pRequest->fTimer);
    };
    size_t gap = list.size();
    for (bool swapped = true; gap > 1 || swapped;)
    {
        // For example, 20 entries give gaps 15, 11, 8, 6, 4, 3, 2 and 1. The loop then repeats at
        // gap 1 until a pass makes no swap.
        gap = std::max<size_t>(1, (gap * 10 + 3) / 13);
        swapped = false;
        for (size_t i = 0; i + gap < list.size(); ++i)
        {
            if (sortsBefore(list[i + gap], list[i]))
            {
                std::swap(list[i], list[i + gap]);
                swapped = true;
            }
        }
    }

    Channel kept;
    kept.reserve(list.size());
    for (Entry& entry : list)
    {
        const SoundRequest* request = entry.pRequest;
        // Positional requests at or beyond the maximum distance are dropped. Because NaN positions
        // become infinity, they are dropped here as well.
        if (request->nOpenFlags == static_cast<int>(CDSOPEN_3D) &&
            request->fDistance2 >= element.fMaxDistance2 && Drop(entry))
            continue;
        kept.push_back(entry);
    }

    int count = 0;
    // Trimming runs only when more entries remain than the element allows.
    if (kept.size() > static_cast<size_t>(element.nMaxVoices))
    {
        list.clear();
        for (size_t i = 0; i < kept.size(); ++i)
        {
            Entry& entry = kept[i];
            // Past the limit, only entries still inside their re-trigger wait survive. For
            // example, with nMaxVoices 2 and five entries, the first two stay, and each of the
            // other three whose timer has reached fRetrigger is dropped.
            if (i >= static_cast<size_t>(element.nMaxVoices) &&
                !(entry.pRequest->fTimer < element.fRetrigger) && Drop(entry))
                continue;
            // count starts with the entries that already sound, so new starts only fill the voices
            // that are left.
            if (entry.pRequest->hWave && m_pDS->IsPlaying(entry.pRequest->hWave))
                ++count;
            list.push_back(entry);
        }
        kept.swap(list);
    }

    // Walks nearest first and stops once count reaches nMaxVoices; with a limit of 0, nothing
    // starts.
    for (size_t i = 0; i < kept.size() && count < element.nMaxVoices;)
    {
        SoundRequest* request = kept[i].pRequest;
        const bool positional = request->nOpenFlags == static_cast<int>(CDSOPEN_3D);
        // While the fade-all latch holds, looping requests are never refreshed or restarted.
        if (m_bFadeAll && request->bLooping)
        {
            ++i;
            continue;
        }
        if (request->hWave && m_pDS->IsPlaying(request->hWave))
        {
            // Motion changes go out deferred and are committed by Update after every element is
            // done.
            if (request->bMotionChanged && positional)
            {
                SetBufferParams(request, element, DS3D_DEFERRED);
                ApplyFrequency(request);
            }
            request->bMotionChanged = 0;
            ++i;
            continue;
        }
        // A one-shot that has already started is never started again.
        if (request->fDistance2 > element.fMaxDistance2 || request->fTimer < element.fRetrigger ||
            (!request->bLooping && request->bStarted))
        {
            ++i;
            continue;
        }
        // The wave opens only now: on a first start, or after Drop or OnWaveEnd closed it.
        if (!request->hWave)
        {
            request->hWave =
                m_pDS->OpenWave(element.strFile.c_str(), static_cast<DWORD>(request->nOpenFlags));
            if (!request->hWave)
            {
                // A one-shot ends silently; a looping sound tries again at a later re-evaluation.
                if (!request->bLooping)
                {
                    FreeHandle(kept[i].handle);
                    delete request;
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                    // Erased without advancing i, so the next entry moves into position i.
                    continue;
                }
                ++i;
                continue;
            }
            // The base frequency is read again on each open, and only for positional waves.
            request->dwBaseFrequency = 0;
            if (positional)
                m_pDS->GetFrequency(request->hWave, &request->dwBaseFrequency);
        }
        m_pDS->SetVolume(request->hWave, m_lSeVolume, CDS_VOLUME_ATTENUATION, 0);
        ApplyFrequency(request);
        // Applied at once, so the sound starts from its current position.
        if (positional)
            SetBufferParams(request, element, DS3D_IMMEDIATE);
        if (m_pDS->PlayWave(request->hWave, request->bLooping ? static_cast<DWORD>(CDSPLAY_LOOP) : 0u, 0))
        {
            request->bMotionChanged = 0;
            request->bStarted = 1;
            // The restarted timer begins the re-trigger wait. If the play fails, the wave stays
            // open and the next pass tries again.
            request->fTimer = 0.0f;
            ++count;
        }
        ++i;
    }
    m_channels[static_cast<size_t>(m_nFirstElementChannel + n)].swap(kept);
}

// Searches every channel for the first request holding this wave; requests that are in no channel
// are not found.
LRESULT CSlgSoundMan::OnWaveEnd(UINT message, WPARAM wParam)
{
    if (message != WM_DS_WAVEEND)
        return static_cast<LRESULT>(message);
    HDSWAVE wave = reinterpret_cast<HDSWAVE>(wParam);
    if (!wave)
        return 0;
    for (Channel& channel : m_channels)
    {
        for (size_t i = 0; i < channel.size(); ++i)
        {
            SoundRequest* request = channel[i].pRequest;
            if (request->hWave != wave)
                continue;
            m_pDS->CloseWave(wave);
            request->hWave = nullptr;
            request->bStarted = 0;
            // A looping request stays with no wave, and an element's request can then be started
            // again by Evaluate after its re-trigger wait.
            if (!request->bLooping)
            {
                FreeHandle(channel[i].handle);
                delete request;
                channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return 0;
        }
    }
    return 0;
}

void CSlgSoundMan::Clear()
{
    // Goes through m_slots rather than the channels, so requests from OpenWave that never joined a
    // channel are freed too.
    for (SoundRequest* request : m_slots)
    {
        if (!request)
            continue;
        if (request->hWave && m_pDS)
            m_pDS->CloseWave(request->hWave);
        delete request;
    }
    m_slots.clear();
    m_serials.clear();
    m_freeSlots.clear();
    m_elements.clear();
    // Only the music channel remains, while volumes, the listener and the interval are kept.
    m_channels.assign(1, Channel());
    m_nVoice = 0;
    m_nFirstElementChannel = 1;
    m_fAccumulated = 0.0f;
    m_bFadeAll = 0;
}
