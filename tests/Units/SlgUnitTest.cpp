// Units built from their records: gauges, values, slots and what goes back when they go.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgWeaponMount.h"

#include <cstdint>
#include <limits>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kPi = 3.14159265358979f;

struct ConsoleFace : public ISlgConsole
{
    // Open and Close do nothing, so the test console needs no window.
    void Open() override {}
    void Close() override {}
    // Counts each press and returns take, so a test decides whether the console consumes it.
    int TakeLButtonDown(POINT) override
    {
        downs++;
        return take;
    }
    int TakeLButtonUp(POINT) override
    {
        ups++;
        return take;
    }
    // Stores the drag point and never consumes the drag.
    int TakeLButtonDrag(POINT pt) override
    {
        dragged = pt;
        return 0;
    }
    int take = 0;
    int downs = 0;
    int ups = 0;
    // Starts at (-1, -1), so a drag that never arrived can be told apart.
    POINT dragged{-1, -1};
};

struct RadarFace : public ISlgRadar
{
    // The radar always reports itself open, so clicks are offered to it whenever the console lets
    // them through.
    int IsOpen() const override { return 1; }
    void RequestOpenClose() override {}
    void RequestMode() override {}
    int TakeLButtonDown(POINT) override
    {
        downs++;
        return take;
    }
    int TakeLButtonUp(POINT) override
    {
        ups++;
        return take;
    }
    // Counts each line added and keeps the last one's ends and colour for the checks.
    void AddBlip(const Vector3& from, const Vector3& to, DWORD colour) override
    {
        blips++;
        blipFrom = from;
        blipTo = to;
        blipColour = colour;
    }
    int take = 0;
    int downs = 0;
    int ups = 0;
    int blips = 0;
    Vector3 blipFrom;
    Vector3 blipTo;
    DWORD blipColour = 0;
};

// Being a CSlgEntity lets the console be created in the world and found by handle. ConsoleFace
// supplies the console calls.
class FakeConsole : public CSlgEntity, public ConsoleFace
{
public:
    explicit FakeConsole(CSlgWorld* world) : CSlgEntity(world) {}
};

class FakeRadar : public CSlgEntity, public RadarFace
{
public:
    explicit FakeRadar(CSlgWorld* world) : CSlgEntity(world) {}
};

class SlgUnitBaseTest : public SlgUnitTest
{
protected:
    // MakeSpec builds the record; the placement then points at the record's own position. Because
    // the record is on the heap, later writes to spec->position reach the unit while the
    // unique_ptr lives.
    std::unique_ptr<SlgUnitSpec> Spec(uint16_t code, uint16_t side = 0x20, uint16_t cls = 1)
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_ship, 1, code, side, cls);
        spec->desc.pPosition = &spec->position;
        return spec;
    }
    CSlgUnit* Build(SlgUnitSpec& spec, const SlgMessageSet& set, uint8_t type = 0x50, int index = -1)
    {
        // An index of -1 takes the fixture's running creation count and advances it. Any other
        // index is passed on as given.
        return CSlgUnit::CreateUnit(&m_world, type, spec, set, index >= 0 ? index : m_nCreated++);
    }
    CSlgUnit* Build(SlgUnitSpec& spec, uint8_t type = 0x50)
    {
        // The message set is made for the unit's code and lives only for this call.
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(spec.nUnitCode);
        return Build(spec, *set, type);
    }
    bool InScene(Handle<tagModel> model)
    {
        // A zero result from SetFogParam is read as the model being in the scene.
        return m_scene.SetFogParam(model, TRUE, nullptr, nullptr, nullptr) == 0;
    }
};

TEST_F(SlgUnitBaseTest, UnitOfTheShipModelIsRegistered)
{
    // The unit is built from the ship model with one mount.
    CSlgUnit* unit = MakeUnit(1, 0x2001, 0x20, 0x50, 1);
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->GetModel().IsNull());
    EXPECT_EQ(unit->Weapons().nMounts, 1);
    EXPECT_EQ(unit->m_bRegistered, 1);
    EXPECT_EQ(unit->m_bClampToArea, 1);
    EXPECT_EQ(unit->Orders().nPending, SLG_PENDING_NONE);
    EXPECT_EQ(unit->Orders().nLastOrder, SLG_PENDING_NONE);
    EXPECT_EQ(unit->Voice().nLastRow, -1);
    EXPECT_EQ(unit->Voice().nLastLine, -1);
    // With no voice table, the voice slot is -1, like the last row and line.
    EXPECT_EQ(unit->Voice().nVoiceSlot, -1); // no voice table
    EXPECT_EQ(unit->Behaviour().dwAlert, SLGALERT_START);
    // A new unit starts at ApplyInitialOrder.
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::ApplyInitialOrder);
}

