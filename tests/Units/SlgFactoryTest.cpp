// The world's factory with the unit classes installed: the class, type, counters and slot of every code
// range, refusals that count nothing, and the lead unit's ready and special models in the scene.
#include "UnitTestSupport.h"

#include "battle/units/SlgNamedUnits.h"
#include "battle/units/SlgUnit1002.h"
#include "battle/units/SlgUnit1003.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/SlgStandInUnit.h"

#include <typeinfo>

namespace {

using namespace unittest;

class SlgFactoryTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        SlgInstallUnitFactory(m_world);
    }

    int Create(uint16_t id, uint16_t code, uint16_t setCode, int weapons = 0)
    {
        m_spec = MakeSpec(m_ship, id, code, SlgIsPlayerCode(code) ? 0x00 : 0x10);
        m_spec->desc.pPosition = &m_spec->position;
        if (weapons > 0)
            AddWeapons(*m_spec, weapons);
        m_set = MakeMessageSet(setCode);
        return m_world.CreateObject(*m_spec, *m_set);
    }
    CSlgUnit* Unit(uint16_t id) const
    {
        return dynamic_cast<CSlgUnit*>(m_world.Lookup(m_world.FindUnitByCode(id, 1)));
    }
    // Registered in the scene: only a registered model has fog parameters to set.
    bool InScene(Handle<tagModel> model)
    {
        return m_scene.SetFogParam(model, FALSE, nullptr, nullptr, nullptr) == 0;
    }

    std::unique_ptr<SlgUnitSpec> m_spec;
    std::unique_ptr<SlgMessageSet> m_set;
};

TEST_F(SlgFactoryTest, EveryCodeRangeMakesItsClassWithItsTypeCountersAndSlot)
{
    m_world.m_fScoreRate = 0.5f;
    struct Case
    {
        uint16_t code;
        uint16_t setCode;
        const std::type_info* cls; // null: nothing made
        int type;
        int tally; // player class counted, -1 none
        int statusPrimitives;
    };
    const Case cases[] = {
        {0x1000, 0x1000, &typeid(CSlgUnit1000), 0x40, 0, 1},
        {0x1001, 0x1001, &typeid(CSlgUnit1001), 0x40, 1, 1},
        {0x1002, 0x1002, &typeid(CSlgUnit1002), 0x40, 2, 1},
        {0x1003, 0x1003, &typeid(CSlgUnit1003), 0x40, 3, 1},
        {0x1004, 0x1004, &typeid(CSlgUnit1004), 0x40, 4, 1},
        {0x1005, 0x1005, &typeid(CSlgUnit1005), 0x40, 5, 1},
        {0x1011, 0x1000, &typeid(CSlgUnit1006), 0x48, 1, 1},
        {0x1105, 0x1000, &typeid(CSlgUnit1006), 0x48, 6, 1},
        {0x2000, 0x1000, &typeid(CSlgUnit2000), 0x50, -1, 1},
        {0x34FF, 0x1000, &typeid(CSlgUnit3000), 0x60, -1, 1},
        {0x3500, 0x1000, &typeid(CSlgUnit3500), 0x70, -1, 1},
        {0x8123, 0x1000, &typeid(CSlgUnit8000), 0x80, -1, 0},
        {0x4000, 0x1000, nullptr, 0, -1, 0},
        {0x9000, 0x1000, nullptr, 0, -1, 0},
    };
    uint16_t id = 0x100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const BattleTally before = m_world.m_tally;
        const int players = m_world.m_nPlayerUnits;
        EXPECT_EQ(c.cls ? 1 : 0, Create(++id, c.code, c.setCode));
        CSlgUnit* unit = Unit(id);
        if (!c.cls)
        {
            EXPECT_EQ(nullptr, m_world.Lookup(m_world.FindUnitByCode(id, 1)));
            continue;
        }
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(*c.cls, typeid(*unit));
        EXPECT_EQ(c.type, unit->GetType());
        EXPECT_EQ(c.statusPrimitives, unit->Status().bStatusPrimitives);
        EXPECT_EQ(unit->GetHandle(), m_spec->desc.hWritten);
        EXPECT_EQ(players + (c.tally >= 0 ? 1 : 0), m_world.m_nPlayerUnits);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(before.created[k] + (k == c.tally ? 1 : 0), m_world.m_tally.created[k]) << k;
        if (c.code <= 0x1005)
        {
            EXPECT_EQ(unit->GetHandle(), m_world.m_hPlayerUnits[c.setCode & 7]);
        }
    }
    // The 0x1000 unit of slot 0 is the lead unit; the variant 0x1011 took no slot.
    EXPECT_EQ(0x1000, Unit(0x101)->GetUnitCode());
    EXPECT_EQ(Unit(0x101)->GetHandle(), m_world.m_hPlayerUnits[0]);
    // The one 0x2000 unit: trunc(1000 x 0.5) + score 0 + 1000.
    EXPECT_EQ(1500, m_world.m_nScoreTotal);
}

