// One battle: the managers it draws and sounds with, the registry of every battle object, the object list in
// update order, the stage, the cameras, the clock and the running results. Everything but drawing runs
// without a device, so a battle can be stepped headless.
//
// The clock, the mouse, the stage and the managers are parts the world owns, each behind its own small
// interface; the other fields are still public: the battle's objects, orders, panels and loader read and
// write that state directly, as one program's parts. Main thread only.
#pragma once

#include "battle/world/SlgClock.h"
#include "battle/world/SlgEntity.h"
#include "battle/world/SlgFaces.h"
#include "battle/world/SlgGeometry.h"
#include "battle/world/SlgInput.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/SlgServices.h"
#include "battle/world/SlgStageGeometry.h"

#include "Orn2DGrp/CGObj.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"

#include <cstdint>
#include <memory>
#include <vector>

// The managers are declared with the services part.
class CMem;
class CSlgCamera;
class CIdxRead;
class CSlgLoader;
struct SlgUnitSpec;
struct SlgMessageSet;
class CSlgWorld;

// Makes the unit of a placement record by its unit code, registered and complete: the units library installs
// it, so that the world reaches the unit classes without depending on them. Null when the unit could not be
// made; the record's arrays and models are then given back.
using SlgUnitFactory = CSlgEntity* (*)(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                                       int creationIndex);

// Makes the HUD panels into the world's HUD slots: the interface library installs it, so that the set-up
// reaches the panel classes without depending on them.
using SlgHudFactory = void (*)(CSlgWorld& world);

inline constexpr int SLG_REGISTRY_SLOTS = 4096;
inline constexpr int SLG_IMAGE_CACHE = 256;
inline constexpr int SLG_TIMED_BOXES = 16;
inline constexpr int SLG_VERTEX_CAPACITY = 4096;
inline constexpr int SLG_PATH_MAX = 64;
// The battle's views are made for its 640 x 480 layout whatever the screen.
inline constexpr float SLG_VIEW_ASPECT = 640.0f / 480.0f;
inline constexpr int SLG_PATH_SIZE = 261;
inline constexpr float SLG_LAYOUT_WIDTH = 640.0f;
inline constexpr float SLG_LAYOUT_HEIGHT = 480.0f;

// The five immediate-mode buffers and their vertices.
enum SlgVertexBuffer
{
    SLGVB_SCREEN_TRIANGLES,
    SLGVB_SCREEN_LINES,
    SLGVB_WORLD_TRIANGLES,
    SLGVB_WORLD_LINES,
    SLGVB_STRIPS,
    SLGVB_COUNT
};

struct SlgScreenVertex // 0x44: XYZRHW | DIFFUSE
{
    float x, y, z, rhw;
    DWORD diffuse;
};
struct SlgWorldVertex // 0x42: XYZ | DIFFUSE
{
    float x, y, z;
    DWORD diffuse;
};
struct SlgStripVertex // 0x142: XYZ | DIFFUSE | TEX1
{
    float x, y, z;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(SlgScreenVertex) == 20 && sizeof(SlgWorldVertex) == 16 && sizeof(SlgStripVertex) == 24);

inline constexpr DWORD SLG_FVF_SCREEN = 0x44;
inline constexpr DWORD SLG_FVF_WORLD = 0x42;
inline constexpr DWORD SLG_FVF_STRIP = 0x142;

struct SlgVertexArray
{
    void* pVertices = nullptr; // SLG_VERTEX_CAPACITY vertices of the buffer's layout
    int nCount = 0;
};

// One face of a view frustum in view space: inward normal and the four corners of its quad.
struct SlgFrustumFace
{
    XMath::Vector3 normal;
    XMath::Vector3 quad[4];
};

struct SlgViewFrustum
{
    float fNear = 0.0f;
    float fFar = 0.0f;
    SlgFrustumFace faces[6]; // near, far, top, right, bottom, left
    SlgFrustumFace inner[4]; // the four sides of the frustum of half the field of view
};

struct SlgTimedBox
{
    XMath::Vector3 upper;
    XMath::Vector3 lower;
    XMath::Matrix world;
    float fLife = 0.0f; // sixtieths of a second
};

