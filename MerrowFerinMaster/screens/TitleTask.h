// The title: the logo movie, then the title picture with its music until the player chooses a new game, the
// load screen, the settings, the album or to quit. Left alone, the title fades out at the end of its music
// (or after 15 seconds with music off) and the logo plays again.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnSnd/CDS.h"

#include <string>

class CBgmChannel;
class CMMTimer;

// Stands in for the end of the title music while music is off. wParam 0, lParam 0.
#define WM_TITLE_TIMEOUT 0x5849

class CTitleTask : public CScreenTask
{
public:
    enum : DWORD
    {
        TITLE_LOGO_DUE = 0x1,         // the next update requests the logo movie
        TITLE_CHOICE_WAITS = 0x20000, // a choice waits for the fade-out to end
        TITLE_RETURNED = 0x40000,     // a pushed task came back: the next update resumes the title
        TITLE_IN_SETTINGS = 0x80000,  // the pushed task is the settings screen
        TITLE_IN_EXIT = 0x100000,     // the pushed task is the exit confirmation
        TITLE_SHOWN = 0x1000000,      // fading in or in
        TITLE_FADING_OUT = 0x2000000,
        TITLE_BUTTON_TAKEN = 0x10000000, // cleared by every update
    };

    // The choices, as the title's buttons report them.
    enum : int
    {
        TITLE_NEW_GAME = 1,
        TITLE_LOAD = 2,
        TITLE_SETTINGS = 3,
        TITLE_ALBUM = 4,
        TITLE_EXIT = 5,
    };

    explicit CTitleTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CTitleTask() override;

    // Param 0 plays the logo first; any other param shows the title at once.
    LONG Init(TaskEntry* entry) override;
    LONG OnValidateDevice(IDirect3DDevice8* device) override;
    LONG OnInvalidateDevice() override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetFlags() const { return m_dwFlags; }
    HGOBJ GetPicture() const { return m_hPicture; }
    HDSWAVE GetMusic() const { return m_hMusic; }

private:
    bool Is(DWORD mask) const { return (m_dwFlags & mask) != 0; }
    void Set(DWORD mask) { m_dwFlags |= mask; }
    void Reset(DWORD mask) { m_dwFlags &= ~mask; }

    void StartTitle();
    void EndTitle();
    void PlayMusic();
    void StopMusic();
    void CloseMusic();
    void KillTimer();
    // The request for a choice; a new game also resets the story.
    void RequestChoice(int choice);
    void ResetForNewGame();

    CBgmChannel* m_pBgm;
    CDS* m_pDS = nullptr;
    HDSWAVE m_hMusic = nullptr;
    DWORD m_dwFlags = 0;
    uint16_t m_wLogoMovie = 0;
    HGOBJ m_hPicture = nullptr;
    CMMTimer* m_pTimer = nullptr;
    void* m_pTimerEvent = nullptr;
    int m_nChosen = -1;
    std::string m_strMusic;
    bool m_bShownOnce = false;
};
