/*
 * Draws the shared artwork of the generated game in code as Canvas images: the title's night sky
 * and logo, button faces for each state, the cursor, dialog backdrops, captions, small icons and
 * the wait marker. Helpers in the unnamed namespaces (Gradient, DrawMaskGradient, FillBelow,
 * Iconise) are building blocks that the public functions combine. The unlabelled ButtonFace is the
 * base that the labelled face and StepFace paint over. Text comes from GlyphText masks, usually
 * drawn twice: a blurred or offset copy as shadow or glow, then the crisp mask. NightSky and
 * DialogDim draw once and keep the result in a function-local static.
 */
#include "Art.h"
#include "MkgameTexts.h"
#include "Noise.h"

#include "datakit/ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace mkgame {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Stops must be in ascending order of position; before the first stop or after the last, the end
// colour holds. With DrawNightSky's stops, t = 0.53 lies between 0.40 and 0.66, which gives u =
// 0.5 before Smooth eases the mix.
Rgba Gradient(const std::vector<std::pair<float, Rgba>>& stops, float t)
{
    if (t <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].first)
        {
            const float u = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
            return Mix(stops[i - 1].second, stops[i].second, Smooth(u));
        }
    return stops.back().second;
}

// The mask painted with a vertical gradient from `top` to `bottom` over its own height.
void DrawMaskGradient(Canvas& canvas, const Mask& mask, int x, int y, Rgba top, Rgba bottom)
{
    for (int my = 0; my < mask.height; ++my)
    {
        // The row colour runs from top at row 0 to bottom at the last row. A one-row mask takes
        // top, which avoids a division by zero.
        const Rgba c = Mix(top, bottom, mask.height > 1 ? float(my) / (mask.height - 1) : 0.0f);
        for (int mx = 0; mx < mask.width; ++mx)
        {
            const float v = mask.a[static_cast<size_t>(my) * mask.width + mx];
            // Pixels with zero coverage are skipped, so the canvas stays untouched outside the
            // shape.
            if (v > 0)
                canvas.Blend(x + mx, y + my, c, v);
        }
    }
}

// A hill's silhouette: everything below the curve, anti-aliased vertically.
template <typename Curve>
void FillBelow(Canvas& canvas, Curve curve, Rgba top, Rgba bottom, float spanTop)
{
    for (int x = 0; x < canvas.Width(); ++x)
    {
        // The curve is sampled at the pixel centre. Starting one row above it lets the partly
        // covered row blend: h = 372.3 gives coverage 0 at row 371, 0.7 at row 372 and 1 from row
        // 373 down.
        const float h = curve(x + 0.5f);
        for (int y = std::max(0, static_cast<int>(h) - 1); y < canvas.Height(); ++y)
        {
            const float coverage = std::clamp(y + 1.0f - h, 0.0f, 1.0f);
            // Rows above spanTop take the top colour; from spanTop the colour moves toward bottom,
            // reaching it at the canvas's lower edge.
            const Rgba c =
                Mix(top, bottom, std::clamp((y - spanTop) / (canvas.Height() - spanTop), 0.0f, 1.0f));
            canvas.Blend(x, y, c, coverage);
        }
    }
}

} // namespace