// The handles of the HUD objects.
struct HudSlots
{
    SlgHandle hMapGrid;
    SlgHandle hUnitList;
    SlgHandle hRingMenu;
    SlgHandle hRingTarget;
    SlgHandle hSelected[3];
    SlgHandle hCameraUnit;
    SlgHandle hUnderCursor;
    SlgHandle hMessage;
    SlgHandle hCutIn;
    SlgHandle hMapInfo;
    SlgHandle hMachineInfo;
    SlgHandle hConsole;
    SlgHandle hRadar;
    SlgHandle hTextLine;
};

// Per player-unit class (0-5 by the code's low nibble, 6 every other player-side unit, 7 unused).
struct BattleTally
{
    int nRows = 0;
    int32_t created[8] = {};
    int32_t lost[8] = {};
    int32_t kills[8] = {};
    int32_t bonus[8] = {};
    int32_t points[8] = {};
    int32_t total[8] = {};
};

// The end-condition word: which ends the stage allows.
enum SlgEndFlags : DWORD
{
    SLGEND_GENOCIDE = 0x01,    // victory: no enemy unit is left
    SLGEND_DESTROY = 0x02,     // victory: every target is gone
    SLGEND_PASSTIME = 0x04,    // victory: the time has run out
    SLGEND_ARRIVAL = 0x08,     // victory: every listed unit stands in the arrival region
    SLGEND_TIMEOVER = 0x10,    // defeat: the time has run out
    SLGEND_PROTECT = 0x20,     // defeat: every protected unit is gone
    SLGEND_PROTECT_ANY = 0x40, // with SLGEND_PROTECT: any protected unit gone is enough
    SLGEND_DESTROY_NUM = 0x80, // victory: the player side has destroyed the destroy-count target
};

// The world's end code: how the battle ended.
enum SlgEndCode
{
    SLGEND_CODE_ERROR = -2, // a part of the battle failed; lost, without a cut-in
    SLGEND_CODE_RUNNING = -1,
    SLGEND_CODE_DEFEAT = 0,
    SLGEND_CODE_GENOCIDE = 1,
    SLGEND_CODE_DESTROY = 2,
    SLGEND_CODE_DESTROY_NUM = 3,
    SLGEND_CODE_ARRIVAL = 4,
    SLGEND_CODE_PASSTIME = 5,
};

enum SlgLoadPhase
{
    SLGLOAD_NONE = -1,
    SLGLOAD_DONE = 0,
    SLGLOAD_FAILED = -0x10000,
};

// The base table's SLG file names the battle task hands the loader.
enum SlgLoadFile
{
    SLGFILE_UI16,           // FILES_16
    SLGFILE_UI32,           // FILES_32
    SLGFILE_SOUND_SYMBOLS,  // SE_COTBL
    SLGFILE_SOUNDS,         // SE_TBL
    SLGFILE_EFFECT_SYMBOLS, // EF_COTBL
    SLGFILE_PARAMS,         // SPAPARAM
    SLGFILE_COUNT
};

inline constexpr int SLG_SETUP_HEROINES = 5;
inline constexpr int SLG_SETUP_SETTINGS = 14;

// What the battle task stores in the world before the first load call; the loader's first step copies the
// pointers into the world's working fields.
struct SlgLoadSetup
{
    CD3DFrame* pFrame = nullptr;
    CTask* pTask = nullptr;
    IDirect3DDevice8* pDevice = nullptr; // null: headless
    CDS* pDS = nullptr;
    CGMan* pGMan = nullptr;
    CMObjMgr* pObjMgr = nullptr;
    CMScene* pScene = nullptr;
    CMScene* pBgScene = nullptr;
    HWND hWnd = nullptr;
    char szDataRoot[261] = {};                  // the program folder, ending in a separator
    char szFiles[SLGFILE_COUNT][261] = {};      // relative to the data root
    int nColorDepth = 32;                       // 16 or 32
    int nDetail = 2;                            // 0 to 2
    int heroineFirst[SLG_SETUP_HEROINES] = {};  // heroine value 1, 0..20
    int heroineSecond[SLG_SETUP_HEROINES] = {}; // heroine value 7, -2..2
    int settings[SLG_SETUP_SETTINGS] = {};
};

