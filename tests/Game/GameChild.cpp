// The game program with a scripted player, started by the game tests from a copy of the generated game
// folder:
//   VQGameChild <frame file>         the title script
//   VQGameChild --map <frame file>   the map script
//   VQGameChild --save <frame file>  the save script (the frame file is not written)
//   VQGameChild --load <frame file>  the load script, in the folder the save script left
//   VQGameChild --whole <frame file> the whole game, its battle won (frames beside <frame file>)
//   VQGameChild --lose <frame file>  the game up to its battle, lost (frames beside <frame file>)
// It runs the game's own entry and frame. Between frames, on the main thread, a script watches the task
// stack and the screen and moves and clicks the mouse as a player would; each script is a table of steps,
// one row per stage it waits for, run by one player.
// The title script waits for the logo movie, the idle title (written to <frame file> as a binary PPM), opens
// the exit question with the exit button (exit_dialog.ppm beside <frame file>) and answers yes.
// The map script waits for the idle title, starts a new game with its first button, clicks the chapter title
// away once it has played in, clicks through the story's pages until the first page of the talk window has
// typed out and settled (talk_page.ppm beside <frame file>), opens the backlog with Page Up (backlog.ppm) and
// closes it with Escape, clicks on to the first choice (choice.ppm) and presses its first bar, clicks through
// the rest of the scene, goes on from the eyecatch that follows (its next button, yes to the question) and
// through the scene that sets up the map, waits for the map to settle (written to <frame file>), focuses and
// clicks the first place that has an event, clicks through its scene (closing a parameter screen with Escape
// if one comes), and waits for the map to come back from the story; then it closes the game. The save script
// starts a new game (clicking its chapter title away, through the story's pages and choice, going on from the
// eyecatch), switches the map to block 2, opens the menu with Escape (menu.ppm), opens its settings screen
// (settings.ppm) and cancels it, saves into slot 3 through the save screen (save.ppm) and its question,
// closes the save screen and the menu and closes the game. The load script loads slot 3 from the title's load
// screen and waits for the map the save resumes. The whole script
// starts a new game, keeps chapter 1's title (chapter1.ppm), the story's first page over its place plate
// (page1.ppm) and the eyecatch (eyecatch.ppm), goes through the story's pages and choice, chooses the first
// place with an event on the map twice (the second scene leads to the sortie), and follows the battle's load;
// from then until the battle task ends the virtual clock moves a fixed step after each frame drawn and the
// battle's input is sent by frame counts, so that the battle's frames are the same on every run. It lets the
// opening cut-in play a while and skips the rest with Escape, keeps the running battle with its HUD
// (battle.ppm) and its map view (mapview.ppm, C twice), sends the group at the nearest enemy with Shift+A
// every few seconds until every enemy is destroyed, keeps the result screen (result.ppm), the last scene's
// parameter screen (parameters.ppm), chapter 2's title (chapter2.ppm) and the last page before the ending's
// movie (ending.ppm), waits for the title, opens the album with its button (album.ppm), opens its first
// unlocked picture in the viewer (album_picture.ppm) and closes the game.
// The lose script goes the same way into the battle, then holds the fighters back (their seeking and
// engaging switched off, Shift+H to wait), gives the flagship an attack order on the nearest enemy through
// its ring menu (ringmenu.ppm while it is open; keeping the distance beside the cursor while the mouse is on
// the enemy before the click, aim.ppm) and leaves it there, sets the camera back with numpad minus and holds
// the mouse on the flagship until the corner marks have closed in around it (marks.ppm); the battle lost, it
// keeps the game-over screen (gameover.ppm), leaves it with Escape and closes the game at the title. Standard
// output: "stage <name> [details]" for every step reached, "measure <figure> <values>" for the title's
// start-up time and frame rate, "fail <step> <why>" when a step is not reached in time, "requests" with the
// task requests that waited for an update, "tasks" with the ids of the tasks made, "result=<code>" at the
// end. Every screen kept goes full screen and back with Alt+Enter before the script goes on (see RoundTrip):
// "roundtrip <name> <ms>" when it is back; what it found wrong is a "fail" line, the script goes on and the
// run ends with code 98.
#include "GameLayout.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"
#include "adventure/AdvTask.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/screen/SlgResultTask.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/world/SlgClock.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/ui/DigitCounter.h"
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
#include "screens/ParamTask.h"
#include "screens/SaveLoadTask.h"
#include "screens/album/AlbumPage.h"
#include "screens/album/AppendixTask.h"
#include "screens/map/MapTask.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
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
// The whole game, with its battle, or the game up to a battle lost.
constexpr double kWholeWatchdogMs = 280000;
// Phase limits are for a quiet machine; a loaded two-core machine running the sanitizer build is slower.
constexpr double kSlack = 4;
// Once the script is done, has failed or was told to end (SIGTERM, SIGINT), the game must close this soon.
constexpr double kClosingMs = 30000;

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
// A frame read again after a screen-mode round trip: the same pixels, but for rounding.
constexpr int kFrameTolerance = 2;
// The frame scaled into the display, against the script's own scaling of it: a level or two apart from
// rounding, and more at no more than this share (1 in N) of the pixels, where an edge falls between pixels.
constexpr int kScaledTolerance = 4;
constexpr size_t kScaledOutlierShare = 20000;
// How long after a switch the checks are taken again before a mismatch counts.
constexpr double kCheckPatienceMs = 1500;
// Frames a held battle draws before a switch and after each: its own motion in them (and this far round it)
// is left out of the checks.
constexpr int kHeldFrames = 2;
constexpr int kHeldMotionReach = 2;
// What moved too little in those first frames to count may have moved a few levels more since.
constexpr int kHeldTolerance = 8;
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

// Where the script last put the mouse, in client pixels: a round trip rests the real pointer there.
POINT g_mouse{kRestX, kRestY};

bool InjectMouseMove(HWND hwnd, int x, int y)
{
    g_mouse = POINT{x, y};
    return PlatformTesting::InjectMouseMove(hwnd, x, y);
}

bool InjectMouseButton(HWND hwnd, int button, bool down, int x, int y)
{
    g_mouse = POINT{x, y};
    return PlatformTesting::InjectMouseButton(hwnd, button, down, x, y);
}

// `src` scaled to w x h as the display's scaler does it: bilinear, sampling at pixel centres, edges clamped.
Shot ScaleBilinear(const Shot& src, int w, int h)
{
    Shot out;
    out.width = static_cast<UINT>(w);
    out.height = static_cast<UINT>(h);
    out.argb.resize(static_cast<size_t>(w) * h);
    const int sw = static_cast<int>(src.width), sh = static_cast<int>(src.height);
    auto sample = [](int dst, int dstSize, int srcSize, int& i0, int& i1, double& f) {
        const double s = std::clamp((dst + 0.5) * srcSize / dstSize - 0.5, 0.0, srcSize - 1.0);
        i0 = static_cast<int>(s);
        i1 = std::min(i0 + 1, srcSize - 1);
        f = s - i0;
    };
    for (int y = 0; y < h; ++y)
    {
        int y0, y1;
        double fy;
        sample(y, h, sh, y0, y1, fy);
        for (int x = 0; x < w; ++x)
        {
            int x0, x1;
            double fx;
            sample(x, w, sw, x0, x1, fx);
            const DWORD c00 = src.argb[static_cast<size_t>(y0) * sw + x0];
            const DWORD c01 = src.argb[static_cast<size_t>(y0) * sw + x1];
            const DWORD c10 = src.argb[static_cast<size_t>(y1) * sw + x0];
            const DWORD c11 = src.argb[static_cast<size_t>(y1) * sw + x1];
            DWORD c = 0xFF000000;
            for (int shift : {0, 8, 16})
            {
                const double top = Channel(c00, shift) * (1 - fx) + Channel(c01, shift) * fx;
                const double bottom = Channel(c10, shift) * (1 - fx) + Channel(c11, shift) * fx;
                c |= static_cast<DWORD>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
            }
            out.argb[static_cast<size_t>(y) * w + x] = c;
        }
    }
    return out;
}

// How far a picture read from the display (or the back buffer) lies from the one expected.
struct Mismatch
{
    size_t pixels = 0;  // over the tolerance
    int worst = 0;      // the largest channel difference
    int x = -1, y = -1; // the first pixel over the tolerance, in the expected picture
};

// `want` against the rectangle of `got` (gotWidth wide) at left, top, outside `skip` (in `want`'s pixels) and
// where `also` is not set (one entry a pixel of `want`).
Mismatch Compare(const Shot& want, const std::vector<DWORD>& got, UINT gotWidth, int left, int top,
                 const std::vector<gametest::Box>& skip, int tolerance,
                 const std::vector<uint8_t>* also = nullptr)
{
    Mismatch m;
    for (UINT y = 0; y < want.height; ++y)
        for (UINT x = 0; x < want.width; ++x)
        {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            if (InAny(skip, ix, iy) || (also && (*also)[static_cast<size_t>(y) * want.width + x]))
                continue;
            const DWORD a = want.argb[static_cast<size_t>(y) * want.width + x];
            const DWORD b = got[static_cast<size_t>(top + iy) * gotWidth + static_cast<size_t>(left + ix)];
            int worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
            m.worst = std::max(m.worst, worst);
            if (worst > tolerance && m.pixels++ == 0)
            {
                m.x = ix;
                m.y = iy;
            }
        }
    return m;
}

std::string Describe(const Mismatch& m)
{
    return std::to_string(m.pixels) + " pixels differ (worst by " + std::to_string(m.worst) + ", first at " +
           std::to_string(m.x) + "," + std::to_string(m.y) + ")";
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
    // After each frame the game draws, on the main thread; for scripts that keep pace with the frames.
    virtual void OnFrame() {}
    // Every step reached: the game is closing.
    virtual bool Finished() const = 0;
    bool Failed() const { return m_failed; }
    // The run was told to end: the step fails, unless every step was reached, and the game closes.
    void EndBySignal()
    {
        if (!Finished() && !Failed())
            Fail("ended by a signal");
        else if (CGameFrame* frame = LiveFrame())
            PostMessageA(frame->GetHWND(), WM_CLOSE, 0, 0);
    }
    // Each step is named by the stage it waits for.
    virtual const char* StepName() const = 0;
    // Lines for the end of the run, once the game has ended.
    virtual void Report() const {}
    // What the screen-mode round trips found wrong; each was reported as a "fail" line and the script went
    // on.
    size_t Mismatches() const { return m_mismatches; }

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
    // The chapter title is on top, may be dismissed and has settled: its frame may be taken.
    bool ChapterTitleSettled(CGameFrame& frame, const TaskEntry* top);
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
    // The title alone on the stack has settled with the cursor resting off its buttons; fails when it does
    // not come or does not settle in time.
    bool TitleIdle(CGameFrame& frame, const TaskEntry* top, double elapsed);
    // The first place of the shown block with an event: m_place and its button's box m_placeBox, or false.
    bool ChoosePlace(HWND hwnd, CMapTask& map);
    // The cursor went onto m_placeBox and the place took the focus: the talk window tells of its event, so
    // the screen changes from `map` away from the cursor.
    bool PlaceFocused(CGameFrame& frame, CMapTask* map, const Shot& mapShot);
    // The story's place state and clock, "key=value" details.
    static std::string StoryDetails(CGameFrame& frame);
    // A layout box in the window's client pixels: the frame scales its 640 x 480 layout to the client area.
    static gametest::Box ToClient(HWND hwnd, const gametest::Box& layout);
    // A screen the script keeps (`shot`, named `name`) goes full screen and back with Alt+Enter as a player
    // switches it, the real pointer resting where the script left the mouse; then the script goes on with
    // `then`. In each mode the back buffer, and where the window system has a display, the picture on it
    // must still show `shot` (scaled into the display while full screen, with black bars round it) and the
    // pointer must stand on the same point of the picture. Mismatches are reported, and the script goes on.
    void RoundTrip(CGameFrame& frame, const Shot& shot, const std::string& name, std::function<void()> then);
    // Runs the round trip under way: true while one runs, the step waiting.
    bool TickRoundTrip(CGameFrame& frame);
    // A script that holds the game's clock keeps what it holds still through a round trip: Begins says
    // whether it holds it, and a held clock draws a frame only when DrawHeldFrame lets it (HeldFramesDrawn
    // counts them). Ends lets it go on.
    virtual bool RoundTripBegins() { return false; }
    virtual void DrawHeldFrame() {}
    virtual long HeldFramesDrawn() const { return 0; }
    virtual void RoundTripEnds() {}

    std::string m_framePath;
    Clock::time_point m_stepStart = Clock::now();
    gametest::Box m_placeBox;
    int m_place = -1;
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

    enum class TripPhase
    {
        None,
        Rest,     // the real pointer settles on the rest point
        ToFull,   // Alt+Enter pressed, waiting for full screen to show
        ToWindow, // and again, waiting for the framed window
    };
    struct Trip
    {
        TripPhase phase = TripPhase::None;
        Shot shot;
        std::string name;
        std::function<void()> then;
        POINT rest{};
        std::vector<gametest::Box> skip;
        Clock::time_point began = Clock::now();
        Clock::time_point since;       // the phase began
        Clock::time_point stableSince; // the mode wanted has shown without change
        RECT shown{};
        size_t draws = 0;
        size_t mismatches = 0; // at the start of the trip
        bool held = false;     // the script holds the game's clock: frames come one by one
        int framesToDraw = 0;
        bool framePending = false;
        long framesAt = 0;
        bool movedBack = false;      // without a display: the mouse put back on the rest point
        Mismatch scaled;             // the display full screen against the back buffer scaled
        size_t moved = 0;            // pixels a held battle moved by itself
        std::vector<uint8_t> moving; // and where, with their surroundings, one entry a pixel
    };
    void PressAltEnter(HWND hwnd);
    // While a held clock still has frames to draw in this phase: lets the next one be drawn once the last
    // one was.
    bool DrawingHeldFrames();
    // The checks of the mode reached: back buffer, display, pointer. What is wrong goes to `found`, and what
    // was read wrong to `crop`.
    void CheckShown(CGameFrame& frame, bool full, bool display, const RECT& shown,
                    std::vector<std::string>& found, Shot& crop);
    void TripMismatch(const std::string& why);
    // The pointer's point in the picture shown at `shown`.
    bool PointerInPicture(const RECT& shown, POINT& at) const;

    Trip m_trip;
    size_t m_mismatches = 0;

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
    m_trip = Trip();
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
        InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
        m_acted = true;
        m_actedAt = Clock::now();
    }
    else if (!m_released && MsSince(m_actedAt) >= 80)
    {
        InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
        m_released = true;
    }
}

