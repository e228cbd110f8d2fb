// The strategy battle as a task: a loading screen while the loader builds the world in slices, a short fade,
// then the battle itself. Window input arrives between frames; the task latches the last event of each kind
// and replays it into the world at the start of its next update. When the world has released itself the
// task writes the battle's results into the game state and asks for the next task.
#pragma once

#include "battle/world/SlgWorld.h"
#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

class CMObjMgr;
class CMScene;
class CDS;
struct GameState;

inline constexpr LONG SLGTASK_ERR_BUSY = static_cast<LONG>(0xF5FFFF01u);     // running or loading already
inline constexpr LONG SLGTASK_ERR_SETUP = static_cast<LONG>(0xF5FFFF02u);    // managers, SLG section or key
inline constexpr LONG SLGTASK_ERR_HEROINES = static_cast<LONG>(0xF5FFFF03u); // fewer than five heroines

class CSlgTask : public CScreenTask
{
public:
    // The loading bar runs from x 22 to 618 between y 442 and 459.
    static constexpr float kBarLeft = 22.0f;
    static constexpr float kBarRight = 618.0f;
    static constexpr float kBarTop = 442.0f;
    static constexpr float kBarBottom = 459.0f;
    static constexpr int kHeroines = SLG_SETUP_HEROINES;

    // screen NULL: the game frame's own view.
    explicit CSlgTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    // Stops a loader still running before anything else goes, then the world and the managers.
    ~CSlgTask() override;

    LONG Init(TaskEntry* entry) override;
    LONG OnValidateDevice(IDirect3DDevice8* device) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    LONG OnScene() override;
    LONG OnInvalidateDevice() override;
    int OnClose() override;

    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnKeyUp(int virtualKey, LPARAM lParam) override;
    void OnLButtonDblClk(UINT keyFlags, POINT pt) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnLButtonUp(UINT keyFlags, POINT pt) override;
    void OnMButtonUp(UINT keyFlags, POINT pt) override;
    void OnMButtonDown(UINT keyFlags, POINT pt) override;
    void OnMouseWheel(UINT keyFlags, short delta, POINT pt) override;
    void OnMouseMove(UINT keyFlags, POINT pt) override;
    void OnRButtonDown(UINT keyFlags, POINT pt) override;
    void OnRButtonUp(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    static void ShowCursor(int show);

    // The bar's next right end from its current one and the loader's progress words.
    static float NextBarEnd(float barEnd, int phase, int done, int expected);
    // The map table's name for a map code: "mp" and the four hexadecimal digits printed as decimals.
    static void MapTableName(int mapCode, char (&name)[32]);
    // Writes a won battle's results into the game state (the world released and its results frozen).
    static void WriteResults(const CSlgWorld& world, GameState& state);

    CSlgWorld& World() { return m_world; }
    bool IsLoading() const { return m_bLoading != 0; }
    bool IsFading() const { return m_bFading != 0; }
    bool IsRunning() const { return m_bRunning != 0; }
    float GetBarEnd() const { return m_fBarEnd; }
    HGOBJ GetLoadingPicture() const { return m_hLoadPicture; }
    HGOBJ GetLoadingBar() const { return m_hLoadBar; }
    CMObjMgr* GetModelManager() const { return m_pObjMgr; }

protected:
    // One slice of the battle loader; 0 while it runs and once it is done, else the load's error.
    virtual ErrorCode RunLoader();

private:
    struct Latch
    {
        int bPending = 0;
        UINT keys = 0; // key flags, or the virtual key for the key latches
        LPARAM data = 0;
        int delta = 0;
        POINT pt{0, 0};
        unsigned order = 0; // when it was stored, to tell a press from a release that came before it
    };
    enum LatchKind
    {
        LATCH_KEY_DOWN,
        LATCH_KEY_UP,
        LATCH_LDOWN,
        LATCH_LUP,
        LATCH_WHEEL,
        LATCH_MOVE,
        LATCH_RDOWN,
        LATCH_RUP,
        LATCH_LDBLCLK,
        LATCH_MDOWN,
        LATCH_MUP,
        LATCH_COUNT
    };

    LONG InitManagers();
    LONG ReadSlgSection(int mapCode);
    LONG OpenLoadingScreen();
    void CloseLoadingScreen();
    void UpdateBar();
    // A battle closed while it loads goes to the game-over screen (0). Any other failure is damaged data:
    // the half-built world is given back and the code that ends the game is returned, its file noted for
    // the final box.
    LONG FailLoad(LONG code);
    void Finish();
    void ReplayInput();
    void ReplayKeyDown(int key);
    void ReleaseManagers();
    bool InputOpen() const;
    void Store(LatchKind kind, UINT keys, POINT pt, int delta = 0, LPARAM data = 0);

    CMObjMgr* m_pObjMgr = nullptr;
    CMScene* m_pScene = nullptr;
    CMScene* m_pBgScene = nullptr;
    CDS* m_pDS = nullptr;
    HGOBJ m_hLoadPicture = nullptr;
    HGOBJ m_hLoadBar = nullptr;
    int m_bLoading = 0;
    float m_fFadeTimer = 0.0f;
    int m_bFading = 0;
    float m_fBarEnd = kBarLeft;
    CSlgWorld m_world;
    int m_bRunning = 0;
    // Heroine values 7 (-2..2) and 1 (0..20), the settings head, the colour depth and the detail level.
    int m_anHeroineSecond[8] = {};
    int m_anHeroineFirst[8] = {};
    int m_anSettings[SLG_SETUP_SETTINGS] = {};
    int m_nColorDepth = 0;
    int m_nDetail = 0;
    int m_nStartCounter = 0;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    Latch m_latch[LATCH_COUNT];
    unsigned m_nLatchOrder = 0;
    int m_bShiftHeld = 0;
    int m_bMiddleHeld = 0;
};

// The game's battle task: its world creates the game's unit classes and HUD panels, which the world's own
// library cannot name.
CTask* SlgConstructBattleTask(CGameFrame* frame);
