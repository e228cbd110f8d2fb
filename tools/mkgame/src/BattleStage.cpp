/*
 * Generates every file of the sample battle stage and writes each one through GameFolder: the map
 * table (scene, stage and five placement sections), frame-only .x models, cut-in, face-set and
 * debris tables, a pack of unit and weapon definitions, the pilots' message sets, both depths'
 * pictures, synthesised radio calls and stage music, the battle parameters, the effect-symbol
 * table and the loading pictures. BuildBattleStage is the one exported entry and runs one builder
 * per kind of file. Each table is a list of "#n" lines made by Put, with key numbers from the
 * slgkey namespaces, offset by strides for repeated groups. The builders keep no state between
 * them, but the names one writes into a table are file names or symbols another creates, so
 * kPlacements, kKinds, kRocks, kPilotOfUnit and the picture-name patterns must change together.
 */
#include "BattleStage.h"

#include "Art.h"
#include "BattleData.h"
#include "MapArt.h"
#include "MkgameTexts.h"
#include "Models.h"
#include "Noise.h"
#include "StatusPanelArt.h"
#include "Synth.h"

#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/WaveWriter.h"
#include "datakit/XWriter.h"
#include "samplemodels/DebrisFlare.h"

#include "SlgKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace mkgame {

// The map table is built once and the same text goes into both of these folders, so the two depths
// never differ in stage layout.
const char* const kBattleMapFolder32 = "dat\\slg\\map32\\";
const char* const kBattleMapFolder16 = "dat\\slg\\map16\\";
const char* const kBattleMapTable = "mp01_0_1.tbl";
const char* const kBattleEffectSymbols = "dat\\slg\\slgefsym.tbl";
const char* const kBattleParams = "dat\\slg\\spaparam.tbl";
// BuildBattleStage paints the loading picture once per depth and writes it to these paths through
// Opaque rather than Image.
const char* const kBattleLoading32 = "grp32\\slg\\loading.tbm";
const char* const kBattleLoading16 = "grp16\\slg\\loading.tbm";
const char* const kBattleEndCheckMs = "3000";

namespace {

using Lines = std::vector<datakit::IdxLine>;

// Folders the UI path table gives (Paths 20, 21, 22, 23); names in the tables are relative to them.
const std::string kUnitFolder = "dat\\slg\\unit\\";
// Holds aw_msg.tbl, ef_msg.tbl and the lines<pilot>.tbl tables that BuildMessageSets writes;
// StageSection and the message sets name these files without this prefix.
const std::string kMessageFolder = "dat\\slg\\msg\\";
// Tables inside the pack are reached as "pack+entry", the form StageSection uses for awdef.tbl and
// efdef.tbl; only the weapon table's name there carries the extra "unit\" prefix.
const std::string kUnitPack = "unit.pak"; // in kUnitFolder
// These stage files are written under kBattleStageFolder by BuildFrameModels and BuildBattleStage,
// while the map table names them bare, so a rename here changes both ends together.
const char* const kStageModel = "st01stage.x";
const char* const kLayoutModel = "st01bg.x";
const char* const kPlacementModel = "st01place.x";
const char* const kCutInTable = "st01demo.tbl";
const char* const kFaceSet32 = "st01face32.tbl";
const char* const kFaceSet16 = "st01face16.tbl";
const char* const kDebrisTable = "st01debris.tbl";
// BuildSounds writes this file under snd\slg\bgm\; StageSection gives only this bare name.
const char* const kStageMusic = "slg01.wav"; // under Paths 24
// BuildSounds writes r3_*, r4_* and r6_* here; PilotVoices names the same files as
// "slg\voice\r<pilot>_<n>.wav", relative to snd\.
const std::string kRadioFolder = "snd\\slg\\voice\\";

// A table key is "#" followed by the decimal number, for example Key(107) gives "#107"; it is
// built by appending, in the same way as the result table's row keys.
std::string Key(int n)
{
    std::string key(1, '#');
    key += std::to_string(n);
    return key;
}

// Appends only: lines keep the order of the Put calls and a repeated key is written again rather
// than replaced, so the order of calls is the order in the table.
void Put(Lines& lines, int key, const std::string& value)
{
    lines.push_back({Key(key), value});
}

// A run of keys, in table order.
void Put(Lines& lines, std::initializer_list<std::pair<int, std::string>> keys)
{
    for (const auto& [key, value] : keys)
        Put(lines, key, value);
}

// Upper-case hexadecimal padded to four digits: 0x1000 gives "1000" and 0x2002 gives "2002". Every
// code used here has four digits, which symbols such as MU1000, AW1001 and MS2000 are built on.
std::string Hex4(int code)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code);
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Frame models: the stage, the background layout and the placement frames are frame trees without meshes,
// opened as plain .x files.

using datakit::XMatrix;

// A uniform scale and a turn about the vertical axis, laid out as four rows with the translation
// last. For yawDegrees 90 and scale 1, c is about 0 and s is 1, so the x row becomes (0, 0, -1)
// and the z row (1, 0, 0). Scale multiplies all three axes, which is how the layout's cruisers
// (12) and far rock (60) are enlarged.
XMatrix FrameMatrix(float x, float y, float z, float scale = 1, float yawDegrees = 0)
{
    const float a = yawDegrees * std::numbers::pi_v<float> / 180;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    // Rows are the frame's axes: x, y, z, then the translation.
    return {c, 0, -s, 0, 0, scale, 0, 0, s, 0, c, 0, x, y, z, 1};
}

// A frame whose z axis (the third row, which a light takes as its direction) points along (dx, dy, dz).
XMatrix Facing(float x, float y, float z, float dx, float dy, float dz)
{
    // n must not be zero, since a zero direction would divide by zero; both lights pass nonzero
    // vectors.
    const float n = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float zx = dx / n, zy = dy / n, zz = dz / n;
    // x = up x z, normalised; y = z x x.
    float xx = zz, xy = 0, xz = -zx;
    // m is the length of (zz, 0, -zx) and falls to zero for a direction straight up or down, so a
    // light must lean off the vertical; Light0's (0.35, -0.75, 0.55) gives m of about 0.66 after
    // normalising.
    const float m = std::sqrt(xx * xx + xz * xz);
    xx /= m;
    xz /= m;
    // z and x are unit length and at right angles (their dot product is zx*zz - zz*zx = 0), so
    // this cross product is already unit length and y needs no normalising.
    const float yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
    return {xx, xy, xz, 0, yx, yy, yz, 0, zx, zy, zz, 0, x, y, z, 1};
}

// One child frame of a frame model: the name the tables refer to it by and its matrix relative to
// the root.
struct FrameAt
{
    std::string name;
    XMatrix matrix;
};

// Builds a two-level tree: a root with the identity matrix holding every given frame as a direct
// child, in the order given, then renders it as .x text. No frame carries a mesh.
std::vector<uint8_t> FrameModel(const std::string& root, const std::vector<FrameAt>& frames)
{
    std::vector<datakit::XObject> children;
    for (const FrameAt& f : frames)
        children.push_back(datakit::MakeFrame(f.name, f.matrix));
    datakit::XFile file;
    file.objects.push_back(datakit::MakeFrame(root, datakit::XIdentity(), std::move(children)));
    return datakit::WriteX(file);
}

// Rocks along the two rock walls of the stage meshes and a few strays; the station sits on its block.
struct Rock
{
    // Ground position (BuildFrameModels always sets the frame's y to 0) and heading in degrees.
    float x, z, yaw;
};
// BuildFrameModels names one frame per entry and SceneSection writes kRocks.size() as the second
// prop group's count, so adding a rock here updates both.
const std::array<Rock, 10> kRocks = {{
    {-15500, 7600, 10},
    {-12000, 7500, 70},
    {-8500, 7700, 140},
    {-6000, 7600, 200},
    {6000, -7600, 30},
    {9500, -7500, 100},
    {13000, -7700, 160},
    {16000, -7600, 250},
    {-19000, -16000, 0},
    {18000, 16000, 300},
}};

// Writes the three frame models into kBattleStageFolder: the stage with its lights, station and
// rocks, the far layout, and the player's start places.
void BuildFrameModels(GameFolder& out)
{
    const std::string folder = kBattleStageFolder;
    // Facing makes each light frame's z axis its direction: Light0 sits high on the south side and
    // points down towards the north, Light1 sits low on the north side and points up towards the
    // south. SceneSection names these frames Light0 and Light1.
    std::vector<FrameAt> stage = {
        {"Light0", Facing(0, 30000, -30000, 0.35f, -0.75f, 0.55f)},
        {"Light1", Facing(0, -20000, 20000, -0.4f, 0.6f, -0.7f)},
        {"station01", FrameMatrix(0, 0, 0, 1, 0)},
    };
    for (size_t i = 0; i < kRocks.size(); ++i)
    {
        char name[16];
        // Two-digit numbering gives rock01 to rock10; these frames share the stem "rock" that
        // SceneSection gives the second prop group, as station01 shares the stem "station" of the
        // first.
        std::snprintf(name, sizeof name, "rock%02d", static_cast<int>(i) + 1);
        stage.push_back({name, FrameMatrix(kRocks[i].x, 0, kRocks[i].z, 1, kRocks[i].yaw)});
    }
    out.Write(folder + kStageModel, FrameModel("Stage", stage));

    // Far scenery for the background scene: the sun behind the flare, two cruisers at anchor and a big rock.
    out.Write(folder + kLayoutModel,
              FrameModel("Layout", {{"Sun", FrameMatrix(-14000, 9000, 16000)},
                                    {"Anchor1", FrameMatrix(40000, -4000, 70000, 12, 200)},
                                    {"Anchor2", FrameMatrix(52000, -2500, 62000, 12, 215)},
                                    {"FarRock", FrameMatrix(-80000, 6000, 90000, 60, 40)}}));

    // The player's five start places, south of the station: the flagship ahead, the fighters behind it.
    std::vector<FrameAt> places;
    // The same five positions are repeated in kPlacements, whose player rows name these frames
    // AW01 to AW05; moving a start place means changing both tables.
    const float wedge[5][2] = {{0, -9000}, {-3000, -16000}, {3000, -16000}, {-6000, -18000}, {6000, -18000}};
    // The name is "AW0" followed by a single digit, giving AW01 to AW05.
    for (int i = 0; i < 5; ++i)
        places.push_back({"AW0" + std::to_string(i + 1), FrameMatrix(wedge[i][0], 0, wedge[i][1])});
    out.Write(folder + kPlacementModel, FrameModel("Places", places));
}

// ---------------------------------------------------------------------------------------------------------
// Map table

std::string Matrix(float x, float z, float yawDegrees)
{
    // Writes a ground-plane placement as sixteen comma-separated values with four decimals, in
    // FrameMatrix's row order, so the last four are x, 0, z and 1; a unit at z = -9000 ends in
    // "-9000.0000,1.0000".
    const XMatrix m = FrameMatrix(x, 0, z, 1, yawDegrees);
    std::string text;
    for (size_t i = 0; i < m.size(); ++i)
    {
        char v[24];
        // The comma goes before every value except the first.
        std::snprintf(v, sizeof v, "%s%.4f", i ? "," : "", static_cast<double>(m[i]));
        text += v;
    }
    return text;
}