CMapTask* ScriptBase::MapOf(const TaskEntry* top)
{
    return top && top->id == kTaskMap ? dynamic_cast<CMapTask*>(top->task) : nullptr;
}

bool ScriptBase::ChapterTitleSettled(CGameFrame& frame, const TaskEntry* top)
{
    const auto* chapter =
        top && top->id == TASK_ID_CHAPTERTITLE ? dynamic_cast<CChapterTitleTask*>(top->task) : nullptr;
    return chapter && (chapter->GetFlags() & CChapterTitleTask::CHAPTER_DISMISSABLE) && Settled(frame, false);
}

void ScriptBase::DismissChapterTitle(HWND hwnd, const TaskEntry* top)
{
    const auto* chapter =
        top && top->id == TASK_ID_CHAPTERTITLE ? dynamic_cast<CChapterTitleTask*>(top->task) : nullptr;
    if (!chapter || !(chapter->GetFlags() & CChapterTitleTask::CHAPTER_DISMISSABLE))
        return;
    InjectMouseButton(hwnd, 0, true, kRestX, kRestY);
    InjectMouseButton(hwnd, 0, false, kRestX, kRestY);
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
        InjectMouseMove(hwnd, box.CenterX(), box.CenterY());
        break;
    case 1:
        if (since < 150)
            return;
        InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
        break;
    case 2:
        if (since < 80)
            return;
        InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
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
        InjectMouseButton(hwnd, 0, true, kRestX, kRestY);
        InjectMouseButton(hwnd, 0, false, kRestX, kRestY);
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

bool ScriptBase::TitleIdle(CGameFrame& frame, const TaskEntry* top, double elapsed)
{
    // The logo movie plays first and pops by itself.
    if (!(top && top->id == kTaskTitle && TaskCount(frame) == 1))
    {
        if (elapsed > 20000 * kSlack)
            Fail("the title did not come; newest task " + std::to_string(top ? top->id : -1));
        return false;
    }
    if (!m_acted)
    {
        InjectMouseMove(frame.GetHWND(), kRestX, kRestY);
        m_acted = true;
        return false;
    }
    if (Settled(frame))
        return true;
    if (elapsed > 15000 * kSlack)
        Fail("the title never settled");
    return false;
}

bool ScriptBase::ChoosePlace(HWND hwnd, CMapTask& map)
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

bool ScriptBase::PlaceFocused(CGameFrame& frame, CMapTask* map, const Shot& mapShot)
{
    if (!m_acted)
    {
        InjectMouseMove(frame.GetHWND(), m_placeBox.CenterX(), m_placeBox.CenterY());
        m_acted = true;
        return false;
    }
    if (!map || map->GetFocus() != CMapTask::kFirstPlaceButton + m_place ||
        !PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        return false;
    const std::vector<gametest::Box> cursor = {
        {m_placeBox.CenterX() - kCursorReach, m_placeBox.CenterY() - kCursorReach,
         m_placeBox.CenterX() + kCursorReach, m_placeBox.CenterY() + kCursorReach}};
    return CountChanged(mapShot, m_now, cursor) > 20;
}

std::string ScriptBase::StoryDetails(CGameFrame& frame)
{
    const StoryData& story = frame.GetGameState()->story;
    return "event=" + std::to_string(story.state.nEvent) + " block=" + std::to_string(story.state.nMapBlock) +
           " prev-block=" + std::to_string(story.state.nPrevMapBlock) +
           " place=" + std::to_string(story.state.nPlace) +
           " prev-place=" + std::to_string(story.state.nPrevPlace) + " day=" + std::to_string(story.byDay) +
           " hour=" + std::to_string(story.byHour) + " minute=" + std::to_string(story.byMinute);
}

gametest::Box ScriptBase::ToClient(HWND hwnd, const gametest::Box& layout)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    return gametest::Box{layout.left * w / kLayoutWidth, layout.top * h / kLayoutHeight,
                         layout.right * w / kLayoutWidth, layout.bottom * h / kLayoutHeight};
}

void ScriptBase::RoundTrip(CGameFrame& frame, const Shot& shot, const std::string& name,
                           std::function<void()> then)
{
    m_trip = Trip();
    m_trip.phase = TripPhase::Rest;
    m_trip.shot = shot;
    m_trip.name = name;
    m_trip.then = std::move(then);
    m_trip.rest = g_mouse;
    m_trip.skip = m_moving;
    m_trip.since = m_trip.stableSince = Clock::now();
    m_trip.mismatches = m_mismatches;
    m_trip.held = RoundTripBegins();
    m_trip.framesToDraw = m_trip.held ? kHeldFrames : 0;
    // Where the script's mouse is, the real pointer goes too: on a display the window system then reports
    // the same point to the game as the injected moves did.
    POINT onScreen = g_mouse;
    if (ClientToScreen(frame.GetHWND(), &onScreen))
        SetCursorPos(onScreen.x, onScreen.y);
}

void ScriptBase::PressAltEnter(HWND hwnd)
{
    PlatformTesting::InjectKey(hwnd, VK_MENU, true);
    PlatformTesting::InjectKey(hwnd, VK_RETURN, true);
    PlatformTesting::InjectKey(hwnd, VK_RETURN, false);
    PlatformTesting::InjectKey(hwnd, VK_MENU, false);
}

void ScriptBase::TripMismatch(const std::string& why)
{
    Out(std::string("fail ") + StepName() + " " + m_trip.name + " " + why);
    ++m_mismatches;
}

bool ScriptBase::PointerInPicture(const RECT& shown, POINT& at) const
{
    POINT p{};
    const int w = shown.right - shown.left, h = shown.bottom - shown.top;
    if (w <= 0 || h <= 0 || !PlatformTesting::DisplayPointer(&p))
        return false;
    const auto toPicture = [](long offset, int size, UINT pictureSize) {
        return static_cast<LONG>(std::floor(static_cast<double>(offset) * pictureSize / size));
    };
    at.x = toPicture(p.x - shown.left, w, m_trip.shot.width);
    at.y = toPicture(p.y - shown.top, h, m_trip.shot.height);
    return true;
}

bool ScriptBase::DrawingHeldFrames()
{
    Trip& t = m_trip;
    if (t.framePending && HeldFramesDrawn() == t.framesAt)
        return true;
    t.framePending = false;
    if (t.framesToDraw == 0)
        return false;
    t.framesAt = HeldFramesDrawn();
    DrawHeldFrame();
    t.framePending = true;
    --t.framesToDraw;
    return true;
}

bool ScriptBase::TickRoundTrip(CGameFrame& frame)
{
    Trip& t = m_trip;
    if (t.phase == TripPhase::None)
        return false;
    const HWND hwnd = frame.GetHWND();
    RECT shown{};
    const bool display = PlatformTesting::ShownPictureRect(hwnd, &shown);
    const double since = MsSince(t.since);
    const auto rect = [](const RECT& r) {
        return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " +
               std::to_string(r.left) + "," + std::to_string(r.top);
    };
    if (t.phase == TripPhase::Rest)
    {
        // A held battle draws a few frames first: what moves in them by itself is left out of the checks.
        if (DrawingHeldFrames())
            return true;
        Shot now;
        if (t.held && t.moving.empty() &&
            PlatformTesting::ReadBackBuffer(frame.GetDevice(), now.argb, &now.width, &now.height) &&
            now.width == t.shot.width && now.height == t.shot.height)
        {
            const int width = static_cast<int>(now.width), height = static_cast<int>(now.height);
            t.moving.assign(now.argb.size(), 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const size_t i = static_cast<size_t>(y) * now.width + static_cast<size_t>(x);
                    int change = 0;
                    for (int shift : {0, 8, 16})
                        change = std::max(
                            change, std::abs(Channel(now.argb[i], shift) - Channel(t.shot.argb[i], shift)));
                    if (change <= kFrameTolerance)
                        continue;
                    ++t.moved;
                    for (int my = std::max(0, y - kHeldMotionReach);
                         my <= std::min(height - 1, y + kHeldMotionReach); ++my)
                        for (int mx = std::max(0, x - kHeldMotionReach);
                             mx <= std::min(width - 1, x + kHeldMotionReach); ++mx)
                            t.moving[static_cast<size_t>(my) * now.width + static_cast<size_t>(mx)] = 1;
                }
        }
        POINT at{};
        const bool resting =
            !display || (PointerInPicture(shown, at) && at.x == t.rest.x && at.y == t.rest.y);
        if (!resting && since < 3000 * kSlack)
            return true;
        if (!resting)
            TripMismatch("the pointer does not rest at " + std::to_string(t.rest.x) + "," +
                         std::to_string(t.rest.y) + " before the switch but at " + std::to_string(at.x) +
                         "," + std::to_string(at.y));
        // The window system's motion from the warp reaches the game first.
        if (display && since < 200)
            return true;
        PressAltEnter(hwnd);
        t.phase = TripPhase::ToFull;
        t.since = t.stableSince = Clock::now();
        t.shown = RECT{};
        t.framesToDraw = t.held ? kHeldFrames : 0;
        return true;
    }

    const bool full = t.phase == TripPhase::ToFull;
    const LONG w = shown.right - shown.left, h = shown.bottom - shown.top;
    bool there = (frame.IsFullScreen() != 0) == full;
    if (display)
        there =
            there && (full ? w > static_cast<LONG>(t.shot.width) || h > static_cast<LONG>(t.shot.height)
                           : w == static_cast<LONG>(t.shot.width) && h == static_cast<LONG>(t.shot.height));
    // Without a display there is no pointer to stay where it was: once back in the window the mouse is
    // where the script left it, as a window system reports the pointer on a window that came back under it.
    if (there && !display && !full && !t.movedBack)
    {
        InjectMouseMove(hwnd, t.rest.x, t.rest.y);
        t.movedBack = true;
    }
    const size_t draws = PlatformTesting::DrawPrimitiveCount(frame.GetDevice());
    if (!there || std::memcmp(&shown, &t.shown, sizeof shown) != 0)
    {
        t.shown = shown;
        t.stableSince = Clock::now();
        t.draws = draws;
    }
    // On a display the window manager has its say, and a switch shows only once the frames after it have;
    // offscreen a few frames drawn after it do. A held battle draws its few frames once the mode shows.
    const bool drawn = t.held ? there && !DrawingHeldFrames() : draws != t.draws;
    if (!there || !drawn || MsSince(t.stableSince) < (display ? 500 : 150))
    {
        if (since > 10000 * kSlack)
            Fail(t.name + (full ? " did not go full screen" : " did not come back to its window") +
                 " within " + std::to_string(static_cast<long>(since)) + " ms: game " +
                 (frame.IsFullScreen() ? "full screen" : "windowed") +
                 (display ? ", shown " + rect(shown) : std::string()));
        return true;
    }
    // A frame still on its way (a texture made again after the switch) may show a moment late: the checks
    // are taken again for a while before a mismatch counts.
    std::vector<std::string> found;
    Shot crop;
    CheckShown(frame, full, display, shown, found, crop);
    if (!found.empty() && MsSince(t.stableSince) < kCheckPatienceMs)
        return true;
    for (const std::string& why : found)
        TripMismatch(why);
    if (!found.empty() && !crop.argb.empty())
        WritePpm(SiblingFrame((t.name + (full ? "_full.ppm" : "_window.ppm")).c_str()), crop);
    if (full)
    {
        PressAltEnter(hwnd);
        t.phase = TripPhase::ToWindow;
        t.since = t.stableSince = Clock::now();
        t.shown = RECT{};
        t.framesToDraw = t.held ? kHeldFrames : 0;
        return true;
    }
    // The game's mouse goes back where the script had it, so that one mismatch does not lead the rest of
    // the script astray.
    if (m_mismatches != t.mismatches)
        InjectMouseMove(hwnd, t.rest.x, t.rest.y);
    Out("roundtrip " + t.name + " " + std::to_string(static_cast<long>(MsSince(t.began))) + " ms" +
        (display
             ? " scaled-off=" + std::to_string(t.scaled.pixels) + " worst=" + std::to_string(t.scaled.worst)
             : std::string()) +
        (t.held ? " moving=" + std::to_string(t.moved) : std::string()));
    const std::function<void()> then = std::move(t.then);
    t = Trip();
    RoundTripEnds();
    then();
    return true;
}

void ScriptBase::CheckShown(CGameFrame& frame, bool full, bool display, const RECT& shown,
                            std::vector<std::string>& found, Shot& crop)
{
    const Trip& t = m_trip;
    const std::string mode = full ? "full screen:" : "back in the window:";
    // Full screen without a display the pointer has no place on the picture, and the cursor drawn in it
    // none either.
    if (full && !display)
        return;
    Shot back;
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), back.argb, &back.width, &back.height))
    {
        found.push_back(mode + " the back buffer cannot be read");
        return;
    }
    if (back.width != t.shot.width || back.height != t.shot.height)
    {
        found.push_back(mode + " the back buffer is " + std::to_string(back.width) + "x" +
                        std::to_string(back.height));
        return;
    }
    if (const Mismatch m =
            Compare(t.shot, back.argb, back.width, 0, 0, t.skip, t.held ? kHeldTolerance : kFrameTolerance,
                    t.moving.empty() ? nullptr : &t.moving);
        m.pixels > 0)
    {
        found.push_back(mode + " the back buffer: " + Describe(m));
        crop = back;
    }
    if (!display)
        return;

    // The display against the back buffer just read: in a held battle the frames drawn since the shot
    // moved a little of it by themselves, and the back buffer was checked outside that.
    Shot screen;
    if (!PlatformTesting::ReadDisplay(screen.argb, &screen.width, &screen.height))
    {
        found.push_back(mode + " the display cannot be read");
        return;
    }
    const int w = shown.right - shown.left, h = shown.bottom - shown.top;
    if (shown.left < 0 || shown.top < 0 || shown.right > static_cast<LONG>(screen.width) ||
        shown.bottom > static_cast<LONG>(screen.height))
    {
        found.push_back(mode + " the picture lies at " + std::to_string(shown.left) + "," +
                        std::to_string(shown.top) + " " + std::to_string(w) + "x" + std::to_string(h) +
                        ", off the " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                        " display");
        return;
    }
    // What the display shows where the picture lies, for a look when it is wrong.
    Shot shownCrop;
    shownCrop.width = static_cast<UINT>(w);
    shownCrop.height = static_cast<UINT>(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shownCrop.argb.push_back(screen.argb[static_cast<size_t>(shown.top + y) * screen.width +
                                                 static_cast<size_t>(shown.left + x)]);
    const size_t before = found.size();
    if (full)
    {
        // Scaled as the display scales the back buffer: a few levels off here and there, at sharp edges.
        const Shot want = ScaleBilinear(back, w, h);
        const Mismatch m = Compare(want, shownCrop.argb, shownCrop.width, 0, 0, {}, kScaledTolerance);
        m_trip.scaled = m;
        if (m.pixels > static_cast<size_t>(w) * h / kScaledOutlierShare)
            found.push_back(mode + " the display, " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                            std::to_string(shown.left) + "," + std::to_string(shown.top) + ": " +
                            Describe(m));
        size_t lit = 0;
        for (UINT y = 0; y < screen.height; ++y)
            for (UINT x = 0; x < screen.width; ++x)
            {
                const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                const DWORD c = screen.argb[static_cast<size_t>(y) * screen.width + x];
                if ((ix < shown.left || ix >= shown.right || iy < shown.top || iy >= shown.bottom) &&
                    (Channel(c, 0) > kFrameTolerance || Channel(c, 8) > kFrameTolerance ||
                     Channel(c, 16) > kFrameTolerance))
                    ++lit;
            }
        if (lit > 0)
            found.push_back(mode + " " + std::to_string(lit) +
                            " pixels of the bars round the picture are not black");
    }
    else if (const Mismatch m = Compare(back, shownCrop.argb, shownCrop.width, 0, 0, {}, kFrameTolerance);
             m.pixels > 0)
        found.push_back(mode + " the display, at " + std::to_string(shown.left) + "," +
                        std::to_string(shown.top) + ": " + Describe(m));
    if (found.size() != before)
        crop = shownCrop;
    POINT at{};
    if (!PointerInPicture(shown, at))
        found.push_back(mode + " the pointer cannot be read");
    else if (std::abs(at.x - t.rest.x) > 1 || std::abs(at.y - t.rest.y) > 1)
        found.push_back(mode + " the pointer stands on " + std::to_string(at.x) + "," + std::to_string(at.y) +
                        " of the picture, not on " + std::to_string(t.rest.x) + "," +
                        std::to_string(t.rest.y));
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

// What a step sees on each tick: the live frame, its window, the newest task, the time since the step began
// and, for failure messages, the newest task's id.
struct At
{
    CGameFrame* frame;
    HWND hwnd;
    const TaskEntry* top;
    double elapsed;
    std::string newest;
};

// A scripted player run from a table of steps: each row is a step, named by the stage it waits for, and what
// it does on every tick until it reaches another (null: nothing). The rows follow the script's step
// enumeration, which starts with FrameRunning and ends with Stopped, the step a failure leaves; `done` is the
// step reached once every stage was.
template <class Script, class StepT>
class StepPlayer : public ScriptBase
{
public:
    struct Row
    {
        StepT step;
        const char* name;
        void (Script::*tick)(const At&);
    };

    void Tick() override
    {
        if (m_step == StepT::Stopped)
            return;
        CGameFrame* frame = LiveFrame();
        if (!frame)
            return;
        const TaskEntry* top = Newest(*frame);
        if (TickRoundTrip(*frame))
            return;
        const At at{frame, frame->GetHWND(), top, MsSince(m_stepStart),
                    "; newest task " + std::to_string(top ? top->id : -1)};
        if (const auto tick = m_rows[Index(m_step)].tick)
            (static_cast<Script*>(this)->*tick)(at);
    }
    bool Finished() const override { return m_step == m_done; }
    const char* StepName() const override { return m_rows[Index(m_step)].name; }

protected:
    template <size_t N>
    StepPlayer(std::string framePath, const Row (&rows)[N], StepT done)
        : ScriptBase(std::move(framePath)), m_rows(rows), m_done(done)
    {
        static_assert(N == Index(StepT::Stopped) + 1, "a row for every step");
    }
    static constexpr size_t Index(StepT step) { return static_cast<size_t>(step); }
    template <size_t N>
    static constexpr bool InOrder(const Row (&rows)[N])
    {
        for (size_t i = 0; i < N; ++i)
            if (Index(rows[i].step) != i)
                return false;
        return true;
    }

    // The step has run longer than `ms` (times the slack): it fails with `why`.
    bool TimedOut(double ms, const std::string& why)
    {
        if (MsSince(m_stepStart) <= ms * kSlack)
            return false;
        Fail(why);
        return true;
    }
    // Once a task runs on the device: the title's `button` in `box`, and on to the idle title.
    void FindTitleButton(const At& at, int button, gametest::Box& box)
    {
        if (at.top && at.frame->GetDevice())
        {
            if (TitleButton(*at.frame, button, box))
                Reach(StepT::TitleIdle, "frame-running");
        }
        else
            TimedOut(30000, "no task runs");
    }
    // Once the title is idle: the mouse onto its new game button `box`, and on to `next`.
    void TowardsNewGame(const At& at, const gametest::Box& box, StepT next)
    {
        if (!TitleIdle(*at.frame, at.top, at.elapsed))
            return;
        InjectMouseMove(at.hwnd, box.CenterX(), box.CenterY());
        Reach(next, "title-idle");
        // Nothing in the story or on the map keeps moving: their frames settle whole.
        m_moving.clear();
    }
    void Reach(StepT next, const std::string& line)
    {
        BeginStep(line);
        m_step = next;
        Reached();
    }
    // After each step reached, and after a failure stopped the steps.
    virtual void Reached() {}
    virtual void Stopped() {}
    void Stop() override
    {
        m_step = StepT::Stopped;
        Stopped();
    }

    StepT m_step = StepT::FrameRunning;

private:
    const Row* m_rows;
    StepT m_done;
};

// ---------------------------------------------------------------------------------------------------------
// The title, its logo and its exit question

enum class TitleStep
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

class TitleScript : public StepPlayer<TitleScript, TitleStep>
{
public:
    explicit TitleScript(std::string framePath);
    void Report() const override;

private:
    using Step = TitleStep;

    void TickFrameRunning(const At& at);
    void TickMovieTask(const At& at);
    void TickMovieFrame(const At& at);
    void TickMoviePopped(const At& at);
    void TickTitleIdle(const At& at);
    void TickExitFocus(const At& at);
    void TickDialogTask(const At& at);
    void TickDialogIdle(const At& at);
    void TickYesFocus(const At& at);
    void TickDialogPopped(const At& at);
    void TickFading(const At& at);

    static const Row kSteps[];

    bool LoadLayouts(CGameFrame& frame);
    // The mouse rests on `box`; once the button's picture differs from `before`, the step reaches `next`.
    void Focus(const At& at, const gametest::Box& box, const Shot& before, Step next, const char* stage,
               const char* button);

    gametest::Box m_exitBox, m_yesBox;
    Shot m_title, m_dialog;
    double m_idleBrightness = 0;
    // The darkest frame seen after the question ended.
    double m_fadedBrightness = 1000;
};

constexpr TitleScript::Row TitleScript::kSteps[] = {
    {Step::FrameRunning, "frame-running", &TitleScript::TickFrameRunning},
    {Step::MovieTask, "movie-task", &TitleScript::TickMovieTask},
    {Step::MovieFrame, "movie-frame", &TitleScript::TickMovieFrame},
    {Step::MoviePopped, "movie-popped", &TitleScript::TickMoviePopped},
    {Step::TitleIdle, "title-idle", &TitleScript::TickTitleIdle},
    {Step::ExitFocus, "exit-focus", &TitleScript::TickExitFocus},
    {Step::DialogTask, "dialog-task", &TitleScript::TickDialogTask},
    {Step::DialogIdle, "dialog-idle", &TitleScript::TickDialogIdle},
    {Step::YesFocus, "yes-focus", &TitleScript::TickYesFocus},
    {Step::DialogPopped, "dialog-popped", &TitleScript::TickDialogPopped},
    {Step::Fading, "fading", &TitleScript::TickFading},
    {Step::Stopped, "stopped", nullptr},
};

TitleScript::TitleScript(std::string framePath) : StepPlayer(std::move(framePath), kSteps, Step::Fading)
{
    static_assert(InOrder(kSteps));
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

void TitleScript::TickFrameRunning(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (top && frame->GetDevice())
    {
        if (LoadLayouts(*frame))
            Reach(Step::MovieTask, "frame-running");
    }
    else if (elapsed > 30000 * kSlack)
        Fail("no task runs");
}

void TitleScript::TickMovieTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (top && top->id == kTaskMovie)
        Reach(Step::MovieFrame, "movie-task param=" + Hex(top->param));
    else if (elapsed > 10000 * kSlack)
        Fail("the movie task was not pushed; newest task " + std::to_string(top ? top->id : -1));
}

void TitleScript::TickMovieFrame(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    std::vector<DWORD> argb;
    UINT width = 0, height = 0;
    if (PlatformTesting::ReadMovieFrame(hwnd, argb, &width, &height) && Brightness(argb) > 2)
        Reach(Step::MoviePopped, "movie-frame " + std::to_string(width) + "x" + std::to_string(height));
    else if (top && top->id != kTaskMovie)
        Fail("the movie task ended before a frame reached the window");
    else if (elapsed > 15000 * kSlack)
        Fail("no movie frame reached the window");
}

void TitleScript::TickMoviePopped(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (top && top->id == kTaskTitle && TaskCount(*frame) == 1)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        Reach(Step::TitleIdle, "movie-popped");
    }
    else if (elapsed > 20000 * kSlack)
        Fail("the movie task did not end");
}

