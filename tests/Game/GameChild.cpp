// The game program with a scripted player, started by the game tests from a copy of the generated game
// folder:
//   VQGameChild <frame file>         the title script
//   VQGameChild --map <frame file>   the map script
//   VQGameChild --save <frame file>  the save script (the frame file is not written)
//   VQGameChild --load <frame file>  the load script, in the folder the save script left
// It runs the game's own entry and frame. Between frames, on the main thread, a script watches the task
// stack and the screen and moves and clicks the mouse as a player would.
// The title script waits for the logo movie, the idle title (written to <frame file> as a binary PPM), opens
// the exit question with the exit button and answers yes.
// The map script waits for the idle title, starts a new game with its first button, clicks the chapter title
// away once it has played in, clicks through the story's pages until the first page of the talk window has
// typed out and settled (talk_page.ppm beside <frame file>), opens the backlog with Page Up (backlog.ppm) and
// closes it with Escape, clicks on to the first choice (choice.ppm) and presses its first bar, clicks through
// the rest of the scene, goes on from the eyecatch that follows (its next button, yes to the question) and
// through the scene that sets up the map, waits for the map to settle (written to <frame file>), focuses and
// clicks the first place that has an event, clicks through its scene (closing a parameter screen with Escape
// if one comes), and waits for the map to come back from the story; then it closes the game. The save script
// starts a new game (clicking its chapter title away, through the story's pages and choice, going on from the
// eyecatch), switches the map to block 2, opens the menu with Escape, saves into slot 3 through the save
// screen and its question, closes the save screen and the menu and closes the game. The load
// script loads slot 3 from the title's load screen and waits for the map the save resumes. Standard output:
// "stage <name> [details]" for every step reached, "measure <figure> <values>" for the title's start-up time
// and frame rate, "fail <step> <why>" when a step is not reached in time, "requests" with the task requests
// that waited for an update, "tasks" with the ids of the tasks made, "result=<code>" at the end.
#include "GameLayout.h"

#include "CGMan.h"
#include "CIdxRead.h"
#include "adventure/AdvTask.h"
#include "frame/ButtonSet.h"
#include "frame/CGameFrame.h"
#include "frame/CTaskStack.h"
#include "frame/StartUp.h"
#include "frame/TablePattern.h"
#include "frame/state/GameState.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "program/GameTasks.h"
#include "screens/ChapterTitleTask.h"
#include "screens/DialogTask.h"
#include "screens/EyecatchTask.h"
#include "screens/SaveLoadTask.h"
#include "screens/map/MapTask.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT WM_SCRIPT_TICK = WM_APP + 0x100;
constexpr int kTickMs = 15;
// A screen counts as settled when nothing outside the moving areas changed for this long.
constexpr double kSettledMs = 400;
// The whole run; the script's own waits are shorter.
constexpr double kWatchdogMs = 110000;
// Phase limits are for a quiet machine; a loaded two-core machine running the sanitizer build is slower.
constexpr double kSlack = 4;

constexpr int kTaskAdventure = 1;
constexpr int kTaskDialog = 4;
constexpr int kTaskMap = 5;
constexpr int kTaskTitle = 8;
constexpr int kTaskMovie = 9;
constexpr int kTitleNewGameButton = 1;
constexpr int kTitleExitButton = 5;
constexpr int kDialogYesButton = 110;
constexpr int kDialogKindExit = 1;
// Where the cursor rests while a screen is captured: away from every button.
constexpr int kRestX = 4;
constexpr int kRestY = 4;
// The drawn cursor lies within this distance of its hot spot.
constexpr int kCursorReach = 40;
constexpr int kLayoutWidth = 640;
constexpr int kLayoutHeight = 480;

void Out(const std::string& line)
{
    const std::string text = line + "\n";
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The frame keeps its task stack to itself; the script only reads it.
struct FrameView : CGameFrame
{
    static const CTaskStack* Tasks(const CGameFrame& frame) { return frame.*(&FrameView::m_pTasks); }
};

struct Shot
{
    std::vector<DWORD> argb;
    UINT width = 0, height = 0;
};

int Channel(DWORD c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

bool Near(DWORD a, DWORD b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > 8)
            return false;
    return true;
}

bool InAny(const std::vector<gametest::Box>& boxes, int x, int y)
{
    for (const gametest::Box& b : boxes)
        if (b.Contains(x, y))
            return true;
    return false;
}

// Pixels that differ, inside `only` when given, outside `skip` always.
size_t CountChanged(const Shot& a, const Shot& b, const std::vector<gametest::Box>& skip,
                    const gametest::Box* only = nullptr)
{
    if (a.width != b.width || a.height != b.height)
        return SIZE_MAX;
    size_t changed = 0;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x)
        {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            if ((only && !only->Contains(ix, iy)) || InAny(skip, ix, iy))
                continue;
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (!Near(a.argb[i], b.argb[i]))
                ++changed;
        }
    return changed;
}

// Mean of the colour channels, 0 to 255.
double Brightness(const std::vector<DWORD>& argb)
{
    if (argb.empty())
        return 0;
    double sum = 0;
    for (DWORD c : argb)
        sum += Channel(c, 0) + Channel(c, 8) + Channel(c, 16);
    return sum / (3.0 * static_cast<double>(argb.size()));
}

bool WritePpm(const std::string& path, const Shot& shot)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%u %u\n255\n", shot.width, shot.height);
    std::vector<unsigned char> rgb;
    rgb.reserve(shot.argb.size() * 3);
    for (DWORD c : shot.argb)
    {
        rgb.push_back(static_cast<unsigned char>(Channel(c, 16)));
        rgb.push_back(static_cast<unsigned char>(Channel(c, 8)));
        rgb.push_back(static_cast<unsigned char>(Channel(c, 0)));
    }
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

