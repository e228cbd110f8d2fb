// The ring command menu: the battle object that shows a unit's command menu at the mouse cursor and hands
// the player's choice back to the unit as a pending command and two behaviour switches. Its look and items
// come from the pop-up menu section "RMenu" of the table the battle UI path RMenu 2 names.
//
// A unit opens it for itself: CSlgWorld::SetMenuTarget(unit) (which also reaches SetTarget here) and then
// Open. While open the menu holds the input capture and pauses the battle.
#pragma once

#include "battle/interface/PopupMenu.h"
#include "battle/units/SlgObject.h"
#include "battle/world/SlgFaces.h"

// Items of the "RMenu" section that the menu reads by index.
inline constexpr int SLG_RMENU_ITEMS = 10;
inline constexpr int SLG_RMENU_GROUP_ITEM = 7;
inline constexpr int SLG_RMENU_TOGGLE_ITEM = 8;
inline constexpr int SLG_RMENU_INFO_ITEM = 9;
// The input the open menu takes: moves, both buttons, double clicks, drags and Escape; not the wheel.
inline constexpr DWORD SLG_RMENU_CAPTURE = 0x17F;

// The sound elements the menu plays.
enum : int
{
    SLG_RMENU_SOUND_HOVER = 0,
    SLG_RMENU_SOUND_CANCEL = 1,
    SLG_RMENU_SOUND_SELECT = 2,
};

class CSlgRMenu : public CSlgObject, public ISlgRingMenu
{
public:
    // Loads the pop-up menu; a menu that cannot be loaded leaves the object in place, never opening.
    CSlgRMenu(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgRMenu() override;

    void Update(float elapsed) override;
    void Draw() override {}
    void OnLButtonDown(POINT pt) override;
    void OnLButtonUp(POINT pt) override;
    void OnLButtonDrag(POINT pt) override { OnMouseMove(pt); }
    void OnMouseMove(POINT pt) override;
    void OnCancel() override { Cancel(); }

    // ISlgRingMenu
    int IsPopupOpen() const override { return m_popup.IsOpen(); }
    int IsPopupReadyDefault() const override { return m_popup.IsReadyDefault(); }
    // The unit the next opening commands; an open menu keeps the unit it was opened for.
    void SetTarget(const SlgHandle& unit) override;
    // At pt (back-buffer pixels) with items by bit and the two behaviour toggles. 0 when the menu is not
    // built, lacks the items it reads, is open already or has no live target.
    int Open(POINT pt, uint32_t visible, uint32_t enabled, int toggleA, int toggleB) override;
    void CloseMenu() override;
    void Cancel() override;

    // The pending command a menu result gives.
    static int CommandOfResult(int result);
    CPopupMenu& Popup() { return m_popup; }

    CPopupMenu m_popup;
    int m_bPressed = 0;
    int m_bOver2D = 0;
    POINT m_ptMouse{0, 0}; // back-buffer pixels
    int m_bClicked = 0;
    ISlgUnit* m_pTarget = nullptr; // resolved at every update
    SlgHandle m_hTarget;
    int m_nToggleA = 0;
    int m_nToggleB = 0;
    int m_bCancelled = 1;

private:
    ISlgUnit* ResolveTarget() const;
    // Device pixels per layout pixel.
    void Scale(float& x, float& y) const;
    void Sound(int element) const;
    CPopupMenuItem* ToggleItem(int sub) const;
};
