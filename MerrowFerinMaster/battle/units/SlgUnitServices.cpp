// The unit's own decision to engage a sighted enemy and the services other parts of the battle ask of it:
// speech, suspension for cut-ins, score, order targets, repair, weapon values, fire control, spins, pulls
// and the follow effect.
#include "battle/units/SlgUnit.h"

#include "battle/units/SlgFramePart.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CLog.h"

#include "platform/d3dx8math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using XMath::Matrix;
using XMath::Vector3;

// NaN fails v == v and reads as 0. Values beyond either end of int32 saturate, so 3e9 gives
// 2147483647; all other values truncate toward zero.
int32_t SaturateInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// 3 above half, 2 above 30 %, 1 above 10 %, else 0. Without a maximum the gauge does not exist for the unit
// (enemies have no energy): it never runs low.
int GaugeLevel(uint32_t value, uint32_t maximum)
{
    if (maximum == 0)
        return 3;
    // The product is taken in 64 bits so that value × 100 cannot wrap. The percentage truncates,
    // so 301 of 1000 is 30 and gives level 1, and exactly 50 % gives level 2.
    const uint64_t p = static_cast<uint64_t>(value) * 100u / maximum;
    return p > 50 ? 3 : p > 30 ? 2 : p > 10 ? 1 : 0;
}

// A message text of the set is a fixed field: never trust it to end in a NUL.
void CopyText(char (&out)[SLG_MESSAGE_TEXT + 1], const char* text)
{
    // Copies the whole field whatever it holds, then writes the terminator just past it.
    std::memcpy(out, text, SLG_MESSAGE_TEXT);
    out[SLG_MESSAGE_TEXT] = '\0';
}

} // namespace

void CSlgUnit::AutoEngage()
{
    // There is no engagement while a special attack runs or is armed, nor when the last order is
    // one of those listed.
    if (m_weapons.bSpecialRunning || IsSpecialRunning() || m_weapons.bSpecialArmed)
        return;
    if (m_orders.nLastOrder == 3 || m_orders.nLastOrder == 5 || m_orders.nLastOrder == 6 ||
        m_orders.nLastOrder == 7)
        return;
    if (m_pState != &CSlgUnit::IdleRoutine || !(m_behaviour.dwBehaviour & SLGBEH_ENGAGE) ||
        !(m_behaviour.dwAlert & SLGALERT_SIGHTED))
        return;
    // The sighting is used up here, before the lookup, so even a failed search waits for a new
    // sighting.
    m_behaviour.dwAlert &= ~static_cast<uint32_t>(SLGALERT_SIGHTED);

    const SlgHandle target = GetNearestSightedTarget(m_position);
    const CSlgUnit* unit = m_pWorld ? dynamic_cast<const CSlgUnit*>(m_pWorld->Lookup(target)) : nullptr;
    if (!unit)
    {
        // When there is no target unit, any interrupt order is dropped and the unit no longer
        // counts as engaging.
        DeleteInterruptOrder();
        m_behaviour.bEngagingNow = 0;
        return;
    }
    // A fighter ignores targets outside the fighter classes; only the low byte of the target's
    // class is tested.
    if (SlgIsFighterClass(m_identity.nClass) && !SlgIsFighterClass(unit->Identity().nClass & 0xFF))
        return;
    // When either order already works on this target, nothing is rebuilt, so an attack in progress
    // is not restarted.
    if ((m_orders.pOrder && m_orders.pOrder->IsTarget(target)) ||
        (m_orders.pInterruptOrder && m_orders.pInterruptOrder->IsTarget(target)))
        return;
    DeleteInterruptOrder();

    CSlgOrderAttack* attack = new CSlgOrderAttack(this, m_pWorld);
    attack->SetTarget(target);
    // The attack is owned by the interrupt slot until DeleteInterruptOrder or SetCurrentOrder
    // frees it. ClearCommandInput also resets every mount's volley clock.
    m_orders.pInterruptOrder = attack;
    m_pState = &CSlgUnit::IdleRoutine;
    ClearCommandInput();
    if (SlgIsPlayerCode(m_identity.nUnitCode))
        ShowOrderIcons(1, 0);
    Say(SLGMSG_AUTO_ENGAGE);
    m_behaviour.bEngagingNow = 1;
}

