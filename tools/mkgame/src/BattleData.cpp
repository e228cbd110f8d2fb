#include "BattleData.h"

#include "Art.h"
#include "BattleStage.h"
#include "MkgameTexts.h"
#include "Noise.h"
#include "Synth.h"

#include "datakit/DdsWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/StageMeshWriter.h"
#include "datakit/WaveWriter.h"

#include "SlgKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace mkgame {

const char* const kBattleUiTable32 = "dat\\slg\\slgui32.tbl";
const char* const kBattleUiTable16 = "dat\\slg\\slgui16.tbl";
const char* const kBattleSoundTable = "dat\\slg\\slgse.tbl";
const char* const kBattleSoundSymbols = "dat\\slg\\slgsesym.tbl";
const char* const kBattleStageFolder = "dat\\slg\\stage\\";
const char* const kBattleAreaMesh = "st01area.x";
const char* const kBattleObstacleMesh = "st01wall.x";
const char* const kBattleArrivalMesh = "st01goal.x";

namespace {

// ---------------------------------------------------------------------------------------------------------
// Battle UI path tables

namespace uipath = slgkey::uipath;

struct RowRun
{
    int first;
    int last;
};

// Each section's picture folder (under the depth's picture folder), the stem its file names start with, and
// the rows it keeps beside its folder row. Names stay within the 15 characters the path table reads.
struct UiSection
{
    const char* name;
    const char* folder;
    const char* stem;
    std::vector<RowRun> rows;
};

const std::array<UiSection, 12> kUiSections = {{
    {"Radar", "radar\\", "radar", {{2, 8}}},
    {"Console", "console\\", "con", {{2, 27}}},
    {"MachineInfo", "minfo\\", "mi", {{2, 4}, {8, 13}, {100, 106}, {20, 50}}},
    {"MapInfo", "mapinfo\\", "map", {{2, 9}}},
    {"ShortCut", "shortcut\\", "sc", {{100, 159}, {5, 7}}},
    {"RMenu", "rmenu\\", "rm", {{5, 6}, {10, 59}}},
    {"Cursor", "cursor\\", "cur", {{uipath::cursor::kModes, uipath::cursor::kModes + 9}}},
    {"UnitStatus", "status\\", "st", {{10, 23}}},
    {"TimeFont",
     "clock\\",
     "clk",
     {{uipath::timefont::kFrame, uipath::timefont::kPause},
      {uipath::timefont::kDigits, uipath::timefont::kDigits + 9}}},
    {"SLGTexture", "texture\\", "strip", {{uipath::slgtexture::kStrips, uipath::slgtexture::kStrips + 1}}},
    {"Message", "message\\", "msg", {{uipath::message::kBack, uipath::message::kMarkers + 1}}},
    {"Font", "digit\\", "num", {{uipath::font::kDigits, uipath::font::kDigits + 9}}},
}};

std::string Bits(const Depth& depth)
{
    return depth.is32 ? "32" : "16";
}

std::string UiFolder(const Depth& depth, const char* folder)
{
    return std::string(depth.folder) + "slg\\" + folder;
}

std::string Row(int row)
{
    // Appended rather than "#" + to_string: GCC 12 at -O3 takes that for an overlapping copy.
    std::string key(1, '#');
    key += std::to_string(row);
    return key;
}

// The clock's digit pictures, and the clock's own frame and pause marks.
constexpr int kDigitW = 12;
constexpr int kDigitH = 16;

// The counters' digits (beside the cursor, in the radar and the unit markers) stand 6 pixels apart and their
// rows 10 apart: a 5 x 7 pixel glyph with a dark rim, so that neighbours share one rim column and a row keeps
// one clear line to the next.
constexpr int kCounterGlyphW = 5;
constexpr int kCounterGlyphH = 7;
constexpr int kCounterDigitW = kCounterGlyphW + 2;
constexpr int kCounterDigitH = kCounterGlyphH + 2;
constexpr std::array<std::array<const char*, kCounterGlyphH>, 10> kCounterGlyphs = {{
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
}};

std::string UiFile(const UiSection& section, const Depth& depth, int row)
{
    const std::string name = section.name;
    if (name == "Font")
        return "num" + std::to_string(row - uipath::font::kDigits) + depth.imageExt;
    if (name == "TimeFont" && row >= uipath::timefont::kDigits)
        return "clk" + std::to_string(row - uipath::timefont::kDigits) + depth.imageExt;
    if (name == "TimeFont")
        return std::string(row == uipath::timefont::kFrame ? "clkframe" : "clkpause") + depth.imageExt;
    if (name == "Cursor")
        return "cur" + std::to_string(row - uipath::cursor::kModes) + depth.imageExt;
    // Strip textures go to the device as they are, so they are texture files, not 2D pictures.
    if (name == "SLGTexture")
        return "strip" + std::to_string(row) + ".dds";
    char file[16];
    std::snprintf(file, sizeof file, "%s%03d", section.stem, row);
    return file + std::string(depth.imageExt);
}

std::string BossFile(int row, const Depth& depth)
{
    char file[16];
    std::snprintf(file, sizeof file, "boss%02d", row);
    return file + std::string(depth.imageExt);
}

Canvas Digit(GlyphText& text, int digit, uint32_t argb)
{
    const Canvas glyph = Caption(text, std::to_string(digit), 15, argb);
    Canvas c(kDigitW, kDigitH, WithAlpha(FromArgb(argb), 0));
    c.Draw(glyph, (kDigitW - glyph.Width()) / 2, (kDigitH - glyph.Height()) / 2);
    return c;
}

// White, so that the world's colour of each cursor mode tints it; the rim stays dark under any tint.
Canvas CounterDigit(int digit)
{
    const auto& rows = kCounterGlyphs[static_cast<size_t>(digit)];
    const auto ink = [&rows](int x, int y) {
        return x >= 0 && y >= 0 && x < kCounterGlyphW && y < kCounterGlyphH && rows[y][x] == '#';
    };
    Canvas c(kCounterDigitW, kCounterDigitH, WithAlpha(FromArgb(0xFF000000), 0));
    for (int y = 0; y < kCounterDigitH; ++y)
        for (int x = 0; x < kCounterDigitW; ++x)
        {
            const int gx = x - 1, gy = y - 1;
            if (ink(gx, gy))
            {
                c.Set(x, y, FromArgb(0xFFFFFFFF));
                continue;
            }
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    rim = rim || ink(gx + dx, gy + dy);
            if (rim)
                c.Set(x, y, WithAlpha(FromArgb(0xFF000008), 0.8f));
        }
    return c;
}

// The clock's place: its frame's top-left on the screen and the digits' left edges within it (the world puts
// the digits at 529, 541, 553 | 574, 586 | 606, 618 on row 13).
constexpr int kClockX = 521;
constexpr int kClockY = 8;
constexpr int kClockW = 118;
constexpr int kClockH = 26;
constexpr uint32_t kClockInk = 0xFFFFE08A;

Canvas ClockPlate()
{
    Canvas c(kClockW, kClockH);
    c.FillRoundRect(0.5f, 0.5f, kClockW - 0.5f, kClockH - 0.5f, 5.0f, FromArgb(0xB0101828));
    c.StrokeRoundRect(0.5f, 0.5f, kClockW - 0.5f, kClockH - 0.5f, 5.0f, 1.0f, FromArgb(0xFFB09858));
    return c;
}

// Minutes : seconds . hundredths; the digits themselves are separate pictures laid over it.
Canvas ClockFrame()
{
    Canvas c = ClockPlate();
    const float top = static_cast<float>(13 - kClockY);
    c.FillCircle(48.5f, top + 5.0f, 1.6f, FromArgb(kClockInk));
    c.FillCircle(48.5f, top + 11.0f, 1.6f, FromArgb(kClockInk));
    c.FillCircle(81.0f, top + 13.5f, 1.6f, FromArgb(kClockInk));
    return c;
}

Canvas ClockPause(GlyphText& text)
{
    Canvas c = ClockPlate();
    const Canvas latin = Caption(text, "PAUSE", 11, kClockInk);
    const Canvas native = Caption(text, texts::kSlgNoticePause, 13, kClockInk);
    c.Draw(latin, 8, (kClockH - latin.Height()) / 2);
    c.Draw(native, kClockW - 8 - native.Width(), (kClockH - native.Height()) / 2);
    return c;
}

// The strip textures: a round spot whose halves make the end caps (v 0 to 0.5 and 0.5 to 1) and whose middle
// row, stretched, makes the body. White, shaped by alpha: the world tints the glow and lays the core over it.
std::vector<uint8_t> StripTexture(bool core)
{
    constexpr uint32_t kSide = 64;
    datakit::DdsPicture picture;
    picture.width = picture.height = kSide;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const double dx = (x + 0.5) / kSide * 2.0 - 1.0;
            const double dy = (y + 0.5) / kSide * 2.0 - 1.0;
            const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
            double a = 0.0;
            if (core)
            {
                const double t = std::clamp((0.45 - d) / 0.25, 0.0, 1.0);
                a = t * t * (3.0 - 2.0 * t);
            }
            else
                a = std::pow(1.0 - d, 1.6);
            const auto alpha = static_cast<uint32_t>(std::lround(a * 255.0));
            picture.argb.push_back(alpha << 24 | 0x00FFFFFFu);
        }
    return datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, picture, 1);
}

