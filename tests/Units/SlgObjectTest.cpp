// Battle objects with a model on a headless world: the speed law, movement, knock-back and drift, the life
// clock, creation on a full registry and what goes back to the pool, the marker overlay, the model's scene
// entry; and the marker drawn on the software renderer against a golden frame.
#include "battle/units/SlgObject.h"

#include "../Battle/SlgTestObject.h"
#include "TempDir.h"
#include "TestModels.h"
#include "d3d_support.h"

#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using XMath::Matrix;
using XMath::Vector3;

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

size_t FreeBlocks()
{
    size_t total = 0;
    for (int c = 0; c < BATTLE_POOL_CLASSES; c++)
        total += PoolFreeBlocks(c);
    return total;
}

// Part records as the definition reader leaves them: a pool list of pool records.
void AddPartRecords(SlgObjectDesc& desc, int count)
{
    desc.nPartCount = count;
    desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*) * count));
    for (int i = 0; i < count; i++)
        desc.ppParts[i] = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec();
}

class SlgObjectTest : public SlgWorldTest
{
protected:
    CSlgObject* Make(float speed, float acceleration, int movable = 1, uint8_t type = 0x40)
    {
        m_desc.fSpeed = speed;
        m_desc.fAcceleration = acceleration;
        CSlgObject* o = CSlgObject::Create<CSlgObject>(&m_world, type, m_desc, movable);
        EXPECT_NE(o, nullptr);
        return o;
    }

    SlgObjectDesc m_desc;
};

