// The adventure screen's pictures, drawn by code: the story's backgrounds, the characters' busts, the telop,
// backlog, selection and item windows, the window buttons and the button-set animations' marks.
#pragma once

#include "Canvas.h"
#include "GlyphText.h"
#include "MapArt.h"

#include <string>

namespace mkgame {

// Backgrounds by number: 1 the third dock, 2 the town street, 3 the academy's apron, 4 the hill under a wide
// sky, 5 the briefing room, 6 the harbour diner, all by day; after dark 7 the dock, 8 the street, 9 the hill
// and 11 the diner, and 10 the hill at sunset. Painted at any size from the same shapes (640 x 480 on the
// screen).
Canvas StoryBackground(int number, int w, int h);

// A bust of a pilot (1-5) standing up from the bottom of the screen: kBustW x kBustH, its top-left at
// (kBustX, kBustY) for the centre place.
constexpr int kBustW = 290;
constexpr int kBustH = 370;
constexpr int kBustX = (640 - kBustW) / 2;
constexpr int kBustY = 480 - kBustH;
Canvas Bust(int code, Expression expression);

// Full-screen overlays with their panels.
Canvas TelopWindow();
Canvas BacklogWindow();
// The selection window for up to three choices (rows = 3) or for four and five (rows = 5).
Canvas SelectionWindow(int w, int h);
Canvas SelectionBar(int w, int h, bool focused);
Canvas ItemWindow(int w, int h);
// The story's keepsake: a pilot's wing badge.
Canvas ItemBadge(int w, int h);

// Small window buttons: a label on a pill; `on` lights it as a switched-on toggle.
enum class PillState
{
    Normal,
    Focus,
    Disabled,
    On,
};
Canvas PillButton(GlyphText& text, const std::string& label, PillState state, int w, int h);
// An arrow (up or down) button of the backlog.
Canvas ArrowButton(PillState state, bool up, int w, int h);
// The click-wait mark: a small gold triangle pointing down.
Canvas WaitMark(bool focused);

// Marks the button-set animations show over the scene.
Canvas ExclaimMark();
Canvas Twinkle();

} // namespace mkgame
