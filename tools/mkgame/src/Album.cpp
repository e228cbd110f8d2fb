/*
 * Builds the album screen once for each depth. It draws a backdrop, a heading, two category
 * buttons, a five-key music player, a leave button and a title caption per track, and writes each
 * picture into the depth's album folder. Every layout picture except the track captions is
 * recorded in album.rat with fade keyframes, so the screen comes in piece by piece and leaves
 * buttons first. It then writes the depth's vq_album table, which names that folder and the RAT,
 * gives one BGM section per track and adds the album pages' sections.
 */
#include "Album.h"

#include "AlbumPages.h"
#include "Art.h"
#include "MkgameTexts.h"
#include "RatKeys.h"
#include "RatPanel.h"

#include "datakit/RatWriter.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace mkgame {

namespace {

// The in part fades the backdrop in, then the heading and the buttons one after another; the out part fades
// the buttons first.
constexpr uint16_t kIdle = 18;
// Frames run from 0 to kEnd, so the layout has kEnd + 1 = 31 frames; kIdle (18) is where it rests
// between the in and out parts.
constexpr uint16_t kEnd = 30;

// The player sits at the lower right, around the track number the pages' digits put at about (540-580, 420).
constexpr int kPlayerX = 372;
constexpr int kPlayerY = 380;
constexpr int kPlayerW = 256;
constexpr int kPlayerH = 94;
constexpr int kKeyW = 40; // a player key's face, without the glow margin
constexpr int kKeyH = 24;
// Keys start at 380 + 62 = 442 and end at 466, inside the panel's bottom edge at 474.
constexpr int kKeyTop = kPlayerY + 62;
// The first key starts at 372 + 12 = 384 and the fifth at 384 + 4 * 48 = 576, so its 40-wide face
// ends at 616, inside the panel's right edge at 628.
constexpr int kKeyPitch = 48;
constexpr int kTrackTitleX = kPlayerX + 14;
constexpr int kTrackTitleY = kPlayerY + 10;

constexpr int kCategoryW = 120;
constexpr int kCategoryH = 32;
constexpr int kCategoryLeft = 20; // the column left of the pages' panel
constexpr int kCategoryTop = 80;
constexpr int kCategoryPitch = 44;
constexpr int kLeaveW = 150;
constexpr int kLeaveH = 32;

// The system sound the album opens with (the table's "appear").
constexpr int kEntrySound = 3;

// A category button: its id in the RAT, the base name of its state pictures, and its label.
struct Category
{
    int id;
    const char* file;
    ButtonLabel label;
};

const std::array<Category, 2> kCategories = {{
    {180, "b_cat0", {texts::kAlbumCategory1, ""}},
    {181, "b_cat1", {texts::kAlbumCategory2, ""}},
}};

enum class PlayerKey
{
    Previous,
    PlayPause,
    Stop,
    Next,
    Loop,
};

struct Key5
{
    int id;
    const char* file;
    PlayerKey key;
};

const std::array<Key5, 5> kPlayerKeys = {{
    {195, "b_prev", PlayerKey::Previous},
    {196, "b_play", PlayerKey::PlayPause},
    {197, "b_stop", PlayerKey::Stop},
    {198, "b_next", PlayerKey::Next},
    {199, "b_loop", PlayerKey::Loop},
}};

// The game's own music, by the file names the title and the map play.
struct Track
{
    const char* file;
    const char* title; // code page 932
};

const std::array<Track, 2> kTracks = {{
    {"title.wav", texts::kAlbumTrackTitle},
    {"map.wav", texts::kAlbumTrackMap},
}};

// A dusky violet room with a soft light from the upper left.
Canvas Backdrop()
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([](float x, float y) {
        // A Gaussian glow centred at (120, 60) with spread 260; at the centre light is 1 and the
        // colour moves 60% toward the lighter violet.
        const float light = std::exp(-((x - 120) * (x - 120) + (y - 60) * (y - 60)) / (2 * 260.0f * 260.0f));
        const Rgba base = Mix(FromArgb(0xFF0E0A22), FromArgb(0xFF1B1236), y / kScreenH);
        return Mix(base, FromArgb(0xFF3C2C66), 0.6f * light);
    });
    // The rule under the heading.
    for (int x = 20; x < 140; ++x)
    {
        // t is 0 at x = 80 and 1 at x = 20, so the rule's strength falls as 1 - t² from 0.7 in the
        // middle to 0 at its ends.
        const float t = std::fabs(x - 80.0f) / 60.0f;
        c.Blend(x, 54, FromArgb(0xFFF0D48A), 0.7f * (1 - t * t));
    }
    return c;
}

