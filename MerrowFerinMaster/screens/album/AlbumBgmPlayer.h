// The album's music player: the game's BGM tracks, one at a time, on the frame's music channel, with the
// track's title and number shown on the album.
#pragma once

#include "Orn2DGrp/CGObj.h"

#include <string>

class CAppendixTask;
class CBgmChannel;

class CAlbumBgmPlayer
{
public:
    enum : DWORD
    {
        PLAYER_LOOP = 0x1,
        PLAYER_PLAYING = 0x2,
        PLAYER_PAUSED = 0x4,
    };
    // Button ids of the player's panel.
    enum : LONG
    {
        PLAYER_PREVIOUS = 195,
        PLAYER_PLAY_PAUSE = 196,
        PLAYER_STOP = 197,
        PLAYER_NEXT = 198,
        PLAYER_LOOP_BUTTON = 199,
    };

    explicit CAlbumBgmPlayer(CAppendixTask& owner);
    // The objects go with the owner's manager.
    ~CAlbumBgmPlayer() = default;
    CAlbumBgmPlayer(const CAlbumBgmPlayer&) = delete;
    CAlbumBgmPlayer& operator=(const CAlbumBgmPlayer&) = delete;

    // Counts the tracks of section BGM; 0 (an album without tracks has a silent player).
    LONG Init();
    void SelectTrack(int track);
    void RetireTrack();
    void Play();
    void PlayPause();
    void Stop();
    void PreviousTrack();
    void NextTrack();
    void ToggleLoop();
    // 0 when the player handled the message, -1 otherwise.
    LONG OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

    DWORD GetState() const { return m_dwState; }
    bool IsResting() const { return m_bResting; }
    int GetTrackCount() const { return m_nTracks; }
    int GetTrack() const { return m_nTrack; }
    const std::string& GetTrackFile() const { return m_strTrack; }
    HGOBJ GetTitle() const { return m_hTitle; }
    // Units and tens of the track number.
    const HGOBJ* GetDigits() const { return m_ahDigits; }

private:
    bool Is(DWORD mask) const { return (m_dwState & mask) != 0; }
    // Opens the current track on the channel; FALSE when the channel opened nothing (also with music off).
    BOOL OpenTrack();
    DWORD LoopFlag() const { return Is(PLAYER_LOOP) ? 1u : 0u; }

    CBgmChannel* Channel() const;

    CAppendixTask& m_owner;
    DWORD m_dwState = 0;
    int m_nTracks = 0;
    HGOBJ m_hTitle = nullptr;
    HGOBJ m_ahDigits[2] = {};
    int m_nTrack = -1;
    std::string m_strTrack;
    HGOBJ m_hRetiredTitle = nullptr;
    HGOBJ m_ahRetiredDigits[2] = {};
    int m_nRetiredTrack = -1;
    std::string m_strRetiredTrack;
    std::string m_strFolder;
    // Faded out for a movie: the end of the music is not the end of the track.
    bool m_bResting = false;
};
