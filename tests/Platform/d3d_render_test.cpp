// What the device draws: the conventions that map Direct3D onto OpenGL, blending, alpha test, lighting, fog
// and texture stages, probed in the back buffer.
#include "d3d_support.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace d3dtest {
namespace {

// Fixture for every test below: each test starts with a fresh device already inside a scene,
// draws, then calls Finish and checks pixels of the frame that Finish read back.
class RenderTest : public DeviceTest
{
protected:
    // Order matters: the base fixture is set up first, then the device is made and given the 2D
    // states, and only then is a scene begun, so a test can draw at once. An ASSERT failure here
    // returns from SetUp before BeginScene is reached.
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
        Set2DStates();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }

    // Closes the scene opened by SetUp (or by the latest BeginScene) and reads the back buffer.
    // The Pixel and CountColor checks in each test come after this call, so they see everything
    // drawn before it. A test that reads more than once ends the scene, reads and begins a new
    // scene itself, and still calls Finish at the end.
    void Finish()
    {
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    // A texture of the format filled row by row from `texels` (bytes of one texel each, as the format stores
    // them).
    IDirect3DTexture8* MakeTexture(UINT width, UINT height, D3DFORMAT format, const void* texels,
                                   UINT texelBytes)
    {
        IDirect3DTexture8* texture = nullptr;
        // One level, no usage flags, managed pool. When creation fails, the EXPECT records it and
        // nullptr goes back, so callers ASSERT_NE on the result before using it.
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are copied one by one because the locked Pitch can be wider than width *
        // texelBytes, while the source rows lie packed end to end. For a 2 x 1 texture of 2-byte
        // texels only row 0 is copied, 4 bytes from offset 0. Block-compressed formats have no
        // per-texel size, so the DXT test fills its texture directly.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                        static_cast<const BYTE*>(texels) + y * width * texelBytes, width * texelBytes);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
};

// Rectangles with corners on pixel centres cover the pixels from the top-left corner up to, not including,
// the bottom-right one (Direct3D's top-left rule), and neighbours share their edge without overlap.
TEST_F(RenderTest, PreTransformedRectanglesFollowTheTopLeftRule)
{
    // Additive blending (ONE, ONE) makes any pixel covered twice read 0x800000 instead of
    // 0x400000, so the exact match below catches overlap on a shared edge as well as gaps.
    Clear(0xFF000000);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawRect(4.f, 4.f, 12.f, 10.f, 0xFF400000);
    DrawRect(12.f, 4.f, 20.f, 10.f, 0xFF400000); // shares the edge x = 12
    DrawRect(4.f, 10.f, 20.f, 16.f, 0xFF400000); // shares the edge y = 10
    Finish();
    // Every pixel of the frame is checked with tolerance 0; the ASSERT stops the test at the first
    // mismatch and reports its coordinates.
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
        for (int x = 0; x < static_cast<int>(kWidth); ++x)
        {
            // Together the three rectangles cover x 4..19 and y 4..15. Column 12 belongs to the
            // second rectangle only, row 10 to the third only, and column 20 and row 16 to none.
            const bool inside = x >= 4 && x < 20 && y >= 4 && y < 16;
            ASSERT_TRUE(ColorNear(Pixel(x, y), inside ? 0x400000 : 0x000000, 0)) << "at " << x << ", " << y;
        }
}

// Half-pixel rectangles: a pixel is covered when its centre (integer coordinates) lies inside.
TEST_F(RenderTest, PixelCentresAreAtIntegerCoordinates)
{
    Clear(0xFF000000);
    DrawRect(2.5f, 2.5f, 5.5f, 4.5f, 0xFFFFFFFF); // centres 3..5 x 3..4
    Finish();
    // Each probe sits just outside or just inside an edge. The span 2.5 to 5.5 holds the centres
    // 3, 4 and 5 but not 2 or 6, and 2.5 to 4.5 holds rows 3 and 4, so 3 x 2 = 6 white pixels in
    // all.
    EXPECT_TRUE(ColorNear(Pixel(2, 3), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(5, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(6, 4), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(3, 2), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(3, 5), 0, 0));
    EXPECT_EQ(CountColor(0xFFFFFF), 6);
}

// A texture drawn with the coordinates (x + 0.5) / width maps texel for pixel, with point and with linear
// filtering.
TEST_F(RenderTest, TexelsMapOneToOneOnPixelCentres)
{
    // Sixteen distinct texels, so a one-texel shift in either direction changes the colour. Texel
    // i has red i * 16, green 255 - i * 16 and blue 0xFF for odd i; for example, i = 5 gives
    // 0xFF50AFFF.
    DWORD texels[16];
    for (DWORD i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | ((i % 2) ? 0xFF : 0x00);
    IDirect3DTexture8* texture = MakeTexture(4, 4, D3DFMT_A8R8G8B8, texels, 4);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    Clear(0xFF000000);
    // Pixel 10 + x has its centre at 10 + x, so u = 0.5 / 4 + x / 4 = (x + 0.5) / 4, the centre of
    // texel x. Pixel 12, for instance, reads u = 0.625, the middle of texel 2; v and rows work the
    // same way.
    DrawTexturedRect(10.f, 10.f, 14.f, 14.f, 0.5f / 4, 0.5f / 4, 4.5f / 4, 4.5f / 4); // point filtering
    // These are set after the first draw, so only the second rectangle uses linear filtering.
    // Sampling at texel centres should still return each texel, within the tolerance of 5 below.
    m_device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    DrawTexturedRect(20.f, 10.f, 24.f, 14.f, 0.5f / 4, 0.5f / 4, 4.5f / 4, 4.5f / 4);
    // The texture is unbound before Release so no stage still holds it; the draws were issued
    // earlier, and the checks run on the frame Finish reads back.
    m_device->SetTexture(0, nullptr);
    texture->Release();
    Finish();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_TRUE(ColorNear(Pixel(10 + x, 10 + y), texels[y * 4 + x], 0)) << x << ", " << y;
            // The 1/64-pixel nudge mixes in a sixty-fourth of the row above.
            EXPECT_TRUE(ColorNear(Pixel(20 + x, 10 + y), texels[y * 4 + x], 5)) << x << ", " << y;
        }
}

// Pre-transformed vertices interpolate perspective-correctly with w = 1 / rhw; rhw 0 draws as rhw 1.
TEST_F(RenderTest, RhwGivesPerspectiveAndZeroDrawsAtWOne)
{
    Clear(0xFF000000);
    // The left vertices have rhw 1 (w 1) and are black; the right ones have rhw 0.25 (w 4) and are
    // white. Screen x runs linearly, but colour is weighted by 1/w, so the white share at fraction
    // t across is 0.25 t / (0.25 t + (1 - t)).
    const TLVertex quad[4] = {
        {0.f, 0.f, 0.5f, 1.f, 0xFF000000, 0, 0.f, 0.f},
        {64.f, 0.f, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0.f, 0.f},
        {0.f, 8.f, 0.5f, 1.f, 0xFF000000, 0, 0.f, 0.f},
        {64.f, 8.f, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0.f, 0.f},
    };
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
    // A green rectangle whose last argument is 0. The checks at (10, 20) and (19, 29), and the
    // black at (20, 29) and (19, 30), show it covering exactly its own extent.
    DrawRect(10.f, 20.f, 20.f, 30.f, 0xFF00FF00, 0.5f, 0.f);
    Finish();
    // Half way across the screen the weights are 1 : 0.25, so white contributes 0.25 / 1.25.
    EXPECT_NEAR(Red(Pixel(32, 4)), 51, 4);
    EXPECT_NEAR(Red(Pixel(16, 4)), 19, 4); // 0.25 * 0.25 / (0.75 + 0.0625)
    EXPECT_TRUE(ColorNear(Pixel(10, 20), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(19, 29), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 29), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(19, 30), 0, 0));
}

// Depth runs from 0 (near) to 1 (far): pre-transformed z is the depth itself, and a projection's near plane
// is at clip-space z = 0, not -w.
TEST_F(RenderTest, DepthRangeIsZeroToOne)
{
    // Depth is cleared to 1, the far limit, together with the colour. ZFUNC LESS then accepts a
    // pixel only where its z is below what the buffer holds.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Traced at pixel (4, 4): red writes depth 0.5, green at 0.25 passes and replaces it, and blue
    // at 0.75 fails against 0.25, so Finish reads green.
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFFFF0000, 0.5f);
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFF00FF00, 0.25f); // nearer: drawn
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFF0000FF, 0.75f); // farther: hidden
    // These three start on the cleared depth 1. z 0 and z 0.999 are below it and draw white, while
    // 1.5 lies outside the 0..1 range and is clipped, which leaves (34, 4) black.
    DrawRect(10.f, 0.f, 18.f, 8.f, 0xFFFFFFFF, 0.f); // the near limit is drawn
    DrawRect(20.f, 0.f, 28.f, 8.f, 0xFFFFFFFF, 0.999f);
    DrawRect(30.f, 0.f, 38.f, 8.f, 0xFFFFFFFF, 1.5f); // beyond the far limit: clipped

    // Transformed: an orthographic projection from z = 1 to z = 11.
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // With near 1 and far 11, view z maps to depth (z - 1) / 10. So z 1 gives 0, z 10.9 gives
    // 0.99, z 0.9 gives -0.01 and z 11.5 gives 1.05; the last two fall outside 0..1. View x lands
    // on pixel 32 + x and view y on pixel 24 - y.
    const D3DMATRIX projection = OrthoLH(64.f, 48.f, 1.f, 11.f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetVertexShader(kColorFvf);
    // Each square spans view x from left - 32 to left - 24 and view y from 0 to 8. That is pixels
    // left to left + 8 and rows 16 to 24, and the checks read row 20.
    auto square = [&](float left, float z, DWORD color) {
        // View space: x from -32 to 32 left to right, y from 24 to -24 top to bottom.
        const ColorVertex v[4] = {{left - 32.f, 8.f, z, color},
                                  {left - 24.f, 8.f, z, color},
                                  {left - 32.f, 0.f, z, color},
                                  {left - 24.f, 0.f, z, color}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    };
    // No pre-transformed rectangle touched rows 16..24, so depth there is still the cleared 1, and
    // both depth 0 and depth 0.99 pass.
    square(0.f, 1.f, 0xFFFFFF00);   // on the near plane: depth 0, drawn
    square(10.f, 0.9f, 0xFFFFFF00); // in front of it: clipped
    square(20.f, 10.9f, 0xFFFFFF00);
    square(30.f, 11.5f, 0xFFFFFF00); // behind the far plane: clipped
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(34, 4), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(4, 20), 0xFFFF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 20), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(24, 20), 0xFFFF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(34, 20), 0x000000, 0));
}