void CSlgUnit::Say(int row)
{
    if (m_life.bDying || !m_pWorld || !m_pWorld->m_pRandom || !m_voice.pRows)
        return;
    if (row < 0 || row >= SLG_MESSAGE_ROWS)
    {
        LogFailure("CSlgUnit::Say", "unit %u has no message row %d", m_identity.nUnitId, row);
        return;
    }
    CSlgRandomTable& random = *m_pWorld->m_pRandom;
    const SlgUnitMessageRow& r = m_voice.pRows[row];
    // One byte is drawn on every call that gets this far, whether or not anything is spoken, so
    // the random sequence moves on either way.
    random.NextByte();
    if (r.fProbability < 1.0f && !(random.Unit() < r.fProbability))
        return;

    ISlgMessageWindow* window = m_pWorld->LookupFace<ISlgMessageWindow>(m_pWorld->m_hud.hMessage);
    if (!window)
        return;

    const float pick = random.Unit();
    const int lines = std::clamp(r.nLines, 0, SLG_MESSAGE_LINES);
    float sum = 0.0f;
    int chosen = -1;
    for (int i = 0; i < lines; i++)
    {
        if (r.lines[i].nState >= 2)
            continue;
        sum += r.lines[i].fWeight;
        if ((sum >= 1.0f || sum > pick) && !(row == m_voice.nLastRow && i == m_voice.nLastLine))
        {
            chosen = i;
            break;
        }
    }
    if (chosen < 0)
        return;

    const SlgMessageLine& line = r.lines[chosen];
    char text1[SLG_MESSAGE_TEXT + 1];
    char text2[SLG_MESSAGE_TEXT + 1];
    CopyText(text1, line.szText1);
    CopyText(text2, line.szText2);
    const char* face = "";
    // Face paths are packed SLG_SPEC_PATH bytes apart. A bad index or missing paths leave the face
    // empty, and the failure is logged.
    if (line.nFace < SLG_MESSAGE_IMAGES && m_voice.pFacePaths)
        face = m_voice.pFacePaths + static_cast<size_t>(line.nFace) * SLG_SPEC_PATH;
    else
        LogFailure("CSlgUnit::Say", "unit %u row %d line %d names face %u of %d", m_identity.nUnitId, row,
                   chosen, line.nFace, SLG_MESSAGE_IMAGES);
    int voice = -1;
    int slot = m_voice.nVoiceSlot;
    // A valid voice uses its own slot unless that slot reads 255, which keeps the unit's slot.
    // Otherwise voice stays -1, and this is logged only when the unit has voices.
    if (line.nVoice < m_voice.nVoices && m_voice.pVoiceSlots)
    {
        voice = line.nVoice;
        if (m_voice.pVoiceSlots[voice] != 255)
            slot = m_voice.pVoiceSlots[voice];
    }
    else if (m_voice.nVoices > 0)
        LogFailure("CSlgUnit::Say", "unit %u row %d line %d names voice %u of %d", m_identity.nUnitId, row,
                   chosen, line.nVoice, m_voice.nVoices);
    // The line's value is OR-ed into the row's priority bits.
    window->ShowMessage(text1, text2, face, static_cast<uint32_t>(line.nValue) | r.dwPriority, r.dwColor,
                        m_voice.ppVoiceNames, voice, m_voice.nVoices, slot, m_hSelf, row, chosen);
}

void CSlgUnit::MarkMessageLine(int row, int line)
{
    // Line -1 is ignored without a log; any other bad line is logged.
    if (row < 0 || row >= SLG_MESSAGE_ROWS || line == -1 || !m_voice.pRows)
        return;
    if (line < 0 || line >= std::clamp(m_voice.pRows[row].nLines, 0, SLG_MESSAGE_LINES))
    {
        LogFailure("CSlgUnit::MarkMessageLine", "unit %u row %d has no line %d", m_identity.nUnitId, row,
                   line);
        return;
    }
    // Recorded so that Say skips this line next time in this row. A line with a non-zero state
    // moves to 2, which Say never picks again; lines at state 0 stay in play.
    m_voice.nLastRow = row;
    m_voice.nLastLine = line;
    SlgMessageLine& l = m_voice.pRows[row].lines[line];
    if (l.nState != 0)
        l.nState = 2;
}

