/*
 * Paints the adventure scenes' story backgrounds, the character busts, and the window and button
 * art onto Canvas images by code. Scene maps the 640 x 480 screen layout onto a canvas of any
 * width through one scale factor and passes plain colours through a tint for the hour. Its Lit,
 * LitCircle and Lamp calls skip the tint, so lights keep their colour at sunset and at night.
 * StoryBackground maps a picture number to one of six painters and an hour. Each painter draws
 * back to front, and fixed-seed Random streams give the same picture on every run.
 */
#include "AdventureArt.h"

#include "Art.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mkgame {

namespace {

using Points = std::vector<std::pair<float, float>>;

// Mixes toward black while keeping c's alpha; t = 0.2 moves a fifth of the way.
Rgba Darker(Rgba c, float t)
{
    return Mix(c, WithAlpha(FromArgb(0xFF000000), c.a), t);
}

// The hour an outdoor scene is painted at. Sunset and night keep the day's shapes under their own sky and
// light; what shines after dark is drawn untinted on top.
enum class Light
{
    Day,
    Sunset,
    Night,
};

// The scenes are laid out on the 640 x 480 screen and drawn at the canvas's size.
class Scene
{
public:
    // m_s is the canvas width over the screen width: on a 1280-wide canvas it is 2, so screen
    // point (320, 240) lands at (640, 480). Heights use the same factor.
    explicit Scene(Canvas& c, Light light = Light::Day)
        : m_c(c), m_s(c.Width() / float(kScreenW)), m_light(light)
    {}

