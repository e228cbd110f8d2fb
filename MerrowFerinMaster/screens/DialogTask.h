// The yes / no question other screens push before an action. The kind of question comes as the entry's
// param; the answer goes back as the param of the pop: 1 yes, 2 no. Returning to the title answered yes does
// not pop: the title replaces the whole stack.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

class CIdxRead;

class CDialogTask : public CScreenTask
{
public:
    enum : int
    {
        DIALOG_EXIT = 1,
        DIALOG_LOAD = 2,
        DIALOG_OVERWRITE = 3,
        DIALOG_GO_TITLE = 4,
        DIALOG_GO_NEXT = 5,
        DIALOG_SAVE = 6,
    };
    // Button ids of every dialog.
    enum : LONG
    {
        DIALOG_YES = 110,
        DIALOG_NO = 111,
        DIALOG_YES_TOO = 112,
    };
    // The answers handed down.
    enum : int32_t
    {
        DIALOG_ANSWER_YES = 1,
        DIALOG_ANSWER_NO = 2,
    };

    explicit CDialogTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CDialogTask() override;

    LONG Init(TaskEntry* entry) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    HGOBJ GetButtons() const { return m_hRat; }

private:
    void Finish();

    CIdxRead* m_pTable = nullptr;
    LONG m_nPressed = 0;
    HGOBJ m_hRat = nullptr;
};
