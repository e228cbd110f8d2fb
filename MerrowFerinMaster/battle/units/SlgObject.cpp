/*
 * Implements the base battle object: the constructor copies the creation record, takes its part
 * records and opens or copies the model; OnCreated then puts the model in the scene and turns the
 * records into parts, which are looked up by handle from then on. Update runs each frame in a
 * fixed order: speed step, movement (plain, knocked back or drifting), part visibility by speed,
 * lights, model placement, parts following the model, life clock, part fades, then the base entity
 * update. The destructor gives back records, scene entry, model and path buffer.
 */
#include "battle/units/SlgObject.h"

#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using XMath::Matrix;
using XMath::Vector3;

// Treats v as a point in the row-vector convention, so row 4 of the matrix is the translation.
Vector3 Transform(const Vector3& v, const Matrix& m)
{
    return Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41,
                   v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
                   v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43);
}

// Part records go back with their models; a record's own creation record may hold records too.
void GiveBackRecords(CMObjMgr* models, SlgShotSpec** records, int count)
{
    // A null list gives nothing back, so a list already handed on or freed can be passed again.
    if (!records)
        return;
    for (int i = 0; i < count; i++)
    {
        SlgShotSpec* record = records[i];
        if (!record)
            continue;
        // Both model handles are nulled even when no model manager exists, so the record never
        // keeps a handle that looks open.
        for (Handle<tagModel>* model : {&record->hModelA, &record->hModelB})
        {
            if (models && !model->IsNull())
                models->CloseMObj(*model);
            *model = Handle<tagModel>();
        }
        // Nested records sit inside this record's desc, so they go back before the record itself
        // is freed.
        GiveBackRecords(models, record->desc.ppParts, record->desc.nPartCount);
        PoolFree(record);
    }
    // The list goes last, after every entry it points to.
    PoolFree(records);
}

} // namespace

CSlgObject::CSlgObject(CSlgWorld* world, SlgObjectDesc& desc, int movable) : CSlgEntity(world)
{
    // An empty path until the record's name is copied in; the destructor frees this buffer.
    m_pszModelFile = static_cast<char*>(PoolAlloc(SLG_SPEC_PATH));
    m_pszModelFile[0] = '\0';
    m_bMovable = movable;

    m_hWords = desc.hWords;
    m_fMarkerWidth = desc.fMarkerWidth;
    m_fMarkerLength = desc.fMarkerLength;
    m_dwFlag = desc.dwFlag;
    m_dwMarkerColor = desc.dwMarkerColor;
    m_fLifeClock = desc.fLifeTime;
    m_fLifeSpan = desc.fLifeSpan;
    if (desc.pPosition)
        m_position = *desc.pPosition;
    m_prevPosition = m_position;
    m_fSpeed = desc.fSpeed;
    m_fAcceleration = desc.fAcceleration;
    // With a creation speed of 20 the ceiling is 30 and the floor 2; a speed of 0 pins both to 0.
    m_fSpeedCeiling = desc.fSpeed * 1.5f;
    m_fSpeedFloor = desc.fSpeed * 0.1f;
    // Update moves by the speed at the start of the frame, so this is the speed used for the first
    // move.
    m_fFrameStartSpeed = desc.fSpeed;
    if (desc.pMatrix)
        m_orientation = *desc.pMatrix;
    m_bPartsOn = desc.bPartsOn;
    m_bPartsFollowSpeed = desc.bPartsFollowSpeed;

    // The records are this object's from here on, whether or not it is registered: the creation record
    // cannot hand them to a second object.
    if (desc.ppParts && desc.nPartCount > 0)
    {
        m_nPartCount = desc.nPartCount;
        m_ppPartRecords = desc.ppParts;
        m_pPartHandles =
            static_cast<SlgHandle*>(PoolAlloc(sizeof(SlgHandle) * static_cast<size_t>(m_nPartCount)));
        for (int i = 0; i < m_nPartCount; i++)
            m_pPartHandles[i] = SLG_NULL_HANDLE;
    }
    else if (desc.ppParts)
        PoolFree(desc.ppParts);
    // The caller's record must not free or hand on the list again.
    desc.ppParts = nullptr;
    desc.nPartCount = 0;

    // Without a world no model is opened or copied, and the object has no model.
    CMObjMgr* models = world ? world->Services().ObjMgr() : nullptr;
    if (desc.bCopyModel)
    {
        if (models)
            m_hModel = models->CopyMObj(desc.hModelToCopy);
    }
    else
    {
        // The record's text need not end inside its buffer.
        const size_t length = strnlen(desc.szModelFile, SLG_SPEC_PATH - 1);
        // length is at most SLG_SPEC_PATH - 1, so the terminator always fits.
        std::memcpy(m_pszModelFile, desc.szModelFile, length);
        m_pszModelFile[length] = '\0';
        if (models && m_pszModelFile[0])
            m_hModel = models->OpenMObj(m_pszModelFile);
    }
    // A failed open, a failed copy or an empty name leaves this 0, and the scene, light and close
    // steps then skip the model.
    m_bModelShown = m_hModel.IsNull() ? 0 : 1;
}