    Canvas& C() { return m_c; }
    float S() const { return m_s; }
    Light Hour() const { return m_light; }
    // Sunset keeps most of the red and halves the blue. Night keeps only a fifth to two fifths of
    // each channel and adds a small lift, so white becomes (0.21, 0.27, 0.46). Alpha is unchanged.
    Rgba Tint(Rgba c) const
    {
        switch (m_light)
        {
        case Light::Sunset:
            return {c.r * 0.85f + 0.05f, c.g * 0.58f + 0.02f, c.b * 0.5f + 0.05f, c.a};
        case Light::Night:
            return {c.r * 0.2f + 0.01f, c.g * 0.25f + 0.02f, c.b * 0.4f + 0.06f, c.a};
        default:
            return c;
        }
    }
    // The day's stops place the horizon (the last stop); sunset and night paint their own colours down to it.
    void Sky(const std::vector<std::pair<float, uint32_t>>& day)
    {
        // `day` must not be empty. Its last stop's position, a fraction of the height, places the
        // horizon for every hour, and below it the last colour fills to the bottom.
        std::vector<std::pair<float, uint32_t>> stops = day;
        const float horizon = day.back().first;
        if (m_light == Light::Sunset)
            stops = {{0.0f, 0xFF2B2A66},
                     {horizon * 0.5f, 0xFF8A4E84},
                     {horizon * 0.85f, 0xFFF09A6A},
                     {horizon, 0xFFFFC890}};
        else if (m_light == Light::Night)
            stops = {{0.0f, 0xFF060A22}, {horizon * 0.6f, 0xFF121C48}, {horizon, 0xFF2A3264}};
        const float h = float(m_c.Height());
        m_c.Paint([&](float, float y) {
            // t is a fraction of the canvas height, so the stops hold at any scale.
            const float t = y / h;
            if (t <= stops.front().first)
                return FromArgb(stops.front().second);
            // Finds the first stop at or below t and eases between it and the one before: with
            // stops at 0.45 and 0.55, t = 0.5 sits halfway before smoothing.
            for (size_t i = 1; i < stops.size(); ++i)
                if (t <= stops[i].first)
                    return Mix(FromArgb(stops[i - 1].second), FromArgb(stops[i].second),
                               Smooth((t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first)));
            return FromArgb(stops.back().second);
        });
        if (m_light != Light::Night)
            return;
        // The fixed seed keeps the 160 stars in place; they stay in the upper 90% of the sky above
        // the horizon, and those with b above 0.85 also get a halo.
        Random r(61);
        for (int i = 0; i < 160; ++i)
        {
            const float x = r.Range(0, kScreenW), y = r.Range(0, horizon * kScreenH * 0.9f), b = r.Next();
            LitCircle(x, y, 0.6f + b * 0.8f, WithAlpha(FromArgb(0xFFFFFFFF), 0.35f + 0.6f * b));
            if (b > 0.85f)
                Lamp(x, y, 5, WithAlpha(FromArgb(0xFFDDE6FF), 0.35f));
        }
    }
    // Points arrive by value, so scaling them to canvas pixels leaves the caller's list untouched.
    void Poly(Points points, Rgba colour)
    {
        for (auto& [x, y] : points)
            x *= m_s, y *= m_s;
        m_c.FillPolygon(points, Tint(colour));
    }
    void Rect(float x0, float y0, float x1, float y1, Rgba colour, float radius = 0)
    {
        m_c.FillRoundRect(x0 * m_s, y0 * m_s, x1 * m_s, y1 * m_s, radius * m_s, Tint(colour));
    }
    // The shader works in screen coordinates because each pixel is divided back by m_s, and its
    // colour is then tinted.
    void Rect(float x0, float y0, float x1, float y1, float radius,
              const std::function<Rgba(float x, float y)>& shader)
    {
        // The shader sees screen coordinates.
        m_c.FillRoundRect(x0 * m_s, y0 * m_s, x1 * m_s, y1 * m_s, radius * m_s,
                          [&](float x, float y) { return Tint(shader(x / m_s, y / m_s)); });
    }
    void Circle(float x, float y, float r, Rgba colour)
    {
        m_c.FillCircle(x * m_s, y * m_s, r * m_s, Tint(colour));
    }
    void Glow(float x, float y, float r, Rgba colour) { m_c.Glow(x * m_s, y * m_s, r * m_s, Tint(colour)); }
    // Lights keep their colour at any hour.
    void Lit(float x0, float y0, float x1, float y1, Rgba colour, float radius = 0)
    {
        m_c.FillRoundRect(x0 * m_s, y0 * m_s, x1 * m_s, y1 * m_s, radius * m_s, colour);
    }
    void LitCircle(float x, float y, float r, Rgba colour)
    {
        m_c.FillCircle(x * m_s, y * m_s, r * m_s, colour);
    }
    void Lamp(float x, float y, float r, Rgba colour) { m_c.Glow(x * m_s, y * m_s, r * m_s, colour); }
    // Five circles span the width w; the middle ones are larger (0.28w against 0.18w at the ends)
    // and raised by up to 0.12w, over a rounded base slab.
    void Cloud(float x, float y, float w, float alpha)
    {
        const Rgba white = WithAlpha(FromArgb(0xFFFFFFFF), alpha);
        for (int i = 0; i < 5; ++i)
        {
            const float t = i / 4.0f;
            Circle(x + w * t, y - w * 0.12f * std::sin(t * 3.14159f),
                   w * (0.18f + 0.1f * std::sin(t * 3.14159f)), white);
        }
        Rect(x - w * 0.05f, y - w * 0.02f, x + w * 1.05f, y + w * 0.12f, white, w * 0.07f);
    }
    // Rows lie further apart lower down (6 px plus 7% of the depth below `top`). Each row gets six
    // strokes, whose width and thickness grow with depth: 160 below `top`, widths double.
    void Waves(float top, float bottom, uint32_t colour, float strength, uint32_t seed)
    {
        Random r(seed);
        for (float y = top; y < bottom; y += 6 + (y - top) * 0.07f)
            for (int k = 0; k < 6; ++k)
            {
                const float x = r.Range(-20, kScreenW), w = r.Range(20, 80) * (1 + (y - top) / 160);
                Rect(x, y, x + w, y + 1.5f + (y - top) * 0.01f,
                     WithAlpha(FromArgb(colour), strength * r.Range(0.4f, 1)), 1);
            }
    }

private:
    // A reference, so the canvas must outlive the Scene.
    Canvas& m_c;
    float m_s;
    Light m_light;
};

void Dock(Scene& s)
{
    s.Sky({{0.0f, 0xFF5B8FD0}, {0.45f, 0xFFB8D6EE}, {0.55f, 0xFFE8EEF0}});
    s.Cloud(70, 70, 120, 0.7f);
    s.Cloud(420, 50, 90, 0.55f);
    s.Glow(560, 120, 120, WithAlpha(FromArgb(0xFFFFF4D8), 0.5f));
    // The bay beyond the dock.
    s.Rect(0, 250, 640, 330, 0,
           [](float, float y) { return Mix(FromArgb(0xFF6A9CC8), FromArgb(0xFF2E5E90), (y - 250) / 80); });
    s.Waves(254, 330, 0xFFFFFFFF, 0.25f, 3);
    // The far shore, drawn over the water's top edge.
    s.Poly({{380, 252}, {460, 236}, {560, 244}, {640, 238}, {640, 252}}, FromArgb(0xFF8AA2B8));
    // The dock's hall on the left, its great door open on a fighter.
    const Rgba wall = FromArgb(0xFFC8CCD4), shade = FromArgb(0xFF9AA0AC), dark = FromArgb(0xFF2A3040);
    s.Poly({{0, 340}, {0, 120}, {150, 80}, {320, 120}, {320, 340}}, wall);
    // A darker band under the roof line.
    s.Poly({{0, 120}, {150, 80}, {320, 120}, {320, 132}, {150, 94}, {0, 132}}, shade);
    // The open door is a dark rectangle, with a pale light strip along its top.
    s.Rect(40, 170, 290, 340, dark);
    s.Rect(40, 170, 290, 178, WithAlpha(FromArgb(0xFFFFF2C8), 0.7f));
    // The door's vertical ribs, every 40 units.
    for (float x = 60; x < 290; x += 40)
        s.Rect(x, 178, x + 2, 340, WithAlpha(FromArgb(0xFF4A5266), 0.8f));
    // A fighter seen head on, symmetric about x = 165, with its canopy and a post beneath.
    s.Poly({{165, 250},
            {178, 282},
            {262, 296},
            {262, 304},
            {178, 302},
            {165, 320},
            {152, 302},
            {68, 304},
            {68, 296},
            {152, 282}},
           FromArgb(0xFFE6EAF2));
    s.Circle(165, 280, 5, FromArgb(0xFF64B4E8));
    s.Poly({{160, 320}, {170, 320}, {168, 334}, {162, 334}}, FromArgb(0xFF8A92A2));
    // A big "3" on the wall.
    s.Rect(246, 132, 290, 160, FromArgb(0xFFE86A3C), 4);
    // Two wall-coloured bars cut into the orange block from the left, leaving three strokes joined
    // on the right.
    s.Rect(245, 138, 280, 143.5f, wall);
    s.Rect(245, 148.5f, 280, 154, wall);
    // A crane over the water.
    const Rgba steel = FromArgb(0xFFD8643C);
    // The crane's tower, jib, lattice diagonals every 16 units, cable and hook block.
    s.Rect(430, 120, 440, 336, steel);
    s.Poly({{420, 120}, {600, 112}, {600, 120}, {420, 128}}, steel);
    for (float x = 445; x < 600; x += 16)
        s.Poly({{x, 126}, {x + 2, 126}, {x + 10, 114}, {x + 8, 114}}, Darker(steel, 0.2f));
    s.Rect(560, 120, 561.5f, 190, FromArgb(0xFF3A3A44));
    s.Rect(552, 190, 570, 200, FromArgb(0xFF3A3A44), 2);
    // The quay: concrete, a yellow edge line, bollards.
    s.Rect(0, 330, 640, 480, 0,
           [](float, float y) { return Mix(FromArgb(0xFFA8AAB0), FromArgb(0xFF6E7078), (y - 330) / 150); });
    // The yellow edge runs only along the right half, where the quay meets open water.
    s.Rect(320, 330, 640, 336, FromArgb(0xFFE8C040));
    for (float x : {380.0f, 500.0f, 610.0f})
    {
        s.Rect(x - 8, 340, x + 8, 360, FromArgb(0xFF3A3E48), 3);
        s.Rect(x - 11, 336, x + 11, 343, FromArgb(0xFF4A4E58), 3);
    }
    // Scuff marks from a fixed seed, so the quay looks the same on every run.
    Random r(5);
    for (int i = 0; i < 60; ++i)
    {
        const float x = r.Range(0, 640), y = r.Range(350, 480);
        s.Rect(x, y, x + r.Range(10, 40), y + 1, WithAlpha(FromArgb(0xFF50525A), 0.3f));
    }
    // Day and sunset end here. The night's lights below are drawn over everything, and most skip
    // the tint.
    if (s.Hour() != Light::Night)
        return;
    // After dark: the hall lit inside, the quay's lamps, the crane's warning light and the far shore's
    // lights.
    const Rgba lamp = FromArgb(0xFFFFE2A8);
    s.Lamp(165, 250, 150, WithAlpha(lamp, 0.3f));
    s.Lit(40, 170, 290, 178, WithAlpha(FromArgb(0xFFFFF2C8), 0.95f));
    // Each lamp has a tinted post, a pool of light on the quay and a bright head.
    for (float x : {350.0f, 470.0f, 590.0f})
    {
        s.Rect(x - 2, 262, x + 2, 336, FromArgb(0xFF3A3E48));
        s.Lamp(x, 360, 70, WithAlpha(lamp, 0.18f));
        s.Lamp(x, 262, 50, WithAlpha(lamp, 0.5f));
        s.Lit(x - 7, 257, x + 7, 263, FromArgb(0xFFFFF4D8), 2);
    }
    s.Lamp(600, 110, 16, WithAlpha(FromArgb(0xFFFF4A3A), 0.6f));
    s.LitCircle(600, 110, 3, FromArgb(0xFFFF6A50));
    // A separate seed for the far shore's lights; each casts a thin faint streak 6 units below it
    // as a reflection on the water.
    Random shore(12);
    for (int i = 0; i < 26; ++i)
    {
        const float x = shore.Range(384, 640), y = shore.Range(240, 250);
        s.LitCircle(x, y, 1.2f, WithAlpha(FromArgb(0xFFFFE8B0), 0.8f));
        s.Lit(x - 0.6f, y + 6, x + 0.6f, y + 6 + shore.Range(6, 16), WithAlpha(FromArgb(0xFFFFE8B0), 0.25f));
    }
}

void Town(Scene& s)
{
    s.Sky({{0.0f, 0xFF4A78C0}, {0.5f, 0xFF9CC4E8}, {0.7f, 0xFFF2D8B8}});
    s.Cloud(460, 60, 110, 0.6f);
    Random r(808);
    // Which windows are lit at night; a stream of its own so the day's street stays as it is.
    Random lit(23);
    // lit.Next() is called only at night, so the day picture's draws from r are the same at every
    // hour.
    const bool night = s.Hour() == Light::Night;
    const Rgba lamp = FromArgb(0xFFFFD98A);
    // Two rows of houses and shops along the street, the far row paler.
    for (int layer = 0; layer < 2; ++layer)
    {
        float x = -10;
        // The far row stands at y = 300 and is drawn first; the near row at 340 is painted over
        // it.
        const float base = layer ? 340 : 300;
        while (x < kScreenW)
        {
            const float w = layer ? r.Range(80, 130) : r.Range(50, 90),
                        h = layer ? r.Range(130, 210) : r.Range(120, 200);
            static const uint32_t kFronts[] = {0xFFE8D8C0, 0xFFD0B090, 0xFFB8C8D8, 0xFFE0C0B0, 0xFFC8D0B8};
            // The draw is truncated so that each of the five fronts can be picked.
            Rgba front = FromArgb(kFronts[static_cast<int>(r.Range(0, 4.99f))]);
            if (!layer)
                front = Mix(front, FromArgb(0xFFB8CCE4), 0.5f);
            s.Rect(x, base - h, x + w, base, front);
            // A roof 24 units high, overhanging the front by 4 on each side.
            s.Poly({{x - 4, base - h}, {x + w / 2, base - h - 24}, {x + w + 4, base - h}},
                   Darker(FromArgb(layer ? 0xFF8A4A3C : 0xFF8A98B0), 0.1f));
            // The window grid starts 16 below the roof line and stops 50 above the base, which
            // leaves room for the near row's shop fronts.
            for (float wy = base - h + 16; wy < base - 50; wy += 34)
                for (float wx = x + 10; wx < x + w - 20; wx += 28)
                {
                    s.Rect(wx, wy, wx + 16, wy + 20, WithAlpha(FromArgb(0xFF5A7090), layer ? 0.9f : 0.5f), 2);
                    if (night && lit.Next() < 0.5f)
                        s.Lit(wx + 1, wy + 1, wx + 15, wy + 19, WithAlpha(lamp, layer ? 0.85f : 0.45f), 2);
                }
            if (layer)
            {
                // The shop's awning and window.
                const uint32_t awning = r.Next() < 0.5f ? 0xFFD85A4A : 0xFF4A8AC8;
                s.Poly({{x + 6, base - 62}, {x + w - 6, base - 62}, {x + w, base - 44}, {x, base - 44}},
                       FromArgb(awning));
                s.Rect(x + 10, base - 42, x + w - 10, base - 4, FromArgb(0xFF3A4A60), 2);
                s.Rect(x + 12, base - 40, x + w - 12, base - 24, WithAlpha(FromArgb(0xFFFFE8B0), 0.35f), 2);
                if (night)
                {
                    s.Lit(x + 12, base - 40, x + w - 12, base - 24, WithAlpha(FromArgb(0xFFFFE8B0), 0.85f),
                          2);
                    s.Lamp(x + w / 2, base - 20, w * 0.6f, WithAlpha(lamp, 0.2f));
                }
            }
            // Near houses leave gaps of 2 to 8; far ones may overlap by up to 6.
            x += w + (layer ? r.Range(2, 8) : r.Range(-6, 4));
        }
    }
    // The street and its pavement.
    s.Rect(0, 340, 640, 480, 0,
           [](float, float y) { return Mix(FromArgb(0xFF8C8A90), FromArgb(0xFF5A5A64), (y - 340) / 140); });
    // The kerb strip, then lane dashes every 90 units.
    s.Rect(0, 340, 640, 352, FromArgb(0xFFB8B4AC));
    for (float x = 0; x < 640; x += 90)
        s.Rect(x + 10, 420, x + 60, 426, WithAlpha(FromArgb(0xFFF0F0E8), 0.7f));
    // Two street lamps: post, arm and a tinted glow by day; at night they add a pool of light, a
    // halo and a bright bulb.
    for (float x : {110.0f, 420.0f})
    {
        s.Rect(x - 2, 220, x + 2, 346, FromArgb(0xFF2E3440));
        s.Rect(x - 2, 220, x + 22, 224, FromArgb(0xFF2E3440));
        s.Glow(x + 20, 230, 16, WithAlpha(FromArgb(0xFFFFF0C0), 0.5f));
        if (night)
        {
            s.Lamp(x + 20, 400, 110, WithAlpha(lamp, 0.15f));
            s.Lamp(x + 20, 230, 60, WithAlpha(FromArgb(0xFFFFE2A0), 0.6f));
            s.LitCircle(x + 20, 228, 4, FromArgb(0xFFFFF4D0));
        }
    }
}

void Academy(Scene& s)
{
    s.Sky({{0.0f, 0xFF3A78C8}, {0.6f, 0xFFA8D2F0}, {0.7f, 0xFFDCECF4}});
    s.Cloud(80, 90, 100, 0.8f);
    s.Cloud(300, 50, 70, 0.6f);
    // The academy building behind the apron, with its clock tower.
    const Rgba wall = FromArgb(0xFFECE6DA);
    s.Rect(300, 150, 640, 300, wall);
    s.Rect(420, 90, 480, 300, wall);
    s.Poly({{414, 90}, {450, 60}, {486, 90}}, FromArgb(0xFF4A6A9A));
    s.Circle(450, 116, 16, FromArgb(0xFFFFFFFF));
    // The clock hands: one up from the centre, one to the right.
    s.Rect(449, 104, 451, 116, FromArgb(0xFF303848));
    s.Rect(449, 115, 460, 117, FromArgb(0xFF303848));
    // Windows skip the clock tower's span from 414 to 486.
    for (float y = 170; y < 290; y += 36)
        for (float x = 316; x < 630; x += 30)
            if (x < 414 || x > 486)
                s.Rect(x, y, x + 18, y + 22, FromArgb(0xFF6A88B0), 2);
    // A hangar on the left with its doors open.
    s.Poly({{0, 300}, {0, 150}, {60, 120}, {230, 120}, {280, 150}, {280, 300}}, FromArgb(0xFFB6BCC8));
    s.Rect(30, 170, 250, 300, FromArgb(0xFF30364A));
    s.Poly({{140, 210},
            {150, 236},
            {214, 246},
            {214, 252},
            {150, 250},
            {140, 270},
            {130, 250},
            {66, 252},
            {66, 246},
            {130, 236}},
           FromArgb(0xFFE6EAF2));
    // The apron: grey concrete with painted lines, and the runway's edge lights.
    s.Rect(0, 300, 640, 480, 0,
           [](float, float y) { return Mix(FromArgb(0xFFA0A4AC), FromArgb(0xFF74787E), (y - 300) / 180); });
    // A yellow lead-in line that widens toward the viewer.
    s.Poly({{300, 300}, {340, 300}, {420, 480}, {330, 480}}, FromArgb(0xFFE8C040));
    // Edge lights every 60 units.
    for (float x = 20; x < 640; x += 60)
        s.Circle(x, 312, 3, FromArgb(0xFF88C8FF));
    s.Rect(0, 380, 640, 384, WithAlpha(FromArgb(0xFFFFFFFF), 0.6f));
}

void Hill(Scene& s)
{
    // Most of the picture is sky: deep blue high up, pale at the horizon, a few long clouds.
    s.Sky({{0.0f, 0xFF2A5CB0}, {0.5f, 0xFF6EA4DC}, {0.72f, 0xFFD8E8F0}});
    // The sun by day; a low sun half in the sea at sunset; a pale moon at night.
    switch (s.Hour())
    {
    case Light::Day:
        s.Glow(520, 90, 140, WithAlpha(FromArgb(0xFFFFF6E0), 0.5f));
        s.Circle(520, 90, 20, FromArgb(0xFFFFFCF0));
        break;
    case Light::Sunset:
        // The sun low over the sea, on the left where the hills fall away; the sea covers its lower half.
        s.Lamp(150, 326, 220, WithAlpha(FromArgb(0xFFFFC070), 0.6f));
        s.LitCircle(150, 326, 24, FromArgb(0xFFFFD8A0));
        break;
    case Light::Night:
        s.Lamp(520, 90, 60, WithAlpha(FromArgb(0xFFE8EEFF), 0.3f));
        s.LitCircle(520, 90, 14, FromArgb(0xFFF4F2E4));
        break;
    }
    s.Cloud(40, 140, 150, 0.75f);
    s.Cloud(280, 100, 110, 0.6f);
    s.Cloud(420, 210, 170, 0.5f);
    // A contrail.
    s.Poly({{120, 60}, {400, 30}, {400, 33}, {120, 64}}, WithAlpha(FromArgb(0xFFFFFFFF), 0.6f));
    // The far sea and the hills.
    s.Rect(0, 330, 640, 352, FromArgb(0xFF5A8AB8));
    if (s.Hour() == Light::Sunset)
        for (int i = 0; i < 5; ++i)
        {
            // Five streaks of the sun's reflection, each 4 units lower and 8 narrower: half widths
            // 56 down to 24.
            const float y = 332 + i * 4, half = 56 - i * 8;
            s.Lit(150 - half, y, 150 + half, y + 1.5f, WithAlpha(FromArgb(0xFFFFC880), 0.7f), 1);
        }
    // The hills are drawn column by column straight onto the canvas. The crest line is 350 minus a
    // bump 60 high centred at x = 380 with a width of 170, plus a 5-unit ripple, so at the crest
    // it lies near 290.
    Canvas& c = s.C();
    const float k = s.S();
    for (int x = 0; x < c.Width(); ++x)
    {
        const float sx = x / k;
        const float h = 350 - 60 * std::exp(-std::pow((sx - 380) / 170.0f, 2.0f)) + 5 * std::sin(sx / 23.0f);
        // Starts one row above the edge. The edge pixel's weight, clamp(y + 1 - h*k), is its
        // partial coverage: if h*k = 100.3, row 99 gets 0, row 100 gets 0.7 and row 101 gets 1.
        // Tint is applied by hand because this bypasses Scene.
        for (int y = static_cast<int>(h * k) - 1; y < c.Height(); ++y)
            c.Blend(x, y, s.Tint(Mix(FromArgb(0xFF6AA85A), FromArgb(0xFF2E6A3A), (y / k - h) / 130)),
                    std::clamp(y + 1 - h * k, 0.0f, 1.0f));
    }
    // The observatory on the crest.
    s.Rect(350, 262, 410, 296, FromArgb(0xFFE0E0EA));
    s.Circle(380, 262, 30, FromArgb(0xFFF2F2F8));
    s.Poly({{375, 232}, {385, 232}, {385, 262}, {375, 262}}, FromArgb(0xFF3A4060));
    s.Rect(368, 276, 378, 296, FromArgb(0xFF5A6078), 1);
    if (s.Hour() == Light::Night)
    {
        s.Lamp(373, 286, 34, WithAlpha(FromArgb(0xFFFFD98A), 0.5f));
        s.Lit(368, 276, 378, 296, FromArgb(0xFFFFD98A), 1);
    }
    // Grass in front.
    Random r(44);
    for (int i = 0; i < 220; ++i)
    {
        const float x = r.Range(0, 640), y = r.Range(390, 480);
        s.Poly({{x, y}, {x + 2, y}, {x + 1 + r.Range(-4, 4), y - r.Range(6, 16)}},
               WithAlpha(FromArgb(0xFF1E5A2A), 0.6f));
    }
}

void Diner(Scene& s, bool night)
{
    // The harbour diner: warm wooden walls, a wide window on the bay, lamps, the counter with its menu
    // boards, and tables in front. At night the window shows the dark bay and the lamps light the room.
    s.Sky({{0.0f, 0xFF8A5A3A}, {0.5f, 0xFFB07A4E}, {1.0f, 0xFF6A4028}});
    // Vertical board lines every 32 units.
    for (float x = 0; x < 640; x += 32)
        s.Rect(x, 0, x + 1.5f, 300, WithAlpha(FromArgb(0xFF4A2C18), 0.35f));
    // The window: sky, the bay and a moored boat.
    s.Rect(60, 60, 400, 230, FromArgb(0xFF5A3A22), 4);
    if (night)
    {
        // The night view splits at y = 160: dark sky above, with stars, and the dark bay below.
        s.Rect(70, 70, 390, 220, 2, [](float, float y) {
            return y < 160 ? Mix(FromArgb(0xFF080C26), FromArgb(0xFF283062), (y - 70) / 90)
                           : Mix(FromArgb(0xFF141C40), FromArgb(0xFF070A1C), (y - 160) / 60);
        });
        Random stars(71);
        for (int i = 0; i < 40; ++i)
            s.LitCircle(stars.Range(72, 388), stars.Range(72, 150), stars.Range(0.5f, 1.3f),
                        WithAlpha(FromArgb(0xFFFFFFFF), stars.Range(0.4f, 0.95f)));
        s.Waves(164, 220, 0xFFB8C8F0, 0.12f, 9);
        // Lights on the far shore, each with a faint streak reflected in the water.
        for (float x : {100.0f, 150.0f, 330.0f, 370.0f})
        {
            s.LitCircle(x, 160, 1.5f, FromArgb(0xFFFFE8B0));
            s.Lit(x - 0.7f, 166, x + 0.7f, 184, WithAlpha(FromArgb(0xFFFFE8B0), 0.3f));
        }
        // The boat is dark at night, with a lit cabin window.
        s.Poly({{240, 176}, {330, 176}, {320, 190}, {250, 190}}, FromArgb(0xFF3A4058));
        s.Rect(272, 160, 292, 176, FromArgb(0xFF4A3040), 2);
        s.Lamp(282, 166, 10, WithAlpha(FromArgb(0xFFFFE0A0), 0.7f));
    }
    else
    {
        s.Rect(70, 70, 390, 220, 2, [](float, float y) {
            return y < 160 ? Mix(FromArgb(0xFF6AA4DC), FromArgb(0xFFCCE4F4), (y - 70) / 90)
                           : Mix(FromArgb(0xFF4A88BC), FromArgb(0xFF2A5A8C), (y - 160) / 60);
        });
        s.Cloud(110, 110, 70, 0.8f);
        s.Waves(164, 220, 0xFFFFFFFF, 0.3f, 9);
        s.Poly({{240, 176}, {330, 176}, {320, 190}, {250, 190}}, FromArgb(0xFFF0F0F0));
        s.Rect(272, 160, 292, 176, FromArgb(0xFFE8643C), 2);
    }
    // The mullion and transom split the window into four panes.
    s.Rect(226, 70, 232, 220, FromArgb(0xFF5A3A22));
    s.Rect(70, 142, 390, 146, FromArgb(0xFF5A3A22));
    // The menu boards beside the window.
    for (int i = 0; i < 3; ++i)
    {
        const float x = 440 + i * 62;
        s.Rect(x, 70, x + 52, 170, FromArgb(0xFFF4EAD2), 2);
        for (float y = 84; y < 160; y += 14)
            s.Rect(x + 20, y, x + 30, y + 8, WithAlpha(FromArgb(0xFF3A2418), 0.7f), 1);
    }
    // Hanging lamps.
    for (float x : {120.0f, 320.0f, 520.0f})
    {
        s.Rect(x - 1, 0, x + 1, 40, FromArgb(0xFF2A1A10));
        s.Poly({{x - 22, 56}, {x - 10, 40}, {x + 10, 40}, {x + 22, 56}}, FromArgb(0xFF2E4A3A));
        // The lamps' glow grows from 0.35 to 0.6 at night.
        s.Glow(x, 60, 70, WithAlpha(FromArgb(0xFFFFE0A0), night ? 0.6f : 0.35f));
    }
    // The counter and the floor.
    s.Rect(0, 260, 640, 480, 0,
           [](float, float y) { return Mix(FromArgb(0xFF7A5030), FromArgb(0xFF3A2414), (y - 260) / 220); });
    // The counter top and its front, with small rounded white shapes with orange tops every 110
    // units.
    s.Rect(0, 250, 640, 266, FromArgb(0xFFD8B890), 2);
    s.Rect(0, 266, 640, 330, FromArgb(0xFF5A3820));
    for (float x = 30; x < 640; x += 110)
    {
        s.Rect(x, 236, x + 26, 250, FromArgb(0xFFF4F0E8), 6);
        s.Rect(x + 4, 232, x + 22, 238, FromArgb(0xFFC86A3A), 3);
    }
}

void Briefing(Scene& s)
{
    // Dark walls, the big display with the sector map, rows of desks, ceiling lights and the alarm lamp.
    s.Sky({{0.0f, 0xFF10162A}, {0.6f, 0xFF1C2640}, {1.0f, 0xFF0C101C}});
    for (float x = 40; x < 640; x += 120)
    {
        s.Rect(x, 0, x + 60, 8, FromArgb(0xFFB8D0F0));
        s.Glow(x + 30, 8, 60, WithAlpha(FromArgb(0xFF90B0E0), 0.25f));
    }
    s.Rect(110, 50, 530, 270, FromArgb(0xFF2A3448), 6);
    // Grid lines fall where a coordinate is within 1 unit of a multiple of 40 from the display's
    // corner.
    s.Rect(120, 60, 520, 260, 2, [](float x, float y) {
        const Rgba base = Mix(FromArgb(0xFF0A2A4A), FromArgb(0xFF06182E), (y - 60) / 200);
        const bool grid = std::fmod(x - 120, 40) < 1 || std::fmod(y - 60, 40) < 1;
        return grid ? Mix(base, FromArgb(0xFF3A8AC0), 0.5f) : base;
    });
    // The coast on the display, the base, and the red marks of the approaching group.
    s.Poly({{120, 200}, {200, 180}, {260, 200}, {300, 170}, {360, 190}, {360, 260}, {120, 260}},
           WithAlpha(FromArgb(0xFF2A8A6A), 0.6f));
    s.Circle(250, 210, 6, FromArgb(0xFF7CE8F0));
    s.Glow(250, 210, 16, WithAlpha(FromArgb(0xFF7CE8F0), 0.5f));
    // Three red triangles with halos, and a line leading from them toward the base.
    for (const auto& [x, y] : {std::pair{430.0f, 100.0f}, {455.0f, 118.0f}, {470.0f, 92.0f}})
    {
        s.Poly({{x, y - 7}, {x + 7, y + 6}, {x - 7, y + 6}}, FromArgb(0xFFFF5A4A));
        s.Glow(x, y, 14, WithAlpha(FromArgb(0xFFFF5A4A), 0.4f));
    }
    s.Poly({{420, 110}, {300, 190}, {304, 194}, {424, 114}}, WithAlpha(FromArgb(0xFFFF8A6A), 0.6f));
    // A wide faint blue glow over the display.
    s.Glow(320, 160, 260, WithAlpha(FromArgb(0xFF3A7AC0), 0.12f));
    // The red alarm lamp over the door.
    s.Rect(590, 90, 620, 104, FromArgb(0xFF401010), 3);
    s.Glow(605, 96, 70, WithAlpha(FromArgb(0xFFFF3020), 0.45f));
    s.Circle(605, 96, 7, FromArgb(0xFFFF6A50));
    // The floor and three rows of desks with their screens' glow.
    s.Rect(0, 300, 640, 480, 0,
           [](float, float y) { return Mix(FromArgb(0xFF1A2030), FromArgb(0xFF0A0E18), (y - 300) / 180); });
    for (int row = 0; row < 3; ++row)
    {
        // Rows are 54 apart; each nearer row is wider (insets 70, 40, 10), with screens every 90
        // units.
        const float y = 316 + row * 54, inset = 70 - row * 30.0f;
        s.Rect(inset, y, 640 - inset, y + 16, FromArgb(0xFF3A4458), 3);
        s.Rect(inset, y + 16, 640 - inset, y + 30, FromArgb(0xFF232A3A), 2);
        for (float x = inset + 30; x < 640 - inset - 30; x += 90)
        {
            s.Rect(x, y - 16, x + 34, y + 2, FromArgb(0xFF101420), 2);
            s.Rect(x + 2, y - 14, x + 32, y, WithAlpha(FromArgb(0xFF5AB0E8), 0.7f), 1);
        }
    }
}

} // namespace

