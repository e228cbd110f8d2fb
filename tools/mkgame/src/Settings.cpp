/*
 * Builds the settings screen for both colour depths and the table that points the game at it.
 * BuildSettings first writes the sample voice wave, then calls BuildLayout once per depth.
 * BuildLayout writes each picture into that depth's config folder and at once records the same
 * item in a RatPanel, so the dim, the panel, the captions and the buttons stay in step. It then
 * writes config.rat. Last, the table of sounds and per-depth layout entries goes to
 * dat\vq_config.tbl.
 */
#include "Settings.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "RatPanel.h"
#include "Synth.h"

#include "datakit/IdxWriter.h"
#include "datakit/RatWriter.h"
#include "datakit/WaveWriter.h"

#include <string>
#include <vector>

namespace mkgame {

const char* const kSettingsTable = "dat\\vq_config.tbl";

namespace {

constexpr uint16_t kIdle = 8;
constexpr uint16_t kEnd = 14;

constexpr int kPanelW = 560;
constexpr int kPanelH = 420;
constexpr int kPanelX = (kScreenW - kPanelW) / 2;
constexpr int kPanelY = 30;
constexpr int kRowTop = 96;
constexpr int kRowPitch = 38;
constexpr int kLabelX = 84;
constexpr int kChoiceX = 250;
constexpr int kChoiceW = 80; // the face, without the glow margin
constexpr int kChoiceH = 28;
constexpr int kChoicePitch = 90;
constexpr int kStepX = 350;
constexpr int kStepW = 26;
constexpr int kStepPitch = 32;

// A settings button: id is what the panel reports when it is pressed, file names its pictures and
// label is the text drawn on it.
struct Choice
{
    int id;
    const char* file;
    const char* label;
};

// Buttons of one row sit left to right from kChoiceX, kChoicePitch apart, after the row's caption.
struct Row
{
    const char* label;
    std::vector<Choice> choices;
};

// The option rows, each button with the value it stands for in its place (see the settings screen).
const std::vector<Row> kOptionRows = {
    {texts::kRowMessageWait,
     {{10, "wait2", texts::kWaitLong}, {11, "wait1", texts::kWaitShort}, {12, "wait0", texts::kWaitNone}}},
    {texts::kRowAutoSpeed,
     {{13, "auto2", texts::kAutoSlow}, {14, "auto1", texts::kAutoNormal}, {15, "auto0", texts::kAutoFast}}},
    {texts::kRowEffects, {{17, "fx_on", "ON"}, {16, "fx_off", "OFF"}}},
    {texts::kRowColours, {{19, "depth32", "32bit"}, {18, "depth16", "16bit"}}},
    {texts::kRowShow,
     {{20, "show2", texts::kShowHigh}, {21, "show1", texts::kShowMiddle}, {22, "show0", texts::kShowLow}}},
};

struct VolumeRow
{
    const char* label;
    // Ids run on from it: BGM is 24 with steps 25 to 29, voice is 30 with 31 to 35, and sound is
    // 36 with 37 to 41, so they never meet OK at 42.
    int muteId; // the five steps follow it
};

const std::vector<VolumeRow> kVolumeRows = {
    {"BGM", 24},
    {texts::kRowVoice, 30},
    {texts::kRowSound, 36},
};

// Every picture is written before its panel entry, and the dim comes first so the panel's groups
// follow it.
void BuildLayout(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = std::string(depth.folder) + "config\\";
    const std::string ext = depth.imageExt;
    RatPanel rat(kIdle, kEnd, ext);

    out.Image(depth, folder + "dim" + ext, DialogDim(), 0, 0, 0);
    rat.Dim();

    // The window leads the group of everything else, which grows in around its centre.
    const int panelX = kPanelX - kPanelShadow, panelY = kPanelY - kPanelShadow;
    // The picture includes the shadow, so it starts kPanelShadow up and left and its face lands at
    // kPanelX, kPanelY.
    out.Image(depth, folder + "panel" + ext, DialogPanel(kPanelW, kPanelH), panelX, panelY, 10);
    rat.Window(kPanelW, kPanelH, rat.Fade(panelX, panelY, 4));

    const auto caption = [&](const std::string& file, const Canvas& canvas, int x, int y) {
        out.Image(depth, folder + file + ext, canvas, x, y, 20);
        rat.Caption(file, x, y);
    };

    caption("head", Caption(text, texts::kSettingsHead, 22, 0xFFF2DA9C), kPanelX + 28, kPanelY + 16);

    // Picture sizes add the glow margin on both sides; an 80 by 28 face gives 80 + 2 *
    // kButtonMargin across.
    const int choiceW = kChoiceW + 2 * kButtonMargin, choiceH = kChoiceH + 2 * kButtonMargin;
    int row = 0;
    for (const Row& r : kOptionRows)
    {
        // Rows stack kRowPitch apart: row 0 at y 96, row 2 at 172.
        const int y = kRowTop + row * kRowPitch;
        caption("row" + std::to_string(row), Caption(text, r.label, 16, 0xFFE8E6FF), kLabelX, y + 3);
        for (size_t i = 0; i < r.choices.size(); ++i)
        {
            const Choice& c = r.choices[i];
            LabelButtonStates(out, depth, folder, c.file, text, {c.label, ""}, choiceW, choiceH);
            rat.Button(c.file, c.id, datakit::kRatDecideSound, kChoiceX + static_cast<int>(i) * kChoicePitch,
                       y);
        }
        ++row;
    }

    // The volume rows share their pictures: a mute button and five steps of rising bars.
    LabelButtonStates(out, depth, folder, "mute", text, {texts::kMute, ""}, choiceW, choiceH);
    for (int level = 1; level <= 5; ++level)
        ButtonStates(out, depth, folder, "step" + std::to_string(level), [&](ButtonState state) {
            return StepFace(state, level, kStepW + 2 * kButtonMargin, choiceH);
        });
    // row carries on from the five option rows, so BGM lands at 96 + 5 * 38 = 286, voice at 324
    // and sound at 362.
    for (const VolumeRow& v : kVolumeRows)
    {
        const int y = kRowTop + row * kRowPitch;
        caption("row" + std::to_string(row), Caption(text, v.label, 16, 0xFFE8E6FF), kLabelX, y + 3);
        rat.Button("mute", v.muteId, datakit::kRatDecideSound, kChoiceX, y);
        for (int level = 1; level <= 5; ++level)
            rat.Button("step" + std::to_string(level), v.muteId + level, datakit::kRatDecideSound,
                       kStepX + (level - 1) * kStepPitch, y);
        ++row;
    }

    const int answerW = 120 + 2 * kButtonMargin, answerH = 32 + 2 * kButtonMargin;
    // 30 + 420 - 52 puts both answer buttons at y 398, inside the panel's lower edge.
    const int answerY = kPanelY + kPanelH - 52;
    LabelButtonStates(out, depth, folder, "ok", text, {"OK", ""}, answerW, answerH);
    LabelButtonStates(out, depth, folder, "cancel", text, {texts::kCancel, ""}, answerW, answerH);
    // The two 120-wide faces leave a 28-pixel gap centred on the screen: OK ends 14 left of centre
    // and Cancel starts 14 right of it.
    rat.Button("ok", 42, datakit::kRatDecideSound, kScreenW / 2 - 14 - 120, answerY);
    rat.Button("cancel", 43, datakit::kRatCancelSound, kScreenW / 2 + 14, answerY);

    out.Write(folder + "config.rat", rat.Bytes());
}

} // namespace

void BuildSettings(GameFolder& out, GlyphText& text)
{
    // The SOUND section's VOICE entry names this file, so it must be written for the table's path
    // to exist.
    out.Write("snd\\sample\\voice.wav",
              datakit::WaveFile(datakit::PcmFormat(1, kSoundRate, 16), datakit::Pcm16Bytes(VoiceSample())));

    datakit::IdxTable table;
    table.Section("SOUND").lines = {
        {"SE", "snd\\sys\\decide.wav"}, {"VOICE", "snd\\sample\\voice.wav"}, {"BGM", "snd\\bgm\\title.wav"}};
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        BuildLayout(out, text, *depth);
        // One layout serves every case: the screen itself disables the voice or the restricted buttons.
        const std::string rat = std::string(depth->folder) + "config\\config.rat";
        table.Section(depth->section).lines = {
            {"CONFIG", rat}, {"DISABLE_A", rat}, {"DISABLE_V", rat}, {"DISABLE_AV", rat}};
    }
    // Written once, after both depth sections are filled in.
    out.Write(kSettingsTable, datakit::WriteIdxText(table));
}

} // namespace mkgame
