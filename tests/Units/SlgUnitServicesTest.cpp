// A unit's speech, decisions and services, its orders from frame to frame, and its arrival, departure and
// death, on a headless world.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgWeaponMount.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

// Records the lines the units speak.
class MessageLog : public CSlgEntity, public ISlgMessageWindow
{
public:
    explicit MessageLog(CSlgWorld* world) : CSlgEntity(world) {}
    // The log only listens, so its frame update does nothing.
    void Update(float) override {}

    // One ShowMessage call, holding only the fields these tests check; the second text and the
    // other unnamed arguments are dropped.
    struct Line
    {
        int row;
        int line;
        std::string text;
        std::string face;
        uint32_t priority;
        int voice;
        int slot;
        SlgHandle unit;
    };
    void ShowMessage(const char* text1, const char*, const char* face, uint32_t priority, uint32_t,
                     const char* const*, int voice, int, int voiceSlot, const SlgHandle& unit, int row,
                     int line) override
    {
        // Calls are appended in order, so lines.back() is the most recent line spoken; text and
        // face are copied into strings, so later changes to the row's buffers leave the log as it
        // was.
        lines.push_back({row, line, text1, face, priority, voice, voiceSlot, unit});
    }
    // Counts lines from one row, whichever line of the row was chosen: a log of rows 5, 5, 7 gives
    // Count(5) == 2 and Count(6) == 0.
    int Count(int row) const
    {
        int n = 0;
        for (const Line& l : lines)
            n += l.row == row ? 1 : 0;
        return n;
    }

    std::vector<Line> lines;
};

// An order that answers what the test tells it and counts its updates.
class ScriptedOrder : public CSlgOrder
{
public:
    ScriptedOrder(CSlgUnit* unit, CSlgWorld* world, int answer) : CSlgOrder(unit, world), m_nAnswer(answer) {}
    // Returns the scripted answer unchanged each frame; the tests use 0 for an order still running
    // and 1 for one the unit must drop and replace.
    int Update(float) override
    {
        m_nUpdates++;
        return m_nAnswer;
    }
    // Public so a test can change the answer between frames, as the order test does to end the
    // current order.
    int m_nAnswer;
    // Counts only the calls that reached this order, which shows which of the unit's three order
    // slots ran in a frame.
    int m_nUpdates = 0;
};

// Each test gets a world whose HUD message window is a MessageLog, so speech can be read back from
// m_log.
class SlgUnitServicesTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth =
            200000; // nothing touches the area's wall
        // Created after the base SetUp has built the world the log belongs to; a failed creation
        // stops the test before the handle is used.
        m_log = CSlgEntity::Create<MessageLog>(&m_world, 0xE0);
        ASSERT_NE(m_log, nullptr);
        // Pointing the HUD's message handle at the log is what routes the units' Say calls into
        // m_log.
        m_world.m_hud.hMessage = m_log->GetHandle();
    }

    // A unit ready for its frames: present, initial order applied, idle.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, uint16_t cls = 1,
                   const Vector3& at = Vector3())
    {
        CSlgUnit* unit = MakeUnit(id, code, side, type, 0, at, cls);
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; a null unit is handed back to the caller as is.
        EXPECT_NE(unit, nullptr);
        // The routine is set here so the first Update runs IdleRoutine rather than the routine the
        // unit was made with.
        if (unit)
            unit->SetRoutine(&CSlgUnit::IdleRoutine);
        return unit;
    }

    // Row `row` speaks always (probability 1) from `weights.size()` lines of those weights.
    static void SetRow(CSlgUnit* unit, int row, std::vector<float> weights, float probability = 1.0f)
    {
        // The row index must lie within the voice's rows and weights.size() within the row's line
        // array; neither is checked here.
        SlgUnitMessageRow& r = unit->Voice().pRows[row];
        r.fProbability = probability;
        r.nLines = static_cast<int32_t>(weights.size());
        for (size_t i = 0; i < weights.size(); i++)
        {
            // Resetting the whole line clears any state, face, voice and value left by earlier
            // use, so only weight and text differ from the defaults.
            r.lines[i] = SlgMessageLine{};
            r.lines[i].fWeight = weights[i];
            std::snprintf(r.lines[i].szText1, sizeof r.lines[i].szText1, "R%dL%zu", row, i);
        }
    }

    MessageLog* m_log = nullptr;
};

// --- Speech ---

TEST_F(SlgUnitServicesTest, SayDrawsAgainstTheRowProbabilityAndAdvancesTheCursorOnceMore)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    SetRow(unit, 6, {1.0f}, 0.5f);
    CSlgRandomTable& random = *m_world.m_pRandom;
    int spoken = 0;
    int silent = 0;
    // Sixty-four calls over the fixed random table; the checks after the loop require both
    // outcomes to occur.
    for (int i = 0; i < 64; i++)
    {
        const uint32_t before = random.GetIndex();
        // At reads the table without moving the cursor, so the test knows in advance which byte
        // decides this call.
        const uint8_t b = random.At(before + 2);
        const size_t lines = m_log->lines.size();
        unit->Say(6);
        // The outcome is predicted from that byte rather than counted as a ratio, so each call is
        // checked on its own.
        const bool speaks = b < 127;
        EXPECT_EQ(speaks, m_log->lines.size() == lines + 1) << "byte " << int(b);
        // One step before the chance byte, and one more for the line when it speaks.
        EXPECT_EQ((before + (speaks ? 3u : 2u)) & CSlgRandomTable::kIndexMask, random.GetIndex());
        (speaks ? spoken : silent)++;
    }
    // Without both counts above zero the loop would have exercised only one branch.
    EXPECT_GT(spoken, 0);
    EXPECT_GT(silent, 0);

    // A certain row draws no chance byte: one step, then the line's.
    SetRow(unit, 7, {1.0f});
    const uint32_t before = random.GetIndex();
    unit->Say(7);
    EXPECT_EQ((before + 2) & CSlgRandomTable::kIndexMask, random.GetIndex());
    ASSERT_FALSE(m_log->lines.empty());
    // The window receives the row index and the speaking unit's handle with each line.
    EXPECT_EQ(7, m_log->lines.back().row);
    EXPECT_EQ(unit->GetHandle(), m_log->lines.back().unit);
}