// The player's panel: a dark rounded plate with a gold edge.
Canvas PlayerPanel()
{
    // The canvas starts fully transparent so the corners outside the rounded plate stay clear; the
    // plate itself is 82% opaque.
    Canvas c(kPlayerW, kPlayerH, WithAlpha(FromArgb(0xFF000000), 0));
    c.FillRoundRect(0.5f, 0.5f, kPlayerW - 0.5f, kPlayerH - 0.5f, 8, WithAlpha(FromArgb(0xFF070512), 0.82f));
    c.StrokeRoundRect(1, 1, kPlayerW - 1.0f, kPlayerH - 1.0f, 8, 1.2f, WithAlpha(FromArgb(0xFFF0D48A), 0.7f));
    return c;
}

// A key of the player: the button face with its symbol.
Canvas KeyFace(ButtonState state, PlayerKey key)
{
    // The face includes kButtonMargin on every side, as ButtonFace expects, so the key's size
    // matches the positions BuildLayout subtracts the margin from.
    const int w = kKeyW + 2 * kButtonMargin, h = kKeyH + 2 * kButtonMargin;
    Canvas c = ButtonFace(state, w, h);
    const Rgba ink = FromArgb(state == ButtonState::Disabled ? 0x80A0A0B0
                              : state == ButtonState::Locked ? 0xFFF3DA8F
                                                             : 0xFFF2F0FA);
    const float cx = w / 2.0f, cy = h / 2.0f;
    // right draws an 8 by 10 triangle pointing right with its flat side at x; left mirrors it,
    // pointing left with its tip at x.
    auto right = [&](float x) { c.FillPolygon({{x, cy - 5}, {x + 8, cy}, {x, cy + 5}}, ink); };
    auto left = [&](float x) { c.FillPolygon({{x + 8, cy - 5}, {x, cy}, {x + 8, cy + 5}}, ink); };
    switch (key)
    {
    // Previous is a bar at cx - 10 to cx - 8 followed by two left triangles spanning cx - 8 to cx
    // + 8; Next mirrors this.
    case PlayerKey::Previous:
        c.FillRoundRect(cx - 10, cy - 5, cx - 8, cy + 5, 0, ink);
        left(cx - 8);
        left(cx);
        break;
    case PlayerKey::Next:
        right(cx - 8);
        right(cx);
        c.FillRoundRect(cx + 8, cy - 5, cx + 10, cy + 5, 0, ink);
        break;
    case PlayerKey::PlayPause:
        right(cx - 10);
        c.FillRoundRect(cx + 2, cy - 5, cx + 4.5f, cy + 5, 0, ink);
        c.FillRoundRect(cx + 7, cy - 5, cx + 9.5f, cy + 5, 0, ink);
        break;
    case PlayerKey::Stop:
        c.FillRoundRect(cx - 5, cy - 5, cx + 5, cy + 5, 1, ink);
        break;
    // Loop is a pill outline with a small arrowhead on its top edge.
    case PlayerKey::Loop:
        c.StrokeRoundRect(cx - 9, cy - 5, cx + 9, cy + 5, 5, 1.6f, ink);
        c.FillPolygon({{cx + 1, cy - 8.5f}, {cx + 6, cy - 5}, {cx + 1, cy - 1.5f}}, ink);
        break;
    }
    return c;
}

// buttonId stays -1 for pictures that are not buttons.
datakit::RatPicture Picture(const std::string& file, std::vector<datakit::RatKey> keys, int buttonId = -1,
                            uint32_t flags = 0)
{
    datakit::RatPicture p;
    p.file = file;
    p.keys = std::move(keys);
    p.buttonId = buttonId;
    p.flags = flags;
    return p;
}

// Fades in from `start` over six frames and out over the last part of the out part.
std::vector<datakit::RatKey> Fade(int start, int x, int y, int outStart = kIdle + 4)
{
    // Example: Fade(3, ...) is clear until frame 3, opaque by 9, holds through kIdle to outStart
    // (22 by default) and is clear again at 30.
    return {Key(0, kClear, x, y),      Key(start, kClear, x, y),     Key(start + 6, kOpaque, x, y),
            Key(kIdle, kOpaque, x, y), Key(outStart, kOpaque, x, y), Key(kEnd, kClear, x, y)};
}

