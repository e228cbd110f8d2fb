// The supply and repair orders and the group orders on a headless world.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgOrderGroup.h"
#include "battle/units/SlgOrderService.h"

#include <cmath>

namespace {

using namespace unittest;
using XMath::Vector3;

// Fixture for the supply, repair and group orders, built on a world whose service costs are fixed
// so that every expected number below can be worked out by hand.
class SlgOrderServiceTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        // At a rate of 2, each point of durability or energy given costs 2 of the server's energy.
        // For example, 400 durability and 150 energy cost 1100.
        m_world.m_fSupplyCostRate = 2.0f;
        // Gauge cost and repair gain start at zero, so tests that do not set them see no gauge
        // change.
        m_world.m_fSupplyGaugeCost = 0.0f;
        m_world.m_fRepairGaugeGain = 0.0f;
        // The HUD's ring menu points at a fake whose m_bOpen flag the group tests set, to show
        // that an open menu holds back clicks.
        m_menu = CSlgEntity::Create<FakeRingMenu>(&m_world, 3);
        ASSERT_NE(m_menu, nullptr);
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
    }

    // Helper that creates a unit, which starts on the idle routine. It uses EXPECT rather than
    // ASSERT because gtest's ASSERT macros can only return from void functions; callers check the
    // pointer themselves.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, const Vector3& at = Vector3())
    {
        CSlgUnit* unit = MakeUnit(id, code, side, type, 0, at);
        EXPECT_NE(unit, nullptr);
        if (unit)
            unit->SetRoutine(&CSlgUnit::IdleRoutine);
        return unit;
    }

    // The supply unit in slot 0 with stock as its energy.
    CSlgUnit* SupplyUnit(uint32_t stock, const Vector3& at = Vector3())
    {
        // Supply orders look for their server in player slot 0: without it the order cancels. The
        // energy maximum is raised so that stocks up to 100000 fit.
        CSlgUnit* s = Unit(1, 0x1000, 0x10, 0x40, at);
        if (!s)
            return nullptr;
        s->Gauges().nMaxEnergy = 100000;
        s->Gauges().nEnergy = stock;
        m_world.m_hPlayerUnits[0] = s->GetHandle();
        return s;
    }

    static void SetGauges(CSlgUnit* u, uint32_t durability, uint32_t energy)
    {
        u->Gauges().nDurability = durability;
        u->Gauges().nEnergy = energy;
    }

    // Runs a fresh supply order for u once inside the range; its answer.
    int Supply(CSlgUnit* u)
    {
        // Constructing the order records SLGORDER_SUPPLY as the unit's last order. A single update
        // of 0.1 s serves a unit already in range, and the order is deleted at once, so each call
        // starts fresh.
        CSlgOrderSupply* order = new CSlgOrderSupply(u, &m_world);
        EXPECT_EQ(SLGORDER_SUPPLY, u->Orders().nLastOrder);
        const int answer = order->Update(0.1f);
        delete order;
        return answer;
    }

    FakeRingMenu* m_menu = nullptr;
};

