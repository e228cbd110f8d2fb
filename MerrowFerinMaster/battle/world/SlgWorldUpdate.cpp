#include "battle/world/SlgWorld.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

bool IsPanelOpen(const CSlgWorld& world, const SlgHandle& panel)
{
    const ISlgInfoPanel* face = world.LookupFace<ISlgInfoPanel>(panel);
    return face && face->IsOpen();
}

// The entry that fills at least two of the three, or null when all differ.
const SlgHandle* RingMajority(const SlgHandle ring[3])
{
    if (ring[0] == ring[1] || ring[0] == ring[2])
        return &ring[0];
    if (ring[1] == ring[2])
        return &ring[1];
    return nullptr;
}

// Each object that answers 0 goes once the walk has stepped past it. ahead: the objects in the order the
// update walk met them, fetched from memory a few steps before this walk most likely reaches them.
void RemoveDeadObjects(CSlgWorld& world, const std::vector<CSlgEntity*>& ahead)
{
    constexpr size_t kAhead = 32;
    size_t step = 0;
    CSlgEntity* o = world.m_pHead->GetNext();
    while (o && o != world.m_pTail && o != SLG_LIST_END)
    {
        // A hint only: an object gone since is never read.
        if (step + kAhead < ahead.size())
            __builtin_prefetch(ahead[step + kAhead]);
        step++;
        CSlgEntity* next = o->GetNext();
        // An object that moves itself further down the list here is met again there.
        o->AfterWalk();
        if (o->IsAlive())
        {
            o = next;
            continue;
        }
        const SlgHandle nextHandle = next ? next->GetHandle() : SLG_NULL_HANDLE;
        delete o;
        // A destructor may take its companions with it; when the next one went too, start over.
        if (next != world.m_pTail && world.Lookup(nextHandle) != next)
            next = world.m_pHead->GetNext();
        o = next;
    }
}

} // namespace

