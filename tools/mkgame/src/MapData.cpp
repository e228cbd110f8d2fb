/*
 * Builds the map screen's part of the game folder from the fixed tables of blocks, places,
 * speakers and events. BuildMapData draws the shared pictures once into a Drawn set: the base,
 * every tab and marker state, and the plate widths. It then runs BuildPictures, BuildPictureTables
 * and the speaker table for the 32-bit depth and then the 16-bit depth. Finally it writes the map
 * music, packs the event table, and writes preview PPMs when asked. Figure positions in the tables
 * come from the drawn marker widths, so the Drawn set must be complete before either depth is
 * built.
 */
#include "MapData.h"

#include "AdventureData.h"
#include "AlbumPages.h"
#include "MapArt.h"
#include "MapMusic.h"
#include "MkgameTexts.h"
#include "Synth.h"

#include "datakit/ByteWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/WaveWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mkgame {

namespace {

// Folder paths use backslashes. kChapterTable is not a folder path but the entry name inside the
// event pack written by WritePack.
const char* const kAdvSoundTable = "dat\\vq_advsnd.tbl";
const char* const kAdvSysTable = "dat\\vq_advsys.tbl";
const char* const kBgmFolder = "snd\\bgm\\";
const char* const kMapMusic = "map.wav";
const char* const kEventPack = "dat\\vqevent.pak";
const char* const kChapterTable = "tbi_01.tbl";

// What the window texts may hold (the event records' fields, without their terminating zero), and what fits
// the talk window's width at the map's 20-pixel fixed-pitch font.
constexpr size_t kSpeakerBytes = 16;
// Used only by the static_assert in ChapterTable, which keeps kLineFitBytes within the record.
constexpr size_t kLineBytes = 52;
// TalkLines rejects any line longer than this. It counts bytes of the std::string, not drawn
// characters.
constexpr size_t kLineFitBytes = 48;

// Screen layout the map screen's code and these pictures share.
constexpr int kTabX = 150;
// Tab b's plate starts at kTabX + b * 116, so the four tabs sit at 150, 266, 382 and 498. With
// kMapTabW 110 this leaves a 6-pixel gap between them.
constexpr int kTabPitch = 116;
constexpr int kTabY = 6;
// The talk window spans x 132 to 632 and shares its top, 340, with the face window.
constexpr int kTalkX = 132, kTalkY = 340;
constexpr int kFaceWinX = 8, kFaceWinY = 340;
// The mini face lands 8 pixels right of and 12 below the face window's corner.
constexpr int kMiniFaceX = 16, kMiniFaceY = 352;
constexpr int kTimeX = 4, kTimeY = 34;
// The colon sits at (74, 24) inside the time window placed at (4, 34).
constexpr int kColonX = 78, kColonY = 58;
constexpr int kPlaceWinX = 452, kPlaceWinY = 44;
// The picture is inset 6 pixels into the place window: 168 + 2 × 6 = 180 wide and 120 + 2 × 6 =
// 132 high.
constexpr int kPlacePictureX = 458, kPlacePictureY = 50;
// The map's place pictures lie in the place section above the story's backgrounds, whose own cards sit
// elsewhere on the screen.
constexpr int kMapPlaceKey = 100;

// Layering values passed with each picture. The shown tab's 31 falls between the plain tab's 30
// and the focused tab's 32.
constexpr uint32_t kPriorityBase = 0;
// Tabs and markers share this value in their normal and disabled states.
constexpr uint32_t kPriorityButton = 30;
constexpr uint32_t kPriorityOn = 31;
constexpr uint32_t kPriorityFocus = 32;
constexpr uint32_t kPriorityFigure = 40;
constexpr uint32_t kPriorityWindow = 50;
constexpr uint32_t kPriorityInWindow = 60;

// Button-set flags.
constexpr uint32_t kHitRect = 0x1;
// Written in a block section only for that block's own tab (see BuildPictureTables).
constexpr uint32_t kOnUnfocused = 0x8;

// Chooses where FigurePositions puts a place's group of standing figures relative to its marker
// plate.
enum class Figures
{
    Right, // the figures stand right of the marker
    Left,
    Below,
};

// A marker's pictures are drawn at x and y minus kButtonMargin, so the plate itself, not its glow,
// lands at (x, y).
struct Place
{
    const char* name;
    int x, y; // the marker plate's top-left
    Figures figures;
};

// The block's index in kBlocks fixes its tab order, its BLOCKn section, its place picture number
// and the Event::block value (index + 1).
struct Block
{
    const char* name;
    // Only the day view is used here, for both the place picture and the preview.
    PlaceView view;   // the map is only open by day
    const char* talk; // three lines
    uint32_t accent;
    std::array<Place, 3> places;
};

// Accents are ARGB with full alpha. Each block's three places index as 0 to 2 in Event::place and
// in the pl<block>_<place> picture names.
const std::array<Block, 4> kBlocks = {{
    {texts::kBlockHarbour,
     PlaceView::HarbourDay,
     texts::kTalkHarbour,
     0xFF3C88C8,
     {{{texts::kPlaceDock, 96, 98, Figures::Right},
       {texts::kPlaceDiner, 132, 170, Figures::Right},
       {texts::kPlaceLighthouse, 80, 236, Figures::Right}}}},
    {texts::kBlockTown,
     PlaceView::TownDay,
     texts::kTalkTown,
     0xFFD8784C,
     {{{texts::kPlaceShops, 256, 186, Figures::Right},
       {texts::kPlaceCafe, 330, 236, Figures::Right},
       {texts::kPlaceSquare, 270, 300, Figures::Right}}}},
    {texts::kBlockAcademy,
     PlaceView::AcademyDay,
     texts::kTalkAcademy,
     0xFF8A6CC8,
     {{{texts::kPlaceHangar, 362, 94, Figures::Below},
       {texts::kPlaceRoof, 254, 56, Figures::Right},
       {texts::kPlaceClassroom, 262, 100, Figures::Below}}}},
    {texts::kBlockHill,
     PlaceView::HillDay,
     texts::kTalkHill,
     0xFF4C9C5C,
     {{{texts::kPlaceObservatory, 520, 192, Figures::Left},
       {texts::kPlaceGreenhouse, 470, 258, Figures::Right},
       {texts::kPlacePark, 528, 300, Figures::Left}}}},
}};

struct Speaker
{
    // The code becomes the three-digit key in both the mini-face and speaker sections, e.g. 10
    // gives "010".
    int code; // speaker number and mini-face code
    const char* name;
};

// The five pilots with codes 1-5 and the guide with code 10, matching the codes MiniFace accepts.
const std::array<Speaker, 6> kSpeakers = {{{1, texts::kNameHaruka},
                                           {2, texts::kNameMisaki},
                                           {3, texts::kNameChihiro},
                                           {4, texts::kNameRin},
                                           {5, texts::kNameSophia},
                                           {10, texts::kNameMio}}};
// Each block section's FACE and SPEAKER lines name this code.
constexpr int kGuide = 10;

// One variant of a place's event. Character states: "0" absent, "1"-"3" that outfit, "4" the passer-by,
// "*" as the story last left that character.
struct Event
{
    // Indexes kBlocks[block - 1] and the first axis of ChapterTable's counters.
    int block; // 1-4
    int place; // 0-2
    int id;
    // "HH:MM-HH:MM". Some ranges pass midnight, such as "22:00-02:00".
    const char* time;
    int on;  // story flag that must be set (0: none)
    int off; // story flag that must be clear (0: none)
    // Written as P_01, P_02 and so on, in order.
    std::vector<const char*> conditions;
    // Written as both FACE and SPEAKER.
    int speaker;
    // Written as CHAR01 to CHAR06, by slot.
    std::array<const char*, 6> characters;
    const char* talk;
};

// Variants are tried in this order for each place. The story's first choice sets flag 1 and raises the
// first pilot's first value; the times cover every hour the story's three-hour steps reach.
const std::vector<Event> kEvents = {
    {1, 0, 111, "06:00-12:00", 1, 0, {}, 1, {"1", "0", "0", "0", "0", "0"}, texts::kEvDockAfter},
    {1, 0, 101, "06:00-19:00", 0, 0, {}, 2, {"1", "1", "0", "0", "0", "0"}, texts::kEvDockEngine},
    {1, 0, 102, "19:00-23:00", 0, 0, {}, 5, {"0", "0", "0", "0", "1", "0"}, texts::kEvDockSupply},
    {1, 0, 103, "02:00-06:00", 0, 0, {}, 2, {"0", "1", "0", "0", "0", "1"}, texts::kEvDockNight},
    {1, 1, 104, "11:00-14:00", 0, 0, {}, 3, {"0", "2", "2", "0", "0", "0"}, texts::kEvDinerLunch},
    {1, 1, 105, "19:00-22:00", 0, 0, {}, 1, {"2", "0", "0", "0", "0", "0"}, texts::kEvDinerSupper},
    {1, 2, 106, "22:00-02:00", 0, 0, {}, 4, {"0", "0", "0", "3", "0", "0"}, texts::kEvLighthouse},
    {2, 0, 107, "10:00-19:00", 0, 0, {}, 5, {"0", "0", "3", "0", "3", "0"}, texts::kEvShops},
    {2, 1, 108, "06:00-12:00", 0, 1, {}, 3, {"0", "0", "*", "0", "0", "0"}, texts::kEvCafeMorning},
    {2, 1, 109, "13:00-18:00", 0, 0, {"w004,3,1"}, 1, {"3", "0", "0", "0", "0", "0"}, texts::kEvCafeWaiting},
    {2, 1, 110, "13:00-18:00", 0, 0, {}, 2, {"0", "3", "0", "0", "0", "0"}, texts::kEvCafePudding},
    {2, 2, 112, "19:00-23:00", 0, 0, {}, 2, {"0", "3", "0", "3", "0", "4"}, texts::kEvSquare},
    {3, 0, 113, "06:00-12:00", 0, 0, {}, 2, {"0", "1", "0", "0", "0", "2"}, texts::kEvHangarEngine},
    {3, 0, 114, "12:00-18:00", 0, 0, {}, 3, {"0", "0", "1", "0", "1", "0"}, texts::kEvHangarSim},
    {3, 1, 115, "12:00-15:00", 0, 0, {}, 4, {"0", "0", "0", "2", "0", "0"}, texts::kEvRoof},
    {3, 2, 116, "08:00-12:00", 0, 0, {}, 1, {"2", "0", "2", "0", "2", "*"}, texts::kEvClassroom},
    {4, 0, 117, "20:00-04:00", 1, 0, {}, 4, {"3", "0", "0", "3", "0", "0"}, texts::kEvObservatoryTwo},
    {4, 0, 118, "20:00-04:00", 0, 0, {}, 5, {"0", "0", "0", "0", "3", "0"}, texts::kEvObservatory},
    {4, 1, 119, "09:00-12:00", 0, 0, {}, 3, {"0", "0", "3", "0", "0", "0"}, texts::kEvGreenhouse},
    {4, 1, 122, "12:00-15:00", 0, 0, {}, 3, {"0", "0", "3", "0", "0", "0"}, texts::kEvGreenhouseNoon},
    {4, 2, 120, "06:00-09:00", 0, 0, {}, 2, {"3", "3", "0", "0", "0", "0"}, texts::kEvParkMorning},
    {4,
     2,
     121,
     "18:00-20:00",
     0,
     0,
     {"w004,3,1", "w013,2,w004"},
     1,
     {"3", "0", "0", "0", "0", "0"},
     texts::kEvParkSunset},
};

// Zero-pads to three digits: 4 gives "004" and 104 gives "104".
std::string Key3(int n)
{
    char key[16];
    std::snprintf(key, sizeof key, "%03d", n);
    return key;
}

// The number is padded to two digits after the prefix: ("CHAR", 1) gives "CHAR01".
std::string Numbered(const char* prefix, int n)
{
    char key[16];
    std::snprintf(key, sizeof key, "%s%02d", prefix, n);
    return key;
}

// The three lines of a talk text; each must fit its record and the window.
std::array<std::string, 3> TalkLines(const char* talk)
{
    // Lines the text does not reach stay empty, so a one-line text yields two empty lines.
    std::array<std::string, 3> lines;
    size_t n = 0;
    for (const char* at = talk; *at; ++at)
    {
        if (*at == '\n')
        {
            // The third newline would start a fourth line, so it throws. A text ending "...c\n"
            // after three lines throws too.
            if (++n == lines.size())
                throw WriteError(std::string("a map talk text has more than three lines: ") + talk);
            continue;
        }
        lines[n] += *at;
    }
    // Widths are checked only after splitting, so every line is tested, including the last one.
    for (const std::string& line : lines)
        if (line.size() > kLineFitBytes)
            throw WriteError("a map talk line is wider than the talk window: " + line);
    return lines;
}

// Top-left corners of k figures beside a marker plate: up to three in front, the rest a step behind.
std::vector<std::pair<int, int>> FigurePositions(const Place& place, int plateW, int k)
{
    // Sprites are 24 wide and placed 16 apart, so neighbours overlap by 8 pixels.
    constexpr int kStep = 16;
    // Five figures give front 3 and back 2. Zero gives no positions at all.
    const int front = std::min(k, 3), back = k - front;
    // The front row's width: one figure is 24 wide, three are 24 + 32 = 56.
    const int rowW = kSpriteW + kStep * (front - 1);
    int left = 0, top = 0;
    switch (place.figures)
    {
    case Figures::Right:
        // The group starts 2 pixels right of the plate. Its top is 6 above the plate's top, since
        // a sprite (40) is taller than a plate (28).
        left = place.x + plateW + 2;
        top = place.y - 6;
        break;
    case Figures::Left:
        // The row's right end falls 2 pixels left of the plate.
        left = place.x - 2 - rowW;
        top = place.y - 6;
        break;
    case Figures::Below:
        // The row is centred under the plate's middle and starts 4 pixels below the marker height.
        left = place.x + plateW / 2 - rowW / 2;
        top = place.y + kMarkerH + 4;
        break;
    }
    std::vector<std::pair<int, int>> at;
    // Only x is clamped, so a figure never leaves the screen sideways. A top near the screen edge
    // is left as computed.
    const auto clampX = [](int x) { return std::clamp(x, 0, kScreenW - kSpriteW); };
    for (int i = 0; i < front; ++i)
        at.emplace_back(clampX(left + i * kStep), top);
    for (int i = 0; i < back; ++i)
        at.emplace_back(clampX(left + 8 + i * kStep), top - 7);
    return at;
}

// Gives "x,y," per position with a trailing comma: two figures give e.g. "300,92,316,92,". An
// empty list gives "".
std::string PositionList(const std::vector<std::pair<int, int>>& at)
{
    std::string list;
    for (const auto& [x, y] : at)
        list += std::to_string(x) + "," + std::to_string(y) + ",";
    return list;
}

// ---- Preview -----------------------------------------------------------------------------------------

// With MKGAME_PREVIEW naming a folder, the map screen as a player sees it and a sheet of every picture are
// also written there as PPM files, for looking at the drawings without starting the game.
class Preview
{
public:
    // The folder is read once, when the object is built. An unset or empty variable leaves
    // previews off.
    Preview()
    {
        const char* folder = std::getenv("MKGAME_PREVIEW");
        if (folder && *folder)
            m_folder = folder;
    }
    bool On() const { return !m_folder.empty(); }
    // Writes binary PPM (P6). The picture is first laid over an opaque backdrop so that
    // transparent areas show the backdrop colour.
    void Write(const std::string& name, const Canvas& canvas, Rgba backdrop = FromArgb(0xFF000000)) const
    {
        std::string bytes =
            "P6\n" + std::to_string(canvas.Width()) + " " + std::to_string(canvas.Height()) + "\n255\n";
        Canvas flat(canvas.Width(), canvas.Height(), backdrop);
        flat.Draw(canvas, 0, 0);
        // Each ARGB pixel gives three bytes, red, green and blue. The cast keeps only the low byte
        // of each shift, and alpha is dropped.
        for (uint32_t argb : flat.ToArgb32())
        {
            bytes += static_cast<char>(argb >> 16);
            bytes += static_cast<char>(argb >> 8);
            bytes += static_cast<char>(argb);
        }
        // Joined with "/" rather than the game folder's backslashes.
        const std::string path = m_folder + "/" + name;
        if (!datakit::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end())))
            throw WriteError("cannot write " + path);
    }

