#include "screens/MenuTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/StartUp.h"
#include "screens/DialogTask.h"

CMenuTask::CMenuTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

LONG CMenuTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    entry->command = TASK_CMD_INIT;
    m_dwState = 0;
    m_nPressed = -1;
    // The old manager takes the old layout with it.
    m_hRat = nullptr;
    if (LONG result = CreateManager())
        return result;

    CIdxRead base(*Screen().GetBaseTable());
    if (!OpenTextureSection(base))
        return VQERR_BAD_DATA;
    const char* tableName = base.GetStrFromKey("MENU");
    if (!tableName)
    {
        Logging("CMenuTask::Init - the base table names no menu table (TEX32/TEX16 MENU)\r\n");
        return VQERR_BAD_DATA;
    }
    CIdxRead table;
    const std::string tablePath = ProgramPath(tableName);
    table.Open(tablePath.c_str());
    if (!table.OpenSection("MENU"))
    {
        LoggingF("CMenuTask::Init - the menu table %s cannot be read or has no MENU section (0x%08x)\r\n",
                 tablePath.c_str(), static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_TABLE_OPEN;
    }
    const char* file = table.GetStrFromKey("MENU");
    if (!file)
    {
        LoggingF("CMenuTask::Init - the menu table %s names no button set (MENU)\r\n", tablePath.c_str());
        return VQERR_BAD_DATA;
    }
    const std::string ratPath = ProgramPath(file);
    m_hRat = m_pGMan->OpenGObj(ratPath.c_str(), TRUE);
    if (!m_hRat)
    {
        LoggingF("CMenuTask::Init - the menu %s cannot be opened (0x%08x)\r\n", ratPath.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        NoteFatalFile(ratPath.c_str());
        return VQERR_PICTURE_OPEN;
    }
    m_pGMan->SetRatExclusiveMode(m_hRat, TRUE);

    m_dwState |= static_cast<DWORD>(entry->param) & MENU_ENABLE_MASK;
    m_pGMan->EnableRatButton(m_hRat, MENU_SAVE, Is(MENU_ENABLE_SAVE));
    m_pGMan->EnableRatButton(m_hRat, MENU_LOAD, Is(MENU_ENABLE_LOAD));
    m_pGMan->EnableRatButton(m_hRat, MENU_SETTINGS, Is(MENU_ENABLE_SETTINGS));

    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CMenuTask::OnUpdateFrame(float elapsedSeconds)
{
    if (Is(MENU_REPLAY_DUE) && m_pGMan && m_hRat)
    {
        m_dwState &= ~MENU_REPLAY_DUE;
        // Uncovered: the dispatcher made the entry run again. Should the chosen screen never have come, the
        // menu must not stay hidden and deaf either.
        m_pEntry->command = TASK_CMD_RUN;
        // Started only now: a layout playing in blocks every button, those of the screen that covered the
        // menu too, and a covered menu is not updated to the end of its in part.
        m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEIN, 0, 0, 0);
    }
    return UpdateWithControlBoost(elapsedSeconds);
}

void CMenuTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (virtualKey != VK_ESCAPE || !m_pGMan || !m_hRat || IsBusy())
        return;
    m_dwState |= MENU_CLOSING;
    m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

bool CMenuTask::IsEnabled(LONG id) const
{
    switch (id)
    {
    case MENU_LOAD:
        return Is(MENU_ENABLE_LOAD);
    case MENU_SAVE:
        return Is(MENU_ENABLE_SAVE);
    case MENU_SETTINGS:
        return Is(MENU_ENABLE_SETTINGS);
    default:
        return true;
    }
}

void CMenuTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hRat)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
    {
        if (reinterpret_cast<HGOBJ>(lParam) != m_hRat || IsBusy())
            return;
        const LONG id = static_cast<LONG>(wParam);
        // A focused button fires whatever its state, and a layout may let the mouse focus a disabled one.
        if (!IsEnabled(id))
            return;
        switch (id)
        {
        case MENU_LOAD:
        case MENU_SAVE:
        case MENU_SETTINGS:
        case MENU_TITLE:
            m_nPressed = id;
            m_dwState |= MENU_ACTION_PENDING;
            break;
        case MENU_CLOSE:
            m_nPressed = id;
            m_dwState |= MENU_CLOSING;
            break;
        default:
            return;
        }
        m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
        break;
    }

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hRat || m_pGMan->IsShow(m_hRat))
            return;
        if (Is(MENU_ACTION_PENDING))
        {
            m_dwState &= ~MENU_ACTION_PENDING;
            DoAction();
        }
        else
        {
            m_pEntry->command = TASK_CMD_END;
            m_pEntry->param = 0;
        }
        break;

    default:
        break;
    }
}

void CMenuTask::DoAction()
{
    TaskRequest request{};
    switch (m_nPressed)
    {
    case MENU_LOAD:
        request = TaskRequest{TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0};
        break;
    case MENU_SAVE:
        request = TaskRequest{TASK_ID_SAVE, TASK_MODE_MODAL, TASK_CMD_INIT, 0};
        break;
    case MENU_SETTINGS:
        // The settings screen opened from a game leaves the colour depth and the display alone.
        request = TaskRequest{TASK_ID_CONFIG, TASK_MODE_CALL, TASK_CMD_INIT, 1};
        break;
    case MENU_TITLE:
        request = TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, CDialogTask::DIALOG_GO_TITLE};
        break;
    default:
        return;
    }
    // Hidden while the chosen screen covers it; the dispatcher makes it run again when that screen pops.
    m_pEntry->command = TASK_CMD_HIDDEN;
    Screen().GetTaskRequest() = request;
    m_dwState |= MENU_REPLAY_DUE;
}
