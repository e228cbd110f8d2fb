/*
 * Draws the battle console's pictures for both depths and writes each as a numbered "conNNN" image
 * with its screen position, priority and click flag. Face lays down the rounded, gradient-filled
 * body in one of four looks taken from StyleOf. Button and Pad then draw an icon, or arrows and a
 * caption, on top in that look's ink, and Frame is the panel behind them all. BuildConsoleArt
 * places everything from the constants at the top: buttons, pads and the expanded toggle follow
 * kFrameX and kFrameY, while the collapsed toggle is centred on 640 on its own.
 */
#include "ConsoleArt.h"

#include "Art.h"
#include "MkgameTexts.h"

#include "datakit/ImageWriter.h"

#include <cstdio>
#include <functional>
#include <string>

namespace mkgame {

namespace {

// The console sits at the bottom centre, between the unit list and the commanded unit's panel; every picture
// carries its own place. Collapsed, only its small toggle stays there.
constexpr int kFrameW = 198;
// With the 198-wide frame this is 221, so the frame covers x 221–419 and y 412–474 of a 640-wide
// screen.
constexpr int kFrameX = (640 - kFrameW) / 2;
constexpr int kFrameY = 412;
constexpr int kFrameH = 62;
constexpr int kButtonW = 24;
constexpr int kButtonH = 22;
constexpr int kButtonY = kFrameY + 8;
constexpr int kButtonX0 = kFrameX + 6;
// Six 24-wide buttons at a 28 px pitch from x 227 end at 391, which leaves room for the collapse
// toggle at 400–415 in the top right corner.
constexpr int kButtonPitch = 28;
constexpr int kPadW = 88;
constexpr int kPadH = 22;
// Frame row 34, just below the gold rule drawn on frame row 32; the 22-tall pads end at frame row
// 56, inside the 62-tall frame.
constexpr int kPadY = kFrameY + 34;
constexpr int kToggleSize = 15;
constexpr int kSmallToggle = 22;
constexpr uint32_t kFramePriority = kBattlePanelPriority + 20;
// One above the frame's priority; buttons, pads and toggles all share it.
constexpr uint32_t kButtonPriority = kBattlePanelPriority + 21;

// The leading alpha byte C0 makes the panel partly see-through; the edge colour has a lower alpha
// still.
constexpr uint32_t kPanelTop = 0xC0141C2C;
constexpr uint32_t kPanelBottom = 0xC00A0F1A;
constexpr uint32_t kEdge = 0x9070A0D8;
constexpr uint32_t kAccent = 0xFFF3DA8F;

enum class Look
{
    Normal,
    Hover,
    Held,
    Off
};

struct Style
{
    uint32_t top;
    uint32_t bottom;
    uint32_t edge;
    uint32_t ink;
};

// Maps each look to its gradient top and bottom, edge and ink colours. Normal, and any value not
// listed, takes the default branch; Off uses lower alphas and a dim ink.
Style StyleOf(Look look)
{
    switch (look)
    {
    case Look::Hover:
        return {0xE0344A80, 0xE01C2850, kAccent, 0xFFFFF0C8};
    case Look::Held:
        return {0xF0506CA8, 0xF0304878, 0xFFFFE8A8, 0xFFFFFFFF};
    case Look::Off:
        return {0x90141820, 0x900C1018, 0x60506070, 0xFF4C5462};
    default:
        return {0xD0202C44, 0xD0121A2C, kEdge, 0xFFB8D0F0};
    }
}

Canvas Face(int w, int h, Look look)
{
    const Style s = StyleOf(look);
    // The clear fill uses the top colour rather than black, so anti-aliased edges keep the face's
    // hue.
    Canvas c(w, h, WithAlpha(FromArgb(s.top), 0));
    const Rgba top = FromArgb(s.top);
    const Rgba bottom = FromArgb(s.bottom);
    const float fh = static_cast<float>(h);
    // With the half-pixel inset, the 1-wide stroke centred on the edge covers exactly the
    // outermost row and column of pixels; the fill's gradient runs from top at y 0 to bottom at
    // the full height.
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 4,
                    [&](float, float y) { return Mix(top, bottom, y / fh); });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 4, 1, FromArgb(s.edge));
    // Only Hover and Held get the glow: radius 0.9 of the height, at 12% alpha.
    if (look == Look::Hover || look == Look::Held)
        c.Glow(w / 2.0f, h / 2.0f, h * 0.9f, WithAlpha(FromArgb(kAccent), 0.12f));
    return c;
}

