/*
 * Paints the two eyecatch cards and, for each depth, writes their backgrounds and captions, five
 * buttons that both cards share, one animated layout per card and a table giving the layout's name
 * pattern. Backgrounds are built in layers: Paint for the sky gradient, then stars and meteors,
 * then ground filled below curves, then the silhouettes of two girls, then a darker band under the
 * buttons. BuildEyecatches first writes the button pictures through LabelButtonStates; BuildCard
 * then refers to them by file name in each layout. Both compute the button positions with the same
 * formula, so the two must stay identical.
 */
#include "Eyecatch.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "Noise.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace mkgame {

namespace {

// The card plays in over about a second, the buttons rising one after another; going on fades it all out.
constexpr uint16_t kIdle = 36;
// Layout frames run from 0 to 52; the background is the last to fade, from 42 to 52.
constexpr uint16_t kEnd = 52;
// Pictures are made kButtonMargin larger on each side, so every position subtracts kButtonMargin.
constexpr int kButtonW = 112; // the face, without the glow margin
constexpr int kButtonH = 34;
constexpr int kButtonGap = 10;
constexpr int kButtonY = 430;
// How many pixels each button climbs while it fades in.
constexpr int kRise = 12;

// One eyecatch button: id is the layout's button id, file is the stem shared by LabelButtonStates
// and the layout, label is its caption, and sound is OR'd with the focus sound.
struct EyeButton
{
    int id;
    const char* file;
    const char* label;
    uint32_t sound;
};

const std::array<EyeButton, 5> kButtons = {{
    {104, "b_load", texts::kMenuLoad, datakit::kRatDecideSound},
    {105, "b_save", texts::kMenuSave, datakit::kRatDecideSound},
    {106, "b_config", texts::kMenuSettings, datakit::kRatDecideSound},
    {107, "b_title", texts::kMenuTitle, datakit::kRatDecideSound},
    {108, "b_next", texts::kEyeNext, datakit::kRatDecideSound},
}};

Rgba Gradient(const std::vector<std::pair<float, Rgba>>& stops, float t)
{
    if (t <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].first)
            return Mix(stops[i - 1].second, stops[i].second,
                       Smooth((t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first)));
    return stops.back().second;
}

// Everything below the curve in one colour, anti-aliased vertically.
template <typename Curve>
void FillBelow(Canvas& c, Curve curve, Rgba colour)
{
    // For each column, the curve gives the fill's top edge h: rows below h are fully covered and
    // the row containing h partly. With h 392.3, row 391 gets 0, row 392 gets 0.7 and rows from
    // 393 down get 1. The scan starts one row above the truncated h, never above row 0.
    for (int x = 0; x < c.Width(); ++x)
    {
        const float h = curve(x + 0.5f);
        for (int y = std::max(0, static_cast<int>(h) - 1); y < c.Height(); ++y)
            c.Blend(x, y, colour, std::clamp(y + 1.0f - h, 0.0f, 1.0f));
    }
}

void Stars(Canvas& c, uint32_t seed, int count, float maxY, float strength)
{
    // Each star takes four draws in order (x, y, brightness, tint), so changing count or that
    // order moves every later star. For draws between 0 and 1, the 1.3 power pulls y towards the
    // top and squaring keeps most stars faint.
    Random random(seed);
    for (int i = 0; i < count; ++i)
    {
        const float x = random.Next() * kScreenW;
        const float y = std::pow(random.Next(), 1.3f) * maxY;
        // Brightness also falls with height, to 30% at maxY; stars brighter than 0.6 get a glow of
        // radius 3 + 5·bright.
        const float bright = std::pow(random.Next(), 2.0f) * strength * (1 - 0.7f * y / maxY);
        const Rgba colour = random.Next() < 0.25f ? FromArgb(0xFFC8D8FF) : FromArgb(0xFFFFFFF4);
        c.FillCircle(x, y, 0.5f + bright, WithAlpha(colour, 0.3f + 0.7f * bright));
        if (bright > 0.6f)
            c.Glow(x, y, 3 + 5 * bright, WithAlpha(colour, 0.3f * bright));
    }
}

