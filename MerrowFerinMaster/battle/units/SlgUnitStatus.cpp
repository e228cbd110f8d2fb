// What the player sees of a unit and does to it: the icon, labels, bars and markers that follow it on
// screen, the commanded unit's panel with its behaviour and order icons, picking and clicks, and the order
// the player is entering for it. Every sprite handle may be 0 (a missing image or a world without a 2D
// manager) and every use tests it; a headless world has no camera either.
#include "battle/units/SlgUnitStatus.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

using XMath::Vector3;

namespace {

// Named colours for the bars and icons: yellow fills, red and orange mark what the displayed value
// still shows above the real one, white leaves an order icon untinted, and the two special tints
// colour the attack icon.
constexpr DWORD kYellow = 0xFFFFFF00;
constexpr DWORD kRed = 0xFFFF0000;
constexpr DWORD kOrange = 0xFFFF6000;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kSpecialRunningTint = 0xFFFF8080;
constexpr DWORD kSpecialArmedTint = 0xFFFF2020;
// One fade length, in milliseconds, shared by the panel images, the order icons and the behaviour
// icons, so that they open and close together.
constexpr DWORD kPanelFadeMs = 100;
// Each status layer takes four consecutive priorities from this base: icon at +0, overlay icon and
// second boss marker at +1, loss bar and first boss marker at +2, bar at +3; layer 2, for example,
// uses 0x7F08 to 0x7F0B.
constexpr DWORD kStatusBase = 0x7F00;
// The panel gauges use fixed priorities, whatever the unit's layer, with the bars one above their
// loss strips.
constexpr DWORD kPanelBarPriority = 0x8002;
constexpr DWORD kPanelLossPriority = 0x8001;
constexpr float kIconLift = 30.0f;       // the icon above the unit's centre
constexpr float kIconLiftMargin = 18.0f; // above its projected radius, when that is larger
// hStatus: the panel frame, three seek icons, three engage icons, six order icons.
constexpr int kPanelFrame = 0;
// Start indices into hStatus: seek icons fill slots 1 to 3, engage icons 4 to 6, and order icons 7
// to 12.
constexpr int kSeekIcons = 1;
constexpr int kEngageIcons = 4;
constexpr int kOrderIcons = 7;
constexpr int kOrderIconCount = 6;
// The camera distance at which the icon stands furthest left of the unit.
constexpr float kIconSlideDistance = 130000.0f / 12.0f;
// The corner marks reach their final size at this age, and fCornerTimer is capped to it.
constexpr float kCornerTime = 0.4f;
// The panel's three gauge rows.
constexpr float kPanelX = 568.0f;
// Row tops for durability, energy and the special gauge; each row is 3 pixels high and a full
// value is 48 pixels wide, starting at x 568.
constexpr float kPanelRows[3] = {419.0f, 434.0f, 449.0f};
constexpr float kPanelFull = 48.0f;
constexpr float kPanelRowHeight = 3.0f;

// Null when the unit has no world; every helper below also tests the manager, so callers pass the
// result on unchecked.
CGMan* GMan(const CSlgUnit& unit)
{
    return unit.GetWorld() ? unit.GetWorld()->Services().GMan() : nullptr;
}

// Show, Move and Priority do nothing on a null manager or a 0 handle, so missing images are
// skipped quietly.
void Show(CGMan* g, HGOBJ h, bool show)
{
    if (g && h)
        g->Show(h, show ? TRUE : FALSE);
}

void Move(CGMan* g, HGOBJ h, int x, int y)
{
    if (g && h)
        g->Move(h, x, y, 0);
}

void Priority(CGMan* g, HGOBJ h, DWORD priority)
{
    if (g && h)
        g->SetPriority(h, priority);
}

// A 0 handle counts as hidden, which keeps the panel and bar logic from acting on images that
// never opened.
bool IsShown(CGMan* g, HGOBJ h)
{
    return g && h && g->IsShow(h);
}

// True while a fade is still running; the panel code waits for it to end before it reads or
// changes the shown state.
bool EffectRuns(CGMan* g, HGOBJ h)
{
    return g && h && g->GetState(h, GOBJ_STATE_EFFECT) != 0;
}

void Fade(CGMan* g, HGOBJ h, bool in, DWORD ms)
{
    if (g && h)
        g->SetEffect(h, in ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, ms, 0, 0);
}

// The image that stands for the whole panel: the first panel image, or the first one that opened.
HGOBJ PanelKey(const CSlgUnit& unit)
{
    // Falls back to the status frame when no panel image opened; that may be 0 too, and then the
    // panel code returns early.
    for (HGOBJ h : unit.Status().sprites.hPanel)
        if (h)
            return h;
    return unit.Status().sprites.hStatus[kPanelFrame];
}

bool IsCommanded(const CSlgUnit& unit)
{
    const CSlgWorld* w = unit.GetWorld();
    // A null handle never counts as commanded, even when the ring target is null as well.
    return w && !unit.GetHandle().IsNull() && w->m_hud.hRingTarget == unit.GetHandle();
}

bool InfoPanelOpen(const CSlgWorld& w)
{
    // The world refusing the pause is what marks the info panel as open; labels and bars hide
    // while it is.
    return !w.IsPauseAllowed();
}

// The order icon of an order type; -1 for the types without one.
int OrderIconIndex(int type)
{
    // The index counts from kOrderIcons in hStatus, so it must follow the order of the six order
    // images; group and special orders get no icon.
    switch (type)
    {
    case SLGORDER_WAIT:
        return 0;
    case SLGORDER_MOVE:
        return 1;
    case SLGORDER_ATTACK:
        return 2;
    case SLGORDER_ESCORT:
        return 3;
    case SLGORDER_SUPPLY:
        return 4;
    case SLGORDER_REPAIR:
        return 5;
    default:
        return -1;
    }
}

// A quad as a six-vertex triangle list, in pre-transformed screen coordinates.
void WriteQuad(tagVSprite* v, float x0, float y0, float x1, float y1, DWORD colour)
{
    // Two triangles, (x0,y0)(x1,y0)(x0,y1) and (x0,y1)(x1,y0)(x1,y1); rhw 1 keeps the positions as
    // screen pixels, so x0 10 and x1 50 give a quad 40 pixels wide.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
    for (int i = 0; i < 6; i++)
    {
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
        v[i].diffuse = colour;
        v[i].specular = 0;
        v[i].u = v[i].v = 0.0f;
    }
}

// The part of a full bar a value fills; 0 for a gauge without a maximum.
float Ratio(int64_t value, uint32_t maximum)
{
    // 750 of 1000 gives 0.75, or 60 pixels of an 80-pixel bar; a maximum of 0 gives 0 and avoids
    // dividing by zero.
    return maximum > 0 ? static_cast<float>(value) / static_cast<float>(maximum) : 0.0f;
}

// What the displayed value still shows above the real one; never negative.
int64_t Loss(uint32_t shown, uint32_t real)
{
    // Done in 64 bits so that a shown value below the real one gives 0 instead of wrapping around;
    // shown 900 and real 750 give 150.
    return std::max<int64_t>(0, static_cast<int64_t>(shown) - static_cast<int64_t>(real));
}

void WriteLine(CGMan* g, HGOBJ line, float x0, float y0, float x1, float y1)
{
    if (!g || !line)
        return;
    // Only the two end positions are written; if the lock fails, the line keeps its old place.
    tagVSprite* v = g->LockPrimeVertex(line, TRUE);
    if (!v)
        return;
    // The colours stay as the line was made.
    v[0].x = x0;
    v[0].y = y0;
    v[1].x = x1;
    v[1].y = y1;
    for (int i = 0; i < 2; i++)
    {
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
    }
    g->LockPrimeVertex(line, FALSE);
}

bool IsTargetOf(const CSlgWorld& w, const SlgHandle& h)
{
    // A null handle is never a target, whatever the world's list holds.
    if (h.IsNull())
        return false;
    for (const SlgHandle& target : w.m_hTargets)
        if (target == h)
            return true;
    return false;
}

// Whether the unit under the cursor is something the order being entered can be aimed at.
bool IsOrderTarget(int type, const CSlgUnit& commanded, const CSlgUnit& unit)
{
    // Attack-like orders need an opposing side and escorts a friendly one; repair needs both sides
    // within the active range, the same group, and a masked unit code from 0x1001 to 0x1004.
    switch (type)
    {
    case SLGORDER_ATTACK:
    case SLGORDER_SPECIAL:
    case SLGORDER_GROUP_ATTACK:
        return SlgOpposing(unit.Identity().nSide, commanded.Identity().nSide);
    case SLGORDER_ESCORT:
    case SLGORDER_GROUP_ESCORT:
        return SlgFriendly(unit.Identity().nSide, commanded.Identity().nSide);
    case SLGORDER_REPAIR:
    {
        // The mask keeps only the first and last hex digits: 0x1203 becomes 0x1003 and passes,
        // while 0x1005 stays 0x1005 and fails.
        const int masked = unit.Identity().nUnitCode & 0xF00F;
        return unit.Identity().nSide <= SLG_SIDE_ACTIVE_MAX &&
               commanded.Identity().nSide <= SLG_SIDE_ACTIVE_MAX &&
               SlgSameGroup(unit.Identity().nSide, commanded.Identity().nSide) && masked >= 0x1001 &&
               masked <= 0x1004;
    }
    default:
        return false;
    }
}

// Ends the order entry: the cursor, the pauses and the console go back to ordinary play.
void EndOrderEntry(CSlgWorld& w)
{
    // Undoes what entering an order set up: cursor mode 0, the clock resumed from the system pause
    // that UpdateInputOrder takes, the entry flag cleared and the console turned off.
    w.SetCursorMode(0, nullptr);
    w.Clock().ResumeFromSystem();
    w.m_bOrderEntry = 0;
    w.ToggleConsole(0);
}

} // namespace

