/*
 * Implements CDS on top of the shared CDSManager. Each call holds the manager's lock through a
 * CallLock, turns the handle back into a wave id, looks the wave up in the manager's table and
 * records the outcome as the last error through Store. The byte behind m_pToken marks an object
 * that took a manager reference; without it every call finds no manager and fails. Operations that
 * start or change sound look waves up with FindDetaching, so a wave still finishing a stop stays
 * on its way out while the caller's handle moves to a fresh copy. Stop, close and query calls use
 * the plain Find. Listener calls go through the 3D listener interface of the primary buffer.
 */
#include "OrnSnd/CDS.h"

#include "CDSManager.h"
#include "CDSWave.h"

#include <algorithm>
#include <new>

namespace {

constexpr ErrorCode kNoMemory = 0x31FFFFFE;
constexpr ErrorCode kBadHandle = 0xF1FFFFFF;
constexpr ErrorCode kNotInitialised = 0xF1FFFFFC;
constexpr ErrorCode kNoListener = 0xF1FFFFFB;
constexpr LONG kFloor = -4700;

// Values wider than 32 bits map to id 0, which NextId never hands out, so such handles find no
// wave.
DWORD IdOf(HDSWAVE hWave)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(hWave);
    return value > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(value);
}

// Ids are never 0, so a successful open never returns NULL.
HDSWAVE HandleOf(DWORD id)
{
    return reinterpret_cast<HDSWAVE>(static_cast<uintptr_t>(id));
}

// Holds the manager's lock for one call. Ready() is the manager once Init has succeeded: before it no wave
// operation has a device to work on.
class CallLock
{
public:
    // A null token means this object holds no reference, so the manager is not touched at all.
    explicit CallLock(const BYTE* token) : m_manager(token ? CDSManager::Instance() : nullptr)
    {
        if (m_manager)
            m_manager->Lock();
    }
    ~CallLock()
    {
        if (m_manager)
            m_manager->Unlock();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // Before Init the lock is still held, but callers get NULL and report 0xF1FFFFFC.
    CDSManager* Ready() const { return m_manager && m_manager->IsInitialised() ? m_manager : nullptr; }

private:
    CDSManager* m_manager;
};

enum class Lookup
{
    Plain,
    Detaching, // for the operations that start or change sound
};

template <typename Operation>
ErrorCode OnWave(const BYTE* token, HDSWAVE hWave, Lookup lookup, Operation operation)
{
    CallLock lock(token);
    CDSManager* manager = lock.Ready();
    if (!manager)
        return kNotInitialised;
    const DWORD id = IdOf(hWave);
    CDSWave* wave = lookup == Lookup::Detaching ? manager->FindDetaching(id) : manager->Find(id);
    if (!wave)
        return kBadHandle;
    return operation(wave);
}

// The operations return nothing, so 0 here only means that the listener interface was obtained;
// the interface is queried afresh and released on every call.
template <typename Operation>
ErrorCode OnListener(const BYTE* token, Operation operation)
{
    CallLock lock(token);
    CDSManager* manager = lock.Ready();
    if (!manager)
        return kNotInitialised;
    IDirectSound3DListener* listener = nullptr;
    if (!manager->GetPrimary() ||
        FAILED(manager->GetPrimary()->QueryInterface(IID_IDirectSound3DListener,
                                                     reinterpret_cast<void**>(&listener))) ||
        !listener)
        return kNoListener;
    operation(listener);
    listener->Release();
    return 0;
}

} // namespace

CDS::CDS() : m_pToken(nullptr), m_dwLastError(0)
{
    // If this allocation fails, no reference is taken and Init later reports kNoMemory.
    m_pToken = new (std::nothrow) BYTE(0);
    if (m_pToken)
        CDSManager::Acquire();
}

CDS::CDS(const CDS& other) : m_pToken(nullptr), m_dwLastError(other.m_dwLastError)
{
    // The copy takes a separate reference and shares nothing with other except the last error.
    m_pToken = new (std::nothrow) BYTE(0);
    if (m_pToken)
        CDSManager::Acquire();
}

