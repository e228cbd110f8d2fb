/*
 * Reads a map table's SCENE section into the world through steps the loader calls in turn. The
 * first step caches the table, opens the stage model, stores the views, projections and fog fade
 * sets, and reads the background and prop group counts that size the arrays later steps fill. Each
 * later step reopens the section through Section, so each one needs that first step. The layout
 * model gives the lights, flare and background objects their frames. SortBackground closes the
 * layout, so it must come after the background objects are placed. Props are placed one per call
 * with their group's keys kept as state between calls.
 */
#include "battle/world/load/SlgScene.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgTableKeys.h"

#include "SlgKeys.h"

#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "SlgScene";
constexpr const char* kSection = "SCENE";
// The manager's not-found index for frames and animations, also the reset value of the light
// frames.
constexpr DWORD kNoFrame = 0xFFFFFFFF;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kAspect = SLG_VIEW_ASPECT;
// Fixed planes of the background projection, which shares the battle field of view.
constexpr float kWideNear = 50.0f;
constexpr float kWideFar = 240000.0f;
constexpr float kPi = 3.14159265358979f;

// Detail levels pick one of three keys: any level below 0 reads as 0 and any above 2 as 2.
int Clamp02(int v)
{
    return v < 0 ? 0 : v > 2 ? 2 : v;
}

// Copies at most size - 1 characters and always terminates, which strncpy alone does not do for a
// long text.
void Copy(char* dest, size_t size, const char* text)
{
    std::strncpy(dest, text, size - 1);
    dest[size - 1] = 0;
}

// Writes the shared load-progress words through an atomic exchange.
void Exchange(int& word, int value)
{
    std::atomic_ref<int>(word).exchange(value);
}

// Folder row of the UI paths used to resolve model and file names.
const char* Paths(const CSlgWorld& world, int row)
{
    return SlgKeyReader::Folder(world, SLGUI_PATHS, row);
}

// A view from "%d,%d,%d": field of view in degrees, near and far. The battle view also bounds the view
// tests, whose side faces are tan(aspect * fov / 2) out: that angle must stay below a quarter turn.
bool ReadView(const CIdxRead& table, int key, float aspectLimit, float& fov, float& zNear, float& zFar)
{
    char text[64];
    int v[3];
    if (!table.GetStrFromIdx(key, text, sizeof text) || !SlgParseInts(text, v, 3))
    {
        LogFailure(kSource, "SCENE key %d missing or malformed", key);
        return false;
    }
    const float radians = static_cast<float>(v[0]) * kDegreesToRadians;
    // Rejected: a non-positive angle, an angle whose product with the aspect limit reaches pi, a
    // non-positive near plane, or a far plane not beyond near. With limit 1.0, 179 degrees passes
    // and 180 fails.
    if (v[0] <= 0 || radians * aspectLimit >= kPi || v[1] <= 0 || v[2] <= v[1])
    {
        LogFailure(kSource, "SCENE key %d: view %d degrees, planes %d to %d unusable", key, v[0], v[1], v[2]);
        return false;
    }
    fov = radians;
    zNear = static_cast<float>(v[1]);
    zFar = static_cast<float>(v[2]);
    return true;
}

} // namespace

CSlgSceneReader::CSlgSceneReader(CSlgWorld& world, CSlgLoadCache& cache, const char* mapTable)
    : m_world(world), m_cache(cache)
{
    // A null table leaves the path empty, which Scene then rejects.
    if (mapTable)
        Copy(m_szPath, sizeof m_szPath, mapTable);
}

CSlgSceneReader::~CSlgSceneReader()
{
    // Closes the layout only if SortBackground has not already closed and cleared it.
    if (!m_hLayout.IsNull() && m_world.Services().ObjMgr())
        m_world.Services().ObjMgr()->CloseMObj(m_hLayout);
}

const CIdxRead* CSlgSceneReader::Section()
{
    // Null until Scene has cached the table.
    if (!m_pTable)
        return nullptr;
    // The section is opened anew on every call.
    if (!m_pTable->OpenSection(kSection))
    {
        LogFailure(kSource, "%s has no section %s", m_szPath, kSection);
        return nullptr;
    }
    return m_pTable;
}

