/*
 * Builds the sample game models in code: ships, a station and three rocks. Each Design gives a
 * tree of named frames, the surfaces in Slot order, a callback that fills one frame's mesh at one
 * detail level, level switch values, turn animations and a generated texture. Assemble turns a
 * Design into a Model. The Model holds an index table, a frame-only .x file, one .x file per
 * detail level, one .x file per motion set and the texture bytes. MakeModel picks the design, and
 * WriteModel or WritePack then writes one model to a folder or several models into one pack.
 */
#include "samplemodels/SampleModels.h"

#include "Textures.h"
#include "samplemodels/Shapes.h"

#include "datakit/ByteWriter.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/XWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace samplemodels {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Material slots shared by the ships and the station: the textured hull first.
enum Slot : uint32_t
{
    // Faces store these numbers as material indices, and Build writes the design's surfaces in
    // list order, so each value must match the position of its surface in ShipSurfaces.
    kHull = 0,
    kGlass = 1,
    kGlow = 2,
    kMetal = 3,
};

// Returns the four surfaces in Slot order, so element k is the material of slot k. Only the hull
// carries the texture; fields that are not set keep Surface's defaults.
std::vector<Surface> ShipSurfaces(const char* texture)
{
    Surface hull;
    hull.specular = {0.5f, 0.5f, 0.5f};
    hull.power = 24;
    hull.texture = texture;
    Surface glass;
    glass.diffuse = {0.15f, 0.3f, 0.6f, 1};
    glass.specular = {1, 1, 1};
    glass.power = 60;
    Surface glow;
    glow.diffuse = {1, 0.55f, 0.2f, 1};
    glow.emissive = {1, 0.5f, 0.15f};
    Surface metal;
    metal.diffuse = {0.38f, 0.38f, 0.42f, 1};
    metal.specular = {0.3f, 0.3f, 0.3f};
    metal.power = 10;
    return {hull, glass, glow, metal};
}

// One node of a design's frame tree, linked to its parent by name rather than by index.
struct FrameSpec
{
    std::string name;
    std::string parent; // empty: a top-level frame
    // Becomes the frame's translation relative to its parent, through Translation.
    V3 offset;
};

// Fills the mesh of one frame at one level of detail (0 the finest).
using PartMaker = std::function<void(const std::string& frame, int detail, MeshBuilder& mesh)>;

// Everything Assemble needs for one model; Assemble takes it by value because it moves the
// animations and texture bytes out.
struct Design
{
    std::string name;
    std::vector<FrameSpec> frames;
    std::vector<Surface> surfaces;
    // Called once for every frame at every level; frames it adds nothing to get no mesh object.
    PartMaker parts;
    // With more than one level, switchIn and switchOut need at least levels - 1 entries each, or
    // the at() calls in Assemble throw std::out_of_range.
    int levels = 1;
    std::vector<float> switchIn, switchOut;
    struct Motion
    {
        std::string set;
        std::string file; // without the model's name: "swing" makes fighter_swing.x
        std::vector<datakit::XObject> animations;
    };
    std::vector<Motion> motions;
    std::string texture; // file name
    // Written as a file named `texture`, but only when that name is not empty.
    std::vector<uint8_t> textureBytes;
};

// Starts from the identity and sets elements 12 to 14, where this matrix keeps its offset, so the
// result only moves and never turns.
datakit::XMatrix Translation(const V3& v)
{
    datakit::XMatrix m = datakit::XIdentity();
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
    return m;
}

