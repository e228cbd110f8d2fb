// The machine-info panel: its value pictures, and the panel in the running sample battle (keys, paging,
// focus, pause, closing, its picture).
#include "SlgInfoPanelTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using infotest::IsRow;
using M = CSlgMachineInfo;

TEST(SlgMachineInfoValues, NumbersBlankTheirLeadingZerosAndStayWithinFiveDigits)
{
    const struct
    {
        int64_t value;
        int rows[5];
    } cases[] = {
        {1234, {M::ROW_BLANK, 21, 22, 23, 24}},
        {20000, {22, 20, 20, 20, 20}},
        {0, {M::ROW_BLANK, M::ROW_BLANK, M::ROW_BLANK, M::ROW_BLANK, 20}},
        {99999, {29, 29, 29, 29, 29}},
        // Beyond the five digits the number stops at 99999 instead of running past the digit pictures.
        {100000, {29, 29, 29, 29, 29}},
        {-5, {M::ROW_BLANK, M::ROW_BLANK, M::ROW_BLANK, M::ROW_BLANK, 20}},
    };
    for (const auto& c : cases)
    {
        int rows[5];
        M::NumberRows(c.value, M::ROW_DIGIT, rows);
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(rows[k], c.rows[k]) << c.value << " digit " << k;
    }
}

TEST(SlgMachineInfoValues, RatingsGradeWithinTheTablesForEveryValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int rating;
        float value;
        int grade;
    } cases[] = {
        {0, 0.1f, 0},  {0, 0.35f, 1}, {0, 0.55f, 2}, {0, 1.05f, 4}, {0, 0.05f, 0}, {0, -3.0f, 0},
        {0, 1.1f, 4},  {0, 7.0f, 4},  {0, nan, 0},   {1, -0.7f, 0}, {1, -0.6f, 1}, {1, -0.2f, 2},
        {1, 0.19f, 2}, {1, 0.2f, 3},  {1, 0.6f, 4},  {5, 9.0f, 4},  {3, nan, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M::RatingGrade(c.rating, c.value), c.grade) << c.rating << " " << c.value;
}

TEST(SlgMachineInfoValues, GradeWordsOutsideTheTablesShowBlanks)
{
    const struct
    {
        uint32_t word;
        int letter;
        int sign;
    } cases[] = {
        {0x00020000, 42, M::ROW_BLANK},           {0x00010001, 41, M::ROW_SIGN_UP},
        {0x00050002, 45, M::ROW_SIGN_DOWN},       {0x00000000, 40, M::ROW_BLANK},
        {0x00060000, M::ROW_BLANK, M::ROW_BLANK}, {0x000F0003, M::ROW_BLANK, M::ROW_BLANK},
        {0x0003000F, 43, M::ROW_BLANK},
    };
    for (const auto& c : cases)
    {
        int rows[2];
        M::GradeRows(c.word, rows);
        EXPECT_EQ(rows[0], c.letter) << std::hex << c.word;
        EXPECT_EQ(rows[1], c.sign) << std::hex << c.word;
    }
}

class SlgMachineInfoSampleTest : public infotest::SampleBattle
{
protected:
    void OpenBy(CSlgUnit& unit)
    {
        World().SetMenuTarget(unit.GetHandle());
        Key('I');
    }
    const CSlgUnit* Shown() { return Unit(MachineInfo()->m_hUnit); }
};