TEST_F(SlgFactoryTest, UnitsThatCannotBeMadeCountNothingAndFail)
{
    const size_t freeBefore = FreeBlocks();
    // A weapon whose muzzle frame the model lacks: the unit is incomplete and goes.
    m_spec = MakeSpec(m_ship, 0x501, 0x1000, 0x00);
    AddWeapons(*m_spec, 1);
    std::snprintf(m_spec->pWeapons[0].szMuzzles[0], sizeof m_spec->pWeapons[0].szMuzzles[0], "NoSuchFrame");
    m_set = MakeMessageSet(0x1000);
    EXPECT_EQ(-1, m_world.CreateObject(*m_spec, *m_set));
    EXPECT_EQ(0, m_world.m_nPlayerUnits);
    EXPECT_EQ(0, m_world.m_tally.created[0]);
    EXPECT_TRUE(m_world.m_hPlayerUnits[0].IsNull());
    EXPECT_EQ(nullptr, m_spec->pWeapons);
    EXPECT_EQ(nullptr, m_world.Lookup(m_world.FindUnitByCode(0x501, 1)));
    EXPECT_EQ(freeBefore, FreeBlocks());
    m_world.m_bEndingStarted = 0;

    // A full registry refuses the unit: nothing is counted, no slot is written, the record holds nothing.
    while (CSlgEntity::Create<CSlgTestObject>(&m_world, 0xE0))
    {}
    const size_t freeFull = FreeBlocks();
    for (uint16_t code : {0x1000, 0x2000})
    {
        SCOPED_TRACE(code);
        const int score = m_world.m_nScoreTotal;
        const int players = m_world.m_nPlayerUnits;
        const BattleTally before = m_world.m_tally;
        m_world.m_hPlayerUnits[0] = SLG_NULL_HANDLE;
        EXPECT_EQ(-1, Create(0x600, code, 0x1000, 2));
        EXPECT_EQ(score, m_world.m_nScoreTotal);
        EXPECT_EQ(players, m_world.m_nPlayerUnits);
        EXPECT_EQ(0, std::memcmp(&before, &m_world.m_tally, sizeof before));
        EXPECT_TRUE(m_world.m_hPlayerUnits[0].IsNull());
        EXPECT_TRUE(m_spec->desc.hWritten.IsNull());
        EXPECT_EQ(nullptr, m_spec->pWeapons);
        EXPECT_EQ(freeFull, FreeBlocks()) << "the refused unit gave its pool blocks back";
    }
}

