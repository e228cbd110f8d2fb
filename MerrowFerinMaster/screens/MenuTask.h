// The small menu Escape opens over the map or a battle: load, save, settings, return to the title, close. It
// pushes the chosen screen over itself and plays in again when that screen pops.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

class CMenuTask : public CScreenTask
{
public:
    // The state word: the enable mask in its low bits, then the flags.
    enum : DWORD
    {
        MENU_ENABLE_SAVE = 0x1,
        MENU_ENABLE_LOAD = 0x2,
        MENU_ENABLE_SETTINGS = 0x4,
        MENU_ENABLE_MASK = 0x7,
        MENU_ACTION_PENDING = 0x1000000, // a choice waits for the out part to end
        MENU_CLOSING = 0x2000000,        // the out part ends in the pop
        MENU_REPLAY_DUE = 0x4000000,     // the next update plays the in part again
    };

    // Button ids of the menu's layout.
    enum : LONG
    {
        MENU_LOAD = 91,
        MENU_SAVE = 92,
        MENU_SETTINGS = 93,
        MENU_TITLE = 94,
        MENU_CLOSE = 95,
    };

    explicit CMenuTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    // The entry's param (bits 0-2) enables save, load and settings.
    LONG Init(TaskEntry* entry) override;
    // The in and out parts run ten times as fast while Control is down.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetButtons() const { return m_hRat; }

private:
    bool Is(DWORD mask) const { return (m_dwState & mask) != 0; }
    // Whether the button may act: the three screens only when the entry enabled them.
    bool IsEnabled(LONG id) const;
    // A choice is on its way or the menu is closing: further buttons and Escape wait for nothing.
    bool IsBusy() const { return Is(MENU_ACTION_PENDING | MENU_CLOSING); }
    void DoAction();

    DWORD m_dwState = 0;
    HGOBJ m_hRat = nullptr;
    LONG m_nPressed = -1;
};