// Where the units stand, kept by the units' library for the passes that would otherwise meet every pair of
// units. The world's update walk tells it when the positions may be trusted: from the walk's start, with
// each unit's own update the only thing that moves it, until the walk leaves the units.
class ISlgUnitIndex
{
public:
    virtual ~ISlgUnitIndex() = default;
    virtual void BeginWalk() = 0;
    // The object has run its update in the walk.
    virtual void Updated(CSlgEntity& object) = 0;
    virtual void EndWalk() = 0;
};

class CSlgWorld
{
public:
    CSlgWorld();
    // Releases (without restoring the cursor) a world still loaded.
    ~CSlgWorld();
    CSlgWorld(const CSlgWorld&) = delete;
    CSlgWorld& operator=(const CSlgWorld&) = delete;

    // --- Parts ---
    CSlgClock& Clock() { return m_clock; }
    const CSlgClock& Clock() const { return m_clock; }
    CSlgInput& Input() { return m_input; }
    const CSlgInput& Input() const { return m_input; }
    CSlgStageGeometry& Stage() { return m_stage; }
    const CSlgStageGeometry& Stage() const { return m_stage; }
    CSlgServices& Services() { return m_services; }
    const CSlgServices& Services() const { return m_services; }

    // --- Core and registry ---
    // The loader's world steps: the pool and the registry tables (random bytes seeded afresh), then the two
    // list ends. 0, or negative when a table cannot be made.
    int CreateRegistry();
    int CreateSentinels();
    // The five vertex arrays from the pool.
    int CreateVertexArrays();

    SlgHandle RegisterEntity(CSlgEntity* entity, uint8_t type);
    void UnregisterEntity(const SlgHandle& handle);
    void HandOffGroupHead(const SlgHandle& handle);
    SlgHandle FirstEntityOfGroup(int group) const;
    // The objects from the first of group (or of the first later group that has one) while the type byte is
    // at most lastType.
    SlgEntityRange ObjectsFrom(int group, uint8_t lastType) const
    {
        return {Lookup(FirstEntityOfGroup(group)), m_pTail, lastType};
    }
    // The objects of one group.
    SlgEntityRange ObjectsOfGroup(int group) const { return ObjectsFrom(group, SlgLastTypeOf(group)); }
    // The combat units (types up to 0x7F), and with them those of the 0x8000 range.
    SlgEntityRange Units() const { return ObjectsFrom(SLGGROUP_UNIT1000, SLGTYPE_UNIT_LAST); }
    SlgEntityRange UnitsWide() const { return ObjectsFrom(SLGGROUP_UNIT1000, SLGTYPE_UNIT_WIDE_LAST); }
    // Every object between the two ends.
    SlgEntityRange Objects() const { return {m_pHead ? m_pHead->GetNext() : nullptr, m_pTail, SLGTYPE_TAIL}; }
    SlgHandle FindUnitByCode(uint16_t id, int wide) const;
    // The object a handle names, null for a null or stale handle.
    CSlgEntity* Lookup(const SlgHandle& h) const
    {
        if (!m_ppObjects || !m_pSerials)
            return nullptr;
        uint32_t slot = h.Slot();
        if (h.Serial() != (m_pSerials[slot] & SlgHandle::kSerialMask))
            return nullptr;
        return m_ppObjects[slot];
    }
    bool IsValid(const SlgHandle& h) const { return Lookup(h) != nullptr; }
    template <class Face>
    Face* LookupFace(const SlgHandle& h) const
    {
        return SlgFace<Face>(Lookup(h));
    }
    int Release(int restoreCursor);

    // --- Factory ---
    // The unit of a placement record by its unit code, through m_pfnCreateUnit (a stand-in without one): 1
    // when it was made, -1 when its code has a class but it could not be made (refused by a full registry,
    // a weapon that cannot be mounted), 0 for a code of no class. On 1 and -1 the record's arrays and models
    // are no longer the record's; on 0 nothing is taken. Only units made are counted.
    int CreateObject(SlgUnitSpec& spec, const SlgMessageSet& messageSet);

