/*
 * Draws the ring command menu's pictures and writes its table file, once for each depth. Sections
 * lists each menu and its entries. BuildDepth writes the shared header, footer and check pictures,
 * then draws every entry in three looks through Item, and records file names and per-item settings
 * in numbered table rows. Body supplies the common gradient, so the header, the items and the
 * footer stack into one seamless column.
 */
#include "RingMenu.h"

#include "Art.h"
#include "MkgameTexts.h"

#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mkgame {

const char* const kRingMenuTable32 = "dat\\slg\\rmenu32.tbl";
const char* const kRingMenuTable16 = "dat\\slg\\rmenu16.tbl";

namespace {

// Every picture of a column is as wide as the header, so that the column lines up.
constexpr int kItemW = 110;
// The item, header and footer heights; the column is the header, then the items, then the footer,
// one under another.
constexpr int kItemH = 20;
constexpr int kHeadH = 16;
constexpr int kFootH = 8;
// The check of a toggle item, relative to the item's top-left.
constexpr int kMarkX = 91;
constexpr int kMarkY = 3;
constexpr int kMarkSize = 14;
// These are written into every section's table as rows #7 and #8.
constexpr int kOpenMs = 120;
constexpr int kCloseMs = 80;

constexpr uint32_t kPanelTop = 0xD0141C2C;
constexpr uint32_t kPanelBottom = 0xD00C1220;
constexpr uint32_t kEdge = 0x9070A0D8;
constexpr uint32_t kText = 0xFFE8F0FF;
constexpr uint32_t kTextHot = 0xFFFFF6DA;
constexpr uint32_t kTextOff = 0xFF68707E;
constexpr uint32_t kAccent = 0xFFF3DA8F;

// Each item is drawn in these three looks, which are saved under the letters n, h and d.
enum class Look
{
    Normal,
    Hot,
    Off
};

enum class Kind
{
    Plain,
    SubMenu,
    Toggle
};

// Kind picks the mark drawn at the item's right; subMenu, when set, names the section the item
// opens.
struct Entry
{
    const char* caption; // code page 932
    Kind kind;
    const char* subMenu; // section of the sub-menu, or null
};

struct Section
{
    const char* name;
    const char* stem; // file names: stem, item number, look letter
    std::vector<Entry> entries;
};

// Built once, on the first call; an entry's place in its list is its item number in file names and
// table rows.
const std::vector<Section>& Sections()
{
    static const std::vector<Section> sections = {
        {"RMenu",
         "rmi",
         {{texts::kRingWait, Kind::Plain, nullptr},
          {texts::kRingMove, Kind::Plain, nullptr},
          {texts::kRingAttack, Kind::Plain, nullptr},
          {texts::kRingSpecial, Kind::Plain, nullptr},
          {texts::kRingEscort, Kind::Plain, nullptr},
          {texts::kRingSupply, Kind::Plain, nullptr},
          {texts::kRingRepair, Kind::Plain, nullptr},
          {texts::kRingGroup, Kind::SubMenu, "RMenuGroup"},
          {texts::kRingBehaviour, Kind::SubMenu, "RMenuBehaviour"},
          {texts::kRingInfo, Kind::SubMenu, "RMenuInfo"}}},
        {"RMenuGroup",
         "rmg",
         {{texts::kRingAllWait, Kind::Plain, nullptr},
          {texts::kRingGroupMove, Kind::Plain, nullptr},
          {texts::kRingGroupAttack, Kind::Plain, nullptr},
          {texts::kRingGroupEscort, Kind::Plain, nullptr},
          {texts::kRingAllSupply, Kind::Plain, nullptr}}},
        {"RMenuBehaviour",
         "rmb",
         {{texts::kRingSeek, Kind::Toggle, nullptr}, {texts::kRingEngage, Kind::Toggle, nullptr}}},
        {"RMenuInfo",
         "rmn",
         {{texts::kRingMachineInfo, Kind::Plain, nullptr}, {texts::kRingMapInfo, Kind::Plain, nullptr}}},
    };
    return sections;
}

// The panel's body: a vertical gradient with thin light edges left and right.
void Body(Canvas& c, float y0, float y1)
{
    // The gradient runs over the whole canvas height, not just the rounded shape. The light edge
    // skips rows within 4 pixels of either end, so it stays clear of the rounded corners.
    const Rgba top = FromArgb(kPanelTop);
    const Rgba bottom = FromArgb(kPanelBottom);
    const float h = static_cast<float>(c.Height());
    c.FillRoundRect(0, y0, static_cast<float>(c.Width()), y1, 5,
                    [&](float, float y) { return Mix(top, bottom, y / h); });
    for (int y = 0; y < c.Height(); ++y)
    {
        if (y + 0.5f < y0 + 4 || y + 0.5f > y1 - 4)
            continue;
        c.Blend(0, y, FromArgb(kEdge), 0.8f);
        c.Blend(c.Width() - 1, y, FromArgb(kEdge), 0.8f);
    }
}

Canvas Header(GlyphText& text)
{
    // The canvas starts in the panel colour at zero alpha, so anything outside the shape stays
    // clear.
    Canvas c(kItemW, kHeadH, WithAlpha(FromArgb(kPanelTop), 0));
    // Rounded at the top only: the body runs on past the bottom edge.
    Body(c, 0.5f, kHeadH + 8.0f);
    c.StrokeRoundRect(0.5f, 0.5f, kItemW - 0.5f, kHeadH + 8.0f, 5, 1, FromArgb(kEdge));
    const Canvas label = Caption(text, "COMMAND", 10, 0xFF9CC4F0);
    // The label is inset 8 pixels and centred vertically with integer division.
    c.Draw(label, 8, (kHeadH - label.Height()) / 2);
    // A gold rule under the label, fading to the right.
    for (int x = 6; x < kItemW - 6; ++x)
        c.Blend(x, kHeadH - 2, FromArgb(kAccent), 0.7f * (1.0f - static_cast<float>(x) / kItemW));
    return c;
}

Canvas Footer()
{
    Canvas c(kItemW, kFootH, WithAlpha(FromArgb(kPanelBottom), 0));
    // Starting the shape 8 pixels above the canvas leaves only the rounded bottom corners in view.
    Body(c, -8.0f, kFootH - 0.5f);
    c.StrokeRoundRect(0.5f, -8.0f, kItemW - 0.5f, kFootH - 0.5f, 5, 1, FromArgb(kEdge));
    return c;
}

Canvas Item(GlyphText& text, const Entry& entry, Look look)
{
    Canvas c(kItemW, kItemH, WithAlpha(FromArgb(kPanelTop), 0));
    // With both ends off the canvas, an item is a straight slice of the column.
    Body(c, -8.0f, kItemH + 8.0f);
    if (look == Look::Hot)
    {
        const Rgba a = FromArgb(0xE04A5AB0);
        const Rgba b = FromArgb(0xE0283468);
        // The highlight's gradient runs left to right, from a at x 0 to b at the item's width.
        c.FillRoundRect(3, 1.5f, kItemW - 3.0f, kItemH - 1.5f, 3,
                        [&](float x, float) { return Mix(a, b, x / kItemW); });
        c.StrokeRoundRect(3, 1.5f, kItemW - 3.0f, kItemH - 1.5f, 3, 1, FromArgb(kAccent));
    }
    // Only the hot and off looks change the caption ink; the normal look uses kText.
    const uint32_t ink = look == Look::Hot ? kTextHot : look == Look::Off ? kTextOff : kText;
    const Canvas caption = Caption(text, entry.caption, 13, ink);
    c.Draw(caption, 10, (kItemH - caption.Height()) / 2);
    // The mark uses the accent when hot and the dimmed text colour when off, and a fixed colour
    // otherwise.
    const Rgba mark = FromArgb(look == Look::Off ? kTextOff : look == Look::Hot ? kAccent : 0xFFB8C8E8);
    // A sub-menu item gets a small right-pointing triangle 11 pixels from its right edge. A toggle
    // item gets an empty box at kMarkX, kMarkY, where the separate check picture lines up.
    if (entry.kind == Kind::SubMenu)
    {
        const float cx = kItemW - 11.0f;
        const float cy = kItemH / 2.0f;
        c.FillPolygon({{cx - 3, cy - 4.5f}, {cx + 3.5f, cy}, {cx - 3, cy + 4.5f}}, mark);
    }
    else if (entry.kind == Kind::Toggle)
        c.StrokeRoundRect(kMarkX + 1.5f, kMarkY + 1.5f, kMarkX + kMarkSize - 1.5f, kMarkY + kMarkSize - 1.5f,
                          2, 1, mark);
    return c;
}

// The check drawn over a toggle item's box while the toggle is on.
Canvas Check()
{
    // The check is kMarkSize square, the same as the box, and it is written at (kMarkX, kMarkY).
    Canvas c(kMarkSize, kMarkSize, WithAlpha(FromArgb(kAccent), 0));
    c.Glow(7, 7, 7, WithAlpha(FromArgb(kAccent), 0.35f));
    c.FillPolygon({{3, 7}, {5.5f, 9.5f}, {11, 3}, {12.5f, 4.5f}, {5.5f, 12.5f}, {1.5f, 8.5f}},
                  FromArgb(kAccent));
    return c;
}

std::string File(const Section& section, int item, char look, const Depth& depth)
{
    char name[16];
    // For example, stem "rmi", item 7 and look 'h' give "rmi07h", followed by the depth's
    // extension.
    std::snprintf(name, sizeof name, "%s%02d%c", section.stem, item, look);
    return name + std::string(depth.imageExt);
}

std::string Row(int row)
{
    // For example, 123 gives "#123".
    std::string key(1, '#');
    key += std::to_string(row);
    return key;
}

void BuildDepth(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "slg\\rmenu\\";
    const std::string head = std::string("rmhead") + depth.imageExt;
    const std::string foot = std::string("rmfoot") + depth.imageExt;
    // Every shown picture takes clicks, so that a click on the menu never counts as one on empty space; the
    // check lets them through to the item below.
    const uint32_t solid = datakit::kPicClickable;
    // The header, footer and check are written once per depth and shared by all four sections.
    out.Image(depth, folder + head, Header(text), 0, 0, 0, solid);
    out.Image(depth, folder + foot, Footer(), 0, 0, 0, solid);
    out.Image(depth, folder + "rmcheck" + depth.imageExt, Check(), kMarkX, kMarkY, 0,
              datakit::kPicClickThrough);

    datakit::IdxTable table;
    for (const Section& section : Sections())
    {
        auto& lines = table.Section(section.name).lines;
        // This assignment replaces the section's lines outright, so every section starts with the
        // same six rows; #5 holds its entry count.
        lines = {{"#1", folder},
                 {"#2", head},
                 {"#3", foot},
                 {"#5", std::to_string(section.entries.size())},
                 {"#7", std::to_string(kOpenMs)},
                 {"#8", std::to_string(kCloseMs)}};
        for (size_t i = 0; i < section.entries.size(); ++i)
        {
            const Entry& e = section.entries[i];
            const int n = static_cast<int>(i);
            // Each item owns ten rows: item 2 gets rows 120 to 129, and rows 120, 121 and 122 name
            // its n, h and d pictures.
            const int base = 100 + 10 * n;
            const char looks[3] = {'n', 'h', 'd'};
            const Look kinds[3] = {Look::Normal, Look::Hot, Look::Off};
            for (int k = 0; k < 3; ++k)
            {
                const std::string file = File(section, n, looks[k], depth);
                out.Image(depth, folder + file, Item(text, e, kinds[k]), 0, 0, 0, solid);
                lines.push_back({Row(base + k), file});
            }
            // Row +3, which names the check picture, exists only for toggles, and row +9 exists
            // only when a sub-menu is named.
            if (e.kind == Kind::Toggle)
                lines.push_back({Row(base + 3), std::string("rmcheck") + depth.imageExt});
            lines.push_back({Row(base + 4), "1"});
            lines.push_back({Row(base + 5), "1"});
            lines.push_back({Row(base + 6), e.kind == Kind::Toggle ? "1" : "0"});
            // An item that opens a sub-menu is not chosen itself.
            lines.push_back({Row(base + 7), e.kind == Kind::SubMenu ? "0" : "1"});
            // Row +8 says whether row +9 follows.
            lines.push_back({Row(base + 8), e.subMenu ? "1" : "0"});
            if (e.subMenu)
                lines.push_back({Row(base + 9), e.subMenu});
        }
    }
    // Both depths share the section names and row numbers; only the folder, the extensions and the
    // table file differ.
    out.Write(depth.is32 ? kRingMenuTable32 : kRingMenuTable16, datakit::WriteIdxText(table));
}

} // namespace

// The 32-bit depth is built before the 16-bit one.
void BuildRingMenu(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildDepth(out, text, *depth);
}

} // namespace mkgame