// The battle's cursors (Cursor rows 10 to 19, one a cursor mode): the arrow, and beside it the sign of the
// order being entered in the colour of the numbers the world writes beside the cursor. Move 2 and 3, attack 4
// and 5, escort 6 and 7, repair 8 and 9; of the last three pairs the even mode (nothing under the cursor to
// take) shows its sign dimmed, while the move orders show mode 2 whether or not they have a point. Modes 0
// and 1 are the plain arrow. Every mode's picture has the same size, so that a change of
// mode does not shift the arrow's tip.
constexpr int kCursorW = 40;
constexpr int kCursorH = 30;
constexpr int kCursorModes = 10;

Canvas BattleCursor(int mode)
{
    Canvas c = CursorArrow(kCursorW, kCursorH);
    const int family = mode / 2;
    if (family == 0)
        return c;
    const float cx = 30.5f, cy = 9.5f;
    const Rgba white = FromArgb(0xFFFFFFFF);
    Canvas sign(kCursorW, kCursorH);
    Rgba top, bottom;
    switch (family)
    {
    case 1: // move: four arrowheads round a point
        for (int k = 0; k < 4; ++k)
        {
            const float dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
            const float px = -dy[k], py = dx[k];
            sign.FillPolygon({{cx + dx[k] * 8.0f, cy + dy[k] * 8.0f},
                              {cx + dx[k] * 4.0f + px * 3.5f, cy + dy[k] * 4.0f + py * 3.5f},
                              {cx + dx[k] * 4.0f - px * 3.5f, cy + dy[k] * 4.0f - py * 3.5f}},
                             white);
        }
        sign.FillCircle(cx, cy, 1.8f, white);
        top = white;
        bottom = FromArgb(0xFFC8D8FF);
        break;
    case 2: // attack: a reticle
        sign.StrokeRoundRect(cx - 6.0f, cy - 6.0f, cx + 6.0f, cy + 6.0f, 6.0f, 2.0f, white);
        sign.FillRoundRect(cx - 1.0f, cy - 9.0f, cx + 1.0f, cy - 3.0f, 0.0f, white);
        sign.FillRoundRect(cx - 1.0f, cy + 3.0f, cx + 1.0f, cy + 9.0f, 0.0f, white);
        sign.FillRoundRect(cx - 9.0f, cy - 1.0f, cx - 3.0f, cy + 1.0f, 0.0f, white);
        sign.FillRoundRect(cx + 3.0f, cy - 1.0f, cx + 9.0f, cy + 1.0f, 0.0f, white);
        top = FromArgb(0xFFFFC0C0);
        bottom = FromArgb(0xFFFF8080);
        break;
    case 3: // escort: a shield
        sign.FillPolygon({{cx - 6.5f, cy - 7.0f},
                          {cx + 6.5f, cy - 7.0f},
                          {cx + 6.5f, cy - 1.0f},
                          {cx, cy + 8.0f},
                          {cx - 6.5f, cy - 1.0f}},
                         white);
        top = FromArgb(0xFFD0E8FF);
        bottom = FromArgb(0xFF80C0FF);
        break;
    default: // repair: a cross
        sign.FillRoundRect(cx - 2.2f, cy - 8.0f, cx + 2.2f, cy + 8.0f, 1.0f, white);
        sign.FillRoundRect(cx - 8.0f, cy - 2.2f, cx + 8.0f, cy + 2.2f, 1.0f, white);
        top = FromArgb(0xFFB0FFD0);
        bottom = FromArgb(0xFF20FF80);
        break;
    }
    if (family > 1 && mode % 2 == 0)
    {
        const Rgba dim = FromArgb(0xFF586070);
        top = Mix(top, dim, 0.55f);
        bottom = Mix(bottom, dim, 0.55f);
    }
    DrawCursorShape(c, AlphaOf(sign), top, bottom);
    return c;
}