void TitleScript::TickTitleIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (Settled(*frame))
    {
        m_title = m_last;
        m_idleBrightness = Brightness(m_title.argb);
        if (m_idleBrightness < 4)
            Fail("the settled title is black");
        else if (!WritePpm(m_framePath, m_title))
            Fail("cannot write " + m_framePath);
        else
            RoundTrip(*frame, m_title, "title_idle", [this] {
                Reach(Step::ExitFocus, "title-idle brightness=" + std::to_string(m_idleBrightness));
            });
    }
    else if (elapsed > 15000 * kSlack)
        Fail("the title never settled");
}

void TitleScript::Focus(const At& at, const gametest::Box& box, const Shot& before, Step next,
                        const char* stage, const char* button)
{
    if (!m_acted)
    {
        InjectMouseMove(at.hwnd, box.CenterX(), box.CenterY());
        m_acted = true;
    }
    else if (ButtonChanged(*at.frame, before, box))
        Reach(next, stage);
    else if (at.elapsed > 5000 * kSlack)
        Fail(std::string("the ") + button + " button did not take the focus");
}

void TitleScript::TickExitFocus(const At& at)
{
    Focus(at, m_exitBox, m_title, Step::DialogTask, "exit-focus", "exit");
}

void TitleScript::TickDialogTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Click(hwnd, m_exitBox);
    if (top && top->id == kTaskDialog && top->param == kDialogKindExit && TaskCount(*frame) == 2)
        Reach(Step::DialogIdle, "dialog-task kind=" + std::to_string(top->param));
    else if (elapsed > 5000 * kSlack)
        Fail("the exit button opened no exit question; newest task " + std::to_string(top ? top->id : -1));
}

