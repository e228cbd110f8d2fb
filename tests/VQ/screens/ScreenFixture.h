// The frame a screen task sees in the screen tests: a real window, device, sound object and task stack over
// the sample game folder. The fixture plays the game frame: it routes the window's messages and input to the
// newest task as the game frame does, and the tasks a screen asks for are stand-ins that pop with a param the
// test chooses, unless the test made their id real.
//
// A test file makes its screen real by registering a maker for the id at namespace scope and naming the id
// in its fixture's SetUp:
//     const bool kRegistered = ScreenTaskTest::RegisterScreen(TASK_ID_MAP, [](IScreenFrame* s) -> CTask* {
//         return new CMapTask(nullptr, s); });
//     ... SetUp() { ScreenTaskTest::SetUp(); Real({TASK_ID_MAP}); }
#pragma once

#include "frame/CTaskFactory.h"
#include "frame/CTaskStack.h"
#include "frame/ScreenTask.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"

#include "GameLayout.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CDS.h"
#include "d3d_support.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

bool operator==(const TaskRequest& a, const TaskRequest& b);
std::ostream& operator<<(std::ostream& os, const TaskRequest& r);

inline constexpr float kFrame = 0.05f;
inline constexpr LONG kBadData = static_cast<LONG>(0xF1FF0000);
inline constexpr LONG kNoFile = static_cast<LONG>(0x41FFFFFD);

class ScreenTaskTest : public d3dtest::DeviceTest, public IScreenFrame
{
public:
    using ScreenMaker = CTask* (*)(IScreenFrame* screen);

    // Makes the tasks of the id real in every fixture that names it with Real; true, for a namespace-scope
    // initializer. A later maker of the same id replaces the earlier one.
    static bool RegisterScreen(int id, ScreenMaker make);

    // IScreenFrame
    HWND GetHWND() const override { return m_hwnd; }
    IDirect3DDevice8* GetDevice() const override { return m_device; }
    const char* GetProgramFolder() const override { return m_folder.c_str(); }
    const CIdxRead* GetBaseTable() const override { return &m_base; }
    CBgmChannel* GetBgmChannel() const override { return m_bgm.get(); }
    GameState* GetGameState() const override { return m_state.get(); }
    CDS* GetSound() const override { return m_ds.get(); }
    void PlaySystemSound(int n) override { calls.push_back("system sound " + std::to_string(n)); }
    LONG SaveSettings() override;
    LONG ChangeScreenMode(const void* settings) override;
    TaskRequest& GetTaskRequest() override { return m_stack->Request(); }
    BOOL IsFullScreen() const override { return FALSE; }
    void Pause(BOOL pause) override { calls.push_back(pause ? "pause" : "resume"); }
    void PostClose() override { calls.push_back("close"); }
    void PresentGDISurface() override { calls.push_back("blank"); }

    // The task the stack makes for the id: the registered screen when the test made the id real, else a
    // stand-in. A fixture may override it to make a task of its own.
    virtual CTask* Make(int id);

    // Params the stand-ins of these ids hand down.
    std::map<int, int32_t> popParam;
    // The frame calls the tasks made, in order: "system sound n", "save settings", "screen mode", "pause",
    // "resume", "close", "blank".
    std::vector<std::string> calls;
    // The settings images ChangeScreenMode was given, in order (ints 0-13).
    std::vector<std::vector<int32_t>> screenModes;
    // The system sounds the button groups asked the frame for, in order. The frame plays them as it plays a
    // task's own (PlaySystemSound); they are kept apart so that `calls` holds only what the tasks called.
    std::vector<int> ratSounds;
    // Task messages delivered, in order.
    std::vector<std::pair<UINT, WPARAM>> delivered;

protected:
    void SetUp() override;
    void TearDown() override;

    void UseFolder(const std::string& folder);
    void Real(std::initializer_list<int> ids) { m_real.insert(ids.begin(), ids.end()); }