TEST_F(SlgObjectTest, SpeedLawHoldsTheSpeedBetweenFloorAndCeiling)
{
    struct Case
    {
        const char* what;
        float speed; // at creation: ceiling 1.5 x, floor 0.1 x
        float acceleration;
        float setSpeed;            // set after creation when not negative
        std::vector<float> speeds; // after each update of 0.1 s
    };
    const Case cases[] = {
        {"accelerates past the ceiling for one frame, then holds it",
         10.f,
         100.f,
         -1.f,
         {20.f, 15.f, 15.f, 15.f}},
        {"brakes past the floor for one frame, then holds it", 10.f, -100.f, -1.f, {0.f, 1.f, 1.f, 1.f}},
        {"brakes by small steps past the floor for one frame", 10.f, -40.f, -1.f, {6.f, 2.f, -2.f, 1.f, 1.f}},
        {"zero speed stays zero when accelerating", 0.f, 50.f, -1.f, {0.f, 0.f, 0.f, 0.f}},
        {"zero speed never goes negative when braking", 0.f, -50.f, -1.f, {0.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
        {"above the ceiling slows whatever the sign", 10.f, 20.f, 30.f, {28.f, 26.f, 24.f}},
        {"above the ceiling slows onto it, then brakes on", 10.f, -20.f, 16.f, {15.f, 13.f}},
        {"below the floor rises whatever the sign", 10.f, -5.f, 0.f, {0.5f, 1.f, 1.f}},
    };
    for (const Case& c : cases)
    {
        CSlgObject* o = Make(c.speed, c.acceleration);
        ASSERT_NE(o, nullptr);
        if (c.setSpeed >= 0.f)
            o->m_fSpeed = c.setSpeed;
        for (size_t i = 0; i < c.speeds.size(); i++)
        {
            o->Update(0.1f);
            EXPECT_NEAR(o->m_fSpeed, c.speeds[i], 1e-4f) << c.what << ", frame " << i;
            if (c.speed == 0.f)
            {
                EXPECT_EQ(o->m_fSpeed, 0.f) << c.what << ", frame " << i;
            }
        }
        delete o;
    }
}

TEST_F(SlgObjectTest, MovesAtTheFrameStartSpeedAlongItsForwardRow)
{
    Matrix turned; // forward along +x
    turned._11 = 0.f;
    turned._13 = -1.f;
    turned._31 = 1.f;
    turned._33 = 0.f;
    const Vector3 start(5.f, 1.f, 2.f);
    m_desc.pMatrix = &turned;
    m_desc.pPosition = &start;
    CSlgObject* o = Make(10.f, 100.f);
    ASSERT_NE(o, nullptr);
    o->Update(0.5f);
    EXPECT_TRUE(Near(o->GetPrevPosition(), start));
    EXPECT_TRUE(Near(o->GetPosition(), Vector3(10.f, 1.f, 2.f))); // 10 / s for 0.5 s, not the new 60 / s
    EXPECT_NEAR(o->m_fSpeed, 60.f, 1e-4f);

    // Fixed objects keep their place, whatever their speed.
    CSlgObject* still = Make(10.f, 0.f, 0);
    ASSERT_NE(still, nullptr);
    still->Update(0.5f);
    EXPECT_TRUE(Near(still->GetPosition(), start));
    EXPECT_TRUE(Near(still->GetPrevPosition(), start));
}

TEST_F(SlgObjectTest, KnockBackDecaysWithoutPullingBack)
{
    CSlgObject* o = Make(0.f, 0.f);
    ASSERT_NE(o, nullptr);
    o->SetKnockBack(Vector3(0.f, 0.f, -4.f), 10.f);
    o->Update(0.1f); // 10 - 6.4 = 3.6 for 0.1 s
    EXPECT_NEAR(o->m_fKnockStrength, 3.6f, 1e-4f);
    EXPECT_TRUE(Near(o->GetPosition(), Vector3(0.f, 0.f, -0.36f)));
    o->Update(0.1f); // spent within the frame: it stops there
    EXPECT_EQ(o->m_fKnockStrength, 0.f);
    EXPECT_TRUE(Near(o->GetPosition(), Vector3(0.f, 0.f, -0.36f)));

    // A push of no direction keeps the last one and yields no NaN.
    o->SetKnockBack(Vector3(0.f, 0.f, 0.f), 6.4f);
    EXPECT_TRUE(Near(o->m_knockDirection, Vector3(0.f, 0.f, -1.f)));
    o->Update(0.05f);
    EXPECT_TRUE(std::isfinite(o->GetPosition().z));
    EXPECT_LT(o->GetPosition().z, -0.36f);
}

TEST_F(SlgObjectTest, DriftCoastsSlowsAndStaysUnderItsCap)
{
    CSlgObject* o = Make(20.f, -10.f);
    ASSERT_NE(o, nullptr);
    o->StartDrift();
    ASSERT_EQ(o->m_bDrift, 1);
    EXPECT_EQ(o->m_fDriftCap, 20.f);
    o->m_fSpeed = o->m_fSpeedFloor = o->m_fSpeedCeiling = 0.f; // the wreck's own speed is gone
    o->SetKnockBack(Vector3(1.f, 0.f, 0.f), 50.f);
    float lastStep = 1e9f;
    float travelled = 0.f;
    for (int i = 0; i < 40; i++)
    {
        const float before = o->GetPosition().z;
        o->Update(0.1f);
        const float moved = o->GetPosition().z - before;
        EXPECT_LE(moved, 20.f * 0.1f + 1e-4f) << i;
        EXPECT_LE(moved, lastStep + 1e-4f) << i;
        EXPECT_GE(moved, 0.f) << i;
        lastStep = moved;
        travelled += moved;
        EXPECT_EQ(o->m_fKnockStrength, 0.f); // drift replaces the push
        EXPECT_NEAR(o->GetPosition().x, 0.f, 1e-5f);
    }
    // 20 / s falling by 10 / s each second: 2 s of coasting, about 20 units (the steps are taken after the
    // drift shrinks).
    EXPECT_NEAR(travelled, 19.f, 0.01f);
    EXPECT_EQ(o->m_drift.Length(), 0.f);

    // No drift without speed, and a zero forward row never yields NaN.
    CSlgObject* still = Make(0.f, -10.f);
    ASSERT_NE(still, nullptr);
    still->StartDrift();
    EXPECT_EQ(still->m_bDrift, 0);
    Matrix flat;
    flat._33 = 0.f;
    m_desc.pMatrix = &flat;
    CSlgObject* zero = Make(5.f, -1.f);
    ASSERT_NE(zero, nullptr);
    zero->StartDrift();
    zero->Update(0.1f);
    const Vector3 p = zero->GetPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST_F(SlgObjectTest, LifeClockDelaysAgesAndEnds)
{
    m_desc.fLifeTime = -0.25f;
    m_desc.fLifeSpan = 0.5f;
    m_desc.fMarkerWidth = m_desc.fMarkerLength = 1.f;
    CSlgObject* late = Make(0.f, 0.f);
    ASSERT_NE(late, nullptr);
    // While its clock is negative it shows nothing.
    late->Draw();
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 0);
    late->Update(0.2f);
    EXPECT_FALSE(late->IsDead());
    EXPECT_NEAR(late->GetLifeClock(), -0.05f, 1e-5f);
    late->Update(0.2f);
    late->Draw();
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 6);
    late->Update(0.2f); // 0.35
    EXPECT_FALSE(late->IsDead());
    // A cut-in holds the life clock; movement goes on.
    m_world.m_bCutIn = 1;
    late->m_fSpeed = 1.f;
    late->Update(1.f);
    EXPECT_NEAR(late->GetLifeClock(), 0.35f, 1e-5f);
    EXPECT_FALSE(late->IsDead());
    EXPECT_NEAR(late->GetPosition().z, 1.f, 1e-5f);
    m_world.m_bCutIn = 0;
    late->Update(0.2f);
    EXPECT_TRUE(late->IsDead());

    // A span of 0 ends a fresh object in its first update; a negative span never.
    m_desc.fLifeTime = 0.f;
    m_desc.fLifeSpan = 0.f;
    CSlgObject* flash = Make(0.f, 0.f);
    ASSERT_NE(flash, nullptr);
    flash->Update(0.f);
    EXPECT_TRUE(flash->IsDead());
    m_desc.fLifeSpan = -1.f;
    CSlgObject* lasting = Make(0.f, 0.f);
    ASSERT_NE(lasting, nullptr);
    lasting->Update(5000.f);
    EXPECT_FALSE(lasting->IsDead());
}

TEST_F(SlgObjectTest, FullRegistryRefusesTheObjectAndGivesBackWhatItTook)
{
    for (int i = 0; i < SLG_REGISTRY_SLOTS; i++)
        ASSERT_NE(nullptr, Add(0x50)) << i;
    const std::vector<int> types = Types();
    const size_t free = FreeBlocks();
    AddPartRecords(m_desc, 3);
    m_desc.hWritten = SlgHandle{5, 5};
    EXPECT_EQ(CSlgObject::Create<CSlgObject>(&m_world, 0x40, m_desc, 1), nullptr);
    EXPECT_TRUE(m_desc.hWritten.IsNull());
    EXPECT_EQ(m_desc.ppParts, nullptr);
    EXPECT_EQ(m_desc.nPartCount, 0);
    EXPECT_EQ(FreeBlocks(), free); // the object, its name buffer, handle list and records all went back
    EXPECT_EQ(types, Types());
}

TEST_F(SlgObjectTest, CreatedObjectHoldsItsPartsUntilItGoes)
{
    const size_t free = FreeBlocks();
    AddPartRecords(m_desc, 2);
    m_desc.bPartsOn = 1;
    m_desc.bPartsFollowSpeed = 0;
    CSlgObject* o = Make(0.f, 0.f);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(m_desc.hWritten == o->GetHandle());
    EXPECT_FALSE(m_desc.hWritten.IsNull());
    EXPECT_EQ(o->m_bRegistered, 1);
    EXPECT_EQ(o->m_nPartCount, 2);
    EXPECT_EQ(m_desc.ppParts, nullptr); // consumed: a second object gets none
    EXPECT_EQ(m_desc.nPartCount, 0);
    EXPECT_EQ(o->GetType(), 0x40);

    EXPECT_NE(o->GetPart(0), nullptr);
    EXPECT_NE(o->GetPart(1), nullptr);

    // The world deletes it once it answers dead; its parts fade out after it. Every block comes back, once.
    o->SetDead(1);
    for (int i = 0; i < 200 && m_world.m_pHead->GetNext() != m_world.m_pTail; i++)
        m_world.Update(0.05f);
    EXPECT_EQ(m_world.m_pHead->GetNext(), m_world.m_pTail);
    EXPECT_EQ(FreeBlocks(), free);
}

TEST_F(SlgObjectTest, PartsFollowTheSpeed)
{
    m_desc.bPartsOn = 1;
    m_desc.bPartsFollowSpeed = 1;
    CSlgObject* o = Make(0.f, 0.f);
    ASSERT_NE(o, nullptr);
    o->Update(0.75f); // still: the parts start fading
    EXPECT_EQ(o->m_bPartsFading, 1);
    EXPECT_EQ(o->FadeOutParts(), 1); // fading already: the clock runs on
    o->Update(0.75f);
    EXPECT_EQ(o->m_bPartsOn, 1); // 1.0 of 1.5
    o->Update(0.9f);
    EXPECT_EQ(o->m_bPartsOn, 0);
    EXPECT_EQ(o->m_bPartsFading, 0);
    o->m_fSpeed = 1.f;
    o->Update(0.1f);
    EXPECT_EQ(o->m_bPartsOn, 1);
}

TEST_F(SlgObjectTest, MarkerIsATriangleInTheLineBuffer)
{
    Matrix turned; // forward along +x, right along -z
    turned._11 = 0.f;
    turned._13 = -1.f;
    turned._31 = 1.f;
    turned._33 = 0.f;
    const Vector3 at(1.f, 2.f, 3.f);
    m_desc.pMatrix = &turned;
    m_desc.pPosition = &at;
    m_desc.fMarkerWidth = 6.f;
    m_desc.fMarkerLength = 9.f;
    m_desc.dwMarkerColor = 0xFF20C040;
    CSlgObject* o = Make(0.f, 0.f, 0);
    ASSERT_NE(o, nullptr);
    o->Draw();
    SlgVertexArray& lines = m_world.m_vb[SLGVB_WORLD_LINES];
    ASSERT_EQ(lines.nCount, 6);
    const Vector3 tip(7.f, 2.f, 3.f), right(-2.f, 2.f, 0.f), left(-2.f, 2.f, 6.f);
    const Vector3 expected[6] = {tip, right, right, left, left, tip};
    const SlgWorldVertex* v = static_cast<const SlgWorldVertex*>(lines.pVertices);
    for (int i = 0; i < 6; i++)
    {
        EXPECT_TRUE(Near(Vector3(v[i].x, v[i].y, v[i].z), expected[i])) << i;
        EXPECT_EQ(v[i].diffuse, 0xFF20C040u) << i;
    }
    // Lines go in only while the buffer holds at most 4090 vertices.
    for (const auto& [before, after] : {std::pair{4088, 4092}, {4090, 4092}, {4091, 4091}, {4096, 4096}})
    {
        lines.nCount = before;
        o->Draw();
        EXPECT_EQ(lines.nCount, after) << before;
    }
    lines.nCount = 0;
}

// Notes the model its construction opened, for after the object is gone.
class Seen : public CSlgObject
{
public:
    Seen(CSlgWorld* world, SlgObjectDesc& desc, int movable) : CSlgObject(world, desc, movable)
    {
        s_model = GetModel();
    }
    static inline Handle<tagModel> s_model;
};

// A model manager without a device: models open, take matrices and enter scenes headless.
class SlgObjectModelTest : public SlgObjectTest
{
protected:
    void SetUp() override
    {
        SlgObjectTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Services().SetObjMgr(&m_mgr);
        m_world.Services().SetScene(&m_scene);
        m_path = m_dir.Write("square.x", orntest::SquareX(1.f, {1.f, 1.f, 1.f}));
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        m_world.Services().SetObjMgr(nullptr);
        m_world.Services().SetScene(nullptr);
    }
    bool InScene(Handle<tagModel> h) { return m_scene.SetFogParam(h, FALSE, nullptr, nullptr, nullptr) == 0; }
    bool IsOpen(Handle<tagModel> h)
    {
        CMObj* object = nullptr;
        return m_mgr.GetMObjPtr(h, &object) == 0;
    }

    TempDir m_dir{"slgobject"};
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    std::string m_path;
};

TEST_F(SlgObjectModelTest, ModelEntersTheSceneAtItsPlaceAndLeavesWithTheObject)
{
    std::snprintf(m_desc.szModelFile, sizeof m_desc.szModelFile, "%s", m_path.c_str());
    const Vector3 at(4.f, 5.f, 6.f);
    m_desc.pPosition = &at;
    CSlgObject* o = Make(0.f, 0.f);
    ASSERT_NE(o, nullptr);
    const Handle<tagModel> model = o->GetModel();
    ASSERT_FALSE(model.IsNull());
    EXPECT_TRUE(InScene(model));
    Matrix world;
    ASSERT_EQ(m_mgr.GetWorldMatrix(model, world), 0);
    EXPECT_TRUE(Near(Vector3(world._41, world._42, world._43), at));

    // A copy shares the data of its source; a delayed object keeps its model out of the scene.
    SlgObjectDesc copy;
    copy.bCopyModel = 1;
    copy.hModelToCopy = model;
    copy.fLifeTime = -1.f;
    CSlgObject* late = CSlgObject::Create<CSlgObject>(&m_world, 0xA0, copy, 1);
    ASSERT_NE(late, nullptr);
    ASSERT_FALSE(late->GetModel().IsNull());
    EXPECT_FALSE(late->GetModel() == model);
    EXPECT_FALSE(InScene(late->GetModel()));

    const Handle<tagModel> copied = late->GetModel();
    delete o;
    delete late;
    EXPECT_FALSE(InScene(model));
    EXPECT_FALSE(IsOpen(model));
    EXPECT_FALSE(IsOpen(copied));
}

TEST_F(SlgObjectModelTest, RefusedObjectClosesItsModelAndAMissingFileGivesNone)
{
    std::snprintf(m_desc.szModelFile, sizeof m_desc.szModelFile, "%s", (m_path + ".missing").c_str());
    CSlgObject* bare = Make(1.f, 0.f);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->GetModel().IsNull());
    bare->Update(0.1f); // works on without a model
    EXPECT_NEAR(bare->GetPosition().z, 0.1f, 1e-5f);

    for (int i = 0; i < SLG_REGISTRY_SLOTS - 1; i++)
        ASSERT_NE(nullptr, Add(0x50)) << i;
    std::snprintf(m_desc.szModelFile, sizeof m_desc.szModelFile, "%s", m_path.c_str());
    EXPECT_EQ(CSlgObject::Create<Seen>(&m_world, 0x40, m_desc, 1), nullptr);
    EXPECT_FALSE(Seen::s_model.IsNull());
    EXPECT_FALSE(IsOpen(Seen::s_model));
}

