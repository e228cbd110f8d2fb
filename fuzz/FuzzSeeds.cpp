// Writes each fuzzer's seed corpus: a few small valid files of its format, laid out as the fuzzer takes its
// input (option bytes first where it reads them), so that a run starts inside the readers rather than at
// their first refusal. Usage: FuzzSeeds <folder>; each fuzzer's seeds go to <folder>/<fuzzer>/.
#include "datakit/ByteWriter.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/PrmWriter.h"
#include "datakit/RatWriter.h"
#include "datakit/SaveWriter.h"
#include "datakit/StageMeshWriter.h"
#include "datakit/TanWriter.h"
#include "datakit/TbmWriter.h"
#include "datakit/WaveWriter.h"
#include "datakit/XWriter.h"
#include "datakit/Z0Writer.h"

#include "SlgKeys.h"

#include "samplemodels/DebrisFlare.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"
#include "slgsample/SampleTables.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using slgsample::Keys;
using slgsample::NumberedTable;

// Copies the characters of the text byte for byte, with no terminating NUL, so a seed ends where
// the text does.
Bytes Of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Option bytes in front of a file.
Bytes Prefixed(Bytes options, const Bytes& file)
{
    // The option bytes come first and the file follows, matching fuzzers that read their options
    // from the front of the input.
    options.insert(options.end(), file.begin(), file.end());
    return options;
}

// Seed files are named seed0, seed1 and so on, with a separate count for each fuzzer's folder. A
// failed write is reported and remembered, but later seeds are still written.
class Corpus
{
public:
    explicit Corpus(std::filesystem::path root) : m_root(std::move(root)) {}
    void Add(const std::string& fuzzer, const Bytes& bytes)
    {
        const std::filesystem::path folder = m_root / fuzzer;
        std::filesystem::create_directories(folder);
        // The post-increment gives this fuzzer's first seed the name seed0. m_counts creates the
        // entry at zero on first use.
        const std::string name = "seed" + std::to_string(m_counts[fuzzer]++);
        if (!datakit::WriteFile((folder / name).string(), bytes))
        {
            std::fprintf(stderr, "FuzzSeeds: cannot write %s\n", (folder / name).string().c_str());
            // The run goes on after a failed write, so one bad path does not hide the rest of the
            // corpus. main reports the failure through its exit status.
            m_ok = false;
        }
    }
    bool Ok() const { return m_ok; }

private:
    std::filesystem::path m_root;
    std::map<std::string, int> m_counts;
    bool m_ok = true;
};

datakit::IdxTable SmallTable()
{
    datakit::IdxTable table;
    // The numbered keys jump from #0 to #12, so one seed has both a present and a skipped index.
    table.Section("BASE").lines = {
        {"TBI", "tbi\\"}, {"ADV_SYS", "vq_advsys.tbl"}, {"#0", "zero"}, {"#12", "12"}};
    table.Section("SPEAKER").lines = {{"001", "A"}, {"002", "B"}};
    return table;
}

datakit::XFile SmallModel()
{
    datakit::XMeshData mesh;
    // The four corners of a 2-by-2 square in the z = 0 plane. The two faces share the diagonal
    // from vertex 0 to vertex 2, and every normal points along +z.
    mesh.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.normals = {{0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}};
    mesh.texcoords = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
    datakit::XMaterial material;
    material.texture = "tex.dds";
    mesh.materials = {material};
    datakit::XFile x;
    // The frame Body is moved one unit up and holds both the mesh and a child frame, Turret. The
    // animation below refers to that child by its name.
    x.objects.push_back(datakit::MakeFrame(
        "Body", datakit::XTranslation(0, 1, 0),
        {datakit::MakeMesh(mesh, "Square"), datakit::MakeFrame("Turret", datakit::XIdentity())}));
    x.objects.push_back(datakit::MakeAnimationSet(
        "Spin", {datakit::MakeAnimation(
                    "Turret", {datakit::MakeAnimationKey(2, {{0, {0.f, 0.f, 0.f}}, {1000, {0.f, 1.f, 0.f}}})},
                    true)}));
    return x;
}

