/*
 * Builds and drives the game's Direct3D frame. Create runs first: it opens the base table, applies
 * the player's configuration over built-in defaults, loads the settings file and starts the sound
 * system. The base frame then calls the device hooks: the first OnInitDevice sets up the 2D
 * manager and the depth-dependent resources, then starts the entry task. After that, frame
 * updates, rendering, device events and window input go to the task stack or its active task. The
 * game state's settings, m_CreateState and the m_dwFrameFlags bits link these steps, and
 * FailFatally's recorded code ends the updates and becomes Run's result.
 */
#include "frame/CGameFrame.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "Orn2DGrp/CDShow.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CTimeCounter.h"
#include "OrnBase/OrnPath.h"
#include "OrnSnd/CDS.h"
#include "frame/StartUp.h"
#include "frame/sound/BgmChannel.h"
#include "frame/sound/SystemSound.h"
#include "frame/state/GameState.h"
#include "frame/state/SaveData.h"
#include "frame/state/VolumeDefaults.h"
#include "platform/d3dx8tex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Passed as the third argument of the 2D manager's Init in OnInitDevice.
constexpr UINT kFrameVertices = 4096;
// The layout size is both Create's default client size and the size at which OnInitDevice needs no
// scaling transform.
constexpr DWORD kLayoutWidth = 640;
constexpr DWORD kLayoutHeight = 480;
// The settings screen's entry param carries this once the player confirmed with OK.
constexpr int32_t kConfigConfirmed = 0x10000000;
// What the configuration may ask for beyond which the devices take nothing.
constexpr DWORD kHighestRefreshRate = 1000;
// Bounds handed to ReadConfigInt for SOUND_RATE and MAX_SOUNDS; a value outside them is logged and
// the default stays.
constexpr DWORD kLowestSoundRate = 8000;
constexpr DWORD kHighestSoundRate = 192000;
constexpr DWORD kMostSounds = 256;

// A table's reason for a missing section or key; never 0, so a caller's failure stays a failure.
LONG TableError(const CIdxRead& table)
{
    // Falls back to VQERR_BASE_TABLE when the table recorded no code, so a caller that returns
    // this never reports success by mistake.
    const LONG code = static_cast<LONG>(table.GetLastError());
    return code != 0 ? code : VQERR_BASE_TABLE;
}

bool OpenTable(CIdxRead& table, const std::string& path)
{
    // Counts as opened when Open reports success, or when it returns 0 while recording no last
    // error.
    return table.Open(path.c_str()) != 0 || table.GetLastError() == 0;
}

// Seconds since the process started (the performance counter starts with it).
double ProcessSeconds()
{
    LARGE_INTEGER now{}, frequency{};
    // A failed query or a zero frequency gives 0.0, which also keeps the division below from
    // dividing by zero.
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
        return 0.0;
    // Ticks divided by ticks per second; for example, 3,000,000 ticks at 10,000,000 per second is
    // 0.3 s.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A configuration value that must be positive to replace the default.
// The configuration keys the game reads; a key outside them is a typing error the player should hear of.
const char* const kConfigKeys[] = {"CX",         "CY",         "REFRESH_RATE", "MULTISAMPLE",
                                   "SOUND_RATE", "MAX_SOUNDS", "HARDWARE_T&L", "USE_MULTIMEDIA_TIMER"};

// A number of the configuration within [lowest, highest] replaces *value; a missing key or 0 keeps the
// built-in value silently, anything else keeps it with a log line.
void ReadConfigInt(const CIdxRead& config, const std::string& path, const char* key, DWORD lowest,
                   DWORD highest, DWORD* value)
{
    // A missing key returns before anything is parsed, so the caller's default stays and nothing
    // is logged.
    const char* text = config.GetStrFromKey(key);
    if (!text)
        return;
    char* end = nullptr;
    // Only a whole decimal text counts: "800" parses with end at the terminator, but "800 " or
    // "abc" leaves end elsewhere and is logged. Read into long long, "-5" stays negative and fails
    // the lowest bound instead of wrapping into a large DWORD.
    const long long read = std::strtoll(text, &end, 10);
    const bool number = end != text && *end == '\0';
    // An explicit 0 means "use the default" and is accepted silently, even where 0 lies below
    // lowest.
    if (number && read == 0)
        return;
    // Both bounds are inclusive; with CX in [1, INT32_MAX], "1024" is stored and "-1" is logged.
    if (number && read >= lowest && read <= highest)
    {
        *value = static_cast<DWORD>(read);
        return;
    }
    // The message names the value still in *value, which is the default or an earlier accepted
    // value.
    LoggingF("CGameFrame::Create - %s: %s=%s is not a number from %u to %u; %u is used\r\n", path.c_str(),
             key, text, static_cast<unsigned>(lowest), static_cast<unsigned>(highest),
             static_cast<unsigned>(*value));
}

// Lines the table reader passes over without a word: neither a comment, a section nor a known key.
void LogConfigJunk(const std::string& path)
{
    // LoadToCMem returning nonzero means the file could not be read; the check is then skipped
    // without a word.
    CMem file;
    if (LoadToCMem(path.c_str(), &file) != 0)
        return;
    const std::string text(static_cast<const char*>(file.GetPtr()), file.GetSize());
    size_t start = 0;
    // Lines are counted from 1 for the log; a last line with no newline is taken up to the end of
    // the text.
    for (int line = 1; start < text.size(); ++line)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        // Only trailing CR, spaces and tabs are stripped. Leading blanks stay, so " CX=800" yields
        // the key " CX", which matches nothing and is logged.
        while (!content.empty() &&
               (content.back() == '\r' || content.back() == ' ' || content.back() == '\t'))
            content.pop_back();
        // Comments and section headers are passed over. Keys in every section are checked, not
        // only CONFIG.
        if (content.empty() || content[0] == ';' || content[0] == '[')
            continue;
        // The key is everything before the first '='. "CX = 800" gives "CX ", and its trailing
        // space makes it unknown.
        const std::string key = content.substr(0, content.find('='));
        bool known = false;
        for (const char* k : kConfigKeys)
            known = known || (key == k && content.find('=') != std::string::npos);
        if (!known)
            LoggingF("CGameFrame::Create - %s line %d: \"%s\" is no setting of the game; ignored\r\n",
                     path.c_str(), line, content.c_str());
    }
}