TEST_F(SlgOrderServiceTest, SupplyRefillsAtItsCostAndTheStockRunsOut)
{
    CSlgUnit* s = SupplyUnit(1500);
    CSlgUnit* a = Unit(2, 0x1001, 0x10, 0x40, Vector3(100, 0, 0));
    CSlgUnit* b = Unit(3, 0x1002, 0x10, 0x40, Vector3(0, 0, 100));
    ASSERT_TRUE(s && a && b);
    // The units here have maxima of 1000 durability and 200 energy. This unit therefore takes 400
    // and 150, and the stock falls from 1500 to 400.
    SetGauges(a, 600, 50); // 400 x 2 + 150 x 2 = 1100
    SetGauges(b, 0, 200);  // 1000 x 2 = 2000, more than is left
    a->m_fSpeed = 300.0f;

    EXPECT_EQ(1, Supply(a));
    EXPECT_EQ(1000u, a->Gauges().nDurability);
    EXPECT_EQ(200u, a->Gauges().nEnergy);
    EXPECT_EQ(1000u, a->Gauges().nShownDurability);
    EXPECT_EQ(400u, s->Gauges().nEnergy); // the stock is used up, not a bottomless well
    // Being served also stops the unit: its speed and acceleration are cleared.
    EXPECT_EQ(0.0f, a->m_fSpeed);
    EXPECT_EQ(0.0f, a->m_fAcceleration);

    EXPECT_EQ(1, Supply(b));
    // 400 of stock at a rate of 2 buys 200 durability. The energy step then finds the stock empty.
    EXPECT_EQ(200u, b->Gauges().nDurability); // what 400 of stock buys
    EXPECT_EQ(0u, s->Gauges().nEnergy);

    SetGauges(b, 0, 0);
    EXPECT_EQ(1, Supply(b)); // an empty stock still serves, with nothing
    EXPECT_EQ(0u, b->Gauges().nDurability);
    EXPECT_EQ(0u, b->Gauges().nEnergy);
}

TEST_F(SlgOrderServiceTest, SupplyWithAFreeRateOrValuesAboveTheMaximaNeverWraps)
{
    CSlgUnit* s = SupplyUnit(300);
    CSlgUnit* u = Unit(2, 0x1001, 0x10, 0x40, Vector3(100, 0, 0));
    ASSERT_TRUE(s && u);

    // With a rate of zero or below, the unit is filled to its maxima and the stock stays at 300.
    m_world.m_fSupplyCostRate = 0.0f; // free service rather than a division by zero
    SetGauges(u, 10, 0);
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(1000u, u->Gauges().nDurability);
    EXPECT_EQ(200u, u->Gauges().nEnergy);
    EXPECT_EQ(300u, s->Gauges().nEnergy);

    m_world.m_fSupplyCostRate = -1.0f;
    SetGauges(u, 10, 0);
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(1000u, u->Gauges().nDurability);
    EXPECT_EQ(300u, s->Gauges().nEnergy);

    m_world.m_fSupplyCostRate = 2.0f;
    // Values above the maxima are brought down to them, and nothing is charged for them.
    SetGauges(u, 5000, 900); // above both maxima
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(1000u, u->Gauges().nDurability);
    EXPECT_EQ(200u, u->Gauges().nEnergy);
    EXPECT_EQ(300u, s->Gauges().nEnergy);
}

TEST_F(SlgOrderServiceTest, SupplyCostsTheGaugeOnlyForWhatWasGiven)
{
    m_world.m_fSupplyGaugeCost = 0.1f;
    CSlgUnit* s = SupplyUnit(100000);
    CSlgUnit* u = Unit(2, 0x1001, 0x10, 0x40, Vector3(100, 0, 0));
    CSlgUnit* plain = Unit(3, 0x1006, 0x10, 0x48, Vector3(0, 0, 100));
    ASSERT_TRUE(s && u && plain);

    // A gauge cost of 0.1 per point given: 150 points cost 15, so the gauge goes from 50 to 35.
    // The power factor reads 0.35 from it.
    SetGauges(u, 900, 150); // 100 + 50 given: loses 15
    u->Gauges().nGauge = 50;
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(35u, u->Gauges().nGauge);
    EXPECT_FLOAT_EQ(0.35f, u->Gauges().fPowerFactor);

    // 1050 points given would cost 105, so the gauge stops at 0 instead of wrapping.
    SetGauges(u, 0, 150); // 1000 given: more than the gauge holds
    u->Gauges().nGauge = 50;
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(0u, u->Gauges().nGauge);
    EXPECT_FLOAT_EQ(0.0f, u->Gauges().fPowerFactor);

    // The stock runs out in the durability step: the energy not given costs nothing.
    s->Gauges().nEnergy = 200; // 100 durability
    // 200 of stock buys 100 durability (500 to 600). Only those 100 points are charged, so the
    // gauge goes from 50 to 40.
    SetGauges(u, 500, 0);
    u->Gauges().nGauge = 50;
    EXPECT_EQ(1, Supply(u));
    EXPECT_EQ(600u, u->Gauges().nDurability);
    EXPECT_EQ(40u, u->Gauges().nGauge);

    s->Gauges().nEnergy = 100000; // not a named unit: no gauge cost
    SetGauges(plain, 0, 0);
    plain->Gauges().nGauge = 50;
    EXPECT_EQ(1, Supply(plain));
    EXPECT_EQ(50u, plain->Gauges().nGauge);
}