std::string Hex(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

// What the frame served, for the scripts and the end of the run: every request pending at the start of an
// update, in order (a request a task makes in its Init is served at once and never waits there), and every
// task the frame made.
struct FrameLog
{
    std::vector<TaskRequest> requests;
    std::vector<int> made;
};
FrameLog g_log;

// The pieces every script shares: the live frame, its stack, the screen read back and the mouse.
class ScriptBase
{
public:
    explicit ScriptBase(std::string framePath) : m_framePath(std::move(framePath)) {}
    virtual ~ScriptBase() = default;

    virtual void Tick() = 0;
    // Every step reached: the game is closing.
    virtual bool Finished() const = 0;
    bool Failed() const { return m_failed; }
    // Each step is named by the stage it waits for.
    virtual const char* StepName() const = 0;
    // Lines for the end of the run, once the game has ended.
    virtual void Report() const {}

protected:
    // The frame while its window lives; NULL before Create and once the window is gone.
    static CGameFrame* LiveFrame();
    void Fail(const std::string& why);
    // The step stops: no further step is taken.
    virtual void Stop() = 0;
    void BeginStep(const std::string& line);
    bool ReadGameFile(const std::string& gamePath, std::vector<uint8_t>& bytes) const;
    gametest::FileReader Reader() const;
    const TaskEntry* Newest(CGameFrame& frame) const;
    size_t TaskCount(CGameFrame& frame) const;
    // Reads the back buffer; true once the screen has changed since the step began and has then stayed the
    // same outside the moving areas for kSettledMs. A screen still waiting for its picture to start is not
    // taken for a settled one. changeFirst false: a screen the step finds already shown may settle at once.
    bool Settled(CGameFrame& frame, bool changeFirst = true);
    // Down now, up on a later tick, as a hand would; `box` in client pixels.
    void Click(HWND hwnd, const gametest::Box& box);
    // The button's picture differs from `before` away from the cursor resting on its centre: it has the
    // focus.
    bool ButtonChanged(CGameFrame& frame, const Shot& before, const gametest::Box& box);
    // The title's button set, found the way the game finds it; its moving areas join m_moving.
    bool TitleLayout(CGameFrame& frame, gametest::Layout& layout);
    // The box of a title button in client pixels.
    bool TitleButton(CGameFrame& frame, int button, gametest::Box& box);
    static CMapTask* MapOf(const TaskEntry* top);
    // A new game opens with its chapter's title: once the picture has played in, a click dismisses it.
    static void DismissChapterTitle(HWND hwnd, const TaskEntry* top);
    // The eyecatch after the chapter title: its next button, then yes to the question, each pressed again
    // until it takes (a layout still playing in takes no clicks). Nothing while neither is on top.
    void GoOnFromEyecatch(CGameFrame& frame, const TaskEntry* top);
    // A scene's parameter screen: Escape until it goes. Whether one was shown.
    bool CloseParameters(HWND hwnd, const TaskEntry* top);
    // The story's task when it is the newest, else NULL.
    static CAdvTask* AdventureOf(const TaskEntry* top);
    // The story goes on as an impatient player takes it: a click on a page, which shows a page still typing
    // whole and turns a page that has typed out, and the first choice's bar pressed at a choice.
    void AdvanceStory(HWND hwnd, const TaskEntry* top);
    // The bar of choice i in client pixels.
    static bool ChoiceBox(HWND hwnd, const Esk_Draw& draw, int i, gametest::Box& box);
    // Move, press, release, then again after a pause, for as long as it is called.
    void PressAgain(HWND hwnd, const gametest::Box& box);
    // A frame file beside <frame file>.
    std::string SiblingFrame(const char* name) const;
    // A layout box in the window's client pixels: the frame scales its 640 x 480 layout to the client area.
    static gametest::Box ToClient(HWND hwnd, const gametest::Box& layout);

    std::string m_framePath;
    Clock::time_point m_stepStart = Clock::now();
    bool m_failed = false;
    bool m_acted = false; // the current step's input was injected
    Clock::time_point m_actedAt;
    bool m_released = false;

    std::string m_folder; // the program folder, as the frame names it
    std::vector<gametest::Box> m_moving;

    Shot m_last, m_now;
    Clock::time_point m_unchangedSince;

private:
    // The next button of the first eyecatch and the yes of its question, in client pixels.
    bool EyecatchBoxes(CGameFrame& frame);

    bool m_eyecatchBoxes = false;
    bool m_eyecatchAsked = false; // the question came: the eyecatch then plays out by itself
    gametest::Box m_nextBox, m_goOnYesBox;
    const gametest::Box* m_pressing = nullptr;
    int m_pressStep = 0;
    Clock::time_point m_pressStepAt;
    bool m_parameters = false;
    Clock::time_point m_escapeAt;
    Clock::time_point m_pageClickAt;
    gametest::Box m_choiceBox;

protected:
    bool m_changed = false;
    size_t m_drawsAtChange = 0;
};

CGameFrame* ScriptBase::LiveFrame()
{
    CAppFrame* app = CAppFrame::ms_pcAppFrame;
    if (!app)
        return nullptr;
    const HWND hwnd = *app;
    if (!hwnd || !IsWindow(hwnd))
        return nullptr;
    return dynamic_cast<CGameFrame*>(app);
}

void ScriptBase::BeginStep(const std::string& line)
{
    Out("stage " + line);
    m_stepStart = Clock::now();
    m_acted = false;
    m_released = false;
    m_last = Shot();
}

void ScriptBase::Fail(const std::string& why)
{
    Out(std::string("fail ") + StepName() + " " + why);
    m_failed = true;
    Stop();
    // The game is not needed any more; a game that will not close is ended by the watchdog.
    if (CGameFrame* frame = LiveFrame())
        PostMessageA(frame->GetHWND(), WM_CLOSE, 0, 0);
}

bool ScriptBase::ReadGameFile(const std::string& gamePath, std::vector<uint8_t>& bytes) const
{
    const std::string path = m_folder + gamePath;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    const BOOL ok = size == INVALID_FILE_SIZE ? FALSE : ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    return ok && read == size;
}

gametest::FileReader ScriptBase::Reader() const
{
    return gametest::FolderReader(m_folder);
}

const TaskEntry* ScriptBase::Newest(CGameFrame& frame) const
{
    const CTaskStack* tasks = FrameView::Tasks(frame);
    return tasks && tasks->IsRunning() ? tasks->GetEntry(0) : nullptr;
}

size_t ScriptBase::TaskCount(CGameFrame& frame) const
{
    const CTaskStack* tasks = FrameView::Tasks(frame);
    return tasks ? tasks->GetCount() : 0;
}

bool ScriptBase::Settled(CGameFrame& frame, bool changeFirst)
{
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        return false;
    const size_t draws = PlatformTesting::DrawPrimitiveCount(frame.GetDevice());
    if (m_last.argb.empty() || CountChanged(m_last, m_now, m_moving) != 0)
    {
        m_changed = !m_last.argb.empty();
        m_unchangedSince = Clock::now();
        m_drawsAtChange = draws;
    }
    std::swap(m_last, m_now);
    // The game went on drawing all the while: a stalled frame is not a settled one.
    return (m_changed || !changeFirst) && MsSince(m_unchangedSince) >= kSettledMs && draws > m_drawsAtChange;
}

bool ScriptBase::ButtonChanged(CGameFrame& frame, const Shot& before, const gametest::Box& box)
{
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        return false;
    std::vector<gametest::Box> skip = m_moving;
    skip.push_back({box.CenterX() - kCursorReach, box.CenterY() - kCursorReach, box.CenterX() + kCursorReach,
                    box.CenterY() + kCursorReach});
    return CountChanged(before, m_now, skip, &box) > 20;
}

void ScriptBase::Click(HWND hwnd, const gametest::Box& box)
{
    if (!m_acted)
    {
        PlatformTesting::InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
        m_acted = true;
        m_actedAt = Clock::now();
    }
    else if (!m_released && MsSince(m_actedAt) >= 80)
    {
        PlatformTesting::InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
        m_released = true;
    }
}

CMapTask* ScriptBase::MapOf(const TaskEntry* top)
{
    return top && top->id == kTaskMap ? dynamic_cast<CMapTask*>(top->task) : nullptr;
}

void ScriptBase::DismissChapterTitle(HWND hwnd, const TaskEntry* top)
{
    const auto* chapter =
        top && top->id == TASK_ID_CHAPTERTITLE ? dynamic_cast<CChapterTitleTask*>(top->task) : nullptr;
    if (!chapter || !(chapter->GetFlags() & CChapterTitleTask::CHAPTER_DISMISSABLE))
        return;
    PlatformTesting::InjectMouseButton(hwnd, 0, true, kRestX, kRestY);
    PlatformTesting::InjectMouseButton(hwnd, 0, false, kRestX, kRestY);
}

bool ScriptBase::EyecatchBoxes(CGameFrame& frame)
{
    m_folder = frame.GetProgramFolder();
    const SettingsRecord& settings = frame.GetGameState()->settings;
    CIdxRead base(*frame.GetBaseTable());
    std::string eyecatchTable, dialogTable;
    if (base.OpenSection(settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16"))
    {
        const char* value = base.GetStrFromKey("EYECATCH");
        eyecatchTable = value ? value : "";
        value = base.GetStrFromKey("DIALOG");
        dialogTable = value ? value : "";
    }
    std::string eyecatchRat, dialogRat;
    CIdxRead eyecatch;
    if (!eyecatchTable.empty() && eyecatch.Open((m_folder + eyecatchTable).c_str()) &&
        eyecatch.OpenSection("EYECATCH"))
        FormatTablePattern(eyecatch.GetStrFromKey("EYECATCH"), {1}, eyecatchRat);
    CIdxRead dialog;
    if (!dialogTable.empty() && dialog.Open((m_folder + dialogTable).c_str()) && dialog.OpenSection("DIALOG"))
    {
        const char* folder = dialog.GetStrFromKey("FN_BASE");
        const char* file = dialog.GetStrFromKey("go_next");
        if (folder && file)
            dialogRat = std::string(folder) + file;
    }
    gametest::Layout eyecatchLayout, dialogLayout;
    std::string why = "the eyecatch or its question names no button set";
    if (eyecatchRat.empty() || dialogRat.empty() ||
        !gametest::LoadLayout(Reader(), eyecatchRat, eyecatchLayout, why) ||
        !gametest::ButtonBox(Reader(), eyecatchLayout, CEyecatchTask::EYECATCH_NEXT, m_nextBox, why) ||
        !gametest::LoadLayout(Reader(), dialogRat, dialogLayout, why) ||
        !gametest::ButtonBox(Reader(), dialogLayout, kDialogYesButton, m_goOnYesBox, why))
    {
        Fail(why);
        return false;
    }
    m_nextBox = ToClient(frame.GetHWND(), m_nextBox);
    m_goOnYesBox = ToClient(frame.GetHWND(), m_goOnYesBox);
    Out("layout eyecatch " + eyecatchRat + " " + dialogRat);
    return true;
}

void ScriptBase::PressAgain(HWND hwnd, const gametest::Box& box)
{
    if (m_pressing != &box)
    {
        m_pressing = &box;
        m_pressStep = 0;
    }
    const double since = MsSince(m_pressStepAt);
    switch (m_pressStep)
    {
    case 0:
        PlatformTesting::InjectMouseMove(hwnd, box.CenterX(), box.CenterY());
        break;
    case 1:
        if (since < 150)
            return;
        PlatformTesting::InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
        break;
    case 2:
        if (since < 80)
            return;
        PlatformTesting::InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
        break;
    default:
        if (since < 500)
            return;
        m_pressStep = 0;
        return;
    }
    ++m_pressStep;
    m_pressStepAt = Clock::now();
}

void ScriptBase::GoOnFromEyecatch(CGameFrame& frame, const TaskEntry* top)
{
    if (!top || m_failed)
        return;
    const bool eyecatch = top->id == TASK_ID_EYECATCH;
    const bool question = top->id == kTaskDialog && top->param == CDialogTask::DIALOG_GO_NEXT;
    if (!eyecatch && !question)
        return;
    if (!m_eyecatchBoxes && !(m_eyecatchBoxes = EyecatchBoxes(frame)))
        return;
    m_eyecatchAsked = m_eyecatchAsked || question;
    if (question)
        PressAgain(frame.GetHWND(), m_goOnYesBox);
    else if (!m_eyecatchAsked)
        PressAgain(frame.GetHWND(), m_nextBox);
}

bool ScriptBase::CloseParameters(HWND hwnd, const TaskEntry* top)
{
    if (!top || top->id != TASK_ID_PARAM)
        return m_parameters;
    // Escape while the screen still plays in does nothing: again until it goes.
    if (!m_parameters || MsSince(m_escapeAt) >= 500)
    {
        PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
        PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
        m_escapeAt = Clock::now();
    }
    m_parameters = true;
    return true;
}

CAdvTask* ScriptBase::AdventureOf(const TaskEntry* top)
{
    return top && (top->id == TASK_ID_ADV || top->id == TASK_ID_NEW) ? dynamic_cast<CAdvTask*>(top->task)
                                                                     : nullptr;
}

bool ScriptBase::ChoiceBox(HWND hwnd, const Esk_Draw& draw, int i, gametest::Box& box)
{
    RECT rc{};
    const HGOBJ text = draw.GetChoiceText(i);
    if (!text || !draw.GetManager() || !draw.GetManager()->GetRect(text, &rc))
        return false;
    box = ToClient(hwnd, gametest::Box{rc.left, rc.top, rc.right, rc.bottom});
    return true;
}

void ScriptBase::AdvanceStory(HWND hwnd, const TaskEntry* top)
{
    CAdvTask* adv = AdventureOf(top);
    if (!adv || m_failed)
        return;
    const Esk_Draw& draw = adv->Draw();
    if (draw.GetMode() == ESK_MODE_TALK && (draw.GetSubState() == 2 || draw.GetSubState() == 3))
    {
        // A click at a time: what it does has to show first.
        if (MsSince(m_pageClickAt) < 200)
            return;
        PlatformTesting::InjectMouseButton(hwnd, 0, true, kRestX, kRestY);
        PlatformTesting::InjectMouseButton(hwnd, 0, false, kRestX, kRestY);
        m_pageClickAt = Clock::now();
    }
    else if (draw.GetMode() == ESK_MODE_SELECTION && ChoiceBox(hwnd, draw, 0, m_choiceBox))
        PressAgain(hwnd, m_choiceBox);
}

std::string ScriptBase::SiblingFrame(const char* name) const
{
    const size_t slash = m_framePath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : m_framePath.substr(0, slash + 1)) + name;
}

gametest::Box ScriptBase::ToClient(HWND hwnd, const gametest::Box& layout)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    return gametest::Box{layout.left * w / kLayoutWidth, layout.top * h / kLayoutHeight,
                         layout.right * w / kLayoutWidth, layout.bottom * h / kLayoutHeight};
}

bool ScriptBase::TitleButton(CGameFrame& frame, int button, gametest::Box& box)
{
    gametest::Layout title;
    std::string why;
    if (!TitleLayout(frame, title))
        return false;
    if (!gametest::ButtonBox(Reader(), title, button, box, why))
    {
        Fail(why);
        return false;
    }
    box = ToClient(frame.GetHWND(), box);
    return true;
}

bool ScriptBase::TitleLayout(CGameFrame& frame, gametest::Layout& layout)
{
    m_folder = frame.GetProgramFolder();
    const SettingsRecord& settings = frame.GetGameState()->settings;
    CIdxRead base(*frame.GetBaseTable());
    const char* depth = settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16";
    const char* titleTable = base.OpenSection(depth) ? base.GetStrFromKey("TITLE") : nullptr;
    if (!titleTable)
    {
        Fail(std::string("no TITLE table in ") + depth);
        return false;
    }
    const std::string titleTablePath = titleTable;
    CIdxRead title;
    const char* titleRat = nullptr;
    if (title.Open((m_folder + titleTablePath).c_str()) && title.OpenSection("TITLE"))
        titleRat = title.GetStrFromKey(settings[SETTING_TITLE_PICTURE] ? "TITLE" : "TINY");
    std::string why;
    if (!titleRat)
        why = "the title table names no button set";
    else if (!gametest::LoadLayout(Reader(), titleRat, layout, why) ||
             !gametest::MovingAreas(Reader(), layout, m_moving, why))
        titleRat = nullptr;
    if (!titleRat)
    {
        Fail(why);
        return false;
    }
    Out(std::string("layout title ") + titleRat);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The title, its logo and its exit question

class TitleScript : public ScriptBase
{
public:
    using ScriptBase::ScriptBase;

    void Tick() override;
    bool Finished() const override { return m_step == Step::Fading; }
    const char* StepName() const override;
    void Report() const override;

private:
    enum class Step
    {
        FrameRunning,
        MovieTask,
        MovieFrame,
        MoviePopped,
        TitleIdle,
        ExitFocus,
        DialogTask,
        DialogIdle,
        YesFocus,
        DialogPopped,
        Fading,
        Stopped, // a step failed
    };

    void Reach(Step next, const std::string& line)
    {
        BeginStep(line);
        m_step = next;
    }
    void Stop() override { m_step = Step::Stopped; }
    bool LoadLayouts(CGameFrame& frame);

    Step m_step = Step::FrameRunning;
    gametest::Box m_exitBox, m_yesBox;
    Shot m_title, m_dialog;
    double m_idleBrightness = 0;
    // The darkest frame seen after the question ended.
    double m_fadedBrightness = 1000;
};

const char* TitleScript::StepName() const
{
    static const char* const kNames[] = {"frame-running", "movie-task",    "movie-frame", "movie-popped",
                                         "title-idle",    "exit-focus",    "dialog-task", "dialog-idle",
                                         "yes-focus",     "dialog-popped", "fading",      "stopped"};
    return kNames[static_cast<int>(m_step)];
}

void TitleScript::Report() const
{
    Out("stage closed faded=" + std::to_string(m_fadedBrightness) +
        " idle=" + std::to_string(m_idleBrightness));
}

// The title's and the exit question's button sets, found the way the game finds them.
bool TitleScript::LoadLayouts(CGameFrame& frame)
{
    gametest::Layout titleLayout;
    if (!TitleLayout(frame, titleLayout))
        return false;
    const SettingsRecord& settings = frame.GetGameState()->settings;
    CIdxRead base(*frame.GetBaseTable());
    const char* depth = settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16";
    const char* dialogTable = base.OpenSection(depth) ? base.GetStrFromKey("DIALOG") : nullptr;
    if (!dialogTable)
    {
        Fail(std::string("no DIALOG table in ") + depth);
        return false;
    }
    const std::string dialogTablePath = dialogTable;
    CIdxRead dialog;
    const char* dialogBase = nullptr;
    const char* dialogRat = nullptr;
    if (dialog.Open((m_folder + dialogTablePath).c_str()) && dialog.OpenSection("DIALOG"))
    {
        dialogBase = dialog.GetStrFromKey("FN_BASE");
        dialogRat = dialog.GetStrFromKey("exit");
    }
    if (!dialogBase || !dialogRat)
    {
        Fail("the dialog table names no button set");
        return false;
    }

    gametest::Layout dialogLayout;
    std::string why;
    if (!gametest::LoadLayout(Reader(), std::string(dialogBase) + dialogRat, dialogLayout, why) ||
        !gametest::ButtonBox(Reader(), titleLayout, kTitleExitButton, m_exitBox, why) ||
        !gametest::ButtonBox(Reader(), dialogLayout, kDialogYesButton, m_yesBox, why) ||
        !gametest::MovingAreas(Reader(), dialogLayout, m_moving, why))
    {
        Fail(why);
        return false;
    }
    Out("layout dialog " + dialogLayout.path);
    return true;
}

void TitleScript::Tick()
{
    if (m_step == Step::Stopped)
        return;
    CGameFrame* frame = LiveFrame();
    if (!frame)
        return;
    const HWND hwnd = frame->GetHWND();
    const TaskEntry* top = Newest(*frame);
    const double elapsed = MsSince(m_stepStart);

    switch (m_step)
    {
    case Step::FrameRunning:
        if (top && frame->GetDevice())
        {
            if (LoadLayouts(*frame))
                Reach(Step::MovieTask, "frame-running");
        }
        else if (elapsed > 30000 * kSlack)
            Fail("no task runs");
        break;
    case Step::MovieTask:
        if (top && top->id == kTaskMovie)
            Reach(Step::MovieFrame, "movie-task param=" + Hex(top->param));
        else if (elapsed > 10000 * kSlack)
            Fail("the movie task was not pushed; newest task " + std::to_string(top ? top->id : -1));
        break;
    case Step::MovieFrame:
    {
        std::vector<DWORD> argb;
        UINT width = 0, height = 0;
        if (PlatformTesting::ReadMovieFrame(hwnd, argb, &width, &height) && Brightness(argb) > 2)
            Reach(Step::MoviePopped, "movie-frame " + std::to_string(width) + "x" + std::to_string(height));
        else if (top && top->id != kTaskMovie)
            Fail("the movie task ended before a frame reached the window");
        else if (elapsed > 15000 * kSlack)
            Fail("no movie frame reached the window");
        break;
    }
    case Step::MoviePopped:
        if (top && top->id == kTaskTitle && TaskCount(*frame) == 1)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            Reach(Step::TitleIdle, "movie-popped");
        }
        else if (elapsed > 20000 * kSlack)
            Fail("the movie task did not end");
        break;
    case Step::TitleIdle:
        if (Settled(*frame))
        {
            m_title = m_last;
            m_idleBrightness = Brightness(m_title.argb);
            if (m_idleBrightness < 4)
                Fail("the settled title is black");
            else if (!WritePpm(m_framePath, m_title))
                Fail("cannot write " + m_framePath);
            else
                Reach(Step::ExitFocus, "title-idle brightness=" + std::to_string(m_idleBrightness));
        }
        else if (elapsed > 15000 * kSlack)
            Fail("the title never settled");
        break;
    case Step::ExitFocus:
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, m_exitBox.CenterX(), m_exitBox.CenterY());
            m_acted = true;
        }
        else if (ButtonChanged(*frame, m_title, m_exitBox))
            Reach(Step::DialogTask, "exit-focus");
        else if (elapsed > 5000 * kSlack)
            Fail("the exit button did not take the focus");
        break;
    case Step::DialogTask:
        Click(hwnd, m_exitBox);
        if (top && top->id == kTaskDialog && top->param == kDialogKindExit && TaskCount(*frame) == 2)
            Reach(Step::DialogIdle, "dialog-task kind=" + std::to_string(top->param));
        else if (elapsed > 5000 * kSlack)
            Fail("the exit button opened no exit question; newest task " +
                 std::to_string(top ? top->id : -1));
        break;
    case Step::DialogIdle:
        if (Settled(*frame))
        {
            m_dialog = m_last;
            if (CountChanged(m_title, m_dialog, m_moving) < m_title.argb.size() / 10)
                Fail("the exit question changed little of the screen");
            else
                Reach(Step::YesFocus, "dialog-idle");
        }
        else if (elapsed > 10000 * kSlack)
            Fail("the exit question never settled");
        break;
    case Step::YesFocus:
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, m_yesBox.CenterX(), m_yesBox.CenterY());
            m_acted = true;
        }
        else if (ButtonChanged(*frame, m_dialog, m_yesBox))
            Reach(Step::DialogPopped, "yes-focus");
        else if (elapsed > 5000 * kSlack)
            Fail("the yes button did not take the focus");
        break;
    case Step::DialogPopped:
        Click(hwnd, m_yesBox);
        if (m_released && top && top->id == kTaskTitle && TaskCount(*frame) == 1)
            Reach(Step::Fading, "dialog-popped");
        else if (elapsed > 5000 * kSlack)
            Fail("the exit question did not end");
        break;
    case Step::Fading:
        // Confirmed: the title fades out, then the game closes by itself.
        if (PlatformTesting::ReadBackBuffer(frame->GetDevice(), m_now.argb, &m_now.width, &m_now.height))
            m_fadedBrightness = std::min(m_fadedBrightness, Brightness(m_now.argb));
        break;
    case Step::Stopped:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// A new game on the map, a place chosen, and the map again after the story