void TitleScript::TickDialogIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (Settled(*frame))
    {
        m_dialog = m_last;
        if (CountChanged(m_title, m_dialog, m_moving) < m_title.argb.size() / 10)
            Fail("the exit question changed little of the screen");
        else if (!WritePpm(SiblingFrame("exit_dialog.ppm"), m_dialog))
            Fail("cannot write the exit question's frame");
        else
            RoundTrip(*frame, m_dialog, "exit_dialog", [this] { Reach(Step::YesFocus, "dialog-idle"); });
    }
    else if (elapsed > 10000 * kSlack)
        Fail("the exit question never settled");
}

void TitleScript::TickYesFocus(const At& at)
{
    Focus(at, m_yesBox, m_dialog, Step::DialogPopped, "yes-focus", "yes");
}

void TitleScript::TickDialogPopped(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Click(hwnd, m_yesBox);
    if (m_released && top && top->id == kTaskTitle && TaskCount(*frame) == 1)
        Reach(Step::Fading, "dialog-popped");
    else if (elapsed > 5000 * kSlack)
        Fail("the exit question did not end");
}

void TitleScript::TickFading(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    // Confirmed: the title fades out, then the game closes by itself.
    if (PlatformTesting::ReadBackBuffer(frame->GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        m_fadedBrightness = std::min(m_fadedBrightness, Brightness(m_now.argb));
}

// ---------------------------------------------------------------------------------------------------------
// A new game on the map, a place chosen, and the map again after the story

enum class MapStep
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

class MapScript : public StepPlayer<MapScript, MapStep>
{
public:
    explicit MapScript(std::string framePath);

private:
    using Step = MapStep;

    void TickFrameRunning(const At& at);
    void TickTitleIdle(const At& at);
    void TickTalkPage(const At& at);
    void TickBacklog(const At& at);
    void TickBacklogClosed(const At& at);
    void TickChoice(const At& at);
    void TickMapTask(const At& at);
    void TickMapIdle(const At& at);
    void TickPlaceFocus(const At& at);
    void TickPlaceChosen(const At& at);
    void TickMapAgain(const At& at);

    static const Row kSteps[];

    gametest::Box m_newGameBox;
    size_t m_requestsAtClick = 0;
    Shot m_map;
};

constexpr MapScript::Row MapScript::kSteps[] = {
    {Step::FrameRunning, "frame-running", &MapScript::TickFrameRunning},
    {Step::TitleIdle, "title-idle", &MapScript::TickTitleIdle},
    {Step::TalkPage, "talk-page", &MapScript::TickTalkPage},
    {Step::Backlog, "backlog", &MapScript::TickBacklog},
    {Step::BacklogClosed, "backlog-closed", &MapScript::TickBacklogClosed},
    {Step::Choice, "choice", &MapScript::TickChoice},
    {Step::MapTask, "map-task", &MapScript::TickMapTask},
    {Step::MapIdle, "map-idle", &MapScript::TickMapIdle},
    {Step::PlaceFocus, "place-focus", &MapScript::TickPlaceFocus},
    {Step::PlaceChosen, "place-chosen", &MapScript::TickPlaceChosen},
    {Step::MapAgain, "map-again", &MapScript::TickMapAgain},
    {Step::MapAgainIdle, "map-again-idle", nullptr},
    {Step::Closing, "closing", nullptr},
    {Step::Stopped, "stopped", nullptr},
};

MapScript::MapScript(std::string framePath) : StepPlayer(std::move(framePath), kSteps, Step::Closing)
{
    static_assert(InOrder(kSteps));
}

void MapScript::TickFrameRunning(const At& at)
{
    FindTitleButton(at, kTitleNewGameButton, m_newGameBox);
}

void MapScript::TickTitleIdle(const At& at)
{
    TowardsNewGame(at, m_newGameBox, Step::TalkPage);
}

void MapScript::TickTalkPage(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
                RoundTrip(*frame, m_last, "talk_page",
                          [this, hwnd = hwnd,
                           line = "talk-page speaker=" + std::string(draw.GetDrawState().szSpeaker)] {
                              PlatformTesting::InjectKey(hwnd, VK_PRIOR, true);
                              PlatformTesting::InjectKey(hwnd, VK_PRIOR, false);
                              Reach(Step::Backlog, line);
                          });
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
}

void MapScript::TickBacklog(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CAdvTask* adv = AdventureOf(top);
    if (adv && adv->Draw().GetMode() == ESK_MODE_BACKLOG && Settled(*frame, false))
    {
        if (!WritePpm(SiblingFrame("backlog.ppm"), m_last))
            Fail("cannot write the backlog's frame");
        else
            RoundTrip(*frame, m_last, "backlog", [this, hwnd = hwnd] {
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
                Reach(Step::BacklogClosed, "backlog");
            });
    }
    else if (elapsed > 5000 * kSlack)
        Fail("Page Up opened no backlog");
}

void MapScript::TickBacklogClosed(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CAdvTask* adv = AdventureOf(top);
    if (adv && adv->Draw().GetMode() == ESK_MODE_TALK && adv->Draw().GetSubState() == 3)
        Reach(Step::Choice, "backlog-closed");
    else if (elapsed > 5000 * kSlack)
        Fail("Escape did not close the backlog");
}

void MapScript::TickChoice(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CAdvTask* adv = AdventureOf(top);
    if (adv && adv->Draw().GetMode() == ESK_MODE_SELECTION)
    {
        if (Settled(*frame, false))
        {
            if (!WritePpm(SiblingFrame("choice.ppm"), m_last))
                Fail("cannot write the choice's frame");
            else
                RoundTrip(
                    *frame, m_last, "choice",
                    [this, line = "choice count=" + std::to_string(adv->Draw().GetDrawState().nChoiceCount)] {
                        Reach(Step::MapTask, line);
                    });
        }
    }
    else
        AdvanceStory(hwnd, top);
    if (m_step == Step::Choice && elapsed > 15000 * kSlack)
        Fail("no choice came; newest task " + std::to_string(top ? top->id : -1));
}

void MapScript::TickMapTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    DismissChapterTitle(hwnd, top);
    AdvanceStory(hwnd, top);
    GoOnFromEyecatch(*frame, top);
    if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
    {
        // The cursor leaves the button it clicked, which may lie over a place of the map.
        InjectMouseMove(hwnd, kRestX, kRestY);
        Reach(Step::MapIdle,
              "map-task block=" + std::to_string(map->GetBlock()) + " " + StoryDetails(*frame));
    }
    else if (elapsed > 10000 * kSlack)
        Fail("new game did not reach the map; newest task " + std::to_string(top ? top->id : -1));
}

void MapScript::TickMapIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
            RoundTrip(*frame, m_map, "map",
                      [this, line = "map-idle brightness=" + std::to_string(brightness) +
                                    " block=" + std::to_string(map->GetBlock()) +
                                    " place=" + std::to_string(m_place) + " event=" +
                                    std::to_string(event.nEventId)] { Reach(Step::PlaceFocus, line); });
        }
    }
    else if (elapsed > 15000 * kSlack)
        Fail("the map never settled");
}

void MapScript::TickPlaceFocus(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CMapTask* map = MapOf(top);
    if (PlaceFocused(*frame, map, m_map))
    {
        m_requestsAtClick = g_log.requests.size();
        Reach(Step::PlaceChosen, "place-focus button=" + std::to_string(map->GetFocus()));
    }
    if (m_step == Step::PlaceFocus && elapsed > 5000 * kSlack)
        Fail("the place did not take the focus");
}

void MapScript::TickPlaceChosen(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

void MapScript::TickMapAgain(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CMapTask* map = MapOf(top);
    if (!m_acted)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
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

enum class SaveLoadStep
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
    ConfigTask,
    ConfigIdle,
    ConfigClosed,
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

class SaveLoadScript : public StepPlayer<SaveLoadScript, SaveLoadStep>
{
public:
    // Saving: a new game, block 2 of the map, the menu's save screen, slot 3, yes, and back to the map.
    // Loading: the title's load screen, slot 3, yes, and the map the save resumes.
    SaveLoadScript(std::string framePath, bool save);

private:
    using Step = SaveLoadStep;

    void TickFrameRunning(const At& at);
    void TickTitleIdle(const At& at);
    void TickMapTask(const At& at);
    void TickMapIdle(const At& at);
    void TickBlockChosen(const At& at);
    void TickBlockIdle(const At& at);
    void TickMenuTask(const At& at);
    void TickMenuIdle(const At& at);
    void TickConfigTask(const At& at);
    void TickConfigIdle(const At& at);
    void TickConfigClosed(const At& at);
    void TickSaveTask(const At& at);
    void TickSaveIdle(const At& at);
    void TickSaveDialog(const At& at);
    void TickSaveDialogIdle(const At& at);
    void TickSaved(const At& at);
    void TickMenuAgain(const At& at);
    void TickMenuClosed(const At& at);
    void TickLoadTask(const At& at);
    void TickLoadIdle(const At& at);
    void TickLoadDialog(const At& at);
    void TickLoadDialogIdle(const At& at);
    void TickLoadedMap(const At& at);
    void TickLoadedMapIdle(const At& at);

    static const Row kSteps[];

    static constexpr int kTaskLoad = 12;
    static constexpr int kTaskSave = 13;
    static constexpr int kTaskMenu = 16;
    static constexpr int kTitleLoadButton = 2;
    static constexpr int kBlock = 2;
    static constexpr int kSlot = 2; // save file 3
    static constexpr int kMenuSaveButton = 92;
    static constexpr int kMenuCloseButton = 95;
    static constexpr int kMenuSettingsButton = 93;
    static constexpr int kConfigCancelButton = 43;
    static constexpr int kFirstLoadSlotButton = 210;
    static constexpr int kFirstSaveSlotButton = 230;
    static constexpr int kSaveCloseButton = 242;
    static constexpr int kDialogKindLoad = 2;
    static constexpr int kDialogKindSave = 6;
    static constexpr const char* kSaveFile = "save\\vq03.sav";

    void Reached() override { m_press = 0; }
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
    // The mouse first leaves the button that opened the save or load screen, which may lie over a slot; true
    // once the screen ("the <what>") has settled with it at rest.
    bool IdleAtRest(CGameFrame& frame, HWND hwnd, const char* what);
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
    gametest::Box m_titleBox, m_buttonBox, m_closeBox, m_settingsBox;
    int m_press = 0;
    Clock::time_point m_pressAt;
    size_t m_requestsAt = 0;
};

constexpr SaveLoadScript::Row SaveLoadScript::kSteps[] = {
    {Step::FrameRunning, "frame-running", &SaveLoadScript::TickFrameRunning},
    {Step::TitleIdle, "title-idle", &SaveLoadScript::TickTitleIdle},
    {Step::MapTask, "map-task", &SaveLoadScript::TickMapTask},
    {Step::MapIdle, "map-idle", &SaveLoadScript::TickMapIdle},
    {Step::BlockChosen, "block-chosen", &SaveLoadScript::TickBlockChosen},
    {Step::BlockIdle, "block-idle", &SaveLoadScript::TickBlockIdle},
    {Step::MenuTask, "menu-task", &SaveLoadScript::TickMenuTask},
    {Step::MenuIdle, "menu-idle", &SaveLoadScript::TickMenuIdle},
    {Step::ConfigTask, "config-task", &SaveLoadScript::TickConfigTask},
    {Step::ConfigIdle, "config-idle", &SaveLoadScript::TickConfigIdle},
    {Step::ConfigClosed, "config-closed", &SaveLoadScript::TickConfigClosed},
    {Step::SaveTask, "save-task", &SaveLoadScript::TickSaveTask},
    {Step::SaveIdle, "save-idle", &SaveLoadScript::TickSaveIdle},
    {Step::SaveDialog, "save-dialog", &SaveLoadScript::TickSaveDialog},
    {Step::SaveDialogIdle, "save-dialog-idle", &SaveLoadScript::TickSaveDialogIdle},
    {Step::Saved, "saved", &SaveLoadScript::TickSaved},
    {Step::MenuAgain, "menu-again", &SaveLoadScript::TickMenuAgain},
    {Step::MenuClosed, "menu-closed", &SaveLoadScript::TickMenuClosed},
    {Step::LoadTask, "load-task", &SaveLoadScript::TickLoadTask},
    {Step::LoadIdle, "load-idle", &SaveLoadScript::TickLoadIdle},
    {Step::LoadDialog, "load-dialog", &SaveLoadScript::TickLoadDialog},
    {Step::LoadDialogIdle, "load-dialog-idle", &SaveLoadScript::TickLoadDialogIdle},
    {Step::LoadedMap, "loaded-map", &SaveLoadScript::TickLoadedMap},
    {Step::LoadedMapIdle, "loaded-map-idle", &SaveLoadScript::TickLoadedMapIdle},
    {Step::Closing, "closing", nullptr},
    {Step::Stopped, "stopped", nullptr},
};

SaveLoadScript::SaveLoadScript(std::string framePath, bool save)
    : StepPlayer(std::move(framePath), kSteps, Step::Closing), m_save(save)
{
    static_assert(InOrder(kSteps));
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
        InjectMouseMove(hwnd, box.CenterX(), box.CenterY());
        m_pressAt = Clock::now();
        m_press = 1;
        return false;
    case 1:
        // The button takes the focus first, as under a hand.
        if (MsSince(m_pressAt) >= 150)
        {
            InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
            m_pressAt = Clock::now();
            m_press = 2;
        }
        return false;
    case 2:
        if (MsSince(m_pressAt) >= 80)
        {
            InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
            m_press = 3;
        }
        return m_press == 3;
    default:
        return true;
    }
}

void SaveLoadScript::TickFrameRunning(const At& at)
{
    FindTitleButton(at, m_save ? kTitleNewGameButton : kTitleLoadButton, m_titleBox);
}

// ----------------------------------------------------------------------------------------- saving

void SaveLoadScript::TickTitleIdle(const At& at)
{
    if (TitleIdle(*at.frame, at.top, at.elapsed))
        Reach(m_save ? Step::MapTask : Step::LoadTask, "title-idle");
}

void SaveLoadScript::TickMapTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Press(hwnd, m_titleBox);
    DismissChapterTitle(hwnd, top);
    AdvanceStory(hwnd, top);
    GoOnFromEyecatch(*frame, top);
    if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_moving.clear();
        Reach(Step::MapIdle, "map-task block=" + std::to_string(map->GetBlock()) + " " +
                                 SavedDetails(frame->GetGameState()->story));
    }
    else
        TimedOut(30000, "new game did not reach the map through the first scene" + newest);
}

