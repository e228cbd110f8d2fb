/*
 * Builds the game's whole data folder: tables, sounds, the title screen, the dialogs and the font
 * extras, and it calls the other builders in turn. BuildGameData first writes the base table,
 * which points by path at the per-depth title, dialog and font tables. The title and dialog
 * builders then write their pictures through GameFolder, the .rat animation bytes and an idx table
 * naming them, once for each depth. File names such as "dat\\vq_title32.tbl" are spelled out both
 * in BuildTables and in the builder that writes the file, so the two must change together. Tables
 * are assembled as IdxTable sections of key/value lines and serialised with WriteIdxText.
 */
#include "GameData.h"

#include "AdventureData.h"
#include "Album.h"
#include "Art.h"
#include "BattleData.h"
#include "BattleResult.h"
#include "ChapterTitle.h"
#include "Eyecatch.h"
#include "MapData.h"
#include "Menu.h"
#include "MkgameTexts.h"
#include "Models.h"
#include "Param.h"
#include "RatKeys.h"
#include "RatPanel.h"
#include "SaveLoad.h"
#include "Scenario.h"
#include "Settings.h"
#include "Synth.h"

#include "datakit/ByteWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/RatWriter.h"
#include "datakit/TanWriter.h"
#include "datakit/WaveWriter.h"

#include <array>
#include <string>
#include <vector>