// Hands an input event to the task that has the input, if one has.
template <class... Params, class... Args>
void ToTask(CTask* task, void (CTask::*handler)(Params...), Args... args)
{
    // With no active task the event is dropped.
    if (task)
        (task->*handler)(args...);
}

// The same, the 2D manager's buttons seeing the event first; they see none while no task has the input.
template <class... ButtonParams, class... Params, class... Args>
void ToButtonsAndTask(CTask* task, void (*buttons)(ButtonParams...), void (CTask::*handler)(Params...),
                      Args... args)
{
    // When no task has the input, neither the buttons nor a task see the event. Otherwise the 2D
    // manager's static handler runs before the task's.
    if (!task)
        return;
    buttons(args...);
    (task->*handler)(args...);
}

} // namespace

BOOL IsTexture32Supported(IDirect3DDevice8* device)
{
    if (!device)
        return FALSE;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // D3DXCheckTextureRequirements replaces format with the nearest one the device supports, so
    // the check below looks at what the device would really use.
    if (FAILED(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED)))
        return FALSE;
    // An 8-bit alpha or an unused 8-bit padding channel both count as 32-bit support.
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? TRUE : FALSE;
}

bool IsClientSizeUsable(DWORD width, DWORD height)
{
    // Every bound is inclusive, and a single maximum applies to both dimensions.
    return width >= VQ_MIN_CLIENT_WIDTH && height >= VQ_MIN_CLIENT_HEIGHT && width <= VQ_MAX_CLIENT_SIZE &&
           height <= VQ_MAX_CLIENT_SIZE;
}

D3DXMATRIX MakeLayoutTransform(DWORD width, DWORD height)
{
    D3DXMATRIX matrix;
    // The factors are width/640 and height/480, so layout coordinates are stretched onto the
    // client area. An 800 x 600 client gives 800 * 0.0015625 = 1.25 and 600 * 0.0020833334 = 1.25.
    D3DXMatrixScaling(&matrix, static_cast<float>(width) * 0.0015625f,
                      static_cast<float>(height) * 0.0020833334f, 1.0f);
    return matrix;
}

// ---------------------------------------------------------------------------------------------------------
// Construction

CGameFrame::CGameFrame(const CTaskFactory* tasks)
{
    m_bAutoDepthStencil = TRUE;
    // GameState's constructor gives the settings their default volumes. A failed allocation is reported by
    // Create, which refuses to start without every part.
    m_pGameState = new (std::nothrow) GameState;
    m_pFrameMan = new (std::nothrow) CGMan;
    m_pMovie = new (std::nothrow) CDShow;
    m_pBaseTable = new (std::nothrow) CIdxRead;
    m_pTasks = new (std::nothrow) CTaskStack(this, this, tasks);
}

CGameFrame::~CGameFrame()
{
    // Tasks may use every part of the frame while they go, so they go first.
    if (m_pTasks && m_pTasks->IsRunning())
        OnDeleteDevice();
    delete m_pTasks;
    m_pTasks = nullptr;
    // The blank picture belongs to the 2D manager, so after the manager is deleted only the handle
    // is cleared.
    delete m_pFrameMan;
    m_pFrameMan = nullptr;
    m_hBlank = nullptr;
    // The background music closes before the sound object it plays through is deleted further
    // down.
    if (m_pBgm)
        m_pBgm->Close();
    delete m_pBgm;
    m_pBgm = nullptr;
    delete m_pSystemSound;
    m_pSystemSound = nullptr;
    delete m_pSound; // the last sound object shuts the sound manager down
    m_pSound = nullptr;
    delete m_pMovie;
    m_pMovie = nullptr;
    // The table is closed before deletion.
    if (m_pBaseTable)
        m_pBaseTable->Close();
    delete m_pBaseTable;
    m_pBaseTable = nullptr;
    delete m_pGameState;
    m_pGameState = nullptr;
}

