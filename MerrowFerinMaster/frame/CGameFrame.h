// The game's one application object: configuration, base table, sounds, settings, the device and the
// frame-wide 2D resources, the task stack, and the routing of window messages and device events to it.
#pragma once

#include "Orn2DGrp/CGObj.h"
#include "OrnApp/CD3DFrame.h"
#include "frame/CTaskStack.h"
#include "frame/GameDef.h"
#include "platform/d3dx8math.h"

#include <string>

class CBgmChannel;
class CDS;
class CDShow;
class CGMan;
class CIdxRead;
class CSystemSound;
struct GameState;

// Frame flags.
enum FRAME_FLAG : DWORD
{
    FRAME_TASK_RUNNING = 0x1,  // mirrors the task stack: input, interval events and updates go to a task
    FRAME_DEVICE_INITED = 0x2, // OnInitDevice has run its full path
    FRAME_HW_TNL = 0x4,        // hardware vertex processing allowed
    FRAME_MODE_TOGGLE = 0x8,   // started in a window: Alt+Enter toggles the screen mode
};

// The base table: a loose file, else the member of the first pack archive (both under the program folder).
inline constexpr char VQ_BASE_TABLE[] = "dat\\vq_base.tbl";
inline constexpr char VQ_BASE_TABLE_MEMBER[] = "dat\\vqdat000.pak+vq_base.tbl";
inline constexpr char VQ_CONFIG_FILE[] = "VQ_config.ini";
// The heroine count when PARAM/NUM_HEROINES is missing or not positive.
inline constexpr int VQ_DEFAULT_HEROINES = 5;

// The device takes 32-bit textures: A8R8G8B8 is accepted as it is or as X8R8G8B8.
BOOL IsTexture32Supported(IDirect3DDevice8* device);
// The 2D layout is drawn for 640 x 480; this scales it to the client size.
// The client sizes VQ_config.ini may ask for: from half the 640 x 480 layout (smaller leaves its text
// unreadable) to 8192 pixels a side (larger than any display, and than the back buffers renderers offer).
// A size outside falls back to 640 x 480 whole.
inline constexpr DWORD VQ_MIN_CLIENT_WIDTH = 320;
inline constexpr DWORD VQ_MIN_CLIENT_HEIGHT = 240;
inline constexpr DWORD VQ_MAX_CLIENT_SIZE = 8192;
bool IsClientSizeUsable(DWORD width, DWORD height);
D3DXMATRIX MakeLayoutTransform(DWORD width, DWORD height);

class CGameFrame : public CD3DFrame, private ITaskHost
{
public:
    // tasks: the table the dispatcher builds tasks from; NULL: none yet (SetTaskTable).
    explicit CGameFrame(const CTaskFactory* tasks = nullptr);
    ~CGameFrame() override;

    // The window part of the creation record: class, icons, title, accelerators, and windowed when the
    // command line holds "-w" or "/w".
    static int FillCreateState(HINSTANCE instance, const char* commandLine, tagD3DAppCreateState* state);
    // The game program's frame runner: holds the frame, gives it the task table, fills its creation record
    // from the command line, creates it and runs it until its window closes. The final code;
    // VQERR_OUT_OF_MEMORY without a frame.
    static LONG RunHeld(HINSTANCE instance, const char* commandLine, const CTaskFactory& tasks);
    void SetTaskTable(const CTaskFactory* tasks);
    using CD3DFrame::Create;
    LONG Create(tagD3DAppCreateState* state);
    // The main loop; a fatal error that had to close the window (a failed screen-mode toggle) is its result.
    LONG Run() override;

    // What the tasks use of the frame.
    HWND GetHWND() const { return *this; }
    IDirect3DDevice8* GetDevice() const { return GetD3DDevice(); }
    // Ends with a backslash.
    const char* GetProgramFolder() const { return GetModulePath(); }
    // Tasks select sections on copies of it.
    const CIdxRead* GetBaseTable() const { return m_pBaseTable; }
    CBgmChannel* GetBgmChannel() const { return m_pBgm; }
    CDS* GetSound() const { return m_pSound; }
    GameState* GetGameState() const { return m_pGameState; }
    CDShow* GetMoviePlayer() const { return m_pMovie; }
    // The frame's pending request, read and cleared at the start of the next frame.
    TaskRequest& GetTaskRequest();
    LONG StartTask(const TaskRequest* request);