TEST_F(SlgUnitBaseTest, GaugesFromPlacementAndMessageSet)
{
    struct Case
    {
        uint16_t code;
        int32_t durability, energy, gaugeStart;
        float powerBase;
        uint32_t wantDurability, wantEnergy, wantGauge;
        float wantFactor, wantCapTimer;
    };
    // A durability or energy of 0 or below gives the maximum: 1000 durability and 300 energy. The
    // gauge start is held to [0, 200], e.g. 250 becomes 200 and -7 becomes 0. The factor is gauge
    // x 0.01 x power base, e.g. 50 x 0.01 x 3 = 1.5. At exactly 100 the factor is 1.0 whatever the
    // base, and the cap timer starts at 0 instead of -2.
    const Case cases[] = {
        {0x1001, 0, 0, 100, 3.0f, 1000, 300, 100, 1.0f, 0.0f}, // 0 means the maximum; 100 arms the cap timer
        {0x1001, 400, 50, 50, 3.0f, 400, 50, 50, 1.5f, -2.0f}, // gauge x 0.01 x power base
        {0x2001, 400, 150, 0, 1.0f, 400, 0, 0, 0.0f, -2.0f},   // an enemy never has energy
        {0x8001, 0, 0, 100, 1.0f, 1000, 0, 100, 1.0f, 0.0f},   // nor any unit outside the player range
        {0x1002, -5, -5, 250, 1.0f, 1000, 300, 200, 2.0f, -2.0f}, // out of range: maxima, gauge at most 200
        {0x1003, 10, 10, -7, 1.0f, 10, 10, 0, 0.0f, -2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " gauge " << c.gaugeStart);
        std::unique_ptr<SlgUnitSpec> spec = Spec(c.code);
        // The maximum energy comes from the record; only player-range units get it.
        spec->nMaxEnergy = 300;
        spec->nDurability = c.durability;
        spec->nEnergy = c.energy;
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(c.code);
        set->nGaugeStart = c.gaugeStart;
        set->fPowerBase = c.powerBase;
        CSlgUnit* unit = Build(*spec, *set);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Gauges().nMaxDurability, 1000u);
        EXPECT_EQ(unit->Gauges().nDurability, c.wantDurability);
        EXPECT_EQ(unit->Gauges().nEnergy, c.wantEnergy);
        EXPECT_EQ(unit->Gauges().nGauge, c.wantGauge);
        EXPECT_EQ(unit->Gauges().nGaugeMax, 100u);
        EXPECT_FLOAT_EQ(unit->Gauges().fPowerFactor, c.wantFactor);
        EXPECT_FLOAT_EQ(unit->Gauges().fGaugeCapTimer, c.wantCapTimer);
        // Each shown value starts equal to its gauge.
        EXPECT_EQ(unit->Gauges().nShownDurability, unit->Gauges().nDurability);
        EXPECT_EQ(unit->Gauges().nShownEnergy, unit->Gauges().nEnergy);
        EXPECT_EQ(unit->Gauges().nShownGauge, unit->Gauges().nGauge);
        // Player units own a marker.
        EXPECT_EQ(SlgIsPlayerCode(unit->Identity().nUnitCode), !unit->Status().hMarker.IsNull());
    }
}

TEST_F(SlgUnitBaseTest, StatusLayerFollowsCreationOrder)
{
    // The layer is 63 minus the creation index, floored at 0: index 1 gives 62, while 64 and 500
    // both give 0.
    const int cases[][2] = {{0, 63}, {1, 62}, {62, 1}, {63, 0}, {64, 0}, {500, 0}};
    for (const auto& c : cases)
    {
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x2001);
        CSlgUnit* unit = Build(*spec, *set, 0x50, c[0]);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Status().nStatusLayer, c[1]) << "creation index " << c[0];
    }
}

TEST_F(SlgUnitBaseTest, TurnRatesAreLinesThroughTheDefinitionsPoints)
{
    std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
    // Cruise: 90 degrees at 100, 45 at 400. Fast: both speeds 400, which must not divide by zero.
    spec->fFastSpeedFloor = 400.0f;
    spec->fFastFloorTurnRate = 45.0f;
    spec->fFastSpeedCeiling = 400.0f;
    spec->fFastCeilingTurnRate = 30.0f;
    // 3 x 2.0 x 0.1 gives the expected replan time of 0.6.
    spec->nUnitId = 0x23; // replan at (3 mod 10) x interval x 0.1
    spec->fReplanInterval = 2.0f;
    CSlgUnit* unit = Build(*spec);
    ASSERT_NE(unit, nullptr);

    // Degrees are turned into radians: 90 becomes pi/2 and 45 becomes pi/4.
    EXPECT_FLOAT_EQ(unit->Motion().fCruiseFloorTurn, kPi / 2.0f);
    EXPECT_FLOAT_EQ(unit->Motion().fCruiseCeilingTurn, kPi / 4.0f);
    // The slope is the change in turn over the change in speed: (pi/4 - pi/2) / 300, about
    // -0.00262 rad/s per unit of speed.
    EXPECT_FLOAT_EQ(unit->Motion().fCruiseTurnSlope, (kPi / 4.0f - kPi / 2.0f) / 300.0f);
    // The line has to pass through both defining points: speed 100 gives pi/2 and speed 400 gives
    // pi/4.
    EXPECT_NEAR(unit->Motion().fCruiseTurnIntercept + unit->Motion().fCruiseTurnSlope * 100.0f, kPi / 2.0f,
                1e-5f);
    EXPECT_NEAR(unit->Motion().fCruiseTurnIntercept + unit->Motion().fCruiseTurnSlope * 400.0f, kPi / 4.0f,
                1e-5f);

    // When both fast speeds are 400, the slope is 0 and the intercept is the floor's 45 degrees,
    // not the ceiling's 30.
    EXPECT_EQ(unit->Motion().fFastTurnSlope, 0.0f);
    EXPECT_FLOAT_EQ(unit->Motion().fFastTurnIntercept, kPi / 4.0f);
    EXPECT_TRUE(std::isfinite(unit->Motion().fFastTurnIntercept));

    EXPECT_FLOAT_EQ(unit->Steering().fReplanTime, 0.6f);
    EXPECT_FLOAT_EQ(unit->Motion().fAccelerationValue, 200.0f);
    EXPECT_FLOAT_EQ(unit->Combat().fEngageRange, 4000.0f);
    EXPECT_EQ(unit->Command().dwCommandMask, 0x27Fu);
}