CSlgObject::~CSlgObject()
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    // The records go back first; they may hold model handles of their own.
    GiveBackPartRecords();
    if (m_bModelShown)
    {
        // The model leaves the scene before its handle is closed.
        if (m_bModelInScene && m_pWorld && m_pWorld->Services().Scene())
            m_pWorld->Services().Scene()->RemoveObj(m_hModel);
        if (models)
            models->CloseMObj(m_hModel);
        m_hModel = Handle<tagModel>();
        m_bModelShown = 0;
        m_bModelInScene = 0;
    }
    PoolFree(m_pszModelFile);
    m_pszModelFile = nullptr;
}

void CSlgObject::GiveBackPartRecords()
{
    GiveBackRecords(m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr, m_ppPartRecords, m_nPartCount);
    m_ppPartRecords = nullptr;
    PoolFree(m_pPartHandles);
    m_pPartHandles = nullptr;
    m_nPartCount = 0;
}

void CSlgObject::OnCreated()
{
    // A null self handle marks an object the registry did not take.
    m_bRegistered = m_hSelf.IsNull() ? 0 : 1;
    PlaceNewModel();
    CreateParts();
}

void CSlgObject::CreateParts()
{
    // Each record becomes a part of its own; the records go back once the parts took what they need.
    if (m_pWorld && m_pPartHandles)
        for (int i = 0; i < m_nPartCount; i++)
            if (SlgShotSpec* record = m_ppPartRecords[i])
            {
                // The new part writes its handle into the record's desc, which is read straight
                // after.
                SlgCreatePart(m_pWorld, *record, m_hSelf);
                m_pPartHandles[i] = record->desc.hWritten;
            }
    // The records go back whether or not each part was made; the handle list and count stay for
    // GetPart.
    GiveBackRecords(m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr, m_ppPartRecords, m_nPartCount);
    m_ppPartRecords = nullptr;
}

ISlgPart* CSlgObject::GetPart(int i) const
{
    // Out-of-range indexes and objects without parts give null rather than reading past the handle
    // list.
    if (!m_pWorld || !m_pPartHandles || i < 0 || i >= m_nPartCount)
        return nullptr;
    return SlgFace<ISlgPart>(m_pWorld->Lookup(m_pPartHandles[i]));
}