void Pictures(Corpus& c)
{
    datakit::Picture picture = datakit::SolidPicture(4, 3, 0x80FF8040);
    // The same 4-by-3 picture is cut into pieces, so the image and TBM seeds carry a piece list as
    // well as pixels.
    picture.pieces = datakit::GridPieces(4, 3, 2, 2);
    const Bytes t32 = datakit::WriteImage(datakit::ImageKind::T32, picture);
    c.Add("ImageFileFuzzer", t32);
    c.Add("ImageFileFuzzer", datakit::WriteImage(datakit::ImageKind::A4444, picture));
    c.Add("ImageFileFuzzer",
          datakit::WriteImage(datakit::ImageKind::A1555, datakit::SolidPicture(2, 2, 0xFF00FF00)));
    c.Add("TbmFileFuzzer", datakit::WriteTbm(16, picture));
    c.Add("TbmFileFuzzer", datakit::WriteTbm(32, picture));

    datakit::TanFile tan;
    tan.width = 4;
    tan.height = 3;
    // The T32 bytes from above are reused as the first frame of the TAN file, so both image kinds
    // appear in one container.
    tan.images = {t32, datakit::WriteImage(datakit::ImageKind::A4444, picture)};
    tan.sequences = {{1, {{0, 100}, {1, 50}}}, {2, {{1, 200}}}};
    c.Add("TanFileFuzzer", datakit::WriteTan(tan));
    tan.flags = datakit::kTanPlayOnce;
    // After the play-once flag is set, only the first of the two sequences is kept. This gives a
    // second TAN seed with different flags and a different sequence count.
    tan.sequences.resize(1);
    c.Add("TanFileFuzzer", datakit::WriteTan(tan));

    c.Add("PrmFileFuzzer", datakit::WritePrm(datakit::RectPrm(0, 0, 64, 32, 0xFF102030)));
    datakit::PrmFile fan = datakit::RectPrm(-5, -5, 5, 5, 0x80FFFFFF);
    // The rectangle's primitive type and vertex list are replaced by five vertices, so the seed
    // differs from the plain rectangle above in both fields.
    fan.primitiveType = 6;
    fan.vertices = {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {-5, 0}};
    c.Add("PrmFileFuzzer", datakit::WritePrm(fan));

    datakit::RatLayout rat;
    rat.frameCount = 10;
    rat.endFrame = 9;
    rat.idleFrame = 5;
    datakit::RatPicture button;
    button.file = "button.T32";
    button.flags = datakit::kRatDecideSound;
    button.buttonId = 1;
    button.keys = {datakit::RatKey{}, datakit::RatKey{}};
    // The second key sits at frame 9, which equals endFrame, so the button's key list spans the
    // whole layout.
    button.keys[1].frame = 9;
    button.keys[1].x = 40;
    button.keys[1].sound = 2;
    datakit::RatPicture copy;
    // The second picture refers back to picture 0 by index instead of naming a file, and is placed
    // in group 1.
    copy.copyOf = 0;
    copy.group = 1;
    copy.keys = {datakit::RatKey{}};
    rat.pictures = {button, copy};
    c.Add("RatFileFuzzer", datakit::WriteRat(rat));
    rat.flags = datakit::kRatExclusive;
    // Adds the exclusive flag and a single track on top of the first layout, so both RAT seeds
    // share the same pictures.
    rat.tracks = std::vector<datakit::RatTrack>{{1, {datakit::RatKey{}}}};
    c.Add("RatFileFuzzer", datakit::WriteRat(rat));

    const datakit::DdsPicture dds = datakit::SolidDds(8, 4, 0xC0408020);
    // The same 8-by-4 solid picture is written in each of six pixel formats, giving one DDS seed
    // per format.
    for (datakit::DdsFormat format :
         {datakit::DdsFormat::A8R8G8B8, datakit::DdsFormat::R5G6B5, datakit::DdsFormat::A4R4G4B4,
          datakit::DdsFormat::L8, datakit::DdsFormat::DXT1, datakit::DdsFormat::DXT5})
        c.Add("DdsFileFuzzer", datakit::WriteDds(format, dds, 3));
}