class MapScript : public ScriptBase
{
public:
    using ScriptBase::ScriptBase;

    void Tick() override;
    bool Finished() const override { return m_step == Step::Closing; }
    const char* StepName() const override;

private:
    enum class Step
    {
        FrameRunning,
        TitleIdle,
        TalkPage,
        Backlog,
        BacklogClosed,
        Choice,
        MapTask,
        MapIdle,
        PlaceFocus,
        PlaceChosen,
        MapAgain,
        MapAgainIdle,
        Closing,
        Stopped, // a step failed
    };

    void Reach(Step next, const std::string& line)
    {
        BeginStep(line);
        m_step = next;
    }
    void Stop() override { m_step = Step::Stopped; }
    // The first place of the shown block with an event: its button's box, or false.
    bool ChoosePlace(HWND hwnd, CMapTask& map);
    // The story's place state and clock, "key=value" details.
    static std::string StoryDetails(CGameFrame& frame);

    Step m_step = Step::FrameRunning;
    gametest::Box m_newGameBox;
    gametest::Box m_placeBox;
    int m_place = -1;
    size_t m_requestsAtClick = 0;
    Shot m_map;
};

const char* MapScript::StepName() const
{
    static const char* const kNames[] = {
        "frame-running", "title-idle",  "talk-page",    "backlog",   "backlog-closed", "choice",  "map-task",
        "map-idle",      "place-focus", "place-chosen", "map-again", "map-again-idle", "closing", "stopped"};
    return kNames[static_cast<int>(m_step)];
}

