/*
 * Draws the pieces of the battle screen's message window and unit list, and writes each one as a
 * numbered image for both picture depths. BuildMessageArt runs BuildMessageWindow and then
 * BuildUnitList for each depth. Each of them turns canvases from Panel, Tag and the portrait
 * helpers into files named by File under the depth's slg folder. Each file gets a screen position
 * and a priority offset from kBattlePanelPriority. The message folder holds msg005 to msg008, and
 * the shortcut folder holds sc005 to sc007 plus ten files per row from sc100.
 */
#include "MessageArt.h"

#include "Art.h"
#include "MapArt.h"

#include "datakit/ImageWriter.h"

#include <cstdio>
#include <string>

namespace mkgame {

namespace {

// ARGB colours; the two panel colours share the 0xC8 alpha and run from top to bottom of every
// Panel.
constexpr uint32_t kPanelTop = 0xC8141C2C;
constexpr uint32_t kPanelBottom = 0xC80A1020;
constexpr uint32_t kEdge = 0x9070A0D8;
constexpr uint32_t kAccent = 0xFFF3DA8F;

std::string Folder(const Depth& depth, const char* sub)
{
    return std::string(depth.folder) + "slg\\" + sub;
}

// Gives the stem, the row as at least three digits, then the depth's extension; "sc" with 123
// gives "sc123" and the extension.
std::string File(const char* stem, int row, const Depth& depth)
{
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", stem, row);
    return name + std::string(depth.imageExt);
}

// A dark translucent panel with a light edge, darker toward the bottom.
Canvas Panel(int w, int h, float radius)
{
    // The canvas starts clear in the top colour, so the corners outside the rounded shape stay
    // transparent.
    Canvas c(w, h, WithAlpha(FromArgb(kPanelTop), 0));
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    // The half-pixel inset keeps the edge stroke inside the canvas; the fill mixes by y / h, so it
    // is the top colour at y 0 and the bottom colour at y h.
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, radius,
                    [&](float, float y) { return Mix(top, bottom, y / static_cast<float>(h)); });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, radius, 1.0f, FromArgb(kEdge));
    return c;
}

// A small captioned tag.
Canvas Tag(GlyphText& text, int w, int h, uint32_t fill, const char* label)
{
    Canvas c(w, h, WithAlpha(FromArgb(fill), 0));
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 3.0f, FromArgb(fill));
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 3.0f, 1.0f, FromArgb(0xC0FFFFFF));
    // The caption is 3 pixels shorter than the tag and centred both ways.
    const Canvas caption = Caption(text, label, h - 3, 0xFFFFFFFF);
    c.Draw(caption, (w - caption.Width()) / 2, (h - caption.Height()) / 2);
    return c;
}

// ---------------------------------------------------------------------------------------------------------
// Message window: the background at (4, 4), the face (80 x 80, its own file) at (8, 8), text from x 100.

constexpr int kWindowX = 4;
constexpr int kWindowY = 4;
constexpr int kWindowW = 432;
constexpr int kWindowH = 88;
// The window, plate, portrait, icon and frame priorities are all offsets from the battle panel's
// priority, which orders them among each other.
constexpr uint32_t kWindowPriority = kBattlePanelPriority + 0x10;

Canvas MessageBackground()
{
    Canvas c = Panel(kWindowW, kWindowH, 6.0f);
    // A faint rule between the face and the lines.
    for (int y = 8; y < kWindowH - 8; ++y)
        c.Blend(92, y, FromArgb(kEdge), 0.5f);
    // The accent line fades out across the text area: at x 100 its strength is 0.5, and at x 420
    // it would be 0.5 * (1 - 320 / 320) = 0.
    for (int x = 100; x < kWindowW - 12; ++x)
        c.Blend(x, kWindowH - 6, FromArgb(kAccent),
                0.5f * (1.0f - static_cast<float>(x - 100) / (kWindowW - 112)));
    return c;
}

// Around the face: corner brackets and a thin edge; clear inside.
Canvas FaceFrame()
{
    constexpr int s = 86;
    Canvas c(s, s, WithAlpha(FromArgb(kEdge), 0));
    c.StrokeRoundRect(2.5f, 2.5f, s - 2.5f, s - 2.5f, 3.0f, 1.0f, FromArgb(0xC090B8E8));
    const Rgba gold = FromArgb(kAccent);
    // Brackets 12 pixels long and 2 thick go on the top-left and bottom-right corners only.
    for (int i = 0; i < 12; ++i)
        for (int t = 0; t < 2; ++t)
        {
            c.Blend(i, t, gold, 1.0f);
            c.Blend(t, i, gold, 1.0f);
            c.Blend(s - 1 - i, s - 1 - t, gold, 1.0f);
            c.Blend(s - 1 - t, s - 1 - i, gold, 1.0f);
        }
    return c;
}

