/*
 * Paints the map screen's art procedurally into Canvases and returns them without writing any
 * file. It draws the full map backdrop (sea, coast, districts, roads, buildings, trees, grid,
 * labels and title band), the map tabs and place markers in their states, and the talk, face, time
 * and place windows with clock glyphs. It also draws pilot and guide portraits, small character
 * sprites, and the cropped place-scene cards. Shapes are anti-aliased by distance or coverage
 * through shared helpers such as FillEllipse, StrokeLine, WindowPanel and the PortraitFrame
 * mapping. Every random layout uses a fixed seed, and MapBase draws its backdrop once and returns
 * copies of it.
 */
#include "MapArt.h"

#include "MkgameTexts.h"
#include "Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace mkgame {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Moves the colour towards white by t while keeping its alpha; Darker below does the same towards
// black.
Rgba Lighter(Rgba c, float t)
{
    return Mix(c, WithAlpha(FromArgb(0xFFFFFFFF), c.a), t);
}

Rgba Darker(Rgba c, float t)
{
    return Mix(c, WithAlpha(FromArgb(0xFF000000), c.a), t);
}

// An anti-aliased ellipse, optionally rotated (radians).
void FillEllipse(Canvas& c, float cx, float cy, float rx, float ry, Rgba colour, float angle = 0)
{
    // The scan box is a square of half-width max(rx, ry) + 2 around the centre, wide enough for
    // any rotation, clipped to the canvas.
    const float reach = std::max(rx, ry) + 2;
    const float ca = std::cos(angle), sa = std::sin(angle);
    for (int y = std::max(0, int(cy - reach)); y < std::min(c.Height(), int(cy + reach) + 1); ++y)
        for (int x = std::max(0, int(cx - reach)); x < std::min(c.Width(), int(cx + reach) + 1); ++x)
        {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // (u, v) is the pixel in the ellipse's rotated frame, scaled so that the rim lies at
            // length 1.
            const float u = (dx * ca + dy * sa) / rx, v = (-dx * sa + dy * ca) / ry;
            // The distance in pixels is exact for a circle and approximated by the smaller radius
            // for an ellipse. Coverage is 0.5 on the rim and 0 half a pixel outside: a pixel 5.5
            // from the centre of a circle of radius 5 gets none.
            const float d = (std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
            const float coverage = Clamp01(0.5f - d);
            if (coverage > 0)
                c.Blend(x, y, colour, coverage);
        }
}

// Projects p onto segment ab with t clamped to [0, 1], so points past either end measure to that
// end, and a zero-length segment measures to a. For p (5, 3), a (0, 0) and b (10, 0), t is 0.5,
// `along` is 5 and the distance is 3.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by, float* along = nullptr)
{
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    const float t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0f, 1.0f) : 0.0f;
    if (along)
        *along = t * std::sqrt(len2);
    return std::hypot(px - (ax + vx * t), py - (ay + vy * t));
}

using Points = std::vector<std::pair<float, float>>;

// A polyline of `width` with round joins; dash > 0 draws dashes of that length with equal gaps.
void StrokeLine(Canvas& c, const Points& points, float width, Rgba colour, float dash = 0)
{
    // Fewer than two points draw nothing.
    if (points.size() < 2)
        return;
    float minX = points[0].first, maxX = minX, minY = points[0].second, maxY = minY;
    for (const auto& [x, y] : points)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The bounding box of the points is padded by half the width plus one pixel of anti-aliasing.
    const float r = width / 2 + 1;
    for (int y = std::max(0, int(minY - r)); y < std::min(c.Height(), int(maxY + r) + 1); ++y)
        for (int x = std::max(0, int(minX - r)); x < std::min(c.Width(), int(maxX + r) + 1); ++x)
        {
            // Each pixel tests every segment, so the cost grows with pixels times segments.
            // `walked` accumulates the lengths of earlier segments, so bestAlong is the arc length
            // from the first point to the nearest spot.
            float best = 1e9f, bestAlong = 0, walked = 0;
            for (size_t i = 1; i < points.size(); ++i)
            {
                float along = 0;
                const float d = SegmentDistance(x + 0.5f, y + 0.5f, points[i - 1].first, points[i - 1].second,
                                                points[i].first, points[i].second, &along);
                if (d < best)
                {
                    best = d;
                    bestAlong = walked + along;
                }
                walked += std::hypot(points[i].first - points[i - 1].first,
                                     points[i].second - points[i - 1].second);
            }
            // Width 4 gives full coverage within 1.5 pixels of the line and none beyond 2.5.
            float coverage = Clamp01(width / 2 + 0.5f - best);
            // With dash 5, arc lengths 0-5 are drawn and 5-10 left out, repeating every 10.
            if (dash > 0 && std::fmod(bestAlong, 2 * dash) > dash)
                coverage = 0;
            if (coverage > 0)
                c.Blend(x, y, colour, coverage);
        }
}

// The text's mask painted with a soft shadow, its top-left at (x, y).
void DrawText(Canvas& c, const TextMask& t, int x, int y, Rgba colour, float shadow = 0.6f)
{
    // The shadow is the mask blurred by 1 and offset one pixel right and down; shadow 0 skips it.
    if (shadow > 0)
        c.DrawMask(t.mask.Blurred(1), x + 1, y + 1, WithAlpha(FromArgb(0xFF000010), shadow));
    c.DrawMask(t.mask, x, y, colour);
}