TEST_F(SlgUnitServicesTest, SaySkipsTheLastSpokenLineAndUsedUpOnceOnlyLines)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);

    // The only line, spoken last, stays silent; with a second line that one is taken.
    SetRow(unit, 3, {1.0f});
    unit->MarkMessageLine(3, 0);
    // The row's only line is excluded and there is no other to fall back on, so nothing is logged.
    unit->Say(3);
    EXPECT_TRUE(m_log->lines.empty());
    SetRow(unit, 4, {0.5f, 0.5f});
    unit->MarkMessageLine(4, 0);
    for (int i = 0; i < 8; i++)
        unit->Say(4);
    ASSERT_EQ(8u, m_log->lines.size());
    for (const MessageLog::Line& l : m_log->lines)
        EXPECT_EQ(1, l.line);

    // A once-only line speaks until the window marks it, never after.
    m_log->lines.clear();
    SetRow(unit, 5, {1.0f});
    // nState 1 marks a once-only line not yet used up.
    unit->Voice().pRows[5].lines[0].nState = 1;
    // Speaking does not use the line up; both calls are logged.
    unit->Say(5);
    unit->Say(5);
    EXPECT_EQ(2, m_log->Count(5));
    // Marking a once-only line moves its state from 1 to 2 as well as recording it as last spoken.
    unit->MarkMessageLine(5, 0);
    EXPECT_EQ(2, unit->Voice().pRows[5].lines[0].nState);
    unit->Voice().nLastRow = unit->Voice().nLastLine = -1; // not merely the last spoken line
    // The silence now comes from state 2 alone, since the last-spoken mark was cleared.
    unit->Say(5);
    EXPECT_EQ(2, m_log->Count(5));
}

TEST_F(SlgUnitServicesTest, SayRefusesBadIndicesAndStaysSilentWhileDying)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    SetRow(unit, 2, {1.0f});
    // The reported priority 0x20010 holds both the row's 0x10 and the line's value 0x20000.
    unit->Voice().pRows[2].dwPriority = 0x10;
    unit->Voice().pRows[2].lines[0].nValue = 0x20000;
    unit->Voice().pRows[2].lines[0].nFace = 25;   // only twenty faces
    unit->Voice().pRows[2].lines[0].nVoice = 900; // no voice table
    unit->Say(2);
    ASSERT_EQ(1u, m_log->lines.size());
    // A face index past the table gives an empty path and an unusable voice gives -1, yet the line
    // is still spoken.
    EXPECT_EQ("", m_log->lines[0].face);
    EXPECT_EQ(-1, m_log->lines[0].voice);
    EXPECT_EQ(0x20010u, m_log->lines[0].priority);
    EXPECT_EQ("R2L0", m_log->lines[0].text);

    unit->Voice().pRows[2].lines[0].nFace = 3;
    // Face paths are fixed slots of SLG_SPEC_PATH characters, so face 3 starts 3 × SLG_SPEC_PATH
    // characters in.
    std::snprintf(unit->Voice().pFacePaths + 3 * SLG_SPEC_PATH, SLG_SPEC_PATH, "face3.png");
    unit->Say(2);
    EXPECT_EQ("face3.png", m_log->lines.back().face);

    // Rows and lines out of range change nothing, not even the random cursor.
    const uint32_t cursor = m_world.m_pRandom->GetIndex();
    // -1 and SLG_MESSAGE_ROWS lie just outside the valid rows 0 to SLG_MESSAGE_ROWS − 1.
    unit->Say(-1);
    unit->Say(SLG_MESSAGE_ROWS);
    EXPECT_EQ(cursor, m_world.m_pRandom->GetIndex());
    unit->MarkMessageLine(2, 5);
    unit->MarkMessageLine(40, 0);
    EXPECT_EQ(-1, unit->Voice().nLastRow);

    // A dying unit returns before any draw: the log keeps its two lines and the cursor stays where
    // it was.
    unit->Life().bDying = 1;
    unit->Say(2);
    EXPECT_EQ(2u, m_log->lines.size());
    EXPECT_EQ(cursor, m_world.m_pRandom->GetIndex());
}

// --- Automatic engagement ---

