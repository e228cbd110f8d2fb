// Frame parts on a headless world: the sample ring and the records that would overrun it, following the
// parent and a frame of its model, the scale from speed changes, the fades, the looping sound, the line strip
// against the camera's near plane, and the parts going with their parent.
#include "battle/units/SlgFramePart.h"

#include "../Battle/SlgTestObject.h"
#include "TempDir.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"
#include "slgsample/SampleTables.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

bool Finite(const Matrix& m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

size_t FreeBlocks()
{
    size_t total = 0;
    for (int c = 0; c < BATTLE_POOL_CLASSES; c++)
        total += PoolFreeBlocks(c);
    return total;
}

class SlgFramePartTest : public SlgWorldTest
{
protected:
    // A parent with one part record of ring size n, reduced count m and the given interval.
    CSlgObject* MakeParent(int n, int m, float interval, float speed = 0.f, float acceleration = 0.f,
                           int movable = 0, const char* frame = "NULL")
    {
        SlgObjectDesc desc;
        desc.fSpeed = speed;
        desc.fAcceleration = acceleration;
        desc.bPartsOn = 1;
        desc.bPartsFollowSpeed = 0;
        desc.pPosition = &m_start;
        std::snprintf(desc.szModelFile, sizeof desc.szModelFile, "%s", m_model.c_str());
        desc.nPartCount = 1;
        desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*)));
        SlgShotSpec* record = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec();
        record->nRingSize = n;
        record->nReducedCount = m;
        record->fInterval = interval;
        record->nRed = 0x1FF; // only the low byte counts
        record->nGreen = 0x80;
        record->nBlue = 0x40;
        record->bSpeedScale = 1;
        record->nSound = m_nSound;
        record->nPitchRange = 1000;
        std::snprintf(record->szFrame, sizeof record->szFrame, "%s", frame);
        desc.ppParts[0] = record;
        CSlgObject* o = CSlgObject::Create<CSlgObject>(&m_world, 0x40, desc, movable);
        EXPECT_NE(o, nullptr);
        return o;
    }
    static CSlgFramePart* PartOf(CSlgObject* o) { return o ? SlgFramePartOf(*o, 0) : nullptr; }
    // The parent, then its part, as the world orders them.
    static void Step(CSlgObject* parent, CSlgFramePart* part, float dt)
    {
        parent->Update(dt);
        part->Update(dt);
    }

    Vector3 m_start{0.f, 0.f, 0.f};
    std::string m_model;
    int m_nSound = -1;
};

TEST_F(SlgFramePartTest, RingFillsWithThePassedPlacesAndWraps)
{
    CSlgObject* parent = MakeParent(4, 4, 0.1f);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetType(), SLGTYPE_FRAMEPART);
    EXPECT_TRUE(part->GetParent() == parent->GetHandle());
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(Near(Vector3(part->m_pRing[i]._41, 0.f, 0.f), Vector3())) << i;

    // One sample per interval, at the place the parent handed over; the fifth lands in slot 0 again.
    for (int i = 1; i <= 5; i++)
    {
        parent->m_position = Vector3(float(i), 0.f, 0.f);
        Step(parent, part, 0.11f);
        EXPECT_EQ(part->m_nRingIndex, i & 3) << i;
        EXPECT_NEAR(part->m_pRing[(i - 1) & 3]._41, float(i), 1e-5f) << i;
    }
    EXPECT_NEAR(part->m_pRing[0]._41, 5.f, 1e-5f);
    EXPECT_NEAR(part->m_pRing[3]._41, 4.f, 1e-5f);
    // Shorter than the interval: no sample.
    Step(parent, part, 0.01f);
    EXPECT_EQ(part->m_nRingIndex, 1);
}