// The frame `name` with its children, each with its mesh at `detail` when detail is not negative; adds the
// meshes' triangles to `triangles`.
datakit::XObject FrameObject(const Design& design, const FrameSpec& frame, int detail, size_t* triangles)
{
    std::vector<datakit::XObject> children;
    // A negative detail makes a tree of frames with no meshes; the frame file and every motion
    // file are built this way.
    if (detail >= 0)
    {
        MeshBuilder mesh;
        design.parts(frame.name, detail, mesh);
        // Every frame adds to the count, even a frame with no triangles, so the total covers the
        // whole tree at this level.
        if (triangles)
            *triangles += mesh.TriangleCount();
        // Mesh names join model, frame and level, so fighter's Turret at level 1 gives
        // fighter_Turret_l1 and stays unique across the files.
        if (mesh.TriangleCount() > 0)
            children.push_back(datakit::MakeMesh(
                mesh.Build(design.surfaces), design.name + "_" + frame.name + "_l" + std::to_string(detail)));
    }
    // Finds the children by scanning all frames for ones that name this frame as parent, so
    // siblings keep the order they have in design.frames.
    for (const FrameSpec& child : design.frames)
        if (child.parent == frame.name)
            children.push_back(FrameObject(design, child, detail, triangles));
    return datakit::MakeFrame(frame.name, Translation(frame.offset), std::move(children));
}

// Only frames with an empty parent become objects at the top of the file; the rest are nested
// under them by FrameObject.
datakit::XFile FrameFile(const Design& design, int detail, size_t* triangles = nullptr)
{
    datakit::XFile file;
    for (const FrameSpec& frame : design.frames)
        if (frame.parent.empty())
            file.objects.push_back(FrameObject(design, frame, detail, triangles));
    return file;
}

std::vector<uint8_t> TextX(const datakit::XFile& file)
{
    return datakit::WriteX(file);
}

// %.6g keeps up to six significant digits, so 0.00125f gives "0.00125", and 0.09f / 70 gives
// "0.00128571".
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    return text;
}

// Makes the numbered keys of the table, so 3 gives "#3" and 100 gives "#100".
std::string Numbered(int n)
{
    std::string key(1, '#');
    key += std::to_string(n);
    return key;
}

// A key of a rotation about the frame's y axis. The file keeps the conjugate of the quaternion the frame
// turns by, w first.
datakit::XKey TurnKey(uint32_t ms, float radians)
{
    // The half angle goes into the quaternion, so a 90 degree turn stores about (0.7071, 0,
    // -0.7071, 0).
    return {ms, {std::cos(radians / 2), 0, -std::sin(radians / 2), 0}};
}

// A looping turn about y through the given angles, one key every `stepMs`; the last angle should bring the
// frame back to where the first began.
datakit::XObject TurnAnimation(const std::string& frame, const std::vector<float>& degrees, uint32_t stepMs)
{
    std::vector<datakit::XKey> keys;
    for (size_t i = 0; i < degrees.size(); ++i)
        keys.push_back(TurnKey(static_cast<uint32_t>(i) * stepMs, degrees[i] * kPi / 180));
    std::vector<datakit::XObject> blocks;
    // Key type 0 is the rotation key of the .x format, which matches the quaternions made by
    // TurnKey.
    blocks.push_back(datakit::MakeAnimationKey(0, keys));
    return datakit::MakeAnimation(frame, std::move(blocks), true);
}

