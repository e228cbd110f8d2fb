// A frame that repeats the picture on screen is not shown again; any change shows the new picture at once,
// drawn exactly as it would have been.
#include "d3d_support.h"

#include <cstring>
#include <functional>

namespace d3dtest {
namespace {

class StillFrameTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
        Set2DStates();
        m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    }

    size_t Shown() const { return PlatformTesting::ShownFrameCount(m_device); }

    // One frame: a clear, then whatever `draw` does inside the scene, then Present.
    void Frame(const std::function<void()>& draw)
    {
        Clear(0xFF000000);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        draw();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    // Frames of `draw` until the device holds them back: the third repeat onwards shows nothing new.
    void StandStill(const std::function<void()>& draw)
    {
        for (int i = 0; i < 3; ++i)
            Frame(draw);
        const size_t shown = Shown();
        Frame(draw);
        ASSERT_EQ(Shown(), shown);
    }

    void Sprite(IDirect3DTexture8* texture, float x)
    {
        m_device->SetTexture(0, texture);
        DrawTexturedRect(x, 8.f, x + 16.f, 24.f, 0.f, 0.f, 1.f, 1.f);
        m_device->SetTexture(0, nullptr);
    }

    IDirect3DTexture8* SolidTexture(DWORD argb)
    {
        IDirect3DTexture8* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
        if (texture)
            Fill(texture, argb);
        return texture;
    }

    static void Fill(IDirect3DTexture8* texture, DWORD argb)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &argb, 4);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    }
};

TEST_F(StillFrameTest, RepeatedFramesShowNothingNewAndTheFirstChangeShowsAtOnce)
{
    const size_t drawsBefore = PlatformTesting::DrawPrimitiveCount(m_device);
    for (int i = 0; i < 6; ++i)
        Frame([&] { DrawRect(8.f, 8.f, 24.f, 24.f, 0xFFFF0000); });
    // The first, then two repeats are shown; the device stops showing the ones after.
    EXPECT_EQ(Shown(), 3u);
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device) - drawsBefore, 6u);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(16, 16), 0xFF0000, 2));

    // A change in the vertices, a state or a transform of any one call is a new picture, shown by its own
    // Present and drawn as it would have been.
    struct Case
    {
        const char* what;
        std::function<void()> draw;
        int x;
        DWORD rgb;
    };
    const Case cases[] = {
        {"vertex colour", [&] { DrawRect(8.f, 8.f, 24.f, 24.f, 0xFF00FF00); }, 16, 0x00FF00},
        {"position", [&] { DrawRect(32.f, 8.f, 48.f, 24.f, 0xFF00FF00); }, 40, 0x00FF00},
        {"render state",
         [&] {
             m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
             m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
             DrawRect(32.f, 8.f, 48.f, 24.f, 0xFF00FF00);
             m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
         },
         40, 0x0000FF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StandStill(c.draw);
        const size_t shown = Shown();
        const Case& next = &c == &cases[std::size(cases) - 1] ? cases[0] : *(&c + 1);
        Frame(next.draw);
        EXPECT_EQ(Shown(), shown + 1);
        ReadFrame();
        EXPECT_TRUE(ColorNear(Pixel(next.x, 16), next.rgb, 2));
    }
}

TEST_F(StillFrameTest, AHeldBackFrameIsDrawnBeforeItIsReadOrItsDataChange)
{
    IDirect3DTexture8* texture = SolidTexture(0xFFFF0000);
    ASSERT_NE(texture, nullptr);
    IDirect3DVertexBuffer8* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(8 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &buffer),
              D3D_OK);
    auto write = [&](float x, DWORD color) {
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        const TLVertex quad[4] = {{x, 30.f, 0.5f, 1.f, color, 0, 0.f, 0.f},
                                  {x + 8.f, 30.f, 0.5f, 1.f, color, 0, 1.f, 0.f},
                                  {x, 40.f, 0.5f, 1.f, color, 0, 0.f, 1.f},
                                  {x + 8.f, 40.f, 0.5f, 1.f, color, 0, 1.f, 1.f}};
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    };
    // Each frame draws the buffer, writes it and draws it again: the first draw must keep what it read.
    auto draw = [&] {
        Sprite(texture, 8.f);
        write(8.f, 0xFFFFFF00);
        m_device->SetStreamSource(0, buffer, sizeof(TLVertex));
        ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        write(40.f, 0xFF00FFFF);
        ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        m_device->SetStreamSource(0, nullptr, 0);
    };
    for (int i = 0; i < 5; ++i)
        Frame(draw);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(16, 16), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(12, 35), 0xFFFF00, 2));
    EXPECT_TRUE(ColorNear(Pixel(44, 35), 0x00FFFF, 2));

    // Still frames of the sprite alone; a frame held back is drawn when the back buffer is read.
    auto sprite = [&] { Sprite(texture, 8.f); };
    StandStill(sprite);
    Clear(0xFF000000);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    Sprite(texture, 40.f);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(44, 16), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(16, 16), 0x000000, 2));
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // New texels in a texture the frame draws are a new picture, though every call is the same.
    StandStill(sprite);
    size_t shown = Shown();
    Fill(texture, 0xFF0000FF);
    Frame(sprite);
    EXPECT_EQ(Shown(), shown + 1);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(16, 16), 0x0000FF, 2));

    // So is a window whose picture was lost.
    StandStill(sprite);
    shown = Shown();
    ASSERT_TRUE(PlatformTesting::InjectWindowEvent(m_windows.back(), PlatformTesting::WindowEvent::Exposed));
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    Frame(sprite);
    EXPECT_EQ(Shown(), shown + 1);

    buffer->Release();
    texture->Release();
}

} // namespace
} // namespace d3dtest
