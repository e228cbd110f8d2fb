// The map table's STAGE section and the completion of loading over a table and meshes written here, on a
// headless world: the states in the loader's order, the missing and bad keys with their load codes, the
// area's size, the end conditions, the cameras and the world's reset.
#include "battle/world/load/SlgStage.h"

#include "SlgStageFixture.h"
#include "SlgTestObject.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/load/SlgLoadCache.h"

#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "slgsample/SampleTables.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

// Single-precision pi for the angle checks: the stage's start pitch is expected as 30*kPi/180,
// about 0.5236 radians, and its yaw as 0.5*kPi.
constexpr float kPi = 3.14159265358979f;
// The five unit sections in the order WriteTable writes them. An index here is also the index into
// m_entries and the section number the placement hook records, so the entries in AW_UNIT report 0
// and the one in EF_UNIT reports 1.
const char* const kSections[5] = {"AW_UNIT", "EF_UNIT", "MF_UNIT", "LF_UNIT", "MO_UNIT"};

// Keys by number; an empty value removes the key.
using slgsample::Keys;

// Builds the STAGE keys each test starts from: the rules from StageRules, then one file name per
// key the loader asks for, each distinct so a test can tell which key a path came from. The counts
// {2, 1, 0, 0, 0} equal the number of entries SetUp gives each of the five sections.
Keys StageKeys()
{
    Keys k = slgsample::StageRules({2, 1, 0, 0, 0});
    // One message table and one unit table per section at consecutive keys. The BadKey cases
    // remove some of them by number, such as 50 and 64, and StatesRunInOrderToCompletion reads
    // back def4.tbl and msg1.tbl.
    for (int i = 0; i < 5; i++)
    {
        k[slgkey::stage::kMessageTables + i] = "msg" + std::to_string(i) + ".tbl";
        k[slgkey::stage::kUnitTables + i] = "def" + std::to_string(i) + ".tbl";
    }
    k[slgkey::stage::kWeaponTable] = "weapon.tbl";
    k[slgkey::stage::kOverlayModels] = "over0.x";
    k[slgkey::stage::kOverlayModels + 1] = "over1.x";
    k[slgkey::stage::kCutInTable] = "cutin.tbl";
    // Two face set tables at consecutive keys; after Files, GetFaceSetTable returns the path of
    // face32.tbl, the first of them.
    k[slgkey::stage::kFaceSetTable] = "face32.tbl";
    k[slgkey::stage::kFaceSetTable + 1] = "face16.tbl";
    k[slgkey::stage::kPlacementModel] = "frames.x";
    // Eleven tuning values at consecutive keys, 1.5 at the first and 11.5 at the last.
    // std::to_string writes them with six decimals, such as "1.500000". Projections reads the
    // first as the escort factor (1.5), the tenth as the supply cost rate (10.5) and the eleventh
    // as the score rate (11.5).
    for (int i = 0; i <= 10; i++)
        k[slgkey::stage::kTuning + i] = std::to_string(1.5 + i);
    // Completion must skip this name, so the loaded target list ends after the one handle that
    // resolves.
    k[slgkey::stage::kTargetList + 1] = "MU2FFF"; // names no unit
    return k;
}

// One placement entry holding the keys the loader needs for a unit. SetUp copies it three times
// and changes only the unit id. SectionAndPlacementFailures removes nine of these keys one at a
// time and expects 0xF510000D.
Keys Entry()
{
    Keys e;
    // Read as the four hex digits after the prefix, this is 0x1001, the id AddUnits gives the
    // lead.
    e[slgkey::placement::kUnitId] = "MU1001";
    e[slgkey::placement::kDefinition] = "AW1000";
    e[slgkey::placement::kMessageSet] = "MS1000";
    // With the frame named NULL, the placement comes from the matrix below, which must then hold
    // all sixteen values; a three-value matrix fails the load.
    e[slgkey::placement::kFrame] = "NULL";
    // Sixteen values; the last four are 100, 0, 200 and 1.
    e[slgkey::placement::kMatrix] = "1,0,0,0,0,1,0,0,0,0,1,0,100,0,200,1";
    e[slgkey::placement::kLife] = "0,10";
    e[slgkey::placement::kCommandable] = "YES";
    e[slgkey::placement::kOrder] = "wait";
    e[slgkey::placement::kTarget] = "500";
    e[slgkey::placement::kBehaviour] = "1,0,0,2,1,1,1,1";
    e[slgkey::placement::kGrade] = "NO";
    return e;
}

