// The battle parameters over tables written here: start values, defaults of an empty section, scales, the
// shot block, the notice slots, and the two values that would break their users.
#include "battle/world/load/SlgParams.h"

#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/IdxWriter.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

class SlgParamsTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        // Model names are joined to this prefix, so "d1.x" becomes "data\\d1.x".
        std::strcpy(m_world.m_szDataPrefix, "data\\");
    }

    // Writes the keys into one section and constructs the parameters from that file; the caller
    // owns the returned object.
    CSlgParams* Load(const std::map<int, std::string>& keys, const char* section = "PARAMS")
    {
        datakit::IdxTable table;
        datakit::IdxSection& s = table.Section(section);
        for (const auto& [key, value] : keys)
            s.lines.push_back({"#" + std::to_string(key), value});
        const std::string path = m_dir.File("params.tbl");
        WriteText(path, datakit::WriteIdxText(table));
        return new CSlgParams(&m_world, path.c_str());
    }

    TempDir m_dir;
};

TEST_F(SlgParamsTest, EmptySectionGivesTheDefaults)
{
    // A section holding only key 1 still counts as found, so every value takes its default: -1 for
    // indices, "NULL" for names, opaque black for the colour, and the listed shot defaults.
    CSlgParams* p = Load({{1, "x"}});
    EXPECT_EQ(-1, p->m_nChargeEffect);
    EXPECT_EQ(-1, p->m_nDockSound);
    EXPECT_EQ(-1, p->m_n355);
    EXPECT_STREQ("NULL", p->m_szDroneModel);
    EXPECT_STREQ("NULL", p->m_szDockFrames[1]);
    EXPECT_STREQ("NULL", p->m_szTexts[15]);
    EXPECT_STREQ("NULL", p->m_szRepairFrame);
    EXPECT_EQ(0xFF000000u, p->m_dwColor350);
    EXPECT_FLOAT_EQ(0.0f, p->m_fBeamRadius);
    EXPECT_EQ(nullptr, p->m_pSlots[0]);
    EXPECT_TRUE(p->m_hMarker.IsNull());
    for (const SlgShotSpec& shot : p->m_shots)
    {
        EXPECT_EQ(255, shot.nBlue);
        EXPECT_EQ(0, shot.bStyle1);
        EXPECT_EQ(16, shot.nRingSize);
        EXPECT_EQ(16, shot.nReducedCount);
        EXPECT_FLOAT_EQ(0.05f, shot.fInterval);
        EXPECT_STREQ("NULL", shot.szFrame);
        EXPECT_EQ(1, shot.bSpeedScale);
        EXPECT_EQ(-1, shot.nSound);
    }
    EXPECT_EQ(8000, p->m_nFixed[0]);
    EXPECT_FLOAT_EQ(0.25f, p->m_fFixed[4]);
    // Without a marker, showing and hiding do nothing.
    p->ShowMarker(XMath::Vector3(1, 2, 3), 0, 1);
    EXPECT_EQ(0, p->m_bMarkerShown);
    m_world.Services().SetParams(p); // the world's release deletes it
}

// With no file, or with the wrong section, the defaults are not applied and the zero and empty
// start values remain, unlike the -1 and "NULL" above.
TEST_F(SlgParamsTest, NoTableOrNoSectionKeepsTheStartValues)
{
    for (CSlgParams* p : {new CSlgParams(&m_world, m_dir.File("none.tbl").c_str()),
                          Load({{slgkey::params::kSpecialOuter, "5"}}, "OTHER")})
    {
        EXPECT_EQ(0, p->m_nChargeEffect);
        EXPECT_STREQ("", p->m_szDroneModel);
        EXPECT_EQ(0u, p->m_dwColor350);
        EXPECT_FLOAT_EQ(0.0f, p->m_fSpecialOuter);
        delete p;
    }
}