// The window look shared with the dialogs: deep blue, a gold rim and a faint inner line.
void WindowPanel(Canvas& c, float x0, float y0, float x1, float y1, float radius)
{
    const Rgba top = FromArgb(0xE8242A62), bottom = FromArgb(0xF0111536);
    c.FillRoundRect(x0, y0, x1, y1, radius,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
    // A sheen over the upper part.
    c.FillRoundRect(x0 + 2, y0 + 2, x1 - 2, y0 + (y1 - y0) * 0.35f, radius - 1, [&](float, float y) {
        return WithAlpha(FromArgb(0xFFFFFFFF), 0.06f * (1 - (y - y0) / ((y1 - y0) * 0.35f)));
    });
    c.StrokeRoundRect(x0 + 0.75f, y0 + 0.75f, x1 - 0.75f, y1 - 0.75f, radius - 0.5f, 1.5f,
                      FromArgb(0xE6E8CF88));
    c.StrokeRoundRect(x0 + 4.5f, y0 + 4.5f, x1 - 4.5f, y1 - 4.5f, std::max(1.0f, radius - 4), 1.0f,
                      WithAlpha(FromArgb(0xFFFFFFFF), 0.10f));
}

void Diamond(Canvas& c, float cx, float cy, float r, Rgba colour)
{
    c.FillPolygon({{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}, colour);
}

// ---- The map -----------------------------------------------------------------------------------------

// Where the sea ends, by row: a ragged western coast that sweeps east along the bottom.
float Coast(float y)
{
    // At y = 0 the coast lies at about 128 + 13.5 + 2.7 = 144. Below row 300 the quadratic term
    // pushes it east, adding 45 by row 390.
    const float south = y > 300 ? (y - 300) * (y - 300) / 180.0f : 0.0f;
    return 128 + 16 * std::sin(y / 47 + 1) + 9 * std::sin(y / 19 + 0.3f) + south;
}

// Districts: harbour west of kWest, academy north of kMid, town south of it, hill east of kEast.
constexpr float kWest = 245;
constexpr float kEast = 455;
constexpr float kMid = 170;

// Two Gaussian bumps: the main one peaks at (585, 226) and a smaller one (0.35) at (510, 300), so
// the summit value is about 1.01.
float HillHeight(float x, float y)
{
    const float dx = (x - 585) / 125, dy = (y - 226) / 105;
    const float dx2 = (x - 510) / 60, dy2 = (y - 300) / 50;
    return std::exp(-(dx * dx + dy * dy)) + 0.35f * std::exp(-(dx2 * dx2 + dy2 * dy2));
}

struct District
{
    Rgba land;
    float weight;
};

Rgba LandColour(float x, float y)
{
    // Each ramp's argument goes from 0 to 1 across 16 pixels centred on its border. harbour +
    // middle + hill is 1 by construction, and middle is split north/south, so the four weights
    // also add up to 1.
    const float harbour = 1 - Smooth((x - kWest + 8) / 16);
    const float hill = Smooth((x - kEast + 8) / 16);
    const float middle = 1 - harbour - hill;
    const float north = 1 - Smooth((y - kMid + 8) / 16);
    const std::array<District, 4> districts = {{{FromArgb(0xFFDCE0DC), harbour},
                                                {FromArgb(0xFFE6E0EC), middle * north},
                                                {FromArgb(0xFFEFE5D2), middle * (1 - north)},
                                                {FromArgb(0xFFC2DCA6), hill}}};
    // Alpha stays 1, so land is opaque whatever the weights.
    Rgba c{0, 0, 0, 1};
    for (const District& d : districts)
    {
        c.r += d.land.r * d.weight;
        c.g += d.land.g * d.weight;
        c.b += d.land.b * d.weight;
    }
    // Grain, so that the land is not flat paint.
    const float n = ValueNoise(x, y, 23) * 0.6f + ValueNoise(x + 91, y, 7) * 0.4f;
    // The darkening amount is 0.05 * (n - 0.5), which is zero where the noise sits at 0.5.
    c = Mix(c, Darker(c, 1), 0.05f * (n - 0.5f));
    // Hillside shading: lit from the upper left.
    if (hill > 0)
    {
        // Central differences over ±1.5 pixels give the slope. Positive light mixes towards the
        // pale tone by up to half the hill weight, and negative light towards the dark green by up
        // to 0.45 of it.
        const float e = 1.5f;
        const float gx = HillHeight(x + e, y) - HillHeight(x - e, y);
        const float gy = HillHeight(x, y + e) - HillHeight(x, y - e);
        const float light = (-gx - gy) * 14;
        c = light > 0 ? Mix(c, FromArgb(0xFFF4F8E4), Clamp01(light) * 0.5f * hill)
                      : Mix(c, FromArgb(0xFF6E8A5C), Clamp01(-light) * 0.45f * hill);
        // Contour lines.
        const float h = HillHeight(x, y) * 7;
        const float f = std::fabs(h - std::round(h));
        if (h > 0.6f)
            c = Mix(c, FromArgb(0xFF6E8E58), hill * 0.45f * Clamp01(1 - f / 0.07f));
    }
    return c;
}

Rgba SeaColour(float x, float y)
{
    // fromCoast is positive out at sea. The depth colour ramps over 70 pixels from the shore, and
    // the shallows rim over the first 7.
    const float fromCoast = Coast(y) - x;
    Rgba c = Mix(FromArgb(0xFF8FC3DE), FromArgb(0xFF4F89B8), Smooth(fromCoast / 70));
    // Long soft swells and a lighter rim of shallows along the shore.
    const float wave = std::sin((x * 0.35f + y) / 6.0f + 3 * ValueNoise(x, y, 40));
    c = Mix(c, FromArgb(0xFFB9DDEE), 0.06f * Smooth(wave));
    c = Mix(c, FromArgb(0xFFCDEAF2), 0.55f * (1 - Smooth(fromCoast / 7)));
    return c;
}

void DrawBuilding(Canvas& c, float x0, float y0, float x1, float y1, Rgba roof)
{
    // Shadow offset (2, 2.5) at alpha 0.28, then the roof lighter at the top and darker at the
    // bottom. max(1, ...) keeps a flat building from dividing by zero.
    c.FillRoundRect(x0 + 2, y0 + 2.5f, x1 + 2, y1 + 2.5f, 1.5f, WithAlpha(FromArgb(0xFF283040), 0.28f));
    c.FillRoundRect(x0, y0, x1, y1, 1.5f, [&](float, float y) {
        return Mix(Lighter(roof, 0.18f), Darker(roof, 0.08f), (y - y0) / std::max(1.0f, y1 - y0));
    });
    c.StrokeRoundRect(x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, 1.5f, 1.0f, Darker(roof, 0.3f));
}

void DrawTree(Canvas& c, float x, float y, float r, Random& random)
{
    // Takes one value from `random` per tree, so every tree drawn shifts the values seen by later
    // draws sharing that generator.
    const Rgba leaf = Mix(FromArgb(0xFF4F8A48), FromArgb(0xFF6FA356), random.Next());
    FillEllipse(c, x + 1.5f, y + 2, r, r * 0.9f, WithAlpha(FromArgb(0xFF243A20), 0.3f));
    c.FillCircle(x, y, r, leaf);
    c.FillCircle(x - r * 0.3f, y - r * 0.3f, r * 0.5f, WithAlpha(Lighter(leaf, 0.35f), 0.6f));
}

// A small fighter seen from above, nose up.
void DrawPlane(Canvas& c, float x, float y, float s, Rgba colour)
{
    c.FillPolygon({{x, y - 7 * s},
                   {x + 1.5f * s, y - 2 * s},
                   {x + 7 * s, y + 2.5f * s},
                   {x + 7 * s, y + 4 * s},
                   {x + 1.5f * s, y + 3 * s},
                   {x + 3 * s, y + 6 * s},
                   {x - 3 * s, y + 6 * s},
                   {x - 1.5f * s, y + 3 * s},
                   {x - 7 * s, y + 4 * s},
                   {x - 7 * s, y + 2.5f * s},
                   {x - 1.5f * s, y - 2 * s}},
                  colour);
}

void DrawSmallText(Canvas& c, GlyphText& text, const std::string& line, int size, int x, int y, Rgba colour,
                   int tracking = 0)
{
    // `y` is the baseline row, not the top; pad 1 leaves room for the glyph edges.
    const TextMask t = text.Render({kFacePGothic, size}, line, tracking, 1);
    c.DrawMask(t.mask, x, y - t.baseline, colour);
}

Canvas DrawMapBase(GlyphText& text)
{
    Canvas c(kScreenW, kScreenH);
    // Each pixel is sea or land by comparing x with the coast at that row.
    c.Paint([](float x, float y) { return x < Coast(y) ? SeaColour(x, y) : LandColour(x, y); });
    // An anti-aliased shoreline with a thin sandy rim.
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
        {
            // d is the horizontal distance from the coast. The sand alpha is 1 at d = 0.5 and
            // falls to 0 at d = 2 and at d = -1, so the rim leans towards the land side.
            const float d = x + 0.5f - Coast(y + 0.5f);
            if (std::fabs(d) < 2.5f)
                c.Blend(x, y, FromArgb(0xFFE9DDB8), Clamp01(1.5f - std::fabs(d - 0.5f)));
        }

    // Piers and the breakwater with its lighthouse.
    for (float py : {92.0f, 132.0f, 172.0f, 212.0f})
    {
        // Each pier reaches from 62 pixels west of the coast to 4 east of it, over a shadow offset
        // by 2 pixels.
        const float cx = Coast(py);
        c.FillRoundRect(cx - 62 + 2, py - 4 + 2, cx + 4 + 2, py + 4 + 2, 1,
                        WithAlpha(FromArgb(0xFF1C3550), 0.3f));
        c.FillRoundRect(cx - 62, py - 4, cx + 4, py + 4, 1, FromArgb(0xFFC9C6BC));
        c.StrokeRoundRect(cx - 61.5f, py - 3.5f, cx + 3.5f, py + 3.5f, 1, 1, FromArgb(0xFF8E8C86));
    }
    const Rgba hull = FromArgb(0xFF5E6B80);
    for (const auto& [bx, by, len] :
         {std::tuple{60.0f, 112.0f, 34.0f}, {86.0f, 152.0f, 24.0f}, {52.0f, 192.0f, 40.0f}})
    {
        // The hull is pointed at its east end, with a light deck house over its first 45%.
        c.FillPolygon(
            {{bx, by - 4}, {bx + len - 6, by - 4}, {bx + len, by}, {bx + len - 6, by + 4}, {bx, by + 4}},
            hull);
        c.FillRoundRect(bx + 4, by - 2, bx + len * 0.45f, by + 2, 1, FromArgb(0xFFE8ECF0));
    }
    // The breakwater runs from the coast at row 300 out to the lighthouse at (58, 242). It is
    // drawn 9 wide in the rim colour and then 7 wide on top, leaving a one-pixel edge each side.
    const Points breakwater = {{Coast(300) + 2, 300}, {96, 290}, {70, 270}, {58, 246}};
    StrokeLine(c, breakwater, 9, FromArgb(0xFF8E8C86));
    StrokeLine(c, breakwater, 7, FromArgb(0xFFC9C6BC));
    c.Glow(58, 242, 16, WithAlpha(FromArgb(0xFFFFF2B0), 0.6f));
    c.FillCircle(58, 242, 5, FromArgb(0xFFF4F1E8));
    c.FillCircle(58, 242, 2.5f, FromArgb(0xFFD0483C));

    // Roads: every outline first, then every surface, so crossings join cleanly.
    struct Road
    {
        Points points;
        float width;
    };
    std::vector<Road> roads;
    Points coastRoad;
    // 26 points, every 12 rows from 40 to 340, each 30 pixels east of the coast.
    for (float y = 40; y <= 340; y += 12)
        coastRoad.emplace_back(Coast(y) + 30, y);
    roads.push_back({coastRoad, 7});
    roads.push_back({{{Coast(178) + 30, 176}, {kEast, 176}, {520, 186}, {640, 192}}, 9});
    roads.push_back({{{345, 162}, {345, 480}}, 9});
    for (float y : {222.0f, 266.0f, 310.0f})
        roads.push_back({{{kWest + 4, y}, {kEast - 4, y}}, 4});
    for (float x : {295.0f, 395.0f})
        roads.push_back({{{x, 176}, {x, 350}}, 4});
    for (float y : {112.0f, 152.0f, 212.0f, 252.0f})
        roads.push_back({{{Coast(y) + 30, y}, {kWest, y}}, 4});
    roads.push_back({{{kWest + 6, 100}, {kEast - 20, 100}}, 4});
    roads.push_back({{{345, 100}, {345, 134}}, 4});
    // Outlines are 2 pixels wider than the surfaces, leaving a one-pixel edge on each side.
    for (const Road& r : roads)
        StrokeLine(c, r.points, r.width + 2, FromArgb(0xFFA89F8C));
    for (const Road& r : roads)
        StrokeLine(c, r.points, r.width, FromArgb(0xFFFBF7EC));
    // One-pixel dashes of 5 down the middle of the two main roads; the avenue's dashes start 4
    // pixels further east than its surface.
    StrokeLine(c, {{Coast(178) + 34, 176}, {kEast, 176}, {520, 186}, {640, 192}}, 1, FromArgb(0xFFE0C88C), 5);
    StrokeLine(c, {{345, 166}, {345, 480}}, 1, FromArgb(0xFFE0C88C), 5);

    // The academy: the school around its court, hangars, and the runway with parked fighters.
    {
        // The school's four blocks are drawn on their own canvas and composited at once.
        Canvas shapes(kScreenW, kScreenH);
        const Rgba school = FromArgb(0xFFB8AEDA);
        DrawBuilding(shapes, 258, 56, 330, 70, school);
        DrawBuilding(shapes, 258, 70, 272, 92, school);
        DrawBuilding(shapes, 316, 70, 330, 92, school);
        DrawBuilding(shapes, 282, 80, 306, 92, FromArgb(0xFFD8CFEE));
        c.Draw(shapes, 0, 0);
        c.FillRoundRect(274, 72, 314, 78, 2, FromArgb(0xFF9BC48A));
        // Three hangars 26 wide and 30 apart from x 362, each with four stripes 7.2 pixels apart.
        for (int i = 0; i < 3; ++i)
        {
            const float x0 = 362 + i * 30.0f;
            DrawBuilding(c, x0, 52, x0 + 26, 88, FromArgb(0xFF9AA6BA));
            for (int k = 1; k < 5; ++k)
                c.FillRoundRect(x0 + 2, 52 + k * 7.2f, x0 + 24, 52 + k * 7.2f + 1, 0.5f,
                                WithAlpha(FromArgb(0xFF5A667A), 0.5f));
        }
        // The runway spans x 250-452 and y 130-148, with a centre line dashed every 6 pixels.
        c.FillRoundRect(250, 130, 452, 148, 2, FromArgb(0xFF6F7480));
        StrokeLine(c, {{256, 139}, {446, 139}}, 1.5f, FromArgb(0xFFF4F4F4), 6);
        for (float x : {372.0f, 390.0f, 408.0f})
            DrawPlane(c, x, 116, 1.1f, FromArgb(0xFFEEF0F6));
        c.FillRoundRect(430, 106, 440, 122, 1, FromArgb(0xFFD8D2C2));
        c.FillCircle(435, 104, 4, FromArgb(0xFF8FB8D8));
    }

    // The town: small buildings in every block, and the square with its fountain.
    {
        // A fixed seed, so the town comes out identical on every run.
        Random random(4711);
        // Five column edges and five row edges bound four by four blocks; each block is inset 6
        // pixels at the sides, 7 at the top and 6 at the bottom.
        const float xs[] = {kWest + 6, 295, 345, 395, kEast - 4};
        const float ys[] = {176, 222, 266, 310, 350};
        const Rgba roofs[] = {FromArgb(0xFFD98F72), FromArgb(0xFF8FA8C8), FromArgb(0xFFE8D3A2),
                              FromArgb(0xFFC7A0B8), FromArgb(0xFFA9C29A)};
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx)
            {
                const float x0 = xs[bx] + 6, x1 = xs[bx + 1] - 6, y0 = ys[by] + 7, y1 = ys[by + 1] - 6;
                // The block in the second column and third row, x 301-339 and y 273-304, is paved
                // as the square with its fountain and four corner trees instead of houses.
                if (bx == 1 && by == 2)
                {
                    c.FillRoundRect(x0 - 2, y0 - 2, x1 + 2, y1 + 2, 3, FromArgb(0xFFE4DCCB));
                    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                    c.FillCircle(cx, cy, 9, FromArgb(0xFFC2BBAA));
                    c.FillCircle(cx, cy, 7, FromArgb(0xFF9FD0E8));
                    c.FillCircle(cx, cy, 2, FromArgb(0xFFF4FAFF));
                    for (const auto& [tx, ty] :
                         {std::pair{x0 + 4, y0 + 4}, {x1 - 4, y0 + 4}, {x0 + 4, y1 - 4}, {x1 - 4, y1 - 4}})
                        DrawTree(c, tx, ty, 3.5f, random);
                    continue;
                }
                float x = x0;
                // Houses fill the block left to right until less than 6 pixels remain; a width
                // that would overrun is cut to the block's end. Each house is flush with the
                // block's top or bottom.
                while (x < x1 - 6)
                {
                    const float w = std::min(x1 - x, random.Range(9, 18));
                    const float h = random.Range(12, y1 - y0);
                    const float top = random.Next() < 0.5f ? y0 : y1 - h;
                    // The % 5 keeps the roof index inside the five colours even if Next() * 5
                    // reaches 5.
                    DrawBuilding(c, x, top, x + w, top + h, roofs[static_cast<int>(random.Next() * 5) % 5]);
                    x += w + random.Range(2, 4);
                }
            }
    }

    // The harbour's warehouses.
    {
        Random random(99);
        for (float y : {96.0f, 132.0f, 192.0f, 232.0f, 272.0f})
        {
            // Each warehouse starts 40 pixels east of the coast measured 10 rows lower. A row is
            // skipped when less than 20 pixels remain before kWest - 6, and the right end never
            // passes kWest - 8.
            const float x0 = Coast(y + 10) + 40;
            if (x0 + 20 > kWest - 6)
                continue;
            const float x1 = std::min(kWest - 8.0f, x0 + random.Range(40, 70));
            DrawBuilding(c, x0, y, x1, y + 12, FromArgb(0xFF8AA0B0));
            for (float sx = x0 + 4; sx < x1 - 3; sx += 5)
                c.FillRoundRect(sx, y + 1, sx + 1, y + 11, 0, WithAlpha(FromArgb(0xFF5E7484), 0.45f));
        }
        // Six crates in a 3 x 2 grid, 13 pixels apart across and 9 down, beside the root of the
        // breakwater.
        for (int i = 0; i < 6; ++i)
        {
            const float x = Coast(300) + 44 + (i % 3) * 13.0f, y = 300 + (i / 3) * 9.0f;
            const Rgba crate[] = {FromArgb(0xFFD0644C), FromArgb(0xFF4E86B8), FromArgb(0xFFE0B04C)};
            DrawBuilding(c, x, y, x + 11, y + 6, crate[i % 3]);
        }
    }

    // The hill: its winding path, the greenhouse, the pond, the observatory, and trees.
    {
        // The path climbs from the district border at row 300 to just below the observatory.
        const Points path = {{kEast, 300}, {480, 292}, {500, 274}, {528, 266},
                             {552, 252},   {566, 236}, {584, 224}};
        StrokeLine(c, path, 5, FromArgb(0xFFB59E78));
        StrokeLine(c, path, 3, FromArgb(0xFFEBDDBA));
        FillEllipse(c, 604, 300, 20, 11, FromArgb(0xFF86BEDC));
        FillEllipse(c, 600, 297, 12, 5, WithAlpha(FromArgb(0xFFD8F0FA), 0.5f));
        DrawBuilding(c, 478, 236, 512, 254, FromArgb(0xFFBFE3E6));
        // Glazing bars every 6 pixels across the greenhouse.
        for (float gx = 484; gx < 510; gx += 6)
            c.FillRoundRect(gx, 237, gx + 0.8f, 253, 0, WithAlpha(FromArgb(0xFF6FA6AE), 0.6f));
        c.FillRoundRect(571, 208, 599, 222, 2, FromArgb(0xFFD8D4CC));
        FillEllipse(c, 585, 210, 12, 11, FromArgb(0xFFF7F6F2));
        // The slit is a dark strip through the dome's top.
        c.FillPolygon({{583, 199}, {587, 199}, {587, 212}, {583, 212}}, FromArgb(0xFF7A7F8C));
        c.StrokeRoundRect(571.5f, 208.5f, 598.5f, 221.5f, 2, 1, FromArgb(0xFF9C978C));
        Random random(2026);
        int planted = 0;
        // Rejection sampling: at most 400 tries for up to 70 trees. A try is dropped within 24-26
        // pixels of the observatory, greenhouse or pond, within 12 pixels above or below the line
        // y = 176 + 0.09 (x - kEast), or within 9 pixels of the path.
        for (int attempt = 0; attempt < 400 && planted < 70; ++attempt)
        {
            const float x = random.Range(kEast + 8, 636), y = random.Range(44, 338);
            const auto near = [&](float ax, float ay, float r) { return std::hypot(x - ax, y - ay) < r; };
            if (near(585, 214, 24) || near(495, 245, 26) || near(604, 300, 26) ||
                std::fabs(y - (176 + (x - kEast) * 0.09f)) < 12)
                continue;
            float pathDistance = 1e9f;
            for (size_t i = 1; i < path.size(); ++i)
                pathDistance =
                    std::min(pathDistance, SegmentDistance(x, y, path[i - 1].first, path[i - 1].second,
                                                           path[i].first, path[i].second));
            if (pathDistance < 9)
                continue;
            DrawTree(c, x, y, random.Range(3.5f, 6.0f), random);
            ++planted;
        }
        // A row of trees along the avenue and the academy's lawn.
        for (float x = 262; x < 440; x += 22)
            DrawTree(c, x, 164, 3.5f, random);
        for (float y = 196; y < 340; y += 24)
            DrawTree(c, 356, y, 3, random);
    }

    // The district borders, dotted.
    const Rgba border = WithAlpha(FromArgb(0xFF5A5070), 0.45f);
    // Dashes of 3 with equal gaps along the three district borders.
    StrokeLine(c, {{kWest, 44}, {kWest, 360}}, 1.2f, border, 3);
    StrokeLine(c, {{kEast, 44}, {kEast, 360}}, 1.2f, border, 3);
    StrokeLine(c, {{kWest, kMid}, {kEast, kMid}}, 1.2f, border, 3);

    // The map grid, finer over the whole and stronger every fourth line.
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
        {
            // Only pixels on a multiple of 32 are tinted; the 128 test just picks the stronger
            // alpha, 0.13 against 0.06.
            const bool major = x % 128 == 0 || y % 128 == 0;
            if (x % 32 == 0 || y % 32 == 0)
                c.Blend(x, y, FromArgb(0xFF203050), major ? 0.13f : 0.06f);
        }

    // District names, faint, as a printed map has them.
    const Rgba ink = WithAlpha(FromArgb(0xFF3C3A5A), 0.42f);
    // District names at size 11 with 3 pixels of tracking; the y values are baseline rows.
    DrawSmallText(c, text, "HARBOR", 11, 160, 330, ink, 3);
    DrawSmallText(c, text, "ACADEMY", 11, 262, 124, ink, 3);
    DrawSmallText(c, text, "DOWNTOWN", 11, 368, 334, ink, 3);
    DrawSmallText(c, text, "STAR HILL", 11, 536, 334, ink, 3);

    // Light from the upper left and a soft vignette.
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
        {
            // dx and dy run from -1 to 1 across the screen. At a corner dx² + dy² is 2, which
            // gives the Smooth argument (2 - 0.45) / 1.5 ≈ 1.03; at the centre it is negative.
            const float dx = (x - kScreenW / 2.0f) / (kScreenW / 2.0f),
                        dy = (y - kScreenH / 2.0f) / (kScreenH / 2.0f);
            const float edge = Smooth((dx * dx + dy * dy - 0.45f) / 1.5f);
            c.Blend(x, y, FromArgb(0xFF141830), 0.32f * edge);
            // The warm light is 0.06 at the top-left corner and fades to nothing where x + y
            // reaches 700.
            c.Blend(x, y, FromArgb(0xFFFFF8E8), 0.06f * (1 - Clamp01((x + y) / 700.0f)));
        }

    // The band the tabs sit on, with the map's name.
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < kScreenW; ++x)
            c.Blend(x, y, Mix(FromArgb(0xFF1C2150), FromArgb(0xFF121638), y / 44.0f), 0.9f);
    for (int x = 0; x < kScreenW; ++x)
    {
        c.Blend(x, 44, FromArgb(0xFFE8CF88), 0.9f);
        c.Blend(x, 45, FromArgb(0xFF000000), 0.25f);
        c.Blend(x, 46, FromArgb(0xFF000000), 0.1f);
    }
    // The small title's baseline is row 13 and the caption's is row 29, both inside the band.
    DrawSmallText(c, text, "AREA  MAP", 9, 12, 13, FromArgb(0xFFE8CF88), 2);
    DrawSmallText(c, text, texts::kMapCaption, 12, 12, 29, FromArgb(0xFFF2F0FF));
    return c;
}