// A headless loaded world and the stage's table; Base is the plain test or the device test.
template <class Base>
class StageFixture : public Base
{
protected:
    // Runs before each test. It loads a bare world and points its data prefix at the temporary
    // folder. It writes the three meshes the stage keys name, plus one misnamed mesh. It resets
    // the keys and entries, so a test that changes nothing loads a whole stage.
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        // An empty path would turn the prefix below into "/" alone, which sends each data path to
        // the root.
        ASSERT_FALSE(m_dir.Path().empty());
        // The trailing slash lets the loader join bare file names, so that GetUnitTable(4) equals
        // m_dir.File("def4.tbl"). snprintf cuts off a prefix longer than the buffer.
        std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s/", m_dir.Path().c_str());
        datakit::StageMesh walls;
        // A box that the test expects to load as four wall faces.
        datakit::AddStageBox(walls, -2000.0f, -2000.0f, 2000.0f, 2000.0f);
        WriteMesh("walls.x", walls, true);
        datakit::StageMesh area;
        // One triangle, so the loaded stage area has exactly one face; it is written without
        // normals.
        slgtest::AddTriangle(area, 10000.0f, 10000.0f, 14000.0f, 10000.0f, 10000.0f, 14000.0f);
        WriteMesh("area.x", area, false);
        datakit::StageMesh arrival;
        // A box of its own away from the walls. The loaded arrival mesh is told apart by its first
        // vertex at x 20000 and by a vertex buffer separate from the walls'.
        datakit::AddStageBox(arrival, 20000.0f, 0.0f, 22000.0f, 2000.0f);
        WriteMesh("arrival.x", arrival, true);
        // A file whose mesh has another name than the file's.
        area.name = "Mesh_elsewhere";
        ASSERT_TRUE(datakit::WriteStageMeshFile(m_dir.File("noarea.x"), {area}));
        m_stage = StageKeys();
        // Clears all five sections, then fills AW_UNIT with MU1001 and MU1002 and EF_UNIT with
        // MU2001. The other three sections stay empty but are still written to the table.
        for (int s = 0; s < 5; s++)
            m_entries[s] = {};
        m_entries[0] = {Entry(), Entry()};
        m_entries[0][1][slgkey::placement::kUnitId] = "MU1002";
        m_entries[1] = {Entry()};
        m_entries[1][0][slgkey::placement::kUnitId] = "MU2001";
    }

    // Takes the mesh by value, so naming it after the file and dropping its normals leave the
    // caller's mesh unchanged. SetUp reuses the area mesh afterwards for noarea.x.
    void WriteMesh(const std::string& file, datakit::StageMesh mesh, bool normals)
    {
        mesh.name = datakit::StageMeshName(file);
        if (!normals)
            mesh.normals.clear();
        ASSERT_TRUE(datakit::WriteStageMeshFile(m_dir.File(file), {mesh}));
    }

    // Writes map.tbl from the fixture's state and returns its path: the STAGE section unless
    // m_bStage is false, then each unit section except m_nMissingSection. Keys are written as "#n"
    // and empty values are skipped, which is how a test removes a key. Entry i of a section has
    // its keys at kFirst + kStride*i + key; the placement hook test expects the bases 100 and 120
    // for the first two entries.
    std::string WriteTable()
    {
        datakit::IdxTable table;
        if (m_bStage)
        {
            datakit::IdxSection& stage = table.Section("STAGE");
            for (const auto& [key, value] : m_stage)
                if (!value.empty())
                    stage.lines.push_back({"#" + std::to_string(key), value});
        }
        for (int s = 0; s < 5; s++)
        {
            if (s == m_nMissingSection)
                continue;
            datakit::IdxSection& section = table.Section(kSections[s]);
            for (size_t i = 0; i < m_entries[s].size(); i++)
                for (const auto& [k, value] : m_entries[s][i])
                    if (!value.empty())
                        section.lines.push_back({"#" + std::to_string(slgkey::placement::kFirst +
                                                                      slgkey::placement::kStride * i + k),
                                                 value});
        }
        // Each call overwrites the same file, so a test can change keys and load again.
        const std::string path = m_dir.File("map.tbl");
        WriteText(path, datakit::WriteIdxText(table));
        return path;
    }

    // A fresh world: releasing marks the ending as started, which a new battle's world does not carry.
    void Reload()
    {
        // Frees the bare world and loads it again so each case starts from a new one; the callers
        // add the units again afterwards.
        ASSERT_NO_FATAL_FAILURE(ReleaseBareWorld(m_world));
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.m_bEndingStarted = 0;
        // Both flags are set to 0 after LoadBareWorld returns, so the load that follows starts as
        // a new battle's would.
        m_world.m_bReleased = 0;
    }

    // Creates a test entity in m_world with the given type, id, code and side, and returns it; the
    // fixture keeps only pointers.
    CSlgTestObject* Add(uint8_t type, uint16_t id, uint16_t code, uint16_t side)
    {
        return CSlgEntity::Create<CSlgTestObject>(&m_world, type, id, code, side);
    }

    // The stage's units, as placement would leave them: the lead, a second player unit and an enemy.
    void AddUnits()
    {
        // The ids 0x1001, 0x1002 and 0x2001 match the entries' MU1001, MU1002 and MU2001. The lead
        // becomes the start unit and the selection, and its position (x 1000, z 3000) becomes the
        // battle camera's target.
        m_lead = Add(0x40, 0x1001, 0x1000, 0x10);
        m_lead->m_position = XMath::Vector3(1000.0f, 0.0f, 3000.0f);
        Add(0x40, 0x1002, 0x1001, 0x10);
        m_enemy = Add(0x41, 0x2001, 0x2000, 0x20);
    }

    // Every state in the loader's order; the first load code, 0 when loading completed.
    ErrorCode Run(CSlgStageReader& reader)
    {
        using Step = ErrorCode (CSlgStageReader::*)();
        // Runs the five single-call states in order and stops at the first nonzero code, so no
        // later state runs after a failure.
        for (Step step : {&CSlgStageReader::Area, &CSlgStageReader::Rules, &CSlgStageReader::Files,
                          &CSlgStageReader::Models, &CSlgStageReader::Projections})
            if (ErrorCode e = (reader.*step)())
                return e;
        // EffectsStep reports errors through its argument. Both step loops stop after 100 calls,
        // so a loader that never finishes fails the expectation below instead of hanging the test.
        for (int i = 0; i < 100 && !reader.EffectsDone(); i++)
        {
            ErrorCode e = 0;
            reader.EffectsStep(&e);
            if (e)
                return e;
        }
        for (int i = 0; i < 100 && !reader.IsComplete(); i++)
            if (ErrorCode e = reader.CompleteStep())
                return e;
        // This point is also reached, returning 0, when 100 calls were not enough; this
        // expectation is what marks that case as failed.
        EXPECT_TRUE(reader.IsComplete());
        return 0;
    }

    // Uses a fresh reader and cache on the current table each time, so nothing but the world
    // carries over between loads.
    ErrorCode Load()
    {
        const std::string path = WriteTable();
        // No model manager: a cache built this way gives null model handles, as SlgModelCacheTest
        // shows.
        CSlgLoadCache cache(nullptr);
        CSlgStageReader reader(m_world, cache, path.c_str());
        return Run(reader);
    }

    TempDir m_dir;
    Keys m_stage;
    // One list of entries per section, indexed as kSections; each entry maps key offsets to
    // values.
    std::vector<Keys> m_entries[5];
    // Set to false to leave the STAGE section out of the table.
    bool m_bStage = true;
    // Index of a section left out of the table, or -1 for none.
    int m_nMissingSection = -1;
    // Set by AddUnits and null until then.
    CSlgTestObject* m_lead = nullptr;
    CSlgTestObject* m_enemy = nullptr;
    CSlgWorld m_world;
};

