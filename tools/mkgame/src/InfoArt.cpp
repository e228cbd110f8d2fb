/*
 * Draws the pictures for the battle's machine-info and map-info panels and writes each with
 * GameFolder::Image under a numbered name. Each builder composes Canvases: a full-screen sheet
 * with its wells and labels, plain and hot button pairs, digit and letter cells, side plates and
 * map icons. It places each one at a fixed screen position with priority 0, and only the buttons
 * carry the clickable flag. BuildInfoPanels runs both builders for kDepth32 and then kDepth16, so
 * each file name is written once in each depth's folder.
 */
#include "InfoArt.h"

#include "Art.h"
#include "MkgameTexts.h"

#include "datakit/ImageWriter.h"

#include <cstdio>
#include <string>

namespace mkgame {

namespace {

constexpr uint32_t kDim = 0x70000008;
constexpr uint32_t kPanelTop = 0xE0141C2C;
constexpr uint32_t kPanelBottom = 0xE00A1020;
constexpr uint32_t kEdge = 0xC070A0D8;
constexpr uint32_t kAccent = 0xFFF3DA8F;
constexpr uint32_t kLabel = 0xFF9CC4F0;
constexpr uint32_t kText = 0xFFE8F0FF;
constexpr uint32_t kWell = 0x90060A14;
constexpr uint32_t kWellEdge = 0x805070A0;

// Layout of the machine-info sheet: the value columns are fixed by the panel's code.
constexpr int kSheetX0 = 28;
constexpr int kSheetY0 = 40;
constexpr int kSheetX1 = 612;
constexpr int kSheetY1 = 446;
// The left label column starts at x 300 and the right one at 478; the grade and rate rows below
// alternate between them.
constexpr int kLabelX = 300;
constexpr int kLabelX2 = 478;
constexpr int kButtonW = 88;
constexpr int kButtonH = 24;
// The 88-pixel buttons span 300-388 (previous), 396-484 (next) and 516-604 (close), all inside the
// sheet's right edge at 612.
constexpr int kPrevX = 300;
constexpr int kNextX = 396;
constexpr int kCloseX = 516;
constexpr int kButtonY = 416;

// Layout of the map sheet.
constexpr int kMapX0 = 28;
constexpr int kMapY0 = 56;
constexpr int kMapX1 = 612;
constexpr int kMapY1 = 440;
constexpr int kMapCloseY = 408;

// For stem "mi", row 2 and kDepth32 the name is "mi002.t32". The 16-byte buffer cuts off any stem
// and number longer than 15 characters.
std::string File(const char* stem, int row, const Depth& depth)
{
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", stem, row);
    return name + std::string(depth.imageExt);
}

// A sheet over a full-screen dim: a rounded body with a vertical gradient, a light edge and the title with
// a gold rule under it.
Canvas Sheet(GlyphText& text, int x0, int y0, int x1, int y1, const char* title)
{
    // The canvas is the whole screen in the dim colour, so the sheet file also dims everything
    // outside the panel.
    Canvas c(kScreenW, kScreenH, FromArgb(kDim));
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    const float h = static_cast<float>(y1 - y0);
    c.FillRoundRect(x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, 8,
                    [&](float, float y) { return Mix(top, bottom, (y - y0) / h); });
    c.StrokeRoundRect(x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, 8, 1, FromArgb(kEdge));
    const Canvas head = Caption(text, title, 16, kText);
    c.Draw(head, x0 + 14, y0 + 8);
    // The rule runs from 12 pixels inside the left edge to 12 inside the right, its alpha falling
    // from about 0.8 towards 0.
    for (int x = x0 + 12; x < x1 - 12; ++x)
        c.Blend(x, y0 + 32, FromArgb(kAccent),
                0.8f * (1.0f - static_cast<float>(x - x0) / static_cast<float>(x1 - x0)));
    return c;
}

void Well(Canvas& c, float x0, float y0, float x1, float y1)
{
    // Radius 4 fill with a one-pixel edge in a lighter colour.
    c.FillRoundRect(x0, y0, x1, y1, 4, FromArgb(kWell));
    c.StrokeRoundRect(x0, y0, x1, y1, 4, 1, FromArgb(kWellEdge));
}

void Label(Canvas& c, GlyphText& text, const char* caption, int x, int y, int size = 12,
           uint32_t ink = kLabel)
{
    const Canvas l = Caption(text, caption, size, ink);
    // Centres the caption in a 16-pixel row: a caption 12 high is drawn 2 pixels below y.
    c.Draw(l, x, y + (16 - l.Height()) / 2);
}

Canvas MachineFrame(GlyphText& text)
{
    // The sheet spans (28, 40) to (612, 446).
    Canvas c = Sheet(text, kSheetX0, kSheetY0, kSheetX1, kSheetY1, texts::kRingMachineInfo);
    // The unit's own pictures, the numbers, the grades and the pilot's values in four wells.
    Well(c, 40.5f, 82.5f, 288.5f, 404.5f);
    Well(c, 294.5f, 84.5f, 602.5f, 142.5f);
    Well(c, 294.5f, 146.5f, 602.5f, 244.5f);
    Well(c, 294.5f, 288.5f, 602.5f, 414.5f - 2);
    Label(c, text, texts::kInfoDurability, kLabelX, 95);
    Label(c, text, texts::kInfoEnergy, kLabelX, 121);
    // The slash sits between the value pairs on the durability and energy rows.
    for (int y : {95, 121})
        Label(c, text, "/", 511, y, 14, kText);
    const char* const grades[8] = {
        texts::kInfoGradeFire,  texts::kInfoGradeArmour, texts::kInfoGradeAgility, texts::kInfoGradeSpeed,
        texts::kInfoGradeRange, texts::kInfoGradeSensor, texts::kInfoGradeStamina, texts::kInfoGradeUpkeep};
    // Grades 0-3 go in the left column at rows 151, 175, 199 and 223, and grades 4-7 in the right
    // column on the same rows.
    for (int i = 0; i < 8; ++i)
        Label(c, text, grades[i], i < 4 ? kLabelX : kLabelX2, 151 + 24 * (i % 4));
    Label(c, text, texts::kInfoPilot, kLabelX, 294, 13, kAccent);
    Label(c, text, texts::kInfoGauge, kLabelX, 321);
    const char* const rates[6] = {texts::kInfoRateCommand, texts::kInfoRateAim,   texts::kInfoRateEvade,
                                  texts::kInfoRateReflex,  texts::kInfoRateSkill, texts::kInfoRateMorale};
    // Even rates take the left column and odd ones the right, on rows 345, 369 and 393.
    for (int r = 0; r < 6; ++r)
        Label(c, text, rates[r], r % 2 == 0 ? kLabelX : kLabelX2, 345 + 24 * (r / 2));
    return c;
}

Canvas Button(GlyphText& text, const char* caption, bool hot, int w, int h)
{
    // The canvas starts fully transparent, so only the rounded face and its caption show.
    Canvas c(w, h, WithAlpha(FromArgb(kPanelTop), 0));
    const Rgba a = FromArgb(hot ? 0xF04A5AB0 : 0xE0202C48);
    const Rgba b = FromArgb(hot ? 0xF0283468 : 0xE0101828);
    // The vertical gradient runs from `a` at the top edge to `b` at the bottom; hot buttons also
    // get the accent border and a brighter caption.
    c.FillRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 5, [&](float, float y) { return Mix(a, b, y / h); });
    c.StrokeRoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, 5, 1, FromArgb(hot ? kAccent : kEdge));
    const Canvas l = Caption(text, caption, 13, hot ? 0xFFFFF6DA : kText);
    c.Draw(l, (w - l.Width()) / 2, (h - l.Height()) / 2);
    return c;
}