void CSlgObject::PlaceNewModel()
{
    CSlgWorld* w = m_pWorld;
    if (!w || !m_bModelShown || !w->Services().ObjMgr())
        return;
    CMObjMgr& models = *w->Services().ObjMgr();
    // A negative life clock keeps the model out of the scene for now; lights and matrix are still
    // set.
    if (m_fLifeClock >= 0.0f && w->Services().Scene())
    {
        int set = 0;
        float nearFade = w->m_fFade[0][0];
        // Types 0x7F to 0x8E use fade set 1; every other type uses set 0.
        if (m_type >= 0x7F && m_type <= 0x8E)
        {
            set = 1;
            nearFade = w->m_fFade[1][0];
        }
        else if (m_type >= 0x8F && (m_type >> 4) != 0xB)
        {
            // Objects of no fade class of their own fade out only once the camera is inside them.
            XMath::Sphere sphere;
            // With a bounding radius of 5 the near fade is 10; when the sphere cannot be read, set
            // 0's near fade stays.
            if (models.GetBoundarySphere(m_hModel, sphere) == 0)
                nearFade = sphere.radius * 2.0f;
        }
        w->Services().Scene()->AddObj(m_hModel, w->m_bFogFade[set], nearFade, w->m_fFade[set][1],
                                      w->m_fFade[set][2]);
        m_bModelInScene = 1;
    }
    ApplyStageLights();
    models.SetWorldMatrix(m_hModel, SlgPlacedMatrix(m_orientation, m_position));
    models.Update(m_hModel);
}

void CSlgObject::ApplyStageLights()
{
    if (!m_pWorld || !m_pWorld->Services().ObjMgr() || !m_bModelShown)
        return;
    for (DWORD i = 0; i < 2; i++)
        if (m_pWorld->m_bLightOn[i])
            m_pWorld->Services().ObjMgr()->SetLight(m_hModel, i, m_pWorld->m_lights[i], TRUE);
}

void CSlgObject::ApplySpeedStep(float step)
{
    int apply = 1;
    // Example with floor 2 and ceiling 30: at 30 a step of +0.5 applies nothing and the speed
    // stays 30.
    if (std::fabs(m_fSpeed - m_fSpeedCeiling) < SLG_EPSILON && step > 0.0f)
    {
        m_fSpeed = m_fSpeedCeiling;
        apply = 0;
    }
    // Tested on every negative step, also when the speed sits on the ceiling: with floor and ceiling both 0
    // a still object would otherwise creep backwards every other frame.
    if (std::fabs(m_fSpeed - m_fSpeedFloor) < SLG_EPSILON && step < 0.0f)
    {
        m_fSpeed = m_fSpeedFloor;
        apply = 0;
    }
    // Above the ceiling every step slows: at 35 a step of +1 gives 34; at 30.5 it snaps to 30.
    if (m_fSpeed > m_fSpeedCeiling)
    {
        if (m_fSpeed - std::fabs(step) <= m_fSpeedCeiling)
        {
            m_fSpeed = m_fSpeedCeiling;
            return;
        }
        step = -std::fabs(step);
    }
    else if (m_fSpeed < m_fSpeedFloor)
    {
        if (m_fSpeed + std::fabs(step) >= m_fSpeedFloor)
        {
            m_fSpeed = m_fSpeedFloor;
            return;
        }
        step = std::fabs(step);
    }
    if (apply)
        m_fSpeed += step;
}