TEST_F(SlgUnitServicesTest, FighterEngagesOnlyFightersBySightAndSaysRow18)
{
    // The two possible targets differ in class and position: the class-2 ship is passed over while
    // the class-17 unit is attacked.
    CSlgUnit* fighter = Unit(1, 0x2001, 0x20, 0x50, 1);
    CSlgUnit* ship = Unit(2, 0x2002, 0x30, 0x60, 2, Vector3(100.0f, 0.0f, 0.0f));
    CSlgUnit* enemyFighter = Unit(3, 0x2003, 0x30, 0x60, 17, Vector3(500.0f, 0.0f, 0.0f));
    SetRow(fighter, SLGMSG_AUTO_ENGAGE, {1.0f});
    // Engagement needs SLGBEH_ENGAGE in the behaviour word, as the next test's last case shows.
    fighter->Behaviour().dwBehaviour |= SLGBEH_ENGAGE;

    // Only the ship is sighted, so AutoEngage finds nothing it may attack.
    fighter->AddSightedTarget(ship->GetHandle());
    fighter->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    fighter->AutoEngage();
    EXPECT_EQ(nullptr, fighter->Orders().pInterruptOrder);
    // The sighted flag is consumed even though no order came of it.
    EXPECT_EQ(0u, fighter->Behaviour().dwAlert & SLGALERT_SIGHTED);

    // Nothing without a fresh sighting.
    fighter->Behaviour().hTargets[0] = enemyFighter->GetHandle();
    fighter->AutoEngage();
    EXPECT_EQ(nullptr, fighter->Orders().pInterruptOrder);

    fighter->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    // A pending command and a held left click, set up to show that engaging cancels both.
    fighter->Orders().nPending = 3;
    fighter->Command().bClickLeft = 1;
    fighter->AutoEngage();
    ASSERT_NE(nullptr, fighter->Orders().pInterruptOrder);
    EXPECT_EQ(SLGORDER_ATTACK, fighter->Orders().pInterruptOrder->GetType());
    EXPECT_TRUE(fighter->Orders().pInterruptOrder->IsTarget(enemyFighter->GetHandle()));
    // The interrupt order's target also becomes the unit's attack target.
    EXPECT_EQ(enemyFighter->GetHandle(), fighter->GetAttackTarget());
    EXPECT_EQ(1, fighter->Behaviour().bEngagingNow);
    EXPECT_EQ(SLG_PENDING_NONE, fighter->Orders().nPending);
    EXPECT_EQ(0, fighter->Command().bClickLeft);
    // The auto-engage row is spoken once for the new order.
    EXPECT_EQ(1, m_log->Count(SLGMSG_AUTO_ENGAGE));

    // The same target again keeps the order it has.
    CSlgOrder* order = fighter->Orders().pInterruptOrder;
    fighter->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    fighter->AutoEngage();
    EXPECT_EQ(order, fighter->Orders().pInterruptOrder);

    // The target gone: the interrupt order goes.
    fighter->Behaviour().hTargets[0] = SLG_NULL_HANDLE;
    fighter->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    fighter->AutoEngage();
    EXPECT_EQ(nullptr, fighter->Orders().pInterruptOrder);
    EXPECT_EQ(0, fighter->Behaviour().bEngagingNow);
}

TEST_F(SlgUnitServicesTest, AutoEngageHoldsBackForSpecialsCommandsAndLackingBehaviour)
{
    CSlgUnit* ship = Unit(1, 0x2001, 0x20, 0x50, 2);
    CSlgUnit* enemy = Unit(2, 0x2002, 0x30, 0x60, 2, Vector3(100.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* name;
        void (*set)(CSlgUnit*);
    };
    // Each case sets one reason to hold back; the loop first restores a state that would engage,
    // so each case is tested alone.
    const Case cases[] = {
        {"special armed", [](CSlgUnit* u) { u->Weapons().bSpecialArmed = 1; }},
        {"special running", [](CSlgUnit* u) { u->Weapons().bSpecialRunning = 1; }},
        {"supplying", [](CSlgUnit* u) { u->Orders().nLastOrder = 5; }},
        {"state routine busy", [](CSlgUnit* u) { u->SetRoutine(&CSlgUnit::ExecuteCommand); }},
        {"does not engage", [](CSlgUnit* u) { u->Behaviour().dwBehaviour &= ~uint32_t{SLGBEH_ENGAGE}; }},
    };
    for (const Case& c : cases)
    {
        // The reset repeats the conditions under which the previous test engaged: specials off,
        // wait as last order, idle routine, engage behaviour, a target and a fresh sighting.
        ship->Weapons().bSpecialArmed = ship->Weapons().bSpecialRunning = 0;
        ship->Orders().nLastOrder = SLGORDER_WAIT;
        ship->SetRoutine(&CSlgUnit::IdleRoutine);
        ship->Behaviour().dwBehaviour |= SLGBEH_ENGAGE;
        ship->Behaviour().hTargets[0] = enemy->GetHandle();
        ship->Behaviour().dwAlert |= SLGALERT_SIGHTED;
        c.set(ship);
        ship->AutoEngage();
        EXPECT_EQ(nullptr, ship->Orders().pInterruptOrder) << c.name;
        // Unlike a sighting that finds nothing to attack, a held-back sighting leaves the flag
        // set.
        EXPECT_NE(0u, ship->Behaviour().dwAlert & SLGALERT_SIGHTED) << c.name;
    }
}

// --- Suspension, orders, score ---

TEST_F(SlgUnitServicesTest, SuspendKeepsOrdersWithoutResetAndReplacesThemWithAWaitWithIt)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // Suspend(0) keeps only bit 0x200 of the command mask, 0x27F becoming 0x200, and clears bits
    // 0x006 of the behaviour, 0x1FF becoming 0x1F9.
    unit->Command().dwCommandMask = 0x27F;
    unit->Behaviour().dwBehaviour = 0x1FF;
    auto* current = new ScriptedOrder(unit, &m_world, 0);
    unit->Orders().pOrder = current;
    unit->Orders().pInterruptOrder = new ScriptedOrder(unit, &m_world, 0);
    unit->Orders().pForcedOrder = new ScriptedOrder(unit, &m_world, 0);

    // Without the reset the three order slots are left exactly as they were.
    unit->Suspend(0);
    EXPECT_EQ(0x200u, unit->Command().dwCommandMask);
    EXPECT_EQ(0x1F9u, unit->Behaviour().dwBehaviour);
    EXPECT_EQ(current, unit->Orders().pOrder);
    EXPECT_NE(nullptr, unit->Orders().pInterruptOrder);
    EXPECT_NE(nullptr, unit->Orders().pForcedOrder);
    // Resume brings back the exact earlier words, so Suspend keeps copies of them.
    unit->Resume();
    EXPECT_EQ(0x27Fu, unit->Command().dwCommandMask);
    EXPECT_EQ(0x1FFu, unit->Behaviour().dwBehaviour);

    unit->Behaviour().bEngagingNow = unit->Behaviour().bSeekingNow = 1;
    unit->Motion().fAccelerationValue = 200.0f;
    unit->Motion().fCruiseCeiling = 400.0f;
    // With the reset the current order becomes a wait, the interrupt and forced orders go,
    // engaging and seeking stop, the acceleration becomes the negated acceleration value (200 to
    // -200) and the speed ceiling takes the cruise ceiling of 400.
    unit->Suspend(1);
    ASSERT_NE(nullptr, unit->Orders().pOrder);
    EXPECT_EQ(SLGORDER_WAIT, unit->Orders().pOrder->GetType());
    EXPECT_EQ(SLGORDER_WAIT, unit->Orders().nLastOrder);
    EXPECT_EQ(nullptr, unit->Orders().pInterruptOrder);
    EXPECT_EQ(nullptr, unit->Orders().pForcedOrder);
    EXPECT_EQ(0, unit->Behaviour().bEngagingNow + unit->Behaviour().bSeekingNow);
    EXPECT_FLOAT_EQ(-200.0f, unit->m_fAcceleration);
    EXPECT_FLOAT_EQ(400.0f, unit->m_fSpeedCeiling);

    Vector3 out(7.0f, 7.0f, 7.0f);
    EXPECT_EQ(0, unit->GetOrderTarget(out)); // a wait has no target
}