// Fills the SCENE section: the stage model and its two lights, the background layout with its
// flare and three distant objects, two prop groups, fade sets per detail level and two view
// settings.
Lines SceneSection()
{
    namespace key = slgkey::scene;
    const int rocks = key::kPropGroupStride; // the second prop group
    Lines k;
    Put(k, {
               {key::kStageModel, kStageModel},
               {key::kLight0Animation, "Idle"},
               {key::kLight1Animation, "Idle"},
               {key::kLight0Frame, "Light0"},
           });
    // Twelve values per light, in three groups of four that each end in 255, written to twelve
    // consecutive keys; Light1 keeps only its first group and zeroes the colour channels of the
    // other two.
    const int light0[12] = {255, 244, 226, 255, 200, 200, 200, 255, 56, 60, 76, 255};
    for (int i = 0; i < 12; ++i)
        Put(k, key::kLight0Colours + i, std::to_string(light0[i]));
    Put(k, key::kLight1Frame, "Light1");
    const int light1[12] = {70, 96, 150, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    for (int i = 0; i < 12; ++i)
        Put(k, key::kLight1Colours + i, std::to_string(light1[i]));
    // Background: the layout with its flare and three distant objects (model names relative to Paths 25).
    Put(k, {
               {key::kBackgroundCount, "3"},
               {key::kLayoutModel, kLayoutModel},
           });
    // The same flare table is written to three consecutive keys.
    for (int c = 0; c < 3; ++c)
        Put(k, key::kFlareTable + c, std::string("model\\") + samplemodels::kFlareTable);
    Put(k, key::kFlareFrame, "Sun");
    // Frame, model and animation of each distant object; the frame names are those
    // BuildFrameModels puts in the layout model, and "model.pak+cruiser.tbl" addresses an entry
    // inside a pack in the same pack+entry form as the unit tables.
    const char* objects[3][3] = {{"Anchor1", "model.pak+cruiser.tbl", "TurretTurn"},
                                 {"Anchor2", "model.pak+cruiser.tbl", "TurretTurn"},
                                 {"FarRock", "model\\rock3.tbl", "Idle"}};
    for (int i = 0; i < 3; ++i)
    {
        // Object i's keys are the first object's plus i times kBackgroundStride, and its model
        // fills three consecutive keys.
        Put(k, key::kBackgroundFrame + key::kBackgroundStride * i, objects[i][0]);
        for (int c = 0; c < 3; ++c)
            Put(k, key::kBackgroundModel + key::kBackgroundStride * i + c, objects[i][1]);
        Put(k, key::kBackgroundAnimation + key::kBackgroundStride * i, objects[i][2]);
    }
    // Props on numbered frames of the stage model: the station, then the rocks.
    Put(k, {
               {key::kPropGroupCount, "2"},
               {key::kPropStem, "station"},
           });
    // First prop group: a single station, its scale fixed at 2200 because minimum and maximum
    // match, and a fixed speed of 100.
    for (int d = 0; d < 3; ++d)
        Put(k, key::kPropModel + d, "model.pak+station.tbl");
    Put(k, {
               {key::kPropAnimation, "RingSpin"},
               {key::kPropCount, "1"},
               {key::kPropScaleMin, "2200"},
               {key::kPropScaleMax, "2200"},
               {key::kPropSpeedMin, "100"},
               {key::kPropSpeedMax, "100"},
               {rocks + key::kPropStem, "rock"},
           });
    // Three model entries, rock2 filling the last two.
    const char* const rockModels[3] = {"model\\rock1.tbl", "model\\rock2.tbl", "model\\rock2.tbl"};
    for (int d = 0; d < 3; ++d)
        Put(k, rocks + key::kPropModel + d, rockModels[d]);
    // Every key of this group is the station group's key plus rocks, and rock sizes range from
    // 1200 to 2000.
    Put(k, {
               {rocks + key::kPropAnimation, "Idle"},
               {rocks + key::kPropCount, std::to_string(kRocks.size())},
               {rocks + key::kPropScaleMin, "1200"},
               {rocks + key::kPropScaleMax, "2000"},
               {rocks + key::kPropSpeedMin, "100"},
               {rocks + key::kPropSpeedMax, "100"},
           });
    // Fade sets by detail: units (A, B) and props (C) fade out towards the far plane.
    for (int d = 0; d < 3; ++d)
    {
        // Each pass writes the same three fade sets, their keys offset by d times kFadeStride.
        Put(k, {
                   {key::kFadeSetA + key::kFadeStride * d, "0,34000,42000"},
                   {key::kFadeSetB + key::kFadeStride * d, "0,38000,46000"},
                   {key::kFadeSetC + key::kFadeStride * d, "0,40000,48000"},
               });
    }
    Put(k, {
               {key::kBattleView, "45,100,50000"},
               {key::kMapView, "40,1000,200000"},
           });
    return k;
}

// kPlacements holds exactly kPlayerUnits + kEnemyUnits rows, and kPilotOfUnit, BuildUnitPack and
// BuildMessageSets all count player units from 0x1000 up to kPlayerUnits of them, so a new unit
// needs a count, a placement row, a pilot and matching definitions.
constexpr int kPlayerUnits = 6;
constexpr int kEnemyUnits = 5;

// Fills the STAGE section: area size, placement counts, the starting unit and camera, time and
// shot limits, mission texts, the tables and meshes the battle loads, tuning numbers, and the win
// and loss rules.
Lines StageSection()
{
    namespace key = slgkey::stage;
    Lines k;
    // Five placement counts, the player's and the enemy's first, then zero for the three sides
    // MapTableText leaves empty. MU1000 is the flagship's unit symbol, and the start camera is the
    // one DEMO_START's last entry ends on.
    Put(k, {
               {key::kName, "ST01"},
               {key::kAreaWidth, "48"},
               {key::kAreaDepth, "48"},
               {key::kPlacementCounts, std::to_string(kPlayerUnits)},
               {key::kPlacementCounts + 1, std::to_string(kEnemyUnits)},
               {key::kPlacementCounts + 2, "0"},
               {key::kPlacementCounts + 3, "0"},
               {key::kPlacementCounts + 4, "0"},
               {key::kStartUnit, "MU1000"},
               {key::kStartCamera, "15,20,450"},
           });
    // Two minutes: long enough for both enemy groups to arrive, short enough for a demonstration.
    Put(k, {
               {key::kTimeLimit, "2"},
               {key::kProjectileLimit, "40"},
               {key::kOtherSidePicture, "NO"},
               {key::kGoToResult, "YES"},
               {key::kSide20Picture, "YES"},
               {key::kBgmWaitsForShot, "NO"},
           });
    // The five mission texts go to five consecutive keys from kMissionTexts.
    const char* mission[5] = {texts::kSlgMission1, texts::kSlgMission2, texts::kSlgMission3,
                              texts::kSlgMission4, texts::kSlgMission5};
    for (int i = 0; i < 5; ++i)
        Put(k, key::kMissionTexts + i, mission[i]);
    // Message sets, unit definitions (in the unit pack) and weapons; the empty sections name no table.
    Put(k, {
               {key::kMessageTables, "aw_msg.tbl"},
               {key::kMessageTables + 1, "ef_msg.tbl"},
               {key::kUnitTables, kUnitPack + "+awdef.tbl"},
               {key::kUnitTables + 1, kUnitPack + "+efdef.tbl"},
           });
    for (int i = 2; i < 5; ++i)
    {
        Put(k, {
                   {key::kMessageTables + i, "NULL"},
                   {key::kUnitTables + i, "NULL"},
               });
    }
    // The three mesh names come from BattleData.h and sit in the stage folder; the face sets
    // follow the 32-bit then 16-bit order used throughout.
    Put(k, {
               {key::kWeaponTable, "unit\\" + kUnitPack + "+weapon.tbl"},
               {key::kOverlayModels, "model\\glow.tbl"},
               {key::kOverlayModels + 1, "model\\spark.tbl"},
               {key::kObstacleMesh, kBattleObstacleMesh},
               {key::kAreaMesh, kBattleAreaMesh},
               {key::kArrivalMesh, kBattleArrivalMesh},
               {key::kCutInTable, kCutInTable},
               {key::kFaceSetTable, kFaceSet32},
               {key::kFaceSetTable + 1, kFaceSet16},
               {key::kPlacementModel, kPlacementModel},
               {key::kMusic, kStageMusic},
               {key::kRepairSound, "SE_CHARGED"},
               {key::kSupplySound, "SE_SELECT"},
           });
    // Eleven values written in order to consecutive keys from kTuning.
    const char* tuning[11] = {"1.5", "0", "0.4", "0.3", "2.0", "1.0", "20.0", "0.5", "0.3", "0.5", "1.0"};
    for (int i = 0; i < 11; ++i)
        Put(k, key::kTuning + i, tuning[i]);
    // The effect and debris tables each fill three consecutive keys; kDebrisTable is the file
    // BuildBattleStage writes into the stage folder.
    for (int d = 0; d < 3; ++d)
    {
        Put(k, {
                   {key::kEffectTable + d, "model\\effect.tbl"},
                   {key::kDebrisTable + d, kDebrisTable},
               });
    }
    // Won when the enemies are gone or the time runs out; lost when the flagship goes down.
    Put(k, {
               {key::kWinNoEnemies, "YES"},
               {key::kWinTargetsGone, "NO"},
               {key::kWinTimeUp, "YES"},
               {key::kWinArrival, "NO"},
               {key::kLoseTimeUp, "NO"},
               {key::kProtect, "YES"},
               {key::kProtectList, "MU1000"},
               {key::kDestroyTarget, "0"},
           });
    return k;
}

// One unit on the map. id becomes the MU symbol, code the AW or EF definition symbol and messages
// the MS message set, so each must name a section that BuildUnitPack or BuildMessageSets writes.
struct Placement
{
    int id;
    int code;
    int messages;
    const char* frame; // "NULL": the matrix below
    float x, z, yaw;
    float arrive;      // seconds after the start; 0: there from the start
    const char* order; // code page 932
    const char* target;
    bool player;
};

// Player rows come first, but PlacementSection filters by side and numbers each side from 0, so
// only the order within a side sets the keys. The first enemy row uses code 0x2002, the cruiser
// definition, the rest 0x2001 fighters, and every enemy shares message set 0x2000.
const std::array<Placement, kPlayerUnits + kEnemyUnits> kPlacements = {{
    {0x1000, 0x1000, 0x1000, "AW01", 0, -9000, 0, 0, texts::kSlgOrderWait, "0", true},
    {0x1001, 0x1001, 0x1001, "AW02", -3000, -16000, 0, 0, texts::kSlgOrderWait, "0", true},
    {0x1002, 0x1002, 0x1002, "AW03", 3000, -16000, 0, 0, texts::kSlgOrderWait, "0", true},
    {0x1003, 0x1003, 0x1003, "AW04", -6000, -18000, 0, 0, texts::kSlgOrderWait, "0", true},
    {0x1004, 0x1004, 0x1004, "AW05", 6000, -18000, 0, 0, texts::kSlgOrderWait, "0", true},
    {0x1005, 0x1005, 0x1005, "NULL", 0, -20000, 0, 0, texts::kSlgOrderWait, "0", true},
    // The first group comes down over the station from the start, the second arrives from the north-east.
    {0x2001, 0x2002, 0x2000, "NULL", 0, 15000, 180, 0, texts::kSlgOrderAttack, "MU1000", false},
    {0x2002, 0x2001, 0x2000, "NULL", -3500, 13000, 180, 0, texts::kSlgOrderAttack, "MU1000", false},
    {0x2003, 0x2001, 0x2000, "NULL", 3500, 13000, 180, 0, texts::kSlgOrderAttack, "MU1000", false},
    {0x2004, 0x2001, 0x2000, "NULL", 16000, 12000, 225, -20, texts::kSlgOrderAttack, "MU1000", false},
    {0x2005, 0x2001, 0x2000, "NULL", 19000, 9000, 225, -20, texts::kSlgOrderAttack, "MU1000", false},
}};

// Writes one side's placement section; i counts only that side's units, so each unit's keys start
// at kFirst + i * kStride, the second enemy row at kFirst + kStride.
Lines PlacementSection(bool player)
{
    namespace key = slgkey::placement;
    Lines k;
    int i = 0;
    for (const Placement& p : kPlacements)
    {
        if (p.player != player)
            continue;
        const int b = key::kFirst + key::kStride * i++;
        // For id 0x1001 on the player side this writes MU1001, AW1001 and MS1001; an enemy with
        // code 0x2001 gets EF2001, matching the section names BuildUnitPack uses.
        Put(k, {
                   {b + key::kUnitId, "MU" + Hex4(p.id)},
                   {b + key::kDefinition, (player ? "AW" : "EF") + Hex4(p.code)},
                   {b + key::kMessageSet, "MS" + Hex4(p.messages)},
                   {b + key::kFrame, p.frame},
                   {b + key::kMatrix, Matrix(p.x, p.z, p.yaw)},
               });
        char life[32];
        // Arrival time rounded to whole seconds, then -1: a unit present from the start gives
        // "0,-1".
        std::snprintf(life, sizeof life, "%.0f,-1", static_cast<double>(p.arrive));
        Put(k, {
                   {b + key::kLife, life},
                   {b + key::kDurability, "0"},
                   {b + key::kEnergy, "0"},
                   {b + key::kGaugeStart, "0"},
                   {b + key::kCommandable, player ? "YES" : "NO"},
                   {b + key::kOrder, p.order},
                   {b + key::kTarget, p.target},
                   {b + key::kTargetZ, "0"},
               });
        // Seeks, engages, moves, explodes, can be hit and targeted, present, solid. The fighters seek out
        // and engage the enemy by themselves until the player orders otherwise, so that a player still
        // learning the orders is not left without defence; the flagship keeps its place under the player's
        // command.
        const bool holds = player && p.id == 0x1000;
        // Player units score 0, the enemy cruiser (code 0x2002) 300 and the enemy fighters 100;
        // only the cruiser has the grade flag set.
        Put(k, {
                   {b + key::kBehaviour, holds ? "0,0,0,0,0,0,0,0" : "1,1,0,0,0,0,0,0"},
                   {b + key::kScore, player             ? "0"
                                     : p.code == 0x2002 ? "300"
                                                        : "100"},
                   {b + key::kGrade, p.code == 0x2002 ? "YES" : "NO"},
               });
    }
    return k;
}

// Assembles the four filled sections and the three empty side sections, in this order, then
// renders the whole table as text.
std::string MapTableText()
{
    datakit::IdxTable table;
    table.Section("SCENE").lines = SceneSection();
    table.Section("STAGE").lines = StageSection();
    table.Section("AW_UNIT").lines = PlacementSection(true);
    table.Section("EF_UNIT").lines = PlacementSection(false);
    // The other sides have no units here, but every placement section must exist.
    for (const char* name : {"MF_UNIT", "LF_UNIT", "MO_UNIT"})
        table.Section(name);
    return datakit::WriteIdxText(table);
}

// ---------------------------------------------------------------------------------------------------------
// Pictures (both depths): unit pictures, marks, status plates, machine-info cards, pilots' faces.

std::string Ext(int e)
{
    // Picture extension for a depth index: 0 is the 32-bit depth and any other value the 16-bit
    // one. Callers loop e over 0 and 1 and add e to a key, so each 32-bit entry directly precedes
    // its 16-bit twin.
    return e == 0 ? kDepth32.imageExt : kDepth16.imageExt;
}

std::string GrpFolder(const Depth& depth, const char* sub)
{
    // Depth folder, then "slg\", then the given sub-folder, which ends in a backslash so a file
    // name can follow.
    return std::string(depth.folder) + "slg\\" + sub;
}

// A rounded panel on a transparent field whose fill darkens from the top to half-way to black at
// the bottom, with a thin edge and an optional centred caption. The caption size is min(14, h -
// 4), so the 20-pixel caption plates get 14, and both offsets are clamped at 0 so a caption wider
// than the plate starts at its left edge.
Canvas Plate(GlyphText& text, int w, int h, uint32_t fill, uint32_t edge, const std::string& label)
{
    Canvas c(w, h, WithAlpha(FromArgb(fill), 0));
    c.FillRoundRect(1, 1, static_cast<float>(w - 1), static_cast<float>(h - 1), 4, [&](float, float y) {
        return Mix(FromArgb(fill), FromArgb(0xFF000000), 0.5f * y / static_cast<float>(h));
    });
    c.StrokeRoundRect(1.5f, 1.5f, static_cast<float>(w) - 1.5f, static_cast<float>(h) - 1.5f, 4, 1.2f,
                      FromArgb(edge));
    if (!label.empty())
    {
        const Canvas caption = Caption(text, label, std::min(14, h - 4), 0xFFFFFFFF);
        c.Draw(caption, std::max(0, (w - caption.Width()) / 2), std::max(0, (h - caption.Height()) / 2));
    }
    return c;
}

// A ship seen from above: a hull wedge with two wings, in the side's colour.
Canvas ShipIcon(int w, int h, uint32_t colour, bool large)
{
    // The transparent field carries the side's colour at zero alpha. Large icons get a wide hull
    // (0.18 w each side) and short wings (0.3 w), small ones a thin hull (0.1 w) and long wings
    // (0.42 w): at w = 48 a fighter's hull is 9.6 pixels wide and its wing tips 40.3 apart.
    Canvas c(w, h, WithAlpha(FromArgb(colour), 0));
    const float cx = w / 2.0f, top = 3, bottom = h - 3.0f;
    const float half = large ? w * 0.18f : w * 0.1f;
    c.FillPolygon({{cx, top}, {cx + half, bottom}, {cx - half, bottom}}, FromArgb(colour));
    const float wing = large ? w * 0.3f : w * 0.42f;
    const float wy = top + (bottom - top) * 0.55f;
    c.FillPolygon({{cx, wy - 6},
                   {cx + wing, wy + 8},
                   {cx + wing, wy + 12},
                   {cx, wy + 4},
                   {cx - wing, wy + 12},
                   {cx - wing, wy + 8}},
                  Mix(FromArgb(colour), FromArgb(0xFFFFFFFF), 0.3f));
    // A glow at the stern, half again as wide as the hull's half width.
    c.Glow(cx, bottom, half * 1.5f, FromArgb(0xC080C0FF));
    return c;
}

// This order is shared by kExprLetter, kExpressions and every face file name, so a new expression
// must go into all three at the same index.
enum Expr
{
    kCalm,
    kSmile,
    kWorried,
};
const char kExprLetter[3] = {'c', 's', 'w'};
const Expression kExpressions[3] = {Expression::Calm, Expression::Smile, Expression::Worried};

// A pilot's face at size x size on a dark panel; pilot 0 is the enemy's helmeted emblem.
Canvas Face(int pilot, Expr expr, int size)
{
    // Painted on a top-to-bottom gradient; pilots above 0 get DrawPortrait scaled by size /
    // kMiniFaceSize, and pilot 0 an emblem of a circle and two bars measured from the half size m,
    // so it scales with size.
    Canvas c(size, size, FromArgb(0xFF101828));
    c.Paint([&](float, float y) {
        return Mix(FromArgb(0xFF26385A), FromArgb(0xFF0A1020), y / static_cast<float>(size));
    });
    if (pilot > 0)
        DrawPortrait(c, pilot, kExpressions[expr], size / static_cast<float>(kMiniFaceSize), 0, 0);
    else
    {
        const float m = size / 2.0f;
        c.FillCircle(m, m * 0.95f, m * 0.62f, FromArgb(0xFF5A2020));
        c.FillRoundRect(m * 0.5f, m * 0.8f, m * 1.5f, m * 1.05f, m * 0.1f, FromArgb(0xFFFF5030));
        c.FillRoundRect(m * 0.6f, m * 1.5f, m * 1.4f, m * 1.95f, m * 0.1f, FromArgb(0xFF3A1818));
    }
    c.StrokeRoundRect(0.5f, 0.5f, size - 0.5f, size - 0.5f, 2, 1, FromArgb(0xFF8098C0));
    return c;
}

// Pilots run from 0, the enemy, to kPilots, so every per-pilot loop runs to kPilots inclusive and
// the face set holds kPilots + 1 faces.
constexpr int kPilots = 6;
// Pilot of each player unit: the five heroines fly the fighters of slots 1 to 5 in their own order (the
// battle's record of slot n is heroine n's), the commander (5) the repair fighter; the flagship, which the
// player commands, is crewed by the base's guide (6), who is no heroine.
const int kPilotOfUnit[kPlayerUnits] = {6, 1, 2, 3, 4, 5};
// Names pilots 1 to 6; every other number, the enemy's 0 included, gets the enemy pilot's name.
const char* PilotName(int pilot)
{
    switch (pilot)
    {
    case 1:
        return texts::kNameHaruka;
    case 2:
        return texts::kNameMisaki;
    case 3:
        return texts::kNameChihiro;
    case 4:
        return texts::kNameRin;
    case 5:
        return texts::kNameSophia;
    case 6:
        return texts::kNameMio;
    default:
        return texts::kSlgEnemyPilot;
    }
}

// One unit drawing: picture stem, card label, colour and size class.
struct UnitKind
{
    const char* stem; // picture names
    const char* label;
    uint32_t colour;
    bool large;
};
// UnitSpec::kind indexes this table. Kinds 0 and 1 are the player's, which Definition uses to pick
// the "p" marks and status plates, the service beam and the full command mask; kinds 2 and 3 take
// the enemy's.
const std::array<UnitKind, 4> kKinds = {{
    {"flag", "FLAGSHIP", 0xFF50C8F0, true},
    {"ftr", "FIGHTER", 0xFF60E0C0, false},
    {"eftr", "ENEMY", 0xFFF06040, false},
    {"ecru", "CRUISER", 0xFFE08030, true},
}};

// For each depth writes every picture that Definition and MessageSet name: icons and machine-info
// cards per unit kind, marks and status plates per side, the command panel's parts, and per pilot
// the status, window and cut-in faces and the info card. Names built here and in those tables must
// stay identical.
void BuildPictures(GameFolder& out, GlyphText& text)
{
    for (const Depth* depth : {&kDepth32, &kDepth16})
    {
        const std::string ext = depth->imageExt;
        const std::string unit = GrpFolder(*depth, "unit\\");
        const std::string mark = GrpFolder(*depth, "mark\\");
        const std::string status = GrpFolder(*depth, "status\\");
        const std::string minfo = GrpFolder(*depth, "minfo\\");
        const std::string message = GrpFolder(*depth, "message\\");
        for (const UnitKind& kind : kKinds)
        {
            // "a" is the 48-pixel icon and "b" the 24-pixel one; Definition gives them as the
            // unit's picture and small picture.
            const std::string stem = kind.stem;
            // A unit's icon and labels take the clicks that pick it.
            out.Image(*depth, unit + "u" + stem + "a" + ext, ShipIcon(48, 48, kind.colour, kind.large), 0, 0,
                      0, datakit::kPicClickable);
            out.Image(*depth, unit + "u" + stem + "b" + ext, ShipIcon(24, 24, kind.colour, kind.large), 0, 0,
                      0, datakit::kPicClickable);
            Canvas card = Plate(text, 120, 72, 0xFF1A2A44, kind.colour, "");
            card.Draw(ShipIcon(56, 56, kind.colour, kind.large), 32, 2);
            const Canvas label = Caption(text, kind.label, 11, 0xFFFFFFFF);
            card.Draw(label, (120 - label.Width()) / 2, 56);
            // The machine-info sheet shows the unit's and its pilot's cards in its left box.
            out.Image(*depth, minfo + "mu" + stem + "a" + ext, card, 48, 92, 0);
            out.Image(*depth, minfo + "mu" + stem + "b" + ext,
                      Plate(text, 120, 20, 0xFF1A2A44, kind.colour, kind.label), 48, 168, 0);
        }
        // Side 0 is the player (blue, "p") and side 1 the enemy (red, "e"); Definition picks the
        // same letter from the unit kind.
        for (int side = 0; side < 2; ++side)
        {
            const uint32_t colour = side == 0 ? 0xFF50C8F0 : 0xFFF06040;
            const std::string s = side == 0 ? "p" : "e";
            Canvas ring(32, 32, WithAlpha(FromArgb(colour), 0));
            ring.StrokeRoundRect(3, 3, 29, 29, 13, 2, FromArgb(colour));
            out.Image(*depth, mark + "mk" + s + "a" + ext, ring, 0, 0, 0, datakit::kPicClickable);
            Canvas dot(16, 16, WithAlpha(FromArgb(colour), 0));
            dot.FillCircle(8, 8, 5, FromArgb(colour));
            out.Image(*depth, mark + "mk" + s + "b" + ext, dot, 0, 0, 0, datakit::kPicClickable);
            const char* bars[5] = {"HP", "EN", "SP", "LV", "ST"};
            for (int n = 0; n < 5; ++n)
            {
                // Five plates per side named st<side><n>, each at the spot statuspanel gives for
                // plate n; Definition lists them at kStatusPictures + 2n + e.
                const statuspanel::Spot at = statuspanel::PlateSpot(n);
                out.Image(*depth, status + "st" + s + std::to_string(n) + ext,
                          statuspanel::Plate(text, n, colour, bars[n]), at.x, at.y,
                          statuspanel::kPartPriority);
            }
        }
        // The commanded unit's panel: its frame, the seek and engage toggles (off, on, now) and the six order
        // icons (wait, move, attack, escort, supply, repair).
        out.Image(*depth, status + "st010" + ext, statuspanel::Frame(), statuspanel::kFrameX,
                  statuspanel::kFrameY, statuspanel::kFramePriority);
        // Files st011 to st022: the first six are toggles whose edges cycle through the off, on
        // and now tints, the last six order icons with a white edge.
        const char* const icons[12] = {"SK", "SK", "SK!", "EG", "EG", "EG!",
                                       "WT", "MV", "AT",  "ES", "SP", "RP"};
        const uint32_t tints[3] = {0xFF404850, 0xFF50C8F0, 0xFFFFE060};
        for (int i = 0; i < 12; ++i)
        {
            char file[16];
            std::snprintf(file, sizeof file, "st%03d", 11 + i);
            const uint32_t edge = i < 6 ? tints[i % 3] : 0xFFFFFFFF;
            const statuspanel::Spot at = statuspanel::IconSpot(i);
            out.Image(*depth, status + file + ext,
                      Plate(text, statuspanel::kIconW, statuspanel::kIconH, 0xFF182030, edge, icons[i]), at.x,
                      at.y, statuspanel::kPartPriority);
        }
        // For each pilot 0 to 6 and each expression, a 48-pixel status face and an 80-pixel window
        // face; then a calm 96-pixel cut-in face, which FaceSetText lists, and a machine-info card
        // with a 64-pixel face plus its PILOT caption plate.
        for (int pilot = 0; pilot <= kPilots; ++pilot)
        {
            const std::string p = std::to_string(pilot);
            for (int x = 0; x < 3; ++x)
            {
                const Expr expr = static_cast<Expr>(x);
                out.Image(*depth, status + "fc" + p + kExprLetter[x] + ext, Face(pilot, expr, 48),
                          statuspanel::kFaceX, statuspanel::kFaceY, statuspanel::kPartPriority);
                out.Image(*depth, message + "mw" + p + kExprLetter[x] + ext, Face(pilot, expr, 80), 8, 8, 0);
            }
            out.Image(*depth, message + "ci" + p + ext, Face(pilot, kCalm, 96), 0, 0, 0);
            Canvas card = Plate(text, 120, 72, 0xFF1A2A44, 0xFF8098C0, "");
            card.Draw(Face(pilot, kCalm, 64), 4, 4);
            out.Image(*depth, minfo + "mi" + p + ext, card, 48, 196, 0);
            out.Image(*depth, minfo + "mi" + p + "b" + ext,
                      Plate(text, 120, 20, 0xFF1A2A44, 0xFF8098C0, "PILOT"), 48, 272, 0);
        }
    }
}

// The loading screen: the harbour district seen from orbit at night, the heading, and the slot the loading
// bar fills (22..618 x 442..459).
Canvas LoadingPicture(GlyphText& text)
{
    Canvas c(kScreenW, kScreenH);
    c.Paint([](float x, float y) {
        const float t = y / kScreenH;
        Rgba sky = Mix(FromArgb(0xFF02040C), FromArgb(0xFF0C1A38), t);
        return Mix(sky, FromArgb(0xFF14284A), 0.25f * std::max(0.0f, 1 - std::fabs(x - 320) / 320) * t);
    });
    // Stars fall in the top 300 rows, above the planet's limb.
    Random random(0x51A9);
    for (int i = 0; i < 220; ++i)
    {
        const float x = random.Next() * kScreenW, y = random.Next() * 300;
        const float b = 0.3f + 0.7f * random.Next();
        c.FillCircle(x, y, 0.6f + random.Next() * 0.8f, WithAlpha(FromArgb(0xFFE8F0FF), b));
    }
    // The planet's limb with the lights of the harbour below.
    c.Glow(320, 980, 700, FromArgb(0x604080FF));
    // The planet is a disc centred at y 1000 with radius 660, so only its top shows, from row 340
    // down. Lights take angles within 0.25 rad of straight up and radii 600 to 650, which puts
    // them 10 to 60 pixels inside the limb at its top, curving down within about 160 pixels either
    // side of the centre.
    c.FillCircle(320, 1000, 660, FromArgb(0xFF0A1424));
    for (int i = 0; i < 160; ++i)
    {
        const float a = (random.Next() - 0.5f) * 0.5f;
        const float r = 600 + random.Next() * 50;
        c.FillCircle(320 + r * std::sin(a), 1000 - r * std::cos(a), 0.8f, FromArgb(0xFFFFC870));
    }
    const Canvas head = Caption(text, texts::kSlgLoading, 28, 0xFFFFFFFF);
    c.Draw(head, (kScreenW - head.Width()) / 2, 150);
    const Canvas sub = Caption(text, texts::kSlgLoadingSub, 16, 0xFFB8D0FF);
    c.Draw(sub, (kScreenW - sub.Width()) / 2, 196);
    const Canvas now = Caption(text, "NOW LOADING", 12, 0xFF90A8D0);
    c.Draw(now, 22, 420);
    // The dark well surrounds the loading bar's slot by 4 pixels on each side, 18..622 x 438..463,
    // with "NOW LOADING" just above it at row 420.
    c.FillRoundRect(18, 438, 622, 463, 4, FromArgb(0xFF060A14));
    c.StrokeRoundRect(18.5f, 438.5f, 621.5f, 462.5f, 4, 1, FromArgb(0xFF5070A0));
    return c;
}

// ---------------------------------------------------------------------------------------------------------
// Unit definitions and weapons

struct MountSpec
{
    // A weapon mount: the model frame it turns on, the weapon symbol from kWeapons and the frame
    // its shots leave from.
    const char* frame;
    const char* weapon;
    const char* muzzle;
};

// code becomes the AW or EF symbol, kind indexes kKinds, and cruise and fast are the two speeds
// Definition derives its speed bands from.
struct UnitSpec
{
    int code;
    const char* name;
    const char* second;
    const char* side;
    const char* cls;
    int kind; // kKinds
    const char* model;
    int durability, energy;
    int cruise, fast;
    std::vector<MountSpec> mounts;
};

// Writes one unit definition section. Marker size, death time, turn rates, acceleration, shot
// power and engine trail follow the kind's size class; pictures follow its stem and side.
Lines Definition(const std::string& section, const UnitSpec& u)
{
    namespace key = slgkey::unitdef;
    const UnitKind& kind = kKinds[static_cast<size_t>(u.kind)];
    const std::string s = u.kind < 2 ? "p" : "e";
    Lines k;
    Put(k, {
               {key::kSymbol, section},
               {key::kName, u.name},
               {key::kSide, u.side},
               {key::kClass, u.cls},
               {key::kName2, u.second},
               {key::kMarkerLength, kind.large ? "400" : "160"},
               {key::kMarkerWidth, kind.large ? "200" : "120"},
           });
    // The kind's colour channels without alpha: 0xFF50C8F0 gives "80,200,240".
    char colour[32];
    std::snprintf(colour, sizeof colour, "%u,%u,%u", (kind.colour >> 16) & 0xFF, (kind.colour >> 8) & 0xFF,
                  kind.colour & 0xFF);
    Put(k, key::kMarkerColour, colour);
    for (int c = 0; c < 3; ++c)
        Put(k, key::kModel + c, u.model);
    // For each depth e the keys interleave, 32-bit first: picture and small picture at +e, the
    // ring marks at kMarks + e and the dots at kMarks + 2 + e, plate n at kStatusPictures + 2n +
    // e.
    for (int e = 0; e < 2; ++e)
    {
        Put(k, {
                   {key::kPicture + e, std::string("u") + kind.stem + "a" + Ext(e)},
                   {key::kSmallPicture + e, std::string("u") + kind.stem + "b" + Ext(e)},
                   {key::kMarks + e, "mk" + s + "a" + Ext(e)},
                   {key::kMarks + 2 + e, "mk" + s + "b" + Ext(e)},
               });
        for (int n = 0; n < 5; ++n)
            Put(k, key::kStatusPictures + 2 * n + e, "st" + s + std::to_string(n) + Ext(e));
        Put(k, {
                   {key::kMachineInfoPictures + e, std::string("mu") + kind.stem + "a" + Ext(e)},
                   {key::kMachineInfoPictures + 2 + e, std::string("mu") + kind.stem + "b" + Ext(e)},
               });
    }
    Put(k, {
               {key::kDeathEffect, "EF_EXPLODE"},
               {key::kDeathTime, kind.large ? "2500" : "1200"},
               {key::kDeathEffectFollows, "YES"},
               {key::kFinalExplosionEffect, "EF_EXPLODE"},
               {key::kEngineEffect, "EF_TRAIL"},
               {key::kEngineFrame, "Engine"},
           });
    // Only player kinds get a service beam, from the Bridge frame on a large kind's model and the
    // Turret frame on a small one's.
    if (u.kind < 2)
    {
        // The service beam runs from the bridge or turret for 1.5 s.
        for (int d = 0; d < 3; ++d)
            Put(k, key::kServiceBeamModel + d, kLinkModel);
        Put(k, {
                   {key::kServiceBeamFrame, kind.large ? "Bridge" : "Turret"},
                   {key::kServiceBeamTime, "1500"},
               });
    }
    // Speed bands come from two numbers: the cruise floor is half the cruise speed (integer
    // division), the cruise ceiling and fast floor are the cruise speed, the fast ceiling the fast
    // speed; a player fighter (1200, 2200) gets 600, 1200, 1200 and 2200. Player kinds get a
    // command mask of 65535, enemies 0.
    Put(k, {
               {key::kSounds, "SE_ENGINE"},
               {key::kSounds + 1, "SE_HIT"},
               {key::kSounds + 2, "SE_EXPLODE_S"},
               {key::kSounds + 3, kind.large ? "SE_EXPLODE_L" : "SE_EXPLODE_S"},
               {key::kSounds + 4, "SE_CHARGED"},
               {key::kReplanInterval, "1000"},
               {key::kForcedMoveDistance, kind.large ? "600" : "300"},
               {key::kMaxDurability, std::to_string(u.durability)},
               {key::kMaxEnergy, std::to_string(u.energy)},
               {key::kServiceRange, "100"},
               {key::kCruiseSpeedFloor, std::to_string(u.cruise / 2)},
               {key::kCruiseFloorTurnRate, kind.large ? "20" : "90"},
               {key::kCruiseSpeedCeiling, std::to_string(u.cruise)},
               {key::kCruiseCeilingTurnRate, kind.large ? "15" : "70"},
               {key::kFastSpeedFloor, std::to_string(u.cruise)},
               {key::kFastFloorTurnRate, kind.large ? "12" : "60"},
               {key::kFastSpeedCeiling, std::to_string(u.fast)},
               {key::kFastCeilingTurnRate, kind.large ? "10" : "45"},
               {key::kEnergyPer1000, "2"},
               {key::kAcceleration, kind.large ? "150" : "600"},
               {key::kCommandMask, u.kind < 2 ? "65535" : "0"},
           });
    // A fighter breaking away turns back in soon, rather than being chased off the stage.
    Put(k, {
               {key::kEngageRange, kind.large ? "9000" : "3500"},
               {key::kBreakOffRange, "100"},
               {key::kEvasion, "0.1"},
               {key::kShotPower, kind.large ? "20" : "8"},
               {key::kShotFactor, "0.5"},
           });
    // Eight grade letters, the same for every unit.
    const char* grades[8] = {"B", "B+", "C", "C+", "B", "A-", "C", "B"};
    for (int i = 0; i < 8; ++i)
        Put(k, key::kGrades + i, grades[i]);
    Put(k, key::kMountCount, std::to_string(u.mounts.size()));
    // Mount n's keys start at kMounts + n * kMountStride; every mount fires automatically with the
    // same limits and a single muzzle.
    for (size_t n = 0; n < u.mounts.size(); ++n)
    {
        const int b = key::kMounts + key::kMountStride * static_cast<int>(n);
        Put(k, {
                   {b + key::kMountFrame, u.mounts[n].frame},
                   {b + key::kMountTurnRate, "120"},
                   {b + key::kMountYawLimit, "150"},
                   {b + key::kMountPitchUpLimit, "40"},
                   {b + key::kMountPitchDownLimit, "15"},
                   {b + key::kMountAutomatic, "YES"},
                   {b + key::kMountMuzzleInterval, "150"},
                   {b + key::kMountWeapon, u.mounts[n].weapon},
                   {b + key::kMountMuzzleCount, "1"},
                   {b + key::kMountMuzzles, u.mounts[n].muzzle},
               });
    }
    Put(k, key::kAttachmentCount, "0");
    // One frame part: the engine's trail with its flame and glow.
    Put(k, {
               {key::kFramePartCount, "1"},
               {key::kFrameParts + slgkey::shot::kWidth, kind.large ? "3" : "1"},
               {key::kFrameParts + slgkey::shot::kColour, kind.large ? "255,170,90" : "120,200,255"},
               {key::kFrameParts + slgkey::shot::kStyles, "1,0"},
           });
    for (int d = 0; d < 3; ++d)
    {
        Put(k, {
                   {key::kFrameParts + slgkey::shot::kModelA + d, "model\\trail.tbl"},
                   {key::kFrameParts + slgkey::shot::kModelB + d, "model\\glow.tbl"},
               });
    }
    Put(k, {
               {key::kFrameParts + slgkey::shot::kRing, "16,8"},
               {key::kFrameParts + slgkey::shot::kInterval, "0.05"},
               {key::kFrameParts + slgkey::shot::kFrame, "Engine"},
               {key::kFrameParts + slgkey::shot::kSpeedScale, "ON"},
               {key::kFrameParts + slgkey::shot::kSound, "SE_ENGINE"},
               {key::kFrameParts + slgkey::shot::kPitchRange, "200"},
           });
    return k;
}

// One weapon: symbol, name and second name, fire sound, then range, power, energy cost and speed
// as numbers, and reload time and shot colour as text.
struct WeaponRow
{
    const char* symbol;
    const char* name;
    const char* second;
    const char* fire;
    int range, power, energy, speed;
    const char* reload;
    const char* colour;
};
// These symbols are the ones MountSpec names; WP0004's reload of 200000 keeps it from firing again
// on its own.
const std::array<WeaponRow, 4> kWeapons = {{
    {"WP0001", "LASER", "Laser", "SE_LASER", 6000, 200, 1, 0, "1.2", "120,220,255"},
    {"WP0002", "CANNON", "Cannon", "SE_CANNON", 8000, 450, 2, 2500, "2.5", "255,200,80"},
    {"WP0003", "BEAM", "Beam", "SE_BEAM", 10000, 700, 6, 0, "6.0", "255,120,220"},
    // The charged shot of unit 0x1001: it fires only when the special has charged it, then rests.
    {"WP0004", "CHARGE", "Charged beam", "SE_BEAM", 10000, 1200, 20, 0, "200000", "255,255,160"},
}};

// Writes one weapon section; only the names, fire sound, numbers, colour and marker width vary,
// and every weapon targets both classes CL01 and CL02 with one projectile kind.
Lines Weapon(const WeaponRow& w)
{
    namespace key = slgkey::weapon;
    Lines k;
    Put(k, {
               {key::kSymbol, w.symbol},
               {key::kName, w.name},
               {key::kName2, w.second},
           });
    for (int c = 0; c < 3; ++c)
        Put(k, key::kModel + c, "model\\glow.tbl");
    Put(k, {
               {key::kFireSound, w.fire},
               {key::kHitSound, "SE_HIT"},
               {key::kAimCone, "30"},
               {key::kMaxRange, std::to_string(w.range)},
               {key::kMinRange, "200"},
               {key::kReloadTime, w.reload},
               {key::kPower, std::to_string(w.power)},
               {key::kAccuracy, "0.8"},
               {key::kEnergyCost, std::to_string(w.energy)},
               {key::kSpeed, std::to_string(w.speed)},
               {key::kHomingRate, "0"},
               {key::kFlightTime, "4"},
               {key::kMarkerLength, "80"},
           });
    // The charged shot is a broad beam, plain at the distance the battle is watched from.
    Put(k, {
               {key::kMarkerWidth, std::string(w.symbol) == "WP0004" ? "60" : "10"},
               {key::kMarkerFlag, "0"},
               {key::kColour, w.colour},
               {key::kSpread, "2"},
               {key::kAngle, "0"},
               {key::kFullAccelerationAngle, "0.5"},
               {key::kBrakingAngle, "0.25"},
               {key::kMuzzleEffect, "EF_BEAMHIT"},
               {key::kMuzzleEffectFollows, "YES"},
               {key::kHitEffect, "EF_BEAMHIT"},
               {key::kTargetClasses, "CL01"},
               {key::kTargetClasses + 1, "CL02"},
               {key::kProjectileKindCount, "1"},
               {key::kProjectileKinds + slgkey::shot::kWidth, "1"},
               {key::kProjectileKinds + slgkey::shot::kColour, w.colour},
               {key::kProjectileKinds + slgkey::shot::kStyles, "1,0"},
               {key::kProjectileKinds + slgkey::shot::kRing, "8,4"},
               {key::kProjectileKinds + slgkey::shot::kInterval, "0.05"},
               {key::kProjectileKinds + slgkey::shot::kFrame, "NULL"},
               {key::kProjectileKinds + slgkey::shot::kSpeedScale, "ON"},
           });
    return k;
}

// Builds awdef.tbl with one section per player unit (AW1000 to AW1005), efdef.tbl with the two
// enemy kinds (EF2001, EF2002) and weapon.tbl from kWeapons, packs the three and writes the pack's
// directory plus each part file.
void BuildUnitPack(GameFolder& out)
{
    const std::vector<MountSpec> fighter = {{"Turret", "WP0001", "Barrel"}};
    const std::vector<MountSpec> cruiser = {{"Turret1", "WP0002", "Barrel1"},
                                            {"Turret2", "WP0003", "Barrel2"}};
    // The charged fighter keeps the laser as mount 0 and adds WP0004 on the same turret and barrel
    // as mount 1.
    std::vector<MountSpec> charged = fighter;
    charged.push_back({"Turret", "WP0004", "Barrel"});
    // The pod carrier: mounts 0 to 2 on the pods' frames, 3 its own turret, 4 to 7 the bits'.
    std::vector<MountSpec> carrier = {{"PodA", "WP0001", "PodAGun"},
                                      {"PodB", "WP0001", "PodBGun"},
                                      {"PodC", "WP0001", "PodCGun"},
                                      {"Turret", "WP0001", "Barrel"}};
    static const char* const kBitFrames[4][2] = {
        {"Bit0", "Bit0Gun"}, {"Bit1", "Bit1Gun"}, {"Bit2", "Bit2Gun"}, {"Bit3", "Bit3Gun"}};
    for (const auto& bit : kBitFrames)
        carrier.push_back({bit[0], "WP0001", bit[1]});
    datakit::IdxTable aw, ef, weapons;
    for (int i = 0; i < kPlayerUnits; ++i)
    {
        // Unit 0 is the flagship with the cruiser model and two mounts, unit 1 the charged
        // fighter, unit 3 the pod carrier with eight mounts, the rest plain fighters; only the
        // flagship differs in durability (1500), energy and speeds.
        const bool flagship = i == 0;
        const bool podCarrier = i == 3;
        const UnitSpec u{0x1000 + i,
                         flagship ? texts::kSlgUnitFlagship : texts::kSlgUnitFighter,
                         flagship ? "ASTRA" : "INTERCEPTOR",
                         "SD10",
                         flagship ? "CL01" : "CL02",
                         flagship ? 0 : 1,
                         flagship     ? "model.pak+cruiser.tbl"
                         : podCarrier ? "model\\carrier.tbl"
                                      : "model\\fighter.tbl",
                         flagship ? 1500 : 400,
                         flagship ? 400 : 200,
                         flagship ? 400 : 1200,
                         flagship ? 700 : 2200,
                         flagship     ? cruiser
                         : i == 1     ? charged
                         : podCarrier ? carrier
                                      : fighter};
        const std::string name = "AW" + Hex4(u.code);
        aw.Section(name).lines = Definition(name, u);
    }
    // Kinds 2 and 3 pick the enemy fighter and cruiser drawings; the codes match those kPlacements
    // gives its enemy rows.
    const UnitSpec enemies[2] = {
        {0x2001, texts::kSlgUnitEnemyFighter, "RAIDER", "SD20", "CL02", 2, "model\\fighter.tbl", 250, 150,
         900, 2000, fighter},
        {0x2002, texts::kSlgUnitEnemyCruiser, "CARRIER", "SD20", "CL01", 3, "model.pak+cruiser.tbl", 1200,
         300, 350, 600, cruiser},
    };
    for (const UnitSpec& u : enemies)
    {
        const std::string name = "EF" + Hex4(u.code);
        ef.Section(name).lines = Definition(name, u);
    }
    for (const WeaponRow& w : kWeapons)
        weapons.Section(w.symbol).lines = Weapon(w);

    datakit::PackWriter pack;
    // Copies the table text byte for byte, with no terminating zero.
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    pack.AddZ0("awdef.tbl", bytes(datakit::WriteIdxText(aw)));
    pack.AddZ0("efdef.tbl", bytes(datakit::WriteIdxText(ef)));
    pack.AddZ0("weapon.tbl", bytes(datakit::WriteIdxText(weapons)));
    const datakit::PackWriter::Layout layout = pack.Build();
    const std::string directory = kUnitFolder + kUnitPack;
    out.Write(directory, layout.directory);
    for (size_t part = 0; part < layout.parts.size(); ++part)
        out.Write(datakit::ArxPartPath(directory, static_cast<int>(part)), layout.parts[part]);
}

// ---------------------------------------------------------------------------------------------------------
// Message sets

// The voices a pilot's lines take: the story's own recordings where the pilot has them, radio calls
// otherwise (names relative to Paths 26, "snd\").
std::vector<std::string> PilotVoices(int pilot)
{
    // Pilots 1 and 2 use three recordings and pilot 5 two; pilots 3, 4 and 6 use the three radio
    // calls BuildSounds writes for exactly those pilots; pilot 0 and any other number get none.
    switch (pilot)
    {
    case 1:
        return {"voice\\v01_006.wav", "voice\\v01_007.wav", "voice\\v01_003.wav"};
    case 2:
        return {"voice\\v02_005.wav", "voice\\v02_003.wav", "voice\\v02_004.wav"};
    case 5:
        return {"voice\\v05_002.wav", "voice\\v05_001.wav"};
    case 3:
    case 4:
    case 6:
    {
        std::vector<std::string> names;
        for (int i = 1; i <= 3; ++i)
            names.push_back("slg\\voice\\r" + std::to_string(pilot) + "_" + std::to_string(i) + ".wav");
        return names;
    }
    default:
        return {};
    }
}

// One message row: row sets the section name, face the expression, and voice is taken modulo the
// pilot's voice count.
struct RowLine
{
    int row;
    const char* text;
    Expr face;
    int voice;    // index into the pilot's voices
    int priority; // row value 1
};
const std::array<RowLine, 7> kPilotRows = {{
    {0, texts::kSlgLineOrder, kCalm, 0, 10},
    {2, texts::kSlgLineKill, kSmile, 1, 20},
    {3, texts::kSlgLineEngage, kCalm, 2, 20},
    {10, texts::kSlgLineHit, kWorried, 0, 30},
    {14, texts::kSlgLineCritical, kWorried, 2, 40},
    {20, texts::kSlgLineSpecial, kSmile, 1, 50},
    {24, texts::kSlgLineDestroyed, kWorried, 0, 60},
}};

// Builds one pilot's lines table: a section per mood and row, named "MESSAGE" plus the mood as one
// hex digit and row + 1 as two, so mood 2, row 24 gives MESSAGE219. Every pilot but 0 gets 5 x 7 =
// 35 sections; pilot 0 gets only rows 3 and 24 in mood 2.
std::string MessageLinesText(int pilot, uint32_t colour)
{
    namespace key = slgkey::messagelines;
    const size_t voices = PilotVoices(pilot).size();
    datakit::IdxTable table;
    // Every mood m (0..4) of a heroine, the neutral mood 2 of a set without one.
    for (int m = 0; m < 5; ++m)
    {
        if (pilot == 0 && m != 2)
            continue;
        for (const RowLine& r : kPilotRows)
        {
            if (pilot == 0 && r.row != 3 && r.row != 24)
                continue;
            char name[16];
            std::snprintf(name, sizeof name, "MESSAGE%01x%02x", m, r.row + 1);
            Lines k;
            Put(k, {
                       {key::kValue1, std::to_string(r.priority)},
                       {key::kValue2, "100"},
                       {key::kLineCount, "1"},
                       {key::kRed, std::to_string((colour >> 16) & 0xFF)},
                       {key::kGreen, std::to_string((colour >> 8) & 0xFF)},
                       {key::kBlue, std::to_string(colour & 0xFF)},
                   });
            // The face index picks among the set's twenty window faces, laid out calm, smile, worried.
            const size_t voice = voices ? static_cast<size_t>(r.voice) % voices : 0;
            // Voice indexes wrap: pilot 5 has two voices, so rows asking for voice 2 play voice 0,
            // and with no voices, as for pilot 0, the index is 0. Pilot 0's row 3 says the enemy
            // line and its row 24 "...".
            Put(k, {
                       {key::kLines + key::kLineNumbers, "0," + std::to_string(static_cast<int>(r.face)) +
                                                             "," + std::to_string(voice) + ",100"},
                       {key::kLines + key::kLineText1,
                        pilot == 0 ? (r.row == 3 ? texts::kSlgLineEnemy : "...") : r.text},
                       {key::kLines + key::kLineText2, ""},
                       {key::kLines + key::kLineValue, "0"},
                   });
            table.Section(name).lines = k;
        }
    }
    return datakit::WriteIdxText(table);
}

// Writes the MS section for one unit's pilot: its name and pilot values, the picture names for
// both depths, the lines table and the voices; heroine is the number BuildMessageSets passes, 0
// for the enemy and the guide.
Lines MessageSet(int code, int pilot, int heroine, const std::string& linesTable)
{
    namespace key = slgkey::messageset;
    Lines k;
    Put(k, {
               {key::kSymbol, "MS" + Hex4(code)},
               {key::kPilotName, PilotName(pilot)},
               {key::kPowerBase, "1.0"},
               {key::kGaugeStart, "0"},
               {key::kPilotValues[0], "0.5"},
               {key::kPilotValues[1], "0.5"},
           });
    // The enemy's pilots (set 0) hit less often and less hard than the heroines, and evade less.
    const bool enemy = pilot == 0;
    Put(k, {
               {key::kPilotValues[2], enemy ? "0.3" : "0.5"},
               {key::kPilotValues[3], "0.5"},
               {key::kPilotValues[4], enemy ? "0.3" : "0.5"},
               {key::kPilotValues[5], "0.5"},
               {key::kPilotValues[6], "0.5"},
               {key::kPilotValues[7], enemy ? "0.25" : "0.5"},
               {key::kHeroine, std::to_string(heroine)},
           });
    const std::string p = std::to_string(pilot);
    for (int e = 0; e < 2; ++e)
    {
        // Moods 0 and 1 are troubled, 2 calm, 3 and 4 cheerful.
        const char moods[5] = {'w', 'w', 'c', 's', 's'};
        // Mood m shows fc<pilot> with the letter above at kStatusFaces + 2m + e, while all five
        // moods share one machine-info face.
        for (int m = 0; m < 5; ++m)
            Put(k, key::kStatusFaces + 2 * m + e, "fc" + p + moods[m] + Ext(e));
        for (int m = 0; m < 5; ++m)
            Put(k, key::kMachineInfoFaces + 2 * m + e, "mi" + p + Ext(e));
        // Twenty window-face keys cycle calm, smile, worried (j % 3) over three pictures, so face
        // index j and j + 3 show the same file.
        for (int j = 0; j < 20; ++j)
            Put(k, key::kWindowFaces + e + 2 * j, "mw" + p + kExprLetter[j % 3] + Ext(e));
        Put(k, key::kMachineInfoCaption + e, "mi" + p + "b" + Ext(e));
    }
    Put(k, key::kLinesTable, linesTable);
    const std::vector<std::string> voices = PilotVoices(pilot);
    Put(k, key::kNamedNumberCount, std::to_string(voices.size()));
    for (size_t j = 0; j < voices.size(); ++j)
        Put(k, key::kNamedNumbers + static_cast<int>(j), voices[j] + ",255");
    return k;
}

// Writes lines<pilot>.tbl for the pilot of each player unit (6, then 1 to 5) and MS1000 to MS1005
// into aw_msg.tbl, then lines0.tbl and MS2000 for every enemy into ef_msg.tbl; these symbols match
// kPlacements' message sets. Colours are indexed by pilot, so colours[6] belongs to the guide.
void BuildMessageSets(GameFolder& out)
{
    const uint32_t colours[kPilots + 1] = {0xFFFF9070, 0xFFFFE9A0, 0xFFFFC0E0, 0xFFA0F0B0,
                                           0xFFA0C8FF, 0xFFFFFFFF, 0xFF90F0FF};
    datakit::IdxTable aw, ef;
    for (int i = 0; i < kPlayerUnits; ++i)
    {
        const int pilot = kPilotOfUnit[i];
        const std::string lines = "lines" + std::to_string(pilot) + ".tbl";
        out.Write(kMessageFolder + lines, MessageLinesText(pilot, colours[pilot]));
        // Pilot numbers up to 5 pass through as the heroine number; the guide (6) gets 0, like the
        // enemy.
        aw.Section("MS" + Hex4(0x1000 + i)).lines =
            MessageSet(0x1000 + i, pilot, pilot <= 5 ? pilot : 0, lines);
    }
    out.Write(kMessageFolder + "lines0.tbl", MessageLinesText(0, colours[0]));
    ef.Section("MS2000").lines = MessageSet(0x2000, 0, 0, "lines0.tbl");
    out.Write(kMessageFolder + "aw_msg.tbl", datakit::WriteIdxText(aw));
    out.Write(kMessageFolder + "ef_msg.tbl", datakit::WriteIdxText(ef));
}

// Radio calls of the pilots without recordings: a squelch click, a few vowel-like syllables through a
// narrow band, and the closing click.
std::vector<int16_t> RadioCall(int pilot, int n)
{
    // n = 1 gives 4 syllables and 0.15 + 0.16 x 4 = 0.79 s; pilot 3 speaks at 230 + 75 + 12 = 317
    // Hz. Syllable k starts at 0.05 + 0.16k s and lasts 0.13 s, so the last ends 0.13 s before the
    // buffer does, leaving a gap for the closing click 400 samples from the end.
    const double rate = kSoundRate;
    const double pitch = 230 + 25 * pilot + 12 * n;
    const int syllables = 3 + n;
    std::vector<double> s(static_cast<size_t>((0.15 + 0.16 * syllables) * rate), 0.0);
    // The seed pilot * 31 + n differs for every call BuildSounds makes (94 to 96, 125 to 127, 187
    // to 189).
    Random random(static_cast<uint32_t>(pilot * 31 + n));
    // A 200-sample burst of noise decaying with a time constant of 40 samples, cut off at the
    // buffer's end.
    auto click = [&](size_t at) {
        for (size_t i = 0; i < 200 && at + i < s.size(); ++i)
            s[at + i] += (random.Next() * 2 - 1) * std::exp(-double(i) / 40);
    };
    click(0);
    // Phase carries over from syllable to syllable while the pitch wobbles by 8% at 3 Hz, and each
    // syllable swells and fades under a half-sine envelope.
    double phase = 0;
    for (int k = 0; k < syllables; ++k)
    {
        const size_t first = static_cast<size_t>((0.05 + 0.16 * k) * rate);
        const size_t count = static_cast<size_t>(0.13 * rate);
        const double formant = 700 + 500 * random.Next();
        for (size_t i = 0; i < count && first + i < s.size(); ++i)
        {
            const double t = double(i) / rate;
            phase += pitch * (1 + 0.08 * std::sin(6.28 * 3 * t)) / rate;
            const double env = std::sin(std::numbers::pi * double(i) / count);
            s[first + i] += env * (0.6 * std::sin(2 * std::numbers::pi * phase) +
                                   0.4 * std::sin(2 * std::numbers::pi * formant * t) *
                                       std::sin(2 * std::numbers::pi * phase));
        }
    }
    click(s.size() - 400);
    // Soft-clips with tanh, adds faint noise, smooths with a one-pole low-pass (each sample moves
    // 35% of the way to the input) and scales the peak to 60% of full scale; max starts just above
    // zero so a silent buffer cannot divide by zero.
    double low = 0, max = 1e-9;
    for (double& v : s)
    {
        v = std::tanh(2.5 * v) + 0.04 * (random.Next() * 2 - 1);
        low += 0.35 * (v - low);
        v = low;
        max = std::max(max, std::fabs(v));
    }
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(s[i] / max * 0.6 * 32767));
    return pcm;
}