namespace {

Canvas DrawNightSky()
{
    Canvas sky(kScreenW, kScreenH);
    // The last stop is at 0.90, so the lowest tenth of the sky keeps its colour.
    const std::vector<std::pair<float, Rgba>> stops = {{0.00f, FromArgb(0xFF060A20)},
                                                       {0.40f, FromArgb(0xFF161B4A)},
                                                       {0.66f, FromArgb(0xFF33296A)},
                                                       {0.80f, FromArgb(0xFF6E4A84)},
                                                       {0.90f, FromArgb(0xFFB07488)}};
    sky.Paint([&stops](float x, float y) {
        Rgba c = Gradient(stops, y / kScreenH);
        // A faint band of distant stars across the sky, broken up by noise.
        const float d = std::fabs((y - 40) - (x - 60) * 0.55f) / 80.0f;
        const float band =
            std::exp(-d * d) * (0.35f + 0.65f * ValueNoise(x, y, 36) * ValueNoise(x + 300, y, 13));
        c = Mix(c, FromArgb(0xFF8C93D8), 0.16f * band);
        return c;
    });

    // A fixed seed, so the same stars come out on every run.
    Random random(20261214);
    for (int i = 0; i < 240; ++i)
    {
        const float x = random.Next() * kScreenW;
        // The power of 1.4 crowds stars toward the top, and no star goes below y = 370.
        const float y = std::pow(random.Next(), 1.4f) * 370;
        // The power of 2.2 keeps most stars dim. Only those brighter than 0.55 get a halo.
        const float bright = std::pow(random.Next(), 2.2f);
        const float tint = random.Next();
        // About 30% of stars are bluish, 15% warm, and the rest white.
        const Rgba c = tint < 0.3f    ? FromArgb(0xFFBFD4FF)
                       : tint > 0.85f ? FromArgb(0xFFFFE6C0)
                                      : FromArgb(0xFFFFFFFF);
        sky.FillCircle(x, y, 0.45f + bright * 0.9f, WithAlpha(c, 0.35f + 0.65f * bright));
        if (bright > 0.55f)
            sky.Glow(x, y, 3 + bright * 5, WithAlpha(c, 0.25f * bright));
    }

    // A crescent moon with its halo.
    const float mx = 566, my = 70, mr = 22;
    sky.Glow(mx, my, 110, WithAlpha(FromArgb(0xFFFFE3B0), 0.16f));
    sky.Glow(mx, my, 44, WithAlpha(FromArgb(0xFFFFEFD0), 0.25f));
    // Crescent: the moon's disc minus a second disc shifted 9 left and 6 up, each anti-aliased by
    // distance. The coverage is the smaller of "inside the moon" and "outside the shade".
    for (int y = static_cast<int>(my - mr) - 2; y < my + mr + 2; ++y)
        for (int x = static_cast<int>(mx - mr) - 2; x < mx + mr + 2; ++x)
        {
            const float inMoon = std::clamp(mr + 0.5f - std::hypot(x + 0.5f - mx, y + 0.5f - my), 0.0f, 1.0f);
            const float inShade =
                std::clamp(mr + 0.5f - std::hypot(x + 0.5f - (mx - 9), y + 0.5f - (my - 6)), 0.0f, 1.0f);
            const float coverage = std::min(inMoon, 1 - inShade);
            if (coverage > 0)
                sky.Blend(x, y, FromArgb(0xFFFFF4D8), coverage);
        }

    // Haze along the horizon, then the far and the near hill, and a lone tree on the near one.
    for (int y = 300; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            sky.Blend(x, y, FromArgb(0xFFC88A9A), 0.10f * std::exp(-std::pow((y - 372) / 26.0f, 2)));
    // The far hill comes first so the near hill covers it. Its ridge wavers around y = 372, the
    // centre of the haze.
    FillBelow(
        sky, [](float x) { return 372 + 16 * std::sin(x / 115 + 0.6f) + 7 * std::sin(x / 41 + 2.0f); },
        FromArgb(0xFF322A5E), FromArgb(0xFF1F1A40), 350);
    // A base line at 430 with a bump 46 high centred at x = 170, plus a small ripple.
    const auto nearHill = [](float x) {
        return 430 - 46 * std::exp(-std::pow((x - 170) / 190, 2)) + 5 * std::sin(x / 53);
    };
    FillBelow(sky, nearHill, FromArgb(0xFF15112E), FromArgb(0xFF0A0818), 380);
    // The tree is rooted on the near hill's own curve at x = 112, so it stays on the ridge if the
    // curve changes.
    const float tx = 112, ty = nearHill(112);
    sky.FillPolygon({{tx - 1.5f, ty + 2}, {tx - 1.0f, ty - 22}, {tx + 1.0f, ty - 22}, {tx + 1.5f, ty + 2}},
                    FromArgb(0xFF0E0B22));
    for (const auto& [dx, dy, r] : {std::tuple{0.0f, -30.0f, 11.0f},
                                    {-8.0f, -24.0f, 8.0f},
                                    {8.0f, -25.0f, 8.5f},
                                    {-3.0f, -39.0f, 7.5f},
                                    {5.0f, -36.0f, 7.0f}})
        sky.FillCircle(tx + dx, ty + dy, r, FromArgb(0xFF0E0B22));
    return sky;
}

} // namespace

Canvas NightSky()
{
    // Both colour depths use the same drawing.
    static const Canvas sky = DrawNightSky();
    // Returned by value, so each caller gets its own copy of the cached drawing.
    return sky;
}

Placed TitleLogo(GlyphText& text)
{
    const TextMask title = text.Render({kFacePMincho, 60}, texts::kTitleLogo, 4, 18);
    const TextMask sub = text.Render({kFacePGothic, 14}, "VQ  SAMPLE  GAME", 5, 8);
    // The logo is 20 wider than the wider line. The rule sits 6 above the title mask's bottom, and
    // the subtitle sits 8 below the rule.
    const int width = std::max(title.mask.width, sub.mask.width) + 20;
    const int lineY = title.mask.height - 6;
    const int height = lineY + 8 + sub.mask.height;
    Canvas c(width, height, WithAlpha(FromArgb(0xFFFFFFFF), 0));

    const int titleX = (width - title.mask.width) / 2;
    // Glow first, then a shadow offset by (2, 3), then the gradient-filled title on top.
    c.DrawMask(title.mask.Blurred(7), titleX, 0, WithAlpha(FromArgb(0xFF7F9FFF), 0.85f));
    c.DrawMask(title.mask.Blurred(1), titleX + 2, 3, WithAlpha(FromArgb(0xFF05061A), 0.55f));
    DrawMaskGradient(c, title.mask, titleX, 0, FromArgb(0xFFFFFFFF), FromArgb(0xFFD8D0FF));

    // A thin gold rule with a diamond in its middle, fading at both ends.
    const float cx = width / 2.0f;
    for (int x = 0; x < width; ++x)
    {
        // The rule fades over 150 on each side of centre with alpha 0.9 * (1 - t²). At 75 from
        // centre, t = 0.5 gives 0.675.
        const float t = std::fabs(x + 0.5f - cx) / 150.0f;
        if (t < 1)
            c.Blend(x, lineY, FromArgb(0xFFF0D48A), 0.9f * (1 - t * t));
    }
    c.FillPolygon(
        {{cx, lineY - 4.5f}, {cx + 4.5f, lineY + 0.5f}, {cx, lineY + 5.5f}, {cx - 4.5f, lineY + 0.5f}},
        FromArgb(0xFFF6DE9A));

    const int subX = (width - sub.mask.width) / 2;
    c.DrawMask(sub.mask.Blurred(3), subX, lineY + 8, WithAlpha(FromArgb(0xFF000010), 0.6f));
    c.DrawMask(sub.mask, subX, lineY + 8, FromArgb(0xFFF2DA9C));
    // Centred horizontally, 64 below the top of the screen.
    return {std::move(c), (kScreenW - width) / 2, 64};
}

Canvas Sparkle()
{
    Canvas c(32, 32, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    const Rgba light = FromArgb(0xFFE8F0FF);
    c.Glow(16, 16, 11, WithAlpha(FromArgb(0xFFA8C0FF), 0.7f));
    // Eight points: four long tips at the edges and four close to the centre, giving a thin
    // four-pointed star over the glow.
    c.FillPolygon({{16, 1},
                   {17.2f, 14.8f},
                   {31, 16},
                   {17.2f, 17.2f},
                   {16, 31},
                   {14.8f, 17.2f},
                   {1, 16},
                   {14.8f, 14.8f}},
                  WithAlpha(light, 0.85f));
    c.FillCircle(16, 16, 1.8f, FromArgb(0xFFFFFFFF));
    return c;
}

Placed VersionLine(GlyphText& text)
{
    const TextMask line = text.Render({kFacePGothic, 11}, "ver 1.00  sample data", 1, 2);
    Canvas c(line.mask.width, line.mask.height, WithAlpha(FromArgb(0xFF9AA2D0), 0));
    c.DrawMask(line.mask, 0, 0, WithAlpha(FromArgb(0xFF9AA2D0), 0.85f));
    // Placed in the bottom-right corner, 10 from the right edge and 6 from the bottom.
    return {std::move(c), kScreenW - line.mask.width - 10, kScreenH - line.mask.height - 6};
}

const char* StateSuffix(ButtonState state)
{
    // Focus, Locked and Disabled each get one letter, and every other state gets an empty suffix.
    switch (state)
    {
    case ButtonState::Focus:
        return "f";
    case ButtonState::Locked:
        return "l";
    case ButtonState::Disabled:
        return "b";
    default:
        return "";
    }
}

uint32_t StateFlags(ButtonState state)
{
    // Disabled faces get no flags and so take no clicks. Every other state is kPicClickable with
    // kPicExactHit.
    return state == ButtonState::Disabled ? 0 : datakit::kPicClickable | datakit::kPicExactHit;
}

namespace {

struct ButtonLook
{
    uint32_t fillTop, fillBottom, border, main, side;
    float borderWidth;
};

// Rows are picked by static_cast<int>(state), so their order must match ButtonState's order:
// normal, focus, locked, disabled, as commented.
const ButtonLook kLooks[] = {
    {0x9E1A1E4C, 0xB20E1030, 0x7396A0DC, 0xEEFFFFFF, 0xC0AEB6E8, 1.0f}, // normal
    {0xE0484290, 0xE6282460, 0xFFF3DA8F, 0xFFFFF6DA, 0xFFF3DA8F, 1.5f}, // focus
    {0xD03C321C, 0xD8282014, 0xCCC8A860, 0xFFF0DCA8, 0xD0C8A860, 1.0f}, // locked
    {0x70141420, 0x70101018, 0x4C78788C, 0x70A0A0B0, 0x60A0A0B0, 1.0f}, // disabled
};

} // namespace

// The face without a label.
Canvas ButtonFace(ButtonState state, int w, int h)
{
    // kButtonMargin is left clear on every side for the focus glow. The face itself spans (m, m)
    // to (w - m, h - m).
    const ButtonLook& look = kLooks[static_cast<int>(state)];
    const float m = kButtonMargin;
    const float x0 = m, y0 = m, x1 = w - m, y1 = h - m;
    Canvas c(w, h, WithAlpha(FromArgb(look.main), 0));

    if (state == ButtonState::Focus)
    {
        Canvas shape(w, h);
        shape.FillRoundRect(x0, y0, x1, y1, 7, FromArgb(0xFFFFFFFF));
        // The glow is the face's rounded shape widened by 1 and blurred by 3, drawn under the
        // fill.
        c.DrawMask(AlphaOf(shape).Dilated(1).Blurred(3), 0, 0, WithAlpha(FromArgb(0xFFF3CF70), 0.7f));
    }
    const Rgba top = FromArgb(look.fillTop), bottom = FromArgb(look.fillBottom);
    c.FillRoundRect(x0, y0, x1, y1, 7,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
    if (state == ButtonState::Focus)
        c.FillRoundRect(x0 + 3, y0 + 2, x1 - 3, y0 + (y1 - y0) * 0.45f, 5,
                        WithAlpha(FromArgb(0xFFFFFFFF), 0.08f));
    // The stroke is inset half a pixel so the border lies inside the fill's edge.
    c.StrokeRoundRect(x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, 6.5f, look.borderWidth,
                      FromArgb(look.border));

    return c;
}

Canvas ButtonFace(GlyphText& text, ButtonState state, const ButtonLabel& label, int w, int h)
{
    const ButtonLook& look = kLooks[static_cast<int>(state)];
    const float m = kButtonMargin;
    const float x0 = m, y0 = m, x1 = w - m, y1 = h - m;
    Canvas c = ButtonFace(state, w, h);
    const float centreY = (y0 + y1) / 2;
    const TextMask main = text.Render({kFacePGothic, 18}, label.main, 1, 2);
    // With no side text, the main label is centred and nudged 4 right to leave room for the
    // marker. With side text, the label starts 30 in from the face's left, and the side text ends
    // 14 from its right.
    const int mainX = label.side.empty() ? static_cast<int>((x0 + x1 - main.mask.width) / 2) + 4
                                         : static_cast<int>(x0) + 30;
    // Both labels share this baseline, 6.5 below the face's centre line.
    const int baseline = static_cast<int>(centreY + 6.5f);
    c.DrawMask(main.mask.Blurred(1), mainX + 1, baseline - main.baseline + 1,
               WithAlpha(FromArgb(0xFF000010), 0.5f));
    c.DrawMask(main.mask, mainX, baseline - main.baseline, FromArgb(look.main));
    if (!label.side.empty())
    {
        const TextMask side = text.Render({kFacePGothic, 11}, label.side, 1, 2);
        c.DrawMask(side.mask, static_cast<int>(x1) - 14 - side.mask.width, baseline - side.baseline,
                   FromArgb(look.side));
    }
    if (state == ButtonState::Focus || state == ButtonState::Locked)
    {
        // The marker in front of the label.
        const float mx = label.side.empty() ? mainX - 12.0f : x0 + 16, my = centreY;
        c.FillPolygon({{mx, my - 4.5f}, {mx + 4.5f, my}, {mx, my + 4.5f}, {mx - 4.5f, my}},
                      FromArgb(look.side));
    }
    return c;
}

Canvas StepFace(ButtonState state, int level, int w, int h)
{
    Canvas c = ButtonFace(state, w, h);
    // Bar colours are indexed by state in the same order as kLooks.
    static const uint32_t kBar[] = {0xC0AEB6E8, 0xFFF3DA8F, 0xFFF0DCA8, 0x60A0A0B0};
    const float m = kButtonMargin;
    const float bottom = h - m - 6, top = m + 6;
    // The bar fills level fifths of the inner span: level 5 reaches the top, level 0 has no
    // height, and level 2 rises 40% of the way up.
    const float barTop = bottom - (bottom - top) * level / 5.0f;
    c.FillRoundRect(w / 2.0f - 4, barTop, w / 2.0f + 4, bottom, 1.5f,
                    FromArgb(kBar[static_cast<int>(state)]));
    return c;
}

Canvas CursorArrow(int w, int h)
{
    Canvas arrow(w, h);
    arrow.FillPolygon({{1, 1}, {1, 21}, {6, 16.5f}, {10, 25}, {13.5f, 23.5f}, {9.5f, 15}, {16, 15}},
                      FromArgb(0xFFFFFFFF));
    // The polygon is drawn only to obtain its alpha mask; DrawCursorShape paints the visible
    // cursor from it.
    const Mask shape = AlphaOf(arrow);
    Canvas c(w, h, WithAlpha(FromArgb(kCursorEdge), 0));
    DrawCursorShape(c, shape, FromArgb(0xFFFFFFFF), FromArgb(0xFFC8D8FF));
    return c;
}

void DrawCursorShape(Canvas& c, const Mask& shape, Rgba top, Rgba bottom)
{
    // A shadow offset by (2, 2), then the shape widened by 1 in kCursorEdge as an outline, then
    // the gradient fill on top.
    c.DrawMask(shape.Dilated(1).Blurred(2), 2, 2, WithAlpha(FromArgb(0xFF000000), 0.45f));
    c.DrawMask(shape.Dilated(1), 0, 0, FromArgb(kCursorEdge));
    DrawMaskGradient(c, shape, 0, 0, top, bottom);
}

Canvas Cursor()
{
    return CursorArrow(26, 30);
}

Canvas EdgeDim(float centre, float edge)
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([centre, edge](float x, float y) {
        const float dx = (x - kScreenW / 2.0f) / (kScreenW / 2.0f);
        const float dy = (y - kScreenH / 2.0f) / (kScreenH / 2.0f);
        // dx and dy run from -1 to 1 across the screen, so the squared distance is 0 at the centre
        // and 2 in the corners. With (0.5, 0.25), alpha is 0.5 in the middle, 0.625 at the middle
        // of each edge and 0.75 in the corners.
        return WithAlpha(FromArgb(0xFF02030C), centre + edge * std::min(1.0f, (dx * dx + dy * dy) / 2));
    });
    return c;
}

Canvas DialogDim()
{
    // Drawn once per process and then copied out, like NightSky.
    static const Canvas dim = EdgeDim(0.5f, 0.25f);
    return dim;
}

Canvas DialogPanel(int w, int h)
{
    // The canvas is the panel plus 10 on each side for its shadow: the caller gets a (w + 20) x (h
    // + 20) image with the panel at (10, 10).
    constexpr int kShadow = 10;
    Canvas shape(w + 2 * kShadow, h + 2 * kShadow);
    shape.FillRoundRect(kShadow, kShadow, kShadow + w, kShadow + h, 10, FromArgb(0xFFFFFFFF));
    Canvas c(w + 2 * kShadow, h + 2 * kShadow, WithAlpha(FromArgb(0xFF1A1F50), 0));
    // The shadow is the panel's shape, blurred and moved 4 down.
    c.DrawMask(AlphaOf(shape).Blurred(4), 0, 4, WithAlpha(FromArgb(0xFF000000), 0.55f));
    const float x0 = kShadow, y0 = kShadow, x1 = kShadow + w, y1 = kShadow + h;
    const Rgba top = FromArgb(0xF2222860), bottom = FromArgb(0xF5121638);
    c.FillRoundRect(x0, y0, x1, y1, 10,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); });
    c.StrokeRoundRect(x0 + 0.75f, y0 + 0.75f, x1 - 0.75f, y1 - 0.75f, 9.5f, 1.5f, FromArgb(0xE6E8CF88));
    c.StrokeRoundRect(x0 + 5, y0 + 5, x1 - 5, y1 - 5, 6, 1.0f, WithAlpha(FromArgb(0xFFFFFFFF), 0.10f));
    const float cx = (x0 + x1) / 2;
    // A gold diamond straddles the top edge at its centre.
    c.FillPolygon({{cx, y0 - 4}, {cx + 5, y0 + 0.75f}, {cx, y0 + 5.5f}, {cx - 5, y0 + 0.75f}},
                  FromArgb(0xFFF0D48A));
    return c;
}