void SaveLoadScript::TickMapIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

void SaveLoadScript::TickBlockChosen(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CMapTask* map = MapOf(top);
    if (!map)
    {
        Fail("the map went away" + newest);
        return;
    }
    if (Press(hwnd, m_buttonBox) && map->GetBlock() == kBlock && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        Reach(Step::BlockIdle, "block-chosen block=" + std::to_string(map->GetBlock()));
    }
    else
        TimedOut(10000, "block " + std::to_string(kBlock) + " did not come; the map shows block " +
                            std::to_string(map->GetBlock()));
}

void SaveLoadScript::TickBlockIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

void SaveLoadScript::TickMenuTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (top && top->id == kTaskMenu && TaskCount(*frame) == 2)
    {
        const std::string rat = MenuRat(*frame);
        if (LayoutButton(*frame, rat, kMenuSettingsButton, m_settingsBox) &&
            LayoutButton(*frame, rat, kMenuSaveButton, m_buttonBox) &&
            LayoutButton(*frame, rat, kMenuCloseButton, m_closeBox))
            Reach(Step::MenuIdle, "menu-task param=" + std::to_string(top->param) + " " +
                                      SavedDetails(frame->GetGameState()->story));
    }
    else
        TimedOut(10000, "Escape opened no menu" + newest);
}

void SaveLoadScript::TickMenuIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (!SettledOn(*frame, top, kTaskMenu, "menu", newest))
        return;
    if (!WritePpm(SiblingFrame("menu.ppm"), m_last))
        Fail("cannot write the menu's frame");
    else
        RoundTrip(*frame, m_last, "menu", [this] { Reach(Step::ConfigTask, "menu-idle"); });
}

// The settings screen from the menu, kept and closed with its cancel button, then the menu again.
void SaveLoadScript::TickConfigTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Press(hwnd, m_settingsBox);
    if (top && top->id == TASK_ID_CONFIG && TaskCount(*frame) == 3)
    {
        const std::string rat =
            TableValue(BaseValue(*frame, "BASE", "CONFIG"), DepthSection(*frame).c_str(), "CONFIG");
        if (LayoutButton(*frame, rat, kConfigCancelButton, m_closeBox))
            Reach(Step::ConfigIdle, "config-task param=" + std::to_string(top->param));
    }
    else
        TimedOut(10000, "the menu's settings opened no settings screen" + newest);
}

void SaveLoadScript::TickConfigIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (!(top && top->id == TASK_ID_CONFIG))
        Fail("the settings screen went away" + newest);
    else if (!m_acted)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_acted = true;
    }
    else if (!Idle(*frame))
        TimedOut(10000, "the settings screen never settled");
    else if (!WritePpm(SiblingFrame("settings.ppm"), m_last))
        Fail("cannot write the settings screen's frame");
    else
        RoundTrip(*frame, m_last, "settings", [this] { Reach(Step::ConfigClosed, "config-idle"); });
}

void SaveLoadScript::TickConfigClosed(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_press < 3)
        Press(hwnd, m_closeBox);
    else if (top && top->id == kTaskMenu && TaskCount(*frame) == 2)
    {
        // The menu takes input again once it has settled.
        if (!m_acted)
        {
            InjectMouseMove(hwnd, kRestX, kRestY);
            m_acted = true;
        }
        else if (Idle(*frame) && LayoutButton(*frame, MenuRat(*frame), kMenuSaveButton, m_buttonBox))
            Reach(Step::SaveTask, "config-closed");
    }
    if (m_step == Step::ConfigClosed)
        TimedOut(10000, "cancel did not bring the menu back" + newest);
}

void SaveLoadScript::TickSaveTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

bool SaveLoadScript::IdleAtRest(CGameFrame& frame, HWND hwnd, const char* what)
{
    if (!m_acted)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_acted = true;
        return false;
    }
    if (Idle(frame))
        return true;
    TimedOut(10000, std::string("the ") + what + " never settled");
    return false;
}

void SaveLoadScript::TickSaveIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    auto* screen = Interactive(*frame, top, kTaskSave, 3, "save screen", newest);
    if (!screen)
        return;
    if (!IdleAtRest(*frame, hwnd, "save screen"))
        return;
    if (!WritePpm(SiblingFrame("save.ppm"), m_last))
        Fail("cannot write the save screen's frame");
    else
        RoundTrip(*frame, m_last, "save",
                  [this, line = "save-idle first-empty=" + std::to_string(screen->FindFirstEmptySlot())] {
                      Reach(Step::SaveDialog, line);
                  });
}

void SaveLoadScript::TickSaveDialog(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    AskSlot(hwnd, *frame, top, 4, kDialogKindSave, Step::SaveDialogIdle, "save-dialog", newest);
}

void SaveLoadScript::TickSaveDialogIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (SettledOn(*frame, top, kTaskDialog, "question", newest))
        Reach(Step::Saved, "save-dialog-idle");
}

void SaveLoadScript::TickSaved(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

void SaveLoadScript::TickMenuAgain(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

// ---------------------------------------------------------------------------------------- loading

void SaveLoadScript::TickMenuClosed(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_press == 0 && !Idle(*frame))
    {
        TimedOut(10000, "the menu never settled again");
        return;
    }
    Press(hwnd, m_closeBox);
    if (CMapTask* map = MapOf(top);
        map && TaskCount(*frame) == 1 && map->GetState() == CMapTask::MAP_STATE_MAP)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        Reach(Step::Closing, "menu-closed block=" + std::to_string(map->GetBlock()) + " " +
                                 SavedDetails(frame->GetGameState()->story));
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    }
    else
        TimedOut(10000, "closing the menu did not bring the map back" + newest);
}

void SaveLoadScript::TickLoadTask(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Press(hwnd, m_titleBox);
    if (top && top->id == kTaskLoad && TaskCount(*frame) == 2)
    {
        if (LayoutButton(*frame, SaveLoadRat(*frame, "LOAD"), kFirstLoadSlotButton + kSlot, m_buttonBox))
            Reach(Step::LoadIdle, "load-task");
    }
    else
        TimedOut(10000, "the title's load opened no load screen" + newest);
}

void SaveLoadScript::TickLoadIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    auto* screen = Interactive(*frame, top, kTaskLoad, 2, "load screen", newest);
    if (!screen)
        return;
    if (IdleAtRest(*frame, hwnd, "load screen"))
    {
        // The slot shows when it was saved: the screen keeps no golden frame, only its round trip.
        const SaveSlot& slot = screen->GetSlot(kSlot);
        RoundTrip(*frame, m_last, "load",
                  [this, line = "load-idle oldest=" + std::to_string(screen->FindOldestSlot()) +
                                " has-save=" + std::to_string(slot.nHasSave) + " " +
                                SavedDetails(slot.data)] { Reach(Step::LoadDialog, line); });
    }
}

void SaveLoadScript::TickLoadDialog(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    AskSlot(hwnd, *frame, top, 3, kDialogKindLoad, Step::LoadDialogIdle, "load-dialog", newest);
}

void SaveLoadScript::TickLoadDialogIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (SettledOn(*frame, top, kTaskDialog, "question", newest))
    {
        m_requestsAt = g_log.requests.size();
        Reach(Step::LoadedMap, "load-dialog-idle");
    }
}

void SaveLoadScript::TickLoadedMap(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Press(hwnd, m_buttonBox);
    if (CMapTask* map = MapOf(top); map && TaskCount(*frame) == 1)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_moving.clear();
        Reach(Step::LoadedMapIdle, "loaded-map " + SavedDetails(frame->GetGameState()->story));
    }
    else
        TimedOut(10000, "yes did not lead to the map" + newest);
}

void SaveLoadScript::TickLoadedMapIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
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
}

// ---------------------------------------------------------------------------------------------------------
// The whole game: the first chapter's story and map, the battle won (or lost), the last scene and the ending,
// the title and its album

// The battle keeps pace with the frames: while its task runs, the script moves the virtual clock by this
// much after each frame it draws, so every battle frame is the same on every run and the battle takes only
// as long as the machine needs to draw it.
constexpr double kBattleStep = 1.0 / 20.0;
// The least the game's clock can tell apart (a tick of the performance counter).
constexpr double kDrawingStep = 1e-7;

// The virtual clock as the script drives it, seen from the metronome: a wait the game makes on the main
// thread under the virtual clock would stop the frames that move it, so the metronome moves it on when no
// frame came for a while (and counts it), except while the script holds it for a shot.
struct VirtualPace
{
    std::atomic<bool> on{false};
    std::atomic<bool> hold{false};
    std::atomic<long> frames{0};
    std::atomic<long> kicks{0};
};
VirtualPace g_pace;
// Long enough that a slow frame (the sanitizer build on a busy machine takes over a second now and then) is
// never mistaken for a stalled one: a kick changes the battle's course and with it every later frame.
constexpr double kStalledFrameMs = 15000;

enum class WholeStep
{
    FrameRunning,
    TitleIdle,
    ChapterTitle,
    FirstPage,
    Choice,
    Eyecatch,
    MapIdle,
    PlaceFocus,
    PlaceStory,
    BattleLoading,
    CutIn,
    BattleHud,
    MapView,  // won: the map view's frame
    RingMenu, // losing: the flagship's command menu open over the battle
    Aim,      // losing: the attack order asks for its target, the distance beside the cursor
    Command,  // losing: the flagship sent into the enemy
    Marks,    // losing: the corner marks round the unit under the mouse, the camera set back
    BattleEnd,
    // won
    Result,
    Parameters,
    ChapterTwo,
    Ending,
    TitleAgain,
    Album,
    AlbumPicture,
    // lost
    GameOver,
    LostTitle,
    Closing,
    Stopped, // a step failed
};

class WholeScript : public StepPlayer<WholeScript, WholeStep>
{
public:
    WholeScript(std::string framePath, bool lose);

    void OnFrame() override;
    void Report() const override;

private:
    using Step = WholeStep;

    void TickFrameRunning(const At& at);
    void TickTitleIdle(const At& at);
    void TickChapterTitle(const At& at);
    void TickFirstPage(const At& at);
    void TickChoice(const At& at);
    void TickEyecatch(const At& at);
    void TickMapIdle(const At& at);
    void TickPlaceFocus(const At& at);
    void TickPlaceStory(const At& at);
    void TickBattleLoading(const At& at);
    void TickCutIn(const At& at);
    void TickBattleHud(const At& at);
    // The running battle's frame was kept: on to the map view, or to the lost battle's orders.
    void BattleHudTaken(HWND hwnd);
    void TickMapView(const At& at);
    void TickRingMenu(const At& at);
    void TickAim(const At& at);
    void TickMarks(const At& at);
    void TickBattleEnd(const At& at);
    void TickResult(const At& at);
    void TickParameters(const At& at);
    void TickChapterTwo(const At& at);
    void TickEnding(const At& at);
    void TickTitleAgain(const At& at);
    void TickAlbum(const At& at);
    void TickAlbumPicture(const At& at);
    void TickGameOver(const At& at);
    void TickLostTitle(const At& at);

    static const Row kSteps[];
    // A battle input or check, taken `frames` frames after the one before it.
    struct Action
    {
        int frames;
        std::function<void()> run;
    };

    static constexpr int kTaskAlbum = 15;
    static constexpr int kTaskGameOver = 17;
    static constexpr int kTitleAlbumButton = 4;
    static constexpr int kFlagshipSlot = 0;
    static constexpr int kRingAttackItem = 2;
    static constexpr int kMarksZoomSteps = 12;

