#include "Menu.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <array>
#include <cmath>
#include <string>

namespace mkgame {

namespace {

// The window sits in the middle of the screen over a light dim, so that the map stays readable around it.
constexpr int kPanelW = 250;
constexpr int kPanelH = 292;
constexpr int kPanelX = (kScreenW - kPanelW) / 2;
constexpr int kPanelY = (kScreenH - kPanelH) / 2;
constexpr int kHeadY = kPanelY + 14;
constexpr int kButtonW = 200; // the face, without the glow margin
constexpr int kButtonH = 36;
constexpr int kButtonTop = kPanelY + 62;
constexpr int kButtonPitch = 44;

// The in part grows the window in around its centre while the buttons slide in one after another; the out
// part fades the buttons first, then the window and the dim.
constexpr uint16_t kIdle = 9;
constexpr uint16_t kEnd = 16;
constexpr int kSlide = 14;
constexpr int kSoundDialog = 4; // the system sound the dialogs open with

struct MenuButton
{
    int id;
    const char* file;
    ButtonLabel label;
    uint32_t sound;
};

const std::array<MenuButton, 5> kButtons = {{
    {91, "b_load", {texts::kMenuLoad, "LOAD"}, datakit::kRatDecideSound},
    {92, "b_save", {texts::kMenuSave, "SAVE"}, datakit::kRatDecideSound},
    {93, "b_config", {texts::kMenuSettings, "CONFIG"}, datakit::kRatDecideSound},
    {94, "b_title", {texts::kMenuTitle, "TITLE"}, datakit::kRatDecideSound},
    {95, "b_close", {texts::kMenuClose, "CLOSE"}, datakit::kRatCancelSound},
}};

// The heading with a gold rule under it, as wide as the window's inside.
Placed Heading(GlyphText& text)
{
    const Canvas title = Caption(text, texts::kMenuHead, 20, 0xFFF2DA9C);
    const int width = kPanelW - 40;
    const int ruleY = title.Height() + 4;
    Canvas c(width, ruleY + 6, WithAlpha(FromArgb(0xFFF0D48A), 0));
    c.Draw(title, (width - title.Width()) / 2, 0);
    const float cx = width / 2.0f;
    for (int x = 0; x < width; ++x)
    {
        const float t = std::fabs(x + 0.5f - cx) / (width / 2.0f);
        if (t < 1)
            c.Blend(x, ruleY, FromArgb(0xFFF0D48A), 0.85f * (1 - t * t));
    }
    c.FillPolygon(
        {{cx, ruleY - 3.5f}, {cx + 3.5f, ruleY + 0.5f}, {cx, ruleY + 4.5f}, {cx - 3.5f, ruleY + 0.5f}},
        FromArgb(0xFFF6DE9A));
    return {std::move(c), kPanelX + 20, kHeadY};
}

void BuildLayout(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "menu\\";
    const std::string ext = depth.imageExt;
    RatPanel rat(kIdle, kEnd, ext);

    // Light enough in the middle that the map shows through around the window.
    out.Image(depth, folder + "dim" + ext, EdgeDim(0.32f, 0.2f), 0, 0, 0);
    rat.Add("dim", -1,
            {Key(0, kClear, 0, 0), Key(kIdle, kOpaque, 0, 0), Key(kIdle + 3, kOpaque, 0, 0),
             Key(kEnd, kClear, 0, 0)});

    // The window leads the group of everything on it.
    const int panelX = kPanelX - kPanelShadow, panelY = kPanelY - kPanelShadow;
    out.Image(depth, folder + "panel" + ext, DialogPanel(kPanelW, kPanelH), panelX, panelY, 10);
    rat.Window(kPanelW, kPanelH,
               {Key(0, kClear, panelX, panelY, 92, kSoundDialog), Key(6, kOpaque, panelX, panelY),
                Key(kIdle + 3, kOpaque, panelX, panelY), Key(kEnd, kClear, panelX, panelY, 96)});

    const Placed head = Heading(text);
    out.Image(depth, folder + "head" + ext, head.canvas, head.x, head.y, 20);
    rat.Add("head", RatPanel::kLead,
            {Key(0, kClear, head.x, head.y, 92), Key(6, kOpaque, head.x, head.y),
             Key(kIdle + 3, kOpaque, head.x, head.y), Key(kEnd, kClear, head.x, head.y, 96)});

    const int faceW = kButtonW + 2 * kButtonMargin, faceH = kButtonH + 2 * kButtonMargin;
    const int x = kScreenW / 2 - kButtonW / 2 - kButtonMargin;
    for (size_t i = 0; i < kButtons.size(); ++i)
    {
        const MenuButton& b = kButtons[i];
        const int y = kButtonTop + static_cast<int>(i) * kButtonPitch - kButtonMargin;
        LabelButtonStates(out, depth, folder, b.file, text, b.label, faceW, faceH, x, y);
        const int start = 1 + static_cast<int>(i);
        rat.Add(b.file, RatPanel::kLead,
                {Key(0, kClear, x + kSlide, y), Key(start, kClear, x + kSlide, y),
                 Key(start + 4, kOpaque, x, y), Key(kIdle, kOpaque, x, y), Key(kIdle + 4, kClear, x, y)},
                b.id, datakit::kRatFocusSound | b.sound);
    }

    out.Write(folder + "menu.rat", rat.Bytes());

    datakit::IdxTable table;
    table.Section("MENU").lines = {{"MENU", folder + "menu.rat"}};
    out.Write(DepthTable("vq_menu", depth), datakit::WriteIdxText(table));
}

} // namespace

datakit::IdxLine MenuDepthLine(const Depth& depth)
{
    return {"MENU", DepthTable("vq_menu", depth)};
}

void BuildMenu(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildLayout(out, text, *depth);
}

} // namespace mkgame