class SlgStageTest : public StageFixture<::testing::Test>
{
protected:
    // Releases the world after each test.
    void TearDown() override { ReleaseBareWorld(m_world); }
};

TEST_F(SlgStageTest, StatesRunInOrderToCompletion)
{
    AddUnits();
    // The ending flag must be clear before placement. A set flag fails the load with 0xF510000D,
    // as EndingStartedDuringPlacementFailsTheLoad shows.
    m_world.m_bEndingStarted = 0;
    // Values set before the load. After completion, created[0] keeps its 3 while lost[0] and the
    // vb count return to 0.
    m_world.m_tally.created[0] = 3;
    m_world.m_tally.lost[0] = 9;
    m_world.m_vb[0].nCount = 12;
    const std::string path = WriteTable();
    CSlgLoadCache cache(nullptr);
    CSlgStageReader reader(m_world, cache, path.c_str());

    ASSERT_EQ(0u, reader.Area());
    EXPECT_STREQ("ST01", m_world.m_szStageName);
    // Sides of 64000 by 48000 give 64 by 48 cells, each 1000 across.
    EXPECT_EQ(64000u, m_world.Stage().m_nAreaWidth);
    EXPECT_EQ(48000u, m_world.Stage().m_nAreaDepth);
    EXPECT_EQ(64u, m_world.m_nCellsAcross);
    EXPECT_EQ(48u, m_world.m_nCellsDeep);
    // Comes from the start unit key MU1001.
    EXPECT_EQ(0x1001, m_world.m_nStartUnitId);
    EXPECT_NEAR(30.0f * kPi / 180.0f, m_world.m_fCameraStartPitch, 1e-5f);
    EXPECT_NEAR(0.5f * kPi, m_world.m_fCameraStartYaw, 1e-5f);
    EXPECT_EQ(5000.0f, m_world.m_fCameraStartDistance);

    ASSERT_EQ(0u, reader.Rules());
    // The time limit also sets the clock's remaining time to 900.
    EXPECT_EQ(900, m_world.m_nTimeLimit);
    EXPECT_EQ(900.0f, m_world.Clock().RemainingTime());
    EXPECT_EQ(40, m_world.m_nProjectileLimit);
    EXPECT_EQ(0, m_world.m_bGoToResult);
    EXPECT_EQ(1, m_world.m_bSide20Picture);
    EXPECT_EQ(0, m_world.m_bOtherSidePicture);
    EXPECT_EQ(1, m_world.m_bBgmArmed);
    EXPECT_STREQ("MISSION-1", m_world.m_szMissionTexts[0]);
    EXPECT_STREQ(" ", m_world.m_szMissionTexts[8]);
    // Table paths come back joined to the data prefix.
    EXPECT_EQ(m_dir.File("def4.tbl"), reader.GetUnitTable(4));
    EXPECT_EQ(m_dir.File("msg1.tbl"), reader.GetMessageTable(1));
    EXPECT_EQ(m_dir.File("weapon.tbl"), reader.GetWeaponTable());

    ASSERT_EQ(0u, reader.Files());
    EXPECT_EQ(m_dir.File("face32.tbl"), reader.GetFaceSetTable());
    EXPECT_EQ(m_dir.File("frames.x"), reader.GetPlacementModel());
    ASSERT_EQ(0u, reader.Models());
    EXPECT_EQ(m_dir.File("over1.x"), reader.GetOverlayModel(1));

    ASSERT_EQ(0u, reader.Projections());
    EXPECT_STREQ("NULL", m_world.m_szStageBgm);
    EXPECT_EQ(-1, m_world.m_nRepairSound);
    // These are the first, tenth and eleventh tuning values.
    EXPECT_EQ(1.5f, m_world.m_fEscortFactor);
    EXPECT_EQ(10.5f, m_world.m_fSupplyCostRate);
    EXPECT_EQ(11.5f, m_world.m_fScoreRate);

    // The effect and debris steps take one call each, and the last names the placement phase.
    ErrorCode e = 0;
    // calls counts only the calls that returned false, so 2 means the third call finished. The
    // limit of 10 keeps a stuck loader from hanging the test.
    int calls = 0;
    while (!reader.EffectsStep(&e) && calls < 10)
        calls++;
    EXPECT_EQ(0u, e);
    EXPECT_EQ(2, calls);
    EXPECT_STREQ("NULL", reader.GetEffectTable());
    // Three entries are counted across the sections, and none is placed yet.
    EXPECT_EQ(3, reader.GetPlacementTotal());
    EXPECT_EQ(0, m_world.m_nLoadDone);
    EXPECT_EQ(4, m_world.m_nLoadPhase);
    EXPECT_EQ(3, m_world.m_nLoadExpected);

    calls = 0;
    // Each sub-state takes one call; on failure, the message names the sub-state that failed.
    while (!reader.IsComplete() && calls < 100)
    {
        ASSERT_EQ(0u, reader.CompleteStep()) << "sub-state " << reader.GetCompleteState();
        calls++;
    }
    // Open, three entries, three empty sections, then 7 to 15 and the area grid.
    EXPECT_EQ(1 + 3 + 3 + 9 + 1, calls);
    EXPECT_EQ(3, m_world.m_nLoadDone);

    // The loaded meshes are the one-face triangle, the four-face walls, and the arrival box in its
    // own vertex buffer, recognized by its corner at x 20000.
    EXPECT_EQ(1u, m_world.Stage().m_stageArea.nFaces);
    EXPECT_EQ(4u, m_world.Stage().m_walls.nFaces);
    EXPECT_EQ(1, m_world.Stage().m_arrival.bPresent);
    EXPECT_EQ(4u, m_world.Stage().m_arrival.nFaces);
    EXPECT_NE(m_world.Stage().m_arrival.pVertices, m_world.Stage().m_walls.pVertices);
    EXPECT_EQ(20000.0f, m_world.Stage().m_arrival.pVertices[0].x);
    // Path nodes and the blocked-cell grid exist only after the last sub-state.
    EXPECT_GT(m_world.Stage().m_nPathNodes, 0);
    EXPECT_NE(nullptr, m_world.Stage().BlockedCells());
    EXPECT_EQ(0.016f, m_world.Clock().History()[15]);

    // Completion rebuilds the tally with 7 rows; created counts survive and lost counts are
    // cleared.
    EXPECT_EQ(7, m_world.m_tally.nRows);
    EXPECT_EQ(3, m_world.m_tally.created[0]);
    EXPECT_EQ(0, m_world.m_tally.lost[0]);
    EXPECT_EQ(0, m_world.m_vb[0].nCount);
    EXPECT_EQ(1, m_world.Clock().PauseAllowed());
    EXPECT_EQ(1, m_world.Clock().IsTimeFrozen());
    EXPECT_EQ(1, m_world.m_nDisplayState);

    // The start unit is selected; the target list holds the one unit it names that exists.
    EXPECT_EQ(m_lead->GetHandle(), m_world.m_hSelection);
    // The stage keys enable genocide, destroy and protect. Targets and protects resolve to the
    // handles of the units that exist.
    EXPECT_EQ(SLGEND_GENOCIDE | SLGEND_DESTROY | SLGEND_PROTECT, m_world.m_dwEndFlags);
    EXPECT_EQ(m_enemy->GetHandle(), m_world.m_hTargets[0]);
    EXPECT_TRUE(m_world.m_hTargets[1].IsNull());
    EXPECT_EQ(m_lead->GetHandle(), m_world.m_hProtects[0]);
}

