// Render and stage states beyond blending and lighting: the last pixel of lines, fill modes, depth bias,
// point size and sprites, texture transforms, the battle's state blocks, and the states the device refuses.
#include "d3d_support.h"

#include <algorithm>
#include <string>

namespace d3dtest {
namespace {

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE: the battle's screen-space lines and triangles.
struct ScreenVertex
{
    float x, y, z, rhw;
    DWORD diffuse;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct Point
{
    int x, y;
};

class StateTest : public DeviceTest
{
protected:
    void Start(bool depth = true, D3DFORMAT depthFormat = D3DFMT_D24S8)
    {
        m_device = MakeDevice(kWidth, kHeight, depth, 0x44, depthFormat);
        ASSERT_NE(m_device, nullptr);
        Set2DStates();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(0xFF000000);
    }

    void Finish()
    {
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    // World space whose (x, y) lands on the pixel centre (x + 32, 24 - y): an orthographic camera.
    void SetPixelCamera()
    {
        const D3DMATRIX identity = Identity();
        const D3DMATRIX ortho = OrthoLH(static_cast<float>(kWidth), static_cast<float>(kHeight), 0.f, 1.f);
        m_device->SetTransform(D3DTS_WORLD, &identity);
        m_device->SetTransform(D3DTS_VIEW, &identity);
        m_device->SetTransform(D3DTS_PROJECTION, &ortho);
    }

    static ColorVertex World(float px, float py, DWORD color, float z = 0.5f)
    {
        return {px - kWidth / 2.f, kHeight / 2.f - py, z, color};
    }

    void Additive()
    {
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
};

// The pixels from `from` to `to`, both included, one step at a time along a row, column or diagonal.
std::vector<Point> PixelRun(Point from, Point to)
{
    std::vector<Point> points;
    const int dx = (to.x > from.x) - (to.x < from.x);
    const int dy = (to.y > from.y) - (to.y < from.y);
    for (Point p = from;; p.x += dx, p.y += dy)
    {
        points.push_back(p);
        if (p.x == to.x && p.y == to.y)
            break;
    }
    return points;
}

// Line lists and strips, pre-transformed and transformed, direct and indexed: with D3DRS_LASTPIXEL on the
// pixel of each line's end is drawn, off it is not, and no pixel is drawn twice (the blend is additive).
TEST_F(StateTest, LastPixelDrawsOrOmitsTheEndOfEachLine)
{
    constexpr DWORD kColor = 0xFF404040;
    struct Case
    {
        const char* name;
        bool transformed;
        D3DPRIMITIVETYPE type;
        bool indexed;
    };
    const Case cases[] = {
        {"screen line list", false, D3DPT_LINELIST, false},
        {"screen line strip", false, D3DPT_LINESTRIP, false},
        {"world line list", true, D3DPT_LINELIST, false},
        {"world line strip", true, D3DPT_LINESTRIP, false},
        {"indexed world line list", true, D3DPT_LINELIST, true},
        {"indexed screen line strip", false, D3DPT_LINESTRIP, true},
    };
    // A horizontal, a vertical and a diagonal line (as a list), or the same corners joined (as a strip).
    const Point corners[] = {{4, 5}, {12, 5}, {12, 13}, {18, 19}};
    for (const Case& c : cases)
        for (BOOL lastPixel : {TRUE, FALSE})
        {
            SCOPED_TRACE(std::string(c.name) + (lastPixel ? ", last pixel on" : ", last pixel off"));
            if (m_device)
            {
                ASSERT_EQ(m_device->Release(), 0u);
                m_device = nullptr;
            }
            Start(false);
            Additive();
            SetPixelCamera();
            ASSERT_EQ(m_device->SetRenderState(D3DRS_LASTPIXEL, lastPixel), D3D_OK);

            const bool list = c.type == D3DPT_LINELIST;
            std::vector<Point> ends;
            if (list)
                ends = {corners[0], corners[1], corners[1], corners[2], corners[2], corners[3]};
            else
                ends = {corners[0], corners[1], corners[2], corners[3]};
            // Indexed draws read the vertices backwards through the indices.
            std::vector<WORD> indices;
            for (size_t i = 0; i < ends.size(); ++i)
                indices.push_back(static_cast<WORD>(ends.size() - 1 - i));
            const UINT primitives = static_cast<UINT>(list ? ends.size() / 2 : ends.size() - 1);
            if (c.transformed)
            {
                std::vector<ColorVertex> v;
                for (const Point& p : ends)
                    v.push_back(World(static_cast<float>(p.x), static_cast<float>(p.y), kColor));
                if (c.indexed)
                    std::reverse(v.begin(), v.end());
                ASSERT_EQ(m_device->SetVertexShader(kColorFvf), D3D_OK);
                const HRESULT hr =
                    c.indexed ? m_device->DrawIndexedPrimitiveUP(c.type, 0, static_cast<UINT>(v.size()),
                                                                 primitives, indices.data(), D3DFMT_INDEX16,
                                                                 v.data(), sizeof(ColorVertex))
                              : m_device->DrawPrimitiveUP(c.type, primitives, v.data(), sizeof(ColorVertex));
                ASSERT_EQ(hr, D3D_OK);
            }
            else
            {
                std::vector<ScreenVertex> v;
                for (const Point& p : ends)
                    v.push_back({static_cast<float>(p.x), static_cast<float>(p.y), 0.5f, 1.f, kColor});
                if (c.indexed)
                    std::reverse(v.begin(), v.end());
                ASSERT_EQ(m_device->SetVertexShader(kScreenFvf), D3D_OK);
                const HRESULT hr =
                    c.indexed ? m_device->DrawIndexedPrimitiveUP(c.type, 0, static_cast<UINT>(v.size()),
                                                                 primitives, indices.data(), D3DFMT_INDEX16,
                                                                 v.data(), sizeof(ScreenVertex))
                              : m_device->DrawPrimitiveUP(c.type, primitives, v.data(), sizeof(ScreenVertex));
                ASSERT_EQ(hr, D3D_OK);
            }
            Finish();

            // Each line covers its start up to, not including, its end; the strip's inner corners are the
            // next line's start. The last pixel adds the end of every line of a list, of the strip's last.
            std::vector<Point> expected;
            for (int i = 0; i < 3; ++i)
            {
                std::vector<Point> run = PixelRun(corners[i], corners[i + 1]);
                run.pop_back();
                expected.insert(expected.end(), run.begin(), run.end());
                if (lastPixel && (list || i == 2))
                    expected.push_back(corners[i + 1]);
            }
            if (list && lastPixel)
            {
                // The end of one line is the start of the next: those two pixels are drawn twice.
                for (Point twice : {corners[1], corners[2]})
                    EXPECT_TRUE(ColorNear(Pixel(twice.x, twice.y), 0x808080, 1))
                        << twice.x << ", " << twice.y;
            }
            int lit = 0;
            for (const Point& p : expected)
            {
                const bool doubled = list && lastPixel &&
                                     ((p.x == corners[1].x && p.y == corners[1].y) ||
                                      (p.x == corners[2].x && p.y == corners[2].y));
                if (!doubled)
                {
                    EXPECT_TRUE(ColorNear(Pixel(p.x, p.y), 0x404040, 1)) << p.x << ", " << p.y;
                }
            }
            for (int y = 0; y < static_cast<int>(kHeight); ++y)
                for (int x = 0; x < static_cast<int>(kWidth); ++x)
                    lit += (Pixel(x, y) & 0xFFFFFF) != 0;
            // The doubled pixels are counted in the list once each.
            const size_t distinct = expected.size() - (list && lastPixel ? 2 : 0);
            EXPECT_EQ(static_cast<size_t>(lit), distinct);
            if (!lastPixel)
            {
                EXPECT_TRUE(ColorNear(Pixel(corners[3].x, corners[3].y), 0, 0));
            }
        }
}

// A point of size s at x covers the pixel centres from x - s / 2 up to, not including, x + s / 2 (and the
// same in y), at whole and half-pixel positions, odd and even sizes; the size clamps to the minimum and
// maximum states, and a line's last pixel stays one pixel whatever the point size.
TEST_F(StateTest, PointsCoverTheirSquareAndClampTheirSize)
{
    Start(false);
    struct Case
    {
        float x, y, size;
        int first, count; // covered pixels from `first`, in x (and from first - x + y in y)
    };
    const Case cases[] = {
        {10.f, 10.f, 4.f, 8, 4},  {20.5f, 10.5f, 1.f, 20, 1}, {30.5f, 10.5f, 3.f, 29, 3},
        {40.f, 10.f, 3.f, 39, 3}, {50.5f, 10.5f, 4.f, 49, 4}, {10.f, 24.f, 1.f, 10, 1},
    };
    ASSERT_EQ(m_device->SetVertexShader(kScreenFvf), D3D_OK);
    for (const Case& c : cases)
    {
        const ScreenVertex point[] = {{c.x, c.y, 0.5f, 1.f, 0xFFFFFFFF}};
        ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE, FloatBits(c.size)), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(ScreenVertex)), D3D_OK);
    }
    const ScreenVertex line[] = {{10.f, 40.f, 0.5f, 1.f, 0xFFFFFFFF}, {20.f, 40.f, 0.5f, 1.f, 0xFFFFFFFF}};
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE, FloatBits(4.f)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ScreenVertex)), D3D_OK);
    // Size 4 clamped to a maximum of 2, and size 1 raised to a minimum of 2.
    const ScreenVertex clamped[] = {{30.f, 24.f, 0.5f, 1.f, 0xFFFFFFFF}};
    const ScreenVertex raised[] = {{40.f, 24.f, 0.5f, 1.f, 0xFFFFFFFF}};
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(2.f)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, clamped, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.f)), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(2.f)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, raised, sizeof(ScreenVertex)), D3D_OK);
    Finish();

    auto covered = [&](int x0, int y0, int count) {
        for (int y = y0 - 2; y < y0 + count + 2; ++y)
            for (int x = x0 - 2; x < x0 + count + 2; ++x)
            {
                const bool inside = x >= x0 && x < x0 + count && y >= y0 && y < y0 + count;
                EXPECT_TRUE(ColorNear(Pixel(x, y), inside ? 0xFFFFFF : 0, 0)) << x << ", " << y;
            }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + " at " + std::to_string(c.x));
        covered(c.first, c.first - static_cast<int>(c.x) + static_cast<int>(c.y), c.count);
    }
    covered(29, 23, 2);
    covered(39, 23, 2);
    for (int x = 10; x <= 20; ++x)
        EXPECT_TRUE(ColorNear(Pixel(x, 40), 0xFFFFFF, 0)) << x;
    EXPECT_TRUE(ColorNear(Pixel(20, 39), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(20, 41), 0, 0));
    EXPECT_TRUE(ColorNear(Pixel(21, 40), 0, 0));
}

