// The numbered keys of the battle tables, by name: the battle world reads them, mkgame writes the sample
// game's tables with them and the tests and fuzzers build their tables with them. A key that repeats (per
// detail level d = 0..2, depth index e = 0..1, or per record) is given as its first key; records that repeat
// as a block are given as their first key, their stride and the offsets of their fields.
#pragma once

namespace slgkey {

// Offsets within a shot block: a unit definition's frame part, a weapon's projectile kind and the drones'
// part record of the parameters.
namespace shot {
inline constexpr int kWidth = 0;
inline constexpr int kColour = 1; // "%d,%d,%d"
inline constexpr int kStyles = 2; // "%1d,%1d"
inline constexpr int kModelA = 3; // + d
inline constexpr int kModelB = 6; // + d
inline constexpr int kRing = 9;   // ring size, reduced count
inline constexpr int kInterval = 10;
inline constexpr int kFrame = 11;
inline constexpr int kSpeedScale = 12;
inline constexpr int kSound = 13;
inline constexpr int kPitchRange = 14; // frame parts only
} // namespace shot

// Map table, section SCENE: the 3D stage.
namespace scene {
inline constexpr int kStageModel = 1;
inline constexpr int kLight0Animation = 5;
inline constexpr int kLight1Animation = 6;
inline constexpr int kLight0Frame = 10;
inline constexpr int kLight0Colours = 11; // diffuse, specular, ambient: r, g, b, a each
inline constexpr int kLight1Frame = 30;
inline constexpr int kLight1Colours = 31;
inline constexpr int kLightColourCount = 12;
inline constexpr int kBackgroundCount = 50;
inline constexpr int kLayoutModel = 51;
inline constexpr int kFlareTable = 55; // + clamped detail
inline constexpr int kFlareFrame = 58;
// Background object i: its keys + kBackgroundStride * i.
inline constexpr int kBackgroundFrame = 60;
inline constexpr int kBackgroundModel = 61; // + clamped detail
inline constexpr int kBackgroundAnimation = 64;
inline constexpr int kBackgroundStride = 5;
inline constexpr int kPropGroupCount = 99;
// Prop group g: its keys + kPropGroupStride * g.
inline constexpr int kPropStem = 100;
inline constexpr int kPropModel = 101; // + d
inline constexpr int kPropAnimation = 104;
inline constexpr int kPropCount = 105;
inline constexpr int kPropScaleMin = 106; // hundredths
inline constexpr int kPropScaleMax = 107;
inline constexpr int kPropSpeedMin = 108;
inline constexpr int kPropSpeedMax = 109;
inline constexpr int kPropGroupStride = 10;
// Fade sets by detail level: + kFadeStride * d.
inline constexpr int kFadeSetA = 950;
inline constexpr int kFadeSetB = 951;
inline constexpr int kFadeSetC = 952;
inline constexpr int kFadeStride = 3;
inline constexpr int kBattleView = 960; // field of view, near, far
inline constexpr int kMapView = 961;
} // namespace scene

// Map table, section STAGE: rules, tables and files of the battle.
namespace stage {
inline constexpr int kName = 1;
inline constexpr int kAreaWidth = 2; // thousands
inline constexpr int kAreaDepth = 3;
inline constexpr int kPlacementCounts = 5; // + placement section (AW, EF, MF, LF, MO)
inline constexpr int kStartUnit = 10;
inline constexpr int kStartCamera = 11;
inline constexpr int kTimeLimit = 20; // minutes
inline constexpr int kProjectileLimit = 21;
inline constexpr int kOtherSidePicture = 25;
inline constexpr int kGoToResult = 26;
inline constexpr int kSide20Picture = 27;
inline constexpr int kBgmWaitsForShot = 29;
inline constexpr int kMissionTexts = 30;  // nine lines
inline constexpr int kMessageTables = 50; // + placement section
inline constexpr int kUnitTables = 60;    // + placement section
inline constexpr int kWeaponTable = 70;
inline constexpr int kOverlayModels = 77; // two
inline constexpr int kObstacleMesh = 80;
inline constexpr int kAreaMesh = 81;
inline constexpr int kArrivalMesh = 82;
inline constexpr int kCutInTable = 84;
inline constexpr int kFaceSetTable = 85; // + e
inline constexpr int kPlacementModel = 87;
inline constexpr int kMusic = 93;
inline constexpr int kRepairSound = 94;
inline constexpr int kSupplySound = 95;
inline constexpr int kTuning = 100; // eleven values
inline constexpr int kTuningCount = 11;
inline constexpr int kEffectTable = 120; // + d
inline constexpr int kDebrisTable = 123; // + d
inline constexpr int kWinNoEnemies = 200;
inline constexpr int kWinTargetsGone = 201;
inline constexpr int kTargetList = 202; // up to eight units
inline constexpr int kWinTimeUp = 210;
inline constexpr int kWinArrival = 211;
inline constexpr int kArrivalList = 212;
inline constexpr int kLoseTimeUp = 220;
inline constexpr int kProtect = 221;
inline constexpr int kProtectList = 222;
inline constexpr int kDestroyTarget = 230;
} // namespace stage

// Map table, sections AW_UNIT .. MO_UNIT: entry i's keys are kFirst + kStride * i + a field below.
namespace placement {
inline constexpr int kFirst = 100;
inline constexpr int kStride = 20;
inline constexpr int kUnitId = 0;
inline constexpr int kDefinition = 1;
inline constexpr int kMessageSet = 2;
inline constexpr int kFrame = 4;
inline constexpr int kMatrix = 5;
inline constexpr int kLife = 6;
inline constexpr int kDurability = 7;
inline constexpr int kEnergy = 8;
inline constexpr int kGaugeStart = 9;
inline constexpr int kCommandable = 10;
inline constexpr int kOrder = 11;
inline constexpr int kTarget = 12;
inline constexpr int kTargetZ = 13;
inline constexpr int kBehaviour = 14;
inline constexpr int kScore = 15;
inline constexpr int kGrade = 16;
} // namespace placement

// Unit-definition tables, one section per unit code.
namespace unitdef {
inline constexpr int kSymbol = 1;
inline constexpr int kName = 2;
inline constexpr int kSide = 3;
inline constexpr int kClass = 4;
inline constexpr int kName2 = 5;
inline constexpr int kMarkerLength = 10;
inline constexpr int kMarkerWidth = 11;
inline constexpr int kMarkerColour = 15;
inline constexpr int kModel = 20;        // + clamped detail
inline constexpr int kPicture = 30;      // + e
inline constexpr int kSmallPicture = 32; // + e
inline constexpr int kDeathEffect = 40;
inline constexpr int kDeathTime = 41;
inline constexpr int kDeathEffectFollows = 42;
inline constexpr int kFinalExplosionEffect = 43;
inline constexpr int kDepartureEffect = 44;
inline constexpr int kArrivalEffect = 45;
inline constexpr int kRepairEffects = 46; // two
inline constexpr int kEngineEffect = 50;
inline constexpr int kEngineFrame = 51;
inline constexpr int kFollowEffect = 52;
inline constexpr int kReadyEffect = 53;
inline constexpr int kReadyEffectFrame = 54;
inline constexpr int kSpecialEffect = 55;
inline constexpr int kSpecialEffectFrame = 56;
inline constexpr int kReadyModel = 60; // + d
inline constexpr int kReadyModelFrame = 63;
inline constexpr int kSpecialModel = 64;     // + d
inline constexpr int kServiceBeamModel = 67; // + d
inline constexpr int kSounds = 70;           // engine, hit, small and large explosion, charged
inline constexpr int kSoundCount = 5;
inline constexpr int kServiceBeamFrame = 75;
inline constexpr int kServiceBeamTime = 76;
inline constexpr int kReplanInterval = 80;
inline constexpr int kForcedMoveDistance = 81;
inline constexpr int kMaxDurability = 100;
inline constexpr int kMaxEnergy = 102;
inline constexpr int kServiceRange = 104;
inline constexpr int kCruiseSpeedFloor = 110;
inline constexpr int kCruiseFloorTurnRate = 111;
inline constexpr int kCruiseSpeedCeiling = 112;
inline constexpr int kCruiseCeilingTurnRate = 113;
inline constexpr int kFastSpeedFloor = 114;
inline constexpr int kFastFloorTurnRate = 115;
inline constexpr int kFastSpeedCeiling = 116;
inline constexpr int kFastCeilingTurnRate = 117;
inline constexpr int kEnergyPer1000 = 118;
inline constexpr int kAcceleration = 119;
inline constexpr int kCommandMask = 120;
inline constexpr int kEngageRange = 130;
inline constexpr int kBreakOffRange = 131;
inline constexpr int kEvasion = 132;
inline constexpr int kShotPower = 133;
inline constexpr int kShotFactor = 134;
// Pictures by kind i: + 2 * i + e.
inline constexpr int kMarks = 150;
inline constexpr int kStatusPictures = 160;
inline constexpr int kMachineInfoPictures = 172;
inline constexpr int kGrades = 180; // eight
inline constexpr int kGradeCount = 8;
// Weapon mount n: kMounts + kMountStride * n + a field below.
inline constexpr int kMountCount = 190;
inline constexpr int kMounts = 300;
inline constexpr int kMountStride = 20;
inline constexpr int kMountFrame = 0;
inline constexpr int kMountTurnRate = 1;
inline constexpr int kMountYawLimit = 2;
inline constexpr int kMountPitchUpLimit = 3;
inline constexpr int kMountPitchDownLimit = 4;
inline constexpr int kMountAutomatic = 5;
inline constexpr int kMountMuzzleInterval = 6;
inline constexpr int kMountTurnSound = 7;
inline constexpr int kMountWeapon = 8;
inline constexpr int kMountMuzzleCount = 9;
inline constexpr int kMountMuzzles = 10;
// Attachment k: kAttachments + kAttachmentStride * k + a field below.
inline constexpr int kAttachmentCount = 799;
inline constexpr int kAttachments = 800;
inline constexpr int kAttachmentStride = 5;
inline constexpr int kAttachmentModel = 0; // + d
inline constexpr int kAttachmentFrame = 3;
// Frame part k: a shot block at kFrameParts + kFramePartStride * k.
inline constexpr int kFramePartCount = 899;
inline constexpr int kFrameParts = 900;
inline constexpr int kFramePartStride = 20;
} // namespace unitdef

// Weapon tables, one section per weapon symbol.
namespace weapon {
inline constexpr int kSymbol = 1;
inline constexpr int kName = 2;
inline constexpr int kName2 = 3;
inline constexpr int kModel = 4; // + clamped detail
inline constexpr int kFireSound = 8;
inline constexpr int kHitSound = 9;
inline constexpr int kAimCone = 10;
inline constexpr int kMaxRange = 11;
inline constexpr int kMinRange = 12;
inline constexpr int kReloadTime = 13;
inline constexpr int kPower = 14;
inline constexpr int kAccuracy = 15;
inline constexpr int kEnergyCost = 16;
inline constexpr int kSpeed = 17;
inline constexpr int kHomingRate = 18;
inline constexpr int kFlightTime = 19;
inline constexpr int kMarkerLength = 20;
inline constexpr int kMarkerWidth = 21;
inline constexpr int kMarkerFlag = 22;
inline constexpr int kColour = 24;
inline constexpr int kSpread = 30;
inline constexpr int kAngle = 31;
inline constexpr int kTopSpeed = 35;
inline constexpr int kBottomSpeed = 36;
inline constexpr int kHomingAcceleration = 37;
inline constexpr int kFullAccelerationAngle = 38;
inline constexpr int kBrakingAngle = 39;
inline constexpr int kMuzzleEffect = 50;
inline constexpr int kMuzzleEffectFollows = 51;
inline constexpr int kHitEffect = 52;
inline constexpr int kWobble = 60;
inline constexpr int kWobbleValues = 61;
inline constexpr int kTargetClasses = 100; // five
// Projectile kind i: a shot block at kProjectileKinds + kProjectileKindStride * i.
inline constexpr int kProjectileKindCount = 199;
inline constexpr int kProjectileKinds = 200;
inline constexpr int kProjectileKindStride = 20;
} // namespace weapon

// Message-set tables, one section per message set.
namespace messageset {
inline constexpr int kSymbol = 1;
inline constexpr int kPilotName = 2;
inline constexpr int kPowerBase = 3;
inline constexpr int kGaugeStart = 4;
// The unit's pilot values 0 to 7 come from these keys.
inline constexpr int kPilotValues[8] = {5, 6, 7, 8, 10, 11, 12, 13};
inline constexpr int kHeroine = 14;
// Faces by mood m: + 2 * m + e.
inline constexpr int kStatusFaces = 20;
inline constexpr int kMachineInfoFaces = 30;
// Message-window faces j: + 2 * j + e.
inline constexpr int kWindowFaces = 40;
inline constexpr int kLinesTable = 90;
inline constexpr int kMachineInfoCaption = 92; // + e
inline constexpr int kNamedNumberCount = 99;
inline constexpr int kNamedNumbers = 100;
} // namespace messageset

// The MESSAGE sections of a message set's lines table: line k's keys are kLines + kLineStride * k + a field.
namespace messagelines {
inline constexpr int kValue1 = 1;
inline constexpr int kValue2 = 2; // hundredths
inline constexpr int kLineCount = 3;
inline constexpr int kRed = 4;
inline constexpr int kGreen = 5;
inline constexpr int kBlue = 6;
inline constexpr int kLines = 10;
inline constexpr int kLineStride = 10;
inline constexpr int kLineNumbers = 0;
inline constexpr int kLineText1 = 1;
inline constexpr int kLineText2 = 2;
inline constexpr int kLineValue = 3;
} // namespace messagelines

// The parameter table, section PARAMS.
namespace params {
// The special of unit 0x1001: a charged beam.
inline constexpr int kSpecialOuter = 100;
inline constexpr int kSpecialInner = 101;
inline constexpr int kUnused102 = 102;
inline constexpr int kSpecialMount = 103;
inline constexpr int kSpecialWeapon = 104;
inline constexpr int kChargeEffect = 105;
inline constexpr int kBeamRadius = 110;
inline constexpr int kFireEffect = 111;
inline constexpr int kChargeTime = 112;
inline constexpr int kBeamPull = 113;
// The drones of unit 0x1002.
inline constexpr int kDroneModel = 200; // + d
inline constexpr int kDroneOuter = 210;
inline constexpr int kDroneInner = 211;
inline constexpr int kDroneAim = 212;
inline constexpr int kDroneCost = 213;
inline constexpr int kDroneLaunchEffect = 214;
inline constexpr int kDroneHitEffect = 215;
inline constexpr int kDroneLaunchSound = 216;
inline constexpr int kDroneHitSound = 217;
inline constexpr int kDroneTrailEffect = 218;
inline constexpr int kDockFrames = 220; // two
inline constexpr int kDockEffect = 230;
inline constexpr int kDockSound = 231;
inline constexpr int kDroneFlightModel = 240; // + d
inline constexpr int kDronePower = 250;       // two
inline constexpr int kOrphanEffect = 255;
inline constexpr int kDroneShot = 260; // a shot block
inline constexpr int kDroneFlightTime = 280;
inline constexpr int kDrone1Delay = 281;
inline constexpr int kDroneReturnTime = 282;
inline constexpr int kDroneCurves = 283; // three of drone 0, three of drone 1
// The pods and bits of unit 0x1003.
inline constexpr int kBitCount = 300;
inline constexpr int kMarkerScale = 301;
inline constexpr int kBitLaunchStagger = 302;
inline constexpr int kPodLaunchEffectA = 303;
inline constexpr int kPodLaunchFrame = 304;
inline constexpr int kPodAttackTime = 305;
inline constexpr int kPodLaunchSound = 306;
inline constexpr int kPodFireSound = 307;
inline constexpr int kPodLaunchEffectB = 308;
inline constexpr int kMarkerModel = 309;
inline constexpr int kPodSpeed = 310;
inline constexpr int kPodTurn = 311;       // accelerate below, brake above, turn rate
inline constexpr int kPodMountTimes = 314; // three
inline constexpr int kPodPowerFactor = 317;
inline constexpr int kPodRangeFactor = 318;
inline constexpr int kPodMinRange = 319;
inline constexpr int kPodTexts = 320; // sixteen
inline constexpr int kPodOuter = 340;
inline constexpr int kPodInner = 341;
inline constexpr int kPodSpread = 342;
inline constexpr int kPodMuzzleEffect = 343;
inline constexpr int kPodHitEffect = 344;
inline constexpr int kPodShotFireSound = 345;
inline constexpr int kPodShotHitSound = 346;
inline constexpr int kPodAccuracy = 347;
inline constexpr int kPodLaunchCost = 348;
inline constexpr int kPodMarkerLength = 349;
inline constexpr int kPodColour = 350; // red, green, blue
inline constexpr int kPodOrphanEffect = 355;
inline constexpr int kExtraModel0 = 360; // + d
inline constexpr int kExtraModel1 = 363; // + d
inline constexpr int kPodModel = 376;    // + d
// The overdrive of unit 0x1004.
inline constexpr int kOverdriveTracks = 400; // two
inline constexpr int kOverdriveStartSound = 402;
inline constexpr int kOverdriveSound = 403;
inline constexpr int kOverdriveOuter = 404;
inline constexpr int kOverdriveInner = 405;
inline constexpr int kOverdriveTime = 406;
inline constexpr int kOverdriveAim = 407;
inline constexpr int kWindUpTime = 408;
inline constexpr int kCoolDownTime = 409;
inline constexpr int kOverdriveMaxRange = 410;
inline constexpr int kOverdriveMinRange = 411;
inline constexpr int kOverdriveTimes = 412;   // three
inline constexpr int kOverdriveFactors = 415; // two
// The repair field of unit 0x1005.
inline constexpr int kRepairChargeTime = 500;
inline constexpr int kRepairFrame = 501;
inline constexpr int kRepairEffect = 502;
inline constexpr int kRepairSound = 503;
inline constexpr int kRepairFieldTime = 504;
// Notice n is text slot n.
inline constexpr int kNotices[20] = {810, 811, 820, 821, 830, 831, 840, 841, 842, 850,
                                     851, 860, 861, 870, 871, 880, 881, 882, 883, 884};
// The unit marker.
inline constexpr int kRangeBand = 910;
inline constexpr int kAimBand = 911;
inline constexpr int kRangeRadii = 920; // three
inline constexpr int kAimRadii = 930;   // three
inline constexpr int kRingInner = 940;
inline constexpr int kRingWidth = 941;
inline constexpr int kRingStep = 942;
inline constexpr int kMarkerAlpha = 950;
inline constexpr int kModeColours = 960; // red, green, blue of modes 0 to 6
} // namespace params

// Cut-in tables, sections DEMO_: entry j's keys are kEntries + kEntryStride * j + a field below.
namespace demo {
inline constexpr int kMusic = 1;
inline constexpr int kEntryCount = 10;
inline constexpr int kMinimumMs = 20;
inline constexpr int kEntries = 100;
inline constexpr int kEntryStride = 10;
inline constexpr int kUnit = 0;
inline constexpr int kCamera = 1;
inline constexpr int kFace = 2;
inline constexpr int kVoice = 3;
inline constexpr int kColour = 4;
inline constexpr int kTexts = 5;
inline constexpr int kTiming = 9;
} // namespace demo

// Face-set tables, section DemoFaceSet.
namespace faceset {
inline constexpr int kCount = 1;
inline constexpr int kFaces = 100;
} // namespace faceset

// Pop-up menu tables: item i's keys are kItems + kItemStride * i + a field below.
namespace popup {
inline constexpr int kFolder = 1;
inline constexpr int kHeader = 2;
inline constexpr int kFooter = 3;
inline constexpr int kItemCount = 5;
inline constexpr int kOpenTime = 7;
inline constexpr int kCloseTime = 8;
inline constexpr int kItems = 100;
inline constexpr int kItemStride = 10;
inline constexpr int kItemImages = 0;
inline constexpr int kItemVisible = 4;
inline constexpr int kItemEnabled = 5;
inline constexpr int kItemToggle = 6;
inline constexpr int kItemClickable = 7;
inline constexpr int kItemSubMenu = 8;
inline constexpr int kItemToggleState = 9; // also the sub-menu's name
} // namespace popup

} // namespace slgkey