Canvas Caption(GlyphText& text, const std::string& line, int size, uint32_t argb)
{
    // The mask's padding leaves room for the shadow, which is offset by (1, 1).
    const TextMask t = text.Render({kFacePGothic, size}, line, 1, 3);
    Canvas c(t.mask.width, t.mask.height, WithAlpha(FromArgb(argb), 0));
    c.DrawMask(t.mask.Blurred(1), 1, 1, WithAlpha(FromArgb(0xFF000010), 0.6f));
    c.DrawMask(t.mask, 0, 0, FromArgb(argb));
    return c;
}

namespace {

// An icon shape given an outline and a soft highlight.
Canvas Iconise(const Canvas& shape, uint32_t fill, uint32_t outline)
{
    // The outline is the shape widened by 1. The fill fades from the colour mixed 45% toward white
    // at the top to the plain colour at the bottom.
    const Mask m = AlphaOf(shape);
    Canvas c(shape.Width(), shape.Height(), WithAlpha(FromArgb(fill), 0));
    c.DrawMask(m.Dilated(1), 0, 0, FromArgb(outline));
    DrawMaskGradient(c, m, 0, 0, Mix(FromArgb(fill), FromArgb(0xFFFFFFFF), 0.45f), FromArgb(fill));
    return c;
}

} // namespace