Canvas StoryBackground(int number, int w, int h)
{
    // The later numbers are the day pictures at another hour.
    static const struct
    {
        int number, day;
        Light light;
    } kHours[] = {{7, 1, Light::Night},
                  {8, 2, Light::Night},
                  {9, 4, Light::Night},
                  {10, 4, Light::Sunset},
                  {11, 6, Light::Night}};
    // Numbers missing from kHours paint their own picture by day; 10, for example, paints picture
    // 4, the hill, at sunset.
    int base = number;
    Light light = Light::Day;
    for (const auto& v : kHours)
        if (v.number == number)
            base = v.day, light = v.light;
    // Starts as opaque black.
    Canvas c(w, h, FromArgb(0xFF000000));
    // The diner's own lamps light it whatever the hour.
    Scene s(c, base == 6 ? Light::Day : light);
    switch (base)
    {
    case 1:
        Dock(s);
        break;
    case 2:
        Town(s);
        break;
    case 3:
        Academy(s);
        break;
    case 4:
        Hill(s);
        break;
    case 6:
        Diner(s, light == Light::Night);
        break;
    // Picture 5 and any other number not listed above get the briefing room.
    default:
        Briefing(s);
        break;
    }
    return c;
}

// ---- Busts ---------------------------------------------------------------------------------------------