// Lights the model with both world lights and runs its motion, effect and frame updates at time 0,
// so its matrices hold its placed pose.
void CSlgSceneReader::Settle(Handle<tagModel> model)
{
    CMObjMgr* mgr = m_world.Services().ObjMgr();
    mgr->SetLight(model, 0, m_world.m_lights[0], TRUE);
    mgr->SetLight(model, 1, m_world.m_lights[1], TRUE);
    mgr->UpdateMotion(model, 0.0f);
    mgr->UpdateEffect(model, 0.0f);
    mgr->Update(model);
}

void CSlgSceneReader::PlayIfPresent(Handle<tagModel> model, const char* animation, float timeScale)
{
    CMObjMgr* mgr = m_world.Services().ObjMgr();
    // A model without this animation simply stays still; this is not an error.
    const DWORD index = mgr->GetAnimationIndex(model, animation);
    if (index == kNoFrame)
        return;
    mgr->SetAnimation(model, index, MODEL_ANIM_PLAY, 0.0f);
    mgr->SetTimeScale(model, index, timeScale);
}

uint32_t CSlgSceneReader::Scene(bool& stageOpened)
{
    stageOpened = false;
    CSlgWorld& w = m_world;
    // An empty path, or one that would not fit the world's map table name with its terminator,
    // fails before the world is touched.
    if (!m_szPath[0] || std::strlen(m_szPath) >= sizeof w.m_szMapTable)
    {
        LogFailure(kSource, "no usable map table path");
        return SLG_LOAD_TABLE_FAILED;
    }
    Copy(w.m_szMapTable, sizeof w.m_szMapTable, m_szPath);
    m_pTable = m_cache.CacheTable(m_szPath);
    if (!m_pTable)
        return SLG_LOAD_TABLE_FAILED;
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;

    SlgKeyReader keys(w, m_cache, *table, kSource, m_szPath);
    // RequiredModel reports through keys.Ok, so the check follows the store.
    w.m_hStageModel = keys.RequiredModel(slgkey::scene::kStageModel, Paths(w, slgkey::uipath::paths::kStage));
    if (!keys.Ok())
        return SLG_LOAD_SCENE_KEY;
    // Frames are read before the first frame update: settle their world matrices now.
    if (!w.m_hStageModel.IsNull() && w.Services().ObjMgr())
        w.Services().ObjMgr()->Update(w.m_hStageModel);
    // Both lights start off and frameless until Light finds their frames.
    w.m_bLightOn[0] = w.m_bLightOn[1] = 0;
    w.m_dwLightFrame[0] = w.m_dwLightFrame[1] = kNoFrame;
    w.m_nBackgroundModels = 0;

    // The counts size arrays and name keys of fixed places in the section.
    m_nBackground = keys.Int(slgkey::scene::kBackgroundCount);
    m_nGroups = keys.Int(slgkey::scene::kPropGroupCount);
    // Checked here because later steps size arrays and step through keys by these counts.
    if (m_nBackground < 0 || m_nBackground > kMaxBackgroundObjects || m_nGroups < 0 ||
        m_nGroups > kMaxPropGroups)
    {
        LogFailure(kSource, "%s: %d background objects, %d prop groups out of range", m_szPath, m_nBackground,
                   m_nGroups);
        return SLG_LOAD_SCENE_KEY;
    }

    float fov, zNear, zFar, mapFov, mapNear, mapFar;
    if (!ReadView(*table, slgkey::scene::kBattleView, kAspect, fov, zNear, zFar))
        return SLG_LOAD_BATTLE_VIEW;
    // The map view is checked with a limit of 1.0, while the battle view uses the view aspect.
    if (!ReadView(*table, slgkey::scene::kMapView, 1.0f, mapFov, mapNear, mapFar))
        return SLG_LOAD_MAP_VIEW;
    w.m_fFov = fov;
    w.m_fNear = zNear;
    w.m_fFar = zFar;
    w.m_fMapFov = mapFov;
    w.m_fMapNear = mapNear;
    w.m_fMapFar = mapFar;
    // Three projections: the battle view, the same angle with the wide fixed planes for the
    // background, and the map view, all at the battle aspect.
    D3DXMatrixPerspectiveFovLH(&w.m_matProjection, fov, kAspect, zNear, zFar);
    D3DXMatrixPerspectiveFovLH(&w.m_matBgProjection, fov, kAspect, kWideNear, kWideFar);
    D3DXMatrixPerspectiveFovLH(&w.m_matMapProjection, mapFov, kAspect, mapNear, mapFar);

    if (w.Services().Scene())
        w.Services().Scene()->FogEnable(TRUE);
    if (w.Services().BgScene())
        w.Services().BgScene()->FogEnable(FALSE);

    const int d = Clamp02(w.m_nDetail);
    for (int i = 0; i < 3; i++)
    {
        char text[64];
        int v[3];
        // Fade sets sit kFadeStride keys apart per detail level, three keys each. Detail 1 and i 2
        // read kFadeSetA + kFadeStride + 2.
        const int key = slgkey::scene::kFadeSetA + slgkey::scene::kFadeStride * d + i;
        if (table->GetStrFromIdx(key, text, sizeof text))
        {
            if (SlgParseInts(text, v, 3))
            {
                w.m_bFogFade[i] = 1;
                for (int k = 0; k < 3; k++)
                    w.m_fFade[i][k] = static_cast<float>(v[k]);
                continue;
            }
            LogFailure(kSource, "%s: fade set key %d malformed; derived from the view", m_szPath, key);
        }
        // A missing or malformed set falls back on no fog fade and planes derived from the battle
        // view. Near 100 and far 1400 give 1400 - 1300 x 0.7692308 = 400 and about 471.4.
        w.m_bFogFade[i] = 0;
        w.m_fFade[i][0] = 0.0f;
        w.m_fFade[i][1] = zFar - (zFar - zNear) * 0.7692308f;
        w.m_fFade[i][2] = zFar - (zFar - zNear) * 0.71428573f;
    }
    // True only when the stage model handle is set.
    stageOpened = !w.m_hStageModel.IsNull();
    return 0;
}