Canvas HeartIcon()
{
    Canvas s(18, 18);
    s.FillCircle(5.8f, 6.5f, 4.3f, FromArgb(0xFFFFFFFF));
    s.FillCircle(12.2f, 6.5f, 4.3f, FromArgb(0xFFFFFFFF));
    s.FillPolygon({{1.7f, 8.0f}, {16.3f, 8.0f}, {9, 16.2f}}, FromArgb(0xFFFFFFFF));
    return Iconise(s, 0xFFFF6E90, 0xFF5A1028);
}

Canvas StarIcon()
{
    Canvas s(18, 18);
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 10; ++i)
    {
        // Ten points alternating between radius 8 and 3.4, 36° apart and starting straight up at
        // -π/2, give a five-pointed star.
        const float r = i % 2 ? 3.4f : 8.0f;
        const float a = -kPi / 2 + i * kPi / 5;
        points.emplace_back(9 + r * std::cos(a), 9.6f + r * std::sin(a));
    }
    s.FillPolygon(points, FromArgb(0xFFFFFFFF));
    return Iconise(s, 0xFFFFD24A, 0xFF5A4008);
}

Canvas NoteIcon()
{
    Canvas s(18, 18);
    s.FillCircle(6.0f, 13.5f, 3.2f, FromArgb(0xFFFFFFFF));
    s.FillPolygon({{8.0f, 13.5f}, {8.0f, 2.0f}, {9.6f, 2.0f}, {9.6f, 13.5f}}, FromArgb(0xFFFFFFFF));
    s.FillPolygon({{9.6f, 2.0f}, {14.5f, 5.5f}, {14.0f, 8.5f}, {9.6f, 5.6f}}, FromArgb(0xFFFFFFFF));
    return Iconise(s, 0xFF8CC8FF, 0xFF0C2C50);
}

