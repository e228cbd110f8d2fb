#include "battle/world/load/SlgParams.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgTableKeys.h"
#include "battle/world/load/SlgUnitDef.h"

#include "CIdxRead.h"
#include "CLog.h"
#include "CMObjMgr.h"
#include "CMScene.h"

#include <cstring>

namespace {

constexpr float kDegrees = 0.017453292f;

// Keys of the notice texts, in slot order.
constexpr int kNoticeKeys[20] = {810, 811, 820, 821, 830, 831, 840, 841, 842, 850,
                                 851, 860, 861, 870, 871, 880, 881, 882, 883, 884};

// The shot block: both records get the same values; the defaults are those of a plain drone trail.
void ReadShotBlock(CSlgWorld& world, SlgKeyReader& keys, const CIdxRead& table, SlgShotSpec& shot)
{
    shot = SlgShotSpec();
    const int d = SlgDetailOffset(world);
    const char* models = SlgKeyReader::Folder(world, SLGUI_PATHS, 13);
    shot.fWidth = keys.Float(260);
    char text[64];
    int values[3] = {0, 0, 255};
    if (!table.GetStrFromIdx(261, text, sizeof text) || !SlgParseInts(text, values, 3))
        values[0] = 0, values[1] = 0, values[2] = 255;
    shot.nRed = static_cast<uint16_t>(values[0]);
    shot.nGreen = static_cast<uint16_t>(values[1]);
    shot.nBlue = static_cast<uint16_t>(values[2]);
    if (table.GetStrFromIdx(262, text, sizeof text) && text[0] >= '0' && text[0] <= '9' && text[1] == ',')
    {
        shot.bStyle1 = text[0] == '1';
        shot.bStyle2 = text[2] == '1';
    }
    shot.hModelA = keys.Model(263 + d, models);
    shot.hModelB = keys.Model(266 + d, models);
    int ring[2] = {16, 16};
    if (!table.GetStrFromIdx(269, text, sizeof text) || !SlgParseInts(text, ring, 2))
        ring[0] = ring[1] = 16;
    shot.nRingSize = ring[0];
    shot.nReducedCount = ring[1];
    shot.fInterval = keys.DecimalOr(270, 0.05f);
    keys.TextOr(271, shot.szFrame, sizeof shot.szFrame, "NULL");
    shot.bSpeedScale = keys.FlagOr(272, 1);
    shot.nSound = keys.Sound(273);
    shot.nPitchRange = 0;
}

} // namespace

