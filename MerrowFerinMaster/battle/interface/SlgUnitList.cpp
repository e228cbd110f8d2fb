/*
 * Keeps a row of shortcut pictures for each player unit whose code 0x1000 + row exists at
 * construction. It also keeps a frame over the ring target's row and two triangle-list prime
 * objects that draw small bars per row, one from the live gauges and one from the shown gauges.
 * Update first decides whether the list is hidden and fades everything when that changes. While
 * visible it moves the frame, derives each row's state from the unit's gauges, then picks portrait
 * and hover from that state. Clicks are read last, because TakeClicks relies on the row
 * UpdatePortrait marked as hovered.
 */
#include "battle/interface/SlgUnitList.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include <algorithm>

namespace {

// Row r looks for the unit with code kFirstPlayerCode + r, and the same r indexes m_hPlayerUnits.
constexpr uint16_t kFirstPlayerCode = 0x1000;
constexpr int kFrameRow = 7;
constexpr int kEnergyLowRow = 5;
constexpr int kEnergyEmptyRow = 6;

// The ShortCut row of a row's own picture.
int ShortCutRow(int row, int picture)
{
    // Example: row 2, picture 3 gives ShortCut row 123; rows below 100, such as the frame (7) and
    // energy warnings (5, 6), are shared files.
    return 100 + 10 * row + picture;
}

// Linear scan of all units through the ISlgUnit face; entities without that face are skipped.
bool IsUnitCodePresent(const CSlgWorld& w, uint16_t code)
{
    for (const CSlgEntity* e : w.Units())
        if (const auto* unit = dynamic_cast<const ISlgUnit*>(e))
            if (unit->GetUnitCode() == code)
                return true;
    return false;
}

} // namespace

CSlgUnitList::CSlgUnitList(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    if (!world || !world->Services().GMan())
        return;
    CGMan& g = *world->Services().GMan();
    const CSlgUiPaths* paths = world->Services().UiPaths();
    auto open = [&](int pathRow) -> HGOBJ {
        // A missing paths table or an empty file name yields a null handle without a log entry;
        // only a failed open is logged, with the manager's last error.
        if (!paths)
            return nullptr;
        const char* file = paths->Get(SLGUI_SHORTCUT, pathRow);
        if (!file[0])
            return nullptr;
        HGOBJ h = g.OpenGObj(file, FALSE);
        if (!h)
            LogFailure("CSlgUnitList", "%s cannot be opened (0x%08X)", file,
                       static_cast<unsigned>(g.GetLastError()));
        return h;
    };
    for (int row = 0; row < kRows; row++)
    {
        // Presence is fixed here: a row whose unit is absent now gets no pictures, is skipped by
        // the per-row updates and only ever gets empty bars.
        m_bPresent[row] = IsUnitCodePresent(*world, static_cast<uint16_t>(kFirstPlayerCode + row)) ? 1 : 0;
        if (!m_bPresent[row])
            continue;
        HGOBJ* pic = m_hPic[row];
        // Pictures 0..PIC_LOST come from ShortCut rows 100 + 10 * row + k; the remaining slots are
        // filled one by one below.
        for (int k = 0; k <= PIC_LOST; k++)
            pic[k] = open(ShortCutRow(row, k));
        // The energy warnings are one pair of files, moved down row by row.
        pic[PIC_ENERGY_LOW] = open(kEnergyLowRow);
        pic[PIC_ENERGY_EMPTY] = open(kEnergyEmptyRow);
        for (int k : {PIC_ENERGY_LOW, PIC_ENERGY_EMPTY})
            if (pic[k] && row > 0)
                g.Move(pic[k], 0, kRowStep * row, 2);
        // Row 0 opens no gauge-ready picture, as UpdateStatus and WriteBars also treat its gauge
        // as absent.
        if (row > 0)
            pic[PIC_GAUGE_READY] = open(ShortCutRow(row, 7));
        pic[PIC_DURABILITY_CRITICAL] = open(ShortCutRow(row, 8));
        pic[PIC_PLATE] = open(ShortCutRow(row, 9));
        // Each row starts on the healthy portrait until the first UpdatePortrait picks the real
        // one.
        if (pic[PIC_HEALTHY])
            g.Show(pic[PIC_HEALTHY], TRUE);
    }
    m_hFrame = open(kFrameRow);
    DWORD framePriority = 0;
    if (m_hFrame)
    {
        RECT rc{};
        g.GetRect(m_hFrame, &rc);
        // The frame's opened position is its row-0 position; UpdateFrame offsets it by kRowStep
        // per row.
        m_nFrameX = rc.left;
        m_nFrameY = rc.top;
        framePriority = g.GetPriority(m_hFrame);
    }
    const DWORD colours[2] = {kCurrentColour, kShownColour};
    for (int i = 0; i < 2; i++)
    {
        m_hBars[i] = g.CreatePrimeObj(kVertices, D3DPT_TRIANGLELIST, colours[i]);
        if (!m_hBars[i])
            continue;
        // The live bars (index 0) get the frame's priority plus 2 and the shown bars plus 1; both
        // stay hidden until the first Update that finds the list visible.
        g.SetPriority(m_hBars[i], framePriority + (i == 0 ? 2 : 1));
        g.Show(m_hBars[i], FALSE);
    }
}