    void Reached() override { m_mapSeen = false; }
    // A frame is drawn only once the clock has moved, so a held battle moves on by one tick of the counter
    // for each frame it draws while it switches, a fixed number of them, so that its course stays the same
    // on every run. So that little moves in them, its objects stop as they do under a menu, its clock takes
    // those ticks for its frame time, and its clock, frame count and random bytes are as before afterwards.
    bool RoundTripBegins() override
    {
        if (!(m_virtual && m_hold && m_battle))
            return false;
        m_heldClock = m_battle->World().Clock();
        m_heldFrame = m_battle->World().m_nFrame;
        if (m_battle->World().m_pRandom)
            m_heldRandom = *m_battle->World().m_pRandom;
        m_battle->World().Clock().PauseForSystem();
        m_battle->World().Clock().ResetHistory(static_cast<float>(kDrawingStep));
        m_clockHeld = true;
        return true;
    }
    void DrawHeldFrame() override { PlatformTesting::AdvanceVirtualClock(kDrawingStep); }
    long HeldFramesDrawn() const override { return g_pace.frames; }
    void RoundTripEnds() override
    {
        if (m_clockHeld && m_battle)
        {
            m_battle->World().Clock() = m_heldClock;
            m_battle->World().m_nFrame = m_heldFrame;
            if (m_battle->World().m_pRandom)
                *m_battle->World().m_pRandom = m_heldRandom;
        }
        m_clockHeld = false;
    }
    void Stopped() override
    {
        // The game closes on the real clock.
        SetVirtual(false);
        m_hold = false;
        g_pace.hold = false;
    }
    // Waits on `step`'s shot: the frame the clock stopped on is written to `name` beside <frame file>.
    bool WriteFrame(CGameFrame& frame, const char* name);
    // The battle in the frames: input by frame counts, the shot of the running battle, its end.
    void BattleFrame(CGameFrame& frame, const TaskEntry* top, CSlgTask* battle);
    void After(int frames, std::function<void()> run) { m_actions.push_back({frames, std::move(run)}); }
    void SetVirtual(bool on)
    {
        if (on == m_virtual)
            return;
        m_virtual = on;
        g_pace.on = on;
        PlatformTesting::UseVirtualClock(on);
    }
    void Hold(bool on)
    {
        m_hold = on;
        g_pace.hold = on;
    }
    void Key(HWND hwnd, int key);
    // A click of `button` on where `at` says when each event is sent, as the mouse of a hand that rests on
    // the point for a few frames first.
    void ClickAt(HWND hwnd, int button, std::function<POINT()> at);
    static POINT OnScreen(CSlgWorld& world, const SlgHandle& unit);
    // The flagship picked, Shift+A sends the group, PgDn walks to the nearest enemy and a click on it gives
    // the order; without an enemy under the camera Escape leaves the order unentered.
    void GroupAttack(HWND hwnd, CSlgWorld* world);
    std::string BattleDetails() const;
    // Pages of the last scene are clicked on one at a time once each has typed out and settled; the last one
    // before the movie is the ending's frame.
    void EndingPages(CGameFrame& frame, const TaskEntry* top);

    bool m_lose;
    gametest::Box m_newGameBox, m_titleBox, m_pictureBox;
    Shot m_map, m_endingPage;
    bool m_mapSeen = false;
    int m_visits = 0;
    size_t m_requestsAtClick = 0;

    // The battle
    CSlgTask* m_battle = nullptr; // the running battle's task, while it is the newest
    bool m_virtual = false;
    bool m_battleOver = false;
    bool m_hold = false; // the clock waits for the script's shot of the last frame
    Clock::time_point m_battleStartedAt;
    double m_battleRealMs = 0;
    long m_loadFrames = 0;
    float m_barLow = 1e9f, m_barHigh = 0;
    long m_cutInFrames = 0;
    bool m_cutInSeen = false, m_escapeSent = false;
    long m_cutInEndFrame = 0;
    long m_runFrames = 0; // frames of the running battle
    long m_lastAttackFrame = 0;
    int m_groupAttacks = 0;
    int m_endCode = -1, m_won = 0;
    float m_remaining = 0;
    int m_flagship = -1; // its durability; -1 once it is gone
    std::deque<Action> m_actions;
    CSlgClock m_heldClock; // the battle's clock and frame count as a round trip found them
    uint32_t m_heldFrame = 0;
    CSlgRandomTable m_heldRandom;
    bool m_clockHeld = false;
    bool m_pageClicked = false;
};

constexpr WholeScript::Row WholeScript::kSteps[] = {
    {Step::FrameRunning, "frame-running", &WholeScript::TickFrameRunning},
    {Step::TitleIdle, "title-idle", &WholeScript::TickTitleIdle},
    {Step::ChapterTitle, "chapter-title", &WholeScript::TickChapterTitle},
    {Step::FirstPage, "first-page", &WholeScript::TickFirstPage},
    {Step::Choice, "choice", &WholeScript::TickChoice},
    {Step::Eyecatch, "eyecatch", &WholeScript::TickEyecatch},
    {Step::MapIdle, "map-idle", &WholeScript::TickMapIdle},
    {Step::PlaceFocus, "place-focus", &WholeScript::TickPlaceFocus},
    {Step::PlaceStory, "place-story", &WholeScript::TickPlaceStory},
    {Step::BattleLoading, "battle-loading", &WholeScript::TickBattleLoading},
    {Step::CutIn, "cut-in", &WholeScript::TickCutIn},
    {Step::BattleHud, "battle-hud", &WholeScript::TickBattleHud},
    {Step::MapView, "map-view", &WholeScript::TickMapView},
    {Step::RingMenu, "ring-menu", &WholeScript::TickRingMenu},
    {Step::Aim, "aim", &WholeScript::TickAim},
    {Step::Command, "command", &WholeScript::TickBattleEnd},
    {Step::Marks, "marks", &WholeScript::TickMarks},
    {Step::BattleEnd, "battle-end", &WholeScript::TickBattleEnd},
    {Step::Result, "result", &WholeScript::TickResult},
    {Step::Parameters, "parameters", &WholeScript::TickParameters},
    {Step::ChapterTwo, "chapter-two", &WholeScript::TickChapterTwo},
    {Step::Ending, "ending", &WholeScript::TickEnding},
    {Step::TitleAgain, "title-again", &WholeScript::TickTitleAgain},
    {Step::Album, "album", &WholeScript::TickAlbum},
    {Step::AlbumPicture, "album-picture", &WholeScript::TickAlbumPicture},
    {Step::GameOver, "game-over", &WholeScript::TickGameOver},
    {Step::LostTitle, "lost-title", &WholeScript::TickLostTitle},
    {Step::Closing, "closing", nullptr},
    {Step::Stopped, "stopped", nullptr},
};

WholeScript::WholeScript(std::string framePath, bool lose)
    : StepPlayer(std::move(framePath), kSteps, Step::Closing), m_lose(lose)
{
    static_assert(InOrder(kSteps));
}

void WholeScript::Report() const
{
    Out("measure battle frames=" + std::to_string(m_runFrames) +
        " game-seconds=" + std::to_string(static_cast<double>(m_runFrames) * kBattleStep) + " real-seconds=" +
        std::to_string(m_battleRealMs / 1000.0) + " kicks=" + std::to_string(g_pace.kicks));
}

std::string WholeScript::BattleDetails() const
{
    return "won=" + std::to_string(m_won) + " end-code=" + std::to_string(m_endCode) +
           " flagship=" + std::to_string(m_flagship) +
           " remaining=" + std::to_string(static_cast<int>(m_remaining)) +
           " frames=" + std::to_string(m_runFrames) + " group-attacks=" + std::to_string(m_groupAttacks);
}

bool WholeScript::WriteFrame(CGameFrame& frame, const char* name)
{
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height) ||
        !WritePpm(SiblingFrame(name), m_now))
    {
        Fail(std::string("cannot write the frame ") + name);
        return false;
    }
    return true;
}

void WholeScript::Key(HWND hwnd, int key)
{
    After(0, [hwnd, key] { PlatformTesting::InjectKey(hwnd, key, true); });
    After(1, [hwnd, key] { PlatformTesting::InjectKey(hwnd, key, false); });
}

void WholeScript::ClickAt(HWND hwnd, int button, std::function<POINT()> at)
{
    auto point = std::make_shared<POINT>();
    After(0, [hwnd, at, point] {
        *point = at();
        InjectMouseMove(hwnd, point->x, point->y);
    });
    // The world takes a unit for the one under the cursor once it was there in two of three frames.
    After(4, [hwnd, button, point] { InjectMouseButton(hwnd, button, true, point->x, point->y); });
    After(1, [hwnd, button, point] { InjectMouseButton(hwnd, button, false, point->x, point->y); });
}

POINT WholeScript::OnScreen(CSlgWorld& world, const SlgHandle& unit)
{
    const CSlgEntity* entity = world.Lookup(unit);
    const auto* object = dynamic_cast<const CSlgUnit*>(entity);
    if (!object)
        return POINT{kRestX, kRestY};
    XMath::Vector3 p;
    world.ProjectToScreen(p, object->m_position);
    return POINT{static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
}

void WholeScript::GroupAttack(HWND hwnd, CSlgWorld* world)
{
    ++m_groupAttacks;
    Key(hwnd, '0' + kFlagshipSlot);
    After(10, [hwnd] { PlatformTesting::InjectKey(hwnd, VK_SHIFT, true); });
    Key(hwnd, 'A');
    After(1, [hwnd] { PlatformTesting::InjectKey(hwnd, VK_SHIFT, false); });
    Key(hwnd, VK_NEXT);
    After(30, [] {});
    auto enemy = [world]() -> const CSlgUnit* {
        const auto* unit = dynamic_cast<const CSlgUnit*>(world->Lookup(world->m_hSelection));
        return unit && !SlgIsPlayerCode(unit->GetUnitCode()) ? unit : nullptr;
    };
    auto point = std::make_shared<POINT>();
    auto aimed = std::make_shared<bool>(false);
    After(0, [hwnd, world, enemy, point, aimed] {
        *aimed = enemy() != nullptr;
        *point = *aimed ? OnScreen(*world, world->m_hSelection) : POINT{kRestX, kRestY};
        if (*aimed)
            InjectMouseMove(hwnd, point->x, point->y);
        else
            PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
    });
    After(4, [hwnd, point, aimed] {
        if (*aimed)
            InjectMouseButton(hwnd, 0, true, point->x, point->y);
        else
            PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
    });
    After(1, [hwnd, point, aimed] {
        if (*aimed)
            InjectMouseButton(hwnd, 0, false, point->x, point->y);
    });
}

void WholeScript::OnFrame()
{
    CGameFrame* frame = LiveFrame();
    if (!frame || m_step == Step::Stopped)
        return;
    const TaskEntry* top = Newest(*frame);
    CSlgTask* battle = top && top->id == TASK_ID_SLG ? dynamic_cast<CSlgTask*>(top->task) : nullptr;
    if (battle && !m_virtual && !m_battleOver)
    {
        SetVirtual(true);
        m_battleStartedAt = Clock::now();
    }
    if (!m_virtual)
        return;
    m_battle = battle;
    ++g_pace.frames;
    if (!battle)
    {
        // The battle task made way for what follows it: the rest of the game runs on the real clock.
        m_battleOver = true;
        m_battleRealMs = MsSince(m_battleStartedAt);
        SetVirtual(false);
        return;
    }
    BattleFrame(*frame, top, battle);
    if (!m_hold && m_virtual)
        PlatformTesting::AdvanceVirtualClock(kBattleStep);
}

void WholeScript::BattleFrame(CGameFrame& frame, const TaskEntry* top, CSlgTask* battle)
{
    CSlgWorld& world = battle->World();
    const HWND hwnd = frame.GetHWND();
    if (battle->IsRunning() && !m_hold)
    {
        ++m_runFrames;
        m_endCode = world.m_nEndCode;
        m_won = world.m_bWon;
        m_remaining = world.Clock().RemainingTime();
        const auto* flagship =
            dynamic_cast<const CSlgUnit*>(world.Lookup(world.m_hPlayerUnits[kFlagshipSlot]));
        m_flagship = flagship ? flagship->GetDurability() : -1;
    }
    // A shot being waited for holds the input back too, so that the shot shows what led to it.
    if (!m_hold && !m_actions.empty() && m_actions.front().frames-- <= 0)
    {
        const std::function<void()> run = std::move(m_actions.front().run);
        m_actions.pop_front();
        run();
    }

    switch (m_step)
    {
    case Step::BattleLoading:
        if (battle->IsLoading())
        {
            ++m_loadFrames;
            m_barLow = std::min(m_barLow, battle->GetBarEnd());
            m_barHigh = std::max(m_barHigh, battle->GetBarEnd());
        }
        if (battle->IsRunning())
            Reach(Step::CutIn, "battle-loading frames=" + std::to_string(m_loadFrames) +
                                   " bar-from=" + std::to_string(static_cast<int>(m_barLow)) + " bar-to=" +
                                   std::to_string(static_cast<int>(m_barHigh)) + " param=" + Hex(top->param));
        break;
    case Step::CutIn:
        // The opening cut-in plays a while, then Escape skips the rest of it.
        if (world.m_bCutIn)
        {
            m_cutInSeen = true;
            if (++m_cutInFrames == 40 && !m_escapeSent)
            {
                m_escapeSent = true;
                Key(hwnd, VK_ESCAPE);
            }
        }
        else if (m_cutInSeen)
        {
            m_cutInEndFrame = m_runFrames;
            Reach(Step::BattleHud, "cut-in frames=" + std::to_string(m_cutInFrames) +
                                       " skipped=" + std::to_string(m_escapeSent ? 1 : 0));
        }
        else if (m_runFrames > 60)
            Fail("no opening cut-in in the battle's first frames");
        break;
    case Step::BattleHud:
        // The battle a little after the cut-in, its HUD up: the clock waits while the script reads the frame.
        if (m_runFrames == m_cutInEndFrame + 60)
            Hold(true);
        break;
    case Step::BattleEnd:
        // The won run sends the group at the nearest enemy, and again every few seconds while the battle
        // runs.
        if (!m_lose && battle->IsRunning() && world.m_nEndCode == SLGEND_CODE_RUNNING && m_actions.empty() &&
            m_runFrames - m_lastAttackFrame >= 120)
        {
            m_lastAttackFrame = m_runFrames;
            GroupAttack(hwnd, &world);
        }
        break;
    case Step::Command:
    default:
        break;
    }
}

void WholeScript::EndingPages(CGameFrame& frame, const TaskEntry* top)
{
    CAdvTask* adv = AdventureOf(top);
    if (!adv)
        return;
    const Esk_Draw& draw = adv->Draw();
    if (draw.GetMode() != ESK_MODE_TALK)
        return;
    if (draw.GetSubState() != 3)
    {
        m_pageClicked = false;
        return;
    }
    // A page waits: once it has settled it is kept, and clicked on.
    if (m_pageClicked || !Settled(frame, false))
        return;
    m_endingPage = m_last;
    RoundTrip(frame, m_endingPage, "ending", [hwnd = frame.GetHWND()] {
        InjectMouseButton(hwnd, 0, true, kRestX, kRestY);
        InjectMouseButton(hwnd, 0, false, kRestX, kRestY);
    });
    m_pageClicked = true;
    m_last = Shot();
}

void WholeScript::TickFrameRunning(const At& at)
{
    FindTitleButton(at, kTitleNewGameButton, m_newGameBox);
}

void WholeScript::TickTitleIdle(const At& at)
{
    TowardsNewGame(at, m_newGameBox, Step::ChapterTitle);
}

void WholeScript::TickChapterTitle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (!m_released && elapsed >= 100)
    {
        Click(hwnd, m_newGameBox);
        if (m_released)
            InjectMouseMove(hwnd, kRestX, kRestY);
    }
    if (ChapterTitleSettled(*frame, top))
    {
        if (WritePpm(SiblingFrame("chapter1.ppm"), m_last))
            RoundTrip(*frame, m_last, "chapter1",
                      [this, line = "chapter-title param=" + std::to_string(top->param)] {
                          Reach(Step::FirstPage, line);
                      });
        else
            Fail("cannot write the chapter title's frame");
    }
    else
        TimedOut(15000, "no chapter title played in" + newest);
}