// A falling star: a streak that brightens towards its head.
void Meteor(Canvas& c, float x0, float y0, float x1, float y1)
{
    // Two circles per pixel of length: the first meteor, (268, 40) to (352, 86), is about 95.8 px
    // long, giving 191 steps. Radius grows from 0.4 to 1.3 and alpha from 0.08 to 0.33
    // quadratically, so the tail stays faint and the glow marks the head.
    const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2);
    for (int i = 0; i <= steps; ++i)
    {
        const float t = static_cast<float>(i) / steps;
        c.FillCircle(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, 0.4f + 0.9f * t,
                     WithAlpha(FromArgb(0xFFFFF6E0), 0.08f + 0.25f * t * t));
    }
    c.Glow(x1, y1, 7, WithAlpha(FromArgb(0xFFFFFFFF), 0.8f));
}

// A girl seen against the light, feet at (x, ground), `h` pixels tall: long hair or a ponytail, a summer
// dress, one arm raised to the sky when she points.
void Girl(Canvas& c, float x, float ground, float h, bool ponytail, bool points, bool facesRight, Rgba colour)
{
    // s mirrors every horizontal offset, and every call shown passes facesRight false. All sizes
    // are proportions of h: with h 118, the head radius is about 10.0, the head centre about 108
    // above the feet, the waist 59 and the hem about 31.9.
    const float s = facesRight ? 1.0f : -1.0f;
    const float r = h * 0.085f;
    const float headY = ground - h + r;
    const float neckY = headY + r * 1.05f;
    const float shoulderY = neckY + h * 0.035f;
    const float waistY = ground - h * 0.5f;
    const float hemY = ground - h * 0.27f;
    // Hair behind the head and down the back, or a tail swinging out behind.
    if (ponytail)
    {
        // The ponytail is a small bun behind the head and a quad trailing back and down, on the
        // side opposite s.
        c.FillCircle(x - s * r * 0.9f, headY - r * 0.4f, r * 0.45f, colour);
        c.FillPolygon({{x - s * r * 1.0f, headY - r * 0.6f},
                       {x - s * r * 2.2f, headY + r * 0.8f},
                       {x - s * r * 2.0f, headY + r * 2.4f},
                       {x - s * r * 1.2f, headY + r * 1.0f}},
                      colour);
    }
    else
        c.FillRoundRect(x - r * 1.15f, headY - r * 0.2f, x + r * 1.15f, shoulderY + h * 0.12f, r * 0.9f,
                        colour);
    c.FillCircle(x, headY, r, colour);
    // Looking up: the chin lifts.
    c.FillPolygon({{x + s * r * 0.5f, headY + r * 0.2f},
                   {x + s * r * 1.1f, headY - r * 0.1f},
                   {x + s * r * 0.7f, headY + r * 0.8f}},
                  colour);
    c.FillRoundRect(x - r * 0.3f, neckY - r * 0.3f, x + r * 0.3f, shoulderY + 2, 2, colour);
    // Bodice and a flared skirt.
    c.FillPolygon({{x - h * 0.085f, shoulderY},
                   {x + h * 0.085f, shoulderY},
                   {x + h * 0.06f, waistY},
                   {x + h * 0.16f, hemY},
                   {x - h * 0.16f, hemY},
                   {x - h * 0.06f, waistY}},
                  colour);
    // Legs.
    for (float side : {-1.0f, 1.0f})
        c.FillPolygon({{x + side * h * 0.02f, hemY - 2},
                       {x + side * h * 0.065f, hemY - 2},
                       {x + side * h * 0.055f, ground},
                       {x + side * h * 0.025f, ground}},
                      colour);
    // Arms: one along the side, the other raised towards the stars or held out to the other girl.
    const float ax = x - s * h * 0.08f;
    // The hanging arm runs from the shoulder to just below the waist on the side away from the
    // facing direction; bx is on the facing side.
    c.FillPolygon({{ax, shoulderY + 1},
                   {ax - s * h * 0.03f, shoulderY + 2},
                   {ax - s * h * 0.05f, waistY + h * 0.06f},
                   {ax - s * h * 0.02f, waistY + h * 0.06f}},
                  colour);
    const float bx = x + s * h * 0.08f;
    if (points)
    {
        // Up and out towards the falling star: upper arm, forearm, a small hand.
        const float ex = bx + s * h * 0.10f, ey = shoulderY - h * 0.10f;
        const float hx = bx + s * h * 0.19f, hy = shoulderY - h * 0.25f;
        c.FillPolygon({{bx - s * h * 0.02f, shoulderY + h * 0.02f},
                       {bx + s * h * 0.025f, shoulderY + h * 0.03f},
                       {ex + s * h * 0.014f, ey + h * 0.008f},
                       {ex - s * h * 0.012f, ey - h * 0.01f}},
                      colour);
        c.FillPolygon({{ex + s * h * 0.014f, ey + h * 0.008f},
                       {ex - s * h * 0.012f, ey - h * 0.01f},
                       {hx - s * h * 0.008f, hy - h * 0.004f},
                       {hx + s * h * 0.01f, hy + h * 0.006f}},
                      colour);
        c.FillCircle(ex, ey, h * 0.013f, colour);
        c.FillCircle(hx, hy, h * 0.016f, colour);
    }
    else
        c.FillPolygon({{bx - s * 1, shoulderY + 1},
                       {bx + s * 3, shoulderY + 3},
                       {bx + s * h * 0.15f, waistY + h * 0.02f},
                       {bx + s * h * 0.12f, waistY + h * 0.05f}},
                      colour);
}