void BuildLayout(GameFolder& out, GlyphText& text, const Depth& depth)
{
    // Every picture path below is relative to this folder, which is also the table's PATH.
    const std::string folder = std::string(depth.folder) + "album\\";
    const std::string ext = depth.imageExt;
    datakit::RatLayout rat;
    rat.fps = 30;
    rat.frameCount = kEnd + 1;
    rat.idleFrame = kIdle;
    rat.endFrame = kEnd;

    out.Opaque(depth, folder + "bg.tbm", Backdrop(), 0, 0, 0);
    // The backdrop fades in over frames 0 to 8 and only starts fading out at kIdle + 6 = 24, after
    // the buttons have begun to fade at 22.
    rat.pictures.push_back(Picture("bg.tbm", {Key(0, kClear, 0, 0), Key(8, kOpaque, 0, 0),
                                              Key(kIdle + 6, kOpaque, 0, 0), Key(kEnd, kClear, 0, 0)}));

    const Canvas head = Caption(text, texts::kTitleAlbum, 26, 0xFFF2DA9C);
    const int headX = 24, headY = 14;
    out.Image(depth, folder + "head" + ext, head, headX, headY, 10);
    rat.pictures.push_back(Picture("head" + ext, Fade(3, headX, headY)));

    const int faceW = kCategoryW + 2 * kButtonMargin, faceH = kCategoryH + 2 * kButtonMargin;
    for (size_t i = 0; i < kCategories.size(); ++i)
    {
        const Category& b = kCategories[i];
        const int x = kCategoryLeft - kButtonMargin;
        // Categories stack down the left column: face tops at 80 and 124, each moved up and left
        // by the margin. Their fades start at frames 5 and 7.
        const int y = kCategoryTop + static_cast<int>(i) * kCategoryPitch - kButtonMargin;
        LabelButtonStates(out, depth, folder, b.file, text, b.label, faceW, faceH, x, y);
        rat.pictures.push_back(Picture(b.file + ext, Fade(5 + 2 * static_cast<int>(i), x, y), b.id,
                                       datakit::kRatFocusSound | datakit::kRatDecideSound));
    }

    out.Image(depth, folder + "player" + ext, PlayerPanel(), kPlayerX, kPlayerY, 10);
    // The panel fades out from kIdle + 6 rather than the default, so it stays while its keys
    // disappear.
    rat.pictures.push_back(Picture("player" + ext, Fade(6, kPlayerX, kPlayerY, kIdle + 6)));
    for (size_t i = 0; i < kPlayerKeys.size(); ++i)
    {
        const Key5& k = kPlayerKeys[i];
        // Keys sit one pitch apart along the panel, and their fades start one frame apart, from 8
        // to 12.
        const int x = kPlayerX + 12 + static_cast<int>(i) * kKeyPitch - kButtonMargin;
        const int y = kKeyTop - kButtonMargin;
        ButtonStates(
            out, depth, folder, k.file, [&](ButtonState state) { return KeyFace(state, k.key); }, x, y);
        rat.pictures.push_back(Picture(k.file + ext, Fade(8 + static_cast<int>(i), x, y), k.id,
                                       datakit::kRatFocusSound | datakit::kRatDecideSound));
    }

    // The leave face's bottom edge lies 16 pixels above the screen's bottom.
    const int leaveX = 24 - kButtonMargin, leaveY = kScreenH - 16 - kLeaveH - kButtonMargin;
    const int leaveW = kLeaveW + 2 * kButtonMargin, leaveH = kLeaveH + 2 * kButtonMargin;
    const ButtonLabel leave{texts::kMenuTitle, ""};
    LabelButtonStates(out, depth, folder, "b_leave", text, leave, leaveW, leaveH, leaveX, leaveY);
    // Unlike the other buttons, leave plays the cancel sound instead of the decide sound.
    rat.pictures.push_back(Picture("b_leave" + ext, Fade(10, leaveX, leaveY), 200,
                                   datakit::kRatFocusSound | datakit::kRatCancelSound));

    out.Write(folder + "album.rat", datakit::WriteRat(rat));

    // Track captions are written as separate images outside the RAT; each BGM section below names
    // one as its THUMB.
    for (size_t i = 0; i < kTracks.size(); ++i)
    {
        const Canvas title = Caption(text, kTracks[i].title, 16, 0xFFF2F0FA);
        out.Image(depth, folder + "track" + std::to_string(i) + ext, title, kTrackTitleX, kTrackTitleY, 40);
    }

    datakit::IdxTable album;
    album.Section("ALBUM").lines = {{"PATH", folder}};
    album.Section("BASE").lines = {{"BASE", "1"}, {"#0", "album.rat"}};
    // Sections are named "BGM_0" + index to fit the PARTS pattern BGM_%02d, which holds only while
    // there are fewer than ten tracks.
    album.Section("BGM").lines = {
        {"PATH", "snd\\bgm\\"}, {"PARTS", "BGM_%02d"}, {"ENTRY", std::to_string(kEntrySound)}};
    for (size_t i = 0; i < kTracks.size(); ++i)
        album.Section("BGM_0" + std::to_string(i)).lines = {{"THUMB", "track" + std::to_string(i) + ext},
                                                            {"BGM", kTracks[i].file}};
    AddAlbumPageSections(album, out, text, depth);
    // Written under the same DepthTable name that AlbumDepthLine gives the base table.
    out.Write(DepthTable("vq_album", depth), datakit::WriteIdxText(album));
}

} // namespace

datakit::IdxLine AlbumDepthLine(const Depth& depth)
{
    return {"ALBUM", DepthTable("vq_album", depth)};
}

void BuildAlbum(GameFolder& out, GlyphText& text)
{
    // Each depth writes its own folder, RAT and table, so the two builds share nothing but the
    // text renderer.
    for (const Depth* depth : {&kDepth32, &kDepth16})
        BuildLayout(out, text, *depth);
}

} // namespace mkgame