namespace mkgame {

// These paths are the movie table's PATH "mov\\" joined with its #0 and #1 names, so renaming a
// movie means changing both places.
const char* const kLogoMovie = "mov\\logo.mpg";
const char* const kEndingMovie = "mov\\ending.mpg";

namespace {

// Layout of the title's buttons: the panel is kButtonW x kButtonH, the picture adds the glow margin.
constexpr int kButtonW = 220;
constexpr int kButtonH = 36;
// Vertical distance from one button's top to the next: 36 high plus a 6 pixel gap.
constexpr int kButtonPitch = 42;

// id becomes the .rat picture's buttonId, and file is the base name of the four state pictures and
// of the picture the .rat loads.
struct TitleButton
{
    int id;
    const char* file; // in the title folder
    ButtonLabel label;
};

// Array order fixes each button's slot from the top; the album button (id 4) is left out of the
// tiny layout.
const std::array<TitleButton, 5> kTitleButtons = {{
    {1, "b_new", {texts::kTitleNew, "NEW GAME"}},
    {2, "b_load", {texts::kTitleLoad, "LOAD"}},
    {3, "b_config", {texts::kTitleSettings, "SETTINGS"}},
    {4, "b_album", {texts::kTitleAlbum, "ALBUM"}},
    {5, "b_exit", {texts::kTitleExit, "EXIT"}},
}};

// key names the question picture (q_key), the kind's .rat file and its line in the dialog table
// all at once.
struct DialogKind
{
    const char* key; // the dialog table's key of the kind
    const char* question;
};

const std::array<DialogKind, 6> kDialogKinds = {{
    {"exit", texts::kAskExit},
    {"load", texts::kAskLoad},
    {"overwrite", texts::kAskOverwrite},
    {"go_title", texts::kAskGoTitle},
    {"go_next", texts::kAskGoNext},
    {"save", texts::kAskSave},
}};

// System sounds by number, in the table's order.
const std::array<const char*, kSystemSoundCount> kSystemSounds = {"focus.wav", "decide.wav", "cancel.wav",
                                                                  "appear.wav", "dialog.wav"};
// Indices into kSystemSounds (appear.wav and dialog.wav), passed as the sound number of a key
// frame.
constexpr int kSoundAppear = 3;
constexpr int kSoundDialog = 4;

std::string WithSuffix(const std::string& base, const char* suffix, const char* ext)
{
    return base + suffix + ext;
}

// The four state pictures of a button: name, namef, namel, nameb.
void ButtonPictures(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder,
                    const std::string& base, const ButtonLabel& label, int w, int h, int x, int y,
                    uint32_t priority)
{
    // All four states share one position and priority; only the suffix, the face drawn for the
    // state and the state flags differ.
    for (ButtonState state :
         {ButtonState::Normal, ButtonState::Focus, ButtonState::Locked, ButtonState::Disabled})
        out.Image(depth, folder + WithSuffix(base, StateSuffix(state), depth.imageExt),
                  ButtonFace(text, state, label, w, h), x, y, priority, StateFlags(state));
}

// Title: the in part fades the sky in, then the name, then slides the buttons in one after another; the out
// part fades everything; three twinkles run on cyclic tracks.
constexpr uint16_t kTitleIdle = 36;
constexpr uint16_t kTitleEnd = 54;
// 120 frames leave room for the cyclic twinkles, whose last key falls at 78 + 26 = 104.
constexpr uint32_t kTitleFrames = 120;

// Picture order is sky, name, version line, the three twinkles, then the buttons; a twinkle's
// copyOf refers to a picture by its index in this order.
datakit::RatLayout TitleRat(const Depth& depth, const Placed& logo, const Placed& version,
                            const std::vector<const TitleButton*>& buttons)
{
    datakit::RatLayout rat;
    rat.fps = 30;
    rat.frameCount = kTitleFrames;
    rat.idleFrame = kTitleIdle;
    rat.endFrame = kTitleEnd;

    datakit::RatPicture sky;
    sky.file = "bg.tbm";
    sky.keys = {Key(0, kClear, 0, 0), Key(20, kOpaque, 0, 0), Key(kTitleIdle, kOpaque, 0, 0),
                Key(kTitleEnd, kClear, 0, 0)};
    rat.pictures.push_back(sky);

    datakit::RatPicture name;
    name.file = std::string("logo") + depth.imageExt;
    // The name rises 10 pixels while fading in from frame 10 to 28, and the frame-10 key carries
    // the appear sound; it fades out 4 frames before kTitleEnd, at frame 50.
    name.keys = {Key(0, kClear, logo.x, logo.y + 10), Key(10, kClear, logo.x, logo.y + 10, 100, kSoundAppear),
                 Key(28, kOpaque, logo.x, logo.y), Key(kTitleIdle, kOpaque, logo.x, logo.y),
                 Key(kTitleEnd - 4, kClear, logo.x, logo.y)};
    rat.pictures.push_back(name);

    datakit::RatPicture line;
    line.file = std::string("version") + depth.imageExt;
    // The version line is fully shown at frame 24 and gone by 48, ahead of the name.
    line.keys = {Key(0, kClear, version.x, version.y), Key(24, kOpaque, version.x, version.y),
                 Key(kTitleIdle, kOpaque, version.x, version.y),
                 Key(kTitleEnd - 6, kClear, version.x, version.y)};
    rat.pictures.push_back(line);

    // Twinkles: the first opens the file, the others copy its object.
    const int firstSpark = static_cast<int>(rat.pictures.size());
    const int sparks[3][3] = {{88, 52, 0}, {560, 210, 40}, {380, 28, 78}}; // x, y, first frame of the flash
    for (const auto& [sx, sy, at] : sparks)
    {
        datakit::RatPicture spark;
        spark.file = std::string("spark") + depth.imageExt;
        // Only the first twinkle gets -1 and so opens the file; the second and third copy picture
        // 3.
        spark.copyOf = static_cast<int>(rat.pictures.size()) == firstSpark ? -1 : firstSpark;
        spark.flags = datakit::kRatCyclic;
        spark.pivotX = 16;
        spark.pivotY = 16;
        // Each flash uses keys at its start, start + 12 and start + 26; for example the one
        // starting at 40 peaks at 52 and clears at 66.
        spark.keys = {Key(at, kClear, sx, sy, 50, -1, 0), Key(at + 12, kOpaque, sx, sy, 100, -1, 30),
                      Key(at + 26, kClear, sx, sy, 50, -1, 60)};
        rat.pictures.push_back(spark);
    }

    // Centres a shorter list on the five-button block: with four buttons (5 - 4) * 42 / 2 = 21, so
    // the first top moves from 258 to 279.
    const int firstTop = 258 + (5 - static_cast<int>(buttons.size())) * kButtonPitch / 2;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // Subtracting kButtonMargin puts the picture's glow edge, not the panel, at this point,
        // matching the positions ButtonPictures gives the pictures.
        const int x = kScreenW / 2 - kButtonW / 2 - kButtonMargin;
        const int y = firstTop + static_cast<int>(i) * kButtonPitch - kButtonMargin;
        // Buttons start 3 frames apart and each slides 30 pixels left over 10 frames; the fifth
        // starts at 24 and lands at 34, before the idle frame 36.
        const int start = 12 + 3 * static_cast<int>(i);
        datakit::RatPicture button;
        button.file = std::string(buttons[i]->file) + depth.imageExt;
        button.buttonId = buttons[i]->id;
        button.flags = datakit::kRatFocusSound | datakit::kRatDecideSound;
        // The frame-0 key holds the button invisible and offset until its start frame; in the out
        // part it fades out by frame 46.
        button.keys = {Key(0, kClear, x + 30, y), Key(start, kClear, x + 30, y),
                       Key(start + 10, kOpaque, x, y), Key(kTitleIdle, kOpaque, x, y),
                       Key(kTitleIdle + 10, kClear, x, y)};
        rat.pictures.push_back(button);
    }
    return rat;
}

void BuildTitle(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "title\\";
    out.Opaque(depth, folder + "bg.tbm", NightSky(), 0, 0, 0);
    const Placed logo = TitleLogo(text);
    out.Image(depth, folder + "logo" + depth.imageExt, logo.canvas, logo.x, logo.y, 10);
    const Placed version = VersionLine(text);
    out.Image(depth, folder + "version" + depth.imageExt, version.canvas, version.x, version.y, 10);
    out.Image(depth, folder + "spark" + depth.imageExt, Sparkle(), 0, 0, 20);

    // tiny is the same list without the album button (id 4), which gives the four-button layout.
    std::vector<const TitleButton*> all, tiny;
    for (const TitleButton& b : kTitleButtons)
    {
        all.push_back(&b);
        if (b.id != 4)
            tiny.push_back(&b);
    }
    // The pictures sit where the five-button layout puts them; the key frames place them in either layout.
    for (size_t i = 0; i < all.size(); ++i)
        ButtonPictures(out, text, depth, folder, all[i]->file, all[i]->label, kButtonW + 2 * kButtonMargin,
                       kButtonH + 2 * kButtonMargin, kScreenW / 2 - kButtonW / 2 - kButtonMargin,
                       258 + static_cast<int>(i) * kButtonPitch - kButtonMargin, 30);
    // The same pictures serve both animations; only the key frames differ between title.rat and
    // tiny.rat.
    out.Write(folder + "title.rat", datakit::WriteRat(TitleRat(depth, logo, version, all)));
    out.Write(folder + "tiny.rat", datakit::WriteRat(TitleRat(depth, logo, version, tiny)));

    datakit::IdxTable table;
    auto& section = table.Section("TITLE");
    section.lines = {{"TITLE", folder + "title.rat"},
                     {"TINY", folder + "tiny.rat"},
                     {"BGM", "snd\\bgm\\title.wav"},
                     {"LOGO_MOVIE", "0"}};
    // This name must match the TITLE line BuildTables puts in each depth section.
    out.Write(std::string("dat\\vq_title") + (depth.is32 ? "32" : "16") + ".tbl",
              datakit::WriteIdxText(table));
}

// Dialog: a dim over the whole screen, and the window with its question and buttons as one group that grows
// in around the window's centre.
constexpr uint16_t kDialogIdle = 7;
constexpr uint16_t kDialogEnd = 14;
constexpr int kPanelW = 400;
constexpr int kPanelH = 150;
constexpr int kPanelX = (kScreenW - kPanelW) / 2;
constexpr int kPanelY = 165;
constexpr int kAnswerW = 120;
constexpr int kAnswerH = 32;

void BuildDialog(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "dialog\\";
    const std::string ext = depth.imageExt;
    out.Image(depth, folder + "dim" + ext, DialogDim(), 0, 0, 0);
    // The panel picture includes its shadow, so its corner sits kPanelShadow up and left of the
    // window.
    const int panelX = kPanelX - kPanelShadow, panelY = kPanelY - kPanelShadow;
    out.Image(depth, folder + "panel" + ext, DialogPanel(kPanelW, kPanelH), panelX, panelY, 10);
    const int answerY = kPanelY + 88 - kButtonMargin;
    // The yes face ends 14 pixels left of the screen centre and the no face starts 14 right of it,
    // leaving a 28 pixel gap.
    const int yesX = kScreenW / 2 - 14 - kAnswerW - kButtonMargin;
    const int noX = kScreenW / 2 + 14 - kButtonMargin;
    // Pictures are the answer size plus the glow margin on each side.
    const int answerW = kAnswerW + 2 * kButtonMargin, answerH = kAnswerH + 2 * kButtonMargin;
    ButtonPictures(out, text, depth, folder, "yes", {texts::kAnswerYes, ""}, answerW, answerH, yesX, answerY,
                   30);
    ButtonPictures(out, text, depth, folder, "no", {texts::kAnswerNo, ""}, answerW, answerH, noX, answerY,
                   30);

    datakit::IdxTable table;
    auto& section = table.Section("DIALOG");
    section.lines.push_back({"FN_BASE", folder});
    for (const DialogKind& kind : kDialogKinds)
    {
        const Canvas question = Caption(text, kind.question, 20, 0xFFFFFFFF);
        // Each question is centred horizontally on its own measured width, 30 pixels below the
        // window top.
        const int qx = (kScreenW - question.Width()) / 2;
        const int qy = kPanelY + 30;
        const std::string questionFile = std::string("q_") + kind.key + ext;
        out.Image(depth, folder + questionFile, question, qx, qy, 20);

        RatPanel rat(kDialogIdle, kDialogEnd, ext, 92, 96);
        rat.Dim();
        // The window fade carries the dialog sound, so the sound plays as the window appears.
        rat.Window(kPanelW, kPanelH, rat.Fade(panelX, panelY, kSoundDialog));
        rat.Caption(std::string("q_") + kind.key, qx, qy);
        // The yes and no buttons get ids 110 and 111 and take the faces' corners without the glow
        // margin that the pictures' positions include.
        rat.Button("yes", 110, datakit::kRatDecideSound, yesX + kButtonMargin, answerY + kButtonMargin);
        rat.Button("no", 111, datakit::kRatCancelSound, noX + kButtonMargin, answerY + kButtonMargin);
        const std::string ratFile = std::string(kind.key) + ".rat";
        out.Write(folder + ratFile, rat.Bytes());
        // The rat file is listed without its folder; the folder is given once by the FN_BASE line.
        section.lines.push_back({kind.key, ratFile});
    }
    out.Write(std::string("dat\\vq_dialog") + (depth.is32 ? "32" : "16") + ".tbl",
              datakit::WriteIdxText(table));
}

// The font table: a palette and four external characters (three icons and an animated marker).
void BuildFont(GameFolder& out, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "font\\";
    const std::string ext = depth.imageExt;
    out.Image(depth, folder + "heart" + ext, HeartIcon(), 0, 0, 0);
    out.Image(depth, folder + "star" + ext, StarIcon(), 0, 0, 0);
    out.Image(depth, folder + "note" + ext, NoteIcon(), 0, 0, 0);
    datakit::TanFile tan;
    // Every wait-marker frame is encoded into a 16 x 18 cell.
    tan.width = 16;
    tan.height = 18;
    datakit::TanSequence sequence;
    sequence.weight = 1;
    const std::vector<Canvas> frames = WaitMarkerFrames();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        tan.images.push_back(GameFolder::EncodeImage(depth, frames[i], 0, 0, 0));
        // Frames play in the order WaitMarkerFrames returns them, each with the same 140 value, in
        // a single sequence of weight 1.
        sequence.frames.push_back({static_cast<int32_t>(i), 140});
    }
    tan.sequences.push_back(sequence);
    out.Write(folder + "wait.tan", datakit::WriteTan(tan));