TEST_F(SlgFramePartTest, RecordsThatWouldOverrunTheRingAreFitted)
{
    m_world.m_nDetail = 1; // the reduced count is drawn
    struct Case
    {
        int n, m;
        int ring, drawn;
    };
    const Case cases[] = {
        {8, 2, 8, 2},
        {0, 0, 1, 1},
        {-5, 3, 1, 1},
        {6, 2, 4, 2},
        {8, 0, 8, 8},
        {8, 9, 8, 8},
        {8, -1, 8, 8},
        {3, 3, 2, 2},
        {1, 1, 1, 1},
        {100000, 4, SLG_PART_MAX_RING, 4},
        {1 << 30, 0, SLG_PART_MAX_RING, SLG_PART_MAX_RING},
    };
    for (const Case& c : cases)
    {
        CSlgObject* parent = MakeParent(c.n, c.m, 0.f, 0.f, 0.f, 1);
        CSlgFramePart* part = PartOf(parent);
        ASSERT_NE(part, nullptr) << c.n << " " << c.m;
        EXPECT_EQ(part->m_nRingSize, c.ring) << c.n << " " << c.m;
        EXPECT_EQ(part->m_nDrawn, c.drawn) << c.n << " " << c.m;
        parent->m_fSpeed = 3.f;
        for (int i = 0; i < 2 * c.ring + 3; i++)
            Step(parent, part, 0.05f);
        SlgWorldVertex v[SLG_PART_MAX_RING + 2];
        EXPECT_LE(part->BuildLineStrip(v, nullptr), c.ring + 1);
        parent->SetDead(1);
        part->SetDead(1);
        m_world.Update(0.f);
    }
    // At detail 0 every sample is drawn.
    m_world.m_nDetail = 0;
    CSlgFramePart* full = PartOf(MakeParent(8, 2, 0.f));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->m_nDrawn, 8);
}

TEST_F(SlgFramePartTest, ScaleFollowsTheParentsSpeedChange)
{
    // Speed 10 rising by 10 per second up to 15: five frames of 0.1 s rise, then it holds.
    CSlgObject* parent = MakeParent(4, 4, 0.05f, 10.f, 10.f, 1);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    for (int i = 1; i <= 5; i++)
    {
        Step(parent, part, 0.1f);
        EXPECT_NEAR(part->m_fSpeedChange, 1.f, 1e-4f);
        EXPECT_EQ(part->m_nScaleStep, i);
        EXPECT_NEAR(part->m_fScale, float(i + 32) / 31.f, 1e-6f);
    }
    // Steady speed: the counter walks down to -15 and stays; passing 0 gives exactly 1.
    int passedZero = 0;
    for (int i = 0; i < 40; i++)
    {
        Step(parent, part, 0.1f);
        EXPECT_EQ(part->m_fSpeedChange, 0.f);
        if (part->m_nScaleStep == 0)
        {
            passedZero++;
            EXPECT_EQ(part->m_fScale, 1.0f);
        }
    }
    EXPECT_EQ(passedZero, 1);
    EXPECT_EQ(part->m_nScaleStep, -15);
    EXPECT_NEAR(part->m_fScale, 17.f / 31.f, 1e-6f);

    // Falling speed steps it down to -31, where the scale stops at 0.2.
    for (int i = 0; i < 50; i++)
    {
        part->m_fSpeedChange = -1.f;
        part->Update(0.1f);
    }
    EXPECT_EQ(part->m_nScaleStep, -31);
    EXPECT_EQ(part->m_fScale, 0.2f);
}

TEST_F(SlgFramePartTest, PartsFadeWithTheParentsSwitchesAndFollowItsSpeed)
{
    CSlgObject* parent = MakeParent(4, 4, 0.1f, 0.f, 0.f, 1);
    parent->m_bPartsFollowSpeed = 1;
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    Step(parent, part, 0.3f); // at rest: the fade starts
    EXPECT_EQ(parent->m_bPartsFading, 1);
    EXPECT_NEAR(part->m_fAlpha, 0.8f, 1e-5f);
    EXPECT_EQ(part->m_bActive, 1);
    Step(parent, part, 0.9f);
    EXPECT_NEAR(part->m_fAlpha, 0.2f, 1e-5f);
    Step(parent, part, 0.6f);
    EXPECT_EQ(part->m_fAlpha, 0.f);   // never below 0
    EXPECT_EQ(parent->m_bPartsOn, 1); // the fade clock runs at two thirds: 1.2 of 1.5
    Step(parent, part, 0.6f);
    EXPECT_EQ(parent->m_bPartsOn, 0);
    EXPECT_EQ(part->m_bActive, 0);
    SlgWorldVertex v[SLG_PART_MAX_RING + 2];
    // Switched on again: the trail is re-sampled at the parent, and the part fades back in.
    parent->m_position = Vector3(7.f, 0.f, 0.f);
    parent->m_fSpeed = 1.f;
    parent->m_fSpeedCeiling = parent->m_fSpeedFloor = 1.f;
    Step(parent, part, 0.75f);
    EXPECT_EQ(part->m_bActive, 1);
    EXPECT_NEAR(part->m_fAlpha, 0.5f, 1e-5f);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(Near(Vector3(part->m_pRing[i]._41, part->m_pRing[i]._42, part->m_pRing[i]._43),
                         Vector3(7.f, 0.f, 0.75f)))
            << i;
    Step(parent, part, 1.f);
    EXPECT_EQ(part->m_fAlpha, 1.f);
    EXPECT_GT(part->BuildLineStrip(v, nullptr), 0);
}