void WholeScript::TickFirstPage(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    // The story's first page, typed out in the telop over the scene and its place plate.
    DismissChapterTitle(hwnd, top);
    CAdvTask* adv = TaskCount(*frame) == 1 ? AdventureOf(top) : nullptr;
    const Esk_Draw* draw = adv && adv->IsRunning() == 0 ? &adv->Draw() : nullptr;
    if (draw && draw->GetMode() == ESK_MODE_TALK && draw->GetSubState() == 2)
        AdvanceStory(hwnd, top);
    else if (draw && draw->GetMode() == ESK_MODE_TALK && draw->GetSubState() == 3 && Settled(*frame, false))
    {
        if (WritePpm(SiblingFrame("page1.ppm"), m_last))
            RoundTrip(*frame, m_last, "page1",
                      [this, line = "first-page kind=" + std::to_string(draw->GetDrawState().nWindowKind)] {
                          Reach(Step::Choice, line);
                      });
        else
            Fail("cannot write the first page's frame");
        return;
    }
    TimedOut(15000, "the first page did not type out" + newest);
}

void WholeScript::TickChoice(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    DismissChapterTitle(hwnd, top);
    if (CAdvTask* adv = AdventureOf(top); adv && adv->Draw().GetMode() == ESK_MODE_SELECTION)
        Reach(Step::Eyecatch, "choice count=" + std::to_string(adv->Draw().GetDrawState().nChoiceCount));
    else
    {
        AdvanceStory(hwnd, top);
        TimedOut(15000, "no choice came" + newest);
    }
}

void WholeScript::TickEyecatch(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    AdvanceStory(hwnd, top);
    if (top && top->id == TASK_ID_EYECATCH)
    {
        if (Settled(*frame))
        {
            if (WritePpm(SiblingFrame("eyecatch.ppm"), m_last))
                RoundTrip(*frame, m_last, "eyecatch",
                          [this, line = "eyecatch param=" + std::to_string(top->param)] {
                              Reach(Step::MapIdle, line);
                          });
            else
                Fail("cannot write the eyecatch's frame");
            return;
        }
    }
    TimedOut(20000, "no eyecatch came and settled" + newest);
}

void WholeScript::TickMapIdle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    AdvanceStory(hwnd, top);
    GoOnFromEyecatch(*frame, top);
    CMapTask* map = TaskCount(*frame) == 1 ? MapOf(top) : nullptr;
    if (map && !m_mapSeen)
    {
        // The cursor leaves the button it clicked, which may lie over a place of the map.
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_mapSeen = true;
        m_last = Shot();
    }
    else if (map && Settled(*frame) && map->GetStep() == CMapTask::MAP_STEP_ACTIVE)
    {
        m_map = m_last;
        if (!ChoosePlace(hwnd, *map))
            Fail("no place of block " + std::to_string(map->GetBlock()) + " has an event");
        else
        {
            ++m_visits;
            const MapEvent& event = map->GetEvent(map->GetBlock(), m_place);
            Reach(Step::PlaceFocus,
                  "map-idle visit=" + std::to_string(m_visits) + " place=" + std::to_string(m_place) +
                      " place-event=" + std::to_string(event.nEventId) + " " + StoryDetails(*frame));
        }
    }
    else
        TimedOut(30000, "the map did not come and settle" + newest);
}

void WholeScript::TickPlaceFocus(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (PlaceFocused(*frame, MapOf(top), m_map))
    {
        m_requestsAtClick = g_log.requests.size();
        Reach(Step::PlaceStory, "place-focus button=" + std::to_string(MapOf(top)->GetFocus()));
    }
    else
        TimedOut(5000, "the place did not take the focus" + newest);
}

// ---------------------------------------------------------------------------------------- the battle

void WholeScript::TickPlaceStory(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    Click(hwnd, m_placeBox);
    if (m_released)
        AdvanceStory(hwnd, top);
    CloseParameters(hwnd, top);
    bool adventure = false;
    for (size_t i = m_requestsAtClick; i < g_log.requests.size(); ++i)
        adventure = adventure || g_log.requests[i].id == kTaskAdventure;
    if (top && top->id == TASK_ID_SLG)
        Reach(Step::BattleLoading, "battle-task param=" + Hex(top->param) + " " + StoryDetails(*frame));
    else if (adventure && MapOf(top) && TaskCount(*frame) == 1)
        Reach(Step::MapIdle, "map-again " + StoryDetails(*frame));
    else
        TimedOut(20000, "the place's scene led neither to the map nor to the battle" + newest);
}

void WholeScript::TickBattleLoading(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    // A battle that cannot load ends its task (and, its data damaged, the game) at once.
    if (!(top && top->id == TASK_ID_SLG))
        Fail("the battle task ended before its battle ran" + newest);
    else
        TimedOut(60000, "the battle did not load" + newest);
}

void WholeScript::TickCutIn(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    TimedOut(30000, "the opening cut-in did not end" + newest);
}

void WholeScript::TickBattleHud(const At& at)
{
    // Plain locals: the lambdas below capture the window, which not every compiler does for a binding.
    CGameFrame* frame = at.frame;
    const HWND hwnd = at.hwnd;
    const std::string& newest = at.newest;
    if (m_hold && m_battle)
    {
        if (!WriteFrame(*frame, "battle.ppm"))
            return;
        RoundTrip(*frame, m_now, "battle", [this, hwnd = hwnd] { BattleHudTaken(hwnd); });
    }
    else
        TimedOut(30000, "the battle did not run on after the cut-in" + newest);
}

void WholeScript::BattleHudTaken(HWND hwnd)
{
    {
        Reach(m_lose ? Step::RingMenu : Step::MapView,
              "battle-hud frame=" + std::to_string(m_runFrames) +
                  " player-units=" + std::to_string(m_battle->World().m_nPlayerUnits));
        Hold(false);
        PlatformTesting::AdvanceVirtualClock(kBattleStep);
        if (!m_lose)
        {
            // C switches to the map view; once its fades have run the clock waits for its frame.
            Key(hwnd, 'C');
            After(45, [this] { Hold(true); });
        }
        if (m_lose)
        {
            // The fighters are held back first: their seeking and engaging switched off, as their ring
            // menus' toggles would, and Shift+H calls them all to wait. Then the flagship is picked (its key
            // twice brings the camera to it), its ring menu opened with a right click on it, attack chosen,
            // PgDn walks to the nearest enemy and a click on it gives the order; then the flagship is left
            // to it.
            CSlgWorld* world = &m_battle->World();
            After(0, [world] {
                for (int slot = 1; slot < SLG_HUD_SLOTS; ++slot)
                    if (auto* fighter = dynamic_cast<CSlgUnit*>(world->Lookup(world->m_hPlayerUnits[slot])))
                    {
                        fighter->SetBehaviourBit(SLGBEH_SEEK, 0);
                        fighter->SetBehaviourBit(SLGBEH_ENGAGE, 0);
                    }
            });
            After(1, [hwnd] { PlatformTesting::InjectKey(hwnd, VK_SHIFT, true); });
            Key(hwnd, 'H');
            After(1, [hwnd] { PlatformTesting::InjectKey(hwnd, VK_SHIFT, false); });
            Key(hwnd, '0' + kFlagshipSlot);
            Key(hwnd, '0' + kFlagshipSlot);
            const SlgHandle flagship = world->m_hPlayerUnits[kFlagshipSlot];
            After(90, [] {});
            ClickAt(hwnd, 1, [world, flagship] { return OnScreen(*world, flagship); });
            // Once the menu has opened, the clock waits for its frame.
            After(20, [this] { Hold(true); });
            After(3, [] {});
            ClickAt(hwnd, 0, [this, world] {
                auto* menu = dynamic_cast<CSlgRMenu*>(world->Lookup(world->m_hud.hRingMenu));
                CPopupMenuItem* item =
                    menu && menu->IsPopupOpen() ? menu->Popup().GetItem(kRingAttackItem) : nullptr;
                if (!item)
                {
                    Fail("the flagship's ring menu did not open");
                    return POINT{kRestX, kRestY};
                }
                return POINT{item->m_nX + item->Width() / 2, item->m_nY + item->Height() / 2};
            });
            Key(hwnd, VK_NEXT);
            After(60, [] {});
            // The mouse on the enemy first, without a click: the distance to it shows beside the cursor
            // (aim.ppm).
            After(0, [hwnd, world] {
                const POINT at = OnScreen(*world, world->m_hSelection);
                InjectMouseMove(hwnd, at.x, at.y);
            });
            After(8, [this] { Hold(true); });
            ClickAt(hwnd, 0, [world] { return OnScreen(*world, world->m_hSelection); });
            After(3, [this, world, flagship] {
                const auto* unit = dynamic_cast<const CSlgUnit*>(world->Lookup(flagship));
                const auto* attack =
                    unit ? dynamic_cast<const CSlgOrderAttack*>(unit->Orders().pOrder) : nullptr;
                const auto* target =
                    attack ? dynamic_cast<const CSlgUnit*>(world->Lookup(attack->GetTarget())) : nullptr;
                if (!target)
                    Fail("the flagship took no attack order on a unit");
                else
                    Reach(Step::Marks, "command order=attack target=" + Hex(target->GetUnitCode()));
            });
            // The camera set back (numpad minus), so that the flagship stands smaller than the marks'
            // opening square, and the mouse held on it while the marks close in; then the frame.
            for (int i = 0; i < kMarksZoomSteps; ++i)
                Key(hwnd, VK_SUBTRACT);
            After(20, [] {});
            for (int i = 0; i < 3; ++i)
            {
                After(i == 0 ? 0 : 2, [hwnd, world, flagship] {
                    const POINT at = OnScreen(*world, flagship);
                    InjectMouseMove(hwnd, at.x, at.y);
                });
            }
            After(30, [this] { Hold(true); });
        }
    }
}

void WholeScript::TickMapView(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_hold && m_battle)
    {
        if (!WriteFrame(*frame, "mapview.ppm"))
            return;
        RoundTrip(*frame, m_now, "mapview",
                  [this, hwnd = hwnd, line = "map-view on=" + std::to_string(m_battle->World().m_bMapView)] {
                      Reach(Step::BattleEnd, line);
                      Hold(false);
                      PlatformTesting::AdvanceVirtualClock(kBattleStep);
                      Key(hwnd, 'C');
                  });
    }
    else
        TimedOut(30000, "the map view did not come" + newest);
}