// A loaded world drawing on the software renderer, with no scene: only the objects' overlays.
class SlgObjectRenderTest : public d3dtest::DeviceTest
{
protected:
    static constexpr UINT kW = 96;
    static constexpr UINT kH = 72;

    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kW, kH, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.Services().SetDevice(m_device);
        D3DXMatrixPerspectiveFovLH(&m_world.m_matProjection, 3.14159265f / 2.f, float(kW) / float(kH), 1.f,
                                   1000.f);
        m_world.Input().m_matView = Matrix();
        ASSERT_EQ(m_world.CreateStateBlocks(), 1);
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        DeviceTest::TearDown();
    }

    CSlgWorld m_world;
};

TEST_F(SlgObjectRenderTest, MarkersMatchTheGoldenFrame)
{
    // Two markers at depth 50: one pointing up the screen, one turned to point right; a delayed one unseen.
    const Vector3 left(-20.f, 0.f, 50.f), right(20.f, 0.f, 50.f), middle(0.f, 0.f, 50.f);
    Matrix up; // forward +y, right +x
    up._22 = 0.f;
    up._23 = -1.f;
    up._32 = 1.f;
    up._33 = 0.f;
    Matrix side; // forward +x, right -y
    side._11 = 0.f;
    side._12 = -1.f;
    side._22 = 0.f;
    side._23 = 1.f;
    side._31 = 1.f;
    side._33 = 0.f;
    struct Marker
    {
        const Vector3* at;
        const Matrix* orientation;
        DWORD colour;
        float lifeTime;
    };
    for (const Marker& m : {Marker{&left, &up, 0xFFFF6040u, 0.f}, Marker{&right, &side, 0xFF40C0FFu, 0.f},
                            Marker{&middle, &up, 0xFFFFFFFFu, -1.f}})
    {
        SlgObjectDesc desc;
        desc.pPosition = m.at;
        desc.pMatrix = m.orientation;
        desc.fMarkerWidth = 18.f;
        desc.fMarkerLength = 27.f;
        desc.dwMarkerColor = m.colour;
        desc.fLifeTime = m.lifeTime;
        ASSERT_NE(CSlgObject::Create<CSlgObject>(&m_world, 0x40, desc, 1), nullptr);
    }
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_world.Render(), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Units/golden/slg_object_markers", m_frame, m_frameWidth,
                                       m_frameHeight, 3));
    EXPECT_GT(CountColor(0xFF6040), 10);
    EXPECT_GT(CountColor(0x40C0FF), 10);
    EXPECT_EQ(CountColor(0xFFFFFF), 0);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(int(kW) / 2, int(kH) / 2), 0x000000, 2));
}

} // namespace