TEST_F(SlgFramePartTest, LosingTheParentFadesThePartOutAndEndsIt)
{
    CSlgObject* parent = MakeParent(4, 4, 0.1f);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    const SlgHandle partHandle = part->GetHandle();
    parent->SetPartParent(SlgHandle{});
    EXPECT_TRUE(part->GetParent().IsNull());
    part->Update(0.3f);
    EXPECT_NEAR(part->m_fAlpha, 0.8f, 1e-5f);
    // Faded before it is half a second old: it waits for that.
    part->Update(0.15f);
    part->Update(0.03f);
    part->m_fAlpha = 0.01f;
    part->Update(0.03f);
    EXPECT_EQ(part->m_fAlpha, 0.f);
    EXPECT_FALSE(part->IsDead());
    part->Update(0.1f);
    EXPECT_TRUE(part->IsDead());
    m_world.Update(0.f);
    EXPECT_FALSE(m_world.IsValid(partHandle));
    EXPECT_TRUE(m_world.IsValid(parent->GetHandle()));
}

TEST_F(SlgFramePartTest, ParentDyingTakesItsPartsAndEveryBlockGoesBack)
{
    const size_t free = FreeBlocks();
    CSlgObject* parent = MakeParent(16, 4, 0.02f, 5.f, 0.f, 1);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    const SlgHandle partHandle = part->GetHandle();
    for (int i = 0; i < 10; i++)
        m_world.Update(0.05f);
    parent->SetDead(1);
    int frames = 0;
    while (m_world.IsValid(partHandle) && frames < 500)
    {
        m_world.Update(0.05f);
        frames++;
    }
    EXPECT_FALSE(m_world.IsValid(partHandle));
    EXPECT_GT(frames, 5);
    EXPECT_EQ(m_world.m_pHead->GetNext(), m_world.m_pTail);
    EXPECT_EQ(FreeBlocks(), free);

    // A part still alive when the world goes is deleted with it (the sanitizers see to the rest).
    ASSERT_NE(PartOf(MakeParent(8, 8, 0.1f)), nullptr);
}

TEST_F(SlgFramePartTest, LineStripFadesInFromTheOldestAndIsCutAtTheNearPlane)
{
    m_world.m_fNear = 1.f; // identity view: the camera at the origin looking along +z
    m_world.m_nDetail = 1; // the reduced count is drawn
    CSlgObject* parent = MakeParent(8, 4, 0.1f);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    for (int i = 1; i <= 8; i++)
    {
        parent->m_position = Vector3(0.f, 0.f, 10.f * float(i));
        Step(parent, part, 0.11f);
    }
    // Stride 2 over slots 2, 4, 6 from the oldest: z 30, 50, 70, then the present place at 80.
    SlgWorldVertex v[SLG_PART_MAX_RING + 2];
    int cut = -1;
    ASSERT_EQ(part->BuildLineStrip(v, &cut), 4);
    EXPECT_EQ(cut, 0);
    const float z[4] = {30.f, 50.f, 70.f, 80.f};
    const DWORD alpha[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_NEAR(v[i].z, z[i], 1e-4f) << i;
        EXPECT_EQ(v[i].diffuse, (alpha[i] << 24) | 0xFF8040u) << i;
    }

    // The camera moved to z 60: the trail starts where it crosses the near plane at 61.
    m_world.Input().m_matView._43 = -60.f;
    ASSERT_EQ(part->BuildLineStrip(v, &cut), 3);
    EXPECT_EQ(cut, 1);
    EXPECT_NEAR(v[0].z, 61.f, 1e-3f);
    EXPECT_NEAR(v[1].z, 70.f, 1e-4f);
    EXPECT_NEAR(v[2].z, 80.f, 1e-4f);
    // Wholly behind: nothing, unless the parent is the selected unit (then the box test is skipped, but
    // every sample is still behind).
    m_world.Input().m_matView._43 = -200.f;
    EXPECT_EQ(part->BuildLineStrip(v, &cut), 0);
    m_world.m_hSelection = parent->GetHandle();
    EXPECT_EQ(part->BuildLineStrip(v, &cut), 0);

    // A parent at rest leaves samples of no length between them: still finite, nothing turned.
    m_world.Input().m_matView._43 = 0.f;
    CSlgObject* still = MakeParent(4, 4, 0.f);
    CSlgFramePart* resting = PartOf(still);
    ASSERT_NE(resting, nullptr);
    Matrix flat; // no heading at all
    flat._33 = 0.f;
    still->m_orientation = flat;
    for (int i = 0; i < 6; i++)
        Step(still, resting, 0.1f);
    EXPECT_TRUE(Finite(resting->m_orientation));
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(Finite(resting->m_pRing[i])) << i;
}