TEST_F(SlgUnitBaseTest, MessageSetRowsVoicesAndPathsAreCopied)
{
    std::unique_ptr<SlgUnitSpec> spec = Spec(0x1001);
    // Record images and message-set images land in fixed slots of the unit's list of image paths:
    // 0, 10, 11 and 13.
    std::snprintf(spec->szImage30, sizeof spec->szImage30, "icon.png");
    std::snprintf(spec->szMachineInfoImages[1], sizeof spec->szMachineInfoImages[1], "info2.png");
    std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1001);
    std::snprintf(set->szFace, sizeof set->szFace, "face.png");
    std::snprintf(set->szMachineInfo2, sizeof set->szMachineInfo2, "set2.png");
    // The last message image has no terminator, which tests that the copy stops at its slot.
    std::memset(set->szMessageImages[19], 'f', sizeof set->szMessageImages[19]); // no terminator
    // fPilot5 lands in fPilot[0] and fPilot13 in fPilot[7].
    set->fPilot5 = 5.0f;
    set->fPilot13 = 13.0f;
    // The first row value becomes the priority, the second the probability; the line count and the
    // colour are copied as they are.
    set->rows[SLGMSG_KILL].nValue1 = 0x30;
    set->rows[SLGMSG_KILL].fValue2 = 0.25f;
    set->rows[SLGMSG_KILL].nLines = 2;
    set->rows[SLGMSG_KILL].dwColor = 0xFF00FF00;
    std::snprintf(set->rows[SLGMSG_KILL].lines[1].szText1, SLG_MESSAGE_TEXT, "got one");
    // Line counts are held to [0, SLG_MESSAGE_LINES]: 99 becomes the maximum and -3 becomes 0.
    set->rows[SLGMSG_IDLE].nLines = 99; // more than a row holds
    set->rows[SLGMSG_ORDER].nLines = -3;
    set->nNumbers = 3;
    for (int i = 0; i < 3; i++)
    {
        std::snprintf(set->szNumberNames[i], SLG_NUMBER_NAME, "voice%d", i);
        // A slot value of 255 is kept as it is.
        set->nNumberValues[i] = i == 2 ? 255 : i;
    }
    CSlgUnit* unit = Build(*spec, *set, 0x40);
    ASSERT_NE(unit, nullptr);

    EXPECT_STREQ(unit->Identity().szSpeaker, "PILOT");
    EXPECT_EQ(unit->Combat().fPilot[0], 5.0f);
    EXPECT_EQ(unit->Combat().fPilot[7], 13.0f);
    EXPECT_STREQ(unit->Status().pImagePaths[0], "icon.png");
    EXPECT_STREQ(unit->Status().pImagePaths[10], "info2.png");
    EXPECT_STREQ(unit->Status().pImagePaths[11], "face.png");
    EXPECT_STREQ(unit->Status().pImagePaths[13], "set2.png");
    const char* last = unit->Voice().pFacePaths + 19 * SLG_SPEC_PATH;
    // The unterminated path comes back as SLG_SPEC_PATH - 1 characters with a terminator.
    EXPECT_EQ(std::strlen(last), size_t{SLG_SPEC_PATH - 1});

    const SlgUnitMessageRow& kill = unit->Voice().pRows[SLGMSG_KILL];
    EXPECT_EQ(kill.dwPriority, 0x30u);
    EXPECT_EQ(kill.fProbability, 0.25f);
    EXPECT_EQ(kill.nLines, 2);
    EXPECT_EQ(kill.dwColor, 0xFF00FF00u);
    EXPECT_STREQ(kill.lines[1].szText1, "got one");
    EXPECT_EQ(unit->Voice().pRows[SLGMSG_IDLE].nLines, SLG_MESSAGE_LINES);
    EXPECT_EQ(unit->Voice().pRows[SLGMSG_ORDER].nLines, 0);

    ASSERT_EQ(unit->Voice().nVoices, 3);
    EXPECT_STREQ(unit->Voice().ppVoiceNames[1], "voice1");
    EXPECT_EQ(unit->Voice().pVoiceSlots[2], 255);
}