// Matrices are row-major and multiply row vectors: translation sits in the fourth row, world applies
// before view, and z grows away from the viewer (left-handed).
TEST_F(RenderTest, MatricesAreRowVectorLeftHanded)
{
    Clear(0xFF000000);
    m_device->SetVertexShader(kColorFvf);
    // OrthoLH(64, 48, ...) makes one view unit one pixel, with view (0, 0) at pixel (32, 24). The
    // square spans -2..2, so each draw covers a 4 x 4 block around its transformed centre.
    const D3DMATRIX projection = OrthoLH(64.f, 48.f, 0.f, 10.f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    auto square = [&](DWORD color) {
        const ColorVertex v[4] = {{-2.f, 2.f, 5.f, color},
                                  {2.f, 2.f, 5.f, color},
                                  {-2.f, -2.f, 5.f, color},
                                  {2.f, -2.f, 5.f, color}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    };
    // World moves right 16 and up 8: the square's centre goes to pixel (48, 16).
    D3DMATRIX world = Translation(16.f, 8.f, 0.f);
    m_device->SetTransform(D3DTS_WORLD, &world);
    square(0xFFFF0000);
    // World translates by (10, 0), then the view turns a quarter (x to y): (10, 0) ends at (0, 10).
    world = Translation(10.f, 0.f, 0.f);
    // The view is a quarter turn written for row vectors: [x y z 1] * view gives x' = -y and y' =
    // x, which puts the square at pixel (32, 14). Pixel (42, 24) is where world alone would put
    // it, and it must stay black.
    D3DMATRIX view = Identity();
    view._11 = 0.f;
    view._12 = 1.f;
    view._21 = -1.f;
    view._22 = 0.f;
    m_device->SetTransform(D3DTS_WORLD, &world);
    m_device->SetTransform(D3DTS_VIEW, &view);
    square(0xFF00FF00);
    // A perspective projection shows what lies ahead (z > 0) and nothing behind.
    const D3DMATRIX perspective = PerspectiveLH(1.5707963f, 64.f / 48.f, 1.f, 100.f);
    m_device->SetTransform(D3DTS_PROJECTION, &perspective);
    // The view goes back to identity, so only world and the perspective place the last two
    // squares.
    const D3DMATRIX identity = Identity();
    m_device->SetTransform(D3DTS_VIEW, &identity);
    // World z 10 puts the square at z 15, in front of the viewer. The white square at z 5 - 20 =
    // -15 lies behind, so CountColor must find no white pixel.
    world = Translation(-8.f, -5.f, 10.f);
    m_device->SetTransform(D3DTS_WORLD, &world);
    square(0xFF0000FF);
    world = Translation(8.f, -5.f, -20.f);
    m_device->SetTransform(D3DTS_WORLD, &world);
    square(0xFFFFFFFF);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(48, 16), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(32, 14), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(42, 24), 0x000000, 0));
    // The square's centre (-8, -5, 15) projects to x = 32 - 0.75 * 8 / 15 * 32, y = 24 + 5 / 15 * 24.
    EXPECT_TRUE(ColorNear(Pixel(19, 32), 0x0000FF, 0));
    EXPECT_EQ(CountColor(0xFFFFFF), 0);
}

// Clockwise triangles (on screen) face the viewer; the default cull mode removes counter-clockwise ones.
TEST_F(RenderTest, ClockwiseFacesAreFront)
{
    // Each case names a cull mode and whether a clockwise and a counter-clockwise triangle should
    // survive it. The value 0 is not one of the named modes; the table expects it to draw both.
    struct Case
    {
        DWORD cull;
        bool clockwiseDrawn;
        bool counterDrawn;
    };
    const Case cases[] = {
        {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}, {0, true, true}};
    for (const Case& c : cases)
    {
        // Each pass starts from a cleared target, so a triangle culled in this pass cannot show a
        // colour left by an earlier pass.
        Clear(0xFF000000);
        m_device->SetRenderState(D3DRS_CULLMODE, c.cull);
        m_device->SetVertexShader(kTLFvf);
        // On screen y grows downward, so (0, 0) to (16, 0) to (0, 16) turns clockwise. The green
        // triangle, (20, 0) to (20, 16) to (36, 0), turns the other way.
        const TLVertex clockwise[3] = {{0.f, 0.f, 0.5f, 1.f, 0xFFFF0000, 0, 0, 0},
                                       {16.f, 0.f, 0.5f, 1.f, 0xFFFF0000, 0, 0, 0},
                                       {0.f, 16.f, 0.5f, 1.f, 0xFFFF0000, 0, 0, 0}};
        const TLVertex counter[3] = {{20.f, 0.f, 0.5f, 1.f, 0xFF00FF00, 0, 0, 0},
                                     {20.f, 16.f, 0.5f, 1.f, 0xFF00FF00, 0, 0, 0},
                                     {36.f, 0.f, 0.5f, 1.f, 0xFF00FF00, 0, 0, 0}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(TLVertex)), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(TLVertex)), D3D_OK);
        // The same through the transform pipeline (identity matrices: clip space is the screen).
        m_device->SetVertexShader(kColorFvf);
        // With identity matrices, clip (x, y) lands on pixel (32 (x + 1), 24 (1 - y)). The blue
        // triangle goes to (0, 28.8), (16, 28.8), (0, 43.2), which is clockwise on screen; the
        // yellow one goes to (32, 28.8), (32, 43.2), (48, 28.8), which is counter-clockwise.
        const ColorVertex transformed[6] = {{-1.f, -0.2f, 0.5f, 0xFF0000FF}, {-0.5f, -0.2f, 0.5f, 0xFF0000FF},
                                            {-1.f, -0.8f, 0.5f, 0xFF0000FF}, {0.f, -0.2f, 0.5f, 0xFFFFFF00},
                                            {0.f, -0.8f, 0.5f, 0xFFFFFF00},  {0.5f, -0.2f, 0.5f, 0xFFFFFF00}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, transformed, sizeof(ColorVertex)), D3D_OK);
        // Reading needs the scene closed. The new BeginScene keeps the next pass, and the final
        // Finish, inside a scene.
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        // Comparing ColorNear's result with the expected flag checks both directions: a triangle
        // that should have been culled fails the check if its colour shows.
        EXPECT_EQ(ColorNear(Pixel(4, 4), 0xFF0000, 0) == true, c.clockwiseDrawn) << "cull " << c.cull;
        EXPECT_EQ(ColorNear(Pixel(24, 4), 0x00FF00, 0) == true, c.counterDrawn) << "cull " << c.cull;
        EXPECT_EQ(ColorNear(Pixel(4, 30), 0x0000FF, 0) == true, c.clockwiseDrawn) << "cull " << c.cull;
        EXPECT_EQ(ColorNear(Pixel(35, 30), 0xFFFF00, 0) == true, c.counterDrawn) << "cull " << c.cull;
    }
    Finish();
}

