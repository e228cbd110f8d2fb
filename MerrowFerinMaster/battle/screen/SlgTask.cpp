/*
 * Runs a battle as a screen task. Init copies the game state's settings and heroine values into
 * the task, reads the base table's SLG section into the world's load setup, opens a loading
 * picture and bar, and takes the loader's first step. Each later update either takes another
 * loader step and moves the bar, fades the loading screen out, or, once running, replays the
 * latched input, updates the world and calls Finish when the world reports itself released. Every
 * load failure goes through FailLoad, and the managers made in InitManagers are handed to the
 * world through its setup, so they are released only after the world.
 */
#include "battle/screen/SlgTask.h"

#include "battle/interface/SlgHud.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/load/SlgLoad.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "frame/CGameFrame.h"
#include "frame/StartUp.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnSnd/CDS.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

// A switched-off sound kind plays at the world's silent attenuation: the settings' ceiling.
static_assert(CSlgSoundMan::kSilentAttenuation == SETTING_VOLUME_MAX);

namespace {

// The fade lengths are milliseconds for the 2D manager's effects; kFadeSeconds is how long the
// task waits after the load before the battle runs, longer than both fade-outs.
constexpr DWORD kBarColour = 0xFFF01040;
constexpr DWORD kBarVertexColour = 0xFFFFFF00;
constexpr DWORD kBarFadeInMs = 300;
constexpr DWORD kPictureFadeOutMs = 500;
constexpr DWORD kBarFadeOutMs = 700;
constexpr float kFadeSeconds = 1.0f;
// Used when ENDCHKIV is missing or not above 0; ReadSlgSection stores the interval in seconds.
constexpr DWORD kEndCheckDefaultMs = 5000;
// The vertex count passed to the 2D manager's Init.
constexpr UINT kManagerVertices = 4096;

// The settings the task holds from construction until Init copies the game state's over them.
const int32_t kSettingsDefault[SLG_SETUP_SETTINGS] = {1, 1, 1, 32, 0, 1000, 0, 0, 0, 300, 0, 0, 0, 0};

// Battle results are running sums over a whole campaign; they stop at the ends of the range.
int32_t AddClamped(int32_t a, int64_t b)
{
    const int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

// Joins first and second into dest, or empties dest and returns false when the two lengths plus
// the terminator do not fit; the result is never cut short. Example with a 4-byte dest: "ab" + "c"
// needs 4 bytes and fits, "ab" + "cd" needs 5 and fails.
bool CopyName(char (&dest)[SLG_PATH_SIZE], const char* first, const char* second = "")
{
    const size_t a = std::strlen(first);
    const size_t b = std::strlen(second);
    if (a + b >= sizeof(dest))
    {
        dest[0] = 0;
        return false;
    }
    std::memcpy(dest, first, a);
    // Copying b + 1 bytes brings second's terminator along.
    std::memcpy(dest + a, second, b + 1);
    return true;
}

bool AltHeld()
{
    // GetKeyState sets the high bit of its SHORT while the key is down, which makes the value
    // negative.
    return GetKeyState(VK_MENU) < 0;
}

} // namespace

CSlgTask::CSlgTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen)
{
    // m_anSettings holds these defaults until Init copies the game state's settings over them.
    std::copy(std::begin(kSettingsDefault), std::end(kSettingsDefault), m_anSettings);
}

CSlgTask::~CSlgTask()
{
    // The loader works on the world and its managers: it goes first.
    SlgStopLoad(m_world);
    CloseLoadingScreen();
    // The world is released before the managers because ReadSlgSection gave it pointers to every
    // one of them.
    m_world.Release(0);
    ReleaseManagers();
    m_bRunning = 0;
    m_bLoading = 0;
    // The stop event lives across repeated Inits and is closed only here.
    if (m_world.m_hStopEvent)
    {
        CloseHandle(m_world.m_hStopEvent);
        m_world.m_hStopEvent = nullptr;
    }
}

void CSlgTask::ReleaseManagers()
{
    // The scenes go before the object manager because each was built on *m_pObjMgr.
    delete m_pScene;
    delete m_pBgScene;
    m_pScene = m_pBgScene = nullptr;
    delete m_pObjMgr;
    m_pObjMgr = nullptr;
}

ErrorCode CSlgTask::RunLoader()
{
    // Called once from Init and then once per update while loading; any nonzero code is a failure
    // for FailLoad.
    return SlgLoad(m_world);
}

void CSlgTask::ShowCursor(int show)
{
    CD3DCursor::Show(show ? TRUE : FALSE);
}

void CSlgTask::MapTableName(int mapCode, char (&name)[32])
{
    // Each of the four low nibbles of the map code becomes one number in the name: 0x1234 gives
    // "mp12_3_4.tbl".
    std::snprintf(name, sizeof(name), "mp%1d%1d_%1d_%1d.tbl", (mapCode >> 12) & 0xF, (mapCode >> 8) & 0xF,
                  (mapCode >> 4) & 0xF, mapCode & 0xF);
}