bool MapScript::ChoosePlace(HWND hwnd, CMapTask& map)
{
    const CButtonSet* buttons = map.GetButtonSet();
    if (!buttons)
        return false;
    const int block = map.GetBlock();
    for (int place = 0; CMapTask::kFirstPlaceButton + place < buttons->GetCount(); ++place)
    {
        const int button = CMapTask::kFirstPlaceButton + place;
        RECT rc{};
        if (!map.GetEvent(block, place).bValid || !buttons->GetButtonRect(button, &rc))
            continue;
        m_place = place;
        m_placeBox = ToClient(hwnd, gametest::Box{rc.left, rc.top, rc.right, rc.bottom});
        return true;
    }
    return false;
}

std::string MapScript::StoryDetails(CGameFrame& frame)
{
    const StoryData& story = frame.GetGameState()->story;
    return "event=" + std::to_string(story.state.nEvent) + " block=" + std::to_string(story.state.nMapBlock) +
           " prev-block=" + std::to_string(story.state.nPrevMapBlock) +
           " place=" + std::to_string(story.state.nPlace) +
           " prev-place=" + std::to_string(story.state.nPrevPlace) + " day=" + std::to_string(story.byDay) +
           " hour=" + std::to_string(story.byHour) + " minute=" + std::to_string(story.byMinute);
}

