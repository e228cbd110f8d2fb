// The sample battle's effects drawn together over its models: a fighter with its engine trail burning, the
// station behind, an explosion a third of a second old, speed streaks from a camera flying forward and the
// sun's flare, compared with a golden frame.
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "Orn3DGrp/XMath.h"

#include "d3d_support.h"

#include "TempDir.h"
#include "samplemodels/Billboards.h"
#include "samplemodels/DebrisFlare.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"
#include "samplemodels/SampleModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr UINT kW = 640, kH = 480;
constexpr DWORD kBackground = 0x000008;
constexpr int kSteps = 10;
constexpr float kStep = 1.f / 30.f;

XMath::Matrix Turned(float yaw, float x, float y, float z)
{
    XMath::Matrix world;
    D3DXMatrixRotationY(&world, yaw);
    world._41 = x;
    world._42 = y;
    world._43 = z;
    return world;
}

XMath::Matrix At(float x, float y, float z)
{
    return Turned(0.f, x, y, z);
}

struct ScreenPoint
{
    int x, y;
};

class EffectScene : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_fighterTable =
            samplemodels::WriteModel(samplemodels::MakeModel(samplemodels::ModelKind::Fighter), m_dir.Path());
        m_stationTable =
            samplemodels::WriteModel(samplemodels::MakeModel(samplemodels::ModelKind::Station), m_dir.Path());
        for (samplemodels::BillboardKind kind : samplemodels::kAllBillboards)
            Write(samplemodels::MakeBillboard(kind).files);
        Write(samplemodels::MakeEngineTrail().files);
        Write(samplemodels::MakeEffects());
        Write(samplemodels::MakeDebris());
        Write(samplemodels::MakeFlare());
    }

    void Write(const std::vector<samplemodels::ModelFile>& files)
    {
        for (const samplemodels::ModelFile& file : files)
            m_dir.Write(file.name, file.bytes);
    }

    // Where a world point lands on the frame.
    ScreenPoint Project(const CMScene& scene, const XMath::Vector3& world) const
    {
        const XMath::Matrix viewProjection = scene.GetView() * scene.GetProjection();
        D3DXVECTOR3 out;
        const D3DXVECTOR3 in(world.x, world.y, world.z);
        D3DXVec3TransformCoord(&out, &in, &viewProjection);
        return {static_cast<int>((out.x + 1.f) * 0.5f * kW), static_cast<int>((1.f - out.y) * 0.5f * kH)};
    }

    // Pixels of the square of half-side `r` around p whose channels add up to more than `sum`.
    int Bright(ScreenPoint p, int r, int sum) const
    {
        int count = 0;
        for (int y = std::max(0, p.y - r); y < std::min(int(kH), p.y + r); ++y)
            for (int x = std::max(0, p.x - r); x < std::min(int(kW), p.x + r); ++x)
            {
                const DWORD c = Pixel(x, y);
                count += d3dtest::Red(c) + d3dtest::Green(c) + d3dtest::Blue(c) > sum ? 1 : 0;
            }
        return count;
    }

    TempDir m_dir{"orn3deffectscene"};
    std::string m_fighterTable;
    std::string m_stationTable;
};