int CGameFrame::FillCreateState(HINSTANCE instance, const char* commandLine, tagD3DAppCreateState* state)
{
    // Always returns 0; the game's own fill function sets up state.
    FillGameCreateState(instance, commandLine, state);
    return 0;
}

LONG CGameFrame::RunHeld(HINSTANCE instance, const char* commandLine, const CTaskFactory& tasks)
{
    CGameFrameRef frame;
    // A frame that could not be built is reported as out of memory.
    if (!frame)
        return VQERR_OUT_OF_MEMORY;
    frame->SetTaskTable(&tasks);
    tagD3DAppCreateState state;
    FillCreateState(instance, commandLine, &state);
    // Run only follows a successful Create; otherwise Create's code is the result.
    LONG code = frame->Create(&state);
    if (code == 0)
        code = frame->Run();
    return code;
}

void CGameFrame::SetTaskTable(const CTaskFactory* tasks)
{
    if (m_pTasks)
        m_pTasks->SetFactory(tasks);
}

LONG CGameFrame::Create(tagD3DAppCreateState* state)
{
    if (!state)
        return VQERR_BAD_PARAMETER;
    // The constructor's nothrow allocations are checked here, so a partly built frame never
    // starts.
    if (!m_pGameState || !m_pFrameMan || !m_pMovie || !m_pBaseTable || !m_pTasks)
        return VQERR_OUT_OF_MEMORY;
    const char* folder = GetProgramFolder();
    SettingsRecord& settings = m_pGameState->settings;

    // Base table: the loose file first, then the pack member.
    const std::string basePath = JoinProgramFolder(folder, VQ_BASE_TABLE);
    const std::string baseMember = JoinProgramFolder(folder, VQ_BASE_TABLE_MEMBER);
    // The loose file is tried first, then the pack member; the log shows the last error, which
    // comes from the member attempt.
    if (!OpenTable(*m_pBaseTable, basePath) && !OpenTable(*m_pBaseTable, baseMember))
    {
        LoggingF("CGameFrame::Create - the base table opens neither as %s nor as %s (0x%08x)\r\n",
                 basePath.c_str(), baseMember.c_str(), static_cast<unsigned>(m_pBaseTable->GetLastError()));
        NoteFatalFile(basePath.c_str());
        return VQERR_BASE_TABLE;
    }
    if (!m_pBaseTable->OpenSection("BASE"))
    {
        LoggingF("CGameFrame::Create - the base table %s has no BASE section\r\n", basePath.c_str());
        NoteFatalFile(basePath.c_str());
        return VQERR_BASE_TABLE;
    }

    // The defaults are written only after the base table opened, and they overwrite whatever the
    // caller's state held.
    m_dwSoundRate = 44100;
    m_dwMaxSounds = 8;
    state->dwClientWidth = kLayoutWidth;
    state->dwClientHeight = kLayoutHeight;
    state->dwColorBits = 32;
    state->dwIntervalEvents = 60;
    state->dwRefreshRate = 60;
    state->MultiSampleType = D3DMULTISAMPLE_NONE;
    m_dwFrameFlags &= ~FRAME_HW_TNL;
    // Only a positive TIMER_EVENTS replaces the default of 60; a missing key or 0 keeps it.
    const int timerEvents = m_pBaseTable->GetIntFromKey("TIMER_EVENTS");
    if (timerEvents > 0)
        state->dwIntervalEvents = static_cast<DWORD>(timerEvents);

    // The player's display, sound and timer choices; a missing file or section keeps every default.
    CTIMECOUNTER_TYPE timer = CTIMECOUNTER_PERFCOUNTER;
    {
        CIdxRead config;
        const std::string configPath = JoinProgramFolder(folder, VQ_CONFIG_FILE);
        // A missing file or a missing CONFIG section skips every override, including the junk-line
        // check.
        if (OpenTable(config, configPath) && config.OpenSection("CONFIG"))
        {
            LogConfigJunk(configPath);
            // The size is judged whole below: a usable width with an unusable height is no size.
            ReadConfigInt(config, configPath, "CX", 1, INT32_MAX, &state->dwClientWidth);
            ReadConfigInt(config, configPath, "CY", 1, INT32_MAX, &state->dwClientHeight);
            if (!IsClientSizeUsable(state->dwClientWidth, state->dwClientHeight))
            {
                LoggingF(
                    "CGameFrame::Create - %s: CX %u, CY %u is outside %u x %u to %u x %u: 640 x 480 "
                    "is used\r\n",
                    VQ_CONFIG_FILE, static_cast<unsigned>(state->dwClientWidth),
                    static_cast<unsigned>(state->dwClientHeight), static_cast<unsigned>(VQ_MIN_CLIENT_WIDTH),
                    static_cast<unsigned>(VQ_MIN_CLIENT_HEIGHT), static_cast<unsigned>(VQ_MAX_CLIENT_SIZE),
                    static_cast<unsigned>(VQ_MAX_CLIENT_SIZE));
                // Both sizes fall back together, never only the bad one.
                state->dwClientWidth = kLayoutWidth;
                state->dwClientHeight = kLayoutHeight;
            }
            ReadConfigInt(config, configPath, "REFRESH_RATE", 1, kHighestRefreshRate, &state->dwRefreshRate);
            // 1 asks for no multisampling, as 0 does.
            DWORD multiSample = 0;
            ReadConfigInt(config, configPath, "MULTISAMPLE", 1, 16, &multiSample);
            // Values 2 to 16 become the matching multisample type. 1, 0 or a missing key gives
            // none.
            state->MultiSampleType =
                multiSample >= 2 ? static_cast<D3DMULTISAMPLE_TYPE>(multiSample) : D3DMULTISAMPLE_NONE;
            ReadConfigInt(config, configPath, "SOUND_RATE", kLowestSoundRate, kHighestSoundRate,
                          &m_dwSoundRate);
            ReadConfigInt(config, configPath, "MAX_SOUNDS", 1, kMostSounds, &m_dwMaxSounds);
            DWORD hardware = 0;
            // Only 1 turns hardware vertex processing on. 0 or a missing key leaves it off
            // silently, and any other value is logged. ConfirmDevice reads the flag.
            ReadConfigInt(config, configPath, "HARDWARE_T&L", 1, 1, &hardware);
            if (hardware != 0)
                m_dwFrameFlags |= FRAME_HW_TNL;
            const char* useTimer = config.GetStrFromKey("USE_MULTIMEDIA_TIMER");
            // "yes" in any letter case selects the system-time counter. "no" or a missing key
            // keeps the performance counter, and anything else is logged.
            if (useTimer && lstrcmpiA(useTimer, "yes") == 0)
                timer = CTIMECOUNTER_SYSTEMTIME;
            else if (useTimer && lstrcmpiA(useTimer, "no") != 0)
                LoggingF(
                    "CGameFrame::Create - %s: USE_MULTIMEDIA_TIMER=%s is neither yes nor no; no is used\r\n",
                    configPath.c_str(), useTimer);
        }
    }
    // The timer type is set whether or not the configuration was read.
    CTimeCounter::SetDefaultTimerType(timer);

    // The sound object is created after the configuration has set the rate and sound count that
    // Init uses later.
    m_pSound = new (std::nothrow) CDS;
    if (!m_pSound)
        return VQERR_OUT_OF_MEMORY;
    m_pBgm = new (std::nothrow) CBgmChannel(m_pSound, &settings);
    m_pSystemSound = new (std::nothrow) CSystemSound(m_pBaseTable, folder, m_pSound, &settings);
    // An early return leaves the objects already built in place; the destructor deletes them.
    if (!m_pBgm || !m_pSystemSound)
        return VQERR_OUT_OF_MEMORY;

    // The settings file: slot 0 of the save pattern. The folder is never part of the pattern.
    const char* pattern =
        m_pBaseTable->OpenSection("BASE") ? m_pBaseTable->GetStrFromKey("SAVEDATA") : nullptr;
    if (!pattern)
    {
        LoggingF("CGameFrame::Create - the base table %s has no BASE/SAVEDATA\r\n", basePath.c_str());
        NoteFatalFile(basePath.c_str());
        return VQERR_BASE_TABLE;
    }
    // Slot 0 of the save pattern is the settings file.
    if (!FormatSavePath(folder, pattern, 0, &m_strSettingsPath))
    {
        LoggingF("CGameFrame::Create - BASE/SAVEDATA \"%s\" is not a pattern with one number\r\n", pattern);
        // An empty path makes SaveSettings try to build it again before writing.
        m_strSettingsPath.clear();
        return VQERR_BASE_TABLE;
    }
    SettingsRecord loaded;
    // Settings replace the defaults only when the file loaded, and then its colour depth also
    // replaces the default of 32 bits.
    if (LoadSettingsFile(m_strSettingsPath.c_str(), &loaded) == 0)
    {
        settings = loaded;
        state->dwColorBits = static_cast<DWORD>(settings[SETTING_COLOR_DEPTH]);
    }
    // When no voice data is found, voices are switched off whatever the settings file said.
    if (IsVoiceDataPresent(*m_pBaseTable, folder) == 0)
        settings[SETTING_VOICE_OFF] = 1;

    if (const LONG result = CD3DFrame::Create(state))
        return result;

    // Sound starts after the base frame is created and is given this frame.
    if (!m_pSound->Init(*this, m_dwSoundRate, m_dwMaxSounds))
    {
        LoggingF("CGameFrame::Create - the sound system did not start (0x%08x)\r\n",
                 static_cast<unsigned>(m_pSound->GetLastError()));
        return VQERR_SOUND_INIT;
    }
    if (const char* silent = PlatformSoundSilentReason())
        LoggingF("CGameFrame::Create - the game runs without sound: %s\r\n", silent);
    // Only a frame created in a window may toggle screen modes; OnCommand checks this flag.
    if (!state->bFullScreen)
        m_dwFrameFlags |= FRAME_MODE_TOGGLE;
    LoggingF("CGameFrame::Create - ready %.0f ms after the start\r\n", ProcessSeconds() * 1000.0);
    return 0;
}

