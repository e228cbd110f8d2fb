#include "AdventureData.h"

#include "AdventureArt.h"
#include "Art.h"
#include "MapArt.h"
#include "MkgameTexts.h"
#include "Noise.h"
#include "RatKeys.h"
#include "Scenario.h"
#include "Synth.h"

#include "datakit/ByteWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/RatWriter.h"
#include "datakit/WaveWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace mkgame {

namespace {

// ---- Layout the screen's code and these pictures share -------------------------------------------------

// The talk window and the face window sit where the map's do: the speaker's name at (172, 349) and the page
// lines at x 144 fall on the talk window's name plate and rules.
constexpr int kTalkX = 132, kTalkY = 340;
constexpr int kFaceWinX = 8, kFaceWinY = 340;
// The place card sits in the top right corner above the telop's first line (y 100) and the selection window
// (y 133 and below), so that neither the page nor the choices run under it.
constexpr int kPlaceWinX = 452, kPlaceWinY = 6, kPlaceWinH = 90;
constexpr int kCardX = 458, kCardY = 12, kCardH = kPlaceWinH - 12;

// The window buttons: auto, backlog and hide on the talk window's top row (above the telop's panel in the
// telop, left of the place plate, which stays over the telop), the click-wait mark at the talk window's
// bottom right (the telop's is placed by the screen).
constexpr int kPillW = 50, kPillH = 22;
constexpr int kPillX[3] = {470, 524, 578};
constexpr int kTelopPillX[3] = {290, 344, 398};
constexpr int kTalkPillY = 347, kTelopPillY = 56;
constexpr int kTalkWaitX = 606, kTalkWaitY = 448;
constexpr int kTelopWaitX = 314, kTelopWaitY = 100;
// The backlog's buttons in a column right of its panel.
constexpr int kLogButtonX = 582, kLogButtonW = 50;
constexpr int kCloseY = 30, kCloseH = 26;
constexpr int kOlderY = 190, kNewerY = 250, kArrowH = 40;

// The selection: bars at x 139 (their focused pictures 3 pixels larger all round at x 136), windows round
// the bars of up to three and of four or five choices.
constexpr int kBarX = 139, kBarW = 362, kBarH = 22, kBarGlow = 3;
constexpr int kSelWinX = 124, kSelWinW = 392;
constexpr int kSelWin1Y = 152, kSelWin1H = 102;
constexpr int kSelWin2Y = 133, kSelWin2H = 144;

// The item window and its one item.
constexpr int kItemWinX = 190, kItemWinY = 120, kItemWinW = 260, kItemWinH = 200;
constexpr int kItemX = 206, kItemY = 136, kItemW = 228, kItemH = 168;
constexpr int kBadgeItem = 101; // above the window buttons' entry numbers

// Priorities: background 0, faces 10 (plus their slot's 1, 3 or 5), windows 50, the telop and the choices
// 62, the place card 63 and 64, the backlog 65, window buttons 70 (focused 71), item 80, animations above
// all but the texts (0xF000) and the fade cover.
constexpr uint32_t kPriorityBackground = 0;
constexpr uint32_t kPriorityFace = 10;
constexpr uint32_t kPriorityWindow = 50;
constexpr uint32_t kPriorityOverPlace = 62;
// The card stays clear of the telop's panel, which would dim it; the backlog covers it, its buttons above.
constexpr uint32_t kPriorityPlate = 63;
constexpr uint32_t kPriorityCard = 64;
constexpr uint32_t kPriorityBacklog = 65;
constexpr uint32_t kPriorityBar = kPriorityOverPlace + 1;
constexpr uint32_t kPriorityButton = 70;
constexpr uint32_t kPriorityItem = 80;
constexpr int32_t kPriorityAnimation = 0x8000;

const uint32_t kClickable = datakit::kPicClickable;

// ---- Entries -------------------------------------------------------------------------------------------

// The story's faces: pilot n's 10n + 1 (calm), 10n + 2 (smiling), 10n + 3 (troubled).
struct FaceEntry
{
    int number;
    int code;
    Expression expression;
};
std::vector<FaceEntry> Faces()
{
    std::vector<FaceEntry> faces;
    for (int code = 1; code <= 5; ++code)
        for (const auto& [k, e] :
             {std::pair{1, Expression::Calm}, {2, Expression::Smile}, {3, Expression::Worried}})
            faces.push_back({10 * code + k, code, e});
    return faces;
}

constexpr int kBackgrounds = 11;

// The place card of each background, in the backgrounds' order: the block it lies in at the hour the story
// shows it, or the room itself. The album's pictures the ending shows come after them: 500 the harbour at
// sunset, 501 the bay the next morning.
struct Card
{
    int number;
    const char* file;
    std::variant<PlaceView, int> view; // a block's scene, or a background drawn small
    const char* caption;
};
const std::array<Card, 12> kCards = {{
    {1, "card1", PlaceView::HarbourDay, texts::kBlockHarbour},
    {2, "card2", PlaceView::TownDay, texts::kBlockTown},
    {3, "card3", PlaceView::AcademyDay, texts::kBlockAcademy},
    {4, "card4", PlaceView::HillDay, texts::kBlockHill},
    {5, "card5", 5, "\x8d\xec\x90\xed\x8e\xba"}, // "作戦室" (the briefing room)
    {6, "card6", 6, texts::kPlaceDiner},
    {7, "card7", PlaceView::HarbourNight, texts::kBlockHarbour},
    {8, "card8", PlaceView::TownNight, texts::kBlockTown},
    {9, "card9", PlaceView::HillNight, texts::kBlockHill},
    {10, "card10", PlaceView::HillEvening, texts::kBlockHill},
    {11, "card11", 11, texts::kPlaceDiner},
    {500, "card500", PlaceView::HarbourEvening, texts::kBlockHarbour},
}};
const std::array<std::pair<int, int>, 1> kSharedCards = {{{501, 1}}};

// The button-set animations by entry number.
struct Animation
{
    int number;
    const char* file;
};
const std::array<Animation, 2> kAnimations = {{{1, "exclaim"}, {2, "twinkle"}}};

std::string Key3(int n)
{
    char key[16];
    std::snprintf(key, sizeof key, "%03d", n);
    return key;
}

std::string Numbered(int n)
{
    std::string key(1, '#');
    key += std::to_string(n);
    return key;
}

std::string AdvFolder(const Depth& depth)
{
    return std::string(depth.folder) + "adv\\";
}

std::string RatFolder(const Depth& depth)
{
    return std::string(depth.folder) + "adv\\rat\\";
}

// The window buttons' pictures by entry number: talk 0-9, telop 10-19, backlog 20-27.
std::array<std::string, 28> ButtonFiles()
{
    std::array<std::string, 28> files;
    for (int kind = 0; kind < 2; ++kind)
    {
        const std::string stem = kind == 0 ? "t_" : "p_";
        const int base = kind * 10;
        files[base + 0] = stem + "wait";
        files[base + 1] = stem + "auto";
        files[base + 2] = stem + "log";
        files[base + 3] = stem + "hide";
        files[base + 4] = stem + "waitf";
        files[base + 5] = stem + "autof";
        files[base + 6] = stem + "logf";
        files[base + 7] = stem + "hidef";
        files[base + 8] = stem + "autoo";
        files[base + 9] = stem + "hided";
    }
    const char* const backlog[8] = {"b_close",  "b_older",  "b_newer",  "b_closef",
                                    "b_olderf", "b_newerf", "b_olderd", "b_newerd"};
    for (int i = 0; i < 8; ++i)
        files[20 + i] = backlog[i];
    return files;
}

// ---- Pictures ------------------------------------------------------------------------------------------

struct Drawn
{
    std::vector<Canvas> backgrounds;
    std::vector<Canvas> busts; // in Faces() order
    std::vector<Canvas> cards; // in kCards order
};

Canvas DrawCard(GlyphText& text, const Card& card)
{
    if (const PlaceView* view = std::get_if<PlaceView>(&card.view))
        return PlaceScene(text, *view, card.caption, kCardH);
    // A room: its background drawn small, the middle band of it.
    const Canvas room = StoryBackground(std::get<int>(card.view), kPlacePictureW, kPlacePictureH);
    Canvas c(kPlacePictureW, kCardH);
    c.Draw(room, 0, -(kPlacePictureH - kCardH) / 2);
    FinishPlaceCard(text, c, card.caption);
    return c;
}

void WriteButtons(GameFolder& out, GlyphText& text, const Depth& depth)
{
    const std::string folder = AdvFolder(depth), ext = depth.imageExt;
    const std::array<std::string, 28> files = ButtonFiles();
    static const char* const kLabels[3] = {"AUTO", "LOG", "HIDE"};
    for (int kind = 0; kind < 2; ++kind)
    {
        const int base = kind * 10;
        const int pillY = kind == 0 ? kTalkPillY : kTelopPillY;
        const int* const pillX = kind == 0 ? kPillX : kTelopPillX;
        const int waitX = kind == 0 ? kTalkWaitX : kTelopWaitX, waitY = kind == 0 ? kTalkWaitY : kTelopWaitY;
        out.Compressed(depth, folder + files[base + 0] + ext, WaitMark(false), waitX, waitY, kPriorityButton,
                       kClickable);
        out.Compressed(depth, folder + files[base + 4] + ext, WaitMark(true), waitX, waitY,
                       kPriorityButton + 1, kClickable);
        for (int b = 0; b < 3; ++b)
        {
            const int x = pillX[b];
            out.Compressed(depth, folder + files[base + 1 + b] + ext,
                           PillButton(text, kLabels[b], PillState::Normal, kPillW, kPillH), x, pillY,
                           kPriorityButton, kClickable);
            out.Compressed(depth, folder + files[base + 5 + b] + ext,
                           PillButton(text, kLabels[b], PillState::Focus, kPillW, kPillH), x, pillY,
                           kPriorityButton + 1, kClickable);
        }
        out.Compressed(depth, folder + files[base + 8] + ext,
                       PillButton(text, kLabels[0], PillState::On, kPillW, kPillH), pillX[0], pillY,
                       kPriorityButton, kClickable);
        out.Compressed(depth, folder + files[base + 9] + ext,
                       PillButton(text, kLabels[2], PillState::Disabled, kPillW, kPillH), pillX[2], pillY,
                       kPriorityButton);
    }
    out.Compressed(depth, folder + files[20] + ext,
                   PillButton(text, "CLOSE", PillState::Normal, kLogButtonW, kCloseH), kLogButtonX, kCloseY,
                   kPriorityButton, kClickable);
    out.Compressed(depth, folder + files[23] + ext,
                   PillButton(text, "CLOSE", PillState::Focus, kLogButtonW, kCloseH), kLogButtonX, kCloseY,
                   kPriorityButton + 1, kClickable);
    for (int i = 0; i < 2; ++i)
    {
        const bool up = i == 0;
        const int y = up ? kOlderY : kNewerY;
        out.Compressed(depth, folder + files[21 + i] + ext,
                       ArrowButton(PillState::Normal, up, kLogButtonW, kArrowH), kLogButtonX, y,
                       kPriorityButton, kClickable);
        out.Compressed(depth, folder + files[24 + i] + ext,
                       ArrowButton(PillState::Focus, up, kLogButtonW, kArrowH), kLogButtonX, y,
                       kPriorityButton + 1, kClickable);
        out.Compressed(depth, folder + files[26 + i] + ext,
                       ArrowButton(PillState::Disabled, up, kLogButtonW, kArrowH), kLogButtonX, y,
                       kPriorityButton);
    }
}

void WriteAnimations(GameFolder& out, const Depth& depth)
{
    const std::string folder = RatFolder(depth), ext = depth.imageExt;
    out.Compressed(depth, folder + "exclaim" + ext, ExclaimMark(), 0, 0, 0);
    out.Compressed(depth, folder + "twinkle" + ext, Twinkle(), 0, 0, 0);

    // A "!" pops up over the centre face, stays, and fades.
    datakit::RatLayout exclaim;
    exclaim.fps = 30;
    exclaim.frameCount = 46;
    exclaim.idleFrame = 30;
    exclaim.endFrame = 45;
    exclaim.priority = kPriorityAnimation;
    datakit::RatPicture mark;
    mark.file = "exclaim" + ext;
    mark.pivotX = mark.pivotY = 32;
    mark.keys = {Key(0, kClear, 288, 100, 30), Key(5, kOpaque, 288, 96, 120), Key(8, kOpaque, 288, 98, 100),
                 Key(30, kOpaque, 288, 98, 100), Key(45, kClear, 288, 90, 100)};
    exclaim.pictures.push_back(mark);
    out.Write(folder + "exclaim.rat", datakit::WriteRat(exclaim));

    // Three twinkles over the scene, one after another.
    datakit::RatLayout twinkle;
    twinkle.fps = 30;
    twinkle.frameCount = 41;
    twinkle.idleFrame = 30;
    twinkle.endFrame = 40;
    twinkle.priority = kPriorityAnimation;
    const int at[3][3] = {{200, 90, 0}, {420, 70, 6}, {330, 150, 12}};
    for (int i = 0; i < 3; ++i)
    {
        datakit::RatPicture p;
        p.file = "twinkle" + ext;
        p.copyOf = i == 0 ? -1 : 0;
        p.pivotX = p.pivotY = 16;
        const auto [x, y, start] = std::tuple{at[i][0], at[i][1], at[i][2]};
        p.keys = {Key(0, kClear, x, y, 40), Key(start, kClear, x, y, 40),
                  Key(start + 8, kOpaque, x, y, 110, -1, 45), Key(start + 18, kClear, x, y, 60, -1, 90),
                  Key(40, kClear, x, y, 60, -1, 90)};
        twinkle.pictures.push_back(p);
    }
    out.Write(folder + "twinkle.rat", datakit::WriteRat(twinkle));

    datakit::IdxTable table;
    auto& section = table.Section("ADV_RAT");
    section.lines.push_back({"PATH", folder});
    // Each entry under its number and under its "%03d" key.
    for (const Animation& a : kAnimations)
    {
        section.lines.push_back({Numbered(a.number), std::string(a.file) + ".rat"});
        section.lines.push_back({Key3(a.number), std::string(a.file) + ".rat"});
    }
    out.Write(DepthTable("vq_rat", depth), datakit::WriteIdxText(table));
}

void WritePictures(GameFolder& out, GlyphText& text, const Depth& depth, const Drawn& drawn)
{
    const std::string folder = AdvFolder(depth), ext = depth.imageExt;
    out.Compressed(depth, folder + "talk" + ext, TalkWindow(), kTalkX, kTalkY, kPriorityWindow);
    out.Compressed(depth, folder + "facewin" + ext, FaceWindow(), kFaceWinX, kFaceWinY, kPriorityWindow);
    out.Compressed(depth, folder + "placewin" + ext, PlaceWindow(kPlaceWinH), kPlaceWinX, kPlaceWinY,
                   kPriorityPlate);
    out.Compressed(depth, folder + "telop" + ext, TelopWindow(), 0, 0, kPriorityOverPlace);
    out.Compressed(depth, folder + "backlog" + ext, BacklogWindow(), 0, 0, kPriorityBacklog);
    out.Compressed(depth, folder + "selwin1" + ext, SelectionWindow(kSelWinW, kSelWin1H), kSelWinX, kSelWin1Y,
                   kPriorityOverPlace);
    out.Compressed(depth, folder + "selwin2" + ext, SelectionWindow(kSelWinW, kSelWin2H), kSelWinX, kSelWin2Y,
                   kPriorityOverPlace);
    out.Compressed(depth, folder + "selbar1" + ext, SelectionBar(kBarW, kBarH, false), kBarX, 0, kPriorityBar,
                   kClickable);
    out.Compressed(depth, folder + "selbar2" + ext,
                   SelectionBar(kBarW + 2 * kBarGlow, kBarH + 2 * kBarGlow, true), kBarX - kBarGlow, 0,
                   kPriorityBar + 1, kClickable);
    out.Compressed(depth, folder + "itemwin" + ext, ItemWindow(kItemWinW, kItemWinH), kItemWinX, kItemWinY,
                   kPriorityItem);
    out.Compressed(depth, folder + "item" + std::to_string(kBadgeItem) + ext, ItemBadge(kItemW, kItemH),
                   kItemX, kItemY, kPriorityItem + 1);
    WriteButtons(out, text, depth);

    const std::vector<FaceEntry> faces = Faces();
    const std::string faceFolder = std::string(depth.folder) + "face\\";
    for (size_t i = 0; i < faces.size(); ++i)
        out.Compressed(depth, faceFolder + "b" + Key3(faces[i].number) + ext, drawn.busts[i], kBustX, kBustY,
                       kPriorityFace);
    const std::string cgFolder = std::string(depth.folder) + "cg\\";
    for (int n = 1; n <= kBackgrounds; ++n)
        out.Compressed(depth, cgFolder + "adv" + Key3(n) + ext, drawn.backgrounds[n - 1], 0, 0,
                       kPriorityBackground);
    for (size_t i = 0; i < kCards.size(); ++i)
        out.Compressed(depth, std::string(depth.folder) + "bg\\" + kCards[i].file + ext, drawn.cards[i],
                       kCardX, kCardY, kPriorityCard);
    WriteAnimations(out, depth);
}

// ---- Voices --------------------------------------------------------------------------------------------

// A speaker's voice: pitch in Hz, how far the formants sit above an adult's, and the speaking rate.
struct VoiceTimbre
{
    double pitch;
    double formantScale;
    double syllableSeconds;
};

VoiceTimbre TimbreOf(int speaker)
{
    switch (speaker)
    {
    case 1: // quiet and low
        return {215, 1.12, 0.15};
    case 2: // bright and quick
        return {290, 1.2, 0.115};
    case 5: // calm, measured
        return {200, 1.1, 0.14};
    default:
        return {240, 1.15, 0.13};
    }
}

// A spoken-sounding phrase: syllables of a consonant burst and a vowel (harmonics of the pitch weighted by
// the vowel's three formants), the pitch falling over the phrase with a lift at its end; seeded by the name
// so that every build says the same.
std::vector<int16_t> Voice(const std::string& name, int speaker)
{
    const VoiceTimbre timbre = TimbreOf(speaker);
    uint32_t seed = 2166136261u;
    for (char ch : name)
        seed = (seed ^ static_cast<uint8_t>(ch)) * 16777619u;
    Random random(seed | 1);

    // Formants (Hz) of a, i, u, e, o.
    static const double kVowels[5][3] = {
        {800, 1200, 2600}, {300, 2300, 3000}, {350, 1300, 2500}, {500, 1900, 2600}, {500, 900, 2500}};
    const int syllables = 7 + static_cast<int>(random.Range(0, 7.99f));
    const double rate = kSoundRate;
    const size_t total = static_cast<size_t>((syllables * timbre.syllableSeconds + 0.25) * rate);
    std::vector<double> s(total, 0.0);

    struct Syllable
    {
        size_t start, length;
        int vowel;
        bool burst;
    };
    std::vector<Syllable> plan;
    size_t at = static_cast<size_t>(0.04 * rate);
    for (int i = 0; i < syllables; ++i)
    {
        const double seconds =
            timbre.syllableSeconds * random.Range(0.8f, 1.25f) * (i == syllables - 1 ? 1.6 : 1.0);
        const size_t length = static_cast<size_t>(seconds * rate);
        if (at + length >= total)
            break;
        plan.push_back({at, length, static_cast<int>(random.Range(0, 4.99f)), random.Next() < 0.6f});
        at += length;
    }
    const size_t spoken = at;
    const bool rising = random.Next() < 0.4f;

    double phase = 0, noise = 0;
    for (const Syllable& syl : plan)
    {
        const double* f = kVowels[syl.vowel];
        const size_t burst = syl.burst ? static_cast<size_t>(0.03 * rate) : 0;
        for (size_t k = 0; k < syl.length; ++k)
        {
            const size_t i = syl.start + k;
            const double t = double(k) / syl.length, phrase = double(i) / spoken;
            // Declination over the phrase; a question lifts its last syllable.
            double f0 =
                timbre.pitch * (1.12 - 0.25 * phrase) * (1 + 0.04 * std::sin(6.2831853 * 4.5 * i / rate));
            if (rising && phrase > 0.85)
                f0 *= 1 + 0.35 * (phrase - 0.85) / 0.15;
            phase += f0 / rate;
            double v = 0;
            if (k >= burst)
            {
                for (int h = 1; h * f0 < 4500; ++h)
                {
                    double w = 0;
                    for (int j = 0; j < 3; ++j)
                    {
                        const double fj = f[j] * timbre.formantScale, width = 70 + 30 * j;
                        w += (j == 0 ? 1.0 : j == 1 ? 0.5 : 0.2) / (1 + std::pow((h * f0 - fj) / width, 2));
                    }
                    v += w / std::sqrt(double(h)) * std::sin(6.2831853 * h * phase);
                }
                const double env =
                    std::min({1.0, (k - burst) / (0.02 * rate), (syl.length - k) / (0.03 * rate)});
                v *= env * (0.75 + 0.25 * std::sin(3.14159 * t));
            }
            else
            {
                // A short hiss of high-passed noise for the consonant.
                const double white = random.Range(-1, 1);
                const double high = white - noise;
                noise = 0.6 * noise + 0.4 * white;
                v = 0.25 * high * std::sin(3.14159 * double(k) / burst);
            }
            s[i] += v;
        }
    }
    double peak = 1e-9;
    for (double x : s)
        peak = std::max(peak, std::fabs(x));
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(s[i] / peak * 0.6 * 32767));
    return pcm;
}