TEST_F(SlgUnitServicesTest, OnlyOneOrderRunsAFrameAndFinishedOrdersAreReplaced)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // The current order answers 0 (still running); the interrupt and forced orders answer 1
    // (finished).
    auto* current = new ScriptedOrder(unit, &m_world, 0);
    auto* interrupt = new ScriptedOrder(unit, &m_world, 1);
    auto* forced = new ScriptedOrder(unit, &m_world, 1);
    unit->Orders().pOrder = current;
    unit->Orders().pInterruptOrder = interrupt;
    unit->Orders().pForcedOrder = forced;

    // Frame 1: the forced order runs, finishes and is removed with a replan request; the interrupt
    // and current orders are not updated at all.
    unit->Update(0.02f);
    EXPECT_EQ(nullptr, unit->Orders().pForcedOrder);
    EXPECT_EQ(1, unit->Steering().bReplanRequest);
    EXPECT_EQ(0, interrupt->m_nUpdates);
    EXPECT_EQ(0, current->m_nUpdates);

    // Frame 2: the interrupt order runs and finishes; the current order is still untouched.
    unit->Update(0.02f);
    EXPECT_EQ(nullptr, unit->Orders().pInterruptOrder);
    EXPECT_EQ(0, current->m_nUpdates);
    EXPECT_EQ(current, unit->Orders().pOrder);

    // Frame 3: with both higher slots empty, the current order finally runs once.
    unit->Update(0.02f);
    EXPECT_EQ(1, current->m_nUpdates);
    current->m_nAnswer = 1;
    // A finished current order is replaced with a wait rather than left empty.
    unit->Update(0.02f);
    ASSERT_NE(nullptr, unit->Orders().pOrder);
    EXPECT_EQ(SLGORDER_WAIT, unit->Orders().pOrder->GetType());
}

TEST_F(SlgUnitServicesTest, AttackOrderEndsWhenItsTargetGoesAndTheUnitFallsBackToWaiting)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // The enemy sits at (300, 0, 400), so its distance from the unit at the origin is √(300² +
    // 400²) = 500.
    CSlgUnit* enemy = Unit(2, 0x2002, 0x30, 0x60, 1, Vector3(300.0f, 0.0f, 400.0f));
    // Creating the order is enough to set nLastOrder, before SetCurrentOrder installs it.
    auto* attack = new CSlgOrderAttack(unit, &m_world);
    EXPECT_EQ(SLGORDER_ATTACK, unit->Orders().nLastOrder);
    attack->SetTarget(enemy->GetHandle());
    unit->SetCurrentOrder(attack);

    Vector3 out;
    // For an attack GetOrderTarget returns 1 and the target's position, where a wait returns 0.
    EXPECT_EQ(1, unit->GetOrderTarget(out));
    EXPECT_TRUE(Near(Vector3(300.0f, 0.0f, 400.0f), out));
    // A live target keeps the attack running.
    EXPECT_EQ(0, attack->Update(0.02f));
    // Each order made measures every unit's distance to its own.
    EXPECT_FLOAT_EQ(500.0f, enemy->Orders().fOrderDistance);

    // The order notices the death on the unit's next frame, falls back to a wait and clears the
    // attack target.
    enemy->SetDead(1);
    unit->Update(0.02f);
    ASSERT_NE(nullptr, unit->Orders().pOrder);
    EXPECT_EQ(SLGORDER_WAIT, unit->Orders().pOrder->GetType());
    EXPECT_TRUE(unit->GetAttackTarget().IsNull());
}

TEST_F(SlgUnitServicesTest, InitialOrdersAttackOnlyAnOpposingUnitThatExists)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // Unit 2 is on the opposing side 0x30, unit 3 on the unit's own side 0x20.
    Unit(2, 0x2002, 0x30, 0x60);
    Unit(3, 0x2003, 0x20, 0x50);
    struct Case
    {
        int order;
        int target;
        int type; // of the current order after, -1 none
    };
    // Orders 2 and 3 with target 2 become an attack; a same-side target 3 or an id 9 with no unit
    // leaves no current order; order 0 gives a wait and 1 a move, with target -1.
    const Case cases[] = {{2, 2, SLGORDER_ATTACK}, {3, 2, SLGORDER_ATTACK}, {2, 3, -1}, {2, 9, -1},
                          {0, -1, SLGORDER_WAIT},  {1, -1, SLGORDER_MOVE}};
    for (const Case& c : cases)
    {
        // Clearing first keeps the previous case's order from being read as this case's result.
        unit->SetCurrentOrder(nullptr);
        unit->Orders().nInitialOrder = c.order;
        unit->Orders().nInitialTarget = c.target;
        // Pending value and routine are set beforehand to show that ApplyInitialOrder clears the
        // pending value and hands over to IdleRoutine in every case, even when no order results.
        unit->Orders().nPending = 3;
        unit->SetRoutine(&CSlgUnit::ApplyInitialOrder);
        unit->ApplyInitialOrder();
        EXPECT_EQ(c.type, unit->Orders().pOrder ? unit->Orders().pOrder->GetType() : -1)
            << c.order << "/" << c.target;
        EXPECT_EQ(SLG_PENDING_NONE, unit->Orders().nPending);
        EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);
    }
}

