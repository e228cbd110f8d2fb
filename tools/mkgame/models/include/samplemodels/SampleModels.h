// The sample game's 3D models, made by code: two ship kinds with turrets and engines, a station with a
// turning ring and three rocks. Each model is a model table (key / index table with the "MeshModel"
// section) and the files it names: a .x text file with the frame tree, one .x file per level of detail, a
// motion file per animation set and its textures (DDS or PNG). File names are flat and start with the
// model's name, so that several models share one folder or one pack archive. Models face +z with +y up; the
// fighter is about 40 units long, the cruiser 150, the station's ring 260 across, the rocks 60 to 140.
//
// The game folder builder, the tests and the benchmarks all make the same bytes from these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace datakit {
class PackWriter;
}

namespace samplemodels {

struct ModelFile
{
    std::string name; // relative to the model's folder ("fighter_l0.x")
    std::vector<uint8_t> bytes;
};

struct Model
{
    std::string name;  // "fighter"
    std::string table; // the model table's file name ("fighter.tbl"), also the first of `files`
    std::vector<ModelFile> files;

    // What the table describes, for users that check or drive the model.
    std::vector<std::string> frames;     // frame names in the order the frame file defines them
    std::vector<std::string> animations; // animation set names, in the table's motion order
    int levels = 0;                      // levels of detail
    std::vector<size_t> triangles;       // per level, over all its meshes
    std::vector<float> switchIn;         // per level boundary: projected size at which the finer level
    std::vector<float> switchOut;        // comes in, and below which it goes again
};

enum class ModelKind
{
    Fighter, // frames Fighter > Turret > Barrel, Fighter > Engine; three levels; "TurretSwing"
    Cruiser, // frames Cruiser > Bridge, Turret1 > Barrel1, Turret2 > Barrel2, Engine; three levels;
             // "TurretTurn"
    Station, // frames Station > Hub, Ring, Dock; two levels; "RingSpin"
    Rock1,   // frame Rock; two levels each
    Rock2,
    Rock3,
};

constexpr ModelKind kAllModels[] = {ModelKind::Fighter, ModelKind::Cruiser, ModelKind::Station,
                                    ModelKind::Rock1,   ModelKind::Rock2,   ModelKind::Rock3};

Model MakeModel(ModelKind kind);

// A native path as the engine names files: with '\\' separators, since a model finds the files its table
// names in the table's folder, the part of its path up to the last '\\' or '+'.
std::string GameName(const std::filesystem::path& native);

// Writes every file of the model into `folder` (created when missing); returns the model table's path as
// the engine names it (GameName), ready for CMObjMgr::OpenMObj. Throws std::runtime_error when a file
// cannot be written.
std::string WriteModel(const Model& model, const std::filesystem::path& folder);

// Adds the model's files to a pack archive: tables and .x files as Z0 containers, textures as they are.
void AddToPack(datakit::PackWriter& pack, const Model& model);

// Writes the models into one pack archive (`directory`, usually "something.pak", and its part files
// beside it); returns the archive's name as the engine names it: open a model as that name + "+" + its
// table. Throws std::runtime_error when the archive cannot be written.
std::string WritePack(const std::vector<Model>& models, const std::filesystem::path& directory);

} // namespace samplemodels