Model Assemble(Design design)
{
    Model model;
    model.name = design.name;
    // The table is named after the model, for example fighter.tbl, and WriteModel and WritePack
    // return this file's path.
    model.table = design.name + ".tbl";
    model.levels = design.levels;
    model.switchIn = design.switchIn;
    model.switchOut = design.switchOut;
    for (const FrameSpec& frame : design.frames)
        model.frames.push_back(frame.name);

    datakit::IdxTable table;
    table.Section("MeshModel");
    table.Section("Description").lines = {{"Mode", "0"},    {"Light", "1"}, {"Specular", "1"},
                                          {"Gouraud", "1"}, {"Cull", "3"},  {"Overwrite", "0"}};
    auto& mesh = table.Section("Mesh");
    const std::string frameFile = design.name + "_frame.x";
    // The Mesh section names the frame file and the number of levels; the loop below adds "#0",
    // "#1" and so on, one per level file.
    mesh.lines = {{"Frame", frameFile}, {"Num", std::to_string(design.levels)}};
    std::vector<ModelFile> files;
    // The frame file holds only the frame tree, built with detail -1.
    files.push_back({frameFile, TextX(FrameFile(design, -1))});
    for (int level = 0; level < design.levels; ++level)
    {
        const std::string levelFile = design.name + "_l" + std::to_string(level) + ".x";
        mesh.lines.push_back({Numbered(level), levelFile});
        // Counted separately for each level, so model.triangles ends up with exactly one entry per
        // level.
        size_t triangles = 0;
        files.push_back({levelFile, TextX(FrameFile(design, level, &triangles))});
        model.triangles.push_back(triangles);
    }
    // Each pair of neighbouring levels gets a switch value, keyed #i for switchIn and #(100+i) for
    // switchOut. Fighter gives #0 0.003, #1 0.00125, #100 0.0025 and #101 0.001.
    if (design.levels > 1)
    {
        auto& lod = table.Section("LOD");
        for (int i = 0; i + 1 < design.levels; ++i)
            lod.lines.push_back({Numbered(i), Number(design.switchIn.at(i))});
        for (int i = 0; i + 1 < design.levels; ++i)
            lod.lines.push_back({Numbered(100 + i), Number(design.switchOut.at(i))});
    }
    // Each motion gets its own file: "swing" for fighter becomes fighter_swing.x, listed as #0
    // after the Num line.
    if (!design.motions.empty())
    {
        auto& motion = table.Section("Motion");
        motion.lines.push_back({"Num", std::to_string(design.motions.size())});
        for (size_t i = 0; i < design.motions.size(); ++i)
        {
            Design::Motion& m = design.motions[i];
            const std::string motionFile = design.name + "_" + m.file + ".x";
            motion.lines.push_back({Numbered(static_cast<int>(i)), motionFile});
            // The frames go along with the animation set, so that its references name objects of the file.
            datakit::XFile file = FrameFile(design, -1);
            file.objects.push_back(datakit::MakeAnimationSet(m.set, std::move(m.animations)));
            files.push_back({motionFile, TextX(file)});
            model.animations.push_back(m.set);
        }
    }
    // The table always comes first in model.files, followed by the frame file, the level files,
    // the motion files and, last, the texture.
    const std::string text = datakit::WriteIdxText(table);
    model.files.push_back({model.table, std::vector<uint8_t>(text.begin(), text.end())});
    for (ModelFile& f : files)
        model.files.push_back(std::move(f));
    if (!design.texture.empty())
        model.files.push_back({design.texture, std::move(design.textureBytes)});
    return model;
}

// Copies the texture's size and ARGB pixels into a DdsPicture and encodes it in the requested
// format.
std::vector<uint8_t> DdsOf(datakit::DdsFormat format, const Texture& texture)
{
    datakit::DdsPicture picture;
    picture.width = texture.width;
    picture.height = texture.height;
    picture.argb = texture.argb;
    return datakit::WriteDds(format, picture, 1);
}