// A point sprite spreads the whole texture over the point, its first texel at the top left.
TEST_F(StateTest, PointSpritesSpreadTheTextureOverThePoint)
{
    Start(false);
    const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, texels, 8);
    std::memcpy(static_cast<BYTE*>(locked.pBits) + locked.Pitch, texels + 2, 8);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    m_device->SetTexture(0, texture);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSIZE, FloatBits(8.f)), D3D_OK);
    const ScreenVertex point[] = {{20.f, 20.f, 0.5f, 1.f, 0xFFFFFFFF}};
    ASSERT_EQ(m_device->SetVertexShader(kScreenFvf), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(ScreenVertex)), D3D_OK);
    // Off again, the same point is a plain square of the texel at the vertex's (absent) coordinates.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE), D3D_OK);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    const ScreenVertex plain[] = {{40.f, 20.f, 0.5f, 1.f, 0xFFFFFFFF}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, plain, sizeof(ScreenVertex)), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(17, 17), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(22, 17), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(17, 22), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(22, 22), 0xFFFFFF, 0));
    EXPECT_TRUE(ColorNear(Pixel(40, 20), 0xFFFFFF, 0));
}

// Wire-frame fill draws a triangle's edges and leaves its inside alone, transformed and pre-transformed;
// solid fill covers it; point fill draws the corners only.
TEST_F(StateTest, FillModesDrawFacesEdgesOrCorners)
{
    Start(false);
    SetPixelCamera();
    struct Case
    {
        DWORD fill;
        int left; // left column of the triangle: each case has its own part of the back buffer
        bool transformed;
    };
    const Case cases[] = {
        {D3DFILL_SOLID, 2, false},
        {D3DFILL_WIREFRAME, 18, false},
        {D3DFILL_POINT, 34, false},
        {D3DFILL_WIREFRAME, 50, true},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(m_device->SetRenderState(D3DRS_FILLMODE, c.fill), D3D_OK);
        const float l = static_cast<float>(c.left);
        // A right triangle, clockwise, corners on pixel centres: (l, 4), (l + 12, 4), (l, 16).
        if (c.transformed)
        {
            const ColorVertex v[] = {World(l, 4.f, 0xFFFFFFFF), World(l + 12.f, 4.f, 0xFFFFFFFF),
                                     World(l, 16.f, 0xFFFFFFFF)};
            ASSERT_EQ(m_device->SetVertexShader(kColorFvf), D3D_OK);
            ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex)), D3D_OK);
        }
        else
        {
            const ScreenVertex v[] = {{l, 4.f, 0.5f, 1.f, 0xFFFFFFFF},
                                      {l + 12.f, 4.f, 0.5f, 1.f, 0xFFFFFFFF},
                                      {l, 16.f, 0.5f, 1.f, 0xFFFFFFFF}};
            ASSERT_EQ(m_device->SetVertexShader(kScreenFvf), D3D_OK);
            ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
        }
    }
    Finish();
    for (const Case& c : cases)
    {
        SCOPED_TRACE("fill " + std::to_string(c.fill) + " at " + std::to_string(c.left));
        const int l = c.left;
        const DWORD inside = Pixel(l + 3, 8);
        const DWORD topEdge = Pixel(l + 6, 4);
        const DWORD leftEdge = Pixel(l, 10);
        const DWORD corner = Pixel(l, 4);
        switch (c.fill)
        {
        case D3DFILL_SOLID:
            EXPECT_TRUE(ColorNear(inside, 0xFFFFFF, 0));
            EXPECT_TRUE(ColorNear(topEdge, 0xFFFFFF, 0));
            break;
        case D3DFILL_WIREFRAME:
            EXPECT_TRUE(ColorNear(inside, 0, 0));
            EXPECT_TRUE(ColorNear(topEdge, 0xFFFFFF, 0));
            EXPECT_TRUE(ColorNear(leftEdge, 0xFFFFFF, 0));
            EXPECT_TRUE(ColorNear(Pixel(l + 6, 10), 0xFFFFFF, 0)); // the hypotenuse
            break;
        default:
            EXPECT_TRUE(ColorNear(inside, 0, 0));
            EXPECT_TRUE(ColorNear(topEdge, 0, 0));
            EXPECT_TRUE(ColorNear(corner, 0xFFFFFF, 0));
            EXPECT_TRUE(ColorNear(Pixel(l, 16), 0xFFFFFF, 0));
            break;
        }
    }
}

