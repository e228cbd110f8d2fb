/*
 * Hangs a trail on a parent object, at a frame of its model or else at its placement, and keeps
 * the part's own placement as samples in a ring of matrices. OnCreated fills the ring with the
 * parent's matrix and starts a looping sound. Update then turns the orientation, writes one sample
 * per interval, drives a scale counter from the speed change given to Follow, places the up to two
 * models taken from the spec record and moves the sound. Draw reads the ring oldest first, clips
 * it at the camera's near plane and fades it in from the oldest end. With its parent gone the part
 * fades out and dies.
 */
#include "battle/units/SlgFramePart.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/world/SlgGeometry.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include "platform/d3dx8math.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

// The scale is (step + 32) / 31: step 31 gives 63/31, about 2.03, held to 2; step -31 gives 1/31,
// raised to 0.2; the resting step -15 gives 17/31, about 0.55.
constexpr int kScaleStepLimit = 31;
constexpr int kScaleStepRest = -15; // where the counter settles while the speed holds
constexpr float kMinScale = 0.2f;
constexpr float kMaxScale = 2.0f;
// Where the models of a part fade in the main scene.
constexpr float kModelNearFade = 100.0f;
constexpr float kModelFadeStart = 15000.0f;
constexpr float kModelFadeEnd = 25000.0f;
// The looping sound opens as a positional effect that follows its request's motion.
constexpr int kSoundOpenFlags = 6;

// The same three floats, in the form the sound calls take.
D3DVECTOR Plain(const Vector3& v)
{
    return D3DVECTOR{v.x, v.y, v.z};
}

// 16 passes; 12 and 0 fail.
bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Compares five characters, the terminator included, after upper-casing lowercase letters, so
// "null" and "Null" count as none but "NULLS" does not; empty text counts as none too.
bool IsNone(const char* frame)
{
    static const char kNone[] = "NULL";
    if (!frame[0])
        return true;
    for (int i = 0; i < 5; i++)
    {
        const char c = frame[i] >= 'a' && frame[i] <= 'z' ? static_cast<char>(frame[i] - 32) : frame[i];
        if (c != kNone[i])
            return false;
    }
    return true;
}

// The camera's near plane: a point on it and the view direction, which points to its far side. No
// direction when the view is degenerate; then every point counts as in front.
struct NearPlane
{
    Vector3 point;
    Vector3 normal;
    bool valid = false;

    bool InFront(const Vector3& p) const { return !valid || Dot(p - point, normal) > 0.0f; }
};

// Row 2 of the inverse view is the camera's view direction in world space and its translation is
// the camera's place, so the plane's point lies m_fNear along that direction. A non-finite or
// near-zero direction leaves the plane invalid.
NearPlane CameraNearPlane(const CSlgWorld& world)
{
    NearPlane plane;
    Matrix view;
    if (!world.GetViewTransform(view))
        return plane;
    Matrix inverse;
    InvertRigidMatrix(inverse, view);
    const Vector3 direction = Row(inverse, 2);
    const float length = direction.Length();
    if (!(length > SLG_EPSILON) || !std::isfinite(length))
        return plane;
    plane.normal = direction * (1.0f / length);
    plane.point = Translation(inverse) + plane.normal * world.m_fNear;
    plane.valid = true;
    return plane;
}

} // namespace