// A thin darkening along the bottom where the buttons sit.
void ButtonBand(Canvas& c)
{
    // The band runs from y 380 to the bottom, its alpha easing from 0 to 0.55 · Smooth(1) at y
    // 440.
    for (int y = 380; y < kScreenH; ++y)
    {
        const float a = 0.55f * Smooth((y - 380) / 60.0f);
        for (int x = 0; x < kScreenW; ++x)
            c.Blend(x, y, FromArgb(0xFF04030C), a);
    }
}

// Number 1: the summer night of the first chapter; the two girls on the hill, a falling star above them.
Canvas NightCard()
{
    Canvas c(kScreenW, kScreenH);
    // Sky stops from the top (0) down to 0.86 of the height; below the last stop Gradient holds
    // its colour.
    const std::vector<std::pair<float, Rgba>> stops = {{0.00f, FromArgb(0xFF050820)},
                                                       {0.35f, FromArgb(0xFF141A4C)},
                                                       {0.62f, FromArgb(0xFF36296E)},
                                                       {0.76f, FromArgb(0xFF8A4F86)},
                                                       {0.86f, FromArgb(0xFFE0917A)}};
    c.Paint([&stops](float x, float y) {
        Rgba colour = Gradient(stops, y / kScreenH);
        // The milky way across the sky, broken up by noise.
        const float d = std::fabs((y - 250) + (x - 120) * 0.62f) / 70.0f;
        const float band =
            std::exp(-d * d) * (0.3f + 0.7f * ValueNoise(x, y, 30) * ValueNoise(x + 211, y, 11));
        return Mix(colour, FromArgb(0xFFA4A8E8), 0.22f * band * (1 - y / kScreenH));
    });
    Stars(c, 7301, 320, 360, 1.0f);
    Meteor(c, 268, 40, 352, 86);
    Meteor(c, 470, 34, 512, 56);
    // Fireflies of the town far below the hill, and the hill itself.
    FillBelow(
        c, [](float x) { return 392 + 10 * std::sin(x / 70 + 1.2f) + 4 * std::sin(x / 23); },
        FromArgb(0xFF2A2152));
    Random lights(4242);
    for (int i = 0; i < 60; ++i)
    {
        const float x = lights.Next() * kScreenW, y = 398 + lights.Next() * 16;
        c.Glow(x, y, 2.5f, WithAlpha(FromArgb(0xFFFFD27A), 0.5f + 0.5f * lights.Next()));
    }
    // A gaussian hill peaking at y 376 above x 430 and falling towards 440 at the sides. The same
    // lambda places the grass and the girls, whose feet are 1 px below the curve so they sink into
    // it.
    const auto hill = [](float x) { return 440 - 64 * std::exp(-std::pow((x - 430) / 170, 2)); };
    FillBelow(c, hill, FromArgb(0xFF0D0A1E));
    // Grass along the ridge.
    Random grass(99);
    for (int i = 0; i < 140; ++i)
    {
        const float x = grass.Next() * kScreenW, y = hill(x) + 1;
        const float tall = 3 + 7 * grass.Next(), lean = grass.Range(-3, 3);
        // Each blade is a triangle with a 2.4 px base, 3–10 px tall, its tip shifted by lean; like
        // the hill, it uses the hill's colour.
        c.FillPolygon({{x - 1.2f, y}, {x + lean, y - tall}, {x + 1.2f, y}}, FromArgb(0xFF0D0A1E));
    }
    const Rgba figure = FromArgb(0xFF0B0818);
    // The taller girl has long hair and points at the sky; the girl with the ponytail keeps her
    // arms down.
    Girl(c, 404, hill(404) + 1, 118, false, true, false, figure);
    Girl(c, 452, hill(452) + 1, 110, true, false, false, figure);
    ButtonBand(c);
    return c;
}