// Phases 1 to 4 own shares of 10, 150, 50 and 386 units of the bar from kBarLeft. The target is
// kBarLeft plus the shares of the finished phases plus the current phase's share times done /
// expected, and the bar moves halfway toward it on each call. Example: phase 2 with 3 of 6 done
// gives kBarLeft + 10 + 75 = kBarLeft + 85; a bar ending at kBarLeft + 10 moves to kBarLeft +
// 47.5.
float CSlgTask::NextBarEnd(float barEnd, int phase, int done, int expected)
{
    // A phase above 4 is read as 0 before the checks below.
    if (phase > 4)
        phase = 0;
    if (phase == SLGLOAD_DONE)
        return kBarRight;
    if (phase < 1)
        return barEnd;
    static const float kWeight[5] = {0.0f, 10.0f, 150.0f, 50.0f, 386.0f};
    float target = kBarLeft;
    if (phase > 1)
        target += 10.0f;
    if (phase > 2)
        target += 150.0f;
    if (phase > 3)
        target += 50.0f;
    // A loader that has not said how many steps to expect yet moves the bar no further than its phase.
    if (expected > 0)
        target +=
            kWeight[phase] * static_cast<float>(std::clamp(done, 0, expected)) / static_cast<float>(expected);
    // The end only moves toward a larger target, so the bar never shrinks, and it never passes
    // kBarRight.
    if (barEnd <= target)
        return std::min((barEnd + target) / 2.0f, kBarRight);
    return barEnd;
}

LONG CSlgTask::Init(TaskEntry* entry)
{
    // A second Init while a battle loads or runs is refused, leaving the world untouched.
    if (m_bRunning || m_bLoading)
        return SLGTASK_ERR_BUSY;
    // The event is manual-reset; a later Init resets it so that a stop signalled for an earlier
    // load does not end the new one.
    if (!m_world.m_hStopEvent)
        m_world.m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(m_world.m_hStopEvent);
    m_pEntry = entry;
    if (m_pEntry)
        m_pEntry->command = TASK_CMD_HIDDEN;
    // The counter stays 0 until the loader has started, so an Init that fails never moves the
    // entry on to TASK_CMD_RUN.
    m_nStartCounter = 0;

    if (const LONG r = InitManagers())
        return r;

    GameState* state = Screen().GetGameState();
    if (!state)
        return SLGTASK_ERR_SETUP;
    const SettingsRecord& settings = state->settings;
    m_nColorDepth = settings[SETTING_COLOR_DEPTH];
    m_nDetail = settings[SETTING_DETAIL];
    // The object manager is forced to 16-bit colour only when the colour-depth setting is exactly
    // 16.
    m_pObjMgr->SetForce16BitColor(m_nColorDepth == 16 ? TRUE : FALSE);
    for (int i = 0; i < SLG_SETUP_SETTINGS; ++i)
        m_anSettings[i] = settings[i];
    m_world.Services().SoundSettings().nMusicVolume = settings[SETTING_BGM_VOLUME];
    m_world.Services().SoundSettings().bMusicOff = settings[SETTING_BGM_OFF];
    m_world.Services().SoundSettings().nVoiceVolume = settings[SETTING_VOICE_VOLUME];
    m_world.Services().SoundSettings().bVoiceOff = settings[SETTING_VOICE_OFF];
    m_world.Services().SoundSettings().nEffectsVolume = settings[SETTING_SE_VOLUME];
    m_world.Services().SoundSettings().bEffectsOff = settings[SETTING_SE_OFF];

    const std::vector<HeroineRecord>& heroines = state->story.heroines;
    // Too few heroine records fail here, before the loop below reads kHeroines of them.
    if (heroines.size() < static_cast<size_t>(kHeroines))
    {
        LoggingF("CSlgTask - the battle needs %d heroine records, the game state holds %u\r\n", kHeroines,
                 static_cast<unsigned>(heroines.size()));
        return SLGTASK_ERR_HEROINES;
    }
    for (int i = 0; i < kHeroines; ++i)
    {
        // The two heroine values are kept to the ranges the battle takes: value 7 to -2..2, value
        // 1 to 0..20.
        m_anHeroineSecond[i] = std::clamp<int32_t>(heroines[i].anValue[7], -2, 2);
        m_anHeroineFirst[i] = std::clamp<int32_t>(heroines[i].anValue[1], 0, 20);
    }

    // The entry's parameter is the map code; without an entry, map code 0 is used.
    if (const LONG r = ReadSlgSection(m_pEntry ? m_pEntry->param : 0))
        return r;

    // The phase is reset before the loading screen so that the first UpdateBar starts from an
    // empty bar.
    m_world.m_nLoadPhase = SLGLOAD_NONE;
    if (const LONG r = OpenLoadingScreen())
        return r;

    if (const ErrorCode e = RunLoader())
        return FailLoad(static_cast<LONG>(e));
    // m_bLoading is set only after the first loader step succeeded; OnUpdateFrame takes the next
    // steps.
    m_bLoading = 1;
    m_nStartCounter = 1;
    return 0;
}

