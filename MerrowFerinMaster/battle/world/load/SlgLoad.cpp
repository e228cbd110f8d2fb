/*
 * Loads a battle into a CSlgWorld a slice at a time. SlgLoad makes a CSlgLoader on the world if it
 * has none and calls Run, which calls Step until a 16 ms timer signals, the load finishes or a
 * step fails. Each Step does the work of one value of m_nState and picks the next, so the calls
 * must keep coming until m_bLoaded is set. The scene reader and the stage reader both read tables
 * through the loader's shared cache. A failure goes to FailLoad, which logs it, notes the file at
 * fault, sets the load phase to failed and deletes the loader.
 */
#include "battle/world/load/SlgLoad.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgSetupTask.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/load/SlgPlacement.h"
#include "battle/world/load/SlgScene.h"
#include "battle/world/load/SlgStage.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/DigitCounter.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "OrnApp/CD3DFrame.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"

#include "platform/kernel.h"

#include "SlgKeys.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "SlgLoad";
// Run keeps stepping until this periodic event signals, so one call spends about this long loading
// before it returns.
constexpr DWORD kSliceMs = 16;

// The loading screen reads the progress words from its own frame; each word is replaced whole.
void Exchange(int& word, int value)
{
    __atomic_exchange_n(&word, value, __ATOMIC_SEQ_CST);
}

// The three words are exchanged one after another: done, then phase, then expected.
void Progress(CSlgWorld& w, int done, int phase, int expected)
{
    Exchange(w.m_nLoadDone, done);
    Exchange(w.m_nLoadPhase, phase);
    Exchange(w.m_nLoadExpected, expected);
}

// Polls without waiting; a null handle counts as not signalled.
bool Signalled(HANDLE event)
{
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Indexed by the section that PlaceUnit receives, so a section must stay below kSections.
constexpr const char* kPlacementSections[CSlgStageReader::kSections] = {"AW_UNIT", "EF_UNIT", "MF_UNIT",
                                                                        "LF_UNIT", "MO_UNIT"};

// The stage reader with the hooks only the loader can fill: the scene reader's projections and the units of
// the placement sections.
class CLoaderStage : public CSlgStageReader
{
public:
    CLoaderStage(CSlgWorld& world, CSlgLoadCache& cache, const char* mapTable, CSlgSceneReader& scene)
        : CSlgStageReader(world, cache, mapTable), m_owner(world), m_scene(scene), m_placement(world, cache)
    {}

protected:
    void SetSceneProjections() override { m_scene.Projections(); }
    int CreateSetupTask() override
    {
        return CSlgEntity::Create<CSlgSetupTask>(&m_owner, CSlgSetupTask::kType) ? 0 : -1;
    }
    // Any earlier counter is deleted before its slot is refilled, so a second call leaves no old
    // counter behind. Only the corner mark slots that are still empty and whose path is not empty
    // get opened, the i-th of four from the key kCornerMarks + i.
    int CreateHudCounters() override
    {
        for (ISlgDigitCounter*& counter : m_owner.m_pCursorCounters)
        {
            delete counter;
            counter = new CDigitCounter(&m_owner, 0, 6, 0);
        }
        // The corner marks stay hidden until a unit under the cursor places them.
        if (m_owner.Services().GMan() && m_owner.Services().UiPaths())
            for (int i = 0; i < 4; i++)
            {
                const char* path = m_owner.Services().UiPaths()->Get(
                    SLGUI_BOSSMARKER, slgkey::uipath::bossmarker::kCornerMarks + i);
                if (!m_owner.m_hCornerMarks[i] && path[0])
                    m_owner.m_hCornerMarks[i] = m_owner.Services().GMan()->OpenGObj(path, FALSE);
            }
        return 0;
    }
    // Hands one placement entry to the placement, together with this section's unit and message
    // tables and the weapon table all sections share.
    int PlaceUnit(int section, int keyBase, const CIdxRead& table, Handle<tagModel> frames) override
    {
        return m_placement.PlaceEntry(table, keyBase, GetUnitTable(section), GetMessageTable(section),
                                      GetWeaponTable(), frames, kPlacementSections[section]);
    }

private:
    CSlgWorld& m_owner;
    CSlgSceneReader& m_scene;
    CSlgPlacement m_placement;
};

} // namespace

