/*
 * Generates the album's picture pages for one depth: the table sections that list the two
 * categories and their entries, plus every image and rat layout those sections name. kScenes ties
 * each scene number to a file stem, and both the BG section and the full-size pictures are built
 * from it. kCategories' entries refer to those numbers, and CheckEntry rejects an entry whose
 * thumbnail is not the picture it opens first. PaintScene draws every scene from shapes in screen
 * coordinates scaled by canvas width, so one routine yields both the 120 x 90 thumbnails and the
 * full-screen pictures. The layout constants feed the panel image, the rat layouts and the POINTS
 * coordinates alike.
 */
#include "AlbumPages.h"

#include "Art.h"
#include "Noise.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/ImageWriter.h"
#include "datakit/RatWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace mkgame {

namespace {

// The scene pictures, by the numbers the story unlocks them with: 500 and up wait for their bit.
enum class Scene
{
    HillStars,
    Harbour,
    Wake,
    Lighthouse,
    Dawn,
    Lanterns,
    Film, // a movie entry's thumbnail: no picture of its own
};
// One row of kScenes: the number the album table and BG section use for the picture, the scene
// painted for it, and the stem of its files (full size in the cg folder, thumbnail as "t_" +
// stem).
struct ScenePicture
{
    int number;
    Scene scene;
    const char* file;
};
// Each Scene except Film appears here exactly once. SceneFile and SceneNumber take the first
// match, so a second row for the same scene would never be reached through them.
const std::array<ScenePicture, 6> kScenes = {{
    {400, Scene::HillStars, "hill"},
    {500, Scene::Harbour, "harbour"},
    {501, Scene::Wake, "wake"},
    {502, Scene::Lanterns, "lantern"},
    {1012, Scene::Lighthouse, "light"},
    {1013, Scene::Dawn, "dawn"},
}};

// One thumbnail slot of a category: the picture numbers it opens, in order, a movie number (0 for
// none) and the scene its thumbnail shows. CheckEntry ties the three together.
struct Entry
{
    std::vector<int> pictures;
    int movie = 0;
    Scene thumb;
};
// Each category becomes a rat layout named stem + ".rat", a section named by name, and one section
// per entry named stem_00, stem_01 and so on.
struct Category
{
    int number;        // its button, 180-185
    const char* name;  // section name, code page 932
    const char* title; // drawn on its picture
    const char* stem;  // its files
    std::vector<Entry> entries;
};
// "ＣＧ" and "ＥＸ".
const std::array<Category, 2> kCategories = {{
    {180,
     "\x82\x62\x82\x66",
     "SCENES",
     "cg",
     {
         {{400}, 0, Scene::HillStars},
         {{500}, 0, Scene::Harbour},
         {{1012, 1013, 501}, 0, Scene::Lighthouse},
         // The ending's movie, once it has been seen.
         {{}, 1, Scene::Film},
         {{502}, 0, Scene::Lanterns},
         {{1013}, 0, Scene::Dawn},
         {{501}, 0, Scene::Wake},
         // The lanterns join the hill once the story has shown them.
         {{400, 502}, 0, Scene::HillStars},
     }},
    {181,
     "\x82\x64\x82\x77",
     "EXTRA",
     "ex",
     {
         {{1012}, 0, Scene::Lighthouse},
         {{400, 1013}, 0, Scene::HillStars},
     }},
}};

// Layout of a category picture: a panel with a 3 x 2 grid of 120 x 90 thumbnails, counters at the top
// right, the page arrows and the back button below.
constexpr int kPanelX = 150, kPanelY = 36, kPanelW = 460, kPanelH = 330;
constexpr int kThumbW = 120, kThumbH = 90;
// The top-left thumbnail sits at (172, 92), with each column 140 further right and each row 116
// lower.
constexpr int kThumbX0 = 172, kThumbY0 = 92, kThumbPitchX = 140, kThumbPitchY = 116;
constexpr int kSlotMargin = 5; // the slot's frame around its thumbnail
constexpr int kArrowW = 34, kArrowH = 26, kArrowY = 324;
constexpr int kPrevX = 318, kNextX = 420;
constexpr int kBackW = 84, kBackH = 28, kBackX = 508, kBackY = 323;
constexpr int kDigitW = 12, kDigitH = 20;
// Units of the unlocked count; the entry count's units sit at kTotalX.
constexpr int kCountX = 536, kTotalX = kCountX + 38, kCountY = kPanelY + 16;
// Midway between the prev arrow's right edge and the next arrow's left edge: (318 + 34 + 420) / 2
// = 386. The page number and its "PAGE" label are centred here.
constexpr int kPageX = (kPrevX + kArrowW + kNextX) / 2;
// Key frames of every album rat picture: shown by kIdle and cleared again at kEnd.
constexpr uint16_t kIdle = 10;
constexpr uint16_t kEnd = 18;
// Above the album's own layouts, below the viewer.
constexpr uint32_t kThumbPriority = 0x1000;

// "{%03d,%03d}" pairs.
std::string Pairs(std::initializer_list<std::pair<int, int>> at)
{
    // Each coordinate is zero-padded to three digits, so the pair (92, 52) becomes "{092,052}".
    std::string list;
    for (const auto& [x, y] : at)
    {
        char pair[16];
        std::snprintf(pair, sizeof pair, "{%03d,%03d}", x, y);
        list += pair;
    }
    return list;
}

std::pair<int, int> ThumbAt(int slot)
{
    // Slots run row by row, three to a row. Slot 4 is column 1 of row 1, at (172 + 140, 92 + 116)
    // = (312, 208).
    return {kThumbX0 + (slot % 3) * kThumbPitchX, kThumbY0 + (slot / 3) * kThumbPitchY};
}

std::string Key3(int n)
{
    // Zero-padded to three digits, e.g. 7 -> "007" and 180 -> "180". The category keys and the BG
    // picture keys use it.
    char key[16];
    std::snprintf(key, sizeof key, "%03d", n);
    return key;
}

// ---- Scenes, painted at any size from the same shapes --------------------------------------------------

void Stars(Canvas& c, uint32_t seed, float maxY, int count)
{
    // Radii scale with the canvas width against the screen width, plus a fixed 0.6 so small
    // thumbnails still get a visible dot. Positions cover the full width and the top maxY fraction
    // of the height.
    const float s = c.Width() / float(kScreenW);
    Random r(seed);
    for (int i = 0; i < count; ++i)
    {
        const float x = r.Range(0, float(c.Width())), y = r.Range(0, maxY * c.Height());
        // One draw sets both size and opacity, so larger stars are also brighter.
        const float b = r.Next();
        c.Glow(x, y, (1.5f + 2.5f * b) * s + 0.6f, WithAlpha(FromArgb(0xFFF4F0FF), 0.35f + 0.6f * b));
    }
}

std::vector<std::pair<float, float>> Scaled(const Canvas& c, std::vector<std::pair<float, float>> points)
{
    // Both coordinates use the width ratio, so shapes keep their proportions only on a canvas with
    // the screen's aspect.
    const float s = c.Width() / float(kScreenW);
    for (auto& p : points)
        p = {p.first * s, p.second * s};
    return points;
}

// Rolling water lines across a band.
void Waves(Canvas& c, float top, uint32_t colour, float strength, uint32_t seed)
{
    const float s = c.Width() / float(kScreenW);
    Random r(seed);
    // Rows are stepped in screen coordinates whatever the canvas size, and they spread out lower
    // down. The step is 7 at the top of the band and 7 + 0.08 * depth below it, so 100 below the
    // top the next row comes 15 further down; strokes widen with depth as well.
    for (float y = top; y < kScreenH; y += 7 + (y - top) * 0.08f)
        for (int k = 0; k < 5; ++k)
        {
            const float x = r.Range(0, kScreenW), w = r.Range(20, 90) * (1 + (y - top) / 200);
            // Each stroke's opacity is strength times a random 0.4 to 1, so strokes within a row
            // differ.
            c.FillRoundRect(x * s, y * s, (x + w) * s, (y + 1.6f) * s + 0.6f, 1 * s,
                            WithAlpha(FromArgb(colour), strength * r.Range(0.4f, 1.0f)));
        }
}

// Paints one scene onto a w x h canvas: a per-pixel gradient through Paint, then shapes given in
// screen coordinates multiplied by s = w / kScreenW. The fixed seeds make a thumbnail and its
// full-size picture start from the same seeds.
Canvas PaintScene(Scene scene, int w, int h)
{
    Canvas c(w, h);
    const float s = w / float(kScreenW);
    switch (scene)
    {
    case Scene::HillStars:
        c.Paint([&](float x, float y) {
            const float v = y / h;
            Rgba sky = Mix(FromArgb(0xFF050A24), FromArgb(0xFF1C2D63), Smooth(v * 1.4f));
            // The milky way, a faint diagonal band.
            const float band = std::exp(-std::pow((x / w - 0.9f * v - 0.1f) / 0.12f, 2.0f));
            // The milky way's strength also falls with (1 - v), so it is gone at the bottom edge.
            return Mix(sky, FromArgb(0xFF4A5A9A), 0.35f * band * (1 - v));
        });
        Stars(c, 7, 0.7f, 170);
        c.FillPolygon(
            Scaled(
                c,
                {{0, 380}, {120, 330}, {260, 310}, {380, 330}, {520, 360}, {640, 350}, {640, 480}, {0, 480}}),
            FromArgb(0xFF0E1E1A));
        c.FillPolygon(Scaled(c, {{0, 430}, {200, 400}, {420, 415}, {640, 440}, {640, 480}, {0, 480}}),
                      FromArgb(0xFF07120E));
        // A lone tree on the crest.
        c.FillRoundRect(258 * s, 268 * s, 264 * s, 315 * s, 2 * s, FromArgb(0xFF06100C));
        c.FillCircle(261 * s, 262 * s, 20 * s, FromArgb(0xFF081610));
        c.Glow(520 * s, 90 * s, 40 * s, WithAlpha(FromArgb(0xFFFFF6D8), 0.5f));
        c.FillCircle(520 * s, 90 * s, 14 * s, FromArgb(0xFFFFF3D0));
        break;
    case Scene::Harbour:
        c.Paint([&](float, float y) {
            const float v = y / h;
            // Two gradients meet at 58% of the height: sky down to the horizon, water below it.
            if (v < 0.58f)
                return Mix(FromArgb(0xFF3A2A5C), FromArgb(0xFFF09A5A), Smooth(v / 0.58f));
            return Mix(FromArgb(0xFF8A5A5A), FromArgb(0xFF1A2440), Smooth((v - 0.58f) / 0.42f));
        });
        c.Glow(420 * s, 270 * s, 120 * s, WithAlpha(FromArgb(0xFFFFD08A), 0.7f));
        c.FillCircle(420 * s, 276 * s, 26 * s, FromArgb(0xFFFFE0A0));
        // The translucent water starts at 279, just below the sun's centre at 276, so the lower
        // part of the sun sits behind it.
        c.FillPolygon(Scaled(c, {{0, 279}, {640, 279}, {640, 480}, {0, 480}}),
                      WithAlpha(FromArgb(0xFF2A3050), 0.55f));
        Waves(c, 284, 0xFFFFC890, 0.35f, 11);
        // Quay, sheds and a moored boat.
        c.FillPolygon(Scaled(c, {{0, 300}, {230, 300}, {250, 320}, {0, 320}}), FromArgb(0xFF1A1420));
        // Three sheds 70 apart, each with a gabled roof peaking 35 in from its left wall.
        for (int i = 0; i < 3; ++i)
            c.FillPolygon(Scaled(c, {{20.f + 70 * i, 300},
                                     {20.f + 70 * i, 250},
                                     {55.f + 70 * i, 232},
                                     {90.f + 70 * i, 250},
                                     {90.f + 70 * i, 300}}),
                          FromArgb(0xFF241A2A));
        c.FillPolygon(Scaled(c, {{280, 318}, {380, 318}, {366, 334}, {292, 334}}), FromArgb(0xFF140F1A));
        c.FillRoundRect(326 * s, 250 * s, 329 * s, 318 * s, 1 * s, FromArgb(0xFF140F1A));
        break;
    case Scene::Wake:
        c.Paint([&](float x, float y) {
            const float v = y / h;
            // The top 30% is sky. Below it the water darkens with depth, and the 0.1 * u term
            // shifts it slightly from left to right.
            if (v < 0.3f)
                return Mix(FromArgb(0xFF8EC8F0), FromArgb(0xFFD6ECF8), v / 0.3f);
            const float u = x / w - 0.5f;
            return Mix(FromArgb(0xFF2A78B0), FromArgb(0xFF0C3A66), Smooth((v - 0.3f) / 0.7f) + 0.1f * u);
        });
        Waves(c, 150, 0xFFFFFFFF, 0.18f, 23);
        // The wake: a pale wedge widening towards the viewer.
        c.FillPolygon(Scaled(c, {{300, 160}, {340, 160}, {560, 480}, {80, 480}}),
                      WithAlpha(FromArgb(0xFFE8F6FF), 0.35f));
        c.FillPolygon(Scaled(c, {{312, 160}, {328, 160}, {420, 480}, {220, 480}}),
                      WithAlpha(FromArgb(0xFFFFFFFF), 0.35f));
        // The ship far ahead.
        c.FillPolygon(Scaled(c, {{290, 150}, {350, 150}, {342, 162}, {298, 162}}), FromArgb(0xFF30343C));
        c.FillRoundRect(312 * s, 136 * s, 332 * s, 150 * s, 2 * s, FromArgb(0xFFE8E8E8));
        break;
    case Scene::Film:
    {
        // Film reuses the Wake painting as its backdrop and darkens it with 35% black before the
        // strips and play mark go on top.
        c = PaintScene(Scene::Wake, w, h);
        c.FillRoundRect(0, 0, float(w), float(h), 0, WithAlpha(FromArgb(0xFF000000), 0.35f));
        // Sprocket strips along the top and bottom edges, and a play mark in the middle.
        const float band = 40 * s;
        // Each strip is 40 screen units tall, with light holes every 56 units.
        for (const float top : {0.f, h - band})
        {
            c.FillRoundRect(0, top, float(w), top + band, 0, FromArgb(0xFF101014));
            for (float x = 18 * s; x < w; x += 56 * s)
                c.FillRoundRect(x, top + 12 * s, x + 28 * s, top + band - 12 * s, 4 * s,
                                FromArgb(0xFFD8D8E0));
        }
        const float cx = w / 2.f, cy = h / 2.f, r = 80 * s;
        c.FillCircle(cx, cy, r, WithAlpha(FromArgb(0xFF000000), 0.45f));
        // A rounded rectangle whose corner radius equals its half-size traces a ring around the
        // dark play disc.
        c.StrokeRoundRect(cx - r, cy - r, cx + r, cy + r, r, 6 * s, WithAlpha(FromArgb(0xFFFFFFFF), 0.9f));
        c.FillPolygon({{cx - 26 * s, cy - 40 * s}, {cx + 44 * s, cy}, {cx - 26 * s, cy + 40 * s}},
                      FromArgb(0xFFFFFFFF));
        break;
    }
    case Scene::Lighthouse:
        c.Paint(
            [&](float, float y) { return Mix(FromArgb(0xFF0A1430), FromArgb(0xFF23365E), Smooth(y / h)); });
        Stars(c, 31, 0.5f, 60);
        // The lamp's beam sweeping out to the left.
        c.FillPolygon(Scaled(c, {{480, 210}, {-10, 120}, {-10, 200}, {480, 218}}),
                      WithAlpha(FromArgb(0xFFFFF4C0), 0.16f));
        c.FillPolygon(Scaled(c, {{0, 360}, {640, 360}, {640, 480}, {0, 480}}), FromArgb(0xFF0C1A34));
        Waves(c, 364, 0xFF8EA8D8, 0.25f, 37);
        c.FillPolygon(Scaled(c, {{380, 372}, {440, 330}, {520, 330}, {600, 372}}), FromArgb(0xFF101418));
        // The tower tapers from 40 wide at its base to 20 at the top. The red band and the dark
        // lamp house sit on it, and the lamp's glow is drawn last.
        c.FillPolygon(Scaled(c, {{460, 332}, {470, 220}, {490, 220}, {500, 332}}), FromArgb(0xFFE8E4DC));
        c.FillRoundRect(462 * s, 260 * s, 498 * s, 272 * s, 1 * s, FromArgb(0xFFB03A30));
        c.FillRoundRect(466 * s, 208 * s, 494 * s, 222 * s, 2 * s, FromArgb(0xFF202428));
        c.Glow(480 * s, 214 * s, 30 * s, WithAlpha(FromArgb(0xFFFFF0B0), 0.9f));
        break;
    case Scene::Dawn:
        c.Paint([&](float, float y) {
            const float v = y / h;
            if (v < 0.55f)
                return Mix(FromArgb(0xFF5C7AB8), FromArgb(0xFFFFC8A0), Smooth(v / 0.55f));
            return Mix(FromArgb(0xFFE8A890), FromArgb(0xFF2C3C6C), Smooth((v - 0.55f) / 0.45f));
        });
        c.Glow(200 * s, 262 * s, 160 * s, WithAlpha(FromArgb(0xFFFFE8C0), 0.6f));
        c.FillCircle(200 * s, 266 * s, 22 * s, FromArgb(0xFFFFF0D0));
        c.FillPolygon(Scaled(c, {{0, 264}, {640, 264}, {640, 480}, {0, 480}}),
                      WithAlpha(FromArgb(0xFF304070), 0.5f));
        Waves(c, 270, 0xFFFFE0C0, 0.3f, 41);
        // Gulls.
        for (const auto& [x, y] : {std::pair{420, 150}, {460, 130}, {500, 170}})
        {
            c.FillPolygon(Scaled(c, {{float(x - 12), float(y)},
                                     {float(x), float(y + 5)},
                                     {float(x), float(y + 7)},
                                     {float(x - 12), float(y + 2)}}),
                          FromArgb(0xFF3A3040));
            c.FillPolygon(Scaled(c, {{float(x + 12), float(y)},
                                     {float(x), float(y + 5)},
                                     {float(x), float(y + 7)},
                                     {float(x + 12), float(y + 2)}}),
                          FromArgb(0xFF3A3040));
        }
        break;
    case Scene::Lanterns:
        c.Paint(
            [&](float, float y) { return Mix(FromArgb(0xFF14082A), FromArgb(0xFF3A1A40), Smooth(y / h)); });
        Stars(c, 53, 0.4f, 40);
        c.FillPolygon(Scaled(c, {{0, 400}, {640, 380}, {640, 480}, {0, 480}}), FromArgb(0xFF100818));
        // Nine lanterns 68 apart, with heights following a sine of their index so the row sways.
        // Each hangs on a thin string from y = 100.
        for (int i = 0; i < 9; ++i)
        {
            const float x = 50 + i * 68.f, y = 150 + 30 * std::sin(i * 0.9f);
            // The string is s + 0.5 wide, which keeps it visible on thumbnails where s is small.
            c.FillRoundRect((x - 0.5f) * s, 100 * s, (x + 0.5f) * s + 0.5f, y * s, 0, FromArgb(0xFF2A2030));
            c.Glow(x * s, (y + 22) * s, 46 * s, WithAlpha(FromArgb(0xFFFF9A40), 0.45f));
            c.FillRoundRect((x - 14) * s, y * s, (x + 14) * s, (y + 40) * s, 10 * s, FromArgb(0xFFF26A3A));
            c.FillRoundRect((x - 10) * s, (y + 6) * s, (x + 10) * s, (y + 34) * s, 8 * s,
                            WithAlpha(FromArgb(0xFFFFD08A), 0.6f));
        }
        break;
    }
    return c;
}

// ---- Files ---------------------------------------------------------------------------------------------

// A digit in a fixed cell, so that the counters line up.
Canvas Digit(GlyphText& text, int d, int size, uint32_t argb)
{
    // The cell is always kDigitW x kDigitH whatever the glyph's size, and the glyph is centred in
    // it. Every digit therefore lines up on the same POINTS coordinates.
    const Canvas glyph = Caption(text, std::to_string(d), size, argb);
    Canvas cell(kDigitW, kDigitH, WithAlpha(FromArgb(argb), 0));
    cell.Draw(glyph, (kDigitW - glyph.Width()) / 2, (kDigitH - glyph.Height()) / 2);
    return cell;
}

Canvas Panel(GlyphText& text, const Category& category)
{
    // Drawn in its own coordinates and placed at (kPanelX, kPanelY) by its rat picture. The screen
    // positions from the layout constants are shifted by those values below.
    Canvas c(kPanelW, kPanelH, WithAlpha(FromArgb(0xFF101830), 0));
    c.FillRoundRect(4, 4, kPanelW - 4, kPanelH - 4, 14, [&](float, float y) {
        return WithAlpha(Mix(FromArgb(0xFF1A2850), FromArgb(0xFF0C1226), y / kPanelH), 0.86f);
    });
    c.StrokeRoundRect(4, 4, kPanelW - 4, kPanelH - 4, 14, 1.5f, WithAlpha(FromArgb(0xFFF0D48A), 0.8f));
    const Canvas title = Caption(text, category.title, 20, 0xFFF2DA9C);
    c.Draw(title, 20, 12);
    const Canvas cg = Caption(text, "CG", 14, 0xFFB8C4E0);
    // The "CG" label ends 4 left of the count's tens cell, which starts at kCountX - kDigitW.
    c.Draw(cg, kCountX - kDigitW - 4 - cg.Width() - kPanelX, kCountY - kPanelY + 2);
    const Canvas slash = Caption(text, "/", 18, 0xFFE0E8FF);
    c.Draw(slash, kCountX + kDigitW + 13 - slash.Width() / 2 - kPanelX, kCountY - kPanelY);
    const Canvas page = Caption(text, "PAGE", 12, 0xFFB8C4E0);
    // "PAGE" is centred on kPageX, 16 above the arrows.
    c.Draw(page, kPageX - page.Width() / 2 - kPanelX, kArrowY - kPanelY - 16);
    return c;
}

// A thumbnail's slot: its frame (normal, focused) or an empty place (no entry on the page).
Canvas Slot(ButtonState state)
{
    // The slot image is the thumbnail plus kSlotMargin on every side: 130 x 100.
    const int w = kThumbW + 2 * kSlotMargin, h = kThumbH + 2 * kSlotMargin;
    Canvas c(w, h, WithAlpha(FromArgb(0xFF000000), 0));
    // Locked and Disabled both draw an empty place: only a faint outline, with no frame and no
    // question mark.
    if (state == ButtonState::Locked || state == ButtonState::Disabled)
    {
        c.StrokeRoundRect(1, 1, w - 1, h - 1, 4, 1, WithAlpha(FromArgb(0xFF8090B0), 0.25f));
        return c;
    }
    const bool focus = state == ButtonState::Focus;
    c.FillRoundRect(0, 0, w, h, 5,
                    WithAlpha(FromArgb(focus ? 0xFFFFE6A0 : 0xFF9AA8C8), focus ? 0.95f : 0.7f));
    // The dark inset is one pixel larger than the thumbnail on each side, so a thin dark edge
    // shows around it.
    c.FillRoundRect(kSlotMargin - 1, kSlotMargin - 1, w - kSlotMargin + 1, h - kSlotMargin + 1, 2,
                    FromArgb(0xFF141C34));
    // A question mark shows through where an entry is still locked.
    c.FillCircle(w / 2.f, h / 2.f - 6, 9, WithAlpha(FromArgb(0xFF3A4870), 0.9f));
    c.FillCircle(w / 2.f, h / 2.f - 6, 5, FromArgb(0xFF141C34));
    c.FillRoundRect(w / 2.f - 2, h / 2.f + 2, w / 2.f + 2, h / 2.f + 8, 1,
                    WithAlpha(FromArgb(0xFF3A4870), 0.9f));
    c.FillCircle(w / 2.f, h / 2.f + 14, 2.5f, WithAlpha(FromArgb(0xFF3A4870), 0.9f));
    return c;
}

Canvas Arrow(ButtonState state, bool left)
{
    // The face includes kButtonMargin around the arrow's box, so WriteCategoryPicture places it at
    // kPrevX and kNextX minus that margin.
    const int w = kArrowW + 2 * kButtonMargin, h = kArrowH + 2 * kButtonMargin;
    Canvas c = ButtonFace(state, w, h);
    // With d = -1 the triangle is mirrored to point left.
    const float cx = w / 2.f, cy = h / 2.f, d = left ? -1.f : 1.f;
    c.FillPolygon({{cx - 6 * d, cy - 7}, {cx + 7 * d, cy}, {cx - 6 * d, cy + 7}},
                  FromArgb(state == ButtonState::Disabled ? 0xFF707080 : 0xFFFFFFFF));
    return c;
}

void WriteCategoryPicture(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder,
                          const Category& category)
{
    const std::string ext = depth.imageExt;
    const std::string panel = category.stem + std::string("_panel");
    out.Compressed(depth, folder + panel + ext, Panel(text, category), 0, 0, 20);

    // Not exclusive: the album's own buttons and the player stay usable beside the page.
    datakit::RatLayout rat;
    rat.fps = 30;
    // frameCount must be kEnd + 1 so that frame kEnd, the last key of every picture, exists.
    rat.frameCount = kEnd + 1;
    rat.idleFrame = kIdle;
    rat.endFrame = kEnd;
    // Above the album's backdrop, which is as tall: at one priority and one bottom edge the manager's order
    // would be the objects' addresses.
    rat.priority = 0x100;
    // Each picture starts at kClear, 6 below its place, reaches kOpaque in place at kIdle, and
    // returns to kClear at kEnd.
    const auto add = [&](const std::string& file, int x, int y, int id, uint32_t flags) {
        datakit::RatPicture p;
        p.file = file + ext;
        p.buttonId = id;
        p.flags = flags;
        p.keys = {Key(0, kClear, x, y + 6), Key(kIdle, kOpaque, x, y), Key(kEnd, kClear, x, y)};
        rat.pictures.push_back(std::move(p));
    };
    constexpr uint32_t kDecide = datakit::kRatFocusSound | datakit::kRatDecideSound;
    // The panel is scenery: button id -1 and no sound flags.
    add(panel, kPanelX, kPanelY, -1, 0);
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto [x, y] = ThumbAt(slot);
        // Slot buttons take ids 186 to 191 in grid order. The frame is moved up and left by
        // kSlotMargin so the thumbnail at ThumbAt sits inside it.
        add("slot", x - kSlotMargin, y - kSlotMargin, 186 + slot, kDecide);
    }
    // The arrows are buttons 192 and 193; the back button below is 194.
    add("prev", kPrevX - kButtonMargin, kArrowY - kButtonMargin, 192, kDecide);
    add("next", kNextX - kButtonMargin, kArrowY - kButtonMargin, 193, kDecide);
    // Back leads to the first category; on that one it would do nothing.
    if (category.number != kCategories[0].number)
        add("back", kBackX - kButtonMargin, kBackY - kButtonMargin, 194,
            datakit::kRatFocusSound | datakit::kRatCancelSound);
    // Saved as stem + ".rat", the file this category's BASE line names.
    out.Write(folder + category.stem + ".rat", datakit::WriteRat(rat));
}