LONG CSlgTask::InitManagers()
{
    // Builds in this order: the 2D manager, the layout scale from the back buffer, the sound
    // object, the model manager, then the two scenes; the scale and back-buffer size keep their
    // earlier values when the surface cannot be read.
    HWND hwnd = Screen().GetHWND();
    IDirect3DDevice8* device = Screen().GetDevice();
    delete m_pGMan;
    m_pGMan = new (std::nothrow) CGMan;
    if (!m_pGMan || m_pGMan->Init(hwnd, device, kManagerVertices) != 0)
    {
        Logging("CSlgTask - the battle's 2D manager cannot start\r\n");
        delete m_pGMan;
        m_pGMan = nullptr;
        return SLGTASK_ERR_SETUP;
    }

    IDirect3DSurface8* surface = nullptr;
    if (device && SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface)
    {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(surface->GetDesc(&desc)) && desc.Width > 0 && desc.Height > 0)
        {
            // The scale is the back buffer's size over the layout's: a back buffer twice as wide
            // as SLG_LAYOUT_WIDTH gives 2.0.
            m_fScaleX = static_cast<float>(desc.Width) / SLG_LAYOUT_WIDTH;
            m_fScaleY = static_cast<float>(desc.Height) / SLG_LAYOUT_HEIGHT;
            m_world.m_fBackBufferWidth = static_cast<float>(desc.Width);
            m_world.m_fBackBufferHeight = static_cast<float>(desc.Height);
        }
        surface->Release();
    }

    m_pDS = Screen().GetSound();

    // The old scenes are dropped with the old object manager they were built on, before the new
    // one is made.
    ReleaseManagers();
    m_pObjMgr = new (std::nothrow) CMObjMgr;
    if (!m_pObjMgr || m_pObjMgr->Init(device) != 0)
    {
        Logging("CSlgTask - the battle's model manager cannot start\r\n");
        delete m_pObjMgr;
        m_pObjMgr = nullptr;
        return SLGTASK_ERR_SETUP;
    }
    m_pScene = new (std::nothrow) CMScene(*m_pObjMgr);
    m_pBgScene = new (std::nothrow) CMScene(*m_pObjMgr);
    // On this failure the object manager and any scene that was made stay in place;
    // ReleaseManagers deletes them later.
    if (!m_pScene || !m_pBgScene)
    {
        Logging("CSlgTask - the battle's scenes cannot be made\r\n");
        return SLGTASK_ERR_SETUP;
    }
    return 0;
}

LONG CSlgTask::ReadSlgSection(int mapCode)
{
    const CIdxRead* base = Screen().GetBaseTable();
    if (!base)
        return SLGTASK_ERR_SETUP;
    // Works on a copy of the base table, so the SLG section is opened in this copy only.
    CIdxRead table(*base);
    if (!table.OpenSection("SLG"))
    {
        Logging("CSlgTask - the base table has no SLG section\r\n");
        return SLGTASK_ERR_SETUP;
    }
    // Logs each missing key by name; callers stop on nullptr.
    auto key = [&](const char* name) -> const char* {
        const char* value = table.GetStrFromKey(name);
        if (!value)
            LoggingF("CSlgTask - the base table has no SLG/%s\r\n", name);
        return value;
    };

    SlgLoadSetup& setup = m_world.m_setup;
    const char* root = Screen().GetProgramFolder();
    // The data root must be filled first, because the map table's path is built from it.
    if (!root || !CopyName(setup.szDataRoot, root))
    {
        Logging("CSlgTask - the program folder does not fit the battle's paths\r\n");
        return SLGTASK_ERR_SETUP;
    }

    const char* folder = key(m_nColorDepth == 32 ? "PATH32" : "PATH16");
    if (!folder)
        return SLGTASK_ERR_SETUP;
    char name[32];
    MapTableName(mapCode, name);
    char relative[SLG_PATH_SIZE];
    // The map table path is program folder + PATH16 or PATH32 + the name from MapTableName, and
    // each join is checked for room.
    if (!CopyName(relative, folder, name) || !CopyName(m_world.m_szMapTable, setup.szDataRoot, relative))
    {
        LoggingF("CSlgTask - the map table's path (%s%s) is too long\r\n", folder, name);
        return SLGTASK_ERR_SETUP;
    }

    setup.pFrame = m_pFrame;
    setup.pTask = this;
    setup.pDevice = Screen().GetDevice();
    setup.pDS = m_pDS;
    setup.pGMan = m_pGMan;
    setup.pObjMgr = m_pObjMgr;
    setup.pScene = m_pScene;
    setup.pBgScene = m_pBgScene;
    setup.hWnd = Screen().GetHWND();
    setup.nColorDepth = m_nColorDepth;
    setup.nDetail = m_nDetail;
    for (int i = 0; i < kHeroines; ++i)
    {
        setup.heroineFirst[i] = m_anHeroineFirst[i];
        setup.heroineSecond[i] = m_anHeroineSecond[i];
    }
    // m_anSettings already holds the game state's settings, copied in Init.
    std::copy(std::begin(m_anSettings), std::end(m_anSettings), setup.settings);

    // The key order matches the SLGFILE indices of setup.szFiles.
    static const char* const kFileKeys[SLGFILE_COUNT] = {"FILES_16", "FILES_32", "SE_COTBL",
                                                         "SE_TBL",   "EF_COTBL", "SPAPARAM"};
    for (int i = 0; i < SLGFILE_COUNT; ++i)
    {
        const char* value = key(kFileKeys[i]);
        if (!value)
            return SLGTASK_ERR_SETUP;
        if (!CopyName(setup.szFiles[i], value))
        {
            LoggingF("CSlgTask - SLG/%s is too long\r\n", kFileKeys[i]);
            return SLGTASK_ERR_SETUP;
        }
    }
    m_world.m_nBigBoss = table.GetIntFromKey("BIGBOSS");
    const int interval = table.GetIntFromKey("ENDCHKIV");
    // A missing or non-positive ENDCHKIV falls back to 5000 ms; the world keeps seconds, so 2500
    // becomes 2.5.
    m_world.m_fEndCheckInterval = static_cast<float>(interval > 0 ? interval : kEndCheckDefaultMs) / 1000.0f;
    return 0;
}