// The four corner marks (BossMarker rows 10 to 13: top-left, top-right, bottom-left, bottom-right) that close
// in on the unit under the cursor. The world puts them outside the unit's square, so each bends round the
// picture's corner farthest from the unit. Round a distant unit they close in over its icon: they let the
// pointer through, or the unit would drop out from under it and a click meant for it would be lost.
constexpr int kCornerMarkSide = 8;
// Above every unit's icon and labels, under the panels.
constexpr uint32_t kCornerMarkPriority = kBattleUnitTopPriority + 5;
// The numbers beside the cursor read over the corner marks of the unit they measure to, and under the
// notices; the radar's range over its panel. The unit markers give their counters a priority of their own.
constexpr uint32_t kCounterDigitPriority = 0x8600;

Canvas CornerMark(int corner)
{
    constexpr float kSide = kCornerMarkSide;
    constexpr float kArm = 2.0f;
    constexpr float kLength = kSide - 1.0f; // the inner ends keep a dark edge
    const bool right = corner & 1;
    const bool bottom = corner & 2;
    const float x0 = right ? kSide - kArm : 0.0f;
    const float y0 = bottom ? kSide - kArm : 0.0f;
    const float along0 = right ? kSide - kLength : 0.0f;
    const float down0 = bottom ? kSide - kLength : 0.0f;
    Canvas shape(kCornerMarkSide, kCornerMarkSide);
    shape.FillRoundRect(along0, y0, along0 + kLength, y0 + kArm, 0.0f, FromArgb(0xFFFFFFFF));
    shape.FillRoundRect(x0, down0, x0 + kArm, down0 + kLength, 0.0f, FromArgb(0xFFFFFFFF));
    const Mask mask = AlphaOf(shape);
    Canvas c(kCornerMarkSide, kCornerMarkSide, WithAlpha(FromArgb(kCursorEdge), 0));
    c.DrawMask(mask.Dilated(1), 0, 0, WithAlpha(FromArgb(kCursorEdge), 0.8f));
    c.DrawMask(mask, 0, 0, FromArgb(0xFFFFE890));
    return c;
}