CSlgFramePart::CSlgFramePart(CSlgWorld* world, SlgObjectDesc& desc, SlgShotSpec& record,
                             const SlgHandle& parent)
    : CSlgObject(world, desc, 0)
{
    m_hParent = parent;
    m_fWidth = record.fWidth;
    m_nRed = record.nRed;
    m_nGreen = record.nGreen;
    m_nBlue = record.nBlue;
    m_bStyle1 = record.bStyle1;
    m_bStyle2 = record.bStyle2;
    m_bSpeedScale = record.bSpeedScale;
    m_nSound = record.nSound;
    m_nPitchRange = record.nPitchRange;
    // The record's model handles are taken over and cleared in the record, so only this part holds
    // them; its destructor closes them.
    m_hModelA = record.hModelA;
    m_hModelB = record.hModelB;
    record.hModelA = Handle<tagModel>();
    record.hModelB = Handle<tagModel>();

    // The ring is indexed by masking, so its size must be a power of two; a wrong one would write past it.
    int size = record.nRingSize;
    if (!IsPowerOfTwo(size) || size > SLG_PART_MAX_RING)
    {
        // Example: 48 fits to 32; a size of 0 or less keeps fitted at 1; a size past the maximum
        // takes the largest power of two at or below it.
        int fitted = 1;
        while (fitted * 2 <= std::min(size, SLG_PART_MAX_RING))
            fitted *= 2;
        LogFailure("CSlgFramePart", "ring size %d is no power of two from 1 to %d; %d taken", size,
                   SLG_PART_MAX_RING, fitted);
        size = fitted;
    }
    m_nRingSize = size;
    int drawn = record.nReducedCount;
    // The draw stride is the ring size divided by this count, so it must lie from 1 to the size; a
    // value out of range takes the whole ring.
    if (drawn < 1 || drawn > size)
    {
        LogFailure("CSlgFramePart", "reduced count %d is not from 1 to the ring size %d; %d taken", drawn,
                   size, size);
        drawn = size;
    }
    // A nonzero detail draws the reduced count; detail 0, or no world, draws every sample.
    m_nDrawn = world && world->m_nDetail != 0 ? drawn : size;
    // An interval of 0 takes a sample on every update with elapsed time.
    m_fInterval = std::isfinite(record.fInterval) && record.fInterval > 0.0f ? record.fInterval : 0.0f;

    // Raw pool memory, with each matrix constructed in place.
    m_pRing = static_cast<Matrix*>(PoolAlloc(sizeof(Matrix) * static_cast<size_t>(m_nRingSize)));
    for (int i = 0; i < m_nRingSize; i++)
        new (&m_pRing[i]) Matrix();

    // The frame is looked up only when the parent's model is shown and a frame is named; otherwise
    // m_dwFrame stays 0, which ParentMatrix takes as following the parent's placement.
    const CSlgObject* owner = Parent();
    if (owner && owner->m_bModelShown && !IsNone(record.szFrame) && world->Services().ObjMgr())
    {
        // The record's text need not end inside its buffer.
        char frame[SLG_SPEC_SHOT_FRAME + 1] = {};
        // At most SLG_SPEC_SHOT_FRAME characters are copied, and the extra zero ends the text.
        std::copy(record.szFrame, record.szFrame + SLG_SPEC_SHOT_FRAME, frame);
        const DWORD index = world->Services().ObjMgr()->GetFrameIndex(owner->GetModel(), frame);
        if (index == kMObjNotFound)
            LogFailure("CSlgFramePart", "the parent's model has no frame \"%s\"; the part follows the model",
                       frame);
        else
            m_dwFrame = index;
    }
}

CSlgFramePart* CSlgFramePart::CreateFor(CSlgWorld* world, SlgShotSpec& record, const SlgHandle& parent)
{
    // The record goes on to the constructor, which empties its model handles.
    return CSlgObject::Create<CSlgFramePart>(world, SLGTYPE_FRAMEPART, record.desc, record, parent);
}

void SlgCreatePart(CSlgWorld* world, SlgShotSpec& record, const SlgHandle& parent)
{
    CSlgFramePart::CreateFor(world, record, parent);
}

CSlgFramePart::~CSlgFramePart()
{
    CSlgWorld* w = m_pWorld;
    // A sound held is stopped even when the effects were switched off since: a looping request left behind
    // would sound for the rest of the battle.
    if (m_hSound && w && w->Services().Sound())
        w->Services().Sound()->Stop(m_hSound, 1, SLG_PART_SOUND_FADE);
    m_hSound = 0;
    // The models leave the scene before their handles are closed.
    SetModelsInScene(0);
    if (w && w->Services().ObjMgr())
        for (Handle<tagModel>* model : {&m_hModelA, &m_hModelB})
            if (!model->IsNull())
                w->Services().ObjMgr()->CloseMObj(*model);
    m_hModelA = Handle<tagModel>();
    m_hModelB = Handle<tagModel>();
    PoolFree(m_pRing);
    m_pRing = nullptr;
}

