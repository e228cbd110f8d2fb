/*
 * Draws the chapter-opening pictures and the game-over picture, and writes them once for each of
 * the two depths together with the animated layouts that place and fade them. BuildChapterTitles
 * drives the work: per depth it writes the chapter background and the gold rule, which every
 * chapter shares, then one caption pair and one layout per entry of kChapters, then the game-over
 * set. Layouts name their pictures without the folder and are written into the same folder as
 * those pictures. Their file names follow the "%02d" patterns that ChapterTitleDepthLines returns,
 * so the two must change together.
 */
#include "ChapterTitle.h"

#include "Art.h"
#include "MkgameTexts.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace mkgame {

namespace {

// One chapter's opening: number becomes the two-digit stem of its file names, head is the smaller
// line set above the rule, and title is the large line set below it.
struct Chapter
{
    int number;
    const char* head; // code page 932
    const char* title;
};

const std::array<Chapter, 2> kChapters = {{
    {1, texts::kChapterHead1, texts::kChapterTitle1},
    {2, texts::kChapterHead2, texts::kChapterTitle2},
}};

// The chapter picture plays in over about a second and a half and waits on its idle frame; the fade-out
// follows the player's key.
constexpr uint16_t kChapterIdle = 45;
// Last frame of the chapter layout; the frame count is this plus one, so frames run from 0 to 66.
constexpr uint16_t kChapterEnd = 66;
// The game-over picture: the dim first, the words, then the button.
constexpr uint16_t kOverIdle = 40;
// Last game-over frame; the background is the last thing to finish fading, from frame 46 to frame
// 56.
constexpr uint16_t kOverEnd = 56;
constexpr int kOverButtonId = 360;
constexpr int kOverButtonW = 200;
constexpr int kOverButtonH = 36;

// A deep blue night with a lighter band behind the words.
Canvas ChapterBackground()
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([](float x, float y) {
        // band is a gaussian of the distance from mid-height: 1 on the centre line and about 0.37
        // at 90 px above or below it. edge runs from 0 at the middle to 1 at the sides, so on the
        // centre line the lighter blue is mixed in at 0.55 in the middle and at 0.55 × 0.4 = 0.22
        // at the left and right edges.
        const float band = std::exp(-std::pow((y - kScreenH * 0.5f) / 90.0f, 2.0f));
        const float edge = std::fabs(x - kScreenW / 2.0f) / (kScreenW / 2.0f);
        Rgba base = Mix(FromArgb(0xFF03050F), FromArgb(0xFF0C1434), y / kScreenH);
        return Mix(base, FromArgb(0xFF2A3A70), 0.55f * band * (1 - 0.6f * edge * edge));
    });
    return c;
}

// A thin gold rule fading at both ends.
Canvas Rule(int width)
{
    // The canvas starts as the gold at zero alpha, so the partly covered ends of the line keep its
    // hue; only the middle one of the three rows is drawn.
    Canvas c(width, 3, WithAlpha(FromArgb(0xFFF0D48A), 0));
    for (int x = 0; x < width; ++x)
    {
        // t is the distance from the centre as a fraction of half the width, so coverage is 0.9 in
        // the middle and almost nothing at the ends: with width 320, x = 0 gives t ≈ 0.997 and
        // coverage ≈ 0.006.
        const float t = std::fabs(x + 0.5f - width / 2.0f) / (width / 2.0f);
        c.Blend(x, 1, FromArgb(0xFFF0D48A), 0.9f * (1 - t * t));
    }
    return c;
}

// A dark red vignette over black.
Canvas GameOverBackground()
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([](float x, float y) {
        const float dx = (x - kScreenW / 2.0f) / (kScreenW / 2.0f);
        // The centre sits at 42% of the height; dx and dy are scaled by half the width and half
        // the height, so points with equal r lie on an ellipse, and clamping r to 1 paints
        // everything outside that ellipse in the darkest colour.
        const float dy = (y - kScreenH * 0.42f) / (kScreenH / 2.0f);
        const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
        return Mix(FromArgb(0xFF4A0A10), FromArgb(0xFF050104), r);
    });
    return c;
}