// Number 2: the harbour at dawn; the girls at the end of the pier, the last stars going out.
Canvas DawnCard()
{
    Canvas c(kScreenW, kScreenH);
    const float horizon = 318;
    const std::vector<std::pair<float, Rgba>> stops = {{0.00f, FromArgb(0xFF1C2A64)},
                                                       {0.30f, FromArgb(0xFF5A6AA8)},
                                                       {0.52f, FromArgb(0xFFD79A9A)},
                                                       {0.66f, FromArgb(0xFFFFD49A)}};
    c.Paint([&](float x, float y) {
        // Above the horizon at 318 is sky. The sun's glow is centred on the horizon at x 250 and
        // is twice as wide (120) as it is tall (60).
        if (y < horizon)
        {
            Rgba colour = Gradient(stops, y / kScreenH);
            const float sun = std::exp(-(std::pow((x - 250) / 120, 2) + std::pow((y - horizon) / 60, 2)));
            return Mix(colour, FromArgb(0xFFFFF0C8), 0.6f * sun);
        }
        // The sea mirrors the sky, darker towards the shore, with the sun's path glittering on it.
        const float depth = (y - horizon) / (kScreenH - horizon);
        Rgba colour = Mix(FromArgb(0xFFC08A8A), FromArgb(0xFF1A2248), std::pow(depth, 0.6f));
        const float path = std::exp(-std::pow((x - 250) / (30 + 90 * depth), 2));
        const float glitter = ValueNoise(x * 0.6f, y * 3.0f, 5) > 0.62f ? 1.0f : 0.3f;
        return Mix(colour, FromArgb(0xFFFFE4B0), 0.55f * path * glitter * (1 - 0.6f * depth));
    });
    Stars(c, 1607, 70, 140, 0.6f);
    c.Glow(250, horizon, 70, WithAlpha(FromArgb(0xFFFFF4DA), 0.7f));
    // Far hills on the other shore.
    for (int x = 0; x < kScreenW; ++x)
    {
        // The hills' top lies 8 px above the horizon, with bumps of 10 px around x 520 and 5 px
        // around x 80; alpha 0.8 lets a little sky through.
        const float top = horizon - 8 - 10 * std::exp(-std::pow((x - 520) / 70.0f, 2)) -
                          5 * std::exp(-std::pow((x - 80) / 50.0f, 2));
        for (int y = static_cast<int>(top); y < horizon; ++y)
            c.Blend(x, y, FromArgb(0xFF6A5A86), std::clamp(y + 1.0f - top, 0.0f, 1.0f) * 0.8f);
    }
    // The pier from the right, its posts standing in the water.
    const Rgba dark = FromArgb(0xFF0E0C1C);
    const float deckY = 372;
    // The deck runs from x 300 to the right edge, rising 6 px and thickening from 8 to 18 px.
    // Posts stand every 44 px from 312, each 50 px long plus 0.05 per pixel beyond 300, so the
    // further posts reach lower.
    c.FillPolygon({{300, deckY}, {kScreenW, deckY - 6}, {kScreenW, deckY + 12}, {300, deckY + 8}}, dark);
    for (float px = 312; px < kScreenW; px += 44)
        c.FillRoundRect(px, deckY, px + 6, deckY + 50 + (px - 300) * 0.05f, 2, dark);
    // A lamp post at the pier's near end, with its glow 4 px above the top.
    c.FillRoundRect(300, deckY - 26, 305, deckY + 2, 1.5f, dark);
    c.Glow(302, deckY - 30, 9, WithAlpha(FromArgb(0xFFFFE0A0), 0.9f));
    Girl(c, 352, deckY + 1, 104, false, false, false, dark);
    Girl(c, 392, deckY, 98, true, true, false, dark);
    ButtonBand(c);
    return c;
}

