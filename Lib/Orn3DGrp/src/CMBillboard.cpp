/*
 * Loads a billboard from an index table and draws one board per frame, chosen by the current track
 * and its elapsed time. The table's Mesh section gives a texture and a set of boards, and its
 * Anim_k sections give timed tracks. Open asks the container manager for m_boards and fills
 * m_tracks from the table. UpdateMotion adds to m_trackTime, SetAnimation picks or rewinds a
 * track, and GetBoardAt turns a track and a time into a board index. The board container is
 * reference counted: Close, a second Open and the destructor give the reference back, and CopyTo
 * shares it by taking a new reference.
 */
#include "Orn3DGrp/CMBillboard.h"

#include "BoardTable.h"
#include "ModelFolder.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Bounds on the table's counts, so that a damaged number cannot keep the loader busy or exhaust memory.
constexpr int kMaxBoards = 4096;
constexpr int kMaxTracks = 1024;
// Durations are numbered from 100 on, so a track cannot describe more keys than this.
constexpr int kMaxKeys = 100;

// An identity matrix is handed to DrawBoards next to the view, because each list item already
// carries the billboard's world matrix.
const XMath::Matrix kIdentity;

// Clamps a count read from the table into 0..limit and logs whenever it clamps. For example, 150
// keys against kMaxKeys are read as 100, and a count of -3 is read as 0.
int Bounded(const char* file, const char* what, int count, int limit)
{
    if (count < 0)
    {
        LogFailure("Orn3DGrp", "billboard %s gives %d %s; none are read", file, count, what);
        return 0;
    }
    if (count > limit)
    {
        LogFailure("Orn3DGrp", "billboard %s gives %d %s; %d are read", file, count, what, limit);
        return limit;
    }
    return count;
}

} // namespace

CMBillboard::CMBillboard(CMObjMgr* owner) : CMObj(owner)
{
    m_kind = MOBJ_KIND_BILLBOARD;
}

CMBillboard::~CMBillboard()
{
    // A billboard deleted without Close still gives its container reference back.
    Close();
}

int CMBillboard::Close()
{
    ReleaseBoards(GetDCMgr(), m_boards, m_boardCount);
    return 0;
}

int CMBillboard::Open(const char* file)
{
    if (!file)
        return E_FAIL;
    CIdxRead table;
    // Nothing is closed before the table opens, so an Open that fails leaves the billboard as it
    // was.
    if (table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "billboard table %s cannot be opened (0x%08X)", file,
                   static_cast<unsigned>(table.GetLastError()));
        return E_FAIL;
    }
    // A second Open replaces what the first one made.
    Close();
    m_tracks.clear();
    m_track = 0;
    m_trackTime = 0.f;
    // Texture names in the table are relative to the folder of the table file.
    const std::string folder = FolderOf(file);

    ReadDescription(table, MOBJ_BLEND_TEXTURED);

    if (table.OpenSection("Mesh"))
    {
        const char* texture = table.GetStrFromKey("Tex");
        const std::string path = folder + (texture ? texture : "");
        // The record count is clamped before ReadBoardRecords reads anything.
        const int count = Bounded(file, "boards", table.GetIntFromKey("Num"), kMaxBoards);
        const std::vector<DCBoardRecord> records = ReadBoardRecords(table, count);
        CDCMgr* dc = GetDCMgr();
        // AddBoards is skipped when there is no manager or no board. A null m_boards is then
        // logged as a billboard with nothing to draw.
        if (dc && count > 0)
            m_boards = dc->AddBoards(path.c_str(), records.data(), static_cast<DWORD>(count));
        // m_boardCount is set only on success, and GetBoardAt checks each key's board against it.
        if (m_boards)
            m_boardCount = static_cast<DWORD>(count);
        else
            LogFailure("Orn3DGrp", "billboard %s has no boards to draw", file);
    }

    if (table.OpenSection("Animation"))
    {
        const int tracks = Bounded(file, "tracks", table.GetIntFromKey("Num"), kMaxTracks);
        for (int k = 0; k < tracks; ++k)
        {
            // A track whose Anim_k section is missing is still added, empty and not looping, so
            // each track's position in m_tracks stays equal to k.
            tagAnimTrack track{FALSE, {}};
            char section[32];
            std::snprintf(section, sizeof section, "Anim_%d", k);
            if (table.OpenSection(section))
            {
                const int keys = Bounded(file, "keys", table.GetIntFromKey("Num"), kMaxKeys);
                track.loop = table.GetIntFromKey("Loop") != 0 ? TRUE : FALSE;
                track.keys = ReadBoardKeys<tagAnimKey>(table, keys);
            }
            m_tracks.push_back(std::move(track));
        }
    }

    // The bounds come from the container's box, so they are computed after the boards are added.
    // When there are no boards the call fails quietly and the old bounds stay.
    ComputeBoundary();
    return 0;
}

