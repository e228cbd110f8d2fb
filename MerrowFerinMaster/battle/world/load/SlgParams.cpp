/*
 * Reads the battle parameters once, in the constructor, from the PARAMS section of one table:
 * special beam, drones and their shot trails, pods, overdrive, repair, notice texts, range and aim
 * bands and mode colours. Values go through an SlgKeyReader that logs problems and supplies
 * fallbacks, with times scaled by 0.001 and angles turned into radians as they are read. A marker
 * model opened here belongs to the object: ShowMarker adds it to the scene once and moves it, and
 * the destructor takes it out of the scene and closes it, then frees the pooled notice texts.
 */
#include "battle/world/load/SlgParams.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgTableKeys.h"
#include "battle/world/load/SlgUnitDef.h"

#include "SlgKeys.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <cstring>

namespace {

// Pi / 180: a value in degrees times this gives radians, so 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;

// The shot block: both records get the same values; the defaults are those of a plain drone trail.
void ReadShotBlock(CSlgWorld& world, SlgKeyReader& keys, const CIdxRead& table, SlgShotSpec& shot)
{
    constexpr int kShot = slgkey::params::kDroneShot;
    // Reset first, so any field whose key is absent keeps the SlgShotSpec default.
    shot = SlgShotSpec();
    // d, the world's SlgDetailOffset, shifts each model key of the block.
    const int d = SlgDetailOffset(world);
    const char* models = SlgKeyReader::Folder(world, SLGUI_PATHS, slgkey::uipath::paths::kModels);
    shot.fWidth = keys.Float(kShot + slgkey::shot::kWidth);
    char text[64];
    int values[3] = {0, 0, 255};
    // The colour is "r,g,b"; a missing key or text that does not parse to three integers gives 0,
    // 0, 255.
    if (!table.GetStrFromIdx(kShot + slgkey::shot::kColour, text, sizeof text) ||
        !SlgParseInts(text, values, 3))
        values[0] = 0, values[1] = 0, values[2] = 255;
    shot.nRed = static_cast<uint16_t>(values[0]);
    shot.nGreen = static_cast<uint16_t>(values[1]);
    shot.nBlue = static_cast<uint16_t>(values[2]);
    // Styles are read only in the form "d,d": "1,0" sets bStyle1 and clears bStyle2, and any other
    // text keeps both defaults.
    if (table.GetStrFromIdx(kShot + slgkey::shot::kStyles, text, sizeof text) && text[0] >= '0' &&
        text[0] <= '9' && text[1] == ',')
    {
        shot.bStyle1 = text[0] == '1';
        shot.bStyle2 = text[2] == '1';
    }
    shot.hModelA = keys.Model(kShot + slgkey::shot::kModelA + d, models);
    shot.hModelB = keys.Model(kShot + slgkey::shot::kModelB + d, models);
    // Ring size and reduced count fall back as a pair: a failed parse sets both to 16.
    int ring[2] = {16, 16};
    if (!table.GetStrFromIdx(kShot + slgkey::shot::kRing, text, sizeof text) || !SlgParseInts(text, ring, 2))
        ring[0] = ring[1] = 16;
    shot.nRingSize = ring[0];
    shot.nReducedCount = ring[1];
    shot.fInterval = keys.DecimalOr(kShot + slgkey::shot::kInterval, 0.05f);
    keys.TextOr(kShot + slgkey::shot::kFrame, shot.szFrame, sizeof shot.szFrame, "NULL");
    shot.bSpeedScale = keys.FlagOr(kShot + slgkey::shot::kSpeedScale, 1);
    shot.nSound = keys.Sound(kShot + slgkey::shot::kSound);
    // No key sets the pitch range; it is always 0.
    shot.nPitchRange = 0;
}

} // namespace

CSlgParams::CSlgParams(CSlgWorld* world, const char* tablePath) : m_pWorld(world)
{
    CIdxRead table;
    // An Open result of 0 or less counts as failure here; any failure leaves every field at its
    // start value and no marker is opened.
    if (!world || !tablePath || table.Open(tablePath) <= 0 || !table.OpenSection("PARAMS"))
    {
        LogFailure("CSlgParams", "%s: no section PARAMS; the battle parameters keep their start values",
                   tablePath ? tablePath : "(none)");
        return;
    }
    Read(table);
}