using Icon = std::function<void(Canvas&, float cx, float cy, Rgba ink)>;

void MapIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    for (int i = 0; i < 4; ++i)
    {
        // t takes −6, −2, 2 and 6, so four vertical and four horizontal lines, 1 px wide and 12
        // long, form a 3 × 3 grid.
        const float t = -6.0f + 4.0f * static_cast<float>(i);
        c.FillPolygon({{cx + t - 0.5f, cy - 6},
                       {cx + t + 0.5f, cy - 6},
                       {cx + t + 0.5f, cy + 6},
                       {cx + t - 0.5f, cy + 6}},
                      ink);
        c.FillPolygon({{cx - 6, cy + t - 0.5f},
                       {cx + 6, cy + t - 0.5f},
                       {cx + 6, cy + t + 0.5f},
                       {cx - 6, cy + t + 0.5f}},
                      ink);
    }
}

void StatusIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    // Three 2 px rounded bars at cy − 5, cy − 1 and cy + 3, all starting at cx − 6, with lengths
    // 10, 7 and 12 like lines of text.
    const float lengths[3] = {10, 7, 12};
    for (int i = 0; i < 3; ++i)
    {
        const float y = cy - 5 + 4.0f * static_cast<float>(i);
        c.FillRoundRect(cx - 6, y, cx - 6 + lengths[i], y + 2, 1, ink);
    }
}

// A 10 × 2 bar: ZoomInIcon crosses two into a plus, and ZoomOutIcon keeps only the horizontal one.
void Bar(Canvas& c, float cx, float cy, bool vertical, Rgba ink)
{
    if (vertical)
        c.FillRoundRect(cx - 1, cy - 5, cx + 1, cy + 5, 0.5f, ink);
    else
        c.FillRoundRect(cx - 5, cy - 1, cx + 5, cy + 1, 0.5f, ink);
}

void ZoomInIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    Bar(c, cx, cy, false, ink);
    Bar(c, cx, cy, true, ink);
}

void ZoomOutIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    Bar(c, cx, cy, false, ink);
}

void PrevIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    c.FillPolygon({{cx + 4, cy - 6}, {cx - 5, cy}, {cx + 4, cy + 6}}, ink);
}

void NextIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    c.FillPolygon({{cx - 4, cy - 6}, {cx + 5, cy}, {cx - 4, cy + 6}}, ink);
}

void CollapseIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    // The apex is below the centre, so the collapse arrow points down; ExpandIcon's points up.
    c.FillPolygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}}, ink);
}

void ExpandIcon(Canvas& c, float cx, float cy, Rgba ink)
{
    c.FillPolygon({{cx - 5, cy + 3}, {cx + 5, cy + 3}, {cx, cy - 3}}, ink);
}

Canvas Button(int w, int h, Look look, const Icon& icon)
{
    Canvas c = Face(w, h, look);
    // The icon is centred on the face and drawn in the same look's ink.
    icon(c, w / 2.0f, h / 2.0f, FromArgb(StyleOf(look).ink));
    return c;
}

