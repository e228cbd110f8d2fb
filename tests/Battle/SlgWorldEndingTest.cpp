// The end of a battle without a device: the end conditions at the end-check interval, the outcome's cut-in,
// the ending timer up to the release and the results frozen for the battle task.
#include <gtest/gtest.h>

#include "SlgTestObject.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Eight steps make one second, and four make the fixture's 0.5 s end-check interval, so 39 steps
// are exactly 4.875 s.
constexpr float kStep = 0.125f; // exact in binary, so interval sums are exact

// A cut-in player that plays until the test ends it.
class TestCutIn : public CSlgEntity, public ISlgCutIn
{
public:
    explicit TestCutIn(CSlgWorld* world) : CSlgEntity(world) {}
    // Records the kind and raises the world's cut-in flag, which holds the fade until a test
    // clears it or deletes this object; it returns 1 for every kind.
    int Start(int kind) override
    {
        m_kinds.push_back(kind);
        m_pWorld->m_bCutIn = 1;
        return 1;
    }
    // Every kind asked for, in order; comparing it to a one-element vector proves that one outcome
    // started one cut-in.
    std::vector<int> m_kinds;
};

class SlgWorldEndingTest : public SlgWorldTest
{
public:
    // The table's setup lambdas get only a reference to the fixture, so the protected world is
    // reached through this.
    CSlgWorld& World() { return m_world; }

protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        // As the loader leaves it, with a steady frame so the object step equals the frame time.
        m_world.Clock().ResetHistory(kStep);
        // With kStep this is four frames per check.
        m_world.m_fEndCheckInterval = 0.5f;
        // The remaining time stays far from zero, so no time-based condition fires unless a case
        // sets it to 0.
        m_world.Clock().SetRemainingTime(1000.0f);
        // No end condition is tested until a test sets its own flags.
        m_world.m_dwEndFlags = 0;
        // The view and the end part run only while some unit or HUD object exists.
        Unit(0x40, 0x10);
    }

