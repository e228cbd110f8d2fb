// The numbered keys of the battle tables, by name: the battle world reads them, mkgame writes the sample
// game's tables with them and the tests and fuzzers build their tables with them. A key that repeats (per
// detail level d = 0..2, depth index e = 0..1, or per record) is given as its first key; records that repeat
// as a block are given as their first key, their stride and the offsets of their fields.
#pragma once

namespace slgkey {

// Offsets within a shot block: a unit definition's frame part, a weapon's projectile kind and the drones'
// part record of the parameters.
namespace shot {
constexpr int kWidth = 0;
constexpr int kColour = 1; // "%d,%d,%d"
constexpr int kStyles = 2; // "%1d,%1d"
constexpr int kModelA = 3; // + d
constexpr int kModelB = 6; // + d
constexpr int kRing = 9;   // ring size, reduced count
constexpr int kInterval = 10;
constexpr int kFrame = 11;
constexpr int kSpeedScale = 12;
constexpr int kSound = 13;
constexpr int kPitchRange = 14; // frame parts only
} // namespace shot

// Map table, section SCENE: the 3D stage.
namespace scene {
constexpr int kStageModel = 1;
constexpr int kLight0Animation = 5;
constexpr int kLight1Animation = 6;
constexpr int kLight0Frame = 10;
constexpr int kLight0Colours = 11; // diffuse, specular, ambient: r, g, b, a each
constexpr int kLight1Frame = 30;
constexpr int kLight1Colours = 31;
constexpr int kLightColourCount = 12;
constexpr int kBackgroundCount = 50;
constexpr int kLayoutModel = 51;
constexpr int kFlareTable = 55; // + clamped detail
constexpr int kFlareFrame = 58;
// Background object i: its keys + kBackgroundStride * i.
constexpr int kBackgroundFrame = 60;
constexpr int kBackgroundModel = 61; // + clamped detail
constexpr int kBackgroundAnimation = 64;
constexpr int kBackgroundStride = 5;
constexpr int kPropGroupCount = 99;
// Prop group g: its keys + kPropGroupStride * g.
constexpr int kPropStem = 100;
constexpr int kPropModel = 101; // + d
constexpr int kPropAnimation = 104;
constexpr int kPropCount = 105;
constexpr int kPropScaleMin = 106; // hundredths
constexpr int kPropScaleMax = 107;
constexpr int kPropSpeedMin = 108;
constexpr int kPropSpeedMax = 109;
constexpr int kPropGroupStride = 10;
// Fade sets by detail level: + kFadeStride * d.
constexpr int kFadeSetA = 950;
constexpr int kFadeSetB = 951;
constexpr int kFadeSetC = 952;
constexpr int kFadeStride = 3;
constexpr int kBattleView = 960; // field of view, near, far
constexpr int kMapView = 961;
} // namespace scene

// Map table, section STAGE: rules, tables and files of the battle.
namespace stage {
constexpr int kName = 1;
constexpr int kAreaWidth = 2; // thousands
constexpr int kAreaDepth = 3;
constexpr int kPlacementCounts = 5; // + placement section (AW, EF, MF, LF, MO)
constexpr int kStartUnit = 10;
constexpr int kStartCamera = 11;
constexpr int kTimeLimit = 20; // minutes
constexpr int kProjectileLimit = 21;
constexpr int kOtherSidePicture = 25;
constexpr int kGoToResult = 26;
constexpr int kSide20Picture = 27;
constexpr int kBgmWaitsForShot = 29;
constexpr int kMissionTexts = 30;  // nine lines
constexpr int kMessageTables = 50; // + placement section
constexpr int kUnitTables = 60;    // + placement section
constexpr int kWeaponTable = 70;
constexpr int kOverlayModels = 77; // two
constexpr int kObstacleMesh = 80;
constexpr int kAreaMesh = 81;
constexpr int kArrivalMesh = 82;
constexpr int kCutInTable = 84;
constexpr int kFaceSetTable = 85; // + e
constexpr int kPlacementModel = 87;
constexpr int kMusic = 93;
constexpr int kRepairSound = 94;
constexpr int kSupplySound = 95;
constexpr int kTuning = 100; // eleven values
constexpr int kTuningCount = 11;
constexpr int kEffectTable = 120; // + d
constexpr int kDebrisTable = 123; // + d
constexpr int kWinNoEnemies = 200;
constexpr int kWinTargetsGone = 201;
constexpr int kTargetList = 202; // up to eight units
constexpr int kWinTimeUp = 210;
constexpr int kWinArrival = 211;
constexpr int kArrivalList = 212;
constexpr int kLoseTimeUp = 220;
constexpr int kProtect = 221;
constexpr int kProtectList = 222;
constexpr int kDestroyTarget = 230;
} // namespace stage

// Map table, sections AW_UNIT .. MO_UNIT: entry i's keys are kFirst + kStride * i + a field below.
namespace placement {
constexpr int kFirst = 100;
constexpr int kStride = 20;
constexpr int kUnitId = 0;
constexpr int kDefinition = 1;
constexpr int kMessageSet = 2;
constexpr int kFrame = 4;
constexpr int kMatrix = 5;
constexpr int kLife = 6;
constexpr int kDurability = 7;
constexpr int kEnergy = 8;
constexpr int kGaugeStart = 9;
constexpr int kCommandable = 10;
constexpr int kOrder = 11;
constexpr int kTarget = 12;
constexpr int kTargetZ = 13;
constexpr int kBehaviour = 14;
constexpr int kScore = 15;
constexpr int kGrade = 16;
} // namespace placement

// Unit-definition tables, one section per unit code.
namespace unitdef {
constexpr int kSymbol = 1;
constexpr int kName = 2;
constexpr int kSide = 3;
constexpr int kClass = 4;
constexpr int kName2 = 5;
constexpr int kMarkerLength = 10;
constexpr int kMarkerWidth = 11;
constexpr int kMarkerColour = 15;
constexpr int kModel = 20;        // + clamped detail
constexpr int kPicture = 30;      // + e
constexpr int kSmallPicture = 32; // + e
constexpr int kDeathEffect = 40;
constexpr int kDeathTime = 41;
constexpr int kDeathEffectFollows = 42;
constexpr int kFinalExplosionEffect = 43;
constexpr int kDepartureEffect = 44;
constexpr int kArrivalEffect = 45;
constexpr int kRepairEffects = 46; // two
constexpr int kEngineEffect = 50;
constexpr int kEngineFrame = 51;
constexpr int kFollowEffect = 52;
constexpr int kReadyEffect = 53;
constexpr int kReadyEffectFrame = 54;
constexpr int kSpecialEffect = 55;
constexpr int kSpecialEffectFrame = 56;
constexpr int kReadyModel = 60; // + d
constexpr int kReadyModelFrame = 63;
constexpr int kSpecialModel = 64;     // + d
constexpr int kServiceBeamModel = 67; // + d
constexpr int kSounds = 70;           // engine, hit, small and large explosion, charged
constexpr int kSoundCount = 5;
constexpr int kServiceBeamFrame = 75;
constexpr int kServiceBeamTime = 76;
constexpr int kReplanInterval = 80;
constexpr int kForcedMoveDistance = 81;
constexpr int kMaxDurability = 100;
constexpr int kMaxEnergy = 102;
constexpr int kServiceRange = 104;
constexpr int kCruiseSpeedFloor = 110;
constexpr int kCruiseFloorTurnRate = 111;
constexpr int kCruiseSpeedCeiling = 112;
constexpr int kCruiseCeilingTurnRate = 113;
constexpr int kFastSpeedFloor = 114;
constexpr int kFastFloorTurnRate = 115;
constexpr int kFastSpeedCeiling = 116;
constexpr int kFastCeilingTurnRate = 117;
constexpr int kEnergyPer1000 = 118;
constexpr int kAcceleration = 119;
constexpr int kCommandMask = 120;
constexpr int kEngageRange = 130;
constexpr int kBreakOffRange = 131;
constexpr int kEvasion = 132;
constexpr int kShotPower = 133;
constexpr int kShotFactor = 134;
// Pictures by kind i: + 2 * i + e.
constexpr int kMarks = 150;
constexpr int kStatusPictures = 160;
constexpr int kMachineInfoPictures = 172;
constexpr int kGrades = 180; // eight
constexpr int kGradeCount = 8;
// Weapon mount n: kMounts + kMountStride * n + a field below.
constexpr int kMountCount = 190;
constexpr int kMounts = 300;
constexpr int kMountStride = 20;
constexpr int kMountFrame = 0;
constexpr int kMountTurnRate = 1;
constexpr int kMountYawLimit = 2;
constexpr int kMountPitchUpLimit = 3;
constexpr int kMountPitchDownLimit = 4;
constexpr int kMountAutomatic = 5;
constexpr int kMountMuzzleInterval = 6;
constexpr int kMountTurnSound = 7;
constexpr int kMountWeapon = 8;
constexpr int kMountMuzzleCount = 9;
constexpr int kMountMuzzles = 10;
// Attachment k: kAttachments + kAttachmentStride * k + a field below.
constexpr int kAttachmentCount = 799;
constexpr int kAttachments = 800;
constexpr int kAttachmentStride = 5;
constexpr int kAttachmentModel = 0; // + d
constexpr int kAttachmentFrame = 3;
// Frame part k: a shot block at kFrameParts + kFramePartStride * k.
constexpr int kFramePartCount = 899;
constexpr int kFrameParts = 900;
constexpr int kFramePartStride = 20;
} // namespace unitdef

// Weapon tables, one section per weapon symbol.
namespace weapon {
constexpr int kSymbol = 1;
constexpr int kName = 2;
constexpr int kName2 = 3;
constexpr int kModel = 4; // + clamped detail
constexpr int kFireSound = 8;
constexpr int kHitSound = 9;
constexpr int kAimCone = 10;
constexpr int kMaxRange = 11;
constexpr int kMinRange = 12;
constexpr int kReloadTime = 13;
constexpr int kPower = 14;
constexpr int kAccuracy = 15;
constexpr int kEnergyCost = 16;
constexpr int kSpeed = 17;
constexpr int kHomingRate = 18;
constexpr int kFlightTime = 19;
constexpr int kMarkerLength = 20;
constexpr int kMarkerWidth = 21;
constexpr int kMarkerFlag = 22;
constexpr int kColour = 24;
constexpr int kSpread = 30;
constexpr int kAngle = 31;
constexpr int kTopSpeed = 35;
constexpr int kBottomSpeed = 36;
constexpr int kHomingAcceleration = 37;
constexpr int kFullAccelerationAngle = 38;
constexpr int kBrakingAngle = 39;
constexpr int kMuzzleEffect = 50;
constexpr int kMuzzleEffectFollows = 51;
constexpr int kHitEffect = 52;
constexpr int kWobble = 60;
constexpr int kWobbleValues = 61;
constexpr int kTargetClasses = 100; // five
// Projectile kind i: a shot block at kProjectileKinds + kProjectileKindStride * i.
constexpr int kProjectileKindCount = 199;
constexpr int kProjectileKinds = 200;
constexpr int kProjectileKindStride = 20;
} // namespace weapon

// Message-set tables, one section per message set.
namespace messageset {
constexpr int kSymbol = 1;
constexpr int kPilotName = 2;
constexpr int kPowerBase = 3;
constexpr int kGaugeStart = 4;
// The unit's pilot values 0 to 7 come from these keys.
constexpr int kPilotValues[8] = {5, 6, 7, 8, 10, 11, 12, 13};
constexpr int kHeroine = 14;
// Faces by mood m: + 2 * m + e.
constexpr int kStatusFaces = 20;
constexpr int kMachineInfoFaces = 30;
// Message-window faces j: + 2 * j + e.
constexpr int kWindowFaces = 40;
constexpr int kLinesTable = 90;
constexpr int kMachineInfoCaption = 92; // + e
constexpr int kNamedNumberCount = 99;
constexpr int kNamedNumbers = 100;
} // namespace messageset

// The MESSAGE sections of a message set's lines table: line k's keys are kLines + kLineStride * k + a field.
namespace messagelines {
constexpr int kValue1 = 1;
constexpr int kValue2 = 2; // hundredths
constexpr int kLineCount = 3;
constexpr int kRed = 4;
constexpr int kGreen = 5;
constexpr int kBlue = 6;
constexpr int kLines = 10;
constexpr int kLineStride = 10;
constexpr int kLineNumbers = 0;
constexpr int kLineText1 = 1;
constexpr int kLineText2 = 2;
constexpr int kLineValue = 3;
} // namespace messagelines

// The parameter table, section PARAMS.
namespace params {
// The special of unit 0x1001: a charged beam.
constexpr int kSpecialOuter = 100;
constexpr int kSpecialInner = 101;
constexpr int kUnused102 = 102;
constexpr int kSpecialMount = 103;
constexpr int kSpecialWeapon = 104;
constexpr int kChargeEffect = 105;
constexpr int kBeamRadius = 110;
constexpr int kFireEffect = 111;
constexpr int kChargeTime = 112;
constexpr int kBeamPull = 113;
// The drones of unit 0x1002.
constexpr int kDroneModel = 200; // + d
constexpr int kDroneOuter = 210;
constexpr int kDroneInner = 211;
constexpr int kDroneAim = 212;
constexpr int kDroneCost = 213;
constexpr int kDroneLaunchEffect = 214;
constexpr int kDroneHitEffect = 215;
constexpr int kDroneLaunchSound = 216;
constexpr int kDroneHitSound = 217;
constexpr int kDroneTrailEffect = 218;
constexpr int kDockFrames = 220; // two
constexpr int kDockEffect = 230;
constexpr int kDockSound = 231;
constexpr int kDroneFlightModel = 240; // + d
constexpr int kDronePower = 250;       // two
constexpr int kOrphanEffect = 255;
constexpr int kDroneShot = 260; // a shot block
constexpr int kDroneFlightTime = 280;
constexpr int kDrone1Delay = 281;
constexpr int kDroneReturnTime = 282;
constexpr int kDroneCurves = 283; // three of drone 0, three of drone 1
// The pods and bits of unit 0x1003.
constexpr int kBitCount = 300;
constexpr int kMarkerScale = 301;
constexpr int kBitLaunchStagger = 302;
constexpr int kPodLaunchEffectA = 303;
constexpr int kPodLaunchFrame = 304;
constexpr int kPodAttackTime = 305;
constexpr int kPodLaunchSound = 306;
constexpr int kPodFireSound = 307;
constexpr int kPodLaunchEffectB = 308;
constexpr int kMarkerModel = 309;
constexpr int kPodSpeed = 310;
constexpr int kPodTurn = 311;       // accelerate below, brake above, turn rate
constexpr int kPodMountTimes = 314; // three
constexpr int kPodPowerFactor = 317;
constexpr int kPodRangeFactor = 318;
constexpr int kPodMinRange = 319;
constexpr int kPodTexts = 320; // sixteen
constexpr int kPodOuter = 340;
constexpr int kPodInner = 341;
constexpr int kPodSpread = 342;
constexpr int kPodMuzzleEffect = 343;
constexpr int kPodHitEffect = 344;
constexpr int kPodShotFireSound = 345;
constexpr int kPodShotHitSound = 346;
constexpr int kPodAccuracy = 347;
constexpr int kPodLaunchCost = 348;
constexpr int kPodMarkerLength = 349;
constexpr int kPodColour = 350; // red, green, blue
constexpr int kPodOrphanEffect = 355;
constexpr int kExtraModel0 = 360; // + d
constexpr int kExtraModel1 = 363; // + d
constexpr int kPodModel = 376;    // + d
// The overdrive of unit 0x1004.
constexpr int kOverdriveTracks = 400; // two
constexpr int kOverdriveStartSound = 402;
constexpr int kOverdriveSound = 403;
constexpr int kOverdriveOuter = 404;
constexpr int kOverdriveInner = 405;
constexpr int kOverdriveTime = 406;
constexpr int kOverdriveAim = 407;
constexpr int kWindUpTime = 408;
constexpr int kCoolDownTime = 409;
constexpr int kOverdriveMaxRange = 410;
constexpr int kOverdriveMinRange = 411;
constexpr int kOverdriveTimes = 412;   // three
constexpr int kOverdriveFactors = 415; // two
// The repair field of unit 0x1005.
constexpr int kRepairChargeTime = 500;
constexpr int kRepairFrame = 501;
constexpr int kRepairEffect = 502;
constexpr int kRepairSound = 503;
constexpr int kRepairFieldTime = 504;
// Notice n is text slot n.
constexpr int kNotices[20] = {810, 811, 820, 821, 830, 831, 840, 841, 842, 850,
                              851, 860, 861, 870, 871, 880, 881, 882, 883, 884};
// The unit marker.
constexpr int kRangeBand = 910;
constexpr int kAimBand = 911;
constexpr int kRangeRadii = 920; // three
constexpr int kAimRadii = 930;   // three
constexpr int kRingInner = 940;
constexpr int kRingWidth = 941;
constexpr int kRingStep = 942;
constexpr int kMarkerAlpha = 950;
constexpr int kModeColours = 960; // red, green, blue of modes 0 to 6
} // namespace params

// Cut-in tables, sections DEMO_: entry j's keys are kEntries + kEntryStride * j + a field below.
namespace demo {
constexpr int kMusic = 1;
constexpr int kEntryCount = 10;
constexpr int kMinimumMs = 20;
constexpr int kEntries = 100;
constexpr int kEntryStride = 10;
constexpr int kUnit = 0;
constexpr int kCamera = 1;
constexpr int kFace = 2;
constexpr int kVoice = 3;
constexpr int kColour = 4;
constexpr int kLines = 5; // up to four
constexpr int kTiming = 9;
} // namespace demo

// Face-set tables, section DemoFaceSet.
namespace faceset {
constexpr int kCount = 1;
constexpr int kFaces = 100;
} // namespace faceset

// Pop-up menu tables: item i's keys are kItems + kItemStride * i + a field below.
namespace popup {
constexpr int kFolder = 1;
constexpr int kHeader = 2;
constexpr int kFooter = 3;
constexpr int kItemCount = 5;
constexpr int kOpenTime = 7;
constexpr int kCloseTime = 8;
constexpr int kItems = 100;
constexpr int kItemStride = 10;
constexpr int kItemImages = 0;
constexpr int kItemVisible = 4;
constexpr int kItemEnabled = 5;
constexpr int kItemToggle = 6;
constexpr int kItemClickable = 7;
constexpr int kItemSubMenu = 8;
constexpr int kItemToggleState = 9; // also the sub-menu's name
} // namespace popup

// The sound table, section SoundElements: element n's keys are kStride * n + a field below.
namespace sound {
constexpr int kStride = 10;
constexpr int kFile = 0;
constexpr int kMaxVoices = 1;
constexpr int kInsideConeAngle = 2;
constexpr int kOutsideConeAngle = 3;
constexpr int kConeOutsideVolume = 4;
constexpr int kMinDistance = 5;
constexpr int kMaxDistance = 6;
constexpr int kRetrigger = 7; // seconds
constexpr int kFieldCount = 8;
} // namespace sound

// The battle UI table: rows by section. Each section but Paths, BossMarker and Tutorials keeps its folder in
// row kFolder and its files in the rows named below.
namespace uipath {
constexpr int kFolder = 1;
// Section Paths: the data folders the other battle tables name their files in.
namespace paths {
constexpr int kUnitModels = 10;
constexpr int kUnitPictures = 11;
constexpr int kMarkPictures = 12;
constexpr int kModels = 13; // effects, weapons and the units' further models
constexpr int kUnitTables = 20;
constexpr int kMessageTables = 21;
constexpr int kStage = 22;
constexpr int kTables = 23;
constexpr int kMusic = 24;
constexpr int kStageModels = 25;
constexpr int kMessageVoices = 26;
constexpr int kCutInVoices = 27;
} // namespace paths
namespace rmenu {
constexpr int kTable = 2; // a name in the data folder, not under the section's folder
} // namespace rmenu
namespace cursor {
constexpr int kModes = 10; // + cursor mode
} // namespace cursor
namespace unitstatus {
constexpr int kPictures = 10; // thirteen
} // namespace unitstatus
namespace timefont {
constexpr int kFrame = 5;
constexpr int kPause = 6;
constexpr int kDigits = 10; // ten
} // namespace timefont
namespace slgtexture {
constexpr int kStrips = 2; // two
} // namespace slgtexture
namespace message {
constexpr int kBack = 5;
constexpr int kFrame = 6;
constexpr int kMarkers = 7; // two
} // namespace message
namespace bossmarker {
constexpr int kMarkers = 2;      // two, in the folder of Paths kUnitPictures and kMarkPictures
constexpr int kCornerMarks = 10; // four, in the folder of Paths kUnitPictures
} // namespace bossmarker
namespace font {
constexpr int kDigits = 2; // ten
} // namespace font
} // namespace uipath

} // namespace slgkey
