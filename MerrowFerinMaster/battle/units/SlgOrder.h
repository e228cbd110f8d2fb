// What a unit does: an order drives its unit each frame, may be entered by the player, draws its line on the
// battle map and names what it aims at. A unit holds up to four (current, under input, interrupt, forced).
// Orders are pooled and belong to one unit.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/SlgEntity.h"
#include "battle/world/SlgOrderType.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>
#include <functional>

class CSlgUnit;
class CSlgWorld;

// The order-line colour entries of the battle parameters.
enum SlgOrderLineColour
{
    SLGLINE_MOVE = 0,
    SLGLINE_ATTACK = 1,
    SLGLINE_SPECIAL = 2,
    SLGLINE_ESCORT = 3,
    SLGLINE_SUPPLY = 4,
    SLGLINE_REPAIR = 5,
};

// The cursor counters' "no value".
inline constexpr float SLG_CURSOR_NO_VALUE = 999999.0f;

class CSlgOrder : public CPooledObject
{
public:
    // Stores in every unit of groups 4 to 7 its distance to unit: the selection keys step by it.
    CSlgOrder(CSlgUnit* unit, CSlgWorld* world);
    ~CSlgOrder() override = default;
    CSlgOrder(const CSlgOrder&) = delete;
    CSlgOrder& operator=(const CSlgOrder&) = delete;

    virtual void Draw(int /*editing*/) {}
    // Nonzero when the order is finished.
    virtual int Update(float /*elapsed*/) { return 1; }
    // 0 cancelled, 1 committed, 2 still being entered.
    virtual int UpdateInput() { return 0; }
    virtual int GetType() const { return SLGORDER_NONE; }
    virtual int IsTarget(const SlgHandle& /*handle*/) const { return 0; }
    virtual const XMath::Vector3* GetTargetPos() const { return &m_zero; }
    virtual uint32_t GetLineColor() const { return 0; }

    CSlgUnit* GetUnit() const { return m_pUnit; }
    // Asks the first Update to plan the route again.
    void SetReplan(int replan) { m_bReplan = replan; }

    // While the battle's BIGBOSS setting is 1, order input shows the unit from the map camera.
    void FocusCamera();
    void RestoreCamera();

    // Whether a candidate passes an order family's side filter.
    using PickFilter = bool (*)(const CSlgUnit& self, const CSlgUnit& candidate);
    static bool PickOpposingTargetable(const CSlgUnit& self, const CSlgUnit& candidate);
    static bool PickSameSide(const CSlgUnit& self, const CSlgUnit& candidate);
    static bool PickSameSideAndGroup(const CSlgUnit& self, const CSlgUnit& candidate);

protected:
    // --- Input protocol steps ---
    // The notice and pick mode on the first call, then the camera focus and the map grid fading in.
    void BeginInputFrame(int notice, int pickMode);
    // The ground point the command layer recorded under the cursor; 0 when there is none.
    int TakeCursorPoint(XMath::Vector3& out);
    // The cursor ray on the ground plane; 1 when it lies in front of the near plane and, with checkBlocked,
    // the world does not block it.
    int GetGroundCursorPoint(XMath::Vector3& out, int checkBlocked) const;
    // The cursor mode with the distance from the unit to point (modeWithout and no values without a point).
    void ShowCursorDistance(int modeWithout, int modeWith, const XMath::Vector3* point);
    int IsRingMenuOpen() const;
    // A right click without a left click or the Enter key.
    int IsCancelRequested() const;
    // A left click or the Enter key.
    int IsPickRequested() const;
    // Ends input (state routine idle, capture released, grid out, the sound, camera, notice and pick mode
    // restored). 1 when the ring menu exists; without it the battle is marked as ending and 0 is answered.
    int EndInput(int sound);
    // The cancel path: EndInput with sound 1 and the right click used up; always answers 0.
    int CancelInput();
    // The commit path: EndInput with sound 2 and the left click used up; 1 committed, 0 without a menu.
    int CommitInput();
    // The first unit the recorded click picks that passes filter; null when none does.
    CSlgUnit* PickUnit(PickFilter filter, int maySelf) const;
    // One frame of entering a unit: the notice and pick mode, the cursor (showCursor), then the ring menu, a
    // cancel or a pick. 2 while entered, 0 cancelled (input ended), 1 picked: *picked is the unit and the
    // input is still open for the caller to end.
    int AwaitTarget(int notice, int pickMode, const std::function<void()>& showCursor, PickFilter filter,
                    int maySelf, CSlgUnit** picked);
    // The whole protocol for the orders that take a unit: 2 while entered, 0 cancelled, 1 picked (then
    // *picked is the unit and the input has ended).
    int RunTargetInput(int notice, int pickMode, int modeWithout, int modeWith, PickFilter filter,
                       int maySelf, CSlgUnit** picked);
    // Plans the unit's route to point.
    void PlanRoute(const XMath::Vector3& point) const;
    // The ground point RunTargetInput took this frame.
    const XMath::Vector3* GetInputGroundPoint() const { return m_bGroundPoint ? &m_groundPoint : nullptr; }