private:
    std::string m_folder;
};

// The pictures both depths share, drawn once.
struct Drawn
{
    // A 1×1 placeholder until BuildMapData assigns MapBase's picture.
    Canvas base = Canvas(1, 1);
    // The inner order is Normal, Focus, Disabled, On, as pushed in BuildMapData. The suffix tables
    // "", "f", "b", "o" rely on it.
    std::vector<std::vector<Canvas>> tabs;                 // by block, by MapButton
    std::vector<std::vector<std::vector<Canvas>>> markers; // by block, place, MapButton (no "on")
    // Indexed b * 3 + p over 4 blocks × 3 places. Each entry is the normal marker picture's width
    // minus both margins.
    std::array<int, 12> plateW{};                          // marker plates without their margin
};

void WritePreview(const Preview& preview, GlyphText& text, const Drawn& drawn)
{
    // Day 3, 7:05 on the harbour block, the dock's event focused; the diner and the lighthouse have nothing
    // at this hour.
    Canvas screen = drawn.base;
    // Block 0 is the harbour, first in kBlocks.
    const int shown = 0;
    for (int b = 0; b < 4; ++b)
    {
        // Every tab gets its normal picture, and the shown block's On picture is laid over its
        // own.
        screen.Draw(drawn.tabs[b][0], kTabX + b * kTabPitch - kButtonMargin, kTabY - kButtonMargin);
        if (b == shown)
            screen.Draw(drawn.tabs[b][3], kTabX + b * kTabPitch - kButtonMargin, kTabY - kButtonMargin);
    }
    const Block& block = kBlocks[shown];
    for (int p = 0; p < 3; ++p)
    {
        // State 1 is Focus for the dock and state 2 is Disabled for the other two places.
        const int state = p == 0 ? 1 : 2;
        screen.Draw(drawn.markers[shown][p][state], block.places[p].x - kButtonMargin,
                    block.places[p].y - kButtonMargin);
    }
    // Two figures at the dock, matching event 101's characters "1","1" in slots 1 and 2.
    const auto at = FigurePositions(block.places[0], drawn.plateW[0], 2);
    screen.Draw(CharacterSprite(1, 1), at[0].first, at[0].second);
    screen.Draw(CharacterSprite(2, 1), at[1].first, at[1].second);

    screen.Draw(TalkWindow(), kTalkX, kTalkY);
    screen.Draw(FaceWindow(), kFaceWinX, kFaceWinY);
    // Face 2 matches event 101's speaker.
    screen.Draw(MiniFace(2), kMiniFaceX, kMiniFaceY);
    screen.Draw(TimeWindow(text, texts::kMapDayLabel), kTimeX, kTimeY);
    // The day digit goes at (15, 40). The hour's single digit 7 goes left of the colon and the
    // minutes 0 and 5 right of it, giving 7:05.
    screen.Draw(ClockDigit(text, 3), 10 + 11 / 2, 40);
    screen.Draw(ClockDigit(text, 7), 55 + 11, 58);
    screen.Draw(ClockColon(), kColonX, kColonY);
    screen.Draw(ClockDigit(text, 0), 95, 58);
    screen.Draw(ClockDigit(text, 5), 106, 58);
    screen.Draw(PlaceWindow(), kPlaceWinX, kPlaceWinY);
    screen.Draw(PlaceScene(text, block.view, block.name), kPlacePictureX, kPlacePictureY);
    // The texts as the screen's font draws them.
    const auto say = [&](const std::string& line, int x, int y) {
        // The event's third line may be empty, and nothing is drawn for it.
        if (line.empty())
            return;
        // The mask is shifted so its baseline lands 17 pixels below y, matching how the screen's
        // font places text.
        const TextMask t = text.Render({kFaceGothic, 20}, line, 0, 0);
        screen.DrawMask(t.mask, x, y + 17 - t.baseline, FromArgb(0xFFFFFFFF));
    };
    // The speaker's name sits in the talk window's top band. The three lines follow from y 384 at
    // a 24-pixel pitch.
    say(texts::kNameMisaki, 172, 349);
    const auto lines = TalkLines(texts::kEvDockEngine);
    for (int i = 0; i < 3; ++i)
        say(lines[i], 144, 384 + 24 * i);
    preview.Write("map_preview.ppm", screen);

    // Each block with three figures at its first place, two at its second and six at its third, to see
    // that the groups keep clear of one another.
    for (int b = 0; b < 4; ++b)
    {
        Canvas view = drawn.base;
        for (int t = 0; t < 4; ++t)
        {
            // In this view the block's own tab is drawn focused (state 1) before its On picture.
            view.Draw(drawn.tabs[t][t == b ? 1 : 0], kTabX + t * kTabPitch - kButtonMargin,
                      kTabY - kButtonMargin);
            if (t == b)
                view.Draw(drawn.tabs[t][3], kTabX + t * kTabPitch - kButtonMargin, kTabY - kButtonMargin);
        }
        for (int p = 0; p < 3; ++p)
        {
            const Place& place = kBlocks[b].places[p];
            view.Draw(drawn.markers[b][p][0], place.x - kButtonMargin, place.y - kButtonMargin);
            // Six figures fill a front row of three and a back row of three, which tests the
            // widest group.
            static const int kCount[3] = {3, 2, 6};
            const auto at = FigurePositions(place, drawn.plateW[b * 3 + p], kCount[p]);
            for (size_t i = 0; i < at.size(); ++i)
            {
                const int slot = static_cast<int>(i) + 1;
                // Outfits cycle with the slot: slot 1 wears 2, slot 2 wears 3 and slot 3 wears 1.
                view.Draw(CharacterSprite(slot, slot % 3 + 1), at[i].first, at[i].second);
            }
        }
        view.Draw(TalkWindow(), kTalkX, kTalkY);
        view.Draw(FaceWindow(), kFaceWinX, kFaceWinY);
        view.Draw(MiniFace(kGuide), kMiniFaceX, kMiniFaceY);
        view.Draw(PlaceWindow(), kPlaceWinX, kPlaceWinY);
        view.Draw(PlaceScene(text, kBlocks[b].view, kBlocks[b].name), kPlacePictureX, kPlacePictureY);
        view.Draw(TimeWindow(text, texts::kMapDayLabel), kTimeX, kTimeY);
        preview.Write("map_block" + std::to_string(b + 1) + ".ppm", view);
    }

    // Every other picture on one sheet.
    Canvas sheet(760, 900, FromArgb(0xFF707480));
    int x = 8, y = 8, rowH = 0;
    const auto put = [&](const Canvas& c) {
        // Starts a new row, 8 pixels below the tallest picture of the last row, when the next
        // picture would pass the right edge less its 8-pixel margin.
        if (x + c.Width() > sheet.Width() - 8)
        {
            x = 8;
            y += rowH + 8;
            rowH = 0;
        }
        sheet.Draw(c, x, y);
        x += c.Width() + 8;
        rowH = std::max(rowH, c.Height());
    };
    for (int b = 0; b < 4; ++b)
        for (int s = 0; s < 4; ++s)
            put(drawn.tabs[b][s]);
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 3; ++p)
            for (int s = 0; s < 3; ++s)
                put(drawn.markers[b][p][s]);
    for (int code : {1, 2, 3, 4, 5, 10})
        put(MiniFace(code));
    for (int slot = 1; slot <= 6; ++slot)
        for (int v = 1; v <= 3; ++v)
            put(CharacterSprite(slot, v));
    put(CharacterSprite(0, 0));
    for (int n = 1; n <= 4; ++n)
        put(PlaceScene(text, kBlocks[n - 1].view, kBlocks[n - 1].name));
    for (int d = 0; d < 10; ++d)
        put(ClockDigit(text, d));
    put(ClockColon());
    preview.Write("map_sheet.ppm", sheet);
}