// A glyph centred in a cell of w x 16; white, so that the panel can tint it.
Canvas Glyph(GlyphText& text, const std::string& glyph, int w, int size, uint32_t ink)
{
    // An empty glyph gives a blank transparent cell; row 48 is written this way.
    Canvas c(w, 16, WithAlpha(FromArgb(ink), 0));
    if (glyph.empty())
        return c;
    const Canvas g = Caption(text, glyph, size, ink);
    c.Draw(g, (w - g.Width()) / 2, (16 - g.Height()) / 2);
    return c;
}

Canvas SidePlate(GlyphText& text, const char* caption, uint32_t colour)
{
    // A 110 x 22 plate: its colour at alpha 0.25 inside, the full colour on the border, and a
    // white caption centred.
    Canvas c(110, 22, WithAlpha(FromArgb(colour), 0));
    c.FillRoundRect(0.5f, 0.5f, 109.5f, 21.5f, 4, WithAlpha(FromArgb(colour), 0.25f));
    c.StrokeRoundRect(0.5f, 0.5f, 109.5f, 21.5f, 4, 1, FromArgb(colour));
    const Canvas l = Caption(text, caption, 13, 0xFFFFFFFF);
    c.Draw(l, (110 - l.Width()) / 2, (22 - l.Height()) / 2);
    return c;
}