// After a full load, the battle camera is the active one and starts from the stage's start values
// around the lead. The map camera starts from values of its own.
TEST_F(SlgStageTest, CamerasStartFromTheStageValues)
{
    AddUnits();
    ASSERT_EQ(0u, Load());
    const CSlgCamera* battle = m_world.m_pBattleCamera;
    const CSlgCamera* map = m_world.m_pMapCamera;
    ASSERT_NE(nullptr, battle);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(battle, m_world.m_pCamera);
    EXPECT_EQ(0, m_world.m_bMapView);

    EXPECT_NEAR(30.0f * kPi / 180.0f, battle->m_fPitch, 1e-5f);
    EXPECT_NEAR(0.5f * kPi, battle->m_fYaw, 1e-5f);
    EXPECT_EQ(5000.0f, battle->m_fDistance);
    EXPECT_EQ(100.0f, battle->m_fMinDistance);
    EXPECT_EQ(130000.0f, battle->m_fMaxDistance);
    EXPECT_EQ(1, battle->m_bRotateWithUnit);
    // The lead's position, set in AddUnits.
    EXPECT_EQ(1000.0f, battle->GetTarget().x);
    EXPECT_EQ(3000.0f, battle->GetTarget().z);

    EXPECT_EQ(119999.0f, map->m_fDistance);
    EXPECT_EQ(30000.0f, map->m_fMinDistance);
    EXPECT_NEAR(0.35f * kPi, map->m_fPitch, 1e-5f);
    EXPECT_EQ(0.0f, map->m_fYaw);
    EXPECT_EQ(0, map->m_bRotateWithUnit);
    EXPECT_EQ(80000.0f, map->GetEye().y);
    EXPECT_EQ(-30000.0f, map->GetEye().z);
}

