// Still frames: a frame that repeats the one shown is neither drawn nor presented, yet takes a frame period;
// any change to what it draws or draws with shows again.
#include "d3d_support.h"

#include <chrono>
#include <functional>

namespace d3dtest {
namespace {

// What a frame of the fixture draws: a clear, a rectangle from the caller's memory, a textured rectangle and
// a rectangle from a vertex buffer that is written again every frame.
struct Scene
{
    D3DCOLOR clear = 0xFF000040;
    DWORD rectColor = 0xFFFF0000;
    float rectRight = 20.f;
    DWORD texel = 0xFF00FF00;
    DWORD textureOp = D3DTOP_MODULATE;
    DWORD bufferColor = 0xFF0000FF;
    bool clearFirst = true;
};

class D3DStillTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kWidth, kHeight, false);
        ASSERT_NE(m_device, nullptr);
        ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture), D3D_OK);
        ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLFvf,
                                               D3DPOOL_MANAGED, &m_buffer),
                  D3D_OK);
    }

    void TearDown() override
    {
        if (m_device)
            m_device->SetStreamSource(0, nullptr, 0);
        if (m_texture)
            m_texture->Release();
        if (m_buffer)
            m_buffer->Release();
        DeviceTest::TearDown();
    }

    void WriteTexture(DWORD texel)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(m_texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = texel;
        ASSERT_EQ(m_texture->UnlockRect(0), D3D_OK);
        m_texel = texel;
    }

    void WriteBuffer(DWORD color, float x1 = 44.f, float y1 = 4.f, float x2 = 60.f, float y2 = 20.f)
    {
        BYTE* data = nullptr;
        ASSERT_EQ(m_buffer->Lock(0, 0, &data, 0), D3D_OK);
        const TLVertex quad[4] = {
            {x1, y1, 0.5f, 1.f, color, 0, 0.f, 0.f},
            {x2, y1, 0.5f, 1.f, color, 0, 1.f, 0.f},
            {x1, y2, 0.5f, 1.f, color, 0, 0.f, 1.f},
            {x2, y2, 0.5f, 1.f, color, 0, 1.f, 1.f},
        };
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(m_buffer->Unlock(), D3D_OK);
    }

    // Draws the scene's frame and presents it; true when the frame was shown.
    bool Frame(const Scene& s, const std::function<void()>& midScene = nullptr)
    {
        const size_t before = PlatformTesting::ShownFrameCount(m_device);
        if (s.texel != m_texel)
            WriteTexture(s.texel);
        WriteBuffer(s.bufferColor);
        if (s.clearFirst)
            Clear(s.clear);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        Set2DStates();
        m_device->SetTexture(0, nullptr);
        DrawRect(4.f, 4.f, s.rectRight, 20.f, s.rectColor);
        m_device->SetTexture(0, m_texture);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, s.textureOp);
        DrawTexturedRect(24.f, 4.f, 40.f, 20.f, 0.f, 0.f, 1.f, 1.f);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_device->SetTexture(0, nullptr);
        if (midScene)
            midScene();
        m_device->SetStreamSource(0, m_buffer, sizeof(TLVertex));
        EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return PlatformTesting::ShownFrameCount(m_device) > before;
    }

    void ExpectPicture(const Scene& s)
    {
        ReadFrame();
        EXPECT_TRUE(ColorNear(Pixel(2, 40), s.clear, 2));
        EXPECT_TRUE(ColorNear(Pixel(12, 12), s.rectColor, 2));
        EXPECT_TRUE(ColorNear(Pixel(s.rectRight > 24.f ? 22 : 21, 12),
                              s.rectRight > 24.f ? s.rectColor : s.clear, 2));
        EXPECT_TRUE(ColorNear(Pixel(32, 12), s.textureOp == D3DTOP_MODULATE ? s.texel : 0xFFFFFF, 2));
        EXPECT_TRUE(ColorNear(Pixel(52, 12), s.bufferColor, 2));
    }

    IDirect3DTexture8* m_texture = nullptr;
    IDirect3DVertexBuffer8* m_buffer = nullptr;
    DWORD m_texel = 0;
};