TEST_F(SlgUnitServicesTest, ScoreBonusNeverGoesBelowZeroOrWraps)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    m_world.m_fScoreRate = 0.5f;
    unit->Score().nKills = 2;
    unit->Score().nPoints = 500;
    unit->Score().nDamageDealt = 1000;
    unit->Score().nDamageTaken = 400;
    // With rate 0.5, damage 1000 dealt and 400 taken give a bonus of 300, (1000 − 400) × 0.5; the
    // total 2800 is that bonus plus the 2500 points.
    SlgScore s = unit->GetScore();
    EXPECT_EQ(2, s.nKills);
    EXPECT_EQ(300, s.nBonus);
    EXPECT_EQ(2500, s.nPoints);
    EXPECT_EQ(2800, s.nTotal);

    unit->Score().nDamageTaken = 5000;
    // Taken above dealt would make the bonus negative; it stops at 0.
    EXPECT_EQ(0, unit->GetScore().nBonus);

    m_world.m_fScoreRate = 10.0f;
    // Four billion fits only an unsigned 32-bit field; times rate 10 it is far beyond INT_MAX, and
    // both bonus and total stop at INT_MAX instead of wrapping.
    unit->Score().nDamageDealt = 4000000000u;
    unit->Score().nDamageTaken = 0;
    s = unit->GetScore();
    EXPECT_EQ(INT_MAX, s.nBonus);
    EXPECT_EQ(INT_MAX, s.nTotal);
}

// --- Services ---

TEST_F(SlgUnitServicesTest, RepairStopsAtTheMaximumAndTheDisplayJumps)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    unit->Gauges().nMaxDurability = 1000;
    unit->Gauges().nDurability = 900;
    unit->Gauges().nShownDurability = 950;
    // 900 + 300 = 1200 is capped at the 1000 maximum, and the shown value jumps from 950 straight
    // to it.
    unit->Repair(300, 1);
    EXPECT_EQ(1000u, unit->Gauges().nDurability);
    EXPECT_EQ(1000u, unit->Gauges().nShownDurability);
    unit->Gauges().nDurability = 100;
    // With the second argument 0 the shown value also lands on the real 150, down from 1000.
    unit->Repair(50, 0);
    EXPECT_EQ(150u, unit->Gauges().nDurability);
    EXPECT_EQ(150u, unit->Gauges().nShownDurability);
}

TEST_F(SlgUnitServicesTest, GaugeLevelsByShareAndWithoutAGauge)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // Above half gives 3, above 30 % gives 2, above 10 % gives 1 and 10 % or less gives 0; a zero
    // maximum counts as 3, and 4000000000 of 4000000000 still gives 3 though 4000000000 × 100
    // would not fit in 32 bits.
    const struct
    {
        uint32_t value;
        uint32_t maximum;
        int level;
    } cases[] = {{51, 100, 3}, {50, 100, 2}, {31, 100, 2},
                 {30, 100, 1}, {11, 100, 1}, {10, 100, 0},
                 {0, 100, 0},  {0, 0, 3},    {4000000000u, 4000000000u, 3}};
    for (const auto& c : cases)
    {
        // Energy and durability follow one rule, so one set of cases checks both.
        unit->Gauges().nEnergy = unit->Gauges().nDurability = c.value;
        unit->Gauges().nMaxEnergy = unit->Gauges().nMaxDurability = c.maximum;
        EXPECT_EQ(c.level, unit->GetEnergyLevel()) << c.value << "/" << c.maximum;
        EXPECT_EQ(c.level, unit->GetDurabilityLevel()) << c.value << "/" << c.maximum;
    }
}

TEST_F(SlgUnitServicesTest, ShotValuesAndModifiersComeInTheirOrder)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    for (int i = 0; i < 8; i++)
        unit->Combat().fPilot[i] = static_cast<float>(i + 1) * 10.0f; // keys 5, 6, 7, 8, 10, 11, 12, 13
    unit->Combat().nShotValue133 = 7;
    unit->Combat().fShotValue134 = 0.25f;
    unit->Gauges().fPowerFactor = 1.5f;
    const SlgShotValues v = unit->GetShotValues();
    // Shot values are the integer shot value as a float, fPilot[5] = 60, the float shot value and
    // the power factor, in that order.
    EXPECT_FLOAT_EQ(7.0f, v.v[0]);
    EXPECT_FLOAT_EQ(60.0f, v.v[1]);
    EXPECT_FLOAT_EQ(0.25f, v.v[2]);
    EXPECT_FLOAT_EQ(1.5f, v.v[3]);
    const SlgShotModifiers m = unit->GetShotModifiers();
    // Modifiers take fPilot[6] and fPilot[7], then fPilot[0] to fPilot[2], and the power factor
    // last.
    const float expected[6] = {70.0f, 80.0f, 10.0f, 20.0f, 30.0f, 1.5f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(expected[i], m.m[i]) << i;
}