SlgScore CSlgUnit::GetScore() const
{
    // Signed: a unit that took more than it dealt has no bonus, not a wrapped one.
    const double rate = m_pWorld ? static_cast<double>(m_pWorld->m_fScoreRate) : 0.0;
    const double balance =
        static_cast<double>(m_score.nDamageDealt) - static_cast<double>(m_score.nDamageTaken);
    SlgScore score{};
    score.nKills = SaturateInt32(static_cast<double>(m_score.nKills));
    // The bonus is the damage balance times the world rate, and never below 0; each kill adds 1000
    // points. For example, dealt 5000, taken 2000 and rate 0.5 give a bonus of 1500; 300 points
    // and 2 kills make 2300; the total is 3800.
    score.nBonus = std::max(0, SaturateInt32(balance * rate));
    const double points = static_cast<double>(m_score.nPoints) + static_cast<double>(m_score.nKills) * 1000.0;
    score.nPoints = SaturateInt32(points);
    score.nTotal = SaturateInt32(points + static_cast<double>(score.nBonus));
    return score;
}

void CSlgUnit::Stop()
{
    // Sets a negative acceleration of the unit's own magnitude, a floor of 0 and the cruise
    // ceiling; the speed itself is not changed here.
    m_fAcceleration = -m_motion.fAccelerationValue;
    m_fSpeedFloor = 0.0f;
    m_fSpeedCeiling = m_motion.fCruiseCeiling;
}

void CSlgUnit::Suspend(int reset)
{
    // Each call pairs with Resume, which restores the saved mask and behaviour. A second Suspend
    // before Resume would save the suspended values instead.
    m_dwSavedCommandMask = m_command.dwCommandMask;
    m_command.dwCommandMask = 0x200;
    m_dwSavedBehaviour = m_behaviour.dwBehaviour;
    // The seek and engage bits are cleared, so AutoEngage, which needs the engage bit, does
    // nothing while the unit is suspended.
    m_behaviour.dwBehaviour &= ~static_cast<uint32_t>(SLGBEH_SEEK | SLGBEH_ENGAGE);
    if (!reset)
        return;
    ResetToWait();
}

void CSlgUnit::ResetToWait()
{
    // Every old order is freed before the wait order is made, so the unit ends with a single
    // order, in the main slot.
    delete m_orders.pForcedOrder;
    m_orders.pForcedOrder = nullptr;
    DeleteInterruptOrder();
    if (SlgIsPlayerCode(m_identity.nUnitCode))
        ShowOrderIcons(1, 0);
    m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
    delete m_orders.pOrder;
    m_orders.pOrder = nullptr;
    m_orders.pOrder = new CSlgOrderWait(this, m_pWorld);
    Stop();
    m_pState = &CSlgUnit::IdleRoutine;
    m_fReplanClock = 0.0f;
}

void CSlgUnit::Resume()
{
    m_command.dwCommandMask = m_dwSavedCommandMask;
    m_behaviour.dwBehaviour = m_dwSavedBehaviour;
}

int CSlgUnit::GetOrderTarget(XMath::Vector3& out) const
{
    // The interrupt order, when set, takes precedence. Its position is copied even for wait and
    // none, but only other order types return 1.
    const CSlgOrder* order = m_orders.pInterruptOrder ? m_orders.pInterruptOrder : m_orders.pOrder;
    if (!order)
        return 0;
    out = *order->GetTargetPos();
    const int type = order->GetType();
    return type != SLGORDER_WAIT && type != SLGORDER_NONE ? 1 : 0;
}

SlgHandle CSlgUnit::GetAttackTarget() const
{
    // Checks the interrupt order first, then the main one; the first attack order found gives the
    // target.
    for (const CSlgOrder* order : {m_orders.pInterruptOrder, m_orders.pOrder})
        if (order && order->GetType() == SLGORDER_ATTACK)
            if (const CSlgOrderAttack* attack = dynamic_cast<const CSlgOrderAttack*>(order))
                return attack->GetTarget();
    return SLG_NULL_HANDLE;
}

void CSlgUnit::Repair(int amount, int kind)
{
    // Added in 64 bits and clamped to 0..maximum, so negative amounts or large sums cannot wrap.
    // The shown value snaps to the new value.
    const int64_t repaired = static_cast<int64_t>(m_gauges.nDurability) + amount;
    m_gauges.nDurability = static_cast<uint32_t>(std::clamp<int64_t>(repaired, 0, m_gauges.nMaxDurability));
    m_gauges.nShownDurability = m_gauges.nDurability;
    // A non-zero kind takes effect slot 0, and zero takes slot 1. The effect follows the unit only
    // if its matrix was accepted.
    const int32_t number = m_effects.nRepairEffects[kind ? 0 : 1];
    CEffect* effects = m_pWorld ? m_pWorld->Services().Effect() : nullptr;
    if (!effects || number < 0)
        return;
    m_effects.hRepairEffect = effects->Create(static_cast<DWORD>(number));
    m_effects.bRepairEffectFollows =
        effects->SetWorldMatrix(m_effects.hRepairEffect, GetWorldMatrix()) == 0 ? 1 : 0;
}