std::vector<Canvas> WaitMarkerFrames()
{
    std::vector<Canvas> frames;
    // Frame i lowers the triangle by kDrop[i] and fades it by kAlpha[i]. Frames 1 and 3 match, so
    // looping the four frames bobs the marker down and back.
    static const float kDrop[4] = {0.0f, 1.5f, 3.0f, 1.5f};
    static const float kAlpha[4] = {1.0f, 0.85f, 0.7f, 0.85f};
    for (int i = 0; i < 4; ++i)
    {
        Canvas s(16, 18);
        const float y = 3 + kDrop[i];
        s.FillPolygon({{2, y}, {14, y}, {8, y + 9}}, FromArgb(0xFFFFFFFF));
        Canvas c = Iconise(s, 0xFFF3DA8F, 0xFF3A2A08);
        Canvas faded(16, 18, WithAlpha(FromArgb(0xFFF3DA8F), 0));
        for (int py = 0; py < 18; ++py)
            for (int px = 0; px < 16; ++px)
            {
                Rgba p = c.At(px, py);
                // Alpha is scaled after Iconise, so the outline fades together with the fill.
                p.a *= kAlpha[i];
                faded.Set(px, py, p);
            }
        frames.push_back(std::move(faded));
    }
    return frames;
}

Canvas LogoOverlay(GlyphText& text)
{
    // A transparent full-screen canvas with the logo centred horizontally.
    Canvas c(kScreenW, kScreenH, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    const TextMask big = text.Render({kFacePMincho, 120}, "VQ", 24, 24);
    const TextMask small = text.Render({kFacePGothic, 14}, "SAMPLE  DATA", 6, 6);
    const int bigX = (kScreenW - big.mask.width) / 2;
    const int bigY = 150;
    c.DrawMask(big.mask.Blurred(10), bigX, bigY, WithAlpha(FromArgb(0xFF6F8FFF), 0.8f));
    DrawMaskGradient(c, big.mask, bigX, bigY, FromArgb(0xFFFFFFFF), FromArgb(0xFFCFC8FF));
    // The rule runs 4 below the big letters and fades over 120 on each side of the screen's
    // centre.
    const int ruleY = bigY + big.mask.height + 4;
    for (int x = 0; x < kScreenW; ++x)
    {
        const float t = std::fabs(x + 0.5f - kScreenW / 2.0f) / 120.0f;
        if (t < 1)
            c.Blend(x, ruleY, FromArgb(0xFFF0D48A), 0.9f * (1 - t * t));
    }
    c.DrawMask(small.mask, (kScreenW - small.mask.width) / 2, ruleY + 10, FromArgb(0xFFE8E2FF));
    return c;
}

} // namespace mkgame