void CSlgObject::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    // A still object keeps its previous position equal to its position, so its frame movement is
    // zero.
    if (m_bMovable)
    {
        m_fFrameStartSpeed = m_fSpeed;
        m_bUsedPrevDirection = m_bUsePrevDirection;
        const float step = elapsed * m_fAcceleration;

        Vector3 direction;
        // The saved direction is used for one frame only; otherwise the present orientation is
        // saved for a later frame.
        if (m_bUsePrevDirection)
        {
            m_bUsePrevDirection = 0;
            direction = Vector3(m_prevOrientation._31, m_prevOrientation._32, m_prevOrientation._33);
        }
        else
        {
            m_prevOrientation = m_orientation;
            direction = GetForward();
        }

        Vector3 normal;
        Vector3 corrected;
        // The wall's normal and point are kept only while the clamp reports a hit.
        if (m_bClampToArea && w && w->Stage().ClampToArea(m_position, &normal, &corrected))
        {
            m_bClamped = 1;
            m_wallNormal = normal;
            m_wallPoint = corrected;
        }
        else
            m_bClamped = 0;

        // The step changes m_fSpeed for the next frame; this frame moves at m_fFrameStartSpeed.
        ApplySpeedStep(step);

        m_prevPosition = m_position;
        if (m_bDrift)
        {
            // Drift slows by the acceleration's size whatever its sign; its direction stays.
            const float length = m_drift.Length();
            // Drift of 10 with acceleration -4 over 0.5 s becomes 8, scaled by 0.8 along the same
            // direction.
            if (length > SLG_EPSILON)
            {
                float shorter = length - elapsed * std::fabs(m_fAcceleration);
                if (shorter < 0.0f)
                    shorter = 0.0f;
                m_drift *= shorter / length;
            }
            else
                m_drift = Vector3();
            const Vector3 v = direction * m_fFrameStartSpeed + m_drift;
            float l = v.Length();
            // The lower bound keeps the division below finite.
            if (l < 0.01f)
                l = 0.01f;
            const Vector3 unit = v * (1.0f / l);
            // The cap is applied after the unit vector is taken, so it limits the distance only,
            // to the speed the drift started with.
            if (l > m_fDriftCap)
                l = m_fDriftCap;
            // Drift overrides any push.
            m_fKnockStrength = 0.0f;
            m_position += unit * (l * elapsed);
        }
        else
        {
            m_position += direction * (elapsed * m_fFrameStartSpeed);
            if (m_fKnockStrength > SLG_EPSILON)
            {
                // Never below 0: a spent push must not pull the object back for a frame.
                m_fKnockStrength -= SLG_KNOCKBACK_DECAY * elapsed;
                if (m_fKnockStrength < 0.0f)
                    m_fKnockStrength = 0.0f;
                m_position += m_knockDirection * (m_fKnockStrength * elapsed);
            }
            else
                m_fKnockStrength = 0.0f;
        }
    }
    else
        m_prevPosition = m_position;

    if (m_bPartsFollowSpeed)
    {
        // Called each frame while slow; FadeOutParts does not restart a fade already running.
        if (m_bPartsOn && m_fSpeed < 0.01f)
            FadeOutParts();
        else if (!m_bPartsOn && m_fSpeed > 0.01f)
            ShowParts();
    }

    if (w && w->m_bLightsPlaced && m_bModelShown)
        ApplyStageLights();

    PlaceModel(elapsed);

    if (m_bPartsOn)
        for (int i = 0; i < m_nPartCount; i++)
            if (ISlgPart* part = GetPart(i))
            {
                Matrix matrix = m_orientation;
                Vector3 position = m_position;
                // Frame 0, no model or a missing frame leave the parts on the object's own place.
                if (part->GetFrame() != 0 && m_bModelShown && w && w->Services().ObjMgr() &&
                    w->Services().ObjMgr()->GetFrameWorldMatrix(m_hModel, part->GetFrame(), matrix) !=
                        kMObjNotFound)
                {
                    position = Vector3(matrix._41, matrix._42, matrix._43);
                    // The frame's translation goes to position, so the matrix handed on is
                    // orientation only.
                    matrix._41 = matrix._42 = matrix._43 = 0.0f;
                }
                // The speed change is this frame's step, as m_fFrameStartSpeed was taken before
                // ApplySpeedStep.
                part->Follow(matrix, position, m_fSpeed - m_fFrameStartSpeed, m_position - m_prevPosition);
            }

    // The life clock stands still while a cut-in plays; movement and fades go on.
    if (!w || !w->m_bCutIn)
        m_fLifeClock += elapsed;
    // A negative life span never ends the object, nor does a clock still below 0.
    if (m_fLifeClock >= 0.0f && m_fLifeSpan >= 0.0f && m_fLifeClock >= m_fLifeSpan)
        m_bDead = 1;

    // The alpha share of one frame: 0.15 s lowers or raises alpha by 0.1.
    const float fade = elapsed * (1.0f / SLG_PART_FADE_TIME);
    if (m_bPartsFading)
    {
        m_fPartFadeClock += fade;
        for (int i = 0; i < m_nPartCount; i++)
            if (ISlgPart* part = GetPart(i))
                part->SetAlpha(std::max(0.0f, part->GetAlpha() - fade));
        // Once the fade clock passes the fade time the parts are switched off, ending the fade.
        if (m_fPartFadeClock > SLG_PART_FADE_TIME)
            HideParts();
    }
    else if (m_bPartsOn)
        for (int i = 0; i < m_nPartCount; i++)
            if (ISlgPart* part = GetPart(i))
                part->SetAlpha(std::min(1.0f, part->GetAlpha() + fade));

    CSlgEntity::Update(elapsed);
}