// A pad: four small arrows (pan) or two curved ones (rotate) at the left, the caption beside them.
Canvas Pad(GlyphText& text, const std::string& caption, bool pan, Look look)
{
    Canvas c = Face(kPadW, kPadH, look);
    const Rgba ink = FromArgb(StyleOf(look).ink);
    const float cx = 12;
    const float cy = kPadH / 2.0f;
    if (pan)
    {
        // Four triangles point away from (12, cy) with their tips 8 px out, and a dot marks the
        // middle.
        c.FillPolygon({{cx, cy - 8}, {cx + 3, cy - 4.5f}, {cx - 3, cy - 4.5f}}, ink);
        c.FillPolygon({{cx, cy + 8}, {cx + 3, cy + 4.5f}, {cx - 3, cy + 4.5f}}, ink);
        c.FillPolygon({{cx - 8, cy}, {cx - 4.5f, cy - 3}, {cx - 4.5f, cy + 3}}, ink);
        c.FillPolygon({{cx + 8, cy}, {cx + 4.5f, cy - 3}, {cx + 4.5f, cy + 3}}, ink);
        c.FillCircle(cx, cy, 1.5f, ink);
    }
    else
    {
        // A square round rect whose radius is half its 12 px side draws a ring; the triangles at
        // its top right and bottom left are the arrow heads.
        c.StrokeRoundRect(cx - 6, cy - 6, cx + 6, cy + 6, 6, 1.5f, ink);
        c.FillPolygon({{cx + 3, cy - 9}, {cx + 8, cy - 6}, {cx + 3, cy - 3}}, ink);
        c.FillPolygon({{cx - 3, cy + 9}, {cx - 8, cy + 6}, {cx - 3, cy + 3}}, ink);
    }
    // The Off caption takes the Off ink; Normal is pale, and Hover and Held are warmer.
    const uint32_t argb = look == Look::Off ? 0xFF4C5462 : look == Look::Normal ? 0xFFD8E4F8 : 0xFFFFF4D8;
    const Canvas label = Caption(text, caption, 12, argb);
    // The label is centred in the 62 px from x 24 to 86, right of the arrows: a 40-wide label
    // lands at 24 + 11 = 35. It is also centred vertically.
    c.Draw(label, 24 + (kPadW - 26 - label.Width()) / 2, (kPadH - label.Height()) / 2);
    return c;
}

Canvas Frame()
{
    Canvas c(kFrameW, kFrameH, WithAlpha(FromArgb(kPanelTop), 0));
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    c.FillRoundRect(0.5f, 0.5f, kFrameW - 0.5f, kFrameH - 0.5f, 6,
                    [&](float, float y) { return Mix(top, bottom, y / kFrameH); });
    c.StrokeRoundRect(0.5f, 0.5f, kFrameW - 0.5f, kFrameH - 0.5f, 6, 1, FromArgb(kEdge));
    // A gold rule between the buttons and the pads, fading to both ends.
    for (int x = 8; x < kFrameW - 8; ++x)
    {
        const float t = static_cast<float>(x) / kFrameW;
        // The weight 0.5·(1 − 2|t − 0.5|) is 0.5 in the middle and falls linearly: x 99 gives t
        // 0.5 and weight 0.5, and x 8 gives t ≈ 0.040 and weight ≈ 0.04. Row 32 lies between the
        // buttons (rows 8–30) and the pads (rows 34–56).
        c.Blend(x, 32, FromArgb(kAccent), 0.5f * (1.0f - 2.0f * (t > 0.5f ? t - 0.5f : 0.5f - t)));
    }
    return c;
}

} // namespace