TEST_F(SlgUnitServicesTest, HoldFireParksTheMountsAndResumeFireWakesThem)
{
    // Built with MakeUnit and no idle routine, since only the mounts matter here; the test
    // requires exactly two.
    CSlgUnit* unit = MakeUnit(1, 0x2001, 0x20, 0x50, 2);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(2, unit->Weapons().nMounts);
    unit->Weapons().ppMounts[1]->m_fReloadClock = 0.5f;
    // Holding fire parks every mount at 9999999, whatever its clock was.
    unit->HoldFire();
    for (int i = 0; i < 2; i++)
        EXPECT_FLOAT_EQ(9999999.0f, unit->Weapons().ppMounts[i]->m_fReloadClock);
    unit->Weapons().ppMounts[1]->m_fReloadClock = 3.0f;
    // Only parked mounts wake, at 0.1; mount 1, set to 3.0 by hand, keeps its clock.
    unit->ResumeFire();
    EXPECT_FLOAT_EQ(0.1f, unit->Weapons().ppMounts[0]->m_fReloadClock);
    EXPECT_FLOAT_EQ(3.0f, unit->Weapons().ppMounts[1]->m_fReloadClock);
}

TEST_F(SlgUnitServicesTest, SpinsEndByTheirPitchRollAndSpeedAndSkipLargeModels)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    const XMath::Matrix start = unit->m_orientation;

    // Only the first angular speed: over at the first update, nothing turned.
    unit->StartSpin(5.0f, 0.0f, 0.0f, Vector3(0.0f, 0.0f, 1.0f), 0.0f, 1.0f);
    ASSERT_EQ(1, unit->Steering().bSpin);
    // UpdateSpin returns 1 on the update where the spin ends, and clears bSpin.
    EXPECT_EQ(1, unit->UpdateSpin(0.02f));
    EXPECT_EQ(0, unit->Steering().bSpin);
    EXPECT_FLOAT_EQ(start._11, unit->m_orientation._11);

    // A second angular speed of 2 and a speed of 100 with an x axis: the first 0.1 s update moves
    // the unit forward in x and turns it.
    unit->StartSpin(0.0f, 2.0f, 0.0f, Vector3(1.0f, 0.0f, 0.0f), 100.0f, 1.0f);
    const Vector3 before = unit->m_position;
    EXPECT_EQ(0, unit->UpdateSpin(0.1f));
    EXPECT_GT(unit->m_position.x, before.x);
    EXPECT_NE(start._22, unit->m_orientation._22);
    EXPECT_TRUE(Finite(unit->m_orientation));
    // At most 400 updates of 0.1 s, 40 s in all, for the spin to run out.
    for (int i = 0; i < 400 && unit->UpdateSpin(0.1f) == 0; i++)
    {}
    EXPECT_EQ(0, unit->Steering().bSpin); // the speeds decay to nothing

    // A model of radius 1000 or more does not spin at all.
    datakit::XFile x;
    x.objects.push_back(datakit::MakeFrame("Big", datakit::XIdentity(),
                                           {datakit::MakeBoxMesh("Hull", 1000.f, 1000.f, 1000.f)}));
    const std::string big = m_dir.Write("big.x", datakit::WriteX(x));
    std::unique_ptr<SlgUnitSpec> spec = MakeSpec(big, 2, 0x2002, 0x20);
    std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x2002);
    CSlgUnit* large = CSlgUnit::CreateUnit(&m_world, 0x50, *spec, *set, m_nCreated++);
    ASSERT_NE(large, nullptr);
    // Guards the premise: the box gives a bounding radius of at least 1000.
    ASSERT_GE(large->GetBoundingRadius(), 1000.0f);
    large->StartSpin(1.0f, 1.0f, 1.0f, Vector3(0.0f, 0.0f, 1.0f), 10.0f, 1.0f);
    EXPECT_EQ(0, large->Steering().bSpin);
}

// --- The frame ---

TEST_F(SlgUnitServicesTest, ArrivalWaitsForUnfrozenTimeThenFadesInAndSpeaksOnce)
{
    std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_ship, 1, 0x2001, 0x20);
    // A negative life time starts the life clock below zero, here at -30, and keeps the model out
    // of the scene until the clock reaches zero.
    spec->desc.fLifeTime = -30.0f;
    std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x2001);
    CSlgUnit* unit = CSlgUnit::CreateUnit(&m_world, 0x50, *spec, *set, m_nCreated++);
    ASSERT_NE(unit, nullptr);
    ASSERT_FLOAT_EQ(-30.0f, unit->m_fLifeClock);
    EXPECT_EQ(0, unit->m_bModelInScene);
    SetRow(unit, SLGMSG_ARRIVED, {1.0f});

    m_world.Clock().Freeze(1);
    // A frozen clock holds the life clock still, even across a 20 s frame.
    unit->Update(20.0f);
    EXPECT_FLOAT_EQ(-30.0f, unit->m_fLifeClock);
    m_world.Clock().Freeze(0);
    // -30 + 20 = -10: still before arrival, so no remark.
    unit->Update(20.0f);
    EXPECT_FLOAT_EQ(-10.0f, unit->m_fLifeClock);
    EXPECT_EQ(0, m_log->Count(SLGMSG_ARRIVED));
    // -10 + 15 would be 5, but the clock stops at 0 on the arrival frame, which puts the model in
    // the scene and speaks the arrival row.
    unit->Update(15.0f);
    EXPECT_FLOAT_EQ(0.0f, unit->m_fLifeClock); // nothing more this frame
    EXPECT_EQ(1, unit->m_bModelInScene);
    EXPECT_EQ(1, m_log->Count(SLGMSG_ARRIVED));
    // Later frames count on from 0, and the arrival is not spoken again.
    unit->Update(0.02f);
    EXPECT_NEAR(0.02f, unit->m_fLifeClock, 1e-6f);
    EXPECT_EQ(1, m_log->Count(SLGMSG_ARRIVED));
}

