// The sample battle on a device with its 2D manager: the mouse held over the flagship brings the four corner
// marks of the game folder in around it, closing in as they fade in, drawn over the frame; moved away, they
// fade out again.
#include <gtest/gtest.h>

#include "SlgSampleWorld.h"

#include "battle/units/SlgUnit.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"

#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr UINT kW = 640;
constexpr UINT kH = 480;
constexpr float kFrameSeconds = 0.016f;

class SlgSampleMarksTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        HWND hwnd = MakeWindow(kW, kH);
        ASSERT_NE(hwnd, nullptr);
        D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, true);
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &m_device),
                  D3D_OK);
        ASSERT_EQ(m_mgr.Init(m_device), 0);
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(hwnd, m_device, 1024), 0u);
        m_world = slgtest::SampleWorld(m_mgr, m_scene, m_bgScene);
        m_world->m_setup.pDevice = m_device;
        m_world->m_setup.pGMan = m_man.get();
        m_world->m_setup.hWnd = hwnd;
    }
    void TearDown() override
    {
        if (m_world)
        {
            m_world->Release(0);
            CloseHandle(m_world->m_hStopEvent);
            m_world.reset();
        }
        PoolRelease();
        if (m_man)
        {
            m_man->Release();
            m_man.reset();
        }
        if (m_device)
        {
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        m_mgr.Release();
        DeviceTest::TearDown();
    }

    // One frame as the battle task runs it: the world's update, the 2D objects' effects, then the world and
    // the 2D manager drawn.
    void Frame()
    {
        m_world->Update(kFrameSeconds);
        m_man->UpdateObjects(static_cast<DWORD>(kFrameSeconds * 1000.0f));
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(0xFF000000);
        m_world->Render();
        m_man->Render();
        m_world->RenderAfter2D();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
    }

    RECT Mark(int i) const
    {
        RECT rc{};
        EXPECT_TRUE(m_man->GetRect(m_world->m_hCornerMarks[i], &rc));
        return rc;
    }
    bool AllShown() const
    {
        return std::all_of(std::begin(m_world->m_hCornerMarks), std::end(m_world->m_hCornerMarks),
                           [this](HGOBJ mark) { return m_man->IsShow(mark) != FALSE; });
    }

    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    CMScene m_bgScene{m_mgr};
    std::unique_ptr<CGMan> m_man;
    std::unique_ptr<CSlgWorld> m_world;
};

TEST_F(SlgSampleMarksTest, MarksCloseInAroundTheUnitUnderTheMouse)
{
    ASSERT_TRUE(slgtest::LoadSampleWorld(*m_world));
    ASSERT_EQ(1, m_world->CreateStateBlocks());
    // Opened hidden by the loader, before anything hovers.
    for (HGOBJ mark : m_world->m_hCornerMarks)
    {
        ASSERT_NE(nullptr, mark);
        EXPECT_FALSE(m_man->IsShow(mark));
    }
    // From afar, so that the flagship stands smaller than the marks' opening square and they close in on it.
    ASSERT_NE(nullptr, m_world->m_pCamera);
    m_world->m_pCamera->m_fDistance = 12000.0f;
    for (int i = 0; i < 3; i++)
        ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_FALSE(AllShown());

    // The flagship stands in the middle of the opening view.
    const auto* flagship = dynamic_cast<const CSlgUnit*>(m_world->Lookup(m_world->m_hPlayerUnits[0]));
    ASSERT_NE(nullptr, flagship);
    XMath::Vector3 at;
    m_world->ProjectToScreen(at, flagship->m_position);
    ASSERT_GT(at.x, 0.0f);
    ASSERT_LT(at.x, float(kW));
    ASSERT_GT(at.y, 0.0f);
    ASSERT_LT(at.y, float(kH));
    m_world->OnMouseMove(POINT{static_cast<LONG>(at.x), static_cast<LONG>(at.y)}, 0);

    // The gap between the left and the right marks, each frame from the first that shows them.
    std::vector<LONG> gaps;
    for (int i = 0; i < 40; i++)
    {
        ASSERT_NO_FATAL_FAILURE(Frame());
        if (m_world->m_bCornerMarksPlaced)
            gaps.push_back(Mark(1).left - Mark(0).right);
    }
    ASSERT_TRUE(m_world->IsValid(m_world->m_hud.hUnderCursor));
    EXPECT_TRUE(m_world->m_hud.hUnderCursor == flagship->GetHandle());
    ASSERT_GT(gaps.size(), 30u);
    EXPECT_TRUE(AllShown());
    // They close in from afar within 0.4 s and then hold the unit's size.
    EXPECT_GT(gaps.front(), 4 * gaps.back());
    EXPECT_TRUE(std::is_sorted(gaps.rbegin(), gaps.rend()));
    EXPECT_EQ(gaps[gaps.size() - 2], gaps.back());
    EXPECT_GT(gaps.back(), 0);

    // Square round the unit's point, each bending round its own outer corner.
    m_world->ProjectToScreen(at, flagship->m_position);
    const RECT tl = Mark(0), tr = Mark(1), bl = Mark(2), br = Mark(3);
    EXPECT_NEAR(at.x, (tl.right + tr.left) / 2.0f, 1.5f);
    EXPECT_NEAR(at.y, (tl.bottom + bl.top) / 2.0f, 1.5f);
    EXPECT_EQ(tl.top, tr.top);
    EXPECT_EQ(bl.top, br.top);
    EXPECT_EQ(tl.left, bl.left);
    EXPECT_EQ(tr.left, br.left);
    ReadFrame();
    const POINT corners[4] = {{tl.left + 1, tl.top + 1},
                              {tr.right - 2, tr.top + 1},
                              {bl.left + 1, bl.bottom - 2},
                              {br.right - 2, br.bottom - 2}};
    // The marks' warm ink, bright over the dark stage, on the bend of each; the side facing the unit is open.
    auto ink = [](DWORD c) {
        const int r = d3dtest::Red(c), g = d3dtest::Green(c), b = d3dtest::Blue(c);
        return r > 0x90 && r >= g && g > b + 0x20;
    };
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(ink(Pixel(corners[i].x, corners[i].y)))
            << i << ": " << std::hex << Pixel(corners[i].x, corners[i].y);
    EXPECT_FALSE(ink(Pixel(br.left + 1, br.top + 1)));

    // Closed in over the distant flagship's icon, the marks leave the pick to what lies below them: hiding
    // them changes nothing under their bends, and the icon is found there.
    int overIcon = 0;
    for (int i = 0; i < 4; i++)
    {
        const HGOBJ under = m_man->PtCanClick(corners[i]);
        m_man->Show(m_world->m_hCornerMarks[i], FALSE);
        const HGOBJ bare = m_man->PtCanClick(corners[i]);
        m_man->Show(m_world->m_hCornerMarks[i], TRUE);
        EXPECT_EQ(bare, under) << i;
        overIcon += under != nullptr ? 1 : 0;
    }
    EXPECT_GT(overIcon, 0);

    // The mouse moves off into empty space: the marks fade out and hide.
    m_world->OnMouseMove(POINT{4, static_cast<LONG>(kH) - 4}, 0);
    for (int i = 0; i < 20; i++)
        ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(0, m_world->m_bCornerMarksPlaced);
    for (HGOBJ mark : m_world->m_hCornerMarks)
        EXPECT_FALSE(m_man->IsShow(mark));
}

} // namespace