// Vertex colours are stored as 0xAARRGGBB and drawn as they are; specular adds when enabled.
TEST_F(RenderTest, VertexColoursAreBgraAsStored)
{
    Clear(0xFF000000);
    // Reading 0xFF336699 back as 0x336699 shows red in bits 16..23 and blue in bits 0..7, exactly
    // as 0xAARRGGBB stores them, with no channel swap on the way to the screen.
    DrawRect(0.f, 0.f, 8.f, 8.f, 0xFF336699);
    const TLVertex quad[4] = {{10.f, 0.f, 0.5f, 1.f, 0xFF202020, 0xFF100804, 0, 0},
                              {18.f, 0.f, 0.5f, 1.f, 0xFF202020, 0xFF100804, 0, 0},
                              {10.f, 8.f, 0.5f, 1.f, 0xFF202020, 0xFF100804, 0, 0},
                              {18.f, 8.f, 0.5f, 1.f, 0xFF202020, 0xFF100804, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
    // The quad at x 10 is drawn before this and keeps 0x202020. Only the shifted copy at x 20 gets
    // the specular added per channel: 0x20 + 0x10, 0x20 + 0x08 and 0x20 + 0x04 give 0x302824.
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    TLVertex shifted[4];
    for (int i = 0; i < 4; ++i)
    {
        shifted[i] = quad[i];
        shifted[i].x += 10.f;
    }
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shifted, sizeof(TLVertex)), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x336699, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0x202020, 0));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x302824, 0));
}

// A stage without a texture samples opaque white: MODULATE shows the diffuse colour, SELECTARG1 white, and
// its alpha is 1.
TEST_F(RenderTest, EmptyStageReadsOpaqueWhite)
{
    // On the blue background, a rectangle whose alpha reaches the blend as 0 leaves the pixel
    // blue, and one with alpha 1 replaces it.
    Clear(0xFF0000FF);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Default stage 0: colour MODULATE (texture, current), alpha SELECTARG1 (texture).
    DrawRect(0.f, 0.f, 8.f, 8.f, 0x00804020);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // SELECTARG1 now gives just the texture argument, which for an empty stage is white. The alpha
    // still comes from that white and stays 1, so (14, 4) is opaque white.
    DrawRect(10.f, 0.f, 18.f, 8.f, 0x00804020);
    // Alpha from the diffuse colour instead: the vertex alpha 0 makes the rectangle vanish.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // SELECTARG2 takes the alpha from the diffuse 0x00, so SRCALPHA/INVSRCALPHA keeps the blue at
    // (24, 4), even though the colour would be 0x804020.
    DrawRect(20.f, 0.f, 28.f, 8.f, 0x00804020);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x804020, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x0000FF, 0));
}

// Every texture format samples its colours; formats without alpha (X) sample alpha 1.
TEST_F(RenderTest, TextureFormatsSampleTheirTexels)
{
    // Each case gives bytes for two texels as the format stores them, the size of one texel, and
    // whether the format carries alpha.
    struct Case
    {
        D3DFORMAT format;
        UINT bytes;
        BYTE texels[8]; // opaque magenta, then white with alpha 0 where the format has alpha
        bool hasAlpha;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true},
        {D3DFMT_X8R8G8B8, 4, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00}, false},
        {D3DFMT_R8G8B8, 3, {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {D3DFMT_R5G6B5, 2, {0x1F, 0xF8, 0xFF, 0xFF}, false},
        {D3DFMT_X1R5G5B5, 2, {0x1F, 0x7C, 0xFF, 0x7F}, false},
        {D3DFMT_A1R5G5B5, 2, {0x1F, 0xFC, 0xFF, 0x7F}, true},
        {D3DFMT_A4R4G4B4, 2, {0x0F, 0xFF, 0xFF, 0x0F}, true},
        {D3DFMT_X4R4G4B4, 2, {0x0F, 0x0F, 0xFF, 0x0F}, false},
        {D3DFMT_A8R3G3B2, 2, {0xE3, 0xFF, 0xFF, 0x00}, true},
    };
    // Blending by source alpha turns the second texel's alpha 0 into no change. Formats with alpha
    // therefore leave the black clear colour at (9, 1), while formats without alpha sample alpha 1
    // and paint it white.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (const Case& c : cases)
    {
        // A 2 x 1 texture with c.bytes per texel. The R8G8B8 row is 2 x 3 = 6 bytes, so only the
        // first six bytes of texels[8] are copied.
        IDirect3DTexture8* texture = MakeTexture(2, 1, c.format, c.texels, c.bytes);
        ASSERT_NE(texture, nullptr) << c.format;
        Clear(0xFF000000);
        m_device->SetTexture(0, texture);
        // The coordinates are constant: u 0.25 is the centre of texel 0 and u 0.75 the centre of
        // texel 1, so each rectangle shows one texel's colour throughout.
        DrawTexturedRect(0.f, 0.f, 4.f, 4.f, 0.25f, 0.5f, 0.25f, 0.5f);
        DrawTexturedRect(8.f, 0.f, 12.f, 4.f, 0.75f, 0.5f, 0.75f, 0.5f);
        m_device->SetTexture(0, nullptr);
        // The expected count 0 means the test held the last reference, which the unbinding just
        // before makes possible.
        EXPECT_EQ(texture->Release(), 0u);
        // Each format is read on its own frame, so each case ends the scene, reads it and starts a
        // new one.
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_TRUE(ColorNear(Pixel(1, 1), 0xFF00FF, 0)) << "format " << c.format;
        EXPECT_TRUE(ColorNear(Pixel(9, 1), c.hasAlpha ? 0x000000 : 0xFFFFFF, 0)) << "format " << c.format;
    }
    Finish();
}

