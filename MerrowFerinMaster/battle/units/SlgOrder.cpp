// The order base: the distance store, the camera focus, the input protocol's shared steps and the order
// lines; and the wait order with its seek.
#include "battle/units/SlgOrder.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using XMath::Vector3;

namespace {

// Fade time for the map grid, used both when order input starts (fade in) and when it ends (fade
// out).
constexpr float kGridFadeSeconds = 0.3f;
constexpr int kQueryUnderCursor = 5;
constexpr float kSeekInterval = 2.0f;
constexpr float kIdleLineInterval = 10.0f;
constexpr float kSeekOutOfReach = 999998.0f;
constexpr int kSoundCancel = 1;
constexpr int kSoundCommit = 2;

// Every unit of groups 4 to 7 in list order.
template <class F>
void ForEachUnit(CSlgWorld* world, F&& f)
{
    // A world without a unit list, or whose m_pTail is null, visits nothing. A callback that
    // answers true stops the walk, so the first match in list order wins.
    if (!world || !world->m_pTail)
        return;
    for (CSlgEntity* o : world->Units())
        if (CSlgUnit* unit = dynamic_cast<CSlgUnit*>(o))
            if (f(unit))
                return;
}

// Clamps each channel to 0..255 so that a negative or oversized parameter cannot spill into the
// neighbouring byte when LineColour shifts the channels into place.
uint32_t Component(int32_t value)
{
    return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

} // namespace

CSlgOrder::CSlgOrder(CSlgUnit* unit, CSlgWorld* world) : m_pWorld(world), m_pUnit(unit)
{
    if (!unit)
        return;
    // Every unit gets its distance to the ordered unit, the ordered unit included, whose distance
    // is 0.
    ForEachUnit(world, [unit](CSlgUnit* other) {
        other->Orders().fOrderDistance = (other->m_position - unit->m_position).Length();
        return false;
    });
}

// --- Camera focus ---

void CSlgOrder::FocusCamera()
{
    // The focus is tried only on the first input frame. The flag is cleared even when the world or
    // unit check then returns early, so a failed focus is not retried.
    if (!m_bFirstInputFrame)
        return;
    m_bFirstInputFrame = 0;
    CSlgWorld* world = m_pWorld;
    if (!world || world->m_nBigBoss != 1 || !m_pUnit)
        return;
    // The map view is remembered before it is forced on, so RestoreCamera can return to it.
    m_bSavedMapView = world->m_bMapView;
    if (!world->m_bMapView)
        world->ToggleMapView(0);
    // This is set before the camera check, so the map view is restored even when there is no
    // camera to move.
    m_bCameraSaved = 1;
    CSlgCamera* camera = world->m_pCamera;
    if (!camera)
        return;
    camera->LatchView();
    const float d = camera->m_fMaxDistance;
    const Vector3& at = m_pUnit->m_position;
    // The eye goes above the unit and a little toward negative z, both offsets scaled by the
    // camera's maximum distance.
    camera->PushEye(at + Vector3(0.0f, 1.7888544f * d, -0.4472136f * d));
    camera->PushTarget(at);
    // Taking the max of the bounds keeps the upper bound at or above the lower one, which
    // std::clamp requires, even if the camera's limits are inverted.
    camera->m_fDistance = std::clamp(119999.0f, camera->m_fMinDistance,
                                     std::max(camera->m_fMinDistance, camera->m_fMaxDistance));
    const float pitch = 0.35f * slgunit::kPi;
    if (std::fabs(pitch) < 0.4f * slgunit::kPi)
        camera->m_fPitch = pitch;
    camera->m_fYaw = 0.0f;
}

void CSlgOrder::RestoreCamera()
{
    // Without a focus there is no remembered map view to go back to: the player's own view stays.
    if (!m_bCameraSaved || !m_pWorld)
        return;
    m_bCameraSaved = 0;
    if (m_pWorld->m_pMapCamera)
        m_pWorld->m_pMapCamera->ResetView();
    // The view is toggled only when the current state differs from the one saved at focus, so a
    // view that already matches is left alone.
    if ((m_pWorld->m_bMapView != 0) != (m_bSavedMapView != 0))
        m_pWorld->ToggleMapView(0);
}

// --- Input protocol ---

void CSlgOrder::BeginInputFrame(int notice, int pickMode)
{
    if (!m_pWorld || !m_pUnit)
        return;
    // The notice and pick mode are set once per order. The camera focus guards itself, and the
    // grid is faded in again on any frame where it is not shown.
    if (!m_bInputStarted)
    {
        m_pWorld->ShowNotice(notice, 0);
        m_pWorld->SetPickMode(pickMode, m_pUnit->GetHandle());
        m_bInputStarted = 1;
    }
    FocusCamera();
    if (ISlgMapGrid* grid = m_pWorld->LookupFace<ISlgMapGrid>(m_pWorld->m_hud.hMapGrid))
        if (!grid->IsShown())
            grid->FadeTo(1, kGridFadeSeconds);
}

int CSlgOrder::TakeCursorPoint(Vector3& out)
{
    // On failure the caller sees a zero vector, never a stale point.
    out = Vector3();
    return m_pWorld ? m_pWorld->TakeGroundClick(out) : 0;
}

int CSlgOrder::GetGroundCursorPoint(Vector3& out, int checkBlocked) const
{
    out = Vector3();
    if (!m_pWorld)
        return 0;
    const CSlgWorld& w = *m_pWorld;
    // Intersects the cursor ray with the ground plane through the origin, whose normal is +y.
    if (!IntersectLinePlane(Vector3(), Vector3(0.0f, 1.0f, 0.0f), w.Input().m_pickOrigin, w.Input().m_pickDir,
                            out))
        return 0;
    // A non-finite intersection is zeroed and rejected rather than handed on.
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
    {
        out = Vector3();
        return 0;
    }
    // The third row of the inverse view matrix serves as the camera's forward axis. The negated
    // comparison also rejects NaN. A point 5 units behind the eye gives a negative dot product and
    // fails.
    const Vector3 forward = slgunit::Row(w.Input().m_matViewInverse, 2);
    if (!(Dot(out - w.Input().m_pickOrigin, forward) > w.m_frustum.fNear))
        return 0;
    if (checkBlocked && w.IsPickPointBlocked())
        return 0;
    return 1;
}

void CSlgOrder::ShowCursorDistance(int modeWithout, int modeWith, const Vector3* point)
{
    if (!m_pWorld)
        return;
    // Only the first counter carries a value, the distance; the other four always show "no value".
    float values[5] = {SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE,
                       SLG_CURSOR_NO_VALUE};
    // With a point but no unit, the mode is still modeWith, but no distance is filled in.
    if (point && m_pUnit)
        values[0] = (*point - m_pUnit->m_position).Length();
    m_pWorld->SetCursorMode(point ? modeWith : modeWithout, values);
}

int CSlgOrder::IsRingMenuOpen() const
{
    const ISlgRingMenu* menu =
        m_pWorld ? m_pWorld->LookupFace<ISlgRingMenu>(m_pWorld->m_hud.hRingMenu) : nullptr;
    return menu && menu->IsPopupOpen() ? 1 : 0;
}

int CSlgOrder::IsCancelRequested() const
{
    // A left click in the same frame takes precedence, so a frame with both buttons counts as a
    // pick, not a cancel. The Enter stage 1 also suppresses cancel.
    return m_pUnit && m_pWorld && !m_pUnit->Command().bClickLeft && m_pWorld->Input().m_nEnterStage != 1 &&
                   m_pUnit->Command().bClickRight
               ? 1
               : 0;
}

int CSlgOrder::IsPickRequested() const
{
    // The same Enter stage 1 that blocks a cancel counts here as a pick.
    return m_pUnit && m_pWorld && (m_pUnit->Command().bClickLeft || m_pWorld->Input().m_nEnterStage == 1) ? 1
                                                                                                          : 0;
}

int CSlgOrder::EndInput(int sound)
{
    if (!m_pWorld || !m_pUnit)
        return 0;
    CSlgWorld* world = m_pWorld;
    // The state routine is cleared and the unit's input capture released before the HUD is
    // touched, whichever branch follows.
    m_pUnit->SetStateRoutine(0);
    world->Input().Release(m_pUnit->GetHandle());
    int menuPresent = 0;
    if (world->LookupFace<ISlgRingMenu>(world->m_hud.hRingMenu))
    {
        menuPresent = 1;
        m_pUnit->IdleRoutine();
        if (ISlgMapGrid* grid = world->LookupFace<ISlgMapGrid>(world->m_hud.hMapGrid))
            grid->FadeTo(0, kGridFadeSeconds);
        slgunit::PlaySound(world, sound, slgunit::kSoundPlain, slgunit::kZero, slgunit::kZero);
    }
    else
    {
        LogFailure("CSlgOrder", "order input of unit %u ended without a ring menu",
                   m_pUnit->Identity().nUnitId);
        // Without a ring menu the battle is flagged as ending, and no sound is played.
        world->m_bEndingStarted = 1;
    }
    // Camera, notice and pick mode are reset on both branches.
    RestoreCamera();
    world->HideNotice();
    world->SetPickMode(0, SLG_NULL_HANDLE);
    return menuPresent;
}

int CSlgOrder::CancelInput()
{
    // EndInput's answer is discarded: a cancel always reports 0.
    EndInput(kSoundCancel);
    if (m_pUnit)
        m_pUnit->Command().bClickRight = 0;
    return 0;
}

int CSlgOrder::CommitInput()
{
    const int committed = EndInput(kSoundCommit);
    if (m_pUnit)
        m_pUnit->Command().bClickLeft = 0;
    return committed;
}

bool CSlgOrder::PickOpposingTargetable(const CSlgUnit& self, const CSlgUnit& candidate)
{
    return SlgOpposing(self.Identity().nSide, candidate.Identity().nSide) &&
           (candidate.Behaviour().dwBehaviour & SLGBEH_TARGETABLE);
}

bool CSlgOrder::PickSameSide(const CSlgUnit& self, const CSlgUnit& candidate)
{
    return SlgFriendly(self.Identity().nSide, candidate.Identity().nSide);
}

bool CSlgOrder::PickSameSideAndGroup(const CSlgUnit& self, const CSlgUnit& candidate)
{
    return SlgFriendly(self.Identity().nSide, candidate.Identity().nSide) &&
           SlgSameGroup(self.Identity().nSide, candidate.Identity().nSide);
}

// The walk runs in list order, so the first candidate that passes and answers the query is picked.
CSlgUnit* CSlgOrder::PickUnit(PickFilter filter, int maySelf) const
{
    if (!m_pWorld || !m_pUnit)
        return nullptr;
    // The query carries the click point, the eye and the cursor ray's direction.
    int message[9] = {kQueryUnderCursor, static_cast<int>(m_pUnit->Command().ptClick.x),
                      static_cast<int>(m_pUnit->Command().ptClick.y)};
    // Falls back to the pick origin as the ray start when there is no camera.
    const Vector3 eye = m_pWorld->m_pCamera ? m_pWorld->m_pCamera->GetEye() : m_pWorld->Input().m_pickOrigin;
    const float rays[6] = {eye.x,
                           eye.y,
                           eye.z,
                           m_pWorld->Input().m_pickDir.x,
                           m_pWorld->Input().m_pickDir.y,
                           m_pWorld->Input().m_pickDir.z};
    // The six floats are copied as raw bytes into message[3..8]. They fill those six ints exactly
    // only while int and float have the same size.
    std::memcpy(&message[3], rays, sizeof rays);

    CSlgUnit* picked = nullptr;
    const CSlgUnit* self = m_pUnit;
    CSlgWorld* world = m_pWorld;
    ForEachUnit(m_pWorld, [&](CSlgUnit* candidate) {
        // Units whose life clock is negative are skipped, and so is the ordering unit unless
        // maySelf is set.
        if (candidate->m_fLifeClock < 0.0f || (candidate == self && !maySelf))
            return false;
        if (filter && !filter(*self, *candidate))
            return false;
        // A candidate is picked when it answers the query, or when Enter was pressed (stage 1) and
        // it is the current selection.
        if (candidate->OnQuery(message) ||
            (world->Input().m_nEnterStage == 1 && candidate->GetHandle() == world->m_hSelection))
        {
            picked = candidate;
            return true;
        }
        return false;
    });
    return picked;
}

int CSlgOrder::AwaitTarget(int notice, int pickMode, const std::function<void()>& showCursor,
                           PickFilter filter, int maySelf, CSlgUnit** picked)
{
    *picked = nullptr;
    BeginInputFrame(notice, pickMode);
    showCursor();
    // While the ring menu is open, clicks are left untouched and wait for the menu to close.
    if (IsRingMenuOpen())
        return 2;
    if (IsCancelRequested())
        return CancelInput();
    if (!IsPickRequested())
        return 2;
    *picked = PickUnit(filter, maySelf);
    if (!*picked)
    {
        // A click that hits nothing is used up: the player clicks again.
        m_pUnit->Command().bClickLeft = 0;
        return 2;
    }
    return 1;
}

int CSlgOrder::RunTargetInput(int notice, int pickMode, int modeWithout, int modeWith, PickFilter filter,
                              int maySelf, CSlgUnit** picked)
{
    if (picked)
        *picked = nullptr;
    if (!m_pWorld || !m_pUnit)
        return 0;
    CSlgUnit* unit = nullptr;
    // The cursor callback stores this frame's ground point first, so GetInputGroundPoint and the
    // distance read-out both reflect the current frame.
    const int state = AwaitTarget(
        notice, pickMode,
        [&] {
            m_bGroundPoint = TakeCursorPoint(m_groundPoint);
            ShowCursorDistance(modeWithout, modeWith, GetInputGroundPoint());
        },
        filter, maySelf, &unit);
    // A 2 (still entering) or 0 (cancelled, input already ended) is passed up as it is.
    if (state != 1)
        return state;
    if (picked)
        *picked = unit;
    // *picked is set even when CommitInput answers 0 because there was no ring menu.
    return CommitInput();
}

void CSlgOrder::PlanRoute(const Vector3& point) const
{
    if (m_pWorld && m_pUnit)
        m_pWorld->FindPath(m_pUnit->m_position, point, m_pUnit->GetHandle());
}

// --- Order lines ---

int CSlgOrder::GetLineAlpha() const
{
    // The lines fade in and out with the map grid.
    const float fade = m_pWorld ? m_pWorld->m_fMapGridFade : 0.0f;
    // The negated test also turns a NaN fade into 0.
    if (!(fade > 0.0f))
        return 0;
    // Fade 0.5 gives alpha 64; any fade of 1 or more caps at 128.
    return static_cast<int>(std::min(fade, 1.0f) * 128.0f);
}

uint32_t CSlgOrder::LineColour(int colourEntry, int alpha, int dimmed) const
{
    uint32_t rgb[3] = {};
    // Without parameters, or with an entry outside 0..6, the colour stays black and only the alpha
    // is kept.
    if (m_pWorld && m_pWorld->Services().Params() && colourEntry >= 0 && colourEntry < 7)
        for (int i = 0; i < 3; i++)
        {
            rgb[i] = Component(m_pWorld->Services().Params()->m_nModeColors[colourEntry][i]);
            // Dimmed channels keep an eighth of their value: 200 becomes 25.
            if (dimmed)
                rgb[i] /= 8;
        }
    // Packed as alpha, red, green, blue from the high byte down.
    return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

void CSlgOrder::DrawOrderLine(const Vector3& from, const Vector3& to, uint32_t tail, uint32_t head) const
{
    if (m_pWorld)
        m_pWorld->DrawOrderArrow(from, to, tail, head, 4.0f);
}

void CSlgOrder::DrawOrderLine(const Vector3& from, const Vector3& to, int colourEntry, int alpha) const
{
    if (alpha <= 0)
        return;
    // The tail is drawn dimmed and the head at full strength, so the line brightens toward its
    // end.
    DrawOrderLine(from, to, LineColour(colourEntry, alpha, 1), LineColour(colourEntry, alpha, 0));
}

int CSlgOrder::GetEditingLineEnd(Vector3& out) const
{
    if (!m_pWorld)
        return 0;
    // The unit under the cursor is used only once the corner marks are placed. Otherwise the
    // ground point is taken without the block check.
    if (m_pWorld->m_bCornerMarksPlaced)
        if (const CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, m_pWorld->m_hud.hUnderCursor))
        {
            out = unit->m_position;
            return 1;
        }
    return GetGroundCursorPoint(out, 0);
}

void CSlgOrder::DrawEditingLine(int colourEntry)
{
    const int alpha = GetLineAlpha();
    if (!alpha || !m_pUnit)
        return;
    Vector3 end;
    // The result is kept so other code can tell whether the cursor had a valid end this frame.
    m_bCursorValid = GetEditingLineEnd(end);
    if (m_bCursorValid)
        DrawOrderLine(m_pUnit->m_position, end, colourEntry, alpha);
}

// --- Wait ---

CSlgOrderWait::CSlgOrderWait(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_WAIT;
}

int CSlgOrderWait::Update(float elapsed)
{
    if (!m_pUnit)
        return 0;
    // A single clock drives both the 2-second seek and the 10-second idle line.
    m_fDecisionClock += elapsed;
    // A seek that engaged has replaced, and so destroyed, this order: nothing of it may be touched.
    if ((m_pUnit->Behaviour().dwBehaviour & SLGBEH_SEEK) && Seek(elapsed))
        return 0;
    m_pUnit->Stop();
    m_pUnit->Brake(elapsed);
    // The remainder drops when the clock crosses a multiple of 10. For example, going from 9.95 to
    // 10.05 gives 0.05 against 9.95, so the line is spoken once.
    if (std::fmod(m_fDecisionClock, kIdleLineInterval) <
        std::fmod(m_fDecisionClock - elapsed, kIdleLineInterval))
        m_pUnit->Say(SLGMSG_IDLE);
    return 0;
}

int CSlgOrderWait::Seek(float /*elapsed*/)
{
    CSlgUnit* const unit = m_pUnit;
    CSlgWorld* const world = m_pWorld;
    // A seek needs the special to be stopped, more than 2 s on the clock and the unit idle.
    if (!unit || !world || unit->IsSpecialRunning() || !(m_fDecisionClock > kSeekInterval) || !unit->IsIdle())
        return 0;
    // Two seconds are used up before the search, so a search that finds no enemy is not repeated
    // until 2 s later.
    m_fDecisionClock -= kSeekInterval;

    // The nearest enemy not yet sighted is preferred to the nearest sighted one.
    CSlgUnit* nearest[2] = {};
    float distance[2] = {SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE};
    // Slot 0 collects enemies not yet sighted and slot 1 sighted ones, each keeping the nearest.
    ForEachUnit(world, [&](CSlgUnit* candidate) {
        if (candidate == unit || candidate->m_fLifeClock < 0.0f || candidate->IsDead() ||
            !SlgOpposing(unit->Identity().nSide, candidate->Identity().nSide))
            return false;
        const int kind = (candidate->Behaviour().dwAlert & SLGALERT_SIGHTED) ? 1 : 0;
        const float d = (candidate->m_position - unit->m_position).Length();
        if (d < distance[kind])
        {
            distance[kind] = d;
            nearest[kind] = candidate;
        }
        return false;
    });
    CSlgUnit* target = nullptr;
    // Distances at or beyond the out-of-reach value are ignored. It lies below the "no value"
    // start, so a slot that was never filled can never pass.
    if (nearest[0] && distance[0] < kSeekOutOfReach)
        target = nearest[0];
    else if (nearest[1] && distance[1] < kSeekOutOfReach)
        target = nearest[1];
    if (!target)
        return 0;

    // The attack is built and given its target, which plans its route, before anything is changed
    // on the unit.
    CSlgOrderAttack* attack = new CSlgOrderAttack(unit, world);
    attack->SetTarget(target->GetHandle());
    unit->SetStateRoutine(0);
    unit->ClearCommandInput();
    if (SlgIsPlayerCode(unit->Identity().nUnitCode))
        unit->ShowOrderIcons(1, 0);
    unit->Say(SLGMSG_SIGHTED);
    unit->Behaviour().bSeekingNow = 1;
    // Deletes this order: the last step.
    unit->SetCurrentOrder(attack);
    return 1;
}