TEST_F(SlgUnitBaseTest, FramesAndAttachmentsOfTheModel)
{
    std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
    // "Engine" exists in the ship and gets a nonzero index. "NULL", the missing "Nowhere" and the
    // unterminated name all give frame 0.
    std::snprintf(spec->szFrame51, sizeof spec->szFrame51, "Engine");
    std::snprintf(spec->szReadyEffectFrame, sizeof spec->szReadyEffectFrame, "NULL");
    std::snprintf(spec->szSpecialEffectFrame, sizeof spec->szSpecialEffectFrame, "Nowhere");
    std::memset(spec->szFurtherModelFrame, 'x', sizeof spec->szFurtherModelFrame); // no terminator
    spec->hReadyModel = m_mgr.OpenMObj(m_ship.c_str());
    const Handle<tagModel> attached = m_mgr.OpenMObj(m_ship.c_str());
    spec->nAttachments = 1;
    spec->hAttachments[0] = attached;
    std::snprintf(spec->szAttachmentFrames[0], sizeof spec->szAttachmentFrames[0], "Turret");
    spec->position = Vector3(100.0f, 0.0f, 0.0f);
    CSlgUnit* unit = Build(*spec);
    ASSERT_NE(unit, nullptr);

    // Taken over: the record keeps nothing that could be closed twice.
    EXPECT_TRUE(spec->hReadyModel.IsNull());
    EXPECT_TRUE(spec->hAttachments[0].IsNull());
    EXPECT_EQ(spec->nAttachments, 0);

    EXPECT_EQ(unit->Effects().dwFrame51, m_mgr.GetFrameIndex(unit->GetModel(), "Engine"));
    EXPECT_NE(unit->Effects().dwFrame51, 0u);
    EXPECT_EQ(unit->Effects().dwReadyEffectFrame, 0u);
    EXPECT_EQ(unit->Effects().dwSpecialEffectFrame, 0u);
    EXPECT_EQ(unit->Effects().dwFurtherModelFrame, 0u);
    ASSERT_EQ(unit->Effects().nAttachments, 1);
    const DWORD turret = m_mgr.GetFrameIndex(unit->GetModel(), "Turret");
    EXPECT_EQ(unit->Effects().dwAttachmentFrames[0], turret);
    // The attachment is placed in the scene when the unit is created.
    EXPECT_TRUE(InScene(attached));

    // Placed with the unit: the attachment sits on its frame.
    unit->m_orientation = XMath::Matrix();
    unit->PlaceModel(0.01f);
    XMath::Matrix frame;
    XMath::Matrix at;
    ASSERT_NE(m_mgr.GetFrameWorldMatrix(unit->GetModel(), turret, frame), kMObjNotFound);
    ASSERT_EQ(m_mgr.GetWorldMatrix(attached, at), 0);
    // After placing, the attachment's origin matches the Turret frame's world position, which lies
    // at the unit's x of 100.
    EXPECT_TRUE(Near(Vector3(at._41, at._42, at._43), Vector3(frame._41, frame._42, frame._43)));
    EXPECT_NEAR(at._41, 100.0f, 1e-3f);

    delete unit;
    XMath::Sphere sphere;
    // Deleting the unit closes the attachment: querying its sphere now fails, and the model is out
    // of the scene.
    EXPECT_NE(m_mgr.GetBoundarySphere(attached, sphere), 0); // closed
    EXPECT_FALSE(InScene(attached));
}

TEST_F(SlgUnitBaseTest, PlaceModelUsesTheOffsetAndSkipsAbsentUnits)
{
    std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
    spec->position = Vector3(10.0f, 20.0f, 30.0f);
    CSlgUnit* unit = Build(*spec);
    ASSERT_NE(unit, nullptr);

    // A quarter roll about the forward axis: the model's right turns to its up.
    XMath::Matrix roll;
    roll._11 = 0.0f;
    roll._12 = 1.0f;
    roll._21 = -1.0f;
    roll._22 = 0.0f;
    unit->Steering().modelOffset = roll;
    unit->PlaceModel(0.01f);
    XMath::Matrix m;
    ASSERT_EQ(m_mgr.GetWorldMatrix(unit->GetModel(), m), 0);
    EXPECT_NEAR(m._12, 1.0f, 1e-6f);
    EXPECT_NEAR(m._21, -1.0f, 1e-6f);
    EXPECT_NEAR(m._33, 1.0f, 1e-6f);
    EXPECT_TRUE(Near(Vector3(m._41, m._42, m._43), Vector3(10.0f, 20.0f, 30.0f)));
    // The status visibility stays 0 after the placing.
    EXPECT_EQ(unit->Status().bStatusVisible, 0); // the scene culled it: never updated

    // Not present: nothing moves.
    unit->Behaviour().dwBehaviour &= ~SLGBEH_PRESENT;
    unit->m_position = Vector3(500.0f, 0.0f, 0.0f);
    unit->PlaceModel(0.01f);
    ASSERT_EQ(m_mgr.GetWorldMatrix(unit->GetModel(), m), 0);
    EXPECT_NEAR(m._41, 10.0f, 1e-6f);
}

TEST_F(SlgUnitBaseTest, UnitWithoutModelDrawsItsMarker)
{
    std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
    // An empty model file gives no model, frame 0 and radius 0. PlaceModel then has nothing to do
    // and marks the status visible.
    spec->desc.szModelFile[0] = '\0';
    spec->desc.dwMarkerColor = 0xFF123456;
    CSlgUnit* bare = Build(*spec);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->GetModel().IsNull());
    EXPECT_EQ(bare->Effects().dwFrame51, 0u);
    EXPECT_EQ(bare->GetBoundingRadius(), 0.0f);
    bare->PlaceModel(0.01f); // nothing to place, no crash
    EXPECT_EQ(bare->Status().bStatusVisible, 1);

    CSlgUnit* modelled = MakeUnit(2, 0x2002, 0x20, 0x50);
    ASSERT_NE(modelled, nullptr);

    SlgVertexArray& lines = m_world.m_vb[SLGVB_WORLD_LINES];
    lines.nCount = 0;
    // A unit with a model adds no marker lines. The bare one adds 6 vertices in its marker colour.
    modelled->Draw();
    EXPECT_EQ(lines.nCount, 0);
    bare->Draw();
    ASSERT_EQ(lines.nCount, 6);
    EXPECT_EQ(static_cast<SlgWorldVertex*>(lines.pVertices)[0].diffuse, 0xFF123456u);

    // Absent or still to arrive: nothing.
    lines.nCount = 0;
    bare->Behaviour().dwBehaviour &= ~SLGBEH_PRESENT;
    bare->Draw();
    bare->Behaviour().dwBehaviour |= SLGBEH_PRESENT;
    bare->m_fLifeClock = -1.0f;
    bare->Draw();
    EXPECT_EQ(lines.nCount, 0);
}

