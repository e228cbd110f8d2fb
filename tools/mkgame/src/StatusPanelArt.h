// The commanded unit's panel at the bottom right of the battle screen. The game draws the panel's three bars
// itself at x 568 to 616 and y 419, 434 and 449 (3 pixels high); these pictures carry their own places and
// frame those bars: the frame, the pilot's face at the left, the behaviour toggles and the order icon in the
// middle, and the gauge plates, whose tracks hold the bars, at the right.
#pragma once

#include "Art.h"
#include "Canvas.h"
#include "GlyphText.h"

#include <cstdint>

namespace mkgame::statuspanel {

// The frame: 428..632 x 404..468.
constexpr int kFrameX = 428;
constexpr int kFrameY = 404;
constexpr int kFrameW = 204;
constexpr int kFrameH = 64;
// The face (48 x 48).
constexpr int kFaceX = 434;
constexpr int kFaceY = 412;
// The small pictures: 26 x 16.
constexpr int kIconW = 26;
constexpr int kIconH = 16;
// Above every unit, as the other panels are. The game draws the three bars lower (0x8002 and 0x8001, just
// over the ordinary units), so the frame and the gauge plates leave the bars' places open.
constexpr uint32_t kFramePriority = kBattlePanelPriority + 0x30;
constexpr uint32_t kPartPriority = kBattlePanelPriority + 0x32;

// Where a picture goes.
struct Spot
{
    int x;
    int y;
};

// Status plate n of a unit (keys 160 + 2n): 0 durability, 1 energy, 2 special gauge (the plates with the
// bars' tracks), 3 and 4 the two tags under the order icon.
Spot PlateSpot(int n);
Canvas Plate(GlyphText& text, int n, uint32_t colour, const char* label);

// UnitStatus picture 11 + i: 0..2 seek toggle, 3..5 engage toggle (off, on, now), 6..11 the order icons.
// Only one picture of each group shows at a time, so each group has one place.
Spot IconSpot(int i);

Canvas Frame();

} // namespace mkgame::statuspanel