LONG CSlgTask::OpenLoadingScreen()
{
    // The base table is not checked here; Init calls this only after ReadSlgSection has returned
    // on a missing one.
    const CIdxRead* base = Screen().GetBaseTable();
    CIdxRead table(*base);
    const char* keyName = m_nColorDepth == 32 ? "LOAD_32" : "LOAD_16";
    const char* picture = table.OpenSection("SLG") ? table.GetStrFromKey(keyName) : nullptr;
    if (!picture)
    {
        LoggingF("CSlgTask - the base table has no SLG/%s\r\n", keyName);
        return SLGTASK_ERR_SETUP;
    }
    // Any picture and bar from an earlier Init are closed before new handles are opened.
    CloseLoadingScreen();
    const std::string path = ProgramPath(picture);
    m_hLoadPicture = m_pGMan->OpenGObj(path.c_str(), TRUE);
    // The loading picture only decorates the wait; the battle loads without it.
    if (!m_hLoadPicture)
        LoggingF("CSlgTask - the loading picture %s cannot be opened (0x%08x)\r\n", path.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
    // A four-vertex triangle strip: the quad that UpdateBar sizes.
    m_hLoadBar = m_pGMan->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, kBarColour);
    if (m_hLoadBar)
    {
        m_pGMan->SetEffect(m_hLoadBar, GOBJ_EFFECT_FADEIN, kBarFadeInMs, 0, 0);
        m_pGMan->SetSaturation(m_hLoadBar, TRUE);
        m_pGMan->Show(m_hLoadBar, TRUE);
    }
    // With the end at kBarLeft the first UpdateBar gives a bar of zero width.
    m_fBarEnd = kBarLeft;
    UpdateBar();
    return 0;
}

void CSlgTask::CloseLoadingScreen()
{
    if (m_pGMan)
    {
        if (m_hLoadPicture)
            m_pGMan->CloseGObj(m_hLoadPicture);
        if (m_hLoadBar)
            m_pGMan->CloseGObj(m_hLoadBar);
    }
    // The handles are cleared even with no manager, so repeated calls close nothing twice.
    m_hLoadPicture = m_hLoadBar = nullptr;
}

void CSlgTask::UpdateBar()
{
    if (!m_pGMan || !m_hLoadBar)
        return;
    // Locking with TRUE opens the vertices for writing and the call with FALSE below hands them
    // back; the strip order is top-left, top-right, bottom-left, bottom-right, so the bar spans
    // kBarLeft to m_fBarEnd.
    tagVSprite* v = m_pGMan->LockPrimeVertex(m_hLoadBar, TRUE);
    if (!v)
        return;
    const float xs[4] = {kBarLeft, m_fBarEnd, kBarLeft, m_fBarEnd};
    const float ys[4] = {kBarTop, kBarTop, kBarBottom, kBarBottom};
    for (int i = 0; i < 4; ++i)
        v[i] = tagVSprite{xs[i], ys[i], 0.0f, 1.0f, kBarVertexColour, 0, 0.0f, 0.0f};
    m_pGMan->LockPrimeVertex(m_hLoadBar, FALSE);
}