TEST_F(SlgFactoryTest, ReadyModelShowsOnlyAtAGaugeOfExactly100)
{
    ASSERT_EQ(1, Create(0x701, 0x1000, 0x1000));
    auto* lead = dynamic_cast<CSlgUnit1000*>(Unit(0x701));
    ASSERT_NE(nullptr, lead);
    lead->Effects().hReadyModel = m_mgr.OpenMObj(m_ship.c_str());
    ASSERT_FALSE(lead->Effects().hReadyModel.IsNull());

    lead->Gauges().nGauge = 150;
    lead->Update(0.1f);
    EXPECT_FALSE(InScene(lead->Effects().hReadyModel));
    EXPECT_EQ(0, lead->m_bReadyShown);

    lead->Gauges().nGauge = 100;
    lead->Update(0.1f);
    EXPECT_TRUE(InScene(lead->Effects().hReadyModel));
    EXPECT_EQ(1, lead->m_bReadyShown);
    EXPECT_EQ(1, lead->m_bReadyPlaced);
    // It rides at the unit: the ready frame is the model's root, the unit at the origin.
    XMath::Matrix placed;
    ASSERT_EQ(0, m_mgr.GetWorldMatrix(lead->Effects().hReadyModel, placed));
    EXPECT_TRUE(Near(XMath::Vector3(placed._41, placed._42, placed._43), lead->GetPosition(), 1e-3f));
    EXPECT_NEAR(0.2f, lead->m_fSpecialClock, 1e-5f);

    lead->Gauges().nGauge = 99;
    lead->Update(0.1f);
    EXPECT_FALSE(InScene(lead->Effects().hReadyModel));
    EXPECT_EQ(0, lead->m_bReadyShown);
    EXPECT_EQ(0, lead->m_bReadyPlaced);

    // Back at 100 it shows again.
    lead->Gauges().nGauge = 100;
    lead->Update(0.1f);
    EXPECT_TRUE(InScene(lead->Effects().hReadyModel));
}

TEST_F(SlgFactoryTest, SpecialModelStaysInTheSceneUntilItStopsShowing)
{
    // The lead unit itself: a named unit's own special would call off a special armed without a target.
    ASSERT_EQ(1, Create(0x702, 0x1000, 0x1000));
    auto* unit = dynamic_cast<CSlgUnit1000*>(Unit(0x702));
    ASSERT_NE(nullptr, unit);
    unit->Effects().hSpecialModel = m_mgr.OpenMObj(m_ship.c_str());
    const Handle<tagModel> special = unit->Effects().hSpecialModel;

    unit->Weapons().bSpecialArmed = 1;
    unit->Update(0.1f);
    EXPECT_TRUE(InScene(special));
    EXPECT_EQ(1, unit->m_bSpecialShown);
    EXPECT_EQ(1, unit->m_bSpecialPlaced);
    EXPECT_EQ(1, unit->m_bSpecialModelInScene);
    unit->Weapons().bSpecialArmed = 0;
    unit->Weapons().bSpecialRunning = 1;
    unit->Update(0.1f);
    EXPECT_TRUE(InScene(special));

    // Over: no longer placed, but in the scene while the model still shows.
    unit->Weapons().bSpecialRunning = 0;
    unit->Update(0.1f);
    EXPECT_EQ(0, unit->m_bSpecialShown);
    EXPECT_EQ(0, unit->m_bSpecialPlaced);
    unit->Update(0.1f);
    EXPECT_TRUE(InScene(special));
    EXPECT_EQ(1, unit->m_bSpecialModelInScene);

    m_mgr.SetEffect(special, MODEL_EFFECT_HIDE, 0.0f);
    m_mgr.Update(special);
    ASSERT_FALSE(m_mgr.IsShow(special));
    unit->Update(0.1f);
    EXPECT_FALSE(InScene(special));
    EXPECT_EQ(0, unit->m_bSpecialModelInScene);
}

TEST_F(SlgFactoryTest, LeadUnitDestroyedWithItsModelsShownTakesThemOutOfTheScene)
{
    ASSERT_EQ(1, Create(0x703, 0x1000, 0x1000));
    auto* lead = dynamic_cast<CSlgUnit1000*>(Unit(0x703));
    ASSERT_NE(nullptr, lead);
    lead->Effects().hReadyModel = m_mgr.OpenMObj(m_ship.c_str());
    lead->Effects().hSpecialModel = m_mgr.OpenMObj(m_ship.c_str());
    const Handle<tagModel> ready = lead->Effects().hReadyModel;
    const Handle<tagModel> special = lead->Effects().hSpecialModel;
    lead->Gauges().nGauge = 100;
    lead->Weapons().bSpecialArmed = 1;
    lead->Update(0.1f);
    ASSERT_TRUE(InScene(ready));
    ASSERT_TRUE(InScene(special));

    delete lead;
    EXPECT_FALSE(InScene(ready));
    EXPECT_FALSE(InScene(special));
    // The scene draws what it has left without meeting a closed model.
    EXPECT_EQ(0, m_scene.Update());
}

} // namespace