CSlgParams::CSlgParams(CSlgWorld* world, const char* tablePath) : m_pWorld(world)
{
    CIdxRead table;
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
    const int d = SlgDetailOffset(world);
    const char* paths10 = SlgKeyReader::Folder(world, SLGUI_PATHS, 10);
    const char* paths13 = SlgKeyReader::Folder(world, SLGUI_PATHS, 13);

    m_fSpecialOuter = keys.Float(100);
    m_fSpecialInner = keys.Float(101);
    m_nUnused102 = keys.Int(102);
    m_nSpecialMount = keys.Int(103);
    if (m_nSpecialMount < 0 || m_nSpecialMount >= SLG_MAX_WEAPON_MOUNTS)
    {
        LogFailure("CSlgParams", "key 103: mount index %d refused; 0 is used", m_nSpecialMount);
        m_nSpecialMount = 0;
    }
    m_nSpecialWeapon = keys.Int(104);
    m_nChargeEffect = keys.Effect(105);
    m_nFireEffect = keys.Effect(111);
    m_fBeamRadius = keys.Float(110);
    m_fChargeTime = keys.Float(112) * 0.001f;
    m_fBeamPull = keys.Float(113) * 0.001f;

    keys.File(200 + d, paths10, m_szDroneModel, sizeof m_szDroneModel, "NULL", false);
    m_fDroneOuter = keys.Float(210);
    m_fDroneInner = keys.Float(211);
    m_fDroneAim = keys.Float(212) * kDegrees;
    m_nDroneCost = keys.Int(213);
    m_nDroneLaunchEffect = keys.Effect(214);
    m_nDroneHitEffect = keys.Effect(215);
    m_nDroneLaunchSound = keys.Sound(216);
    m_nDroneHitSound = keys.Sound(217);
    m_nDroneTrailEffect = keys.Effect(218);
    for (int i = 0; i < 2; i++)
        keys.TextOr(220 + i, m_szDockFrames[i], sizeof m_szDockFrames[i], "NULL");
    m_nDockEffect = keys.Effect(230);
    m_nDockSound = keys.Sound(231);
    keys.File(240 + d, paths13, m_szDroneFlightModel, sizeof m_szDroneFlightModel, "NULL", false);
    m_fDronePower[0] = keys.Float(250);
    m_fDronePower[1] = keys.Float(251);
    m_nOrphanEffect = keys.Effect(255);
    // Each drone's part record has models of its own, so two parts never share one model in the scene.
    for (SlgShotSpec& shot : m_shots)
        ReadShotBlock(world, keys, table, shot);
    m_fDroneFlightTime = keys.Float(280);
    m_fDrone1Delay = keys.Float(281) * 0.001f;
    m_fDroneReturnTime = keys.Float(282) * 0.001f;
    for (int i = 0; i < 6; i++)
        m_fDroneCurves[i] = keys.Float(283 + i);

    m_n300 = keys.Int(300);
    m_fMarkerScale = keys.Float(301);
    m_f302 = keys.Float(302) * 0.001f;
    m_n303 = keys.Effect(303);
    keys.TextOr(304, m_sz304, sizeof m_sz304, "NULL");
    m_f305 = keys.Float(305) * 0.001f;
    m_n306 = keys.Sound(306);
    m_n307 = keys.Sound(307);
    m_n308 = keys.Effect(308);
    {
        char name[SLG_SPEC_PATH];
        char path[SLG_SPEC_PATH];
        if (table.GetStrFromIdx(309, name, sizeof name) && world.MakeDataPath(path, paths10, name) &&
            world.m_pObjMgr)
            m_hMarker = world.m_pObjMgr->OpenMObj(path);
    }
    m_f310 = keys.Float(310);
    for (int i = 0; i < 3; i++)
    {
        m_f311[i] = keys.Float(311 + i) * kDegrees;
        m_f314[i] = keys.Float(314 + i) * 0.001f;
    }
    m_f317[0] = keys.Float(317) * 0.01f;
    m_f317[1] = keys.Float(318) * 0.01f;
    m_f319 = keys.Float(319);
    for (int i = 0; i < kTexts; i++)
        keys.TextOr(320 + i, m_szTexts[i], kTextSize, "NULL");
    m_fPodOuter = keys.Float(340);
    m_fPodInner = keys.Float(341);
    m_f342 = keys.Float(342) * kDegrees;
    m_n343 = keys.Effect(343);
    m_n344 = keys.Effect(344);
    m_n355 = keys.Effect(355);
    m_n345 = keys.Sound(345);
    m_n346 = keys.Sound(346);
    m_f347 = keys.Float(347) * 0.01f;
    m_n348 = keys.Int(348);
    m_f349 = keys.Float(349);
    m_dwColor350 = 0xFF000000u + static_cast<uint32_t>(keys.Int(350)) * 0x10000u +
                   static_cast<uint32_t>(keys.Int(351)) * 0x100u + static_cast<uint32_t>(keys.Int(352));
    m_hExtraModels[0] = keys.Model(360 + d, paths13);
    m_hExtraModels[1] = keys.Model(363 + d, paths13);
    keys.File(376 + d, paths10, m_szPath376, sizeof m_szPath376, "NULL", false);

    m_nOverdriveTracks[0] = keys.Int(400);
    m_nOverdriveTracks[1] = keys.Int(401);
    m_nOverdriveStartSound = keys.Sound(402);
    m_nOverdriveSound = keys.Sound(403);
    m_fOverdriveOuter = keys.Float(404);
    m_fOverdriveInner = keys.Float(405);
    m_fOverdriveTime = keys.Float(406) * 0.001f;
    m_fOverdriveAim = keys.Float(407) * kDegrees;
    m_fWindUpTime = keys.Float(408) * 0.001f;
    m_fCoolDownTime = keys.Float(409) * 0.001f;
    m_fOverdriveMaxRange = keys.Float(410);
    m_fOverdriveMinRange = keys.Float(411);
    for (int i = 0; i < 3; i++)
        m_fOverdriveTimes[i] = keys.Float(412 + i) * 0.001f;
    m_fOverdriveFactors[0] = keys.Float(415) * 0.01f;
    m_fOverdriveFactors[1] = keys.Float(416) * 0.01f;

    m_fRepairChargeTime = keys.Float(500) * 0.001f;
    keys.TextOr(501, m_szRepairFrame, sizeof m_szRepairFrame, "NULL");
    m_nRepairEffect = keys.Effect(502);
    m_nRepairSound = keys.Sound(503);
    m_fRepairFieldTime = keys.Float(504) * 0.001f;

    for (int i = 0; i < 20; i++)
    {
        char text[kSlotText];
        if (!table.GetStrFromIdx(kNoticeKeys[i], text, sizeof text))
            continue;
        m_pSlots[i] = static_cast<char*>(PoolAlloc(sizeof text));
        std::memcpy(m_pSlots[i], text, sizeof text);
    }

    m_fRangeBand = keys.Float(910);
    m_fAimBand = keys.Float(911);
    for (int i = 0; i < 3; i++)
    {
        m_fRangeRadii[i] = keys.Float(920 + i);
        m_fAimRadii[i] = keys.Float(930 + i);
    }
    m_fRingInner = keys.Float(940);
    m_fRingWidth = keys.Float(941);
    m_nRingStep = keys.Int(942);
    if (m_nRingStep < 1)
    {
        // The marker walks its distance ring in steps of this value; 0 or less would never end.
        if (m_nRingStep != 0 || table.GetStrFromIdx(942) != nullptr)
            LogFailure("CSlgParams", "key 942: ring step %d refused; 1 is used", m_nRingStep);
        m_nRingStep = 1;
    }
    m_fMarkerAlpha = keys.Float(950);
    for (int m = 0; m < 7; m++)
        for (int i = 0; i < 3; i++)
            m_nModeColors[m][i] = keys.Int(960 + 3 * m + i);
}