void BuildMachineInfo(GameFolder& out, GlyphText& text, const Depth& depth)
{
    // The files land in "<depth folder>slg\minfo\", for example "grp32\slg\minfo\mi002.t32".
    const std::string folder = std::string(depth.folder) + "slg\\minfo\\";
    auto put = [&](int row, const Canvas& canvas, int x, int y, uint32_t flags = 0) {
        out.Image(depth, folder + File("mi", row, depth), canvas, x, y, 0, flags);
    };
    const uint32_t click = datakit::kPicClickable;
    // Row numbers: 2 is the frame; 3/4, 10/11 and 12/13 are the close, next and previous buttons
    // in plain/hot pairs at the same spot; 20-29 and 30-39 are two digit sizes; 40-45 are "-" then
    // A to E; 46-50 are the signs; 100-106 are the side plates.
    put(2, MachineFrame(text), 0, 0);
    put(3, Button(text, texts::kInfoClose, false, kButtonW, kButtonH), kCloseX, kButtonY, click);
    put(4, Button(text, texts::kInfoClose, true, kButtonW, kButtonH), kCloseX, kButtonY, click);
    put(10, Button(text, texts::kInfoNextUnit, false, kButtonW, kButtonH), kNextX, kButtonY, click);
    put(11, Button(text, texts::kInfoNextUnit, true, kButtonW, kButtonH), kNextX, kButtonY, click);
    put(12, Button(text, texts::kInfoPrevUnit, false, kButtonW, kButtonH), kPrevX, kButtonY, click);
    put(13, Button(text, texts::kInfoPrevUnit, true, kButtonW, kButtonH), kPrevX, kButtonY, click);
    for (int d = 0; d < 10; ++d)
    {
        // Large digits sit in 12-pixel cells at size 15 and small ones in 10-pixel cells at size
        // 13, all written at (0, 0).
        put(20 + d, Glyph(text, std::to_string(d), 12, 15, 0xFFFFFFFF), 0, 0);
        put(30 + d, Glyph(text, std::to_string(d), 10, 13, 0xFFE8F0FF), 0, 0);
    }
    const char* const letters[6] = {"-", "A", "B", "C", "D", "E"};
    for (int v = 0; v < 6; ++v)
        put(40 + v, Glyph(text, letters[v], 14, 15, kAccent), 0, 0);
    put(46, Glyph(text, "+", 12, 14, 0xFF80E0A0), 0, 0);
    put(47, Glyph(text, "-", 12, 14, 0xFFF08070), 0, 0);
    put(48, Glyph(text, "", 12, 15, 0xFFFFFFFF), 0, 0);
    put(49, Glyph(text, "?", 12, 15, 0xFF9098A8), 0, 0);
    put(50, Glyph(text, "%", 12, 13, 0xFFE8F0FF), 0, 0);
    // Seven plates, all placed at (490, 46); two captions appear twice, told apart only by colour.
    const struct
    {
        const char* caption;
        uint32_t colour;
    } sides[7] = {
        {texts::kInfoSideOwn, 0xFF50C8F0},     {texts::kInfoSideFriend, 0xFF60E0A0},
        {texts::kInfoSideEnemy, 0xFFF06040},   {texts::kInfoSideThird, 0xFFE8D050},
        {texts::kInfoSideUnknown, 0xFF9098A8}, {texts::kInfoSideUnknown, 0xFFB080E0},
        {texts::kInfoSideEnemy, 0xFFF0A040},
    };
    for (int s = 0; s < 7; ++s)
        put(100 + s, SidePlate(text, sides[s].caption, sides[s].colour), 490, 46);
}

