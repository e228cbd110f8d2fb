// The sample battle's stage from the game folder. Its meshes as the world holds them: a route found around
// the station between two test units, drawn from above through the world's render pass, against a golden
// frame. Its tables through the real readers: the base table's SLG section, the map table's SCENE and STAGE
// sections state by state, every placed unit's definition with its weapons and message set, the battle
// parameters; and the whole stage through the loader, headless.
#include <gtest/gtest.h>

#include <algorithm>

#include "SlgSampleWorld.h"
#include "SlgTestObject.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgSetupTask.h"
#include "battle/world/load/SlgLoad.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/load/SlgPlacement.h"
#include "battle/world/load/SlgScene.h"
#include "battle/world/load/SlgStage.h"
#include "battle/world/load/SlgUnitDef.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "d3d_support.h"

#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"

#include "platform/d3dx8math.h"
#include "platform/files.h"
#include "platform/kernel.h"

#include "SlgKeys.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using slgtest::LoadSampleWorld;
using slgtest::SampleWorld;
using slgtest::SlgValue;

constexpr UINT kW = 256;
constexpr UINT kH = 192;

std::string StageFile(const char* name)
{
    return std::string(GAME_DIR) + "dat/slg/stage/" + name;
}

// Draws what the world knows of the stage, and each unit as a small triangle with its route.
class StageOutline : public CSlgEntity
{
public:
    explicit StageOutline(CSlgWorld* world) : CSlgEntity(world) {}

    void Draw() override
    {
        const CSlgWorld& w = *m_pWorld;
        for (uint32_t f = 0; f < w.Stage().m_stageArea.nFaces; f++)
            for (int k = 0; k < 3; k++)
                Push(SLGVB_WORLD_TRIANGLES,
                     w.Stage().m_stageArea.pVertices[w.Stage().m_stageArea.pFaces[f * 3 + k]], 0x80FF4040u);
        Quads(w.Stage().m_walls, 0xFF80C0FFu);
        Quads(w.Stage().m_arrival, 0xFF40FF80u);
    }

private:
    void Quads(const SlgQuadMesh& mesh, DWORD colour)
    {
        for (uint32_t f = 0; f < mesh.nFaces; f++)
            for (int k = 0; k < 4; k++)
            {
                Push(SLGVB_WORLD_LINES, mesh.pVertices[mesh.pFaces[f * 4 + k]], colour);
                Push(SLGVB_WORLD_LINES, mesh.pVertices[mesh.pFaces[f * 4 + (k + 1) % 4]], colour);
            }
    }

protected:
    void Push(SlgVertexBuffer buffer, const XMath::Vector3& p, DWORD colour)
    {
        SlgVertexArray& vb = m_pWorld->m_vb[buffer];
        ASSERT_LT(vb.nCount, SLG_VERTEX_CAPACITY);
        static_cast<SlgWorldVertex*>(vb.pVertices)[vb.nCount++] = SlgWorldVertex{p.x, p.y, p.z, colour};
    }
};

class RoutedUnit : public CSlgTestObject
{
public:
    RoutedUnit(CSlgWorld* world, XMath::Vector3 at, XMath::Vector3 goal) : CSlgTestObject(world), m_goal(goal)
    {
        m_position = at;
    }

    void Draw() override
    {
        const XMath::Vector3& p = m_position;
        Push(SLGVB_WORLD_TRIANGLES, {p.x - 700, 0, p.z - 600});
        Push(SLGVB_WORLD_TRIANGLES, {p.x, 0, p.z + 800});
        Push(SLGVB_WORLD_TRIANGLES, {p.x + 700, 0, p.z - 600});
        XMath::Vector3 from = p;
        for (const XMath::Vector3& next : m_route)
        {
            Push(SLGVB_WORLD_LINES, from);
            Push(SLGVB_WORLD_LINES, next);
            from = next;
        }
        Push(SLGVB_WORLD_LINES, from);
        Push(SLGVB_WORLD_LINES, m_goal);
    }

private:
    void Push(SlgVertexBuffer buffer, const XMath::Vector3& p)
    {
        SlgVertexArray& vb = m_pWorld->m_vb[buffer];
        static_cast<SlgWorldVertex*>(vb.pVertices)[vb.nCount++] = SlgWorldVertex{p.x, p.y, p.z, 0xFFFFFF40u};
    }
    XMath::Vector3 m_goal;
};

class SlgSampleStageTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kW, kH, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.Services().SetDevice(m_device);
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        DeviceTest::TearDown();
    }

    CSlgWorld m_world;
};