// The stage music: eight seconds of a driving bass and a pulse in A minor, whole bars, so it loops.
std::vector<int16_t> StageMusic()
{
    // At 120 bpm a beat is 0.5 s, so sixteen beats make n = 8 s of samples, cut into 64
    // sixteenth-note steps of 0.125 s; each root holds 16 steps, four beats.
    const double rate = kSoundRate, bpm = 120, beat = 60 / bpm;
    const size_t n = static_cast<size_t>(16 * beat * rate);
    std::vector<double> s(n, 0.0);
    const double roots[4] = {110.0, 87.31, 98.0, 82.41}; // A, F, G, E
    for (int step = 0; step < 64; ++step)
    {
        const double root = roots[step / 16];
        const size_t first = static_cast<size_t>(step * beat / 4 * rate);
        const size_t count = static_cast<size_t>(beat / 4 * rate);
        // Every step sounds a decaying sawtooth bass on the root, an octave higher on the third
        // sixteenth of each beat.
        const double hz = (step % 4 == 2) ? root * 2 : root;
        for (size_t i = 0; i < count && first + i < n; ++i)
        {
            const double t = double(i) / rate;
            const double saw = 2 * std::fmod(hz * t, 1.0) - 1;
            s[first + i] += 0.5 * saw * std::exp(-t * 6);
        }
        if (step % 2 == 0)
        {
            // Even steps add a short sine lead at four times the root in the first half of each
            // 8-step group and three times the root in the second.
            const double lead = root * (step % 8 < 4 ? 4 : 3);
            for (size_t i = 0; i < count && first + i < n; ++i)
            {
                const double t = double(i) / rate;
                s[first + i] += 0.18 * std::sin(2 * std::numbers::pi * lead * t) * std::exp(-t * 10);
            }
        }
        // On each beat a kick: a decaying sine whose pitch falls away from 55 Hz, plus a short
        // click of seeded noise.
        if (step % 4 == 0)
        {
            Random random(static_cast<uint32_t>(step + 7));
            for (size_t i = 0; i < count && first + i < n; ++i)
            {
                const double t = double(i) / rate;
                s[first + i] +=
                    0.5 * std::sin(2 * std::numbers::pi * 55 * t * std::exp(-t * 20)) * std::exp(-t * 18) +
                    0.06 * (random.Next() * 2 - 1) * std::exp(-t * 40);
            }
        }
    }
    // A gentler low-pass (half-way per sample), then the peak scaled to 50% of full scale.
    double low = 0, max = 1e-9;
    for (double& v : s)
    {
        low += 0.5 * (v - low);
        v = low;
        max = std::max(max, std::fabs(v));
    }
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(s[i] / max * 0.5 * 32767));
    return pcm;
}