void MapScript::Tick()
{
    if (m_step == Step::Stopped)
        return;
    CGameFrame* frame = LiveFrame();
    if (!frame)
        return;
    const HWND hwnd = frame->GetHWND();
    const TaskEntry* top = Newest(*frame);
    const double elapsed = MsSince(m_stepStart);

    switch (m_step)
    {
    case Step::FrameRunning:
        if (top && frame->GetDevice())
        {
            if (TitleButton(*frame, kTitleNewGameButton, m_newGameBox))
                Reach(Step::TitleIdle, "frame-running");
        }
        else if (elapsed > 30000 * kSlack)
            Fail("no task runs");
        break;
    case Step::TitleIdle:
        // The logo movie plays first and pops by itself.
        if (!(top && top->id == kTaskTitle && TaskCount(*frame) == 1))
        {
            if (elapsed > 20000 * kSlack)
                Fail("the title did not come; newest task " + std::to_string(top ? top->id : -1));
            break;
        }
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            m_acted = true;
        }
        else if (Settled(*frame))
        {
            PlatformTesting::InjectMouseMove(hwnd, m_newGameBox.CenterX(), m_newGameBox.CenterY());
            Reach(Step::TalkPage, "title-idle");
            // Nothing in the story or on the map keeps moving: their frames settle whole.
            m_moving.clear();
        }
        else if (elapsed > 15000 * kSlack)
            Fail("the title never settled");
        break;
    case Step::TalkPage:
    {
        if (!m_released && elapsed >= 100)
            Click(hwnd, m_newGameBox);
        DismissChapterTitle(hwnd, top);
        CAdvTask* adv = TaskCount(*frame) == 1 ? AdventureOf(top) : nullptr;
        if (m_released && adv && adv->IsRunning() == 0)
        {
            // The first page of the talk window, typed out; the pages before it are clicked on.
            const Esk_Draw& draw = adv->Draw();
            const bool waiting = draw.GetMode() == ESK_MODE_TALK && draw.GetSubState() == 3;
            if (waiting && draw.GetDrawState().nWindowKind != 1)
                AdvanceStory(hwnd, top);
            else if (waiting && Settled(*frame, false))
            {
                if (!WritePpm(SiblingFrame("talk_page.ppm"), m_last))
                    Fail("cannot write the talk page's frame");
                else
                {
                    PlatformTesting::InjectKey(hwnd, VK_PRIOR, true);
                    PlatformTesting::InjectKey(hwnd, VK_PRIOR, false);
                    Reach(Step::Backlog, "talk-page speaker=" + std::string(draw.GetDrawState().szSpeaker));
                }
            }
        }
        if (m_step == Step::TalkPage && elapsed > 15000 * kSlack)
        {
            const CAdvTask* story = AdventureOf(top);
            Fail("no talk page typed out; newest task " + std::to_string(top ? top->id : -1) +
                 (story ? " mode " + std::to_string(story->Draw().GetMode()) + "/" +
                              std::to_string(story->Draw().GetSubState()) + " running " +
                              std::to_string(story->IsRunning()) + " kind " +
                              std::to_string(story->Draw().GetDrawState().nWindowKind) + " changed " +
                              std::to_string(m_changed ? 1 : 0)
                        : std::string()));
        }
        break;
    }
    case Step::Backlog:
    {
        CAdvTask* adv = AdventureOf(top);
        if (adv && adv->Draw().GetMode() == ESK_MODE_BACKLOG && Settled(*frame, false))
        {
            if (!WritePpm(SiblingFrame("backlog.ppm"), m_last))
                Fail("cannot write the backlog's frame");
            else
            {
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
                Reach(Step::BacklogClosed, "backlog");
            }
        }
        else if (elapsed > 5000 * kSlack)
            Fail("Page Up opened no backlog");
        break;
    }
    case Step::BacklogClosed:
    {
        CAdvTask* adv = AdventureOf(top);
        if (adv && adv->Draw().GetMode() == ESK_MODE_TALK && adv->Draw().GetSubState() == 3)
            Reach(Step::Choice, "backlog-closed");
        else if (elapsed > 5000 * kSlack)
            Fail("Escape did not close the backlog");
        break;
    }
    case Step::Choice:
    {
        CAdvTask* adv = AdventureOf(top);
        if (adv && adv->Draw().GetMode() == ESK_MODE_SELECTION)
        {
            if (Settled(*frame, false))
            {
                if (!WritePpm(SiblingFrame("choice.ppm"), m_last))
                    Fail("cannot write the choice's frame");
                else
                    Reach(Step::MapTask,
                          "choice count=" + std::to_string(adv->Draw().GetDrawState().nChoiceCount));
            }
        }
        else
            AdvanceStory(hwnd, top);
        if (m_step == Step::Choice && elapsed > 15000 * kSlack)
            Fail("no choice came; newest task " + std::to_string(top ? top->id : -1));
        break;
    }
    case Step::MapTask:
        DismissChapterTitle(hwnd, top);
        AdvanceStory(hwnd, top);
        GoOnFromEyecatch(*frame, top);
        if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
        {
            // The cursor leaves the button it clicked, which may lie over a place of the map.
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            Reach(Step::MapIdle,
                  "map-task block=" + std::to_string(map->GetBlock()) + " " + StoryDetails(*frame));
        }
        else if (elapsed > 10000 * kSlack)
            Fail("new game did not reach the map; newest task " + std::to_string(top ? top->id : -1));
        break;
    case Step::MapIdle:
    {
        CMapTask* map = MapOf(top);
        if (!map)
            Fail("the map went away; newest task " + std::to_string(top ? top->id : -1));
        else if (Settled(*frame) && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
        {
            m_map = m_last;
            const double brightness = Brightness(m_map.argb);
            if (brightness < 4)
                Fail("the settled map is black");
            else if (!WritePpm(m_framePath, m_map))
                Fail("cannot write " + m_framePath);
            else if (!ChoosePlace(hwnd, *map))
                Fail("no place of block " + std::to_string(map->GetBlock()) + " has an event");
            else
            {
                const MapEvent& event = map->GetEvent(map->GetBlock(), m_place);
                Reach(Step::PlaceFocus, "map-idle brightness=" + std::to_string(brightness) +
                                            " block=" + std::to_string(map->GetBlock()) +
                                            " place=" + std::to_string(m_place) +
                                            " event=" + std::to_string(event.nEventId));
            }
        }
        else if (elapsed > 15000 * kSlack)
            Fail("the map never settled");
        break;
    }
    case Step::PlaceFocus:
    {
        CMapTask* map = MapOf(top);
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, m_placeBox.CenterX(), m_placeBox.CenterY());
            m_acted = true;
        }
        else if (map && map->GetFocus() == CMapTask::kFirstPlaceButton + m_place &&
                 PlatformTesting::ReadBackBuffer(frame->GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        {
            // The talk window tells of the place's event: the screen changes away from the cursor.
            const std::vector<gametest::Box> cursor = {
                {m_placeBox.CenterX() - kCursorReach, m_placeBox.CenterY() - kCursorReach,
                 m_placeBox.CenterX() + kCursorReach, m_placeBox.CenterY() + kCursorReach}};
            if (CountChanged(m_map, m_now, cursor) > 20)
            {
                m_requestsAtClick = g_log.requests.size();
                Reach(Step::PlaceChosen, "place-focus button=" + std::to_string(map->GetFocus()));
            }
        }
        if (m_step == Step::PlaceFocus && elapsed > 5000 * kSlack)
            Fail("the place did not take the focus");
        break;
    }
    case Step::PlaceChosen:
    {
        Click(hwnd, m_placeBox);
        if (m_released)
            AdvanceStory(hwnd, top);
        // The adventure was asked for, and the story sent the game back to a map of its own after showing the
        // heroines' values.
        const bool parameters = CloseParameters(hwnd, top);
        bool adventure = false;
        for (size_t i = m_requestsAtClick; i < g_log.requests.size(); ++i)
            adventure = adventure || g_log.requests[i].id == kTaskAdventure;
        if (adventure && MapOf(top) && TaskCount(*frame) == 1)
            Reach(Step::MapAgain,
                  "map-again " + StoryDetails(*frame) + " parameters=" + std::to_string(parameters ? 1 : 0));
        else if (elapsed > 10000 * kSlack)
            Fail("the place did not lead back to the map; newest task " + std::to_string(top ? top->id : -1));
        break;
    }
    case Step::MapAgain:
    {
        CMapTask* map = MapOf(top);
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            m_acted = true;
        }
        else if (!map)
            Fail("the map went away; newest task " + std::to_string(top ? top->id : -1));
        else if (Settled(*frame) && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
        {
            Reach(Step::MapAgainIdle, "map-again-idle block=" + std::to_string(map->GetBlock()));
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
            m_step = Step::Closing;
        }
        else if (elapsed > 15000 * kSlack)
            Fail("the map did not settle again");
        break;
    }
    case Step::MapAgainIdle:
    case Step::Closing:
    case Step::Stopped:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// A game saved from the map's menu, and loaded again from the title in a later run

// The story and what a loaded game resumes, "key=value" details.
std::string SavedDetails(const StoryData& story)
{
    return "event=" + std::to_string(story.state.nEvent) +
           " story-block=" + std::to_string(story.state.nMapBlock) +
           " place=" + std::to_string(story.state.nPlace) + " day=" + std::to_string(story.byDay) +
           " hour=" + std::to_string(story.byHour) + " minute=" + std::to_string(story.byMinute) +
           " resume=" + std::to_string(story.progress.nResumeTask) +
           " resume-block=" + std::to_string(story.progress.nMapBlock);
}

class SaveLoadScript : public ScriptBase
{
public:
    // Saving: a new game, block 2 of the map, the menu's save screen, slot 3, yes, and back to the map.
    // Loading: the title's load screen, slot 3, yes, and the map the save resumes.
    SaveLoadScript(std::string framePath, bool save) : ScriptBase(std::move(framePath)), m_save(save) {}

    void Tick() override;
    bool Finished() const override { return m_step == Step::Closing; }
    const char* StepName() const override;

private:
    enum class Step
    {
        FrameRunning,
        TitleIdle,
        // saving
        MapTask,
        MapIdle,
        BlockChosen,
        BlockIdle,
        MenuTask,
        MenuIdle,
        SaveTask,
        SaveIdle,
        SaveDialog,
        SaveDialogIdle,
        Saved,
        MenuAgain,
        MenuClosed,
        // loading
        LoadTask,
        LoadIdle,
        LoadDialog,
        LoadDialogIdle,
        LoadedMap,
        LoadedMapIdle,
        Closing,
        Stopped, // a step failed
    };

    static constexpr int kTaskLoad = 12;
    static constexpr int kTaskSave = 13;
    static constexpr int kTaskMenu = 16;
    static constexpr int kTitleLoadButton = 2;
    static constexpr int kBlock = 2;
    static constexpr int kSlot = 2; // save file 3
    static constexpr int kMenuSaveButton = 92;
    static constexpr int kMenuCloseButton = 95;
    static constexpr int kFirstLoadSlotButton = 210;
    static constexpr int kFirstSaveSlotButton = 230;
    static constexpr int kSaveCloseButton = 242;
    static constexpr int kDialogKindLoad = 2;
    static constexpr int kDialogKindSave = 6;
    static constexpr const char* kSaveFile = "save\\vq03.sav";

    void Reach(Step next, const std::string& line)
    {
        BeginStep(line);
        m_step = next;
        m_press = 0;
    }
    void Stop() override { m_step = Step::Stopped; }
    bool TimedOut(double ms, const std::string& why);
    // The task on top when it is `id` with `count` tasks on the stack, else NULL.
    template <class T>
    T* TopTask(CGameFrame& frame, const TaskEntry* top, int id, size_t count) const
    {
        return top && top->id == id && TaskCount(frame) == count ? dynamic_cast<T*>(top->task) : nullptr;
    }
    // A value of the base table, or of a table it names under the program folder; empty when missing.
    std::string BaseValue(CGameFrame& frame, const char* section, const char* key) const;
    std::string TableValue(const std::string& table, const char* section, const char* key) const;
    std::string DepthSection(CGameFrame& frame) const;
    // The box of `button` of the layout at `ratPath` in client pixels; its moving areas become m_moving.
    bool LayoutButton(CGameFrame& frame, const std::string& ratPath, int button, gametest::Box& box);
    bool DialogButton(CGameFrame& frame, int kind, gametest::Box& box);
    // Settled, or never changed since the step began: a screen may have finished its in part already.
    bool Idle(CGameFrame& frame)
    {
        return Settled(frame) || (!m_changed && !m_last.argb.empty() && MsSince(m_stepStart) > 1500);
    }
    // Rests on the button, then presses and releases it; true once released.
    bool Press(HWND hwnd, const gametest::Box& box);
    // The button sets of the menu and of the save or load screen ("SAVE", "LOAD") at the current depth.
    std::string MenuRat(CGameFrame& frame) const;
    std::string SaveLoadRat(CGameFrame& frame, const char* key) const;
    // The task `id` ("the <what>") is on top and has settled; fails when it went away.
    bool SettledOn(CGameFrame& frame, const TaskEntry* top, int id, const char* what,
                   const std::string& newest);
    // The save or load screen `id` on top of `count` tasks, once it takes input; fails when it went away.
    CSaveLoadTask* Interactive(CGameFrame& frame, const TaskEntry* top, int id, size_t count,
                               const char* what, const std::string& newest);
    // Presses the slot (m_buttonBox) until the question of `kind` comes as task `count`; then m_buttonBox is
    // its yes button and the step goes on to `next`.
    void AskSlot(HWND hwnd, CGameFrame& frame, const TaskEntry* top, size_t count, int kind, Step next,
                 const char* name, const std::string& newest);

    bool m_save;
    Step m_step = Step::FrameRunning;
    gametest::Box m_titleBox, m_buttonBox, m_closeBox;
    int m_press = 0;
    Clock::time_point m_pressAt;
    size_t m_requestsAt = 0;
};

const char* SaveLoadScript::StepName() const
{
    static const char* const kNames[] = {
        "frame-running",   "title-idle",       "map-task",    "map-idle",         "block-chosen",
        "block-idle",      "menu-task",        "menu-idle",   "save-task",        "save-idle",
        "save-dialog",     "save-dialog-idle", "saved",       "menu-again",       "menu-closed",
        "load-task",       "load-idle",        "load-dialog", "load-dialog-idle", "loaded-map",
        "loaded-map-idle", "closing",          "stopped"};
    return kNames[static_cast<int>(m_step)];
}

bool SaveLoadScript::TimedOut(double ms, const std::string& why)
{
    if (MsSince(m_stepStart) <= ms * kSlack)
        return false;
    Fail(why);
    return true;
}

std::string SaveLoadScript::DepthSection(CGameFrame& frame) const
{
    return frame.GetGameState()->settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16";
}

std::string SaveLoadScript::BaseValue(CGameFrame& frame, const char* section, const char* key) const
{
    CIdxRead base(*frame.GetBaseTable());
    const char* value = base.OpenSection(section) ? base.GetStrFromKey(key) : nullptr;
    return value ? value : "";
}

std::string SaveLoadScript::TableValue(const std::string& table, const char* section, const char* key) const
{
    CIdxRead read;
    const char* value = nullptr;
    if (!table.empty() && read.Open((m_folder + table).c_str()) && read.OpenSection(section))
        value = read.GetStrFromKey(key);
    return value ? value : "";
}

bool SaveLoadScript::LayoutButton(CGameFrame& frame, const std::string& ratPath, int button,
                                  gametest::Box& box)
{
    gametest::Layout layout;
    std::string why = "no button set";
    m_moving.clear();
    if (ratPath.empty() || !gametest::LoadLayout(Reader(), ratPath, layout, why) ||
        !gametest::ButtonBox(Reader(), layout, button, box, why) ||
        !gametest::MovingAreas(Reader(), layout, m_moving, why))
    {
        Fail("button " + std::to_string(button) + " of " + ratPath + ": " + why);
        return false;
    }
    box = ToClient(frame.GetHWND(), box);
    for (gametest::Box& moving : m_moving)
        moving = ToClient(frame.GetHWND(), moving);
    return true;
}

bool SaveLoadScript::DialogButton(CGameFrame& frame, int kind, gametest::Box& box)
{
    const std::string table = BaseValue(frame, DepthSection(frame).c_str(), "DIALOG");
    const std::string folder = TableValue(table, "DIALOG", "FN_BASE");
    const std::string file = TableValue(table, "DIALOG", kind == kDialogKindSave ? "save" : "load");
    return LayoutButton(frame, file.empty() ? "" : folder + file, kDialogYesButton, box);
}

std::string SaveLoadScript::MenuRat(CGameFrame& frame) const
{
    return TableValue(BaseValue(frame, DepthSection(frame).c_str(), "MENU"), "MENU", "MENU");
}

std::string SaveLoadScript::SaveLoadRat(CGameFrame& frame, const char* key) const
{
    return TableValue(BaseValue(frame, "BASE", "SAVELOAD"), DepthSection(frame).c_str(), key);
}

bool SaveLoadScript::SettledOn(CGameFrame& frame, const TaskEntry* top, int id, const char* what,
                               const std::string& newest)
{
    if (!(top && top->id == id))
        Fail(std::string("the ") + what + " went away" + newest);
    else if (Settled(frame))
        return true;
    else
        TimedOut(10000, std::string("the ") + what + " never settled");
    return false;
}

CSaveLoadTask* SaveLoadScript::Interactive(CGameFrame& frame, const TaskEntry* top, int id, size_t count,
                                           const char* what, const std::string& newest)
{
    auto* screen = TopTask<CSaveLoadTask>(frame, top, id, count);
    if (!screen)
        Fail(std::string("the ") + what + " went away" + newest);
    else if (screen->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE)
        return screen;
    else
        TimedOut(10000, std::string("the ") + what + " never took input");
    return nullptr;
}

void SaveLoadScript::AskSlot(HWND hwnd, CGameFrame& frame, const TaskEntry* top, size_t count, int kind,
                             Step next, const char* name, const std::string& newest)
{
    Press(hwnd, m_buttonBox);
    if (top && top->id == kTaskDialog && TaskCount(frame) == count)
    {
        if (top->param != kind)
            Fail("the slot asked question " + std::to_string(top->param));
        else if (DialogButton(frame, kind, m_buttonBox))
            Reach(next, std::string(name) + " kind=" + std::to_string(top->param));
    }
    else
        TimedOut(10000, "the slot asked nothing" + newest);
}

bool SaveLoadScript::Press(HWND hwnd, const gametest::Box& box)
{
    switch (m_press)
    {
    case 0:
        PlatformTesting::InjectMouseMove(hwnd, box.CenterX(), box.CenterY());
        m_pressAt = Clock::now();
        m_press = 1;
        return false;
    case 1:
        // The button takes the focus first, as under a hand.
        if (MsSince(m_pressAt) >= 150)
        {
            PlatformTesting::InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
            m_pressAt = Clock::now();
            m_press = 2;
        }
        return false;
    case 2:
        if (MsSince(m_pressAt) >= 80)
        {
            PlatformTesting::InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
            m_press = 3;
        }
        return m_press == 3;
    default:
        return true;
    }
}

void SaveLoadScript::Tick()
{
    if (m_step == Step::Stopped)
        return;
    CGameFrame* frame = LiveFrame();
    if (!frame)
        return;
    const HWND hwnd = frame->GetHWND();
    const TaskEntry* top = Newest(*frame);
    const std::string newest = "; newest task " + std::to_string(top ? top->id : -1);

    switch (m_step)
    {
    case Step::FrameRunning:
        if (top && frame->GetDevice())
        {
            if (TitleButton(*frame, m_save ? kTitleNewGameButton : kTitleLoadButton, m_titleBox))
                Reach(Step::TitleIdle, "frame-running");
        }
        else
            TimedOut(30000, "no task runs");
        break;
    case Step::TitleIdle:
        // The logo movie plays first and pops by itself.
        if (!(top && top->id == kTaskTitle && TaskCount(*frame) == 1))
            TimedOut(20000, "the title did not come" + newest);
        else if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            m_acted = true;
        }
        else if (Settled(*frame))
            Reach(m_save ? Step::MapTask : Step::LoadTask, "title-idle");
        else
            TimedOut(15000, "the title never settled");
        break;

    // ----------------------------------------------------------------------------------------- saving
    case Step::MapTask:
        Press(hwnd, m_titleBox);
        DismissChapterTitle(hwnd, top);
        AdvanceStory(hwnd, top);
        GoOnFromEyecatch(*frame, top);
        if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            m_moving.clear();
            Reach(Step::MapIdle, "map-task block=" + std::to_string(map->GetBlock()) + " " +
                                     SavedDetails(frame->GetGameState()->story));
        }
        else
            TimedOut(30000, "new game did not reach the map through the first scene" + newest);
        break;
    case Step::MapIdle:
    {
        CMapTask* map = MapOf(top);
        RECT rc{};
        if (!map)
            Fail("the map went away" + newest);
        else if (Settled(*frame) && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
        {
            if (!map->GetButtonSet() || !map->GetButtonSet()->GetButtonRect(kBlock, &rc))
                Fail("the map has no button for block " + std::to_string(kBlock));
            else
            {
                m_buttonBox = ToClient(hwnd, gametest::Box{rc.left, rc.top, rc.right, rc.bottom});
                Reach(Step::BlockChosen, "map-idle block=" + std::to_string(map->GetBlock()));
            }
        }
        else
            TimedOut(15000, "the map never settled");
        break;
    }
    case Step::BlockChosen:
    {
        CMapTask* map = MapOf(top);
        if (!map)
        {
            Fail("the map went away" + newest);
            break;
        }
        if (Press(hwnd, m_buttonBox) && map->GetBlock() == kBlock &&
            map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            Reach(Step::BlockIdle, "block-chosen block=" + std::to_string(map->GetBlock()));
        }
        else
            TimedOut(10000, "block " + std::to_string(kBlock) + " did not come; the map shows block " +
                                std::to_string(map->GetBlock()));
        break;
    }
    case Step::BlockIdle:
        if (!MapOf(top))
            Fail("the map went away" + newest);
        else if (Idle(*frame))
        {
            PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
            PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
            m_requestsAt = g_log.requests.size();
            Reach(Step::MenuTask, "block-idle " + SavedDetails(frame->GetGameState()->story));
        }
        else
            TimedOut(15000, "block " + std::to_string(kBlock) + " never settled");
        break;
    case Step::MenuTask:
        if (top && top->id == kTaskMenu && TaskCount(*frame) == 2)
        {
            const std::string rat = MenuRat(*frame);
            if (LayoutButton(*frame, rat, kMenuSaveButton, m_buttonBox) &&
                LayoutButton(*frame, rat, kMenuCloseButton, m_closeBox))
                Reach(Step::MenuIdle, "menu-task param=" + std::to_string(top->param) + " " +
                                          SavedDetails(frame->GetGameState()->story));
        }
        else
            TimedOut(10000, "Escape opened no menu" + newest);
        break;
    case Step::MenuIdle:
        if (SettledOn(*frame, top, kTaskMenu, "menu", newest))
            Reach(Step::SaveTask, "menu-idle");
        break;
    case Step::SaveTask:
        Press(hwnd, m_buttonBox);
        if (top && top->id == kTaskSave && TaskCount(*frame) == 3)
        {
            const std::string rat = SaveLoadRat(*frame, "SAVE");
            if (LayoutButton(*frame, rat, kFirstSaveSlotButton + kSlot, m_buttonBox) &&
                LayoutButton(*frame, rat, kSaveCloseButton, m_closeBox))
                Reach(Step::SaveIdle, "save-task");
        }
        else
            TimedOut(10000, "the menu's save opened no save screen" + newest);
        break;
    case Step::SaveIdle:
        if (auto* screen = Interactive(*frame, top, kTaskSave, 3, "save screen", newest))
            Reach(Step::SaveDialog, "save-idle first-empty=" + std::to_string(screen->FindFirstEmptySlot()));
        break;
    case Step::SaveDialog:
        AskSlot(hwnd, *frame, top, 4, kDialogKindSave, Step::SaveDialogIdle, "save-dialog", newest);
        break;
    case Step::SaveDialogIdle:
        if (SettledOn(*frame, top, kTaskDialog, "question", newest))
            Reach(Step::Saved, "save-dialog-idle");
        break;
    case Step::Saved:
    {
        Press(hwnd, m_buttonBox);
        auto* screen = TopTask<CSaveLoadTask>(*frame, top, kTaskSave, 3);
        std::vector<uint8_t> file;
        if (screen && screen->GetSlot(kSlot).nHasSave && ReadGameFile(kSaveFile, file))
        {
            const SaveSlot& slot = screen->GetSlot(kSlot);
            Reach(Step::MenuAgain, "saved file-bytes=" + std::to_string(file.size()) + " year=" +
                                       std::to_string(slot.time.wYear) + " " + SavedDetails(slot.data));
        }
        else
            TimedOut(10000, "yes saved nothing" + newest);
        break;
    }
    case Step::MenuAgain:
        // The screen takes input again once the saved slot is shown.
        if (MsSince(m_stepStart) >= 300)
            Press(hwnd, m_closeBox);
        if (top && top->id == kTaskMenu && TaskCount(*frame) == 2)
        {
            if (LayoutButton(*frame, MenuRat(*frame), kMenuCloseButton, m_closeBox))
                Reach(Step::MenuClosed, "menu-again");
        }
        else
            TimedOut(10000, "closing the save screen did not bring the menu back" + newest);
        break;
    case Step::MenuClosed:
        if (m_press == 0 && !Idle(*frame))
        {
            TimedOut(10000, "the menu never settled again");
            break;
        }
        Press(hwnd, m_closeBox);
        if (CMapTask* map = MapOf(top);
            map && TaskCount(*frame) == 1 && map->GetState() == CMapTask::MAP_STATE_MAP)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            Reach(Step::Closing, "menu-closed block=" + std::to_string(map->GetBlock()) + " " +
                                     SavedDetails(frame->GetGameState()->story));
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        else
            TimedOut(10000, "closing the menu did not bring the map back" + newest);
        break;

    // ---------------------------------------------------------------------------------------- loading
    case Step::LoadTask:
        Press(hwnd, m_titleBox);
        if (top && top->id == kTaskLoad && TaskCount(*frame) == 2)
        {
            if (LayoutButton(*frame, SaveLoadRat(*frame, "LOAD"), kFirstLoadSlotButton + kSlot, m_buttonBox))
                Reach(Step::LoadIdle, "load-task");
        }
        else
            TimedOut(10000, "the title's load opened no load screen" + newest);
        break;
    case Step::LoadIdle:
        if (auto* screen = Interactive(*frame, top, kTaskLoad, 2, "load screen", newest))
        {
            const SaveSlot& slot = screen->GetSlot(kSlot);
            Reach(Step::LoadDialog, "load-idle oldest=" + std::to_string(screen->FindOldestSlot()) +
                                        " has-save=" + std::to_string(slot.nHasSave) + " " +
                                        SavedDetails(slot.data));
        }
        break;
    case Step::LoadDialog:
        AskSlot(hwnd, *frame, top, 3, kDialogKindLoad, Step::LoadDialogIdle, "load-dialog", newest);
        break;
    case Step::LoadDialogIdle:
        if (SettledOn(*frame, top, kTaskDialog, "question", newest))
        {
            m_requestsAt = g_log.requests.size();
            Reach(Step::LoadedMap, "load-dialog-idle");
        }
        break;
    case Step::LoadedMap:
        Press(hwnd, m_buttonBox);
        if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            m_moving.clear();
            Reach(Step::LoadedMapIdle, "loaded-map " + SavedDetails(frame->GetGameState()->story));
        }
        else
            TimedOut(10000, "yes did not lead to the map" + newest);
        break;
    case Step::LoadedMapIdle:
    {
        CMapTask* map = MapOf(top);
        if (!map)
            Fail("the map went away" + newest);
        else if (Settled(*frame) && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
        {
            Reach(Step::Closing, "loaded-map-idle block=" + std::to_string(map->GetBlock()));
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        else
            TimedOut(15000, "the loaded map never settled");
        break;
    }
    case Step::Closing:
    case Step::Stopped:
        break;
    }
}

ScriptBase* g_script = nullptr;
// At most one tick waits in the queue: the game's loop drains its queue before it draws, so ticks slower
// than their period must not pile up and starve the frames they watch.
std::atomic<bool> g_tickQueued{false};

LRESULT CALLBACK ScriptProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_SCRIPT_TICK)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (g_script)
        g_script->Tick();
    g_tickQueued = false;
    return 0;
}