TEST_F(SlgSampleStageTest, StageMeshesRoutesAndUnitsFromAbove)
{
    m_world.Stage().m_nAreaWidth = 48000;
    m_world.Stage().m_nAreaDepth = 48000;
    ASSERT_EQ(1, ReadXMesh(StageFile("st01area.x").c_str(), m_world.Stage().m_stageArea));
    ASSERT_EQ(1, ReadXMeshQuads(StageFile("st01wall.x").c_str(), m_world.Stage().m_walls));
    ASSERT_EQ(1, ReadXMeshQuads(StageFile("st01goal.x").c_str(), m_world.Stage().m_arrival));
    m_world.Stage().m_arrival.bPresent = 1;
    ASSERT_EQ(1, m_world.Stage().BuildBlockedCells());
    ASSERT_EQ(1, m_world.Stage().BuildPathGraph());

    // One unit goes round the station, the other round the rocks to the arrival region.
    const XMath::Vector3 starts[2] = {{-9000, 0, -1000}, {-14000, 0, 2000}};
    const XMath::Vector3 goals[2] = {{9000, 0, 1000}, {-11000, 0, 13000}};
    ASSERT_NE(nullptr, CSlgEntity::Create<StageOutline>(&m_world, 0x10));
    for (int i = 0; i < 2; i++)
    {
        RoutedUnit* unit = CSlgEntity::Create<RoutedUnit>(&m_world, 0x48, starts[i], goals[i]);
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(1, m_world.FindPath(starts[i], goals[i], unit->GetHandle())) << i;
        EXPECT_FALSE(unit->m_route.empty()) << i;
        for (const XMath::Vector3& p : unit->m_route)
            EXPECT_EQ(0, m_world.Stage().ClampToArea(p, nullptr, nullptr)) << "a waypoint inside a wall";
    }

    D3DXVECTOR3 eye(0, 60000, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&m_world.Input().m_matView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&m_world.m_matProjection, 0.85f, float(kW) / float(kH), 100.f, 100000.f);
    m_world.m_matBgProjection = m_world.m_matProjection;
    ASSERT_EQ(1, m_world.CreateStateBlocks());

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(0, m_world.Render());
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();

    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_sample_stage", m_frame, m_frameWidth,
                                       m_frameHeight, 3));
    // The corners of the field and the open ground between the station and the rocks stay clear: no
    // triangle of one shape reaches across to another.
    for (const auto& [x, y] : {std::pair{2, 2}, {253, 2}, {2, 189}, {253, 189}, {200, 60}, {60, 140}})
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(x, y), 0x000000, 2)) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------------------
// The stage's tables through the readers

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The map table's text of key in a section; empty when missing.
std::string MapValue(const char* section, int key)
{
    CIdxRead map;
    if (map.Open((std::string(GAME_DIR) + SlgValue("PATH32") + "mp01_0_1.tbl").c_str()) == 0 ||
        !map.OpenSection(section))
        return {};
    const char* value = map.GetStrFromIdx(key);
    return value ? value : "";
}

TEST(SlgSampleBattleTables, BaseTableNamesEveryBattleFile)
{
    for (const char* key :
         {"FILES_16", "FILES_32", "SE_COTBL", "SE_TBL", "EF_COTBL", "SPAPARAM", "LOAD_32", "LOAD_16"})
    {
        const std::string value = SlgValue(key);
        ASSERT_FALSE(value.empty()) << key;
        EXPECT_TRUE(Exists(GAME_DIR + value)) << key << " " << value;
    }
    // The battle task names the map table of code 0x0101 under either depth's folder.
    for (const char* key : {"PATH32", "PATH16"})
        EXPECT_TRUE(Exists(GAME_DIR + SlgValue(key) + "mp01_0_1.tbl")) << key;
    EXPECT_EQ("0", SlgValue("BIGBOSS"));
    EXPECT_GT(std::atoi(SlgValue("ENDCHKIV").c_str()), 0);
}