    datakit::IdxTable table;
    // Eight text colours, #0 to #7, as hex RGB strings.
    table.Section("FONT_COLOR").lines = {{"#0", "0xFFFFFF"}, {"#1", "0xFFE9A0"}, {"#2", "0xA0C8FF"},
                                         {"#3", "0xFF9090"}, {"#4", "0xA0F0B0"}, {"#5", "0xB0B0B8"},
                                         {"#6", "0x202020"}, {"#7", "0xFFC0E0"}};
    // Maps character numbers #1 to #4 to the sections below; each name must match a Section call
    // exactly.
    table.Section("FONT_EX").lines = {
        {"Folder", folder}, {"#1", "EX_HEART"}, {"#2", "EX_STAR"}, {"#3", "EX_NOTE"}, {"#4", "EX_WAIT"}};
    // The icons share origin offsets of 1 and 3; the animated marker uses 2 and 2.
    table.Section("EX_HEART").lines = {{"File", "heart" + ext}, {"OrgX", "1"}, {"OrgY", "3"}};
    table.Section("EX_STAR").lines = {{"File", "star" + ext}, {"OrgX", "1"}, {"OrgY", "3"}};
    table.Section("EX_NOTE").lines = {{"File", "note" + ext}, {"OrgX", "1"}, {"OrgY", "3"}};
    table.Section("EX_WAIT").lines = {{"File", "wait.tan"}, {"OrgX", "2"}, {"OrgY", "2"}};
    out.Write(std::string("dat\\vq_font") + (depth.is32 ? "32" : "16") + ".tbl",
              datakit::WriteIdxText(table));
}

