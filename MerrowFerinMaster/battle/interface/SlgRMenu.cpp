/*
 * Drives the ring command menu over a CPopupMenu loaded from the table the battle UI paths name.
 * SetTarget records the unit to command. Open checks the menu, resolves a live target, sets item
 * visibility and toggle states, captures input and opens the pop-up at the cursor in layout
 * pixels. The mouse handlers only record button and position state, which Update passes to the
 * pop-up each frame while the battle clock is paused. When the pop-up finishes, Update writes the
 * toggles as behaviour bits and, unless cancelled, the chosen pending command, then releases
 * input.
 */
#include "battle/interface/SlgRMenu.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "OrnBase/CLog.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kWhere = "CSlgRMenu";
constexpr const char* kSection = "RMenu";

const D3DVECTOR kOrigin{0.0f, 0.0f, 0.0f};
const D3DVECTOR kAhead{0.0f, 0.0f, 1.0f};

// The group commands of item 7 and the panels of item 9, by sub-item.
constexpr int kGroupCommands[] = {11, 12, 13, 14, 15};
// Indexed by sub-item in CommandOfResult; a sub-item past the end gives SLG_PENDING_NONE.
constexpr int kInfoCommands[] = {16, 17};

} // namespace

CSlgRMenu::CSlgRMenu(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    // A missing world, or an empty or null table path, leaves the pop-up unbuilt, so every later
    // Open returns 0.
    const char* table = world ? world->Services().UiPath(SLGUI_RMENU, slgkey::uipath::rmenu::kTable) : "";
    if (!table || !table[0])
        LogFailure(kWhere, "the battle UI table names no menu table (RMenu 2)");
    else if (!m_popup.Load(table, kSection, world->m_szDataPrefix, world->Services().GMan(),
                           static_cast<int>(SLG_LAYOUT_WIDTH), static_cast<int>(SLG_LAYOUT_HEIGHT), 0,
                           nullptr, 0))
        LogFailure(kWhere, "the menu [%s] of %s cannot be loaded", kSection, table);
}

CSlgRMenu::~CSlgRMenu()
{
    m_popup.Release();
}

ISlgUnit* CSlgRMenu::ResolveTarget() const
{
    // Looked up by handle on each call, so a removed or dead unit gives null rather than a stale
    // pointer.
    CSlgEntity* object = m_pWorld ? m_pWorld->Lookup(m_hTarget) : nullptr;
    ISlgUnit* unit = SlgFace<ISlgUnit>(object);
    return unit && !object->IsDead() ? unit : nullptr;
}

void CSlgRMenu::Scale(float& x, float& y) const
{
    // Defaults to 1 when there is no world or a dimension is zero; a back buffer twice the layout
    // width gives x = 2.
    x = y = 1.0f;
    if (!m_pWorld)
        return;
    float width = 0.0f;
    float height = 0.0f;
    m_pWorld->GetBackBufferSize(width, height);
    if (width > 0.0f)
        x = width / SLG_LAYOUT_WIDTH;
    if (height > 0.0f)
        y = height / SLG_LAYOUT_HEIGHT;
}

void CSlgRMenu::Sound(int element) const
{
    slgunit::PlaySound(m_pWorld, element, 8, kOrigin, kAhead);
}

CPopupMenuItem* CSlgRMenu::ToggleItem(int sub) const
{
    const CPopupMenuItem* item = m_popup.GetItem(SLG_RMENU_TOGGLE_ITEM);
    const CPopupMenu* menu = item ? item->m_pSubMenu : nullptr;
    CPopupMenuItem* toggle = menu ? menu->GetItem(sub) : nullptr;
    // Only a sub-item marked as a toggle is returned, so a table without toggles under item 8
    // leaves both toggle states untouched.
    return toggle && toggle->m_nToggle ? toggle : nullptr;
}

void CSlgRMenu::SetTarget(const SlgHandle& unit)
{
    // Ignored while open, so the command cannot be redirected to another unit mid-choice.
    if (!m_popup.IsOpen())
        m_hTarget = unit;
}