namespace slgunitstatus {

void OpenSprites(CSlgUnit& unit)
{
    // Every slot is filled only while it is still 0, so a second call opens just the images that
    // are missing.
    CSlgWorld* w = unit.GetWorld();
    SlgUnitSprites& s = unit.Status().sprites;
    CGMan* g = GMan(unit);
    // Gives 0 with no world or with a null or empty path, so an unset image path leaves its slot
    // empty.
    const auto open = [w](const char* path) -> HGOBJ {
        return w && path && path[0] ? w->OpenImage(path) : nullptr;
    };
    if (w && g)
    {
        // The status frame and the behaviour and order icons are opened for player unit codes
        // only; other units keep those slots at 0.
        if (SlgIsPlayerCode(unit.Identity().nUnitCode) && w->Services().UiPaths())
            for (int i = 0; i < SLG_UNIT_STATUS_IMAGES; i++)
                if (!s.hStatus[i])
                    s.hStatus[i] = open(w->Services().UiPaths()->Get(
                        SLGUI_UNITSTATUS, slgkey::uipath::unitstatus::kPictures + i));
        // Paths: 0 icon, 1 overlay icon, 2 and 3 the labels, 4 to 8 the panel, 11 the pilot's face.
        const int panelPaths[6] = {4, 5, 6, 7, 8, 11};
        if (!s.hIcon)
            s.hIcon = open(unit.Status().pImagePaths[0]);
        if (!s.hIcon2)
            s.hIcon2 = open(unit.Status().pImagePaths[1]);
        for (int i = 0; i < 6; i++)
            if (!s.hPanel[i])
                s.hPanel[i] = open(unit.Status().pImagePaths[panelPaths[i]]);
        if (!s.hBattleLabel)
            s.hBattleLabel = open(unit.Status().pImagePaths[2]);
        if (!s.hMapLabel)
            s.hMapLabel = open(unit.Status().pImagePaths[3]);
        // Boss markers are opened only for units in the world's target list.
        if (IsTargetOf(*w, unit.GetHandle()) && w->Services().UiPaths())
            for (int i = 0; i < 2; i++)
                if (!s.hBossMarkers[i])
                    s.hBossMarkers[i] = open(w->Services().UiPaths()->Get(
                        SLGUI_BOSSMARKER, slgkey::uipath::bossmarker::kMarkers + i));
        // Both labels and the face image start hidden; PlaceSprites decides each frame which label
        // shows.
        Show(g, s.hBattleLabel, false);
        Show(g, s.hMapLabel, false);
        Show(g, s.hPanel[5], false);
    }
    // The model is handed to the flare checks only while flares are on and the model is shown.
    if (w && w->m_bFlare && w->Services().Flare() && unit.m_bModelShown)
        w->Services().Flare()->AddCheckObj(unit.m_hModel);
    // hBar guards all four primitives, so they are made once, together: one quad of 6 vertices per
    // unit bar and three quads of 18 vertices for the panel rows.
    if (g && unit.Status().bStatusPrimitives && !s.hBar)
    {
        s.hBar = g->CreatePrimeObj(6, D3DPT_TRIANGLELIST, kYellow);
        s.hLossBar = g->CreatePrimeObj(6, D3DPT_TRIANGLELIST, kRed);
        s.hPanelBars = g->CreatePrimeObj(18, D3DPT_TRIANGLELIST, kYellow);
        s.hPanelLossBars = g->CreatePrimeObj(18, D3DPT_TRIANGLELIST, kRed);
        // With layer 1 this gives 0x7F04, so the bar sits at 0x7F07 above its loss bar at 0x7F06.
        const DWORD layer = kStatusBase + 4u * static_cast<DWORD>(unit.Status().nStatusLayer);
        Priority(g, s.hBar, layer + 3);
        Priority(g, s.hLossBar, layer + 2);
        Priority(g, s.hPanelBars, kPanelBarPriority);
        Priority(g, s.hPanelLossBars, kPanelLossPriority);
        Show(g, s.hBar, true);
        Show(g, s.hLossBar, true);
        // The panel gauges start hidden; UpdateBars shows them only while the commanded unit's
        // panel is open.
        Show(g, s.hPanelBars, false);
        Show(g, s.hPanelLossBars, false);
    }
    unit.FadeOutParts();
    unit.ShowParts();
    // Cleared last, once the images and parts are in place.
    unit.Status().bImagesPending = 0;
}

void OfferForPick(CSlgUnit& unit)
{
    CSlgWorld* w = unit.GetWorld();
    CGMan* g = GMan(unit);
    const SlgUnitSprites& s = unit.Status().sprites;
    // No pick while the camera is dragged, or when the battle label is missing or not clickable.
    if (!w || !g || w->Input().m_bCameraDrag || !s.hBattleLabel ||
        !g->GetState(s.hBattleLabel, GOBJ_STATE_CLICKABLE))
        return;
    bool hit = false;
    // With no HUD sprite under the mouse, the pick ray is tested against the model's box;
    // otherwise the hit means the mouse is on this unit's icon or one of its labels.
    if (!w->Input().m_hHudUnderMouse)
    {
        if (w->Services().ObjMgr() && unit.m_bModelShown)
        {
            // The ray is brought into the model's own space through the inverse world matrix; a
            // matrix that can't be inverted leaves hit false.
            const XMath::Matrix world = unit.GetWorldMatrix();
            D3DXMATRIX inverse;
            if (D3DXMatrixInverse(&inverse, nullptr, &world))
            {
                const Vector3 origin = slgunit::TransformPoint(w->Input().m_pickOrigin, inverse);
                const Vector3 direction = slgunit::TransformDirection(w->Input().m_pickDir, inverse);
                hit =
                    w->Services().ObjMgr()->IntersectBox(unit.m_hModel, XMath::Line(origin, direction)) != 0;
            }
        }
    }
    else
    {
        const HGOBJ under = w->Input().m_hHudUnderMouse;
        hit = under == s.hIcon || under == s.hBattleLabel || under == s.hMapLabel;
    }
    if (!hit)
        return;
    // The distance is the sum of absolute axis offsets, not the straight-line length: an offset of
    // (3, -4, 12) gives 19; without a camera it is 0.
    float distance = 0.0f;
    if (w->m_pCamera)
    {
        const Vector3 d = w->m_pCamera->GetEye() - unit.m_position;
        distance = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    }
    w->OfferPickCandidate(unit.GetHandle(), distance);
}

void TakeClicks(CSlgUnit& unit)
{
    CSlgWorld* w = unit.GetWorld();
    // Clicks are taken only by the unit under the cursor.
    if (!w || !unit.Command().bUnderCursor)
        return;
    const SlgHandle self = unit.GetHandle();

    // When the commanded unit is entering an order that can be aimed at this unit, the ground
    // click snaps to this unit's position.
    const CSlgUnit* commanded = slgunit::LookupUnit(w, w->m_hud.hRingTarget);
    if (commanded && commanded->Orders().pInputOrder &&
        IsOrderTarget(commanded->Orders().pInputOrder->GetType(), *commanded, unit))
        w->SetGroundClick(unit.m_position);

    // Read before SetMenuTarget, so a left click on the unit that is already commanded also
    // selects it, as a double click does.
    bool wasCommanded = false;
    if (w->Input().LeftClick())
    {
        wasCommanded = w->m_hud.hRingTarget == self;
        w->SetMenuTarget(self);
        w->Input().TakeLeftClick();
    }
    if (w->Input().DoubleClick() || wasCommanded)
    {
        w->SelectObject(self, 1);
        w->Input().TakeDoubleClick();
    }
    // A right click makes this the menu target, consumes every button click and switches the unit
    // to state routine 3.
    if (w->Input().RightClick())
    {
        w->SetMenuTarget(self);
        w->Input().TakeButtonClicks();
        unit.SetStateRoutine(3);
    }
}

// A length at the unit, seen from the active camera, in layout pixels.
float ProjectedLength(const CSlgUnit& unit, float length)
{
    // Length times projection _22 over distance gives the size as a fraction of half the view, and
    // half the layout height turns that into pixels; with no camera or projection the distance
    // stays 0 and the result is 0.
    const CSlgWorld* w = unit.GetWorld();
    float distance = 0.0f;
    if (w && w->m_pCamera)
        distance = (w->m_pCamera->GetEye() - unit.m_position).Length();
    float projected = 0.0f;
    XMath::Matrix projection;
    if (w && distance > 0.0f && w->GetProjectionTransform(projection))
        projected = length * projection._22 / distance;
    projected *= SLG_LAYOUT_HEIGHT * 0.5f;
    // Non-finite results give 0, and the rest is clamped between 0 and 100000 pixels.
    return std::isfinite(projected) ? std::clamp(projected, 0.0f, 1.0e5f) : 0.0f;
}

ScreenPlace PlaceSprites(CSlgUnit& unit)
{
    ScreenPlace place;
    CSlgWorld* w = unit.GetWorld();
    if (!w)
        return place;
    CGMan* g = w->Services().GMan();
    SlgUnitSprites& s = unit.Status().sprites;
    const bool frozen = w->Clock().IsTimeFrozen() != 0;

    // The icon slides to the right as the camera comes close.
    w->ProjectToScreen(place.projected, unit.m_position);
    // k runs from 0, at or beyond the slide distance, to 1 with the camera on the unit, so the
    // icon's x goes from 48 pixels left of the unit to 60 pixels right of it.
    float k = 0.0f;
    if (w->m_pCamera)
        k = std::max(0.0f, 1.0f - w->m_pCamera->m_fDistance / kIconSlideDistance);
    // A non-finite projection falls back to the origin, and the clamp keeps the later int casts in
    // range.
    if (!std::isfinite(place.projected.x) || !std::isfinite(place.projected.y))
        place.projected = Vector3();
    const float px = std::clamp(place.projected.x, -1.0e6f, 1.0e6f);
    const float py = std::clamp(place.projected.y, -1.0e6f, 1.0e6f);
    place.iconX = static_cast<int>(px) + static_cast<int>(108.0f * k) - 48;
    // Close up the icon and the bars keep above the hull instead of crossing it.
    const float lift = std::max(kIconLift, ProjectedLength(unit, unit.GetBoundingRadius()) + kIconLiftMargin);
    place.iconY = static_cast<int>(py) - static_cast<int>(lift);
    unit.Status().nScreenX = place.iconX;
    unit.Status().nScreenY = place.iconY;

    // The unit under the cursor moves to the top layer, and two guide lines run from the icon's
    // point to the unit on screen.
    if (unit.Command().bUnderCursor)
    {
        unit.Status().nStatusLayer = SLG_STATUS_LAYER_TOP;
        const float x0 = static_cast<float>(place.iconX + 5);
        const float y0 = static_cast<float>(place.iconY + 16);
        WriteLine(g, s.hGuideLines[0], x0, y0, px, py);
        float dx = 0.0f, dy = 0.0f;
        // The second line is drawn one pixel beside the first, across its main direction: below it
        // when the line is mostly horizontal, sideways otherwise.
        if (std::fabs(px - x0) > std::fabs(py - y0))
            dy = 1.0f;
        else
            dx = px > x0 ? -1.0f : 1.0f;
        WriteLine(g, s.hGuideLines[1], x0 + dx, y0 + dy, px + dx, py + dy);
    }

    // Worked out after the layer may have changed above, so the unit under the cursor sorts its
    // sprites on top this same frame.
    const DWORD layer = kStatusBase + 4u * static_cast<DWORD>(unit.Status().nStatusLayer);
    Move(g, s.hIcon, place.iconX, place.iconY);
    Move(g, s.hIcon2, place.iconX + unit.Status().nIcon2X, place.iconY + unit.Status().nIcon2Y);
    Priority(g, s.hIcon, layer);
    Priority(g, s.hIcon2, layer + 1);
    Priority(g, s.hBar, layer + 3);
    Priority(g, s.hLossBar, layer + 2);
    Priority(g, s.hBossMarkers[0], layer + 2);
    Priority(g, s.hBossMarkers[1], layer + 1);
    Move(g, s.hBossMarkers[1], place.iconX - 13, place.iconY - 9);

    // The label of the present view stands at the unit while it is far enough to be a mark only.
    const HGOBJ shown = w->m_bMapView ? s.hMapLabel : s.hBattleLabel;
    Show(g, w->m_bMapView ? s.hBattleLabel : s.hMapLabel, false);
    Move(g, shown, static_cast<int>(px) - 8, static_cast<int>(py) - 8);
    Show(g, shown, !(unit.Life().fDeathClock > 0.0f) && unit.Status().bFar && !InfoPanelOpen(*w) && !frozen);

    // With the bars shown but not the icon, the first boss marker takes the icon's place.
    Move(g, s.hBossMarkers[0], static_cast<int>(px) - 31, place.iconY + 6);
    // The marker shows only while the bar is shown and the icon is not, as in the half-size
    // display.
    Show(g, s.hBossMarkers[0], IsShown(g, s.hBar) && !IsShown(g, s.hIcon));

    // Corner marks close in on the unit under the cursor from eleven times its size within 0.4 s.
    if (unit.Command().bUnderCursor && !frozen)
    {
        // c falls from 1 to 0 over 0.4 s, so the size factor c³·10 + 1 falls from 11 to 1; at t
        // 0.2, c is 0.5 and the marks stand 2.25 radii out; the flag passed is 1 on the first
        // frame only.
        const float t = std::min(unit.Status().fCornerTimer, kCornerTime);
        const float c = 1.0f - 2.5f * t;
        const float size = (c * c * c * 10.0f + 1.0f) * unit.GetBoundingRadius();
        const POINT pt{static_cast<LONG>(px), static_cast<LONG>(py)};
        w->PlaceCornerMarks(pt, ProjectedLength(unit, size), t == 0.0f ? 1 : 0);
        // A non-finite or negative elapsed time adds nothing; the timer goes back to 0 once the
        // cursor leaves or time freezes.
        const float step =
            std::isfinite(w->Clock().SmoothElapsed()) ? std::max(0.0f, w->Clock().SmoothElapsed()) : 0.0f;
        unit.Status().fCornerTimer = std::min(t + step, kCornerTime);
    }
    else
        unit.Status().fCornerTimer = 0.0f;
    return place;
}

void UpdatePanel(CSlgUnit& unit)
{
    CSlgWorld* w = unit.GetWorld();
    CGMan* g = GMan(unit);
    if (!w || !g)
        return;
    SlgUnitSprites& s = unit.Status().sprites;
    const bool player = SlgIsPlayerCode(unit.Identity().nUnitCode);

    // The commanded unit's last-order icon is tinted every frame, even while its panel is fading.
    if (unit.Command().bCommanded)
    {
        const int icon = OrderIconIndex(unit.Orders().nLastOrder);
        const HGOBJ h = icon >= 0 ? s.hStatus[kOrderIcons + icon] : nullptr;
        if (h)
        {
            DWORD colour = kWhite;
            // Only the attack icon is tinted, and a running special wins over an armed one.
            if (unit.Orders().nLastOrder == SLGORDER_ATTACK)
            {
                if (unit.Weapons().bSpecialRunning)
                    colour = kSpecialRunningTint;
                else if (unit.Weapons().bSpecialArmed)
                    colour = kSpecialArmedTint;
            }
            g->SetDiffuseColor(h, colour);
        }
    }

    const HGOBJ key = PanelKey(unit);
    // Nothing changes while a fade runs, so the panel opens or closes at most once per finished
    // fade.
    if (!key || EffectRuns(g, key))
        return;
    const bool shown = IsShown(g, key);
    if (unit.Command().bCommanded == shown)
        return;
    const bool in = unit.Command().bCommanded != 0;
    for (HGOBJ h : s.hPanel)
        Fade(g, h, in, kPanelFadeMs);
    // Only player units open the status frame.
    if (player)
        Fade(g, s.hStatus[kPanelFrame], in, kPanelFadeMs);
    unit.ShowOrderIcons(in ? 1 : 0, static_cast<int>(kPanelFadeMs));
}

// Called each frame while an order is entered: UpdateInput's 0 cancels it, 1 commits it, and any
// other answer keeps the entry going.
void UpdateInputOrder(CSlgUnit& unit)
{
    CSlgWorld* w = unit.GetWorld();
    CSlgOrder* order = unit.Orders().pInputOrder;
    if (!order || !w)
        return;
    // The battle stands still while the order is entered and the pause key is refused.
    w->Clock().PauseForSystem();
    const int answer = order->UpdateInput();
    // When UpdateInput put a different order in the slot, neither that order nor the old pointer
    // is touched here.
    if (unit.Orders().pInputOrder != order)
        return; // the order was replaced while it ran
    if (answer == 0)
    {
        // Cancelling deletes the entered order and gives the special its saved armed state back.
        delete order;
        unit.Orders().pInputOrder = nullptr;
        EndOrderEntry(*w);
        unit.Weapons().bSpecialArmed = unit.Weapons().bSavedSpecialArmed;
        w->ApplyPendingSelection();
    }
    else if (answer == 1)
    {
        // Committing deletes the standing and interrupting orders and makes the entered order the
        // standing one; seeking, engaging and the path points are cleared along with them.
        delete unit.Orders().pOrder;
        unit.Orders().pOrder = nullptr;
        delete unit.Orders().pInterruptOrder;
        unit.Orders().pInterruptOrder = nullptr;
        unit.Orders().pOrder = order;
        unit.Orders().pInputOrder = nullptr;
        unit.Behaviour().bSeekingNow = unit.Behaviour().bEngagingNow = 0;
        unit.Steering().nPathPoints = 0;
        EndOrderEntry(*w);
        if (SlgIsPlayerCode(unit.Identity().nUnitCode))
            unit.ShowOrderIcons(1, 0);
        // The pending selection is applied only for these order types; wait and supply leave it as
        // it is.
        switch (order->GetType())
        {
        case SLGORDER_MOVE:
        case SLGORDER_ATTACK:
        case SLGORDER_GROUP_ATTACK:
        case SLGORDER_SPECIAL:
        case SLGORDER_ESCORT:
        case SLGORDER_GROUP_ESCORT:
        case SLGORDER_REPAIR:
            w->ApplyPendingSelection();
            break;
        default:
            break;
        }
        unit.Say(SLGMSG_ORDER);
    }
}

void UpdateBars(CSlgUnit& unit, const ScreenPlace& place)
{
    CSlgWorld* w = unit.GetWorld();
    CGMan* g = GMan(unit);
    if (!w || !g || !unit.Status().bStatusPrimitives)
        return;
    SlgUnitSprites& s = unit.Status().sprites;

    // With the ring menu's popup open, every unit's bars show at full size.
    const ISlgRingMenu* menu = w->LookupFace<ISlgRingMenu>(w->m_hud.hRingMenu);
    const bool full = menu && menu->IsPopupOpen();
    const bool picked =
        unit.Command().bUnderCursor || unit.Command().bCommanded || unit.Command().bCameraFollowed;
    // Display state 2 shows every unit's bars; state 1 shows only picked units' bars, at half size
    // and without icons.
    const bool half = !full && w->m_nDisplayState == 1;
    const bool allowed = full || w->m_nDisplayState == 2 || (w->m_nDisplayState == 1 && picked);
    const bool visible =
        !w->Clock().IsTimeFrozen() && !InfoPanelOpen(*w) && unit.Status().bStatusVisible && allowed;

    // The unit's bars: durability, then what the displayed value still shows above it.
    const float scale = half ? 0.5f : 1.0f;
    // Full size starts 8 pixels right of the icon with an 80-pixel bar; half size starts 16 pixels
    // left of the unit with a 40-pixel bar.
    const float left = half ? place.projected.x - 20.0f : static_cast<float>(place.iconX);
    const float x0 = left + 8.0f * scale;
    const float y0 = static_cast<float>(place.iconY + 15);
    const float y1 = static_cast<float>(place.iconY + 17);
    // Durability 600 of 1000 at full size gives a 48-pixel bar.
    const float x1 = x0 + 80.0f * scale * Ratio(unit.Gauges().nDurability, unit.Gauges().nMaxDurability);
    const int64_t loss = Loss(unit.Gauges().nShownDurability, unit.Gauges().nDurability);
    // The loss strip shows only when the loss passes one ten-thousandth of the maximum: a loss of
    // at least 1 for a maximum of 1000.
    const bool lossShown =
        static_cast<double>(loss) > 0.0001 * static_cast<double>(unit.Gauges().nMaxDurability);
    if (s.hBar)
        if (tagVSprite* v = g->LockPrimeVertex(s.hBar, TRUE))
        {
            WriteQuad(v, x0, y0, x1, y1, kYellow);
            g->LockPrimeVertex(s.hBar, FALSE);
        }
    if (s.hLossBar)
        if (tagVSprite* v = g->LockPrimeVertex(s.hLossBar, TRUE))
        {
            // The strip starts where the bar ends, so bar and strip together show the displayed
            // value.
            const float x2 = lossShown ? x1 + 80.0f * scale * Ratio(loss, unit.Gauges().nMaxDurability) : x1;
            WriteQuad(v, x1, y0, x2, y1, kRed);
            g->LockPrimeVertex(s.hLossBar, FALSE);
        }
    Show(g, s.hBar, visible);
    Show(g, s.hLossBar, visible && lossShown);

    const bool iconShown = visible && !half;
    Show(g, s.hIcon, iconShown);
    Show(g, s.hIcon2, iconShown);
    Show(g, s.hBossMarkers[1], iconShown);
    const bool lines = iconShown && unit.Command().bUnderCursor;
    Show(g, s.hGuideLines[0], lines);
    Show(g, s.hGuideLines[1], lines);

    // The commanded unit's panel rows: durability, energy and special gauge, 48 pixels for a full value.
    const HGOBJ key = PanelKey(unit);
    // Panel rows are written only for the commanded unit, with its panel shown and no fade
    // running.
    const bool panel = unit.Command().bCommanded && key && !EffectRuns(g, key) && IsShown(g, key);
    if (panel)
    {
        // The energy row is coloured only for commandable behaviour; the gauge row only for codes
        // whose second and third hex digits read 0x10 and whose last is 1 to 5, such as 0x1003 or
        // 0x1023, but not 0x1103.
        const bool energyRow = (unit.Behaviour().dwBehaviour & SLGBEH_COMMANDABLE) != 0;
        const int i = unit.Identity().nUnitCode & 0xF;
        const bool gaugeRow = (unit.Identity().nUnitCode & 0xFF00) == 0x1000 && i >= 1 && i <= 5;
        const struct
        {
            int64_t value;
            int64_t loss;
            uint32_t maximum;
            bool coloured;
        } rows[3] = {
            {unit.Gauges().nDurability, Loss(unit.Gauges().nShownDurability, unit.Gauges().nDurability),
             unit.Gauges().nMaxDurability, true},
            {unit.Gauges().nEnergy, Loss(unit.Gauges().nShownEnergy, unit.Gauges().nEnergy),
             unit.Gauges().nMaxEnergy, energyRow},
            {unit.Gauges().nGauge, Loss(unit.Gauges().nShownGauge, unit.Gauges().nGauge),
             unit.Gauges().nGaugeMax, gaugeRow},
        };
        // Each row takes six of the eighteen vertices; if one lock fails, that set stays unwritten
        // but is still shown.
        tagVSprite* bars = s.hPanelBars ? g->LockPrimeVertex(s.hPanelBars, TRUE) : nullptr;
        tagVSprite* losses = s.hPanelLossBars ? g->LockPrimeVertex(s.hPanelLossBars, TRUE) : nullptr;
        for (int r = 0; r < 3; r++)
        {
            // Energy 30 of 60 ends at 592, and a loss of 15 carries its strip on to 604.
            const float end = kPanelX + kPanelFull * Ratio(rows[r].value, rows[r].maximum);
            const float lossEnd = end + kPanelFull * Ratio(rows[r].loss, rows[r].maximum);
            const float top = kPanelRows[r];
            if (bars)
                WriteQuad(bars + 6 * r, kPanelX, top, end, top + kPanelRowHeight,
                          rows[r].coloured ? kYellow : 0);
            if (losses)
                WriteQuad(losses + 6 * r, end, top, lossEnd, top + kPanelRowHeight,
                          rows[r].coloured ? (r == 0 ? kRed : kOrange) : 0);
        }
        if (bars)
            g->LockPrimeVertex(s.hPanelBars, FALSE);
        if (losses)
            g->LockPrimeVertex(s.hPanelLossBars, FALSE);
    }
    Show(g, s.hPanelBars, panel);
    Show(g, s.hPanelLossBars, panel);
}

} // namespace slgunitstatus