// Depth bias draws a surface, a line or a point coplanar with what is already there in front of it, on
// 24- and 16-bit depth buffers, pre-transformed and transformed; without bias the less-than test hides it.
TEST_F(StateTest, DepthBiasBringsCoplanarShapesForward)
{
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D16})
        for (bool transformed : {false, true})
        {
            SCOPED_TRACE(std::string(format == D3DFMT_D16 ? "D16" : "D24S8") +
                         (transformed ? ", transformed" : ", pre-transformed"));
            if (m_device)
            {
                ASSERT_EQ(m_device->Release(), 0u);
                m_device = nullptr;
            }
            Start(true, format);
            SetPixelCamera();
            ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
            m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
            // Far from the near plane, where a depth step is smallest in a perspective scene.
            const float z = 0.9f;
            auto quad = [&](float x1, float y1, float x2, float y2, DWORD color) {
                if (transformed)
                {
                    const ColorVertex v[] = {World(x1, y1, color, z), World(x2, y1, color, z),
                                             World(x1, y2, color, z), World(x2, y2, color, z)};
                    m_device->SetVertexShader(kColorFvf);
                    return m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
                }
                const ScreenVertex v[] = {{x1, y1, z, 1.f, color},
                                          {x2, y1, z, 1.f, color},
                                          {x1, y2, z, 1.f, color},
                                          {x2, y2, z, 1.f, color}};
                m_device->SetVertexShader(kScreenFvf);
                return m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
            };
            auto line = [&](float y, DWORD color) {
                if (transformed)
                {
                    const ColorVertex v[] = {World(4.f, y, color, z), World(60.f, y, color, z)};
                    m_device->SetVertexShader(kColorFvf);
                    return m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ColorVertex));
                }
                const ScreenVertex v[] = {{4.f, y, z, 1.f, color}, {60.f, y, z, 1.f, color}};
                m_device->SetVertexShader(kScreenFvf);
                return m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ScreenVertex));
            };
            ASSERT_EQ(quad(0.f, 0.f, 64.f, 48.f, 0xFF800000), D3D_OK);
            // Unbiased: hidden by the equal depth.
            ASSERT_EQ(quad(4.f, 4.f, 28.f, 20.f, 0xFF00FF00), D3D_OK);
            ASSERT_EQ(line(30.f, 0xFF00FF00), D3D_OK);
            ASSERT_EQ(m_device->SetRenderState(D3DRS_ZBIAS, 1), D3D_OK);
            ASSERT_EQ(quad(36.f, 4.f, 60.f, 20.f, 0xFF0000FF), D3D_OK);
            ASSERT_EQ(line(36.f, 0xFF0000FF), D3D_OK);
            // A greater bias wins over a smaller one.
            ASSERT_EQ(m_device->SetRenderState(D3DRS_ZBIAS, 16), D3D_OK);
            ASSERT_EQ(quad(44.f, 8.f, 52.f, 16.f, 0xFFFFFFFF), D3D_OK);
            Finish();
            EXPECT_TRUE(ColorNear(Pixel(10, 10), 0x800000, 0));
            EXPECT_TRUE(ColorNear(Pixel(20, 30), 0x800000, 0));
            EXPECT_TRUE(ColorNear(Pixel(40, 10), 0x0000FF, 0));
            EXPECT_TRUE(ColorNear(Pixel(20, 36), 0x0000FF, 0));
            EXPECT_TRUE(ColorNear(Pixel(48, 12), 0xFFFFFF, 0));
        }
}