TEST_F(SlgParamsTest, ValuesScalesAndSlots)
{
    // Detail 1 selects the second drone model key.
    m_world.m_nDetail = 1;
    CSlgParams* p = Load({{slgkey::params::kSpecialOuter, "500"},
                          {slgkey::params::kSpecialMount, "3"},
                          {slgkey::params::kChargeTime, "1500"},
                          {slgkey::params::kDroneModel, "d0.x"},
                          {slgkey::params::kDroneModel + 1, "d1.x"},
                          {slgkey::params::kDroneAim, "180"},
                          {slgkey::params::kDockFrames, "dock0"},
                          {slgkey::params::kDroneShot + slgkey::shot::kColour, "1,2,3"},
                          {slgkey::params::kDroneShot + slgkey::shot::kStyles, "1,1"},
                          {slgkey::params::kDroneShot + slgkey::shot::kRing, "8,2"},
                          {slgkey::params::kDroneShot + slgkey::shot::kInterval, "0.1"},
                          {slgkey::params::kDroneShot + slgkey::shot::kSpeedScale, "NO"},
                          {slgkey::params::kPodPowerFactor, "50"},
                          {slgkey::params::kPodColour, "1"},
                          {slgkey::params::kPodColour + 1, "2"},
                          {slgkey::params::kPodColour + 2, "3"},
                          {slgkey::params::kOverdriveFactors, "25"},
                          {slgkey::params::kNotices[1], "notice_1"},
                          {slgkey::params::kNotices[19], "last"},
                          {slgkey::params::kRingStep, "4"},
                          {slgkey::params::kModeColours, "10"},
                          {slgkey::params::kModeColours + 20, "7"}});
    // Time 1500 reads as 1.5, aim 180 reads as pi, pod factor 50 as 0.5, overdrive 25 as 0.25, and
    // the three pod colour keys form 0xFF010203.
    EXPECT_FLOAT_EQ(500.0f, p->m_fSpecialOuter);
    EXPECT_EQ(3, p->m_nSpecialMount);
    EXPECT_FLOAT_EQ(1.5f, p->m_fChargeTime);
    EXPECT_STREQ("data\\d1.x", p->m_szDroneModel); // 200 + d
    EXPECT_NEAR(3.1415927f, p->m_fDroneAim, 1e-6f);
    EXPECT_STREQ("dock0", p->m_szDockFrames[0]);
    EXPECT_EQ(3, p->m_shots[1].nBlue);
    EXPECT_EQ(1, p->m_shots[1].bStyle2);
    EXPECT_EQ(8, p->m_shots[0].nRingSize);
    EXPECT_FLOAT_EQ(0.1f, p->m_shots[0].fInterval);
    EXPECT_EQ(0, p->m_shots[0].bSpeedScale);
    EXPECT_FLOAT_EQ(0.5f, p->m_f317[0]);
    EXPECT_EQ(0xFF010203u, p->m_dwColor350);
    EXPECT_FLOAT_EQ(0.25f, p->m_fOverdriveFactors[0]);
    // Only the notice keys that are written fill slots; slots 0 and 20 stay null.
    EXPECT_EQ(nullptr, p->m_pSlots[0]);
    ASSERT_NE(nullptr, p->m_pSlots[1]);
    EXPECT_STREQ("notice_1", p->m_pSlots[1]);
    EXPECT_STREQ("last", p->m_pSlots[19]);
    EXPECT_EQ(nullptr, p->m_pSlots[20]);
    EXPECT_EQ(4, p->m_nRingStep);
    // Mode colours are three keys per mode, so offset 20 is mode 6, entry 2.
    EXPECT_EQ(10, p->m_nModeColors[0][0]);
    EXPECT_EQ(7, p->m_nModeColors[6][2]);
    delete p;
}

// Keys 103 and 942 carry the mount index and ring step here: a mount outside 0..24 becomes 0 and a
// step below 1 becomes 1, while 24 and 1 are kept.
TEST_F(SlgParamsTest, MountIndexAndRingStepAreBounded)
{
    struct Case
    {
        std::string mount, step;
        int wantMount, wantStep;
    } cases[] = {{"-1", "0", 0, 1}, {"25", "-3", 0, 1}, {"24", "1", 24, 1}};
    for (const Case& c : cases)
    {
        CSlgParams* p = Load({{103, c.mount}, {942, c.step}});
        EXPECT_EQ(c.wantMount, p->m_nSpecialMount) << c.mount;
        EXPECT_EQ(c.wantStep, p->m_nRingStep) << c.step;
        delete p;
    }
}

} // namespace