void BuildUiTable(GameFolder& out, GlyphText& text, const Depth& depth)
{
    datakit::IdxTable table;
    // Data folders named by the other battle tables, relative to the data prefix.
    // Models are named "model\\x.tbl" (loose) or "model.pak+x.tbl" (packed), and voices "voice\\..." (the
    // story's) or "slg\\voice\\..." (radio calls), so those folders stop one level up.
    namespace paths = uipath::paths;
    table.Section("Paths").lines = {
        {Row(paths::kUnitModels), "slg\\"},
        {Row(paths::kUnitPictures), UiFolder(depth, "unit\\")},
        {Row(paths::kMarkPictures), UiFolder(depth, "mark\\")},
        {Row(paths::kModels), "slg\\"},
        {Row(paths::kUnitTables), "dat\\slg\\unit\\"},
        {Row(paths::kMessageTables), "dat\\slg\\msg\\"},
        {Row(paths::kStage), kBattleStageFolder},
        {Row(paths::kTables), "dat\\slg\\"},
        {Row(paths::kMusic), "snd\\slg\\bgm\\"},
        {Row(paths::kStageModels), "slg\\"},
        {Row(paths::kMessageVoices), "snd\\"},
        {Row(paths::kCutInVoices), "snd\\"},
    };
    for (const UiSection& section : kUiSections)
    {
        auto& lines = table.Section(section.name).lines;
        lines.push_back({Row(uipath::kFolder), UiFolder(depth, section.folder)});
        for (const RowRun& run : section.rows)
            for (int row = run.first; row <= run.last; ++row)
                lines.push_back({Row(row), UiFile(section, depth, row)});
        if (std::string(section.name) == "RMenu")
            lines.push_back({Row(uipath::rmenu::kTable), "dat\\slg\\rmenu" + Bits(depth) + ".tbl"});
    }
    // The boss marker's pictures lie in the image folders of Paths kUnitPictures (the first marker and the
    // corner marks) and kMarkPictures (the second marker).
    auto& boss = table.Section("BossMarker").lines;
    namespace bossmarker = uipath::bossmarker;
    for (int row : {bossmarker::kMarkers, bossmarker::kMarkers + 1, bossmarker::kCornerMarks,
                    bossmarker::kCornerMarks + 1, bossmarker::kCornerMarks + 2, bossmarker::kCornerMarks + 3})
        boss.push_back({Row(row), BossFile(row, depth)});
    table.Section("Tutorials").lines = {{Row(uipath::kFolder), "NULL"}};
    out.Write(depth.is32 ? kBattleUiTable32 : kBattleUiTable16, datakit::WriteIdxText(table));

    const std::string digits = UiFolder(depth, "digit\\");
    const std::string clock = UiFolder(depth, "clock\\");
    for (int d = 0; d < 10; ++d)
    {
        out.Image(depth, digits + "num" + std::to_string(d) + depth.imageExt, CounterDigit(d), 0, 0,
                  kCounterDigitPriority);
        // Above the clock frame, which lies lower on the screen and would otherwise be drawn over them.
        out.Image(depth, clock + "clk" + std::to_string(d) + depth.imageExt, Digit(text, d, kClockInk), 0, 0,
                  kBattlePanelPriority + 1);
    }
    out.Image(depth, clock + "clkframe" + depth.imageExt, ClockFrame(), kClockX, kClockY,
              kBattlePanelPriority);
    out.Image(depth, clock + "clkpause" + depth.imageExt, ClockPause(text), kClockX, kClockY,
              kBattlePanelPriority);
    const std::string marks = UiFolder(depth, "unit\\");
    for (int corner = 0; corner < 4; ++corner)
        out.Image(depth, marks + BossFile(uipath::bossmarker::kCornerMarks + corner, depth),
                  CornerMark(corner), 0, 0, kCornerMarkPriority, datakit::kPicClickThrough);
    const UiSection& cursorSection =
        *std::find_if(kUiSections.begin(), kUiSections.end(),
                      [](const UiSection& section) { return std::string(section.name) == "Cursor"; });
    for (int mode = 0; mode < kCursorModes; ++mode)
        out.Image(depth,
                  UiFolder(depth, cursorSection.folder) +
                      UiFile(cursorSection, depth, uipath::cursor::kModes + mode),
                  BattleCursor(mode), 0, 0, 0);
    const std::string strips = UiFolder(depth, "texture\\");
    out.Write(strips + "strip2.dds", StripTexture(false));
    out.Write(strips + "strip3.dds", StripTexture(true));
}

