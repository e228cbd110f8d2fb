/*
 * Builds a particle system from a table file: emitters, particle kinds, motion files and a frame
 * tree read from an .x file under m_root. m_frames lists the loaded frames in load order, and
 * FindFrame and GetFrameWorld index into that list. Update ages the particles and recomputes their
 * bounding box in local space; only while running does it update the frame tree and the emitters.
 * Start and Stop switch running on and off. CopyTo rebuilds another system as a deep copy.
 */
#include "Orn3DGrp/CParticleSystem.h"

#include "MXFile.h"
#include "ModelFolder.h"
#include "Orn3DGrp/CParticle.h"
#include "Orn3DGrp/CParticleEmitter.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Frame files nest frames in frames; a damaged one must not exhaust the stack.
constexpr int kMaxFrameDepth = 256;

// Depth-first preorder: each frame, then its whole subtree, then its next sibling. CopyTo depends
// on two trees of the same shape listing their frames in the same order.
void CollectFrames(CMFrame* first, std::vector<CMFrame*>& out)
{
    for (CMFrame* frame = first; frame; frame = frame->GetNextSibling())
    {
        out.push_back(frame);
        CollectFrames(frame->GetFirstChild(), out);
    }
}

} // namespace

CParticleSystem::CParticleSystem() : m_root(new CMFrame("SCENE_ROOT")) {}

CParticleSystem::~CParticleSystem()
{
    // The qualified call runs this class's Clear. It empties the tree and deletes the particles,
    // emitters, kinds and motions before the root itself is deleted.
    CParticleSystem::Clear();
    delete m_root;
}

int CParticleSystem::Open(const char* file)
{
    CIdxRead table;
    // A null name or a table that cannot be opened is logged and returns E_FAIL without changing
    // anything held.
    if (!file || table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "particle table %s cannot be opened", file ? file : "");
        return E_FAIL;
    }
    // Names inside the table are resolved against the table's folder, so in "fx\a.txt" a frame
    // file "f.x" becomes "fx\f.x".
    return ReadTable(table, FolderOf(file), file);
}

HRESULT CParticleSystem::ReadTable(const CIdxRead& table, const std::string& folder, const char* file)
{
    // Nothing is cleared first, so read entries are appended to what is already held. An early
    // E_FAIL keeps the emitters and kinds added before it.
    HRESULT result = 0;
    m_duration = 0.f;
    m_elapsed = 0.f;
    m_boundsMin = m_boundsMax = XMath::Vector3();

    if (table.OpenSection("Emitter"))
    {
        if (const char* frames = table.GetStrFromKey("Frame"))
            LoadFrames((folder + frames).c_str());
        // The count is capped at kMaxEmitters. A zero or negative Num adds no emitter.
        const int count = std::min(table.GetIntFromKey("Num"), kMaxEmitters);
        for (int e = 0; e < count; ++e)
        {
            // Each entry takes a block of 100 indices that begins with its kind. Emitter 2, for
            // example, reads its kind at index 200.
            const DWORD kind = static_cast<DWORD>(table.GetIntFromIdx(100 * e));
            CParticleEmitter* emitter = CParticleEmitter::Create(kind, this);
            if (!emitter)
            {
                LogFailure("Orn3DGrp", "particle table %s: emitter %d has unknown kind %u", file, e,
                           static_cast<unsigned>(kind));
                return E_FAIL;
            }
            emitter->Read(table, e);
            m_emitters.push_back(emitter);
        }
    }

    if (table.OpenSection("Particle"))
    {
        const int count = std::min(table.GetIntFromKey("Num"), kMaxKinds);
        for (int k = 0; k < count; ++k)
        {
            if (table.GetIntFromIdx(100 * k) != 0)
            {
                LogFailure("Orn3DGrp", "particle table %s: particle kind %d is not of type 0", file, k);
                return E_FAIL;
            }
            CParticleKind* kind = new CParticleKind(this);
            kind->Read(table, k);
            m_kinds.push_back(kind);
        }
    }

    if (table.OpenSection("Motion"))
    {
        const int count = std::min(table.GetIntFromKey("Num"), kMaxMotions);
        for (int i = 0; i < count; ++i)
        {
            // A missing name leaves only the folder as the path, which AddMotion then tries to
            // load.
            const char* motion = table.GetStrFromIdx(i);
            AddMotion((folder + (motion ? motion : "")).c_str());
        }
    }
    return result;
}