// ---- The game folder ---------------------------------------------------------------------------------

void BuildPictures(GameFolder& out, GlyphText& text, const Depth& depth, const Drawn& drawn)
{
    // The base is always written as .tbm through Opaque. Every other picture takes this depth's
    // image extension.
    const std::string ext = depth.imageExt;
    const std::string mapFolder = std::string(depth.folder) + "map\\";
    const std::string faceFolder = std::string(depth.folder) + "face\\";
    const std::string placeFolder = std::string(depth.folder) + "bg\\";

    out.Opaque(depth, mapFolder + "base.tbm", drawn.base, 0, 0, kPriorityBase);
    out.Image(depth, mapFolder + "talk" + ext, TalkWindow(), kTalkX, kTalkY, kPriorityWindow);
    out.Image(depth, mapFolder + "facewin" + ext, FaceWindow(), kFaceWinX, kFaceWinY, kPriorityWindow);
    out.Image(depth, mapFolder + "time" + ext, TimeWindow(text, texts::kMapDayLabel), kTimeX, kTimeY,
              kPriorityWindow);
    out.Image(depth, mapFolder + "colon" + ext, ClockColon(), kColonX, kColonY, kPriorityInWindow);
    out.Image(depth, mapFolder + "placewin" + ext, PlaceWindow(), kPlaceWinX, kPlaceWinY, kPriorityWindow);
    for (int d = 0; d < 10; ++d)
        out.Image(depth, mapFolder + "num" + std::to_string(d) + ext, ClockDigit(text, d), 0, 0,
                  kPriorityInWindow);

    // Only the disabled tab and disabled marker are written without these flags.
    const uint32_t clickable = datakit::kPicClickable | datakit::kPicExactHit;
    static const char* const kTabSuffix[4] = {"", "f", "b", "o"};
    static const uint32_t kTabPriority[4] = {kPriorityButton, kPriorityFocus, kPriorityButton, kPriorityOn};
    for (int b = 0; b < 4; ++b)
    {
        // The picture's glow margin is subtracted so the plate itself lands at kTabX + b ×
        // kTabPitch.
        const int x = kTabX + b * kTabPitch - kButtonMargin, y = kTabY - kButtonMargin;
        for (int s = 0; s < 4; ++s)
            out.Image(depth, mapFolder + "tab" + std::to_string(b + 1) + kTabSuffix[s] + ext,
                      drawn.tabs[b][s], x, y, kTabPriority[s], s == 2 ? 0 : clickable);
        for (int p = 0; p < 3; ++p)
        {
            const Place& place = kBlocks[b].places[p];
            // For example, block 2's place 1 gives "pl2_1", then "pl2_1f" and "pl2_1b".
            const std::string stem = mapFolder + "pl" + std::to_string(b + 1) + "_" + std::to_string(p);
            const int mx = place.x - kButtonMargin, my = place.y - kButtonMargin;
            out.Image(depth, stem + ext, drawn.markers[b][p][0], mx, my, kPriorityButton, clickable);
            out.Image(depth, stem + "f" + ext, drawn.markers[b][p][1], mx, my, kPriorityFocus, clickable);
            out.Image(depth, stem + "b" + ext, drawn.markers[b][p][2], mx, my, kPriorityButton, 0);
        }
    }
    // Eighteen outfit pictures, plus the passer-by as ch0_0.
    for (int slot = 1; slot <= 6; ++slot)
        for (int v = 1; v <= 3; ++v)
            out.Image(depth, mapFolder + "ch" + std::to_string(slot) + "_" + std::to_string(v) + ext,
                      CharacterSprite(slot, v), 0, 0, kPriorityFigure);
    out.Image(depth, mapFolder + "ch0_0" + ext, CharacterSprite(0, 0), 0, 0, kPriorityFigure);

    // Names are f001 to f005 and f010, all at the mini-face spot.
    for (const Speaker& s : kSpeakers)
        out.Image(depth, faceFolder + "f" + Key3(s.code) + ext, MiniFace(s.code), kMiniFaceX, kMiniFaceY,
                  kPriorityInWindow);
    // place1 to place4 are each block's day view with its name as caption. The PLACE keys 101-104
    // name them.
    for (int n = 1; n <= 4; ++n)
        out.Image(depth, placeFolder + "place" + std::to_string(n) + ext,
                  PlaceScene(text, kBlocks[n - 1].view, kBlocks[n - 1].name), kPlacePictureX, kPlacePictureY,
                  kPriorityInWindow);
}