// ---------------------------------------------------------------------------------------------------------
// Sound effects

constexpr double kTwoPi = 2 * std::numbers::pi;

std::vector<double> Silence(double seconds)
{
    return std::vector<double>(static_cast<size_t>(seconds * kSoundRate), 0.0);
}

std::vector<int16_t> Pcm(const std::vector<double>& s, double peak)
{
    double max = 1e-9;
    for (double v : s)
        max = std::max(max, std::fabs(v));
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(s[i] * peak / max, -1.0, 1.0) * 32767.0));
    return out;
}

// Short fades at both ends, so that no effect starts or stops with a click.
void Edges(std::vector<double>& s, double in, double out)
{
    const size_t a = std::min(s.size(), static_cast<size_t>(in * kSoundRate));
    const size_t b = std::min(s.size(), static_cast<size_t>(out * kSoundRate));
    for (size_t i = 0; i < a; ++i)
        s[i] *= double(i) / a;
    for (size_t i = 0; i < b; ++i)
        s[s.size() - 1 - i] *= double(i) / b;
}

// A tone whose frequency glides exponentially from hz0 to hz1 and whose loudness falls with `decay`.
void AddSweep(std::vector<double>& s, double start, double seconds, double hz0, double hz1, double gain,
              double decay, bool square = false)
{
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t count = static_cast<size_t>(seconds * kSoundRate);
    double phase = 0;
    for (size_t i = 0; i < count && first + i < s.size(); ++i)
    {
        const double t = double(i) / kSoundRate;
        const double hz = hz0 * std::pow(hz1 / hz0, t / seconds);
        phase += hz / kSoundRate;
        double v = std::sin(kTwoPi * phase);
        if (square)
            v = std::tanh(4 * v);
        s[first + i] += gain * v * std::exp(-t / decay);
    }
}

// Noise through a one-pole low-pass whose corner falls from hz0 to hz1, with an exponential decay.
void AddRumble(std::vector<double>& s, double start, double seconds, double hz0, double hz1, double gain,
               double decay, uint32_t seed)
{
    Random random(seed);
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t count = static_cast<size_t>(seconds * kSoundRate);
    double low = 0, lower = 0;
    for (size_t i = 0; i < count && first + i < s.size(); ++i)
    {
        const double t = double(i) / kSoundRate;
        const double hz = hz0 * std::pow(hz1 / hz0, t / seconds);
        const double k = 1 - std::exp(-kTwoPi * hz / kSoundRate);
        low += k * (random.Range(-1, 1) - low);
        lower += k * (low - lower);
        s[first + i] += gain * lower * std::exp(-t / decay) * std::min(1.0, t / 0.003);
    }
}

struct SoundElementRow
{
    const char* file;
    const char* symbol; // null: not named in the symbol table
    int maxVoices;
    int minDistance;
    int maxDistance;
    const char* retrigger;
};