// The names of every "\Voice(" in the scenario sources; a name's speaker is the number after its "v".
std::set<std::string> VoiceNames(const std::filesystem::path& scenarios)
{
    std::set<std::string> names;
    if (!std::filesystem::is_directory(scenarios))
        throw WriteError("no scenario folder " + scenarios.string());
    for (const auto& entry : std::filesystem::directory_iterator(scenarios))
    {
        const std::string file = entry.path().filename().string();
        if (file.size() < 8 || file.compare(file.size() - 8, 8, ".scn.txt") != 0)
            continue;
        std::vector<uint8_t> bytes;
        if (!datakit::ReadFile(entry.path().string(), bytes))
            throw WriteError("cannot read " + entry.path().string());
        const std::string source(bytes.begin(), bytes.end());
        const std::string command = "\\Voice(";
        for (size_t at = source.find(command); at != std::string::npos; at = source.find(command, at + 1))
        {
            const size_t start = at + command.size();
            const size_t end = source.find_first_of(",)\r\n", start);
            if (end == std::string::npos || end == start)
                throw WriteError(file + ": a \\Voice( without a name");
            names.insert(source.substr(start, end - start));
        }
    }
    return names;
}

int SpeakerOf(const std::string& name)
{
    return name.size() > 3 && name[0] == 'v' ? std::atoi(name.c_str() + 1) : 0;
}