TEST_F(SlgUnitServicesTest, DepartureInTheLastFiveSecondsCountsTheEscapeAndSaysGoodbyeLast)
{
    struct Case
    {
        uint8_t type;
        int counter; // -1 none
    };
    // Types 0x50 and 0x70 raise escape counters 0 and 2; type 0x48 raises none.
    for (const Case c : {Case{0x50, 0}, Case{0x70, 2}, Case{0x48, -1}})
    {
        CSlgUnit* unit = Unit(1, 0x2001, 0x20, c.type);
        SetRow(unit, SLGMSG_LEAVING, {1.0f});
        // Span 60 with the clock at 54: the last five seconds start at 55.
        unit->m_fLifeSpan = 60.0f;
        unit->m_fLifeClock = 54.0f;
        int escaped[3] = {m_world.m_nEscaped[0], m_world.m_nEscaped[1], m_world.m_nEscaped[2]};

        // The clock is read as the frame starts: 54.5 is not yet within the last 5 s.
        unit->Update(0.5f);
        // Starting from 54.5 this frame is still outside the last five seconds; it ends at 55.5.
        unit->Update(1.0f);
        EXPECT_EQ(0, unit->Life().bLeaving);
        unit->Update(0.1f); // from 55.5
        EXPECT_EQ(1, unit->Life().bLeaving);
        // Leaving keeps only command bit 0x200 and replaces the order with a wait.
        EXPECT_EQ(0x200u, unit->Command().dwCommandMask);
        ASSERT_NE(nullptr, unit->Orders().pOrder);
        EXPECT_EQ(SLGORDER_WAIT, unit->Orders().pOrder->GetType());
        // The expected counter moves by one at the moment the unit starts leaving.
        if (c.counter >= 0)
            escaped[c.counter]++;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(escaped[i], m_world.m_nEscaped[i]) << int(c.type) << " counter " << i;

        // From 55.6 the clock runs 56.6, 57.6, 58.6, 59.6, where the loop stops.
        while (!unit->IsDead() && unit->m_fLifeClock < 59.0f)
            unit->Update(1.0f);
        EXPECT_EQ(0, m_log->Count(SLGMSG_LEAVING));
        unit->Update(1.0f); // reaches 60
        // The goodbye comes only on the frame the span runs out, and the unit dies on that same
        // frame.
        EXPECT_EQ(1, m_log->Count(SLGMSG_LEAVING));
        EXPECT_TRUE(unit->IsDead());
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(escaped[i], m_world.m_nEscaped[i]) << "counted once";
        // Cleared so the next case's counts start from zero; the escape counters are re-read at
        // the start of each case.
        m_log->lines.clear();
    }
}

TEST_F(SlgUnitServicesTest, PlayerUnitsPayEnergyByTravelAndDisplaysFollowDown)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    unit->Gauges().nMaxEnergy = unit->Gauges().nEnergy = unit->Gauges().nShownEnergy = 200;
    // Three energy per 1000 of travel.
    unit->Motion().nEnergyPer1000 = 3;
    unit->Motion().fTravel = 0.0f;
    unit->m_prevPosition = Vector3();
    unit->m_position = Vector3(2500.0f, 0.0f, 0.0f);
    // A 2500 move pays for two whole thousands, 2 × 3 = 6 energy (200 to 194), and keeps 500 in
    // fTravel; even a zero-length frame charges.
    unit->Update(0.0f);
    EXPECT_EQ(194u, unit->Gauges().nEnergy);
    EXPECT_NEAR(500.0f, unit->Motion().fTravel, 1e-3f);

    unit->Gauges().nDurability = 600;
    unit->Gauges().nShownDurability = 1000;
    // A 0.1 s frame brings the shown durability from 1000 down to 840, toward the real 600.
    unit->Update(0.1f);
    EXPECT_EQ(840u, unit->Gauges().nShownDurability);
    unit->Gauges().nShownDurability = 601;
    unit->Update(0.001f);
    EXPECT_EQ(600u, unit->Gauges().nShownDurability); // at least one a frame
    unit->Gauges().nShownDurability = 1000;
    unit->Update(0.5f);
    EXPECT_EQ(600u, unit->Gauges().nShownDurability); // a long frame stops at the real value
}

TEST_F(SlgUnitServicesTest, GaugeCapRunsOnlyUnarmedAndCapsOnce)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    m_world.m_fGaugeCapTime = 1.0f;
    m_world.m_fGaugeCapLevel = 1.2f;
    unit->Gauges().nGauge = 150;
    unit->Gauges().fGaugeCapTimer = 0.0f;
    unit->Weapons().bSpecialArmed = 1;
    // While the special is armed the cap timer does not run, even over 2 s.
    unit->Update(2.0f);
    EXPECT_FLOAT_EQ(0.0f, unit->Gauges().fGaugeCapTimer);
    unit->Weapons().bSpecialArmed = 0;
    // 0.6 s is under the 1 s cap time, so the gauge stays at 150.
    unit->Update(0.6f);
    EXPECT_EQ(150u, unit->Gauges().nGauge);
    // The timer reaches 1.2 s, the gauge is cut to 120, and the timer is set to -2 so the cap is
    // not applied again.
    unit->Update(0.6f);
    EXPECT_FLOAT_EQ(-2.0f, unit->Gauges().fGaugeCapTimer);
    EXPECT_EQ(120u, unit->Gauges().nGauge);
}

TEST_F(SlgUnitServicesTest, EnergyRemarksOnADropOfLevel)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    SetRow(unit, SLGMSG_ENERGY_1, {1.0f});
    unit->m_fLifeClock = 10.0f; // away from the minute's remark of unit id 1
    unit->Gauges().nMaxEnergy = 200;
    unit->Gauges().nEnergy = 200;
    // Level 3 matches the full gauge, so the first frame sees no drop.
    unit->Gauges().nEnergyLevel = 3;
    unit->Update(0.02f);
    unit->Gauges().nEnergy = 40; // 20 %
    unit->Update(0.02f);
    // 20 % is level 1, and one remark comes from the level-1 row.
    EXPECT_EQ(1, m_log->Count(SLGMSG_ENERGY_1));
    EXPECT_EQ(1, unit->Gauges().nEnergyLevel);
    // The stored level is now 1, so the same energy raises no new remark.
    unit->Update(0.02f);
    EXPECT_EQ(1, m_log->Count(SLGMSG_ENERGY_1));
}