void BuildPictureTables(GameFolder& out, const Depth& depth, const Drawn& drawn)
{
    const std::string ext = depth.imageExt;
    const std::string mapFolder = std::string(depth.folder) + "map\\";

    datakit::IdxTable map;
    map.Section("MAP").lines = {{"PATH", mapFolder}, {"BASE", "base.tbm"}};
    auto& adv = map.Section("ADV");
    // SEMICOLON is the key the colon picture is listed under.
    adv.lines = {{"PATH", mapFolder},        {"TALK_WIN", "talk" + ext},   {"FACE_WIN", "facewin" + ext},
                 {"TIME_WIN", "time" + ext}, {"SEMICOLON", "colon" + ext}, {"PLACE_WIN", "placewin" + ext}};
    // The keys "0" to "9" name the ten clock digit pictures.
    for (int d = 0; d < 10; ++d)
        adv.lines.push_back({std::to_string(d), "num" + std::to_string(d) + ext});
    for (int b = 0; b < 4; ++b)
    {
        const Block& block = kBlocks[b];
        auto& section = map.Section("BLOCK" + std::to_string(b + 1));
        // Seven buttons: 000-003 are the four tabs and 004-006 are this block's three places.
        section.lines = {{"PATH", mapFolder}, {"BASEMAX", "0"}, {"BTNMAX", "7"}};
        for (int i = 0; i < 4; ++i)
            section.lines.push_back({Key3(i), std::to_string(i == b ? kOnUnfocused : 0)});
        // The first place is hit by its plate's rectangle, the others by their pictures.
        for (int p = 0; p < 3; ++p)
            section.lines.push_back({Key3(4 + p), std::to_string(p == 0 ? kHitRect : 0)});
        static const char* const kSuffix[4] = {"", "f", "b", "o"};
        for (int s = 0; s < 4; ++s)
        {
            // Picture keys are 100 × (state + 1) + button. Block 2's focused place 1 is key 205,
            // "pl2_1f". Tabs run 100-103 normal up to 400-403 On.
            for (int i = 0; i < 4; ++i)
                section.lines.push_back(
                    {Key3(100 * (s + 1) + i), "tab" + std::to_string(i + 1) + kSuffix[s] + ext});
            // Markers have no On state, so keys 404-406 are never written.
            if (s == 3)
                continue;
            for (int p = 0; p < 3; ++p)
                section.lines.push_back(
                    {Key3(100 * (s + 1) + 4 + p),
                     "pl" + std::to_string(b + 1) + "_" + std::to_string(p) + kSuffix[s] + ext});
        }
        // 101 to 104, the same keys as the PLACE section of vq_bg.
        section.lines.push_back({"BLOCKNO", std::to_string(kMapPlaceKey + b + 1)});
        const auto lines = TalkLines(block.talk);
        for (int i = 0; i < 3; ++i)
            section.lines.push_back({"COM_" + std::to_string(i + 1), lines[i]});
        section.lines.push_back({"FACE", std::to_string(kGuide)});
        section.lines.push_back({"SPEAKER", std::to_string(kGuide)});
        // Key 1004 + p + 100 × k lists k figures at place p. For example, three figures at place 2
        // is 1306, with values from FigurePositions.
        for (int k = 1; k <= 6; ++k)
            for (int p = 0; p < 3; ++p)
                section.lines.push_back(
                    {std::to_string(1004 + p + 100 * k),
                     PositionList(FigurePositions(block.places[p], drawn.plateW[b * 3 + p], k))});
    }
    auto& chara = map.Section("CHARA");
    chara.lines.push_back({"PATH", mapFolder});
    for (int slot = 1; slot <= 6; ++slot)
        for (int v = 1; v <= 3; ++v)
        {
            // Keys are "slot_outfit", e.g. "3_2" names ch3_2.
            const std::string key = std::to_string(slot) + "_" + std::to_string(v);
            chara.lines.push_back({key, "ch" + key + ext});
        }
    chara.lines.push_back({"0_0", "ch0_0" + ext});
    out.Write(DepthTable("vq_map", depth), datakit::WriteIdxText(map));

    datakit::IdxTable face;
    auto& mini = face.Section("MINIFACE");
    mini.lines.push_back({"PATH", std::string(depth.folder) + "face\\"});
    for (const Speaker& s : kSpeakers)
        mini.lines.push_back({Key3(s.code), "f" + Key3(s.code) + ext});
    // The map's mini faces come first; the adventure section is added to the same table.
    AddAdventureFaceSection(face, depth);
    out.Write(DepthTable("vq_face", depth), datakit::WriteIdxText(face));

    datakit::IdxTable bg;
    auto& place = bg.Section("PLACE");
    place.lines.push_back({"PATH", std::string(depth.folder) + "bg\\"});
    for (int n = 1; n <= 4; ++n)
        place.lines.push_back({Key3(kMapPlaceKey + n), "place" + std::to_string(n) + ext});
    AddAlbumPictureSection(bg, depth);
    AddAdventureBackgroundKeys(bg, depth);
    out.Write(DepthTable("vq_bg", depth), datakit::WriteIdxText(bg));
}

