/*
 * Draws the battle area as a flat map over the paused battle. The constructor builds the floor,
 * obstacle and arrival shapes once from the stage geometry and keeps them hidden. Each OpenMap
 * first closes what an earlier opening left, then opens the frame and close button, fades the
 * shapes in, and creates the mission texts and one icon per living unit. Once StepOpen reports
 * true, Update follows the pointer over the close button, and a click or an Enter request fades
 * every picture out. Shut closes everything but the shapes, which only the destructor closes.
 */
#include "battle/interface/SlgMapInfo.h"

#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using slginfo::Close;
using slginfo::FadeIn;
using slginfo::FadeOut;

// Every image row the panel uses, from ROW_FRAME to ROW_ICON_GROUP8, loaded together by the
// constructor.
constexpr int kRows[] = {2, 3, 4, 5, 6, 7, 8, 9};
constexpr DWORD kShapeColour[CSlgMapInfo::SHAPE_COUNT] = {0xFF001040, 0x600030A0, 0x480060FF, 0x6000FFA0};
constexpr float kShapeDepth[CSlgMapInfo::SHAPE_COUNT] = {0.9f, 0.8f, 0.7f, 0.7f};
// Fade-out lengths on closing: texts and icons take longer than the frame, the buttons and the
// shapes.
constexpr DWORD kShapeFadeOutMs = 200;
constexpr DWORD kFrameFadeOutMs = 200;
constexpr DWORD kMarkFadeOutMs = 300;
constexpr int kTextX = 349;

struct MapPoint
{
    float x;
    float y;
};

// The pictures that the map shows as edges: every side of every quad whose corners all exist.
void AppendQuadEdges(const SlgQuadMesh& mesh, std::vector<XMath::Vector3>& out)
{
    if (!mesh.pFaces || !mesh.pVertices)
        return;
    for (uint32_t q = 0; q < mesh.nFaces; q++)
    {
        // Each quad takes four indices. A quad with any index past the vertex count is skipped
        // whole, so no edge reads outside the vertex array.
        const uint16_t* idx = mesh.pFaces + size_t{q} * 4;
        if (idx[0] >= mesh.nVertices || idx[1] >= mesh.nVertices || idx[2] >= mesh.nVertices ||
            idx[3] >= mesh.nVertices)
            continue;
        // Two points per side, for a line list: quad (a,b,c,d) yields a-b, b-c, c-d and d-a, eight
        // points in all.
        for (int e = 0; e < 4; e++)
        {
            out.push_back(mesh.pVertices[idx[e]]);
            out.push_back(mesh.pVertices[idx[(e + 1) % 4]]);
        }
    }
}

} // namespace

CSlgMapInfo::CSlgMapInfo(CSlgWorld* world, SlgObjectDesc& desc)
    : CSlgInfoPanel(world, desc, kCaptureFlags, 5.0f, 4.0f)
{
    // Without a world, nothing is built or loaded and every handle stays null.
    if (!world)
        return;
    BuildShapes();
    m_images.Load(*world, SLGUI_MAPINFO, kRows, static_cast<int>(std::size(kRows)), "CSlgInfoPanel");
}

CSlgMapInfo::~CSlgMapInfo()
{
    // The manager is fetched here so that the same one closes the shapes, which CloseShown leaves
    // open.
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    CloseShown();
    for (HGOBJ& h : m_hShapes)
        Close(g, h);
    m_images.Free();
}

POINT CSlgMapInfo::IconPlace(float x, float z, uint32_t areaWidth, uint32_t areaDepth)
{
    // The halves come from integer halving and are at least 1, so an area of width 0 or 1 does not
    // divide by zero. Example: width 2000 and x 500 give 150*500/1000 = 75, a left of 186+75 =
    // 261. Depth 2000 and z -1000 give dy -150, a top of 236+150 = 386.
    const float halfW = static_cast<float>(std::max<uint32_t>(areaWidth >> 1, 1));
    const float halfD = static_cast<float>(std::max<uint32_t>(areaDepth >> 1, 1));
    // Far outside the area the icon stays near the map's edge rather than overflowing the conversion.
    const float dx = std::clamp(std::trunc(150.0f * x / halfW), -4096.0f, 4096.0f);
    const float dy = std::clamp(std::trunc(150.0f * z / halfD), -4096.0f, 4096.0f);
    // A NaN position puts the icon at (186, 236). A growing z lowers y, so +z goes up the screen.
    return POINT{186 + static_cast<LONG>(std::isnan(dx) ? 0.0f : dx),
                 236 - static_cast<LONG>(std::isnan(dy) ? 0.0f : dy)};
}