// The texture transform of a stage moves its coordinates (two-element sets extended with a 1 in the third
// place, as the row-vector matrix expects), and the coordinate index picks the set it reads.
TEST_F(StateTest, TextureTransformAndCoordinateIndexMoveTheLookup)
{
    Start(false);
    // Four texels in a row: red, green, blue, white.
    const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, texels, sizeof texels);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    m_device->SetTexture(0, texture);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);

    // Two coordinate sets: set 0 at the red texel, set 1 at the blue one.
    struct TwoSetVertex
    {
        float x, y, z, rhw;
        float u0, v0, u1, v1;
    };
    constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_TEX2;
    auto rect = [&](float x) {
        const TwoSetVertex v[] = {{x, 4.f, 0.5f, 1.f, 0.125f, 0.5f, 0.625f, 0.5f},
                                  {x + 4.f, 4.f, 0.5f, 1.f, 0.125f, 0.5f, 0.625f, 0.5f},
                                  {x, 8.f, 0.5f, 1.f, 0.125f, 0.5f, 0.625f, 0.5f},
                                  {x + 4.f, 8.f, 0.5f, 1.f, 0.125f, 0.5f, 0.625f, 0.5f}};
        return m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TwoSetVertex));
    };
    ASSERT_EQ(m_device->SetVertexShader(kFvf), D3D_OK);
    ASSERT_EQ(rect(4.f), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1), D3D_OK);
    ASSERT_EQ(rect(12.f), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0), D3D_OK);
    // u + 0.25 through the third row: one texel to the right.
    D3DMATRIX shift = Identity();
    shift._31 = 0.25f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_TEXTURE0, &shift), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), D3D_OK);
    ASSERT_EQ(rect(20.f), D3D_OK);
    // u x 2 + 0.375: the blue texel.
    shift._11 = 2.f;
    shift._31 = 0.375f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_TEXTURE0, &shift), D3D_OK);
    ASSERT_EQ(rect(28.f), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE), D3D_OK);
    ASSERT_EQ(rect(36.f), D3D_OK);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(6, 6), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(14, 6), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(22, 6), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(30, 6), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(38, 6), 0xFF0000, 0));
}

