// The picture after a lost battle. Its button or Escape plays the out part, and the title follows.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

class CGameOverTask : public CScreenTask
{
public:
    enum : DWORD
    {
        GAMEOVER_CLOSING = 0x1,
    };
    // The layout's one button.
    enum : LONG
    {
        GAMEOVER_TITLE = 360,
    };

    explicit CGameOverTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // The out part runs ten times as fast while Control is down.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetPicture() const { return m_hRat; }

private:
    void Close();

    DWORD m_dwState = 0;
    HGOBJ m_hRat = nullptr;
};