Canvas Bust(int code, Expression expression)
{
    // The portrait's drawing space at this scale puts the chin well above the talk window.
    constexpr float kScale = 2.7f;
    // x0 centres the portrait, scaled by 2.7, across the bust's width; y0 = -10 lifts it.
    const float x0 = (kBustW - kMiniFaceSize * kScale) / 2, y0 = -10;
    Canvas figure(kBustW, kBustH);
    // Maps portrait-space points to bust pixels with the same scale and offset passed to
    // DrawPortrait, so the suit meets the portrait's shoulders at y = 103.5.
    const auto at = [&](Points p) {
        for (auto& [x, y] : p)
            x = x0 + kScale * x, y = y0 + kScale * y;
        return p;
    };
    // The flight suit below the portrait's shoulders, to the bottom of the screen.
    static const uint32_t kThemes[5] = {0xFF4A80D4, 0xFFE8683C, 0xFF54A65C, 0xFF9064CC, 0xFFE0AE3C};
    // Codes below 1 or above 5 take the first or last theme.
    const Rgba theme = FromArgb(kThemes[std::clamp(code, 1, 5) - 1]);
    // The portrait-space y that maps to kBustH + 2.7, just past the canvas bottom, so the suit
    // reaches the edge.
    const float bottom = (kBustH - y0) / kScale + 1;
    // A white suit with coloured side panels, a grey centre seam and a coloured patch on the
    // chest.
    figure.FillPolygon(at({{8, 103.5f}, {96, 103.5f}, {100, bottom}, {4, bottom}}), FromArgb(0xFFEEF0F6));
    figure.FillPolygon(at({{8, 103.5f}, {20, 103.5f}, {18, bottom}, {4, bottom}}), WithAlpha(theme, 0.85f));
    figure.FillPolygon(at({{84, 103.5f}, {96, 103.5f}, {100, bottom}, {86, bottom}}),
                       WithAlpha(theme, 0.85f));
    figure.FillPolygon(at({{51.4f, 96}, {52.6f, 96}, {52.6f, bottom}, {51.4f, bottom}}),
                       FromArgb(0xFFB0B4C0));
    figure.FillPolygon(at({{60, 110}, {74, 110}, {74, 118}, {60, 118}}), WithAlpha(theme, 0.9f));
    // Drawn after the suit so that the face and shoulders lie on top.
    DrawPortrait(figure, code, expression, kScale, x0, y0);
    // A soft dark rim keeps the figure clear of any background.
    Canvas c(kBustW, kBustH);
    // The figure's alpha is grown by 2 pixels, blurred, and laid at 45% dark under the figure,
    // giving the rim.
    c.DrawMask(AlphaOf(figure).Dilated(2).Blurred(1), 0, 0, WithAlpha(FromArgb(0xFF101424), 0.45f));
    c.Draw(figure, 0, 0);
    return c;
}