// The start unit key and the start camera key are read separately. A unit key that names nothing
// still lets the camera values be read, while removing both keys falls back to pitch 0 and
// distance 1000.
TEST_F(SlgStageTest, StartValuesWithoutStartUnit)
{
    AddUnits();
    // ParseSymbolCode gives 0xFFFF for a bare prefix.
    m_stage[slgkey::stage::kStartUnit] = "MU"; // the prefix alone names no unit; key 11 is still read
    ASSERT_EQ(0u, Load());
    EXPECT_EQ(0xFFFF, m_world.m_nStartUnitId);
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
    EXPECT_EQ(5000.0f, m_world.m_fCameraStartDistance);

    // Erasing a key and giving it an empty value both leave it out of the written table.
    m_stage.erase(slgkey::stage::kStartUnit);
    m_stage.erase(slgkey::stage::kStartCamera);
    ASSERT_NO_FATAL_FAILURE(Reload());
    AddUnits();
    ASSERT_EQ(0u, Load());
    EXPECT_EQ(0xFFFF, m_world.m_nStartUnitId);
    EXPECT_EQ(0.0f, m_world.m_fCameraStartPitch);
    EXPECT_EQ(1000.0f, m_world.m_fCameraStartDistance);
}

struct BadKey
{
    const char* name;
    int key;           // STAGE key changed, 0 for none
    const char* value; // "" removes it
    ErrorCode code;
};

// Each case reloads the world, adds the units again, restores the stage keys and changes one key,
// so only that key differs from a load that succeeds.
TEST_F(SlgStageTest, MissingOrBadKeysGiveTheirLoadCodes)
{
    // Several codes are shared. 0xF5100002 covers every width case, as well as a table that does
    // not open. 0xF510000D covers the MO unit table and the placement count, and 0xF5100011 covers
    // four file keys. The three tuning codes have low bytes 0x64, 0x69 and 0x6E, equal to their
    // keys 100, 105 and 110. A weapon name that climbs out of the data folder gives the same code
    // as a missing weapon key.
    const BadKey cases[] = {
        {"name", 1, "", 0xF5100004},
        {"name longer than 7", 1, "STAGE0001", 0xF5100004},
        {"width not a multiple of 8000", 2, "12", 0xF5100002},
        {"negative width", 2, "-8", 0xF5100002},
        {"huge width", 2, "5000000", 0xF5100002},
        {"width beyond 32 bits", 3, "99999999999", 0xF5100002},
        {"negative placement count", 6, "-1", 0xF510000D},
        {"AW message table", 50, "", 0xF5100006},
        {"LF message table", 53, "", 0xF5100009},
        {"MO message table", 54, "", 0xF5100009},
        {"AW unit table", 60, "", 0xF510000A},
        {"MO unit table", 64, "", 0xF510000D},
        {"weapon table", 70, "", 0xF510000E},
        {"table leaving the data folder", 70, "..\\weapon.tbl", 0xF510000E},
        {"area mesh key", 81, "", 0xF510000F},
        {"obstacle key", 80, "", 0xF5100010},
        {"cut-in table", 84, "", 0xF5100011},
        {"face set of the depth", 85, "", 0xF5100011},
        {"arrival key", 82, "", 0xF5100011},
        {"placement frames", 87, "", 0xF5100011},
        {"first overlay", 77, "", 0xF5100012},
        {"second overlay", 78, "", 0xF5100013},
        {"first tuning value", 100, "", 0xF5100064},
        {"tuning value not a number", 105, "fast", 0xF5100069},
        {"last tuning value", 110, "", 0xF510006E},
        {"area mesh not in its file", 81, "noarea.x", 0xF51000D4},
        {"obstacle mesh unreadable", 80, "none.x", 0xF51000D5},
    };
    for (const BadKey& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reload());
        AddUnits();
        m_stage = StageKeys();
        // An empty value drops the key from the table.
        m_stage[c.key] = c.value;
        EXPECT_EQ(c.code, Load());
    }
}