LONG CSlgTask::FailLoad(LONG code)
{
    // Only the low 16 bits of the parameter are logged, as the map code.
    const unsigned map = m_pEntry ? static_cast<unsigned>(m_pEntry->param & 0xFFFF) : 0u;
    // A signalled stop event means the load was being stopped, which is not reported as damaged
    // data.
    const bool closing =
        m_world.m_hStopEvent && WaitForSingleObject(m_world.m_hStopEvent, 0) == WAIT_OBJECT_0;
    // Data the battle cannot load is a damaged installation, not a lost battle: the player is told which
    // file, and the loader's code moves into the file category so that the box says the file is damaged.
    const char* file = m_world.m_szLoadFailedFile[0] ? m_world.m_szLoadFailedFile : m_world.m_szMapTable;
    if (closing)
        LoggingF("CSlgTask - the battle (map 0x%04x) closed while it loaded (0x%08X)\r\n", map,
                 static_cast<unsigned>(code));
    else
    {
        LoggingF("CSlgTask - the battle (map 0x%04x) did not load (0x%08X): %s\r\n", map,
                 static_cast<unsigned>(code), file);
        NoteFatalFile(file);
    }
    // The loader is stopped before the world it builds is released, then the loading screen closes
    // and the cursor comes back.
    SlgStopLoad(m_world);
    m_world.Release(1);
    CloseLoadingScreen();
    m_bLoading = 0;
    m_bFading = 0;
    ShowCursor(1);
    // Out of memory keeps its own code; any other code keeps its low 28 bits under 0x40000000, so
    // 0x00000012 becomes 0x40000012 and 0xF0000005 becomes 0x40000005.
    if (!closing)
        return static_cast<ErrorCode>(code) == SLGLOAD_OUT_OF_MEMORY
                   ? VQERR_OUT_OF_MEMORY
                   : static_cast<LONG>(0x40000000u | (static_cast<uint32_t>(code) & 0x0FFFFFFFu));
    // A stopped load returns 0 and asks for the game-over task in place of this one.
    Screen().GetTaskRequest() = TaskRequest{TASK_ID_GAMEOVER, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
    return 0;
}

LONG CSlgTask::OnUpdateFrame(float elapsedSeconds)
{
    // Init sets the counter to 1; the first update makes it 2 and the second makes it 3, which
    // moves the entry to TASK_CMD_RUN and stops the count.
    if (m_nStartCounter && ++m_nStartCounter >= 3)
    {
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_RUN;
        m_nStartCounter = 0;
    }
    const DWORD ms = ElapsedMilliseconds(elapsedSeconds);

    // The update runs one of three stages: loading, the fade after the load, or the running
    // battle.
    if (m_bLoading)
    {
        if (const ErrorCode e = RunLoader())
            return FailLoad(static_cast<LONG>(e));
        m_fBarEnd = NextBarEnd(m_fBarEnd, m_world.m_nLoadPhase, m_world.m_nLoadDone, m_world.m_nLoadExpected);
        UpdateBar();
        if (m_pGMan)
            m_pGMan->UpdateObjects(ms);
        // At the end of the load both loading objects get fade-outs, and the fade stage waits out
        // kFadeSeconds before the battle runs.
        if (m_world.m_nLoadPhase == SLGLOAD_DONE)
        {
            if (m_pGMan)
            {
                if (m_hLoadPicture)
                    m_pGMan->SetEffect(m_hLoadPicture, GOBJ_EFFECT_FADEOUT, kPictureFadeOutMs, 0, 0);
                if (m_hLoadBar)
                    m_pGMan->SetEffect(m_hLoadBar, GOBJ_EFFECT_FADEOUT, kBarFadeOutMs, 0, 0);
            }
            m_fFadeTimer = 0.0f;
            m_bLoading = 0;
            m_bFading = 1;
        }
        else if (m_world.m_nLoadPhase == SLGLOAD_FAILED)
            return FailLoad(static_cast<LONG>(SLGLOAD_ABORTED));
        return 0;
    }

    if (m_bFading)
    {
        m_fFadeTimer += elapsedSeconds;
        if (m_pGMan)
            m_pGMan->UpdateObjects(ms);
        // The timer must pass kFadeSeconds, longer than either fade-out, before the loading screen
        // is closed.
        if (m_fFadeTimer > kFadeSeconds)
        {
            CloseLoadingScreen();
            // The object manager is validated against the current device before the first battle
            // frame.
            if (m_pObjMgr)
                m_pObjMgr->ValidateDevice(Screen().GetDevice());
            m_bFading = 0;
            m_bRunning = 1;
            m_fFadeTimer = 0.0f;
        }
        return 0;
    }

    if (!m_bRunning)
        return 0;
    ReplayInput();
    if (!m_pGMan)
    {
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_INIT;
        return 0;
    }
    // After m_world.Update reports the world released, the task hides itself and Finish picks the
    // next task.
    m_world.Update(elapsedSeconds);
    if (m_world.m_bReleased)
    {
        if (m_pEntry)
            m_pEntry->command = TASK_CMD_HIDDEN;
        if (m_pFrame)
            m_pFrame->SetDeviceClearParam(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
        Finish();
        return 0;
    }
    // While running, the update returns the 2D manager's result.
    return static_cast<LONG>(m_pGMan->UpdateObjects(ms));
}

// Result slots 1 and 2 hold this battle's lead score and slot score sum, and 19 to 22 are running
// sums of the lead score, the slot sum, row 0's kills and all rows' kills; slots 3 to 16 are
// overwritten with this battle's figures. Heroine i takes score slot i + 1 into h[9], with running
// sums in h[10] and h[11].
void CSlgTask::WriteResults(const CSlgWorld& world, GameState& state)
{
    int32_t* r = state.story.result.anValue;
    const int32_t lead = world.m_slotScores[0].nTotal;
    r[1] = lead;
    r[19] = AddClamped(r[19], lead);
    r[2] = world.m_nSlotScoreSum;
    r[20] = AddClamped(r[20], world.m_nSlotScoreSum);
    const BattleTally& tally = world.m_tally;
    r[21] = AddClamped(r[21], tally.kills[0]);
    int64_t kills = 0;
    // The row count is kept to 0..8 so the sum reads at most the eight kill entries of each row.
    for (int c = 0; c < std::clamp(tally.nRows, 0, 8); ++c)
        kills += tally.kills[c];
    r[22] = AddClamped(r[22], kills);
    r[3] = world.m_nTimeLimit;
    r[4] = world.m_nRemainingAtEnd;
    r[5] = world.m_nScoreTotal;
    for (int i = 0; i < 5; ++i)
        r[6 + i] = world.m_bSlotLost[i];
    r[11] = world.m_nPlayerUnits;
    r[12] = world.m_nLeadDurability;
    r[13] = world.m_nLeadMaxDurability;
    r[14] = world.m_nEndCodeAtEnd;
    r[15] = world.m_nCountSide30;
    r[16] = world.m_nCountSide35;

    std::vector<HeroineRecord>& heroines = state.story.heroines;
    for (size_t i = 0; i < heroines.size() && i < static_cast<size_t>(kHeroines); ++i)
    {
        const SlgScore& score = world.m_slotScores[i + 1];
        int32_t* h = heroines[i].anValue;
        h[9] = score.nTotal;
        h[10] = AddClamped(h[10], score.nTotal);
        h[11] = AddClamped(h[11], score.nKills);
    }

    BattleRecord& record = state.battle;
    record.nRows = tally.nRows;
    // The six tally rows are copied in this order, eight values each, into the battle record the
    // result screen reads.
    const int32_t* rows[6] = {tally.created, tally.lost, tally.kills, tally.bonus, tally.points, tally.total};
    for (int row = 0; row < 6; ++row)
        std::copy(rows[row], rows[row] + 8, record.anValue[row]);
}

void CSlgTask::Finish()
{
    // Cleared first so that no later update runs the released world.
    m_bRunning = 0;
    TaskRequest& request = Screen().GetTaskRequest();
    // A lost battle writes no results and goes straight to game over.
    if (!m_world.m_bWon)
    {
        request = TaskRequest{TASK_ID_GAMEOVER, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
        return;
    }
    if (GameState* state = Screen().GetGameState())
        WriteResults(m_world, *state);
    // A won battle goes to the result screen or directly to the adventure, as the world decided.
    request = TaskRequest{m_world.m_bGoToResult ? TASK_ID_SLG_RESULT : TASK_ID_ADV, TASK_MODE_REPLACE,
                          TASK_CMD_INIT, 0};
}

LONG CSlgTask::OnScene()
{
    // While loading or fading only the 2D manager draws, which shows the loading screen.
    if (!m_bRunning)
        return m_pGMan ? static_cast<LONG>(m_pGMan->Render()) : 0;
    if (!m_world.m_bLoaded || m_world.m_bReleased)
        return 0;
    // The world draws before the 2D objects, and its after-2D pass draws over them.
    m_world.Render();
    const LONG result = m_pGMan ? static_cast<LONG>(m_pGMan->Render()) : 0;
    m_world.RenderAfter2D();
    return result;
}

LONG CSlgTask::OnValidateDevice(IDirect3DDevice8* device)
{
    // The state blocks are made again before the managers take the new device; OnInvalidateDevice
    // undoes these steps.
    m_world.CreateStateBlocks();
    if (m_pObjMgr)
        m_pObjMgr->ValidateDevice(device);
    if (m_pGMan)
        m_pGMan->ValidateDevice(device);
    return 0;
}

LONG CSlgTask::OnInvalidateDevice()
{
    // Texture stage 0 is cleared before the state blocks and managers give up their device
    // objects.
    if (IDirect3DDevice8* device = Screen().GetDevice())
        device->SetTexture(0, nullptr);
    m_world.DeleteStateBlocks();
    if (m_pObjMgr)
        m_pObjMgr->InvalidateDevice();
    if (m_pGMan)
        m_pGMan->InvalidateDevice();
    return 0;
}

int CSlgTask::OnClose()
{
    // A stop during the load signals the event, stops the loader, then resets the event for a
    // later Init.
    if (m_bLoading)
    {
        // The loader goes with the world it builds; a load cut short is given back at once.
        if (m_world.m_hStopEvent)
            SetEvent(m_world.m_hStopEvent);
        SlgStopLoad(m_world);
        if (m_world.m_hStopEvent)
            ResetEvent(m_world.m_hStopEvent);
        m_world.Release(0);
        CloseLoadingScreen();
        m_bLoading = 0;
    }
    // OnClose returns -1 on every path.
    return -1;
}

void CSlgTask::Store(LatchKind kind, UINT keys, POINT pt, int delta, LPARAM data)
{
    // One latch per input kind: a newer message of the same kind overwrites it, so several mouse
    // moves between updates replay as the last one. The order stamp lets ReplayInput tell which of
    // a press and a release came first.
    Latch& latch = m_latch[kind];
    latch.bPending = 1;
    latch.keys = keys;
    latch.pt = pt;
    latch.delta = delta;
    latch.data = data;
    latch.order = ++m_nLatchOrder;
}

void CSlgTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    Store(LATCH_KEY_DOWN, static_cast<UINT>(virtualKey), POINT{0, 0}, 0, lParam);
}

void CSlgTask::OnKeyUp(int virtualKey, LPARAM lParam)
{
    Store(LATCH_KEY_UP, static_cast<UINT>(virtualKey), POINT{0, 0}, 0, lParam);
}

void CSlgTask::OnLButtonDblClk(UINT keyFlags, POINT pt)
{
    Store(LATCH_LDBLCLK, keyFlags, pt);
}

void CSlgTask::OnLButtonDown(UINT keyFlags, POINT pt)
{
    Store(LATCH_LDOWN, keyFlags, pt);
}

void CSlgTask::OnLButtonUp(UINT keyFlags, POINT pt)
{
    Store(LATCH_LUP, keyFlags, pt);
}

void CSlgTask::OnMButtonUp(UINT keyFlags, POINT pt)
{
    Store(LATCH_MUP, keyFlags, pt);
}

void CSlgTask::OnMButtonDown(UINT keyFlags, POINT pt)
{
    Store(LATCH_MDOWN, keyFlags, pt);
}

void CSlgTask::OnMouseWheel(UINT keyFlags, short delta, POINT pt)
{
    Store(LATCH_WHEEL, keyFlags, pt, delta);
}

void CSlgTask::OnMouseMove(UINT keyFlags, POINT pt)
{
    Store(LATCH_MOVE, keyFlags, pt);
}

void CSlgTask::OnRButtonDown(UINT keyFlags, POINT pt)
{
    Store(LATCH_RDOWN, keyFlags, pt);
}

void CSlgTask::OnRButtonUp(UINT keyFlags, POINT pt)
{
    Store(LATCH_RUP, keyFlags, pt);
}

void CSlgTask::OnUser(UINT msg, WPARAM wParam, LPARAM)
{
    // A finished wave is the sound manager's to close whatever the battle is doing; dropped, it would stay
    // open until the end of the battle.
    if (msg == WM_DS_WAVEEND && m_world.Services().Sound())
        m_world.Services().Sound()->OnWaveEnd(msg, wParam);
}

bool CSlgTask::InputOpen() const
{
    return m_bRunning && m_world.m_bLoaded && !m_world.m_bReleased && !m_world.Clock().IsInputBlocked();
}

void CSlgTask::ReplayInput()
{
    // The fixed replay order; only the left and right press-release pairs below can change it.
    LatchKind order[LATCH_COUNT] = {LATCH_KEY_UP,  LATCH_KEY_DOWN, LATCH_LDOWN, LATCH_LUP,
                                    LATCH_WHEEL,   LATCH_MOVE,     LATCH_RDOWN, LATCH_RUP,
                                    LATCH_LDBLCLK, LATCH_MDOWN,    LATCH_MUP};
    // A quick click, press and release between two updates, would set and clear the press flag before the
    // world looks at it: the release waits for the next update. A release older than the press ends an
    // earlier click and goes first.
    bool upWaits[LATCH_COUNT] = {};
    for (int i = 0; i + 1 < LATCH_COUNT; i++)
    {
        const LatchKind down = order[i];
        const LatchKind up = order[i + 1];
        if ((down != LATCH_LDOWN || up != LATCH_LUP) && (down != LATCH_RDOWN || up != LATCH_RUP))
            continue;
        if (!m_latch[down].bPending || !m_latch[up].bPending)
            continue;
        // Example: a press stamped 7 and a release stamped 9 keep the release pending for the next
        // update; a release stamped 5 before a press stamped 7 is swapped ahead, so the earlier
        // click ends before the new press.
        if (m_latch[up].order > m_latch[down].order)
            upWaits[up] = true;
        else
            std::swap(order[i], order[i + 1]);
    }
    for (LatchKind kind : order)
    {
        Latch& latch = m_latch[kind];
        if (!latch.bPending || upWaits[kind])
            continue;
        // The latch is cleared before the input check, so input arriving while blocked is dropped
        // rather than kept.
        latch.bPending = 0;
        if (kind == LATCH_KEY_UP)
        {
            // Key and middle-button releases go through even when input is closed, so the Enter,
            // Shift and middle-button states never stay held.
            if (latch.keys == VK_RETURN)
                m_world.OnEnterUp();
            else if (latch.keys == VK_SHIFT)
                m_bShiftHeld = 0;
            continue;
        }
        if (kind == LATCH_MUP)
        {
            m_bMiddleHeld = 0;
            continue;
        }
        // A cut-in blocks input, but Escape reaches it: that is how the player skips it.
        const bool cutInEscape = kind == LATCH_KEY_DOWN && latch.keys == VK_ESCAPE && m_world.m_bCutIn &&
                                 m_bRunning && m_world.m_bLoaded && !m_world.m_bReleased;
        if (!InputOpen() && !cutInEscape)
            continue;
        // Alt is read at replay time, not when the message arrived.
        const int alt = AltHeld() ? 1 : 0;
        switch (kind)
        {
        case LATCH_KEY_DOWN:
            ReplayKeyDown(static_cast<int>(latch.keys));
            break;
        case LATCH_LDOWN:
            m_world.OnLButtonDown(latch.pt, alt);
            break;
        case LATCH_LUP:
            m_world.OnLButtonUp(latch.pt, alt);
            break;
        case LATCH_WHEEL:
            m_world.OnMouseWheel(static_cast<short>(latch.delta), alt);
            break;
        case LATCH_MOVE:
            // Only a move with exactly one of the two button flags is a drag; any other flag mix
            // is a plain move.
            if (latch.keys == MK_RBUTTON)
                m_world.OnRButtonDrag(latch.pt, alt);
            else if (latch.keys == MK_LBUTTON)
                m_world.OnLButtonDrag(latch.pt, alt);
            else
                m_world.OnMouseMove(latch.pt, alt);
            break;
        case LATCH_RDOWN:
            m_world.OnRButtonDown(latch.pt, alt);
            break;
        case LATCH_RUP:
            m_world.OnRButtonUp(latch.pt, alt);
            break;
        case LATCH_LDBLCLK:
            m_world.OnLButtonDblClk(latch.pt, alt);
            break;
        case LATCH_MDOWN:
            // The middle button zooms once per press; the release clears m_bMiddleHeld.
            if (!m_bMiddleHeld)
                m_world.ZoomCamera(1, 1);
            m_bMiddleHeld = 1;
            break;
        default:
            break;
        }
    }
}

void CSlgTask::ReplayKeyDown(int key)
{
    // Every key is ignored while the ring menu is still moving.
    if (!m_world.IsRingMenuSettled())
        return;
    CSlgWorld& w = m_world;
    // The shifted command is used only when Shift is held and it is nonzero: Shift+A sends 13,
    // while Shift+F still sends 4.
    auto command = [&](int plain, int shifted) { w.SlgCommand(m_bShiftHeld && shifted ? shifted : plain); };
    switch (key)
    {
    case VK_RETURN:
        w.OnEnter();
        break;
    case VK_SHIFT:
        m_bShiftHeld = 1;
        break;
    case VK_PAUSE:
    case 'P':
        if (!w.Clock().IsTimeFrozen())
            w.Clock().TogglePlayerPause(w.IsPauseAllowed());
        break;
    case VK_ESCAPE:
        // The menu opens as a modal task only when the world's Escape handling returns 0.
        if (w.OnEscape() == 0)
            Screen().GetTaskRequest() = TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT, 0};
        break;
    case VK_SPACE:
        w.OnSpace();
        break;
    case VK_PRIOR:
        w.OnPageUp();
        break;
    case VK_NEXT:
        w.OnPageDown();
        break;
    case VK_END:
        w.ZoomCamera(1, 0);
        break;
    case VK_HOME:
        w.ZoomCamera(0, 0);
        break;
    case VK_LEFT:
        w.OnArrowLeft();
        break;
    case VK_UP:
        w.OnArrowUp();
        break;
    case VK_RIGHT:
        w.OnArrowRight();
        break;
    case VK_DOWN:
        w.OnArrowDown();
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
        // The keys 0 to 5 select the slot of the same number.
        w.SelectUnitSlot(key - '0');
        break;
    case 'A':
        command(3, 13);
        break;
    case 'C':
        w.ToggleMapView(0);
        break;
    case 'F':
        command(4, 0);
        break;
    case 'G':
        command(5, 15);
        break;
    case 'H':
        command(1, 11);
        break;
    case 'I':
        command(9, 0);
        break;
    case 'M':
        command(2, 12);
        break;
    case 'O':
        command(10, 0);
        break;
    case 'R':
        command(7, 0);
        break;
    case 'S':
        command(6, 16);
        break;
    case 'W':
        w.SignalRadarMode();
        break;
    case VK_NUMPAD2:
        w.OnNumpad2();
        break;
    case VK_NUMPAD4:
        w.OnNumpad4();
        break;
    case VK_NUMPAD6:
        w.OnNumpad6();
        break;
    case VK_NUMPAD8:
        w.OnNumpad8();
        break;
    case VK_ADD:
        w.ZoomCameraBy(-96.0f);
        break;
    case VK_SUBTRACT:
        w.ZoomCameraBy(96.0f);
        break;
    case VK_F2:
    {
        // F2 flips camera smoothing and shows notice 1 when it was on, 0 when it was off.
        const int was = w.m_bCameraSmoothing;
        w.m_bCameraSmoothing = was ? 0 : 1;
        w.ShowNotice(was ? 1 : 0, 1);
        break;
    }
    case VK_F3:
        w.ShowNotice(w.ToggleCameraOption() ? 2 : 3, 1);
        break;
    case VK_F4:
        // F4 does nothing in the map view.
        if (!w.m_bMapView)
            w.ShowNotice(w.ToggleCameraFlag() ? 4 : 5, 1);
        break;
    case VK_F5:
    {
        static const int kNotice[3] = {8, 7, 6};
        // F5 steps the display state 0, 1, 2, then back to 0, and any value outside 0 to 2 goes to
        // 0; the table gives notices 8, 7 and 6 for them.
        w.m_nDisplayState = w.m_nDisplayState >= 0 && w.m_nDisplayState < 2 ? w.m_nDisplayState + 1 : 0;
        w.ShowNotice(kNotice[w.m_nDisplayState], 1);
        break;
    }
    case VK_F6:
        w.ShowNotice(w.SignalRadar() ? 9 : 10, 1);
        break;
    case VK_F7:
        w.ShowNotice(w.ToggleConsole(1) ? 11 : 12, 1);
        break;
    case VK_F8:
        w.ShowNotice(w.ToggleMarkerDetail() ? 13 : 14, 1);
        break;
    default:
        break;
    }
}

CTask* SlgConstructBattleTask(CGameFrame* frame)
{
    // Returns nullptr when the allocation fails; otherwise the unit factory and the HUD are
    // installed in the new task's world before it is handed out.
    CSlgTask* task = new (std::nothrow) CSlgTask(frame);
    if (task)
    {
        SlgInstallUnitFactory(task->World());
        SlgInstallHud(task->World());
    }
    return task;
}