// ---- Windows -------------------------------------------------------------------------------------------

namespace {

void Panel(Canvas& c, float x0, float y0, float x1, float y1, float radius, float alpha)
{
    // A vertical gradient from top to bottom at the given alpha.
    c.FillRoundRect(x0, y0, x1, y1, radius, [&](float, float y) {
        return WithAlpha(Mix(FromArgb(0xFF242A62), FromArgb(0xFF0E1230), (y - y0) / (y1 - y0)), alpha);
    });
    // Inset by half the 1.5 stroke width, so the gold rim lies wholly inside the bounds; a faint
    // white line follows 4.5 in, its radius kept at least 1.
    c.StrokeRoundRect(x0 + 0.75f, y0 + 0.75f, x1 - 0.75f, y1 - 0.75f, radius - 0.5f, 1.5f,
                      WithAlpha(FromArgb(0xFFE8CF88), 0.85f));
    c.StrokeRoundRect(x0 + 4.5f, y0 + 4.5f, x1 - 4.5f, y1 - 4.5f, std::max(1.0f, radius - 4), 1.0f,
                      WithAlpha(FromArgb(0xFFFFFFFF), 0.10f));
}

} // namespace

Canvas TelopWindow()
{
    // Wide and tall enough to lie over the whole place plate at the top right, and the window buttons above
    // the text.
    Canvas c(kScreenW, kScreenH, WithAlpha(FromArgb(0xFF000008), 0.25f));
    Panel(c, 8, 36, 632, 470, 12, 0.72f);
    return c;
}