float CSlgMapInfo::IconAngle(const XMath::Vector3& forward)
{
    // The map shows +z up and +x right; the icon pictures point up.
    if (!(forward.x * forward.x + forward.z * forward.z > 1e-12f))
        return 0.0f;
    return std::atan2(forward.x, forward.z);
}

int CSlgMapInfo::IconRow(uint8_t type, uint16_t code, uint32_t behaviour)
{
    // Only the type's high four bits choose the group.
    switch (type & 0xF0)
    {
    case 0x40:
        // Group 0x40 splits on the unit code, and group 0x80 gets an icon only with behaviour bit
        // 0x100. Every other group returns 0, and MakeIcons skips such a unit.
        return code < 0x1100 ? ROW_ICON_PLAYER : ROW_ICON_GROUP7;
    case 0x50:
        return ROW_ICON_GROUP5;
    case 0x60:
        return ROW_ICON_GROUP6;
    case 0x70:
        return ROW_ICON_GROUP7;
    case 0x80:
        return behaviour & 0x100 ? ROW_ICON_GROUP8 : 0;
    default:
        return 0;
    }
}

void CSlgMapInfo::BuildShapes()
{
    CSlgWorld& w = *m_pWorld;
    CGMan* g = w.Services().GMan();
    // Without a graphics manager, every shape handle stays null.
    if (!g)
        return;
    const float halfW = static_cast<float>(w.Stage().m_nAreaWidth) * 0.5f;
    const float halfD = static_cast<float>(w.Stage().m_nAreaDepth) * 0.5f;
    // Maps a stage point into the map square: x/halfW, in [-1,1] inside the area, scales to plus
    // or minus kMapHalf around the centre, and z is flipped so +z points up. Example: halfW 1000
    // and x 500 give 190 + 0.5*150 = 265. An area of size 0 maps every point to the centre.
    auto toMap = [&](const XMath::Vector3& p) {
        return MapPoint{kMapCentreX + (halfW > 0.0f ? p.x / halfW : 0.0f) * kMapHalf,
                        kMapCentreY - (halfD > 0.0f ? p.z / halfD : 0.0f) * kMapHalf};
    };

    std::vector<MapPoint> points[SHAPE_COUNT];
    // Four fixed corners drawn as a triangle strip make two triangles covering 40,90 to 340,390,
    // the map square's bounds.
    points[SHAPE_BACKGROUND] = {{40, 90}, {340, 90}, {40, 390}, {340, 390}};
    const SlgTriMesh& area = w.Stage().m_stageArea;
    if (area.pFaces && area.pVertices)
        for (uint32_t f = 0; f < area.nFaces; f++)
        {
            // Triangles with an index past the vertex count are skipped; the rest go in as a
            // triangle list, three points each.
            const uint16_t* idx = area.pFaces + size_t{f} * 3;
            if (idx[0] >= area.nVertices || idx[1] >= area.nVertices || idx[2] >= area.nVertices)
                continue;
            for (int c = 0; c < 3; c++)
                points[SHAPE_FLOOR].push_back(toMap(area.pVertices[idx[c]]));
        }
    std::vector<XMath::Vector3> edges;
    AppendQuadEdges(w.Stage().m_walls, edges);
    for (const XMath::Vector3& p : edges)
        points[SHAPE_OBSTACLES].push_back(toMap(p));
    if (w.Stage().m_arrival.bPresent)
    {
        // The edge buffer is reused, so it is emptied before the arrival quads go in.
        edges.clear();
        AppendQuadEdges(w.Stage().m_arrival, edges);
        for (const XMath::Vector3& p : edges)
            points[SHAPE_ARRIVAL].push_back(toMap(p));
    }

    static constexpr D3DPRIMITIVETYPE kKind[SHAPE_COUNT] = {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLELIST,
                                                            D3DPT_LINELIST, D3DPT_LINELIST};
    for (int s = 0; s < SHAPE_COUNT; s++)
    {
        // A shape with no points is not created, and its handle stays null.
        if (points[s].empty())
            continue;
        HGOBJ h = g->CreatePrimeObj(static_cast<DWORD>(points[s].size()), kKind[s], kShapeColour[s]);
        if (!h)
        {
            LogFailure("CSlgMapInfo", "map shape %d (%zu vertices) cannot be made", s, points[s].size());
            continue;
        }
        // Vertices are written only when the lock succeeds; the second call unlocks.
        if (tagVSprite* v = g->LockPrimeVertex(h, TRUE))
        {
            for (size_t i = 0; i < points[s].size(); i++)
                v[i] = tagVSprite{points[s][i].x, points[s][i].y, kShapeDepth[s], 1.0f, 0, 0, 0.0f, 0.0f};
            g->LockPrimeVertex(h, FALSE);
        }
        // Each later shape gets a higher priority, so floor, obstacles and arrival lie over the
        // background in that order.
        g->SetPriority(h, kPriorityShapes + static_cast<DWORD>(s));
        if (s != SHAPE_BACKGROUND)
            g->SetSaturation(h, TRUE);
        // Hidden until OpenMap fades it in; the handle is kept for every later opening.
        g->Show(h, FALSE);
        m_hShapes[s] = h;
    }
}