    // --- Update and rendering ---
    void Update(float elapsed);
    int Render();
    void RenderAfter2D();
    int CreateStateBlocks();
    void DeleteStateBlocks();
    void UpdatePickRay();
    void RenderSky(float elapsed, const XMath::Matrix& rotationView);
    // The strip buffer drawn in its two passes (vertex colours over strip texture 0, then white over
    // strip texture 1) and emptied; without a device only emptied.
    void FlushStrips();
    // A projectile's glowing beam of length and width along its forward axis (row 2), ending at its
    // position. The new vertex count.
    int DrawStreak(const XMath::Matrix& frame, float length, float width, DWORD colour);
    // The ribbon through n frames (oldest first) of a history of capacity a; nearCut: the newest frame is
    // where the trail crosses the near plane.
    void DrawTrail(const XMath::Matrix* frames, int n, int capacity, float width, int red, int green,
                   int blue, float alphaScale, int taper, int fade, int unused, int nearCut);
    // The start-of-battle screen: clear parameters, the empty text, the strip textures, the clock and pause
    // pictures and the fade quad that later becomes the ending picture.
    void SetupBattleClock();

    // --- Stage geometry and path finding (the stage part's, with the pick ray and the registry) ---
    // The ground point under the pick ray is not one to click.
    int IsPickPointBlocked() const
    {
        return m_stage.IsPickPointBlocked(m_input.m_pickOrigin, m_input.m_pickDir);
    }
    // The route of the object's unit (none when the handle names no unit).
    int FindPath(const XMath::Vector3& from, const XMath::Vector3& to, const SlgHandle& object)
    {
        return m_stage.FindPath(from, to, LookupFace<ISlgUnit>(object));
    }

    // --- View tests and transforms ---
    // The two frustum records from the battle view's field of view (radians) and planes.
    void BuildViewFrustums(float fov, float zNear, float zFar);
    int IsSegmentInView(const XMath::Vector3& a, const XMath::Vector3& b, const XMath::Matrix* object) const;
    int ClipSegmentToView(const XMath::Vector3& a, const XMath::Vector3& b, const XMath::Matrix* object,
                          XMath::Vector3* entry, XMath::Vector3* exit) const;
    int FindInnerViewCrossing(const XMath::Vector3& a, const XMath::Vector3& b, const XMath::Matrix* object,
                              XMath::Vector3* out) const;
    int HitModelBox(Handle<tagModel> model, const XMath::Vector3& a, const XMath::Vector3& b,
                    XMath::Vector3* out) const;
    void RankUnitsByDistance();
    void TallyPlayerScores();

    // --- Services ---
    void ToggleMapView(int forced);
    // The main scene's projection and the view frustums of the active view (battle or map).
    void ApplyViewVolume();
    // The projection the world's shapes are drawn with: the map view's in map view.
    const XMath::Matrix& ViewProjection() const;
    void ZoomCamera(int out, int middle);
    void ToggleMapGrid();
    void PlaceCornerMarks(POINT pt, float size, int restart);
    void ShowCursor(int show);
    int ToggleConsole(int toggle);
    int SignalRadar();
    void SignalRadarMode();
    int ToggleMarkerDetail();
    int IsRingMenuSettled() const;
    int SetMenuTarget(const SlgHandle& unit);
    void OfferPickCandidate(const SlgHandle& handle, float distance);
    void SetPickMode(int mode, const SlgHandle& source);
    // Cut-ins and the message sets speak in voice slots below this; the units' own slots follow.
    static constexpr int kFirstUnitVoiceSlot = 25;
    int AllocVoiceSlot();
    void ResetTimedBoxes();
    void AddTimedBox(const XMath::Vector3& upper, const XMath::Vector3& lower, const XMath::Matrix& world,
                     float life);
    void AgeTimedBoxes(float elapsed);
    void DrawOrderArrow(const XMath::Vector3& from, const XMath::Vector3& to, DWORD tailColour,
                        DWORD headColour, float halfWidth);
    void StartStageBgm();

    // --- Images, projection, cursor and selection ---
    // The loader's image-cache step: the name tables and the 256 preload blocks, then the cache switched on.
    int CreateImageCache();
    // Closes the opened images, frees the tables and blocks and switches the cache off.
    void ReleaseImageCache();
    void PreloadImage(const char* file);
    HGOBJ OpenImage(const char* file);
    void CloseImages();
    XMath::Vector3& ProjectToScreen(XMath::Vector3& out, const XMath::Vector3& p) const;
    void SetCursorMode(int mode, const float values[5]);
    int SelectObject(const SlgHandle& handle, int menuTarget);
    void ApplyPendingSelection();
    void SetGroundClick(const XMath::Vector3& p);
    int TakeGroundClick(XMath::Vector3& out);