TEST_F(SlgUnitBaseTest, LateUnitStartsWithPartsOffAndOutsideTheScene)
{
    for (float life : {-30.0f, 0.0f})
    {
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001);
        // A negative life time leaves the unit still to arrive: parts off, and the model and its
        // attachment out of the scene. A life time of 0 puts them all in from the start.
        spec->desc.fLifeTime = life;
        spec->desc.bPartsOn = 1;
        const Handle<tagModel> attached = m_mgr.OpenMObj(m_ship.c_str());
        spec->nAttachments = 1;
        spec->hAttachments[0] = attached;
        std::snprintf(spec->szAttachmentFrames[0], sizeof spec->szAttachmentFrames[0], "Engine");
        CSlgUnit* unit = Build(*spec);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->m_bPartsOn, life < 0.0f ? 0 : 1) << life;
        EXPECT_EQ(unit->m_bModelInScene, life < 0.0f ? 0 : 1) << life;
        EXPECT_EQ(InScene(unit->GetModel()), life >= 0.0f) << life;
        // Its attachment does not hang in the scene without it; it comes with the unit's first placing.
        EXPECT_EQ(InScene(attached), life >= 0.0f) << life;
        // Placing while the clock is negative keeps the attachment out. Once the clock reaches 0,
        // the next placing brings it in.
        unit->PlaceModel(0.01f);
        EXPECT_EQ(InScene(attached), life >= 0.0f) << life;
        unit->m_fLifeClock = 0.0f;
        unit->PlaceModel(0.01f);
        EXPECT_TRUE(InScene(attached)) << life;
    }
}

TEST_F(SlgUnitBaseTest, FailingMountRemovesTheUnitAndStopsTheBattle)
{
    // The heap, the entity types, the player count and the tally are recorded, so the failed build
    // can be shown to leave each unchanged.
    const size_t free = FreeBlocks();
    const std::vector<int> types = Types();
    const int players = m_world.m_nPlayerUnits;
    const BattleTally tally = m_world.m_tally;
    {
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x1001);
        AddWeapons(*spec, 3);
        // Weapon 1's muzzle frame does not exist in the model, so mounting it fails.
        std::snprintf(spec->pWeapons[1].szMuzzles[0], sizeof spec->pWeapons[1].szMuzzles[0], "Nowhere");
        spec->desc.hWritten = SlgHandle{5, 5};
        spec->hReadyModel = m_mgr.OpenMObj(m_ship.c_str());
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1001);
        set->nNumbers = 2;
        // The failed mount makes CreateUnit return null and starts the ending. It also releases
        // everything the record held: the weapons, the ready model and the written handle.
        EXPECT_EQ(Build(*spec, *set, 0x40), nullptr);
        EXPECT_EQ(m_world.m_bEndingStarted, 1);
        EXPECT_EQ(spec->pWeapons, nullptr);
        EXPECT_EQ(spec->nWeapons, 0);
        EXPECT_TRUE(spec->hReadyModel.IsNull());
        EXPECT_TRUE(spec->desc.hWritten.IsNull());
    }
    EXPECT_EQ(FreeBlocks(), free);
    EXPECT_EQ(Types(), types);
    EXPECT_EQ(m_world.m_nPlayerUnits, players);
    // Bytes are compared, so no field of the tally may change. No wreck box is left behind either.
    EXPECT_EQ(0, std::memcmp(&tally, &m_world.m_tally, sizeof tally));
    for (const SlgTimedBox& box : m_world.m_timedBoxes)
        EXPECT_EQ(box.fLife, 0.0f);
}

TEST_F(SlgUnitBaseTest, EverythingGoesBackWithTheUnit)
{
    const size_t free = FreeBlocks();
    {
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x1001);
        AddWeapons(*spec, 2);
        std::snprintf(spec->pWeapons[1].szMount, sizeof spec->pWeapons[1].szMount, "Turret2");
        std::snprintf(spec->pWeapons[1].szMuzzles[0], sizeof spec->pWeapons[1].szMuzzles[0], "BarrelA");
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1001);
        set->nNumbers = 5;
        CSlgUnit* unit = Build(*spec, *set, 0x40);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Weapons().nMounts, 2);
        EXPECT_EQ(spec->pWeapons, nullptr);
        // All four order slots are filled so that deleting the unit has to free each one.
        unit->Orders().pOrder = new CSlgOrderWait(unit, &m_world);
        unit->Orders().pInterruptOrder = new CSlgOrderWait(unit, &m_world);
        unit->Orders().pInputOrder = new CSlgOrderAttack(unit, &m_world);
        unit->Orders().pForcedOrder = new CSlgOrderWait(unit, &m_world);
        const SlgHandle marker = unit->Status().hMarker;
        delete unit;
        // The marker outlives its unit; it goes with the world.
        ASSERT_NE(m_world.Lookup(marker), nullptr);
        delete m_world.Lookup(marker);
    }
    EXPECT_EQ(FreeBlocks(), free);
    EXPECT_EQ(Types(), std::vector<int>());
}