Canvas BacklogWindow()
{
    // A darker dim than the telop window.
    Canvas c(kScreenW, kScreenH, WithAlpha(FromArgb(0xFF000008), 0.55f));
    Panel(c, 72, 24, 572, 456, 12, 0.85f);
    // Faint rules under the 17 lines.
    for (int i = 0; i < 17; ++i)
        for (int x = 88; x < 556; ++x)
            c.Blend(x, 36 + 24 * i + 22, FromArgb(0xFFFFFFFF), 0.04f);
    return c;
}

Canvas SelectionWindow(int w, int h)
{
    // Starts fully transparent, so only the panel's rounded shape shows.
    Canvas c(w, h, WithAlpha(FromArgb(0xFF101830), 0));
    Panel(c, 0, 0, float(w), float(h), 10, 0.8f);
    return c;
}

Canvas SelectionBar(int w, int h, bool focused)
{
    Canvas c(w, h, WithAlpha(FromArgb(0xFF202850), 0));
    if (focused)
    {
        // Three pixels of glow round the bar's own size.
        c.FillRoundRect(0, 0, float(w), float(h), 6, WithAlpha(FromArgb(0xFFFFE6A0), 0.35f));
        c.FillRoundRect(3, 3, float(w - 3), float(h - 3), 4, [&](float x, float) {
            return WithAlpha(Mix(FromArgb(0xFF6A70C8), FromArgb(0xFF3A408A), x / w), 0.95f);
        });
        c.StrokeRoundRect(3.5f, 3.5f, w - 3.5f, h - 3.5f, 4, 1, FromArgb(0xFFFFE6A0));
        c.FillPolygon({{9, h / 2.0f - 4}, {15, h / 2.0f}, {9, h / 2.0f + 4}}, FromArgb(0xFFFFE6A0));
        return c;
    }
    // The unfocused bar fills the whole size, dimmer, with a half-strength gold rim.
    c.FillRoundRect(0, 0, float(w), float(h), 4, [&](float x, float) {
        return WithAlpha(Mix(FromArgb(0xFF3A4088), FromArgb(0xFF1E2456), x / w), 0.85f);
    });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 4, 1, WithAlpha(FromArgb(0xFFE8CF88), 0.5f));
    return c;
}

