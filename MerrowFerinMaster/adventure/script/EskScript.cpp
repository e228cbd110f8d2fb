/*
 * Holds the scenario file cache and the interpreter's core loop. The cache loads each scenario
 * file once and hands out pointers into its buffers that stay valid until Release; the interpreter
 * reads from them at m_dwPos through ReadLine, one CR-ended line at a time with double-byte
 * characters kept whole. Step runs once per frame: it resets change flags, honours a timed wait,
 * moves the text state on, then dispatches lines by their first byte to calls, jumps, returns,
 * condition blocks, page marks, commands or text until something asks for the screen. Call and
 * Return keep a stack of file and position frames, and labels resolve through the label table
 * section named by the file's code. StartScenario or ResumeScenario must set up file and tables
 * before Step reads anything.
 */
#include "adventure/script/EskScript.h"

#include "AdvTexts.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/state/GameState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// A script that neither stops for the screen nor ends within this many lines loops for ever.
constexpr int kMaxLinesPerStep = 50000;
// Calls nest this deep at most; deeper is a script calling itself without end.
constexpr size_t kMaxCallDepth = 256;
// A file code is four bytes long. It is both the label table's section name and the part of a jump
// target before "->".
constexpr int kFileCodeSize = 4;

bool IsLead(uint8_t b)
{
    return b >= 0x81 && b <= 0xFC;
}

// The first four bytes of a file name: its code, which names its section of the label-offset table.
void FileCode(const char* file, char code[kFileCodeSize + 1])
{
    // A shorter name gives a shorter code, and the result is always NUL-terminated.
    size_t n = 0;
    while (n < kFileCodeSize && file[n])
    {
        code[n] = file[n];
        ++n;
    }
    code[n] = 0;
}

// Copies line[cursor] on into token up to the first byte stop takes, whole double-byte characters at a time,
// and moves the cursor behind it; the token's length.
template <typename Stop>
int CopyToken(const char* line, int length, int& cursor, char* token, Stop stop)
{
    int n = 0;
    while (cursor < length && !stop(line[cursor]))
    {
        // A lead byte at the very end of the line is taken alone, so the cursor never passes
        // length.
        const int take = IsLead(static_cast<uint8_t>(line[cursor])) && cursor + 1 < length ? 2 : 1;
        std::memcpy(token + n, line + cursor, take);
        n += take;
        cursor += take;
    }
    token[n] = 0;
    return n;
}

// Copies at most size-1 bytes and terminates any target of nonzero size. Size 0 writes nothing.
void CopyString(char* target, size_t size, const char* source)
{
    if (size == 0)
        return;
    size_t n = std::strlen(source);
    if (n >= size)
        n = size - 1;
    std::memcpy(target, source, n);
    target[n] = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Scenario cache

Esk_ScenarioCache::~Esk_ScenarioCache()
{
    Release();
}

void Esk_ScenarioCache::SetProgramFolder(const char* folder)
{
    CopyString(m_szProgram, sizeof m_szProgram, folder ? folder : "");
}

void Esk_ScenarioCache::SetScenarioFolder(const char* folder)
{
    CopyString(m_szScenario, sizeof m_szScenario, folder ? folder : "");
}

BOOL Esk_ScenarioCache::Load(const char* name, const uint8_t** data, DWORD* size)
{
    // Names of ESK_FILE_NAME_SIZE bytes or more are refused, so every cached name fits szName
    // together with its NUL.
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length >= ESK_FILE_NAME_SIZE)
        return FALSE;
    for (const tagEskCacheEntry& entry : m_entries)
    {
        // Names match without regard to case, so "ABCD.scn" and "abcd.SCN" share one entry.
        if (strncasecmp(entry.szName, name, length) == 0)
        {
            *data = entry.pData;
            *size = entry.dwSize;
            return TRUE;
        }
    }
    // The path is the program folder, the scenario folder and the name joined exactly as they are,
    // with nothing inserted between them.
    std::string path = std::string(m_szProgram) + m_szScenario + name;
    CMem* mem = new CMem;
    if (LoadToCMem(path.c_str(), mem) != 0)
    {
        delete mem;
        LogFailure("Esk_ScenarioCache", "cannot load %s", path.c_str());
        return FALSE;
    }
    tagEskCacheEntry entry{};
    CopyString(entry.szName, sizeof entry.szName, name);
    entry.pMem = mem;
    // Each entry owns its CMem on the heap. The data pointers handed out therefore stay valid when
    // the vector grows, until Release.
    entry.pData = static_cast<const uint8_t*>(mem->GetPtr());
    entry.dwSize = mem->GetSize();
    m_entries.push_back(entry);
    *data = entry.pData;
    *size = entry.dwSize;
    return TRUE;
}