Design Fighter()
{
    Design d;
    d.name = "fighter";
    // The Turret and Engine frames hang from the hull, and Barrel hangs from Turret, so the barrel
    // follows the turret's swing.
    d.frames = {{"Fighter", "", {0, 0, 0}},
                {"Turret", "Fighter", {0, 2.8f, -2}},
                {"Barrel", "Turret", {0, 0.9f, 0.8f}},
                {"Engine", "Fighter", {0, 0, -17}}};
    d.texture = "fighter.dds";
    d.surfaces = ShipSurfaces("fighter.dds");
    d.levels = 3;
    d.switchIn = {0.003f, 0.00125f};
    d.switchOut = {0.0025f, 0.001f};
    d.parts = [](const std::string& frame, int detail, MeshBuilder& m) {
        // The finest level uses 16 slices and 10 stacks, the middle level 10 and 6, and the
        // coarsest 6 and 4.
        const int segs = detail == 0 ? 16 : detail == 1 ? 10 : 6;
        const int stacks = detail == 0 ? 10 : detail == 1 ? 6 : 4;
        if (frame == "Fighter")
        {
            m.UseMaterial(kHull);
            m.Sphere(Pose::At(0, 0, 0), {4.5f, 3, 18}, segs, stacks);
            m.Box(Pose::At(0, 3.5f, -12), {0.35f, 2.5f, 3});
            // The two finer levels build separate wings, a canopy and cannons. The coarsest uses
            // one plate of half width 13.5, which spans both wings, since 8.5 + 5 = 13.5.
            if (detail < 2)
            {
                m.Box(Pose::At(8.5f, -0.5f, -4), {5, 0.4f, 3.5f});
                m.Box(Pose::At(-8.5f, -0.5f, -4), {5, 0.4f, 3.5f});
                m.UseMaterial(kGlass);
                // At detail 0 the canopy uses 16 * 3 / 4 = 12 slices and 10 / 2 + 1 = 6 stacks.
                m.Sphere(Pose::At(0, 2, 6), {1.8f, 1.5f, 4.5f}, segs * 3 / 4, stacks / 2 + 1);
                m.UseMaterial(kMetal);
                m.Cylinder(Pose::Forward(13.5f, -0.5f, -8), 9, 0.8f, 0.2f, segs / 2);
                m.Cylinder(Pose::Forward(-13.5f, -0.5f, -8), 9, 0.8f, 0.2f, segs / 2);
            }
            else
            {
                m.Box(Pose::At(0, -0.5f, -4), {13.5f, 0.4f, 3.5f});
            }
        }
        else if (frame == "Turret")
        {
            m.UseMaterial(kMetal);
            if (detail < 2)
            {
                m.Cylinder(Pose::At(0, 0, 0), 0.8f, 1.8f, 1.6f, segs);
                m.UseMaterial(kHull);
                m.Sphere(Pose::At(0, 0.8f, 0), {1.6f, 1.0f, 1.6f}, segs, stacks / 2 + 1);
            }
            else
            {
                m.Box(Pose::At(0, 0.6f, 0), {1.5f, 0.6f, 1.5f});
            }
        }
        else if (frame == "Barrel")
        {
            m.UseMaterial(kMetal);
            if (detail < 2)
            {
                m.Cylinder(Pose::Forward(-0.5f, 0, 0), 6, 0.3f, 0.25f, segs / 2);
                m.Cylinder(Pose::Forward(0.5f, 0, 0), 6, 0.3f, 0.25f, segs / 2);
            }
            else
            {
                m.Box(Pose::At(0, 0, 3), {0.8f, 0.25f, 3});
            }
        }
        else if (frame == "Engine")
        {
            m.UseMaterial(kMetal);
            // The engine shell is left open, because caps is false, and a short glowing disc sits
            // 3.2 units down its length.
            m.Cylinder(Pose::Backward(0, 0, 0), 3.5f, 2.6f, 2.0f, segs, false);
            m.UseMaterial(kGlow);
            m.Cylinder(Pose::Backward(0, 0, 3.2f), 0.3f, 1.9f, 1.9f, segs);
        }
    };
    d.motions.push_back({"TurretSwing", "swing", {}});
    // The turret swings to 50 degrees, back, to -50 degrees and back, one key per second, so the
    // cycle lasts 4 s and ends where it began.
    d.motions.back().animations.push_back(TurnAnimation("Turret", {0, 50, 0, -50, 0}, 1000));
    PlatingStyle style;
    style.base = 0xFF9AA4B4;
    style.accent = 0xFFB03028;
    style.seed = 11;
    // Opaque: DXT1 (its header carries no alpha flag), so 16-bit play loads it as R5G6B5.
    d.textureBytes = DdsOf(datakit::DdsFormat::DXT1, Plating(128, style));
    return d;
}

