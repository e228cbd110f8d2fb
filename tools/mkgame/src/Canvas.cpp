/*
 * A software rasteriser over float RGBA pixels. Canvas stores non-premultiplied colour row by row,
 * and every drawing call goes through Blend, which composites source-over, scaled by a coverage
 * value for antialiasing. Round rectangles and circles take their coverage from signed distance,
 * glows from a smoothstepped radius, and polygons from 4 x 4 supersampling. Mask is a
 * single-channel alpha grid: it can be lifted from a canvas, combined by maximum, blurred or
 * dilated, and stamped back with DrawMask. Export produces 8-bit ARGB, or Bayer-dithered 4444 or
 * 565 levels expanded back to 8 bits; BleedTransparent fills in the colour under transparent
 * pixels first.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mkgame {

namespace {

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Signed distance from a rounded rectangle's edge (negative inside).
float RoundRectDistance(float px, float py, float x0, float y0, float x1, float y1, float radius)
{
    // The point is folded into one quadrant around the centre and measured against the rectangle
    // shrunk by the radius. For 0..10 with radius 2, (5,5) gives qx = qy = -3, so -3 - 2 = -5
    // (inside), and (10,5) gives qx = 2, so 2 - 2 = 0 (on the edge).
    const float cx = (x0 + x1) * 0.5f;
    const float cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - radius;
    const float hy = (y1 - y0) * 0.5f - radius;
    const float qx = std::fabs(px - cx) - hx;
    const float qy = std::fabs(py - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// The 4 x 4 Bayer matrix as offsets in (-0.5, 0.5).
float Bayer(int x, int y)
{
    // Cell (0,0) gives 0.5/16 - 0.5 = -0.46875, and cell (1,0) holding 8 gives 0.03125, so
    // neighbouring pixels get very different thresholds.
    static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kMatrix[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
}

int Quantise(float v, int levels, float dither)
{
    // Rounds v scaled to 0..levels-1, with the dither shifting the rounding point. For v = 0.5 at
    // 16 levels, 7.5 + 0.5 floors to 8 with no dither and to 7 with -0.47; the clamp stops dither
    // from stepping past either end.
    const int max = levels - 1;
    return std::clamp(static_cast<int>(std::floor(Clamp01(v) * max + 0.5f + dither)), 0, max);
}

} // namespace

Rgba FromArgb(uint32_t argb)
{
    // Alpha is the top byte and blue the lowest, each mapped to 0..1.
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
            (argb >> 24) / 255.0f};
}

Rgba WithAlpha(Rgba c, float a)
{
    c.a = a;
    return c;
}

Rgba Mix(Rgba a, Rgba b, float t)
{
    // t is not clamped, so values outside 0..1 extrapolate.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Mask AlphaOf(const Canvas& canvas)
{
    Mask m(canvas.Width(), canvas.Height());
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            m.a[static_cast<size_t>(y) * m.width + x] = canvas.At(x, y).a;
    return m;
}

void Mask::Max(const Mask& other, int x, int y)
{
    // Stamps other with its top-left at (x,y), skipping cells outside this mask. Taking the
    // maximum means overlapping stamps form a union instead of adding up past 1.
    for (int sy = 0; sy < other.height; ++sy)
        for (int sx = 0; sx < other.width; ++sx)
        {
            const int dx = x + sx;
            const int dy = y + sy;
            if (dx < 0 || dy < 0 || dx >= width || dy >= height)
                continue;
            float& d = a[static_cast<size_t>(dy) * width + dx];
            d = std::max(d, other.a[static_cast<size_t>(sy) * other.width + sx]);
        }
}

Mask Mask::Blurred(int radius) const
{
    Mask out = *this;
    // A radius of zero or less returns an unchanged copy.
    if (radius <= 0)
        return out;
    std::vector<float> line;
    // Three box passes approximate a Gaussian. Samples outside the mask are skipped, but the
    // divisor stays 2*radius+1, so the edges fade as if the mask were padded with zeros.
    for (int pass = 0; pass < 3; ++pass)
    {
        // Horizontal, then vertical, each a running box sum.
        for (int y = 0; y < height; ++y)
        {
            // The row is copied first, because writing results into out.a in place would feed
            // already-blurred values into the sums of later pixels.
            line.assign(out.a.begin() + static_cast<ptrdiff_t>(y) * width,
                        out.a.begin() + static_cast<ptrdiff_t>(y + 1) * width);
            for (int x = 0; x < width; ++x)
            {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k)
                {
                    const int sx = x + k;
                    if (sx >= 0 && sx < width)
                        sum += line[sx];
                }
                out.a[static_cast<size_t>(y) * width + x] = sum / (2 * radius + 1);
            }
        }
        for (int x = 0; x < width; ++x)
        {
            line.resize(height);
            for (int y = 0; y < height; ++y)
                line[y] = out.a[static_cast<size_t>(y) * width + x];
            for (int y = 0; y < height; ++y)
            {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k)
                {
                    const int sy = y + k;
                    if (sy >= 0 && sy < height)
                        sum += line[sy];
                }
                out.a[static_cast<size_t>(y) * width + x] = sum / (2 * radius + 1);
            }
        }
    }
    return out;
}

Mask Mask::Dilated(int radius) const
{
    // Each output cell is the largest neighbour weighted by a disc. With radius 2, offset (2,0)
    // weighs 0.5, (2,1) about 0.26, and (2,2) zero.
    Mask out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float best = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                {
                    // A soft disc edge keeps the outline smooth.
                    const float weight = Clamp01(radius + 0.5f - std::hypot(float(dx), float(dy)));
                    best = std::max(best, At(x + dx, y + dy) * weight);
                }
            out.a[static_cast<size_t>(y) * width + x] = best;
        }
    return out;
}

Canvas::Canvas(int width, int height, Rgba fill)
    : m_width(width), m_height(height), m_px(static_cast<size_t>(width) * height, fill)
{}

void Canvas::Blend(int x, int y, Rgba c, float coverage)
{
    // Pixels off the canvas are dropped here, so every caller may draw partly outside it.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const float sa = Clamp01(c.a * coverage);
    if (sa <= 0)
        return;
    Rgba& d = m_px[static_cast<size_t>(y) * m_width + x];
    // Straight-alpha source-over. Red at a = 0.5 over opaque white gives outA = 1 and keep = 0.5,
    // so the result is (1, 0.5, 0.5, 1); dividing by outA keeps the colour unpremultiplied.
    const float outA = sa + d.a * (1 - sa);
    if (outA <= 0)
        return;
    const float keep = d.a * (1 - sa);
    d.r = (c.r * sa + d.r * keep) / outA;
    d.g = (c.g * sa + d.g * keep) / outA;
    d.b = (c.b * sa + d.b * keep) / outA;
    d.a = outA;
}

void Canvas::Paint(const std::function<Rgba(float x, float y)>& shader)
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            Blend(x, y, shader(x + 0.5f, y + 0.5f), 1.0f);
}

void Canvas::FillRoundRect(float x0, float y0, float x1, float y1, float radius,
                           const std::function<Rgba(float x, float y)>& shader)
{
    // The bounding box is padded by one pixel for the antialiased fringe and clipped to the
    // canvas.
    const int bx0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
    const int by0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    const int bx1 = std::min(m_width, static_cast<int>(std::ceil(x1)) + 1);
    const int by1 = std::min(m_height, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x)
        {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            // A pixel centre on the edge gets 0.5, and one half a pixel inside gets 1. The shader
            // runs only where coverage is positive.
            const float coverage = Clamp01(0.5f - RoundRectDistance(px, py, x0, y0, x1, y1, radius));
            if (coverage > 0)
                Blend(x, y, shader(px, py), coverage);
        }
}

void Canvas::FillRoundRect(float x0, float y0, float x1, float y1, float radius, Rgba c)
{
    FillRoundRect(x0, y0, x1, y1, radius, [c](float, float) { return c; });
}

void Canvas::StrokeRoundRect(float x0, float y0, float x1, float y1, float radius, float width, Rgba c)
{
    const int bx0 = std::max(0, static_cast<int>(std::floor(x0 - width)) - 1);
    const int by0 = std::max(0, static_cast<int>(std::floor(y0 - width)) - 1);
    const int bx1 = std::min(m_width, static_cast<int>(std::ceil(x1 + width)) + 1);
    const int by1 = std::min(m_height, static_cast<int>(std::ceil(y1 + width)) + 1);
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x)
        {
            const float d = RoundRectDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            // The stroke is centred on the edge: with width 2, d = 0 gives full coverage, d = 1
            // gives 0.5 and d = 1.5 gives nothing.
            const float coverage = Clamp01(width * 0.5f + 0.5f - std::fabs(d));
            if (coverage > 0)
                Blend(x, y, c, coverage);
        }
}

void Canvas::FillCircle(float cx, float cy, float radius, Rgba c)
{
    // int() truncates toward zero, so the two-pixel margin covers both that and the soft edge.
    for (int y = std::max(0, int(cy - radius) - 2); y < std::min(m_height, int(cy + radius) + 2); ++y)
        for (int x = std::max(0, int(cx - radius) - 2); x < std::min(m_width, int(cx + radius) + 2); ++x)
        {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
            const float coverage = Clamp01(0.5f - d);
            if (coverage > 0)
                Blend(x, y, c, coverage);
        }
}

void Canvas::Glow(float cx, float cy, float radius, Rgba c)
{
    for (int y = std::max(0, int(cy - radius) - 1); y < std::min(m_height, int(cy + radius) + 1); ++y)
        for (int x = std::max(0, int(cx - radius) - 1); x < std::min(m_width, int(cx + radius) + 1); ++x)
        {
            // t falls linearly from 1 at the centre to 0 at the radius, and t*t*(3-2t) smooths it:
            // t = 0.5 gives 0.5 and t = 0.25 about 0.16.
            const float t = Clamp01(1.0f - std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius);
            if (t > 0)
                Blend(x, y, c, t * t * (3 - 2 * t));
        }
}

void Canvas::FillPolygon(const std::vector<std::pair<float, float>>& points, Rgba c)
{
    // Fewer than three points draw nothing.
    if (points.size() < 3)
        return;
    float minY = points[0].second, maxY = points[0].second;
    float minX = points[0].first, maxX = points[0].first;
    for (const auto& [px, py] : points)
    {
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
    }
    // Even-odd test with a ray cast to the right, so overlapping loops of a self-crossing outline
    // leave holes. The division only runs for edges that straddle y, so horizontal edges never
    // divide by zero.
    const auto inside = [&points](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    for (int y = std::max(0, int(minY) - 1); y < std::min(m_height, int(maxY) + 2); ++y)
        for (int x = std::max(0, int(minX) - 1); x < std::min(m_width, int(maxX) + 2); ++x)
        {
            // Sixteen samples per pixel: 8 hits blend at half coverage.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            if (hits)
                Blend(x, y, c, hits / 16.0f);
        }
}

void Canvas::DrawMask(const Mask& mask, int x, int y, Rgba c)
{
    // Mask values act as the coverage of colour c at offset (x,y); zero cells are skipped, and
    // Blend clips the rest.
    for (int my = 0; my < mask.height; ++my)
        for (int mx = 0; mx < mask.width; ++mx)
        {
            const float v = mask.a[static_cast<size_t>(my) * mask.width + mx];
            if (v > 0)
                Blend(x + mx, y + my, c, v);
        }
}

void Canvas::Draw(const Canvas& other, int x, int y)
{
    // Each source pixel's own alpha controls how strongly it covers this canvas.
    for (int sy = 0; sy < other.m_height; ++sy)
        for (int sx = 0; sx < other.m_width; ++sx)
            Blend(x + sx, y + sy, other.At(sx, sy), 1.0f);
}

Canvas Canvas::Crop(int x, int y, int w, int h) const
{
    // Cells outside the source keep whatever Canvas(w, h) starts with.
    Canvas out(w, h);
    for (int sy = 0; sy < h; ++sy)
        for (int sx = 0; sx < w; ++sx)
        {
            const int px = x + sx;
            const int py = y + sy;
            if (px >= 0 && py >= 0 && px < m_width && py < m_height)
                out.Set(sx, sy, At(px, py));
        }
    return out;
}

void Canvas::BleedTransparent()
{
    // A few rounds of spreading colour into neighbouring transparent pixels reach every pixel the filter
    // can sample; the rest take the average colour.
    float sr = 0, sg = 0, sb = 0, sw = 0;
    // The alpha-weighted mean colour is taken before any bleeding and is used for pixels the
    // rounds never reach.
    for (const Rgba& p : m_px)
    {
        sr += p.r * p.a;
        sg += p.g * p.a;
        sb += p.b * p.a;
        sw += p.a;
    }
    std::vector<uint8_t> known(m_px.size());
    for (size_t i = 0; i < m_px.size(); ++i)
        known[i] = m_px[i].a > 0;
    for (int round = 0; round < 3; ++round)
    {
        // Writing into a separate buffer limits growth to one ring per round, so a pixel filled in
        // this scan cannot feed its later neighbours.
        std::vector<uint8_t> next = known;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
            {
                const size_t i = static_cast<size_t>(y) * m_width + x;
                if (known[i])
                    continue;
                float r = 0, g = 0, b = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= m_width || ny >= m_height)
                            continue;
                        const size_t j = static_cast<size_t>(ny) * m_width + nx;
                        if (!known[j])
                            continue;
                        r += m_px[j].r;
                        g += m_px[j].g;
                        b += m_px[j].b;
                        ++n;
                    }
                if (n)
                {
                    // Filled pixels keep alpha 0, so they stay invisible and only supply colour to
                    // filtering.
                    m_px[i] = {r / n, g / n, b / n, 0};
                    next[i] = 1;
                }
            }
        known.swap(next);
    }
    // A fully transparent canvas has no weight and falls back to Rgba{}.
    const Rgba average = sw > 0 ? Rgba{sr / sw, sg / sw, sb / sw, 0} : Rgba{};
    for (size_t i = 0; i < m_px.size(); ++i)
        if (!known[i])
            m_px[i] = average;
}

std::vector<uint32_t> Canvas::ToArgb32() const
{
    std::vector<uint32_t> out(m_px.size());
    for (size_t i = 0; i < m_px.size(); ++i)
    {
        const Rgba& p = m_px[i];
        // Each clamped channel is rounded to the nearest byte, so 0.5 becomes 128.
        const auto byte = [](float v) { return static_cast<uint32_t>(std::lround(Clamp01(v) * 255)); };
        out[i] = byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
    }
    return out;
}

std::vector<uint32_t> Canvas::ToArgb4444Levels() const
{
    std::vector<uint32_t> out(m_px.size());
    // Multiplying by 17 spreads levels 0..15 exactly over 0..255.
    const auto four = [](int level) { return static_cast<uint32_t>(level * 17); };
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            const Rgba& p = At(x, y);
            const float d = Bayer(x, y);
            // Alpha is dithered too, so glows fade out instead of ending in a ring; the faintest tail is
            // dropped, or it would show as scattered dots around the glow.
            const int a = p.a < 0.02f ? 0 : Quantise(p.a, 16, p.a >= 1 ? 0 : d);
            out[static_cast<size_t>(y) * m_width + x] = four(a) << 24 | four(Quantise(p.r, 16, d)) << 16 |
                                                        four(Quantise(p.g, 16, d)) << 8 |
                                                        four(Quantise(p.b, 16, d));
        }
    return out;
}

std::vector<uint32_t> Canvas::ToRgb565Levels() const
{
    std::vector<uint32_t> out(m_px.size());
    // Bit replication fills the low bits: level 31 becomes 248|7 = 255 and green 63 becomes 252|3
    // = 255. Alpha is always written as opaque.
    const auto five = [](int level) { return static_cast<uint32_t>(level << 3 | level >> 2); };
    const auto six = [](int level) { return static_cast<uint32_t>(level << 2 | level >> 4); };
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            const Rgba& p = At(x, y);
            const float d = Bayer(x, y);
            out[static_cast<size_t>(y) * m_width + x] = 0xFF000000u | five(Quantise(p.r, 32, d)) << 16 |
                                                        six(Quantise(p.g, 64, d)) << 8 |
                                                        five(Quantise(p.b, 32, d));
        }
    return out;
}

} // namespace mkgame