void CSlgParams::Read(const CIdxRead& table)
{
    CSlgWorld& world = *m_pWorld;
    // Models here are opened by the world's manager, not shared through the load cache.
    SlgKeyReader keys(world, nullptr, table, "CSlgParams", "PARAMS");
    // Model keys of this section are shifted by d like those of the shot block.
    const int d = SlgDetailOffset(world);
    const char* paths10 = SlgKeyReader::Folder(world, SLGUI_PATHS, slgkey::uipath::paths::kUnitModels);
    const char* paths13 = SlgKeyReader::Folder(world, SLGUI_PATHS, slgkey::uipath::paths::kModels);

    m_fSpecialOuter = keys.Float(slgkey::params::kSpecialOuter);
    m_fSpecialInner = keys.Float(slgkey::params::kSpecialInner);
    m_nUnused102 = keys.Int(slgkey::params::kUnused102);
    m_nSpecialMount = keys.Int(slgkey::params::kSpecialMount);
    // The accepted range is 0 to SLG_MAX_WEAPON_MOUNTS - 1; -1, for example, is logged and becomes
    // 0.
    if (m_nSpecialMount < 0 || m_nSpecialMount >= SLG_MAX_WEAPON_MOUNTS)
    {
        LogFailure("CSlgParams", "key 103: mount index %d refused; 0 is used", m_nSpecialMount);
        m_nSpecialMount = 0;
    }
    m_nSpecialWeapon = keys.Int(slgkey::params::kSpecialWeapon);
    m_nChargeEffect = keys.Effect(slgkey::params::kChargeEffect);
    m_nFireEffect = keys.Effect(slgkey::params::kFireEffect);
    m_fBeamRadius = keys.Float(slgkey::params::kBeamRadius);
    // Times are stored in thousandths: 1500 becomes 1.5.
    m_fChargeTime = keys.Float(slgkey::params::kChargeTime) * 0.001f;
    m_fBeamPull = keys.Float(slgkey::params::kBeamPull) * 0.001f;

    // Only the drone model's path is kept here; no model is opened for it.
    keys.File(slgkey::params::kDroneModel + d, paths10, m_szDroneModel, sizeof m_szDroneModel, "NULL", false);
    m_fDroneOuter = keys.Float(slgkey::params::kDroneOuter);
    m_fDroneInner = keys.Float(slgkey::params::kDroneInner);
    m_fDroneAim = keys.Float(slgkey::params::kDroneAim) * kDegrees;
    m_nDroneCost = keys.Int(slgkey::params::kDroneCost);
    m_nDroneLaunchEffect = keys.Effect(slgkey::params::kDroneLaunchEffect);
    m_nDroneHitEffect = keys.Effect(slgkey::params::kDroneHitEffect);
    m_nDroneLaunchSound = keys.Sound(slgkey::params::kDroneLaunchSound);
    m_nDroneHitSound = keys.Sound(slgkey::params::kDroneHitSound);
    m_nDroneTrailEffect = keys.Effect(slgkey::params::kDroneTrailEffect);
    for (int i = 0; i < 2; i++)
        keys.TextOr(slgkey::params::kDockFrames + i, m_szDockFrames[i], sizeof m_szDockFrames[i], "NULL");
    m_nDockEffect = keys.Effect(slgkey::params::kDockEffect);
    m_nDockSound = keys.Sound(slgkey::params::kDockSound);
    keys.File(slgkey::params::kDroneFlightModel + d, paths13, m_szDroneFlightModel,
              sizeof m_szDroneFlightModel, "NULL", false);
    m_fDronePower[0] = keys.Float(slgkey::params::kDronePower);
    m_fDronePower[1] = keys.Float(slgkey::params::kDronePower + 1);
    m_nOrphanEffect = keys.Effect(slgkey::params::kOrphanEffect);
    // Each drone's part record has models of its own, so two parts never share one model in the scene.
    for (SlgShotSpec& shot : m_shots)
        ReadShotBlock(world, keys, table, shot);
    m_fDroneFlightTime = keys.Float(slgkey::params::kDroneFlightTime);
    m_fDrone1Delay = keys.Float(slgkey::params::kDrone1Delay) * 0.001f;
    m_fDroneReturnTime = keys.Float(slgkey::params::kDroneReturnTime) * 0.001f;
    for (int i = 0; i < 6; i++)
        m_fDroneCurves[i] = keys.Float(slgkey::params::kDroneCurves + i);

    m_n300 = keys.Int(slgkey::params::kBitCount);
    m_fMarkerScale = keys.Float(slgkey::params::kMarkerScale);
    // Stagger and attack times are thousandths too, so 250 becomes 0.25.
    m_f302 = keys.Float(slgkey::params::kBitLaunchStagger) * 0.001f;
    m_n303 = keys.Effect(slgkey::params::kPodLaunchEffectA);
    keys.TextOr(slgkey::params::kPodLaunchFrame, m_sz304, sizeof m_sz304, "NULL");
    m_f305 = keys.Float(slgkey::params::kPodAttackTime) * 0.001f;
    m_n306 = keys.Sound(slgkey::params::kPodLaunchSound);
    m_n307 = keys.Sound(slgkey::params::kPodFireSound);
    m_n308 = keys.Effect(slgkey::params::kPodLaunchEffectB);
    {
        char name[SLG_SPEC_PATH];
        char path[SLG_SPEC_PATH];
        // The marker is opened directly by the world's manager only when the name is present, the
        // path builds and a manager exists; otherwise m_hMarker stays null and ShowMarker does
        // nothing.
        if (table.GetStrFromIdx(slgkey::params::kMarkerModel, name, sizeof name) &&
            world.MakeDataPath(path, paths10, name) && world.Services().ObjMgr())
            m_hMarker = world.Services().ObjMgr()->OpenMObj(path);
    }
    m_f310 = keys.Float(slgkey::params::kPodSpeed);
    for (int i = 0; i < 3; i++)
    {
        // Three turn angles in degrees and three mount times in thousandths, from consecutive
        // keys.
        m_f311[i] = keys.Float(slgkey::params::kPodTurn + i) * kDegrees;
        m_f314[i] = keys.Float(slgkey::params::kPodMountTimes + i) * 0.001f;
    }
    // Percent factors: 80 becomes 0.8.
    m_f317[0] = keys.Float(slgkey::params::kPodPowerFactor) * 0.01f;
    m_f317[1] = keys.Float(slgkey::params::kPodRangeFactor) * 0.01f;
    m_f319 = keys.Float(slgkey::params::kPodMinRange);
    for (int i = 0; i < kTexts; i++)
        keys.TextOr(slgkey::params::kPodTexts + i, m_szTexts[i], kTextSize, "NULL");
    m_fPodOuter = keys.Float(slgkey::params::kPodOuter);
    m_fPodInner = keys.Float(slgkey::params::kPodInner);
    m_f342 = keys.Float(slgkey::params::kPodSpread) * kDegrees;
    m_n343 = keys.Effect(slgkey::params::kPodMuzzleEffect);
    m_n344 = keys.Effect(slgkey::params::kPodHitEffect);
    m_n355 = keys.Effect(slgkey::params::kPodOrphanEffect);
    m_n345 = keys.Sound(slgkey::params::kPodShotFireSound);
    m_n346 = keys.Sound(slgkey::params::kPodShotHitSound);
    m_f347 = keys.Float(slgkey::params::kPodAccuracy) * 0.01f;
    m_n348 = keys.Int(slgkey::params::kPodLaunchCost);
    m_f349 = keys.Float(slgkey::params::kPodMarkerLength);
    // Packs opaque ARGB from three consecutive keys: 0, 255, 0 gives 0xFF00FF00.
    m_dwColor350 = 0xFF000000u + static_cast<uint32_t>(keys.Int(slgkey::params::kPodColour)) * 0x10000u +
                   static_cast<uint32_t>(keys.Int(slgkey::params::kPodColour + 1)) * 0x100u +
                   static_cast<uint32_t>(keys.Int(slgkey::params::kPodColour + 2));
    m_hExtraModels[0] = keys.Model(slgkey::params::kExtraModel0 + d, paths13);
    m_hExtraModels[1] = keys.Model(slgkey::params::kExtraModel1 + d, paths13);
    keys.File(slgkey::params::kPodModel + d, paths10, m_szPath376, sizeof m_szPath376, "NULL", false);

    m_nOverdriveTracks[0] = keys.Int(slgkey::params::kOverdriveTracks);
    m_nOverdriveTracks[1] = keys.Int(slgkey::params::kOverdriveTracks + 1);
    m_nOverdriveStartSound = keys.Sound(slgkey::params::kOverdriveStartSound);
    m_nOverdriveSound = keys.Sound(slgkey::params::kOverdriveSound);
    m_fOverdriveOuter = keys.Float(slgkey::params::kOverdriveOuter);
    m_fOverdriveInner = keys.Float(slgkey::params::kOverdriveInner);
    m_fOverdriveTime = keys.Float(slgkey::params::kOverdriveTime) * 0.001f;
    m_fOverdriveAim = keys.Float(slgkey::params::kOverdriveAim) * kDegrees;
    m_fWindUpTime = keys.Float(slgkey::params::kWindUpTime) * 0.001f;
    m_fCoolDownTime = keys.Float(slgkey::params::kCoolDownTime) * 0.001f;
    m_fOverdriveMaxRange = keys.Float(slgkey::params::kOverdriveMaxRange);
    m_fOverdriveMinRange = keys.Float(slgkey::params::kOverdriveMinRange);
    for (int i = 0; i < 3; i++)
        m_fOverdriveTimes[i] = keys.Float(slgkey::params::kOverdriveTimes + i) * 0.001f;
    m_fOverdriveFactors[0] = keys.Float(slgkey::params::kOverdriveFactors) * 0.01f;
    m_fOverdriveFactors[1] = keys.Float(slgkey::params::kOverdriveFactors + 1) * 0.01f;

    m_fRepairChargeTime = keys.Float(slgkey::params::kRepairChargeTime) * 0.001f;
    keys.TextOr(slgkey::params::kRepairFrame, m_szRepairFrame, sizeof m_szRepairFrame, "NULL");
    m_nRepairEffect = keys.Effect(slgkey::params::kRepairEffect);
    m_nRepairSound = keys.Sound(slgkey::params::kRepairSound);
    m_fRepairFieldTime = keys.Float(slgkey::params::kRepairFieldTime) * 0.001f;

    // A missing notice key leaves its slot alone; a present one is copied, whole buffer, into pool
    // memory that the destructor frees.
    for (int i = 0; i < 20; i++)
    {
        char text[kSlotText];
        if (!table.GetStrFromIdx(slgkey::params::kNotices[i], text, sizeof text))
            continue;
        m_pSlots[i] = static_cast<char*>(PoolAlloc(sizeof text));
        std::memcpy(m_pSlots[i], text, sizeof text);
    }

    m_fRangeBand = keys.Float(slgkey::params::kRangeBand);
    m_fAimBand = keys.Float(slgkey::params::kAimBand);
    for (int i = 0; i < 3; i++)
    {
        m_fRangeRadii[i] = keys.Float(slgkey::params::kRangeRadii + i);
        m_fAimRadii[i] = keys.Float(slgkey::params::kAimRadii + i);
    }
    m_fRingInner = keys.Float(slgkey::params::kRingInner);
    m_fRingWidth = keys.Float(slgkey::params::kRingWidth);
    m_nRingStep = keys.Int(slgkey::params::kRingStep);
    // A zero from an absent key becomes 1 silently; an explicit value below 1, or any negative
    // one, is logged first.
    if (m_nRingStep < 1)
    {
        // The marker walks its distance ring in steps of this value; 0 or less would never end.
        if (m_nRingStep != 0 || table.GetStrFromIdx(slgkey::params::kRingStep) != nullptr)
            LogFailure("CSlgParams", "key 942: ring step %d refused; 1 is used", m_nRingStep);
        m_nRingStep = 1;
    }
    m_fMarkerAlpha = keys.Float(slgkey::params::kMarkerAlpha);
    // Seven modes of three components at kModeColours + 3 * m + i: mode 2's third component is key
    // +8.
    for (int m = 0; m < 7; m++)
        for (int i = 0; i < 3; i++)
            m_nModeColors[m][i] = keys.Int(slgkey::params::kModeColours + 3 * m + i);
}