// Every sound is mono 16-bit at kSoundRate; the nine radio calls are the files PilotVoices names
// for pilots 3, 4 and 6, and the music goes to the bgm folder under the name StageSection gives.
void BuildSounds(GameFolder& out)
{
    const datakit::WaveFormat mono = datakit::PcmFormat(1, kSoundRate, 16);
    for (int pilot : {3, 4, 6})
        for (int n = 1; n <= 3; ++n)
            out.Write(kRadioFolder + "r" + std::to_string(pilot) + "_" + std::to_string(n) + ".wav",
                      datakit::WaveFile(mono, datakit::Pcm16Bytes(RadioCall(pilot, n))));
    out.Write(std::string("snd\\slg\\bgm\\") + kStageMusic,
              datakit::WaveFile(mono, datakit::Pcm16Bytes(StageMusic())));
}

// ---------------------------------------------------------------------------------------------------------
// Cut-ins and face sets

struct DemoEntry
{
    const char* unit; // unit symbol; "NO" names none
    const char* camera;
    int face;          // into the face set: 0 enemy, 1..5 the heroines, 6 the guide
    const char* voice; // under Paths 27 ("snd\")
    const char* line1;
    const char* line2;
    const char* timing;
};

// One cut-in section: its name, a minimum time in milliseconds, and its entries.
struct DemoSection
{
    const char* name;
    int minimumMs;
    std::vector<DemoEntry> entries;
};