// ---- Preview -------------------------------------------------------------------------------------------

// With MKGAME_PREVIEW naming a folder, a talk page, a telop over the sky, a selection and a sheet of the
// busts are also written there as PPM files, to look at the drawings without starting the game.
void WritePpm(const std::string& path, const Canvas& canvas)
{
    std::string bytes =
        "P6\n" + std::to_string(canvas.Width()) + " " + std::to_string(canvas.Height()) + "\n255\n";
    Canvas flat(canvas.Width(), canvas.Height(), FromArgb(0xFF000000));
    flat.Draw(canvas, 0, 0);
    for (uint32_t argb : flat.ToArgb32())
    {
        bytes += static_cast<char>(argb >> 16);
        bytes += static_cast<char>(argb >> 8);
        bytes += static_cast<char>(argb);
    }
    if (!datakit::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end())))
        throw WriteError("cannot write " + path);
}

void WritePreview(const std::string& folder, GlyphText& text, const Drawn& drawn)
{
    const std::vector<FaceEntry> faces = Faces();
    const auto bust = [&](int number) -> const Canvas& {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i].number == number)
                return drawn.busts[i];
        return drawn.busts[0];
    };
    const auto say = [&](Canvas& screen, const std::string& line, int x, int y) {
        const TextMask t = text.Render({kFaceGothic, 20}, line, 0, 0);
        screen.DrawMask(t.mask, x, y + 17 - t.baseline, FromArgb(0xFFFFFFFF));
    };
    for (int n = 1; n <= kBackgrounds; ++n)
    {
        Canvas screen = drawn.backgrounds[n - 1];
        screen.Draw(bust(12), kBustX - 160, kBustY);
        screen.Draw(bust(21 + (n % 2)), kBustX + 160, kBustY);
        screen.Draw(PlaceWindow(kPlaceWinH), kPlaceWinX, kPlaceWinY);
        screen.Draw(drawn.cards[n - 1], kCardX, kCardY);
        screen.Draw(TalkWindow(), kTalkX, kTalkY);
        screen.Draw(FaceWindow(), kFaceWinX, kFaceWinY);
        screen.Draw(MiniFace(2), 16, 352);
        static const char* const kLabels[3] = {"AUTO", "LOG", "HIDE"};
        for (int b = 0; b < 3; ++b)
            screen.Draw(PillButton(text, kLabels[b],
                                   b == 0   ? PillState::On
                                   : b == 1 ? PillState::Focus
                                            : PillState::Normal,
                                   kPillW, kPillH),
                        kPillX[b], kTalkPillY);
        screen.Draw(WaitMark(false), kTalkWaitX, kTalkWaitY);
        say(screen, "Misaki", 172, 349);
        for (int i = 0; i < 3; ++i)
            say(screen, "The quick brown fox jumps over the lazy dog, twice.", 144, 384 + 24 * i);
        WritePpm(folder + "/adv_talk" + std::to_string(n) + ".ppm", screen);
    }
    Canvas telop = drawn.backgrounds[3];
    telop.Draw(TelopWindow(), 0, 0);
    telop.Draw(PlaceWindow(kPlaceWinH), kPlaceWinX, kPlaceWinY);
    telop.Draw(drawn.cards[3], kCardX, kCardY);
    for (int i = 0; i < 16; ++i)
        say(telop, "A telop line of the story, written over the sky.", 96, 100 + 24 * i);
    WritePpm(folder + "/adv_telop.ppm", telop);

    Canvas log = drawn.backgrounds[0];
    log.Draw(BacklogWindow(), 0, 0);
    for (int i = 0; i < 17; ++i)
        say(log, "A line of the backlog.", 92, 36 + 24 * i);
    log.Draw(PillButton(text, "CLOSE", PillState::Normal, kLogButtonW, kCloseH), kLogButtonX, kCloseY);
    log.Draw(ArrowButton(PillState::Focus, true, kLogButtonW, kArrowH), kLogButtonX, kOlderY);
    log.Draw(ArrowButton(PillState::Disabled, false, kLogButtonW, kArrowH), kLogButtonX, kNewerY);
    WritePpm(folder + "/adv_backlog.ppm", log);

    Canvas select = drawn.backgrounds[0];
    select.Draw(bust(11), kBustX, kBustY);
    select.Draw(PlaceWindow(kPlaceWinH), kPlaceWinX, kPlaceWinY);
    select.Draw(drawn.cards[0], kCardX, kCardY);
    select.Draw(SelectionWindow(kSelWinW, kSelWin1H), kSelWinX, kSelWin1Y);
    select.Draw(SelectionBar(kBarW, kBarH, false), kBarX, 175);
    select.Draw(SelectionBar(kBarW + 2 * kBarGlow, kBarH + 2 * kBarGlow, true), kBarX - kBarGlow, 207);
    say(select, "Fly together.", 160, 174);
    say(select, "Not today.", 160, 209);
    select.Draw(ItemWindow(kItemWinW, kItemWinH), kItemWinX, kItemWinY + 140);
    select.Draw(ItemBadge(kItemW, kItemH), kItemX, kItemY + 140);
    select.Draw(ExclaimMark(), 288, 98);
    select.Draw(Twinkle(), 200, 90);
    WritePpm(folder + "/adv_select.ppm", select);

    Canvas sheet(kBustW * 5, kBustH * 3, FromArgb(0xFF707480));
    for (size_t i = 0; i < faces.size(); ++i)
        sheet.Draw(drawn.busts[i], kBustW * (faces[i].code - 1), kBustH * static_cast<int>(i % 3));
    WritePpm(folder + "/adv_busts.ppm", sheet);
}

} // namespace

