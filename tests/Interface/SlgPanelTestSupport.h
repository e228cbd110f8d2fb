// What the panel tests share: a 2D manager on a 640 x 480 device made the manager of a test's world, and the
// player's hands on the running sample battle (frames drawn as the game draws them, mouse and keys fed as the
// window feeds them).
#pragma once

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <memory>

namespace paneltest {

// Base (a fixture with a world in m_world: SlgWorldTest, unittest::SlgUnitTest) with a 2D manager on a device
// as its world's manager. The world goes before the manager, which its pictures are closed on.
template <class Base>
class WithManager : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        m_host.Start();
        HWND hwnd = m_host.Window(640, 480);
        ASSERT_NE(hwnd, nullptr);
        IDirect3DDevice8* device = m_host.Device(hwnd);
        ASSERT_NE(device, nullptr);
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(hwnd, device, 4096), 0u);
        this->m_world.Services().SetGMan(m_man.get());
    }
    void TearDown() override
    {
        Base::TearDown();
        this->m_world.Services().SetGMan(nullptr);
        if (m_man)
            m_man->Release();
        m_man.reset();
        m_host.Stop();
    }

#ifdef GAME_DIR
    // The sample game's UI path table of the 32-bit pictures.
    void UseSampleUiPaths()
    {
        this->m_world.Services().SetUiPaths(
            new CSlgUiPaths(GAME_DIR, (std::string(GAME_DIR) + "dat\\slg\\slgui32.tbl").c_str()));
    }
#endif

    d3dtest::DeviceHost m_host;
    std::unique_ptr<CGMan> m_man;
};

// Stands in for an info panel where a panel only asks whether it is open.
class OpenFlagPanel : public CSlgEntity, public ISlgInfoPanel
{
public:
    explicit OpenFlagPanel(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsOpen() const override { return m_bOpen; }
    int m_bOpen = 0;
};

} // namespace paneltest

#ifdef GAME_DIR
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgRMenu.h"

// The sample battle under the player's hands. Every frame is updated by m_fStep and drawn; the frames stop
// once the task no longer runs (the battle is over).
class SlgSamplePlay : public SlgSampleBattleTask
{
protected:
    // Called after each update while the task still runs, before the frame is drawn.
    virtual void AfterUpdate() {}

    void Frames(int n)
    {
        for (int i = 0; i < n && m_task->IsRunning(); i++)
        {
            ASSERT_EQ(m_task->OnUpdateFrame(m_fStep), 0);
            if (!m_task->IsRunning())
                return;
            AfterUpdate();
            ASSERT_EQ(m_device->BeginScene(), D3D_OK);
            m_task->OnScene();
            m_device->EndScene();
        }
    }
    // The mouse rests on the point long enough for the world to settle what lies under it.
    void Hover(POINT pt)
    {
        m_task->OnMouseMove(0, pt);
        Frames(1);
        m_task->OnMouseMove(0, pt);
        Frames(m_nSettleFrames);
    }
    void LeftClick(POINT pt)
    {
        Hover(pt);
        m_task->OnLButtonDown(MK_LBUTTON, pt);
        Frames(1);
        m_task->OnLButtonUp(0, pt);
        Frames(2);
    }
    void RightClick(POINT pt)
    {
        Hover(pt);
        m_task->OnRButtonDown(MK_RBUTTON, pt);
        Frames(1);
        m_task->OnRButtonUp(0, pt);
        Frames(2);
    }
    void Key(int key)
    {
        m_task->OnKeyDown(key, 0);
        Frames(1);
        m_task->OnKeyUp(key, 0);
        Frames(1);
    }
    // Frames, then the opening cut-in skipped with Escape, then frames: the battle is the player's.
    void SkipOpening(int framesAround)
    {
        Frames(framesAround);
        Key(VK_ESCAPE);
        Frames(framesAround);
    }

    CSlgUnit* Unit(const SlgHandle& h) { return dynamic_cast<CSlgUnit*>(World().Lookup(h)); }
    // Where the unit stands on the screen, in back-buffer pixels (the layout's at 640 x 480).
    POINT At(const CSlgUnit& unit)
    {
        XMath::Vector3 p;
        World().ProjectToScreen(p, unit.m_position);
        return POINT{static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
    }

    CSlgRMenu* Menu() { return dynamic_cast<CSlgRMenu*>(World().Lookup(World().m_hud.hRingMenu)); }
    // The centre of a visible item of the open menu.
    POINT ItemAt(int index)
    {
        CPopupMenuItem* item = Menu() ? Menu()->Popup().GetItem(index) : nullptr;
        EXPECT_NE(item, nullptr);
        if (!item)
            return POINT{0, 0};
        return POINT{item->m_nX + item->Width() / 2, item->m_nY + item->Height() / 2};
    }

    // Battle frames by m_fStep without drawing until done says so; false when it never does within seconds.
    template <class F>
    bool RunUntil(F done, float seconds)
    {
        for (float t = 0.0f; t < seconds; t += m_fStep)
        {
            if (done())
                return true;
            if (m_bHoldPlayerUnits)
                for (const SlgHandle& h : World().m_hPlayerUnits)
                    if (CSlgUnit* unit = Unit(h))
                        unit->Gauges().nDurability = unit->Gauges().nMaxDurability;
            if (m_task->OnUpdateFrame(m_fStep) != 0)
                return false;
        }
        return done();
    }

    // One frame drawn over black into m_frame.
    void Render()
    {
        Clear(0xFF000000);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_task->OnScene();
        m_device->EndScene();
        ReadFrame();
    }

    float m_fStep = 1.0f / 60.0f;
    int m_nSettleFrames = 4;
    // RunUntil keeps the player's units whole, for tests that watch one of them longer than the units last
    // without orders.
    bool m_bHoldPlayerUnits = false;
};

// The sample battle running under the player's hands, its opening cut-in skipped.
class SlgSampleRunning : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        SkipOpening(30);
    }
};
#endif