// The STAGE section and each unit section must exist, and each entry must carry its required keys.
TEST_F(SlgStageTest, SectionAndPlacementFailures)
{
    m_bStage = false;
    // Without a STAGE section, the load fails with 0xF5100003, the same code as a missing unit
    // section below.
    EXPECT_EQ(0xF5100003u, Load());
    m_bStage = true;

    // A section of no entries must still exist.
    ASSERT_NO_FATAL_FAILURE(Reload());
    AddUnits();
    m_nMissingSection = 3;
    EXPECT_EQ(0xF5100003u, Load());
    m_nMissingSection = -1;

    // The frame and the matrix are left out of this list; the matrix is checked on its own below.
    for (int k : {slgkey::placement::kUnitId, slgkey::placement::kDefinition, slgkey::placement::kMessageSet,
                  slgkey::placement::kLife, slgkey::placement::kCommandable, slgkey::placement::kOrder,
                  slgkey::placement::kTarget, slgkey::placement::kBehaviour, slgkey::placement::kGrade})
    {
        SCOPED_TRACE(k);
        ASSERT_NO_FATAL_FAILURE(Reload());
        AddUnits();
        // Removes one key from the EF_UNIT entry.
        m_entries[1][0][k] = "";
        EXPECT_EQ(0xF510000Du, Load());
        m_entries[1][0] = Entry();
    }
    // Without a frame the matrix must be there, whole.
    ASSERT_NO_FATAL_FAILURE(Reload());
    AddUnits();
    // Three values where sixteen are expected, while the frame stays NULL.
    m_entries[0][0][slgkey::placement::kMatrix] = "1,0,0";
    EXPECT_EQ(0xF510000Du, Load());
}

// Only the second player unit exists. The load gets through placement, fails at the cameras with
// 0xF51000D6 and leaves no battle camera.
TEST_F(SlgStageTest, NoLeadUnitFailsAtTheCameras)
{
    Add(0x40, 0x1002, 0x1001, 0x10);
    EXPECT_EQ(0xF51000D6u, Load());
    EXPECT_EQ(nullptr, m_world.m_pBattleCamera);
}

// A unit in player slot zero becomes the battle camera's target, although no unit has the start id
// 0x1001.
TEST_F(SlgStageTest, PlayerSlotZeroLeadsTheCamera)
{
    CSlgTestObject* slot0 = Add(0x40, 0x1005, 0x1004, 0x10);
    slot0->m_position = XMath::Vector3(-4000.0f, 0.0f, 2000.0f);
    m_world.m_hPlayerUnits[0] = slot0->GetHandle();
    ASSERT_EQ(0u, Load());
    EXPECT_EQ(-4000.0f, m_world.m_pBattleCamera->GetTarget().x);
}

// A missing or zero side takes a size the area grid divides, so such a table loads.
TEST_F(SlgStageTest, DefaultAreaSideLoads)
{
    // An empty value removes both keys, while "0" keeps them as zero. Both give 96000 per side,
    // twelve times 8000, so the width check in the BadKey cases passes.
    for (const char* value : {"", "0"})
    {
        SCOPED_TRACE(value);
        ASSERT_NO_FATAL_FAILURE(Reload());
        AddUnits();
        m_stage[slgkey::stage::kAreaWidth] = value;
        m_stage[slgkey::stage::kAreaDepth] = value;
        ASSERT_EQ(0u, Load());
        EXPECT_EQ(96000u, m_world.Stage().m_nAreaWidth);
        EXPECT_EQ(96000u, m_world.Stage().m_nAreaDepth);
        EXPECT_NE(nullptr, m_world.Stage().BlockedCells());
    }
}

// One end-condition case: keys laid over StageKeys, the expected flags, and whether the first
// target and protect handles get set.
struct EndCase
{
    const char* name;
    Keys keys; // over the stage's, "" removes
    DWORD flags;
    bool targets;
    bool protects;
    int destroy;
};