LONG CGameFrame::Run()
{
    const LONG result = CD3DFrame::Run();
    // A normal end of the loop still reports a code that FailFatally recorded earlier.
    return result != 0 ? result : m_lFatalError;
}

// ---------------------------------------------------------------------------------------------------------
// Device and resources

BOOL CGameFrame::ConfirmDevice(const D3DCAPS8& caps, DWORD behavior, D3DFORMAT)
{
    // Pure devices are refused.
    if (behavior & D3DCREATE_PUREDEVICE)
        return FALSE;
    // Hardware or mixed vertex processing is refused unless the configuration set HARDWARE_T&L=1.
    if (!(m_dwFrameFlags & FRAME_HW_TNL) &&
        (behavior & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)))
        return FALSE;
    // The device must support alpha textures or alpha palettes.
    return (caps.TextureCaps & (D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_ALPHA)) ? TRUE : FALSE;
}

LONG CGameFrame::OnInitApp()
{
    return m_pSystemSound ? m_pSystemSound->Load() : VQERR_OUT_OF_MEMORY;
}

LONG CGameFrame::OnInitDevice()
{
    IDirect3DDevice8* device = GetD3DDevice();
    // After the first call, later calls only revalidate the 2D manager. The flag is set before the
    // setup steps, so a failed setup is not repeated.
    if (m_dwFrameFlags & FRAME_DEVICE_INITED)
        return static_cast<LONG>(m_pFrameMan->ValidateDevice(device));
    m_dwFrameFlags |= FRAME_DEVICE_INITED;
    // Without 32-bit textures the colour setting drops to 16, which makes LoadDepthResources pick
    // the TEX16 section.
    if (!IsTexture32Supported(device))
        m_pGameState->settings[SETTING_COLOR_DEPTH] = 16;
    m_pFrameMan->Init(*this, device, kFrameVertices);
    // A scaling transform is installed only when the client size differs from the 640 x 480
    // layout.
    if (m_CreateState.dwClientWidth != kLayoutWidth || m_CreateState.dwClientHeight != kLayoutHeight)
        CGMan::SetTransform(MakeLayoutTransform(m_CreateState.dwClientWidth, m_CreateState.dwClientHeight));
    return LoadSystemResources();
}