datakit::IdxTable SpeakerTable()
{
    datakit::IdxTable table;
    auto& section = table.Section("SPEAKER");
    for (const Speaker& s : kSpeakers)
    {
        // Length is checked in bytes against the record's 16-byte field. A longer name stops the
        // build rather than being cut.
        if (std::string(s.name).size() > kSpeakerBytes)
            throw WriteError(std::string("a speaker name is too long: ") + s.name);
        section.lines.push_back({Key3(s.code), s.name});
    }
    return table;
}

datakit::IdxTable ChapterTable()
{
    datakit::IdxTable table;
    // Counts variants per block and place, so numbering restarts at 1 for each place.
    std::array<std::array<int, 3>, 4> variants{};
    for (const Event& e : kEvents)
    {
        // Numbers follow kEvents order, not the event id. The dock's second entry, id 101, becomes
        // section "1_0_0002".
        const int k = ++variants[e.block - 1][e.place];
        char name[32];
        std::snprintf(name, sizeof name, "%d_%d_%04d", e.block, e.place, k);
        auto& section = table.Section(name);
        section.lines.push_back({"TIME", e.time});
        // Flags are written only when non-zero, so 0 means no condition.
        if (e.on)
            section.lines.push_back({"ON_01", std::to_string(e.on)});
        if (e.off)
            section.lines.push_back({"OFF_01", std::to_string(e.off)});
        for (size_t i = 0; i < e.conditions.size(); ++i)
            section.lines.push_back({Numbered("P_", static_cast<int>(i + 1)), e.conditions[i]});
        section.lines.push_back({"ID", std::to_string(e.id)});
        // Every slot is written: a missing one would bring in the story's default picture.
        for (int slot = 0; slot < 6; ++slot)
            section.lines.push_back({Numbered("CHAR", slot + 1), e.characters[slot]});
        section.lines.push_back({"FACE", std::to_string(e.speaker)});
        const auto lines = TalkLines(e.talk);
        for (int i = 0; i < 3; ++i)
        {
            static_assert(kLineFitBytes <= kLineBytes);
            section.lines.push_back({"COM_" + std::to_string(i + 1), lines[i]});
        }
        section.lines.push_back({"SPEAKER", std::to_string(e.speaker)});
    }
    return table;
}