// The battle's three blocks, recorded from complete blocks and then with their settings: B draws
// wire-frame where A fills, A draws a world line's last pixel and C leaves a screen line's out.
TEST_F(StateTest, BattleStateBlocksApplyTheirFillAndLastPixel)
{
    Start(true);
    SetPixelCamera();
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
    auto record = [&](bool wire, bool screen, DWORD* token) {
        ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
        // The complete block first: every state at the device's current value.
        for (DWORD s = 0; s < 256; ++s)
        {
            DWORD value;
            if (m_device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &value) == D3D_OK)
            {
                ASSERT_EQ(m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), value), D3D_OK) << s;
            }
        }
        for (DWORD stage = 0; stage < 8; ++stage)
            for (DWORD t = 1; t < 29; ++t)
            {
                DWORD value;
                const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(t);
                if (m_device->GetTextureStageState(stage, type, &value) == D3D_OK)
                {
                    ASSERT_EQ(m_device->SetTextureStageState(stage, type, value), D3D_OK)
                        << stage << " " << t;
                }
            }
        m_device->SetTexture(0, nullptr);
        m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        m_device->SetRenderState(D3DRS_ZENABLE, screen ? D3DZB_FALSE : D3DZB_TRUE);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
        m_device->SetRenderState(D3DRS_LASTPIXEL, screen ? FALSE : TRUE);
        m_device->SetRenderState(D3DRS_FILLMODE, wire ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        if (!screen)
        {
            m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            m_device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            m_device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
            m_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
            m_device->SetVertexShader(kColorFvf);
            const D3DMATRIX identity = Identity();
            m_device->SetTransform(D3DTS_WORLD, &identity);
        }
        ASSERT_EQ(m_device->EndStateBlock(token), D3D_OK);
    };
    DWORD a = 0, b = 0, c = 0;
    record(false, false, &a);
    record(true, false, &b);
    record(false, true, &c);
    // The device's own states are untouched by the recording.
    DWORD fill = 0;
    m_device->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_SOLID));
    // Something else in between, which the blocks must undo.
    m_device->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    m_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);

    const ColorVertex solid[] = {World(4.f, 4.f, 0xFF808080), World(16.f, 4.f, 0xFF808080),
                                 World(4.f, 16.f, 0xFF808080)};
    const ColorVertex wire[] = {World(24.f, 4.f, 0xFF808080), World(36.f, 4.f, 0xFF808080),
                                World(24.f, 16.f, 0xFF808080)};
    const ColorVertex worldLine[] = {World(4.f, 30.f, 0xFF808080), World(20.f, 30.f, 0xFF808080)};
    const ScreenVertex screenLine[] = {{4.f, 40.f, 0.5f, 1.f, 0xFF808080},
                                       {20.f, 40.f, 0.5f, 1.f, 0xFF808080}};
    ASSERT_EQ(m_device->ApplyStateBlock(a), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, solid, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, worldLine, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(m_device->ApplyStateBlock(b), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wire, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(m_device->ApplyStateBlock(c), D3D_OK);
    ASSERT_EQ(m_device->SetVertexShader(kScreenFvf), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_LINELIST, 1, screenLine, sizeof(ScreenVertex)), D3D_OK);
    Finish();
    EXPECT_TRUE(ColorNear(Pixel(7, 8), 0x808080, 1));   // A: filled
    EXPECT_TRUE(ColorNear(Pixel(27, 8), 0, 0));         // B: hollow
    EXPECT_TRUE(ColorNear(Pixel(30, 4), 0x808080, 1));  // B: its edge
    EXPECT_TRUE(ColorNear(Pixel(20, 30), 0x808080, 1)); // A: the last pixel
    EXPECT_TRUE(ColorNear(Pixel(19, 40), 0x808080, 1));
    EXPECT_TRUE(ColorNear(Pixel(20, 40), 0, 0)); // C: no last pixel
    for (DWORD token : {a, b, c})
        EXPECT_EQ(m_device->DeleteStateBlock(token), D3D_OK);
}