void BuildSounds(GameFolder& out)
{
    // System sounds are mono 16-bit at kSoundRate; the title music below uses the same format but
    // in stereo.
    const datakit::WaveFormat mono = datakit::PcmFormat(1, kSoundRate, 16);
    for (int i = 0; i < kSystemSoundCount; ++i)
        out.Write(std::string("snd\\sys\\") + kSystemSounds[i],
                  datakit::WaveFile(mono, datakit::Pcm16Bytes(SystemSound(i))));
    out.Write("snd\\bgm\\title.wav",
              datakit::WaveFile(datakit::PcmFormat(2, kSoundRate, 16), datakit::Pcm16Bytes(TitleMusic())));

    datakit::IdxTable table;
    auto& section = table.Section("VQ_SYSSOUND");
    section.lines.push_back({"PATH", "snd\\sys\\"});
    // Keys #0 to #4 follow kSystemSounds order, which is the numbering kSoundAppear and
    // kSoundDialog rely on.
    for (int i = 0; i < kSystemSoundCount; ++i)
    {
        // Appended rather than "#" + std::to_string(i): GCC 12 at -O3 takes the inlined insert of the
        // latter for an overlapping copy and stops the build with -Werror=restrict.
        std::string key(1, '#');
        key += std::to_string(i);
        section.lines.push_back({key, kSystemSounds[i]});
    }
    out.Write("dat\\vq_syssnd.tbl", datakit::WriteIdxText(table));
}