void CSlgUnit::AimWeaponsAt(CSlgUnit* target, float elapsed)
{
    if (!target || !m_weapons.ppMounts)
        return;
    for (int i = 0; i < m_weapons.nMounts; i++)
        if (CSlgWeaponMount* mount = m_weapons.ppMounts[i]; mount && !mount->m_bAutomatic)
            mount->Aim(target, elapsed);
}

SlgShotValues CSlgUnit::GetShotValues() const
{
    // m_combat.fPilot holds keys 5, 6, 7, 8, 10, 11, 12, 13.
    return SlgShotValues{{static_cast<float>(m_combat.nShotValue133), m_combat.fPilot[5],
                          m_combat.fShotValue134, m_gauges.fPowerFactor}};
}

SlgShotModifiers CSlgUnit::GetShotModifiers() const
{
    return SlgShotModifiers{{m_combat.fPilot[6], m_combat.fPilot[7], m_combat.fPilot[0], m_combat.fPilot[1],
                             m_combat.fPilot[2], m_gauges.fPowerFactor}};
}

void CSlgUnit::HoldFire()
{
    // The clock is set far above 10000, the threshold that ResumeFire looks for, and ResumeFire
    // resets such clocks to 0.1. Clocks under 10000, which are reloads under way, keep their time.
    for (int i = 0; m_weapons.ppMounts && i < m_weapons.nMounts; i++)
        if (m_weapons.ppMounts[i])
            m_weapons.ppMounts[i]->m_fReloadClock = 9999999.0f;
}

void CSlgUnit::ResumeFire()
{
    for (int i = 0; m_weapons.ppMounts && i < m_weapons.nMounts; i++)
        if (m_weapons.ppMounts[i] && m_weapons.ppMounts[i]->m_fReloadClock > 10000.0f)
            m_weapons.ppMounts[i]->m_fReloadClock = 0.1f;
}

int CSlgUnit::GetFrameAim(uint32_t frame, XMath::Vector3* position, XMath::Vector3* target,
                          XMath::Vector3* forward, float* speed, int wantTarget)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    Matrix m;
    // 0xFFFFFFFF marks a failed frame lookup; a hidden model also answers 0.
    if (!models || !m_bModelShown || models->GetFrameWorldMatrix(m_hModel, frame, m) == 0xFFFFFFFF)
        return 0;
    if (position)
        *position = Vector3(m._41, m._42, m._43);
    int answer = 0;
    // target receives the frame matrix's third row (_31 to _33), and the answer is 1 only when the
    // target was asked for and the attack target is valid. forward and speed are filled in either
    // way.
    if (wantTarget && m_pWorld->IsValid(GetAttackTarget()))
    {
        if (target)
            *target = Vector3(m._31, m._32, m._33);
        answer = 1;
    }
    if (forward)
        *forward = GetForward();
    if (speed)
        *speed = m_fSpeed;
    return answer;
}

void CSlgUnit::StartSpin(float a, float b, float c, const XMath::Vector3& direction, float speed, float time)
{
    // Large models spin less; from a radius of 1000 on not at all.
    const float g = 1.0f - GetBoundingRadius() * 0.001f;
    // The negated test also rejects a NaN factor. For example, radius 250 gives g 0.75, which
    // scales the rates, the drift speed and the time.
    if (!(g >= 0.0f))
        return;
    m_steering.bSpin = 1;
    m_fSpin[0] = g * a;
    m_fSpin[1] = g * b;
    m_fSpin[2] = g * c;
    m_spinDirection = direction;
    m_fSpinSpeed = g * speed;
    m_fSpinTime = g * time;
}

