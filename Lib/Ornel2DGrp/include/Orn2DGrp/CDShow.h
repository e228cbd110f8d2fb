// Plays one movie file in the client area of a parent window through a filter graph built by hand, and
// tells the parent by WM_MOVIE_END (wParam 1, lParam 0) when the movie is over. The graph's own events
// arrive under the same message number with wParam 0 and lParam 1; only wParam 1 means the end.
//
// A movie named with the extension ".pak" is stored with its first kilobyte scrambled; it is read through
// an unscrambling filter as it plays, so the file on disk never changes. A movie without that extension
// that does not play as it is is tried through the same filter.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"

#include "platform/dshow.h"

#define WM_MOVIE_END 0x4846

class ORN2DGRP_API CDShow
{
public:
    enum : DWORD
    {
        STATE_LOADED = 0x10,
        STATE_UNSCRAMBLED = 0x20, // the movie is read through the unscrambling filter
    };

    static constexpr ErrorCode kErrNoParent = 0x510B0400;
    static constexpr ErrorCode kErrNoFileName = 0x410B0401;
    static constexpr ErrorCode kErrFileNameTooLong = 0x410B0402;
    static constexpr ErrorCode kErrNullParent = 0x510B0B00;
    static constexpr size_t kMaxFileName = 260;
    static constexpr size_t kScrambledBytes = 1024;

    CDShow();
    // Releases the movie without touching the parent window.
    ~CDShow();
    CDShow(const CDShow&) = delete;
    CDShow& operator=(const CDShow&) = delete;

    // NULL: last error kErrNullParent and 0xFFFFFFFF; otherwise keeps the window, 0.
    DWORD SetParentState(HWND hWnd);
    // Builds the graph for the file, puts the video over the parent's client area and starts the worker
    // that waits for the movie's end. FALSE with last error 0 when a movie is loaded or the graph cannot be
    // built; kErrNoParent, kErrNoFileName, or kErrFileNameTooLong (a name over kMaxFileName bytes).
    BOOL Load(const char* file);
    // Hides the cursor over the video, sets the volume (hundredths of a decibel, 0 full) and runs the
    // graph. The first argument is not used.
    BOOL Play(int fullScreen, LONG volume);
    BOOL Pause();
    // Stops, rewinds and shows the video window again.
    BOOL Stop();
    // Stops the worker (no WM_MOVIE_END) and releases the graph without touching the parent window.
    BOOL Abort();
    // Releases the movie and redraws the parent window with its frame.
    void Release();
    // As Release when restoreWindow is TRUE; the game's movie task calls it when the movie ends.
    void Release_impl(BOOL restoreWindow);
    BOOL GetMovieLoaded() const { return Is(STATE_LOADED); }
    DWORD GetLastError() const { return m_dwLastError; }

private:
    void EndMovie();
    // Stops the worker and waits for it to end.
    void StopWorker();
    static unsigned MovieWork(void* player);
    // Reads the key that unscrambles the file's first kilobyte; FALSE for a file that cannot hold one. The
    // second argument is not used.
    BOOL CamouflageFile(const char* path, int);
    static void CALLBACK Unscramble(LPVOID player, LONGLONG offset, BYTE* bytes, LONG count);

    void SetLastError(ErrorCode code) { m_dwLastError = code; }
    void ResetLastError() { m_dwLastError = 0; }
    bool Is(DWORD mask) const { return (m_dwState & mask) == mask; }
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) { m_dwState &= ~mask; }
    static LONG RcWidth(const RECT& rc) { return rc.right - rc.left; }
    static LONG RcHeight(const RECT& rc) { return rc.bottom - rc.top; }

    ErrorCode m_dwLastError;
    DWORD m_dwState;
    HWND m_hWndParent;
    HANDLE m_hThread;
    HANDLE m_hStopEvent;
    IGraphBuilder* m_pGraph;
    IMediaControl* m_pMediaControl;
    IVideoWindow* m_pVideoWindow;
    IMediaEventEx* m_pMediaEvent;
    IMediaSeeking* m_pMediaSeeking;
    char m_szFileName[kMaxFileName + 1];
    LONGLONG m_llStart;
    LONGLONG m_llEarliest;
    LONGLONG m_llLatest;
    BYTE m_abKey[kScrambledBytes]; // the file's unscrambling key while STATE_UNSCRAMBLED is set
};