// A loaded world over the game folder with the UI paths, parameters and symbol tables the loader would have
// opened before the map table, and a model manager without a device.
class SlgSampleBattleTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s", GAME_DIR);
        m_world.Services().SetObjMgr(&m_mgr);
        m_world.Services().SetScene(&m_scene);
        m_world.Services().SetBgScene(&m_bgScene);
        SlgInstallUnitFactory(m_world);
        m_world.m_nDetail = 2;
        m_world.m_nDetailClamped = 2;
        m_world.Services().SetUiPaths(new CSlgUiPaths(GAME_DIR, (GAME_DIR + SlgValue("FILES_32")).c_str()));
        ASSERT_GT(m_effects.Open((GAME_DIR + SlgValue("EF_COTBL")).c_str()), 0);
        ASSERT_GT(m_sounds.Open((GAME_DIR + SlgValue("SE_COTBL")).c_str()), 0);
        m_world.m_pEffectSymbols = &m_effects;
        m_world.m_pSoundSymbols = &m_sounds;
        m_mapTable = GAME_DIR + SlgValue("PATH32") + "mp01_0_1.tbl";
    }
    void TearDown() override
    {
        m_world.m_pEffectSymbols = nullptr;
        m_world.m_pSoundSymbols = nullptr;
        m_cache.reset();
        SlgWorldTest::TearDown();
    }

    std::string Path(int pathsRow, const std::string& name) const
    {
        char path[SLG_PATH_SIZE];
        EXPECT_EQ(1, m_world.MakeDataPath(path, m_world.Services().UiPaths()->Get(SLGUI_PATHS, pathsRow),
                                          name.c_str()))
            << name;
        return path;
    }

    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    CMScene m_bgScene{m_mgr};
    CIdxRead m_effects;
    CIdxRead m_sounds;
    std::string m_mapTable;
    std::unique_ptr<CSlgLoadCache> m_cache = std::make_unique<CSlgLoadCache>(&m_mgr);
};

TEST_F(SlgSampleBattleTest, SceneBuildsTheStageWithLightsFlareBackgroundAndProps)
{
    CSlgSceneReader scene(m_world, *m_cache, m_mapTable.c_str());
    bool opened = false;
    ASSERT_EQ(0u, scene.Scene(opened));
    ASSERT_TRUE(opened) << "stage model";
    ASSERT_EQ(0u, scene.Light(0));
    ASSERT_EQ(0u, scene.Light(1));
    EXPECT_EQ(1, m_world.m_bLightOn[0]);
    EXPECT_EQ(1, m_world.m_bLightOn[1]);
    // The sun shines down onto the field.
    EXPECT_LT(m_world.m_lights[0].Direction.y, -0.5f);
    ASSERT_EQ(0u, scene.Layout(opened));
    ASSERT_TRUE(opened) << "layout model";
    EXPECT_EQ(1, m_world.m_bFlare);
    EXPECT_NEAR(-14000.0f, m_world.m_flarePos.x, 1.0f);
    ASSERT_EQ(0u, scene.BackgroundObjects());
    ASSERT_EQ(0u, scene.SortBackground());
    EXPECT_EQ(3, m_world.m_nBackgroundModels);
    for (int i = 0; i < m_world.m_nBackgroundModels; i++)
        EXPECT_FALSE(m_world.m_pBackgroundModels[i].IsNull()) << "background object " << i;
    bool remain = true, groupDone = false;
    int props = 0;
    for (int call = 0; call < 100 && remain; call++, props++)
        ASSERT_EQ(0u, scene.Prop(remain, groupDone));
    EXPECT_FALSE(remain);
    EXPECT_EQ(11, m_world.m_nGroupModels);
    for (int i = 0; i < m_world.m_nGroupModels; i++)
        EXPECT_FALSE(m_world.m_pGroupModels[i].IsNull()) << "prop " << i;
    ASSERT_EQ(0u, scene.Frustums());
}