CSlgUnitList::~CSlgUnitList()
{
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    // Handles are nulled even when the graphics manager is gone, in which case they are not
    // closed.
    auto close = [g](HGOBJ& h) {
        if (h && g)
            g->CloseGObj(h);
        h = nullptr;
    };
    for (auto& row : m_hPic)
        for (HGOBJ& h : row)
            close(h);
    close(m_hFrame);
    close(m_hBars[0]);
    close(m_hBars[1]);
}

float CSlgUnitList::Ratio(uint32_t value, uint32_t maximum)
{
    // A zero maximum gives an empty bar instead of a division by zero; the division runs in double
    // and is clamped, so 150 of 100 gives 1.
    if (maximum == 0)
        return 0.0f;
    return std::clamp(static_cast<float>(static_cast<double>(value) / maximum), 0.0f, 1.0f);
}

int CSlgUnitList::QualifiesAsTarget(int orderType, uint16_t targetSide, uint16_t rowSide, uint16_t rowCode)
{
    // Sides above 0x80 never qualify. Attacks need the 0x10 bits to differ (0x21 against 0x31
    // qualifies), escorts need the same high nibble or the same 0x10 bit. Repair needs the same
    // high nibble and a row code whose 0xF00F bits lie in 0x1001..0x1004, e.g. 0x1023 masks to
    // 0x1003.
    if (targetSide > 0x80 || rowSide > 0x80)
        return 0;
    switch (orderType)
    {
    case SLGORDER_ATTACK:
    case SLGORDER_SPECIAL:
    case SLGORDER_GROUP_ATTACK:
        return ((targetSide ^ rowSide) & 0x10) != 0;
    case SLGORDER_ESCORT:
    case SLGORDER_GROUP_ESCORT:
        return (targetSide & 0xF0) == (rowSide & 0xF0) || (targetSide & 0x10) == (rowSide & 0x10);
    case SLGORDER_REPAIR:
    {
        const int code = rowCode & 0xF00F;
        return (targetSide & 0xF0) == (rowSide & 0xF0) && code >= 0x1001 && code <= 0x1004;
    }
    default:
        return 0;
    }
}

ISlgUnit* CSlgUnitList::RowUnit(int row) const
{
    // Null once the row's unit can no longer be looked up, which UpdateStatus turns into
    // STATE_LOST.
    return m_pWorld->LookupFace<ISlgUnit>(m_pWorld->m_hPlayerUnits[row]);
}

void CSlgUnitList::Show(HGOBJ h, int show)
{
    if (h && m_pWorld->Services().GMan())
        m_pWorld->Services().GMan()->Show(h, show ? TRUE : FALSE);
}