// The readers read from cache; timer and slice bound each call of Run; finished is set only by the
// final state.
struct CSlgLoader::Impl
{
    explicit Impl(CSlgWorld& world) : cache(world.m_setup.pObjMgr) {}

    CSlgLoadCache cache;
    std::unique_ptr<CSlgSceneReader> scene;
    std::unique_ptr<CLoaderStage> stage;
    CMMTimer timer;
    void* slice = nullptr;
    HANDLE sliceEvent = nullptr;
    bool finished = false;
};

CSlgLoader::CSlgLoader(CSlgWorld& world) : m_world(world), m_impl(new Impl(world))
{
    m_world.m_pEffectSymbols = nullptr;
    m_world.m_pSoundSymbols = nullptr;
    // A periodic event every kSliceMs; a null slice leaves sliceEvent null, which Run treats as
    // the end of each call.
    m_impl->slice = m_impl->timer.SetTimerEvent(kSliceMs, FALSE);
    // Without a timer every call runs a single step: slower, never stuck.
    if (m_impl->slice)
        m_impl->sliceEvent = m_impl->timer.GetEventHandle(m_impl->slice);
}

CSlgLoader::~CSlgLoader()
{
    if (m_impl->slice)
        m_impl->timer.DeleteTimerEvent(m_impl->slice);
    // The readers go before the cache whose tables they read; the symbol tables close with the cache, so the
    // world must not keep them.
    m_impl->stage.reset();
    m_impl->scene.reset();
    m_world.m_pEffectSymbols = nullptr;
    m_world.m_pSoundSymbols = nullptr;
}

// Signals the slice early, so Run returns after the step it is in instead of waiting for the 16 ms
// to pass.
void CSlgLoader::EndSlice()
{
    if (m_impl->slice)
        m_impl->timer.ForceSignalEvent(m_impl->slice);
}

bool CSlgLoader::Finished() const
{
    return m_impl->finished;
}

const char* CSlgLoader::GetFailedTable() const
{
    return m_impl->cache.GetFailedTable().c_str();
}

// A step that counted adds one to m_nLoadDone, and only after such a step is the stop event
// checked. Returns 0 both when finished and when the slice ended; the caller tells them apart with
// Finished.
ErrorCode CSlgLoader::Run()
{
    for (;;)
    {
        bool counted = false;
        if (const ErrorCode e = Step(&counted))
            return e;
        if (m_impl->finished)
            return 0;
        if (counted)
        {
            // After SLGLS_SETUP, for example, Progress has just set done to 0, and this makes it
            // 1.
            __atomic_add_fetch(&m_world.m_nLoadDone, 1, __ATOMIC_SEQ_CST);
            if (Signalled(m_world.m_hStopEvent))
            {
                LogFailure(kSource, "the battle closed while it loaded");
                return SLGLOAD_ABORTED;
            }
        }
        if (m_impl->sliceEvent == nullptr || Signalled(m_impl->sliceEvent))
            return 0;
    }
}

// Fails when the path cannot be made, when it comes out as the literal "NULL", or when the cache
// cannot open it; path must hold 261 chars, as Step's buffer does.
ErrorCode CSlgLoader::OpenTable(int file, CIdxRead** table, char* path)
{
    const char* name = m_world.m_setup.szFiles[file];
    if (!m_world.MakeDataPath(path, "", name) || std::strcmp(path, "NULL") == 0 ||
        (*table = m_impl->cache.CacheTable(path)) == nullptr)
    {
        LogFailure(kSource, "battle table \"%s\" cannot be opened", name);
        return SLGLOAD_TABLE;
    }
    return 0;
}