int CMBillboard::UpdateColor()
{
    m_flags &= ~MOBJ_FADE_DONE;
    m_drawColor.r = m_color.r;
    m_drawColor.g = m_color.g;
    m_drawColor.b = m_color.b;
    // Only alpha is scaled; the colour channels are copied unchanged. For example, alpha 0.8 with
    // fade 0.5 and fog 1.0 gives 0.4.
    m_drawColor.a = m_color.a * m_fadeFactor * m_fogAlpha;
    // Written as a negated test so that a NaN alpha hides the model too.
    if (!(m_drawColor.a > 0.f))
    {
        m_drawColor.a = 0.f;
        // A fully faded billboard is hidden, so Render returns at once for it.
        m_flags |= MOBJ_HIDDEN;
    }
    else
    {
        m_flags &= ~MOBJ_HIDDEN;
    }
    return 0;
}

DWORD CMBillboard::GetBoardAt(DWORD track, float time) const
{
    // An unknown track or an empty one shows board 0.
    if (track >= m_tracks.size())
        return 0;
    const std::vector<tagAnimKey>& keys = m_tracks[track].keys;
    if (keys.empty())
        return 0;
    const tagAnimKey& last = keys.back();
    // A key naming a board the container lacks would be drawn as nothing at all; the first board is shown.
    auto board = [&](const tagAnimKey& key) { return key.board < m_boardCount ? key.board : 0; };
    // Each key holds the time at which its board ends, and the search below takes the first key
    // whose end is at or past the time, so the end times are meant to rise. With ends 0.5, 1.0 and
    // 1.5, a looping track at time 2.2 wraps to 0.7 and shows the second key. A track that does
    // not loop stays on the last key from 1.5 on.
    float x = time;
    if (m_tracks[track].loop)
    {
        // A looping track without length (or of a damaged one) has no position to wrap into.
        if (!(last.end > 0.f) || !std::isfinite(last.end))
            return board(keys.front());
        // A negative time gives a negative remainder, which the search resolves to the first key.
        x = std::fmod(time, last.end);
    }
    else if (time >= last.end)
    {
        return board(last);
    }
    for (const tagAnimKey& key : keys)
        if (key.end >= x)
            return board(key);
    // Only a time that is not a number (or durations that run backwards) gets here.
    return board(last);
}

int CMBillboard::Render(int, const XMath::Matrix& view)
{
    if (m_flags & MOBJ_HIDDEN)
        return 0;
    CDCMgr* dc = BeginDraw(D3DTA_DIFFUSE);
    if (!dc)
        return 0;

    // The list is a header followed by its items. It is built in a stack block sized by SizeFor(1)
    // and aligned for DCBoardList, so drawing one board allocates nothing.
    alignas(DCBoardList) unsigned char block[DCBoardList::SizeFor(1)];
    DCBoardList* list = reinterpret_cast<DCBoardList*>(block);
    list->count = 1;
    DCBoardItem& item = list->Items()[0];
    item.board = GetCurrentBoard();
    item.matrix = m_world;
    // m_drawColor carries the alpha that UpdateColor scaled, so fades and fog apply to the drawn
    // board.
    item.color = m_drawColor;
    dc->DrawBoards(m_boards, view, kIdentity, list);
    return 0;
}

int CMBillboard::SetAnimation(DWORD animation, ModelAnimation mode, float)
{
    // Only PLAY and REWIND act, and any other mode is ignored. PLAY does not check the track
    // number; an unknown track shows board 0.
    if (mode == MODEL_ANIM_PLAY)
    {
        m_track = animation;
        m_trackTime = 0.f;
        // Playing shows a hidden billboard again until the next UpdateColor hides it.
        m_flags &= ~MOBJ_HIDDEN;
    }
    else if (mode == MODEL_ANIM_REWIND)
    {
        m_trackTime = 0.f;
    }
    return 0;
}

void CMBillboard::UpdateMotion(float seconds)
{
    // The time only grows here; wrapping and clamping are left to GetBoardAt.
    m_trackTime += seconds;
}

int CMBillboard::ComputeBoundary()
{
    CDCMgr* dc = GetDCMgr();
    XMath::Vector3 min;
    XMath::Vector3 max;
    // When the box query fails, the previous box and sphere stay untouched.
    if (!dc || dc->GetBox(m_boards, min, max) != 0)
        return E_FAIL;
    m_box.min = min;
    m_box.max = max;
    // The sphere encloses the box: its centre is the box's middle and its radius is half the
    // diagonal. For example, a box from (0,0,0) to (2,2,1) gives centre (1,1,0.5) and radius 1.5.
    m_sphere.center = XMath::Vector3((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
    const float dx = max.x - m_sphere.center.x;
    const float dy = max.y - m_sphere.center.y;
    const float dz = max.z - m_sphere.center.z;
    m_sphere.radius = std::sqrt(dx * dx + dy * dy + dz * dz);
    return 0;
}

int CMBillboard::CopyTo(CMBillboard* target) const
{
    if (!target || target == this)
        return E_FAIL;
    CopyBaseTo(*target);
    // The target gives back its own boards before it shares this billboard's.
    target->Close();
    if (m_boards)
    {
        CDCMgr* dc = GetDCMgr();
        // The container is shared only if AddRef succeeds; otherwise the target is left without
        // boards.
        if (dc && dc->AddRef(m_boards) > 0)
        {
            target->m_boards = m_boards;
            target->m_boardCount = m_boardCount;
        }
    }
    target->m_tracks = m_tracks;
    // The copy starts at track 0 and time 0, not at the source's current position.
    target->m_track = 0;
    target->m_trackTime = 0.f;
    target->ComputeBoundary();
    return 0;
}