void CSlgFramePart::OnCreated()
{
    CSlgObject::OnCreated();
    // The whole ring and both positions take the parent's matrix, so the trail starts collapsed at
    // the parent and the first frame shows no motion. ResampleTrail then repeats the fill and
    // clears the movement.
    if (ParentMatrix(m_pRing[0]))
    {
        for (int i = 1; i < m_nRingSize; i++)
            m_pRing[i] = m_pRing[0];
        m_position = m_prevPosition = Translation(m_pRing[0]);
        m_orientation = m_pRing[0];
        m_orientation._41 = m_orientation._42 = m_orientation._43 = 0.0f;
    }
    ResampleTrail();
    CSlgWorld* w = m_pWorld;
    CSlgSoundMan* sound = w ? w->Services().EffectSound() : nullptr;
    if (sound && m_nSound != -1)
        m_hSound = sound->Play(m_nSound, kSoundOpenFlags, 1, Plain(m_position), D3DVECTOR{0.0f, 0.0f, 0.0f},
                               Plain(GetForward()));
}

CSlgObject* CSlgFramePart::Parent() const
{
    // Null once the parent's handle no longer resolves.
    return m_pWorld ? SlgFace<CSlgObject>(m_pWorld->Lookup(m_hParent)) : nullptr;
}

bool CSlgFramePart::ParentMatrix(Matrix& out) const
{
    const CSlgObject* parent = Parent();
    if (!parent)
        return false;
    // The frame's matrix is used only with a frame index, a shown model and a successful lookup;
    // otherwise the parent's placement is used. The result is false only when there is no parent.
    if (m_dwFrame != 0 && parent->m_bModelShown && m_pWorld->Services().ObjMgr() &&
        m_pWorld->Services().ObjMgr()->GetFrameWorldMatrix(parent->GetModel(), m_dwFrame, out) !=
            kMObjNotFound)
        return true;
    out = SlgPlacedMatrix(parent->m_orientation, parent->GetPosition());
    return true;
}

// matrix and position place the part, speedChange drives the scale counter in Update, and movement
// becomes the sound's velocity.
void CSlgFramePart::Follow(const Matrix& matrix, const Vector3& position, float speedChange,
                           const Vector3& movement)
{
    m_orientation = matrix;
    m_position = position;
    m_fSpeedChange = speedChange;
    m_movement = movement;
}

// Collapses the whole ring onto the parent's present matrix; with no parent the ring is kept as it
// is.
void CSlgFramePart::ResampleTrail()
{
    Matrix m;
    if (!ParentMatrix(m))
        return;
    for (int i = 0; i < m_nRingSize; i++)
        m_pRing[i] = m;
    m_movement = Vector3();
}

// Only alpha changes: each colour is read first, and a model whose colour cannot be read is
// skipped.
void CSlgFramePart::SetModelAlpha(float alpha)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!models)
        return;
    for (const Handle<tagModel>& model : {m_hModelA, m_hModelB})
    {
        XMath::Color colour;
        if (!model.IsNull() && models->GetColor(model, colour) == 0)
        {
            colour.a = alpha;
            models->SetColor(model, colour);
        }
    }
}

void CSlgFramePart::SetModelsInScene(int inScene)
{
    CSlgWorld* w = m_pWorld;
    // Nothing happens when the state is unchanged, so the models are added or removed once per
    // change, and model A's animation restarts only on entry.
    if (!w || !w->Services().Scene() || (inScene ? 1 : 0) == m_bModelsInScene)
        return;
    for (const Handle<tagModel>& model : {m_hModelA, m_hModelB})
    {
        if (model.IsNull())
            continue;
        if (inScene)
            w->Services().Scene()->AddObj(model, FALSE, kModelNearFade, kModelFadeStart, kModelFadeEnd);
        else
            w->Services().Scene()->RemoveObj(model);
    }
    if (inScene && w->Services().ObjMgr() && !m_hModelA.IsNull())
    {
        w->Services().ObjMgr()->SetAnimation(m_hModelA, 0, MODEL_ANIM_REWIND, 0.0f);
        w->Services().ObjMgr()->SetAnimation(m_hModelA, 0, MODEL_ANIM_PLAY, 0.0f);
    }
    m_bModelsInScene = inScene ? 1 : 0;
}