void CSlgObject::StartDrift()
{
    // A still or reversing object does not drift; the cap is the speed at this moment.
    if (m_fSpeed > 0.0f)
    {
        m_bDrift = 1;
        m_drift = GetForward() * m_fSpeed;
        m_fDriftCap = m_fSpeed;
    }
}

void CSlgObject::SetPartParent(const SlgHandle& parent)
{
    for (int i = 0; i < m_nPartCount; i++)
        if (ISlgPart* part = GetPart(i))
            part->SetParent(parent);
}

void CSlgObject::ResampleParts()
{
    for (int i = 0; i < m_nPartCount; i++)
        if (ISlgPart* part = GetPart(i))
            part->ResampleTrail();
}

void CSlgObject::ShowParts()
{
    if (m_bPartsOn)
        return;
    m_bPartsOn = 1;
    m_bPartsFading = 0;
    m_fPartFadeClock = 0.0f;
    ResampleParts();
}

void CSlgObject::HideParts()
{
    if (!m_bPartsOn)
        return;
    m_bPartsOn = 0;
    m_fPartFadeClock = 0.0f;
    ResampleParts();
    // Fading is cleared last, so a fade in progress ends with the parts hidden.
    m_bPartsFading = 0;
}

int CSlgObject::FadeOutParts()
{
    const int was = m_bPartsFading;
    // Only the first call starts the clock, so repeated calls per frame let the fade run out.
    if (!was)
        m_fPartFadeClock = 0.0f;
    m_bPartsFading = 1;
    return was;
}

void CSlgObject::SetKnockBack(const Vector3& direction, float strength)
{
    const float length = direction.Length();
    // A zero-length direction keeps the previous one; a negative strength becomes 0.
    if (length > SLG_EPSILON)
        m_knockDirection = direction * (1.0f / length);
    m_fKnockStrength = strength > 0.0f ? strength : 0.0f;
}

void CSlgObject::GetMarkerCorners(Vector3 corners[3]) const
{
    const Matrix m = SlgPlacedMatrix(m_orientation, m_position);
    const float halfWidth = m_fMarkerWidth * 0.5f;
    // Tip at two thirds forward and the back corners at one third behind put the triangle's
    // centroid on the position; length 3 and width 2 give (0,0,2) and (±1,0,-1) before placement.
    corners[0] = Transform(Vector3(0.0f, 0.0f, m_fMarkerLength * 2.0f / 3.0f), m);
    corners[1] = Transform(Vector3(halfWidth, 0.0f, -m_fMarkerLength / 3.0f), m);
    corners[2] = Transform(Vector3(-halfWidth, 0.0f, -m_fMarkerLength / 3.0f), m);
}

void CSlgObject::Draw()
{
    // Objects not yet started and objects without a world draw no marker.
    if (m_fLifeClock < 0.0f || !m_pWorld)
        return;
    SlgVertexArray& lines = m_pWorld->m_vb[SLGVB_WORLD_LINES];
    // Without a mapped line buffer nothing is appended.
    if (!lines.pVertices)
        return;
    Vector3 c[3];
    GetMarkerCorners(c);
    SlgWorldVertex* v = static_cast<SlgWorldVertex*>(lines.pVertices);
    const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& e : ends)
    {
        // Checked before each edge's two vertices; a count out of range stops the marker part-way.
        if (lines.nCount < 0 || lines.nCount > SLG_MARKER_BUFFER_LIMIT)
            return;
        for (int k : e)
            v[lines.nCount++] = SlgWorldVertex{c[k].x, c[k].y, c[k].z, m_dwMarkerColor};
    }
}