TEST_F(SlgStageTest, EndConditionFlagsFollowTheKeys)
{
    // ParseBool counts "ON" and "AND" as true, just as it does "YES". The last case turns off both
    // default win keys and turns on time, arrival, time-over and a destroy count of 5. GENOCIDE
    // and DESTROY leave the flags there, while PROTECT stays.
    const EndCase cases[] = {
        {"stage keys", {}, SLGEND_GENOCIDE | SLGEND_DESTROY | SLGEND_PROTECT, true, true, 0},
        {"201 NO reads no targets",
         {{slgkey::stage::kWinTargetsGone, "NO"}},
         SLGEND_GENOCIDE | SLGEND_PROTECT,
         false,
         true,
         0},
        {"221 NO sets 0x40 and reads the list",
         {{slgkey::stage::kProtect, "NO"}},
         SLGEND_GENOCIDE | SLGEND_DESTROY | SLGEND_PROTECT | SLGEND_PROTECT_ANY,
         true,
         true,
         0},
        {"221 missing",
         {{slgkey::stage::kProtect, ""}},
         SLGEND_GENOCIDE | SLGEND_DESTROY | SLGEND_PROTECT,
         true,
         false,
         0},
        {"times and destroy count",
         {{slgkey::stage::kWinNoEnemies, "NO"},
          {slgkey::stage::kWinTargetsGone, ""},
          {slgkey::stage::kWinTimeUp, "ON"},
          {slgkey::stage::kWinArrival, "AND"},
          {slgkey::stage::kArrivalList, "MU1002"},
          {slgkey::stage::kLoseTimeUp, "YES"},
          {slgkey::stage::kDestroyTarget, "5"}},
         SLGEND_PASSTIME | SLGEND_ARRIVAL | SLGEND_TIMEOVER | SLGEND_PROTECT | SLGEND_DESTROY_NUM,
         false,
         true,
         5},
    };
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reload());
        AddUnits();
        m_stage = StageKeys();
        for (const auto& [key, value] : c.keys)
            m_stage[key] = value;
        ASSERT_EQ(0u, Load());
        EXPECT_EQ(c.flags, m_world.m_dwEndFlags);
        EXPECT_EQ(c.targets, !m_world.m_hTargets[0].IsNull());
        EXPECT_EQ(c.protects, !m_world.m_hProtects[0].IsNull());
        EXPECT_EQ(c.destroy, m_world.m_nDestroyTarget);
        // Only with arrival enabled: the list MU1002 resolves to one handle, and the next slot
        // stays null.
        if (c.flags & SLGEND_ARRIVAL)
        {
            EXPECT_FALSE(m_world.m_hArrivals[0].IsNull());
            EXPECT_TRUE(m_world.m_hArrivals[1].IsNull());
        }
    }
}

// An area key of NULL and an arrival mesh that is not on disk both still load. The area has no
// faces and the arrival is absent, while the walls load as usual. An unreadable obstacle mesh, by
// contrast, fails with 0xF51000D5 in the BadKey cases.
TEST_F(SlgStageTest, OptionalMeshes)
{
    AddUnits();
    m_stage[slgkey::stage::kAreaMesh] = "NULL";
    m_stage[slgkey::stage::kArrivalMesh] = "missing.x";
    ASSERT_EQ(0u, Load());
    EXPECT_EQ(0u, m_world.Stage().m_stageArea.nFaces);
    EXPECT_EQ(0, m_world.Stage().m_arrival.bPresent);
    EXPECT_EQ(nullptr, m_world.Stage().m_arrival.pVertices);
    EXPECT_EQ(4u, m_world.Stage().m_walls.nFaces);
}

// A unit whose creation ended the battle while it loaded fails the load instead of being forgotten.
TEST_F(SlgStageTest, EndingStartedDuringPlacementFailsTheLoad)
{
    AddUnits();
    m_world.m_bEndingStarted = 1;
    EXPECT_EQ(0xF510000Du, Load());
    // The failed load does not clear the flag.
    EXPECT_EQ(1, m_world.m_bEndingStarted);
}

// The placement hook sees every entry once, in section order, one entry a call.
class CountingReader : public CSlgStageReader
{
public:
    using CSlgStageReader::CSlgStageReader;
    // One (section, key base) pair per PlaceUnit call, in call order.
    std::vector<std::pair<int, int>> placed;
    // Index of the call that returns -1, or -1 for none.
    int failAt = -1;

protected:
    // Records the call, then returns -1 for the call at failAt and 0 otherwise; the table and the
    // model handle are ignored.
    int PlaceUnit(int section, int keyBase, const CIdxRead&, Handle<tagModel>) override
    {
        placed.emplace_back(section, keyBase);
        return static_cast<int>(placed.size()) - 1 == failAt ? -1 : 0;
    }
};

// The first reader runs in its own scope, so it and its cache are gone before Reload frees the
// world. Entries arrive in section order: bases 100 and 120 for the two in AW_UNIT, then 100 for
// the one in EF_UNIT. In the second run the second call fails, and the load returns 0xF510000D.
TEST_F(SlgStageTest, PlacementHookSeesEachEntry)
{
    AddUnits();
    const std::string path = WriteTable();
    {
        CSlgLoadCache cache(nullptr);
        CountingReader reader(m_world, cache, path.c_str());
        ASSERT_EQ(0u, Run(reader));
        const std::vector<std::pair<int, int>> expected = {{0, 100}, {0, 120}, {1, 100}};
        EXPECT_EQ(expected, reader.placed);
    }
    ASSERT_NO_FATAL_FAILURE(Reload());
    AddUnits();
    CSlgLoadCache cache(nullptr);
    CountingReader reader(m_world, cache, path.c_str());
    reader.failAt = 1;
    EXPECT_EQ(0xF510000Du, Run(reader));
}

} // namespace

