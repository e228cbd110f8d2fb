/*
 * Switches the battle between its battle and map views, and serves the HUD, picking, sound and
 * overlay requests made on CSlgWorld. ToggleMapView swaps the active camera, hands the eye from
 * one camera to the other, and fades the map grid and the group models. It then calls
 * ApplyViewVolume to set the projection and frustums for the chosen view, and ViewProjection
 * returns the matching matrix. HUD parts are reached through handles in m_hud via LookupFace; each
 * request does nothing, or returns a fixed value, when its part is missing. Timed boxes live in a
 * fixed pool: AddTimedBox fills a free slot and AgeTimedBoxes counts slots down to free.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgCamera.h"

#include "Orn3DGrp/CMScene.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"

#include "platform/d3dx8math.h"
#include "platform/text.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kGridFadeSeconds = 0.65f;
constexpr float kGridToggleSeconds = 0.5f;
constexpr float kModelFadeSeconds = 0.3f;
// Length of the arrow head in layout pixels, measured back from the tip along the arrow.
constexpr float kArrowHeadLength = 24.0f;

bool IsCombatSide(uint16_t side)
{
    // In the modes that compare sides, an object or source whose side is above 0x80 makes the
    // object unpickable.
    return side <= 0x80;
}

// Whether an object may be picked in a pick mode. Without a living source nothing can be compared, so
// the modes that compare sides leave every object pickable rather than stranding the player.
bool IsPickable(int mode, const ISlgUnit& object, const ISlgUnit* source)
{
    // Mode 4 makes nothing pickable; modes outside 1 to 3 make everything pickable.
    if (mode == 4)
        return false;
    if (mode < 1 || mode > 3 || !source)
        return true;
    uint16_t c = object.GetSide();
    uint16_t s = source->GetSide();
    if (!IsCombatSide(c) || !IsCombatSide(s))
        return false;
    switch (mode)
    {
    // Mode 1 picks objects whose 0x10 bit differs from the source's: object 0x12 against source
    // 0x03 is pickable, object 0x13 against source 0x03 is not.
    case 1:
        return (c & 0x10) != (s & 0x10);
    case 2:
        return (c & 0x10) == (s & 0x10);
    default:
    {
        // Masking keeps the top and bottom digits: code 0x1232 becomes 0x1002, inside the range.
        // The object must also share the source's 0xF0 bits.
        int kind = object.GetUnitCode() & 0xF00F;
        return (c & 0xF0) == (s & 0xF0) && kind >= 0x1001 && kind <= 0x1004;
    }
    }
}

} // namespace

void CSlgWorld::ToggleMapView(int forced)
{
    // During a cut-in the view stays as it is unless the switch is forced.
    if (m_bCutIn && !forced)
        return;
    m_bMapView = m_bMapView ? 0 : 1;
    ISlgMapGrid* grid = LookupFace<ISlgMapGrid>(m_hud.hMapGrid);
    ModelEffectType fade;
    if (m_bMapView)
    {
        // The grid comes back only if leaving the map view marked it, and it fades in only when
        // hidden.
        if (grid && grid->IsMarkedToReturn())
        {
            if (!grid->IsShown())
                grid->FadeTo(1, kGridFadeSeconds);
            grid->MarkToReturn(0);
        }
        if (m_pMapCamera)
        {
            // The map camera starts from the battle camera's eye; leaving the map view hands the
            // eye back the other way.
            if (m_pCamera)
                m_pMapCamera->PushEye(m_pCamera->GetEye());
            m_pCamera = m_pMapCamera;
        }
        fade = MODEL_EFFECT_FADEOUT;
    }
    else
    {
        if (m_pBattleCamera && m_pMapCamera)
            m_pBattleCamera->PushEye(m_pMapCamera->GetEye());
        if (grid)
        {
            grid->MarkToReturn(1);
            if (grid->IsShown())
                grid->FadeTo(0, kGridFadeSeconds);
        }
        if (m_pBattleCamera)
            m_pCamera = m_pBattleCamera;
        fade = MODEL_EFFECT_FADEIN;
    }
    // Each group model fades over kModelFadeSeconds: out when entering the map view, in when
    // leaving it.
    if (m_services.ObjMgr() && m_pGroupModels)
        for (int i = 0; i < m_nGroupModels; i++)
            m_services.ObjMgr()->SetEffect(m_pGroupModels[i], fade, kModelFadeSeconds);
    // Must follow the flip of m_bMapView, which selects the volume applied.
    ApplyViewVolume();
}

void CSlgWorld::ApplyViewVolume()
{
    // The map camera stands far beyond the battle view's far plane: the map view sees through its own.
    const bool map = m_bMapView && m_fMapFar > m_fMapNear && m_fMapNear > 0.0f;
    const float fov = map ? m_fMapFov : m_fFov;
    const float zNear = map ? m_fMapNear : m_fNear;
    const float zFar = map ? m_fMapFar : m_fFar;
    // An invalid volume leaves the scene's projection and the frustums as they were.
    if (!(zFar > zNear && zNear > 0.0f && fov > 0.0f))
        return;
    if (m_services.Scene())
        m_services.Scene()->SetProjection(fov, SLG_VIEW_ASPECT, zNear, zFar);
    BuildViewFrustums(fov, zNear, zFar);
}

const XMath::Matrix& CSlgWorld::ViewProjection() const
{
    return m_bMapView ? m_matMapProjection : m_matProjection;
}

void CSlgWorld::ZoomCamera(int out, int middle)
{
    if (!m_pCamera)
        return;
    if (out)
        m_pCamera->ZoomOut(m_bMapView, middle);
    else
        m_pCamera->ZoomIn(m_bMapView, middle);
}

void CSlgWorld::ToggleMapGrid()
{
    // Ignored in the map view, where ToggleMapView decides the grid's state.
    if (m_bMapView)
        return;
    ISlgMapGrid* grid = LookupFace<ISlgMapGrid>(m_hud.hMapGrid);
    if (!grid)
        return;
    // The mark makes the next entry to the map view show the grid again if it is hidden then.
    grid->MarkToReturn(1);
    grid->FadeTo(grid->IsShown() ? 0 : 1, kGridToggleSeconds);
}

void CSlgWorld::PlaceCornerMarks(POINT pt, float size, int restart)
{
    if (m_services.GMan())
    {
        // Example: pt (100, 50) and size 10 give a of about 7.07, so the marks move to x 84 and
        // 108 and y 34 and 58 once truncated to LONG.
        const float a = size * 0.7072136f;
        const float x = static_cast<float>(pt.x);
        const float y = static_cast<float>(pt.y);
        const float left = x - a - 8.0f;
        const float right = x + a + 1.0f;
        const float top = y - a - 8.0f;
        const float bottom = y + a + 1.0f;
        const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        for (int i = 0; i < 4; i++)
        {
            if (!m_hCornerMarks[i])
                continue;
            // A restart fades each mark in again before moving it; a handle of 0 is skipped.
            if (restart)
                m_services.GMan()->SetEffect(m_hCornerMarks[i], GOBJ_EFFECT_FADEIN, 200, 0, 0);
            m_services.GMan()->Move(m_hCornerMarks[i], static_cast<LONG>(corners[i][0]),
                                    static_cast<LONG>(corners[i][1]), 0);
        }
    }
    // Set even when no GMan is available.
    m_bCornerMarksPlaced = 1;
}

void CSlgWorld::ShowCursor(int show)
{
    // The cursor's state is the process's, so no instance is needed to switch it.
    CD3DCursor::Show(show ? TRUE : FALSE);
}

int CSlgWorld::ToggleConsole(int toggle)
{
    // Order entry and normal play keep separate states. A call with toggle 0 reapplies the stored
    // state.
    int& state = m_bConsoleState[m_bOrderEntry ? 1 : 0];
    if (toggle)
        state = state ? 0 : 1;
    ISlgConsole* console = LookupFace<ISlgConsole>(m_hud.hConsole);
    // Returns 1 when the console is open or missing, and 0 when it is closed.
    if (!console)
        return 1;
    if (state)
    {
        console->Open();
        return 1;
    }
    console->Close();
    return 0;
}

int CSlgWorld::SignalRadar()
{
    ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar);
    if (!radar)
        return 1;
    int wasOpen = radar->IsOpen();
    radar->RequestOpenClose();
    // Returns 1 when the radar was closed before the request, or is missing, and 0 when it was
    // open.
    return wasOpen ? 0 : 1;
}

void CSlgWorld::SignalRadarMode()
{
    ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar);
    if (radar && radar->IsOpen())
        radar->RequestMode();
}

int CSlgWorld::ToggleMarkerDetail()
{
    m_bMarkerDetail = m_bMarkerDetail ? 0 : 1;
    return m_bMarkerDetail;
}

int CSlgWorld::IsRingMenuSettled() const
{
    const ISlgRingMenu* menu = LookupFace<ISlgRingMenu>(m_hud.hRingMenu);
    if (!menu)
        return 0;
    // 1 when whether the popup is open agrees with IsPopupReadyDefault; 0 otherwise, or without a
    // menu.
    return (menu->IsPopupOpen() != 0) == (menu->IsPopupReadyDefault() != 0) ? 1 : 0;
}

int CSlgWorld::SetMenuTarget(const SlgHandle& unit)
{
    ISlgRingMenu* menu = LookupFace<ISlgRingMenu>(m_hud.hRingMenu);
    // An open menu keeps commanding the unit it was opened for.
    if (menu && menu->IsPopupOpen())
        return 0;
    // The target is stored even without a menu.
    m_hud.hRingTarget = unit;
    if (menu)
        menu->SetTarget(unit);
    return 1;
}

void CSlgWorld::OfferPickCandidate(const SlgHandle& handle, float distance)
{
    // The comparison is strict, so among equal distances the first candidate offered stays.
    if (distance < m_fNearestCandidate)
    {
        m_hCandidate = handle;
        m_fNearestCandidate = distance;
    }
}

void CSlgWorld::SetPickMode(int mode, const SlgHandle& source)
{
    m_nPickMode = mode;
    m_hPickSource = source;
    // Mode 0 restores the walk view; the mode and source are stored in every case.
    if (mode == 0)
        RestoreWalkView();
    if (!m_services.GMan() || !m_pTail)
        return;
    const ISlgUnit* from = LookupFace<ISlgUnit>(source);
    for (CSlgEntity* o : Units())
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        if (!unit)
            continue;
        const BOOL pickable = IsPickable(mode, *unit, from) ? TRUE : FALSE;
        HGOBJ pictures[3] = {};
        unit->GetClickPictures(pictures);
        for (HGOBJ picture : pictures)
            if (picture)
                m_services.GMan()->SetClickMode(picture, pickable, pickable ? FALSE : TRUE);
    }
}

int CSlgWorld::AllocVoiceSlot()
{
    // Slots are handed out in rising order and never returned here; -1 once all are used or
    // without sound.
    if (!m_services.Sound() || m_nVoiceSlots >= m_services.Sound()->GetVoiceSlotCount())
        return -1;
    return m_nVoiceSlots++;
}

void CSlgWorld::ResetTimedBoxes()
{
    for (SlgTimedBox& box : m_timedBoxes)
        box = SlgTimedBox();
}

void CSlgWorld::AddTimedBox(const XMath::Vector3& upper, const XMath::Vector3& lower,
                            const XMath::Matrix& world, float life)
{
    for (SlgTimedBox& box : m_timedBoxes)
        if (!(box.fLife > 0.0f))
        {
            box.upper = upper;
            box.lower = lower;
            box.world = world;
            box.fLife = life;
            return;
        }
}

void CSlgWorld::AgeTimedBoxes(float elapsed)
{
    for (SlgTimedBox& box : m_timedBoxes)
        if (box.fLife > 0.0f)
        {
            // Life counts sixtieths of a second: life 30 after elapsed 0.25 drops to 15. The clamp
            // at 0 frees the slot.
            box.fLife -= elapsed * 60.0f;
            if (box.fLife < 0.0f)
                box.fLife = 0.0f;
        }
}

void CSlgWorld::DrawOrderArrow(const XMath::Vector3& from, const XMath::Vector3& to, DWORD tailColour,
                               DWORD headColour, float halfWidth)
{
    if (!m_services.Device())
        return;
    XMath::Vector3 entry, exit;
    int clip = ClipSegmentToView(from, to, nullptr, &entry, &exit);
    // A negative result means nothing to draw. Bit 1 moves the start to the entry point, and bit 2
    // moves the end to the exit point.
    if (clip < 0)
        return;
    XMath::Vector3 ends[2] = {(clip & 1) ? entry : from, (clip & 2) ? exit : to};

    XMath::Matrix view, projection;
    // A refused transform query leaves the arrow undrawn.
    if (!GetViewTransform(view) || !GetProjectionTransform(projection))
        return;
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    float sx[2], sy[2];
    for (int i = 0; i < 2; i++)
    {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &ends[i], &viewProjection);
        // Maps projected x from -1..1 to 0..SLG_LAYOUT_WIDTH, and flips y so +1 lands at the top:
        // projected (0, 1) maps to (half the width, 0).
        sx[i] = (p.x + 1.0f) * SLG_LAYOUT_WIDTH / 2.0f;
        sy[i] = SLG_LAYOUT_HEIGHT / 2.0f - p.y * SLG_LAYOUT_HEIGHT / 2.0f;
    }
    const float dx = sx[1] - sx[0];
    const float dy = sy[1] - sy[0];
    const float length = std::sqrt(dx * dx + dy * dy);
    // Ends on one point give no direction to draw along.
    if (!(length > 0.0001f))
        return;
    const float ux = dx / length;
    const float uy = dy / length;
    // The perpendicular to the arrow on screen, halfWidth long: the shaft reaches halfWidth to
    // each side, the barbs twice that.
    const float nx = -uy * halfWidth;
    const float ny = ux * halfWidth;
    const float bx = sx[1] - kArrowHeadLength * ux;
    const float by = sy[1] - kArrowHeadLength * uy;
    const float points[7][2] = {
        {sx[1], sy[1]},             // tip
        {bx + 2 * nx, by + 2 * ny}, // barbs
        {bx - 2 * nx, by - 2 * ny},
        {bx + nx, by + ny}, // shaft at the head
        {bx - nx, by - ny},
        {sx[0] + nx, sy[0] + ny}, // shaft at the tail
        {sx[0] - nx, sy[0] - ny},
    };
    float width, height;
    GetBackBufferSize(width, height);
    const float scaleX = width / SLG_LAYOUT_WIDTH;
    const float scaleY = height / SLG_LAYOUT_HEIGHT;
    SlgScreenVertex vertices[7];
    // The first five vertices (tip, barbs, shaft at the head) take headColour and the last two
    // tailColour, so the shaft shades between them.
    for (int i = 0; i < 7; i++)
        vertices[i] = SlgScreenVertex{points[i][0] * scaleX, points[i][1] * scaleY, 0.01f, 1.0f,
                                      i < 5 ? headColour : tailColour};
    m_services.Device()->SetVertexShader(SLG_FVF_SCREEN);
    // Seven strip vertices give five triangles: three reach from the tip down to the shaft's
    // width, and two form the shaft.
    m_services.Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 5, vertices, sizeof(SlgScreenVertex));
    // Restores the world vertex format that later drawing expects.
    m_services.Device()->SetVertexShader(SLG_FVF_WORLD);
}

void CSlgWorld::StartStageBgm()
{
    // With music off the flag stays armed; otherwise the first call disarms it even when there is
    // no track to play.
    if (!m_bBgmArmed || m_services.MusicOff())
        return;
    m_bBgmArmed = 0;
    // An empty name or "NULL" in any letter case means the stage has no music.
    if (!m_szStageBgm[0] || lstrcmpiA(m_szStageBgm, "NULL") == 0 || !m_services.Sound())
        return;
    // The opening cut-in opens the music; a stage without one still gets its music.
    if (!m_hStageBgm)
        m_hStageBgm = m_services.Sound()->OpenWave(m_szStageBgm);
    if (m_hStageBgm)
        m_services.Sound()->StartWave(m_hStageBgm, 1, 0, 0);
}
