/*
 * Shows the game-over picture in exclusive mode. Its one button or Escape goes through Close,
 * which sets GAMEOVER_CLOSING and plays the fade-out. The hidden notice that ends the fade-out
 * replaces the whole stack with the title. GAMEOVER_CLOSING keeps a second press or Escape from
 * starting the fade-out again.
 */
#include "screens/GameOverTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/StartUp.h"

CGameOverTask::CGameOverTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

LONG CGameOverTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    // Set back to INIT first, so any failed step below leaves the entry not running.
    entry->command = TASK_CMD_INIT;
    m_dwState = 0;
    // The old manager takes the old picture with it.
    m_hRat = nullptr;
    if (LONG result = CreateManager())
        return result;

    CIdxRead base(*Screen().GetBaseTable());
    const char* file = OpenTextureSection(base) ? base.GetStrFromKey("GAMEOVER") : nullptr;
    if (!file)
    {
        Logging("CGameOverTask::Init - the base table names no game-over picture (TEX32/TEX16 GAMEOVER)\r\n");
        return VQERR_BAD_DATA;
    }
    const std::string path = ProgramPath(file);
    m_hRat = m_pGMan->OpenGObj(path.c_str(), TRUE);
    if (!m_hRat)
    {
        LoggingF("CGameOverTask::Init - the game-over picture %s cannot be opened (0x%08x)\r\n", path.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        NoteFatalFile(path.c_str());
        return VQERR_PICTURE_OPEN;
    }
    m_pGMan->SetRatExclusiveMode(m_hRat, TRUE);
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CGameOverTask::OnUpdateFrame(float elapsedSeconds)
{
    return UpdateWithControlBoost(elapsedSeconds);
}

void CGameOverTask::Close()
{
    // Set before the fade-out starts, so a button or Escape arriving while it plays returns early.
    m_dwState |= GAMEOVER_CLOSING;
    m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

void CGameOverTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (virtualKey != VK_ESCAPE || !m_pGMan || !m_hRat || (m_dwState & GAMEOVER_CLOSING))
        return;
    Screen().PlaySystemSound(2);
    Close();
}

void CGameOverTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hRat)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
        // A second press while the out part plays must not start it again.
        if (reinterpret_cast<HGOBJ>(lParam) != m_hRat || static_cast<LONG>(wParam) != GAMEOVER_TITLE ||
            (m_dwState & GAMEOVER_CLOSING))
            return;
        Close();
        break;

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hRat || m_pGMan->IsShow(m_hRat))
            return;
        // Any hidden notice for this picture ends the screen. The picture is only hidden by
        // Close's fade-out, so the title follows it.
        Screen().GetTaskRequest() = TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
        break;

    default:
        break;
    }
}