public:
    // Advances the world by count times kStep seconds, one Update per step.
    void Frames(int count)
    {
        for (int i = 0; i < count; i++)
            m_world.Update(kStep);
    }
    // Exactly one end-check interval of 0.5 s.
    void OneCheck() { Frames(4); }

    // Makes the cut-in a HUD text entity and stores its handle in the HUD's cut-in slot, where the
    // world finds it when an outcome is decided.
    TestCutIn* AddCutIn()
    {
        TestCutIn* cutIn = CSlgEntity::Create<TestCutIn>(&m_world, SLGTYPE_HUDTEXT);
        m_world.m_hud.hCutIn = cutIn->GetHandle();
        return cutIn;
    }
    // A unit that was placed and is gone again: its handle names nothing.
    SlgHandle GoneUnit(uint8_t type = 0x50)
    {
        CSlgTestObject* unit = Add(type);
        // The handle is read before the delete, so it survives the unit it names.
        const SlgHandle h = unit->GetHandle();
        delete unit;
        return h;
    }
    // Units take code 0x2000. A negative life clock, as in GenocideEnemyNotArrived, leaves an
    // enemy uncounted.
    CSlgTestObject* Unit(uint8_t type, uint16_t side, float lifeClock = 0.0f)
    {
        CSlgTestObject* unit = Add(type, 0, 0x2000, side);
        unit->m_fLifeClock = lifeClock;
        return unit;
    }
    // A square from -10 to 10 in x and z; each quad's first two corners are the edge, outward normals.
    void SquareArrival()
    {
        // Fills the stage's arrival mesh in place from pool memory.
        SlgQuadMesh& r = m_world.Stage().m_arrival;
        r.nVertices = 4;
        r.pVertices = static_cast<XMath::Vector3*>(PoolAlloc(4 * sizeof(XMath::Vector3)));
        r.pVertices[0] = XMath::Vector3(-10.0f, 0.0f, -10.0f);
        r.pVertices[1] = XMath::Vector3(10.0f, 0.0f, -10.0f);
        r.pVertices[2] = XMath::Vector3(10.0f, 0.0f, 10.0f);
        r.pVertices[3] = XMath::Vector3(-10.0f, 0.0f, 10.0f);
        r.nFaces = 4;
        // Four indices per quad, sixteen in all.
        r.pFaces = static_cast<uint16_t*>(PoolAlloc(16 * sizeof(uint16_t)));
        for (uint16_t e = 0; e < 4; e++)
        {
            r.pFaces[e * 4] = e;
            r.pFaces[e * 4 + 1] = static_cast<uint16_t>((e + 1) % 4);
            // For edge e the indices are e, (e + 1) % 4, e, e; for e = 3 that is 3, 0, 3, 3: the
            // edge from (-10, 0, 10) to (-10, 0, -10), with outward normal (-1, 0, 0).
            r.pFaces[e * 4 + 2] = r.pFaces[e * 4 + 3] = e;
        }
        r.pFaceNormals = static_cast<XMath::Vector3*>(PoolAlloc(4 * sizeof(XMath::Vector3)));
        r.pFaceNormals[0] = XMath::Vector3(0.0f, 0.0f, -1.0f);
        r.pFaceNormals[1] = XMath::Vector3(1.0f, 0.0f, 0.0f);
        r.pFaceNormals[2] = XMath::Vector3(0.0f, 0.0f, 1.0f);
        r.pFaceNormals[3] = XMath::Vector3(-1.0f, 0.0f, 0.0f);
        // Without this mark the arrival condition never fires, as ArrivalWithoutRegion shows.
        r.bPresent = 1;
    }
    // Puts a player-side unit at (x, 0, z) and registers it in arrival slot entry. A nonzero death
    // clock marks it as dying, and dying units are left out of the test.
    CSlgTestObject* ArrivalUnit(int entry, float x, float z, float deathClock = 0.0f)
    {
        CSlgTestObject* unit = Unit(0x40, 0x10);
        unit->m_position = XMath::Vector3(x, 0.0f, z);
        unit->m_fDeathClock = deathClock;
        m_world.m_hArrivals[entry] = unit->GetHandle();
        return unit;
    }
};

// --- End conditions: each with a situation that meets it and one that does not ---

struct EndCase
{
    // Also becomes the generated test name, so each entry must be unique and a valid identifier.
    const char* name;
    DWORD flags;
    std::function<void(SlgWorldEndingTest&)> setup;
    // Expected m_nEndCode after the first check; it also selects the cut-in through kCutInOf.
    int endCode; // -1: nothing fires
};

class SlgEndConditionTest : public SlgWorldEndingTest, public ::testing::WithParamInterface<EndCase>
{};

// Cut-in kind per end code 0 to 5. Entry 0 applies only when code 0 comes without the time-over
// flag; a time-over loss uses DEMO_TIMEOVER instead.
const int kCutInOf[6] = {DEMO_LOSE,        DEMO_GENOCIDE, DEMO_DESTROY,
                         DEMO_DESTROY_NUM, DEMO_ARRIVAL,  DEMO_PASSTIME};

