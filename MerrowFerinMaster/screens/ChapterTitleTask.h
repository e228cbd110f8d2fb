// The picture that opens a chapter of the story. The chapter number comes as the entry's param; once the
// picture has played in, a key, a click or a held Control dismisses it, and the task pops with 0 after the
// fade-out.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

#include <string>

class CChapterTitleTask : public CScreenTask
{
public:
    enum : DWORD
    {
        CHAPTER_DISMISSABLE = 0x1, // played in: input may dismiss it
        CHAPTER_DISMISS = 0x2,     // the next update starts the fade-out
    };

    explicit CChapterTitleTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetFlags() const { return m_dwFlags; }
    HGOBJ GetPicture() const { return m_hPicture; }
    // The program path of the last picture Init asked for ("" before).
    const std::string& GetPictureName() const { return m_pictureName; }

private:
    void RequestDismiss();

    DWORD m_dwFlags = 0;
    HGOBJ m_hPicture = nullptr;
    std::string m_pictureName;
};