void CSlgMapInfo::CloseShown()
{
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    // Closes only what a single opening made, and resets the hover flag and icon count.
    Close(g, m_hFrame);
    Close(g, m_close.hNormal);
    Close(g, m_close.hHover);
    m_close.bHover = 0;
    for (HGOBJ& h : m_hTexts)
        Close(g, h);
    for (HGOBJ& h : m_hIcons)
        Close(g, h);
    m_nIcons = 0;
}

void CSlgMapInfo::MakeTexts()
{
    CSlgWorld& w = *m_pWorld;
    CGMan* g = w.Services().GMan();
    // Without the manager or font 0, no text is made.
    if (!g || !w.Services().Font(0))
        return;
    g->SetFont(w.Services().Font(0));
    g->SetFontSmooth(TRUE);
    for (int k = 0; k < kTexts; k++)
    {
        // The loader ends every line; a line that somehow is not ended is cut at its room.
        char line[sizeof w.m_szMissionTexts[0]];
        std::copy(std::begin(w.m_szMissionTexts[k]), std::end(w.m_szMissionTexts[k]), line);
        line[sizeof line - 1] = '\0';
        // Each text is made at 0,0 and hidden; OpenMap moves it and fades it in.
        m_hTexts[k] = g->CreateTextObj(line, 0, 0, 0);
        if (m_hTexts[k])
        {
            g->Show(m_hTexts[k], FALSE);
            g->SetPriority(m_hTexts[k], kPriorityMarks);
        }
    }
    // Afterwards smoothing is off, and font 1, when there is one, is the current font.
    g->SetFontSmooth(FALSE);
    if (w.Services().Font(1))
        g->SetFont(w.Services().Font(1));
}

bool CSlgMapInfo::IsObjective(const SlgHandle& handle) const
{
    const CSlgWorld& w = *m_pWorld;
    // Scans eight entries of each of the target, arrival and protect lists. Null entries are
    // skipped, so a null handle never counts as an objective.
    for (const SlgHandle* list : {w.m_hTargets, w.m_hArrivals, w.m_hProtects})
        for (int i = 0; i < 8; i++)
            if (!list[i].IsNull() && list[i] == handle)
                return true;
    return false;
}

void CSlgMapInfo::MakeIcons()
{
    CSlgWorld& w = *m_pWorld;
    CGMan* g = w.Services().GMan();
    if (!g)
        return;
    for (CSlgEntity* o : w.UnitsWide())
    {
        // At most kIcons (64) icons; any further units get none.
        if (m_nIcons >= kIcons)
            break;
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        const ISlgBody* body = SlgFace<ISlgBody>(o);
        if (!unit || !body || !slginfo::IsLiveUnit(*unit))
            continue;
        const int row = IconRow(o->GetType(), unit->GetUnitCode(), unit->GetBehaviour());
        if (row == 0)
            continue;
        HGOBJ h = m_images.OpenNew(g, row, kPriorityMarks);
        if (!h)
            continue;
        // Units in none of the three lists are drawn grey.
        if (!IsObjective(o->GetHandle()))
            g->SetDiffuseColor(h, kGrey);
        const XMath::Vector3 position = body->GetPosition();
        const POINT at = IconPlace(position.x, position.z, w.Stage().m_nAreaWidth, w.Stage().m_nAreaDepth);
        g->Move(h, at.x, at.y, 0);
        const XMath::Vector3 axis(0.0f, 0.0f, 1.0f);
        D3DXQUATERNION turn;
        // The icon turns about the screen's z axis by the unit's heading angle.
        D3DXQuaternionRotationAxis(&turn, &axis, IconAngle(unit->GetHeading()));
        g->SetRotate(h, &turn, 0x22, nullptr);
        g->SetSaturation(h, TRUE);
        FadeIn(g, h, slginfo::kFadeInMs);
        // m_nIcons counts the filled slots, starting from 0 after CloseShown.
        m_hIcons[m_nIcons++] = h;
    }
}