// Flags 0x60 switch the protect test from "all gone" to "any gone", as ProtectAnyGone and
// ProtectOneOfTwoLeft show. In TimeLimitBeatsPassTime, with 0x14 and no time left, the loss wins
// over pass-time's code 5.
std::vector<EndCase> EndCases()
{
    using T = SlgWorldEndingTest;
    return {
        {"TimeOver", 0x10, [](T& t) { t.World().Clock().SetRemainingTime(0.0f); }, 0},
        {"TimeOverWithTimeLeft", 0x10, [](T&) {}, -1},
        {"TimeLimitBeatsPassTime", 0x14, [](T& t) { t.World().Clock().SetRemainingTime(0.0f); }, 0},
        {"PassTime", 0x04, [](T& t) { t.World().Clock().SetRemainingTime(0.0f); }, 5},
        {"PassTimeWithTimeLeft", 0x04, [](T&) {}, -1},
        {"ProtectAllGone", 0x20,
         [](T& t) {
             t.World().m_hProtects[0] = t.GoneUnit();
             // Slots 0 and 3 are both gone, and the empty slots between them are skipped rather
             // than counted as living.
             t.World().m_hProtects[3] = t.GoneUnit();
         },
         0},
        {"ProtectOneOfTwoLeft", 0x20,
         [](T& t) {
             t.World().m_hProtects[0] = t.GoneUnit();
             // One living protected unit is enough to hold off the "all gone" loss.
             t.World().m_hProtects[1] = t.Unit(0x40, 0x10)->GetHandle();
         },
         -1},
        {"ProtectAnyGone", 0x60,
         [](T& t) {
             t.World().m_hProtects[0] = t.GoneUnit();
             t.World().m_hProtects[1] = t.Unit(0x40, 0x10)->GetHandle();
         },
         0},
        {"ProtectAnyNoneGone", 0x60,
         [](T& t) {
             t.World().m_hProtects[0] = t.Unit(0x40, 0x10)->GetHandle();
             t.World().m_hProtects[5] = t.Unit(0x41, 0x10)->GetHandle();
         },
         -1},
        {"ProtectAnyUnitListedTwice", 0x60,
         [](T& t) {
             const SlgHandle h = t.Unit(0x40, 0x10)->GetHandle();
             // The same living unit in two slots still counts as none gone.
             t.World().m_hProtects[0] = t.World().m_hProtects[1] = h;
         },
         -1},
        {"ProtectNobody", 0x20, [](T&) {}, -1},
        {"ProtectNobodyAny", 0x60, [](T&) {}, -1},
        {"GenocideNoEnemyLeft", 0x01,
         [](T& t) {
             // A player-side unit does not count as an enemy left.
             t.Unit(0x40, 0x10);
             t.GoneUnit(0x60);
             t.Unit(0x60, 0x88); // a wreck is no enemy
         },
         1},
        {"GenocideEnemyLeft", 0x01,
         [](T& t) {
             t.Unit(0x40, 0x10);
             // An enemy with life clock 0 counts as present and blocks the win.
             t.Unit(0x60, 0x20, 0.0f);
         },
         -1},
        {"GenocideEnemyNotArrived", 0x01, [](T& t) { t.Unit(0x60, 0x20, -3.0f); }, 1},
        {"DestroyTargetsGone", 0x02,
         [](T& t) {
             t.Unit(0x60, 0x20);
             // Only listed targets matter: the living unit of the same type outside the list does
             // not block code 2.
             t.World().m_hTargets[2] = t.GoneUnit(0x60);
         },
         2},
        {"DestroyTargetLeft", 0x02,
         [](T& t) {
             t.World().m_hTargets[0] = t.GoneUnit(0x60);
             t.World().m_hTargets[1] = t.Unit(0x60, 0x20)->GetHandle();
         },
         -1},
        {"DestroyTargetOfGroup8CountsAsGone", 0x02,
         [](T& t) { t.World().m_hTargets[0] = t.Unit(0x80, 0x20)->GetHandle(); }, 2},
        {"DestroyWithoutTargets", 0x02, [](T& t) { t.Unit(0x60, 0x20); }, -1},
        {"DestroyCountReached", 0x80,
         [](T& t) {
             t.World().m_nDestroyTarget = 5;
             t.Unit(0x40, 0x10)->m_score.nKills = 2;
             t.Unit(0x48, 0x10)->m_score.nKills = 1;
             // 2 + 1 kills from the side-0x10 units plus 2 from the tally make 5, which reaches
             // the target of 5 and gives code 3.
             t.World().m_tally.kills[6] = 2; // destroyed player units
         },
         3},
        {"DestroyCountShort", 0x80,
         [](T& t) {
             t.World().m_nDestroyTarget = 5;
             t.Unit(0x40, 0x10)->m_score.nKills = 2;
             // The 9 kills belong to a side-0x20 unit and are not counted, so even with the
             // tally's 2 the count stays at most 4, short of 5.
             t.Unit(0x50, 0x20)->m_score.nKills = 9; // not the player side's group
             t.World().m_tally.kills[0] = 2;
         },
         -1},
        {"ArrivalAllInside", 0x08,
         [](T& t) {
             t.SquareArrival();
             t.ArrivalUnit(0, 1.0f, 2.0f);
             // Both (1, 2) and (-9, 9) lie within the ±10 square.
             t.ArrivalUnit(4, -9.0f, 9.0f);
         },
         4},
        {"ArrivalOneOutside", 0x08,
         [](T& t) {
             t.SquareArrival();
             t.ArrivalUnit(0, 1.0f, 2.0f);
             // x = 20 lies past the x = 10 edge, so one unit outside is enough to block code 4.
             t.ArrivalUnit(1, 20.0f, 0.0f);
         },
         -1},
        {"ArrivalDyingOutsideIgnored", 0x08,
         [](T& t) {
             t.SquareArrival();
             t.ArrivalUnit(0, 1.0f, 2.0f);
             // The outside unit has a death clock of 0.5, so only the inside unit is tested.
             t.ArrivalUnit(1, 20.0f, 0.0f, 0.5f);
         },
         4},
        {"ArrivalEveryoneDying", 0x08,
         [](T& t) {
             t.SquareArrival();
             // The only listed unit is dying, so no one is left to arrive and nothing fires.
             t.ArrivalUnit(0, 1.0f, 2.0f, 0.5f);
         },
         -1},
        {"ArrivalWithoutRegion", 0x08, [](T& t) { t.ArrivalUnit(0, 1.0f, 2.0f); }, -1},
    };
}