// The caption "つづく" with the card's name under it, for the upper left of the card.
Canvas CardCaption(GlyphText& text, const char* name)
{
    // The name is set at 18 under the 44 heading. width fits whichever is wider, the heading or
    // the name indented 30, plus 20 px.
    const TextMask big = text.Render({kFacePMincho, 44}, texts::kEyeContinued, 6, 14);
    const TextMask small = text.Render({kFacePMincho, 18}, name, 3, 6);
    const int width = std::max(big.mask.width, small.mask.width + 30) + 20;
    const int ruleY = big.mask.height - 4;
    Canvas c(width, ruleY + 10 + small.mask.height, WithAlpha(FromArgb(0xFFFFFFFF), 0));
    // The heading is drawn in three layers, each blended over the last: a wide blue glow at 80%, a
    // shadow offset by (2, 3), and white text on top.
    c.DrawMask(big.mask.Blurred(6), 0, 0, WithAlpha(FromArgb(0xFF8FA4FF), 0.8f));
    c.DrawMask(big.mask.Blurred(1), 2, 3, WithAlpha(FromArgb(0xFF05061A), 0.55f));
    c.DrawMask(big.mask, 0, 0, FromArgb(0xFFFFFFFF));
    // The rule sits 4 px above the bottom of the heading's mask, from x 14 to width − 7. t runs
    // from 0 at the left to nearly 1 at the right, so it is full at the left and fades only
    // towards the right.
    for (int x = 14; x < width - 6; ++x)
    {
        const float t = (x - 14.0f) / (width - 20.0f);
        c.Blend(x, ruleY, FromArgb(0xFFF0D48A), 0.9f * (1 - t * t));
    }
    // The name's shadow is blurred by 2 and drawn 1 px below the text.
    c.DrawMask(small.mask.Blurred(2), 30, ruleY + 7, WithAlpha(FromArgb(0xFF000010), 0.6f));
    c.DrawMask(small.mask, 30, ruleY + 6, FromArgb(0xFFF2DA9C));
    return c;
}

struct Card
{
    int number;
    // Builds the card's full-screen background; BuildCard calls it once per depth.
    Canvas (*paint)();
    const char* name;
};