TEST_F(SlgUnitBaseTest, RefusedUnitBooksNothing)
{
    // Every registry slot is taken, so the next unit is refused.
    for (int i = 0; i < SLG_REGISTRY_SLOTS; i++)
        ASSERT_NE(nullptr, Add(0x50)) << i;
    const size_t free = FreeBlocks();
    const int players = m_world.m_nPlayerUnits;
    {
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x1001);
        AddWeapons(*spec, 1);
        spec->hFurtherModel = m_mgr.OpenMObj(m_ship.c_str());
        // A refused unit still releases the record's weapons and its further model. Unlike a
        // failed mount, it does not start the ending, book a loss or leave a wreck box.
        EXPECT_EQ(Build(*spec, 0x40), nullptr);
        EXPECT_EQ(spec->pWeapons, nullptr);
        EXPECT_TRUE(spec->hFurtherModel.IsNull());
    }
    EXPECT_EQ(FreeBlocks(), free);
    EXPECT_EQ(m_world.m_nPlayerUnits, players);
    EXPECT_EQ(m_world.m_tally.lost[1], 0);
    EXPECT_EQ(m_world.m_bEndingStarted, 0);
    for (const SlgTimedBox& box : m_world.m_timedBoxes)
        EXPECT_EQ(box.fLife, 0.0f);
}

TEST_F(SlgUnitBaseTest, GoingUnitBooksItsResults)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case
    {
        uint16_t code;
        int ending;
        uint32_t kills, dealt, taken, points;
        int cls; // -1: nothing booked
        int32_t lost, wantKills, bonus, wantPoints, total;
    };
    // The first case traced: bonus = (500 dealt - 100 taken) x score rate 2 = 800, and total = 800
    // + 2030 = 2830. A dealt value of 0xFFFFFFFF saturates the bonus and the total at the int32
    // maximum. When more damage is taken than dealt, the bonus is 0.
    const Case cases[] = {
        {0x1001, 0, 2, 500, 100, 30, 1, 1, 2, 800, 2030, 2830},
        {0x1012, 0, 0, 100, 500, 0, 2, 1, 0, 0, 0, 0}, // took more than it dealt: no bonus, not a wrapped one
        {0x1003, 0, 0, 0xFFFFFFFFu, 0, 0, 3, 1, 0, kMax, 0, kMax}, // saturated, not wrapped
        {0x1100, 0, 3, 900, 0, 40, 6, 1, 3, 0, 0, 0},              // other player units: kills and losses
        {0x1056, 0, 3, 900, 0, 40, 6, 1, 3, 0, 0, 0},
        {0x2001, 0, 3, 900, 0, 40, -1, 0, 0, 0, 0, 0},   // enemies book nothing
        {0x1001, 1, 2, 500, 100, 30, -1, 0, 0, 0, 0, 0}, // nor anyone once the ending started
    };
    m_world.m_fScoreRate = 2.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " ending " << c.ending);
        // The tally, the ending flag and the player count are reset, so each case books from the
        // same state.
        m_world.m_tally = BattleTally();
        m_world.m_bEndingStarted = 0;
        m_world.m_nPlayerUnits = 10;
        std::unique_ptr<SlgUnitSpec> spec = Spec(c.code);
        CSlgUnit* unit = Build(*spec, SlgIsPlayerCode(c.code) ? 0x48 : 0x50);
        ASSERT_NE(unit, nullptr);
        unit->Score().nKills = c.kills;
        unit->Score().nDamageDealt = c.dealt;
        unit->Score().nDamageTaken = c.taken;
        unit->Score().nPoints = c.points;
        // The ending flag is set after the build and before the delete, so only the booking at
        // deletion sees it.
        m_world.m_bEndingStarted = c.ending;
        delete unit;

        const BattleTally& t = m_world.m_tally;
        // Each booking takes one off the player count: 10 becomes 9.
        EXPECT_EQ(m_world.m_nPlayerUnits, c.cls >= 0 ? 9 : 10);
        for (int k = 0; k < 8; k++)
        {
            const bool here = k == c.cls;
            EXPECT_EQ(t.lost[k], here ? c.lost : 0) << k;
            EXPECT_EQ(t.kills[k], here ? c.wantKills : 0) << k;
            EXPECT_EQ(t.bonus[k], here ? c.bonus : 0) << k;
            EXPECT_EQ(t.points[k], here ? c.wantPoints : 0) << k;
            EXPECT_EQ(t.total[k], here ? c.total : 0) << k;
        }
    }
}

TEST_F(SlgUnitBaseTest, WreckLeavesATimedBox)
{
    struct Case
    {
        uint16_t cls;
        float scale;
    };
    for (const Case c : {Case{1, 8.0f}, Case{2, 24.0f}, Case{19, 24.0f}})
    {
        // The boxes are cleared, so the wreck lands in slot 0 and slot 1 must stay unused.
        m_world.ResetTimedBoxes();
        std::unique_ptr<SlgUnitSpec> spec = Spec(0x2001, 0x20, c.cls);
        spec->position = Vector3(100.0f, 0.0f, 50.0f);
        CSlgUnit* unit = Build(*spec);
        ASSERT_NE(unit, nullptr);
        const float radius = unit->GetBoundingRadius();
        EXPECT_GT(radius, 0.0f);
        delete unit;

        const SlgTimedBox& box = m_world.m_timedBoxes[0];
        // The box's life is the unit's bounding radius. The box is the ship's half-size (10, 5,
        // 20) grown 8 times for class 1 and 24 times for classes 2 and 19, centred on the unit.
        EXPECT_FLOAT_EQ(box.fLife, radius) << c.cls;
        EXPECT_TRUE(Near(box.upper, Vector3(10.0f, 5.0f, 20.0f) * c.scale)) << c.cls;
        EXPECT_TRUE(Near(box.lower, Vector3(-10.0f, -5.0f, -20.0f) * c.scale)) << c.cls;
        EXPECT_TRUE(Near(Vector3(box.world._41, box.world._42, box.world._43), Vector3(100.0f, 0.0f, 50.0f)));
        EXPECT_EQ(m_world.m_timedBoxes[1].fLife, 0.0f);
    }
}