datakit::IdxLine AdventureDepthLine(const Depth& depth)
{
    return {"RAT", DepthTable("vq_rat", depth)};
}

void AddAdventureSection(datakit::IdxTable& adv, const Depth& depth)
{
    const std::string ext = depth.imageExt;
    auto& section = adv.Section("ADV");
    section.lines = {
        {"PATH", AdvFolder(depth)},    {"TALK_WIN", "talk" + ext},    {"FACE_WIN", "facewin" + ext},
        {"TELOP_WIN", "telop" + ext},  {"BS_WIN", "backlog" + ext},   {"PLACE_WIN", "placewin" + ext},
        {"SEL_WIN1", "selwin1" + ext}, {"SEL_WIN2", "selwin2" + ext}, {"SEL_BAR1", "selbar1" + ext},
        {"SEL_BAR2", "selbar2" + ext}, {"ITEM_WIN", "itemwin" + ext}};
    // The window buttons under their entry numbers; the "%03d" keys belong to the item pictures.
    const std::array<std::string, 28> files = ButtonFiles();
    for (size_t i = 0; i < files.size(); ++i)
        section.lines.push_back({Numbered(static_cast<int>(i)), files[i] + ext});
    section.lines.push_back({Key3(kBadgeItem), "item" + std::to_string(kBadgeItem) + ext});
}

