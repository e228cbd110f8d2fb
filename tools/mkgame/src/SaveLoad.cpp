#include "SaveLoad.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "RatPanel.h"

#include "datakit/IdxWriter.h"
#include "datakit/RatWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mkgame {

const char* const kSaveLoadTable = "dat\\vq_saveload.tbl";

namespace {

constexpr uint16_t kIdle = 8;
constexpr uint16_t kEnd = 14;

// The panel covers the screen: the screen is pushed over the map, the title or the eyecatch.
constexpr int kPanelX = 20;
constexpr int kPanelY = 20;
constexpr int kPanelW = kScreenW - 2 * kPanelX;
constexpr int kPanelH = kScreenH - 2 * kPanelY;

// Slot rows behind the texts the game writes: the date at x 80, the chapter title at x 292, the lines at
// y = 78 + 30 i in a 20-pixel font.
constexpr int kSlotCount = 11;
constexpr int kSlotTextY = 78;
constexpr int kSlotPitch = 30;
constexpr int kRowX = 70;
constexpr int kRowW = 530;
constexpr int kRowH = 28;
constexpr int kRowAboveText = 4;
constexpr int kSlotNumberX = 38;

constexpr int kCloseW = 120;
constexpr int kCloseH = 32;

struct Mode
{
    const char* file; // the layout's file in the depth's save folder
    const char* head;
    const char* headSide;
    int firstSlot; // button id of slot 0
    int close;
};

const Mode kSave = {"save.rat", texts::kSaveHead, "SAVE", 230, 242};
const Mode kLoad = {"load.rat", texts::kLoadHead, "LOAD", 210, 222};

// The pictures both layouts share.
void BuildPictures(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder)
{
    const std::string ext = depth.imageExt;
    out.Image(depth, folder + "dim" + ext, DialogDim(), 0, 0, 0);
    out.Image(depth, folder + "panel" + ext, DialogPanel(kPanelW, kPanelH), kPanelX - kPanelShadow,
              kPanelY - kPanelShadow, 10);
    ButtonStates(out, depth, folder, "slot", [&](ButtonState state) {
        return ButtonFace(state, kRowW + 2 * kButtonMargin, kRowH + 2 * kButtonMargin);
    });
    LabelButtonStates(out, depth, folder, "close", text, {texts::kSaveLoadClose, ""},
                      kCloseW + 2 * kButtonMargin, kCloseH + 2 * kButtonMargin);
    for (int i = 0; i < kSlotCount; ++i)
    {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", i + 1);
        out.Image(depth, folder + "no" + number + ext, Caption(text, number, 16, 0xFFC8CCEE), 0, 0, 20);
    }
}

void BuildLayout(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder,
                 const Mode& mode)
{
    const std::string ext = depth.imageExt;
    RatPanel rat(kIdle, kEnd, ext);
    rat.Dim();
    // The window leads the group of everything else, which grows in around its centre.
    rat.Window(kPanelW, kPanelH, rat.Fade(kPanelX - kPanelShadow, kPanelY - kPanelShadow, 4));

    const std::string head = std::string("head_") + mode.headSide;
    out.Image(depth, folder + head + ext,
              Caption(text, std::string(mode.head) + "  " + mode.headSide, 22, 0xFFF2DA9C), 0, 0, 20);
    rat.Caption(head, kPanelX + 28, kPanelY + 14);

    for (int i = 0; i < kSlotCount; ++i)
    {
        const int y = kSlotTextY + i * kSlotPitch;
        char number[8];
        std::snprintf(number, sizeof number, "%02d", i + 1);
        rat.Caption(std::string("no") + number, kSlotNumberX, y);
        rat.Button("slot", mode.firstSlot + i, datakit::kRatDecideSound, kRowX, y - kRowAboveText);
    }
    rat.Button("close", mode.close, datakit::kRatCancelSound, kPanelX + kPanelW - 28 - kCloseW,
               kPanelY + kPanelH - 14 - kCloseH);

    out.Write(folder + mode.file, rat.Bytes());
}

} // namespace

void BuildSaveLoad(GameFolder& out, GlyphText& text)
{
    datakit::IdxTable table;
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        const std::string folder = std::string(depth->folder) + "save\\";
        BuildPictures(out, text, *depth, folder);
        BuildLayout(out, text, *depth, folder, kSave);
        BuildLayout(out, text, *depth, folder, kLoad);
        table.Section(depth->section).lines = {{"SAVE", folder + kSave.file}, {"LOAD", folder + kLoad.file}};
    }
    // The story's chapter titles by the number the story state keeps.
    table.Section("SAVELOAD").lines = {{"#1", texts::kChapterTitle1}, {"#2", texts::kChapterTitle2}};
    out.Write(kSaveLoadTable, datakit::WriteIdxText(table));
}

} // namespace mkgame