std::string DemoTableText()
{
    namespace key = slgkey::demo;
    // Eight sections, DEMO_START with four entries and the others with one; every voice named here
    // is one of the recordings PilotVoices also lists.
    const std::vector<DemoSection> sections = {
        {"DEMO_START",
         9000,
         {{"MU1005", "-30,20,900", 5, "voice\\v05_002.wav", texts::kSlgDemoStart1, "", "3000,0,1"},
          {"MU1001", "-30,20,900", 1, "voice\\v01_006.wav", texts::kSlgDemoStart3, texts::kSlgDemoStart4,
           "3000,0,2"},
          {"MU2001", "160,25,3000", 0, "NULL", texts::kSlgDemoEnemy, "", "2500,0,3"},
          // The scene ends where the battle begins: on the flagship, close enough to see it.
          {"MU1000", "15,20,450", 5, "NULL", texts::kSlgDemoStart2, "", "2000,0,1"}}},
        {"DEMO_GENOCIDE",
         4000,
         {{"MU1002", "10,20,1200", 2, "voice\\v02_005.wav", texts::kSlgDemoWin1, texts::kSlgDemoWin2,
           "3500,0,4"}}},
        {"DEMO_DESTROY", 3000, {{"MU1000", "0,25,2500", 5, "NULL", texts::kSlgDemoWin2, "", "3000,0,1"}}},
        {"DEMO_DESTROY_NUM", 3000, {{"MU1000", "0,25,2500", 5, "NULL", texts::kSlgDemoWin2, "", "3000,0,1"}}},
        {"DEMO_ARRIVAL", 3000, {{"MU1000", "0,25,2500", 5, "NULL", texts::kSlgDemoWin2, "", "3000,0,1"}}},
        {"DEMO_PASSTIME",
         4000,
         {{"MU1000", "30,25,2800", 5, "voice\\v05_001.wav", texts::kSlgDemoTime, texts::kSlgDemoTime2,
           "3500,0,1"}}},
        {"DEMO_TIMEOVER", 3000, {{"MU1000", "0,25,2500", 5, "NULL", texts::kSlgDemoTime, "", "3000,0,1"}}},
        {"DEMO_LOSE",
         4000,
         {{"MU1000", "0,30,3000", 5, "NULL", texts::kSlgDemoLose, texts::kSlgDemoLose2, "4000,1500,1"}}},
    };
    datakit::IdxTable table;
    for (const DemoSection& section : sections)
    {
        Lines k;
        Put(k, {
                   {key::kMusic, "NULL"},
                   {key::kEntryCount, std::to_string(section.entries.size())},
                   {key::kMinimumMs, std::to_string(section.minimumMs)},
               });
        for (size_t j = 0; j < section.entries.size(); ++j)
        {
            const DemoEntry& e = section.entries[j];
            // Entry j's keys start at kEntries + j * kEntryStride.
            const int b = key::kEntries + key::kEntryStride * static_cast<int>(j);
            Put(k, {
                       {b + key::kUnit, e.unit},
                       {b + key::kCamera, e.camera},
                       {b + key::kFace, std::to_string(e.face)},
                       {b + key::kVoice, e.voice},
                       {b + key::kColour, "255,255,255"},
                       {b + key::kLines, e.line1},
                   });
            // The second line is written only when not empty, so a one-line entry leaves kLines +
            // 1 out.
            if (e.line2[0])
                Put(k, b + key::kLines + 1, e.line2);
            Put(k, b + key::kTiming, e.timing);
        }
        table.Section(section.name).lines = k;
    }
    return datakit::WriteIdxText(table);
}