int CSlgUnit::UpdateSpin(float elapsed)
{
    if (!m_steering.bSpin)
        return 1;
    // Decay happens only while the death clock is below 0.1. Each frame keeps 1 - elapsed of every
    // rate (98 % at elapsed 0.02), and rates under 0.01 snap to 0.
    if (m_life.fDeathClock < 0.1f)
    {
        const float keep = 1.0f - elapsed;
        for (float& s : m_fSpin)
        {
            s *= keep;
            if (std::fabs(s) < 0.01f)
                s = 0.0f;
        }
        m_fSpinSpeed *= keep;
    }
    // The yaw speed does not keep a spin alive.
    if (2.0f * std::fabs(m_fSpin[1]) + std::fabs(m_fSpin[2]) + std::fabs(m_fSpinSpeed) < 0.1f)
    {
        m_steering.bSpin = 0;
        return 1;
    }
    // Reached while 2·|pitch| + |roll| + |speed| is at least 0.1; for example, pitch 0.04, roll
    // 0.01 and speed 0.01 give exactly 0.1. The call returns 0 while spinning and 1 once stopped.
    Matrix rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m_fSpin[0] * elapsed, m_fSpin[1] * elapsed,
                                   m_fSpin[2] * elapsed);
    D3DXMatrixMultiply(&m_orientation, &m_orientation, &rotation);
    m_position += m_spinDirection * (m_fSpinSpeed * elapsed);
    return 0;
}

void CSlgUnit::ApplyPull(const XMath::Vector3& velocity, float elapsed, const XMath::Vector3& direction)
{
    // Velocities accumulate: each call adds to the pull, and the position moves by the whole sum ×
    // elapsed.
    m_pull += velocity;
    m_position += m_pull * elapsed;
    // A near-zero direction moves the unit without turning it. Otherwise the forward turns toward
    // -direction at four times the cruise turn rate.
    if (direction.Length() < SLG_EPSILON)
        return;
    Matrix turn;
    TurnTowards(turn, GetForward(), -direction, elapsed * m_motion.fCruiseCeilingTurn * 4.0f, 1, 0);
    D3DXMatrixMultiply(&m_orientation, &m_orientation, &turn);
}

void CSlgUnit::StartFollowEffect(float alpha)
{
    CEffect* effects = m_pWorld ? m_pWorld->Services().Effect() : nullptr;
    if (!effects)
        return;
    // Any running follow effect is stopped first; the flag is set again only when the new effect
    // accepts its matrix.
    if (m_bFollowEffect)
        effects->Stop(m_hFollowEffect);
    m_bFollowEffect = 0;
    if (m_nFollowEffect < 0)
        return;
    m_hFollowEffect = effects->Create(static_cast<DWORD>(m_nFollowEffect));
    effects->SetAlpha(m_hFollowEffect, alpha);
    m_bFollowEffect = effects->SetWorldMatrix(m_hFollowEffect, GetWorldMatrix()) == 0 ? 1 : 0;
}

void CSlgUnit::MoveFollowEffect()
{
    if (!m_bFollowEffect)
        return;
    CEffect* effects = m_pWorld ? m_pWorld->Services().Effect() : nullptr;
    // A rejected matrix clears the flag, so the effect is neither moved again nor stopped by
    // StartFollowEffect.
    if (!effects || effects->SetWorldMatrix(m_hFollowEffect, GetWorldMatrix()) != 0)
        m_bFollowEffect = 0;
}

void CSlgUnit::SetPartsFlag(int value)
{
    for (int i = 0; i < m_nPartCount; i++)
        if (CSlgFramePart* part = SlgFramePartOf(*this, i))
            part->m_bSoundMoves = value;
}

int CSlgUnit::GetDurabilityLevel() const
{
    return GaugeLevel(m_gauges.nDurability, m_gauges.nMaxDurability);
}

int CSlgUnit::GetEnergyLevel() const
{
    return GaugeLevel(m_gauges.nEnergy, m_gauges.nMaxEnergy);
}

void CSlgUnit::ResetVolleys()
{
    for (int i = 0; m_weapons.ppMounts && i < m_weapons.nMounts; i++)
        if (m_weapons.ppMounts[i])
            m_weapons.ppMounts[i]->m_fVolleyClock = 0.0f;
}

void CSlgUnit::ClearCommandInput()
{
    m_command.ClearClicks();
    // Also drops any pending order and resets the volley clocks.
    m_orders.nPending = SLG_PENDING_NONE;
    m_command.bCommandIssued = 0;
    ResetVolleys();
}

void CSlgUnit::SetCurrentOrder(CSlgOrder* order)
{
    for (CSlgOrder** slot : {&m_orders.pOrder, &m_orders.pInterruptOrder, &m_orders.pForcedOrder})
    {
        // Every slot except the one holding order is freed and cleared, so passing the running
        // interrupt order moves it to the main slot without deleting it.
        if (*slot != order)
            delete *slot;
        *slot = nullptr;
    }
    m_orders.pOrder = order;
}

void CSlgUnit::DeleteInterruptOrder()
{
    delete m_orders.pInterruptOrder;
    m_orders.pInterruptOrder = nullptr;
}