void Esk_ScenarioCache::Release()
{
    // After this, every pointer Load handed out is invalid, including those held in call frames.
    for (tagEskCacheEntry& entry : m_entries)
        delete entry.pMem;
    m_entries.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Interpreter core

Esk_Script::Esk_Script(CGameFrame* frame, IScreenFrame* screen)
    : m_frameScreen(frame), m_pScreen(screen ? screen : &m_frameScreen),
      m_frameSound(m_pScreen->GetBgmChannel(), m_pScreen->GetSound()), m_pSound(&m_frameSound),
      m_dwRandom(GetTickCount())
{
    // The members above initialize in declaration order, so m_pScreen is already set when
    // m_frameSound asks it for the channel and sound. The random state starts from the tick count
    // unless SetRandomSeed replaces it.
    m_cache.SetProgramFolder(m_pScreen->GetProgramFolder());
}

void Esk_Script::ReleaseVoice()
{
    if (!m_hVoice)
        return;
    // A voice that has already ended is only closed, not stopped.
    if (m_pSound->IsPlaying(m_hVoice))
        m_pSound->StopWave(m_hVoice);
    m_pSound->CloseWave(m_hVoice);
    m_hVoice = nullptr;
}

Esk_Script::~Esk_Script()
{
    // Call frames point into cache buffers, so they are dropped before the cache frees them.
    m_calls.clear();
    StopSe();
    ReleaseVoice();
    delete m_pLabels;
    delete m_pSystem;
    delete m_pSoundTable;
    m_cache.Release();
}

void Esk_Script::SetSound(IEskSound* sound)
{
    m_pSound = sound ? sound : &m_frameSound;
}

GameState& Esk_Script::State() const
{
    // The screen must have a game state here, because the pointer is dereferenced without a test.
    return *m_pScreen->GetGameState();
}

const char* Esk_Script::ProgramFolder() const
{
    const char* folder = m_pScreen->GetProgramFolder();
    return folder ? folder : "";
}

bool Esk_Script::IsControlDown() const
{
    // The high bit of GetAsyncKeyState is set while the key is held down.
    return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

uint32_t Esk_Script::NextRandom()
{
    // A linear congruential step; bits 16 to 30 make the result range 0 to 32767. For example,
    // seed 0 gives state 2531011 and result 38.
    m_dwRandom = m_dwRandom * 214013u + 2531011u;
    return (m_dwRandom >> 16) & 0x7FFF;
}

void Esk_Script::SetDiagnostic(const char* format, const char* text)
{
    // A null text fills the format as an empty string.
    std::snprintf(m_szDiagnostic, sizeof m_szDiagnostic, format, text ? text : "");
}

void Esk_Script::SetLine(const char* text)
{
    CopyString(m_szLine, sizeof m_szLine, text);
    // A line longer than 511 bytes is cut there, and the cursor restarts at its first byte.
    m_nLineLength = static_cast<int>(std::strlen(m_szLine));
    m_nCursor = 0;
}

int Esk_Script::ReadLine()
{
    // Returns 1 with a line in m_szLine, 0 at the end of the data or with no file, and -1 for a
    // line that does not fit. Empty lines are skipped by the loop.
    for (;;)
    {
        m_szLine[0] = 0;
        m_nLineLength = 0;
        m_nCursor = 0;
        if (!m_pData || m_dwPos >= m_dwSize)
            return 0;
        int n = 0;
        bool tooLong = false;
        while (m_dwPos < m_dwSize)
        {
            const uint8_t b = m_pData[m_dwPos];
            // Only CR or CR LF ends a line; a lone LF stays in the line's text.
            if (b == '\r')
            {
                ++m_dwPos;
                if (m_dwPos < m_dwSize && m_pData[m_dwPos] == '\n')
                    ++m_dwPos;
                break;
            }
            // A lead byte takes its trail byte along, even a CR; a lead byte at the very end goes alone.
            const int take = IsLead(b) && m_dwPos + 1 < m_dwSize ? 2 : 1;
            // An overlong line is still read to its end, so the position lands on the next line,
            // but only its first bytes are kept for the diagnostic.
            if (n + take > ESK_LINE_SIZE - 1)
                tooLong = true;
            else
            {
                std::memcpy(m_szLine + n, m_pData + m_dwPos, take);
                n += take;
            }
            m_dwPos += take;
        }
        m_szLine[n] = 0;
        if (tooLong)
        {
            SetDiagnostic(kEskLineTooLong, m_szLine);
            return -1;
        }
        // The length comes from strlen rather than n, so a zero byte inside the line shortens it.
        m_nLineLength = static_cast<int>(std::strlen(m_szLine));
        if (n > 0)
            return 1;
    }
}

bool Esk_Script::NextToken()
{
    // Tokens are separated by runs of spaces. The result is false when only spaces remain.
    while (m_nCursor < m_nLineLength && m_szLine[m_nCursor] == ' ')
        ++m_nCursor;
    return CopyToken(m_szLine, m_nLineLength, m_nCursor, m_szToken, [](char c) { return c == ' '; }) > 0;
}

void Esk_Script::NextArg()
{
    // An argument ends at ',' or ')'. The comma is consumed, the ')' is left for the caller, and
    // leading spaces stay in the token.
    CopyToken(m_szLine, m_nLineLength, m_nCursor, m_szToken, [](char c) { return c == ')' || c == ','; });
    if (m_nCursor < m_nLineLength && m_szLine[m_nCursor] == ',')
        ++m_nCursor;
}

bool Esk_Script::NextArgValue(int32_t* value)
{
    NextArg();
    *value = DrawCalc(m_szToken);
    // Because ESK_NO_VALUE marks failure, an argument that evaluates to -4096 also fails.
    return *value != ESK_NO_VALUE;
}

bool Esk_Script::NextArgFloat(double* value)
{
    NextArg();
    char* end = nullptr;
    // An empty token converts to 0 and passes. NaN fails both range comparisons below and is
    // refused.
    const double v = std::strtod(m_szToken, &end);
    // Beyond this a time or a fade length means nothing, and the conversions to int stay defined.
    if (!(v >= -1.0e6 && v <= 1.0e6) || v == static_cast<double>(ESK_NO_VALUE))
    {
        SetDiagnostic(kEskNoNumber, m_szLine);
        return false;
    }
    *value = v;
    return true;
}

bool Esk_Script::OpenFile(const char* name)
{
    const uint8_t* data = nullptr;
    DWORD size = 0;
    if (!m_cache.Load(name, &data, &size))
    {
        // The diagnostic quotes the script line being run, not the file name.
        SetDiagnostic(kEskNoFile, m_szLine);
        return false;
    }
    CopyString(m_szFile, sizeof m_szFile, name);
    m_pData = data;
    m_dwSize = size;
    m_dwPos = 0;
    return true;
}

bool Esk_Script::SeekLabel(const char* label)
{
    // With no label table, or no section for the file's code, the offset stays 0, the file's
    // start. An offset equal to the file size puts the reader at the end of the data.
    int offset = 0;
    if (m_pLabels)
    {
        char code[kFileCodeSize + 1];
        FileCode(m_szFile, code);
        if (m_pLabels->OpenSection(code))
            offset = m_pLabels->GetIntFromKey(label);
    }
    if (offset < 0 || static_cast<DWORD>(offset) > m_dwSize)
    {
        SetDiagnostic(kEskBadLabel, m_szLine);
        LogFailure("Esk_Script", "label %s of %s lies at %d, outside the file's %u bytes", label, m_szFile,
                   offset, static_cast<unsigned>(m_dwSize));
        return false;
    }
    m_dwPos = static_cast<DWORD>(offset);
    return true;
}

bool Esk_Script::Jump()
{
    // ">LABEL" seeks within the current file, while ">ABCD->LABEL" first opens ABCD.scn and seeks
    // there.
    const char* arrow = std::strstr(m_szLine, "->");
    const char* label = m_szLine + 1;
    if (arrow)
    {
        // ">ABCD->LABEL": the file code fills bytes 1-4 exactly.
        if (arrow != m_szLine + 1 + kFileCodeSize)
        {
            SetDiagnostic(kEskBadJump, m_szLine);
            return false;
        }
        char name[ESK_FILE_NAME_SIZE];
        std::memcpy(name, m_szLine + 1, kFileCodeSize);
        // ".scn" is copied with its NUL, so the name ends terminated.
        std::memcpy(name + kFileCodeSize, ".scn", 5);
        if (!OpenFile(name))
            return false;
        label = arrow + 2;
    }
    return SeekLabel(label);
}

bool Esk_Script::Call()
{
    if (m_calls.size() >= kMaxCallDepth)
    {
        SetDiagnostic(kEskCallTooDeep, m_szLine);
        return false;
    }
    tagEskCallFrame frame{};
    CopyString(frame.szFile, sizeof frame.szFile, m_szFile);
    // m_dwPos already lies past the call line, so Return continues with the line after it.
    frame.dwPos = m_dwPos;
    frame.pData = m_pData;
    frame.dwSize = m_dwSize;
    m_calls.push_back(frame);
    return Jump();
}

bool Esk_Script::Return()
{
    // A return with no caller restarts the current file at the line after its first "ID" line.
    if (m_calls.empty())
    {
        FindIdLine();
        return true;
    }
    const tagEskCallFrame& frame = m_calls.back();
    CopyString(m_szFile, sizeof m_szFile, frame.szFile);
    m_dwPos = frame.dwPos;
    m_pData = frame.pData;
    m_dwSize = frame.dwSize;
    m_calls.pop_back();
    return true;
}

void Esk_Script::FindIdLine()
{
    // The scan starts at the file's beginning and passes over too-long lines. If there is no ID
    // line, the reader stays at the end of the data.
    m_dwPos = 0;
    for (;;)
    {
        const int read = ReadLine();
        if (read == 0)
            return;
        if (read > 0 && m_szLine[0] == 'I' && m_szLine[1] == 'D')
            return;
    }
}

bool Esk_Script::ConditionBlock()
{
    // The data ending inside a block is the script's fault, not a normal end.
    const auto nextBlockLine = [this] {
        const int read = ReadLine();
        if (read == 0)
            SetDiagnostic(kEskEndOfData);
        return read > 0;
    };
    // Each line up to ']' holds one test of the form token, operator, token, separated by spaces.
    // All tests must hold, and the first false one ends the testing.
    bool holds = true;
    for (;;)
    {
        if (!nextBlockLine())
            return false;
        if (m_szLine[0] == ']')
            break;
        char a[ESK_LINE_SIZE], op[ESK_LINE_SIZE], b[ESK_LINE_SIZE];
        NextToken();
        std::memcpy(a, m_szToken, sizeof a);
        NextToken();
        std::memcpy(op, m_szToken, sizeof op);
        NextToken();
        std::memcpy(b, m_szToken, sizeof b);
        const int32_t va = DrawCalc(a);
        if (va == ESK_NO_VALUE)
            return false;
        const int32_t vb = DrawCalc(b);
        if (vb == ESK_NO_VALUE)
            return false;
        bool result = false;
        // Two-byte operators are tested before a lone '<' or '>', so "<=" is never read as '<'. An
        // unknown operator sets a diagnostic and counts as false.
        if (op[0] == '=' && op[1] == '=')
            result = va == vb;
        else if (op[0] == '!' && op[1] == '=')
            result = va != vb;
        else if (op[0] == '<' && op[1] == '=')
            result = va <= vb;
        else if (op[0] == '>' && op[1] == '=')
            result = va >= vb;
        else if (op[0] == '>')
            result = va > vb;
        else if (op[0] == '<')
            result = va < vb;
        else
            SetDiagnostic(kEskBadOperator, m_szLine);
        if (!result)
        {
            holds = false;
            break;
        }
    }
    if (holds)
    {
        // The condition may end in "]{", which opens the block on the same line. Otherwise reading
        // goes on to the next line that begins with '{'.
        if (m_szLine[1] == '{')
            return true;
        for (;;)
        {
            if (!nextBlockLine())
                return false;
            if (m_szLine[0] == '{')
                return true;
        }
    }
    // A false condition skips its block. A nested '[' raises the depth, '}' or "/}" lowers it or
    // ends the skip at depth 0, and any other line starting with '/' returns from the call.
    int depth = 0;
    for (;;)
    {
        if (!nextBlockLine())
            return false;
        const char c = m_szLine[0];
        if (c == '[')
            ++depth;
        else if (c == '}' || (c == '/' && m_szLine[1] == '}'))
        {
            if (depth == 0)
                return true;
            --depth;
        }
        else if (c == '/')
            return Return();
    }
}

int Esk_Script::Mark()
{
    // "@(ss" and "@)ss" lines are ignored. "@1(" and "@0(" only switch the window kind (1 talk
    // window, 0 full screen) and reset the line width.
    if (std::strncmp(m_szLine, "@(ss", 4) == 0 || std::strncmp(m_szLine, "@)ss", 4) == 0)
        return 0;
    if (std::strncmp(m_szLine, "@1(", 3) == 0 || std::strncmp(m_szLine, "@0(", 3) == 0)
    {
        m_nWindowKind = m_szLine[1] == '1' ? 1 : 0;
        m_nLineWidth = ESK_DEFAULT_LINE_WIDTH;
        return 0;
    }
    // PageText has already moved past the last line it filled, so the line before m_nPageLine is
    // the one to redraw. The index is kept within 0 to 16.
    int line = m_nPageLine > 0 ? m_nPageLine - 1 : 0;
    if (line >= ESK_PAGE_LINES)
        line = ESK_PAGE_LINES - 1;
    m_page[line].changed = 1;
    m_nTextState = ESK_TEXT_PAGE_SHOWN;
    m_nDisplayCode = ESK_DISPLAY_PAGE_WAIT;
    return ESK_DISPLAY_PAGE_WAIT;
}

int Esk_Script::Step()
{
    // Change flags describe only this Step's output, so they start cleared each time.
    m_nDisplayCode = ESK_DISPLAY_NONE;
    for (tagEskPageLine& line : m_page)
        line.changed = 0;
    if (m_bTimedWait)
    {
        // The signed difference stays correct when the tick count wraps. Holding Control ends the
        // wait early.
        if (!IsControlDown() && static_cast<LONG>(GetTickCount() - m_dwWaitEnd) < 0)
            return 0;
        m_bTimedWait = false;
    }
    switch (m_nTextState)
    {
    case ESK_TEXT_FRESH:
        m_nTextState = ESK_TEXT_READING;
        m_nWindowKind = 1;
        break;
    // After a page, the voice that belonged to it is stopped and closed. Then, as after a
    // selection, the page is cleared for new text.
    case ESK_TEXT_PAGE_SHOWN:
        if (m_hVoice)
        {
            m_pSound->StopWave(m_hVoice);
            m_pSound->CloseWave(m_hVoice);
            m_hVoice = nullptr;
        }
        [[fallthrough]];
    case ESK_TEXT_SELECTION_SHOWN:
        m_nTextState = ESK_TEXT_READING;
        ClearPage();
        break;
    default:
        break;
    }

    bool failed = false;
    for (int lines = 0; !failed; ++lines)
    {
        // Every line counts, skipped ones included, so a script that loops without showing
        // anything ends with a diagnostic instead of holding the frame.
        if (lines >= kMaxLinesPerStep)
        {
            SetDiagnostic(kEskNoProgress, m_szLine);
            failed = true;
            break;
        }
        const int read = ReadLine();
        if (read < 0)
        {
            failed = true;
            break;
        }
        if (read == 0)
        {
            SetDiagnostic(kEskEndOfData);
            failed = true;
            break;
        }
        switch (m_szLine[0])
        {
        // Lines starting with '#' or ':' are passed over.
        case '#':
        case ':':
            break;
        case '<':
            failed = !Call();
            break;
        case '>':
            failed = !Jump();
            break;
        case '/':
            failed = !Return();
            break;
        // "}/" closes a block and returns, while a plain '}' only ends the block.
        case '}':
            if (m_szLine[1] == '/')
                failed = !Return();
            break;
        case '[':
            failed = !ConditionBlock();
            break;
        case '@':
            if (Mark())
                return ESK_DISPLAY_PAGE_WAIT;
            break;
        case '\\':
        {
            const int code = DoCommand();
            m_nDisplayCode = code;
            if (code == ESK_DISPLAY_ERROR)
            {
                failed = true;
                break;
            }
            // A command that asks for the screen, or that changes the text state, ends this
            // frame's step. m_nDisplayCode tells the screen which case it is.
            if (code != 0 || m_nTextState != ESK_TEXT_READING)
                return 0;
            break;
        }
        default:
        {
            const int code = TextLine();
            m_nDisplayCode = code;
            if (code == ESK_DISPLAY_ERROR)
            {
                failed = true;
                break;
            }
            // A text line whose command asked for the screen returns 17. The page and the display
            // code are already set by then.
            if (code != 0)
                return 17;
            break;
        }
        }
    }
    // Every way out of the loop is a failure: the display code becomes the error code, a log line
    // gives file and position, and -1 is returned.
    m_nDisplayCode = ESK_DISPLAY_ERROR;
    LogFailure("Esk_Script", "the scenario stopped in %s before byte %u", m_szFile,
               static_cast<unsigned>(m_dwPos));
    return -1;
}

LONG Esk_Script::StartScenario()
{
    GameState* state = m_pScreen->GetGameState();
    const CIdxRead* baseTable = m_pScreen->GetBaseTable();
    if (!state || !baseTable)
        return ESK_ERR_SCENARIO_FILE;
    m_nScenario = state->story.state.nEvent;
    // Also over a resumed story whose saved screen was refused: its callers are not this start's.
    m_calls.clear();
    const std::string program = ProgramFolder();
    CIdxRead base(*baseTable);
    base.OpenSection("BASE");

    char code[10] = {};
    m_szFile[0] = 0;
    {
        CIdxRead scenarios;
        const char* sceId = base.GetStrFromKey("SCE_ID");
        if (sceId && scenarios.Open((program + sceId).c_str()))
        {
            char section[32];
            // Scenario 7, for example, is looked up in section "ID_0007" for its file name and for
            // CODE, its start label.
            std::snprintf(section, sizeof section, "ID_%04d", m_nScenario);
            if (scenarios.OpenSection(section))
            {
                scenarios.GetStrFromKey("FILENAME", m_szFile, ESK_NAME_SIZE + 1);
                scenarios.GetStrFromKey("CODE", code, sizeof code);
            }
        }
    }

    OpenTables(base);

    char name[ESK_FILE_NAME_SIZE];
    CopyString(name, sizeof name, m_szFile);
    // The name is placed in m_szLine so that the diagnostics of OpenFile and SeekLabel quote it.
    SetLine(name);
    if (!OpenFile(name))
    {
        LogFailure("Esk_Script", "scenario %d: cannot load its file \"%s\"", m_nScenario, name);
        return ESK_ERR_SCENARIO_FILE;
    }
    if (!SeekLabel(code))
        return ESK_ERR_SCENARIO_FILE;
    // The line buffer is emptied so the first Step starts from nothing.
    m_szLine[0] = 0;
    m_nLineLength = 0;
    LoadVariables();
    return 0;
}

void Esk_Script::GetDrawState(tagEskDrawState* state) const
{
    // The state is zeroed first, so every byte the copies below leave alone is 0.
    std::memset(state, 0, sizeof *state);
    state->nDisplayCode = m_nDisplayCode;
    state->nChoiceCount = m_nChoiceCount;
    std::memcpy(state->szChoice, m_szChoice, sizeof state->szChoice);
    std::memcpy(state->anArg, m_anArg, sizeof state->anArg);
    CopyString(state->szVoice, sizeof state->szVoice, m_szVoiceName);
    CopyString(state->szSpeaker, sizeof state->szSpeaker, m_szSpeaker);
    std::memcpy(state->line, m_page, sizeof state->line);
    state->nWindowKind = m_nWindowKind;
    state->nMouseX = m_nMouseX;
    state->nMouseY = m_nMouseY;
    // Only the first row of m_anWork, ten values, goes to the screen.
    std::memcpy(state->anWork, m_anWork[0], sizeof state->anWork);
}

void Esk_Script::SetChoiceFlag(int n)
{
    // Flags 0 to 4 are cleared before n is set, so exactly one of them is on when n is in that
    // range. The offered choices are emptied as well.
    for (int i = 0; i < 5; ++i)
        SetFlag(i, FALSE);
    SetFlag(n, TRUE);
    m_nChoiceCount = 0;
    std::memset(m_szChoice, 0, sizeof m_szChoice);
}

BOOL Esk_Script::IsVoicePlaying()
{
    return m_hVoice && m_pSound->IsPlaying(m_hVoice) ? TRUE : FALSE;
}