// Runs the work of the current state and sets the next one. counted starts true, and states that
// are not a unit of progress clear it.
ErrorCode CSlgLoader::Step(bool* counted)
{
    CSlgWorld& w = m_world;
    const SlgLoadSetup& s = w.m_setup;
    *counted = true;
    char path[261];
    CIdxRead* table = nullptr;
    switch (m_nState)
    {
    case SLGLS_SETUP:
    {
        w.m_nDetail = s.nDetail;
        // For example, a detail of -1 gives 0, 1 gives 1 and 5 gives 2.
        w.m_nDetailClamped = s.nDetail <= 0 ? 0 : s.nDetail == 1 ? 1 : 2;
        w.m_nColorDepth = s.nColorDepth;
        // Only 32 gives index 0; every other depth gives 1.
        w.m_nDepthIndex = s.nColorDepth == 32 ? 0 : 1;
        w.ShowCursor(0);
        w.Services().Attach(s);
        w.m_bLoadStarted = 1;
        // Effects and debris exist only when there is a scene.
        if (w.Services().Scene())
        {
            w.Services().SetEffect(new CEffect(*w.Services().Scene()));
            w.Services().SetDebris(new CDebris(*w.Services().Scene()));
        }
        std::snprintf(w.m_szDataPrefix, sizeof w.m_szDataPrefix, "%s", s.szDataRoot);
        const float none[5] = {999999.0f, 999999.0f, 999999.0f, 999999.0f, 999999.0f};
        w.SetCursorMode(0, none);
        Progress(w, 0, 1, 10);
        m_nState = SLGLS_POOL;
        return 0;
    }
    case SLGLS_POOL:
        // The pool is built once and kept across battles.
        if (!PoolIsBuilt())
            PoolInit();
        if (const ErrorCode e = OpenTable(SLGFILE_EFFECT_SYMBOLS, &table, path))
            return e;
        w.m_pEffectSymbols = table;
        m_nState = SLGLS_SOUND;
        return 0;
    case SLGLS_SOUND:
        if (const ErrorCode e = OpenTable(SLGFILE_SOUND_SYMBOLS, &table, path))
            return e;
        w.m_pSoundSymbols = table;
        if (!w.MakeDataPath(path, "", s.szFiles[SLGFILE_SOUNDS]))
            return SLGLOAD_SOUNDS;
        w.Services().SetSound(new CSlgSoundMan(w.Services().DS(), 0));
        if (w.Services().Sound()->Load(w.m_szDataPrefix, path) < 0)
            return SLGLOAD_SOUNDS;
        w.m_nVoiceSlots = CSlgWorld::kFirstUnitVoiceSlot;
        m_nState = SLGLS_ARRAYS;
        return 0;
    case SLGLS_ARRAYS:
        if (w.CreateRegistry() != 0)
            return SLGLOAD_BUFFERS;
        // The depth index picks the UI table, SLGFILE_UI32 for depth 32 and SLGFILE_UI16 for
        // anything else.
        if (const ErrorCode e = OpenTable(w.m_nDepthIndex == 0 ? SLGFILE_UI32 : SLGFILE_UI16, &table, path))
            return e;
        w.Services().SetUiPaths(new CSlgUiPaths(w.m_szDataPrefix, path));
        // The parameters' reader takes a table that does not open as all zeros; a battle without them is
        // not the battle the data describes.
        if (const ErrorCode e = OpenTable(SLGFILE_PARAMS, &table, path))
            return e;
        if (!table->OpenSection("PARAMS"))
        {
            LogFailure(kSource, "%s has no PARAMS section", path);
            w.NoteLoadFailedFile(path);
            return SLGLOAD_TABLE;
        }
        w.Services().SetParams(new CSlgParams(&w, path));
        for (SlgHandle& unit : w.m_hPlayerUnits)
            unit = SlgHandle();
        w.m_nPlacedUnits = 0;
        if (w.CreateImageCache() != 0)
            return SLGLOAD_BUFFERS;
        w.ResetTimedBoxes();
        if (w.Services().Frame())
            w.Services().Frame()->SetDeviceClearParam(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f,
                                                      0);
        m_nState = SLGLS_SENTINELS;
        return 0;
    case SLGLS_SENTINELS:
        if (w.CreateSentinels() != 0)
        {
            LogFailure(kSource, "the world still holds the objects of an earlier battle");
            return SLGLOAD_ALREADY;
        }
        m_nState = SLGLS_SCENE;
        return 0;
    case SLGLS_SCENE:
    {
        m_impl->scene.reset(new CSlgSceneReader(w, m_impl->cache, w.m_szMapTable));
        bool opened = false;
        // When the scene does not open, the lights, layout and props are skipped and loading goes
        // straight to the stage.
        if (const ErrorCode e = m_impl->scene->Scene(opened))
            return e;
        m_nState = opened ? SLGLS_LIGHT0 : SLGLS_STAGE;
        return 0;
    }
    // The first light does not count and the second does, so the pair adds one to the done count.
    case SLGLS_LIGHT0:
        *counted = false;
        m_nState = SLGLS_LIGHT1;
        return m_impl->scene->Light(0);
    case SLGLS_LIGHT1:
        m_nState = SLGLS_LAYOUT;
        return m_impl->scene->Light(1);
    case SLGLS_LAYOUT:
    {
        bool opened = false;
        if (const ErrorCode e = m_impl->scene->Layout(opened))
            return e;
        // Without a layout the background objects are skipped, but the background is still sorted.
        m_nState = opened ? SLGLS_BACKGROUND : SLGLS_SORT_BACKGROUND;
        return 0;
    }
    case SLGLS_BACKGROUND:
        m_nState = SLGLS_SORT_BACKGROUND;
        return m_impl->scene->BackgroundObjects();
    case SLGLS_SORT_BACKGROUND:
        m_nState = SLGLS_PROPS;
        return m_impl->scene->SortBackground();
    case SLGLS_PROPS:
    {
        // One prop per step; a step counts only when it finishes a group. The step that finds none
        // left resets done to 0 for phase 3 and does not count itself.
        bool remain = false, groupDone = false;
        if (const ErrorCode e = m_impl->scene->Prop(remain, groupDone))
            return e;
        *counted = groupDone;
        if (!remain)
        {
            Progress(w, 0, 3, 10);
            *counted = false;
            m_nState = SLGLS_STAGE;
        }
        return 0;
    }
    case SLGLS_STAGE:
        if (!m_impl->scene)
            m_impl->scene.reset(new CSlgSceneReader(w, m_impl->cache, w.m_szMapTable));
        // The stage keeps a reference to the scene reader, which is why the destructor resets the
        // stage first.
        m_impl->stage.reset(new CLoaderStage(w, m_impl->cache, w.m_szMapTable, *m_impl->scene));
        m_nState = SLGLS_STAGE_RULES;
        return m_impl->stage->Area();
    case SLGLS_STAGE_RULES:
        m_nState = SLGLS_STAGE_FILES;
        return m_impl->stage->Rules();
    case SLGLS_STAGE_FILES:
        m_nState = SLGLS_STAGE_MODELS;
        return m_impl->stage->Files();
    case SLGLS_STAGE_MODELS:
        m_nState = SLGLS_FRUSTUMS;
        return m_impl->stage->Models();
    case SLGLS_FRUSTUMS:
        m_nState = SLGLS_PROJECTIONS;
        return m_impl->scene->Frustums();
    case SLGLS_PROJECTIONS:
        *counted = false;
        m_nState = SLGLS_EFFECTS;
        return m_impl->stage->Projections();
    case SLGLS_EFFECTS:
    {
        *counted = false;
        ErrorCode e = 0;
        // Repeats until the stage reports the effects done; none of these steps count.
        const bool done = m_impl->stage->EffectsStep(&e);
        if (e)
            return e;
        if (done)
            m_nState = SLGLS_COMPLETE;
        return 0;
    }
    case SLGLS_COMPLETE:
        // Repeats; only the step on which the stage reports itself complete counts and moves on.
        if (const ErrorCode e = m_impl->stage->CompleteStep())
            return e;
        *counted = m_impl->stage->IsComplete();
        if (*counted)
            m_nState = SLGLS_FINAL;
        return 0;
    case SLGLS_FINAL:
        *counted = false;
        // Update clears SkipRender at the end of each frame it runs.
        Progress(w, 1, SLGLOAD_DONE, 100);
        w.Clock().SkipRender(1);
        w.Clock().BlockInput(1);
        w.m_bCornerMarksPlaced = 0;
        w.m_bMarkerDetail = 1;
        // Every block starts as ~0u before CreateStateBlocks fills it. State blocks are made only
        // when there is a device, and on any failure all of them are deleted.
        for (DWORD& block : w.m_dwStateBlocks)
            block = ~0u;
        if (w.CreateVertexArrays() != 0 || (w.Services().Device() && !w.CreateStateBlocks()))
        {
            w.DeleteStateBlocks();
            LogFailure(kSource, "the battle's vertex areas or render states cannot be made");
            return SLGLOAD_BUFFERS;
        }
        w.m_nFrame = 0;
        // Set last, because Update returns early while m_bLoaded is 0 and then runs whole frames
        // on the world's objects.
        w.m_bLoaded = 1;
        m_impl->finished = true;
        return 0;
    default:
        // m_nState holds a value that no case handles.
        LogFailure(kSource, "no load state %d", m_nState);
        return SLGLOAD_BUFFERS;
    }
}

