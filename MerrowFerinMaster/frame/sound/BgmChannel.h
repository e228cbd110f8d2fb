// The game's one background-music channel over the frame's sound object. It obeys the player's settings
// (music volume, music off) and turns the end of its own music into WM_BGM_END for the newest task.
#pragma once

#include "OrnSnd/CDS.h"
#include "frame/state/GameState.h"

// Sent (not posted) to the game window when the channel's music has ended: played to its end, or its stop
// or fade-out completed. wParam 0, lParam 0.
#define WM_BGM_END 0x4741

class CBgmChannel
{
public:
    // Plays through ds and reads the music settings from settings, both owned by the frame. No music yet.
    CBgmChannel(CDS* ds, const SettingsRecord* settings);
    // Closes the music.
    ~CBgmChannel();
    CBgmChannel(const CBgmChannel&) = delete;
    CBgmChannel& operator=(const CBgmChannel&) = delete;

    // With music off: FALSE, and the music open before stays. Otherwise the music open before is closed and
    // the new one opened (a failure leaves the channel without music); TRUE when it opened.
    BOOL Open(const char* name);
    // At the music volume of the settings; fadeInMs not 0 rises to it from silence. FALSE with music off or
    // without music.
    BOOL Play(DWORD flags, DWORD fadeInMs);
    // A later Play resumes where it stood.
    BOOL Pause();
    BOOL Stop();
    BOOL Close();
    // FALSE with music off or without music; mode as CDS::SetVolume.
    BOOL SetVolume(long value, int mode, DWORD ms);
    BOOL IsPlaying() const;
    // Fades to silence over ms and stops there.
    BOOL SetFadeOut(DWORD ms);
    // WM_DS_WAVEEND of the channel's own music: WM_BGM_END goes to hWnd and TRUE says the message is taken.
    // Any other message or wave: FALSE.
    BOOL OnWaveEnd(HWND hWnd, UINT message, WPARAM wParam);
    // After the settings changed: music on takes the music volume, music off closes the music.
    void ApplySettings();

    HDSWAVE GetMusic() const { return m_hMusic; }

private:
    bool IsMusicOff() const;
    LONG MusicVolume() const;

    CDS* m_pDS;
    const SettingsRecord* m_pSettings;
    HDSWAVE m_hMusic;
};