Design Cruiser()
{
    Design d;
    d.name = "cruiser";
    d.frames = {{"Cruiser", "", {0, 0, 0}},
                {"Bridge", "Cruiser", {0, 9, -25}},
                {"Turret1", "Cruiser", {0, 7.5f, 34}},
                {"Barrel1", "Turret1", {0, 1.5f, 2}},
                {"Turret2", "Cruiser", {0, 7.5f, 8}},
                {"Barrel2", "Turret2", {0, 1.5f, 2}},
                {"Engine", "Cruiser", {0, 0, -50}}};
    d.texture = "cruiser.dds";
    d.surfaces = ShipSurfaces("cruiser.dds");
    d.levels = 3;
    d.switchIn = {0.0012f, 0.0005f};
    d.switchOut = {0.001f, 0.0004f};
    d.parts = [](const std::string& frame, int detail, MeshBuilder& m) {
        // Cylinders and spheres use 16, 8 or 5 segments by level.
        const int segs = detail == 0 ? 16 : detail == 1 ? 8 : 5;
        if (frame == "Cruiser")
        {
            m.UseMaterial(kHull);
            m.Box(Pose::At(0, 0, 0), {12, 7, 50});
            m.Cylinder(Pose::Forward(0, 0, 50), 22, 10, 2, segs);
            // The finer levels build two long side pods, each 70 units long; the coarsest builds
            // one wide box instead.
            if (detail < 2)
            {
                m.Cylinder(Pose::Forward(14, -2, -45), 70, 4, 4, segs);
                m.Cylinder(Pose::Forward(-14, -2, -45), 70, 4, 4, segs);
            }
            else
            {
                m.Box(Pose::At(0, -2, -10), {18, 4, 35});
            }
            m.UseMaterial(kMetal);
            m.Box(Pose::At(0, -9, -5), {6, 3, 35});
        }
        else if (frame == "Bridge")
        {
            m.UseMaterial(kHull);
            m.Box(Pose::At(0, 3, 0), {6, 4, 8});
            m.UseMaterial(kGlass);
            m.Sphere(Pose::At(0, 6.5f, 3), {4, 2, 4}, segs, segs / 2 + 1);
            // The mast is built only at the finest level.
            if (detail == 0)
            {
                m.UseMaterial(kMetal);
                m.Cylinder(Pose::At(0, 7, -4), 8, 0.4f, 0.1f, 4);
            }
        }
        else if (frame == "Turret1" || frame == "Turret2")
        {
            m.UseMaterial(kMetal);
            m.Cylinder(Pose::At(0, -1, 0), 2.5f, 5, 4.5f, segs);
            m.UseMaterial(kHull);
            m.Sphere(Pose::At(0, 1.5f, 0), {4.5f, 2.5f, 5}, segs, segs / 2 + 1);
        }
        else if (frame == "Barrel1" || frame == "Barrel2")
        {
            m.UseMaterial(kMetal);
            if (detail < 2)
            {
                m.Cylinder(Pose::Forward(-1.2f, 0, 0), 14, 0.6f, 0.5f, segs / 2);
                m.Cylinder(Pose::Forward(1.2f, 0, 0), 14, 0.6f, 0.5f, segs / 2);
            }
            else
            {
                m.Box(Pose::At(0, 0, 7), {1.8f, 0.5f, 7});
            }
        }
        else if (frame == "Engine")
        {
            // Three nozzles sit side by side at x = -7, 0 and 7, each an open shell with a glowing
            // disc 7.5 units in.
            for (float x : {-7.f, 0.f, 7.f})
            {
                m.UseMaterial(kMetal);
                m.Cylinder(Pose::Backward(x, 0, 0), 8, 4.5f, 3.6f, segs, false);
                m.UseMaterial(kGlow);
                m.Cylinder(Pose::Backward(x, 0, 7.5f), 0.4f, 3.5f, 3.5f, segs);
            }
        }
    };
    // Both turrets turn a full circle, in opposite directions, at 1.5 s a quarter turn, so the
    // cycle lasts 6 s.
    datakit::XObject one = TurnAnimation("Turret1", {0, 90, 180, 270, 360}, 1500);
    datakit::XObject two = TurnAnimation("Turret2", {0, -90, -180, -270, -360}, 1500);
    d.motions.push_back({"TurretTurn", "turn", {}});
    d.motions.back().animations.push_back(std::move(one));
    d.motions.back().animations.push_back(std::move(two));
    PlatingStyle style;
    style.base = 0xFF7C8470;
    style.accent = 0xFFD0A020;
    style.window = 0xFFFFE08A;
    style.seed = 23;
    // Opaque pixels with the RGB-only pixel-format flags: R5G6B5 in 16-bit play.
    d.textureBytes = DdsOf(datakit::DdsFormat::X8R8G8B8, Plating(128, style));
    return d;
}