TEST_P(SlgEndConditionTest, FiresAtTheCheckWithItsOutcomeAndCutIn)
{
    const EndCase& c = GetParam();
    // The cut-in is added before setup, so any Start during the check is recorded.
    TestCutIn* cutIn = AddCutIn();
    m_world.m_dwEndFlags = c.flags;
    c.setup(*this);
    // 0.375 s, one step short of the 0.5 s check.
    Frames(3);
    EXPECT_EQ(m_world.m_nEndCode, -1) << "before the first check";
    Frames(1);
    ASSERT_EQ(m_world.m_nEndCode, c.endCode);
    if (c.endCode < 0)
    {
        EXPECT_TRUE(cutIn->m_kinds.empty());
        EXPECT_EQ(m_world.m_bEndingStarted, 0);
        return;
    }
    // Code 0 is a loss and every higher code a win.
    EXPECT_EQ(m_world.m_bWon, c.endCode > 0 ? 1 : 0);
    // Example: ProtectAllGone has flags 0x20 and code 0, which gives kCutInOf[0], DEMO_LOSE;
    // TimeLimitBeatsPassTime with the time-over flag gives DEMO_TIMEOVER.
    const int kind = c.endCode == 0 && (c.flags & SLGEND_TIMEOVER) ? DEMO_TIMEOVER : kCutInOf[c.endCode];
    EXPECT_EQ(cutIn->m_kinds, std::vector<int>{kind});
}