TEST_F(SlgOrderServiceTest, SupplyApproachesWaitsWhileDyingAndEndsWithoutItsUnit)
{
    CSlgUnit* u = Unit(2, 0x1001, 0x10, 0x40, Vector3(5000, 0, 0));
    ASSERT_NE(u, nullptr);
    // The same order object is used across the cancelled run and the later served run.
    CSlgOrderSupply* order = new CSlgOrderSupply(u, &m_world);
    EXPECT_EQ(0, order->UpdateInput()); // no supply unit: cancelled
    EXPECT_EQ(1, order->Update(0.1f));

    CSlgUnit* s = SupplyUnit(10000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(1, order->UpdateInput());
    // Once a server exists, the order's target is the server's position.
    EXPECT_TRUE(Near(s->m_position, *order->GetTargetPos()));
    SetGauges(u, 100, 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0, order->Update(0.1f)); // out of the service range: it steers
    EXPECT_EQ(100u, u->Gauges().nDurability);

    // Moving the unit into range is not enough on its own: while its death clock is non-zero the
    // order keeps returning 0 and gives nothing.
    u->m_position = Vector3(100, 0, 0);
    u->Life().fDeathClock = 0.5f;
    EXPECT_EQ(0, order->Update(0.1f));
    EXPECT_EQ(100u, u->Gauges().nDurability);
    u->Life().fDeathClock = 0.0f;
    EXPECT_EQ(1, order->Update(0.1f));
    EXPECT_EQ(1000u, u->Gauges().nDurability);
    delete order;
}

TEST_F(SlgOrderServiceTest, SupplyUnitServesItself)
{
    CSlgUnit* s = SupplyUnit(1000);
    ASSERT_NE(s, nullptr);
    s->Gauges().nMaxDurability = 1000;
    // The server pays from its own stock: 200 points at a rate of 2 take its energy from 1000 to
    // 600.
    s->Gauges().nDurability = 800; // 200 x 2 from its own energy
    EXPECT_EQ(1, Supply(s));
    EXPECT_EQ(1000u, s->Gauges().nDurability);
    EXPECT_EQ(600u, s->Gauges().nEnergy);
}

TEST_F(SlgOrderServiceTest, RepairRestoresWithinTheServiceRangeFromTheRepairersEnergy)
{
    // Repair uses the same cost rate as supply, here 0.5. The target loses 0.1 gauge per point
    // restored, and the repairer's gauge gains are set by 0.3.
    m_world.m_fSupplyCostRate = 0.5f;
    m_world.m_fSupplyGaugeCost = 0.1f;
    m_world.m_fRepairGaugeGain = 0.3f;
    CSlgUnit* u = Unit(1, 0x1005, 0x10, 0x40);
    CSlgUnit* t = Unit(2, 0x1002, 0x10, 0x40, Vector3(3000, 0, 0));
    ASSERT_TRUE(u && t);
    u->Gauges().nMaxEnergy = 1000;
    u->Gauges().nEnergy = 300;
    u->Gauges().nGauge = 80;
    t->Gauges().nDurability = 500;
    t->Gauges().nGauge = 60;

    CSlgOrderRepair* order = new CSlgOrderRepair(u, &m_world);
    EXPECT_EQ(SLGORDER_REPAIR, u->Orders().nLastOrder);
    order->SetTarget(t->GetHandle());
    EXPECT_EQ(0, order->Update(0.1f)); // 3000 away, range 800
    EXPECT_EQ(500u, t->Gauges().nDurability);

    t->m_position = Vector3(700, 0, 0);
    t->Life().fDeathClock = 0.3f;
    EXPECT_EQ(0, order->Update(0.1f)); // waits while the target dies
    t->Life().fDeathClock = 0.0f;
    EXPECT_EQ(1, order->Update(0.1f));
    // Restoring 500 at 0.5 costs 250, so the repairer's energy goes from 300 to 50.
    EXPECT_EQ(1000u, t->Gauges().nDurability); // 500 for 250
    EXPECT_EQ(50u, u->Gauges().nEnergy);
    EXPECT_EQ(10u, t->Gauges().nGauge);  // 500 x 0.1
    EXPECT_EQ(100u, u->Gauges().nGauge); // 80 + 30, capped
    EXPECT_EQ(100u, u->Gauges().nShownGauge);
    // With the repairer's gauge full at 100, its power factor reads 1.0 and its cap timer is
    // reset.
    EXPECT_FLOAT_EQ(1.0f, u->Gauges().fPowerFactor);
    EXPECT_EQ(0.0f, u->Gauges().fGaugeCapTimer);
    delete order;

    // Too little energy: what it buys; a repair with a free rate costs nothing.
    t->Gauges().nDurability = 500;
    // The 50 energy left buys only 100 durability at 0.5: the target goes from 500 to 600 and the
    // repairer is left with nothing.
    order = new CSlgOrderRepair(u, &m_world);
    order->SetTarget(t->GetHandle());
    EXPECT_EQ(1, order->Update(0.1f));
    EXPECT_EQ(600u, t->Gauges().nDurability);
    EXPECT_EQ(0u, u->Gauges().nEnergy);
    delete order;

    // A rate of zero repairs fully even though the repairer's energy is 0.
    m_world.m_fSupplyCostRate = 0.0f;
    order = new CSlgOrderRepair(u, &m_world);
    order->SetTarget(t->GetHandle());
    EXPECT_EQ(1, order->Update(0.1f));
    EXPECT_EQ(1000u, t->Gauges().nDurability);
    EXPECT_EQ(0u, u->Gauges().nEnergy);

    // A target that is gone ends the order.
    t->SetDead(1);
    EXPECT_EQ(1, order->Update(0.1f));
    // When the target is dead, the order's target position is reset to the zero vector.
    EXPECT_TRUE(Near(Vector3(), *order->GetTargetPos()));
    delete order;
}

TEST_F(SlgOrderServiceTest, RepairInputPicksOnlyTheRepairableNamedUnits)
{
    CSlgUnit* u = Unit(1, 0x1005, 0x10, 0x40);
    CSlgUnit* other = Unit(2, 0x1005, 0x10, 0x40, Vector3(100, 0, 0));
    CSlgUnit* group = Unit(3, 0x1003, 0x30, 0x40, Vector3(200, 0, 0)); // same side, another group
    CSlgUnit* named = Unit(4, 0x1104, 0x10, 0x40, Vector3(300, 0, 0));
    ASSERT_TRUE(u && other && group && named);
    CSlgOrderRepair* order = new CSlgOrderRepair(u, &m_world);

    // Three picks are refused: another repairer, a unit of another group, and the repairer itself.
    // Each returns 2 and uses up the left click, so the order keeps waiting for a pick.
    for (CSlgUnit* refused : {other, group, u})
    {
        u->Command().bClickLeft = 1;
        refused->Command().bQueried = 1;
        EXPECT_EQ(2, order->UpdateInput()) << refused->Identity().nUnitId;
        EXPECT_EQ(0, u->Command().bClickLeft);
        refused->Command().bQueried = 0;
    }
    // While the order waits for a target, the world's pick mode is 3. A valid pick sets it back to
    // 0.
    EXPECT_EQ(3, m_world.m_nPickMode);

    u->Command().bClickLeft = 1;
    named->Command().bQueried = 1;
    EXPECT_EQ(1, order->UpdateInput());
    EXPECT_EQ(named->GetHandle(), order->GetTarget());
    EXPECT_TRUE(Near(named->m_position, *order->GetTargetPos()));
    EXPECT_EQ(0, m_world.m_nPickMode);
    delete order;
}

// Initial orders name their targets by the ids passed to Unit: 2 is the named unit, 3 the other
// repairer, 4 the enemy, and 9 matches no unit.
TEST_F(SlgOrderServiceTest, InitialSupplyAndRepairOrders)
{
    CSlgUnit* repairer = Unit(1, 0x1005, 0x10, 0x40);
    CSlgUnit* named = Unit(2, 0x1102, 0x10, 0x40, Vector3(100, 0, 0));
    CSlgUnit* other = Unit(3, 0x1005, 0x10, 0x40, Vector3(200, 0, 0));
    CSlgUnit* enemy = Unit(4, 0x2001, 0x20, 0x50, Vector3(300, 0, 0));
    ASSERT_TRUE(repairer && named && other && enemy);

    struct Case
    {
        CSlgUnit* unit;
        int order;
        int target;
        int type; // of the current order after, -1 none
    } cases[] = {
        {repairer, SLGORDER_SUPPLY, -1, SLGORDER_SUPPLY},
        {enemy, SLGORDER_SUPPLY, -1, -1}, // side bit clear
        {repairer, SLGORDER_REPAIR, 2, SLGORDER_REPAIR},
        {repairer, SLGORDER_REPAIRED, 2, SLGORDER_REPAIR},
        {repairer, SLGORDER_REPAIR, 3, -1}, // 0x1005 is no repair target
        {repairer, SLGORDER_REPAIR, 4, -1},
        {repairer, SLGORDER_REPAIR, 9, -1},
    };
    for (const Case& c : cases)
    {
        // The unit's current order is removed before each case, so the result shows only what
        // ApplyInitialOrder put there.
        delete c.unit->Orders().pOrder;
        c.unit->Orders().pOrder = nullptr;
        c.unit->Orders().nInitialOrder = c.order;
        c.unit->Orders().nInitialTarget = c.target;
        // A SLGORDER_REPAIRED initial order also ends up as a repair order.
        c.unit->ApplyInitialOrder();
        EXPECT_EQ(c.type, c.unit->Orders().pOrder ? c.unit->Orders().pOrder->GetType() : -1)
            << c.order << "/" << c.target;
    }
}

// The lead unit in slot 0 and members in slots 1 to 3; slots 4 and 5 stay empty.
class SlgGroupOrderTest : public SlgOrderServiceTest
{
protected:
    // Members stand 1000, 2000 and 3000 along x. Each starts on a wait order, so Type shows which
    // members a group order replaced.
    void SetUp() override
    {
        SlgOrderServiceTest::SetUp();
        m_lead = Unit(1, 0x1000, 0x10, 0x40);
        ASSERT_NE(m_lead, nullptr);
        m_world.m_hPlayerUnits[0] = m_lead->GetHandle();
        for (int i = 0; i < 3; i++)
        {
            m_members[i] = Unit(static_cast<uint16_t>(2 + i), static_cast<uint16_t>(0x1001 + i), 0x10, 0x40,
                                Vector3(1000.0f * (i + 1), 0, 0));
            ASSERT_NE(m_members[i], nullptr);
            m_members[i]->Orders().pOrder = new CSlgOrderWait(m_members[i], &m_world);
            m_world.m_hPlayerUnits[1 + i] = m_members[i]->GetHandle();
        }
        m_enemy = Unit(9, 0x2001, 0x20, 0x50, Vector3(0, 0, 5000));
        ASSERT_NE(m_enemy, nullptr);
    }

    // Returns -1 for a member with no order.
    int Type(int member) const
    {
        const CSlgOrder* order = m_members[member]->Orders().pOrder;
        return order ? order->GetType() : -1;
    }

    // A left click of the lead unit that lands on unit.
    void ClickOn(CSlgUnit* unit)
    {
        // The queried flag stays set after use, so tests clear it by hand before clicking another
        // unit.
        m_lead->Command().bClickLeft = 1;
        unit->Command().bQueried = 1;
    }

    CSlgUnit* m_lead = nullptr;
    CSlgUnit* m_members[3] = {};
    CSlgUnit* m_enemy = nullptr;
};

TEST_F(SlgGroupOrderTest, GroupAttackGivesEveryAvailableMemberAnAttackOnTheTarget)
{
    // A member whose special weapon is running keeps its wait order.
    m_members[1]->Weapons().bSpecialRunning = 1; // keeps its order
    // The attack clears this member's pending state and its right click, as checked after the
    // order is given.
    m_members[0]->Orders().nPending = 3;
    m_members[0]->Command().bClickRight = 1;
    CSlgOrderAutoAttack* order = new CSlgOrderAutoAttack(m_lead, &m_world);
    // The lead's last order is read after the group order is constructed; it is still the same
    // once the members have been ordered.
    const int leadOrder = m_lead->Orders().nLastOrder;
    EXPECT_EQ(2, order->UpdateInput()); // no click yet

    m_menu->m_bOpen = 1;
    ClickOn(m_enemy);
    EXPECT_EQ(2, order->UpdateInput()); // the ring menu is still open
    m_menu->m_bOpen = 0;

    ClickOn(m_members[0]); // a friend is no attack target: the click is used up
    // The enemy is still flagged from the earlier click. Clearing it leaves the friend as the only
    // unit that was queried.
    m_enemy->Command().bQueried = 0;
    EXPECT_EQ(2, order->UpdateInput());
    EXPECT_EQ(0, m_lead->Command().bClickLeft);
    m_members[0]->Command().bQueried = 0;

    ClickOn(m_enemy);
    EXPECT_EQ(0, order->UpdateInput());
    EXPECT_EQ(SLGORDER_ATTACK, Type(0));
    EXPECT_EQ(SLGORDER_WAIT, Type(1));
    EXPECT_EQ(SLGORDER_ATTACK, Type(2));
    for (int i : {0, 2})
        EXPECT_EQ(1, m_members[i]->Orders().pOrder->IsTarget(m_enemy->GetHandle()));
    EXPECT_EQ(SLG_PENDING_NONE, m_members[0]->Orders().nPending);
    EXPECT_EQ(0, m_members[0]->Command().bClickRight);
    EXPECT_EQ(1, order->IsTarget(m_enemy->GetHandle()));
    EXPECT_EQ(leadOrder, m_lead->Orders().nLastOrder);
    EXPECT_EQ(0, m_lead->Command().bClickLeft);
    EXPECT_EQ(0, m_world.m_nPickMode);
    EXPECT_EQ(0, m_world.m_bEndingStarted);
    // Once the members are ordered, the group order finishes on its next update.
    EXPECT_EQ(1, order->Update(0.1f));
    delete order;
}

TEST_F(SlgGroupOrderTest, GroupEscortOnTheLeaderOrOnAMember)
{
    CSlgOrderAutoEscort* order = new CSlgOrderAutoEscort(m_lead, &m_world);
    ClickOn(m_lead); // the leader itself may be picked
    EXPECT_EQ(0, order->UpdateInput());
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(SLGORDER_ESCORT, Type(i));
        EXPECT_EQ(m_lead->GetHandle(),
                  static_cast<CSlgOrderEscort*>(m_members[i]->Orders().pOrder)->GetEscorted());
    }
    delete order;

    order = new CSlgOrderAutoEscort(m_lead, &m_world);
    // Picking a member makes that member escort the lead, while the other members escort the
    // picked member.
    ClickOn(m_members[0]);
    EXPECT_EQ(0, order->UpdateInput());
    EXPECT_EQ(m_lead->GetHandle(),
              static_cast<CSlgOrderEscort*>(m_members[0]->Orders().pOrder)->GetEscorted());
    for (int i : {1, 2})
        EXPECT_EQ(m_members[0]->GetHandle(),
                  static_cast<CSlgOrderEscort*>(m_members[i]->Orders().pOrder)->GetEscorted());
    delete order;

    order = new CSlgOrderAutoEscort(m_lead, &m_world);
    ClickOn(m_enemy); // not of the same side
    EXPECT_EQ(2, order->UpdateInput());
    m_enemy->Command().bQueried = 0;
    // A right click cancels and returns 0. Member 1 keeps the escort order it got from the earlier
    // pick.
    m_lead->Command().bClickRight = 1; // cancel: nothing changes
    EXPECT_EQ(0, order->UpdateInput());
    EXPECT_EQ(0, m_lead->Command().bClickRight);
    EXPECT_EQ(SLGORDER_ESCORT, Type(1));
    delete order;
}