void WritePack(GameFolder& out, const std::string& directory, const datakit::PackWriter& pack)
{
    // Build yields one directory blob and one or more part blobs, written beside it.
    const datakit::PackWriter::Layout layout = pack.Build();
    out.Write(directory, layout.directory);
    // Parts replace the extension: "dat\vqevent.pak" gives "dat\vqevent.p00", ".p01" and so on. A
    // path without a dot keeps its whole name as the stem.
    const std::string stem = directory.substr(0, directory.rfind('.'));
    for (size_t part = 0; part < layout.parts.size(); ++part)
    {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02d", static_cast<int>(part));
        out.Write(stem + suffix, layout.parts[part]);
    }
}

} // namespace

std::vector<datakit::IdxLine> MapBaseLines()
{
    // The paths here are the same constants this file writes to.
    return {{"ADV_SND", kAdvSoundTable},
            {"BGM", kBgmFolder},
            {"TBI", std::string(kEventPack) + "+"},
            {"ADV_SYS", kAdvSysTable}};
}

// Names the four depth tables BuildMapData writes for each depth.
std::vector<datakit::IdxLine> MapDepthLines(const Depth& depth)
{
    return {{"MAP", DepthTable("vq_map", depth)},
            {"FACE", DepthTable("vq_face", depth)},
            {"BG", DepthTable("vq_bg", depth)},
            {"ADV", DepthTable("vq_adv", depth)}};
}

