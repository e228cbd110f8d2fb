// The battle-wide tuning values of section PARAMS, read once per battle and kept in the world: the specials
// of the player units, the drones, the unit marker's dials and colours, the notice texts, and the marker
// model an order shows on the ground. Every value starts at 0 (texts empty) until the table is read.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgWorld;

class CSlgParams : public CPooledObject
{
public:
    static constexpr int kTexts = 16;
    static constexpr int kTextSize = 63;  // 62 characters
    static constexpr int kSlots = 32;     // notice texts: slots 0 to 19 are read
    static constexpr int kSlotText = 260; // 259 characters

    // Reads section PARAMS of the table at tablePath. A table that does not open or has no PARAMS leaves
    // the start values.
    CSlgParams(CSlgWorld* world, const char* tablePath);
    // Takes the marker off the scene and closes it; frees the text slots. The two extra unit models and the
    // shot records' models close with the model manager at the end of the battle: drones and pods fly copies.
    ~CSlgParams() override;
    CSlgParams(const CSlgParams&) = delete;
    CSlgParams& operator=(const CSlgParams&) = delete;

    // Shows the marker at point (scaled by m_fMarkerScale) or takes it off; the second argument is unused.
    void ShowMarker(const XMath::Vector3& point, int unused, int show);

    CSlgWorld* m_pWorld;
    // Special of unit 0x1001 (keys 100 to 113).
    float m_fSpecialOuter = 0.0f;
    float m_fSpecialInner = 0.0f;
    int32_t m_nUnused102 = 0;
    int32_t m_nSpecialMount = 0; // mount index; its user also checks it against its unit's mounts
    int32_t m_nSpecialWeapon = 0;
    int32_t m_nChargeEffect = 0;
    int32_t m_nFireEffect = 0;
    float m_fBeamRadius = 0.0f;
    float m_fChargeTime = 0.0f;
    float m_fBeamPull = 0.0f;
    // Drones of unit 0x1002 (keys 200 to 288).
    char m_szDroneModel[SLG_SPEC_PATH] = {};
    float m_fDroneOuter = 0.0f;
    float m_fDroneInner = 0.0f;
    float m_fDroneAim = 0.0f;
    int32_t m_nDroneCost = 0;
    int32_t m_nDroneLaunchEffect = 0;
    int32_t m_nDroneHitEffect = 0;
    int32_t m_nDroneLaunchSound = 0;
    int32_t m_nDroneHitSound = 0;
    int32_t m_nDroneTrailEffect = 0;
    char m_szDockFrames[2][64] = {};
    int32_t m_nDockEffect = 0;
    int32_t m_nDockSound = 0;
    char m_szDroneFlightModel[SLG_SPEC_PATH] = {};
    float m_fDronePower[2] = {};
    int32_t m_nOrphanEffect = 0;
    float m_fDroneFlightTime = 0.0f;
    float m_fDrone1Delay = 0.0f;
    float m_fDroneReturnTime = 0.0f;
    float m_fDroneCurves[6] = {};
    // Special of unit 0x1003 (keys 300 to 355), kept by key.
    int32_t m_n300 = 0;
    float m_fMarkerScale = 0.0f; // 301
    float m_f302 = 0.0f;
    int32_t m_n303 = 0;
    char m_sz304[kTextSize] = {};
    float m_f305 = 0.0f;
    int32_t m_n306 = 0;
    int32_t m_n307 = 0;
    int32_t m_n308 = 0;
    float m_f310 = 0.0f;
    float m_f311[3] = {}; // 311 to 313, radians
    float m_f314[3] = {}; // 314 to 316
    float m_f317[2] = {}; // 317, 318
    float m_f319 = 0.0f;
    char m_szTexts[kTexts][kTextSize] = {}; // 320 to 335
    float m_fPodOuter = 0.0f;               // 340
    float m_fPodInner = 0.0f;               // 341
    float m_f342 = 0.0f;
    int32_t m_n343 = 0;
    int32_t m_n344 = 0;
    int32_t m_n355 = 0;
    int32_t m_n345 = 0;
    int32_t m_n346 = 0;
    float m_f347 = 0.0f;
    int32_t m_n348 = 0;
    float m_f349 = 0.0f;
    uint32_t m_dwColor350 = 0;
    Handle<tagModel> m_hExtraModels[2]; // 360 + d, 363 + d: the world takes them over
    char m_szPath376[SLG_SPEC_PATH] = {};
    // Overdrive of unit 0x1004 (keys 400 to 416).
    int32_t m_nOverdriveTracks[2] = {};
    int32_t m_nOverdriveStartSound = 0;
    int32_t m_nOverdriveSound = 0;
    float m_fOverdriveOuter = 0.0f;
    float m_fOverdriveInner = 0.0f;
    float m_fOverdriveTime = 0.0f;
    float m_fOverdriveAim = 0.0f;
    float m_fWindUpTime = 0.0f;
    float m_fCoolDownTime = 0.0f;
    float m_fOverdriveMaxRange = 0.0f;
    float m_fOverdriveMinRange = 0.0f;
    float m_fOverdriveTimes[3] = {};   // 412 to 414
    float m_fOverdriveFactors[2] = {}; // 415, 416
    // Repair field of unit 0x1005 (keys 500 to 504).
    float m_fRepairChargeTime = 0.0f;
    char m_szRepairFrame[kTextSize] = {};
    int32_t m_nRepairEffect = 0;
    int32_t m_nRepairSound = 0;
    float m_fRepairFieldTime = 0.0f;
    // Notice texts (keys 810 to 884), from the pool; null where missing.
    char* m_pSlots[kSlots] = {};
    // Unit marker (keys 910 to 982).
    float m_fRangeBand = 0.0f;
    float m_fAimBand = 0.0f;
    float m_fRangeRadii[3] = {};
    float m_fAimRadii[3] = {};
    float m_fRingInner = 0.0f;
    float m_fRingWidth = 0.0f;
    int32_t m_nRingStep = 1; // at least 1: the ring is walked in steps of it
    float m_fMarkerAlpha = 0.0f;
    int32_t m_nModeColors[7][3] = {};
    // Shot block (keys 260 to 273), one record per drone.
    SlgShotSpec m_shots[2];
    // Marker model (key 309).
    Handle<tagModel> m_hMarker;
    int32_t m_bMarkerShown = 0;
    // Fixed values.
    int32_t m_nFixed[4] = {8000, 100, 100, 200};
    float m_fFixed[5] = {100.0f, 100.0f, 100.0f, 0.5f, 0.25f};

private:
    void Read(const class CIdxRead& table);
};