void BuildChapter(GameFolder& out, GlyphText& text, const Depth& depth, const std::string& folder,
                  const Chapter& chapter)
{
    const std::string ext = depth.imageExt;
    char stem[16];
    // The stem is "01", "02" and so on, matching the chap%02d.rat pattern in
    // ChapterTitleDepthLines.
    std::snprintf(stem, sizeof stem, "%02d", chapter.number);

    const Canvas head = Caption(text, chapter.head, 26, 0xFFF2DA9C);
    const Canvas title = Caption(text, chapter.title, 44, 0xFFFFFFFF);
    const int headX = (kScreenW - head.Width()) / 2, headY = 170;
    // A centred vertical stack: the head's top at 170, the rule 8 px under the head, and the title
    // 16 px under the rule's top row (the rule is 3 rows tall).
    const int ruleW = 320, ruleX = (kScreenW - ruleW) / 2, ruleY = headY + head.Height() + 8;
    const int titleX = (kScreenW - title.Width()) / 2, titleY = ruleY + 16;
    out.Image(depth, folder + "head" + stem + ext, head, headX, headY, 10);
    out.Image(depth, folder + "name" + stem + ext, title, titleX, titleY, 10);

    datakit::RatLayout rat;
    rat.fps = 30;
    rat.frameCount = kChapterEnd + 1;
    rat.idleFrame = kChapterIdle;
    rat.endFrame = kChapterEnd;
    datakit::RatPicture bg;
    bg.file = "bg" + ext;
    // The background fades in over frames 0 to 12, holds until 10 frames after idle and is clear
    // by the end frame, so it outlasts the words, which are gone by idle + 10.
    bg.keys = {Key(0, kClear, 0, 0), Key(12, kOpaque, 0, 0), Key(kChapterIdle + 10, kOpaque, 0, 0),
               Key(kChapterEnd, kClear, 0, 0)};
    datakit::RatPicture h;
    h.file = "head" + std::string(stem) + ext;
    // The head stays clear until frame 10, then fades in while dropping 8 px into place by frame
    // 24. The title does the mirror image, rising 8 px between frames 24 and 40, so head, rule and
    // title arrive one after another.
    h.keys = {Key(0, kClear, headX, headY - 8), Key(10, kClear, headX, headY - 8),
              Key(24, kOpaque, headX, headY), Key(kChapterIdle, kOpaque, headX, headY),
              Key(kChapterIdle + 10, kClear, headX, headY)};
    datakit::RatPicture r;
    r.file = "rule" + ext;
    // The pivot is the centre of the 320 × 3 rule; only its first two keys carry the extra
    // argument 10.
    r.pivotX = ruleW / 2;
    r.pivotY = 1;
    r.keys = {Key(0, kClear, ruleX, ruleY, 10), Key(16, kClear, ruleX, ruleY, 10),
              Key(30, kOpaque, ruleX, ruleY), Key(kChapterIdle, kOpaque, ruleX, ruleY),
              Key(kChapterIdle + 10, kClear, ruleX, ruleY)};
    datakit::RatPicture n;
    n.file = "name" + std::string(stem) + ext;
    n.keys = {Key(0, kClear, titleX, titleY + 8), Key(24, kClear, titleX, titleY + 8),
              Key(40, kOpaque, titleX, titleY), Key(kChapterIdle, kOpaque, titleX, titleY),
              Key(kChapterIdle + 10, kClear, titleX, titleY)};
    rat.pictures = {bg, h, r, n};
    out.Write(folder + "chap" + stem + ".rat", datakit::WriteRat(rat));
}