Canvas ItemWindow(int w, int h)
{
    Canvas c(w, h, WithAlpha(FromArgb(0xFF101830), 0));
    Panel(c, 0, 0, float(w), float(h), 10, 0.9f);
    return c;
}

Canvas ItemBadge(int w, int h)
{
    Canvas c(w, h, WithAlpha(FromArgb(0xFFF0D48A), 0));
    const float cx = w / 2.0f, cy = h / 2.0f;
    const Rgba gold = FromArgb(0xFFF0D48A), deep = FromArgb(0xFFB08A3A);
    // The glow's radius is 55% of the smaller side.
    c.Glow(cx, cy, std::min(w, h) * 0.55f, WithAlpha(FromArgb(0xFFFFF0C0), 0.35f));
    // Wings: feathers fanned out from the shield on each side.
    for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 5; ++i)
        {
            // Feather reach shrinks from 86 to 38 going down, and the tones alternate.
            const float y = cy - 18 + i * 9, reach = 86 - i * 12;
            c.FillPolygon({{cx + side * 16, y},
                           {cx + side * reach, y - 6 + i * 1.5f},
                           {cx + side * (reach - 8), y + 6},
                           {cx + side * 16, y + 8}},
                          i % 2 ? gold : deep);
        }
    c.FillPolygon(
        {{cx - 20, cy - 26}, {cx + 20, cy - 26}, {cx + 18, cy + 8}, {cx, cy + 28}, {cx - 18, cy + 8}}, gold);
    c.FillPolygon(
        {{cx - 14, cy - 20}, {cx + 14, cy - 20}, {cx + 12, cy + 5}, {cx, cy + 20}, {cx - 12, cy + 5}},
        FromArgb(0xFF2A4A8A));
    // The star on the shield.
    Points star;
    for (int i = 0; i < 10; ++i)
    {
        // Ten points from the top (-pi/2) in steps of pi/5, alternating radius 10 and 4, give a
        // five-pointed star.
        const float a = -1.5708f + i * 0.6283f, r = i % 2 ? 4.0f : 10.0f;
        star.emplace_back(cx + r * std::cos(a), cy - 2 + r * std::sin(a));
    }
    c.FillPolygon(star, FromArgb(0xFFFFF6DA));
    return c;
}