// Two 4 x 4 textures of one block each, drawn at x 0 and x 10 and blended by source alpha over
// black.
TEST_F(RenderTest, CompressedTexturesSampleTheirBlocks)
{
    // DXT1 in its three-colour mode: texel (0, 0) magenta, the rest transparent.
    const BYTE dxt1[8] = {0x00, 0x00, 0x1F, 0xF8, 0xFD, 0xFF, 0xFF, 0xFF};
    // DXT3: explicit alpha 0xF for the first row, 0 elsewhere; colour magenta everywhere.
    const BYTE dxt3[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0xF8, 0x1F, 0xF8, 0, 0, 0, 0};
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Clear(0xFF000000);
    int column = 0;
    for (auto [format, block, bytes] :
         {std::tuple{D3DFMT_DXT1, dxt1, 8u}, std::tuple{D3DFMT_DXT3, dxt3, 16u}})
    {
        IDirect3DTexture8* texture = nullptr;
        // Block formats cannot go through MakeTexture's per-texel copy, so the block is written
        // straight through the lock.
        ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // A 4 x 4 texture holds a single row of 4 x 4 blocks, so the pitch is one block: 8 bytes
        // for DXT1 and 16 for DXT3.
        EXPECT_EQ(locked.Pitch, static_cast<INT>(bytes));
        std::memcpy(locked.pBits, block, bytes);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        m_device->SetTexture(0, texture);
        // u and v run from 0.125 to 1.125 over 4 pixels, which puts pixel i's centre at (i + 0.5)
        // / 4, the centre of texel i. Each pixel therefore shows one texel of the block.
        DrawTexturedRect(column * 10.f, 0.f, column * 10.f + 4.f, 4.f, 0.125f, 0.125f, 1.125f, 1.125f);
        m_device->SetTexture(0, nullptr);
        texture->Release();
        ++column;
    }
    Finish();
    // Pixel (13, 0) is texel (3, 0) of the DXT3 block, whose first row is opaque magenta. Its
    // second row is transparent, so (13, 1) shows the black clear colour.
    EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFF00FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(1, 0), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(0, 1), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(13, 0), 0xFF00FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(13, 1), 0x000000, 0));
}

// Flat shading colours each triangle with its first vertex.
TEST_F(RenderTest, FlatShadingTakesTheFirstVertex)
{
    Clear(0xFF000000);
    // The strip's two triangles are (0, 1, 2) and (1, 2, 3). (4, 4) lies only in the first, which
    // starts with red; (26, 26) lies only in the second.
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    const TLVertex strip[4] = {{0.f, 0.f, 0.5f, 1.f, 0xFFFF0000, 0, 0, 0},
                               {32.f, 0.f, 0.5f, 1.f, 0xFF00FF00, 0, 0, 0},
                               {0.f, 32.f, 0.5f, 1.f, 0xFF0000FF, 0, 0, 0},
                               {32.f, 32.f, 0.5f, 1.f, 0xFFFFFFFF, 0, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TLVertex)), D3D_OK);
    // The list triangle starts with cyan, followed by red and green, so (52, 2), in its interior,
    // reads cyan only if the first vertex sets the colour.
    const TLVertex list[3] = {{40.f, 0.f, 0.5f, 1.f, 0xFF00FFFF, 0, 0, 0},
                              {60.f, 0.f, 0.5f, 1.f, 0xFFFF0000, 0, 0, 0},
                              {40.f, 20.f, 0.5f, 1.f, 0xFF00FF00, 0, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, list, sizeof(TLVertex)), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(26, 26), 0x00FF00, 0)); // second triangle: vertices 1, 2, 3
    EXPECT_TRUE(ColorNear(Pixel(52, 2), 0x00FFFF, 0));
}

// CLAMP repeats the edge texels beyond [0, 1] (never a border colour); WRAP repeats the texture.
TEST_F(RenderTest, ClampIsClampToEdge)
{
    // Black and white texels. The red border colour set below must never appear, which CountColor
    // checks at the end.
    const DWORD texels[2] = {0xFF000000, 0xFFFFFFFF};
    IDirect3DTexture8* texture = MakeTexture(2, 1, D3DFMT_A8R8G8B8, texels, 4);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    m_device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFFFF0000);
    Clear(0xFF0000FF);
    // u runs from -1 to 2 over 48 pixels: pixel 8 + i samples u = -1 + (i + 0.5) / 16.
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    DrawTexturedRect(8.f, 0.f, 56.f, 4.f, -1.f, 0.f, 2.f, 1.f);
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    m_device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    DrawTexturedRect(8.f, 10.f, 56.f, 14.f, -1.f, 0.f, 2.f, 1.f);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    Finish();
    // Traced: pixel 8 is i = 0, u = -0.97, clamped to texel 0 (black); pixel 55 is i = 47, u =
    // 1.97, clamped to texel 1 (white). Under WRAP, pixel 8's -0.97 becomes 0.03, still in texel
    // 0.
    EXPECT_TRUE(ColorNear(Pixel(8, 1), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 1), 0x000000, 0)); // u = -0.22
    EXPECT_TRUE(ColorNear(Pixel(55, 1), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 11), 0xFFFFFF, 0)); // wraps to 0.78
    EXPECT_TRUE(ColorNear(Pixel(8, 11), 0x000000, 0));
    EXPECT_EQ(CountColor(0xFF0000), 0);
}

TEST_F(RenderTest, BlendingFollowsFactorsAndOperation)
{
    // The blue clear colour 0x0000FF is the destination for all four blends, traced per channel
    // below.
    Clear(0xFF0000FF);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Without this the alpha would come from the empty stage's opaque white, and every blend
    // factor would see alpha 1.
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2); // the diffuse alpha
    // Alpha 0x80 is about 0.502, so red is 0xFF x 0.502 = 0x80 and blue is 0xFF x 0.498 = 0x7F,
    // giving 0x80007F.
    DrawRect(0.f, 0.f, 8.f, 8.f, 0x80FF0000);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); // additive, as the 2D library's bit 0x2
    // Same source factor, destination ONE: red 0x80 over the full blue 0xFF.
    DrawRect(10.f, 0.f, 18.f, 8.f, 0x80FF0000);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT); // destination - source
    // With source ONE and destination ONE under reverse subtract, blue is 0xFF - 0x40 = 0xBF and
    // red is 0 - 0 = 0.
    DrawRect(20.f, 0.f, 28.f, 8.f, 0xFF000040);
    m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHINVSRCALPHA); // (1 - a) source + a destination
    // BOTHINVSRCALPHA also sets the destination factor, overriding DESTBLEND ONE. With a = 0x40
    // (0.25), red is 0xFF x 0.75 = 0xBF and blue is 0xFF x 0.25 = 0x40.
    DrawRect(30.f, 0.f, 38.f, 8.f, 0x40FF0000);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x80007F, 2));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0x8000FF, 2));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x0000BF, 1));
    EXPECT_TRUE(ColorNear(Pixel(34, 4), 0xBF0040, 2));
}

// The alpha test compares the 8-bit alpha with ALPHAREF and drops failing pixels, blending or not.
TEST_F(RenderTest, AlphaTestDropsFailingPixels)
{
    Clear(0xFF000000);
    // The alpha test sees the diffuse alpha, while the colour stays white from MODULATE with the
    // empty stage. A passing pixel reads white and a failing one keeps the black clear colour.
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0);
    // GREATER against 0 drops alpha 0 and keeps alpha 1, so the boundary sits exactly on ALPHAREF.
    DrawRect(0.f, 0.f, 8.f, 8.f, 0x00FFFFFF);
    DrawRect(10.f, 0.f, 18.f, 8.f, 0x01FFFFFF);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // With ALPHAREF 0x80, alpha 0x80 fails GREATER and 0x81 passes; LESSEQUAL then lets 0x80
    // through at x 40.
    DrawRect(20.f, 0.f, 28.f, 8.f, 0x80FFFFFF);
    DrawRect(30.f, 0.f, 38.f, 8.f, 0x81FFFFFF);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
    DrawRect(40.f, 0.f, 48.f, 8.f, 0x80FFFFFF);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // With the test disabled, even alpha 0 is written, so (54, 4) reads white.
    DrawRect(50.f, 0.f, 58.f, 8.f, 0x00FFFFFF);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(34, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(44, 4), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(54, 4), 0xFFFFFF, 0));
}