LONG CGameFrame::LoadDepthResources()
{
    const char* folder = GetProgramFolder();
    const CIdxRead& table = *m_pBaseTable;
    // Font, cursor and blank picture come from the section for the current colour setting, so
    // ChangeScreenMode calls this again after a depth change.
    if (!table.OpenSection(m_pGameState->settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16"))
        return TableError(table);

    const char* font = table.GetStrFromKey("FONT");
    if (!font)
        return TableError(table);
    const std::string fontPath = JoinProgramFolder(folder, font);
    if (!m_pFrameMan->SetFontTable(fontPath.c_str()))
    {
        LONG code = static_cast<LONG>(m_pFrameMan->GetLastError());
        // A font failure that recorded no code is still reported as a failure, as bad data.
        code = code != 0 ? code : VQERR_BAD_DATA;
        LoggingF("CGameFrame - the font table %s cannot be used (0x%08x)\r\n", fontPath.c_str(),
                 static_cast<unsigned>(code));
        NoteFatalFile(fontPath.c_str());
        return code;
    }

    const char* cursor = table.GetStrFromKey("CURSOR");
    if (!cursor)
        return TableError(table);
    {
        // The cursor's state must outlive the old picture while the new one replaces it.
        CD3DCursor hold;
        const std::string cursorPath = JoinProgramFolder(folder, cursor);
        if (const LONG code = LoadCursorA(cursorPath.c_str()))
        {
            LoggingF("CGameFrame - the cursor %s cannot be used (0x%08x)\r\n", cursorPath.c_str(),
                     static_cast<unsigned>(code));
            NoteFatalFile(cursorPath.c_str());
            return code;
        }
    }

    // Any previous blank picture is closed first, so reloading after a depth change replaces it
    // instead of keeping two.
    if (m_hBlank)
    {
        m_pFrameMan->CloseGObj(m_hBlank);
        m_hBlank = nullptr;
    }
    // BLANK is optional, and failing to open it is only logged.
    if (const char* blank = table.GetStrFromKey("BLANK"))
    {
        const std::string blankPath = JoinProgramFolder(folder, blank);
        m_hBlank = m_pFrameMan->OpenGObj(blankPath.c_str(), TRUE);
        if (!m_hBlank)
            LoggingF("CGameFrame - the blank picture %s cannot be opened: none is drawn\r\n",
                     blankPath.c_str());
    }
    return 0;
}

LONG CGameFrame::LoadSystemResources()
{
    if (HDC dc = GetDC())
    {
        SetMapMode(dc, MM_TEXT);
        ReleaseDC(dc);
    }
    if (const LONG code = LoadDepthResources())
        return code;

    // Heroine records: the list a save carries can hold no more than the game state allows.
    const CIdxRead& table = *m_pBaseTable;
    // A missing PARAM section, a missing key or a value of 0 or less gives the default. A value
    // above the record limit is held to that limit.
    int heroines = table.OpenSection("PARAM") ? table.GetIntFromKey("NUM_HEROINES") : 0;
    if (heroines <= 0)
        heroines = VQ_DEFAULT_HEROINES;
    if (static_cast<size_t>(heroines) > MAX_HEROINE_RECORDS)
    {
        LoggingF("CGameFrame::LoadSystemResources - PARAM/NUM_HEROINES %d is held to %u\r\n", heroines,
                 static_cast<unsigned>(MAX_HEROINE_RECORDS));
        heroines = static_cast<int>(MAX_HEROINE_RECORDS);
    }
    m_pGameState->story.SetHeroineCount(static_cast<size_t>(heroines));

    // While a task runs, no entry task is started.
    if (m_pTasks->IsRunning())
        return 0;
    // The title is the default entry task. A BASE/ENTRY name that TaskIdFromName maps to 0 keeps
    // the title and is logged.
    TaskRequest request{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
    if (table.OpenSection("BASE"))
    {
        if (const char* entry = table.GetStrFromKey("ENTRY"))
        {
            if (const int id = TaskIdFromName(entry))
                request.id = id;
            else
                LoggingF("CGameFrame::LoadSystemResources - BASE/ENTRY \"%s\" names no task: title\r\n",
                         entry);
        }
    }
    // Any pending request is cleared before the entry task starts.
    m_pTasks->Request() = TaskRequest{};
    return StartTask(&request);
}

// ---------------------------------------------------------------------------------------------------------
// Settings

void CGameFrame::PlaySystemSound(int n)
{
    // Nothing plays while sound effects are off or before the game state and system sound exist.
    if (m_pGameState && m_pGameState->settings[SETTING_SE_OFF] == 0 && m_pSystemSound)
        m_pSystemSound->Play(n);
}

LONG CGameFrame::SaveSettings()
{
    // The settings path is built here on demand when Create left it empty.
    if (m_strSettingsPath.empty() && m_pBaseTable)
    {
        const char* pattern =
            m_pBaseTable->OpenSection("BASE") ? m_pBaseTable->GetStrFromKey("SAVEDATA") : nullptr;
        if (!pattern || !FormatSavePath(GetProgramFolder(), pattern, 0, &m_strSettingsPath))
            m_strSettingsPath.clear();
    }
    if (m_strSettingsPath.empty())
        return VQERR_BASE_TABLE;
    return SaveSettingsFile(m_strSettingsPath.c_str(), &m_pGameState->settings);
}

LONG CGameFrame::ChangeScreenMode(const void* image)
{
    if (!image || !m_pGameState)
        return VQERR_BAD_PARAMETER;
    SettingsRecord& settings = m_pGameState->settings;
    // The first SETTING_HEAD_COUNT 32-bit values of the image overwrite the settings. The BGM
    // applies them at once, so volume edits can be heard.
    std::memcpy(settings.anValue, image, SETTING_HEAD_COUNT * sizeof(int32_t));
    if (m_pBgm)
        m_pBgm->ApplySettings();

    // While the settings screen is open and not confirmed, only the sounds follow the edits.
    if (const TaskEntry* current = m_pTasks->GetCurrentEntry())
    {
        // The flag bit in the entry's param tells an open settings screen from one the player
        // confirmed.
        if (current->id == TASK_ID_CONFIG && !(current->param & kConfigConfirmed))
            return 0;
    }

    const DWORD oldDepth = m_CreateState.dwColorBits;
    const DWORD newDepth = static_cast<DWORD>(settings[SETTING_COLOR_DEPTH]);
    // With the same depth, only the file is written.
    if (newDepth == oldDepth)
        return SaveSettings();

    // The reset keeps the running mode when none fits the new depth, so a depth the display has no mode for
    // is refused here: it must not be recorded or saved, or the next start would fail with it every time.
    LONG reset = VQERR_NO_SCREEN_MODE;
    if (m_pAdapters && m_uAdapter < m_pAdapters->size())
    {
        // The mode search works on a copy of the adapter record, so the adapter list itself is
        // left as it is.
        tagAdapterRecord probe = (*m_pAdapters)[m_uAdapter];
        if (ChooseDefaultMode(probe, m_CreateState.dwClientWidth, m_CreateState.dwClientHeight, newDepth))
        {
            // The new depth is recorded before the reset and put back below if the reset fails.
            m_CreateState.dwColorBits = newDepth;
            reset = ResetScreenMode();
        }
    }
    // This also covers a depth for which no mode fits, where the reset was never attempted.
    if (reset != 0)
    {
        // A depth the display refuses must not be saved: the next start would fail with it every time.
        LoggingF("CGameFrame::ChangeScreenMode - %u-bit colour cannot be set (0x%08x); %u-bit stays\r\n",
                 static_cast<unsigned>(newDepth), static_cast<unsigned>(reset),
                 static_cast<unsigned>(oldDepth));
        m_CreateState.dwColorBits = oldDepth;
        settings[SETTING_COLOR_DEPTH] = static_cast<int32_t>(oldDepth);
        // Without the ready state, a second reset to the old depth is tried. If that also fails,
        // the game ends through FailFatally.
        if (!(m_dwState & STATE_READY))
        {
            // The failed reset took the device down: bring back the mode that ran.
            if (const LONG back = ResetScreenMode())
            {
                FailFatally(back);
                return back;
            }
        }
        // The settings are saved with the old depth restored, so the file never holds the refused
        // depth.
        SaveSettings();
        return reset;
    }
    // The depth-dependent font, cursor and blank picture are reloaded for the new depth before
    // saving.
    if (const LONG code = LoadDepthResources())
        return code;
    return SaveSettings();
}

// ---------------------------------------------------------------------------------------------------------
// Tasks

TaskRequest& CGameFrame::GetTaskRequest()
{
    return m_pTasks->Request();
}

LONG CGameFrame::StartTask(const TaskRequest* request)
{
    const LONG result = m_pTasks->StartTask(request);
    // FRAME_TASK_RUNNING follows the stack after each start, whether the start succeeded or not.
    if (m_pTasks->IsRunning())
        m_dwFrameFlags |= FRAME_TASK_RUNNING;
    else
        m_dwFrameFlags &= ~FRAME_TASK_RUNNING;
    return result;
}

CTask* CGameFrame::ActiveTask() const
{
    return m_pTasks ? m_pTasks->GetActiveTask() : nullptr;
}

void CGameFrame::FailFatally(LONG code)
{
    // Only the first fatal code is kept for Run. Later codes are logged and ask for the close
    // again.
    if (m_lFatalError == 0)
        m_lFatalError = code;
    LoggingF("CGameFrame - fatal error 0x%08x: the game ends\r\n", static_cast<unsigned>(code));
    PostClose();
}

LONG CGameFrame::OnValidateDevice()
{
    return m_pTasks->OnValidateDevice(GetD3DDevice());
}

LONG CGameFrame::OnInvalidateDevice()
{
    return m_pTasks->OnInvalidateDevice();
}

LONG CGameFrame::OnDeleteDevice()
{
    const LONG result = m_pTasks->OnDeleteDevice();
    // After the tasks' device objects are deleted, the frame counts no task as running.
    m_dwFrameFlags &= ~FRAME_TASK_RUNNING;
    return result;
}

LONG CGameFrame::OnCleanupApp()
{
    return 0;
}

LONG CGameFrame::OnUpdateFrame(float elapsed)
{
    // Once a fatal code is recorded, the tasks are no longer updated and each frame returns that
    // code.
    if (m_lFatalError != 0)
        return m_lFatalError;
    const LONG result = m_pTasks->OnUpdateFrame(elapsed);
    // The running flag is refreshed after every update, because an update may end the last task.
    if (m_pTasks->IsRunning())
        m_dwFrameFlags |= FRAME_TASK_RUNNING;
    else
        m_dwFrameFlags &= ~FRAME_TASK_RUNNING;
    return result;
}

LONG CGameFrame::OnScene()
{
    return m_pTasks->OnScene();
}

LONG CGameFrame::OnIntervalEvent(DWORD missed)
{
    CTask* task = ActiveTask();
    // The missed count goes to the active task unchanged; with no task the event does nothing.
    return task ? task->OnIntervalEvent(missed) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// ITaskHost

void CGameFrame::GetDeviceClearParam(TaskClearParam* param) const
{
    CD3DFrame::GetDeviceClearParam(&param->dwFlags, &param->dwColor, &param->fZ, &param->dwStencil);
}

void CGameFrame::SetDeviceClearParam(const TaskClearParam& param)
{
    CD3DFrame::SetDeviceClearParam(param.dwFlags, param.dwColor, param.fZ, param.dwStencil);
}

void CGameFrame::StopFrameClock()
{
    if (m_pTimeCounter)
        m_pTimeCounter->Stop();
}

void CGameFrame::StartFrameClock()
{
    if (m_pTimeCounter)
        m_pTimeCounter->Start();
}

LONG CGameFrame::UpdateFrameObjects(DWORD milliseconds)
{
    return static_cast<LONG>(m_pFrameMan->UpdateObjects(milliseconds));
}

void CGameFrame::RenderFrameObjects()
{
    m_pFrameMan->Render();
}

void CGameFrame::ValidateFrameObjects(IDirect3DDevice8* device)
{
    m_pFrameMan->ValidateDevice(device);
}

void CGameFrame::InvalidateFrameObjects()
{
    m_pFrameMan->InvalidateDevice();
}

void CGameFrame::ReleaseFrameObjects()
{
    m_pFrameMan->Release();
    m_hBlank = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Messages and input

int CGameFrame::OnClose()
{
    // A fatal error closes whatever the task would say.
    if (m_lFatalError != 0)
        return -1;
    CTask* task = ActiveTask();
    // With no active task, the answer is the same as for a fatal error.
    return task ? task->OnClose() : -1;
}

void CGameFrame::OnCommand(UINT wParam, LPARAM lParam)
{
    ToTask(ActiveTask(), &CTask::OnCommand, wParam, lParam);
    // The task sees the command first, and the mode toggle is only honoured for a frame created in
    // a window.
    if (LOWORD(wParam) == VQ_COMMAND_TOGGLE_SCREEN && (m_dwFrameFlags & FRAME_MODE_TOGGLE))
    {
        // A toggle that fails leaves no device to draw with.
        if (const LONG result = ToggleScreenMode())
            FailFatally(result);
    }
}

void CGameFrame::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_RAT_SOUND:
        // wParam is passed on as the system sound's number.
        PlaySystemSound(static_cast<int>(wParam));
        return;
    case WM_RAT_BUTTON_SOUND:
        // wParam 0 plays sound 0. Otherwise a nonzero lParam plays 1 and a zero lParam plays 2.
        PlaySystemSound(wParam == 0 ? 0 : lParam != 0 ? 1 : 2);
        return;
    case WM_DS_WAVEEND:
        // A wave end the background music consumes stops here. Any other falls through to the
        // task.
        if (m_pBgm && m_pBgm->OnWaveEnd(*this, msg, wParam))
            return;
        break;
    default:
        break;
    }
    // The two sound messages above return before this line, so the task never sees them.
    ToTask(ActiveTask(), &CTask::OnUser, msg, wParam, lParam);
}

void CGameFrame::OnApp(UINT msg, WPARAM wParam, LPARAM lParam)
{
    ToTask(ActiveTask(), &CTask::OnApp, msg, wParam, lParam);
}

void CGameFrame::OnChar(char ch, LPARAM lParam)
{
    ToTask(ActiveTask(), &CTask::OnChar, ch, lParam);
}

void CGameFrame::OnDestroy()
{
    ToTask(ActiveTask(), &CTask::OnDestroy);
}

void CGameFrame::OnEndSession(BOOL ending)
{
    ToTask(ActiveTask(), &CTask::OnEndSession, ending);
}

void CGameFrame::OnKeyDown(int virtualKey, LPARAM lParam)
{
    // Key presses reach the 2D manager's buttons before the task; key releases below go to the
    // task only.
    ToButtonsAndTask(ActiveTask(), &CGMan::OnKeyDown, &CTask::OnKeyDown, virtualKey, lParam);
}

void CGameFrame::OnKeyUp(int virtualKey, LPARAM lParam)
{
    ToTask(ActiveTask(), &CTask::OnKeyUp, virtualKey, lParam);
}

void CGameFrame::OnLButtonDblClk(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnLButtonDblClk, keyFlags, pt);
}

void CGameFrame::OnLButtonDown(UINT keyFlags, POINT pt)
{
    ToButtonsAndTask(ActiveTask(), &CGMan::OnLButtonDown, &CTask::OnLButtonDown, keyFlags, pt);
}

void CGameFrame::OnLButtonUp(UINT keyFlags, POINT pt)
{
    ToButtonsAndTask(ActiveTask(), &CGMan::OnLButtonUp, &CTask::OnLButtonUp, keyFlags, pt);
}

void CGameFrame::OnMButtonUp(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnMButtonUp, keyFlags, pt);
}

void CGameFrame::OnMButtonDblClk(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnMButtonDblClk, keyFlags, pt);
}