const char* SceneFile(Scene scene)
{
    // Film has no row in kScenes, so its stem is given here. The "hill" fallback below is never
    // reached for the current enum values.
    if (scene == Scene::Film)
        return "film";
    for (const ScenePicture& p : kScenes)
        if (p.scene == scene)
            return p.file;
    return "hill";
}

int SceneNumber(Scene scene)
{
    for (const ScenePicture& p : kScenes)
        if (p.scene == scene)
            return p.number;
    // Film yields 0, which matches no picture number, so CheckEntry rejects a film thumbnail on an
    // entry that has pictures.
    return 0;
}

bool AlwaysShown(int picture)
{
    // Pictures 500 to 1011 wait for a story bit, and the rest are always shown. For example, 400
    // and 1012 are always shown, but 501 is not.
    return picture < 500 || picture > 1011;
}

// A thumbnail opens the picture it shows: the entry's first picture, which must be shown whenever any of the
// others is; a movie alone shows the film.
void CheckEntry(const Category& category, const Entry& e)
{
    // Example: {1012, 1013, 501} with a Lighthouse thumb passes, because SceneNumber gives 1012,
    // that is the first picture, and it is above 1011. {501, 400} with a Wake thumb fails, because
    // 501 can be locked while 400 is shown.
    const bool ok = e.pictures.empty() ? e.movie != 0 && e.thumb == Scene::Film
                                       : SceneNumber(e.thumb) == e.pictures[0] &&
                                             (e.pictures.size() == 1 || AlwaysShown(e.pictures[0]));
    // The throw comes from AddAlbumPageSections' entry loop, after this category's rat and all
    // earlier files have already been written.
    if (!ok)
        throw WriteError(std::string("an entry of album category ") + category.title +
                         " shows a thumbnail that is not the picture it opens first");
}

} // namespace