void CSlgFramePart::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgObject* parent = Parent();
    // The flag mirrors the parent's parts switch while the parent lives, and keeps its last value
    // afterwards.
    if (parent)
        m_bActive = parent->m_bPartsOn;

    // The newest sample turned the shortest way onto the present heading: the trail keeps its roll instead of
    // taking the parent's every frame. A heading of no length (a parent at rest without one) turns nothing.
    const int mask = m_nRingSize - 1;
    // m_nRingIndex names the next slot to write, so the slot before it holds the newest sample;
    // the mask wraps, so with size 16 and index 0 that is slot 15.
    const Matrix& newest = m_pRing[(m_nRingIndex - 1) & mask];
    const Vector3 from = Row(newest, 2);
    const Vector3 to = GetForward();
    if (from.Length() > SLG_EPSILON && to.Length() > SLG_EPSILON)
    {
        D3DXQUATERNION q;
        RotationArc(q, from, to, 0);
        Matrix turn;
        D3DXMatrixRotationQuaternion(&turn, &q);
        Matrix turned;
        D3DXMatrixMultiply(&turned, &newest, &turn);
        // Each row is rescaled to unit length, so scaling can neither build up nor shrink the
        // orientation across frames.
        for (int r = 0; r < 3; r++)
        {
            const Vector3 row = Row(turned, r);
            const float length = row.Length();
            if (length > SLG_EPSILON)
                for (int c = 0; c < 3; c++)
                    turned.m[r][c] /= length;
        }
        turned._41 = turned._42 = turned._43 = 0.0f;
        turned._44 = 1.0f;
        m_orientation = turned;
    }

    const bool paused = w && w->Clock().IsPaused();
    if (!paused)
    {
        m_fSampleClock += elapsed;
        // At most one sample is taken per update and the rest of the clock carries over: with
        // interval 0.05, two 0.03 s frames make 0.06, so one sample is taken and 0.01 remains.
        if (m_fSampleClock > m_fInterval)
        {
            m_fSampleClock -= m_fInterval;
            m_pRing[m_nRingIndex & mask] = SlgPlacedMatrix(m_orientation, m_position);
            m_nRingIndex = (m_nRingIndex + 1) & mask;
        }
        // The counter moves one step per update while the speed changes, up when speeding and down
        // when slowing; otherwise it drifts one step toward -15, and only at full alpha.
        if (m_bSpeedScale)
        {
            if (std::fabs(m_fSpeedChange) > SLG_EPSILON)
                m_nScaleStep = std::clamp(m_nScaleStep + (m_fSpeedChange > 0.0f ? 1 : -1), -kScaleStepLimit,
                                          kScaleStepLimit);
            else if (m_fAlpha >= 1.0f && m_nScaleStep != kScaleStepRest)
                m_nScaleStep += m_nScaleStep < kScaleStepRest ? 1 : -1;
            // Step 0 gives exactly 1 rather than 32/31.
            m_fScale = m_nScaleStep == 0
                           ? 1.0f
                           : std::clamp(static_cast<float>(m_nScaleStep + 32) / 31.0f, kMinScale, kMaxScale);
        }
    }

    // The models are in the scene exactly while the part is active.
    SetModelsInScene(m_bActive);

    CMObjMgr* models = w ? w->Services().ObjMgr() : nullptr;
    if (models && m_bUseModelA && !m_hModelA.IsNull())
    {
        // Model A's two cross axes take a third of the change: scale 2 gives 1.33 across and 2
        // along z, and scale 0.2 gives 0.73 across.
        const float s = (m_fScale - 1.0f) / 3.0f + 1.0f;
        Matrix scaling;
        D3DXMatrixScaling(&scaling, s, s, m_fScale);
        const Matrix placed = SlgPlacedMatrix(m_orientation, m_position);
        Matrix world;
        D3DXMatrixMultiply(&world, &scaling, &placed);
        models->SetWorldMatrix(m_hModelA, world);
        models->UpdateMotion(m_hModelA, elapsed);
        models->UpdateEffect(m_hModelA, elapsed);
        models->Update(m_hModelA);
    }
    if (models && m_bUseModelB && !m_hModelB.IsNull())
    {
        // Model B has no rotation: it is scaled in x and y and placed at the part's position.
        Matrix world;
        D3DXMatrixScaling(&world, m_fScale, m_fScale, 1.0f);
        world._41 = m_position.x;
        world._42 = m_position.y;
        world._43 = m_position.z;
        models->SetWorldMatrix(m_hModelB, world);
        models->Update(m_hModelB);
    }

    // Without a parent, alpha falls by 1/SLG_PART_FADE_TIME per second. The part dies only once
    // alpha is 0 and its life has passed the minimum; until then it stays at alpha 0.
    if (!parent)
    {
        m_fAlpha -= elapsed * (1.0f / SLG_PART_FADE_TIME);
        if (m_fAlpha <= 0.0f)
        {
            m_fAlpha = 0.0f;
            if (m_fLifeClock > SLG_PART_MIN_LIFE)
                m_bDead = 1;
        }
    }
    SetModelAlpha(m_fAlpha);

    CSlgSoundMan* sound = m_bActive && w ? w->Services().EffectSound() : nullptr;
    if (sound && m_nSound != -1 && m_hSound)
    {
        // The velocity is the movement times the frame time, and only when m_bSoundMoves is set;
        // the sound faces backwards along the part.
        const Vector3 velocity = m_bSoundMoves ? m_movement * elapsed : Vector3();
        sound->SetMotion(m_hSound, Plain(m_position), Plain(velocity), Plain(-GetForward()));
        // Example with range 200: scale 1 gives -100, scale 2 gives 0 and scale 0.2 gives -180.
        m_nFreqShift = static_cast<int>(-((1.0f - m_fScale * 0.5f) * static_cast<float>(m_nPitchRange)));
        sound->SetFreqShift(m_hSound, m_nFreqShift);
    }

    CSlgObject::Update(elapsed);
}