void Containers(Corpus& c)
{
    const Bytes text = Of(datakit::WriteIdxText(SmallTable()));
    c.Add("Z0ExpandFuzzer", datakit::MakeZ0(text));
    // Besides the table text, two Z0 seeds: 300 repeated bytes at level 1 and three bytes at level
    // 9, so both ends of the level range appear.
    c.Add("Z0ExpandFuzzer", datakit::MakeZ0(Bytes(300, 'a'), datakit::AtLevel(1)));
    c.Add("Z0ExpandFuzzer", datakit::MakeZ0(Bytes{1, 2, 3}, datakit::AtLevel(9)));

    // Members at the places of the fuzzer's part files (x.p00: a container, then 3000 bytes; x.p01: 100
    // bytes; x.p03: 5 bytes).
    using datakit::ArxFileId;
    // The value in the top four bits matches the part named in the comment above: 0 for x.p00, 1u
    // << 28 for x.p01 and 3u << 28 for x.p03. Each length stays within that part's stated size,
    // for example 100 bytes in x.p01.
    c.Add("ArxDirectoryFuzzer", datakit::EncodeArxDirectory({{ArxFileId("a"), 0, 100},
                                                             {ArxFileId("vq_base.tbl"), 1u << 28, 50},
                                                             {ArxFileId("z0"), 0, 40}}));
    c.Add("ArxDirectoryFuzzer", datakit::EncodeArxDirectory({{ArxFileId("se\\click.wav"), 3u << 28, 5},
                                                             {ArxFileId("m0"), 200, 3000},
                                                             {ArxFileId("b"), 1u << 28, 100}}));

    c.Add("IdxTextFuzzer", text);
    // The same table written with bare newlines instead of the writer's default line ends.
    c.Add("IdxTextFuzzer", Of(datakit::WriteIdxText(SmallTable(), "\n")));
    c.Add("IdxTextFuzzer", Of(NumberedTable({{"UD1001",
                                              {{slgkey::unitdef::kSymbol, "UD1001"},
                                               {slgkey::unitdef::kMarkerLength, "40"},
                                               {slgkey::unitdef::kMarkerColour, "1,2,3"}}}})));
    // The binary fuzzer gets the AIDX form of the same small table, plus a one-section, one-line
    // table as a minimal case.
    c.Add("IdxBinaryFuzzer", datakit::WriteAidx(SmallTable()));
    datakit::IdxTable one;
    one.Section("S").lines = {{"#1", "x"}};
    c.Add("IdxBinaryFuzzer", datakit::WriteAidx(one));

    c.Add("SlgUiPathsFuzzer",
          Prefixed({5, 0}, Of(NumberedTable({{"Paths", {{0, "ui\\"}, {1, "slg\\"}, {2, "font\\"}}},
                                             {"Cursor", {{0, "cursor\\"}, {1, "raw text"}, {2, "arrow.T32"}}},
                                             {"RMenu", {{0, "menu\\"}, {2, "ring.rat"}, {3, "item.T32"}}},
                                             {"Radar", {{0, "radar\\"}, {2, "dot.T32"}}}}))));
}

void Sounds(Corpus& c)
{
    // One sine signal feeds both the 16-bit PCM seed and the IMA ADPCM seed, so the two differ
    // only in encoding.
    const std::vector<int16_t> sine = datakit::Sine(600, 1, 22050, 440, 8000);
    c.Add("WaveFileFuzzer", datakit::WaveFile(datakit::PcmFormat(1, 22050, 16), datakit::Pcm16Bytes(sine)));
    // 0x80 is the midpoint of unsigned 8-bit PCM, so this stereo seed is 400 bytes of silence.
    c.Add("WaveFileFuzzer", datakit::WaveFile(datakit::PcmFormat(2, 11025, 8), Bytes(400, 0x80)));
    c.Add("WaveFileFuzzer",
          datakit::WaveFile(datakit::FloatFormat(1, 44100), datakit::FloatBytes({0.f, .5f, -.5f})));
    const datakit::ImaAdpcm ima = datakit::EncodeImaAdpcm(sine, 1, 22050, 256);
    datakit::WaveOptions fact;
    // The fact chunk carries the encoder's frame count, as compressed WAVE formats use.
    fact.factSamples = ima.frames;
    c.Add("WaveFileFuzzer", datakit::WaveFile(ima.format, ima.data, fact));
}

