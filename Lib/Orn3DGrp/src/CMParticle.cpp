/*
 * Turns a particle table into a drawable model: Open reads system settings, render states, boards
 * shared through the DC helper and tracks that map a particle's age to a board. UpdateMotion steps
 * the system with the world matrix and takes its bounds; Render fills one draw record per particle
 * in a buffer shared by all instances. The first constructor allocates that buffer and the last
 * destructor frees it.
 */
#include "Orn3DGrp/CMParticle.h"

#include "BoardTable.h"
#include "ModelFolder.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CParticle.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The draw records of every particle model go through one array, grown to the largest model drawn so far;
// drawing then allocates nothing. Main thread only, like all drawing.
constexpr size_t kInitialRecords = 200;
DCBoardList* s_records = nullptr;
size_t s_capacity = 0;
size_t s_models = 0;

// Grows only, to at least kInitialRecords; the old buffer is freed rather than reallocated, since
// Render refills it. On failed allocation capacity drops to 0 and Render draws nothing.
void EnsureRecords(size_t count)
{
    if (s_records && count <= s_capacity)
        return;
    const size_t capacity = std::max(count, kInitialRecords);
    std::free(s_records);
    s_records = static_cast<DCBoardList*>(std::malloc(DCBoardList::SizeFor(capacity)));
    s_capacity = s_records ? capacity : 0;
}

const XMath::Matrix& Identity()
{
    static const XMath::Matrix identity;
    return identity;
}

} // namespace

CMParticle::CMParticle(CMObjMgr* owner) : CMObj(owner)
{
    // The count before the increment is 0 only for the first live model, which allocates 200
    // records up front.
    if (s_models++ == 0)
        EnsureRecords(kInitialRecords);
}

CMParticle::~CMParticle()
{
    // A model deleted without Close (a failed copy) still gives its board reference back.
    ReleaseBoards();
    if (--s_models == 0)
    {
        std::free(s_records);
        s_records = nullptr;
        s_capacity = 0;
    }
}

size_t CMParticle::GetSharedCapacity()
{
    return s_capacity;
}

// The global ReleaseBoards is named with :: because an unqualified call here would call this
// member again.
void CMParticle::ReleaseBoards()
{
    ::ReleaseBoards(GetDCMgr(), m_boards, m_boardCount);
}

// ---------------------------------------------------------------------------------------------------------
// Opening, copying, closing

int CMParticle::Open(const char* file)
{
    CIdxRead table;
    if (!file || table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "particle table %s cannot be opened", file ? file : "");
        return E_FAIL;
    }
    const std::string folder = FolderOf(file);
    // A system that stopped reading half-way still leaves a model that opens (and draws what it has).
    ReadTable(table, folder, file);

    ReadDescription(table, MOBJ_BLEND_TEXTURED);

    if (table.OpenSection("Mesh"))
    {
        const char* texture = table.GetStrFromKey("Tex");
        const std::string texturePath = folder + (texture ? texture : "");
        // The board count is capped at kMaxBoards; m_boardCount is set only once the DC helper has
        // returned boards.
        const int count = std::min(table.GetIntFromKey("Num"), kMaxBoards);
        const std::vector<DCBoardRecord> records = ReadBoardRecords(table, count);
        CDCMgr* dc = GetDCMgr();
        if (dc && !records.empty())
            m_boards = dc->AddBoards(texturePath.c_str(), records.data(), static_cast<DWORD>(records.size()));
        if (m_boards)
            m_boardCount = static_cast<DWORD>(records.size());
    }
    // No Mesh section, no records, or no boards from the DC helper all end here with E_FAIL.
    if (!m_boards)
    {
        LogFailure("Orn3DGrp", "particle table %s: its boards cannot be made", file);
        return E_FAIL;
    }

    if (table.OpenSection("Animation"))
    {
        const int tracks = std::min(table.GetIntFromKey("Num"), kMaxTracks);
        for (int k = 0; k < tracks; ++k)
        {
            char section[32];
            std::snprintf(section, sizeof section, "Anim_%d", k);
            tagBoardTrack track{FALSE, {}};
            if (table.OpenSection(section))
            {
                const int keys = std::min(table.GetIntFromKey("Num"), kMaxKeys);
                track.loop = table.GetIntFromKey("Loop") != 0;
                track.keys = ReadBoardKeys<tagBoardKey>(table, keys);
            }
            // A missing Anim_k section still adds an empty track, so track k stays at index k for
            // LookupBoard.
            m_tracks.push_back(std::move(track));
        }
    }
    ComputeBoundary();
    return 0;
}

int CMParticle::CopyModelTo(CMParticle* target)
{
    if (!target || target == this)
        return E_FAIL;
    CopyBaseTo(*target);
    CParticleSystem::CopyTo(target);
    // The target's own boards are released before it shares these; the shared pointer is assigned
    // only when AddRef returns nonzero.
    target->ReleaseBoards();
    CDCMgr* dc = GetDCMgr();
    if (m_boards && dc && dc->AddRef(m_boards) != 0)
    {
        target->m_boards = m_boards;
        target->m_boardCount = m_boardCount;
    }
    target->m_tracks = m_tracks;
    target->ComputeBoundary();
    return 0;
}

