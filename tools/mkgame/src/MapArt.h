// The map screen's pictures, drawn by code: the map itself, its tabs and place markers, the talk, face,
// clock and place windows, clock digits, mini faces, small character figures and the place scenes.
#pragma once

#include "Art.h"
#include "Canvas.h"
#include "GlyphText.h"

#include <cstdint>
#include <string>

namespace mkgame {

// Sizes without the glow margin (kButtonMargin on every side of a tab or marker picture).
constexpr int kMapTabW = 110;
constexpr int kMapTabH = 30;
constexpr int kMarkerW = 90;
constexpr int kMarkerH = 28;

constexpr int kTalkWinW = 500;
constexpr int kTalkWinH = 132;
constexpr int kFaceWinW = 120;
constexpr int kFaceWinH = 132;
constexpr int kTimeWinW = 128;
constexpr int kTimeWinH = 50;
constexpr int kPlaceWinW = 180;
constexpr int kPlaceWinH = 132;
constexpr int kPlacePictureW = 168;
constexpr int kPlacePictureH = 120;
constexpr int kMiniFaceSize = 104;
constexpr int kDigitW = 10;
constexpr int kDigitH = 16;
constexpr int kColonW = 16;
constexpr int kSpriteW = 24;
constexpr int kSpriteH = 40;

// The full-screen map: coast and harbour, academy, town and hill, roads, a grid, soft shading, and the
// band across the top the tabs sit on. Opaque.
Canvas MapBase(GlyphText& text);

enum class MapButton
{
    Normal,
    Focus,
    Disabled,
    On, // the shown block's tab, drawn over its normal picture
};
Canvas MapTab(GlyphText& text, MapButton state, const std::string& label, uint32_t accent);
Canvas PlaceMarker(GlyphText& text, MapButton state, const std::string& name, uint32_t accent);

Canvas TalkWindow();
Canvas FaceWindow();
// The day label is drawn right of the two day digits.
Canvas TimeWindow(GlyphText& text, const std::string& dayLabel);
Canvas PlaceWindow(int height = kPlaceWinH);
Canvas ClockDigit(GlyphText& text, int digit);
Canvas ClockColon();

// Scenes of the four blocks at the hours the story shows them, with a caption at the bottom; a card less
// than kPlacePictureH high shows the middle of the scene.
enum class PlaceView
{
    HarbourDay,
    HarbourEvening,
    HarbourNight,
    TownDay,
    TownNight,
    AcademyDay,
    HillDay,
    HillEvening,
    HillNight,
};
Canvas PlaceScene(GlyphText& text, PlaceView view, const std::string& caption, int height = kPlacePictureH);
// The caption band and frame every place card has, drawn over a picture of the card's size.
void FinishPlaceCard(GlyphText& text, Canvas& c, const std::string& caption);

enum class Expression
{
    Calm,
    Smile,
    Laugh,
    Worried,
};
// The head and shoulders of a pilot (1-5) or the guide (any other code), without a backdrop: the portrait's
// kMiniFaceSize square drawing space scaled by `scale` with its top-left at (x, y). The guide has one look.
void DrawPortrait(Canvas& c, int code, Expression expression, float scale, float x, float y);
// Portraits on their backdrop: 1-5 the pilots, 10 the guide.
Canvas MiniFace(int code, Expression expression = Expression::Calm);
// Small standing figures: slot 1-6 in outfit 1 (flight suit), 2 (uniform) or 3 (own clothes); slot 0 the
// generic passer-by.
Canvas CharacterSprite(int slot, int variant);

} // namespace mkgame