void BuildTables(GameFolder& out, const std::filesystem::path& samples)
{
    datakit::IdxTable base;
    base.Section("BASE").lines = {
        {"TIMER_EVENTS", "60"},     {"SAVEDATA", "save\\vq%02d.sav"},  {"ENTRY", "title"},
        {"CONFIG", kSettingsTable}, {"SYS_SND", "dat\\vq_syssnd.tbl"}, {"MOVIE", "dat\\vq_movie.tbl"}};
    // Lines are appended to sections.back(), which is BASE only while no other section is added
    // before these loops.
    for (const datakit::IdxLine& line : MapBaseLines())
        base.sections.back().lines.push_back(line);
    for (const datakit::IdxLine& line : ScenarioBaseLines())
        base.sections.back().lines.push_back(line);
    base.sections.back().lines.push_back({"SAVELOAD", kSaveLoadTable});
    // Each depth gets its own section with the same keys; paths differ only in the "32"/"16" bits
    // and the depth's folder and image extension.
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        const std::string bits = depth->is32 ? "32" : "16";
        base.Section(depth->section).lines = {
            {"FONT", "dat\\vq_font" + bits + ".tbl"},
            {"CURSOR", std::string(depth->folder) + "cursor" + depth->imageExt},
            {"TITLE", "dat\\vq_title" + bits + ".tbl"},
            {"DIALOG", "dat\\vq_dialog" + bits + ".tbl"}};
        for (const datakit::IdxLine& line : MapDepthLines(*depth))
            base.sections.back().lines.push_back(line);
        base.sections.back().lines.push_back(MenuDepthLine(*depth));
        base.sections.back().lines.push_back(AlbumDepthLine(*depth));
        base.sections.back().lines.push_back(ParamDepthLine(*depth));
        base.sections.back().lines.push_back(BattleResultDepthLine(*depth));
        for (const datakit::IdxLine& line : ChapterTitleDepthLines(*depth))
            base.sections.back().lines.push_back(line);
        // The other builders' entries follow the fixed ones in this order within each depth
        // section.
        base.sections.back().lines.push_back(EyecatchDepthLine(*depth));
        base.sections.back().lines.push_back(AdventureDepthLine(*depth));
    }
    base.Section("PARAM").lines = {{"NUM_HEROINES", "5"}};
    base.Section("SLG").lines = BattleSlgLines();
    out.Write("dat\\vq_base.tbl", datakit::WriteIdxText(base));

    datakit::IdxTable movie;
    // #0 plays before the title; #1 closes the story (\Movie(1)) and is the album's movie entry.
    movie.Section("MOVIE").lines = {{"PATH", "mov\\"}, {"#0", "logo.mpg"}, {"#1", "ending.mpg"}};
    out.Write("dat\\vq_movie.tbl", datakit::WriteIdxText(movie));

    std::vector<uint8_t> config;
    // The settings file is copied byte for byte from the samples folder; if it is missing the
    // whole build stops with WriteError.
    if (!datakit::ReadFile((samples / "VQ_config.ini").string(), config))
        throw WriteError("cannot read " + (samples / "VQ_config.ini").string());
    out.Write("VQ_config.ini", config);
}

} // namespace

// Tables come first, then sounds and the other builders. The scenario folder is a sibling of
// samples: for samples "x/samples" it reads "x/scenario". The loop writes the per-depth cursor,
// font, title and dialog files that the base table's depth sections name.
void BuildGameData(GameFolder& out, GlyphText& text, const std::filesystem::path& samples)
{
    BuildTables(out, samples);
    BuildSounds(out);
    BuildSettings(out, text);
    BuildSaveLoad(out, text);
    BuildModels(out);
    BuildMapData(out, text);
    BuildScenario(out, samples.parent_path() / "scenario");
    BuildAdventureData(out, text, samples.parent_path() / "scenario");
    BuildMenu(out, text);
    BuildChapterTitles(out, text);
    BuildAlbum(out, text);
    BuildEyecatches(out, text);
    BuildParam(out, text);
    BuildBattleResult(out, text);
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        // This path matches the CURSOR line written for the same depth in BuildTables.
        out.Image(*depth, std::string(depth->folder) + "cursor" + depth->imageExt, Cursor(), 0, 0, 0);
        BuildFont(out, *depth);
        BuildTitle(out, text, *depth);
        BuildDialog(out, text, *depth);
    }
}

} // namespace mkgame