void CSlgWorld::Update(float elapsed)
{
    m_nFrame++;
    float step = m_clock.Tick(elapsed);
    const float smooth = m_clock.SmoothElapsed();

    if (!m_bLoaded)
        return;

    step = m_clock.SplitStep(step);

    m_bCornerMarksPlaced = 0;
    m_fNearestCandidate = 999999.0f;

    // A unit counts as under the cursor once it was the candidate in two of the last three frames, so a
    // single frame's flicker between overlapping units changes nothing.
    m_hCandidateRing[m_nCandidateRing % 3] = m_hCandidate;
    m_nCandidateRing = (m_nCandidateRing + 1) % 3;
    m_hCandidate = SLG_NULL_HANDLE;
    if (const SlgHandle* settled = RingMajority(m_hCandidateRing))
        m_hud.hUnderCursor = *settled;

    m_clock.AllowPause(1);
    const bool panelPause = IsPanelOpen(*this, m_hud.hMapInfo) || IsPanelOpen(*this, m_hud.hMachineInfo);
    if (panelPause)
    {
        step = 0.0f;
        m_clock.AllowPause(0);
    }
    m_clock.SetObjectStep(step);

    for (ISlgDigitCounter* counter : m_pCursorCounters)
        if (counter)
            counter->Show(0);

    m_clock.CountDown(step);
    m_clock.ShowTime(m_services.GMan());

    UpdatePickRay();

    // Stage lights follow two frames of the stage model; the stage and sky models run on the smoothed time
    // even while the battle is paused.
    m_bLightsPlaced = 1;
    if (m_services.ObjMgr())
    {
        if (!m_hStageModel.IsNull())
        {
            for (int i = 0; i < 2; i++)
            {
                if (!m_bLightOn[i])
                    continue;
                const DWORD frame = m_services.ObjMgr()->GetFrameIndex(m_hStageModel, m_szLightFrame[i]);
                XMath::Matrix m;
                if (frame == 0xFFFFFFFF ||
                    m_services.ObjMgr()->GetFrameWorldMatrix(m_hStageModel, frame, m) == 0xFFFFFFFF)
                    continue;
                m_lights[i].Position = D3DVECTOR{m._41, m._42, m._43};
                m_lights[i].Direction = D3DVECTOR{m._31, m._32, m._33};
            }
            m_services.ObjMgr()->UpdateMotion(m_hStageModel, smooth);
            m_services.ObjMgr()->UpdateEffect(m_hStageModel, smooth);
            m_services.ObjMgr()->Update(m_hStageModel);
        }
        for (int i = 0; i < 2; i++)
        {
            if (!m_bSkyShown[i])
                continue;
            m_services.ObjMgr()->UpdateMotion(m_hSky[i], smooth);
            m_services.ObjMgr()->UpdateEffect(m_hSky[i], smooth);
            m_services.ObjMgr()->Update(m_hSky[i]);
        }
        auto updateLit = [this, smooth](const Handle<tagModel>* models, int count) {
            for (int i = 0; models && i < count; i++)
            {
                m_services.ObjMgr()->SetLight(models[i], 0, m_lights[0], TRUE);
                m_services.ObjMgr()->SetLight(models[i], 1, m_lights[1], TRUE);
                m_services.ObjMgr()->UpdateMotion(models[i], smooth);
                m_services.ObjMgr()->UpdateEffect(models[i], smooth);
                m_services.ObjMgr()->Update(models[i]);
            }
        };
        updateLit(m_pBackgroundModels, m_nBackgroundModels);
        updateLit(m_pGroupModels, m_nGroupModels);
    }

    m_input.WatchCapture(step);

    m_input.m_hHudUnderMouse = m_services.GMan() ? m_services.GMan()->PtCanClick(m_input.m_ptMouse) : nullptr;

    // A left click that nothing took during the last update deselects. The camera leaves the unit it
    // followed looking the way it looked, so the view does not jump when the unit's frame is dropped.
    if (m_input.LeftClick())
    {
        if (m_pCamera && IsValid(m_hud.hCameraUnit))
        {
            XMath::Vector3 dir = m_pCamera->GetTarget() - m_pCamera->GetEye();
            const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            if (len > 0.0001f)
            {
                dir = dir * (1.0f / len);
                m_pCamera->m_fYaw = std::atan2(dir.x, dir.z);
                const float down = dir.y < -1.0f ? 1.0f : (dir.y > 1.0f ? -1.0f : -dir.y);
                const float pitch = std::asin(down);
                if (std::fabs(pitch) < 0.4f * kPi)
                    m_pCamera->m_fPitch = pitch;
            }
        }
        SelectObject(SLG_NULL_HANDLE, 0);
        m_hud.hCameraUnit = SLG_NULL_HANDLE;
        m_input.TakeLeftClick();
    }

    m_input.PromoteLatches(m_clock.IsTimeFrozen(), !m_clock.IsPlayerPaused() || m_nBigBoss == 1);

    if (m_pHead && m_pTail)
    {
        if (panelPause)
        {
            // Only the panels and the HUD around them run; the units just keep their status hidden.
            for (const SlgHandle* h : {&m_hud.hMapInfo, &m_hud.hMachineInfo})
                if (CSlgEntity* panel = Lookup(*h))
                {
                    panel->Update(m_clock.PanelElapsed());
                    panel->PlaceModel(0.0f);
                }
            for (const SlgHandle* h : {&m_hud.hUnitList, &m_hud.hRingMenu})
                if (CSlgEntity* panel = Lookup(*h))
                    panel->Update(m_clock.PanelElapsed());
            for (CSlgEntity* o : UnitsWide())
            {
                const ISlgBody* body = SlgFace<ISlgBody>(o);
                ISlgUnit* unit = SlgFace<ISlgUnit>(o);
                if (body && unit && body->GetLifeClock() > 0.0f)
                    unit->HideStatus();
            }
        }
        else
        {
            // Objects created during the walk land behind the current one and are updated this frame.
            ISlgUnitIndex* index = m_pUnitIndex.get();
            if (index)
                index->BeginWalk();
            m_walkOrder.clear();
            for (CSlgEntity* o : Objects())
            {
                m_walkOrder.push_back(o);
                const bool unit = o->GetType() <= SLGTYPE_UNIT_WIDE_LAST;
                // What comes after the units (a beam's pull among them) may move a unit outside its own
                // update.
                if (index && !unit)
                {
                    index->EndWalk();
                    index = nullptr;
                }
                // Thousands of shots lie scattered through memory: the next object's first 640 bytes, where
                // most of what a shot's update reads lies, are asked for while this one updates, so the walk
                // does not stall on each one's fields. Fetching its whole object fetched more than it won.
                if (const CSlgEntity* next = o->GetNext(); next && next != SLG_LIST_END)
                    for (int line = 0; line < 10; line++)
                        __builtin_prefetch(reinterpret_cast<const char*>(next) + line * 64);
                o->Update(step);
                if (index)
                    index->Updated(*o);
            }
            if (index)
                index->EndWalk();
            RankUnitsByDistance();
            RemoveDeadObjects(*this, m_walkOrder);
        }
    }

    if (IsValid(FirstEntityOfGroup(SLGGROUP_UNIT1000)))
    {
        if (m_pCamera)
            m_input.m_matView = m_pCamera->Update(smooth);
        if (m_services.Scene())
            m_services.Scene()->SetView(m_input.m_matView);
        if (m_services.BgScene())
        {
            XMath::Matrix rotation = m_input.m_matView;
            rotation._41 = rotation._42 = rotation._43 = 0.0f;
            m_services.BgScene()->SetView(rotation);
        }
        if (m_services.Effect())
            m_services.Effect()->Update(step);
        if (m_bFlare && m_services.Flare())
            m_services.Flare()->Update(smooth);
        if (m_services.Debris())
            m_services.Debris()->Update(smooth);
        if (m_services.Scene())
            m_services.Scene()->Update();
        if (m_services.BgScene())
            m_services.BgScene()->Update();
        UpdateEnding(step);
        if (!m_bLoaded)
            return;
    }

    if (!m_bCornerMarksPlaced && m_services.GMan() && m_hCornerMarks[0] &&
        m_services.GMan()->IsShow(m_hCornerMarks[0]) &&
        !m_services.GMan()->GetState(m_hCornerMarks[0], GOBJ_STATE_EFFECT))
        for (HGOBJ mark : m_hCornerMarks)
            if (mark)
                m_services.GMan()->SetEffect(mark, GOBJ_EFFECT_FADEOUT, 100, 0, 0);

    m_bLightsPlaced = 0;
    if (m_services.Sound())
        m_services.Sound()->Update(smooth);
    AgeTimedBoxes(step);
    m_clock.SkipRender(0);
}

void CSlgWorld::UpdatePickRay()
{
    XMath::Matrix projection;
    XMath::Matrix view;
    GetProjectionTransform(projection);
    GetViewTransform(view);
    float width = 0.0f;
    float height = 0.0f;
    GetBackBufferSize(width, height);
    m_input.UpdatePickRay(view, projection, width, height);
}