HRESULT CParticleSystem::LoadFrames(const char* file)
{
    // Each top-level object is read under m_root at depth 0. The first failure is logged and stops
    // the visit.
    return VisitXFile(file, "emitter frame file", [&](IDirectXFileData* object) -> HRESULT {
        if (SUCCEEDED(LoadFrameObject(object, m_root, 0)))
            return S_OK;
        LogFailure("Orn3DGrp", "emitter frame file %s could not be read whole", file);
        return E_FAIL;
    });
}

HRESULT CParticleSystem::LoadFrameObject(IDirectXFileData* object, CMFrame* parent, int depth)
{
    // A transform object sets the matrix of the frame that contains it, and returning 0 lets the
    // siblings go on.
    if (IsXType(object, TID_D3DRMFrameTransformMatrix))
    {
        ReadXFrameTransform(object, parent);
        return 0;
    }
    if (!IsXType(object, TID_D3DRMFrame))
        return 0;
    // A nesting deeper than kMaxFrameDepth fails. The failure passes up through VisitXChildren,
    // and LoadFrames then logs it.
    if (depth >= kMaxFrameDepth)
        return E_FAIL;
    std::string name = GetXObjectName(object);
    if (name.empty())
        name = "NullFrame";
    CMFrame* frame = parent;
    // A frame whose name contains SCENE_ROOT is merged into its parent, so its transform and
    // children go there and it gets no entry in m_frames.
    if (name.find("SCENE_ROOT") == std::string::npos)
    {
        frame = new CMFrame(name.c_str());
        parent->AddChild(frame);
        // m_frames only lists the frames: Clear empties it without deleting them.
        m_frames.push_back(frame);
    }
    return VisitXChildren(object,
                          [&](IDirectXFileData* child) { return LoadFrameObject(child, frame, depth + 1); });
}

int CParticleSystem::Reserved()
{
    return 0;
}

void CParticleSystem::Clear()
{
    m_root->Clear();
    m_frames.clear();
    for (CParticle* particle : m_particles)
        delete particle;
    m_particles.clear();
    for (CParticleEmitter* emitter : m_emitters)
        delete emitter;
    m_emitters.clear();
    for (CParticleKind* kind : m_kinds)
        delete kind;
    m_kinds.clear();
    for (CMAnimationSet* set : m_motions)
        delete set;
    m_motions.clear();
}

int CParticleSystem::CopyTo(CParticleSystem* target) const
{
    // A copy onto itself is refused, because the Clear below would delete the source before it is
    // read.
    if (!target || target == this)
        return E_FAIL;
    target->Clear();
    m_root->CopyTree(target->m_root);

    // The copy has the same shape, so frames correspond by position even where names repeat.
    std::vector<CMFrame*> sourceFrames;
    std::vector<CMFrame*> targetFrames;
    CollectFrames(m_root, sourceFrames);
    CollectFrames(target->m_root, targetFrames);
    for (const CMFrame* frame : m_frames)
    {
        // A listed frame that is not in the tree gives at equal to the list size and a null entry.
        // Target indices therefore still match the source's.
        const auto it = std::find(sourceFrames.begin(), sourceFrames.end(), frame);
        const size_t at = static_cast<size_t>(it - sourceFrames.begin());
        target->m_frames.push_back(at < targetFrames.size() ? targetFrames[at] : nullptr);
    }

    for (const CMAnimationSet* set : m_motions)
    {
        CMAnimationSet* copy = new CMAnimationSet;
        set->CopyTo(copy);
        // The copied motion is bound to the target's own tree, not to this one.
        copy->Bind(target->m_root);
        target->m_motions.push_back(copy);
    }
    for (const CParticleEmitter* emitter : m_emitters)
        target->m_emitters.push_back(emitter->Clone(target));
    for (const CParticleKind* kind : m_kinds)
        target->m_kinds.push_back(kind->Clone(target));
    // The copy starts with its timers and bounds at zero; m_stopped is left as the target had it.
    target->m_duration = 0.f;
    target->m_elapsed = 0.f;
    target->m_boundsMin = target->m_boundsMax = XMath::Vector3();
    return 0;
}