// A model manager and a sound manager without devices.
class SlgFramePartModelTest : public SlgFramePartTest
{
protected:
    void SetUp() override
    {
        SlgFramePartTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Services().SetObjMgr(&m_mgr);
        m_world.Services().SetScene(&m_scene);
        m_world.Services().SetSound(m_sound = new CSlgSoundMan(nullptr, 0)); // the world's to delete

        // A square with a nozzle frame two units behind its centre.
        datakit::XMeshData mesh;
        mesh.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
        mesh.faces = {{0, 1, 2}, {0, 2, 3}};
        datakit::XMatrix nozzle = datakit::XIdentity();
        nozzle[14] = -2.f;
        datakit::XFile x;
        x.objects.push_back(
            datakit::MakeFrame("Root", datakit::XIdentity(),
                               {datakit::MakeMesh(mesh, "Body"), datakit::MakeFrame("Nozzle", nozzle)}));
        m_model = m_dir.Write("ship.x", datakit::WriteX(x));

        const std::string text = slgsample::SoundTable(
            {{"a.wav", {{slgkey::sound::kMaxVoices, "2"}, {slgkey::sound::kMaxDistance, "1000"}}}}, 0);
        ASSERT_EQ(
            m_sound->Load(m_dir.Folder().c_str(),
                          m_dir.Write("se.tbl", std::vector<uint8_t>(text.begin(), text.end())).c_str()),
            0);
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        m_world.Services().SetObjMgr(nullptr);
        m_world.Services().SetScene(nullptr);
    }
    bool InScene(Handle<tagModel> h) { return m_scene.SetFogParam(h, FALSE, nullptr, nullptr, nullptr) == 0; }
    bool Held(SoundHandle h) const { return m_sound->IsPlaying(h) != E_HANDLE; }

    TempDir m_dir{"slgframepart"};
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    CSlgSoundMan* m_sound = nullptr;
};

TEST_F(SlgFramePartModelTest, PartFollowsANamedFrameOrTheParentItself)
{
    m_start = Vector3(10.f, 0.f, 0.f);
    CSlgObject* onFrame = MakeParent(4, 4, 0.1f, 0.f, 0.f, 1, "Nozzle");
    CSlgObject* onBody = MakeParent(4, 4, 0.1f, 0.f, 0.f, 1, "null");
    CSlgObject* missing = MakeParent(4, 4, 0.1f, 0.f, 0.f, 1, "NoSuchFrame");
    for (CSlgObject* o : {onFrame, onBody, missing})
        ASSERT_NE(PartOf(o), nullptr);
    EXPECT_NE(PartOf(onFrame)->m_dwFrame, 0u);
    EXPECT_EQ(PartOf(onBody)->m_dwFrame, 0u);
    EXPECT_EQ(PartOf(missing)->m_dwFrame, 0u);
    // Sampled at the frame from the start.
    EXPECT_TRUE(Near(Vector3(PartOf(onFrame)->m_pRing[2]._41, PartOf(onFrame)->m_pRing[2]._42,
                             PartOf(onFrame)->m_pRing[2]._43),
                     Vector3(10.f, 0.f, -2.f)));

    for (CSlgObject* o : {onFrame, onBody, missing})
    {
        o->m_fSpeed = o->m_fSpeedCeiling = o->m_fSpeedFloor = 10.f;
        o->Update(0.5f); // moves to z 5; its model is placed there as a unit would
        Matrix placed;
        placed._41 = 10.f;
        placed._43 = 5.f;
        m_mgr.SetWorldMatrix(o->GetModel(), placed);
        m_mgr.Update(o->GetModel());
        o->Update(0.f);
    }
    EXPECT_TRUE(Near(PartOf(onFrame)->GetPosition(), Vector3(10.f, 0.f, 3.f)));
    EXPECT_TRUE(Near(PartOf(onBody)->GetPosition(), Vector3(10.f, 0.f, 5.f)));
    EXPECT_TRUE(Near(PartOf(missing)->GetPosition(), Vector3(10.f, 0.f, 5.f)));
    EXPECT_TRUE(Near(PartOf(onBody)->m_movement, Vector3()));
}