TEST_F(SlgSampleBattleTest, StageRunsToCompletionWithItsRulesAndMeshes)
{
    // Placement creates nothing here: the flagship and one enemy stand in for the placed units.
    CSlgTestObject* flagship = Add(0x40, 0x1000, 0x1000, 0x10);
    flagship->m_position = XMath::Vector3(0.0f, 0.0f, -17000.0f);
    Add(0x50, 0x2001, 0x2002, 0x20);
    m_world.m_bEndingStarted = 0;

    CSlgStageReader stage(m_world, *m_cache, m_mapTable.c_str());
    for (auto step : {&CSlgStageReader::Area, &CSlgStageReader::Rules, &CSlgStageReader::Files,
                      &CSlgStageReader::Models, &CSlgStageReader::Projections})
        ASSERT_EQ(0u, (stage.*step)());
    for (int i = 0; i < 1000 && !stage.EffectsDone(); i++)
    {
        ErrorCode e = 0;
        stage.EffectsStep(&e);
        ASSERT_EQ(0u, e);
    }
    for (int i = 0; i < 1000 && !stage.IsComplete(); i++)
        ASSERT_EQ(0u, stage.CompleteStep()) << "completion state " << stage.GetCompleteState();
    ASSERT_TRUE(stage.IsComplete());

    EXPECT_STREQ("ST01", m_world.m_szStageName);
    EXPECT_EQ(48000u, m_world.Stage().m_nAreaWidth);
    EXPECT_EQ(48000u, m_world.Stage().m_nAreaDepth);
    const int counts[5] = {6, 5, 0, 0, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(counts[i], m_world.m_nPlacementCounts[i]) << i;
    EXPECT_EQ(11, stage.GetPlacementTotal());
    EXPECT_EQ(0x1000, m_world.m_nStartUnitId);
    EXPECT_EQ(120, m_world.m_nTimeLimit);
    // Won by destroying the enemies or outlasting the clock; lost with the flagship, which is protected.
    EXPECT_EQ(static_cast<DWORD>(SLGEND_GENOCIDE | SLGEND_PASSTIME | SLGEND_PROTECT), m_world.m_dwEndFlags);
    EXPECT_TRUE(m_world.IsValid(m_world.m_hProtects[0]));
    EXPECT_EQ(flagship->GetHandle(), m_world.m_hProtects[0]);
    // Every table and model the stage names is there.
    for (int i = 0; i < 2; i++)
    {
        EXPECT_TRUE(Exists(stage.GetMessageTable(i))) << stage.GetMessageTable(i);
        EXPECT_EQ(1, m_world.m_bOverlayModels[i]);
    }
    for (const char* path : {stage.GetCutInTable(), stage.GetFaceSetTable(), stage.GetPlacementModel(),
                             stage.GetEffectTable(), stage.GetDebrisTable()})
        EXPECT_TRUE(Exists(path)) << path;
    EXPECT_EQ(1, m_world.Stage().m_arrival.bPresent);
    EXPECT_GT(m_world.Stage().m_walls.nFaces, 0u);
    EXPECT_GT(m_world.Stage().m_stageArea.nFaces, 0u);
    EXPECT_NE(nullptr, m_world.m_pBattleCamera);
}

// The entries of a placement section as the map table gives them: unit id, definition and message set.
struct Entry
{
    std::string id, definition, messages, frame;
};

std::vector<Entry> Entries(const char* section, int count)
{
    std::vector<Entry> entries;
    for (int i = 0; i < count; i++)
    {
        const int b = 100 + 20 * i;
        entries.push_back({MapValue(section, b), MapValue(section, b + 1), MapValue(section, b + 2),
                           MapValue(section, b + 4)});
    }
    return entries;
}

TEST_F(SlgSampleBattleTest, EveryPlacedUnitReadsItsDefinitionWeaponsAndMessageSet)
{
    const std::string weapons =
        Path(slgkey::uipath::paths::kTables, MapValue("STAGE", slgkey::stage::kWeaponTable));
    const int first[SLG_HEROINES] = {10, 10, 10, 10, 10};
    const int second[SLG_HEROINES] = {0, 1, -1, 2, -2};
    auto set = std::make_unique<SlgMessageSet>();
    int players = 0;
    std::vector<std::string> pilots;
    for (int s = 0; s < 2; s++)
    {
        const char* section = s == 0 ? "AW_UNIT" : "EF_UNIT";
        const std::string definitions =
            Path(slgkey::uipath::paths::kUnitTables, MapValue("STAGE", slgkey::stage::kUnitTables + s));
        const std::string messages =
            Path(slgkey::uipath::paths::kMessageTables, MapValue("STAGE", slgkey::stage::kMessageTables + s));
        const std::vector<Entry> entries = Entries(section, s == 0 ? 6 : 5);
        for (const Entry& e : entries)
        {
            SCOPED_TRACE(e.id);
            SlgUnitSpec spec;
            CSlgUnitDefIterator* it = nullptr;
            int r = 0;
            for (int call = 0; call < 200 && r == 0; call++)
                r = ReadUnitDef(m_world, *m_cache, it, definitions.c_str(), e.definition.c_str(),
                                weapons.c_str(), spec);
            ASSERT_EQ(static_cast<int>(E_FAIL), r) << e.definition;
            EXPECT_STREQ(e.definition.c_str(), spec.szSection);
            EXPECT_EQ(s == 0 ? 0x10 : 0x20, spec.nSide);
            EXPECT_GT(spec.nWeapons, 0);
            EXPECT_EQ(1, spec.desc.nPartCount);
            EXPECT_TRUE(Exists(spec.desc.szModelFile) || std::strstr(spec.desc.szModelFile, ".pak+"))
                << spec.desc.szModelFile;
            for (const char* image : {spec.szImage30, spec.szStatusImages[0], spec.szMachineInfoImages[1]})
                EXPECT_TRUE(Exists(image)) << image;
            for (int w = 0; w < spec.nWeapons; w++)
                EXPECT_EQ(0x03u, spec.pWeapons[w].dwTargetClasses) << spec.pWeapons[w].szWeapon;
            FreeUnitDefArrays(spec);

            CSlgMessageSetIterator messageIt;
            std::memset(set.get(), 0, sizeof *set);
            r = 0;
            for (int call = 0; call < 200 && r == 0; call++)
                r = ReadMessageSet(messageIt, m_world, *m_cache, messages.c_str(), e.messages.c_str(), *set,
                                   first, second);
            ASSERT_EQ(static_cast<int>(E_FAIL), r) << e.messages;
            EXPECT_TRUE(Exists(set->szFace)) << set->szFace;
            EXPECT_TRUE(Exists(set->szMessageImages[19])) << set->szMessageImages[19];
            if (s == 0)
            {
                // The player units take slots 0 to 5 by the low bits of their sets, each with a voice; the
                // battle's record of slot n goes to heroine n, so slot n's set is hers, and the flagship's
                // crew is none of them.
                EXPECT_EQ(players, set->nCode & 7);
                CIdxRead table;
                ASSERT_GT(table.Open(messages.c_str()), 0);
                ASSERT_TRUE(table.OpenSection(e.messages.c_str()));
                EXPECT_EQ(players, table.GetIntFromIdx(slgkey::messageset::kHeroine));
                pilots.push_back(set->szPilotName);
                players++;
                ASSERT_GT(set->nNumbers, 0);
                for (int v = 0; v < set->nNumbers; v++)
                {
                    EXPECT_EQ(255, set->nNumberValues[v]);
                    EXPECT_TRUE(Exists(Path(slgkey::uipath::paths::kMessageVoices, set->szNumberNames[v])))
                        << set->szNumberNames[v];
                }
                EXPECT_GT(set->rows[SLGMSG_ENGAGE].nLines, 0);
                EXPECT_LT(set->rows[SLGMSG_ENGAGE].lines[0].nVoice, set->nNumbers);
            }
        }
    }
    EXPECT_EQ(6, players);
    std::sort(pilots.begin(), pilots.end());
    EXPECT_EQ(pilots.end(), std::adjacent_find(pilots.begin(), pilots.end())) << "a pilot in two units";
}

TEST_F(SlgSampleBattleTest, EveryPlacementEntryCreatesItsUnitWhereTheTableSays)
{
    CIdxRead map;
    ASSERT_GT(map.Open(m_mapTable.c_str()), 0);
    const Handle<tagModel> frames = m_cache->CacheModel(
        Path(slgkey::uipath::paths::kStage, MapValue("STAGE", slgkey::stage::kPlacementModel)).c_str());
    ASSERT_FALSE(frames.IsNull());
    const std::string weapons =
        Path(slgkey::uipath::paths::kTables, MapValue("STAGE", slgkey::stage::kWeaponTable));
    for (int s = 0; s < 2; s++)
    {
        const char* section = s == 0 ? "AW_UNIT" : "EF_UNIT";
        const std::string definitions =
            Path(slgkey::uipath::paths::kUnitTables, MapValue("STAGE", slgkey::stage::kUnitTables + s));
        const std::string messages =
            Path(slgkey::uipath::paths::kMessageTables, MapValue("STAGE", slgkey::stage::kMessageTables + s));
        ASSERT_TRUE(map.OpenSection(section));
        CSlgPlacement placement(m_world, *m_cache);
        for (int i = 0; i < 5; i++)
        {
            int r = 1;
            for (int call = 0; call < 200 && r == 1; call++)
                r = placement.PlaceEntry(map, 100 + 20 * i, definitions.c_str(), messages.c_str(),
                                         weapons.c_str(), frames, section);
            ASSERT_EQ(0, r) << section << " entry " << i;
        }
    }
    // The five heroines' units fill the player slots 0 to 4, the flagship leading from its placement frame.
    for (int slot = 0; slot < 5; slot++)
    {
        const ISlgUnit* unit = m_world.LookupFace<ISlgUnit>(m_world.m_hPlayerUnits[slot]);
        ASSERT_NE(nullptr, unit) << slot;
        EXPECT_EQ(0x1000 + slot, unit->GetUnitCode());
    }
    const ISlgBody* flagship = m_world.LookupFace<ISlgBody>(m_world.m_hPlayerUnits[0]);
    ASSERT_NE(nullptr, flagship);
    EXPECT_NEAR(-9000.0f, flagship->GetPosition().z, 1.0f);
    // Every unit stands inside the area and outside the walls.
    m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 48000;
    ASSERT_EQ(
        1, ReadXMeshQuads(
               Path(slgkey::uipath::paths::kStage, MapValue("STAGE", slgkey::stage::kObstacleMesh)).c_str(),
               m_world.Stage().m_walls));
    int units = 0;
    for (CSlgEntity* o = m_world.Lookup(m_world.FirstEntityOfGroup(4)); o && o != m_world.m_pTail;
         o = o->GetNext())
        if (const ISlgUnit* unit = o->GetType() <= SLGTYPE_UNIT_WIDE_LAST ? SlgFace<ISlgUnit>(o) : nullptr)
        {
            const ISlgBody* body = SlgFace<ISlgBody>(o);
            ASSERT_NE(nullptr, body) << unit->GetUnitId();
            units++;
            EXPECT_EQ(0, m_world.Stage().ClampToArea(body->GetPosition(), nullptr, nullptr)) << units;
        }
    EXPECT_EQ(10, units);
}

TEST_F(SlgSampleBattleTest, ParametersReadFromTheGameFolder)
{
    CSlgParams* params = new CSlgParams(&m_world, (GAME_DIR + SlgValue("SPAPARAM")).c_str());
    EXPECT_FLOAT_EQ(9000.0f, params->m_fSpecialOuter);
    EXPECT_EQ(2, params->m_nChargeEffect);
    EXPECT_GT(params->m_nDroneLaunchSound, 0);
    EXPECT_TRUE(Exists(params->m_szDroneModel)) << params->m_szDroneModel;
    EXPECT_FLOAT_EQ(3000.0f, params->m_fMarkerScale);
    // While an order waits for its point or target, the notice says how to back out of it: "右クリック".
    for (int notice = 15; notice <= 19; ++notice)
    {
        ASSERT_NE(nullptr, params->m_pSlots[notice]) << notice;
        EXPECT_NE(nullptr, std::strstr(params->m_pSlots[notice], "\x89\x45\x83\x4E\x83\x8A\x83\x62\x83\x4E"))
            << notice;
    }
    delete params;
}

TEST_F(SlgSampleBattleTest, CutInAndFaceSetTablesHoldEverySection)
{
    CIdxRead demo;
    ASSERT_GT(
        demo.Open(Path(slgkey::uipath::paths::kStage, MapValue("STAGE", slgkey::stage::kCutInTable)).c_str()),
        0);
    for (const char* name : {"DEMO_START", "DEMO_GENOCIDE", "DEMO_DESTROY", "DEMO_DESTROY_NUM",
                             "DEMO_ARRIVAL", "DEMO_PASSTIME", "DEMO_TIMEOVER", "DEMO_LOSE"})
    {
        ASSERT_TRUE(demo.OpenSection(name)) << name;
        EXPECT_GT(demo.GetIntFromIdx(10), 0) << name;
        for (int key : {100, 104, 105})
            EXPECT_NE(nullptr, demo.GetStrFromIdx(key)) << name << " " << key;
    }
    for (int e = 0; e < 2; e++)
    {
        CIdxRead faces;
        ASSERT_GT(faces.Open(
                      Path(slgkey::uipath::paths::kStage, MapValue("STAGE", slgkey::stage::kFaceSetTable + e))
                          .c_str()),
                  0);
        ASSERT_TRUE(faces.OpenSection("DemoFaceSet"));
        const int count = faces.GetIntFromIdx(1);
        ASSERT_GT(count, 0);
        CSlgUiPaths ui(GAME_DIR, (GAME_DIR + SlgValue(e == 0 ? "FILES_32" : "FILES_16")).c_str());
        for (int i = 0; i < count; i++)
            EXPECT_TRUE(
                Exists(std::string(ui.Get(SLGUI_MESSAGE, slgkey::uipath::kFolder)).insert(0, GAME_DIR) +
                       faces.GetStrFromIdx(100 + i)))
                << i;
    }
}

// The whole stage through the loader.
TEST(SlgSampleBattleLoad, TheStageLoadsToTheEnd)
{
    CMObjMgr mgr;
    CMScene scene(mgr);
    CMScene bgScene(mgr);
    auto world = SampleWorld(mgr, scene, bgScene);

    // The phases in the order they were seen, and whether the steps word ever fell within a phase.
    std::vector<int> phases;
    bool stepsFell = false;
    int lastSteps = 0;
    ErrorCode e = 0;
    // One step a call, so that no phase passes unseen inside a slice.
    world->m_pLoader = new CSlgLoader(*world);
    for (int calls = 0; calls < 100000; calls++)
    {
        if (world->m_pLoader)
            world->m_pLoader->EndSlice();
        e = SlgLoad(*world);
        const int phase = world->m_nLoadPhase;
        if (phases.empty() || phases.back() != phase)
            phases.push_back(phase);
        else if (world->m_nLoadDone < lastSteps)
            stepsFell = true;
        lastSteps = world->m_nLoadDone;
        if (e != 0 || phase == SLGLOAD_DONE || phase == SLGLOAD_FAILED)
            break;
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, SLGLOAD_DONE}), phases);
    EXPECT_FALSE(stepsFell);
    // The flagship in the lead slot, five fighters and two enemy groups.
    EXPECT_EQ(11, world->m_nPlacedUnits);
    EXPECT_TRUE(world->IsValid(world->m_hPlayerUnits[0]));
    EXPECT_NE(nullptr, world->m_pBattleCamera);
    EXPECT_EQ(nullptr, world->m_pLoader);
    EXPECT_EQ(0u, e) << std::hex << e;
    EXPECT_EQ(SLGLOAD_DONE, world->m_nLoadPhase);
    ASSERT_EQ(1, world->m_bLoaded);
    EXPECT_EQ(48000u, world->Stage().m_nAreaWidth);

    // The set-up object starts play at the first update (no opening cut-in yet) and leaves; the battle then
    // runs on its clock until the time limit ends it with the flagship alive.
    ASSERT_EQ(1, world->Clock().IsTimeFrozen());
    world->Update(0.016f);
    EXPECT_EQ(0, world->Clock().IsTimeFrozen());
    EXPECT_EQ(0, world->Clock().IsInputBlocked());
    for (CSlgEntity* o = world->m_pHead->GetNext(); o != world->m_pTail; o = o->GetNext())
        EXPECT_NE(CSlgSetupTask::kType, o->GetType());
    const float start = world->Clock().RemainingTime();
    world->Update(0.016f);
    EXPECT_LT(world->Clock().RemainingTime(), start);
    world->Clock().SetRemainingTime(0.5f);
    for (int frame = 0; frame < 5000 && !world->m_bReleased; frame++)
        world->Update(0.05f);
    EXPECT_EQ(1, world->m_bReleased);
    EXPECT_EQ(SLGEND_CODE_PASSTIME, world->m_nEndCodeAtEnd);
    EXPECT_EQ(1, world->m_bWon);
    world->Release(0);
    PoolRelease();
    CloseHandle(world->m_hStopEvent);
}