INSTANTIATE_TEST_SUITE_P(Table, SlgEndConditionTest, ::testing::ValuesIn(EndCases()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

// An empty protect list is removed from the flags at the check, leaving only the pass-time bit,
// and nothing fires because 1000 s of time are still left.
TEST_F(SlgWorldEndingTest, EmptyProtectListIsDroppedFromTheFlags)
{
    m_world.m_dwEndFlags = SLGEND_PROTECT | SLGEND_PASSTIME;
    OneCheck();
    EXPECT_EQ(m_world.m_dwEndFlags, DWORD{SLGEND_PASSTIME});
    EXPECT_EQ(m_world.m_nEndCode, -1);
}

// --- Timing ---

TEST_F(SlgWorldEndingTest, ConditionsAreTestedOnlyAtTheIntervalAndNotWhilePaused)
{
    m_world.m_fEndCheckInterval = 5.0f; // the default
    m_world.m_dwEndFlags = SLGEND_PASSTIME;
    m_world.Clock().SetRemainingTime(0.0f);
    // 39 frames are 4.875 s of the 5 s interval.
    Frames(39);
    EXPECT_EQ(m_world.m_nEndCode, -1) << "4.875 s of 5";
    m_world.Clock().SetPlayerPause(1);
    // Paused frames add nothing to the check time.
    Frames(20);
    EXPECT_EQ(m_world.m_nEndCode, -1);
    m_world.Clock().SetPlayerPause(0);
    // The 40th running frame reaches 5.0 s and fires the check.
    Frames(1);
    EXPECT_EQ(m_world.m_nEndCode, 5);
    // An exact interval leaves no remainder.
    EXPECT_FLOAT_EQ(m_world.m_fEndCheckTime, 0.0f);
}

TEST_F(SlgWorldEndingTest, IntervalRemainderCarriesOver)
{
    m_world.m_fEndCheckInterval = 0.3f;
    // 0.375 − 0.3 leaves 0.075, which is carried over rather than discarded.
    Frames(3); // 0.375: one check, 0.075 left
    EXPECT_NEAR(m_world.m_fEndCheckTime, 0.075f, 1e-5f);
    m_world.m_dwEndFlags = SLGEND_PASSTIME;
    m_world.Clock().SetRemainingTime(0.0f);
    // 0.075 + 0.125 = 0.2, still short of 0.3.
    Frames(1);
    EXPECT_EQ(m_world.m_nEndCode, -1);
    Frames(1); // 0.325
    EXPECT_EQ(m_world.m_nEndCode, 5);
}

TEST_F(SlgWorldEndingTest, ReleasedSixTenthsOfASecondAfterTheFadeStarts)
{
    m_world.m_dwEndFlags = SLGEND_PASSTIME;
    m_world.Clock().SetRemainingTime(0.0f);
    OneCheck();
    ASSERT_EQ(m_world.m_nEndCode, 5);
    // With no cut-in object in the HUD, nothing holds the fade.
    EXPECT_EQ(m_world.m_bEndingStarted, 1) << "no cut-in: the fade starts at once";
    EXPECT_FLOAT_EQ(m_world.m_fEndingTimer, 0.0f);
    // The release needs 0.625 s, so 0.5 s still leaves the world loaded.
    Frames(4); // 0.5 s
    EXPECT_EQ(m_world.m_bLoaded, 1);
    // The pause holds the ending.
    m_world.Clock().SetPlayerPause(1);
    Frames(10);
    EXPECT_EQ(m_world.m_bLoaded, 1);
    m_world.Clock().SetPlayerPause(0);
    Frames(1); // 0.625 s
    EXPECT_EQ(m_world.m_bLoaded, 0);
    EXPECT_EQ(m_world.m_bReleased, 1);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, 5);
    // A pass-time outcome is frozen as a win with code 5.
    EXPECT_EQ(m_world.m_bWon, 1);
}

TEST_F(SlgWorldEndingTest, FadeWaitsForTheCutInWhileTheTimerRuns)
{
    TestCutIn* cutIn = AddCutIn();
    m_world.m_dwEndFlags = SLGEND_TIMEOVER;
    m_world.Clock().SetRemainingTime(0.0f);
    OneCheck();
    ASSERT_EQ(m_world.m_nEndCode, 0);
    EXPECT_EQ(cutIn->m_kinds, std::vector<int>{DEMO_TIMEOVER});
    // 16 frames are 2 s, while the cut-in flag stays raised.
    Frames(16); // 2 s of cut-in
    EXPECT_EQ(m_world.m_bEndingStarted, 0);
    EXPECT_EQ(m_world.m_bLoaded, 1);
    // The timer holds one step more than the 16 frames since the check.
    EXPECT_FLOAT_EQ(m_world.m_fEndingTimer, 2.0f + kStep) << "runs from the outcome";
    // Further checks neither decide again nor start another cut-in.
    Frames(8);
    EXPECT_EQ(cutIn->m_kinds.size(), 1u);
    m_world.m_bCutIn = 0; // the cut-in ends
    // The first frame after the flag drops starts the fade and restarts the timer at zero.
    Frames(1);
    EXPECT_EQ(m_world.m_bEndingStarted, 1);
    EXPECT_FLOAT_EQ(m_world.m_fEndingTimer, 0.0f);
    Frames(4);
    EXPECT_EQ(m_world.m_bLoaded, 1);
    // The fifth frame reaches 0.625 s and releases the world.
    Frames(1);
    EXPECT_EQ(m_world.m_bLoaded, 0);
    // A time-over is frozen as a loss with code 0.
    EXPECT_EQ(m_world.m_bWon, 0);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, 0);
}