void CSlgUnit::HideStatus()
{
    CGMan* g = GMan(*this);
    if (!g)
        return;
    // The panel, its gauges and the guide lines are left as they are.
    for (HGOBJ h : {m_status.sprites.hIcon, m_status.sprites.hIcon2, m_status.sprites.hBar,
                    m_status.sprites.hLossBar, m_status.sprites.hBattleLabel, m_status.sprites.hMapLabel,
                    m_status.sprites.hBossMarkers[0], m_status.sprites.hBossMarkers[1]})
        Show(g, h, false);
}

void CSlgUnit::ShowOrderIcons(int show, int fadeMs)
{
    CGMan* g = GMan(*this);
    if (!g)
        return;
    // The standing order's type is used when there is one, and the last order's type otherwise.
    const int type = m_orders.pOrder ? m_orders.pOrder->GetType() : m_orders.nLastOrder;
    const int chosen = IsCommanded(*this) ? OrderIconIndex(type) : -1;
    for (int i = 0; i < kOrderIconCount; i++)
    {
        const HGOBJ h = m_status.sprites.hStatus[kOrderIcons + i];
        if (!h)
            continue;
        // Icons other than the chosen one are hidden at once; only the chosen one fades when
        // fadeMs is above 0.
        if (i != chosen)
            g->Show(h, FALSE);
        else if (fadeMs > 0)
            Fade(g, h, show != 0, static_cast<DWORD>(fadeMs));
        else
            g->Show(h, show ? TRUE : FALSE);
    }
}

