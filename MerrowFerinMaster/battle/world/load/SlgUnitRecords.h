// The records the battle tables fill for the objects that the world creates: the creation record of every
// object with a model, the shot / frame-part record, the weapon record and the record of one unit to create.
// Plain data: the readers fill them field by field, the creating classes copy what they need and take over
// the arrays they are handed.
#pragma once

#include "battle/world/SlgEntity.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

struct SlgShotSpec;

inline constexpr int SLG_SPEC_PATH = 261;       // a path text with its NUL
inline constexpr int SLG_SPEC_NAME = 21;        // unit and weapon names: 20 characters
inline constexpr int SLG_SPEC_SYMBOL = 8;       // section symbols: 7 characters
inline constexpr int SLG_SPEC_FRAME = 128;      // model frame names of a definition: 127 characters
inline constexpr int SLG_SPEC_LONG_FRAME = 256; // mount and muzzle frame names: 255 characters
inline constexpr int SLG_SPEC_SHOT_FRAME = 255; // a shot record's frame name: 254 characters
inline constexpr int SLG_SPEC_ATTACH_FRAME = 127;

// Limits of the counts a definition or a weapon section may give. The mount and attachment key ranges end
// where the next range starts (attachments at 799, frame parts at 899); the others bound what one record may
// hand to the pool.
inline constexpr int SLG_MAX_WEAPON_MOUNTS = 25;    // keys 300 + 20n, n < 25, below 799
inline constexpr int SLG_MAX_MUZZLES = 10;          // keys b + 10 to b + 19 of one mount
inline constexpr int SLG_MAX_ATTACHMENTS = 20;      // keys 800 + 5k to 803 + 5k, below 899
inline constexpr int SLG_MAX_FRAME_PARTS = 16;      // keys 900 + 20n
inline constexpr int SLG_MAX_PROJECTILE_KINDS = 16; // weapon keys 200 + 20i
inline constexpr int SLG_MAX_TARGET_CLASSES = 99;   // weapon keys 100 to 198, below the kind count at 199

// The start position and orientation a creation record points at unless its creator sets its own.
extern const XMath::Vector3 SLG_ZERO_VECTOR;
extern const XMath::Matrix SLG_IDENTITY_MATRIX;

// Creation record of an object with a model. Owned by its creator; position and matrix only have to live
// until the object is constructed.
struct SlgObjectDesc
{
    SlgHandle hWords; // words A and B: kept unchanged for the derived class
    float fMarkerWidth = 0.0f;
    float fMarkerLength = 0.0f;
    uint32_t dwFlag = 0; // flag byte, widened
    uint32_t dwMarkerColor = 0;
    float fLifeTime = 0.0f;
    float fLifeSpan = -1.0f; // negative: unlimited
    const XMath::Vector3* pPosition = &SLG_ZERO_VECTOR;
    float fSpeed = 0.0f;
    float fAcceleration = 0.0f;
    const XMath::Matrix* pMatrix = &SLG_IDENTITY_MATRIX;
    int32_t bPartsOn = 0;
    int32_t bPartsFollowSpeed = 1;
    int32_t nPartCount = 0;
    SlgShotSpec** ppParts = nullptr; // nPartCount records from the battle pool, until construction takes them
    int32_t bCopyModel = 0;
    Handle<tagModel> hModelToCopy;
    char szModelFile[SLG_SPEC_PATH] = {}; // empty: no model
    SlgHandle hWritten;                   // the new object's handle, null when it was not registered
};

// One shot kind or frame part: the trail, the flame and glow models and the looping sound of a part.
struct SlgShotSpec
{
    float fWidth = 0.0f;
    uint16_t nRed = 0;
    uint16_t nGreen = 0;
    uint16_t nBlue = 0;
    int32_t bStyle1 = 0;
    int32_t bStyle2 = 0;
    Handle<tagModel> hModelA; // flame
    Handle<tagModel> hModelB; // glow
    int32_t nRingSize = 0;
    int32_t nReducedCount = 0;
    float fInterval = 0.0f;                 // seconds
    char szFrame[SLG_SPEC_SHOT_FRAME] = {}; // "NULL": none
    int32_t bSpeedScale = 0;
    int32_t nSound = -1;
    int32_t nPitchRange = 0; // unit-definition frame parts only
    SlgObjectDesc desc;
};

// One weapon mount of a unit with the weapon section it names. Angles in radians, times in seconds.
struct SlgWeaponSpec
{
    // Mount keys of the definition.
    char szMount[SLG_SPEC_LONG_FRAME] = {};
    float fTurnRate = 0.0f;
    float fYawLimit = 0.0f;
    float fPitchUpLimit = 0.0f;
    float fPitchDownLimit = 0.0f;
    int32_t bAutomatic = 0;
    float fMuzzleInterval = 0.0f;
    int32_t nTurnSound = -1;
    char szWeapon[SLG_SPEC_SYMBOL] = {};
    uint32_t nMuzzles = 0;
    char szMuzzles[SLG_MAX_MUZZLES][SLG_SPEC_LONG_FRAME] = {};
    // The weapon section.
    uint16_t nWeaponCode = 0;    // from the section name
    uint16_t nWeaponCodeKey = 0; // from its key 1; the two are equal
    char szName[SLG_SPEC_NAME] = {};
    char szName2[SLG_SPEC_NAME] = {};
    char szModel[SLG_SPEC_PATH] = {};
    int32_t nFireSound = -1;
    int32_t nHitSound = -1;
    float fAimCone = 0.0f;
    float fMaxRange = 0.0f;
    float fMinRange = 0.0f;
    float fReloadTime = 0.0f;
    int32_t nPower = 0;
    float fAccuracy = 0.0f;
    int32_t nEnergyCost = 0;
    float fSpeed = 0.0f;
    float fHomingRate = 0.0f;
    float fFlightTime = 0.0f;
    float fMarkerLength = 0.0f;
    float fMarkerWidth = 0.0f;
    int32_t bMarkerFlag = 0;
    uint32_t dwColor = 0;
    float fSpread = 0.0f;
    float fAngle = 0.0f;
    float fTopSpeed = 0.0f;
    float fBottomSpeed = 0.0f;
    float fHomingAcceleration = 0.0f;
    float fFullAccelerationAngle = 0.0f;
    float fBrakingAngle = 0.0f;
    int32_t nMuzzleEffect = -1;
    int32_t bMuzzleEffectFollows = 0;
    int32_t nHitEffect = -1;
    int32_t bWobble = 0;
    float fWobble[8] =
        {}; // start base, range, end base, range (ms), frequency base, range, amplitude base, range
    uint32_t dwTargetClasses = 0;
    int32_t nWord = 0;
    int32_t nKinds = 0;
    SlgShotSpec* pKinds = nullptr; // nKinds records from the battle pool; the mount takes them over
};