TEST_F(SlgGroupOrderTest, GroupMoveSendsEveryMemberToTheGroundPoint)
{
    // The cursor ray comes down onto the ground at (0, 0, 1000) in front of the eye.
    m_world.Input().m_pickOrigin = Vector3(0, 1000, 0);
    // The unit direction along (0, -1, 1) reaches y = 0 after a distance of 1000√2, which is 1000
    // forward, at (0, 0, 1000).
    m_world.Input().m_pickDir = Vector3(0, -1, 1) * (1.0f / std::sqrt(2.0f));
    D3DXMatrixIdentity(&m_world.Input().m_matViewInverse);
    m_world.m_frustum.fNear = 1.0f;

    CSlgOrderAutoMove* order = new CSlgOrderAutoMove(m_lead, &m_world);
    m_lead->Command().bClickLeft = 1;
    EXPECT_EQ(0, order->UpdateInput());
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(SLGORDER_MOVE, Type(i));
        const CSlgOrderMove* move = static_cast<CSlgOrderMove*>(m_members[i]->Orders().pOrder);
        EXPECT_EQ(1, move->GetWaypointCount());
        // Each member gets exactly one waypoint, at the ground point, allowing for float rounding
        // in the ray cast.
        EXPECT_TRUE(Near(Vector3(0, 0, 1000), move->GetWaypoint(0), 1e-2f));
    }
    delete order;

    // A ray that never reaches the ground names no point: the click is used up.
    m_world.Input().m_pickDir = Vector3(0, 1, 0);
    order = new CSlgOrderAutoMove(m_lead, &m_world);
    m_lead->Command().bClickLeft = 1;
    EXPECT_EQ(2, order->UpdateInput());
    EXPECT_EQ(0, m_lead->Command().bClickLeft);
    delete order;
}

TEST_F(SlgGroupOrderTest, EmptySlotsEndTheGroupOrderWithoutEffect)
{
    // With slots 1 to 5 empty, the attack is still given (UpdateInput returns 0), but no member is
    // reached, so all keep their wait orders.
    for (int i = 1; i <= 5; i++)
        m_world.m_hPlayerUnits[i] = SLG_NULL_HANDLE;
    CSlgOrderAutoAttack* order = new CSlgOrderAutoAttack(m_lead, &m_world);
    ClickOn(m_enemy);
    EXPECT_EQ(0, order->UpdateInput());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(SLGORDER_WAIT, Type(i));
    delete order;
}

} // namespace