int CMParticle::Close()
{
    Clear();
    m_world = XMath::Matrix();
    ReleaseBoards();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Colour, motion and drawing

int CMParticle::UpdateColor()
{
    m_flags &= ~MOBJ_FADE_DONE;
    // Alpha is colour alpha times fade times fog: 0.8, 0.5 and 1 give 0.4. Unlike UpdateMeshColor,
    // the blend state is left as configured.
    m_drawColor = XMath::Color(m_color.r, m_color.g, m_color.b, m_color.a * m_fadeFactor * m_fogAlpha);
    if (m_drawColor.a <= 0.f)
    {
        m_drawColor.a = 0.f;
        m_flags |= MOBJ_HIDDEN;
    }
    else
    {
        m_flags &= ~MOBJ_HIDDEN;
    }
    return 0;
}

int CMParticle::SetAnimation(DWORD animation, ModelAnimation mode, float value)
{
    // An out-of-range index only skips the motion; play and pause still start or stop the whole
    // system.
    if (animation < m_motions.size())
        m_motions[animation]->SetAnimation(mode);
    if (mode == MODEL_ANIM_PLAY)
    {
        m_flags &= ~MOBJ_HIDDEN;
        Start(value);
    }
    else if (mode == MODEL_ANIM_PAUSE)
    {
        Stop();
    }
    return 0;
}

DWORD CMParticle::AddAnimation(const char* file)
{
    return AddMotion(file);
}

void CMParticle::UpdateMotion(float seconds)
{
    CParticleSystem::Update(seconds, m_world);
    if (!IsActive())
        m_flags |= MOBJ_HIDDEN;
    m_box.min = m_boundsMin;
    m_box.max = m_boundsMax;
    // The sphere encloses the box: min (0,0,0) and max (2,2,2) give centre (1,1,1) and radius
    // about 1.73.
    m_sphere.center = (m_boundsMin + m_boundsMax) * 0.5f;
    m_sphere.radius = (m_boundsMax - m_sphere.center).Length();
}

int CMParticle::ComputeBoundary()
{
    return 0;
}

DWORD CMParticle::LookupBoard(DWORD track, float t) const
{
    // The first key whose end time reaches the time wins, so keys must rise in end time. With keys
    // ending 0.5 (board 2) and 1.0 (board 3), a looping track at 1.3 wraps to 0.3 and shows board
    // 2; a non-looping one stays on board 3.
    if (track >= m_tracks.size() || m_tracks[track].keys.empty())
        return 0;
    const std::vector<tagBoardKey>& keys = m_tracks[track].keys;
    const tagBoardKey& last = keys.back();
    DWORD board = last.board;
    if (m_tracks[track].loop)
    {
        // A looping track without length stays on its first key.
        const float x = last.endTime > 0.f ? std::fmod(t, last.endTime) : 0.f;
        for (const tagBoardKey& key : keys)
            if (key.endTime >= x)
            {
                board = key.board;
                break;
            }
    }
    else if (t < last.endTime)
    {
        for (const tagBoardKey& key : keys)
            if (key.endTime >= t)
            {
                board = key.board;
                break;
            }
    }
    // A key naming a board the container lacks would be skipped by the container and the particle would
    // vanish: it shows the first board instead.
    return board < m_boardCount ? board : 0;
}

int CMParticle::Render(int level, const XMath::Matrix& view)
{
    if ((m_flags & MOBJ_HIDDEN) || m_particles.empty())
        return 0;
    CDCMgr* dc = BeginDraw(D3DTA_DIFFUSE);
    if (!dc)
        return 0;

    EnsureRecords(m_particles.size());
    if (!s_records)
        return 0;
    s_records->count = static_cast<DWORD>(m_particles.size());
    DCBoardItem* item = s_records->Items();
    for (const CParticle* particle : m_particles)
    {
        XMath::Matrix rotation;
        D3DXMatrixRotationYawPitchRoll(&rotation, particle->m_rotation.y, particle->m_rotation.x,
                                       particle->m_rotation.z);
        XMath::Matrix scaling;
        D3DXMatrixScaling(&scaling, particle->m_scale.x, particle->m_scale.y, particle->m_scale.z);
        D3DXMatrixMultiply(&item->matrix, &rotation, &scaling);
        XMath::Vector3 position = particle->m_position;
        // Only local-space particles are carried by the world matrix, and only their position;
        // rotation and scale stay as the particle holds them.
        if (!particle->m_worldSpace)
            D3DXVec3TransformCoord(&position, &particle->m_position, &m_world);
        item->matrix._41 = position.x;
        item->matrix._42 = position.y;
        item->matrix._43 = position.z;
        item->matrix._44 = 1.f;
        item->board = LookupBoard(particle->m_track, particle->m_age);
        // Colour stays white; alpha is the particle's envelope times the model's draw alpha.
        item->color = XMath::Color(1.f, 1.f, 1.f, particle->GetEnvelope() * m_drawColor.a);
        ++item;
    }
    dc->DrawBoards(m_boards, view, Identity(), s_records);
    return 0;
}