void Models(Corpus& c)
{
    const datakit::XFile model = SmallModel();
    const Bytes text = datakit::WriteX(model);
    c.Add("XFileTextFuzzer", text);
    datakit::XFile templated = model;
    // Adds a template named Thing with its own GUID. Its FLOAT member is sized by the DWORD member
    // n, so the text reader meets a template whose array bound is another member.
    templated.templates.push_back({"Thing",
                                   datakit::ParseXGuid("01234567-89AB-CDEF-0123-456789ABCDEF"),
                                   {{"DWORD", "n", {}}, {"FLOAT", "v", {"n"}}},
                                   false,
                                   {}});
    c.Add("XFileTextFuzzer", datakit::WriteX(templated));
    // The binary fuzzer's first byte picks the header; the body follows the writer's own header.
    const std::pair<uint8_t, datakit::XWriteOptions> forms[] = {
        {0, {datakit::XFormat::Binary, false}},
        {1, {datakit::XFormat::Binary, true}},
        {2, {datakit::XFormat::CompressedBinary, false}},
        {3, {datakit::XFormat::CompressedText, true, "0302"}},
    };
    for (const auto& [option, options] : forms)
    {
        const Bytes file = datakit::WriteX(model, options);
        // The writer's first 16 bytes are dropped and the one option byte is put in their place.
        // Each of the four forms pairs an option value with the writer settings for that header.
        c.Add("XFileBinaryFuzzer", Prefixed({option}, Bytes(file.begin() + 16, file.end())));
    }

    datakit::StageMesh walls;
    walls.name = "Mesh_stage";
    datakit::AddStageBox(walls, -100.f, -100.f, 100.f, 100.f);
    // Both stage seeds use the mesh name Mesh_stage and the option byte 0. One is a box of walls
    // from -100 to 100 and the other is a single triangle.
    c.Add("StageMeshFuzzer", Prefixed({0}, Of(datakit::StageMeshText({walls}))));
    datakit::StageMesh area;
    area.name = "Mesh_stage";
    area.vertices = {{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}, {0.f, 0.f, 10.f}};
    area.faces = {{0, 1, 2}};
    c.Add("StageMeshFuzzer", Prefixed({0}, Of(datakit::StageMeshText({area}))));

    // Of all the files of the sample effects, only the effect table becomes a seed.
    for (const samplemodels::ModelFile& file : samplemodels::MakeEffects())
        if (file.name == samplemodels::kEffectTable)
            c.Add("EffectTableFuzzer", file.bytes);
    datakit::IdxTable effect;
    // A one-entry table whose entry 0 names e. The effect fuzzer writes its input under that name
    // too, so this entry reaches the effect file reader with the seed's own bytes.
    effect.Section("Effect").lines = {{"Num", "1"}, {"#0", "e"}};
    c.Add("EffectTableFuzzer", Of(datakit::WriteIdxText(effect)));
    // Flare and debris models each give their own table. FlareTableFuzzer reads both kinds through
    // the same path.
    for (const auto& files : {samplemodels::MakeFlare(), samplemodels::MakeDebris()})
        for (const samplemodels::ModelFile& file : files)
            if (file.name == samplemodels::kFlareTable || file.name == samplemodels::kDebrisTable)
                c.Add("FlareTableFuzzer", file.bytes);
    const samplemodels::Model trail = samplemodels::MakeEngineTrail();
    for (const samplemodels::ModelFile& file : trail.files)
        if (file.name == trail.table)
            c.Add("ParticleTableFuzzer", file.bytes);
}