// Stage operations and arguments through the combiners, two stages deep.
TEST_F(RenderTest, TextureStagesCombine)
{
    // One texel, sampled at (0.5, 0.5): alpha 0x80, red 0x40, green 0x20, blue 0x10. The factor
    // 0x40102030 gives red 0x10, green 0x20, blue 0x30, and every rectangle's diffuse is
    // 0xFF808080, about one half.
    const DWORD texels[1] = {0x80402010};
    IDirect3DTexture8* texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, texels, 4);
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40102030);
    Clear(0xFF000000);
    struct Case
    {
        DWORD op;
        DWORD arg1;
        DWORD arg2;
        DWORD expected;
    };
    // Worked per channel: MODULATE gives 0x40 x 0.5 = 0x20; ADD gives 0x40 + 0x10 = 0x50; SUBTRACT
    // clamps 0x10 - 0x30 to 0; MODULATEALPHA_ADDCOLOR gives 0x40 + 0.5 x 0x80 = 0x80;
    // BLENDTEXTUREALPHA gives 0.5 x 0x10 + 0.5 x 0x80 = 0x48. The tolerance of 2 below covers
    // rounding of the halves.
    const Case cases[] = {
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x201008},               // diffuse 0x808080
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x504040},                    // texture + factor
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x102030},             // the factor
        {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x806050}, // t + t.a * diffuse
        {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_TFACTOR, 0x300000},               // clamped at 0
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, 0xBFDFEF},      // 1 - texture
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, 0x808080},
        {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x485058}, // lerp by texture alpha
    };
    float x = 0.f;
    // Each case draws a 6 x 6 rectangle 7 pixels right of the last. Stage states carry over from
    // one case to the next, so every case sets all three.
    for (const Case& c : cases)
    {
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        DrawTexturedRect(x, 0.f, x + 6.f, 6.f, 0.5f, 0.5f, 0.5f, 0.5f, 0xFF808080);
        x += 7.f;
    }
    // Stage 1 adds the factor to what stage 0 made; its alpha is the diffuse alpha.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // Stage 0 gives 0x201008 as in the first case, and stage 1 adds the factor 0x102030, giving
    // 0x303038 at (3, 13).
    DrawTexturedRect(0.f, 10.f, 6.f, 16.f, 0.5f, 0.5f, 0.5f, 0.5f, 0xFF808080);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    Finish();
    x = 0.f;
    for (const Case& c : cases)
    {
        // The checks walk x in the same 7-pixel steps and read each rectangle at its centre, x +
        // 3.
        EXPECT_TRUE(ColorNear(Pixel(static_cast<int>(x) + 3, 3), c.expected, 2)) << "operation " << c.op;
        x += 7.f;
    }
    EXPECT_TRUE(ColorNear(Pixel(3, 13), 0x303038, 2));
}

// Fixed-function lighting: a directional light along +z lights a face whose normal points at the viewer,
// scaled by N.L, plus the ambient term; unlit geometry without colours is white.
TEST_F(RenderTest, LitTriangle)
{
    Clear(0xFF000000);
    // With DIFFUSEMATERIALSOURCE set to MATERIAL, the diffuse comes from the material (0.5, 0.25,
    // 1), since the normal vertices carry no colour. The lit result is that colour times N.L times
    // the white light.
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    const D3DMATRIX projection = OrthoLH(64.f, 48.f, 0.f, 10.f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    // The ambient term is material ambient 1 times the AMBIENT render state. That state is set
    // only later, and the first three triangles are expected with no ambient added.
    D3DMATERIAL8 material{};
    material.Diffuse = {0.5f, 0.25f, 1.f, 1.f};
    material.Ambient = {1.f, 1.f, 1.f, 1.f};
    m_device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    // The light shines along +z, away from the viewer. N.L uses the reversed direction, so a
    // normal of (0, 0, -1) gives (0, 0, -1) . (0, 0, -1) = 1.
    light.Direction = {0.f, 0.f, 1.f};
    ASSERT_EQ(m_device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(0, TRUE), D3D_OK);
    m_device->SetVertexShader(kNormalFvf);
    // Each triangle has its corners at pixels (left, 4), (left + 12, 4) and (left, 16), since view
    // y 20..8 maps to rows 4..16. Pixel (left + 2, 6) is therefore inside it.
    auto triangle = [&](float left, float nx, float ny, float nz) {
        const NormalVertex v[3] = {{left - 32.f, 20.f, 5.f, nx, ny, nz},
                                   {left - 20.f, 20.f, 5.f, nx, ny, nz},
                                   {left - 32.f, 8.f, 5.f, nx, ny, nz}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(NormalVertex)), D3D_OK);
    };
    triangle(0.f, 0.f, 0.f, -1.f);          // facing the light: full diffuse
    // Normal (0, 0.866, -0.5) gives N.L = 0.5, so 0.5 x (0.5, 0.25, 1) x 255 is about (0x40, 0x20,
    // 0x80).
    triangle(16.f, 0.f, 0.8660254f, -0.5f); // 60 degrees away: half
    triangle(32.f, 0.f, 0.f, 1.f);          // facing away: nothing
    // AMBIENT 0x202020 times material ambient 1 gives 0x202020 at (50, 6), the only light on a
    // triangle that faces away.
    m_device->SetRenderState(D3DRS_AMBIENT, 0x00202020);
    triangle(48.f, 0.f, 0.f, 1.f); // ambient only
    // With lighting off and a position-only format, the vertex has no diffuse, and the check at
    // (2, 34) expects white. The triangle sits at view y -8..-20, rows 32..44.
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetVertexShader(D3DFVF_XYZ);
    const float plain[3][3] = {{-32.f, -8.f, 5.f}, {-20.f, -8.f, 5.f}, {-32.f, -20.f, 5.f}};
    // sizeof plain[0] is three floats, the stride of a D3DFVF_XYZ vertex.
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, plain, sizeof plain[0]), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(2, 6), 0x8040FF, 1));
    EXPECT_TRUE(ColorNear(Pixel(18, 6), 0x402080, 2));
    EXPECT_TRUE(ColorNear(Pixel(34, 6), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(50, 6), 0x202020, 1));
    EXPECT_TRUE(ColorNear(Pixel(2, 34), 0xFFFFFF, 0));
}

// Fog: linear vertex fog by eye distance, and the specular alpha as the fog factor of pre-transformed
// vertices.
TEST_F(RenderTest, FogBlendsTowardsTheFogColour)
{
    Clear(0xFF000000);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0x00FF0000);
    // Linear vertex fog uses the factor f = (end - d) / (end - start) for eye distance d, clamped
    // to 0..1. The pixel becomes f x colour + (1 - f) x fog colour.
    const float start = 0.f;
    const float end = 10.f;
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    m_device->SetRenderState(D3DRS_FOGEND, FloatBits(end));
    const D3DMATRIX projection = OrthoLH(64.f, 48.f, 0.f, 20.f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetVertexShader(kColorFvf);
    // Blue squares at eye depths 5, 2.5 and 15. f = 0.5 gives 0x800080, and f = 0.75 gives red
    // 0x40 and blue 0xBF. Depth 15 is past the end, so f = 0 leaves only the red fog colour. The
    // far plane at 20 keeps z 15 from being clipped.
    for (auto [left, z] : {std::pair{0.f, 5.f}, std::pair{16.f, 2.5f}, std::pair{32.f, 15.f}})
    {
        // View y 24..16 maps to rows 0..8, so the checks read row 4.
        const ColorVertex v[4] = {{left - 32.f, 24.f, z, 0xFF0000FF},
                                  {left - 24.f, 24.f, z, 0xFF0000FF},
                                  {left - 32.f, 16.f, z, 0xFF0000FF},
                                  {left - 24.f, 16.f, z, 0xFF0000FF}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    }
    // Pre-transformed, no fog mode: the specular alpha is the factor (0x40: a quarter of the object).
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    m_device->SetVertexShader(kTLFvf);
    TLVertex quad[4] = {{0.f, 20.f, 0.5f, 1.f, 0xFF0000FF, 0x40000000, 0, 0},
                        {8.f, 20.f, 0.5f, 1.f, 0xFF0000FF, 0x40000000, 0, 0},
                        {0.f, 28.f, 0.5f, 1.f, 0xFF0000FF, 0x40000000, 0, 0},
                        {8.f, 28.f, 0.5f, 1.f, 0xFF0000FF, 0x40000000, 0, 0}};
    // A factor of 0x40 is about 0.25, so blue is 0xFF x 0.25 = 0x40 and red is 0xFF x 0.75 = 0xBF,
    // expected as 0xC00040 within 3.
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
    // With fog off, the same quad shifted 16 pixels is expected pure blue: the specular alpha then
    // changes nothing.
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    for (TLVertex& v : quad)
        v.x += 16.f;
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x800080, 3));  // half way
    EXPECT_TRUE(ColorNear(Pixel(20, 4), 0x4000C0, 3)); // a quarter of the way
    EXPECT_TRUE(ColorNear(Pixel(36, 4), 0xFF0000, 1)); // past the end
    EXPECT_TRUE(ColorNear(Pixel(4, 24), 0xC00040, 3));
    EXPECT_TRUE(ColorNear(Pixel(20, 24), 0x0000FF, 0));
}