TEST_F(SlgMachineInfoSampleTest, SheetOfAUnitShowsItsNumbersPausesTheBattleAndEscapeClosesIt)
{
    CSlgUnit* unit = UnitById(0x1001);
    ASSERT_NE(unit, nullptr);
    unit->Gauges().nMaxDurability = 20000;
    unit->Gauges().nDurability = 1234;
    unit->Gauges().nMaxEnergy = 800;
    unit->Gauges().nEnergy = 300;
    unit->Gauges().nGauge = 75;
    OpenBy(*unit);
    CSlgMachineInfo& panel = *MachineInfo();
    ASSERT_TRUE(panel.IsOpen());
    EXPECT_EQ(Shown(), unit);
    EXPECT_EQ(World().Input().Holder(), panel.GetHandle());

    // 1234 of 20000: below a quarter, so red; the maximum white.
    const int current[5] = {M::ROW_BLANK, 21, 22, 23, 24};
    const int maximum[5] = {22, 20, 20, 20, 20};
    for (int k = 0; k < 5; k++)
    {
        EXPECT_TRUE(IsRow(panel.m_hDigits[k], "mi", current[k])) << k;
        EXPECT_TRUE(IsRow(panel.m_hDigits[5 + k], "mi", maximum[k])) << k;
        EXPECT_EQ(GMan().GetDiffuseColor(panel.m_hDigits[k]), M::kRed);
        EXPECT_EQ(GMan().GetDiffuseColor(panel.m_hDigits[5 + k]), M::kWhite);
        RECT rc{};
        GMan().GetRect(panel.m_hDigits[k], &rc);
        EXPECT_EQ(rc.left, 441 + 13 * k);
        EXPECT_EQ(rc.top, 95);
    }
    // 300 of 800 energy: above a quarter, white; the gauge in percent.
    EXPECT_EQ(GMan().GetDiffuseColor(panel.m_hDigits[10]), M::kWhite);
    EXPECT_TRUE(IsRow(panel.m_hPercent[0], "mi", M::ROW_BLANK));
    EXPECT_TRUE(IsRow(panel.m_hPercent[1], "mi", 37));
    EXPECT_TRUE(IsRow(panel.m_hPercent[2], "mi", 35));
    EXPECT_TRUE(IsRow(panel.m_hPercent[3], "mi", M::ROW_PERCENT));
    // The sample's first grade is "B": letter 42, no sign; the second "B+".
    EXPECT_TRUE(IsRow(panel.m_hGrades[0], "mi", 42));
    EXPECT_TRUE(IsRow(panel.m_hGrades[1], "mi", M::ROW_BLANK));
    EXPECT_TRUE(IsRow(panel.m_hGrades[3], "mi", M::ROW_SIGN_UP));
    EXPECT_TRUE(IsRow(panel.m_hSide, "mi", 100));
    EXPECT_NE(panel.m_hUnitPictures[0], nullptr);

    // The battle stands still while the sheet is up; the panel comes in over a second.
    const float remaining = World().Clock().RemainingTime();
    const XMath::Vector3 at = UnitById(0x2001)->m_position;
    Frames(70);
    EXPECT_EQ(World().Clock().RemainingTime(), remaining);
    EXPECT_EQ(UnitById(0x2001)->m_position.x, at.x);
    EXPECT_EQ(UnitById(0x2001)->m_position.z, at.z);
    EXPECT_EQ(World().IsPauseAllowed(), 0);
    EXPECT_FLOAT_EQ(panel.GetPresence(), 1.0f);

    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/machine_info", m_frame, m_frameWidth,
                                       m_frameHeight, 2));

    // Escape is the panel's: the game menu stays shut, and the sheet fades and closes after 0.6 s.
    m_screen.GetTaskRequest() = TaskRequest{};
    Key(VK_ESCAPE);
    EXPECT_NE(m_screen.GetTaskRequest().id, TASK_ID_MENU);
    EXPECT_TRUE(panel.IsOpen());
    Frames(40);
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(panel.m_hFrame, nullptr);
    EXPECT_EQ(panel.m_hDigits[0], nullptr);
    EXPECT_NE(World().Input().Holder(), panel.GetHandle());
    Frames(10);
    EXPECT_LT(World().Clock().RemainingTime(), remaining);
}

TEST_F(SlgMachineInfoSampleTest, HiddenFiguresOtherSidesAndValuesOutOfRangeShowBlanksAndMarks)
{
    CSlgMachineInfo& panel = *MachineInfo();
    // A cut-in blocks commands: refused, nothing shown.
    World().Clock().BlockInput(1);
    // The sample's enemy leader (code 0x2002) is placed as unit 0x2001.
    CSlgUnit* enemy = UnitById(0x2001);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(panel.OpenSheet(enemy->GetHandle(), 0), 0);
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(panel.m_hFrame, nullptr);
    World().Clock().BlockInput(0);

    // The leader hides its figures: every number is blank, blank, mark, blank, blank.
    ASSERT_NE(enemy->Status().bGrade, 0);
    enemy->Gauges().nDurability = 10;
    ASSERT_EQ(panel.OpenSheet(enemy->GetHandle(), 0), 1);
    const int hidden[5] = {M::ROW_BLANK, M::ROW_BLANK, M::ROW_HIDDEN, M::ROW_BLANK, M::ROW_BLANK};
    for (int n = 0; n < 20; n++)
    {
        EXPECT_TRUE(IsRow(panel.m_hDigits[n], "mi", hidden[n % 5])) << n;
        EXPECT_EQ(GMan().GetDiffuseColor(panel.m_hDigits[n]), M::kWhite) << n;
    }
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(IsRow(panel.m_hGrades[2 * i], "mi", M::ROW_HIDDEN)) << i;
    for (int r = 0; r < 6; r++)
        EXPECT_TRUE(IsRow(panel.m_hRatings[2 * r], "mi", M::ROW_HIDDEN)) << r;
    const int gauge[4] = {M::ROW_BLANK, M::ROW_HIDDEN, M::ROW_BLANK, M::ROW_BLANK};
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(IsRow(panel.m_hPercent[k], "mi", gauge[k])) << k;
    EXPECT_TRUE(IsRow(panel.m_hSide, "mi", 102));

    // A player unit with values no table holds: the number stops at 99999, a value below zero reads 0, an
    // unknown grade shows blanks and the first rating takes its nearest grade.
    CSlgUnit* own = UnitById(0x1002);
    ASSERT_NE(own, nullptr);
    own->Gauges().nMaxDurability = 150000;
    own->Gauges().nDurability = 150000;
    own->Gauges().nEnergy = static_cast<uint32_t>(-40);
    own->Status().dwGrades[0] = 0x000F0007;
    own->Combat().fPilot[3] = 5.0f;
    ASSERT_EQ(panel.OpenSheet(own->GetHandle(), 1), 1);
    for (int k = 0; k < 5; k++)
        EXPECT_TRUE(IsRow(panel.m_hDigits[k], "mi", 29)) << k;
    EXPECT_TRUE(IsRow(panel.m_hDigits[10], "mi", M::ROW_BLANK));
    EXPECT_TRUE(IsRow(panel.m_hDigits[14], "mi", 20));
    EXPECT_EQ(GMan().GetDiffuseColor(panel.m_hDigits[14]), M::kRed);
    EXPECT_TRUE(IsRow(panel.m_hGrades[0], "mi", M::ROW_BLANK));
    EXPECT_TRUE(IsRow(panel.m_hGrades[1], "mi", M::ROW_BLANK));
    EXPECT_TRUE(IsRow(panel.m_hRatings[0], "mi", M::ROW_SIGN_UP));
    EXPECT_TRUE(IsRow(panel.m_hRatings[1], "mi", 32));
    EXPECT_TRUE(IsRow(panel.m_hSide, "mi", 100));
}