// The record of one unit to create.
struct SlgUnitSpec
{
    // --- Placement ---
    // The placement entry's values; its message set travels beside the record.
    uint16_t nUnitId = 0;
    uint16_t nUnitCode = 0;
    XMath::Vector3 position;
    XMath::Matrix orientation; // the placement matrix with its translation row zeroed
    int32_t nDurability = 0;   // the definition's maximum when the entry gives 0
    int32_t nEnergy = 0;
    int32_t nOrder = 0;       // SlgOrderType: 0 wait ... 7 being repaired
    int32_t nTargetUnit = -1; // unit id of the order's target, -1 for a point
    XMath::Vector3 targetPoint;
    uint32_t dwBehaviour = 0; // SlgUnitBehaviour
    int32_t nScore = 0;
    int32_t bGrade = 0;

    // --- Definition ---
    char szSection[SLG_SPEC_SYMBOL] = {};
    char szName[SLG_SPEC_NAME] = {};
    uint16_t nSide = 0;  // SlgUnitSide
    uint16_t nClass = 0; // SlgUnitClass
    char szName2[SLG_SPEC_NAME] = {};
    SlgObjectDesc desc; // marker, model file and frame parts
    char szImage30[SLG_SPEC_PATH] = {};
    char szImage32[SLG_SPEC_PATH] = {};
    // Effects and presentation (keys 40 to 76).
    int32_t nDeathEffect = -1;
    float fDeathTime = 0.0f;
    int32_t bDeathEffectFollows = 0;
    int32_t nFinalExplosionEffect = -1;
    int32_t nDepartureEffect = -1;
    int32_t nArrivalEffect = -1;
    int32_t nRepairEffects[2] = {-1, -1};
    int32_t nEffect50 = -1;
    char szFrame51[SLG_SPEC_FRAME] = {};
    int32_t nFollowEffect = -1;
    int32_t nReadyEffect = -1;
    char szReadyEffectFrame[SLG_SPEC_FRAME] = {};
    int32_t nSpecialEffect = -1;
    char szSpecialEffectFrame[SLG_SPEC_FRAME] = {};
    Handle<tagModel> hReadyModel;
    char szReadyModelFrame[SLG_SPEC_FRAME] = {};
    Handle<tagModel> hSpecialModel;
    Handle<tagModel> hFurtherModel;
    char szFurtherModelFrame[SLG_SPEC_FRAME] = {};
    float fTime76 = 0.0f;
    int32_t nSounds[5] = {-1, -1, -1, -1, -1}; // death, explosion, arrival, departure, ready
    // Performance (keys 80 to 134); turn rates in degrees, times in seconds.
    float fReplanInterval = 0.0f;
    float fForcedMoveDistance = 0.0f;
    int32_t nMaxDurability = 0;
    int32_t nMaxEnergy = 0;
    float fServiceRange = 0.0f;
    float fCruiseSpeedFloor = 0.0f;
    float fCruiseFloorTurnRate = 0.0f;
    float fCruiseSpeedCeiling = 0.0f;
    float fCruiseCeilingTurnRate = 0.0f;
    float fFastSpeedFloor = 0.0f;
    float fFastFloorTurnRate = 0.0f;
    float fFastSpeedCeiling = 0.0f;
    float fFastCeilingTurnRate = 0.0f;
    int32_t nEnergyPer1000 = 0;
    float fAcceleration = 0.0f;
    int32_t nCommandMask = 0;
    float fEngageRange = 0.0f;
    float fBreakOffRange = 0.0f;
    float fWeaponValue132 = 0.0f;
    int32_t nShotValue133 = 0;
    float fShotValue134 = 0.0f;
    // Images (keys 150 to 174).
    char szImages150[2][SLG_SPEC_PATH] = {};
    char szStatusImages[5][SLG_SPEC_PATH] = {};
    char szMachineInfoImages[2][SLG_SPEC_PATH] = {};
    uint32_t dwGrades[8] = {};
    // Weapons, attachments.
    int32_t nWeapons = 0;
    SlgWeaponSpec* pWeapons = nullptr; // nWeapons records from the battle pool; the unit takes them over
    int32_t nAttachments = 0;
    Handle<tagModel> hAttachments[SLG_MAX_ATTACHMENTS];
    char szAttachmentFrames[SLG_MAX_ATTACHMENTS][SLG_SPEC_ATTACH_FRAME] = {};
};
