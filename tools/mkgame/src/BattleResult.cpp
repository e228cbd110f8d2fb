#include "BattleResult.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace mkgame {

namespace {

// The table: a label column, then six fields of 2, 6, 6, 6, 3 and 7 cells, seven rows and the total.
constexpr int kCellW = 12;
constexpr int kCellH = 20;
constexpr std::array<int, 6> kFieldCells = {2, 6, 6, 6, 3, 7};
constexpr std::array<int, 6> kFieldX = {160, 196, 280, 364, 448, 496};
constexpr int kLabelX = 44;
// A line naming the two groups of columns (this battle's tally; the pilots' sums over every battle so far)
// over the columns' own headings.
constexpr int kGroupY = 88;
constexpr int kHeadY = 110;
constexpr int kRowTop = 138;
constexpr int kRowPitch = 32;
constexpr int kRows = 7;
constexpr int kTotalY = kRowTop + kRows * kRowPitch + 14;
constexpr int kTableX = 32;
constexpr int kTableW = kScreenW - 2 * kTableX;

constexpr int kCloseId = 350;
constexpr int kCloseW = 160;
constexpr int kCloseH = 32;
constexpr int kCloseY = 420;

// The picture plays in over about a second, waits on its idle frame, and fades out.
constexpr uint16_t kIdle = 30;
constexpr uint16_t kEnd = 44;

// The three number fonts, NUM_S, NUM_Y and NUM_R: white, gold and red.
struct Font
{
    const char* stem;
    uint32_t argb;
};
constexpr std::array<Font, 3> kFonts = {
    {{"num_s", 0xFFF4F4F8}, {"num_y", 0xFFFFD25A}, {"num_r", 0xFFFF5A50}}};

int RowY(int row)
{
    return kRowTop + row * kRowPitch;
}

// A steel-blue backdrop with the table's frame, its headings, the row labels and the rules between rows.
Canvas Backdrop(GlyphText& text)
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([](float x, float y) {
        const float dx = (x - kScreenW / 2.0f) / (kScreenW / 2.0f);
        const float dy = (y - kScreenH * 0.35f) / (kScreenH / 2.0f);
        const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
        return Mix(FromArgb(0xFF1C2C52), FromArgb(0xFF04060E), r);
    });
    const Canvas title = Caption(text, "BATTLE RESULT", 34, 0xFFF2DA9C);
    c.Draw(title, (kScreenW - title.Width()) / 2, 36);

    const float top = kGroupY - 8.0f, bottom = kTotalY + kCellH + 10.0f;
    c.FillRoundRect(kTableX, top, kTableX + kTableW, bottom, 8, FromArgb(0xA0081020));
    c.StrokeRoundRect(kTableX + 0.5f, top + 0.5f, kTableX + kTableW - 0.5f, bottom - 0.5f, 8, 1,
                      WithAlpha(FromArgb(0xFFF0D48A), 0.5f));

    // Kills, the bonus for damage dealt over damage taken, points with 1000 a kill, and their sum; then the
    // pilot's kills and score summed over every battle won.
    const char* const heads[6] = {"KILLS", "BONUS", "POINTS", "SCORE", "KILLS", "SCORE"};
    for (size_t f = 0; f < kFieldX.size(); ++f)
    {
        const Canvas head = Caption(text, heads[f], 13, 0xFFB8C8E8);
        // The three-cell field is narrower than its heading: that heading reaches into the gap after it
        // rather than up to the divider.
        const int overhang = f == 4 ? 6 : 0;
        const int fieldW = kFieldCells[f] * kCellW;
        c.Draw(head, kFieldX[f] + fieldW + overhang - head.Width(), kHeadY);
    }
    struct Group
    {
        const char* name;
        size_t first, last;
    };
    for (const Group& group : {Group{"THIS BATTLE", 0, 3}, Group{"ALL BATTLES", 4, 5}})
    {
        const int left = kFieldX[group.first] - 4;
        const int right = kFieldX[group.last] + kFieldCells[group.last] * kCellW;
        const Canvas name = Caption(text, group.name, 12, 0xFFF2DA9C);
        c.Draw(name, (left + right - name.Width()) / 2, kGroupY);
        for (int x = left; x < right; ++x)
            c.Blend(x, kHeadY - 4, FromArgb(0xFFF0D48A), 0.45f);
    }
    // Between the groups, down through the total, so that the two KILLS columns do not read as one run.
    const int divider = (kFieldX[3] + kFieldCells[3] * kCellW + kFieldX[4]) / 2 - 2;
    for (int y = kGroupY; y < kTotalY + kCellH; ++y)
        c.Blend(divider, y, FromArgb(0xFFF0D48A), 0.3f);
    const std::array<std::string, kRows + 1> labels = {
        "FLAGSHIP",      texts::kNameHaruka, texts::kNameMisaki, texts::kNameChihiro,
        texts::kNameRin, texts::kNameSophia, "ESCORT",           "TOTAL"};
    for (int row = 0; row <= kRows; ++row)
    {
        const int y = row < kRows ? RowY(row) : kTotalY;
        const Canvas label = Caption(text, labels[row], 16, row < kRows ? 0xFFE0E6F4 : 0xFFF2DA9C);
        c.Draw(label, kLabelX, y + (kCellH - label.Height()) / 2);
        if (row < kRows - 1 || row == kRows)
            continue;
        // The rule above the total.
        for (int x = kTableX + 8; x < kTableX + kTableW - 8; ++x)
            c.Blend(x, y + kCellH + 10, FromArgb(0xFFF0D48A), 0.7f);
    }
    return c;
}