Clock::time_point g_started = Clock::now();

template <int Id>
CTask* ConstructLogged(CGameFrame* frame)
{
    g_log.made.push_back(Id);
    return GameTaskTable().Find(Id)(frame);
}

template <int... Ids>
void RegisterLogged(CTaskFactory& factory, std::integer_sequence<int, Ids...>)
{
    ((GameTaskTable().Find(Ids) && factory.Register(Ids, ConstructLogged<Ids>)), ...);
}

// The game's tasks, each logged as it is made.
const CTaskFactory& LoggedTaskTable()
{
    static const CTaskFactory table = [] {
        CTaskFactory factory;
        RegisterLogged(factory, std::make_integer_sequence<int, TASK_ID_LAST_BUILT + 1>());
        return factory;
    }();
    return table;
}

// The game's frame, timing its title: when the first title frame is drawn and the rate of the title's frames
// after its fade-in. The figures go to standard output at the end of the run. It also logs the requests it
// serves (g_log).
class CScriptedFrame : public CGameFrame
{
public:
    CScriptedFrame() : CGameFrame(&LoggedTaskTable()) {}
    ~CScriptedFrame() override
    {
        if (m_firstMs >= 0)
            Out("measure title-frame ms=" + std::to_string(static_cast<long>(m_firstMs)));
        if (m_rateFrames > 1 && m_lastMs > m_rateFromMs)
            Out("measure title-rate fps=" +
                std::to_string(1000.0 * (m_rateFrames - 1) / (m_lastMs - m_rateFromMs)) +
                " size=" + std::to_string(m_nClientWidth) + "x" + std::to_string(m_nClientHeight));
    }

protected:
    LONG OnUpdateFrame(float elapsed) override
    {
        // The request is read and cleared at the start of the update.
        if (m_pTasks && m_pTasks->Request().id != 0)
            g_log.requests.push_back(m_pTasks->Request());
        return CGameFrame::OnUpdateFrame(elapsed);
    }