    // --- Battle tables: data paths, symbols and flags ---
    // dest (SLG_PATH_SIZE characters) := data prefix + folder + name; "NULL" in any letter case gives "NULL"
    // and 0. A name that leaves the data folder or a path that does not fit gives "" and 0.
    int MakeDataPath(char* dest, const char* folder, const char* name) const;
    // Two letters and a hexadecimal number: the low 16 bits are the code.
    static uint32_t ParseSymbolCode(const char* symbol);
    // "YES", "ON" or "AND".
    static int ParseBool(const char* text);
    int SoundSymbolToNumber(const char* symbol) const;
    int EffectSymbolToNumber(const char* symbol) const;

    // --- End of the battle ---
    // The end tests each end-check interval, the outcome's cut-in, the fade to white once the cut-in is over
    // and, 0.6 s of battle time later, the results and the release. 1 when the world was released.
    int UpdateEnding(float step);
    // The first end condition met sets the outcome and starts its cut-in; 1 when one was met.
    int TestEndConditions();
    // The results the battle task reads once the world is released.
    void FreezeResults();
    int CountGroup6Side30() const;
    int CountGroup6Side35() const;

    // --- Device access that works headless ---
    // The device's view and projection when there is a device, else the world's own copies.
    bool GetViewTransform(XMath::Matrix& out) const;
    bool GetProjectionTransform(XMath::Matrix& out) const;
    // The back buffer's size (640 x 480 without a device).
    void GetBackBufferSize(float& width, float& height) const;

    // --- Command layer ---
    // Mouse events in back-buffer pixels; alt 1 when Alt was held at replay. With Alt an event neither goes
    // to the capture holder nor sets a press flag.
    void OnLButtonDown(POINT pt, int alt);
    void OnLButtonUp(POINT pt, int alt);
    void OnRButtonDown(POINT pt, int alt);
    void OnRButtonUp(POINT pt, int alt);
    void OnLButtonDblClk(POINT pt, int alt);
    void OnMouseMove(POINT pt, int alt);
    void OnLButtonDrag(POINT pt, int alt);
    void OnRButtonDrag(POINT pt, int alt);
    void OnMouseWheel(int step, int alt);
    void ZoomCameraBy(float step);
    void PanCamera(float dx, float dy);
    void RotateCamera(float dx, float dy);
    // The events a capture holder takes (CSlgInput::Capture).
    enum : DWORD
    {
        SLGCAP_MOVE = 0x001,
        SLGCAP_LBUTTON = 0x002,
        SLGCAP_RBUTTON = 0x004,
        SLGCAP_DBLCLK = 0x008,
        SLGCAP_LDRAG = 0x020,
        SLGCAP_RDRAG = 0x040,
        SLGCAP_WHEEL = 0x080,
        SLGCAP_ESCAPE = 0x100,
    };
    void SelectUnitSlot(int slot);
    void OnPageDown();
    void OnPageUp();
    void OnSpace();
    void OnArrowDown();
    void OnArrowLeft();
    void OnArrowRight();
    void OnArrowUp();
    void OnNumpad2();
    void OnNumpad4();
    void OnNumpad6();
    void OnNumpad8();
    void SlgCommand(int code);
    // 1 handled; 0 leaves Escape to the battle task, which opens the game menu.
    int OnEscape();
    void OnEnter();
    void OnEnterUp();
    // The new state of the active camera's flag.
    int ToggleCameraOption();
    int ToggleCameraFlag();
    void ShowNotice(int index, int timed);
    void HideNotice();
    // No info panel is open.
    int IsPauseAllowed() const;
    // The order entry ended: the view a target walk saved comes back and the walk starts afresh.
    void RestoreWalkView();
    // The unit walk (PgDn / PgUp): the last walk key, the target-walk stage (0 none, 1 started, 2 view
    // saved), the map view when the target walk started and the view it saved. The last walked id is
    // m_nSelectedUnitId.
    float m_fWalkKey = -1.0f;
    int m_nTargetWalk = 0;
    int m_bWalkMapView = 0;
    SlgHandle m_hWalkSelection;
    float m_fWalkYaw = 0.0f;
    float m_fWalkPitch = 0.0f;
    float m_fWalkDistance = 0.0f;
    XMath::Vector3 m_walkTarget;