CSlgParams::~CSlgParams()
{
    if (!m_hMarker.IsNull() && m_pWorld)
    {
        if (m_bMarkerShown && m_pWorld->m_pScene)
            m_pWorld->m_pScene->RemoveObj(m_hMarker);
        if (m_pWorld->m_pObjMgr)
            m_pWorld->m_pObjMgr->CloseMObj(m_hMarker);
    }
    m_hMarker = Handle<tagModel>();
    m_bMarkerShown = 0;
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
    CMObjMgr* models = m_pWorld->m_pObjMgr;
    CMScene* scene = m_pWorld->m_pScene;
    if (show)
    {
        if (!m_bMarkerShown && scene)
        {
            scene->AddObj(m_hMarker, FALSE, 100.0f, 15000.0f, 25000.0f);
            m_bMarkerShown = 1;
        }
        if (models)
        {
            XMath::Matrix world;
            world._11 = world._22 = world._33 = m_fMarkerScale;
            world._41 = point.x;
            world._42 = point.y;
            world._43 = point.z;
            models->SetWorldMatrix(m_hMarker, world);
            models->UpdateMotion(m_hMarker, 0.0f);
            models->UpdateEffect(m_hMarker, 0.0f);
            models->Update(m_hMarker);
        }
    }
    else if (m_bMarkerShown)
    {
        if (scene)
            scene->RemoveObj(m_hMarker);
        m_bMarkerShown = 0;
    }
}