void AddAdventureFaceSection(datakit::IdxTable& face, const Depth& depth)
{
    auto& section = face.Section("FACE");
    section.lines.push_back({"PATH", std::string(depth.folder) + "face\\"});
    for (const FaceEntry& f : Faces())
        section.lines.push_back({Key3(f.number), "b" + Key3(f.number) + depth.imageExt});
}

void AddAdventureBackgroundKeys(datakit::IdxTable& bg, const Depth& depth)
{
    datakit::IdxSection* pictures = nullptr;
    datakit::IdxSection* places = nullptr;
    for (auto& section : bg.sections)
    {
        if (section.name == "BG")
            pictures = &section;
        if (section.name == "PLACE")
            places = &section;
    }
    if (!pictures || !places)
        throw WriteError("the background table has no BG or PLACE section to add the story's pictures to");
    // Both sections name their folder first; the story's pictures lie in the same folders.
    for (int n = 1; n <= kBackgrounds; ++n)
        pictures->lines.push_back({Key3(n), "adv" + Key3(n) + depth.imageExt});
    for (const Card& card : kCards)
        places->lines.push_back({Key3(card.number), card.file + std::string(depth.imageExt)});
    for (const auto& [number, same] : kSharedCards)
        for (const Card& card : kCards)
            if (card.number == same)
                places->lines.push_back({Key3(number), card.file + std::string(depth.imageExt)});
    // Every background names its own card.
    bg.Section("PLACE_NO_CHANGE");
}