// One DemoFaceSet section for depth index e, holding the count kPilots + 1 and faces ci0 to ci6,
// so a cut-in entry's face number is the pilot whose cut-in face BuildPictures draws.
std::string FaceSetText(int e)
{
    namespace key = slgkey::faceset;
    datakit::IdxTable table;
    Lines k;
    Put(k, key::kCount, std::to_string(kPilots + 1));
    for (int pilot = 0; pilot <= kPilots; ++pilot)
        Put(k, key::kFaces + pilot, "ci" + std::to_string(pilot) + Ext(e));
    table.Section("DemoFaceSet").lines = k;
    return datakit::WriteIdxText(table);
}

// ---------------------------------------------------------------------------------------------------------
// Battle parameters and the effect symbols

std::string ParamsText()
{
    namespace key = slgkey::params;
    // Writes the single PARAMS section: the specials of units 0x1001 to 0x1005, the notices, and
    // the unit marker's dials and mode colours. The special's mount 1 is where BuildUnitPack puts
    // WP0004 on the charged fighter.
    Lines k;
    // The beam special of unit 0x1001.
    Put(k, {
               {key::kSpecialOuter, "9000"},
               {key::kSpecialInner, "1500"},
               {key::kUnused102, "0"},
               {key::kSpecialMount, "1"},
               {key::kSpecialWeapon, "4"},
               {key::kChargeEffect, "EF_BEAMHIT"},
               {key::kBeamRadius, "300"},
               {key::kFireEffect, "EF_EXPLODE"},
               {key::kChargeTime, "2500"},
               {key::kBeamPull, "150"},
           });
    // The drones of unit 0x1002.
    for (int d = 0; d < 3; ++d)
        Put(k, key::kDroneModel + d, "model\\fighter.tbl");
    Put(k, {
               {key::kDroneOuter, "9000"},
               {key::kDroneInner, "3000"},
               {key::kDroneAim, "45"},
               {key::kDroneCost, "20"},
               {key::kDroneLaunchEffect, "EF_BEAMHIT"},
               {key::kDroneHitEffect, "EF_EXPLODE"},
               {key::kDroneLaunchSound, "SE_MISSILE"},
               {key::kDroneHitSound, "SE_EXPLODE_S"},
               {key::kDroneTrailEffect, "EF_TRAIL"},
               {key::kDockFrames, "Turret"},
               {key::kDockFrames + 1, "Engine"},
               {key::kDockEffect, "EF_BEAMHIT"},
               {key::kDockSound, "SE_SELECT"},
           });
    for (int d = 0; d < 3; ++d)
        Put(k, key::kDroneFlightModel + d, "model\\fighter.tbl");
    Put(k, {
               {key::kDronePower, "120"},
               {key::kDronePower + 1, "80"},
               {key::kOrphanEffect, "EF_EXPLODE"},
               {key::kDroneShot + slgkey::shot::kWidth, "1"},
               {key::kDroneShot + slgkey::shot::kColour, "120,200,255"},
               {key::kDroneShot + slgkey::shot::kStyles, "1,0"},
           });
    for (int d = 0; d < 3; ++d)
    {
        Put(k, {
                   {key::kDroneShot + slgkey::shot::kModelA + d, "model\\trail.tbl"},
                   {key::kDroneShot + slgkey::shot::kModelB + d, "model\\glow.tbl"},
               });
    }
    Put(k, {
               {key::kDroneShot + slgkey::shot::kRing, "16,16"},
               {key::kDroneShot + slgkey::shot::kInterval, "0.05"},
               {key::kDroneShot + slgkey::shot::kFrame, "Engine"},
               {key::kDroneShot + slgkey::shot::kSpeedScale, "ON"},
               {key::kDroneShot + slgkey::shot::kSound, "SE_ENGINE"},
           });
    // A three-second strike, drone 1 close behind, a four-second return; a light knock on the target.
    Put(k, {
               {key::kDroneFlightTime, "3000"},
               {key::kDrone1Delay, "800"},
               {key::kDroneReturnTime, "4000"},
           });
    // Six values into consecutive kDroneCurves keys.
    const char* curves[6] = {"2", "300", "1", "2", "250", "1"};
    for (int i = 0; i < 6; ++i)
        Put(k, key::kDroneCurves + i, curves[i]);
    // Pods and bits of unit 0x1003.
    Put(k, {
               {key::kBitCount, "4"},
               {key::kMarkerScale, "3000"},
               {key::kBitLaunchStagger, "800"},
               {key::kPodLaunchEffectA, "EF_BEAMHIT"},
               {key::kPodLaunchFrame, "Launch"},
               {key::kPodAttackTime, "6000"},
               {key::kPodLaunchSound, "SE_LASER"},
               {key::kPodFireSound, "SE_HIT"},
               {key::kPodLaunchEffectB, "EF_EXPLODE"},
               {key::kMarkerModel, "model\\podring.tbl"},
               {key::kPodSpeed, "3000"},
               {key::kPodTurn, "30"},
               {key::kPodTurn + 1, "60"},
               {key::kPodTurn + 2, "240"},
               {key::kPodMountTimes, "500"},
               {key::kPodMountTimes + 1, "800"},
               {key::kPodMountTimes + 2, "2000"},
               {key::kPodPowerFactor, "50"},
               {key::kPodRangeFactor, "1000"},
               {key::kPodMinRange, "0"},
           });
    // Bit0 to Bit3, the names of the bit frames the pod carrier's mounts 4 to 7 sit on.
    for (int i = 0; i < 4; ++i)
        Put(k, key::kPodTexts + i, "Bit" + std::to_string(i));
    Put(k, {
               {key::kPodOuter, "8000"},
               {key::kPodInner, "2000"},
               {key::kPodSpread, "40"},
               {key::kPodMuzzleEffect, "EF_BEAMHIT"},
               {key::kPodHitEffect, "EF_EXPLODE"},
               {key::kPodShotFireSound, "SE_LASER"},
               {key::kPodShotHitSound, "SE_HIT"},
               {key::kPodAccuracy, "50"},
               {key::kPodLaunchCost, "4"},
               {key::kPodMarkerLength, "1000"},
               {key::kPodColour, "255"},
               {key::kPodColour + 1, "160"},
               {key::kPodColour + 2, "240"},
               {key::kPodOrphanEffect, "EF_TRAIL"},
           });
    for (int d = 0; d < 3; ++d)
    {
        Put(k, {
                   {key::kExtraModel0 + d, "model\\glow.tbl"},
                   {key::kExtraModel1 + d, "model\\spark.tbl"},
                   {key::kPodModel + d, "model\\pod.tbl"},
               });
    }
    // The overdrive of unit 0x1004.
    Put(k, {
               {key::kOverdriveTracks, "0"},
               {key::kOverdriveTracks + 1, "0"},
               {key::kOverdriveStartSound, "SE_CHARGED"},
               {key::kOverdriveSound, "SE_ENGINE"},
               {key::kOverdriveOuter, "8000"},
               {key::kOverdriveInner, "1000"},
               {key::kOverdriveTime, "8000"},
               {key::kOverdriveAim, "60"},
               {key::kWindUpTime, "1000"},
               {key::kCoolDownTime, "2000"},
               {key::kOverdriveMaxRange, "9000"},
               {key::kOverdriveMinRange, "100"},
               {key::kOverdriveTimes, "400"},
               {key::kOverdriveTimes + 1, "400"},
               {key::kOverdriveTimes + 2, "200"},
               {key::kOverdriveFactors, "150"},
               {key::kOverdriveFactors + 1, "200"},
           });
    // The repair field of unit 0x1005.
    Put(k, {
               {key::kRepairChargeTime, "2000"},
               {key::kRepairFrame, "Engine"},
               {key::kRepairEffect, "EF_BEAMHIT"},
               {key::kRepairSound, "SE_CHARGED"},
               {key::kRepairFieldTime, "8000"},
           });
    // Notice n is slot n: the function keys' switches, then the prompts of the orders being entered.
    const char* notices[20] = {
        texts::kSlgNotice0,  texts::kSlgNotice1,  texts::kSlgNotice2,  texts::kSlgNotice3,
        texts::kSlgNotice4,  texts::kSlgNotice5,  texts::kSlgNotice6,  texts::kSlgNotice7,
        texts::kSlgNotice8,  texts::kSlgNotice9,  texts::kSlgNotice10, texts::kSlgNotice11,
        texts::kSlgNotice12, texts::kSlgNotice13, texts::kSlgNotice14, texts::kSlgNotice15,
        texts::kSlgNotice16, texts::kSlgNotice17, texts::kSlgNotice18, texts::kSlgNotice19};
    // kNotices is looked up by index rather than offset, so the twenty notice keys need not be
    // consecutive.
    for (int i = 0; i < 20; ++i)
        Put(k, key::kNotices[i], notices[i]);
    // The unit marker's dials and the colours of its seven modes.
    Put(k, {
               {key::kRangeBand, "5"},
               {key::kAimBand, "4"},
               {key::kRangeRadii, "64"},
               {key::kRangeRadii + 1, "52"},
               {key::kRangeRadii + 2, "40"},
               {key::kAimRadii, "44"},
               {key::kAimRadii + 1, "36"},
               {key::kAimRadii + 2, "26"},
               {key::kRingInner, "30"},
               {key::kRingWidth, "5"},
               {key::kRingStep, "2"},
               {key::kMarkerAlpha, "200"},
           });
    // Seven RGB triples written to kModeColours + 3m + c; mode 1's green, for example, goes to
    // kModeColours + 4.
    const int colours[7][3] = {{80, 200, 255}, {255, 80, 60},  {255, 160, 40}, {120, 255, 120},
                               {255, 240, 80}, {80, 255, 220}, {255, 255, 255}};
    for (int m = 0; m < 7; ++m)
        for (int c = 0; c < 3; ++c)
            Put(k, key::kModeColours + 3 * m + c, std::to_string(colours[m][c]));
    datakit::IdxTable table;
    table.Section("PARAMS").lines = k;
    return datakit::WriteIdxText(table);
}