    // Unless sound effects are off: system sound n (0 focus, 1 decide, 2 cancel, or a key frame's sound).
    void PlaySystemSound(int n);
    // The settings screen's result: ints 0-13 of a settings record. A colour depth the display cannot be
    // reset to is refused: the old depth stays in force and in the settings, and the code is returned.
    LONG ChangeScreenMode(const void* settings);
    LONG SaveSettings();
    LONG LoadSystemResources();

    // The pause, surface number and close of the Direct3D frame, for the movie task.
    using CD3DFrame::GetCurrentSurfaceNo;
    using CD3DFrame::GetDeviceClearParam;
    using CD3DFrame::SetDeviceClearParam;

    DWORD GetFrameFlags() const { return m_dwFrameFlags; }
    const CTaskStack* GetTaskStack() const { return m_pTasks; }
    CGMan* GetFrameManager() const { return m_pFrameMan; }
    HGOBJ GetBlankObject() const { return m_hBlank; }
    // The settings file (slot 0 of BASE/SAVEDATA under the program folder); empty before Create read it.
    const std::string& GetSettingsPath() const { return m_strSettingsPath; }

protected:
    // CAppFrame handlers: input and messages go to the newest task.
    void OnApp(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnChar(char ch, LPARAM lParam) override;
    int OnClose() override;
    void OnCommand(UINT wParam, LPARAM lParam) override;
    void OnDestroy() override;
    void OnEndSession(BOOL ending) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnKeyUp(int virtualKey, LPARAM lParam) override;
    void OnLButtonDblClk(UINT keyFlags, POINT pt) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnLButtonUp(UINT keyFlags, POINT pt) override;
    void OnMButtonUp(UINT keyFlags, POINT pt) override;
    void OnMButtonDblClk(UINT keyFlags, POINT pt) override;
    void OnMButtonDown(UINT keyFlags, POINT pt) override;
    void OnMouseWheel(UINT keyFlags, short delta, POINT pt) override;
    void OnMouseMove(UINT keyFlags, POINT pt) override;
    void OnRButtonDblClk(UINT keyFlags, POINT pt) override;
    void OnRButtonDown(UINT keyFlags, POINT pt) override;
    void OnRButtonUp(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // CD3DFrame hooks.
    BOOL ConfirmDevice(const D3DCAPS8& caps, DWORD behavior, D3DFORMAT format) override;
    LONG OnInitApp() override;
    LONG OnInitDevice() override;
    LONG OnValidateDevice() override;
    LONG OnUpdateFrame(float elapsed) override;
    LONG OnScene() override;
    LONG OnInvalidateDevice() override;
    LONG OnDeleteDevice() override;
    LONG OnCleanupApp() override;
    LONG OnIntervalEvent(DWORD missed) override;

    // The newest task while one runs, else NULL.
    CTask* ActiveTask() const;
    // The colour depth's font table, cursor and BLANK picture (the old BLANK object is closed).
    LONG LoadDepthResources();
    // Ends the game with the code after the next close, whatever the tasks say about closing.
    void FailFatally(LONG code);

    CTaskStack* m_pTasks = nullptr;
    GameState* m_pGameState = nullptr;
    CGMan* m_pFrameMan = nullptr;
    CDS* m_pSound = nullptr;
    CBgmChannel* m_pBgm = nullptr;
    CSystemSound* m_pSystemSound = nullptr;
    CDShow* m_pMovie = nullptr;
    CIdxRead* m_pBaseTable = nullptr;
    DWORD m_dwFrameFlags = 0;

    DWORD m_dwSoundRate = 44100;
    DWORD m_dwMaxSounds = 8;
    HGOBJ m_hBlank = nullptr;
    std::string m_strSettingsPath;
    LONG m_lFatalError = 0;

private:
    // ITaskHost: what the task stack needs of the frame.
    void GetDeviceClearParam(TaskClearParam* param) const override;
    void SetDeviceClearParam(const TaskClearParam& param) override;
    void StopFrameClock() override;
    void StartFrameClock() override;
    LONG UpdateFrameObjects(DWORD milliseconds) override;
    void RenderFrameObjects() override;
    void ValidateFrameObjects(IDirect3DDevice8* device) override;
    void InvalidateFrameObjects() override;
    void ReleaseFrameObjects() override;
};