// The STAGE section over the fuzzer's meshes (walls.x, area.x, arrival.x) and units (codes 0x1001, 0x2001).
Keys Stage()
{
    Keys k = slgsample::StageRules({2, 1});
    // The eleven tuning keys kTuning to kTuning + 10 get 1.5 + i as text. For example, i = 0 gives
    // "1.500000" and i = 10 gives "11.500000", because std::to_string prints six decimals.
    for (int i = 0; i <= 10; i++)
        k[slgkey::stage::kTuning + i] = std::to_string(1.5 + i);
    return k;
}

Keys UnitDefinition(const std::string& name, bool mounted)
{
    Keys k = {{slgkey::unitdef::kSymbol, name},          {slgkey::unitdef::kName, "Unit"},
              {slgkey::unitdef::kSide, "SD20"},          {slgkey::unitdef::kClass, "CL11"},
              {slgkey::unitdef::kName2, "Second"},       {slgkey::unitdef::kMarkerLength, "40"},
              {slgkey::unitdef::kMarkerWidth, "20"},     {slgkey::unitdef::kMarkerColour, "1,2,3"},
              {slgkey::unitdef::kModel, "m0.x"},         {slgkey::unitdef::kModel + 1, "m1.x"},
              {slgkey::unitdef::kModel + 2, "m2.x"},     {slgkey::unitdef::kDeathEffect, "EF01"},
              {slgkey::unitdef::kDeathTime, "1500"},     {slgkey::unitdef::kDeathEffectFollows, "YES"},
              {slgkey::unitdef::kReplanInterval, "250"}, {slgkey::unitdef::kCruiseFloorTurnRate, "90"},
              {slgkey::unitdef::kEvasion, "1.5"},        {slgkey::unitdef::kShotFactor, "0.25"},
              {slgkey::unitdef::kGrades, "A+"},          {slgkey::unitdef::kGrades + 1, "E-"},
              {slgkey::unitdef::kGrades + 2, "X+"}};
    // A mounted unit gets one mount, one attachment and one frame part. Each uses keys formed as a
    // base plus a field offset. An unmounted unit has none of these keys.
    if (mounted)
    {
        k[slgkey::unitdef::kMountCount] = "1";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountFrame] = "Turret";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountTurnRate] = "90";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountAutomatic] = "YES";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountMuzzleInterval] = "200";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountWeapon] = "WP0001";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountMuzzleCount] = "1";
        k[slgkey::unitdef::kMounts + slgkey::unitdef::kMountMuzzles] = "Barrel";
        k[slgkey::unitdef::kAttachmentCount] = "1";
        k[slgkey::unitdef::kAttachments + slgkey::unitdef::kAttachmentModel] = "NULL";
        k[slgkey::unitdef::kAttachments + slgkey::unitdef::kAttachmentFrame] = "Engine";
        k[slgkey::unitdef::kFramePartCount] = "1";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kWidth] = "3";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kColour] = "10,20,30";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kStyles] = "1,0";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kRing] = "8,4";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kInterval] = "0.05";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kFrame] = "NULL";
        k[slgkey::unitdef::kFrameParts + slgkey::shot::kSpeedScale] = "ON";
    }
    return k;
}

Keys Weapon()
{
    // The colour has one component inside 0 to 255, one above it and one negative, so the colour
    // reader sees all three cases in one value.
    return {{slgkey::weapon::kSymbol, "WP0001"},
            {slgkey::weapon::kName, "Gun"},
            {slgkey::weapon::kName2, "Gun2"},
            {slgkey::weapon::kModel, "w0.x"},
            {slgkey::weapon::kModel + 1, "w1.x"},
            {slgkey::weapon::kAimCone, "180"},
            {slgkey::weapon::kReloadTime, "2.5"},
            {slgkey::weapon::kAccuracy, "0.75"},
            {slgkey::weapon::kColour, "255,300,-4"},
            {slgkey::weapon::kFullAccelerationAngle, "0.5"},
            {slgkey::weapon::kBrakingAngle, "1"},
            {slgkey::weapon::kMuzzleEffect, "EF01"},
            {slgkey::weapon::kMuzzleEffectFollows, "ON"},
            {slgkey::weapon::kTargetClasses, "CL11"},
            {slgkey::weapon::kTargetClasses + 1, "CL13"},
            {slgkey::weapon::kTargetClasses + 2, "CL05"}};
}

