/*
 * Shows the eyecatch picture and turns its buttons into task requests for the load, save,
 * settings, dialog or adventure screens. Act records the pressed button and sets flags in
 * m_dwState. OnUpdateFrame later reads the entry's param: as the go-on dialog's answer, or as the
 * settings screen's change mask. The hidden notice after a yes to going on replaces the stack with
 * the adventure.
 */
#include "screens/EyecatchTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/StartUp.h"
#include "frame/TablePattern.h"
#include "screens/ConfigTask.h"
#include "screens/DialogTask.h"

CEyecatchTask::CEyecatchTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

LONG CEyecatchTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    m_dwState = 0;
    // -1 stands for no button yet, so a hidden notice before any press never starts the adventure.
    m_nPressed = -1;
    // The old manager takes the old picture with it.
    m_hPicture = nullptr;
    if (LONG result = CreateManager())
        return result;

    CIdxRead base(*Screen().GetBaseTable());
    const char* tableName = OpenTextureSection(base) ? base.GetStrFromKey("EYECATCH") : nullptr;
    if (!tableName)
    {
        Logging("CEyecatchTask::Init - the base table names no eyecatch table (TEX32/TEX16 EYECATCH)\r\n");
        return VQERR_BAD_DATA;
    }
    // Under the program folder like every other table: the game may be started from any folder.
    const std::string tablePath = ProgramPath(tableName);
    CIdxRead table;
    table.Open(tablePath.c_str());
    if (!table.OpenSection("EYECATCH"))
    {
        LoggingF("CEyecatchTask::Init - the eyecatch table %s cannot be read or has no EYECATCH section "
                 "(0x%08x)\r\n",
                 tablePath.c_str(), static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_TABLE_OPEN;
    }
    const char* pattern = table.GetStrFromKey("EYECATCH");
    if (!pattern)
    {
        LoggingF("CEyecatchTask::Init - the eyecatch table %s names no picture (EYECATCH)\r\n",
                 tablePath.c_str());
        return VQERR_BAD_DATA;
    }

    // A param of 0 shows eyecatch 1, so the pattern is formatted with 1 and that number is kept in
    // m_nNumber.
    if (entry->param == 0)
        entry->param = 1;
    std::string file;
    if (!FormatTablePattern(pattern, {entry->param}, file))
    {
        LoggingF("CEyecatchTask::Init - the eyecatch picture pattern %s is not one number's\r\n", pattern);
        return VQERR_BAD_DATA;
    }
    // Formatted before the folder joins it, so that a '%' in the folder's name is no conversion.
    m_pictureName = ProgramPath(file.c_str());
    m_hPicture = m_pGMan->OpenGObj(m_pictureName.c_str(), TRUE);
    if (!m_hPicture)
    {
        LoggingF("CEyecatchTask::Init - eyecatch %d, %s, cannot be opened (0x%08x)\r\n",
                 static_cast<int>(entry->param), m_pictureName.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        NoteFatalFile(m_pictureName.c_str());
        entry->command = TASK_CMD_INIT;
        return VQERR_PICTURE_OPEN;
    }
    // Kept apart from the entry's param, which later screens overwrite with their answers.
    m_nNumber = entry->param;
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CEyecatchTask::OnUpdateFrame(float elapsedSeconds)
{
    // Cleared on each update, so at most one button acts between two updates.
    m_dwState &= ~EYECATCH_BUTTON_TAKEN;
    if (m_dwState & EYECATCH_GO_ON_ASKED)
    {
        m_dwState &= ~EYECATCH_GO_ON_ASKED;
        // The dialog pops with 1 for yes and 2 for no, so only a yes plays the picture out. Its
        // hidden notice then starts the adventure.
        if (m_pEntry->param == CDialogTask::DIALOG_ANSWER_YES && m_pGMan && m_hPicture)
            m_pGMan->SetEffect(m_hPicture, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    }
    if (m_dwState & EYECATCH_SETTINGS_SHOWN)
    {
        m_dwState &= ~EYECATCH_SETTINGS_SHOWN;
        // The settings screen pops with a change mask, and Cancel pops 0. For example, eyecatch 3
        // getting 0x10000008 back has the depth bit set, so param is reset to 3 and Init reopens
        // picture 3 at the new depth.
        if (m_pEntry->param & CConfigTask::CONFIG_CHANGED_COLOR_DEPTH)
        {
            // The pictures of the other depth replace these.
            m_pEntry->param = m_nNumber;
            m_pEntry->command = TASK_CMD_INIT;
            if (LONG result = Init(m_pEntry))
                return result;
        }
        // Act hid the picture for the settings screen. Whether or not Init replaced it, the
        // current picture is shown again here.
        if (m_pGMan && m_hPicture)
            m_pGMan->Show(m_hPicture, TRUE);
    }
    return UpdateWithControlBoost(elapsedSeconds);
}

void CEyecatchTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hPicture)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
        // A second press before the frame's update must not ask for a second screen over the first.
        if (reinterpret_cast<HGOBJ>(lParam) != m_hPicture || (m_dwState & EYECATCH_BUTTON_TAKEN))
            return;
        Act(static_cast<LONG>(wParam));
        break;

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part after the yes ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hPicture || m_pGMan->IsShow(m_hPicture) ||
            m_nPressed != EYECATCH_NEXT)
            return;
        // Only the hidden notice that follows the go-on button's fade-out starts the adventure.
        // The picture is also hidden for the settings screen, but m_nPressed is then not
        // EYECATCH_NEXT.
        Screen().GetTaskRequest() = TaskRequest{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
        break;

    default:
        break;
    }
}

void CEyecatchTask::Act(LONG id)
{
    TaskRequest request{};
    switch (id)
    {
    case EYECATCH_LOAD:
        request = TaskRequest{TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0};
        break;
    case EYECATCH_SAVE:
        request = TaskRequest{TASK_ID_SAVE, TASK_MODE_CALL, TASK_CMD_INIT, 0};
        break;
    case EYECATCH_SETTINGS:
        // Hidden behind the settings screen, which may change the depth the picture was made for.
        m_pGMan->Show(m_hPicture, FALSE);
        m_dwState |= EYECATCH_SETTINGS_SHOWN;
        request = TaskRequest{TASK_ID_CONFIG, TASK_MODE_CALL, TASK_CMD_INIT, 0};
        break;
    case EYECATCH_TITLE:
        request = TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, CDialogTask::DIALOG_GO_TITLE};
        break;
    case EYECATCH_NEXT:
        m_dwState |= EYECATCH_GO_ON_ASKED;
        request = TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, CDialogTask::DIALOG_GO_NEXT};
        break;
    // An unknown button id records nothing and sets no flag, so it neither blocks later presses
    // this frame nor changes m_nPressed.
    default:
        return;
    }
    m_nPressed = id;
    m_dwState |= EYECATCH_BUTTON_TAKEN;
    Screen().GetTaskRequest() = request;
}