// ---- Tabs, markers and windows -----------------------------------------------------------------------

struct TabLook
{
    // Fill gradient ends, border and label colours, and the border width for one tab state.
    uint32_t fillTop, fillBottom, border, label;
    float borderWidth;
};

// MapTab indexes this table by the state's integer value, so every state except On must convert to
// 0 (normal), 1 (focus) or 2 (disabled).
const TabLook kTabLooks[] = {
    {0xD8343C78, 0xE01C2252, 0x8096A0DC, 0xEEFFFFFF, 1.0f}, // normal
    {0xF04E50A0, 0xF02C2E6C, 0xFFF3DA8F, 0xFFFFF6DA, 1.5f}, // focus
    {0x80242434, 0x80181824, 0x4C78788C, 0x70A0A0B0, 1.0f}, // disabled
};

Canvas Downsampled(const Canvas& big, int factor)
{
    // Integer division drops any remainder of rows or columns that does not fill a whole block.
    Canvas out(big.Width() / factor, big.Height() / factor);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
        {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < factor; ++sy)
                for (int sx = 0; sx < factor; ++sx)
                {
                    // Colour is averaged weighted by alpha, so transparent samples do not darken
                    // the edges, while alpha is the plain mean. Two opaque and two clear samples
                    // in a 2 x 2 block give the opaque colour at alpha 0.5.
                    const Rgba p = big.At(x * factor + sx, y * factor + sy);
                    r += p.r * p.a;
                    g += p.g * p.a;
                    b += p.b * p.a;
                    a += p.a;
                }
            const float n = float(factor * factor);
            out.Set(x, y, a > 0 ? Rgba{r / a, g / a, b / a, a / n} : Rgba{});
        }
    return out;
}

} // namespace