TEST_F(SlgUnitBaseTest, SightedTargetsFillFreeSlotsAndTheNearestWins)
{
    CSlgUnit* unit = MakeUnit(1, 0x2001, 0x20, 0x50);
    ASSERT_NE(unit, nullptr);
    unit->Combat().fEngageRange = 1000.0f;
    std::vector<CSlgUnit*> enemies;
    // Two enemies stand at the same distance, 100, to test the tie rule.
    for (float x : {300.0f, 100.0f, 100.0f, 700.0f, 50.0f})
        enemies.push_back(MakeUnit(2, 0x1001, 0x10, 0x40, 0, Vector3(x, 0.0f, 0.0f)));
    for (CSlgUnit* e : enemies)
        ASSERT_NE(e, nullptr);

    EXPECT_TRUE(unit->GetNearestSightedTarget(Vector3()).IsNull());
    // A null handle takes no slot.
    unit->AddSightedTarget(SLG_NULL_HANDLE);
    EXPECT_TRUE(unit->Behaviour().hTargets[0].IsNull());
    for (int i = 0; i < 4; i++)
        unit->AddSightedTarget(enemies[static_cast<size_t>(i)]->GetHandle());
    // A handle already held is not added twice. With four slots filled, the fifth enemy finds no
    // free slot.
    unit->AddSightedTarget(enemies[1]->GetHandle()); // already held
    unit->AddSightedTarget(enemies[4]->GetHandle()); // no free slot
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(unit->Behaviour().hTargets[i] == enemies[static_cast<size_t>(i)]->GetHandle()) << i;

    // Two at the same distance: the lower slot.
    EXPECT_TRUE(unit->GetNearestSightedTarget(Vector3()) == enemies[1]->GetHandle());

    // A slot whose unit is gone is free again, and never the nearest.
    const SlgHandle gone = enemies[1]->GetHandle();
    // Deleting an enemy leaves its handle stale. The search skips it, so the other unit at 100
    // becomes the nearest.
    delete enemies[1];
    EXPECT_TRUE(unit->GetNearestSightedTarget(Vector3()) == enemies[2]->GetHandle());
    // The stale slot counts as free, so the new target fills slot 1 and, at 50, becomes the
    // nearest.
    unit->AddSightedTarget(enemies[4]->GetHandle());
    EXPECT_TRUE(unit->Behaviour().hTargets[1] == enemies[4]->GetHandle());
    EXPECT_FALSE(unit->Behaviour().hTargets[1] == gone);
    EXPECT_TRUE(unit->GetNearestSightedTarget(Vector3()) == enemies[4]->GetHandle());
    // Farther than the start value: not found.
    EXPECT_TRUE(unit->GetNearestSightedTarget(Vector3(2000000.0f, 0.0f, 0.0f)).IsNull());
}

TEST_F(SlgUnitBaseTest, FarTargetsAreForgottenWithTheInterruptOrder)
{
    CSlgUnit* unit = MakeUnit(1, 0x2001, 0x20, 0x50);
    ASSERT_NE(unit, nullptr);
    unit->Combat().fEngageRange = 1000.0f; // targets are kept within 1200
    CSlgUnit* closeBy = MakeUnit(2, 0x1001, 0x10, 0x40, 0, Vector3(1100.0f, 0.0f, 0.0f));
    // 1100 is inside the 1200 limit and 1250 is outside it.
    CSlgUnit* farAway = MakeUnit(3, 0x1001, 0x10, 0x40, 0, Vector3(0.0f, 0.0f, 1250.0f));
    ASSERT_TRUE(closeBy && farAway);
    unit->AddSightedTarget(closeBy->GetHandle());
    unit->AddSightedTarget(farAway->GetHandle());
    unit->Orders().pInterruptOrder = new CSlgOrderWait(unit, &m_world);

    // IsAlive itself drops the far target while keeping the near one, and with it the interrupt
    // order.
    EXPECT_EQ(unit->IsAlive(), 1);
    EXPECT_TRUE(unit->Behaviour().hTargets[0] == closeBy->GetHandle());
    EXPECT_TRUE(unit->Behaviour().hTargets[1].IsNull());
    EXPECT_NE(unit->Orders().pInterruptOrder, nullptr); // one target still within reach

    // Moved to 1300 away, the last target is dropped, and the interrupt order is deleted with it.
    closeBy->m_position = Vector3(-1300.0f, 0.0f, 0.0f);
    unit->ForgetFarTargets();
    EXPECT_TRUE(unit->Behaviour().hTargets[0].IsNull());
    EXPECT_EQ(unit->Orders().pInterruptOrder, nullptr);

    // Without any valid target the interrupt order goes as well; a stale slot stays as it is.
    unit->AddSightedTarget(farAway->GetHandle());
    const SlgHandle stale = farAway->GetHandle();
    delete farAway;
    unit->Orders().pInterruptOrder = new CSlgOrderWait(unit, &m_world);
    // A dead unit loses its interrupt order. Its stale slot is not cleared.
    unit->SetDead(1);
    EXPECT_EQ(unit->IsAlive(), 0);
    EXPECT_EQ(unit->Orders().pInterruptOrder, nullptr);
    EXPECT_TRUE(unit->Behaviour().hTargets[0] == stale);
}

