/*
 * Builds the parameter panel's pictures and tables at both depths: a dim, the dialog window, a
 * heading, a close button, and one picture of all five row plates. Over the plates go three face
 * pictures and ten bar segments per heroine. A RatPanel collects the dim, window, heading and
 * button into base.rat. An index table names the folder, that base, the plate picture and the
 * printf patterns of the face and bar files, plus each row's heroine code. RowY and BarX place
 * both the plate picture and the pieces drawn over it, so the two stay aligned.
 */
#include "Param.h"

#include "Art.h"
#include "MapArt.h"
#include "MkgameTexts.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace mkgame {

namespace {

// A wide window over a dim: the heading, five row plates (face, name, ten bar slots) and the close button.
constexpr int kPanelW = 520;
constexpr int kPanelH = 400;
constexpr int kPanelX = (kScreenW - kPanelW) / 2;
constexpr int kPanelY = (kScreenH - kPanelH) / 2;
constexpr int kHeadY = kPanelY + 12;
constexpr int kRowX = kPanelX + 20;
constexpr int kRowW = kPanelW - 40;
constexpr int kRowTop = kPanelY + 60;
// Rows are 54 high at a 58 pitch, leaving 4 pixels between plates; five rows span 4*58+54 = 286
// pixels from kRowTop.
constexpr int kRowPitch = 58;
constexpr int kRowH = 54;
constexpr int kFaceSize = 52;
constexpr int kNameX = kRowX + kFaceSize + 14;
// Ten bars at a 30-pixel pitch span 10*30-6 = 294 pixels, ending 170+294 = 464 into the 480-wide
// row.
constexpr int kBarX = kRowX + 170;
constexpr int kBarW = 24;
constexpr int kBarGap = 6;
constexpr int kBarH = 20;
constexpr int kBars = 10;
constexpr int kCloseId = 170;
constexpr int kCloseW = 140;
constexpr int kCloseH = 32;
// The button's top is kPanelY+354, 8 pixels below the last plate's bottom at kPanelY+60+286 =
// kPanelY+346.
constexpr int kCloseY = kPanelY + kPanelH - 14 - kCloseH;

// The in part grows the window in; the out part fades everything on it and then the window.
constexpr uint16_t kIdle = 9;
constexpr uint16_t kEnd = 16;
constexpr int kSoundDialog = 4;

// The heroines in record order: the code the face and bar files carry, the name on the plate, the theme
// colour of the bars (the pilots' colours on the map).
struct Heroine
{
    int code;
    const char* name; // code page 932
    uint32_t theme;
};
const std::array<Heroine, 5> kHeroines = {{
    {1, texts::kNameHaruka, 0xFF4A80D4},
    {2, texts::kNameMisaki, 0xFFE8683C},
    {3, texts::kNameChihiro, 0xFF54A65C},
    {4, texts::kNameRin, 0xFF9064CC},
    {5, texts::kNameSophia, 0xFFE0AE3C},
}};
// Expressions the game state gives: int 0 + 2 for ints 0 to 2.
constexpr int kFirstExpression = 2;
constexpr int kLastExpression = 4;

int RowY(size_t row)
{
    return kRowTop + static_cast<int>(row) * kRowPitch;
}

int BarX(int index)
{
    return kBarX + index * (kBarW + kBarGap);
}

Placed Heading(GlyphText& text)
{
    const Canvas title = Caption(text, texts::kParamHead, 20, 0xFFF2DA9C);
    const int width = kRowW;
    const int ruleY = title.Height() + 4;
    // The canvas is just tall enough for the title, a 4-pixel gap and the rule line; unpainted
    // pixels stay fully transparent.
    Canvas c(width, ruleY + 3, WithAlpha(FromArgb(0xFFF0D48A), 0));
    c.Draw(title, (width - title.Width()) / 2, 0);
    for (int x = 0; x < width; ++x)
    {
        // t is the distance from the centre as a fraction of half the width, so the rule fades as
        // 1-t². At a quarter of the width t = 0.5, giving alpha 0.85*0.75 ≈ 0.64.
        const float t = std::fabs(x + 0.5f - width / 2.0f) / (width / 2.0f);
        if (t < 1)
            c.Blend(x, ruleY, FromArgb(0xFFF0D48A), 0.85f * (1 - t * t));
    }
    return {std::move(c), kRowX, kHeadY};
}

// The second picture: the row plates with each heroine's name and the empty slots her bars fill.
Canvas RowPlates(GlyphText& text)
{
    // The canvas starts at kRowTop, so it holds five plates: 232+54 = 286 pixels tall.
    const int height = RowY(kHeroines.size() - 1) + kRowH - kRowTop;
    Canvas c(kRowW, height, WithAlpha(FromArgb(0xFF0A0E28), 0));
    for (size_t i = 0; i < kHeroines.size(); ++i)
    {
        const float y0 = static_cast<float>(RowY(i) - kRowTop);
        const Rgba theme = FromArgb(kHeroines[i].theme);
        c.FillRoundRect(0, y0, kRowW, y0 + kRowH, 6, [&](float x, float) {
            // Across the first 60% of the width the fill moves from the darkened, 75%-opaque theme
            // colour to a translucent navy, then stays there.
            return Mix(WithAlpha(Mix(theme, FromArgb(0xFF0A0E28), 0.6f), 0.75f), FromArgb(0xB00A0E28),
                       std::min(1.0f, x / (kRowW * 0.6f)));
        });
        c.StrokeRoundRect(0.5f, y0 + 0.5f, kRowW - 0.5f, y0 + kRowH - 0.5f, 6, 1, WithAlpha(theme, 0.6f));
        // The face's frame.
        c.FillRoundRect(0, y0, kFaceSize + 2, y0 + kRowH, 5, FromArgb(0xFF10142E));
        const Canvas name = Caption(text, kHeroines[i].name, 18, 0xFFFFFFFF);
        c.Draw(name, kNameX - kRowX, static_cast<int>(y0) + (kRowH - name.Height()) / 2);
        for (int j = 0; j < kBars; ++j)
        {
            const float x = static_cast<float>(BarX(j) - kRowX);
            // Both this and the segment's placement in BuildDepth centre the bar vertically:
            // (54-20)/2 = 17 pixels below the plate top.
            const float y = y0 + (kRowH - kBarH) / 2.0f;
            c.FillRoundRect(x - 1, y - 1, x + kBarW + 1, y + kBarH + 1, 3, FromArgb(0xFF05060F));
            c.StrokeRoundRect(x - 0.5f, y - 0.5f, x + kBarW + 0.5f, y + kBarH + 0.5f, 3, 1,
                              WithAlpha(FromArgb(0xFFFFFFFF), 0.18f));
        }
    }
    return c;
}

// One segment: the heroine's colour at the start of the row, warming to gold at its end.
Canvas BarSegment(uint32_t theme, int index)
{
    // Index 0 keeps the pure theme colour; index 9 has t = 1 and mixes 75% toward gold.
    const float t = index / float(kBars - 1);
    const Rgba colour = Mix(FromArgb(theme), FromArgb(0xFFFFE08A), 0.75f * t);
    Canvas c(kBarW, kBarH, WithAlpha(colour, 0));
    c.FillRoundRect(0, 0, kBarW, kBarH, 3, [&](float, float y) {
        return Mix(Mix(colour, FromArgb(0xFFFFFFFF), 0.35f), Mix(colour, FromArgb(0xFF000000), 0.25f),
                   y / kBarH);
    });
    c.StrokeRoundRect(0.5f, 0.5f, kBarW - 0.5f, kBarH - 0.5f, 3, 1, WithAlpha(FromArgb(0xFFFFFFFF), 0.45f));
    return c;
}

// The map's portrait with the expression's mouth, reduced to half its size.
Canvas Face(int code, int expression)
{
    // Values other than 2 and 3 fall through to Laugh.
    const Canvas big = MiniFace(code, expression == kFirstExpression       ? Expression::Calm
                                      : expression == kFirstExpression + 1 ? Expression::Smile
                                                                           : Expression::Laugh);
    Canvas c(kFaceSize, kFaceSize);
    for (int y = 0; y < kFaceSize; ++y)
        for (int x = 0; x < kFaceSize; ++x)
        {
            Rgba sum;
            // Each output pixel averages a 2x2 block of the big portrait, so MiniFace's picture is
            // read up to 104 pixels on each side.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const Rgba p = big.At(2 * x + dx, 2 * y + dy);
                    // Colours are weighted by alpha, so transparent pixels do not darken the edge.
                    // Alpha itself is the plain mean of the four pixels, and a block that is
                    // entirely transparent becomes Rgba{}.
                    sum.r += p.r * p.a;
                    sum.g += p.g * p.a;
                    sum.b += p.b * p.a;
                    sum.a += p.a;
                }
            c.Set(x, y, sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 4} : Rgba{});
        }
    return c;
}