TEST_F(SlgFramePartModelTest, ModelsEnterTheSceneWhileActiveAndCloseWithThePart)
{
    CSlgObject* parent = MakeParent(4, 4, 0.1f);
    // The records' models are the part's: hand it two.
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    part->m_hModelA = m_mgr.OpenMObj(m_model.c_str());
    part->m_hModelB = m_mgr.OpenMObj(m_model.c_str());
    ASSERT_FALSE(part->m_hModelA.IsNull());
    const Handle<tagModel> a = part->m_hModelA, b = part->m_hModelB;
    part->Update(0.1f);
    EXPECT_TRUE(InScene(a));
    EXPECT_TRUE(InScene(b));
    parent->HideParts();
    part->Update(0.1f);
    EXPECT_FALSE(InScene(a));
    parent->ShowParts();
    part->Update(0.1f);
    EXPECT_TRUE(InScene(a));
    delete part;
    CMObj* object = nullptr;
    EXPECT_FALSE(InScene(a));
    EXPECT_NE(m_mgr.GetMObjPtr(a, &object), 0);
    EXPECT_NE(m_mgr.GetMObjPtr(b, &object), 0);
    EXPECT_EQ(parent->GetPart(0), nullptr);
}

TEST_F(SlgFramePartModelTest, LoopingSoundStartsFollowsThePitchAndStops)
{
    m_nSound = 0;
    CSlgObject* parent = MakeParent(4, 4, 0.05f, 10.f, 10.f, 1);
    CSlgFramePart* part = PartOf(parent);
    ASSERT_NE(part, nullptr);
    const SoundHandle sound = part->m_hSound;
    ASSERT_NE(sound, 0u);
    EXPECT_TRUE(Held(sound));
    // Scale 1 lowers the pitch by half the range; every step up raises it.
    Step(parent, part, 0.1f);
    EXPECT_EQ(part->m_nFreqShift, static_cast<int>(-((1.f - (33.f / 31.f) * 0.5f) * 1000.f)));
    for (int i = 0; i < 40; i++)
        Step(parent, part, 0.1f);
    EXPECT_EQ(part->m_nFreqShift, static_cast<int>(-((1.f - (17.f / 31.f) * 0.5f) * 1000.f)));
    delete part;
    EXPECT_FALSE(Held(sound));

    // With the effects off nothing starts; a sound held when they were switched off still ends.
    m_world.Services().SoundSettings().bEffectsOff = 1;
    CSlgFramePart* quiet = PartOf(MakeParent(4, 4, 0.1f));
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->m_hSound, 0u);
    m_world.Services().SoundSettings().bEffectsOff = 0;
    CSlgFramePart* loud = PartOf(MakeParent(4, 4, 0.1f));
    ASSERT_NE(loud, nullptr);
    const SoundHandle held = loud->m_hSound;
    ASSERT_TRUE(Held(held));
    m_world.Services().SoundSettings().bEffectsOff = 1;
    delete loud;
    EXPECT_FALSE(Held(held));

    // A missing element plays nothing.
    m_nSound = 5;
    EXPECT_EQ(PartOf(MakeParent(4, 4, 0.1f))->m_hSound, 0u);
}

} // namespace