void CSlgUnitList::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (w && w->Services().GMan())
    {
        // While hidden no state, portrait or click is processed, so pictures keep the visibility
        // saved when hiding began.
        UpdateHiding();
        if (!m_bHidden)
        {
            UpdateFrame();
            for (int row = 0; row < kRows; row++)
                if (m_bPresent[row])
                    UpdateStatus(row);
            // Reset before the portraits so TakeClicks reacts only to a row hovered this frame;
            // with several hovered rows the last one wins.
            m_nHoveredRow = -1;
            for (int row = 0; row < kRows; row++)
                if (m_bPresent[row])
                    UpdatePortrait(row);
            TakeClicks();
            // The bars are first shown here, not in the constructor, so they appear only once the
            // list is visible.
            if (!m_bBarsShown)
            {
                Show(m_hBars[0], 1);
                Show(m_hBars[1], 1);
                m_bBarsShown = 1;
            }
        }
        // Bars are rewritten even while hidden, so they already hold current values when they fade
        // back in.
        WriteBars();
    }
    CSlgObject::Update(elapsed);
}

void CSlgUnitList::UpdateFrame()
{
    CSlgWorld* w = m_pWorld;
    const SlgHandle target = w->m_hud.hRingTarget;
    // On a change of ring target the frame moves to the present row holding it, or is hidden when
    // none does; an unchanged target that has become invalid also hides it.
    if (!(target == m_hLastTarget))
    {
        m_hLastTarget = target;
        int row = -1;
        if (!target.IsNull())
            for (int i = 0; i < kRows; i++)
                if (m_bPresent[i] && w->m_hPlayerUnits[i] == target && w->IsValid(target))
                    row = i;
        if (row >= 0 && m_hFrame)
        {
            // Example: a target in row 2 puts the frame at its opened y plus 2 * kRowStep. While
            // time is frozen it is moved but its visibility is left as it was.
            w->Services().GMan()->Move(m_hFrame, m_nFrameX, m_nFrameY + kRowStep * row, 0);
            if (!w->Clock().IsTimeFrozen())
                Show(m_hFrame, 1);
        }
        else
            Show(m_hFrame, 0);
    }
    else if (!w->IsValid(target))
        Show(m_hFrame, 0);
}

void CSlgUnitList::UpdateStatus(int row)
{
    HGOBJ* pic = m_hPic[row];
    const ISlgUnit* unit = RowUnit(row);
    if (unit)
    {
        const SlgUnitGauges gauges = unit->GetGauges();
        // A unit without a maximum has no gauge to warn about.
        const uint32_t maxDurability = gauges.nMaxDurability;
        // A zero maximum counts as full durability, so such a unit stays healthy. Above half is
        // healthy, above a quarter damaged, else critical: 40 of 100 is damaged, 25 of 100
        // critical.
        const float d = maxDurability
                            ? static_cast<float>(static_cast<double>(gauges.nDurability) / maxDurability)
                            : 1.0f;
        m_nState[row] = d > 0.5f ? STATE_HEALTHY : d > 0.25f ? STATE_DAMAGED : STATE_CRITICAL;
        Show(pic[PIC_DURABILITY_CRITICAL], m_nState[row] == STATE_CRITICAL);
        // Both energy warnings are cleared first so at most one shows: below 0.0001 of the maximum
        // the empty one, below a quarter the low one; a unit without a maximum shows neither.
        Show(pic[PIC_ENERGY_LOW], 0);
        Show(pic[PIC_ENERGY_EMPTY], 0);
        if (gauges.nMaxEnergy)
        {
            const float e = static_cast<float>(static_cast<double>(gauges.nEnergy) / gauges.nMaxEnergy);
            if (e < 0.0001f)
                Show(pic[PIC_ENERGY_EMPTY], 1);
            else if (e < 0.25f)
                Show(pic[PIC_ENERGY_LOW], 1);
        }
        if (row > 0)
            Show(pic[PIC_GAUGE_READY], gauges.nGauge >= 100);
    }
    else
    {
        // A unit that can no longer be looked up marks the row lost; UpdatePortrait then shows the
        // lost picture.
        m_nState[row] = STATE_LOST;
        Show(pic[PIC_DURABILITY_CRITICAL], 0);
    }
    Show(pic[PIC_PLATE], 1);
}