void BuildCard(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder,
               const Card& card)
{
    const std::string ext = depth.imageExt;
    char stem[16];
    // The stem is "01" or "02", matching the eye%02d.rat pattern in the table.
    std::snprintf(stem, sizeof stem, "%02d", card.number);
    out.Image(depth, folder + "bg" + stem + ext, card.paint(), 0, 0, 0);
    const Canvas caption = CardCaption(text, card.name);
    const int capX = 36, capY = 30;
    out.Image(depth, folder + "cap" + stem + ext, caption, capX, capY, 10);

    datakit::RatLayout rat;
    rat.fps = 30;
    rat.frameCount = kEnd + 1;
    rat.idleFrame = kIdle;
    rat.endFrame = kEnd;
    datakit::RatPicture bg;
    bg.file = "bg" + std::string(stem) + ext;
    bg.keys = {Key(0, kClear, 0, 0), Key(14, kOpaque, 0, 0), Key(kIdle + 6, kOpaque, 0, 0),
               Key(kEnd, kClear, 0, 0)};
    rat.pictures.push_back(bg);
    datakit::RatPicture cap;
    cap.file = "cap" + std::string(stem) + ext;
    // The caption slides 12 px right while fading in from frame 8 to frame 24.
    cap.keys = {Key(0, kClear, capX - 12, capY), Key(8, kClear, capX - 12, capY),
                Key(24, kOpaque, capX, capY), Key(kIdle, kOpaque, capX, capY),
                Key(kIdle + 8, kClear, capX, capY)};
    rat.pictures.push_back(cap);

    // row is the width of five faces with four gaps (5 × 122 − 10 = 600), which is centred on the
    // screen; x subtracts the margin because the picture includes it.
    const int row = static_cast<int>(kButtons.size()) * (kButtonW + kButtonGap) - kButtonGap;
    for (size_t i = 0; i < kButtons.size(); ++i)
    {
        const EyeButton& b = kButtons[i];
        const int x = (kScreenW - row) / 2 + static_cast<int>(i) * (kButtonW + kButtonGap) - kButtonMargin;
        const int y = kButtonY - kButtonMargin;
        // Buttons start 3 frames apart, at 16, 19, 22, 25 and 28; each fades in and rises kRise
        // over 8 frames, so the last is full at 36, which is kIdle. All of them fade out over 5
        // frames, by 41.
        const int start = 16 + 3 * static_cast<int>(i);
        datakit::RatPicture p;
        p.file = std::string(b.file) + ext;
        p.buttonId = b.id;
        p.flags = datakit::kRatFocusSound | b.sound;
        p.keys = {Key(0, kClear, x, y + kRise), Key(start, kClear, x, y + kRise),
                  Key(start + 8, kOpaque, x, y), Key(kIdle, kOpaque, x, y), Key(kIdle + 5, kClear, x, y)};
        rat.pictures.push_back(p);
    }
    out.Write(folder + "eye" + stem + ".rat", datakit::WriteRat(rat));
}

} // namespace

datakit::IdxLine EyecatchDepthLine(const Depth& depth)
{
    // The same path that BuildEyecatches writes the table to.
    return {"EYECATCH", DepthTable("vq_eyecatch", depth)};
}

void BuildEyecatches(GameFolder& out, GlyphText& text)
{
    const Card cards[] = {{1, NightCard, texts::kEyeNight}, {2, DawnCard, texts::kEyeDawn}};
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        const std::string folder = std::string(depth->folder) + "eyecatch\\";
        // The button pictures are written once per depth and shared by both cards' layouts; the
        // second part of the label is left empty.
        const int faceW = kButtonW + 2 * kButtonMargin, faceH = kButtonH + 2 * kButtonMargin;
        const int row = static_cast<int>(kButtons.size()) * (kButtonW + kButtonGap) - kButtonGap;
        for (size_t i = 0; i < kButtons.size(); ++i)
        {
            const EyeButton& b = kButtons[i];
            const int x =
                (kScreenW - row) / 2 + static_cast<int>(i) * (kButtonW + kButtonGap) - kButtonMargin;
            LabelButtonStates(out, *depth, folder, b.file, text, {b.label, ""}, faceW, faceH, x,
                              kButtonY - kButtonMargin);
        }
        for (const Card& card : cards)
            BuildCard(out, text, *depth, folder, card);

        datakit::IdxTable table;
        // The table holds one section with one pattern line, matching the eye01 and eye02 layouts
        // BuildCard writes.
        table.Section("EYECATCH").lines = {{"EYECATCH", folder + "eye%02d.rat"}};
        out.Write(DepthTable("vq_eyecatch", *depth), datakit::WriteIdxText(table));
    }
}

} // namespace mkgame