int CSlgRMenu::Open(POINT pt, uint32_t visible, uint32_t enabled, int toggleA, int toggleB)
{
    // Item 8 is read by index: a menu without its ten items opens nothing.
    if (!m_popup.IsBuilt() || m_popup.GetItemCount() < SLG_RMENU_ITEMS || m_popup.IsOpen() || !m_pWorld)
        return 0;
    // A menu without one item to show would stand the battle still with nothing to choose.
    const int shown = std::min(m_popup.GetItemCount(), 32);
    // The mask of existing items: 10 items give 0x3FF. A shift by 32 would be undefined, so 32 or
    // more items use ~0u.
    const uint32_t items = shown >= 32 ? ~0u : (1u << shown) - 1u;
    if (!(visible & items))
        return 0;
    // The unit that asked (SetTarget through SetMenuTarget) is commanded; the world's command target stands
    // in for a caller that set none.
    if (!ResolveTarget())
        m_hTarget = m_pWorld->m_hud.hRingTarget;
    // Neither the set unit nor the world's ring target is alive: nothing opens.
    if (!ResolveTarget())
        return 0;
    // Written back so the world's ring target names the commanded unit; the radar blinks this
    // handle.
    m_pWorld->m_hud.hRingTarget = m_hTarget;

    m_nToggleA = toggleA;
    m_nToggleB = toggleB;
    for (int i = 0; i < m_popup.GetItemCount(); i++)
    {
        CPopupMenuItem* item = m_popup.GetItem(i);
        // Bit i of visible and of enabled drives item i; items from 32 on are hidden and disabled.
        item->m_nVisible = i < 32 && (visible >> i) & 1u ? 1 : 0;
        item->m_nEnabled = i < 32 && (enabled >> i) & 1u ? 1 : 0;
    }
    if (CPopupMenuItem* a = ToggleItem(0))
        a->m_nToggleState = toggleA ? 1 : 0;
    if (CPopupMenuItem* b = ToggleItem(1))
        b->m_nToggleState = toggleB ? 1 : 0;

    float sx = 1.0f;
    float sy = 1.0f;
    Scale(sx, sy);
    m_popup.SetPointScale(sx, sy);
    // pt is in back-buffer pixels; dividing by the scale gives layout pixels, e.g. 400 at scale 2
    // opens at 200.
    m_popup.Open(static_cast<LONG>(static_cast<float>(pt.x) / sx),
                 static_cast<LONG>(static_cast<float>(pt.y) / sy));
    m_pWorld->Input().Capture(GetHandle(), SLG_RMENU_CAPTURE);
    Sound(SLG_RMENU_SOUND_SELECT);
    // Clears click state left from earlier use, so a stale release is not taken as a choice.
    // m_bCancelled at 0 lets Update write the command.
    m_bPressed = 0;
    m_bOver2D = 0;
    m_ptMouse = pt;
    m_bClicked = 0;
    m_bCancelled = 0;
    return 1;
}

void CSlgRMenu::CloseMenu()
{
    if (m_popup.IsOpen())
        m_popup.Close();
}

void CSlgRMenu::Cancel()
{
    // Acts only when the pop-up reports itself ready for its default; otherwise the cancel is
    // ignored.
    if (!m_popup.IsReadyDefault())
        return;
    // The unit's pending command is cleared here directly, as the pop-up is closed before Update
    // can see a result.
    m_bCancelled = 1;
    // Resolved afresh: the unit may have gone since the last update.
    if (ISlgUnit* unit = ResolveTarget())
        unit->SetPendingCommand(SLG_PENDING_NONE);
    if (m_pWorld)
        m_pWorld->Input().Release(GetHandle());
    Sound(SLG_RMENU_SOUND_CANCEL);
    m_popup.Close();
}

void CSlgRMenu::OnLButtonDown(POINT)
{
    m_bPressed = 1;
}

void CSlgRMenu::OnLButtonUp(POINT)
{
    if (m_bPressed)
    {
        m_bClicked = 1;
        // Records whether a HUD object was under the mouse at release; Update passes this to the
        // pop-up with the click.
        m_bOver2D = m_pWorld && m_pWorld->Input().m_hHudUnderMouse ? 1 : 0;
    }
    m_bPressed = 0;
}

void CSlgRMenu::OnMouseMove(POINT pt)
{
    m_ptMouse = pt;
}