int CSlgMapInfo::OpenMap()
{
    CSlgWorld* w = m_pWorld;
    // Refused while input is blocked or once the ending has started; nothing is closed or opened
    // then.
    if (!w || w->Clock().IsInputBlocked() || w->m_bEndingStarted)
        return 0;
    CGMan* g = w->Services().GMan();
    // Pictures of an earlier opening are closed before new ones are made.
    CloseShown();

    m_hFrame = m_images.OpenNew(g, ROW_FRAME, kPriorityFrame);
    FadeIn(g, m_hFrame, slginfo::kFadeInMs);
    m_close.hNormal = m_images.OpenNew(g, ROW_CLOSE, kPriorityButtons);
    FadeIn(g, m_close.hNormal, slginfo::kFadeInMs);
    m_close.hHover = m_images.OpenNew(g, ROW_CLOSE_HOVER, kPriorityButtons);
    for (HGOBJ h : m_hShapes)
        FadeIn(g, h, slginfo::kFadeInMs);

    MakeTexts();
    MakeIcons();
    for (int k = 0; k < kTexts; k++)
    {
        if (!m_hTexts[k] || !g)
            continue;
        g->Move(m_hTexts[k], kTextX, k < 6 ? 123 + 22 * k : 205 + 22 * k, 0);
        FadeIn(g, m_hTexts[k], slginfo::kFadeInMs);
    }

    m_fPresence = 0.0f;
    BeginOpen();
    return 1;
}

void CSlgMapInfo::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    // While closed only the base Update runs.
    if (w && m_bOpen)
    {
        const float dt = w->Clock().PanelElapsed();
        CGMan* g = w->Services().GMan();
        if (StepOpen(dt))
        {
            const HGOBJ under = g ? g->PtCanClick(w->Input().m_ptMouse) : nullptr;
            // A change of hover drops any click recorded before it.
            if (slginfo::UpdateHover(*w, m_close, under))
                m_bClick = 0;
            // Closes on a click while hovering the close button, or on a request left by OnEnter.
            if ((m_close.bHover && m_bClick) || m_bCloseRequest)
            {
                m_bCloseRequest = 0;
                m_bClick = 0;
                m_fCloseTimer = slginfo::kCloseStart;
                FadeOut(g, m_hFrame, kFrameFadeOutMs);
                FadeOut(g, m_close.hNormal, kFrameFadeOutMs);
                FadeOut(g, m_close.hHover, kFrameFadeOutMs);
                for (HGOBJ h : m_hTexts)
                    FadeOut(g, h, kMarkFadeOutMs);
                for (HGOBJ h : m_hIcons)
                    FadeOut(g, h, kMarkFadeOutMs);
                for (HGOBJ h : m_hShapes)
                    FadeOut(g, h, kShapeFadeOutMs);
                m_bRising = 0;
                slginfo::PlayPanelSound(*w, slginfo::kSoundPress);
            }
        }
    }
    CSlgObject::Update(elapsed);
}

void CSlgMapInfo::Shut()
{
    CloseShown();
    LetGo();
}

void CSlgMapInfo::FocusButton()
{
    // The pointer glides only when it is not already over the button.
    if (!m_close.bHover && m_pWorld)
        slginfo::AimAt(*m_pWorld, m_glide, m_close.hNormal);
}

void CSlgMapInfo::OnEnter()
{
    // The request is taken by Update, and only once StepOpen reports true.
    if (m_close.bHover)
        m_bCloseRequest = 1;
}