// One cell: the digit or hyphen centred, with a dark outline so that it reads over any backdrop.
Canvas Cell(GlyphText& text, const std::string& glyph, uint32_t argb)
{
    const TextMask t = text.Render({kFaceGothic, 18, 700}, glyph);
    Canvas c(kCellW, kCellH, WithAlpha(FromArgb(argb), 0));
    const int x = (kCellW - t.mask.width) / 2;
    const int y = (kCellH - t.mask.height) / 2;
    c.DrawMask(t.mask.Dilated(1), x, y, WithAlpha(FromArgb(0xFF000008), 0.85f));
    c.DrawMask(t.mask, x, y, FromArgb(argb));
    return c;
}

std::string Layout(int y)
{
    std::string layout;
    for (int x : kFieldX)
    {
        char pair[16];
        std::snprintf(pair, sizeof pair, "{%03d,%03d}", x, y);
        layout += pair;
    }
    return layout;
}

void BuildDepth(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "result\\";
    const std::string ext = depth.imageExt;
    out.Image(depth, folder + "bg" + ext, Backdrop(text), 0, 0, 0);

    const int faceW = kCloseW + 2 * kButtonMargin, faceH = kCloseH + 2 * kButtonMargin;
    const int bx = (kScreenW - faceW) / 2, by = kCloseY - kButtonMargin;
    const ButtonLabel label{texts::kMenuClose, "CLOSE"};
    LabelButtonStates(out, depth, folder, "b_close", text, label, faceW, faceH, bx, by);

    datakit::RatLayout rat;
    rat.fps = 30;
    rat.flags = datakit::kRatExclusive;
    rat.frameCount = kEnd + 1;
    rat.idleFrame = kIdle;
    rat.endFrame = kEnd;
    datakit::RatPicture bg;
    bg.file = "bg" + ext;
    bg.keys = {Key(0, kClear, 0, 0), Key(15, kOpaque, 0, 0), Key(kIdle + 4, kOpaque, 0, 0),
               Key(kEnd, kClear, 0, 0)};
    datakit::RatPicture b;
    b.file = "b_close" + ext;
    b.buttonId = kCloseId;
    b.flags = datakit::kRatFocusSound | datakit::kRatCancelSound;
    b.keys = {Key(0, kClear, bx, by + 10), Key(18, kClear, bx, by + 10), Key(28, kOpaque, bx, by),
              Key(kIdle, kOpaque, bx, by), Key(kIdle + 6, kClear, bx, by)};
    rat.pictures = {bg, b};
    out.Write(folder + "result.rat", datakit::WriteRat(rat));

    for (const Font& font : kFonts)
        for (int d = 0; d <= 9; ++d)
            out.Image(depth, folder + font.stem + std::to_string(d) + ext,
                      Cell(text, std::string(1, static_cast<char>('0' + d)), font.argb), 0, 0, 0);
    out.Image(depth, folder + "hyphen" + ext, Cell(text, "-", 0xFFB8C8E8), 0, 0, 0);

    datakit::IdxTable table;
    auto& section = table.Section("RESULT");
    section.lines = {{"PATH", folder},
                     {"RESULT", "result.rat"},
                     {"NUM_S", std::string(kFonts[0].stem) + "%d" + ext},
                     {"NUM_Y", std::string(kFonts[1].stem) + "%d" + ext},
                     {"NUM_R", std::string(kFonts[2].stem) + "%d" + ext},
                     {"HYPHEN", "hyphen" + ext}};
    for (int row = 0; row < kRows; ++row)
    {
        // Appended rather than "#" + to_string: GCC 12 at -O3 takes that for an overlapping copy.
        std::string key(1, '#');
        key += std::to_string(row);
        section.lines.push_back({key, Layout(RowY(row))});
    }
    section.lines.push_back({"TOTAL", Layout(kTotalY)});
    out.Write(DepthTable("vq_result", depth), datakit::WriteIdxText(table));
}

} // namespace

datakit::IdxLine BattleResultDepthLine(const Depth& depth)
{
    return {"RESULT", DepthTable("vq_result", depth)};
}

void BuildBattleResult(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildDepth(out, text, *depth);
}

} // namespace mkgame