void Battle(Corpus& c)
{
    // Over the files the fuzzer writes beside the table.
    const Bytes scene = Of(NumberedTable({{"SCENE", slgsample::Scene({"B0", "B1", "B2"}, "L1", 3)}}));
    c.Add("MapSceneFuzzer", Prefixed({0x01}, scene));
    // The same scene under four different option bytes, so each option setting starts from a table
    // that parses.
    c.Add("MapSceneFuzzer", Prefixed({0x13}, scene));
    c.Add("MapSceneFuzzer", Prefixed({0x41}, scene));
    c.Add("MapSceneFuzzer", Prefixed({0x00}, scene));

    std::vector<std::pair<std::string, Keys>> stage = {{"STAGE", Stage()}};
    // The sections are pushed after STAGE, so index 1 below is AW_UNIT and index 2 is EF_UNIT.
    // MF_UNIT, LF_UNIT and MO_UNIT stay empty.
    for (const char* section : {"AW_UNIT", "EF_UNIT", "MF_UNIT", "LF_UNIT", "MO_UNIT"})
        stage.push_back({section, {}});
    stage[1].second = {{slgkey::placement::kFirst + slgkey::placement::kUnitId, "MU1001"},
                       {slgkey::placement::kFirst + slgkey::placement::kDefinition, "YES"},
                       {slgkey::placement::kFirst + slgkey::placement::kMessageSet, "1000,0,3000"}};
    stage[2].second = {{slgkey::placement::kFirst + slgkey::placement::kUnitId, "MU2001"},
                       {slgkey::placement::kFirst + slgkey::placement::kDefinition, "YES"},
                       {slgkey::placement::kFirst + slgkey::placement::kMessageSet, "-3000,0,1000"}};
    const Bytes map = Of(NumberedTable(stage));
    c.Add("MapStageFuzzer", Prefixed({0x00}, map));
    c.Add("MapStageFuzzer", Prefixed({0x05}, map));
    c.Add("MapStageFuzzer", Prefixed({0x10}, map));

    c.Add("SlgUnitDefFuzzer",
          Of(NumberedTable({{"UD1001", UnitDefinition("UD1001", true)}, {"WP0001", Weapon()}})));
    c.Add("SlgUnitDefFuzzer",
          Of(NumberedTable({{"UD1001", UnitDefinition("UD1001", false)}, {"WP0001", Weapon()}})));
    c.Add("SlgUnitFuzzer", Of(NumberedTable({{"AW1001", UnitDefinition("AW1001", true)},
                                             {"EF2001", UnitDefinition("EF2001", true)},
                                             {"WP0001", Weapon()}})));
    // Unlike the seed above, the first unit here is unmounted while the second keeps its mount, so
    // one input mixes both layouts.
    c.Add("SlgUnitFuzzer", Of(NumberedTable({{"AW1001", UnitDefinition("AW1001", false)},
                                             {"EF2001", UnitDefinition("EF2001", true)},
                                             {"WP0001", Weapon()}})));
}