namespace {

// A reader on a table that is not on disk: Area fails with 0xF5100002, and the later states return
// the same code.
TEST_F(SlgStageTest, MapTableThatDoesNotOpen)
{
    CSlgLoadCache cache(nullptr);
    CSlgStageReader reader(m_world, cache, m_dir.File("none.tbl").c_str());
    EXPECT_EQ(0xF5100002u, reader.Area());
    // Later states refuse as well instead of reading through a missing table.
    EXPECT_EQ(0xF5100002u, reader.Rules());
    EXPECT_EQ(0xF5100002u, reader.CompleteStep());
}

// The managers take their tables of the detail level once each; a table that does not open still ends.
TEST_F(SlgStageTest, EffectAndDebrisManagersInitOnce)
{
    m_stage[slgkey::stage::kEffectTable + 1] = "effects1.tbl";
    m_stage[slgkey::stage::kDebrisTable + 1] = "debris1.tbl";
    m_world.m_nDetail = 1;
    const std::string path = WriteTable();
    // The managers live on the test's stack and go out of scope at the end of the test, before
    // TearDown releases the world.
    CMObjMgr models;
    CMScene scene(models);
    CEffect effect(scene);
    CDebris debris(scene);
    m_world.Services().SetEffect(&effect);
    m_world.Services().SetDebris(&debris);
    {
        CSlgLoadCache cache(nullptr);
        CSlgStageReader reader(m_world, cache, path.c_str());
        ASSERT_EQ(0u, reader.Area());
        ErrorCode e = 0;
        int calls = 1;
        while (!reader.EffectsStep(&e) && calls < 100)
            calls++;
        EXPECT_EQ(0u, e);
        EXPECT_EQ(4, calls);
        EXPECT_EQ(m_dir.File("effects1.tbl"), reader.GetEffectTable());
        EXPECT_EQ(m_dir.File("debris1.tbl"), reader.GetDebrisTable());
        EXPECT_TRUE(reader.EffectsDone());
    }
    // The world releases its managers; these are the test's.
    m_world.Services().SetEffect(nullptr);
    m_world.Services().SetDebris(nullptr);
}

} // namespace

namespace {

// The battle's fonts on a 2D manager that already has a font of its own.
class SlgStageFontTest : public StageFixture<d3dtest::DeviceTest>
{
protected:
    // Releases the world first, so it hands the manager its own font back. It then releases the
    // manager, and the device last.
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        if (m_man)
        {
            m_man->Release();
            m_man.reset();
        }
        DeviceTest::TearDown();
    }

    // Owned by the test; the world gets only the raw pointer.
    std::unique_ptr<CGMan> m_man;
};

TEST_F(SlgStageFontTest, FontsReplaceTheManagersOwnWithoutDeletingIt)
{
    HWND hwnd = MakeWindow(kWidth, kHeight);
    ASSERT_NE(hwnd, nullptr);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, false);
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &device), D3D_OK);
    m_device = device;
    m_man = std::make_unique<CGMan>();
    ASSERT_EQ(m_man->Init(hwnd, m_device, 1024), 0u);
    ASSERT_TRUE(m_man->SetFontTable(m_dir.File("fonts.tbl").c_str()));
    // The manager's own font, which the world's fonts must displace and later give back.
    HFONT own = CreateFontA(16, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "own");
    ASSERT_NE(nullptr, own);
    m_man->SetFont(own);
    m_world.Services().SetGMan(m_man.get());

    AddUnits();
    ASSERT_EQ(0u, Load());
    // The world keeps the displaced font so it can return it.
    EXPECT_EQ(own, m_world.Services().PrevFont());
    LOGFONTA large{}, small{};
    ASSERT_NE(0, GetObjectA(m_world.Services().Font(0), sizeof large, &large));
    ASSERT_NE(0, GetObjectA(m_world.Services().Font(1), sizeof small, &small));
    // The large font is 20 high with weight 1000, the small one is 12 high, and smoothing is off.
    EXPECT_EQ(20, large.lfHeight);
    EXPECT_EQ(1000, large.lfWeight);
    EXPECT_EQ(12, small.lfHeight);
    EXPECT_FALSE(m_man->IsFontSmooth());

    // The world deletes its two fonts and gives the manager its own back, still alive.
    m_world.Release(0);
    // own is still a font object after the world's release.
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(own));
    HFONT probe = CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "probe");
    // SetFont returns the font it replaces, so getting own back proves the manager held it again.
    EXPECT_EQ(own, m_man->SetFont(probe));
    m_man->SetFont(own);
    // The test created both fonts, so it deletes them.
    DeleteObject(probe);
    DeleteObject(own);
}

} // namespace
