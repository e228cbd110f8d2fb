#include "screens/ParamTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/StartUp.h"
#include "frame/TablePattern.h"
#include "frame/state/GameState.h"

#include <utility>

int ParamBarCount(int32_t value, int32_t maximum)
{
    const int64_t m = maximum < 2 ? 1 : maximum;
    // Wide enough for any stored value: 11 times a large one must not wrap into a small or negative count.
    const int64_t n = (11 * static_cast<int64_t>(value) - 1) / m;
    if (n <= 0)
        return 0;
    return n > CParamTask::kMaxBars ? CParamTask::kMaxBars : static_cast<int>(n);
}

int ParamBarCount(const HeroineRecord& heroine)
{
    return ParamBarCount(heroine.anValue[4], heroine.anValue[5]);
}

CParamTask::CParamTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

LONG CParamTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    entry->command = TASK_CMD_INIT;
    m_dwState = 0;
    // The old manager takes the old pictures with it.
    m_rows.clear();
    m_hBase = m_hBase2 = nullptr;
    if (LONG result = CreateManager())
        return result;
    if (LONG result = OpenParam())
        return result;
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CParamTask::OpenParam()
{
    CIdxRead base(*Screen().GetBaseTable());
    const char* tableName = OpenTextureSection(base) ? base.GetStrFromKey("PARAM") : nullptr;
    if (!tableName)
    {
        Logging("CParamTask::Init - the base table names no parameter table (TEX32/TEX16 PARAM)\r\n");
        return VQERR_BAD_DATA;
    }
    const std::string tablePath = ProgramPath(tableName);
    CIdxRead table;
    if (table.Open(tablePath.c_str()) == 0 && table.GetLastError() != 0)
    {
        LoggingF("CParamTask::Init - the parameter table %s cannot be read (0x%08x)\r\n", tablePath.c_str(),
                 static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_TABLE_OPEN;
    }
    const char* folder = nullptr;
    const char* baseFile = nullptr;
    const char* base2File = nullptr;
    const char* facePattern = nullptr;
    const char* barPattern = nullptr;
    if (table.OpenSection("PARAM"))
    {
        folder = table.GetStrFromKey("PATH");
        baseFile = table.GetStrFromKey("BASE");
        base2File = table.GetStrFromKey("BASE2");
        facePattern = table.GetStrFromKey("FACE");
        barPattern = table.GetStrFromKey("BAR");
    }
    if (!folder || !baseFile || !base2File || !facePattern || !barPattern)
    {
        LoggingF("CParamTask::Init - the parameter table %s lacks PARAM or one of PATH, BASE, BASE2, FACE, "
                 "BAR\r\n",
                 tablePath.c_str());
        return VQERR_BAD_DATA;
    }

    const std::string folderPath = ProgramPath(folder);
    // The close flow waits for the base picture's notifications: without it the screen could never close.
    for (auto [slot, file] : {std::pair{&m_hBase, baseFile}, std::pair{&m_hBase2, base2File}})
    {
        const std::string path = folderPath + file;
        *slot = m_pGMan->OpenGObj(path.c_str(), TRUE);
        if (!*slot)
        {
            LoggingF("CParamTask::Init - the picture %s cannot be opened (0x%08x)\r\n", path.c_str(),
                     static_cast<unsigned>(m_pGMan->GetLastError()));
            NoteFatalFile(path.c_str());
            return VQERR_PICTURE_OPEN;
        }
    }
    return OpenRows(table, folderPath, facePattern, barPattern);
}

LONG CParamTask::OpenRows(const CIdxRead& table, const std::string& folder, const char* facePattern,
                          const char* barPattern)
{
    // A pattern that is not two integers' would take arguments that are not there.
    std::string probe;
    if (!FormatTablePattern(facePattern, {0, 0}, probe) || !FormatTablePattern(barPattern, {0, 0}, probe))
    {
        LoggingF("CParamTask::Init - the face or bar pattern (%s, %s) is not two numbers'\r\n", facePattern,
                 barPattern);
        return VQERR_BAD_DATA;
    }
    const std::vector<HeroineRecord>& heroines = State().story.heroines;
    for (size_t i = 0; i < heroines.size(); ++i)
    {
        const HeroineRecord& heroine = heroines[i];
        // A heroine the table has no code for has no face either: the rows end there rather than show
        // whichever picture code 0 names.
        if (!table.GetStrFromIdx(static_cast<int>(i)))
        {
            LoggingF("CParamTask::Init - the parameter table has no code for heroine %u; %u rows shown\r\n",
                     static_cast<unsigned>(i), static_cast<unsigned>(i));
            break;
        }
        const int code = table.GetIntFromIdx(static_cast<int>(i));
        std::string name;
        const int expression = static_cast<int>(static_cast<uint32_t>(heroine.anValue[0]) + 2u);
        FormatTablePattern(facePattern, {code, expression}, name);
        Row row;
        row.hFace = m_pGMan->OpenGObj((folder + name).c_str(), TRUE);
        if (!row.hFace)
        {
            LoggingF("CParamTask::Init - no face %s; %u rows shown\r\n", (folder + name).c_str(),
                     static_cast<unsigned>(i));
            break;
        }
        m_pGMan->SetPriority(row.hFace, kRowPriority);
        row.nBars = ParamBarCount(heroine);
        for (int j = 0; j < row.nBars; ++j)
        {
            FormatTablePattern(barPattern, {code, j}, name);
            const std::string path = folder + name;
            HGOBJ bar = m_pGMan->OpenGObj(path.c_str(), FALSE);
            if (!bar)
            {
                LoggingF("CParamTask::Init - the bar %s cannot be opened (0x%08x)\r\n", path.c_str(),
                         static_cast<unsigned>(m_pGMan->GetLastError()));
                NoteFatalFile(path.c_str());
                return VQERR_PICTURE_OPEN;
            }
            m_pGMan->SetPriority(bar, kRowPriority);
            row.bars.push_back(bar);
        }
        m_rows.push_back(std::move(row));
    }
    return 0;
}

void CParamTask::ShowBars(bool show)
{
    for (const Row& row : m_rows)
        for (size_t j = 0; j < row.bars.size(); ++j)
        {
            if (show)
                m_pGMan->SetEffect(row.bars[j], GOBJ_EFFECT_FADEIN, static_cast<DWORD>(50 + 50 * j), 0, 0);
            else
                m_pGMan->SetEffect(row.bars[j], GOBJ_EFFECT_FADEOUT, 50, 0, 0);
        }
    if (show)
        m_dwState |= PARAM_INTERACTIVE;
    else
        m_dwState &= ~PARAM_INTERACTIVE;
}

void CParamTask::Close()
{
    m_dwState |= PARAM_CLOSING;
    ShowBars(false);
    m_pGMan->SetEffect(m_hBase, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    m_pGMan->SetEffect(m_hBase2, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    for (const Row& row : m_rows)
        m_pGMan->SetEffect(row.hFace, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    m_dwState &= ~PARAM_INTERACTIVE;
}

LONG CParamTask::OnUpdateFrame(float elapsedSeconds)
{
    DWORD ms = ElapsedMilliseconds(elapsedSeconds);
    // Read in every case, so that a press while the bars are up does not speed up the out part later.
    const bool control = (GetAsyncKeyState(VK_CONTROL) & 0x8001) != 0;
    if (control && !(m_dwState & PARAM_INTERACTIVE))
        ms = ms > 0xFFFFFFFFu / 10 ? 0xFFFFFFFFu : ms * 10;
    return m_pGMan ? static_cast<LONG>(m_pGMan->UpdateObjects(ms)) : 0;
}

void CParamTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (virtualKey != VK_ESCAPE || !(m_dwState & PARAM_INTERACTIVE))
        return;
    m_dwState &= ~PARAM_INTERACTIVE;
    Screen().PlaySystemSound(2);
    // As the close button would: the message closes the screen however it comes.
    PostMessageA(Screen().GetHWND(), WM_RAT_BUTTON, PARAM_CLOSE, 0);
}

void CParamTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hBase || !m_hBase2)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
    {
        // The base picture's button, or Escape's message, which names no picture. A second one (the button
        // pressed while Escape's message waits) must not start the out part again.
        const HGOBJ from = reinterpret_cast<HGOBJ>(lParam);
        if ((from != m_hBase && from != nullptr) || static_cast<LONG>(wParam) != PARAM_CLOSE ||
            (m_dwState & PARAM_CLOSING))
            return;
        Close();
        break;
    }

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hBase)
            return;
        if (m_pGMan->IsShow(m_hBase))
        {
            // An idle notification still queued when the close began must not bring the bars back.
            if (!(m_dwState & PARAM_CLOSING))
                ShowBars(true);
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