    LONG OnScene() override
    {
        const LONG result = CGameFrame::OnScene();
        const TaskEntry* newest = m_pTasks ? m_pTasks->GetEntry(0) : nullptr;
        if (!newest || newest->id != kTaskTitle || newest->command == TASK_CMD_HIDDEN)
            return result;
        const double now = MsSince(g_started);
        if (m_firstMs < 0)
            m_firstMs = now;
        if (now - m_firstMs < kRateStartMs)
            return result;
        if (m_rateFrames++ == 0)
            m_rateFromMs = now;
        m_lastMs = now;
        return result;
    }

private:
    // The title's fade-in is over by then.
    static constexpr double kRateStartMs = 700;
    double m_firstMs = -1, m_rateFromMs = 0, m_lastMs = 0;
    long m_rateFrames = 0;
};

// As the game program runs its frame.
LONG RunFrame(HINSTANCE instance, const char* commandLine, void*)
{
    CSingletonRef<CScriptedFrame> frame;
    if (!frame)
        return -1;
    tagD3DAppCreateState state;
    CGameFrame::FillCreateState(instance, commandLine, &state);
    LONG code = frame->Create(&state);
    if (code == 0)
        code = frame->Run();
    return code;
}

void PrintLog()
{
    std::string requests = "requests";
    for (const TaskRequest& r : g_log.requests)
        requests += " " + std::to_string(r.id) + ":" + std::to_string(r.mode) + ":" + std::to_string(r.param);
    Out(requests);
    std::string made = "tasks";
    for (int id : g_log.made)
        made += " " + std::to_string(id);
    Out(made);
}

} // namespace

