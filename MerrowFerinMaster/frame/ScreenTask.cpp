/*
 * Gives screen tasks their view of the game frame and a shared base built on a 2D manager.
 * CGameFrameScreen passes each IScreenFrame call straight to the CGameFrame it was built with.
 * CScreenTask reaches the frame only through Screen(). That is either the IScreenFrame passed in
 * or its own CGameFrameScreen. The task owns at most one CGMan: the device, scene and update
 * handlers pass through to it, and they return 0 while it is absent.
 */
#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/OrnPath.h"
#include "frame/CGameFrame.h"
#include "frame/state/GameState.h"

#include <new>

// Like every forwarder below, this one dereferences the frame pointer given at construction
// without a null check.
HWND CGameFrameScreen::GetHWND() const
{
    return m_pFrame->GetHWND();
}

IDirect3DDevice8* CGameFrameScreen::GetDevice() const
{
    return m_pFrame->GetDevice();
}

const char* CGameFrameScreen::GetProgramFolder() const
{
    return m_pFrame->GetProgramFolder();
}

const CIdxRead* CGameFrameScreen::GetBaseTable() const
{
    return m_pFrame->GetBaseTable();
}

CBgmChannel* CGameFrameScreen::GetBgmChannel() const
{
    return m_pFrame->GetBgmChannel();
}

CDS* CGameFrameScreen::GetSound() const
{
    return m_pFrame->GetSound();
}

GameState* CGameFrameScreen::GetGameState() const
{
    return m_pFrame->GetGameState();
}

void CGameFrameScreen::PlaySystemSound(int n)
{
    m_pFrame->PlaySystemSound(n);
}

LONG CGameFrameScreen::SaveSettings()
{
    return m_pFrame->SaveSettings();
}

LONG CGameFrameScreen::ChangeScreenMode(const void* settings)
{
    return m_pFrame->ChangeScreenMode(settings);
}

TaskRequest& CGameFrameScreen::GetTaskRequest()
{
    return m_pFrame->GetTaskRequest();
}

BOOL CGameFrameScreen::IsFullScreen() const
{
    return m_pFrame->IsFullScreen();
}

void CGameFrameScreen::Pause(BOOL pause)
{
    m_pFrame->Pause(pause);
}

void CGameFrameScreen::PostClose()
{
    m_pFrame->PostClose();
}

void CGameFrameScreen::PresentGDISurface()
{
    m_pFrame->PresentGDISurface();
}

// Truncates rather than rounds: 0.0167 s gives 16.7 ms and returns 16.
DWORD ElapsedMilliseconds(float elapsedSeconds)
{
    // The negated test also catches NaN, since every comparison with NaN is false.
    const float ms = elapsedSeconds * 1000.0f;
    // A negative or absurd elapsed time must not wrap into a huge step.
    if (!(ms > 0.0f))
        return 0;
    // 4294967295.0f rounds to 4294967296 as a float, so anything at or beyond the DWORD range is
    // clamped here before the cast, which would otherwise be out of range.
    if (ms >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(ms);
}

// m_frameScreen is declared before m_pScreen, so it is already built when m_pScreen may take its
// address.
CScreenTask::CScreenTask(CGameFrame* frame, IScreenFrame* screen)
    : CTask(frame), m_frameScreen(frame), m_pScreen(screen ? screen : &m_frameScreen)
{}

// Deleting a null manager does nothing, so a task that never called CreateManager ends cleanly.
CScreenTask::~CScreenTask()
{
    delete m_pGMan;
}

LONG CScreenTask::OnValidateDevice(IDirect3DDevice8* device)
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->ValidateDevice(device)) : 0;
}

LONG CScreenTask::OnScene()
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->Render()) : 0;
}

LONG CScreenTask::OnInvalidateDevice()
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->InvalidateDevice()) : 0;
}

LONG CScreenTask::OnUpdateFrame(float elapsedSeconds)
{
    return m_pGMan ? static_cast<LONG>(m_pGMan->UpdateObjects(ElapsedMilliseconds(elapsedSeconds))) : 0;
}

LONG CScreenTask::UpdateWithControlBoost(float elapsedSeconds)
{
    // Bit 0x8000 means the key is down now and bit 0x0001 that it was pressed since the last call;
    // a 16 ms step becomes 160 ms.
    DWORD ms = ElapsedMilliseconds(elapsedSeconds);
    // Read in every case, so that a press while there is no manager does not speed up a later frame.
    if (GetAsyncKeyState(VK_CONTROL) & 0x8001)
        ms *= 10;
    return m_pGMan ? static_cast<LONG>(m_pGMan->UpdateObjects(ms)) : 0;
}

LONG CScreenTask::CreateManager()
{
    // The old manager goes first, so its objects never outlive the replacement.
    delete m_pGMan;
    // On failure m_pGMan stays null, and every handler then returns 0.
    m_pGMan = new (std::nothrow) CGMan;
    if (!m_pGMan)
        return VQERR_OUT_OF_MEMORY;
    // A manager without window or device opens no object, and the caller reports that.
    m_pGMan->Init(Screen().GetHWND(), Screen().GetDevice(), 4096);
    return 0;
}

std::string CScreenTask::ProgramPath(const char* part1, const char* part2) const
{
    // A null part counts as empty: ("bgm\\", NULL) joins "bgm\\" under the program folder.
    const std::string name = std::string(part1 ? part1 : "") + (part2 ? part2 : "");
    return JoinProgramFolder(Screen().GetProgramFolder(), name.c_str());
}

BOOL CScreenTask::OpenTextureSection(const CIdxRead& table) const
{
    // Any depth other than 32, such as 16 or 24, selects TEX16.
    return table.OpenSection(State().settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16");
}

GameState& CScreenTask::State() const
{
    // The frame must have a game state; a null one is dereferenced here.
    return *Screen().GetGameState();
}