CSlgParams::~CSlgParams()
{
    // The marker leaves the scene only if ShowMarker added it; then the manager closes it.
    if (!m_hMarker.IsNull() && m_pWorld)
    {
        if (m_bMarkerShown && m_pWorld->Services().Scene())
            m_pWorld->Services().Scene()->RemoveObj(m_hMarker);
        if (m_pWorld->Services().ObjMgr())
            m_pWorld->Services().ObjMgr()->CloseMObj(m_hMarker);
    }
    m_hMarker = Handle<tagModel>();
    m_bMarkerShown = 0;
    // All twenty slots are passed to PoolFree, filled or not, then cleared.
    for (char*& slot : m_pSlots)
    {
        PoolFree(slot);
        slot = nullptr;
    }
}

void CSlgParams::ShowMarker(const XMath::Vector3& point, int /*unused*/, int show)
{
    if (m_hMarker.IsNull() || !m_pWorld)
        return;
    CMObjMgr* models = m_pWorld->Services().ObjMgr();
    CMScene* scene = m_pWorld->Services().Scene();
    if (show)
    {
        // The flag keeps repeated show calls from adding the model twice; the move below still
        // runs on every call.
        if (!m_bMarkerShown && scene)
        {
            scene->AddObj(m_hMarker, FALSE, 100.0f, 15000.0f, 25000.0f);
            m_bMarkerShown = 1;
        }
        if (models)
        {
            // Only the diagonal and the translation are written: a uniform scale of m_fMarkerScale
            // placed at point.
            XMath::Matrix world;
            world._11 = world._22 = world._33 = m_fMarkerScale;
            world._41 = point.x;
            world._42 = point.y;
            world._43 = point.z;
            models->SetWorldMatrix(m_hMarker, world);
            // Motion and effect are updated with time 0 before the model's Update.
            models->UpdateMotion(m_hMarker, 0.0f);
            models->UpdateEffect(m_hMarker, 0.0f);
            models->Update(m_hMarker);
        }
    }
    else if (m_bMarkerShown)
    {
        // The flag is cleared even when no scene is there to remove the model from.
        if (scene)
            scene->RemoveObj(m_hMarker);
        m_bMarkerShown = 0;
    }
}
