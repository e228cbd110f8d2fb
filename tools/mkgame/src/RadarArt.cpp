/*
 * Draws the battle radar's pictures for both depths and hands each one to GameFolder::Image with a
 * screen position, a draw priority and click flags. Body and the three button faces are built as
 * Canvases that share Face's look. BuildRadarArt writes them as numbered radar files: the body
 * once, and each button twice, normal and then hovered.
 */
#include "RadarArt.h"

#include "Art.h"
#include "MkgameTexts.h"

#include "datakit/ImageWriter.h"

#include <cstdio>
#include <string>

namespace mkgame {

namespace {

// The body slides in to (517, 43); the radar is drawn over it around (578, 98), the range counter at
// (594, 133).
constexpr int kBodyX = 640;
constexpr int kBodyY = 43;
constexpr int kBodyW = 123;
constexpr int kBodyH = 132;
constexpr int kOpenX = 584;
constexpr int kOpenY = 40;
constexpr int kOpenW = 52;
constexpr int kOpenH = 18;
constexpr int kCloseSize = 14;
// The close button sits in the body's bottom-right corner once the body has slid in: x = 517 + 123
// - 14 - 5 = 621, y = 43 + 132 - 14 - 4 = 157.
constexpr int kCloseX = 517 + kBodyW - kCloseSize - 5;
constexpr int kCloseY = kBodyY + kBodyH - kCloseSize - 4;
// The mode button mirrors it at the bottom-left, 5 pixels in from the body's left edge, on the
// same row as the close button.
constexpr int kModeX = 517 + 5;
constexpr int kModeY = kCloseY;
constexpr int kModeW = 56;
constexpr int kModeH = 14;
// Buttons sit one priority step above the body so they draw over it.
constexpr uint32_t kBodyPriority = kBattlePanelPriority + 20;
constexpr uint32_t kButtonPriority = kBattlePanelPriority + 21;

constexpr uint32_t kPanelTop = 0xC0141C2C;
constexpr uint32_t kPanelBottom = 0xC00A0F1A;
constexpr uint32_t kEdge = 0x9070A0D8;
constexpr uint32_t kAccent = 0xFFF3DA8F;

Canvas Body()
{
    // The canvas starts as the panel colour at zero alpha, so pixels outside the rounded shape
    // stay transparent.
    Canvas c(kBodyW, kBodyH, WithAlpha(FromArgb(kPanelTop), 0));
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    // Rounded on the left only: the body runs on past the screen's right edge.
    c.FillRoundRect(0.5f, 0.5f, kBodyW + 8.0f, kBodyH - 0.5f, 6,
                    [&](float, float y) { return Mix(top, bottom, y / kBodyH); });
    c.StrokeRoundRect(0.5f, 0.5f, kBodyW + 8.0f, kBodyH - 0.5f, 6, 1, FromArgb(kEdge));
    // The scope: a dark well behind the map and the globe, with faint range rings.
    const float cx = 578.0f - 517.0f;
    const float cy = 98.0f - kBodyY;
    // A 110-pixel square well around that centre.
    c.FillRoundRect(cx - 55, cy - 55, cx + 55, cy + 55, 4, FromArgb(0xB0050A12));
    c.StrokeRoundRect(cx - 55, cy - 55, cx + 55, cy + 55, 4, 1, FromArgb(0x6050709C));
    // A corner radius equal to half the side turns these two into circles of radius 36 and 18.
    c.StrokeRoundRect(cx - 36, cy - 36, cx + 36, cy + 36, 36, 1, FromArgb(0x30508CC8));
    c.StrokeRoundRect(cx - 18, cy - 18, cx + 18, cy + 18, 18, 1, FromArgb(0x30508CC8));
    // A rule 22 pixels above the bottom that fades to the right: at x = 8 its strength is 0.35 ×
    // (1 - 8/123) ≈ 0.33.
    for (int x = 8; x < kBodyW - 8; ++x)
        c.Blend(x, kBodyH - 22, FromArgb(kAccent), 0.35f * (1.0f - static_cast<float>(x) / kBodyW));
    return c;
}

Canvas Face(int w, int h, bool hover)
{
    const Rgba top = FromArgb(hover ? 0xE0344A80 : 0xD0202C44);
    const Rgba bottom = FromArgb(hover ? 0xE01C2850 : 0xD0121A2C);
    Canvas c(w, h, WithAlpha(top, 0));
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 4,
                    [&](float, float y) { return Mix(top, bottom, y / h); });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 4, 1, FromArgb(hover ? kAccent : kEdge));
    return c;
}

uint32_t Ink(bool hover)
{
    return hover ? 0xFFFFF0C8 : 0xFFB8D0F0;
}

// Centres the caption with integer division, so an odd leftover pixel goes to the right or the
// bottom.
Canvas Labelled(GlyphText& text, const std::string& caption, int w, int h, bool hover, int size)
{
    Canvas c = Face(w, h, hover);
    const Canvas label = Caption(text, caption, size, Ink(hover));
    c.Draw(label, (w - label.Width()) / 2, (h - label.Height()) / 2);
    return c;
}

// Two thin four-point strips through the centre (7, 7) cross as an X in the caption ink.
Canvas CloseButton(bool hover)
{
    Canvas c = Face(kCloseSize, kCloseSize, hover);
    const Rgba ink = FromArgb(Ink(hover));
    const float m = kCloseSize / 2.0f;
    c.FillPolygon({{m - 4, m - 3}, {m - 3, m - 4}, {m + 4, m + 3}, {m + 3, m + 4}}, ink);
    c.FillPolygon({{m + 4, m - 3}, {m + 3, m - 4}, {m - 4, m + 3}, {m - 3, m + 4}}, ink);
    return c;
}

} // namespace

void BuildRadarArt(GameFolder& out, GlyphText& text)
{
    const uint32_t click = datakit::kPicClickable;
    for (const Depth* d : {&kDepth32, &kDepth16})
    {
        const Depth& depth = *d;
        const std::string folder = std::string(depth.folder) + "slg\\radar\\";
        // Builds a name such as "radar005" for row 5 and joins it to the depth's folder and image
        // extension.
        auto write = [&](int row, const Canvas& canvas, int x, int y, uint32_t priority, uint32_t flags) {
            char name[16];
            std::snprintf(name, sizeof name, "radar%03d", row);
            out.Image(depth, folder + name + depth.imageExt, canvas, x, y, priority, flags);
        };
        // The body is written without flags, so only the buttons take clicks.
        write(2, Body(), kBodyX, kBodyY, kBodyPriority, 0);
        // Normal faces go to rows 3, 5 and 7 and hovered faces to rows 4, 6 and 8.
        for (int hover = 0; hover < 2; ++hover)
        {
            write(3 + hover, Labelled(text, texts::kRadarOpen, kOpenW, kOpenH, hover != 0, 11), kOpenX,
                  kOpenY, kButtonPriority, click);
            write(5 + hover, CloseButton(hover != 0), kCloseX, kCloseY, kButtonPriority, click);
            write(7 + hover, Labelled(text, texts::kRadarMode, kModeW, kModeH, hover != 0, 10), kModeX,
                  kModeY, kButtonPriority, click);
        }
    }
}

} // namespace mkgame