void BuildGameOver(GameFolder& out, GlyphText& text, const Depth& depth)
{
    // The game-over set has its own folder under each depth and is built again for each depth by
    // BuildChapterTitles.
    const std::string folder = std::string(depth.folder) + "gameover\\";
    const std::string ext = depth.imageExt;
    out.Image(depth, folder + "bg" + ext, GameOverBackground(), 0, 0, 0);
    const Canvas words = Caption(text, "GAME OVER", 64, 0xFFE8E0E0);
    const int wordsX = (kScreenW - words.Width()) / 2, wordsY = 150;
    out.Image(depth, folder + "words" + ext, words, wordsX, wordsY, 10);

    // The button picture includes kButtonMargin on every side, so the whole picture is centred,
    // and by puts the top of the face itself at y 330.
    const int faceW = kOverButtonW + 2 * kButtonMargin, faceH = kOverButtonH + 2 * kButtonMargin;
    const int bx = (kScreenW - faceW) / 2, by = 330 - kButtonMargin;
    const ButtonLabel label{texts::kMenuTitle, "TITLE"};
    LabelButtonStates(out, depth, folder, "b_title", text, label, faceW, faceH, bx, by);

    datakit::RatLayout rat;
    rat.fps = 30;
    // Only the game-over layout sets kRatExclusive; the chapter layouts leave the flags untouched.
    rat.flags = datakit::kRatExclusive;
    rat.frameCount = kOverEnd + 1;
    rat.idleFrame = kOverIdle;
    rat.endFrame = kOverEnd;
    datakit::RatPicture bg;
    bg.file = "bg" + ext;
    bg.keys = {Key(0, kClear, 0, 0), Key(15, kOpaque, 0, 0), Key(kOverIdle + 6, kOpaque, 0, 0),
               Key(kOverEnd, kClear, 0, 0)};
    datakit::RatPicture w;
    w.file = "words" + ext;
    w.pivotX = words.Width() / 2;
    w.pivotY = words.Height() / 2;
    // The words pivot on their centre and take the extra argument 120 on their first two keys
    // only. They fade in from frame 10 to 30, the button rises 10 px between 28 and 38, and after
    // idle 40 the button is clear by 46 and the words by 48.
    w.keys = {Key(0, kClear, wordsX, wordsY, 120), Key(10, kClear, wordsX, wordsY, 120),
              Key(30, kOpaque, wordsX, wordsY), Key(kOverIdle, kOpaque, wordsX, wordsY),
              Key(kOverIdle + 8, kClear, wordsX, wordsY)};
    datakit::RatPicture b;
    b.file = "b_title" + ext;
    b.buttonId = kOverButtonId;
    b.flags = datakit::kRatFocusSound | datakit::kRatDecideSound;
    b.keys = {Key(0, kClear, bx, by + 10), Key(28, kClear, bx, by + 10), Key(38, kOpaque, bx, by),
              Key(kOverIdle, kOpaque, bx, by), Key(kOverIdle + 6, kClear, bx, by)};
    rat.pictures = {bg, w, b};
    out.Write(folder + "gameover.rat", datakit::WriteRat(rat));
}

} // namespace

std::vector<datakit::IdxLine> ChapterTitleDepthLines(const Depth& depth)
{
    // These patterns must match the names written by BuildChapter and BuildGameOver: chap%02d.rat
    // takes the chapter number.
    return {{"CHAPTER", std::string(depth.folder) + "chapter\\chap%02d.rat"},
            {"GAMEOVER", std::string(depth.folder) + "gameover\\gameover.rat"}};
}

void BuildChapterTitles(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        const std::string folder = std::string(depth->folder) + "chapter\\";
        out.Image(*depth, folder + "bg" + depth->imageExt, ChapterBackground(), 0, 0, 0);
        // The rule is written at (0, 0) with priority 5; its place on screen comes from each
        // chapter layout's keys, which put it at ruleX, ruleY.
        out.Image(*depth, folder + "rule" + depth->imageExt, Rule(320), 0, 0, 5);
        for (const Chapter& chapter : kChapters)
            BuildChapter(out, text, *depth, folder, chapter);
        BuildGameOver(out, text, *depth);
    }
}

} // namespace mkgame