void WholeScript::TickRingMenu(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_hold && m_battle)
    {
        if (!WriteFrame(*frame, "ringmenu.ppm"))
            return;
        CSlgWorld& world = m_battle->World();
        const auto* menu = dynamic_cast<const CSlgRMenu*>(world.Lookup(world.m_hud.hRingMenu));
        RoundTrip(*frame, m_now, "ringmenu",
                  [this, line = "ring-menu open=" + std::to_string(menu && menu->IsPopupOpen() ? 1 : 0)] {
                      Reach(Step::Aim, line);
                      Hold(false);
                      PlatformTesting::AdvanceVirtualClock(kBattleStep);
                  });
    }
    else
        TimedOut(30000, "the flagship's command menu did not open" + newest);
}

void WholeScript::TickAim(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_hold && m_battle)
    {
        if (!WriteFrame(*frame, "aim.ppm"))
            return;
        // The first cursor counter: whether it shows, and the number its digits make.
        const auto* counter = dynamic_cast<const CDigitCounter*>(m_battle->World().m_pCursorCounters[0]);
        long value = 0;
        for (int i = 0; counter && i < counter->GetDigitCount(); ++i)
            value = value * 10 + counter->GetDigit(i);
        // Its marks and the order's line move with every frame drawn: this frame takes no round trip.
        Reach(Step::Command, "aim shown=" + std::to_string(counter ? counter->IsShown() : 0) +
                                 " distance=" + std::to_string(value));
        Hold(false);
        PlatformTesting::AdvanceVirtualClock(kBattleStep);
    }
    else
        TimedOut(30000, "the attack order's aim did not come" + newest);
}

void WholeScript::TickMarks(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_hold && m_battle)
    {
        if (!WriteFrame(*frame, "marks.ppm"))
            return;
        const CSlgWorld& world = m_battle->World();
        const bool flagship = world.m_hud.hUnderCursor == world.m_hPlayerUnits[kFlagshipSlot];
        Reach(Step::BattleEnd, "marks placed=" + std::to_string(world.m_bCornerMarksPlaced) +
                                   " under-flagship=" + std::to_string(flagship ? 1 : 0));
        Hold(false);
        PlatformTesting::AdvanceVirtualClock(kBattleStep);
    }
    else
        TimedOut(30000, "the marks' frame did not come" + newest);
}

// ------------------------------------------------------------------------------------------- won

void WholeScript::TickBattleEnd(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_battleOver && top && top->id == TASK_ID_SLG_RESULT && !m_lose)
        Reach(Step::Result, "battle-end " + BattleDetails());
    else if (m_battleOver && top && top->id == kTaskGameOver && m_lose)
        Reach(Step::GameOver, "battle-end " + BattleDetails());
    else if (m_battleOver && top && (top->id == TASK_ID_SLG_RESULT || top->id == kTaskGameOver))
        Fail("the battle ended the wrong way: " + BattleDetails());
    else
        TimedOut(150000, "the battle did not end: " + BattleDetails() + newest);
}

void WholeScript::TickResult(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    const auto* result =
        top && top->id == TASK_ID_SLG_RESULT ? dynamic_cast<CSlgResultTask*>(top->task) : nullptr;
    if (result && (result->GetState() & CSlgResultTask::RESULT_READY) && Settled(*frame))
    {
        if (!WritePpm(SiblingFrame("result.ppm"), m_last))
            Fail("cannot write the result's frame");
        else
            RoundTrip(*frame, m_last, "result", [this, hwnd = hwnd] {
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
                Reach(Step::Parameters, "result");
            });
    }
    else
        TimedOut(15000, "the result screen did not settle" + newest);
}

void WholeScript::TickParameters(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    AdvanceStory(hwnd, top);
    const auto* param = top && top->id == TASK_ID_PARAM ? dynamic_cast<CParamTask*>(top->task) : nullptr;
    if (param && (param->GetState() & CParamTask::PARAM_INTERACTIVE) && Settled(*frame, false))
    {
        if (!WritePpm(SiblingFrame("parameters.ppm"), m_last))
            Fail("cannot write the parameter screen's frame");
        else
            RoundTrip(*frame, m_last, "parameters",
                      [this, line = "parameters event=" +
                                    std::to_string(frame->GetGameState()->story.state.nEvent)] {
                          Reach(Step::ChapterTwo, line);
                      });
    }
    else
        TimedOut(20000, "no parameter screen came and settled" + newest);
}

void WholeScript::TickChapterTwo(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    CloseParameters(hwnd, top);
    AdvanceStory(hwnd, top);
    if (ChapterTitleSettled(*frame, top))
    {
        if (WritePpm(SiblingFrame("chapter2.ppm"), m_last))
            RoundTrip(*frame, m_last, "chapter2",
                      [this, line = "chapter-two param=" + std::to_string(top->param)] {
                          Reach(Step::Ending, line);
                      });
        else
            Fail("cannot write the second chapter title's frame");
    }
    else
        TimedOut(20000, "no second chapter title played in" + newest);
}

void WholeScript::TickEnding(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    DismissChapterTitle(hwnd, top);
    EndingPages(*frame, top);
    if (top && top->id == kTaskMovie)
    {
        if (m_endingPage.argb.empty() || !WritePpm(SiblingFrame("ending.ppm"), m_endingPage))
            Fail("no page of the ending was kept");
        else
            Reach(Step::TitleAgain, "ending movie=" + std::to_string(top->param));
    }
    else
        TimedOut(30000, "the ending's movie did not come" + newest);
}

void WholeScript::TickTitleAgain(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    // The title's picture follows the endings recorded: its layout is read once the title is back.
    if (m_titleBox.right == 0 && top && top->id == kTaskTitle && TaskCount(*frame) == 1)
    {
        m_moving.clear();
        if (!TitleButton(*frame, kTitleAlbumButton, m_titleBox))
            return;
    }
    if (m_titleBox.right == 0)
        TimedOut(60000, "the title did not come back" + newest);
    else if (TitleIdle(*frame, top, elapsed))
    {
        const SettingsRecord& settings = frame->GetGameState()->settings;
        Reach(Step::Album,
              "title-again picture500=" + std::to_string(IsAlbumPictureUnlocked(settings, 500) ? 1 : 0) +
                  " picture501=" + std::to_string(IsAlbumPictureUnlocked(settings, 501) ? 1 : 0) +
                  " picture502=" + std::to_string(IsAlbumPictureUnlocked(settings, 502) ? 1 : 0) +
                  " movie1=" + std::to_string(IsAlbumMovieAvailable(settings, 1) ? 1 : 0) +
                  " ending=" + std::to_string(settings[15]));
        m_moving.clear();
    }
}

// ------------------------------------------------------------------------------------------ lost

void WholeScript::TickAlbum(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (!(top && top->id == kTaskAlbum))
    {
        PressAgain(hwnd, m_titleBox);
        TimedOut(10000, "the album button opened no album" + newest);
    }
    else if (!m_acted)
    {
        InjectMouseMove(hwnd, kRestX, kRestY);
        m_acted = true;
    }
    else if (Settled(*frame))
    {
        if (!WritePpm(SiblingFrame("album.ppm"), m_last))
            Fail("cannot write the album's frame");
        else
            RoundTrip(*frame, m_last, "album", [this] { Reach(Step::AlbumPicture, "album"); });
    }
    else
        TimedOut(15000, "the album never settled");
}

void WholeScript::TickAlbumPicture(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    auto* album = top && top->id == kTaskAlbum ? dynamic_cast<CAppendixTask*>(top->task) : nullptr;
    const CAlbumPage* page = album ? album->GetPage() : nullptr;
    if (!page || !album->GetManager())
    {
        Fail("the album went away" + newest);
        return;
    }
    if (m_pictureBox.right == 0)
    {
        // The first entry with a picture unlocked, clicked as a player opens it in the viewer.
        for (const AlbumEntry& entry : page->GetEntries())
        {
            RECT rc{};
            if (entry.nMovie == 0 && !entry.pictures.empty() && entry.hThumb &&
                album->GetManager()->GetRect(entry.hThumb, &rc))
            {
                m_pictureBox = ToClient(hwnd, gametest::Box{rc.left, rc.top, rc.right, rc.bottom});
                break;
            }
        }
        if (m_pictureBox.right == 0)
            Fail("no picture of the album is unlocked");
        return;
    }
    if (!(page->GetState() & CAlbumPage::PAGE_PICTURE_SHOWN))
    {
        Click(hwnd, m_pictureBox);
        TimedOut(10000, "a click on the picture's thumbnail opened no viewer" + newest);
    }
    // The viewer may have faded in before the first look at it.
    else if (!(page->GetState() & CAlbumPage::PAGE_FADING_IN) && Settled(*frame, false))
    {
        if (!WritePpm(SiblingFrame("album_picture.ppm"), m_last))
            Fail("cannot write the album picture's frame");
        else
            RoundTrip(*frame, m_last, "album_picture", [this, hwnd = hwnd] {
                Reach(Step::Closing, "album-picture");
                PostMessageA(hwnd, WM_CLOSE, 0, 0);
            });
    }
    else
        TimedOut(15000, "the album's viewer never settled");
}

void WholeScript::TickGameOver(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (top && top->id == kTaskGameOver && Settled(*frame))
    {
        if (!WritePpm(SiblingFrame("gameover.ppm"), m_last))
            Fail("cannot write the game-over frame");
        else
            RoundTrip(*frame, m_last, "gameover", [this, hwnd = hwnd] {
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, true);
                PlatformTesting::InjectKey(hwnd, VK_ESCAPE, false);
                Reach(Step::LostTitle, "game-over");
            });
    }
    else
        TimedOut(15000, "the game-over screen did not settle" + newest);
}

void WholeScript::TickLostTitle(const At& at)
{
    const auto& [frame, hwnd, top, elapsed, newest] = at;
    if (m_titleBox.right == 0 && top && top->id == kTaskTitle && TaskCount(*frame) == 1)
    {
        m_moving.clear();
        if (!TitleButton(*frame, kTitleNewGameButton, m_titleBox))
            return;
    }
    if (m_titleBox.right == 0)
        TimedOut(60000, "the title did not come back" + newest);
    else if (TitleIdle(*frame, top, elapsed))
    {
        Reach(Step::Closing, "title-again");
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    }
}

ScriptBase* g_script = nullptr;
// At most one tick waits in the queue: the game's loop drains its queue before it draws, so ticks slower
// than their period must not pile up and starve the frames they watch.
std::atomic<bool> g_tickQueued{false};

// SIGTERM or SIGINT: the handler only raises the flag; the script's tick on the main thread ends the run.
std::atomic<bool> g_termSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch lock-free atomics");
// The script is done, has failed or was told to end: from then on the game only has to close.
std::atomic<bool> g_closing{false};

void OnTermSignal(int)
{
    g_termSignal.store(true, std::memory_order_relaxed);
}

void EndOnTermSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

LRESULT CALLBACK ScriptProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_SCRIPT_TICK)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (g_script)
    {
        if (g_termSignal.load(std::memory_order_relaxed) && !g_closing.load())
            g_script->EndBySignal();
        else
            g_script->Tick();
        if (g_script->Finished() || g_script->Failed())
            g_closing = true;
    }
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
        if (g_script)
            g_script->OnFrame();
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
    const bool whole = argc >= 3 && std::strcmp(argv[1], "--whole") == 0;
    const bool lose = argc >= 3 && std::strcmp(argv[1], "--lose") == 0;
    if (argc < 2 || (argc >= 3 && !map && !save && !load && !whole && !lose))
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
    else if (whole || lose)
        script = std::make_unique<WholeScript>(argv[2], lose);
    else
        script = std::make_unique<TitleScript>(argv[1]);
    g_script = script.get();
    std::atomic<bool> running{true};
    const Clock::time_point start = Clock::now();
    std::thread metronome([&] {
        long framesSeen = 0;
        Clock::time_point frameSeenAt = Clock::now();
        bool closing = false;
        Clock::time_point closingSince;
        while (running.load())
        {
            if (!closing && (g_closing.load() || g_termSignal.load(std::memory_order_relaxed)))
            {
                closing = true;
                closingSince = Clock::now();
            }
            if (closing && MsSince(closingSince) > kClosingMs)
            {
                Out("fail closing the game did not close");
                _exit(97);
            }
            if (g_pace.frames != framesSeen || !g_pace.on || g_pace.hold)
            {
                framesSeen = g_pace.frames;
                frameSeenAt = Clock::now();
            }
            else if (MsSince(frameSeenAt) > kStalledFrameMs)
            {
                ++g_pace.kicks;
                frameSeenAt = Clock::now();
                PlatformTesting::AdvanceVirtualClock(kBattleStep);
            }
            if (!g_tickQueued.exchange(true))
                PostMessageA(ticks, WM_SCRIPT_TICK, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            if (MsSince(start) > (whole || lose ? kWholeWatchdogMs : kWatchdogMs))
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
    EndOnTermSignals();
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
    if (script->Mismatches() > 0)
        return 98;
    return result == -1 ? 255 : result;
}