Canvas MapFrame(GlyphText& text)
{
    // The map sheet spans (28, 56) to (612, 440), lower and shorter than the machine sheet.
    Canvas c = Sheet(text, kMapX0, kMapY0, kMapX1, kMapY1, texts::kRingMapInfo);
    // The map square (40, 90) - (340, 390) is drawn by the panel; a rim around it.
    c.StrokeRoundRect(36.5f, 86.5f, 343.5f, 393.5f, 3, 1, FromArgb(kWellEdge));
    // The right well, with the mission heading at its top and a faint rule across it at y 312.
    Well(c, 344.5f, 92.5f, 602.5f, 402.5f);
    Label(c, text, texts::kInfoMission, 352, 98, 13, kAccent);
    for (int x = 352; x < 596; ++x)
        c.Blend(x, 312, FromArgb(kWellEdge), 0.8f);
    return c;
}

// A map icon: an arrowhead pointing up in an 8 x 8 cell, white so that the panel can grey it.
Canvas MapIcon(uint32_t colour)
{
    // An 8 x 8 transparent cell holding a four-point arrowhead whose notch sits at (4, 5.6).
    Canvas c(8, 8, WithAlpha(FromArgb(colour), 0));
    c.FillPolygon({{4, 0}, {7.8f, 7.8f}, {4, 5.6f}, {0.2f, 7.8f}}, FromArgb(colour));
    return c;
}

void BuildMapInfo(GameFolder& out, GlyphText& text, const Depth& depth)
{
    // The files land in "<depth folder>slg\mapinfo\" as map002 onwards.
    const std::string folder = std::string(depth.folder) + "slg\\mapinfo\\";
    auto put = [&](int row, const Canvas& canvas, int x, int y, uint32_t flags = 0) {
        out.Image(depth, folder + File("map", row, depth), canvas, x, y, 0, flags);
    };
    const uint32_t click = datakit::kPicClickable;
    put(2, MapFrame(text), 0, 0);
    // The map sheet's close button sits at y 408, higher than the machine sheet's at 416, so that
    // it stays inside the shorter sheet.
    put(3, Button(text, texts::kInfoClose, false, kButtonW, kButtonH), kCloseX, kMapCloseY, click);
    put(4, Button(text, texts::kInfoClose, true, kButtonW, kButtonH), kCloseX, kMapCloseY, click);
    // Rows 5-9 are the same arrowhead in five colours.
    put(5, MapIcon(0xFF50C8F0), 0, 0);
    put(6, MapIcon(0xFFF06040), 0, 0);
    put(7, MapIcon(0xFFF0A040), 0, 0);
    put(8, MapIcon(0xFF60E0A0), 0, 0);
    put(9, MapIcon(0xFFE8D050), 0, 0);
}

} // namespace

void BuildInfoPanels(GameFolder& out, GlyphText& text)
{
    // The 32-bit set is written first, then the 16-bit set, each with every machine-info file
    // followed by every map-info file.
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        BuildMachineInfo(out, text, *depth);
        BuildMapInfo(out, text, *depth);
    }
}

} // namespace mkgame
