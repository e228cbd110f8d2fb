#include "samplemodels/Particles.h"
#include "Values.h"

#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace samplemodels {

namespace {

// Two soft puffs side by side, 32 pixels each: a hot white-blue one and a cooler, dimmer violet one.
datakit::DdsPicture PuffTexture()
{
    constexpr uint32_t cell = 32;
    datakit::DdsPicture picture{cell * 2, cell, {}};
    picture.argb.resize(size_t(picture.width) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            const bool cool = x >= cell;
            const float fx = ((x % cell) + 0.5f) / float(cell) * 2.f - 1.f;
            const float fy = (y + 0.5f) / float(cell) * 2.f - 1.f;
            const float fall = std::max(0.f, 1.f - std::sqrt(fx * fx + fy * fy));
            picture.argb[size_t(y) * picture.width + x] =
                cool ? Argb(fall * 0.6f, 0.55f, 0.45f, 0.9f) : Argb(fall, 0.8f + 0.2f * fall, 0.9f, 1.f);
        }
    return picture;
}

} // namespace

Model MakeEngineTrail()
{
    Model model;
    model.name = "trail";
    model.table = "trail.tbl";
    const std::string texture = "trail.dds";

    datakit::IdxTable table;
    table.Section("Particle").lines = {
        {"Num", "1"},        {"#0", "0"},         // the only kind
        {"#1", "0"},                              // track 0
        {"#2", "0.05"},                           // fade-in
        {"#3", "0.3"},                            // life 0.3 +/- 0.05
        {"#4", "0.1"},       {"#5", "0.3"},       // fade-out 0.3 +/- 0.05
        {"#6", "0.1"},       {"#7", "0.3,0.3,0"}, // size varies by +/- 15 %
        {"#8", "1.5,1.5,0"},                      // and grows 150 % a second
        {"#9", "20"},                             // speed 20 +/- 5 units a second
        {"#10", "10"},       {"#11", "-20"},      // slowing down
        {"#12", "5"},        {"#13", "0,0,0"},
        {"#14", "0,0,180"}, // turning up to 90 degrees a second either way
    };
    // Additive (2), unlit, flat, both sides, drawn over everything.
    table.Section("Description").lines = {{"Mode", "2"},    {"Light", "0"}, {"Specular", "0"},
                                          {"Gouraud", "0"}, {"Cull", "1"},  {"Overwrite", "1"}};
    table.Section("Mesh").lines = {
        {"Tex", texture}, {"Num", "2"}, {"#0", "0"},  {"#1", "0"},    {"#2", "0.5"},
        {"#3", "1"},      {"#4", "6"},  {"#5", "6"},  {"#10", "0.5"}, {"#11", "0"},
        {"#12", "1"},     {"#13", "1"}, {"#14", "8"}, {"#15", "8"},
    };
    table.Section("Animation").lines = {{"Num", "1"}};
    table.Section("Anim_0").lines = {{"Num", "2"}, {"Loop", "0"},   {"#0", "0"},
                                     {"#1", "1"},  {"#100", "0.2"}, {"#101", "0.5"}};
    model.animations.push_back("Anim_0");
    table.Section("Emitter").lines = {
        {"Num", "1"},     {"#0", "0"}, // cone
        {"#1", "0"},                   // particle kind 0
        {"#2", "0.03"},                // interval
        {"#3", ""},                    // no frame: the model's origin
        {"#4", "0.5"},                 // start 0 to 0.5 units out
        {"#5", "0"},      {"#6", "8"}, // within 8 degrees of the axis
        {"#7", "360"},                 // all the way round
        {"#8", "0,0,-1"},              // aiming backwards
        {"#9", "0"},      {"#10", "0"}, {"#11", "0"},
        {"#12", "0"},     {"#13", "1"}, // world space: the trail stays behind as the ship moves
    };
    const std::string text = datakit::WriteIdxText(table);
    model.files.push_back({model.table, std::vector<uint8_t>(text.begin(), text.end())});
    model.files.push_back({texture, datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, PuffTexture())});
    return model;
}

} // namespace samplemodels