Design Station()
{
    Design d;
    d.name = "station";
    // The root frame Station gets no geometry from parts, so FrameObject gives it no mesh.
    d.frames = {{"Station", "", {0, 0, 0}},
                {"Hub", "Station", {0, 0, 0}},
                {"Ring", "Station", {0, 0, 0}},
                {"Dock", "Station", {0, -52, 0}}};
    d.texture = "station.png";
    d.surfaces = ShipSurfaces("station.png");
    d.levels = 2;
    d.switchIn = {0.0006f};
    d.switchOut = {0.0005f};
    d.parts = [](const std::string& frame, int detail, MeshBuilder& m) {
        const int segs = detail == 0 ? 20 : 8;
        if (frame == "Hub")
        {
            m.UseMaterial(kHull);
            m.Cylinder(Pose::At(0, -40, 0), 80, 14, 14, segs);
            // Using half as many stacks as slices keeps the end domes coarse, for example 20
            // slices and 10 stacks at detail 0.
            m.Sphere(Pose::At(0, 40, 0), {18, 12, 18}, segs, segs / 2);
            m.Sphere(Pose::At(0, -40, 0), {18, 12, 18}, segs, segs / 2);
            m.UseMaterial(kMetal);
            m.Cylinder(Pose::At(0, 50, 0), 30, 1, 0.3f, detail == 0 ? 6 : 3);
        }
        else if (frame == "Ring")
        {
            m.UseMaterial(kHull);
            m.Torus(Pose::At(0, 0, 0), 120, 10, detail == 0 ? 48 : 20, detail == 0 ? 12 : 6);
            m.UseMaterial(kMetal);
            // There are four spokes, 90 degrees apart. Each starts at the hub's radius of 14 and
            // runs 98 units to 112, just inside the ring's inner edge of 120 - 10 = 110.
            for (int k = 0; k < 4; ++k)
                m.Cylinder(Pose::Right(14, 0, 0).TurnedY(static_cast<float>(k) * kPi / 2), 98, 3, 3,
                           detail == 0 ? 8 : 4, false);
        }
        else if (frame == "Dock")
        {
            m.UseMaterial(kMetal);
            m.Box(Pose::At(0, 0, 0), {10, 6, 10});
            m.UseMaterial(kGlow);
            m.Sphere(Pose::At(0, -8, 0), {2, 2, 2}, 8, 4);
        }
    };
    d.motions.push_back({"RingSpin", "spin", {}});
    // The ring turns a quarter every 10 s, one full turn in 40 s.
    d.motions.back().animations.push_back(TurnAnimation("Ring", {0, 90, 180, 270, 360}, 10000));
    PlatingStyle style;
    style.base = 0xFFA8A8B0;
    style.accent = 0;
    style.window = 0xFFFFF0B0;
    style.seed = 37;
    d.textureBytes = EncodePng(Plating(128, style));
    return d;
}