// --- Death ---

TEST_F(SlgUnitServicesTest, DeathCreditsTheKillerAndEndsInAnExplosion)
{
    CSlgUnit* victim = Unit(1, 0x2001, 0x30, 0x60);
    CSlgUnit* killer = Unit(2, 0x1001, 0x10, 0x40);
    SetRow(victim, SLGMSG_DESTROYED, {1.0f});
    SetRow(killer, SLGMSG_KILL, {1.0f});
    // The victim's score value is what the killer earns.
    victim->Score().nScoreValue = 250;
    victim->Life().hKiller = killer->GetHandle();
    victim->Behaviour().dwBehaviour |= SLGBEH_EXPLODES;
    victim->Effects().fDeathTime = 1.0f;
    victim->m_fSpeed = 100.0f;
    // Zero durability starts the death on the next frame.
    victim->Gauges().nDurability = 0;

    victim->Update(0.1f);
    // The kill and the victim's score value go to the unit in hKiller.
    EXPECT_EQ(1u, killer->Score().nKills);
    EXPECT_EQ(250u, killer->Score().nPoints);
    EXPECT_EQ(1, m_log->Count(SLGMSG_DESTROYED));
    EXPECT_EQ(1, m_log->Count(SLGMSG_KILL));
    EXPECT_EQ(1, victim->Life().bDying);
    EXPECT_EQ(1, victim->Life().bExplosionArmed);
    // Like leaving, dying keeps only command bit 0x200 and a wait order.
    EXPECT_EQ(0x200u, victim->Command().dwCommandMask);
    EXPECT_GT(victim->Life().fDeathClock, 1.0f);
    ASSERT_NE(nullptr, victim->Orders().pOrder);
    EXPECT_EQ(SLGORDER_WAIT, victim->Orders().pOrder->GetType());

    // Up to 20 frames of 0.1 s for the explosion to finish.
    for (int i = 0; i < 20 && !victim->IsDead(); i++)
        victim->Update(0.1f);
    EXPECT_TRUE(victim->IsDead());
    EXPECT_GT(victim->Life().fDeathClock, victim->Effects().fDeathTime + 1.0f);
    // Later frames of the dying unit credit nothing more.
    EXPECT_EQ(1u, killer->Score().nKills); // credited once
}

TEST_F(SlgUnitServicesTest, DeathWithoutExplosionLeavesAWreckUnderANewHandle)
{
    CSlgUnit* before = Unit(3, 0x2003, 0x30, 0x60);
    CSlgUnit* victim = Unit(1, 0x2001, 0x30, 0x60);
    CSlgUnit* after = Unit(4, 0x2004, 0x30, 0x60);
    // With both explosion bits cleared the unit has no way to explode.
    victim->Behaviour().dwBehaviour &= ~uint32_t{SLGBEH_EXPLODES | SLGBEH_FINAL_EXPLOSION};
    victim->Effects().fDeathTime = 0.5f;
    victim->Gauges().nDurability = 0;
    // The handle is kept to check that it becomes invalid once the unit turns into a wreck.
    const SlgHandle old = victim->GetHandle();

    // Through the world's walk: the wreck moves down the list only after it, so no unit misses a frame.
    for (int i = 0; i < 120; i++)
        m_world.Update(0.1f);
    // 120 world frames of 0.1 s, 12 s in all, run well past the 0.5 s death time, yet the wreck is
    // not dead.
    EXPECT_FALSE(victim->IsDead());
    // Equal ages for the units before, at and after the victim's place show that each got every
    // one of the 120 frames.
    EXPECT_FLOAT_EQ(before->GetAge(), after->GetAge());
    EXPECT_FLOAT_EQ(before->GetAge(), victim->GetAge());
    // Side, class and type all become SLG_SIDE_WRECK.
    EXPECT_EQ(SLG_SIDE_WRECK, victim->Identity().nSide);
    EXPECT_EQ(SLG_SIDE_WRECK, victim->Identity().nClass);
    EXPECT_EQ(SLG_SIDE_WRECK, victim->GetType());
    // The wreck lives on under a new handle, and the old one no longer resolves.
    EXPECT_FALSE(m_world.IsValid(old));
    EXPECT_EQ(victim, m_world.Lookup(victim->GetHandle()));
    // The wreck stands outside the unit groups: a walk over them no longer meets it.
    for (CSlgEntity* o = m_world.Lookup(m_world.FirstEntityOfGroup(4));
         o && o != m_world.m_pTail && o->GetType() < 0x80; o = o->GetNext())
        EXPECT_NE(victim, o);

    // An explode-after time turns a would-be wreck into a withdrawal.
    CSlgUnit* second = Unit(2, 0x2002, 0x30, 0x60);
    second->Behaviour().dwBehaviour &= ~uint32_t{SLGBEH_EXPLODES | SLGBEH_FINAL_EXPLOSION};
    // With an explode-after time of 0.3 s the unit dies instead of becoming a wreck, and keeps its
    // side 0x30.
    second->Life().fExplodeAfter = 0.3f;
    second->Effects().fDeathTime = 0.5f;
    second->Gauges().nDurability = 0;
    // Driven by its own Update, for up to 30 frames of 0.1 s.
    for (int i = 0; i < 30 && !second->IsDead(); i++)
        second->Update(0.1f);
    EXPECT_TRUE(second->IsDead());
    EXPECT_EQ(0x30, second->Identity().nSide);
}

} // namespace
