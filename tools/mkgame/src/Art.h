// The pictures of the sample game, drawn by code.
#pragma once

#include "Canvas.h"
#include "GlyphText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkgame {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// The battle draws each unit's icon, labels and bars at 0x7F00 + 4 x its layer (0 to 63), and the unit the
// pointer has rested on at layer 252, up to 0x82F3; the panels (clock, console, radar, message window, unit
// list, status panel) lie above every unit so that they stay readable wherever a unit passes behind them.
constexpr uint32_t kBattleUnitTopPriority = 0x82F3;
constexpr uint32_t kBattlePanelPriority = 0x8300;

// A picture and where its top-left goes on the screen.
struct Placed
{
    Canvas canvas;
    int x = 0;
    int y = 0;
};

// The title background: a night sky with stars and a moon over two hills. Opaque.
Canvas NightSky();
// The game's name with a soft glow and the line under it, placed on the upper part of the screen.
Placed TitleLogo(GlyphText& text);
// A small four-pointed twinkle, used by cyclic tracks.
Canvas Sparkle();
// The version line at the bottom right.
Placed VersionLine(GlyphText& text);

enum class ButtonState
{
    Normal,
    Focus,
    Locked,
    Disabled,
};
// The file-name letter of each state picture ("" for the normal picture).
const char* StateSuffix(ButtonState state);
// The picture-file flags of each state picture: the mouse finds a button through its shown normal or locked
// picture, where it is opaque; a disabled button takes no clicks.
uint32_t StateFlags(ButtonState state);

struct ButtonLabel
{
    std::string main; // code page 932
    std::string side; // a smaller second label at the right ("" for none: the main label is centred)
};
// A button face of w x h including a transparent margin of kButtonMargin on every side, where the focus glow
// goes.
constexpr int kButtonMargin = 6;
Canvas ButtonFace(GlyphText& text, ButtonState state, const ButtonLabel& label, int w, int h);
// The same face without a label, for buttons whose texts the game writes over them.
Canvas ButtonFace(ButtonState state, int w, int h);

// A volume step button: a bar of height by level (1 to 5) instead of a label.
Canvas StepFace(ButtonState state, int level, int w, int h);

// The mouse cursor: an arrow whose tip is the picture's top-left pixel.
Canvas Cursor();
// The same arrow on a canvas of w x h, leaving room for a sign beside it.
Canvas CursorArrow(int w, int h);
// A shape in the cursors' look: a soft shadow, a dark edge and a vertical gradient from top to bottom.
constexpr uint32_t kCursorEdge = 0xFF1A1B3A;
void DrawCursorShape(Canvas& c, const Mask& shape, Rgba top, Rgba bottom);

// A full-screen dim, darker towards the edges: alpha centre in the middle, up to centre + edge in the
// corners.
Canvas EdgeDim(float centre, float edge);
// The dialog: a full-screen dim with a vignette, the window, and a question line.
Canvas DialogDim();
Canvas DialogPanel(int w, int h);
Canvas Caption(GlyphText& text, const std::string& line, int size, uint32_t argb);

// Icons for external font characters, about one text line high.
Canvas HeartIcon();
Canvas StarIcon();
Canvas NoteIcon();
// Frames of the "more text follows" marker: a small triangle that bobs.
std::vector<Canvas> WaitMarkerFrames();

// The logo movie's still: the text on a transparent screen-sized overlay.
Canvas LogoOverlay(GlyphText& text);

} // namespace mkgame