Canvas PillButton(GlyphText& text, const std::string& label, PillState state, int w, int h)
{
    Canvas c(w, h, WithAlpha(FromArgb(0xFF202850), 0));
    // Colours of the normal state, with alpha in the top byte; the other states override them.
    uint32_t fill = 0xC0283070, rim = 0xA0E8CF88, ink = 0xFFE8ECF8;
    switch (state)
    {
    case PillState::Focus:
        fill = 0xF05058B0, rim = 0xFFFFE6A0, ink = 0xFFFFFFFF;
        break;
    case PillState::Disabled:
        fill = 0x80202430, rim = 0x60808090, ink = 0xFF808090;
        break;
    case PillState::On:
        fill = 0xF0C89A3A, rim = 0xFFFFF0C0, ink = 0xFF1A1A2A;
        break;
    default:
        break;
    }
    // A radius of h/2 makes the ends fully round.
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, h / 2.0f, FromArgb(fill));
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, h / 2.0f, 1, FromArgb(rim));
    const TextMask t = text.Render({kFacePGothic, 12, 700}, label, 1, 0);
    // The bold 12-point label is centred with integer division.
    c.DrawMask(t.mask, (w - t.mask.width) / 2, (h - t.mask.height) / 2, FromArgb(ink));
    return c;
}

Canvas ArrowButton(PillState state, bool up, int w, int h)
{
    Canvas c(w, h, WithAlpha(FromArgb(0xFF202850), 0));
    const uint32_t fill = state == PillState::Focus      ? 0xF05058B0
                          : state == PillState::Disabled ? 0x80202430
                                                         : 0xC0283070;
    const uint32_t ink = state == PillState::Disabled ? 0xFF6A6A78
                         : state == PillState::Focus  ? 0xFFFFF6DA
                                                      : 0xFFE8CF88;
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 6, FromArgb(fill));
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 6, 1, WithAlpha(FromArgb(ink), 0.7f));
    // d flips the triangle: up puts the apex at cy - 7, down at cy + 7.
    const float cx = w / 2.0f, cy = h / 2.0f, d = up ? -1.0f : 1.0f;
    c.FillPolygon({{cx - 10, cy - 5 * d}, {cx + 10, cy - 5 * d}, {cx, cy + 7 * d}}, FromArgb(ink));
    return c;
}

Canvas WaitMark(bool focused)
{
    Canvas c(18, 16, WithAlpha(FromArgb(0xFFF0D48A), 0));
    if (focused)
        c.Glow(9, 7, 9, WithAlpha(FromArgb(0xFFFFF6DA), 0.7f));
    // A downward triangle, brighter and haloed when focused.
    c.FillPolygon({{2, 3}, {16, 3}, {9, 13}}, FromArgb(focused ? 0xFFFFF6DA : 0xFFF0D48A));
    return c;
}

Canvas ExclaimMark()
{
    Canvas c(64, 64, WithAlpha(FromArgb(0xFFFFE060), 0));
    // A burst with a "!" in it.
    Points burst;
    for (int i = 0; i < 24; ++i)
    {
        // 24 points in steps of pi/12, alternating radius 30 and 20, give a twelve-spiked burst.
        const float a = i * 0.2618f, r = i % 2 ? 20.0f : 30.0f;
        burst.emplace_back(32 + r * std::cos(a), 32 + r * std::sin(a));
    }
    c.FillPolygon(burst, FromArgb(0xFFFFE060));
    c.FillPolygon({{28, 14}, {36, 14}, {34, 38}, {30, 38}}, FromArgb(0xFFD83A2A));
    c.FillCircle(32, 46, 4, FromArgb(0xFFD83A2A));
    return c;
}

Canvas Twinkle()
{
    Canvas c(32, 32, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    c.Glow(16, 16, 14, WithAlpha(FromArgb(0xFFFFF6DA), 0.8f));
    // Four long tips reach the canvas edges, with short notches between them.
    c.FillPolygon({{16, 1}, {18, 14}, {31, 16}, {18, 18}, {16, 31}, {14, 18}, {1, 16}, {14, 14}},
                  FromArgb(0xFFFFFFFF));
    return c;
}

} // namespace mkgame