void BuildConsoleArt(GameFolder& out, GlyphText& text)
{
    const uint32_t click = datakit::kPicClickable;
    for (const Depth* d : {&kDepth32, &kDepth16})
    {
        const Depth& depth = *d;
        const std::string folder = std::string(depth.folder) + "slg\\console\\";
        // The row number names the file, so row 7 becomes "con007"; position, priority and flags
        // are written with each image. Rows 2 to 27 are each written once per depth.
        auto write = [&](int row, const Canvas& canvas, int x, int y, uint32_t priority, uint32_t flags) {
            char name[16];
            std::snprintf(name, sizeof name, "con%03d", row);
            out.Image(depth, folder + name + depth.imageExt, canvas, x, y, priority, flags);
        };
        write(2, Frame(), kFrameX, kFrameY, kFramePriority, 0);
        const int smallX = (640 - kSmallToggle) / 2;
        // The collapsed toggle is centred horizontally and bottom-aligned with the frame: x 309, y
        // 452.
        const int smallY = kFrameY + kFrameH - kSmallToggle;
        write(3, Button(kSmallToggle, kSmallToggle, Look::Normal, ExpandIcon), smallX, smallY,
              kButtonPriority, click);
        write(4, Button(kSmallToggle, kSmallToggle, Look::Hover, ExpandIcon), smallX, smallY, kButtonPriority,
              click);
        // The expanded toggle sits 4 px in from the frame's top right corner, at (400, 416).
        const int toggleX = kFrameX + kFrameW - kToggleSize - 4;
        const int toggleY = kFrameY + 4;
        write(5, Button(kToggleSize, kToggleSize, Look::Normal, CollapseIcon), toggleX, toggleY,
              kButtonPriority, click);
        write(6, Button(kToggleSize, kToggleSize, Look::Hover, CollapseIcon), toggleX, toggleY,
              kButtonPriority, click);
        // Map, status, zoom in, zoom out, previous, next: normal and hover at rows 7 + 2i and 8 + 2i.
        const Icon icons[6] = {MapIcon, StatusIcon, ZoomInIcon, ZoomOutIcon, PrevIcon, NextIcon};
        for (int i = 0; i < 6; ++i)
        {
            const int x = kButtonX0 + i * kButtonPitch;
            // Button i sits at x 227 + 28i, so the normal and hover rows run from 7 to 18.
            write(7 + 2 * i, Button(kButtonW, kButtonH, Look::Normal, icons[i]), x, kButtonY, kButtonPriority,
                  click);
            write(8 + 2 * i, Button(kButtonW, kButtonH, Look::Hover, icons[i]), x, kButtonY, kButtonPriority,
                  click);
        }
        // The zoom buttons at the camera's limits take no clicks.
        write(27, Button(kButtonW, kButtonH, Look::Off, ZoomInIcon), kButtonX0 + 2 * kButtonPitch, kButtonY,
              kButtonPriority, 0);
        write(26, Button(kButtonW, kButtonH, Look::Off, ZoomOutIcon), kButtonX0 + 3 * kButtonPitch, kButtonY,
              kButtonPriority, 0);
        const int panX = kFrameX + 6;
        const int rotateX = panX + kPadW + 6;
        // The pan pad takes rows 19–21 for normal, hover and held, plus row 25 for Off. The rotate
        // pad, at 227 + 88 + 6 = 321 and ending at 409, takes rows 22–24 and has no Off look.
        write(19, Pad(text, texts::kConsolePan, true, Look::Normal), panX, kPadY, kButtonPriority, click);
        write(20, Pad(text, texts::kConsolePan, true, Look::Hover), panX, kPadY, kButtonPriority, click);
        write(21, Pad(text, texts::kConsolePan, true, Look::Held), panX, kPadY, kButtonPriority, click);
        write(25, Pad(text, texts::kConsolePan, true, Look::Off), panX, kPadY, kButtonPriority, 0);
        write(22, Pad(text, texts::kConsoleRotate, false, Look::Normal), rotateX, kPadY, kButtonPriority,
              click);
        write(23, Pad(text, texts::kConsoleRotate, false, Look::Hover), rotateX, kPadY, kButtonPriority,
              click);
        write(24, Pad(text, texts::kConsoleRotate, false, Look::Held), rotateX, kPadY, kButtonPriority,
              click);
    }
}

} // namespace mkgame