// Marker A: an alert badge on the face's lower right corner.
Canvas AlertMarker(GlyphText& text)
{
    constexpr int s = 22;
    Canvas c(s, s, WithAlpha(FromArgb(0xFFE03C30), 0));
    c.FillCircle(s / 2.0f, s / 2.0f, s / 2.0f - 1.0f, FromArgb(0xF0D02828));
    // The stroke's corner radius is almost half its size, so it draws as a light ring around the
    // red disc.
    c.StrokeRoundRect(1.5f, 1.5f, s - 1.5f, s - 1.5f, s / 2.0f - 1.5f, 1.2f, FromArgb(0xFFFFE0D0));
    const Canvas mark = Caption(text, "!", 15, 0xFFFFFFFF);
    c.Draw(mark, (s - mark.Width()) / 2, (s - mark.Height()) / 2);
    return c;
}

// Marker B: a golden glow around the face, for the special lines.
Canvas SpecialMarker(GlyphText& text)
{
    constexpr int s = 80;
    Canvas c(s, s, WithAlpha(FromArgb(kAccent), 0));
    c.StrokeRoundRect(1.5f, 1.5f, s - 1.5f, s - 1.5f, 3.0f, 3.0f, FromArgb(0xE0F3DA8F));
    c.StrokeRoundRect(4.5f, 4.5f, s - 4.5f, s - 4.5f, 2.0f, 1.0f, FromArgb(0x80FFF0C0));
    const Canvas tag = Tag(text, 26, 14, 0xE0A07820, "SP");
    // The 26-wide tag spans x 50 to 76, inside the 80-pixel glow's top-right corner.
    c.Draw(tag, s - 30, 4);
    return c;
}

// ---------------------------------------------------------------------------------------------------------
// Unit list: row i spans y 288 + 30 i to 316 + 30 i; the bars (drawn by the game) at x 2, 7 and 12 with
// their bottom at 312 + 30 i, the portrait right of them.

constexpr int kRowTop = 288;
constexpr int kRowStep = 30;
constexpr int kPlateW = 140;
constexpr int kPlateH = 28;
constexpr int kPortraitX = 17;
constexpr int kPortraitW = 80;
constexpr int kPortraitH = 24;
constexpr int kIconX = 99;
constexpr int kGaugeX = 119;
constexpr uint32_t kPlatePriority = kBattlePanelPriority + 0x20;
constexpr uint32_t kPortraitPriority = kBattlePanelPriority + 0x22;
constexpr uint32_t kIconPriority = kBattlePanelPriority + 0x24;
constexpr uint32_t kFramePriority = kBattlePanelPriority + 0x26;

// The face each row shows: the flagship's crew (the guide), then the pilots of units 1 to 5.
constexpr int kRowPilot[6] = {10, 1, 2, 3, 4, 5};
const char* const kRowName[6] = {"FLAG", "UNIT 1", "UNIT 2", "UNIT 3", "UNIT 4", "UNIT 5"};

Canvas RowPlate()
{
    Canvas c = Panel(kPlateW, kPlateH, 4.0f);
    // The troughs the bars rise in.
    for (int x : {2, 7, 12})
        c.FillRoundRect(static_cast<float>(x), 4.0f, x + 2.0f, 24.0f, 0.5f, FromArgb(0xC0000000));
    return c;
}

enum class Health
{
    Healthy,
    Damaged,
    Critical,
};

Canvas Portrait(GlyphText& text, int row, Health health, bool hover)
{
    // Indexed by the Health enum's order, so reordering the enum changes which colour each state
    // gets.
    const uint32_t edges[3] = {0xFF50C8F0, 0xFFF0C040, 0xFFF05040};
    const uint32_t edge = edges[static_cast<int>(health)];
    Canvas c(kPortraitW, kPortraitH, WithAlpha(FromArgb(edge), 0));
    const Rgba a = FromArgb(hover ? 0xF0304A80 : 0xD01A2438);
    const Rgba b = FromArgb(hover ? 0xF0182848 : 0xD00C1220);
    c.FillRoundRect(0.5f, 0.5f, kPortraitW - 0.5f, kPortraitH - 0.5f, 3.0f,
                    [&](float x, float) { return Mix(a, b, x / kPortraitW); });
    Canvas face(22, 22, FromArgb(0xFF101828));
    face.Paint([](float, float y) { return Mix(FromArgb(0xFF26385A), FromArgb(0xFF0A1020), y / 22.0f); });
    // Only Healthy shows a calm face; Damaged and Critical both look worried.
    const Expression look = health == Health::Healthy ? Expression::Calm : Expression::Worried;
    // The 22-pixel face is scaled down from kMiniFaceSize and drawn at (1, 1), so the name starts
    // clear of it at x 28.
    DrawPortrait(face, kRowPilot[row], look, 22.0f / kMiniFaceSize, 0, 0);
    c.Draw(face, 1, 1);
    const Canvas name = Caption(text, kRowName[row], 11, hover ? 0xFFFFF6DA : 0xFFE8F0FF);
    c.Draw(name, 28, (kPortraitH - name.Height()) / 2);
    c.StrokeRoundRect(0.5f, 0.5f, kPortraitW - 0.5f, kPortraitH - 0.5f, 3.0f, hover ? 1.6f : 1.0f,
                      FromArgb(hover ? kAccent : edge));
    return c;
}