// The cut-ins and the message sets name their voice slots below the units' own: a unit's radio call must not
// cut off a cut-in's line, nor pass for another speaker still talking in the message window.
TEST(SlgSampleBattleLoad, UnitsSpeakInSlotsNoCutInNorMessageSetNames)
{
    CMObjMgr mgr;
    CMScene scene(mgr);
    CMScene bgScene(mgr);
    auto world = SampleWorld(mgr, scene, bgScene);
    ASSERT_TRUE(LoadSampleWorld(*world));

    std::vector<int> named;
    char path[SLG_PATH_SIZE];
    ASSERT_EQ(1, world->MakeDataPath(
                     path, world->Services().UiPaths()->Get(SLGUI_PATHS, slgkey::uipath::paths::kStage),
                     MapValue("STAGE", slgkey::stage::kCutInTable).c_str()));
    CIdxRead demo;
    ASSERT_GT(demo.Open(path), 0);
    for (const char* name : {"DEMO_START", "DEMO_GENOCIDE", "DEMO_DESTROY", "DEMO_DESTROY_NUM",
                             "DEMO_ARRIVAL", "DEMO_PASSTIME", "DEMO_TIMEOVER", "DEMO_LOSE"})
    {
        ASSERT_TRUE(demo.OpenSection(name)) << name;
        for (int j = 0; j < demo.GetIntFromIdx(10); j++)
        {
            int duration = 0, explode = 0, slot = -1;
            const char* timing = demo.GetStrFromIdx(109 + 10 * j);
            if (timing && std::sscanf(timing, "%d,%d,%d", &duration, &explode, &slot) == 3 && slot >= 0)
                named.push_back(slot);
        }
    }
    ASSERT_FALSE(named.empty()) << "the cut-ins speak in no slot";

    std::vector<int> own;
    for (CSlgEntity* o = world->m_pHead->GetNext(); o != world->m_pTail; o = o->GetNext())
        if (const auto* unit = dynamic_cast<const CSlgUnit*>(o))
        {
            for (int i = 0; i < unit->Voice().nVoices; i++)
                if (unit->Voice().pVoiceSlots[i] != 255)
                    named.push_back(unit->Voice().pVoiceSlots[i]);
            if (unit->Voice().nVoices > 0)
                own.push_back(unit->Voice().nVoiceSlot);
        }
    ASSERT_FALSE(own.empty());
    for (int slot : own)
    {
        EXPECT_GE(slot, CSlgWorld::kFirstUnitVoiceSlot);
        EXPECT_LT(slot, world->Services().Sound()->GetVoiceSlotCount());
        EXPECT_EQ(1, std::count(own.begin(), own.end(), slot)) << slot;
        EXPECT_EQ(0, std::count(named.begin(), named.end(), slot)) << slot;
    }
    world->Release(0);
    PoolRelease();
    CloseHandle(world->m_hStopEvent);
}

} // namespace