TEST_F(SlgWorldEndingTest, CutInThatIsGoneDoesNotHoldTheEnding)
{
    TestCutIn* cutIn = AddCutIn();
    m_world.m_dwEndFlags = SLGEND_PASSTIME;
    m_world.Clock().SetRemainingTime(0.0f);
    OneCheck();
    ASSERT_EQ(m_world.m_bCutIn, 1);
    // The flag stays raised, but its cut-in entity no longer exists.
    delete cutIn;
    Frames(1);
    EXPECT_EQ(m_world.m_bEndingStarted, 1);
    // The fade began on the previous frame, so these five frames make the 0.625 s.
    Frames(5);
    EXPECT_EQ(m_world.m_bLoaded, 0);
}

TEST_F(SlgWorldEndingTest, NothingEndsWhileNoConditionIsMet)
{
    m_world.m_dwEndFlags = 0xFF;
    SquareArrival();
    CSlgTestObject* lead = Unit(0x40, 0x10);
    // At x = 50 the lead is outside the square, so arrival fails. It is alive, so protect holds,
    // and its 1 kill is short of the target of 2.
    lead->m_position = XMath::Vector3(50.0f, 0.0f, 0.0f);
    lead->m_score.nKills = 1;
    m_world.m_hProtects[0] = lead->GetHandle();
    m_world.m_hArrivals[0] = lead->GetHandle();
    // A living listed target also keeps genocide from firing.
    m_world.m_hTargets[0] = Unit(0x60, 0x20)->GetHandle();
    m_world.m_nDestroyTarget = 2;
    Frames(200); // 25 s, fifty checks
    EXPECT_EQ(m_world.m_nEndCode, -1);
    EXPECT_EQ(m_world.m_bEndingStarted, 0);
    EXPECT_EQ(m_world.m_bLoaded, 1);
    EXPECT_FLOAT_EQ(m_world.m_fEndingTimer, 0.0f);
}

// --- The ending without an outcome ---

TEST_F(SlgWorldEndingTest, EndingStartedWithoutOutcomeEndsAsAnErrorAndReleases)
{
    TestCutIn* cutIn = AddCutIn();
    m_world.m_dwEndFlags = SLGEND_PASSTIME;
    m_world.Clock().SetRemainingTime(0.0f);
    // The ending flag is raised without any outcome decided.
    m_world.m_bEndingStarted = 1; // a unit failed to build its weapons
    // The first frame turns the bare ending into the error code and a loss.
    Frames(1);
    EXPECT_EQ(m_world.m_nEndCode, SLGEND_CODE_ERROR);
    EXPECT_EQ(m_world.m_bWon, 0);
    EXPECT_EQ(m_world.m_bEndingStarted, 1);
    // The fourth frame brings a check, and it neither replaces the code nor starts a cut-in.
    Frames(3); // the check comes, but the battle is decided
    EXPECT_EQ(m_world.m_nEndCode, SLGEND_CODE_ERROR);
    EXPECT_TRUE(cutIn->m_kinds.empty());
    // Six frames are 0.75 s, past the 0.625 s ending.
    Frames(2);
    EXPECT_EQ(m_world.m_bLoaded, 0);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, SLGEND_CODE_ERROR);
    EXPECT_EQ(m_world.m_bWon, 0);
}

// --- Results ---