int CSlgFramePart::BuildLineStrip(SlgWorldVertex* out, int* cut) const
{
    // Returns the number of vertices written, and 0 when there is nothing to draw. *cut becomes 1
    // when the near plane clipped the strip.
    if (cut)
        *cut = 0;
    CSlgWorld* w = m_pWorld;
    if (!w || !m_pRing)
        return 0;
    const NearPlane plane = CameraNearPlane(*w);

    // The drawn samples, oldest first, then the present place.
    Vector3 points[SLG_PART_MAX_RING + 1];
    int count = 0;
    // Ring 16 with 4 drawn gives stride 4, so the samples at the index plus 4, 8 and 12 are read
    // oldest first, then the present place, for 4 points; the oldest slot itself is skipped.
    const int stride = m_nRingSize / m_nDrawn;
    const int mask = m_nRingSize - 1;
    for (int i = stride; i < m_nRingSize; i += stride)
        points[count++] = Translation(m_pRing[(m_nRingIndex + i) & mask]);
    points[count++] = m_position;

    const CSlgObject* parent = Parent();
    // The whole strip is dropped when no corner of its bounding box lies in front of the near
    // plane. This test is skipped when the parent is the selection or the plane is invalid.
    if (plane.valid && !(parent && w->m_hSelection == parent->GetHandle()))
    {
        Vector3 low = points[0], high = points[0];
        for (int i = 1; i < count; i++)
        {
            low = Vector3(std::min(low.x, points[i].x), std::min(low.y, points[i].y),
                          std::min(low.z, points[i].z));
            high = Vector3(std::max(high.x, points[i].x), std::max(high.y, points[i].y),
                           std::max(high.z, points[i].z));
        }
        bool seen = false;
        for (int corner = 0; corner < 8 && !seen; corner++)
            seen = plane.InFront(Vector3(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                         corner & 4 ? high.z : low.z));
        if (!seen)
            return 0;
    }

    // Where the trail comes out from behind the near plane, it starts at the crossing; where it goes behind,
    // it ends there.
    Vector3 kept[SLG_PART_MAX_RING + 2];
    int n = 0;
    // A point that comes out from behind restarts the strip at the crossing, dropping what came
    // before, so only the last stretch in front is kept. A step that goes behind ends with its
    // crossing. When the intersection fails, the point in front is used instead.
    for (int i = 0; i < count; i++)
    {
        const bool front = plane.InFront(points[i]);
        const bool crossed = i > 0 && front != plane.InFront(points[i - 1]);
        Vector3 crossing;
        if (crossed && !IntersectLinePlane(plane.point, plane.normal, points[i - 1],
                                           points[i] - points[i - 1], crossing))
            crossing = front ? points[i] : points[i - 1];
        if (front)
        {
            if (crossed)
            {
                n = 0;
                kept[n++] = crossing;
                if (cut)
                    *cut = 1;
            }
            kept[n++] = points[i];
        }
        else if (crossed)
        {
            kept[n++] = crossing;
            if (cut)
                *cut = 1;
        }
    }
    // A single point makes no line.
    if (n < 2)
        return 0;

    // The colour is 0x00RRGGBB from the low byte of each value, and alpha goes in the top byte.
    const DWORD rgb = (static_cast<DWORD>(m_nRed & 0xFF) << 16) | (static_cast<DWORD>(m_nGreen & 0xFF) << 8) |
                      static_cast<DWORD>(m_nBlue & 0xFF);
    const float top = std::clamp(m_fAlpha, 0.0f, 1.0f) * 255.0f;
    for (int i = 0; i < n; i++)
    {
        // Alpha ramps from 0 at the oldest kept point to the part's alpha at the newest: with 4
        // points and alpha 1 that gives 0, 85, 170 and 255.
        const DWORD alpha = static_cast<DWORD>(top * static_cast<float>(i) / static_cast<float>(n - 1));
        out[i] = SlgWorldVertex{kept[i].x, kept[i].y, kept[i].z, (alpha << 24) | rgb};
    }
    return n;
}