void BuildDepth(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "param\\";
    const std::string ext = depth.imageExt;
    RatPanel rat(kIdle, kEnd, ext);

    out.Image(depth, folder + "dim" + ext, EdgeDim(0.45f, 0.2f), 0, 0, 0);
    rat.Dim();

    // The window picture includes its shadow, so it is placed kPanelShadow up and left of the
    // panel's own corner.
    const int panelX = kPanelX - kPanelShadow, panelY = kPanelY - kPanelShadow;
    out.Image(depth, folder + "panel" + ext, DialogPanel(kPanelW, kPanelH), panelX, panelY, 10);
    // Keys at frames 0 and 6 bring the window in, one at kIdle+3 = 12 holds it, and frame kEnd =
    // 16 clears it.
    rat.Window(kPanelW, kPanelH,
               {Key(0, kClear, panelX, panelY, 92, kSoundDialog), Key(6, kOpaque, panelX, panelY),
                Key(kIdle + 3, kOpaque, panelX, panelY), Key(kEnd, kClear, panelX, panelY, 96)});

    const Placed head = Heading(text);
    out.Image(depth, folder + "head" + ext, head.canvas, head.x, head.y, 20);
    rat.Caption("head", head.x, head.y);

    const int bx = (kScreenW - kCloseW) / 2;
    // The button pictures are larger by kButtonMargin on each side and shifted by the same margin,
    // so the clickable area given to rat.Button at bx, kCloseY lies inside them.
    LabelButtonStates(out, depth, folder, "b_close", text, {texts::kMenuClose, "CLOSE"},
                      kCloseW + 2 * kButtonMargin, kCloseH + 2 * kButtonMargin, bx - kButtonMargin,
                      kCloseY - kButtonMargin);
    rat.Button("b_close", kCloseId, datakit::kRatCancelSound, bx, kCloseY);
    out.Write(folder + "base.rat", rat.Bytes());

    out.Image(depth, folder + "rows" + ext, RowPlates(text), kRowX, kRowTop, 20);
    for (size_t i = 0; i < kHeroines.size(); ++i)
    {
        const Heroine& h = kHeroines[i];
        const int y = RowY(i);
        char name[32];
        for (int e = kFirstExpression; e <= kLastExpression; ++e)
        {
            // The file name repeats the FACE pattern in the table below; for example, code 1 with
            // expression 2 gives face01_2.
            std::snprintf(name, sizeof name, "face%02d_%d", h.code, e);
            out.Image(depth, folder + name + ext, Face(h.code, e), kRowX + 1, y + 1, 30);
        }
        for (int j = 0; j < kBars; ++j)
        {
            std::snprintf(name, sizeof name, "bar%02d_%d", h.code, j);
            out.Image(depth, folder + name + ext, BarSegment(h.theme, j), BarX(j), y + (kRowH - kBarH) / 2,
                      30);
        }
    }

    datakit::IdxTable table;
    auto& section = table.Section("PARAM");
    // The FACE and BAR values must match the snprintf formats used above, because they are
    // patterns for reading those same files back by code and index.
    section.lines = {{"PATH", folder},
                     {"BASE", "base.rat"},
                     {"BASE2", "rows" + ext},
                     {"FACE", "face%02d_%d" + ext},
                     {"BAR", "bar%02d_%d" + ext}};
    for (size_t i = 0; i < kHeroines.size(); ++i)
    {
        // Appended rather than "#" + to_string: GCC 12 at -O3 takes that for an overlapping copy.
        std::string key(1, '#');
        key += std::to_string(i);
        section.lines.push_back({key, std::to_string(kHeroines[i].code)});
    }
    // The table name must match the one ParamDepthLine reports for the same depth.
    out.Write(DepthTable("vq_param", depth), datakit::WriteIdxText(table));
}

} // namespace

datakit::IdxLine ParamDepthLine(const Depth& depth)
{
    // This line points to the file that BuildDepth writes for this depth, under the same name.
    return {"PARAM", DepthTable("vq_param", depth)};
}

void BuildParam(GameFolder& out, GlyphText& text)
{
    // Each depth gets its own folder, pictures, base.rat and table, built the same way.
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildDepth(out, text, *depth);
}

} // namespace mkgame