TEST_F(SlgWorldEndingTest, ResultsAreFrozenAtTheRelease)
{
    m_world.Clock().Freeze(1); // as after an outcome's cut-in
    // 12.75 s is frozen as 12, dropping the fraction.
    m_world.Clock().SetRemainingTime(12.75f);
    m_world.m_nPlayerUnits = 5;
    m_world.m_nEscaped[0] = 9;
    m_world.m_nEscaped[1] = 2;
    m_world.m_nEscaped[2] = 3;

    CSlgTestObject* lead = Add(0x40, 1, 0x1001, 0x10);
    // The first field is the kill count and the last the total, as the checks on slot 0 show.
    lead->m_score = SlgScore{3, 10, 20, 1000};
    lead->m_nDurability = 40;
    lead->m_nMaxDurability = 120;
    CSlgTestObject* second = Add(0x40, 2, 0x1002, 0x10);
    second->m_score = SlgScore{1, 2, 3, 250};
    m_world.m_hPlayerUnits[0] = lead->GetHandle();
    m_world.m_hPlayerUnits[1] = second->GetHandle();
    // A gone unit's slot gives a total of 0.
    m_world.m_hPlayerUnits[3] = GoneUnit(0x40);
    // Count A: group-6 side 0x30 that have arrived; count B: side 0x35.
    Unit(0x60, 0x30, 1.0f);
    Unit(0x61, 0x30, 0.0f);
    // This is the only unit counted for side 0x35, and m_nEscaped[2] = 3 is added; m_nEscaped[0]
    // enters neither count.
    Unit(0x6F, 0x35, 2.0f);
    Unit(0x70, 0x30, 2.0f);
    Unit(0x50, 0x35, 2.0f);

    m_world.m_dwEndFlags = SLGEND_DESTROY;
    m_world.m_hTargets[0] = GoneUnit(0x60);
    // The check comes on frame 4 and the release 5 frames, 0.625 s, later.
    Frames(9); // the check at 0.5 s, released 0.625 s later
    ASSERT_EQ(m_world.m_bLoaded, 0);
    EXPECT_EQ(m_world.m_bWon, 1);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, 2);
    EXPECT_EQ(m_world.m_nRemainingAtEnd, 12);
    EXPECT_EQ(m_world.m_slotScores[0].nTotal, 1000);
    EXPECT_EQ(m_world.m_slotScores[0].nKills, 3);
    EXPECT_EQ(m_world.m_slotScores[1].nTotal, 250);
    EXPECT_EQ(m_world.m_slotScores[3].nTotal, 0);
    // 1000 + 250 + 0 from the gone slot.
    EXPECT_EQ(m_world.m_nSlotScoreSum, 1250);
    EXPECT_EQ(m_world.m_nLeadDurability, 40);
    EXPECT_EQ(m_world.m_nLeadMaxDurability, 120);
    EXPECT_EQ(m_world.m_bSlotLost[0], 0);
    for (int j = 1; j < 5; j++)
        EXPECT_EQ(m_world.m_bSlotLost[j], 1) << "slot " << j + 1;
    EXPECT_EQ(m_world.m_nPlayerUnits, 3);
    EXPECT_EQ(m_world.m_nCountSide30, 1 + 2);
    EXPECT_EQ(m_world.m_nCountSide35, 1 + 3);

    // A released world stays as it was.
    Frames(20);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, 2);
    EXPECT_EQ(m_world.m_nRemainingAtEnd, 12);
}

TEST_F(SlgWorldEndingTest, LeadSlotEmptyGivesZeroOfOne)
{
    m_world.m_dwEndFlags = SLGEND_TIMEOVER;
    m_world.Clock().SetRemainingTime(0.0f);
    Unit(0x40, 0x10);
    Frames(9);
    ASSERT_EQ(m_world.m_bLoaded, 0);
    EXPECT_EQ(m_world.m_nLeadDurability, 0);
    // With no unit in the lead slot, the result is 0 of 1 rather than 0 of 0.
    EXPECT_EQ(m_world.m_nLeadMaxDurability, 1);
    EXPECT_EQ(m_world.m_nRemainingAtEnd, 0);
    EXPECT_EQ(m_world.m_nEndCodeAtEnd, 0);
}

} // namespace