void CSlgUnitList::UpdatePortrait(int row)
{
    CSlgWorld* w = m_pWorld;
    HGOBJ* pic = m_hPic[row];
    ISlgUnit* unit = RowUnit(row);
    // The low bit of m_nState is the hover flag set below; masking it gives the even base state,
    // whose picture is pic[state] and whose hover picture is pic[state + 1].
    const int state = m_nState[row] & ~1;
    if (state == STATE_LOST)
    {
        // A lost row hides the listed pictures, shows only the lost picture and the plate, and
        // never becomes the hovered row.
        for (int k : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11})
            Show(pic[k], 0);
        Show(pic[PIC_LOST], 1);
        Show(pic[PIC_PLATE], 1);
        return;
    }
    HGOBJ under = w->Input().m_hHudUnderMouse;
    // Hovering either the plain or the hover picture counts, so the row stays hovered after its
    // picture swaps.
    const bool hovered = under && (under == pic[state] || under == pic[state + 1]);
    for (int k = 0; k < PIC_LOST; k++)
        Show(pic[k], k == state + (hovered ? 1 : 0));
    m_nState[row] = state | (hovered ? 1 : 0);
    if (hovered)
        m_nHoveredRow = row;
    // The unit's queried flag follows the hover every frame.
    if (unit)
        unit->SetQueried(hovered ? 1 : 0);
}

void CSlgUnitList::TakeClicks()
{
    CSlgWorld* w = m_pWorld;
    if (m_nHoveredRow < 0)
        return;
    // Both faces are needed; the body supplies the position used for order targeting below.
    CSlgEntity* object = w->Lookup(w->m_hPlayerUnits[m_nHoveredRow]);
    ISlgUnit* unit = SlgFace<ISlgUnit>(object);
    const ISlgBody* body = SlgFace<ISlgBody>(object);
    if (!unit || !body)
        return;
    const SlgHandle handle = object->GetHandle();
    // At most one input is handled per call, in this order. A left click on the row that already
    // is the ring target selects it; otherwise the row becomes the menu target with a click sound
    // at the origin. Each handled click is taken from the input state.
    if (w->Input().LeftClick())
    {
        if (w->m_hud.hRingTarget == handle)
            w->SelectObject(handle, 1);
        else
        {
            w->SetMenuTarget(handle);
            if (CSlgSoundMan* sound = w->Services().EffectSound())
            {
                const D3DVECTOR origin = {0.0f, 0.0f, 0.0f};
                sound->Play(kClickSound, 8, 0, origin, origin, origin);
            }
        }
        w->Input().TakeLeftClick();
    }
    else if (w->Input().DoubleClick())
    {
        w->SelectObject(handle, 1);
        w->Input().TakeDoubleClick();
    }
    else if (w->Input().RightClick())
    {
        // A right click makes the row the menu target, takes all button clicks and sets the unit's
        // state routine to 3.
        w->SetMenuTarget(handle);
        w->Input().TakeButtonClicks();
        unit->SetStateRoutine(3);
    }
    else if (const ISlgUnit* target = w->LookupFace<ISlgUnit>(w->m_hud.hRingTarget))
    {
        if (QualifiesAsTarget(target->GetInputOrderType(), target->GetSide(), unit->GetSide(),
                              unit->GetUnitCode()))
            w->SetGroundClick(body->GetPosition());
    }
}