namespace {

// The state is -1 when there is no loader. When the stop event is set, the failure is only logged;
// otherwise both the failed table and the map table are noted before the log reads
// m_szLoadFailedFile. Either way the loader is deleted and code is passed back unchanged.
ErrorCode FailLoad(CSlgWorld& world, ErrorCode code)
{
    const int state = world.m_pLoader ? world.m_pLoader->GetState() : -1;
    if (Signalled(world.m_hStopEvent))
        LogFailure(kSource, "the battle %s did not load (state %d): 0x%08X", world.m_szMapTable, state,
                   static_cast<unsigned>(code));
    else
    {
        // A step that knew its file noted it; else a table that did not open; else the map table, which
        // names everything else.
        if (world.m_pLoader && world.m_pLoader->GetFailedTable()[0])
            world.NoteLoadFailedFile(world.m_pLoader->GetFailedTable());
        world.NoteLoadFailedFile(world.m_szMapTable);
        LogFailure(kSource, "the battle %s did not load (state %d): 0x%08X; the file at fault: %s",
                   world.m_szMapTable, state, static_cast<unsigned>(code), world.m_szLoadFailedFile);
    }
    Exchange(world.m_nLoadPhase, SLGLOAD_FAILED);
    SlgStopLoad(world);
    return code;
}

} // namespace

// Called again and again; each call runs one slice. It returns 0 both while the load goes on and
// once it is done, and after the final step the loader is deleted. A world that is already loaded
// fails with SLGLOAD_ALREADY, which also deletes any loader it has.
ErrorCode SlgLoad(CSlgWorld& world)
{
    if (world.m_bLoaded)
        return FailLoad(world, SLGLOAD_ALREADY);
    if (world.m_pLoader == nullptr)
    {
        world.m_pLoader = new (std::nothrow) CSlgLoader(world);
        if (world.m_pLoader == nullptr)
            return FailLoad(world, SLGLOAD_OUT_OF_MEMORY);
    }
    if (const ErrorCode e = world.m_pLoader->Run())
        return FailLoad(world, e);
    if (world.m_pLoader->Finished())
        SlgStopLoad(world);
    return 0;
}

// The world's pointer is cleared before the delete, so it never holds a deleted loader; a world
// with no loader deletes null.
void SlgStopLoad(CSlgWorld& world)
{
    CSlgLoader* loader = world.m_pLoader;
    world.m_pLoader = nullptr;
    delete loader;
}