TEST_F(EffectScene, ExplosionTrailStreaksAndFlareMatchTheGoldenFrame)
{
    m_device = MakeDevice(kW, kH, true);
    ASSERT_NE(m_device, nullptr);
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(m_device), 0);
        CMScene scene(mgr);
        CEffect effect(scene);
        CDebris debris(scene);
        CFlare flare(&mgr, &scene);
        scene.SetProjection(kPi / 3.f, float(kW) / float(kH), 10.f, 30000.f);

        const Handle<tagModel> fighter = mgr.OpenMObj(m_fighterTable.c_str());
        const Handle<tagModel> station = mgr.OpenMObj(m_stationTable.c_str());
        ASSERT_FALSE(fighter.IsNull());
        ASSERT_FALSE(station.IsNull());
        ASSERT_EQ(effect.Init(m_dir.File(samplemodels::kEffectTable).c_str()), 0);
        int calls = 0;
        while (effect.InitPump() == 0)
            ASSERT_LT(++calls, 10);
        ASSERT_EQ(effect.GetDescriptionCount(), 3u);
        ASSERT_EQ(debris.Init(m_dir.File(samplemodels::kDebrisTable).c_str()), 0);
        ASSERT_EQ(flare.Open(m_dir.File(samplemodels::kFlareTable).c_str()), 0);
        mgr.ValidateDevice(m_device);

        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.f, 0.95f, 0.9f, 1.f};
        light.Specular = {1.f, 1.f, 1.f, 1.f};
        light.Ambient = {0.2f, 0.2f, 0.25f, 1.f};
        light.Direction = XMath::Vector3(0.5f, -0.4f, 0.7f).Normalized();

        // The fighter heads left and away, its engine towards the camera's right; the station far behind.
        const XMath::Matrix fighterWorld = Turned(-2.2f, 10.f, -5.f, 120.f);
        mgr.SetWorldMatrix(fighter, fighterWorld);
        mgr.SetAnimation(fighter, 0, MODEL_ANIM_PLAY, 0.f);
        mgr.SetWorldMatrix(station, Turned(0.6f, -150.f, -60.f, 900.f));
        scene.AddObj(fighter, FALSE, 0.f, 0.f, 0.f);
        scene.AddObj(station, FALSE, 0.f, 0.f, 0.f);
        flare.AddCheckObj(station);
        // The sun high on the left, about as far as the flare is made for.
        const XMath::Vector3 sun = XMath::Vector3(-0.55f, 0.35f, 1.f).Normalized() * 20000.f;
        flare.SetPos(sun);

        const XMath::Vector3 blast(70.f, 25.f, 200.f);
        const Handle<tagEffect> explosion =
            effect.Create(static_cast<DWORD>(samplemodels::EffectKind::Explosion));
        const Handle<tagEffect> trail =
            effect.Create(static_cast<DWORD>(samplemodels::EffectKind::EngineTrail));
        ASSERT_FALSE(explosion.IsNull());
        ASSERT_FALSE(trail.IsNull());
        ASSERT_EQ(effect.SetWorldMatrix(explosion, At(blast.x, blast.y, blast.z)), 0);

        // Particles and streaks draw from a sequence kept per thread and never reseeded: stepping on a thread
        // of its own starts it afresh, whatever ran before in this process. Nothing there touches the device
        // but to read its viewport, and this thread waits.
        XMath::Matrix engine;
        const DWORD engineFrame = mgr.GetFrameIndex(fighter, "Engine");
        ASSERT_NE(engineFrame, 0xFFFFFFFFu);
        std::thread([&] {
            float eyeZ = -60.f;
            for (int step = 0; step < kSteps; ++step)
            {
                eyeZ += 4.f; // the camera flies forward, drawing the streaks out
                const XMath::Vector3 eye(0.f, 20.f, eyeZ), at(0.f, 10.f, eyeZ + 100.f), up(0.f, 1.f, 0.f);
                XMath::Matrix view;
                D3DXMatrixLookAtLH(&view, &eye, &at, &up);
                scene.SetView(view);
                mgr.UpdateMotion(fighter, kStep);
                mgr.Update(fighter);
                mgr.Update(station);
                mgr.GetFrameWorldMatrix(fighter, engineFrame, engine);
                EXPECT_EQ(effect.SetWorldMatrix(trail, engine), 0);
                EXPECT_EQ(effect.Update(kStep), 0);
                EXPECT_EQ(scene.Update(), 0);
                debris.Update(kStep);
                flare.Update(kStep);
            }
        }).join();
        ASSERT_TRUE(effect.IsValid(explosion));
        ASSERT_GT(debris.GetLineCount(), 0u);
        mgr.SetLight(fighter, 0, light, TRUE);
        mgr.SetLight(station, 0, light, TRUE);

        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | kBackground, 1.f, 0),
            D3D_OK);
        ASSERT_EQ(scene.Render(), 0);
        ASSERT_EQ(debris.Render(), 0);
        ASSERT_EQ(flare.Render(), 0);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        ASSERT_EQ(m_frameWidth, kW);
        ASSERT_EQ(m_frameHeight, kH);

        // Not a blank frame: the fireball and the sun blaze, the trail glows behind the engine, the ships
        // cover their ground and streaks cross the dark.
        const ScreenPoint blastAt = Project(scene, blast);
        EXPECT_GT(Bright(blastAt, 40, 250), 400) << blastAt.x << "," << blastAt.y;
        const ScreenPoint sunAt = Project(scene, sun);
        EXPECT_GT(Bright(sunAt, 10, 600), 100) << sunAt.x << "," << sunAt.y;
        const ScreenPoint engineAt = Project(scene, XMath::Vector3(engine._41, engine._42, engine._43));
        EXPECT_GT(Bright(engineAt, 12, 300), 250) << engineAt.x << "," << engineAt.y;
        int covered = 0;
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = 0; x < kW; ++x)
                covered += d3dtest::ColorNear(Pixel(int(x), int(y)), kBackground, 3) ? 0 : 1;
        EXPECT_GT(covered, int(kW * kH / 20));
        EXPECT_TRUE(d3dtest::MatchesGolden("effects_scene", m_frame, m_frameWidth, m_frameHeight, 6));

        effect.Release();
        flare.Release();
        debris.Release();
        m_device->SetStreamSource(0, nullptr, 0);
        m_device->SetIndices(nullptr, 0);
        m_device->SetTexture(0, nullptr);
        mgr.Release();
    }
}

} // namespace
