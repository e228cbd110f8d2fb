#include "StatusPanelArt.h"

#include "Art.h"

#include <algorithm>

namespace mkgame::statuspanel {

namespace {

// The bars the game draws: their left end, the top of each row, the full length and the height.
constexpr int kBarX = 568;
constexpr int kBarY[3] = {419, 434, 449};
constexpr int kBarLength = 48;
constexpr int kBarHeight = 3;
// A gauge plate: the label at the left, the bar's track at the right.
constexpr int kPlateX = 546;
constexpr int kPlateW = 80;
constexpr int kPlateH = 13;
// The middle column between the face and the plates.
constexpr int kMiddleX = 487;
constexpr int kRowY[3] = {410, 428, 446};

constexpr uint32_t kPanelTop = 0xC0141C2C;
constexpr uint32_t kPanelBottom = 0xC00A0F1A;
constexpr uint32_t kEdge = 0x9070A0D8;
constexpr uint32_t kAccent = 0xFFF3DA8F;

// Leaves the place of a bar of row `row` open in a picture whose top-left lies at (x, y): the game draws the
// bars under the panel's pictures.
void OpenBarPlace(Canvas& c, int x, int y, int row)
{
    const Rgba clear = WithAlpha(FromArgb(0xFF04070C), 0);
    for (int py = kBarY[row] - y; py < kBarY[row] - y + kBarHeight; ++py)
        for (int px = kBarX - x; px < kBarX - x + kBarLength; ++px)
            if (px >= 0 && py >= 0 && px < c.Width() && py < c.Height())
                c.Set(px, py, clear);
}

} // namespace

Spot PlateSpot(int n)
{
    if (n >= 0 && n < 3)
        return {kPlateX, kBarY[n] - (kPlateH - kBarHeight) / 2};
    return {kMiddleX + (n == 3 ? 0 : kIconW + 2), kRowY[2]};
}

Canvas Plate(GlyphText& text, int n, uint32_t colour, const char* label)
{
    const bool gauge = n >= 0 && n < 3;
    const int w = gauge ? kPlateW : kIconW;
    const int h = gauge ? kPlateH : kIconH;
    Canvas c(w, h, WithAlpha(FromArgb(0xFF182030), 0));
    const Rgba top = FromArgb(0xE0202C44);
    const Rgba bottom = FromArgb(0xE0101828);
    const float fh = static_cast<float>(h);
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 3,
                    [&](float, float y) { return Mix(top, bottom, y / fh); });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 3, 1, WithAlpha(FromArgb(colour), 0.7f));
    const Canvas caption = Caption(text, label, gauge ? 9 : 11, colour);
    if (!gauge)
    {
        c.Draw(caption, std::max(0, (w - caption.Width()) / 2), std::max(0, (h - caption.Height()) / 2));
        return c;
    }
    // The track: a dark recess one pixel wider than the bar on every side, so the bar sits inside it.
    const Spot at = PlateSpot(n);
    const float x0 = static_cast<float>(kBarX - at.x - 1);
    const float y0 = static_cast<float>(kBarY[n] - at.y - 1);
    c.FillRoundRect(x0, y0, x0 + kBarLength + 2, y0 + kBarHeight + 2, 1, FromArgb(0xFF04070C));
    c.StrokeRoundRect(x0 - 0.5f, y0 - 0.5f, x0 + kBarLength + 2.5f, y0 + kBarHeight + 2.5f, 1.5f, 1,
                      WithAlpha(FromArgb(colour), 0.35f));
    OpenBarPlace(c, at.x, at.y, n);
    const int labelW = static_cast<int>(x0) - 1;
    c.Draw(caption, std::max(1, (labelW - caption.Width()) / 2 + 1), std::max(0, (h - caption.Height()) / 2));
    return c;
}

Spot IconSpot(int i)
{
    if (i < 3)
        return {kMiddleX, kRowY[0]};
    if (i < 6)
        return {kMiddleX + kIconW + 2, kRowY[0]};
    return {kMiddleX + (kIconW + 2) / 2, kRowY[1]};
}

Canvas Frame()
{
    Canvas c(kFrameW, kFrameH, WithAlpha(FromArgb(kPanelTop), 0));
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    c.FillRoundRect(0.5f, 0.5f, kFrameW - 0.5f, kFrameH - 0.5f, 6,
                    [&](float, float y) { return Mix(top, bottom, y / kFrameH); });
    c.StrokeRoundRect(0.5f, 0.5f, kFrameW - 0.5f, kFrameH - 0.5f, 6, 1, FromArgb(kEdge));
    // Faint rules between the face, the middle column and the plates, brightest at mid height.
    for (const int x : {kMiddleX - 3 - kFrameX, kPlateX - 2 - kFrameX})
        for (int y = 6; y < kFrameH - 6; ++y)
        {
            const float t = static_cast<float>(y) / kFrameH;
            c.Blend(x, y, FromArgb(kAccent), 0.45f * (1.0f - 2.0f * (t > 0.5f ? t - 0.5f : 0.5f - t)));
        }
    for (int row = 0; row < 3; ++row)
        OpenBarPlace(c, kFrameX, kFrameY, row);
    return c;
}

} // namespace mkgame::statuspanel