Canvas MapBase(GlyphText& text)
{
    // The function-static is built on the first call with that call's GlyphText; later calls
    // ignore their argument and return a copy of the cached canvas.
    static const Canvas base = DrawMapBase(text);
    return base;
}

Canvas MapTab(GlyphText& text, MapButton state, const std::string& label, uint32_t accent)
{
    // The face is inset by kButtonMargin on every side, leaving room for the focus glow and the
    // pointer outside it.
    const int m = kButtonMargin;
    const int w = kMapTabW + 2 * m, h = kMapTabH + 2 * m;
    const float x0 = m, y0 = m, x1 = w - m, y1 = h - m;
    Canvas c(w, h, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    const Rgba tint = FromArgb(accent);
    Rgba top, bottom, border, ink;
    float borderWidth = 1.5f;
    // The shown block's tab takes its fill from the accent colour; the other states come from
    // kTabLooks.
    if (state == MapButton::On)
    {
        top = Lighter(tint, 0.15f);
        bottom = Darker(tint, 0.35f);
        border = FromArgb(0xFFF3DA8F);
        ink = FromArgb(0xFFFFFFFF);
    }
    else
    {
        const TabLook& look = kTabLooks[static_cast<int>(state)];
        top = FromArgb(look.fillTop);
        bottom = FromArgb(look.fillBottom);
        border = FromArgb(look.border);
        ink = FromArgb(look.label);
        borderWidth = look.borderWidth;
    }
    if (state == MapButton::Focus)
    {
        // The glow is the face's own shape, grown by 1 and blurred by 3, drawn before the face so
        // that only its outer halo stays visible.
        Canvas shape(w, h);
        shape.FillRoundRect(x0, y0, x1, y1, 6, FromArgb(0xFFFFFFFF));
        c.DrawMask(AlphaOf(shape).Dilated(1).Blurred(3), 0, 0, WithAlpha(FromArgb(0xFFF3CF70), 0.7f));
    }
    c.FillRoundRect(x0, y0, x1, y1, 6,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
    c.FillRoundRect(x0 + 3, y0 + 2, x1 - 3, y0 + 11, 4, WithAlpha(FromArgb(0xFFFFFFFF), 0.08f));
    c.StrokeRoundRect(x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, 5.5f, borderWidth, border);
    // The block's colour: a small diamond before the label (the whole face on the shown block's tab).
    if (state != MapButton::On)
        Diamond(c, x0 + 14, (y0 + y1) / 2, 4.5f,
                state == MapButton::Disabled ? WithAlpha(tint, 0.35f) : tint);
    else
        Diamond(c, x0 + 14, (y0 + y1) / 2, 4.5f, FromArgb(0xFFFFF2C8));
    // The label is centred and moved 6 pixels right to clear the diamond; its baseline sits 6
    // pixels below the face's middle.
    const TextMask t = text.Render({kFacePGothic, 16}, label, 1, 2);
    const int tx = static_cast<int>((x0 + x1 - t.mask.width) / 2) + 6;
    const int baseline = static_cast<int>((y0 + y1) / 2 + 6);
    DrawText(c, t, tx, baseline - t.baseline, ink, state == MapButton::Disabled ? 0 : 0.6f);
    if (state == MapButton::On)
    {
        // A pointer under the tab, towards the map.
        const float cx = (x0 + x1) / 2;
        // The pointer reaches 6 pixels below the face into the bottom margin and is cut off if
        // kButtonMargin is smaller than that.
        c.FillPolygon({{cx - 6, y1 - 0.5f}, {cx + 6, y1 - 0.5f}, {cx, y1 + 5.5f}}, FromArgb(0xFFF3DA8F));
    }
    return c;
}

Canvas PlaceMarker(GlyphText& text, MapButton state, const std::string& name, uint32_t accent)
{
    const TextMask t = text.Render({kFacePGothic, 14}, name, 0, 2);
    const int m = kButtonMargin;
    // The plate grows with the name: text 38 pixels narrower than the plate leaves room for the
    // pin and the right padding, and kMarkerW is the floor.
    const int plateW = std::max(kMarkerW, t.mask.width + 38);
    const int w = plateW + 2 * m, h = kMarkerH + 2 * m;
    const float x0 = m, y0 = m, x1 = w - m, y1 = h - m;
    // A radius of half the height makes both ends fully round.
    const float radius = kMarkerH / 2.0f;
    Canvas c(w, h, WithAlpha(FromArgb(0xFF1E2450), 0));

    // The plate's shape as a mask, reused for the focus glow or the drop shadow.
    Canvas shape(w, h);
    shape.FillRoundRect(x0, y0, x1, y1, radius, FromArgb(0xFFFFFFFF));
    const Mask plate = AlphaOf(shape);
    Rgba pin = FromArgb(accent), top, bottom, border, ink;
    if (state == MapButton::Focus)
    {
        // Focus uses a glow grown by 2 and blurred by 3; the other states get a blurred shadow
        // offset (1, 2).
        c.DrawMask(plate.Dilated(2).Blurred(3), 0, 0, WithAlpha(FromArgb(0xFFF6C850), 0.85f));
        top = FromArgb(0xFFFFF8E0);
        bottom = FromArgb(0xFFFFE4A0);
        border = FromArgb(0xFFD89A28);
        ink = FromArgb(0xFF2A1C08);
    }
    else
    {
        c.DrawMask(plate.Blurred(2), 1, 2, WithAlpha(FromArgb(0xFF101428), 0.45f));
        if (state == MapButton::Disabled)
        {
            top = FromArgb(0xA0C4C6CE);
            bottom = FromArgb(0xA0A8AAB4);
            border = FromArgb(0x90707480);
            ink = FromArgb(0xC0585C68);
            // A disabled marker also greys the pin, ignoring the accent.
            pin = FromArgb(0xA0888C98);
        }
        else
        {
            top = FromArgb(0xF8FFFFFF);
            bottom = FromArgb(0xF4E4E8F2);
            border = Darker(pin, 0.25f);
            ink = FromArgb(0xFF1E2450);
        }
    }
    c.FillRoundRect(x0, y0, x1, y1, radius,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
    c.StrokeRoundRect(x0 + 0.6f, y0 + 0.6f, x1 - 0.6f, y1 - 0.6f, radius - 0.6f, 1.2f, border);
    // The pin: a coloured disc holding a white location drop.
    const float px = x0 + radius, py = (y0 + y1) / 2;
    c.FillCircle(px, py, radius - 3, pin);
    c.FillCircle(px - 2, py - 3, radius - 8, WithAlpha(FromArgb(0xFFFFFFFF), 0.18f));
    c.FillCircle(px, py - 2, 3.6f, FromArgb(0xFFFFFFFF));
    c.FillPolygon({{px - 3.3f, py - 0.8f}, {px + 3.3f, py - 0.8f}, {px, py + 6}}, FromArgb(0xFFFFFFFF));
    c.FillCircle(px, py - 2, 1.5f, pin);
    // The name is centred between the pin's right side and 8 pixels inside the plate's right end.
    const float textLeft = px + radius - 2, textRight = x1 - 8;
    const int tx = static_cast<int>((textLeft + textRight - t.mask.width) / 2);
    const int baseline = static_cast<int>(py + 5.5f);
    c.DrawMask(t.mask, tx, baseline - t.baseline, ink);
    return c;
}

Canvas TalkWindow()
{
    Canvas c(kTalkWinW, kTalkWinH, WithAlpha(FromArgb(0xFF1A1F50), 0));
    WindowPanel(c, 0, 0, kTalkWinW, kTalkWinH, 10);
    // The name plate behind the speaker's name, and the rule under it.
    c.FillRoundRect(26, 6, 206, 33, 4, [](float, float y) {
        return Mix(FromArgb(0xE0404894), FromArgb(0xE02A3070), (y - 6) / 27);
    });
    c.StrokeRoundRect(26.5f, 6.5f, 205.5f, 32.5f, 4, 1, WithAlpha(FromArgb(0xFFE8CF88), 0.6f));
    Diamond(c, 33, 19.5f, 3.5f, FromArgb(0xFFF0D48A));
    // The rule's alpha falls with the square of the distance from the centre: 0.55 in the middle
    // and 0 at 12 pixels from each side.
    for (int x = 12; x < kTalkWinW - 12; ++x)
    {
        const float t = std::fabs(x - kTalkWinW / 2.0f) / (kTalkWinW / 2.0f - 12);
        c.Blend(x, 38, FromArgb(0xFFE8CF88), 0.55f * (1 - t * t));
    }
    // Three faint lines at rows 66, 90 and 114 under the text lines.
    for (int row = 0; row < 3; ++row)
        for (int x = 12; x < kTalkWinW - 12; ++x)
            c.Blend(x, 66 + row * 24, FromArgb(0xFFFFFFFF), 0.05f);
    return c;
}

Canvas FaceWindow()
{
    Canvas c(kFaceWinW, kFaceWinH, WithAlpha(FromArgb(0xFF1A1F50), 0));
    WindowPanel(c, 0, 0, kFaceWinW, kFaceWinH, 10);
    // A dark well 106 pixels square at (7, 11), framed by a one-pixel line.
    c.FillRoundRect(7, 11, 113, 117, 3, FromArgb(0xF00A0C22));
    c.StrokeRoundRect(6.5f, 10.5f, 113.5f, 117.5f, 3, 1, WithAlpha(FromArgb(0xFFE8CF88), 0.7f));
    // Three diamonds at row 124.5, 12 pixels apart, the middle one larger.
    for (int i = -1; i <= 1; ++i)
        Diamond(c, kFaceWinW / 2.0f + i * 12, 124.5f, i == 0 ? 3.0f : 2.0f,
                WithAlpha(FromArgb(0xFFF0D48A), 0.8f));
    return c;
}

Canvas TimeWindow(GlyphText& text, const std::string& dayLabel)
{
    Canvas c(kTimeWinW, kTimeWinH, WithAlpha(FromArgb(0xFF1A1F50), 0));
    WindowPanel(c, 0, 0, kTimeWinW, kTimeWinH, 7);
    // The day label's baseline is row 21, just above the rule on row 23; the "TIME" label's
    // baseline is row 36.
    const TextMask day = text.Render({kFacePGothic, 14}, dayLabel, 1, 1);
    DrawText(c, day, 31, 21 - day.baseline, FromArgb(0xFFF2E6C0));
    for (int x = 8; x < kTimeWinW - 8; ++x)
        c.Blend(x, 23, FromArgb(0xFFE8CF88), 0.35f);
    const TextMask label = text.Render({kFacePGothic, 9}, "TIME", 1, 1);
    c.DrawMask(label.mask, 10, 36 - label.baseline, WithAlpha(FromArgb(0xFFE8CF88), 0.85f));
    // A small star at the top right: the base's emblem.
    std::vector<std::pair<float, float>> star;
    // Ten points alternate between radius 5.5 and 2.2, 36 degrees apart, starting straight up from
    // (110, 14).
    for (int i = 0; i < 10; ++i)
    {
        const float r = i % 2 ? 2.2f : 5.5f;
        const float a = -kPi / 2 + i * kPi / 5;
        star.emplace_back(110 + r * std::cos(a), 14 + r * std::sin(a));
    }
    c.Glow(110, 14, 10, WithAlpha(FromArgb(0xFFF6DC90), 0.35f));
    c.FillPolygon(star, FromArgb(0xFFF6DC90));
    return c;
}

Canvas PlaceWindow(int height)
{
    Canvas c(kPlaceWinW, height, WithAlpha(FromArgb(0xFF1A1F50), 0));
    WindowPanel(c, 0, 0, kPlaceWinW, height, 10);
    // Leaves a 5-pixel border of the window rim around a dark inner area.
    c.FillRoundRect(5, 5, kPlaceWinW - 5, height - 5, 3, FromArgb(0xF00A0C22));
    return c;
}

Canvas ClockDigit(GlyphText& text, int digit)
{
    // `digit` is turned into a character with '0' + digit, so it must be 0 to 9.
    const TextMask t = text.Render({kFacePGothic, 17, 700}, std::string(1, char('0' + digit)), 0, 0);
    Canvas c(kDigitW, kDigitH, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    const int x = (kDigitW - t.mask.width) / 2;
    const int y = 14 - t.baseline;
    // The dark outline is the glyph grown by one pixel, drawn under the fill.
    c.DrawMask(t.mask.Dilated(1), x, y, WithAlpha(FromArgb(0xFF080A20), 0.9f));
    for (int my = 0; my < t.mask.height; ++my)
        for (int mx = 0; mx < t.mask.width; ++mx)
        {
            // The fill is shaded per mask row from the top colour to the bottom one, weighted by
            // each pixel's coverage.
            const float v = t.mask.At(mx, my);
            if (v > 0)
                c.Blend(x + mx, y + my,
                        Mix(FromArgb(0xFFFFFFFF), FromArgb(0xFFF2DCA0), float(my) / t.mask.height), v);
        }
    return c;
}

Canvas ClockColon()
{
    Canvas c(kColonW, kDigitH, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    for (float y : {5.5f, 11.5f})
    {
        // Each dot is a dark disc of 2.6 under a light one of 1.7, matching the digits' outline.
        c.FillCircle(kColonW / 2.0f, y, 2.6f, WithAlpha(FromArgb(0xFF080A20), 0.9f));
        c.FillCircle(kColonW / 2.0f, y, 1.7f, FromArgb(0xFFFFF6E0));
    }
    return c;
}

// ---- People ------------------------------------------------------------------------------------------

namespace {

enum class Hair
{
    Long,     // straight, past the shoulders, a hairpin
    Ponytail, // tied high at the back
    Braid,    // one braid over the shoulder, glasses
    Bob,      // short, to the chin
    Ribbon,   // long and wavy with a ribbon
    Short,    // cropped (the instructor)
};

// Hair, eye and theme colours plus the hairstyle for one character.
struct Look
{
    uint32_t hair;
    uint32_t eyes;
    uint32_t theme;
    Hair style;
};

// Slots 1-6: the five pilots and their instructor.
const Look kLooks[6] = {
    {0xFF2E3C72, 0xFF3A70C4, 0xFF4A80D4, Hair::Long},   {0xFFE27236, 0xFFC2581E, 0xFFE8683C, Hair::Ponytail},
    {0xFF7C5436, 0xFF4E8A48, 0xFF54A65C, Hair::Braid},  {0xFF4C3664, 0xFF8A58C0, 0xFF9064CC, Hair::Bob},
    {0xFFF2D274, 0xFF48A0CA, 0xFFE0AE3C, Hair::Ribbon}, {0xFF8E8E94, 0xFF505860, 0xFF5E7050, Hair::Short},
};

const Rgba kSkin = FromArgb(0xFFFCE6D6);
const Rgba kSkinShade = FromArgb(0xFFEBC6B0);

// The fringe over the forehead: an arc with points hanging down between cx - half and cx + half.
Points Fringe(float cx, float top, float half, float drop, int points)
{
    // The first 17 points trace the top of an ellipse from cx - half over to cx + half, with its
    // highest point at `top`. The zigzag then runs back right to left over 2 * points + 1 points.
    // Odd steps hang the full `drop` below the arc's ends and even ones 35% of it, so points = 5
    // gives five points.
    Points p;
    for (int i = 0; i <= 16; ++i)
    {
        const float a = kPi + kPi * i / 16;
        p.emplace_back(cx + half * std::cos(a), top + half * 0.9f * std::sin(a) + half * 0.9f);
    }
    for (int i = points * 2; i >= 0; --i)
    {
        const float x = cx - half + 2 * half * i / (points * 2);
        const float y = top + half * 0.9f + (i % 2 ? drop : drop * 0.35f);
        p.emplace_back(x, y);
    }
    return p;
}

void DrawEye(Canvas& c, float x, float y, Rgba iris, float s)
{
    // White, iris, a darker lower half, pupil, two highlights and the upper lash line, all scaled
    // by s.
    FillEllipse(c, x, y, 5.2f * s, 6.2f * s, FromArgb(0xFFFFFFFF));
    FillEllipse(c, x, y + 0.6f * s, 3.9f * s, 5.4f * s, iris);
    FillEllipse(c, x, y + 1.6f * s, 3.9f * s, 3.4f * s, WithAlpha(Darker(iris, 0.45f), 0.6f));
    FillEllipse(c, x, y + 0.8f * s, 1.9f * s, 2.8f * s, Darker(iris, 0.7f));
    c.FillCircle(x - 1.4f * s, y - 1.8f * s, 1.3f * s, FromArgb(0xFFFFFFFF));
    c.FillCircle(x + 1.6f * s, y + 2.6f * s, 0.6f * s, WithAlpha(FromArgb(0xFFFFFFFF), 0.8f));
    StrokeLine(c, {{x - 5.8f * s, y - 4.6f * s}, {x, y - 6.6f * s}, {x + 5.8f * s, y - 5.0f * s}}, 1.8f * s,
               FromArgb(0xFF2A1E24));
}

// The portrait's 104 x 104 drawing space placed on a canvas: scaled, its top-left at (x, y). At scale 1 and
// (0, 0) every coordinate passes unchanged, so the small portraits stay exactly as they were drawn.
struct PortraitFrame
{
    // Holds a reference to the canvas, so a frame must not outlive it.
    Canvas& c;
    float s = 1, x0 = 0, y0 = 0;

    float X(float x) const { return x0 + s * x; }
    float Y(float y) const { return y0 + s * y; }
    float L(float v) const { return s * v; }
    // Takes the points by value and maps every one through X and Y.
    Points P(Points points) const
    {
        for (auto& [x, y] : points)
            x = X(x), y = Y(y);
        return points;
    }
    void Ellipse(float cx, float cy, float rx, float ry, Rgba colour, float angle = 0) const
    {
        FillEllipse(c, X(cx), Y(cy), L(rx), L(ry), colour, angle);
    }
    void Round(float left, float top, float right, float bottom, float r, Rgba colour) const
    {
        c.FillRoundRect(X(left), Y(top), X(right), Y(bottom), L(r), colour);
    }
    void RoundLine(float left, float top, float right, float bottom, float r, float width, Rgba colour) const
    {
        c.StrokeRoundRect(X(left), Y(top), X(right), Y(bottom), L(r), L(width), colour);
    }
    void Circle(float cx, float cy, float r, Rgba colour) const { c.FillCircle(X(cx), Y(cy), L(r), colour); }
    void GlowAt(float cx, float cy, float r, Rgba colour) const { c.Glow(X(cx), Y(cy), L(r), colour); }
    void Polygon(const Points& points, Rgba colour) const { c.FillPolygon(P(points), colour); }
    void Line(const Points& points, float width, Rgba colour) const
    {
        StrokeLine(c, P(points), L(width), colour);
    }
};

void DrawPilotFace(const PortraitFrame& f, const Look& look, Expression expression)
{
    // Layers are painted back to front, each over the ones before: back hair, shoulders and
    // collar, neck, head, fringe and locks, face details, accessories, then any mouth that
    // replaces the calm one.
    const Rgba hair = FromArgb(look.hair), theme = FromArgb(look.theme);
    const Rgba hairDark = Darker(hair, 0.3f), hairLight = Lighter(hair, 0.3f);
    const float cx = 52;

    // Hair behind the head.
    if (look.style == Hair::Long || look.style == Hair::Ribbon)
        f.Round(cx - 31, 30, cx + 31, 104, 22, hairDark);
    if (look.style == Hair::Ponytail)
        f.Ellipse(cx + 30, 52, 11, 26, hairDark, -0.35f);
    if (look.style == Hair::Bob)
        f.Round(cx - 30, 30, cx + 30, 78, 16, hairDark);

    // Shoulders in the flight suit with its coloured collar.
    f.Polygon({{8, 104}, {14, 90}, {34, 82}, {70, 82}, {90, 90}, {96, 104}}, FromArgb(0xFFEEF0F6));
    f.Polygon({{34, 82}, {52, 96}, {70, 82}, {66, 80}, {52, 90}, {38, 80}}, theme);
    f.Polygon({{14, 96}, {30, 88}, {32, 92}, {16, 100}}, WithAlpha(theme, 0.8f));
    f.Polygon({{90, 96}, {74, 88}, {72, 92}, {88, 100}}, WithAlpha(theme, 0.8f));
    f.Round(cx - 7, 68, cx + 7, 88, 3, kSkinShade);

    // Head, then the hair over it.
    f.Ellipse(cx, 38, 29, 26, hair);
    f.Ellipse(cx, 54, 23.5f, 25, kSkin);
    f.Polygon(Fringe(cx, 17, 27, 8, 5), hair);
    // Side locks framing the face.
    const float lockEnd = look.style == Hair::Bob ? 74.0f : look.style == Hair::Short ? 50.0f : 80.0f;
    f.Polygon({{cx - 27, 36}, {cx - 20, 40}, {cx - 22, lockEnd}, {cx - 28, lockEnd - 4}}, hair);
    f.Polygon({{cx + 27, 36}, {cx + 20, 40}, {cx + 22, lockEnd}, {cx + 28, lockEnd - 4}}, hair);
    // A sheen across the crown.
    f.Line({{cx - 16, 24}, {cx - 4, 19}, {cx + 10, 20}}, 2.2f, WithAlpha(hairLight, 0.7f));

    const float eyeY = 58;
    // DrawEye takes canvas coordinates, so the eye centre is mapped here and the scale is passed
    // in.
    DrawEye(f.c, f.X(cx - 10.5f), f.Y(eyeY), FromArgb(look.eyes), f.s);
    DrawEye(f.c, f.X(cx + 10.5f), f.Y(eyeY), FromArgb(look.eyes), f.s);
    // Worried brows rise towards the middle; every other expression gets nearly level brows.
    if (expression == Expression::Worried) // brows raised towards the middle
    {
        f.Line({{cx - 15, 48}, {cx - 7, 45}}, 1.3f, hairDark);
        f.Line({{cx + 7, 45}, {cx + 15, 48}}, 1.3f, hairDark);
    }
    else
    {
        f.Line({{cx - 15, 47.5f}, {cx - 7, 46.5f}}, 1.3f, hairDark);
        f.Line({{cx + 7, 46.5f}, {cx + 15, 47.5f}}, 1.3f, hairDark);
    }
    // The nose stroke, then the calm mouth, then the two blush glows that every expression keeps.
    f.Line({{cx - 0.5f, 66}, {cx + 0.8f, 67.5f}}, 1.0f, kSkinShade);
    f.Line({{cx - 4, 72}, {cx, 73.6f}, {cx + 4, 72}}, 1.4f, FromArgb(0xFFB4545A));
    f.GlowAt(cx - 16, 67, 6, WithAlpha(FromArgb(0xFFFF8C9C), 0.35f));
    f.GlowAt(cx + 16, 67, 6, WithAlpha(FromArgb(0xFFFF8C9C), 0.35f));

    switch (look.style)
    {
    case Hair::Long: // a hairpin
        f.Round(cx + 13, 30, cx + 25, 33, 1.5f, FromArgb(0xFFF0D48A));
        f.Round(cx + 15, 35, cx + 27, 38, 1.5f, FromArgb(0xFFF0D48A));
        break;
    case Hair::Ponytail: // the tie
        f.Circle(cx + 24, 30, 3.5f, theme);
        break;
    case Hair::Braid: // the braid over the shoulder, and glasses
        for (int i = 0; i < 4; ++i)
            f.Ellipse(cx - 24 + i * 1.5f, 74 + i * 7.5f, 5.5f, 4.5f, i % 2 ? hair : hairDark);
        f.Circle(cx - 18, 103, 3, theme);
        f.RoundLine(cx - 18, eyeY - 7, cx - 3, eyeY + 6, 3, 1.3f, FromArgb(0xFF8A3C34));
        f.RoundLine(cx + 3, eyeY - 7, cx + 18, eyeY + 6, 3, 1.3f, FromArgb(0xFF8A3C34));
        f.Line({{cx - 3, eyeY - 3}, {cx + 3, eyeY - 3}}, 1.2f, FromArgb(0xFF8A3C34));
        break;
    case Hair::Ribbon: // a ribbon at the top right
        f.Polygon({{cx + 20, 18}, {cx + 33, 9}, {cx + 32, 24}}, theme);
        f.Polygon({{cx + 20, 18}, {cx + 10, 7}, {cx + 8, 22}}, theme);
        f.Circle(cx + 20, 17, 3, Darker(theme, 0.2f));
        break;
    default:
        break;
    }

    // Other mouths over the calm one.
    if (expression == Expression::Calm)
        return;
    // A patch of skin over the calm mouth before another mouth is drawn.
    f.Round(cx - 7, 69, cx + 7, 77, 3, kSkin);
    const Rgba lip = FromArgb(0xFFB4545A);
    switch (expression)
    {
    case Expression::Smile:
        f.Polygon({{cx - 7, 70.5f}, {cx, 75}, {cx + 7, 70.5f}, {cx, 73.2f}}, lip);
        break;
    case Expression::Laugh: // open, with rosy cheeks
        f.Polygon({{cx - 6.5f, 70}, {cx + 6.5f, 70}, {cx + 4, 74.5f}, {cx, 76}, {cx - 4, 74.5f}}, lip);
        f.Polygon({{cx - 3.5f, 73.5f}, {cx + 3.5f, 73.5f}, {cx, 75.3f}}, FromArgb(0xFFF08890));
        f.GlowAt(cx - 16, 67, 8, WithAlpha(FromArgb(0xFFFF7C90), 0.55f));
        f.GlowAt(cx + 16, 67, 8, WithAlpha(FromArgb(0xFFFF7C90), 0.55f));
        break;
    // Any expression other than Calm, Smile and Laugh, Worried included, gets the down-turned
    // mouth.
    default: // a small mouth turned down
        f.Line({{cx - 3.5f, 74}, {cx, 72.4f}, {cx + 3.5f, 74}}, 1.3f, lip);
        break;
    }
}

void DrawGuideFace(const PortraitFrame& f)
{
    // The base's guide is a projection: rings, a soft face of light and scan lines.
    const Rgba glow = FromArgb(0xFF7CE8F0);
    for (float r : {44.0f, 36.0f})
        f.RoundLine(52 - r, 52 - r, 52 + r, 52 + r, r, 1.2f, WithAlpha(glow, 0.25f));
    f.GlowAt(52, 50, 40, WithAlpha(glow, 0.35f));
    f.Ellipse(52, 50, 25, 28, WithAlpha(FromArgb(0xFFBFF8FF), 0.35f));
    f.RoundLine(27, 22, 77, 78, 25, 1.8f, WithAlpha(glow, 0.9f));
    f.Line({{38, 50}, {42, 45.5f}, {46, 50}}, 2.4f, FromArgb(0xFFE8FFFF));
    f.Line({{58, 50}, {62, 45.5f}, {66, 50}}, 2.4f, FromArgb(0xFFE8FFFF));
    f.Line({{44, 61}, {48, 65}, {52, 66}, {56, 65}, {60, 61}}, 2.0f, FromArgb(0xFFE8FFFF));
    f.GlowAt(36, 58, 5, WithAlpha(FromArgb(0xFFFFA8D8), 0.5f));
    f.GlowAt(68, 58, 5, WithAlpha(FromArgb(0xFFFFA8D8), 0.5f));
    // An antenna-like headset.
    f.Line({{30, 34}, {24, 22}}, 2.0f, WithAlpha(glow, 0.9f));
    f.Circle(24, 21, 3, FromArgb(0xFFE8FFFF));
    f.Polygon({{30, 86}, {74, 86}, {88, 104}, {16, 104}}, WithAlpha(glow, 0.3f));
    f.Line({{30, 86}, {74, 86}}, 1.2f, WithAlpha(glow, 0.8f));
    // The scan lines cover the frame's 104-unit box clipped to the canvas. The spacing is 3 pixels
    // at scale 1 and 6 at scale 2, and never less than 3.
    const int top = std::max(0, int(f.Y(0))), bottom = std::min(f.c.Height(), int(std::ceil(f.Y(104))));
    const int left = std::max(0, int(f.X(0))), right = std::min(f.c.Width(), int(std::ceil(f.X(104))));
    const int pitch = std::max(3, int(std::lround(3 * f.s)));
    for (int y = top; y < bottom; y += pitch)
        for (int x = left; x < right; ++x)
            f.c.Blend(x, y, FromArgb(0xFF000000), 0.12f);
}

} // namespace

// Codes 1 to 5 draw a pilot from kLooks[code - 1]; any other code, 6 included, draws the guide.
void DrawPortrait(Canvas& c, int code, Expression expression, float scale, float x, float y)
{
    const PortraitFrame frame{c, scale, x, y};
    if (code < 1 || code > 5)
        DrawGuideFace(frame);
    else
        DrawPilotFace(frame, kLooks[code - 1], expression);
}

Canvas MiniFace(int code, Expression expression)
{
    // The guide uses kLooks[0] only to have a reference; its theme is fixed and DrawPortrait
    // ignores the look for it.
    const bool guide = code < 1 || code > 5;
    const Look& look = kLooks[guide ? 0 : code - 1];
    const Rgba theme = guide ? FromArgb(0xFF1E6E80) : FromArgb(look.theme);
    Canvas c(kMiniFaceSize, kMiniFaceSize);
    // A vertical gradient from the lightened theme to the darkened one, with faint diagonal bands
    // whose period comes from sin((x + y) / 9).
    c.Paint([&](float x, float y) {
        Rgba bg =
            Mix(Lighter(theme, guide ? 0.0f : 0.55f), Darker(theme, guide ? 0.7f : 0.25f), y / kMiniFaceSize);
        // Soft diagonal bands behind the portrait.
        bg = Mix(bg, FromArgb(0xFFFFFFFF), 0.06f * Smooth(std::sin((x + y) / 9.0f)));
        return bg;
    });
    c.Glow(30, 24, 60, WithAlpha(FromArgb(0xFFFFFFFF), guide ? 0.05f : 0.25f));
    // Drawn at scale 1 with no offset, so the portrait lands in the canvas at its drawing-space
    // coordinates.
    DrawPortrait(c, code, expression, 1, 0, 0);
    c.StrokeRoundRect(0.5f, 0.5f, kMiniFaceSize - 0.5f, kMiniFaceSize - 0.5f, 1, 1,
                      WithAlpha(FromArgb(0xFFFFFFFF), 0.35f));
    return c;
}

Canvas CharacterSprite(int slot, int variant)
{
    // Drawn four times larger and reduced, so the small figure keeps clean edges.
    constexpr int k = 4;
    // At k = 4, the 4-pixel outline below becomes about one pixel after Downsampled.
    Canvas big(kSpriteW * k, kSpriteH * k);
    const float cx = kSpriteW * k / 2.0f;
    // Slots 1 to 6 use their look, with slot 6 as the male figure; any other slot gets a grey
    // figure with no face details.
    const bool generic = slot < 1 || slot > 6;
    const Look& look = kLooks[generic ? 0 : slot - 1];
    const bool male = slot == 6;
    const Rgba theme = generic ? FromArgb(0xFF7C8498) : FromArgb(look.theme);
    const Rgba hair = generic ? FromArgb(0xFF5C6478) : FromArgb(look.hair);
    const Rgba hairDark = Darker(hair, 0.3f);

    Rgba top, skirt, legs, shoes;
    // Variant 1 is a one-colour suit with a belt and collar, variant 2 a two-colour outfit with a
    // tie shape, and any other variant the theme outfit; variant 3 also adds a white collar.
    bool dress = !male;
    if (generic)
    {
        top = FromArgb(0xFF8C94A8);
        skirt = FromArgb(0xFF6C7488);
        legs = FromArgb(0xFF5C6478);
        shoes = FromArgb(0xFF3C4254);
        dress = false;
    }
    else if (variant == 1)
    {
        top = FromArgb(0xFFF0F2F8);
        skirt = top;
        legs = top;
        shoes = Darker(theme, 0.45f);
        dress = false;
    }
    else if (variant == 2)
    {
        top = male ? FromArgb(0xFF4C5A40) : FromArgb(0xFF2C3560);
        skirt = male ? FromArgb(0xFF3E4A34) : FromArgb(0xFF5C6274);
        legs = male ? skirt : FromArgb(0xFF30303C);
        shoes = FromArgb(0xFF4A3226);
    }
    else
    {
        top = Lighter(theme, 0.25f);
        skirt = theme;
        legs = male ? FromArgb(0xFF4A5060) : kSkin;
        shoes = Darker(theme, 0.4f);
    }

    // The figure is drawn on its own canvas so that its alpha can make the outline drawn behind
    // it.
    Canvas figure(kSpriteW * k, kSpriteH * k);
    // Hair that falls behind the back.
    if (!generic && (look.style == Hair::Long || look.style == Hair::Ribbon))
        figure.FillRoundRect(cx - 24, 28, cx + 24, 100, 14, hairDark);
    if (!generic && look.style == Hair::Ponytail)
        FillEllipse(figure, cx + 26, 40, 8, 20, hairDark, -0.4f);
    // Legs and shoes.
    for (float side : {-1.0f, 1.0f})
    {
        figure.FillRoundRect(cx + side * 8 - 6, 104, cx + side * 8 + 6, 150, 4, legs);
        figure.FillRoundRect(cx + side * 8 - 7, 144, cx + side * 8 + 8, 154, 4, shoes);
    }
    // Arms, body and the skirt or the suit's belt.
    for (float side : {-1.0f, 1.0f})
    {
        figure.FillRoundRect(cx + side * 22 - 6, 66, cx + side * 22 + 6, 106, 5, top);
        figure.FillCircle(cx + side * 22, 108, 5.5f, generic ? FromArgb(0xFF9CA4B6) : kSkin);
    }
    figure.FillRoundRect(cx - 17, 62, cx + 17, 110, 8, top);
    if (dress)
        figure.FillPolygon({{cx - 17, 94}, {cx + 17, 94}, {cx + 24, 122}, {cx - 24, 122}}, skirt);
    if (!generic && variant == 1)
    {
        figure.FillRoundRect(cx - 17, 92, cx + 17, 98, 2, Darker(theme, 0.2f));
        figure.FillPolygon({{cx - 14, 64}, {cx, 80}, {cx + 14, 64}, {cx + 9, 62}, {cx, 72}, {cx - 9, 62}},
                           theme);
    }
    if (!generic && variant == 2)
        figure.FillPolygon({{cx - 4, 64}, {cx + 4, 64}, {cx + 2, 84}, {cx, 88}, {cx - 2, 84}}, theme);
    if (!generic && variant == 3)
        figure.FillPolygon({{cx - 12, 62}, {cx, 72}, {cx + 12, 62}}, FromArgb(0xFFFFFFFF));
    // Head and hair.
    FillEllipse(figure, cx, 36, 27, 27, hair);
    if (generic)
        FillEllipse(figure, cx, 42, 20, 19, FromArgb(0xFF9CA4B6));
    else
    {
        FillEllipse(figure, cx, 44, 20.5f, 19.5f, kSkin);
        figure.FillPolygon(Fringe(cx, 12, 24, male ? 6 : 10, 4), hair);
        const float lockEnd = look.style == Hair::Short ? 44.0f : look.style == Hair::Bob ? 58.0f : 64.0f;
        figure.FillPolygon({{cx - 25, 32}, {cx - 18, 34}, {cx - 19, lockEnd}, {cx - 25, lockEnd - 4}}, hair);
        figure.FillPolygon({{cx + 25, 32}, {cx + 18, 34}, {cx + 19, lockEnd}, {cx + 25, lockEnd - 4}}, hair);
        FillEllipse(figure, cx - 8, 47, 3.2f, 4.4f, FromArgb(0xFF2A2030));
        FillEllipse(figure, cx + 8, 47, 3.2f, 4.4f, FromArgb(0xFF2A2030));
        figure.FillCircle(cx - 9, 45.5f, 1.2f, FromArgb(0xFFFFFFFF));
        figure.FillCircle(cx + 7, 45.5f, 1.2f, FromArgb(0xFFFFFFFF));
        if (look.style == Hair::Ribbon)
        {
            figure.FillPolygon({{cx + 14, 14}, {cx + 26, 6}, {cx + 26, 20}}, theme);
            figure.FillPolygon({{cx + 14, 14}, {cx + 4, 6}, {cx + 4, 20}}, theme);
        }
        if (look.style == Hair::Ponytail)
            figure.FillCircle(cx + 20, 22, 4, theme);
        if (look.style == Hair::Braid)
            for (int i = 0; i < 3; ++i)
                FillEllipse(figure, cx - 22, 64 + i * 8.0f, 5, 4.5f, i % 2 ? hair : hairDark);
    }
    // The ground shadow goes on first, then the figure's outline grown by 4 pixels, then the
    // figure over both.
    FillEllipse(big, cx, 154, 24, 6, WithAlpha(FromArgb(0xFF101828), 0.35f));
    big.DrawMask(AlphaOf(figure).Dilated(4), 0, 0, WithAlpha(FromArgb(0xFF141828), 0.85f));
    big.Draw(figure, 0, 0);
    return Downsampled(big, k);
}

// ---- Place scenes ------------------------------------------------------------------------------------

namespace {

// Stops are (fraction of height, colour) and must rise in fraction. Rows above the first stop or
// below the last keep that stop's colour. For stops at 0.45 and 0.6, a row at 0.5 is Smooth(1/3)
// of the way between them.
void Sky(Canvas& c, const std::vector<std::pair<float, Rgba>>& stops)
{
    c.Paint([&](float, float y) {
        const float t = y / c.Height();
        if (t <= stops.front().first)
            return stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i)
            if (t <= stops[i].first)
                return Mix(stops[i - 1].second, stops[i].second,
                           Smooth((t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first)));
        return stops.back().second;
    });
}

void Stars(Canvas& c, uint32_t seed, float bottom, int count)
{
    Random random(seed);
    for (int i = 0; i < count; ++i)
    {
        // Three values per star: x, y within [0, bottom), and the brightness that sets both size
        // (0.4 to 1.0) and alpha; stars above 0.8 brightness also glow.
        const float x = random.Next() * c.Width(), y = random.Next() * bottom, b = random.Next();
        c.FillCircle(x, y, 0.4f + b * 0.6f, WithAlpha(FromArgb(0xFFFFFFFF), 0.4f + 0.6f * b));
        if (b > 0.8f)
            c.Glow(x, y, 3, WithAlpha(FromArgb(0xFFDDE6FF), 0.4f));
    }
}

enum class Hour
{
    Day,
    Evening,
    Night,
};

void NightSky(Canvas& c, uint32_t seed, float bottom)
{
    // Stops end at 0.62, so the lowest part of the sky keeps the last colour.
    Sky(c, {{0.0f, FromArgb(0xFF060A22)}, {0.4f, FromArgb(0xFF121C48)}, {0.62f, FromArgb(0xFF2A3264)}});
    Stars(c, seed, bottom, 60);
}

void HarbourScene(Canvas& c, Hour hour)
{
    const bool day = hour == Hour::Day, night = hour == Hour::Night;
    if (day)
        Sky(c, {{0.0f, FromArgb(0xFF3E78C4)}, {0.45f, FromArgb(0xFF8CC0EA)}, {0.6f, FromArgb(0xFFC8E2F4)}});
    else if (night)
        NightSky(c, 31, 64);
    else
        Sky(c, {{0.0f, FromArgb(0xFF2B2A66)}, {0.35f, FromArgb(0xFF8A4E84)}, {0.6f, FromArgb(0xFFF09A6A)}});
    // The sea fills every row from 70 down; the sky above it is whatever the chosen Sky call
    // painted.
    const float horizon = 70;
    // The sun by day and at sunset, a half moon high over the bay at night.
    const float sunX = day ? 128 : night ? 40 : 60, sunY = day ? 20 : night ? 22 : horizon;
    // The half moon is a light disc partly covered by a dark one offset by (3, -1).
    if (night)
    {
        c.Glow(sunX, sunY, 18, WithAlpha(FromArgb(0xFFE8EEFF), 0.35f));
        c.FillCircle(sunX, sunY, 6, FromArgb(0xFFF4F4E4));
        c.FillCircle(sunX + 3, sunY - 1, 5.5f, FromArgb(0xFF0C1234));
    }
    else
    {
        c.Glow(sunX, sunY, day ? 26 : 40,
               WithAlpha(FromArgb(day ? 0xFFFFFFE8 : 0xFFFFD090), day ? 0.6f : 0.8f));
        c.FillCircle(sunX, sunY, day ? 7 : 10, FromArgb(day ? 0xFFFFFCEC : 0xFFFFE4B0));
    }
    for (int y = static_cast<int>(horizon); y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            // t runs from 0 at the horizon to 1 at the bottom row. The glint is a Gaussian around
            // x 120 by day or the sun's x otherwise, widening from 8 pixels at the horizon to 38
            // at the bottom, and striped by the sine.
            const float t = (y - horizon) / (c.Height() - horizon);
            Rgba sea = day     ? Mix(FromArgb(0xFF4C90C8), FromArgb(0xFF1E4C86), t)
                       : night ? Mix(FromArgb(0xFF1C2450), FromArgb(0xFF080C24), t)
                               : Mix(FromArgb(0xFF6A5A8C), FromArgb(0xFF1E2A5A), t);
            const float glint = std::exp(-std::pow((x - (day ? 120 : sunX)) / (8 + 30 * t), 2.0f)) *
                                Smooth(std::sin(y * 1.7f + x * 0.2f) * 0.5f + 0.5f);
            sea = Mix(sea,
                      FromArgb(day     ? 0xFFF4FAFF
                               : night ? 0xFFB8C8F0
                                       : 0xFFFFD8A0),
                      (day     ? 0.35f
                       : night ? 0.3f
                               : 0.6f) *
                          glint);
            c.Blend(x, y, sea, 1);
        }
    // A cargo ship at anchor, a crane, and the pier in front.
    const Rgba dark = FromArgb(day ? 0xFF3A4660 : 0xFF1A1834);
    c.FillPolygon({{78, 64}, {132, 64}, {126, 74}, {84, 74}}, dark);
    c.FillRoundRect(96, 54, 112, 64, 1, day ? FromArgb(0xFFE8ECF0) : dark);
    c.FillRoundRect(102, 46, 105, 54, 0.5f, dark);
    if (!day)
        c.FillCircle(111, 58, 1.2f, FromArgb(0xFFFFE090));
    const Rgba crane = day ? FromArgb(0xFFD8643C) : dark;
    StrokeLine(c, {{20, 96}, {20, 36}, {54, 30}}, 2.5f, crane);
    StrokeLine(c, {{20, 44}, {48, 32}}, 1.2f, crane);
    StrokeLine(c, {{54, 30}, {54, 50}}, 0.8f, dark);
    c.FillPolygon({{0, 100}, {168, 88}, {168, 120}, {0, 120}}, FromArgb(day ? 0xFF7C8290 : 0xFF242036));
    // The lighthouse; its beam only after dark.
    c.FillPolygon({{146, 90}, {152, 90}, {150, 58}, {148, 58}}, FromArgb(0xFFECE6E0));
    c.FillRoundRect(145.5f, 54, 152.5f, 59, 1, FromArgb(0xFFC84C3C));
    if (!day)
    {
        // The beam is a faint wedge from the lamp towards the left, drawn only in the evening and
        // at night.
        c.FillPolygon({{149, 56}, {60, 40}, {60, 52}}, WithAlpha(FromArgb(0xFFFFF0B8), 0.25f));
        c.Glow(149, 56, 10, WithAlpha(FromArgb(0xFFFFF4C0), 0.9f));
    }
}

void TownScene(Canvas& c, bool day)
{
    if (day)
        Sky(c, {{0.0f, FromArgb(0xFF3E7CC8)}, {0.7f, FromArgb(0xFFB4DAF2)}});
    else
        NightSky(c, 58, 50);
    // The town uses the same seed by day and by night, and the random calls do not depend on
    // `day`, so both cards get the same skyline and the same lit windows.
    Random random(808);
    const Rgba back = FromArgb(day ? 0xFFB8B4C8 : 0xFF6A6488),
               front = FromArgb(day ? 0xFFE0C8A8 : 0xFF2E2A48);
    // By day the windows catch the sky instead of shining.
    const Rgba window = FromArgb(day ? 0xFF8CB8E0 : 0xFFFFD98A);
    for (int layer = 0; layer < 2; ++layer)
    {
        float x = -4;
        while (x < c.Width())
        {
            // Back buildings are 40 to 70 high and front ones 30 to 60, all standing on row 104.
            const float w = random.Range(14, 28), h = layer ? random.Range(30, 60) : random.Range(40, 70);
            const float top = 104 - h;
            c.FillRoundRect(x, top, x + w, 120, 1, layer ? front : back);
            for (float wy = top + 5; wy < 100; wy += 7)
                for (float wx = x + 3; wx < x + w - 4; wx += 6)
                    if (random.Next() < (layer ? 0.45f : 0.25f))
                        c.FillRoundRect(wx, wy, wx + 3, wy + 3, 0.5f, WithAlpha(window, layer ? 0.9f : 0.5f));
            // Back-layer gaps can be negative, so back buildings overlap; front ones leave 1 to 4
            // pixels between them.
            x += w + (layer ? random.Range(1, 4) : random.Range(-3, 2));
        }
    }
    c.FillRoundRect(0, 100, 168, 120, 0, FromArgb(day ? 0xFF8A8698 : 0xFF3A3656));
    // Three street lamps; their glow is drawn only at night.
    for (float lx : {30.0f, 84.0f, 138.0f})
    {
        StrokeLine(c, {{lx, 100}, {lx, 74}, {lx + 5, 72}}, 1.4f, FromArgb(day ? 0xFF4A4A5A : 0xFF18162A));
        if (day)
            continue;
        c.Glow(lx + 6, 74, 10, WithAlpha(FromArgb(0xFFFFE2A0), 0.7f));
        c.FillCircle(lx + 6, 74, 1.8f, FromArgb(0xFFFFF4D0));
    }
}

void AcademyScene(Canvas& c)
{
    Sky(c, {{0.0f, FromArgb(0xFF3E7CC8)}, {0.7f, FromArgb(0xFFA8D4F0)}});
    for (const auto& [x, y, r] : {std::tuple{30.0f, 26.0f, 9.0f},
                                  {42.0f, 22.0f, 12.0f},
                                  {56.0f, 27.0f, 8.0f},
                                  {122.0f, 18.0f, 7.0f},
                                  {132.0f, 15.0f, 9.0f},
                                  {143.0f, 19.0f, 6.0f}})
        c.FillCircle(x, y, r, WithAlpha(FromArgb(0xFFFFFFFF), 0.85f));
    c.FillRoundRect(0, 96, 168, 120, 0, FromArgb(0xFF8C9098));
    StrokeLine(c, {{0, 108}, {168, 108}}, 1.5f, FromArgb(0xFFF4F4F4), 7);
    // The hangar, its doors open on a fighter.
    c.FillPolygon({{18, 96}, {18, 56}, {50, 38}, {118, 38}, {150, 56}, {150, 96}}, FromArgb(0xFFB6BCC8));
    c.FillPolygon({{18, 56}, {50, 38}, {118, 38}, {150, 56}, {146, 58}, {116, 42}, {52, 42}, {22, 58}},
                  FromArgb(0xFF8A92A2));
    c.FillRoundRect(36, 60, 132, 96, 1, FromArgb(0xFF30364A));
    c.FillPolygon({{84, 66},
                   {90, 80},
                   {116, 86},
                   {116, 89},
                   {90, 88},
                   {84, 94},
                   {78, 88},
                   {52, 89},
                   {52, 86},
                   {78, 80}},
                  FromArgb(0xFFE6EAF2));
    c.FillCircle(84, 79, 2, FromArgb(0xFF64B4E8));
    c.FillRoundRect(36, 60, 132, 63, 0, WithAlpha(FromArgb(0xFFFFF2C0), 0.6f));
    for (float x : {40.0f, 128.0f})
        c.FillRoundRect(x - 4, 60, x + 4, 96, 0, FromArgb(0xFF9CA2B0));
}

void HillScene(Canvas& c, Hour hour)
{
    const bool day = hour == Hour::Day, night = hour == Hour::Night;
    if (day)
    {
        Sky(c, {{0.0f, FromArgb(0xFF3A78C8)}, {0.6f, FromArgb(0xFF9CCCF0)}});
        for (const auto& [x, y, r] :
             {std::tuple{24.0f, 22.0f, 8.0f}, {36.0f, 18.0f, 11.0f}, {49.0f, 23.0f, 7.0f}})
            c.FillCircle(x, y, r, WithAlpha(FromArgb(0xFFFFFFFF), 0.85f));
    }
    else if (night)
    {
        Sky(c, {{0.0f, FromArgb(0xFF080C28)}, {0.6f, FromArgb(0xFF1E2A64)}, {0.9f, FromArgb(0xFF46407A)}});
        Stars(c, 77, 90, 90);
        c.Glow(40, 24, 22, WithAlpha(FromArgb(0xFFFFF0D0), 0.3f));
        c.FillCircle(40, 24, 8, FromArgb(0xFFFFF4DC));
    }
    else
    {
        // The sun going down behind the hill's left shoulder.
        Sky(c, {{0.0f, FromArgb(0xFF2B2A66)}, {0.3f, FromArgb(0xFF8A4E84)}, {0.62f, FromArgb(0xFFF4A46A)}});
        c.Glow(34, 72, 40, WithAlpha(FromArgb(0xFFFFD090), 0.8f));
        c.FillCircle(34, 72, 10, FromArgb(0xFFFFE4B0));
    }
    const Rgba grassTop = FromArgb(day     ? 0xFF5CA060
                                   : night ? 0xFF1E3430
                                           : 0xFF4A4A38),
               grassBottom = FromArgb(day     ? 0xFF2E6A3A
                                      : night ? 0xFF0E1A1C
                                              : 0xFF1E2220);
    for (int x = 0; x < c.Width(); ++x)
    {
        // The hill's edge row for each column: 84 minus a 26-pixel bump around x 110, plus a
        // ripple of 3. At x 110 it is about 60.5.
        const float h = 84 - 26 * std::exp(-std::pow((x - 110) / 60.0f, 2.0f)) + 3 * std::sin(x / 13.0f);
        // Filling starts one row above the edge, and Clamp01(y + 1 - h) gives that top pixel
        // partial coverage so the crest is anti-aliased.
        for (int y = static_cast<int>(h) - 1; y < c.Height(); ++y)
            c.Blend(x, y, Mix(grassTop, grassBottom, (y - h) / 40), Clamp01(y + 1 - h));
    }
    // The observatory on the crest, its slit open to the sky.
    c.FillRoundRect(96, 50, 124, 62, 1, FromArgb(0xFFCCCAD8));
    FillEllipse(c, 110, 50, 14, 13, FromArgb(0xFFE8E8F2));
    c.FillPolygon({{108, 37}, {112, 37}, {112, 50}, {108, 50}}, FromArgb(0xFF2A2C48));
    // The observatory window is lit outside the day.
    c.FillRoundRect(105, 54, 109, 58, 0.5f, FromArgb(day ? 0xFF5A6A8A : 0xFFFFD98A));
    if (!day)
        c.Glow(107, 56, 6, WithAlpha(FromArgb(0xFFFFD98A), 0.6f));
    for (float tx : {30.0f, 44.0f, 150.0f, 160.0f})
        c.FillPolygon({{tx, 70}, {tx + 5, 92}, {tx - 5, 92}}, FromArgb(day     ? 0xFF1E5A2C
                                                                       : night ? 0xFF0A1416
                                                                               : 0xFF16201A));
}

} // namespace

Canvas PlaceScene(GlyphText& text, PlaceView view, const std::string& caption, int height)
{
    Canvas scene(kPlacePictureW, kPlacePictureH);
    switch (view)
    {
    case PlaceView::HarbourDay:
        HarbourScene(scene, Hour::Day);
        break;
    case PlaceView::HarbourEvening:
        HarbourScene(scene, Hour::Evening);
        break;
    case PlaceView::HarbourNight:
        HarbourScene(scene, Hour::Night);
        break;
    case PlaceView::TownDay:
    case PlaceView::TownNight:
        TownScene(scene, view == PlaceView::TownDay);
        break;
    case PlaceView::AcademyDay:
        AcademyScene(scene);
        break;
    case PlaceView::HillDay:
        HillScene(scene, Hour::Day);
        break;
    case PlaceView::HillEvening:
        HillScene(scene, Hour::Evening);
        break;
    case PlaceView::HillNight:
        HillScene(scene, Hour::Night);
        break;
    }
    // A shorter card keeps the band where the scenes hold their buildings.
    Canvas c(kPlacePictureW, height);
    // Crops a band of `height` rows from the middle of the scene: a 120-row scene cut to 96 rows
    // starts at row 12.
    const int top = std::clamp((kPlacePictureH - height) / 2, 0, kPlacePictureH - height);
    c.Draw(scene, 0, -top);
    FinishPlaceCard(text, c, caption);
    return c;
}

void FinishPlaceCard(GlyphText& text, Canvas& c, const std::string& caption)
{
    // The caption band with the place's name.
    const int w = c.Width(), h = c.Height();
    // The band covers the bottom 22 rows, darkening from alpha 0.55 to 0.75 downwards.
    const int bandTop = h - 22;
    for (int y = bandTop; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.Blend(x, y, FromArgb(0xFF0A0C24), 0.55f + 0.2f * (y - bandTop) / 22.0f);
    for (int x = 0; x < w; ++x)
        c.Blend(x, bandTop, FromArgb(0xFFE8CF88), 0.7f * (1 - std::fabs(x - w / 2.0f) / (w / 2.0f)));
    const TextMask t = text.Render({kFacePGothic, 14}, caption, 2, 1);
    // The caption is centred, with its baseline 5 pixels above the bottom edge.
    DrawText(c, t, (w - t.mask.width) / 2, h - 5 - t.baseline, FromArgb(0xFFFFF6DA));
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 1, 1, WithAlpha(FromArgb(0xFFE8CF88), 0.6f));
}

} // namespace mkgame