void CSlgUnit::UpdateBehaviourIcons()
{
    // Seek takes the low bits (1 set, 2 active) and engage steps of 0x10; seek active with engage
    // set gives 0x12, picking seek[2] and engage[1].
    int state = 0;
    if (m_behaviour.dwBehaviour & SLGBEH_SEEK)
        state = m_behaviour.bSeekingNow ? 2 : 1;
    if (m_behaviour.dwBehaviour & SLGBEH_ENGAGE)
        state += m_behaviour.bEngagingNow ? 0x20 : 0x10;
    CGMan* g = GMan(*this);
    if (!g || !SlgIsPlayerCode(m_identity.nUnitCode))
        return;
    HGOBJ* seek = &m_status.sprites.hStatus[kSeekIcons];
    HGOBJ* engage = &m_status.sprites.hStatus[kEngageIcons];
    const HGOBJ chosen[2] = {seek[state & 3], engage[(state >> 4) & 3]};
    const auto hideAll = [&] {
        for (int i = 0; i < 3; i++)
        {
            Show(g, seek[i], false);
            Show(g, engage[i], false);
        }
    };
    // With a 0 key nothing counts as fading or shown, so all icons are hidden and none shown.
    const HGOBJ key = PanelKey(*this);
    const bool commanded = IsCommanded(*this);
    // Outside a fade the icons simply follow the panel; during one, the mark makes the chosen
    // icons start fading only once, in when commanded and out otherwise.
    if (!EffectRuns(g, key))
    {
        m_bIconFadeMark = 0;
        hideAll();
        if (IsShown(g, key) && commanded)
            for (HGOBJ h : chosen)
                Show(g, h, true);
    }
    else if (!m_bIconFadeMark)
    {
        hideAll();
        for (HGOBJ h : chosen)
            Fade(g, h, commanded, kPanelFadeMs);
        m_bIconFadeMark = 1;
    }
}
