/*
 * Loads keyframe animations from DirectX .x files and poses the frames of a model with them. A
 * CMAnimationSet owns one CMAnimationTrack per animated frame and deletes them. LoadFromFile and
 * LoadFromData build the tracks, and each track reads its frame name and key blocks. Bind then
 * looks each frame up by name under a root. SetTime, or Advance while in play mode, poses every
 * bound track. LoadBound does the load and bind in one step.
 */
#include "Orn3DGrp/CMAnimationSet.h"

#include "MXFile.h"
#include "Orn3DGrp/CMFrame.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"
#include "XName.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// memcpy reads the value whatever the alignment of p, in the machine's own byte order.
DWORD ReadDword(const unsigned char* p)
{
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float ReadFloat(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The keys either side of t in one list, and how far t lies from the earlier towards the later (0 to 1).
template <class Key>
void FindKeys(const std::vector<Key>& keys, BOOL closed, float t, const Key*& previous, const Key*& next,
              float& f)
{
    // The list must not be empty. With keys at 0, 1, 2 closed and t 2.5, local is 0.5, so previous
    // is key 0, next is key 1 and f is 0.5. Past the last key of an open list, both point to the
    // last key and f is 0. Before the first key, both point to the first key and f is 0.
    const float last = keys.back().time;
    // A list whose last key is at 0 or before has no period to wrap by.
    const float local = closed && last > 0.0f ? std::fmod(t, last) : t;
    size_t n = 0;
    // Stops at the first key strictly later than local.
    while (n < keys.size() && !(keys[n].time > local))
        ++n;
    if (n == keys.size())
    {
        previous = next = closed ? &keys.front() : &keys.back();
    }
    else
    {
        next = &keys[n];
        previous = n > 0 ? &keys[n - 1] : &keys[0];
    }
    const float span = next->time - previous->time;
    f = span != 0.0f ? (local - previous->time) / span : 0.0f;
}

XMath::Vector3 Lerp(const XMath::Vector3& a, const XMath::Vector3& b, float f)
{
    return a + (b - a) * f;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CMAnimationTrack

CMAnimationTrack::CMAnimationTrack() : m_frame(nullptr), m_closed(FALSE)
{
    m_frameName[0] = '\0';
}

void CMAnimationTrack::SetFrameName(const char* name)
{
    CopyXName(m_frameName, name);
}

// A data reference names the frame, each key block fills one key list, and an options block whose
// first value is 0 marks the track closed, which wraps time. Reading stops at the first child that
// cannot be read or at a reference without a name. Only LoadKeys failures are returned.
HRESULT CMAnimationTrack::LoadFromData(IDirectXFileData* animation)
{
    if (!animation)
        return E_INVALIDARG;
    for (;;)
    {
        XRef<IDirectXFileObject> child;
        if (FAILED(animation->GetNextObject(child.Out())) || !child)
            break;
        if (XRef<IDirectXFileDataReference> reference = QueryXReference(child.Get()))
        {
            // Taken by name, unresolved: a motion file names the frames of a model it does not hold.
            const std::string name = GetXObjectName(reference.Get());
            if (name.empty())
                break;
            SetFrameName(name.c_str());
            continue;
        }
        XRef<IDirectXFileData> data = QueryXData(child.Get());
        if (!data)
            continue;
        if (IsXType(data.Get(), TID_D3DRMAnimationKey))
        {
            const HRESULT hr = LoadKeys(data.Get());
            if (FAILED(hr))
                return hr;
        }
        else if (IsXType(data.Get(), TID_D3DRMAnimationOptions))
        {
            DWORD size = 0;
            void* bytes = nullptr;
            if (SUCCEEDED(data->GetData(nullptr, &size, &bytes)) && bytes && size >= 4)
                m_closed = ReadDword(static_cast<const unsigned char*>(bytes)) == 0;
        }
    }
    return 0;
}

// Key block: key type, key count, then per key its time (milliseconds), its value count and the values.
HRESULT CMAnimationTrack::LoadKeys(IDirectXFileData* key)
{
    DWORD size = 0;
    void* bytes = nullptr;
    HRESULT hr = key->GetData(nullptr, &size, &bytes);
    if (FAILED(hr))
    {
        LogFailure("Orn3DGrp", "animation keys of %s refused (0x%08X)", m_frameName,
                   static_cast<unsigned>(hr));
        return hr;
    }
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (!p || size < 8)
    {
        LogFailure("Orn3DGrp", "animation keys of %s too short", m_frameName);
        return DXFILEERR_BADARRAYSIZE;
    }
    const DWORD type = ReadDword(p);
    const DWORD count = ReadDword(p + 4);
    DWORD width;
    bool present;
    switch (type)
    {
    case KEY_ROTATION:
        width = 4;
        present = !m_rotationKeys.empty();
        break;
    case KEY_SCALE:
        width = 3;
        present = !m_scaleKeys.empty();
        break;
    case KEY_POSITION:
        width = 3;
        present = !m_positionKeys.empty();
        break;
    case KEY_MATRIX:
        width = 16;
        present = !m_matrixKeys.empty();
        break;
    default:
        LogFailure("Orn3DGrp", "animation keys of %s of an unknown type", m_frameName);
        return E_INVALIDARG;
    }
    if (present)
    {
        LogFailure("Orn3DGrp", "animation keys of %s given twice", m_frameName);
        return E_INVALIDARG;
    }
    const DWORD stride = 8 + width * 4;
    // Dividing the size rather than multiplying the count keeps the check from overflowing. A
    // block of 48 bytes of position keys, stride 20, holds at most 40 / 20 = 2 keys.
    if (count > (size - 8) / stride)
    {
        LogFailure("Orn3DGrp", "animation keys of %s run past their data", m_frameName);
        return DXFILEERR_BADARRAYSIZE;
    }
    // Every value count is checked before any key is stored, so a bad block adds no keys at all.
    for (DWORD i = 0; i < count; ++i)
        if (ReadDword(p + 8 + i * stride + 4) != width)
        {
            LogFailure("Orn3DGrp", "animation keys of %s with a wrong value count", m_frameName);
            return DXFILEERR_BADARRAYSIZE;
        }
    try
    {
        for (DWORD i = 0; i < count; ++i)
        {
            const unsigned char* k = p + 8 + i * stride;
            // Milliseconds become seconds: 1500 gives 1.5.
            const float time = static_cast<float>(ReadDword(k)) * 0.001f;
            const unsigned char* v = k + 8;
            switch (type)
            {
            case KEY_ROTATION:
                // The file holds w before x, y, z, while D3DXQUATERNION takes x, y, z, w, hence
                // the order of the reads.
                m_rotationKeys.push_back({time, D3DXQUATERNION(ReadFloat(v + 4), ReadFloat(v + 8),
                                                               ReadFloat(v + 12), ReadFloat(v))});
                break;
            case KEY_SCALE:
                m_scaleKeys.push_back(
                    {time, XMath::Vector3(ReadFloat(v), ReadFloat(v + 4), ReadFloat(v + 8))});
                break;
            case KEY_POSITION:
                m_positionKeys.push_back(
                    {time, XMath::Vector3(ReadFloat(v), ReadFloat(v + 4), ReadFloat(v + 8))});
                break;
            default:
            {
                tagMMatrixKey matrix{time, XMath::Matrix()};
                for (int e = 0; e < 16; ++e)
                    (&matrix.value._11)[e] = ReadFloat(v + e * 4);
                m_matrixKeys.push_back(matrix);
                break;
            }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return 0;
}

// Matrix keys win over all others and are not blended: the nearer key is used, and f of 0.5 picks
// the earlier one. Otherwise the pose is scale, then rotation, then translation. Rotations are
// conjugated before the slerp. Without position keys the frame keeps its current translation.
// Tracks with no frame do nothing.
void CMAnimationTrack::Pose(float t) const
{
    if (!m_frame)
        return;
    if (!m_matrixKeys.empty())
    {
        const tagMMatrixKey* previous;
        const tagMMatrixKey* next;
        float f;
        FindKeys(m_matrixKeys, m_closed, t, previous, next, f);
        m_frame->SetLocalMatrix(f <= 0.5f ? previous->value : next->value);
        return;
    }
    if (m_scaleKeys.empty() && m_rotationKeys.empty() && m_positionKeys.empty())
        return;

    XMath::Matrix m;
    XMath::Matrix step;
    if (!m_scaleKeys.empty())
    {
        const tagMVectorKey* previous;
        const tagMVectorKey* next;
        float f;
        FindKeys(m_scaleKeys, m_closed, t, previous, next, f);
        const XMath::Vector3 s = Lerp(previous->value, next->value, f);
        D3DXMatrixScaling(&step, s.x, s.y, s.z);
        D3DXMatrixMultiply(&m, &m, &step);
    }
    if (!m_rotationKeys.empty())
    {
        const tagMRotationKey* previous;
        const tagMRotationKey* next;
        float f;
        FindKeys(m_rotationKeys, m_closed, t, previous, next, f);
        D3DXQUATERNION from;
        D3DXQUATERNION to;
        D3DXQUATERNION q;
        D3DXQuaternionConjugate(&from, &previous->value);
        D3DXQuaternionConjugate(&to, &next->value);
        D3DXQuaternionSlerp(&q, &from, &to, f);
        D3DXMatrixRotationQuaternion(&step, &q);
        D3DXMatrixMultiply(&m, &m, &step);
    }
    XMath::Vector3 position;
    if (!m_positionKeys.empty())
    {
        const tagMVectorKey* previous;
        const tagMVectorKey* next;
        float f;
        FindKeys(m_positionKeys, m_closed, t, previous, next, f);
        position = Lerp(previous->value, next->value, f);
    }
    else
    {
        const XMath::Matrix& local = m_frame->GetLocalMatrix();
        position = XMath::Vector3(local._41, local._42, local._43);
    }
    D3DXMatrixTranslation(&step, position.x, position.y, position.z);
    D3DXMatrixMultiply(&m, &m, &step);
    m_frame->SetLocalMatrix(m);
}

// The frame binding is not copied; the target must be bound on its own.
void CMAnimationTrack::CopyTo(CMAnimationTrack* target) const
{
    if (!target || target == this)
        return;
    target->m_positionKeys = m_positionKeys;
    target->m_rotationKeys = m_rotationKeys;
    target->m_scaleKeys = m_scaleKeys;
    target->m_matrixKeys = m_matrixKeys;
    std::memcpy(target->m_frameName, m_frameName, sizeof m_frameName);
    target->m_closed = m_closed;
}

// ---------------------------------------------------------------------------------------------------------
// CMAnimationSet

CMAnimationSet::CMAnimationSet() : m_mode(MODE_PAUSE), m_time(0.0f), m_timeScale(1.0f)
{
    m_name[0] = '\0';
}

CMAnimationSet::~CMAnimationSet()
{
    DeleteTracks();
}

void CMAnimationSet::DeleteTracks()
{
    for (CMAnimationTrack* track : m_tracks)
        delete track;
    m_tracks.clear();
}

// The load result is not checked: a file that gave no tracks binds and returns an empty set. The
// caller owns the returned set, and lacking is only used in the log message.
CMAnimationSet* CMAnimationSet::LoadBound(const char* file, CMFrame* root, const char* lacking)
{
    CMAnimationSet* set = new CMAnimationSet;
    set->LoadFromFile(file);
    if (SUCCEEDED(set->Bind(root)))
        return set;
    LogFailure("Orn3DGrp", "motion %s names frames %s", file ? file : "", lacking);
    delete set;
    return nullptr;
}

HRESULT CMAnimationSet::LoadFromFile(const char* file)
{
    // The first animation set is the file's motion; the rest are passed over.
    return VisitXFile(file, "motion file", [&](IDirectXFileData* object) -> HRESULT {
        if (!IsXType(object, TID_D3DRMAnimationSet))
            return S_OK;
        return FAILED(LoadFromData(object)) ? E_FAIL : S_FALSE;
    });
}

HRESULT CMAnimationSet::LoadFromData(IDirectXFileData* set)
{
    if (!set)
        return E_INVALIDARG;
    // Loading again discards the tracks of an earlier load.
    DeleteTracks();
    CopyXName(m_name, GetXObjectName(set).c_str());
    // A set without a name is left with no tracks and still reports success.
    if (m_name[0] == '\0')
        return 0;
    for (;;)
    {
        XRef<IDirectXFileObject> child;
        if (FAILED(set->GetNextObject(child.Out())) || !child)
            break;
        XRef<IDirectXFileData> data = QueryXData(child.Get());
        if (!data || !IsXType(data.Get(), TID_D3DRMAnimation))
            continue;
        CMAnimationTrack* track = new (std::nothrow) CMAnimationTrack;
        if (!track)
            return E_OUTOFMEMORY;
        const HRESULT hr = track->LoadFromData(data.Get());
        if (FAILED(hr))
        {
            delete track;
            // Key data that does not fit costs only its own track; the frames it would move stay still.
            if (hr == DXFILEERR_BADARRAYSIZE)
                continue;
            return hr;
        }
        try
        {
            m_tracks.push_back(track);
        }
        catch (const std::bad_alloc&)
        {
            delete track;
            return E_OUTOFMEMORY;
        }
    }
    return 0;
}

// Every track is bound even after one fails. Tracks whose frame is not found get a null frame,
// which Pose skips, and the result is E_FAIL. A null root leaves every track unbound.
HRESULT CMAnimationSet::Bind(CMFrame* root)
{
    HRESULT result = 0;
    for (CMAnimationTrack* track : m_tracks)
    {
        CMFrame* frame = root ? root->FindChild(track->GetFrameName()) : nullptr;
        track->SetFrame(frame);
        if (!frame)
            result = E_FAIL;
    }
    return result;
}

void CMAnimationSet::SetTime(float t)
{
    // Poses at once in any mode, so a paused set can still be scrubbed.
    m_time = t;
    for (const CMAnimationTrack* track : m_tracks)
        track->Pose(m_time);
}

void CMAnimationSet::Advance(float seconds)
{
    if (m_mode != MODE_PLAY)
        return;
    // m_timeScale stretches time: with a scale of 2, one second advances the motion by two.
    m_time += seconds * m_timeScale;
    for (const CMAnimationTrack* track : m_tracks)
        track->Pose(m_time);
}

void CMAnimationSet::SetAnimation(int mode)
{
    if (mode == static_cast<int>(MODE_PLAY))
        m_mode = MODE_PLAY;
    else if (mode == static_cast<int>(MODE_PAUSE))
        m_mode = MODE_PAUSE;
    else
        m_time = 0.0f;
}

// Copies the name and the tracks' keys; the mode and time of the target stay as they were, and its
// new tracks are unbound.
void CMAnimationSet::CopyTo(CMAnimationSet* target) const
{
    if (!target || target == this)
        return;
    target->DeleteTracks();
    std::memcpy(target->m_name, m_name, sizeof m_name);
    for (const CMAnimationTrack* track : m_tracks)
    {
        CMAnimationTrack* copy = new CMAnimationTrack;
        track->CopyTo(copy);
        target->m_tracks.push_back(copy);
    }
}
