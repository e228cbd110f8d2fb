/*
 * Shows one chapter's title picture and pops itself once the picture has faded out. Init formats
 * the base table's texture pattern with the chapter number in the entry's param and opens the
 * picture. The picture's shown notification lets input dismiss it. A key, a click or a held
 * Control then sets a flag that the next frame update turns into a fade-out. The hidden
 * notification ends the task with 0.
 */
#include "screens/ChapterTitleTask.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/TablePattern.h"

CChapterTitleTask::CChapterTitleTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

LONG CChapterTitleTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    m_dwFlags = 0;
    // The old manager takes the old picture with it.
    m_hPicture = nullptr;
    if (LONG result = CreateManager())
        return result;

    CIdxRead base(*Screen().GetBaseTable());
    const char* pattern = OpenTextureSection(base) ? base.GetStrFromKey("CHAPTER") : nullptr;
    if (!pattern)
    {
        Logging(
            "CChapterTitleTask::Init - the base table names no chapter picture (TEX32/TEX16 CHAPTER)\r\n");
        return VQERR_BAD_DATA;
    }
    std::string file;
    if (!FormatTablePattern(pattern, {entry->param}, file))
    {
        LoggingF("CChapterTitleTask::Init - the chapter picture pattern %s is not one number's\r\n", pattern);
        return VQERR_BAD_DATA;
    }
    // Formatted before the folder joins it, so that a '%' in the folder's name is no conversion.
    m_pictureName = ProgramPath(file.c_str());
    m_hPicture = m_pGMan->OpenGObj(m_pictureName.c_str(), TRUE);
    if (!m_hPicture)
    {
        // Retrying would leave a screen nobody can dismiss: the story goes on without the picture.
        LoggingF("CChapterTitleTask::Init - the picture of chapter %d, %s, cannot be opened (0x%08x)\r\n",
                 static_cast<int>(entry->param), m_pictureName.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        // Ending with param 0 looks to the caller the same as a picture that was shown and
        // dismissed.
        entry->command = TASK_CMD_END;
        entry->param = 0;
        return 0;
    }
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CChapterTitleTask::OnUpdateFrame(float elapsedSeconds)
{
    if (!m_pGMan)
        return 0;
    // Control is polled every frame, not taken as a key event, so while it is held each chapter
    // picture is dismissed as soon as it has played in.
    if (GetAsyncKeyState(VK_CONTROL) < 0)
        RequestDismiss();
    if ((m_dwFlags & CHAPTER_DISMISS) && m_hPicture)
    {
        m_pGMan->SetEffect(m_hPicture, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
        // Both flags are cleared so that the fade-out starts only once and input during it is
        // ignored.
        m_dwFlags &= ~(CHAPTER_DISMISSABLE | CHAPTER_DISMISS);
    }
    return static_cast<LONG>(m_pGMan->UpdateObjects(ElapsedMilliseconds(elapsedSeconds)));
}

void CChapterTitleTask::RequestDismiss()
{
    // Input that arrives before the picture has played in is dropped, not queued.
    if (m_dwFlags & CHAPTER_DISMISSABLE)
        m_dwFlags |= CHAPTER_DISMISS;
}

void CChapterTitleTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE || virtualKey == VK_SPACE)
        RequestDismiss();
}

void CChapterTitleTask::OnLButtonDown(UINT keyFlags, POINT pt)
{
    (void)keyFlags;
    (void)pt;
    RequestDismiss();
}

void CChapterTitleTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (msg != WM_GOBJ_NOTIFY || !m_pGMan || !m_hPicture || reinterpret_cast<HGOBJ>(wParam) != m_hPicture)
        return;
    // The same notification arrives when the picture reaches its shown state and again when the
    // fade-out hides it; only the second ends the task.
    if (m_pGMan->IsShow(m_hPicture))
    {
        m_dwFlags |= CHAPTER_DISMISSABLE;
        return;
    }
    m_pEntry->command = TASK_CMD_END;
    m_pEntry->param = 0;
}