// Every EF_ name in the tables above is one of these three symbols, numbered 0, 1 and 2.
std::string EffectSymbolsText()
{
    datakit::IdxTable table;
    // The numbers of the sample effect table (explosion, engine trail, beam hit).
    table.Section("EFFECT_Symbol2Number").lines = {
        {"EF_EXPLODE", "0"}, {"EF_TRAIL", "1"}, {"EF_BEAMHIT", "2"}};
    return datakit::WriteIdxText(table);
}

} // namespace

// Renders the map table once for both map folders, then writes the frame models, cut-in and
// face-set tables, debris table, unit pack, message sets, pictures, sounds, parameters, effect
// symbols and the two loading pictures.
void BuildBattleStage(GameFolder& out, GlyphText& text)
{
    const std::string map = MapTableText();
    out.Write(std::string(kBattleMapFolder32) + kBattleMapTable, map);
    out.Write(std::string(kBattleMapFolder16) + kBattleMapTable, map);
    BuildFrameModels(out);
    const std::string stage = kBattleStageFolder;
    out.Write(stage + kCutInTable, DemoTableText());
    out.Write(stage + kFaceSet32, FaceSetText(0));
    out.Write(stage + kFaceSet16, FaceSetText(1));
    // The debris table sits with the stage; its streaks name no files.
    for (const samplemodels::ModelFile& file : samplemodels::MakeDebris())
        out.Write(stage + kDebrisTable, file.bytes);
    BuildUnitPack(out);
    BuildMessageSets(out);
    BuildPictures(out, text);
    BuildSounds(out);
    out.Write(kBattleParams, ParamsText());
    out.Write(kBattleEffectSymbols, EffectSymbolsText());
    // The loading picture is painted once per depth and written through Opaque rather than Image.
    out.Opaque(kDepth32, kBattleLoading32, LoadingPicture(text), 0, 0, 0);
    out.Opaque(kDepth16, kBattleLoading16, LoadingPicture(text), 0, 0, 0);
}

} // namespace mkgame