// The viewport limits pre-transformed drawing and clearing, and maps clip space for transformed geometry.
TEST_F(RenderTest, ViewportLimitsDrawingAndClearing)
{
    Clear(0xFF000000);
    // The viewport starts at X 16, Y 8 and spans 32 x 16 pixels with depth 0..1, covering columns
    // 16..47 and rows 8..23.
    const D3DVIEWPORT8 viewport{16, 8, 32, 16, 0.f, 1.f};
    ASSERT_EQ(m_device->SetViewport(&viewport), D3D_OK);
    // A Clear with no rectangles fills only the viewport: grey inside, the earlier black outside,
    // as (15, 9) and (30, 12) show.
    Clear(0xFF202020);
    // The 64 x 12 red rectangle is cut to the viewport, to columns 16..47 and rows 8..11; (48, 11)
    // stays black.
    DrawRect(0.f, 0.f, 64.f, 12.f, 0xFFFF0000);
    m_device->SetVertexShader(kColorFvf);
    // Clip space now maps onto the viewport: pixel x = 16 + 16 (x + 1) and y = 8 + 8 (1 - y). So y
    // -0.5..-1 gives rows 20..24 and x -1..1 gives columns 16..48.
    const ColorVertex whole[4] = {{-1.f, -0.5f, 0.5f, 0xFF00FF00},
                                  {1.f, -0.5f, 0.5f, 0xFF00FF00},
                                  {-1.f, -1.f, 0.5f, 0xFF00FF00},
                                  {1.f, -1.f, 0.5f, 0xFF00FF00}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, whole, sizeof(ColorVertex)), D3D_OK);
    const D3DRECT rect{0, 0, 20, 20};
    // A rectangle clear is also limited to the viewport. The rectangle 0..20 x 0..20 meets it in
    // columns 16..19 and rows 8..19, which turn blue over the red.
    ASSERT_EQ(m_device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(15, 9), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(16, 8), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(19, 19), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 8), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(47, 11), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(48, 11), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(30, 12), 0x202020, 0));
    EXPECT_TRUE(ColorNear(Pixel(16, 20), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(47, 23), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(47, 24), 0x000000, 0));
}

// Indexed drawing from buffers (with a base vertex) and from memory, 16- and 32-bit indices; an index
// outside the vertices is refused.
TEST_F(RenderTest, IndexedDrawing)
{
    Clear(0xFF000000);
    IDirect3DVertexBuffer8* vertices = nullptr;
    // Eight vertices: vertex i has x = (i % 2) x 8 + (i / 4) x 20 and y = ((i / 2) % 2) x 8.
    // Vertices 0..3 form a red 8 x 8 quad at x 0 and 4..7 a green one at x 20; for example, i = 7
    // is at (28, 8).
    ASSERT_EQ(m_device->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLFvf, D3DPOOL_MANAGED,
                                           &vertices),
              D3D_OK);
    TLVertex* v = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0), D3D_OK);
    for (int i = 0; i < 8; ++i)
        v[i] = {static_cast<float>((i % 2) * 8 + (i / 4) * 20),
                static_cast<float>(((i / 2) % 2) * 8),
                0.5f,
                1.f,
                i < 4 ? 0xFFFF0000 : 0xFF00FF00,
                0,
                0,
                0};
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    IDirect3DIndexBuffer8* indices = nullptr;
    // Six 16-bit indices, 12 bytes: two triangles, (0, 1, 2) and (2, 1, 3), over a quad.
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
    WORD* index = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, reinterpret_cast<BYTE**>(&index), 0), D3D_OK);
    const WORD quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(index, quad, sizeof quad);
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    m_device->SetStreamSource(0, vertices, sizeof(TLVertex));
    // Base vertex 4 is added to every index, so indices 0..3 read vertices 4..7 and the green quad
    // is drawn; MinIndex 0 with NumVertices 4 declares that range. The red quad is never drawn, so
    // (4, 4) stays black.
    m_device->SetIndices(indices, 4); // the second quad
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    m_device->SetIndices(indices, 5); // index 3 would read vertex 8
    // With base 5, indices 0..3 read vertices 5..8, but the buffer holds only 0..7.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // This also starts at index 2, and two triangles from there read indices 2..7, past the six
    // the buffer holds.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 2, 2), D3DERR_INVALIDCALL);
    // Indices written again are checked again: the range the same draw had before must not let 7 through.
    m_device->SetIndices(indices, 4);
    ASSERT_EQ(indices->Lock(0, 0, reinterpret_cast<BYTE**>(&index), 0), D3D_OK);
    index[5] = 7;
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    // The draw declares the range 0..3, and index 7 lies outside it (with base 4 it would read
    // vertex 11). The draw is refused even though the same call passed before the indices changed.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(indices->Lock(0, 0, reinterpret_cast<BYTE**>(&index), 0), D3D_OK);
    index[5] = 3;
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    // With the index restored to 3, the same draw succeeds and redraws the green quad.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // Stream and indices are unbound before the draws from memory and before the buffers are
    // released.
    m_device->SetStreamSource(0, nullptr, 0);
    m_device->SetIndices(nullptr, 0);

    const TLVertex memory[4] = {{40.f, 0.f, 0.5f, 1.f, 0xFF0000FF, 0, 0, 0},
                                {48.f, 0.f, 0.5f, 1.f, 0xFF0000FF, 0, 0, 0},
                                {40.f, 8.f, 0.5f, 1.f, 0xFF0000FF, 0, 0, 0},
                                {48.f, 8.f, 0.5f, 1.f, 0xFF0000FF, 0, 0, 0}};
    const DWORD quad32[6] = {0, 1, 2, 2, 1, 3};
    // 32-bit indices from memory with no base vertex: indices 0..3 read memory[0..3], the blue
    // quad checked at (44, 4).
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad32, D3DFMT_INDEX32, memory,
                                               sizeof(TLVertex)),
              D3D_OK);
    // Declaring 3 vertices makes the range 0..2, and index 3 in quad32 falls outside it.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 2, quad32, D3DFMT_INDEX32, memory,
                                               sizeof(TLVertex)),
              D3DERR_INVALIDCALL);
    // The 16-bit quad array from above draws the same blue quad again.
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad, D3DFMT_INDEX16, memory,
                                               sizeof(TLVertex)),
              D3D_OK);
    indices->Release();
    vertices->Release();
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(44, 4), 0x0000FF, 0));
}

// Draws outside a scene, without a vertex format or beyond a buffer fail and draw nothing.
TEST_F(RenderTest, BadDrawsAreRefused)
{
    Clear(0xFF000000);
    IDirect3DVertexBuffer8* vertices = nullptr;
    // The buffer holds four TLVertex, enough for one strip of two triangles starting at vertex 0.
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vertices),
              D3D_OK);
    m_device->SetStreamSource(0, vertices, sizeof(TLVertex));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Two strip triangles need four vertices; from vertex 1 that is vertices 1..4, one past the
    // end.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    // Two list triangles need six vertices, more than the four the buffer holds.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    // 7 lies past D3DPT_TRIANGLEFAN (6), the last primitive type.
    EXPECT_EQ(m_device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), 0, 1), D3DERR_INVALIDCALL);
    m_device->SetStreamSource(0, vertices, 16); // shorter than the format
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    m_device->SetStreamSource(0, vertices, sizeof(TLVertex));
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Outside a scene, the same draw that worked above is refused. The new BeginScene then gives
    // Finish a scene to close.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetStreamSource(0, nullptr, 0);
    vertices->Release();
    Finish();
}