uint32_t CSlgSceneReader::Light(int index)
{
    CSlgWorld& w = m_world;
    if (index < 0 || index > 1)
        return SLG_LOAD_SCENE_KEY;
    // The first light also resets load progress. Expected steps are the background objects plus
    // the prop groups plus four, so 5 objects and 3 groups expect 12.
    if (index == 0)
    {
        Exchange(w.m_nLoadDone, 0);
        Exchange(w.m_nLoadPhase, 2);
        Exchange(w.m_nLoadExpected, m_nBackground + m_nGroups + 4);
    }
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;
    SlgKeyReader keys(w, m_cache, *table, kSource, m_szPath);
    char frameName[64];
    if (!keys.Text(index == 0 ? slgkey::scene::kLight0Frame : slgkey::scene::kLight1Frame, frameName,
                   sizeof frameName))
        return SLG_LOAD_SCENE_KEY;
    CMObjMgr* mgr = w.Services().ObjMgr();
    const DWORD frame = mgr ? mgr->GetFrameIndex(w.m_hStageModel, frameName) : kNoFrame;
    XMath::Matrix m;
    // A light whose frame is not in the stage model is switched off, not treated as an error.
    if (frame == kNoFrame || mgr->GetFrameWorldMatrix(w.m_hStageModel, frame, m) == kNoFrame)
    {
        w.m_bLightOn[index] = 0;
        return 0;
    }
    w.m_bLightOn[index] = 1;
    w.m_dwLightFrame[index] = frame;
    Copy(w.m_szLightFrame[index], sizeof w.m_szLightFrame[index], frameName);

    D3DLIGHT8& light = w.m_lights[index];
    light = D3DLIGHT8{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    const int base = index == 0 ? slgkey::scene::kLight0Colours : slgkey::scene::kLight1Colours;
    D3DCOLORVALUE* colours[3] = {&light.Diffuse, &light.Specular, &light.Ambient};
    // Each colour takes four integer keys, red, green, blue and alpha, each divided by 255:
    // 255,128,0,255 gives 1.0, about 0.502, 0 and 1.0.
    for (int c = 0; c < 3; c++)
    {
        const int key = base + 4 * c;
        *colours[c] = D3DCOLORVALUE{keys.Int(key) / 255.0f, keys.Int(key + 1) / 255.0f,
                                    keys.Int(key + 2) / 255.0f, keys.Int(key + 3) / 255.0f};
    }
    // The frame's translation row places the light, and its third row, the frame's z axis, points
    // it.
    light.Position = D3DVECTOR{m._41, m._42, m._43};
    light.Direction = D3DVECTOR{m._31, m._32, m._33};

    char animation[64];
    if (!keys.Text(index == 0 ? slgkey::scene::kLight0Animation : slgkey::scene::kLight1Animation, animation,
                   sizeof animation))
        return SLG_LOAD_SCENE_KEY;
    PlayIfPresent(w.m_hStageModel, animation, 1.0f);
    return 0;
}

uint32_t CSlgSceneReader::Layout(bool& layoutOpened)
{
    layoutOpened = false;
    CSlgWorld& w = m_world;
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;
    SlgKeyReader keys(w, m_cache, *table, kSource, m_szPath);
    m_hLayout = keys.Model(slgkey::scene::kLayoutModel, Paths(w, slgkey::uipath::paths::kStage));
    // Flare state is cleared first, so a stage without a layout or flare keeps none from before.
    w.m_bFlare = 0;
    w.m_flarePos = XMath::Vector3(0.0f, 0.0f, 0.0f);
    if (m_hLayout.IsNull())
    {
        // No layout is fine only when there are no background objects to place on it.
        if (m_nBackground == 0)
            return 0;
        LogFailure(kSource, "%s: %d background objects without a layout model", m_szPath, m_nBackground);
        return SLG_LOAD_SCENE_KEY;
    }
    layoutOpened = true;
    CMObjMgr* mgr = w.Services().ObjMgr();
    mgr->Update(m_hLayout);

    char flarePath[SLG_PATH_SIZE];
    // The flare key is chosen by the clamped detail level.
    keys.File(slgkey::scene::kFlareTable + Clamp02(w.m_nDetailClamped),
              Paths(w, slgkey::uipath::paths::kStageModels), flarePath, sizeof flarePath, nullptr, false);
    if (!keys.Ok())
        return SLG_LOAD_SCENE_KEY;
    // An empty or NULL flare path means no flare.
    if (!flarePath[0] || std::strcmp(flarePath, "NULL") == 0)
        return 0;

    // A world reloaded after a failed load may still hold a flare.
    if (w.Services().Flare())
    {
        w.Services().Flare()->Release();
        delete w.Services().Flare();
        w.Services().SetFlare(nullptr);
    }
    // If allocation fails, the stage goes on without a flare.
    CFlare* flare = new (std::nothrow) CFlare(mgr, w.Services().Scene());
    if (!flare)
        return 0;
    if (flare->Open(flarePath) < 0)
    {
        // Without its table the flare has nothing to draw: the stage goes on without one.
        LogFailure(kSource, "%s: flare %s cannot be opened; no flare", m_szPath, flarePath);
        flare->Release();
        delete flare;
        return 0;
    }
    w.Services().SetFlare(flare);
    XMath::Vector3 position(0.0f, 0.0f, 0.0f);
    char frameName[64];
    if (table->GetStrFromIdx(slgkey::scene::kFlareFrame, frameName, sizeof frameName))
    {
        const DWORD frame = mgr->GetFrameIndex(m_hLayout, frameName);
        XMath::Matrix m;
        if (frame != kNoFrame && mgr->GetFrameWorldMatrix(m_hLayout, frame, m) != kNoFrame)
            position = XMath::Vector3(m._41, m._42, m._43);
        else
            LogFailure(kSource, "%s: flare frame %s not in the layout model; flare at the origin", m_szPath,
                       frameName);
    }
    w.m_flarePos = position;
    w.m_bFlare = 1;
    flare->SetPos(position);
    return 0;
}

uint32_t CSlgSceneReader::BackgroundObjects()
{
    CSlgWorld& w = m_world;
    // Nothing is placed without a layout, whose frames give the positions.
    if (m_hLayout.IsNull() || m_nBackground == 0)
        return 0;
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;
    // The array is sized by this table's count: a second pass would run past it.
    if (w.m_pBackgroundModels)
    {
        LogFailure(kSource, "background objects placed twice");
        return SLG_LOAD_SCENE_KEY;
    }
    // Sized for every entry and filled with empty handles. Entries whose frame is missing are left
    // out, so m_nBackgroundModels may end lower than the count.
    w.m_pBackgroundModels =
        static_cast<Handle<tagModel>*>(PoolAlloc(sizeof(Handle<tagModel>) * m_nBackground));
    for (int i = 0; i < m_nBackground; i++)
        new (&w.m_pBackgroundModels[i]) Handle<tagModel>();
    w.m_nBackgroundModels = 0;
    CMObjMgr* mgr = w.Services().ObjMgr();
    SlgKeyReader keys(w, m_cache, *table, kSource, m_szPath);
    // Only the model key varies with the detail level; the frame and animation keys are shared.
    const int c = Clamp02(w.m_nDetailClamped);
    for (int i = 0; i < m_nBackground; i++)
    {
        char frameName[64], animation[64], modelName[SLG_PATH_SIZE];
        const int b = slgkey::scene::kBackgroundStride * i;
        keys.Text(slgkey::scene::kBackgroundFrame + b, frameName, sizeof frameName);
        keys.Text(slgkey::scene::kBackgroundModel + b + c, modelName, sizeof modelName);
        keys.Text(slgkey::scene::kBackgroundAnimation + b, animation, sizeof animation);
        // keys.Ok gathers failures from all three reads, so one check covers them.
        if (!keys.Ok())
            return SLG_LOAD_SCENE_KEY;
        const DWORD frame = mgr->GetFrameIndex(m_hLayout, frameName);
        XMath::Matrix m;
        if (frame == kNoFrame || mgr->GetFrameWorldMatrix(m_hLayout, frame, m) == kNoFrame)
        {
            LogFailure(kSource, "%s: background object %d: frame %s not in the layout model; left out",
                       m_szPath, i, frameName);
            continue;
        }
        const Handle<tagModel> model = keys.Model(slgkey::scene::kBackgroundModel + b + c,
                                                  Paths(w, slgkey::uipath::paths::kStageModels));
        PlayIfPresent(model, animation, 1.0f);
        // Placed at the frame's world matrix and settled before joining the background scene.
        mgr->SetWorldMatrix(model, m);
        Settle(model);
        if (w.Services().BgScene())
            w.Services().BgScene()->AddObj(model, 0, 100.0f, 15000.0f, 25000.0f);
        w.m_pBackgroundModels[w.m_nBackgroundModels++] = model;
    }
    return 0;
}

uint32_t CSlgSceneReader::SortBackground()
{
    CSlgWorld& w = m_world;
    // The layout was needed only for frame positions, so it is closed here.
    if (!m_hLayout.IsNull() && w.Services().ObjMgr())
        w.Services().ObjMgr()->CloseMObj(m_hLayout);
    m_hLayout = Handle<tagModel>();
    const int n = w.m_nBackgroundModels;
    if (n < 2 || !w.Services().ObjMgr())
        return 0;
    // n stays within kMaxBackgroundObjects, as Scene checked the count.
    float distance[kMaxBackgroundObjects];
    for (int i = 0; i < n; i++)
    {
        XMath::Matrix m;
        // Distance of each model's translation from the origin. A model whose matrix cannot be
        // read counts as 0 and sorts last.
        distance[i] = w.Services().ObjMgr()->GetWorldMatrix(w.m_pBackgroundModels[i], m) == 0
                          ? XMath::Vector3(m._41, m._42, m._43).Length()
                          : 0.0f;
    }
    // Farthest first, drawn behind the nearer ones; equal distances keep the table's order.
    for (int pass = 0; pass < n - 1; pass++)
        for (int i = 0; i < n - 1 - pass; i++)
            if (distance[i] < distance[i + 1])
            {
                std::swap(distance[i], distance[i + 1]);
                std::swap(w.m_pBackgroundModels[i], w.m_pBackgroundModels[i + 1]);
            }
    return 0;
}

uint32_t CSlgSceneReader::StartProps()
{
    CSlgWorld& w = m_world;
    // Marked started before any check below, so Prop never calls StartProps a second time.
    m_bPropsStarted = true;
    m_nGroup = 0;
    m_nProp = 0;
    // -1 means the current group's keys are not read yet.
    m_nGroupProps = -1;
    if (m_nGroups == 0)
        return 0;
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;
    // One array for every group's props: the world releases them together.
    int total = 0;
    // Every count is checked before the allocation, so one bad group fails the stage without a
    // partial array.
    for (int g = 0; g < m_nGroups; g++)
    {
        const int n = table->GetIntFromIdx(slgkey::scene::kPropCount + slgkey::scene::kPropGroupStride * g);
        if (n < 0 || n > kMaxPropsPerGroup)
        {
            LogFailure(kSource, "%s: prop group %d has %d props", m_szPath, g, n);
            return SLG_LOAD_SCENE_KEY;
        }
        total += n;
    }
    if (w.m_pGroupModels)
    {
        LogFailure(kSource, "props placed twice");
        return SLG_LOAD_SCENE_KEY;
    }
    m_nCapacity = total;
    w.m_nGroupModels = 0;
    // With all groups empty, no array is made and Prop places nothing.
    if (total > 0)
    {
        w.m_pGroupModels = static_cast<Handle<tagModel>*>(PoolAlloc(sizeof(Handle<tagModel>) * total));
        for (int i = 0; i < total; i++)
            new (&w.m_pGroupModels[i]) Handle<tagModel>();
    }
    return 0;
}

uint32_t CSlgSceneReader::StartGroup()
{
    CSlgWorld& w = m_world;
    const CIdxRead* table = Section();
    if (!table)
        return SLG_LOAD_NO_SECTION;
    SlgKeyReader keys(w, m_cache, *table, kSource, m_szPath);
    // Group keys sit kPropGroupStride apart.
    const int group = slgkey::scene::kPropGroupStride * m_nGroup;
    if (!keys.Text(slgkey::scene::kPropAnimation + group, m_szAnimation, sizeof m_szAnimation))
    {
        // A missing animation key closes the section before reporting; the next step reopens it.
        table->CloseSection();
        return SLG_LOAD_SCENE_KEY;
    }
    keys.Text(slgkey::scene::kPropStem + group, m_szStem, sizeof m_szStem);
    // The model key here follows m_nDetail, clamped, where the background uses m_nDetailClamped.
    keys.File(slgkey::scene::kPropModel + group + Clamp02(w.m_nDetail),
              Paths(w, slgkey::uipath::paths::kStageModels), m_szModel, sizeof m_szModel, nullptr, false);
    if (!keys.Ok())
        return SLG_LOAD_SCENE_KEY;
    m_nGroupProps = keys.Int(slgkey::scene::kPropCount + group);
    // Table values are percents: 80 and 120 give scales 0.8 to 1.2.
    m_fScaleMin = keys.Int(slgkey::scene::kPropScaleMin + group) / 100.0f;
    m_fScaleMax = keys.Int(slgkey::scene::kPropScaleMax + group) / 100.0f;
    m_fSpeedMin = keys.Int(slgkey::scene::kPropSpeedMin + group) / 100.0f;
    m_fSpeedMax = keys.Int(slgkey::scene::kPropSpeedMax + group) / 100.0f;
    m_nProp = 0;
    return 0;
}

uint32_t CSlgSceneReader::Prop(bool& remain, bool& groupDone)
{
    // Each call places at most one prop. groupDone is set when the group's count is reached and
    // remain while groups are left; a group with 0 props finishes in the call that starts it.
    remain = false;
    groupDone = false;
    CSlgWorld& w = m_world;
    if (!m_bPropsStarted)
    {
        if (const uint32_t code = StartProps())
            return code;
    }
    // Past the last group, further calls do nothing.
    if (m_nGroup >= m_nGroups)
        return 0;
    if (m_nGroupProps < 0)
    {
        if (const uint32_t code = StartGroup())
            return code;
    }

    // The counts were checked when the array was made; a table changed since cannot overrun it.
    if (m_nProp < m_nGroupProps && w.m_nGroupModels < m_nCapacity)
    {
        CMObjMgr* mgr = w.Services().ObjMgr();
        char frameName[80];
        // Frame names are the stem plus a two-digit number counting from 1: stem tree gives tree03
        // for the third prop.
        std::snprintf(frameName, sizeof frameName, "%s%02d", m_szStem, m_nProp + 1);
        const DWORD frame = mgr ? mgr->GetFrameIndex(w.m_hStageModel, frameName) : kNoFrame;
        XMath::Matrix place;
        if (frame == kNoFrame || mgr->GetFrameWorldMatrix(w.m_hStageModel, frame, place) == kNoFrame)
        {
            LogFailure(kSource, "%s: prop frame %s not in the stage model; left out", m_szPath, frameName);
        }
        else
        {
            // "NULL" or an unusable name: a prop without a model, placed like any other.
            const Handle<tagModel> model = m_szModel[0] && std::strcmp(m_szModel, "NULL") != 0
                                               ? m_cache.CacheModel(m_szModel)
                                               : Handle<tagModel>();
            const DWORD animation = mgr->GetAnimationIndex(model, m_szAnimation);
            if (animation != kNoFrame)
            {
                // Draw's value over 256 places the speed between its minimum and maximum. Without
                // a random source r is 256, which gives the maximum.
                const float r = static_cast<float>(w.m_pRandom ? w.m_pRandom->Draw() : 256);
                mgr->SetAnimation(model, animation, MODEL_ANIM_PLAY, 0.0f);
                mgr->SetTimeScale(model, animation, m_fSpeedMin + (m_fSpeedMax - m_fSpeedMin) * r / 256.0f);
            }
            const float r = static_cast<float>(w.m_pRandom ? w.m_pRandom->Draw() : 256);
            // Scales 0.8 to 1.2 with r of 64 give 0.8 + 0.4 x 64 / 256 = 0.9.
            const float s = m_fScaleMin + (m_fScaleMax - m_fScaleMin) * r / 256.0f;
            XMath::Matrix scaling, world;
            D3DXMatrixScaling(&scaling, s, s, s);
            // Scaling comes before the frame placement, so the prop grows about its own origin.
            D3DXMatrixMultiply(&world, &scaling, &place);
            mgr->SetWorldMatrix(model, world);
            Settle(model);
            // Props use fade set 2 from Scene.
            if (w.Services().Scene())
                w.Services().Scene()->AddObj(model, w.m_bFogFade[2], w.m_fFade[2][0], w.m_fFade[2][1],
                                             w.m_fFade[2][2]);
            // With a flare, each prop is added as an object the flare checks.
            if (w.m_bFlare && w.Services().Flare())
                w.Services().Flare()->AddCheckObj(model);
            w.m_pGroupModels[w.m_nGroupModels++] = model;
        }
        // The prop counts as done even when its frame was missing, so such a prop cannot stall its
        // group.
        m_nProp++;
    }
    if (m_nProp >= m_nGroupProps)
    {
        groupDone = true;
        m_nGroup++;
        m_nGroupProps = -1;
    }
    remain = m_nGroup < m_nGroups;
    return 0;
}

uint32_t CSlgSceneReader::Frustums()
{
    // Uses the battle view that Scene stored.
    m_world.BuildViewFrustums(m_world.m_fFov, m_world.m_fNear, m_world.m_fFar);
    return 0;
}

uint32_t CSlgSceneReader::Projections()
{
    CSlgWorld& w = m_world;
    // Both scenes get the battle view's planes, not the wide planes of m_matBgProjection.
    if (w.Services().Scene())
        w.Services().Scene()->SetProjection(w.m_fFov, kAspect, w.m_fNear, w.m_fFar);
    if (w.Services().BgScene())
        w.Services().BgScene()->SetProjection(w.m_fFov, kAspect, w.m_fNear, w.m_fFar);
    return 0;
}