TEST_F(D3DStillTest, RepeatedFramesAreNotShownButTakeAFramePeriod)
{
    const Scene scene;
    EXPECT_TRUE(Frame(scene));
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(m_device->GetDisplayMode(&mode), D3D_OK);
    const int refresh = mode.RefreshRate > 0 && mode.RefreshRate <= 1000 ? int(mode.RefreshRate) : 60;
    const size_t draws = PlatformTesting::DrawPrimitiveCount(m_device);
    constexpr int kRepeats = 6;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i)
        EXPECT_FALSE(Frame(scene)) << "repeat " << i;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Programs time their animations by the frame: a repeated frame must not come back at once.
    EXPECT_GE(elapsed, (kRepeats - 1) / double(refresh));
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), draws + 3 * kRepeats);
    ExpectPicture(scene);
}

TEST_F(D3DStillTest, AnyChangeIsShownAndTheFrameAfterItIsNot)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"clear colour", [](Scene& s) { s.clear = 0xFF404000; }},
        {"vertex colour", [](Scene& s) { s.rectColor = 0xFFFF8000; }},
        {"vertex position", [](Scene& s) { s.rectRight = 30.f; }},
        {"texture content", [](Scene& s) { s.texel = 0xFF00FFFF; }},
        {"stage state", [](Scene& s) { s.textureOp = D3DTOP_SELECTARG2; }},
        {"vertex buffer content", [](Scene& s) { s.bufferColor = 0xFFFF00FF; }},
    };
    Scene scene;
    EXPECT_TRUE(Frame(scene));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Frame(scene));
        c.change(scene);
        EXPECT_TRUE(Frame(scene));
        EXPECT_FALSE(Frame(scene));
        ExpectPicture(scene);
        // A read-back draws the next frame whatever it repeats.
        EXPECT_TRUE(Frame(scene));
    }
}

TEST_F(D3DStillTest, ContentWrittenBetweenDrawsOfAWaitingFrameDrawsInOrder)
{
    const Scene scene;
    EXPECT_TRUE(Frame(scene));
    EXPECT_FALSE(Frame(scene));
    // The texture drawn first is written again later in the frame, as is the vertex buffer: each draw shows
    // what it drew from when it was made.
    const auto rewrite = [&] {
        WriteTexture(0xFFFFFF00);
        WriteBuffer(0xFFFFFF00, 4.f, 30.f, 20.f, 44.f);
        m_device->SetStreamSource(0, m_buffer, sizeof(TLVertex));
        m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        WriteBuffer(scene.bufferColor);
    };
    EXPECT_TRUE(Frame(scene, rewrite));
    ExpectPicture(scene);
    EXPECT_TRUE(ColorNear(Pixel(12, 36), 0xFFFF00, 2));
}

TEST_F(D3DStillTest, ReadBackShowsTheFrameAsDrawn)
{
    Scene scene;
    EXPECT_TRUE(Frame(scene));
    EXPECT_FALSE(Frame(scene));
    ExpectPicture(scene);

    // Read before its Present, a frame that would wait is drawn for the reading.
    EXPECT_TRUE(Frame(scene));
    EXPECT_FALSE(Frame(scene));
    scene.rectColor = 0xFF80FF80;
    Clear(scene.clear);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    Set2DStates();
    DrawRect(4.f, 4.f, scene.rectRight, 20.f, scene.rectColor);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(12, 12), scene.rectColor, 2));
    EXPECT_TRUE(ColorNear(Pixel(32, 12), scene.clear, 2));
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3DStillTest, AfterResetsWithoutClearingAndWithoutPacingEveryFrameIsShown)
{
    Scene scene;
    EXPECT_TRUE(Frame(scene));
    EXPECT_FALSE(Frame(scene));
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    EXPECT_TRUE(Frame(scene));
    EXPECT_FALSE(Frame(scene));

    // Drawing over what the frame before left: the same calls give another picture each time.
    scene.clearFirst = false;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(scene)) << i;

    // Benchmarks switch pacing off to time the drawing: every frame is drawn.
    scene.clearFirst = true;
    PlatformTesting::SetPresentPacing(false);
    const HRESULT reset = m_device->Reset(&pp);
    PlatformTesting::SetPresentPacing(true);
    ASSERT_EQ(reset, D3D_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(scene)) << i;
}

} // namespace
} // namespace d3dtest