// The stencil buffer clears and tests as its render states say.
TEST_F(RenderTest, StencilClearsAndTests)
{
    // Stencil starts at 1 everywhere and is then set to 2 in the 16 x 16 corner; the last argument
    // of Clear is the stencil value.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.f, 1), D3D_OK);
    const D3DRECT corner{0, 0, 16, 16};
    ASSERT_EQ(m_device->Clear(1, &corner, D3DCLEAR_STENCIL, 0, 1.f, 2), D3D_OK);
    m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_device->SetRenderState(D3DRS_STENCILREF, 2);
    // EQUAL 2 passes only in the corner, so red covers 0..15 x 0..15, and (20, 4) stays black.
    DrawRect(0.f, 0.f, 32.f, 32.f, 0xFFFF0000);
    // Green goes where the stencil is still 1, and raises it there.
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    // EQUAL 1 passes in the green rectangle outside the corner, for example at (20, 20). Inside
    // the corner, at (10, 10), the stencil is 2, so the red stays.
    DrawRect(8.f, 8.f, 40.f, 40.f, 0xFF00FF00);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 4), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 20), 0x00FF00, 0));
}

// Mip levels: the minifying filter picks the smaller level, MAXMIPLEVEL the first level used.
TEST_F(RenderTest, MipLevelsFollowTheFilters)
{
    IDirect3DTexture8* texture = nullptr;
    // Two levels, 8 x 8 and 4 x 4: level 0 is red and level 1 green, so the colour shows which
    // level was sampled.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    for (UINT level = 0; level < 2; ++level)
    {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // Level n is 8 >> n texels wide, so 8 and then 4. Each row starts at its Pitch, and each
        // texel is written as one DWORD.
        const UINT size = 8 >> level;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    level == 0 ? 0xFF0000 : 0x00FF00;
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    m_device->SetTexture(0, texture);
    Clear(0xFF000000);
    DrawTexturedRect(0.f, 0.f, 4.f, 4.f, 0.f, 0.f, 1.f, 1.f); // no mip filter: level 0
    m_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    DrawTexturedRect(8.f, 0.f, 12.f, 4.f, 0.f, 0.f, 1.f, 1.f);  // half size: level 1
    DrawTexturedRect(16.f, 0.f, 24.f, 8.f, 0.f, 0.f, 1.f, 1.f); // full size: level 0
    // MAXMIPLEVEL 1 makes level 1 the most detailed level allowed, so even the full-size rectangle
    // at x 32 reads green. The mip filter is still POINT for this draw.
    m_device->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 1);
    DrawTexturedRect(32.f, 0.f, 40.f, 8.f, 0.f, 0.f, 1.f, 1.f);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(1, 1), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(9, 1), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(17, 1), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(33, 1), 0x00FF00, 0));
}

// Two stages with two textures, each reading the coordinate set its TEXCOORDINDEX names.
TEST_F(RenderTest, SecondStageReadsItsOwnCoordinates)
{
    // The stripes are red then blue, and the halves white then black. Stage 1 multiplies its
    // texture by stage 0's result, so white keeps the stripe colour and black blanks it.
    const DWORD stripes[2] = {0xFFFF0000, 0xFF0000FF};
    const DWORD halves[2] = {0xFFFFFFFF, 0xFF000000};
    IDirect3DTexture8* first = MakeTexture(2, 1, D3DFMT_A8R8G8B8, stripes, 4);
    IDirect3DTexture8* second = MakeTexture(2, 1, D3DFMT_A8R8G8B8, halves, 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_device->SetTexture(0, first);
    m_device->SetTexture(1, second);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Vertex layout for D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2: position and rhw, diffuse,
    // then two (u, v) sets, in that order.
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD diffuse;
        float u0, v0, u1, v1;
    };
    // Set 0 runs left to right over the stripes; set 1 stays on the white half at the top, the black one
    // at the bottom.
    const Vertex quad[4] = {{0.f, 0.f, 0.5f, 1.f, 0xFFFFFFFF, 0.f, 0.5f, 0.25f, 0.5f},
                            {16.f, 0.f, 0.5f, 1.f, 0xFFFFFFFF, 1.f, 0.5f, 0.25f, 0.5f},
                            {0.f, 16.f, 0.5f, 1.f, 0xFFFFFFFF, 0.f, 0.5f, 0.75f, 0.5f},
                            {16.f, 16.f, 0.5f, 1.f, 0xFFFFFFFF, 1.f, 0.5f, 0.75f, 0.5f}};
    m_device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    Clear(0xFF00FF00);
    // At this point stage 1 reads coordinate set 1, which the checks rely on: at (2, 13), u1 is
    // near 0.75, so the pixel reads black.
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    // Both stages on set 0: the second texture now runs left to right as well.
    m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Vertex moved[4];
    for (int i = 0; i < 4; ++i)
    {
        moved[i] = quad[i];
        moved[i].x += 20.f;
    }
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, moved, sizeof(Vertex)), D3D_OK);
    m_device->SetTexture(0, nullptr);
    m_device->SetTexture(1, nullptr);
    first->Release();
    second->Release();
    Finish();
    // Pixel (2, 2) reads u0 = 2 / 16 (red stripe) and u1 = 0.25 (white), so it is red; (13, 2)
    // reads u0 = 13 / 16, blue. In the moved quad, (22, 13) reads u0 = 0.125 for both textures,
    // red times white, and (33, 2) reads 0.8125, blue times black.
    EXPECT_TRUE(ColorNear(Pixel(2, 2), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(13, 2), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(2, 13), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(22, 13), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(33, 2), 0x000000, 0));
}