    // 1. End state
    int m_nEndCode = -1;
    int m_nDestroyTarget = 0;
    // 2. Stage basics (the blocked cells and the area's size are the stage part's)
    // The map table's stage values: short name, cells of 1000 across and deep, the five placement counts
    // (AW, EF, MF, LF, MO) and the unit selected at the start (0xFFFF: none).
    char m_szStageName[8] = {};
    uint32_t m_nCellSize = 1000;
    uint32_t m_nCellsAcross = 0;
    uint32_t m_nCellsDeep = 0;
    int m_nPlacementCounts[5] = {};
    uint16_t m_nStartUnitId = 0xFFFF;
    int m_nPlacedUnits = 0; // placement entries done so far
    // 3. Clock: see m_clock
    // 4. Ending
    HGOBJ m_hEndingPicture = nullptr;
    float m_fEndingTimer = 0.0f;
    // 5. Per-frame timing and pause: see m_clock; the click latches: see m_input
    // 6. Mouse: see m_input
    // 7. Registry
    CSlgEntity** m_ppObjects = nullptr;
    uint32_t* m_pSerials = nullptr;
    CSlgRandomTable* m_pRandom = nullptr;
    // 8. Empty text object
    HGOBJ m_hEmptyText = nullptr;
    // 9. Pick ray and 10. input capture: see m_input
    // 11. Stage geometry: see m_stage
    // 12. Timed boxes
    SlgTimedBox m_timedBoxes[SLG_TIMED_BOXES];
    // 13. End-check interval, camera start (the frame times are the clock's, the clicks the input's)
    float m_fEndCheckInterval = 5.0f;
    int m_nBigBoss = 0; // 1: order input may move the camera, double clicks pass the player pause
    float m_fCameraStartYaw = 0.0f;
    float m_fCameraStartPitch = 0.0f;
    float m_fCameraStartDistance = 0.0f;
    // 14. Image cache
    char** m_ppImageNames = nullptr;    // opened images' names
    HGOBJ* m_pImages = nullptr;         // opened images
    char** m_ppPreloadNames = nullptr;  // preloaded files' names
    CMem** m_ppPreloadBlocks = nullptr; // their contents
    int m_bImageCache = 0;
    // 15. Immediate-mode vertex buffers
    SlgVertexArray m_vb[SLGVB_COUNT];
    // 16. F5 display state
    int m_nDisplayState = 0;
    // 17. Group heads
    SlgHandle m_hGroupHeads[SLG_GROUPS];
    // 18. The value handed to every unit constructor
    int m_nUnitParam = 0;
    // 19. End conditions
    DWORD m_dwEndFlags = 0;
    SlgHandle m_hTargets[8];
    SlgHandle m_hArrivals[8];
    SlgHandle m_hProtects[8];
    float m_fEndCheckTime = 0.0f;
    // Projectiles of non-player units alive at once: the stage's limit and the live count.
    int m_nProjectileLimit = 0;
    int m_nLiveProjectiles = 0;
    // 20. Stage models
    Handle<tagModel> m_hSky[2];
    int m_bSkyShown[2] = {};
    Handle<tagModel> m_hStageModel;
    int m_bLightOn[2] = {};
    char m_szLightFrame[2][64] = {};
    Handle<tagModel>* m_pGroupModels = nullptr;
    int m_nGroupModels = 0;
    Handle<tagModel>* m_pBackgroundModels = nullptr;
    int m_nBackgroundModels = 0;
    int m_bFlare = 0;
    ISlgDigitCounter* m_pCursorCounters[5] = {};
    // Frames of the stage model that carry the lights (0xFFFFFFFF: none), the flare's place.
    DWORD m_dwLightFrame[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    XMath::Vector3 m_flarePos;
    // 21. View state
    int m_bMapView = 0;
    int m_bWireFrame = 0;
    SlgViewFrustum m_frustum;
    XMath::Matrix m_matProjection;   // main scene
    XMath::Matrix m_matBgProjection; // background and sky
    XMath::Matrix m_matMapProjection;
    // Battle view and map view: field of view (radians), near and far planes.
    float m_fFov = 0.0f;
    float m_fNear = 0.0f;
    float m_fFar = 0.0f;
    float m_fMapFov = 0.0f;
    float m_fMapNear = 0.0f;
    float m_fMapFar = 0.0f;
    // Fog fade sets handed to CMScene::AddObj: A and B for battle objects by type, C for props.
    int m_bFogFade[3] = {};
    float m_fFade[3][3] = {}; // near fade, fade start, fade end
    // 22. The view-projection matrix (the scaled and smoothed time are the clock's)
    XMath::Matrix m_matViewProjection;
    // 23. Cut-ins and state blocks
    int m_bCutIn = 0;
    int m_bHoldLookAt = 0; // a cut-in holds the camera's look-at point
    DWORD m_dwStateBlocks[3] = {~0u, ~0u, ~0u};
    // 24. Click mode, pick candidates (the capture watchdog is the input's)
    int m_nClickMode = 0;
    int m_nClickMarks = 0;
    SlgHandle m_hCandidateRing[3];
    int m_nCandidateRing = 0;
    float m_fNearestCandidate = 999999.0f;
    // 25. Managers: the frame, device and sounds are the services part's
    IDirect3DTexture8* m_pStripTextures[2] = {};
    int m_nStripCalls = 0; // streaks and trails since the render last reset it
    CSlgListSentinel* m_pHead = nullptr;
    CSlgListSentinel* m_pTail = nullptr;
    CSlgCamera* m_pCamera = nullptr;
    CSlgCamera* m_pBattleCamera = nullptr;
    CSlgCamera* m_pMapCamera = nullptr;
    D3DLIGHT8 m_lights[2] = {};
    int m_bLightsPlaced = 0;
    int m_bCameraSmoothing = 1; // F2
    // The back buffer's size while there is no device.
    float m_fBackBufferWidth = SLG_LAYOUT_WIDTH;
    float m_fBackBufferHeight = SLG_LAYOUT_HEIGHT;
    // 26. Data of the stage (its managers are the services part's)
    char m_szDataPrefix[261] = {};
    int m_nSupplyUnit = -1;
    int m_nRepairUnit = -1;
    SlgUnitFactory m_pfnCreateUnit = nullptr;
    SlgHudFactory m_pfnCreateHud = nullptr;
    // The map grid's fade factor: the orders fade their map drawings with it.
    float m_fMapGridFade = 0.0f;
    // 27. Player unit slots
    SlgHandle m_hPlayerUnits[6];
    // 28. HUD
    HudSlots m_hud;
    // 29. Pick candidate of this frame, pending selection
    SlgHandle m_hCandidate;
    SlgHandle m_hPendingSelection;
    int m_bPendingSelection = 0;
    SlgHandle m_hSelection;
    uint16_t m_nSelectedUnitId = 0;
    XMath::Vector3 m_groundClick;
    int m_bGroundClick = 0;
    int m_nCursorMode = 0;
    int m_bOrderEntry = 0;
    int m_bConsoleState[2] = {}; // ordinary play, order entry
    int m_bMarkerDetail = 0;
    int m_nVoiceSlots = 0; // the next voice slot a unit takes
    // 30. Stage music (the fonts are the services part's)
    char m_szStageBgm[261] = {};
    uint32_t m_hStageBgm = 0; // SoundHandle
    int m_bBgmArmed = 0;
    // The stage's cut-in table and the face set of its colour depth, for the set-up's cut-in.
    char m_szCutInTable[261] = {};
    char m_szFaceSetTable[261] = {};
    // The stage's sounds of the repair and supply orders (-1: none), its two overlay models with their
    // present flags, the two extra unit models taken over from the parameters, and the parameters' two
    // further paths (200 + d, 376 + d).
    int m_nRepairSound = -1;
    int m_nSupplySound = -1;
    Handle<tagModel> m_hOverlayModels[2];
    int m_bOverlayModels[2] = {};
    Handle<tagModel> m_hExtraUnitModels[2];
    char m_szParamPaths[2][261] = {};
    // 31. Battle state flags
    int m_bEndingStarted = 0;
    int m_bReleased = 0;
    int m_bLoaded = 0;
    int m_bWon = 0;
    int m_bGoToResult = 0;
    int m_bConsoleOpen = 0;
    int m_bCornerMarksPlaced = 0;
    // Machine-info pictures: other sides show 105 (else 104); side 0x20 shows 102 (else 106).
    int m_bOtherSidePicture = 0;
    int m_bSide20Picture = 1;
    // 32. Results and tallies
    float m_fScoreRate = 0.0f;
    // The stage's tuning values (score rate above).
    float m_fEscortFactor = 0.0f;
    float m_fTuning101 = 0.0f; // read, used by nothing
    float m_fGaugeGainDealt = 0.0f;
    float m_fGaugeGainReceived = 0.0f;
    float m_fRepairGaugeGain = 0.0f;
    float m_fSupplyGaugeCost = 0.0f;
    float m_fGaugeCapTime = 0.0f;
    float m_fGaugeCapLevel = 0.0f;
    float m_fLowDurability = 0.0f;
    float m_fSupplyCostRate = 0.0f;
    // The map-info panel's nine mission lines.
    char m_szMissionTexts[9][25] = {};
    int m_nTimeLimit = 0;
    int m_nRemainingAtEnd = 0;
    int m_nScoreTotal = 0;
    int m_nPlayerResults[6] = {};
    int m_nPlayerUnits = 0;
    int m_nEscaped[3] = {}; // object groups 5, 6, 7
    BattleTally m_tally;
    // Frozen at the end: the end code, the two counts, the six slots' score records and their sum, the lead
    // unit's durability and maximum (0 and 1 when it is gone), and whether each of slots 1-5 was lost.
    int m_nEndCodeAtEnd = -1;
    int m_nCountSide30 = 0;
    int m_nCountSide35 = 0;
    SlgScore m_slotScores[6] = {};
    int m_nSlotScoreSum = 0;
    int m_nLeadDurability = 0;
    int m_nLeadMaxDurability = 0;
    int m_bSlotLost[5] = {};
    // 33. Sound settings: see m_services
    // 34. Corner marks
    HGOBJ m_hCornerMarks[4] = {};
    // 35. Loader and its set-up (the task, sound device and window: see m_services)
    CSlgLoader* m_pLoader = nullptr;
    char m_szMapTable[261] = {};
    SlgLoadSetup m_setup;
    // Set by the loader's first step: a load that fails half-way still has members for Release to give back.
    int m_bLoadStarted = 0;
    // 36. Loading progress
    int m_nLoadDone = -1;
    int m_nLoadPhase = -1;
    int m_nLoadExpected = 1;
    HANDLE m_hStopEvent = nullptr;
    // The file a failed load could not use, for the player's error box; the first one noted stays.
    char m_szLoadFailedFile[261] = {};
    void NoteLoadFailedFile(const char* path);
    // The loader's set-up values: detail level d (0-2), its clamp c, the depth index e (0 for 32-bit colour),
    // the colour depth, and the symbol tables open while the battle loads.
    int m_nDetail = 0;
    int m_nDetailClamped = 0;
    int m_nDepthIndex = 0;
    int m_nColorDepth = 32;
    CIdxRead* m_pEffectSymbols = nullptr;
    CIdxRead* m_pSoundSymbols = nullptr;
    // 37. Pick mode, frame counter
    int m_nPickMode = 0;
    SlgHandle m_hPickSource;
    uint32_t m_nFrame = 0;
    std::unique_ptr<ISlgUnitIndex> m_pUnitIndex;
    // Counts the objects of the unit types that joined or left the list, so the index notices.
    uint32_t m_nUnitListEdits = 0;

private:
    CSlgClock m_clock;
    CSlgInput m_input;
    CSlgStageGeometry m_stage;
    CSlgServices m_services;
    // Every registry slot below this one is taken.
    int m_nFirstFreeSlot = 0;
    // The objects in the order the last update walk met them: where the walk after it will most likely go.
    std::vector<CSlgEntity*> m_walkOrder;

    // Every object between the ends, then the ends.
    void DeleteObjects();
    // The objects, the vertex arrays and the registry's tables.
    void FreeTables();
};

template <class T, class... Args>
T* CSlgEntity::Create(CSlgWorld* world, uint8_t type, Args&&... args)
{
    T* object = new T(world, static_cast<Args&&>(args)...);
    if (world->RegisterEntity(object, type).IsNull())
    {
        delete object;
        return nullptr;
    }
    return object;
}
