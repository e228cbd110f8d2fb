// Plays one movie of the movie table over the game window with the frame's drawing paused, and pops when the
// movie ends, fails or, when the caller allows it, is skipped by Escape or a click. The mouse cursor is
// hidden while the task lives.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CDShow.h"

#include <string>

class CMovieTask : public CScreenTask
{
public:
    // Param: the low 16 bits are the row of the movie table; 0x10000 and above makes the movie skippable.
    enum : int32_t
    {
        MOVIE_SKIPPABLE = 0x10000,
    };
    enum : DWORD
    {
        MOVIE_STARTED = 0x1,
    };

    explicit CMovieTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CMovieTask() override;

    LONG Init(TaskEntry* entry) override;
    // The first update starts the movie.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    BOOL IsSkippable() const { return m_bSkippable; }
    const std::string& GetFileName() const { return m_strFile; }
    const CDShow& GetPlayer() const { return m_player; }

private:
    void Skip();
    // Frame drawing resumes and the task pops with param 0.
    void End();

    CDShow m_player;
    BOOL m_bSkippable = FALSE;
    DWORD m_dwFlags = 0;
    std::string m_strFile;
};