Canvas LostPortrait(GlyphText& text)
{
    // The background is fully clear, so only the grey rounded plate shows.
    Canvas c(kPortraitW, kPortraitH, FromArgb(0x00000000));
    c.FillRoundRect(0.5f, 0.5f, kPortraitW - 0.5f, kPortraitH - 0.5f, 3.0f, FromArgb(0xC0282828));
    c.StrokeRoundRect(0.5f, 0.5f, kPortraitW - 0.5f, kPortraitH - 0.5f, 3.0f, 1.0f, FromArgb(0xFF707070));
    const Canvas label = Caption(text, "LOST", 11, 0xFFA0A0A0);
    c.Draw(label, (kPortraitW - label.Width()) / 2, (kPortraitH - label.Height()) / 2);
    return c;
}

Canvas TargetFrame()
{
    // The frame is 2 pixels larger than a portrait on each side. Placed at kPortraitX - 2 and
    // kRowTop, it spans y 288 to 316 and surrounds row 0's portrait at y 290 to 314.
    constexpr int w = kPortraitW + 4;
    constexpr int h = kPortraitH + 4;
    Canvas c(w, h, WithAlpha(FromArgb(kAccent), 0));
    c.StrokeRoundRect(1.0f, 1.0f, w - 1.0f, h - 1.0f, 4.0f, 2.0f, FromArgb(kAccent));
    return c;
}

void BuildMessageWindow(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = Folder(depth, "message\\");
    out.Image(depth, folder + File("msg", 5, depth), MessageBackground(), kWindowX, kWindowY,
              kWindowPriority);
    // The 86-pixel frame at (5, 5) reaches x 91, so it surrounds the 80-pixel face at (8, 8) with
    // 3 pixels to spare. The 22-pixel alert badge at (70, 70) overlaps the face's lower right
    // corner. The special glow lies exactly over the face.
    out.Image(depth, folder + File("msg", 6, depth), FaceFrame(), 5, 5, kWindowPriority);
    out.Image(depth, folder + File("msg", 7, depth), AlertMarker(text), 70, 70, kWindowPriority);
    out.Image(depth, folder + File("msg", 8, depth), SpecialMarker(text), 8, 8, kWindowPriority);
}

void BuildUnitList(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = Folder(depth, "shortcut\\");
    const Health healths[3] = {Health::Healthy, Health::Damaged, Health::Critical};
    for (int row = 0; row < 6; ++row)
    {
        // Row 2 as an example: top = 288 + 60 = 348 and base = 120. Portraits take sc120 to sc125
        // at base + 2 * health + hover, so a hovered Damaged face is sc123. The lost portrait is
        // sc126, then the SP tag sc127, the HP tag sc128 and the plate sc129.
        const int top = kRowTop + kRowStep * row;
        const int base = 100 + 10 * row;
        for (int h = 0; h < 3; ++h)
            for (int hover = 0; hover < 2; ++hover)
                out.Image(depth, folder + File("sc", base + 2 * h + hover, depth),
                          Portrait(text, row, healths[h], hover != 0), kPortraitX, top + 2, kPortraitPriority,
                          datakit::kPicClickable);
        out.Image(depth, folder + File("sc", base + 6, depth), LostPortrait(text), kPortraitX, top + 2,
                  kPortraitPriority);
        out.Image(depth, folder + File("sc", base + 7, depth), Tag(text, 18, 22, 0xE0A07820, "SP"), kGaugeX,
                  top + 3, kIconPriority);
        out.Image(depth, folder + File("sc", base + 8, depth), Tag(text, 18, 11, 0xE0C02820, "HP"), kIconX,
                  top + 15, kIconPriority);
        out.Image(depth, folder + File("sc", base + 9, depth), RowPlate(), 0, top, kPlatePriority);
    }
    // sc005 and sc006 are two EN tags with different fills at the same spot on row 0, and sc007 is
    // the target frame around row 0.
    out.Image(depth, folder + File("sc", 5, depth), Tag(text, 18, 11, 0xE0B08010, "EN"), kIconX, kRowTop + 3,
              kIconPriority);
    out.Image(depth, folder + File("sc", 6, depth), Tag(text, 18, 11, 0xE0C02820, "EN"), kIconX, kRowTop + 3,
              kIconPriority);
    out.Image(depth, folder + File("sc", 7, depth), TargetFrame(), kPortraitX - 2, kRowTop, kFramePriority);
}

} // namespace

void BuildMessageArt(GameFolder& out, GlyphText& text)
{
    // Both builders write the same file names under each depth's own folder.
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        BuildMessageWindow(out, text, *depth);
        BuildUnitList(out, text, *depth);
    }
}

} // namespace mkgame