// States the device keeps but cannot draw with: their default value is accepted (also while a block
// records, and when a block of every state applies it), anything else is refused and changes nothing; the
// caps say the same.
TEST_F(StateTest, UnsupportedStatesRefuseAllButTheirDefault)
{
    Start(false);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    struct RenderCase
    {
        D3DRENDERSTATETYPE state;
        DWORD defaultValue;
        DWORD refused;
    };
    const RenderCase renderCases[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE, D3DZB_USEW},
        {D3DRS_FILLMODE, D3DFILL_SOLID, 4},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, D3DSHADE_PHONG},
        {D3DRS_LINEPATTERN, 0, 0xFFFF0001},
        {D3DRS_ZVISIBLE, 0, TRUE},
        {D3DRS_EDGEANTIALIAS, FALSE, TRUE},
        {D3DRS_ZBIAS, 0, 17},
        {D3DRS_RANGEFOGENABLE, FALSE, TRUE},
        {D3DRS_WRAP0, 0, D3DWRAP_U},
        {D3DRS_WRAP7, 0, D3DWRAP_U | D3DWRAP_V},
        {D3DRS_VERTEXBLEND, D3DVBF_DISABLE, D3DVBF_2WEIGHTS},
        {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE, TRUE},
        {D3DRS_CLIPPLANEENABLE, 0, 1},
        {D3DRS_POINTSCALEENABLE, FALSE, TRUE},
        {D3DRS_PATCHEDGESTYLE, 0, 1},
        {D3DRS_PATCHSEGMENTS, FloatBits(1.f), FloatBits(4.f)},
    };
    struct StageCase
    {
        D3DTEXTURESTAGESTATETYPE type;
        DWORD defaultValue;
        DWORD refused;
    };
    const StageCase stageCases[] = {
        {D3DTSS_TEXCOORDINDEX, 1, D3DTSS_TCI_CAMERASPACENORMAL | 1},
        {D3DTSS_TEXCOORDINDEX, 1, D3DTSS_TCI_CAMERASPACEPOSITION},
        {D3DTSS_TEXCOORDINDEX, 1, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
        {D3DTSS_TEXCOORDINDEX, 1, 8},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE, 5},
        {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE},
        {D3DTSS_ADDRESSW, D3DTADDRESS_WRAP, 0},
        {D3DTSS_MINFILTER, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC},
        {D3DTSS_MAGFILTER, D3DTEXF_POINT, D3DTEXF_GAUSSIANCUBIC},
        {D3DTSS_MIPFILTER, D3DTEXF_NONE, D3DTEXF_FLATCUBIC},
        {D3DTSS_RESULTARG, D3DTA_CURRENT, D3DTA_TEMP},
    };
    for (bool recording : {false, true})
    {
        SCOPED_TRACE(recording ? "recording" : "direct");
        if (recording)
        {
            ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
        }
        for (const RenderCase& c : renderCases)
        {
            EXPECT_EQ(m_device->SetRenderState(c.state, c.refused), D3DERR_INVALIDCALL) << c.state;
            EXPECT_EQ(m_device->SetRenderState(c.state, c.defaultValue), D3D_OK) << c.state;
        }
        for (const StageCase& c : stageCases)
        {
            EXPECT_EQ(m_device->SetTextureStageState(1, c.type, c.refused), D3DERR_INVALIDCALL) << c.type;
            EXPECT_EQ(m_device->SetTextureStageState(1, c.type, c.defaultValue), D3D_OK) << c.type;
        }
        EXPECT_EQ(m_device->SetVertexShader(D3DFVF_XYZ | D3DFVF_PSIZE), D3DERR_INVALIDCALL);
        if (recording)
        {
            DWORD token = 0;
            ASSERT_EQ(m_device->EndStateBlock(&token), D3D_OK);
            ASSERT_EQ(m_device->ApplyStateBlock(token), D3D_OK);
            ASSERT_EQ(m_device->DeleteStateBlock(token), D3D_OK);
        }
        for (const RenderCase& c : renderCases)
        {
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(m_device->GetRenderState(c.state, &value), D3D_OK);
            EXPECT_EQ(value, c.defaultValue) << c.state;
        }
        for (const StageCase& c : stageCases)
        {
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(m_device->GetTextureStageState(1, c.type, &value), D3D_OK);
            EXPECT_EQ(value, c.defaultValue) << c.type;
        }
    }
    // States whose every value is harmless here stay settable: clipping (OpenGL always clips), multisampling
    // (the back buffer has none), point-scale factors (scaling is off), software vertex processing.
    for (D3DRENDERSTATETYPE state :
         {D3DRS_CLIPPING, D3DRS_MULTISAMPLEANTIALIAS, D3DRS_SOFTWAREVERTEXPROCESSING})
        EXPECT_EQ(m_device->SetRenderState(state, FALSE), D3D_OK) << state;
    EXPECT_EQ(m_device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(2.f)), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0x1), D3D_OK);

    // A block of every state captures and applies the defaults of the refused states without complaint.
    DWORD all = 0;
    ASSERT_EQ(m_device->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    ASSERT_EQ(m_device->ApplyStateBlock(all), D3D_OK);
    ASSERT_EQ(m_device->DeleteStateBlock(all), D3D_OK);

    D3DCAPS8 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_ZBIAS);
    EXPECT_FALSE(caps.RasterCaps & (D3DPRASTERCAPS_ANTIALIASEDGES | D3DPRASTERCAPS_FOGRANGE |
                                    D3DPRASTERCAPS_WBUFFER | D3DPRASTERCAPS_ANISOTROPY));
    EXPECT_FALSE(caps.PrimitiveMiscCaps & (D3DPMISCCAPS_LINEPATTERNREP | D3DPMISCCAPS_TSSARGTEMP));
    EXPECT_FALSE(caps.FVFCaps & D3DFVFCAPS_PSIZE);
    EXPECT_FALSE(caps.VertexProcessingCaps & (D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_TWEENING));
    EXPECT_FALSE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_MIRRORONCE);
    EXPECT_FALSE(caps.TextureFilterCaps &
                 (D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC));
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_PROJECTED);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 0u);
    EXPECT_EQ(caps.MaxUserClipPlanes, 0u);
    EXPECT_EQ(caps.MaxPointSize, 64.f);
}

} // namespace
} // namespace d3dtest