    // --- Order lines ---
    // The lines' alpha from the map grid (0: nothing is drawn).
    int GetLineAlpha() const;
    void DrawOrderLine(const XMath::Vector3& from, const XMath::Vector3& to, int colourEntry,
                       int alpha) const;
    void DrawOrderLine(const XMath::Vector3& from, const XMath::Vector3& to, uint32_t tail,
                       uint32_t head) const;
    uint32_t LineColour(int colourEntry, int alpha, int dimmed) const;
    // Where the line being entered ends: the unit under the cursor, else the valid ground point.
    int GetEditingLineEnd(XMath::Vector3& out) const;
    void DrawEditingLine(int colourEntry);

    CSlgWorld* m_pWorld;
    float m_fDecisionClock = 0.0f;
    CSlgUnit* m_pUnit;
    int m_bReplan = 0;
    int m_bCursorValid = 0;
    int m_bFirstInputFrame = 1;
    int m_bCameraSaved = 0;
    int m_bSavedMapView = 0;
    int m_bInputStarted = 0;
    XMath::Vector3 m_zero;
    XMath::Vector3 m_groundPoint;
    int m_bGroundPoint = 0;
};

// The unit waits where it is: it brakes to a stop, speaks an idle line now and then and, when it seeks
// while waiting, turns on the nearest enemy.
class CSlgOrderWait : public CSlgOrder
{
public:
    CSlgOrderWait(CSlgUnit* unit, CSlgWorld* world);
    int Update(float elapsed) override;
    int UpdateInput() override { return 1; }
    int GetType() const override { return SLGORDER_WAIT; }
    // 1 when the unit was given an attack order in place of this one, which is then destroyed.
    int Seek(float elapsed);
};

inline constexpr int SLG_MOVE_SLOTS = 16;
inline constexpr int SLG_MOVE_MAX_POINTS = 15;
inline constexpr int SLG_MOVE_MAX_SHIFT_POINTS = 14;

// The unit flies through up to 15 waypoints, planning a route to each in turn.
class CSlgOrderMove : public CSlgOrder
{
public:
    CSlgOrderMove(CSlgUnit* unit, CSlgWorld* world);
    void Draw(int editing) override;
    int Update(float elapsed) override;
    int UpdateInput() override;
    // UpdateInput with the Shift key's state given: Shift-clicks add intermediate points.
    int UpdateInputWithShift(int shiftDown);
    int GetType() const override { return SLGORDER_MOVE; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x900080FF; }

    // 0 when the list is full.
    int AddWaypoint(const XMath::Vector3& point);
    int GetWaypointCount() const { return m_nWaypoints; }
    const XMath::Vector3& GetWaypoint(int i) const { return m_waypoints[i]; }

protected:
    XMath::Vector3 m_waypoints[SLG_MOVE_SLOTS];
    int m_nWaypoints = 0;
    XMath::Vector3 m_cursorPoint;
    mutable XMath::Vector3 m_targetPos;
};

// The unit closes on one enemy, makes attack runs past it, breaks away and comes round, until it is gone.
class CSlgOrderAttack : public CSlgOrder
{
public:
    enum
    {
        APPROACH = 0,
        ATTACK_RUN = 1,
        BREAK_AWAY = 2,
    };
    CSlgOrderAttack(CSlgUnit* unit, CSlgWorld* world);
    void Draw(int editing) override;
    int Update(float elapsed) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_ATTACK; }
    int IsTarget(const SlgHandle& handle) const override { return handle == m_hTarget ? 1 : 0; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x90FF4000; }

    void SetTarget(const SlgHandle& target);
    const SlgHandle& GetTarget() const { return m_hTarget; }
    int GetState() const { return m_nState; }
    float GetDistance() const { return m_fDistance; }
    const XMath::Vector3& GetAimPoint() const { return m_aimPoint; }

protected:
    XMath::Vector3 m_aimPoint;
    SlgHandle m_hTarget;
    int m_nState = APPROACH;
    float m_fDistance = 0.0f;
    mutable XMath::Vector3 m_targetPos;
};

// The unit stays near a friendly unit and flies the attack cycle against any enemy it sights meanwhile.
class CSlgOrderEscort : public CSlgOrder
{
public:
    enum
    {
        FOLLOW = 0,
        ALONGSIDE = 1,
        INTERCEPT = 10,
        ATTACK_RUN = 11,
        BREAK_AWAY = 12,
    };
    CSlgOrderEscort(CSlgUnit* unit, CSlgWorld* world);
    void Draw(int editing) override;
    int Update(float elapsed) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_ESCORT; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x9000FF60; }

    void SetEscorted(const SlgHandle& escorted) { m_hEscorted = escorted; }
    const SlgHandle& GetEscorted() const { return m_hEscorted; }
    const SlgHandle& GetThreat() const { return m_hThreat; }
    int GetState() const { return m_nState; }

protected:
    SlgHandle m_hEscorted;
    SlgHandle m_hThreat;
    XMath::Vector3 m_aimPoint;
    int m_nState = FOLLOW;
    float m_fScanClock = 0.0f;
    float m_fDistance = 0.0f;
    mutable XMath::Vector3 m_targetPos;
};