void CSlgUnitList::UpdateHiding()
{
    CSlgWorld* w = m_pWorld;
    CGMan& g = *w->Services().GMan();
    const ISlgInfoPanel* mapInfo = w->LookupFace<ISlgInfoPanel>(w->m_hud.hMapInfo);
    // Hidden while time is frozen or the map info panel is open; nothing happens until that
    // condition changes.
    const int away = w->Clock().IsTimeFrozen() || (mapInfo && mapInfo->IsOpen()) ? 1 : 0;
    if (away == m_bHidden)
        return;
    m_bHidden = away;
    if (away)
    {
        for (int row = 0; row < kRows; row++)
            for (int k = 0; k < kPictures; k++)
            {
                HGOBJ h = m_hPic[row][k];
                // Every picture's shown state is saved before hiding; rat-button type pictures are
                // hidden at once, the rest fade out.
                m_bSavedShown[row][k] = h && g.IsShow(h) ? 1 : 0;
                if (!m_bSavedShown[row][k])
                    continue;
                if (g.GetType(h) == kRatButtonType)
                    g.Show(h, FALSE);
                else
                    g.SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
            }
        m_bFrameWasShown = m_hFrame && g.IsShow(m_hFrame) ? 1 : 0;
        if (m_bFrameWasShown)
            g.SetEffect(m_hFrame, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
        for (HGOBJ h : m_hBars)
            if (h)
                g.SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
        return;
    }
    // On return each picture fades in with its saved visibility; the same Update then recomputes
    // state and portrait.
    for (int row = 0; row < kRows; row++)
        for (int k = 0; k < kPictures; k++)
            if (HGOBJ h = m_hPic[row][k])
            {
                g.SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
                g.Show(h, m_bSavedShown[row][k] ? TRUE : FALSE);
            }
    // The frame comes back only if it was shown when hiding began.
    if (m_hFrame && m_bFrameWasShown)
    {
        g.SetEffect(m_hFrame, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
        g.Show(m_hFrame, TRUE);
    }
    for (HGOBJ h : m_hBars)
        if (h)
            g.SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
}

void CSlgUnitList::WriteBars()
{
    CSlgWorld* w = m_pWorld;
    for (int which = 0; which < 2; which++)
    {
        HGOBJ h = m_hBars[which];
        if (!h)
            continue;
        // Bar b of row r starts at vertex (r * kBarsPerRow + b) * kBarVertices; the buffer is
        // unlocked with FALSE after writing.
        tagVSprite* v = w->Services().GMan()->LockPrimeVertex(h, TRUE);
        if (!v)
            continue;
        for (int row = 0; row < kRows; row++)
        {
            // Absent or lost rows keep all ratios at zero, which collapses their bars to zero
            // height; row 0 never has a gauge bar.
            const ISlgUnit* unit = m_bPresent[row] ? RowUnit(row) : nullptr;
            float ratios[kBarsPerRow] = {};
            if (unit)
            {
                // Object 0 draws the live gauges, object 1 the shown ones.
                const bool current = which == 0;
                const SlgUnitGauges gauges = unit->GetGauges();
                ratios[0] =
                    Ratio(current ? gauges.nDurability : gauges.nShownDurability, gauges.nMaxDurability);
                ratios[1] = Ratio(current ? gauges.nEnergy : gauges.nShownEnergy, gauges.nMaxEnergy);
                if (row > 0)
                    ratios[2] =
                        std::clamp((current ? gauges.nGauge : gauges.nShownGauge) * 0.01f, 0.0f, 1.0f);
            }
            const float bottom = static_cast<float>(kBarBottom + kRowStep * row);
            for (int bar = 0; bar < kBarsPerRow; bar++)
            {
                const float x0 = static_cast<float>(kBarX[bar]);
                const float x1 = x0 + kBarWidth;
                // Bars grow upward from the row's bottom: a ratio of 0.5 puts the top half of
                // kBarHeight above it.
                const float top = bottom - kBarHeight * ratios[bar];
                // Two triangles, (x0,top)(x1,top)(x0,bottom) and (x1,top)(x1,bottom)(x0,bottom),
                // cover the rectangle.
                const float xs[kBarVertices] = {x0, x1, x0, x1, x1, x0};
                const float ys[kBarVertices] = {top, top, bottom, top, bottom, bottom};
                tagVSprite* q = v + (row * kBarsPerRow + bar) * kBarVertices;
                for (int i = 0; i < kBarVertices; i++)
                    q[i] = tagVSprite{xs[i], ys[i], 0.0f, 1.0f, kBarVertexColour, 0, 0.0f, 0.0f};
            }
        }
        w->Services().GMan()->LockPrimeVertex(h, FALSE);
    }
}