TEST_F(SlgUnitBaseTest, MouseGoesToConsoleThenRadarThenTheUnit)
{
    FakeConsole* console = CSlgEntity::Create<FakeConsole>(&m_world, SLGTYPE_CONSOLE);
    // The radar is registered under type 0xE0. The HUD then refers to both fakes by handle.
    FakeRadar* radar = CSlgEntity::Create<FakeRadar>(&m_world, 0xE0);
    ASSERT_TRUE(console && radar);
    m_world.m_hud.hConsole = console->GetHandle();
    m_world.m_hud.hRadar = radar->GetHandle();
    CSlgUnit* unit = MakeUnit(1, 0x1001, 0x10, 0x40);
    ASSERT_NE(unit, nullptr);
    const POINT pt{12, 34};

    // A console that takes the press and the release ends the click there: the radar is never
    // asked and the unit records no click.
    console->take = 1;
    unit->OnLButtonDown(pt);
    unit->OnLButtonUp(pt);
    EXPECT_EQ(radar->downs + radar->ups, 0);
    EXPECT_EQ(unit->Command().bClickLeft, 0);

    console->take = 0;
    radar->take = 1;
    unit->OnLButtonDown(pt);
    unit->OnLButtonUp(pt);
    EXPECT_EQ(radar->downs, 1);
    EXPECT_EQ(radar->ups, 1);
    EXPECT_EQ(unit->Command().bClickLeft, 0);

    // Only when neither takes it does the release become the unit's left click, with the point
    // stored.
    radar->take = 0;
    unit->OnLButtonUp(pt);
    EXPECT_EQ(unit->Command().bClickLeft, 1);
    EXPECT_EQ(unit->Command().ptClick.x, 12);
    EXPECT_EQ(unit->Command().ptClick.y, 34);

    // A drag goes straight to the console.
    unit->OnLButtonDrag(POINT{5, 6});
    EXPECT_EQ(console->dragged.x, 5);
    unit->OnLButtonDblClk(POINT{7, 8});
    EXPECT_EQ(unit->Command().bClickDouble, 1);
    EXPECT_EQ(unit->Command().ptClick.x, 7);
    // Both a cancel and a right-button release set the right-click flag; the release also stores
    // its point.
    unit->OnCancel();
    EXPECT_EQ(unit->Command().bClickRight, 1);
    unit->Command().bClickRight = 0;
    unit->OnRButtonUp(POINT{9, 10});
    EXPECT_EQ(unit->Command().bClickRight, 1);
    EXPECT_EQ(unit->Command().ptClick.y, 10);

    // The radar shows the order line of the unit under the cursor.
    CSlgOrderAttack* attack = new CSlgOrderAttack(unit, &m_world);
    unit->Orders().pOrder = attack;
    // A unit not under the cursor adds no radar line. Under the cursor it adds one, in its order's
    // line colour.
    unit->Draw();
    EXPECT_EQ(radar->blips, 0);
    unit->Command().bUnderCursor = 1;
    unit->Draw();
    EXPECT_EQ(radar->blips, 1);
    EXPECT_EQ(radar->blipColour, attack->GetLineColor());
}

TEST_F(SlgUnitBaseTest, QueryStateRoutinesAndClickPictures)
{
    CSlgUnit* unit = MakeUnit(1, 0x2001, 0x20, 0x50);
    ASSERT_NE(unit, nullptr);
    const int five = 5;
    const int other = 4;
    // OnQuery answers 1 only for a pointer to 5 while the unit is queried or under the cursor.
    EXPECT_EQ(unit->OnQuery(&five), 0);
    unit->Command().bQueried = 1;
    // A query with another value answers 0 and leaves the queried flag set.
    EXPECT_EQ(unit->OnQuery(&other), 0);
    EXPECT_EQ(unit->OnQuery(&five), 1);
    // A true answer clears the queried flag; being under the cursor still answers 1.
    EXPECT_EQ(unit->OnQuery(&five), 0); // the queried flag was cleared
    unit->Command().bUnderCursor = 1;
    EXPECT_EQ(unit->OnQuery(&five), 1);
    EXPECT_EQ(unit->OnQuery(nullptr), 0);

    unit->SetStateRoutine(2);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::ExecuteCommand);
    unit->SetStateRoutine(3);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::OpenCommandMenu);
    unit->SetStateRoutine(1);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::ApplyInitialOrder);
    // 9 maps to no named routine and falls to IdleRoutine.
    unit->SetStateRoutine(9);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);

    // The slots start non-null, so the checks show GetClickPictures wrote nulls into them.
    HGOBJ pictures[3] = {reinterpret_cast<HGOBJ>(1), reinterpret_cast<HGOBJ>(1), reinterpret_cast<HGOBJ>(1)};
    unit->GetClickPictures(pictures); // headless: no sprites
    EXPECT_EQ(pictures[0], nullptr);
    EXPECT_EQ(pictures[1], nullptr);
    EXPECT_EQ(pictures[2], nullptr);
    EXPECT_EQ(unit->Status().sprites.hGuideLines[0], nullptr);

    // Turning fog off leaves the model in the scene.
    unit->SetFogEnable(0); // the model and no attachments; must not fail
    EXPECT_TRUE(InScene(unit->GetModel()));
}

} // namespace