// The interface plays elements 0 (pointer over a button), 1 (an order cancelled), 2 (a click or a
// selection), 4 and 5 (a message with and without a marker) and 8 (a special gauge full) by number, plain;
// the others are named by symbol and sound at their place in the battle.
const std::array<SoundElementRow, 15> kElements = {{
    {"tick.wav", nullptr, 2, 0, 0, "0.05"},
    {"cancel.wav", "SE_CANCEL", 2, 0, 0, "0.1"},
    {"select.wav", "SE_SELECT", 2, 0, 0, "0.08"},
    {"alarm.wav", "SE_ALARM", 1, 0, 0, "1.0"},
    {"msgmark.wav", "SE_MESSAGE_MARK", 1, 0, 0, "0.3"},
    {"message.wav", "SE_MESSAGE", 1, 0, 0, "0.3"},
    {"cannon.wav", "SE_CANNON", 6, 2000, 30000, "0.12"},
    {"laser.wav", "SE_LASER", 6, 2000, 30000, "0.1"},
    {"charged.wav", "SE_CHARGED", 1, 0, 0, "0.5"},
    {"beam.wav", "SE_BEAM", 3, 3000, 40000, "0.4"},
    {"missile.wav", "SE_MISSILE", 4, 2000, 30000, "0.2"},
    {"exp_s.wav", "SE_EXPLODE_S", 6, 3000, 40000, "0.1"},
    {"exp_l.wav", "SE_EXPLODE_L", 3, 5000, 60000, "0.4"},
    {"engine.wav", "SE_ENGINE", 4, 1500, 12000, "0.4"},
    {"hit.wav", "SE_HIT", 6, 2000, 25000, "0.08"},
}};

// Voice slots: the cut-ins and the message window take the first 25, each unit with a voice one more.
constexpr int kVoiceSlots = 40;
// Units move thousands of units a second: a Doppler shift would be absurd at that scale.
constexpr const char* kDoppler = "0";

std::vector<int16_t> BattleSound(const std::string& file)
{
    std::vector<double> s;
    if (file == "tick.wav")
    {
        s = Silence(0.06);
        AddSweep(s, 0, 0.06, 2400, 2200, 1, 0.012);
    }
    else if (file == "cancel.wav")
    {
        s = Silence(0.25);
        AddSweep(s, 0, 0.08, 990, 990, 1, 0.05, true);
        AddSweep(s, 0.08, 0.17, 660, 660, 1, 0.06, true);
    }
    else if (file == "msgmark.wav")
    {
        s = Silence(0.5);
        AddSweep(s, 0, 0.5, 1175, 1175, 1, 0.15);
        AddSweep(s, 0.09, 0.41, 1568, 1568, 0.9, 0.18);
    }
    else if (file == "message.wav")
    {
        s = Silence(0.2);
        AddSweep(s, 0, 0.2, 1047, 1047, 1, 0.06);
    }
    else if (file == "charged.wav")
    {
        s = Silence(0.8);
        const double notes[4] = {523.3, 659.3, 784.0, 1046.5};
        for (int i = 0; i < 4; ++i)
            AddSweep(s, 0.07 * i, 0.8 - 0.07 * i, notes[i], notes[i], 0.8, 0.2, i == 3);
    }
    else if (file == "select.wav")
    {
        s = Silence(0.14);
        AddSweep(s, 0, 0.05, 1320, 1320, 1, 0.03);
        AddSweep(s, 0.05, 0.09, 1760, 1760, 1, 0.035);
    }
    else if (file == "cannon.wav")
    {
        s = Silence(0.45);
        AddSweep(s, 0, 0.2, 180, 60, 0.8, 0.06);
        AddRumble(s, 0, 0.45, 5000, 300, 1.2, 0.09, 11);
    }
    else if (file == "laser.wav")
    {
        s = Silence(0.3);
        AddSweep(s, 0, 0.3, 2600, 300, 1, 0.09, true);
    }
    else if (file == "beam.wav")
    {
        s = Silence(1.2);
        for (double hz : {220.0, 331.0, 441.0})
            AddSweep(s, 0, 1.2, hz, hz * 0.9, 0.5, 0.8, true);
        AddRumble(s, 0, 1.2, 6000, 3000, 0.4, 0.6, 23);
    }
    else if (file == "missile.wav")
    {
        s = Silence(0.9);
        AddRumble(s, 0, 0.9, 900, 4000, 1, 0.5, 37);
        AddSweep(s, 0, 0.9, 400, 700, 0.2, 0.5);
    }
    else if (file == "exp_s.wav")
    {
        s = Silence(0.8);
        AddRumble(s, 0, 0.8, 3000, 150, 1, 0.18, 41);
        AddSweep(s, 0, 0.3, 90, 45, 0.5, 0.1);
    }
    else if (file == "exp_l.wav")
    {
        s = Silence(2.0);
        AddRumble(s, 0, 2.0, 2000, 60, 1, 0.55, 53);
        AddRumble(s, 0.12, 1.6, 1200, 80, 0.6, 0.4, 59);
        AddSweep(s, 0, 0.8, 70, 30, 0.7, 0.3);
    }
    else if (file == "engine.wav")
    {
        // Exactly one second of whole-hertz partials and a noise bed that wraps: the loop has no seam.
        s = Silence(1.0);
        const size_t n = s.size();
        for (size_t i = 0; i < n; ++i)
        {
            const double t = double(i) / kSoundRate;
            const double wobble = 1 + 0.15 * std::sin(kTwoPi * 4 * t);
            s[i] = wobble * (0.6 * std::sin(kTwoPi * 55 * t) + 0.3 * std::sin(kTwoPi * 110 * t + 1) +
                             0.15 * std::sin(kTwoPi * 167 * t + 2));
        }
        std::vector<double> hiss(2 * n, 0.0);
        AddRumble(hiss, 0, 2.0, 1500, 1500, 0.25, 1e9, 61);
        // Cross-fade the second half of the noise into its first, so its end meets its start.
        for (size_t i = 0; i < n; ++i)
        {
            const double w = double(i) / n;
            s[i] += hiss[n + i] * (1 - w) + hiss[i] * w;
        }
        return Pcm(s, 0.5);
    }
    else if (file == "hit.wav")
    {
        s = Silence(0.25);
        AddRumble(s, 0, 0.25, 8000, 1500, 1, 0.05, 67);
        AddSweep(s, 0, 0.1, 1800, 900, 0.4, 0.03);
    }
    else if (file == "alarm.wav")
    {
        s = Silence(0.9);
        for (int beep = 0; beep < 3; ++beep)
            AddSweep(s, 0.3 * beep, 0.22, 880, 880, 1, 1.0, true);
        for (int beep = 0; beep < 3; ++beep)
            for (size_t i = static_cast<size_t>((0.3 * beep + 0.22) * kSoundRate);
                 i < std::min(s.size(), static_cast<size_t>(0.3 * (beep + 1) * kSoundRate)); ++i)
                s[i] = 0;
    }
    Edges(s, 0.002, 0.02);
    return Pcm(s, 0.7);
}