void Story(Corpus& c)
{
    // Labels A and B at offsets into the file that follows.
    const std::string scenario =
        "ID MAIN\r\n:START\r\n\\SaveLabel(one)\r\nw098 = 1\r\n\\Chapter(1)\r\n"
        "\\Bgm(1,2,3,0,2.0)\r\n\\SceneChg(1,1,0,0,0,0,0)\r\n@0(\r\nText.\r\n\\Speaker(1)\r\n"
        "\\Face(1,21,0,11)\r\n\\Se(2,2,1,1)\r\n\"Line.\"\\Wait(10)\r\n@(ss\r\n\\SelStart\r\n"
        ":A\r\n\\TimeAdd(1)\r\n\\Exit(1)\r\n:B\r\n\\GetRand(3)\r\n\\Exit(2)\r\n/\r\n";
    const auto at = [&](const char* label) {
        const uint32_t offset = static_cast<uint32_t>(scenario.find(label));
        // The label's offset in the scenario text, as four bytes. The two offsets, for A and then
        // B, make the eight-byte prefix.
        return datakit::ByteWriter().U32(offset).Take();
    };
    Bytes labels = at(":A\r\n");
    const Bytes b = at(":B\r\n");
    labels.insert(labels.end(), b.begin(), b.end());
    c.Add("ScenarioStepFuzzer", Prefixed(labels, Of(scenario)));
    c.Add("ScenarioStepFuzzer",
          Prefixed(Bytes(8, 0), Of("ID MAIN\r\n:START\r\n\\Movie(1)\r\n\\Exit(0)\r\n/\r\n")));

    // Bit 1 with offset zero and nothing to lay over: the fuzzer's own good blobs.
    c.Add("AdventureStateFuzzer", {0x02, 0, 0, 0});
    c.Add("AdventureStateFuzzer", {0x03, 0, 0, 0});
    // The same option bits as the seed above, followed by an offset byte of 8 and four more bytes.
    c.Add("AdventureStateFuzzer", {0x03, 8, 0, 0, 1, 0, 0, 0});

    std::vector<int32_t> settings(36, 1);
    c.Add("SaveFilesFuzzer", Prefixed({0x01}, datakit::SettingsFile(settings)));
    // A second settings file with 33 zero values and a different tag argument from the 36-value
    // file above.
    c.Add("SaveFilesFuzzer", Prefixed({0x01}, datakit::SettingsFile(std::vector<int32_t>(33, 0), "VQS0")));
    datakit::SaveImage save;
    save.heroines.resize(3);
    save.blob0 = {1, 2, 3, 4};
    c.Add("SaveFilesFuzzer", Prefixed({0x01}, datakit::SaveFile(save)));
    // Option 0x00 with a Z0-packed empty save, next to option 0x01 with plain files.
    c.Add("SaveFilesFuzzer", Prefixed({0x00}, datakit::MakeZ0(datakit::SaveFile(datakit::SaveImage{}))));

    // A chapter table: variants of places by block, place and number, each conditions and texts.
    datakit::IdxTable chapter;
    chapter.Section("1_0_0001").lines = {{"ID", "101"},      {"TIME", "08:00-18:00"}, {"ON_01", "3"},
                                         {"OFF_01", "4"},    {"P_01", "w098,0,1"},    {"CHAR01", "2"},
                                         {"CHAR02", "A"},    {"FACE", "11"},          {"SPEAKER", "1"},
                                         {"COM_1", "Come."}, {"COM_2", "Now."}};
    // Only the first variant has conditions, characters and a face. The others have an ID, a time
    // window and text, with the third window just 30 minutes long.
    chapter.Section("1_0_0002").lines = {
        {"ID", "102"}, {"TIME", "00:00-23:59"}, {"FACE", "0"}, {"COM_1", "x"}};
    chapter.Section("2_1_0001").lines = {{"ID", "103"}, {"TIME", "12:00-12:30"}, {"COM_1", "y"}};
    c.Add("MapEventTableFuzzer", Of(datakit::WriteIdxText(chapter)));
    // The same chapter table in text and in binary AIDX form.
    c.Add("MapEventTableFuzzer", datakit::WriteAidx(chapter));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: FuzzSeeds <folder>\n");
        // A wrong argument count exits with 2, apart from the exit status 1 that means some seed
        // could not be written.
        return 2;
    }
    Corpus corpus(argv[1]);
    // Each group adds to its own fuzzers' folders. The seed numbers depend only on the order of
    // Add calls within a fuzzer.
    Pictures(corpus);
    Containers(corpus);
    Sounds(corpus);
    Models(corpus);
    Battle(corpus);
    Story(corpus);
    return corpus.Ok() ? 0 : 1;
}