TEST_F(SlgMachineInfoSampleTest, PagingSkipsTheDestroyedWrapsAroundAndFollowsTheKeyboardFocus)
{
    CSlgUnit* first = UnitById(0x1001);
    ASSERT_NE(first, nullptr);
    UnitById(0x1003)->Gauges().nDurability = 0;
    OpenBy(*first);
    CSlgMachineInfo& panel = *MachineInfo();
    ASSERT_TRUE(panel.IsOpen());
    const HGOBJ frame = panel.m_hFrame;

    Key(VK_NEXT);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Identity().nUnitId, 0x1002);
    EXPECT_EQ(panel.m_hFrame, frame);
    Key(VK_NEXT);
    EXPECT_EQ(Shown()->Identity().nUnitId, 0x1004);
    Key(VK_PRIOR);
    Key(VK_PRIOR);
    Key(VK_PRIOR);
    EXPECT_EQ(Shown()->Identity().nUnitId, 0x1000);

    // Below the smallest id the walk wraps to the largest live id, and back.
    uint16_t largest = 0;
    for (CSlgEntity* o = World().Lookup(World().FirstEntityOfGroup(4)); o && o->GetType() < 0x80;
         o = o->GetNext())
        if (const CSlgUnit* u = dynamic_cast<const CSlgUnit*>(o); u && slginfo::IsLiveUnit(*u))
            largest = std::max(largest, u->Identity().nUnitId);
    Key(VK_PRIOR);
    EXPECT_EQ(Shown()->Identity().nUnitId, largest);
    Key(VK_NEXT);
    EXPECT_EQ(Shown()->Identity().nUnitId, 0x1000);

    // Down glides the pointer onto the previous-unit button; once the mouse is there, Enter presses it.
    Key(VK_DOWN);
    Frames(30);
    EXPECT_FALSE(panel.m_glide.bOn);
    RECT rc{};
    GMan().GetRect(panel.m_prev.hNormal, &rc);
    const POINT pointer = Pointer();
    EXPECT_NEAR(pointer.x, rc.left + static_cast<int>((rc.right - rc.left) * 0.65f), 5);
    EXPECT_NEAR(pointer.y, rc.top + static_cast<int>((rc.bottom - rc.top) * 0.65f), 5);
    Hover(pointer);
    EXPECT_TRUE(panel.m_prev.bHover);
    Key(VK_RETURN);
    EXPECT_EQ(Shown()->Identity().nUnitId, largest);
    // From the previous-unit button the focus moves on to the next-unit button.
    Key(VK_RIGHT);
    Frames(30);
    Hover(Pointer());
    EXPECT_TRUE(panel.m_next.bHover);
    EXPECT_FALSE(panel.m_prev.bHover);

    // Clicking the close button closes the sheet.
    LeftClick(Centre(panel.m_close.hNormal));
    Frames(40);
    EXPECT_FALSE(panel.IsOpen());
}

} // namespace