CDS& CDS::operator=(const CDS& other)
{
    // References are left alone: each object keeps the one it took when constructed.
    m_dwLastError = other.m_dwLastError;
    return *this;
}

CDS::~CDS()
{
    // Only an object whose token was allocated took a reference, so only such an object releases
    // one.
    if (!m_pToken)
        return;
    CDSManager::Release();
    delete m_pToken;
    m_pToken = nullptr;
}

BOOL CDS::Store(ErrorCode code) const
{
    SetLastError(static_cast<int>(code));
    return code == 0;
}

BOOL CDS::Init(HWND hWnd, DWORD frequency, DWORD maxWaves)
{
    CallLock lock(m_pToken);
    // Ready cannot be used here because the manager is not initialised yet; the manager's Init
    // returns 0 when it already is.
    CDSManager* manager = m_pToken ? CDSManager::Instance() : nullptr;
    return Store(manager ? manager->Init(hWnd, frequency, maxWaves) : kNoMemory);
}

HDSWAVE CDS::OpenWave(const char* name, DWORD flags) const
{
    CallLock lock(m_pToken);
    CDSManager* manager = lock.Ready();
    if (!manager)
    {
        Store(kNotInitialised);
        return nullptr;
    }
    // The limit counts every entry, including old waves still finishing a stop under a detached
    // id.
    if (manager->IsFull())
    {
        Store(kNoMemory);
        return nullptr;
    }
    CDSWave* wave = new (std::nothrow) CDSWave;
    if (!wave)
    {
        Store(kNoMemory);
        return nullptr;
    }
    // Only the exact value CDSOPEN_3D asks for a 3D voice; for example 6 | 8 opens a plain one.
    if (ErrorCode code = wave->Open(manager->GetDirectSound(), name, flags == CDSOPEN_3D))
    {
        delete wave;
        Store(code);
        return nullptr;
    }
    // Insert fails only when the table cannot grow; the opened wave is then deleted here.
    const DWORD id = manager->Insert(wave);
    if (!id)
    {
        delete wave;
        Store(kNoMemory);
        return nullptr;
    }
    Store(0);
    return HandleOf(id);
}

HDSWAVE CDS::CopyWave(HDSWAVE hWave) const
{
    CallLock lock(m_pToken);
    CDSManager* manager = lock.Ready();
    if (!manager)
    {
        Store(kNotInitialised);
        return nullptr;
    }
    // An unknown handle and a failed clone both report kNoMemory here.
    CDSWave* original = manager->Find(IdOf(hWave));
    CDSWave* clone = original ? original->Clone() : nullptr;
    const DWORD id = clone ? manager->Insert(clone) : 0;
    if (!id)
    {
        delete clone;
        Store(kNoMemory);
        return nullptr;
    }
    Store(0);
    return HandleOf(id);
}

BOOL CDS::PlayWave(HDSWAVE hWave, DWORD flags, DWORD ms) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Detaching, [&](CDSWave* w) { return w->Play(flags, ms); }));
}

BOOL CDS::PauseWave(HDSWAVE hWave) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Detaching, [](CDSWave* w) { return w->Pause(); }));
}

BOOL CDS::StopWave(HDSWAVE hWave) const
{
    // The plain lookup means that stopping a wave already on its way out does not clone it.
    return Store(OnWave(m_pToken, hWave, Lookup::Plain, [](CDSWave* w) { return w->RequestStop(); }));
}

BOOL CDS::CloseWave(HDSWAVE hWave) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Plain, [](CDSWave* w) { return w->RequestClose(); }));
}

BOOL CDS::IsPlaying(HDSWAVE hWave) const
{
    // Neither this call nor IsInEffect changes the last error.
    CallLock lock(m_pToken);
    CDSManager* manager = lock.Ready();
    CDSWave* wave = manager ? manager->Find(IdOf(hWave)) : nullptr;
    return wave ? wave->IsPlaying() : FALSE;
}

