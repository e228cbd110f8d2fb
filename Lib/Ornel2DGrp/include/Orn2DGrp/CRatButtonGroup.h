// The buttons of one RAT layout: up to four pictures a button (normal, focus, locked, disabled), the state
// that chooses which one shows, and the layout's place in the process-wide input lists while it is idle.
#pragma once

#include "Orn2DGrp/CGObj.h"

#include <map>

class CGMan;

// Posted to the device's focus window when a key frame with a sound is passed: wParam the system sound.
#define WM_RAT_SOUND 0x4849
// Posted to the input window: (0, 0) a button took the focus; (1, 1) one fired with its decide sound, (1, 0)
// with its cancel sound.
#define WM_RAT_BUTTON_SOUND 0x484A
// Posted to the input window after a button fired: wParam the button id, lParam the RAT object's HGOBJ.
#define WM_RAT_BUTTON 0x48AB

// Button state bits.
enum : DWORD
{
    RATBTN_NORMAL = 0x1, // the normal picture is the one shown
    RATBTN_FOCUSED = 0x2,
    RATBTN_LOCKED = 0x4,
    RATBTN_DISABLED = 0x8,
    RATBTN_ENABLED = 0x10, // may take the focus by keyboard
    RATBTN_FOCUS_SOUND = 0x1000,
    RATBTN_DECIDE_SOUND = 0x2000,
    RATBTN_CANCEL_SOUND = 0x4000,
};

struct tagRatButton
{
    LONG lId;
    DWORD dwState;
    // The layout's picture slot the key frames drive: it holds the picture now shown for the button.
    HGOBJ* lphSlot;
    HGOBJ hNormal;
    HGOBJ hFocus; // the three state pictures may be missing (NULL)
    HGOBJ hLocked;
    HGOBJ hDisabled;
};

class ORN2DGRP_API CRatButtonGroup
{
public:
    enum : DWORD
    {
        STATE_ACTIVE = 0x1,
        STATE_EXCLUSIVE = 0x2,
    };
    typedef std::map<LONG, tagRatButton> ButtonMap;

    CRatButtonGroup();
    // An active group leaves the input lists; a focused one takes the focus with it.
    ~CRatButtonGroup();
    CRatButtonGroup(const CRatButtonGroup&) = delete;
    CRatButtonGroup& operator=(const CRatButtonGroup&) = delete;

    // The manager that holds the pictures and the RAT object the group belongs to.
    void Attach(CGMan* man, HGOBJ owner);
    // Leaves the input lists and forgets every button (the pictures stay with the manager).
    void Clear();

    // 0; 0xF1FFFFF7 without a manager; the manager's last error when the normal picture cannot be opened
    // (the slot stays NULL); 0xF1FFFFFF for an id the group has already (the pictures are closed).
    ErrorCode AddButton(LONG id, DWORD flags, const char* path, HGOBJ* slot);

    // False for an unknown id.
    bool EnableButton(LONG id, BOOL enable);
    // Whether the call changed the button.
    bool LockButton(LONG id, BOOL lock);
    // The button ids in ascending order, then -1; one position shared by every group of the process.
    LONG EnumButtonID();
    LONG GetButtonCount() const { return static_cast<LONG>(m_buttons.size()); }
    bool HasButtons() const { return !m_buttons.empty(); }

    // When active, every button's current picture is shown or hidden.
    void ShowAll(BOOL show);
    void ResetButtons();
    // Only for a group with buttons: enters the input lists and resets the buttons, or leaves them.
    void SetActive(BOOL active);
    void RestoreAll();
    // Whether the picture is one of some button's four.
    bool IsButtonPicture(HGOBJ picture) const;

    bool IsActive() const { return (m_dwState & STATE_ACTIVE) != 0; }
    bool IsExclusive() const { return (m_dwState & STATE_EXCLUSIVE) != 0; }
    void SetExclusiveBit(bool exclusive)
    {
        m_dwState = exclusive ? m_dwState | STATE_EXCLUSIVE : m_dwState & ~STATE_EXCLUSIVE;
    }

    CGMan* GetMan() const { return m_lpMan; }
    HGOBJ GetOwner() const { return m_hOwner; }
    ButtonMap& Buttons() { return m_buttons; }
    tagRatButton* Find(LONG id);

    // Swaps the picture shown for the button: the new one takes the place, visibility, colour and transform
    // of the current one. Nothing for the current picture or one that is not the button's.
    void ShowButtonPicture(tagRatButton& button, HGOBJ picture);
    // The picture of a disabled button, adjusting its focused and enabled bits.
    HGOBJ DisabledPicture(tagRatButton& button);

private:
    DWORD m_dwState = 0;
    ButtonMap m_buttons;
    CGMan* m_lpMan = nullptr;
    HGOBJ m_hOwner = nullptr;
};