void CParticleSystem::Update(float dt, const XMath::Matrix& world)
{
    m_elapsed += dt;
    for (CMAnimationSet* set : m_motions)
        set->Advance(dt);
    // A duration of 0 means no time limit. After Start(2.f), the first Update that brings
    // m_elapsed to 2 stops the system.
    if (m_duration != 0.f && m_elapsed >= m_duration)
        m_stopped = TRUE;

    if (!m_particles.empty())
    {
        XMath::Matrix inverse;
        // For a singular world matrix the identity is used, so world-space particles enter the box
        // untransformed.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            inverse = XMath::Matrix();
        XMath::Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX);
        XMath::Vector3 hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        bool any = false;
        for (auto it = m_particles.begin(); it != m_particles.end();)
        {
            CParticle* particle = *it;
            // A true result means the particle has finished: it is deleted, and the erase returns
            // the next position.
            if (particle->Update(dt))
            {
                delete particle;
                it = m_particles.erase(it);
                continue;
            }
            XMath::Vector3 p = particle->m_position;
            // The box is kept in the system's local space, so world-space positions are taken back
            // through the inverse.
            if (particle->m_worldSpace)
                D3DXVec3TransformCoord(&p, &particle->m_position, &inverse);
            ++it;
            // Numbers out of a float's range in a table can leave a particle nowhere: it would turn the box
            // inside out.
            if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
                continue;
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            lo.z = std::min(lo.z, p.z);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
            hi.z = std::max(hi.z, p.z);
            any = true;
        }
        // When the last particles die together the scan found nothing: the old bounds stay rather than
        // the scan's start values, which would make an infinite box.
        if (any)
        {
            m_boundsMin = lo;
            m_boundsMax = hi;
        }
    }
    else
    {
        // With no particles, the box collapses to the origin.
        m_boundsMin = m_boundsMax = XMath::Vector3();
    }

    // A stopped system still ages its particles and lets them die, but it neither moves frames nor
    // emits.
    if (m_stopped)
        return;
    m_root->UpdateWorld(world);
    for (CParticleEmitter* emitter : m_emitters)
        emitter->Update(dt);
}

void CParticleSystem::Start(float duration)
{
    // Only a stopped system restarts its clock. Start(2) on a running system at m_elapsed 3 stops
    // it on the next Update.
    if (m_stopped)
    {
        m_stopped = FALSE;
        m_elapsed = 0.f;
    }
    m_duration = duration;
}

void CParticleSystem::Stop()
{
    m_stopped = TRUE;
    for (CParticleEmitter* emitter : m_emitters)
        emitter->m_accumulator = 0.f;
}

BOOL CParticleSystem::IsActive()
{
    // After Stop this stays TRUE until the last particle has died.
    return !m_stopped || !m_particles.empty();
}

int CParticleSystem::FindFrame(const char* name) const
{
    // The first frame with a matching name wins among duplicates. Null entries from CopyTo are
    // passed over.
    if (!name)
        return -1;
    for (size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i] && std::strcmp(m_frames[i]->GetName(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

const XMath::Matrix& CParticleSystem::GetFrameWorld(int index) const
{
    // A negative, out-of-range or null entry, such as FindFrame's -1, falls back to the root's
    // world matrix.
    if (index >= 0 && static_cast<size_t>(index) < m_frames.size() && m_frames[static_cast<size_t>(index)])
        return m_frames[static_cast<size_t>(index)]->GetWorldMatrix();
    return m_root->GetWorldMatrix();
}

DWORD CParticleSystem::AddMotion(const char* file)
{
    // A motion that fails to load returns 0. Otherwise the 1-based count is returned, so the first
    // motion gives 1.
    CMAnimationSet* set = CMAnimationSet::LoadBound(file, m_root, "the emitters do not have");
    if (!set)
        return 0;
    m_motions.push_back(set);
    return static_cast<DWORD>(m_motions.size());
}
