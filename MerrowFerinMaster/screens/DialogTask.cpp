#include "screens/DialogTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "frame/sound/BgmChannel.h"

#include <new>

CDialogTask::CDialogTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

CDialogTask::~CDialogTask()
{
    delete m_pTable;
}

LONG CDialogTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    m_hRat = nullptr;
    if (LONG result = CreateManager())
        return result;
    delete m_pTable;
    m_pTable = new (std::nothrow) CIdxRead;
    if (!m_pTable)
        return VQERR_OUT_OF_MEMORY;
    *m_pTable = *Screen().GetBaseTable();

    if (!OpenTextureSection(*m_pTable))
        return VQERR_BAD_DATA;
    const char* tableName = m_pTable->GetStrFromKey("DIALOG");
    if (!tableName)
        return VQERR_BAD_DATA;
    // Like every other table, under the program folder: the current folder is wherever the game was started.
    const std::string tablePath = ProgramPath(tableName);
    if (m_pTable->Open(tablePath.c_str()) == 0)
        return VQERR_TABLE_OPEN;

    if (!m_pTable->OpenSection("DIALOG"))
        return VQERR_BAD_DATA;
    const char* folder = m_pTable->GetStrFromKey("FN_BASE");
    if (!folder)
        return VQERR_BAD_DATA;
    const char* kind = DialogKindName(entry->param);
    const char* file = kind ? m_pTable->GetStrFromKey(kind) : nullptr;
    if (!file)
        return VQERR_BAD_DATA;
    m_hRat = m_pGMan->OpenGObj(ProgramPath(folder, file).c_str(), TRUE);
    if (!m_hRat)
        return VQERR_PICTURE_OPEN;
    m_pGMan->SetRatExclusiveMode(m_hRat, TRUE);
    Logging("CDialogTask - dialog opened\r\n");

    entry->command = TASK_CMD_RUN;
    return 0;
}

void CDialogTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hRat)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
        if (reinterpret_cast<HGOBJ>(lParam) != m_hRat)
            return;
        m_nPressed = static_cast<LONG>(wParam);
        if (m_pEntry->param == DIALOG_GO_TITLE && m_nPressed == DIALOG_YES)
        {
            // The title replaces every task at the next frame, this one included.
            if (CBgmChannel* bgm = Screen().GetBgmChannel())
                bgm->SetFadeOut(100);
            RequestTask(TASK_ID_TITLE, TASK_MODE_REPLACE, 1);
            return;
        }
        m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
        break;

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) == m_hRat && !m_pGMan->IsShow(m_hRat))
            Finish();
        break;

    default:
        break;
    }
}

void CDialogTask::Finish()
{
    if (m_nPressed == DIALOG_YES || m_nPressed == DIALOG_YES_TOO)
        m_pEntry->param = DIALOG_ANSWER_YES;
    else
        // Any other button the layout sends is a no: the param still holds the kind, and the exit kind's
        // number would read as yes.
        m_pEntry->param = DIALOG_ANSWER_NO;
    m_pEntry->command = TASK_CMD_END;
}