    // A new window, device and sound object of the client size, laid out as the game frame lays out its
    // 640 x 480 screens on it. Only while the stack is empty: the tasks hold the device through their
    // managers. The fixture starts at 64 x 48, untransformed.
    void UseClientSize(UINT width, UINT height);
    // The game's own size, so that clicks and probes use layout pixels, on a shown window: the mouse finds
    // only a shown window under the cursor, as the game's is.
    void UseGameSize()
    {
        UseClientSize(640, 480);
        ShowWindow(m_hwnd, SW_SHOW);
    }
    UINT ClientWidth() const { return m_width; }
    UINT ClientHeight() const { return m_height; }

    // Writes the request and serves it with a frame; the frame's result.
    LONG Start(int id, int mode, int32_t param);
    LONG Frame(float seconds = kFrame);
    // Frames until the condition holds, at most `seconds`; whether it held.
    bool RunUntil(const std::function<bool()>& condition, double seconds, float step = kFrame);
    // Draws every task into the back buffer as the frame's scene does and reads it (m_frame, Pixel).
    void Render(D3DCOLOR clear = 0xFF000000);
    // Keeps the last frame read as <name>.png in the folder the environment variable names, when it is set,
    // for looking at it.
    void Snapshot(const char* folderVariable, const std::string& name) const;
    // The last frame read against golden/<name>.png beside these tests (ORN_UPDATE_GOLDEN=1 rewrites it).
    ::testing::AssertionResult MatchesGolden(const std::string& name) const
    {
        return d3dtest::MatchesGolden(name, m_frame, m_frameWidth, m_frameHeight, 2);
    }

    // The window's messages, routed as the game frame routes them: task messages to the newest task (the
    // button groups' sound requests to ratSounds, the music's end to the BGM channel first), input to the 2D
    // managers' buttons and then the newest task.
    void Pump();
    void Deliver(UINT msg, WPARAM wParam, LPARAM lParam = 0);
    bool Delivered(UINT msg, WPARAM wParam) const;

    // A layout point (the 640 x 480 screen) in client pixels, as the frame's layout transform puts it.
    POINT ToClient(int x, int y) const;
    // The rectangle of a button's picture at its layout's idle frame, in layout pixels, read from the game
    // folder's button set (a game path such as "grp32\\title\\tiny.rat").
    ::testing::AssertionResult LayoutButton(const std::string& ratPath, int buttonId,
                                            gametest::Box& box) const;
    // Clicks the centre of the layout box.
    void ClickBox(const gametest::Box& box);

    // Mouse input in client pixels through the window system's translation, pumped. Buttons 0 left, 1 right.
    void MoveMouse(int x, int y);
    void MouseButton(int x, int y, bool down, int button = 0);
    // Move, press and release, with a frame between each so that the buttons see the focus before the press.
    void Click(int x, int y, int button = 0);
    void Key(int virtualKey);

    TaskRequest Pending() { return m_stack->Request(); }
    void ClearPending() { m_stack->Request() = TaskRequest{}; }
    template <class T>
    T* Active() const
    {
        return dynamic_cast<T*>(m_stack->GetActiveTask());
    }
    TaskEntry* Entry(size_t fromNewest = 0) const { return m_stack->GetEntry(fromNewest); }

    HWND m_hwnd = nullptr;
    std::string m_folder;
    CIdxRead m_base;
    std::unique_ptr<CDS> m_ds;
    std::unique_ptr<GameState> m_state;
    std::unique_ptr<CBgmChannel> m_bgm;
    CTaskFactory m_factory;
    std::unique_ptr<CTaskStack> m_stack;
    std::set<int> m_real;

private:
    class NullHost : public ITaskHost
    {
    public:
        void GetDeviceClearParam(TaskClearParam* param) const override { *param = TASK_CLEAR_DEFAULT; }
        void SetDeviceClearParam(const TaskClearParam&) override {}
        void StopFrameClock() override {}
        void StartFrameClock() override {}
        LONG UpdateFrameObjects(DWORD) override { return 0; }
        void RenderFrameObjects() override {}
        void ValidateFrameObjects(IDirect3DDevice8*) override {}
        void InvalidateFrameObjects() override {}
        void ReleaseFrameObjects() override {}
    };

    void MakeSound();
    void ReleaseFrame();

    NullHost m_host;
    // As the game frame's own manager: the layout transform holds only while a manager lives.
    std::unique_ptr<CGMan> m_frameMan;
    UINT m_width = kWidth;
    UINT m_height = kHeight;
};