void CGameFrame::OnMButtonDown(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnMButtonDown, keyFlags, pt);
}

void CGameFrame::OnMouseWheel(UINT keyFlags, short delta, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnMouseWheel, keyFlags, delta, pt);
}

void CGameFrame::OnMouseMove(UINT keyFlags, POINT pt)
{
    if (CTask* task = ActiveTask())
    {
        // The movie covers every button: its mouse moves must not wake their focus.
        const TaskEntry* newest = m_pTasks->GetEntry(0);
        // The check looks only at entry 0 of the stack; the task still receives the move either
        // way.
        if (!newest || newest->id != TASK_ID_MOVIE)
            CGMan::OnMouseMove(keyFlags, pt);
        task->OnMouseMove(keyFlags, pt);
    }
}

void CGameFrame::OnRButtonDblClk(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnRButtonDblClk, keyFlags, pt);
}

void CGameFrame::OnRButtonDown(UINT keyFlags, POINT pt)
{
    // The right button press reaches the buttons, but its release and double click go to the task
    // only.
    ToButtonsAndTask(ActiveTask(), &CGMan::OnRButtonDown, &CTask::OnRButtonDown, keyFlags, pt);
}

void CGameFrame::OnRButtonUp(UINT keyFlags, POINT pt)
{
    ToTask(ActiveTask(), &CTask::OnRButtonUp, keyFlags, pt);
}