void CSlgFramePart::Draw()
{
    if (!m_bActive || !m_pWorld)
        return;
    SlgWorldVertex vertices[SLG_PART_MAX_RING + 2];
    int cut = 0;
    const int count = BuildLineStrip(vertices, &cut);
    IDirect3DDevice8* device = m_pWorld->Services().Device();
    // count - 2 segments starting at vertex 1 use vertices 1 to count - 1, leaving out the first,
    // transparent one; a strip of two points draws no line.
    if (device && count > 2)
    {
        device->SetVertexShader(SLG_FVF_WORLD);
        device->SetTexture(0, nullptr);
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, static_cast<UINT>(count - 2), &vertices[1],
                                sizeof(SlgWorldVertex));
    }
    // Effect detail 0 and 1 add the textured strip; any other keeps the line only.
    if (count > 0 && (m_pWorld->m_nDetail == 0 || m_pWorld->m_nDetail == 1))
        DrawTexturedTrail(cut);
}

void CSlgFramePart::DrawTexturedTrail(int /*cut*/)
{
    CSlgWorld* w = m_pWorld;
    if (!w || !m_pRing)
        return;
    const NearPlane plane = CameraNearPlane(*w);
    // The drawn samples and the present frame, as the line strip takes them, but whole frames: the strip
    // spans each point along its own axes. A crossing of the near plane takes the frame of the sample it
    // replaces.
    Matrix frames[SLG_PART_MAX_RING + 2];
    int n = 0;
    int cutAtNewest = 0;
    const int stride = m_nRingSize / m_nDrawn;
    const int mask = m_nRingSize - 1;
    Matrix previous;
    // The loop runs to the ring size inclusive, and its last step takes the present frame instead
    // of a sample.
    for (int i = stride; i <= m_nRingSize; i += stride)
    {
        const Matrix current =
            i < m_nRingSize ? m_pRing[(m_nRingIndex + i) & mask] : SlgPlacedMatrix(m_orientation, m_position);
        const Vector3 at = Translation(current);
        const bool front = plane.InFront(at);
        // No crossing is possible on the first step, since there is no previous frame yet.
        const bool crossed = i > stride && front != plane.InFront(Translation(previous));
        Matrix crossing = front ? previous : current;
        if (crossed)
        {
            Vector3 point;
            const Vector3 from = Translation(previous);
            if (!IntersectLinePlane(plane.point, plane.normal, from, at - from, point))
                point = front ? at : from;
            crossing._41 = point.x;
            crossing._42 = point.y;
            crossing._43 = point.z;
        }
        if (front)
        {
            if (crossed)
            {
                n = 0;
                frames[n++] = crossing;
            }
            frames[n++] = current;
            // cutAtNewest ends at 1 only when the last kept frame is the crossing where the trail
            // goes behind the plane.
            cutAtNewest = 0;
        }
        else if (crossed)
        {
            frames[n++] = crossing;
            cutAtNewest = 1;
        }
        previous = current;
    }
    // The strip's width follows the speed scale, and alpha is held from 0 to 1.
    w->DrawTrail(frames, n, m_nDrawn, m_fScale * m_fWidth, m_nRed, m_nGreen, m_nBlue,
                 std::clamp(m_fAlpha, 0.0f, 1.0f), m_bStyle1, m_bStyle2, 0, cutAtNewest);
}