BOOL CDS::IsInEffect(HDSWAVE hWave) const
{
    return IsPlaying(hWave);
}

BOOL CDS::SetFadeOut(HDSWAVE hWave, DWORD ms) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Plain, [&](CDSWave* w) { return w->FadeOut(ms); }));
}

BOOL CDS::GetVolume(HDSWAVE hWave, LONG* volume) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Plain, [&](CDSWave* w) {
        // A null output pointer is reported only after the wave has been found.
        if (!volume)
            return kBadHandle;
        *volume = w->GetVolume();
        return ErrorCode(0);
    }));
}

BOOL CDS::SetVolume(HDSWAVE hWave, LONG value, int mode, DWORD ms) const
{
    // The mode is checked before the lock is taken, so a bad mode reports kBadHandle even before
    // Init.
    if (mode != CDS_VOLUME_LEVEL && mode != CDS_VOLUME_ATTENUATION && mode != CDS_VOLUME_RELATIVE)
        return Store(kBadHandle);
    return Store(OnWave(m_pToken, hWave, Lookup::Detaching, [&](CDSWave* w) {
        // Examples: LEVEL 1000 gives -3700; ATTENUATION 1000 gives -1000; RELATIVE -5000 from a
        // volume of -200 gives -5200, which is clamped to -4700. The 64-bit arithmetic keeps
        // extreme LONG values from overflowing before the clamp.
        int64_t target = mode == CDS_VOLUME_LEVEL         ? int64_t(value) + kFloor
                         : mode == CDS_VOLUME_ATTENUATION ? -int64_t(value)
                                                          : int64_t(w->GetVolume()) + value;
        const LONG clamped = static_cast<LONG>(std::clamp<int64_t>(target, kFloor, 0));
        return ms == 0 ? w->SetVolumeNow(clamped) : w->StartFade(clamped, ms);
    }));
}

BOOL CDS::GetBufferParams(HDSWAVE hWave, DS3DBUFFER* params) const
{
    return Store(
        OnWave(m_pToken, hWave, Lookup::Plain, [&](CDSWave* w) { return w->GetBufferParams(params); }));
}

BOOL CDS::SetBufferParams(HDSWAVE hWave, const DS3DBUFFER* params, DWORD apply) const
{
    return Store(OnWave(m_pToken, hWave, Lookup::Detaching,
                        [&](CDSWave* w) { return w->SetBufferParams(params, apply); }));
}

BOOL CDS::GetListenerParams(DS3DLISTENER* params) const
{
    return Store(OnListener(m_pToken, [&](IDirectSound3DListener* l) { l->GetAllParameters(params); }));
}

BOOL CDS::SetListenerParams(const DS3DLISTENER* params, DWORD apply) const
{
    return Store(
        OnListener(m_pToken, [&](IDirectSound3DListener* l) { l->SetAllParameters(params, apply); }));
}

BOOL CDS::CommitDeferredSettings() const
{
    return Store(OnListener(m_pToken, [](IDirectSound3DListener* l) { l->CommitDeferredSettings(); }));
}

DWORD CDS::GetDefaultFrequency() const
{
    // This call leaves the last error alone and returns 0 for every kind of failure.
    CallLock lock(m_pToken);
    CDSManager* manager = lock.Ready();
    DWORD frequency = 0;
    if (!manager || !manager->GetPrimary() || FAILED(manager->GetPrimary()->GetFrequency(&frequency)))
        return 0;
    return frequency;
}

BOOL CDS::GetFrequency(HDSWAVE hWave, DWORD* frequency) const
{
    return Store(
        OnWave(m_pToken, hWave, Lookup::Plain, [&](CDSWave* w) { return w->GetFrequency(frequency); }));
}

BOOL CDS::SetFrequency(HDSWAVE hWave, DWORD frequency) const
{
    return Store(
        OnWave(m_pToken, hWave, Lookup::Detaching, [&](CDSWave* w) { return w->SetFrequency(frequency); }));
}