namespace {

// What a whole sample battle comes to, fought by its units alone to its end.
struct BattleOutcome
{
    int endCode = -99;
    int won = -1;
    int leadDurability = -1;
    int slotScoreSum = -1;
    int slotsLost[5] = {};
    float battleSeconds = 0.0f;

    bool operator==(const BattleOutcome& o) const
    {
        return endCode == o.endCode && won == o.won && leadDurability == o.leadDurability &&
               slotScoreSum == o.slotScoreSum && std::equal(slotsLost, slotsLost + 5, o.slotsLost) &&
               battleSeconds == o.battleSeconds;
    }
};

BattleOutcome FightSampleBattle()
{
    BattleOutcome outcome;
    CMObjMgr mgr;
    CMScene scene(mgr);
    CMScene bgScene(mgr);
    auto world = SampleWorld(mgr, scene, bgScene);
    EXPECT_TRUE(LoadSampleWorld(*world));
    if (world->m_nLoadPhase == SLGLOAD_DONE)
    {
        const float limit = world->Clock().RemainingTime();
        for (int frame = 0; frame < 20000 && !world->m_bReleased; frame++)
        {
            world->Update(0.05f);
            if (!world->m_bReleased)
                outcome.battleSeconds = limit - world->Clock().RemainingTime();
        }
        EXPECT_EQ(1, world->m_bReleased);
        outcome.endCode = world->m_nEndCodeAtEnd;
        outcome.won = world->m_bWon;
        outcome.leadDurability = world->m_nLeadDurability;
        outcome.slotScoreSum = world->m_nSlotScoreSum;
        std::copy(world->m_bSlotLost, world->m_bSlotLost + 5, outcome.slotsLost);
    }
    world->Release(0);
    PoolRelease();
    CloseHandle(world->m_hStopEvent);
    return outcome;
}

// The units fight the sample battle by themselves, from their placements' orders: the enemy comes for the
// flagship, which holds its place, while the fighters seek the enemy out and engage it without being told, so
// that a player who gives no order does not lose the flagship before the time limit; the world's random table
// is its only chance, so every run ends alike.
TEST(SlgSampleBattleLoad, UnitsLeftToThemselvesHoldTheFlagshipAlikeEveryRun)
{
    const BattleOutcome first = FightSampleBattle();
    EXPECT_EQ(1, first.won);
    EXPECT_TRUE(first.endCode == SLGEND_CODE_GENOCIDE || first.endCode == SLGEND_CODE_PASSTIME)
        << first.endCode;
    EXPECT_GT(first.leadDurability, 0);
    EXPECT_GT(first.slotScoreSum, 0);
    // Not over at once: the enemy has to be found and fought.
    EXPECT_GT(first.battleSeconds, 20.0f);
    const BattleOutcome second = FightSampleBattle();
    EXPECT_TRUE(first == second) << first.battleSeconds << " / " << second.battleSeconds;
}

// The battle closed while it loads: the stop event ends the load at the next counted step, or inside the unit
// placement with the placement's code; everything built so far goes back with the world.
TEST(SlgSampleBattleLoad, StopEventMidLoadEndsItAndTheWorldGivesEverythingBack)
{
    const struct
    {
        int phase; // the stop event is set once the load reaches this phase
        ErrorCode code;
    } cases[] = {{2, 0xF5100000}, {4, 0xF510000D}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.phase);
        CMObjMgr mgr;
        CMScene scene(mgr);
        CMScene bgScene(mgr);
        auto world = SampleWorld(mgr, scene, bgScene);
        world->m_pLoader = new CSlgLoader(*world);
        ErrorCode e = 0;
        for (int calls = 0; calls < 100000 && e == 0 && world->m_pLoader; calls++)
        {
            if (world->m_nLoadPhase == c.phase)
                SetEvent(world->m_hStopEvent);
            if (world->m_pLoader)
                world->m_pLoader->EndSlice();
            e = SlgLoad(*world);
        }
        EXPECT_EQ(c.code, e) << std::hex << e;
        EXPECT_EQ(SLGLOAD_FAILED, world->m_nLoadPhase);
        EXPECT_EQ(nullptr, world->m_pLoader);
        world->Release(0);
        EXPECT_EQ(nullptr, world->m_pHead);
        EXPECT_EQ(nullptr, world->Services().Sound());
        PoolRelease();
        CloseHandle(world->m_hStopEvent);
    }
}

} // namespace