void BuildAdventureData(GameFolder& out, GlyphText& text, const std::filesystem::path& scenarios)
{
    Drawn drawn;
    for (int n = 1; n <= kBackgrounds; ++n)
        drawn.backgrounds.push_back(StoryBackground(n, kScreenW, kScreenH));
    for (const FaceEntry& f : Faces())
        drawn.busts.push_back(Bust(f.code, f.expression));
    for (const Card& card : kCards)
        drawn.cards.push_back(DrawCard(text, card));
    for (const Depth* depth : {&kDepth32, &kDepth16})
        WritePictures(out, text, *depth, drawn);
    if (const char* preview = std::getenv("MKGAME_PREVIEW"); preview && *preview)
        WritePreview(preview, text, drawn);

    std::string voiceFolder;
    for (const datakit::IdxLine& line : ScenarioBaseLines())
        if (line.key == "VOICE")
            voiceFolder = line.value;
    if (voiceFolder.empty())
        throw WriteError("the story's base lines name no VOICE folder");
    const datakit::WaveFormat mono = datakit::PcmFormat(1, kSoundRate, 16);
    for (const std::string& name : VoiceNames(scenarios))
        out.Write(voiceFolder + name + ".wav",
                  datakit::WaveFile(mono, datakit::Pcm16Bytes(Voice(name, SpeakerOf(name)))));
}

} // namespace mkgame
