// The pod carrier's special in the sample battle, commanded as the player commands it (the special command,
// then a click on the enemy for the attack order it puts under input): the pods leave their formation,
// circle and fire at the target, come home, and the mounts have their own values again.
#include "SlgPanelTestSupport.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgPod.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnit1003.h"
#include "battle/units/SlgWeaponMount.h"

#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr unsigned kCommandSpecial = 4;

class SlgPodSampleTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSampleBattleTask::SetUp();
        // The pods' round trip outlasts the player's units left without orders.
        m_bHoldPlayerUnits = true;
        if (HasFatalFailure())
            return;
        m_fStep = kFrame;
        SkipOpening(30);
        // The player switches auto-engage on (the ring menu's toggle), so that the others help with the
        // target the pods circle.
        for (const SlgHandle& h : World().m_hPlayerUnits)
            if (CSlgUnit* u = Unit(h))
                u->Behaviour().dwBehaviour |= SLGBEH_ENGAGE;
    }

    int LiveBits()
    {
        int n = 0;
        CSlgWorld& w = World();
        for (CSlgEntity* o = w.m_pHead->GetNext(); o && o != w.m_pTail; o = o->GetNext())
            if (auto* bit = dynamic_cast<CSlgShot176*>(o); bit && bit->IsBit())
                n++;
        return n;
    }
};

TEST_F(SlgPodSampleTest, PodSpecialCommandedByThePlayerAttacksAndComesHome)
{
    CSlgWorld& w = World();
    auto* unit = dynamic_cast<CSlgUnit1003*>(w.Lookup(w.m_hPlayerUnits[3]));
    ASSERT_NE(nullptr, unit);
    // The sample data gives the carrier its frames: one per pod mount, the launch frame and four bits.
    for (int k = 0; k < CSlgUnit1003::kPods; k++)
        EXPECT_NE(kMObjNotFound, unit->m_dwPodFrames[k]) << k;
    EXPECT_NE(kMObjNotFound, unit->m_dwLaunchFrame);
    ASSERT_EQ(4, unit->m_nBits);
    for (int k = 0; k < unit->m_nBits; k++)
        EXPECT_NE(kMObjNotFound, unit->m_dwBitFrames[k]) << k;
    std::vector<std::array<float, 4>> own;
    for (int i = 0; i < unit->Weapons().nMounts; i++)
    {
        const CSlgWeaponMount& m = *unit->Weapons().ppMounts[i];
        own.push_back({m.m_fReloadTime, m.m_fMaxRange, m.m_fFlightTime, static_cast<float>(m.m_nPower)});
    }

    unit->Gauges().nGauge = 100;
    Key('3');
    Key('3');
    Frames(60);
    ASSERT_EQ(1, unit->IssueCommand(kCommandSpecial));
    Frames(2);
    ASSERT_EQ(SLGORDER_ATTACK, unit->GetInputOrderType());
    Key(VK_NEXT);
    Frames(60);
    auto* enemy = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hSelection));
    ASSERT_NE(nullptr, enemy);
    ASSERT_NE(static_cast<CSlgUnit*>(unit), enemy);
    LeftClick(At(*enemy));
    EXPECT_EQ(1, unit->Weapons().bSpecialArmed);

    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() != 0; }, 60.0f));
    EXPECT_EQ(0u, unit->Gauges().nGauge);
    EXPECT_GT(LiveBits(), 0);
    // The pods leave their formation for the rally point...
    ASSERT_TRUE(RunUntil([&] { return unit->m_nStatus[0] == SLGPOD_RALLY; }, 1.0f));
    // ...circle the target and fire from where they are.
    ASSERT_TRUE(RunUntil([&] { return unit->m_nPhase == CSlgUnit1003::kPhaseEngage; }, 30.0f))
        << unit->m_nPhase;
    ASSERT_TRUE(RunUntil(
        [&] {
            return unit->m_nStatus[0] == SLGPOD_ATTACK && unit->m_nStatus[1] == SLGPOD_ATTACK &&
                   unit->m_nStatus[2] == SLGPOD_ATTACK;
        },
        1.0f));
    auto* pod = dynamic_cast<CSlgShot176*>(w.Lookup(unit->m_hCompanions[0]));
    ASSERT_NE(nullptr, pod);
    XMath::Matrix muzzle;
    ASSERT_NE(kMObjNotFound,
              w.Services().ObjMgr()->GetFrameWorldMatrix(unit->m_hModel, unit->m_dwPodFrames[0], muzzle));
    // The pods close in on the target and the special's mounts fire (a volley restarts a reload clock at
    // the special's reload time): the pods' own when the target comes within their range, the bits'.
    const float radius = enemy->GetBoundingRadius();
    float nearest = 1.0e9f;
    bool fired = false;
    RunUntil(
        [&] {
            nearest = std::min(nearest, (pod->m_position - enemy->m_position).Length());
            for (int k = 0; k < CSlgUnit1003::kFirstBitMount + unit->m_nBits; k++)
                if (k != 3)
                    fired = fired || (unit->Weapons().ppMounts[k]->m_fReloadClock > 0.0f &&
                                      unit->Weapons().ppMounts[k]->m_fReloadClock < 10000.0f);
            return unit->m_nPhase != CSlgUnit1003::kPhaseEngage;
        },
        30.0f);
    EXPECT_TRUE(fired);
    EXPECT_LT(nearest, 6.0f * radius);
    // The pod's mount frame sits where the pod is, give or take the pod's travel in the frame.
    ASSERT_TRUE(w.IsValid(pod->GetHandle()));
    w.Services().ObjMgr()->GetFrameWorldMatrix(unit->m_hModel, unit->m_dwPodFrames[0], muzzle);
    EXPECT_LT((XMath::Vector3(muzzle._41, muzzle._42, muzzle._43) - pod->m_position).Length(),
              50.0f + std::fabs(pod->m_fSpeed) * w.Clock().Elapsed());

    // Home again: formation, every bit back in the launch frame, the mounts' own values.
    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() == 0 && LiveBits() == 0; }, 180.0f))
        << "phase " << unit->m_nPhase << ", bits " << LiveBits() << ", released " << w.m_bReleased
        << ", running " << m_task->IsRunning();
    for (int k = 0; k < CSlgUnit1003::kPods; k++)
        EXPECT_EQ(SLGPOD_FORMATION, unit->m_nCommands[k]) << k;
    ASSERT_TRUE(RunUntil([&] { return unit->m_nStatus[2] == SLGPOD_FORMATION; }, 2.0f));
    for (int i = 0; i < unit->Weapons().nMounts; i++)
    {
        const CSlgWeaponMount& m = *unit->Weapons().ppMounts[i];
        EXPECT_EQ(own[static_cast<size_t>(i)],
                  (std::array<float, 4>{m.m_fReloadTime, m.m_fMaxRange, m.m_fFlightTime,
                                        static_cast<float>(m.m_nPower)}))
            << i;
    }
}

} // namespace