// The 2D library's sprite state block, applied before a batch of pre-transformed sprites.
TEST_F(RenderTest, SpriteStateBlockDrawsBlendedSprites)
{
    // The caps are read to choose the address mode recorded in the block.
    D3DCAPS8 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    // Between BeginStateBlock and EndStateBlock the Set calls are recorded into the block named by
    // token. The ASSERTs check that each call is accepted while recording.
    ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_DITHERENABLE, TRUE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_MULTISAMPLEANTIALIAS, FALSE},
    };
    for (auto [state, value] : states)
        ASSERT_EQ(m_device->SetRenderState(state, value), D3D_OK);
    // CLAMP when the caps report it, WRAP otherwise.
    const DWORD address =
        (caps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stages[] = {
        {D3DTSS_COLOROP, D3DTOP_MODULATE},  {D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {D3DTSS_COLORARG2, D3DTA_DIFFUSE},  {D3DTSS_ALPHAOP, D3DTOP_MODULATE},
        {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},  {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {D3DTSS_ADDRESSU, address},         {D3DTSS_ADDRESSV, address},
        {D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
        {D3DTSS_MIPFILTER, D3DTEXF_NONE},   {D3DTSS_MAXMIPLEVEL, 0},
        {D3DTSS_MIPMAPLODBIAS, 0},
    };
    for (auto [type, value] : stages)
        ASSERT_EQ(m_device->SetTextureStageState(0, type, value), D3D_OK);
    DWORD token = 0;
    ASSERT_EQ(m_device->EndStateBlock(&token), D3D_OK);

    // A 16 x 16 page: an opaque red disc on a transparent ground, then a half-transparent green square.
    IDirect3DTexture8* page = nullptr;
    // A 16 x 16 A4R4G4B4 page, written one 16-bit WORD per texel through Pitch.
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &page), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(page->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            WORD texel = 0;
            // The disc is centred at (3.5, 3.5) with radius 3.5 (12.25 = 3.5 x 3.5). Texel (3, 3)
            // has squared distance 0.5 and is inside; texel (0, 0) has 24.5 and stays 0.
            if (x < 8 && y < 8 && (x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) <= 12.25)
                texel = 0xFF00;
            else if (x >= 8 && y < 8)
                texel = 0x80F0;
            reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = texel;
        }
    ASSERT_EQ(page->UnlockRect(0), D3D_OK);

    IDirect3DVertexBuffer8* buffer = nullptr;
    // Six vertices for each of four sprites: 24 vertices in all, drawn as 8 triangles from one
    // buffer.
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * 4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, kTLFvf,
                                           D3DPOOL_MANAGED, &buffer),
              D3D_OK);
    TLVertex* v = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0), D3D_OK);
    // Writes one sprite as two triangles (corners 0, 1, 2 and 2, 1, 3) starting at out; cellX 0
    // picks the disc cell and 8 the green one. On an 8-pixel sprite, pixel i samples the centre of
    // texel cellX + i; a 16-pixel sprite steps half a texel per pixel.
    auto sprite = [&](TLVertex* out, float x, float y, float size, int cellX, DWORD color) {
        const float u1 = (cellX + 0.5f) / 16.f;
        const float u2 = (cellX + 8 + 0.5f) / 16.f;
        const float v1 = 0.5f / 16.f;
        const float v2 = 8.5f / 16.f;
        const TLVertex corners[4] = {{x, y, 0.f, 1.f, color, 0, u1, v1},
                                     {x + size, y, 0.f, 1.f, color, 0, u2, v1},
                                     {x, y + size, 0.f, 1.f, color, 0, u1, v2},
                                     {x + size, y + size, 0.f, 1.f, color, 0, u2, v2}};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int i = 0; i < 6; ++i)
            out[i] = corners[order[i]];
    };
    // Sprite 0 is opaque at (4, 4), and sprite 1 (green) at (8, 8) overlaps its lower right.
    // Sprite 2 is the disc at double size with vertex alpha 0x80, and sprite 3 is green tinted by
    // 0xFF8080FF. The block's MODULATE multiplies texel by vertex colour in both colour and alpha.
    sprite(v + 0, 4.f, 4.f, 8.f, 0, 0xFFFFFFFF);
    sprite(v + 6, 8.f, 8.f, 8.f, 8, 0xFFFFFFFF);
    sprite(v + 12, 24.f, 4.f, 16.f, 0, 0x80FFFFFF);
    sprite(v + 18, 44.f, 20.f, 16.f, 8, 0xFF8080FF);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    Clear(0xFF000040);
    // Applying the block sets the recorded states. The vertex shader, stream and texture are set
    // after it and are not part of the block.
    ASSERT_EQ(m_device->ApplyStateBlock(token), D3D_OK);
    ASSERT_EQ(m_device->SetVertexShader(kTLFvf), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, buffer, sizeof(TLVertex)), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, page), D3D_OK);
    // The 24 vertices as a triangle list make 8 triangles, two per sprite. With CULLMODE NONE from
    // the block, the winding of the corner order does not matter.
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 8), D3D_OK);
    m_device->SetStreamSource(0, nullptr, 0);
    m_device->SetTexture(0, nullptr);
    EXPECT_EQ(m_device->DeleteStateBlock(token), D3D_OK);
    buffer->Release();
    page->Release();
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(7, 7), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x000040, 0)); // outside the disc: dropped by the alpha test
    // The whole frame is compared with the stored "sprites" image, allowing 2 per channel.
    EXPECT_TRUE(MatchesGolden("sprites", m_frame, m_frameWidth, m_frameHeight, 2));
}

// A lit, fogged mesh through the whole transform pipeline, compared with a stored image.
TEST_F(RenderTest, LitFoggedSceneMatchesGolden)
{
    // Colour is cleared to 0x102030, the RGB of the fog colour, and depth to 1, so depth testing
    // and CCW culling can hide the cubes' hidden faces.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.f, 0), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    m_device->SetRenderState(D3DRS_AMBIENT, 0x00181818);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0x00102030);
    // Linear fog from 4 to 9. At eye depth 4.5, near the first cube's centre, f = (9 - 4.5) / 5 =
    // 0.9; at 8, near the second cube's centre, f = 0.2.
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const float fogStart = 4.f;
    const float fogEnd = 9.f;
    m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(fogStart));
    m_device->SetRenderState(D3DRS_FOGEND, FloatBits(fogEnd));
    const D3DMATRIX projection = PerspectiveLH(0.9f, 64.f / 48.f, 1.f, 20.f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATERIAL8 material{};
    material.Diffuse = {0.9f, 0.6f, 0.3f, 1.f};
    material.Ambient = {1.f, 1.f, 1.f, 1.f};
    material.Specular = {1.f, 1.f, 1.f, 1.f};
    material.Power = 16.f;
    m_device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light.Specular = {0.5f, 0.5f, 0.5f, 1.f};
    light.Direction = {0.5f, -0.5f, 1.f};
    m_device->SetLight(0, &light);
    m_device->LightEnable(0, TRUE);
    // The second light copies the first, specular included, and changes only its diffuse and
    // direction.
    D3DLIGHT8 second = light;
    second.Diffuse = {0.f, 0.2f, 0.4f, 1.f};
    second.Direction = {-1.f, 0.f, 0.f};
    m_device->SetLight(1, &second);
    m_device->LightEnable(1, TRUE);
    // A cube as an indexed triangle list: six faces, clockwise seen from outside.
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    // Face 0, at z = -1 and facing the viewer, lists top-left, top-right, bottom-left,
    // bottom-right as seen from in front. That fits the 0, 1, 2 / 2, 1, 3 index pattern below.
    const int faces[6][4] = {{2, 3, 0, 1}, {3, 7, 1, 5}, {7, 6, 5, 4},
                             {6, 2, 4, 0}, {6, 7, 2, 3}, {0, 1, 4, 5}};
    const float normals[6][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Four vertices per face, 24 in all, so each face carries its own normal; shared corners are
    // repeated.
    NormalVertex vertices[24];
    WORD indices[36];
    for (int f = 0; f < 6; ++f)
    {
        for (int c = 0; c < 4; ++c)
        {
            const float* q = p[faces[f][c]];
            vertices[f * 4 + c] = {q[0], q[1], q[2], normals[f][0], normals[f][1], normals[f][2]};
        }
        // The indices for face f start at 4f; face 2, for example, uses 8, 9, 10, 10, 9, 11.
        const WORD base = static_cast<WORD>(f * 4);
        const WORD quad[6] = {base,           WORD(base + 1), WORD(base + 2),
                              WORD(base + 2), WORD(base + 1), WORD(base + 3)};
        std::memcpy(indices + f * 6, quad, sizeof quad);
    }
    m_device->SetVertexShader(kNormalFvf);
    // Two cubes: one at x -1.6, z 4.5 turned 0.6 about y, and one at x 1.8, z 8 turned -0.4.
    for (auto [x, z, angle] : {std::tuple{-1.6f, 4.5f, 0.6f}, std::tuple{1.8f, 8.f, -0.4f}})
    {
        // Turn about y, then about x a little, then move away.
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // A rotation about y by angle, in row-vector form, with c and s at _11, _13, _31 and _33.
        D3DMATRIX world = Identity();
        world._11 = c;
        world._13 = -s;
        world._31 = s;
        world._33 = c;
        D3DMATRIX tilt = Identity();
        tilt._22 = std::cos(0.5f);
        tilt._23 = std::sin(0.5f);
        tilt._32 = -std::sin(0.5f);
        tilt._33 = std::cos(0.5f);
        ASSERT_EQ(m_device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
        // Combines the world just set with the tilt, a rotation of 0.5 about x.
        ASSERT_EQ(m_device->MultiplyTransform(D3DTS_WORLD, &tilt), D3D_OK);
        const D3DMATRIX move = Translation(x, 0.f, z);
        // Both rotation matrices have zero translation rows and zero fourth columns apart from _44
        // = 1. Writing move's translation into _41.._43 of their product therefore equals
        // multiplying by move afterwards: rotate first, then place at (x, 0, z).
        D3DMATRIX placed;
        m_device->GetTransform(D3DTS_WORLD, &placed);
        placed._41 = move._41;
        placed._42 = move._42;
        placed._43 = move._43;
        m_device->SetTransform(D3DTS_WORLD, &placed);
        // 24 vertices and 12 triangles from 36 16-bit indices, drawn from memory with the world
        // just set.
        ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 24, 12, indices, D3DFMT_INDEX16,
                                                   vertices, sizeof(NormalVertex)),
                  D3D_OK);
    }
    Finish();
    // The whole frame is compared with the stored "lit_fog_scene" image, allowing 3 per channel.
    EXPECT_TRUE(MatchesGolden("lit_fog_scene", m_frame, m_frameWidth, m_frameHeight, 3));
}

} // namespace
} // namespace d3dtest