void BuildSounds(GameFolder& out)
{
    const datakit::WaveFormat mono = datakit::PcmFormat(1, kSoundRate, 16);
    const std::string folder = "snd\\slg\\se\\";
    datakit::IdxTable table;
    auto& lines = table.Section("SoundElements").lines;
    lines = {{"Num", std::to_string(kElements.size())},
             {"Path", folder},
             {"VOICE", std::to_string(kVoiceSlots)},
             {"Distance", "1.0"},
             {"Rolloff", "1.0"},
             {"Doppler", kDoppler}};
    datakit::IdxTable symbols;
    auto& names = symbols.Section("SE_Symbol2Number").lines;
    for (size_t n = 0; n < kElements.size(); ++n)
    {
        const SoundElementRow& e = kElements[n];
        out.Write(folder + e.file, datakit::WaveFile(mono, datakit::Pcm16Bytes(BattleSound(e.file))));
        namespace key = slgkey::sound;
        const int column = key::kStride * static_cast<int>(n);
        // Every element sounds all round: no cones.
        const std::pair<int, std::string> values[key::kFieldCount] = {
            {key::kFile, e.file},
            {key::kMaxVoices, std::to_string(e.maxVoices)},
            {key::kInsideConeAngle, "360"},
            {key::kOutsideConeAngle, "360"},
            {key::kConeOutsideVolume, "0"},
            {key::kMinDistance, std::to_string(e.minDistance)},
            {key::kMaxDistance, std::to_string(e.maxDistance)},
            {key::kRetrigger, e.retrigger}};
        for (const auto& [field, value] : values)
            lines.push_back({Row(column + field), value});
        // A symbol whose number is 0 reads as no sound, so element 0 has none.
        if (e.symbol)
            names.push_back({e.symbol, std::to_string(n)});
    }
    out.Write(kBattleSoundTable, datakit::WriteIdxText(table));
    out.Write(kBattleSoundSymbols, datakit::WriteIdxText(symbols));
}