int CSlgRMenu::CommandOfResult(int result)
{
    // Results 0 to 6 are commands as they stand. Other results carry the item in the high 16 bits
    // and the sub-item in the low 16, so (7 << 16) | 2 gives kGroupCommands[2] = 13 and (9 << 16)
    // | 1 gives 17. Negative results match no item.
    if (result >= 0 && result <= 6)
        return result;
    const int item = result >> 16;
    const int sub = result & 0xFFFF;
    if (item == SLG_RMENU_GROUP_ITEM && sub < static_cast<int>(std::size(kGroupCommands)))
        return kGroupCommands[sub];
    if (item == SLG_RMENU_INFO_ITEM && sub < static_cast<int>(std::size(kInfoCommands)))
        return kInfoCommands[sub];
    return SLG_PENDING_NONE;
}

void CSlgRMenu::Update(float)
{
    CSlgWorld* w = m_pWorld;
    // The smoothed clock step drives the pop-up and base update; the argument is ignored.
    const float elapsed = w ? w->Clock().SmoothElapsed() : 0.0f;
    m_pTarget = ResolveTarget();

    // The pop-up works in layout pixels, as its pictures are placed.
    float sx = 1.0f;
    float sy = 1.0f;
    Scale(sx, sy);
    m_popup.SetPointScale(sx, sy);
    // At scale 2 a mouse x of 101 gives layout 50.
    const POINT layout{static_cast<LONG>(std::floor(static_cast<float>(m_ptMouse.x) / sx)),
                       static_cast<LONG>(std::floor(static_cast<float>(m_ptMouse.y) / sy))};

    if (m_popup.IsOpen())
    {
        // The event is cleared as well, so no sound plays for the frame the menu is dropped.
        if (!m_pTarget)
        {
            // The unit is gone: nothing is written.
            if (w)
                w->Input().Release(GetHandle());
            m_bCancelled = 1;
            m_popup.Close();
            m_popup.m_nEvent = POPUP_EVENT_NONE;
            m_bClicked = 0;
            CSlgObject::Update(elapsed);
            return;
        }
        if (w)
        {
            // Pauses the battle each frame the menu stays open; the closed branch resumes it.
            w->Clock().PauseForSystem();
        }
        // A zero return is taken as the end of the menu, by a choice or by closing.
        if (!m_popup.Update(elapsed, layout, m_bClicked, m_bOver2D))
        {
            if (const CPopupMenuItem* a = ToggleItem(0))
                m_nToggleA = a->m_nToggleState;
            if (const CPopupMenuItem* b = ToggleItem(1))
                m_nToggleB = b->m_nToggleState;
            // Toggle A sets the seek bit and toggle B the engage bit, even after a cancel.
            m_pTarget->SetBehaviourBit(SLGBEH_SEEK, m_nToggleA);
            m_pTarget->SetBehaviourBit(SLGBEH_ENGAGE, m_nToggleB);
            const int command = CommandOfResult(m_popup.m_nResult);
            // m_bCancelled starts at 1 and only Open clears it, so a menu never opened writes
            // nothing.
            if (!m_bCancelled)
            {
                m_pTarget->SetPendingCommand(command);
            }
            if (w)
                w->Input().Release(GetHandle());
            // Closes only if the pop-up is still open.
            CloseMenu();
        }
    }
    else
    {
        m_popup.Update(elapsed, layout, m_bClicked, m_bOver2D);
        if (w)
        {
            // Resumes the clock every frame while closed, undoing the pause taken while open.
            w->Clock().ResumeFromSystem();
        }
    }

    // Each pop-up event plays one sound and is then cleared, so it sounds once.
    switch (m_popup.m_nEvent)
    {
    case POPUP_EVENT_CLICK:
        Sound(SLG_RMENU_SOUND_SELECT);
        break;
    case POPUP_EVENT_OUTSIDE:
        Sound(SLG_RMENU_SOUND_CANCEL);
        break;
    case POPUP_EVENT_HOVER:
        Sound(SLG_RMENU_SOUND_HOVER);
        break;
    default:
        break;
    }
    m_popup.m_nEvent = POPUP_EVENT_NONE;
    // A click counts for one frame only.
    m_bClicked = 0;
    CSlgObject::Update(elapsed);
}