void AddAlbumPictureSection(datakit::IdxTable& pictures, const Depth& depth)
{
    auto& bg = pictures.Section("BG");
    // PATH is the same depth folder + "cg\" where AddAlbumPageSections writes the full-size
    // pictures. Each key is a three-digit scene number, e.g. "400" -> "hill" plus the depth's
    // extension.
    bg.lines.push_back({"PATH", std::string(depth.folder) + "cg\\"});
    for (const ScenePicture& p : kScenes)
        bg.lines.push_back({Key3(p.number), std::string(p.file) + depth.imageExt});
}

void AddAlbumPageSections(datakit::IdxTable& album, GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string ext = depth.imageExt;
    const std::string folder = std::string(depth.folder) + "album\\";

    // Reuses an ALBUM section already in the table (the last one, if there are several) so these
    // keys follow the caller's. A new section is created only when none exists.
    datakit::IdxSection* albumSection = nullptr;
    for (auto& section : album.sections)
        if (section.name == "ALBUM")
            albumSection = &section;
    if (!albumSection)
        albumSection = &album.Section("ALBUM");
    auto& lines = albumSection->lines;
    // ENTRY names the category the album opens on, 180.
    lines.push_back({"ENTRY", std::to_string(kCategories[0].number)});
    for (const Category& category : kCategories)
        lines.push_back({"#" + Key3(category.number), category.name});
    // Patterns with %d for the digit images written below: cgs0 to cgs9, cgl0 to cgl9 and bgm0 to
    // bgm9.
    lines.push_back({"NUM_CGS", "cgs%d" + ext});
    lines.push_back({"NUM_CGL", "cgl%d" + ext});
    lines.push_back({"NUM_BGM", "bgm%d" + ext});

    // Counters: "CG <unlocked> / <entries>" at the panel's top right, the page between the arrows.
    auto& points = album.Section("POINTS");
    std::vector<std::pair<int, int>> thumbs;
    for (int slot = 0; slot < 6; ++slot)
        thumbs.push_back(ThumbAt(slot));
    std::string thumbList;
    for (const auto& [x, y] : thumbs)
        thumbList += Pairs({{x, y}});
    // Two-digit positions list the units cell first, then tens, so CG2 is "{536,052}{524,052}"
    // with kCountY = 36 + 16 = 52. The one-digit CG1 sits half a cell left of the units, centred
    // between the two cells.
    points.lines = {
        {"THUMB", thumbList},
        {"CG1", Pairs({{kCountX - kDigitW / 2, kCountY}})},
        {"CG2", Pairs({{kCountX, kCountY}, {kCountX - kDigitW, kCountY}})},
        {"TOTAL1", Pairs({{kTotalX, kCountY}})},
        {"TOTAL2", Pairs({{kTotalX + kDigitW, kCountY}, {kTotalX, kCountY}})},
        {"PAGE1", Pairs({{kPageX - kDigitW / 2, kArrowY + 3}})},
        {"PAGE2", Pairs({{kPageX, kArrowY + 3}, {kPageX - kDigitW, kArrowY + 3}})},
        // The player's track number, at the lower right.
        {"BGM1", Pairs({{566, 420}})},
        {"BGM2", Pairs({{572, 420}, {560, 420}})},
    };

    // Ten images per set, one for each digit. cgs and cgl share the thumbnails' priority but
    // differ in size and colour.
    for (int d = 0; d < 10; ++d)
    {
        const std::string n = std::to_string(d);
        out.Image(depth, folder + "cgs" + n + ext, Digit(text, d, 16, 0xFFE0E8FF), 0, 0, kThumbPriority);
        out.Image(depth, folder + "cgl" + n + ext, Digit(text, d, 19, 0xFFFFE6A0), 0, 0, kThumbPriority);
        // The player's digits use priority 0xFFFF rather than the album's thumbnail priority.
        out.Image(depth, folder + "bgm" + n + ext, Digit(text, d, 19, 0xFFD8F0FF), 0, 0, 0xFFFF);
    }

    // Each button gets one image per ButtonState, drawn by the given function.
    ButtonStates(out, depth, folder, "slot", Slot);
    ButtonStates(out, depth, folder, "prev", [](ButtonState s) { return Arrow(s, true); });
    ButtonStates(out, depth, folder, "next", [](ButtonState s) { return Arrow(s, false); });
    LabelButtonStates(out, depth, folder, "back", text, {"BACK", ""}, kBackW + 2 * kButtonMargin,
                      kBackH + 2 * kButtonMargin);

    // Thumbnails take no clicks: the slot's button below them does.
    for (const ScenePicture& p : kScenes)
        out.Compressed(depth, folder + "t_" + p.file + ext, PaintScene(p.scene, kThumbW, kThumbH), 0, 0,
                       kThumbPriority, datakit::kPicClickThrough);
    // The film thumbnail is written separately because Film has no kScenes row. It has no
    // full-size picture, since its entry opens a movie.
    out.Compressed(depth, folder + "t_" + SceneFile(Scene::Film) + ext,
                   PaintScene(Scene::Film, kThumbW, kThumbH), 0, 0, kThumbPriority,
                   datakit::kPicClickThrough);
    // Full-size pictures go to the folder the BG section's PATH names, at priority 0.
    for (const ScenePicture& p : kScenes)
        out.Compressed(depth, std::string(depth.folder) + "cg\\" + p.file + ext,
                       PaintScene(p.scene, kScreenW, kScreenH), 0, 0, 0);

    for (const Category& category : kCategories)
    {
        WriteCategoryPicture(out, text, depth, folder, category);
        // PARTS is the pattern for the entry section names that the snprintf below produces:
        // stem_00, stem_01 and so on.
        const std::string parts = std::string(category.stem) + "_%02d";
        auto& section = album.Section(category.name);
        section.lines = {{"BASE", std::string(category.stem) + ".rat"}, {"PARTS", parts}};
        for (size_t k = 0; k < category.entries.size(); ++k)
        {
            const Entry& e = category.entries[k];
            // Checked before the entry's section is written, so a bad entry never reaches the
            // table.
            CheckEntry(category, e);
            char name[32];
            std::snprintf(name, sizeof name, "%s_%02d", category.stem, static_cast<int>(k));
            auto& entry = album.Section(name);
            // Keys "#0", "#1" and so on follow the entry's order; "#0" is the picture the
            // thumbnail shows.
            for (size_t i = 0; i < e.pictures.size(); ++i)
                entry.lines.push_back({"#" + std::to_string(i), std::to_string(e.pictures[i])});
            if (e.movie)
                entry.lines.push_back({"MOVIE", std::to_string(e.movie)});
            entry.lines.push_back({"THUMB", std::string("t_") + SceneFile(e.thumb) + ext});
        }
    }
}

} // namespace mkgame