// ---------------------------------------------------------------------------------------------------------
// Stage meshes

// The stage is 48 x 48 thousand units around the origin: a station block in the middle, two rock walls
// across the approaches and the arrival region near the far edge.
using datakit::StageMesh;
using Point = std::array<float, 3>;

struct Block
{
    float x0, z0, x1, z1, height;
};
const std::array<Block, 3> kObstacles = {{
    {-3000, -3000, 3000, 3000, 4000},  // station
    {-17000, 7000, -5000, 8200, 3000}, // north-west rocks
    {5000, -8200, 17000, -7000, 3000}, // south-east rocks
}};
const Block kArrival = {-8000, 17000, 8000, 23000, 1000};
// Footprints reach a little beyond the walls, so that a click right beside a wall is refused.
constexpr float kFootprintMargin = 500;
// Walls start below the ground: routes run at height 0 and must meet a wall inside it, never on its edge.
constexpr float kWallFoot = -1000;

// Corners counter-clockwise seen from above (x right, z up): each wall's outward normal is then the cross
// product the reader takes of its bottom, top and next bottom corner.
std::array<Point, 4> Corners(const Block& b, float grow = 0)
{
    return {{{b.x0 - grow, 0, b.z0 - grow},
             {b.x1 + grow, 0, b.z0 - grow},
             {b.x1 + grow, 0, b.z1 + grow},
             {b.x0 - grow, 0, b.z1 + grow}}};
}

// Four wall quads around the block: bottom corners first, then top corners, each with the outward bisector
// of its two walls as its normal (path nodes are placed along it outside the top corners).
void AddWalls(StageMesh& mesh, const Block& b)
{
    const int base = static_cast<int>(mesh.vertices.size());
    const auto corners = Corners(b);
    for (float y : {kWallFoot, b.height})
        for (const Point& c : corners)
        {
            mesh.vertices.push_back({c[0], y, c[2]});
            const float nx = c[0] == b.x0 ? -1.0f : 1.0f;
            const float nz = c[2] == b.z0 ? -1.0f : 1.0f;
            mesh.normals.push_back(
                {nx * std::numbers::sqrt2_v<float> / 2, 0, nz * std::numbers::sqrt2_v<float> / 2});
        }
    for (int i = 0; i < 4; ++i)
    {
        const int j = (i + 1) % 4;
        mesh.faces.push_back({base + i, base + 4 + i, base + 4 + j, base + j});
    }
}

StageMesh FootprintMesh()
{
    StageMesh mesh;
    for (const Block& b : kObstacles)
    {
        const int base = static_cast<int>(mesh.vertices.size());
        for (const Point& c : Corners(b, kFootprintMargin))
            mesh.vertices.push_back(c);
        mesh.faces.push_back({base, base + 1, base + 2});
        mesh.faces.push_back({base, base + 2, base + 3});
    }
    return mesh;
}

StageMesh ObstacleMesh()
{
    StageMesh mesh;
    for (const Block& b : kObstacles)
        AddWalls(mesh, b);
    return mesh;
}

StageMesh ArrivalMesh()
{
    StageMesh mesh;
    AddWalls(mesh, kArrival);
    return mesh;
}

void BuildStage(GameFolder& out)
{
    const std::pair<const char*, StageMesh> meshes[] = {
        {kBattleAreaMesh, FootprintMesh()},
        {kBattleObstacleMesh, ObstacleMesh()},
        {kBattleArrivalMesh, ArrivalMesh()},
    };
    for (auto [file, mesh] : meshes)
    {
        mesh.name = datakit::StageMeshName(file);
        out.Write(std::string(kBattleStageFolder) + file, datakit::StageMeshText({mesh}));
    }
}

} // namespace

std::vector<datakit::IdxLine> BattleSlgLines()
{
    return {
        {"PATH32", kBattleMapFolder32},     {"PATH16", kBattleMapFolder16}, {"FILES_32", kBattleUiTable32},
        {"FILES_16", kBattleUiTable16},     {"SE_TBL", kBattleSoundTable},  {"SE_COTBL", kBattleSoundSymbols},
        {"EF_COTBL", kBattleEffectSymbols}, {"SPAPARAM", kBattleParams},    {"BIGBOSS", "0"},
        {"ENDCHKIV", kBattleEndCheckMs},    {"LOAD_32", kBattleLoading32},  {"LOAD_16", kBattleLoading16}};
}

void BuildBattleData(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildUiTable(out, text, *depth);
    BuildSounds(out);
    BuildStage(out);
    BuildBattleStage(out, text);
}

} // namespace mkgame