int main(int argc, char** argv)
{
    g_started = Clock::now();
    const bool map = argc >= 3 && std::strcmp(argv[1], "--map") == 0;
    const bool save = argc >= 3 && std::strcmp(argv[1], "--save") == 0;
    const bool load = argc >= 3 && std::strcmp(argv[1], "--load") == 0;
    if (argc < 2 || (argc >= 3 && !map && !save && !load))
        return 92;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ScriptProc;
    wc.lpszClassName = "VQGameScript";
    if (!RegisterClassExA(&wc))
        return 93;
    // Never shown: it only takes the script's ticks on the main thread, inside the game's message loop.
    const HWND ticks =
        CreateWindowExA(0, "VQGameScript", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!ticks)
        return 94;

    std::unique_ptr<ScriptBase> script;
    if (map)
        script = std::make_unique<MapScript>(argv[2]);
    else if (save || load)
        script = std::make_unique<SaveLoadScript>(argv[2], save);
    else
        script = std::make_unique<TitleScript>(argv[1]);
    g_script = script.get();
    std::atomic<bool> running{true};
    const Clock::time_point start = Clock::now();
    std::thread metronome([&] {
        while (running.load())
        {
            if (!g_tickQueued.exchange(true))
                PostMessageA(ticks, WM_SCRIPT_TICK, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            if (MsSince(start) > kWatchdogMs)
            {
                Out("fail watchdog the game did not end");
                _exit(95);
            }
        }
    });

    // A name of its own, so that runs side by side do not take each other for a second instance.
    const std::string instance = "VQGameChild-" + std::to_string(getpid());
    GameProgramOptions options;
    options.instanceName = instance.c_str();
    const int result = RunGameProgram(nullptr, "-window", RunFrame, nullptr, options);

    running = false;
    metronome.join();
    g_script = nullptr;
    DestroyWindow(ticks);
    if (!script->Finished() && !script->Failed())
        Out(std::string("fail ") + script->StepName() + " the game ended first");
    if (script->Finished())
        script->Report();
    PrintLog();
    Out("result=" + std::to_string(result));
    if (!script->Finished())
        return 96;
    return result == -1 ? 255 : result;
}
