// A window, a device and a manager on it; fixture pictures made with the datakit writers.
#pragma once

#include "Orn2DGrp/Orn2DGrp.h"

#include "OrnBase/CMem.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/ImageWriter.h"
#include "datakit/PrmWriter.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace g2dtest {

using datakit::ImageKind;

inline CMem ToCMem(const std::vector<uint8_t>& bytes)
{
    CMem mem;
    if (void* p = mem.Alloc(static_cast<unsigned int>(bytes.size())))
        std::memcpy(p, bytes.data(), bytes.size());
    return mem;
}

// A picture of `w` x `h` at (x, y): `colour` everywhere except a fully transparent `corner` x `corner`
// square at its top-left.
inline datakit::Picture CornerPicture(int x, int y, int w, int h, uint32_t colour, int corner)
{
    datakit::Picture p = datakit::SolidPicture(w, h, colour);
    p.x = x;
    p.y = y;
    for (int j = 0; j < corner; ++j)
        for (int i = 0; i < corner; ++i)
            p.argb[static_cast<size_t>(j) * w + i] = 0;
    return p;
}

inline std::vector<uint8_t> Image(const datakit::Picture& p, ImageKind kind = ImageKind::T32)
{
    return datakit::WriteImage(kind, p);
}

class G2DTest : public d3dtest::DeviceTest
{
protected:
    void TearDown() override
    {
        m_other.reset();
        m_man.reset();
        PlatformTesting::SetMaxTextureSize(0);
        PlatformTesting::SetSupportedTextureFormats({});
        DeviceTest::TearDown();
    }

    // A window of the given client size, its device (back buffer `format`, the desktop's when UNKNOWN) and
    // an initialised manager. Page sizes follow `maxTexture` (0: the device's own, 1024 x 512 pages).
    void Start(UINT width = 64, UINT height = 48, D3DFORMAT format = D3DFMT_UNKNOWN, UINT vertices = 4096,
               UINT maxTexture = 0)
    {
        PlatformTesting::SetMaxTextureSize(maxTexture);
        m_hwnd = MakeWindow(width, height);
        ASSERT_NE(m_hwnd, nullptr);
        m_pp = WindowedParameters(m_hwnd, false);
        m_pp.BackBufferFormat = format;
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, 0x44, &m_pp, &m_device),
                  D3D_OK);
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(m_hwnd, m_device, vertices), 0u);
    }

    HGOBJ Open(const std::vector<uint8_t>& bytes, BOOL show = TRUE, CGMan* man = nullptr)
    {
        return (man ? man : m_man.get())->OpenGObjFromCMem("fixture", ToCMem(bytes), show);
    }

    // Through a file, so that the object can reload its pixels after a device reset.
    HGOBJ OpenFile(const std::string& name, const std::vector<uint8_t>& bytes, BOOL show = TRUE)
    {
        return m_man->OpenGObj(m_dir.Write(name, bytes).c_str(), show);
    }

    void Frame(D3DCOLOR background = 0xFF203040)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(background);
        m_renderResult = m_man->Render();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    // The device reset as the frame resets it (released, Reset, restored), lost first when `lost`: the frame
    // drawn again on `background` must be the one drawn before.
    void ExpectSameFrameAfterReset(bool lost, D3DCOLOR background)
    {
        const std::vector<DWORD> before = m_frame;
        if (lost)
        {
            PlatformTesting::SimulateDeviceLost(m_device);
            EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        }
        EXPECT_EQ(m_man->InvalidateDevice(), 0u);
        ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
        EXPECT_EQ(m_man->ValidateDevice(m_device), 0u);
        Frame(background);
        EXPECT_EQ(m_frame, before);
    }

    // Draw calls of one Render.
    size_t CountDraws()
    {
        const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
        m_device->BeginScene();
        m_man->Render();
        m_device->EndScene();
        return PlatformTesting::DrawPrimitiveCount(m_device) - before;
    }

    static CGTexObj* Obj(HGOBJ h) { return CGTexObj::FromHandle(h); }

    // The handles of the manager's list in order.
    std::vector<HGOBJ> ListOrder(CGMan& man)
    {
        std::vector<HGOBJ> order;
        while (HGOBJ h = man.EnumGObj())
            order.push_back(h);
        return order;
    }

    // `count` updates of `ms` each on the virtual clock, for fixtures that run on it (they set m_last when
    // they start).
    void Tick(int ms, int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            PlatformTesting::AdvanceVirtualClock(ms / 1000.0);
            const DWORD now = GetTickCount();
            m_man->UpdateObjects(now - m_last);
            m_last = now;
        }
    }

    // The objects of the `message` notifications posted to the window since the last call, in order.
    std::vector<HGOBJ> DrainNotifications(UINT message = WM_GOBJ_NOTIFY)
    {
        std::vector<HGOBJ> posted;
        MSG msg{};
        while (PeekMessageA(&msg, m_hwnd, message, message, PM_REMOVE))
            posted.push_back(reinterpret_cast<HGOBJ>(msg.wParam));
        return posted;
    }

    HWND m_hwnd = nullptr;
    D3DPRESENT_PARAMETERS m_pp{};
    std::unique_ptr<CGMan> m_man;
    std::unique_ptr<CGMan> m_other;
    ErrorCode m_renderResult = 0;
    TempDir m_dir{"orn2dgrp"};
    DWORD m_last = 0;
};

} // namespace g2dtest