// The index chooses a radius and a tint from the tables, and names the model rock1, rock2 or
// rock3.
Design Rock(int index)
{
    static const float kRadius[3] = {30, 45, 70};
    static const uint32_t kTint[3] = {0xFF8A7F70, 0xFF7A7A80, 0xFF806850};
    Design d;
    d.name = "rock" + std::to_string(index + 1);
    d.frames = {{"Rock", "", {0, 0, 0}}};
    d.texture = d.name + ".png";
    Surface stone;
    stone.texture = d.texture;
    d.surfaces = {stone};
    d.levels = 2;
    // The finer level while the rock is larger than about 40 units on the projected figure's scale.
    d.switchIn = {0.09f / kRadius[index]};
    d.switchOut = {0.075f / kRadius[index]};
    const float radius = kRadius[index];
    // The seed is 101, 8020 or 15939 by index. It drives both the shape and the texture, so each
    // rock comes out the same on every build.
    const uint32_t seed = static_cast<uint32_t>(index) * 7919u + 101u;
    d.parts = [radius, seed](const std::string& frame, int detail, MeshBuilder& m) {
        if (frame == "Rock")
            m.Rock(Pose::At(0, 0, 0), radius, 0.28f, seed, detail == 0 ? 24 : 10, detail == 0 ? 16 : 7);
    };
    d.textureBytes = EncodePng(RockSurface(64, kTint[index], seed));
    return d;
}

} // namespace

Model MakeModel(ModelKind kind)
{
    switch (kind)
    {
    case ModelKind::Fighter:
        return Assemble(Fighter());
    case ModelKind::Cruiser:
        return Assemble(Cruiser());
    case ModelKind::Station:
        return Assemble(Station());
    case ModelKind::Rock1:
    case ModelKind::Rock2:
    case ModelKind::Rock3:
    {
        // Assumes that Rock1, Rock2 and Rock3 are consecutive values, so Rock2 gives index 1.
        const int index = static_cast<int>(kind) - static_cast<int>(ModelKind::Rock1);
        return Assemble(Rock(index));
    }
    }
    // Reached only by a value that none of the cases above lists.
    throw std::invalid_argument("unknown sample model");
}

// Turns the native path into the game's form with backslashes, so out/fighter.tbl becomes
// out\fighter.tbl.
std::string GameName(const std::filesystem::path& native)
{
    std::string name = native.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string WriteModel(const Model& model, const std::filesystem::path& folder)
{
    std::error_code error;
    // A failure to create the folder is not thrown here; it shows up as the first file that cannot
    // be written.
    std::filesystem::create_directories(folder, error);
    for (const ModelFile& file : model.files)
        if (!datakit::WriteFile((folder / file.name).string(), file.bytes))
            throw std::runtime_error("cannot write " + (folder / file.name).string());
    // Returns the path of the model's table in the game's form, since the table is what points to
    // the other files.
    return GameName(folder / model.table);
}

// Files go in under their bare names, so models share one pack because each file name begins with
// its model's name.
void AddToPack(datakit::PackWriter& pack, const Model& model)
{
    for (const ModelFile& file : model.files)
    {
        // The .x and .tbl files go through AddZ0; the DDS and PNG textures are added as they are.
        const bool text = file.name.ends_with(".x") || file.name.ends_with(".tbl");
        if (text)
            pack.AddZ0(file.name, file.bytes, 9);
        else
            pack.Add(file.name, file.bytes);
    }
}

// `directory` is the pack file's own path; only its parent folder is created.
std::string WritePack(const std::vector<Model>& models, const std::filesystem::path& directory)
{
    datakit::PackWriter pack;
    for (const Model& model : models)
        AddToPack(pack, model);
    std::error_code error;
    if (directory.has_parent_path())
        std::filesystem::create_directories(directory.parent_path(), error);
    if (!pack.Write(directory.string()))
        throw std::runtime_error("cannot write " + directory.string());
    return GameName(directory);
}

} // namespace samplemodels