void BuildMapData(GameFolder& out, GlyphText& text)
{
    // Drawn once and shared by both depths, since the pictures do not depend on depth.
    Drawn drawn;
    drawn.base = MapBase(text);
    for (int b = 0; b < 4; ++b)
    {
        const Block& block = kBlocks[b];
        drawn.tabs.emplace_back();
        for (MapButton s : {MapButton::Normal, MapButton::Focus, MapButton::Disabled, MapButton::On})
            drawn.tabs[b].push_back(MapTab(text, s, block.name, block.accent));
        drawn.markers.emplace_back();
        for (int p = 0; p < 3; ++p)
        {
            drawn.markers[b].emplace_back();
            for (MapButton s : {MapButton::Normal, MapButton::Focus, MapButton::Disabled})
                drawn.markers[b][p].push_back(PlaceMarker(text, s, block.places[p].name, block.accent));
            // The plate width follows the drawn name text, so figure positions for each place come
            // from here.
            drawn.plateW[b * 3 + p] = drawn.markers[b][p][0].Width() - 2 * kButtonMargin;
        }
    }

    // Both passes use the same Drawn set. Only extensions, folders and table names change.
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        BuildPictures(out, text, *depth, drawn);
        BuildPictureTables(out, *depth, drawn);
        // vq_adv holds the speakers plus this depth's adventure section.
        datakit::IdxTable adv = SpeakerTable();
        AddAdventureSection(adv, *depth);
        out.Write(DepthTable("vq_adv", *depth), datakit::WriteIdxText(adv));
    }
    // One depth-independent copy with only the speakers.
    out.Write(kAdvSysTable, datakit::WriteIdxText(SpeakerTable()));

    // The story's sound list (Scenario.cpp) names this music at the index the map reads.
    out.Write(std::string(kBgmFolder) + kMapMusic,
              datakit::WaveFile(datakit::PcmFormat(1, kSoundRate, 16), datakit::Pcm16Bytes(MapMusic())));

    datakit::PackWriter pack;
    // The table is stored under its entry name kChapterTable.
    pack.AddZ0(kChapterTable, datakit::WriteAidx(ChapterTable()), 9);
    WritePack(out, kEventPack, pack);

    // Previews come last, after every game file is written, and only when MKGAME_PREVIEW names a
    // folder.
    const Preview preview;
    if (preview.On())
        WritePreview(preview, text, drawn);
}

} // namespace mkgame
