/*
 * Builds the sample billboard models: glow, hitglow, flash and spark. Atlas paints a procedural
 * texture cell by cell through a callback. Billboard then writes a key / index table that lists
 * the texture, each board's UV rectangle and size, and optional animation tracks that step through
 * boards over time. It returns that table and the A8R8G8B8 DDS texture as the model's files.
 * MakeBillboard picks the builder for a kind.
 */
#include "samplemodels/Billboards.h"
#include "Values.h"

#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace samplemodels {

namespace {

struct Board
{
    float u0, v0, u1, v1, width, height;
};

struct Track
{
    bool loop;
    std::vector<std::pair<int, float>> keys; // board, seconds
};

// A picture of across x down cells of `cell` pixels, each painted by paint(cell index, x, y) with x and
// y from -1 to 1 across the cell.
datakit::DdsPicture Atlas(uint32_t cell, uint32_t across, uint32_t down,
                          const std::function<uint32_t(int, float, float)>& paint)
{
    datakit::DdsPicture picture{cell * across, cell * down, {}};
    picture.argb.resize(size_t(picture.width) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            // Cells are numbered row by row: with cell 32 and across 2, pixel (40, 35) lies in
            // cell (35/32)*2 + 40/32 = 3.
            const int index = static_cast<int>((y / cell) * across + x / cell);
            // Pixel centres are mapped into -1..1, so the 32 pixels of a cell run from -0.96875 to
            // 0.96875 and never reach the edge exactly.
            const float fx = ((x % cell) + 0.5f) / float(cell) * 2.f - 1.f;
            const float fy = ((y % cell) + 0.5f) / float(cell) * 2.f - 1.f;
            picture.argb[size_t(y) * picture.width + x] = paint(index, fx, fy);
        }
    return picture;
}

Model Billboard(const std::string& name, const datakit::DdsPicture& texture, const std::vector<Board>& boards,
                const std::vector<Track>& tracks)
{
    Model model;
    model.name = name;
    model.table = name + ".tbl";
    const std::string textureName = name + ".dds";

    datakit::IdxTable table;
    table.Section("Billboard").lines = {{"Name", name}};
    // Additive (2), unlit, flat, both sides, drawn over everything.
    table.Section("Description").lines = {{"Mode", "2"},    {"Light", "0"}, {"Specular", "0"},
                                          {"Gouraud", "0"}, {"Cull", "1"},  {"Overwrite", "1"}};
    datakit::IdxSection& mesh = table.Section("Mesh");
    mesh.lines = {{"Tex", textureName}, {"Num", std::to_string(boards.size())}};
    for (size_t i = 0; i < boards.size(); ++i)
    {
        const Board& b = boards[i];
        const float values[6] = {b.u0, b.v0, b.u1, b.v1, b.width, b.height};
        // Board i stores its six values under keys 10*i to 10*i+5, so board 1 gets #10 (u0)
        // through #15 (height).
        for (size_t v = 0; v < 6; ++v)
            mesh.lines.push_back({"#" + std::to_string(10 * i + v), Decimal(values[v])});
    }
    // A model without tracks gets no Animation section and no animation names.
    if (!tracks.empty())
    {
        table.Section("Animation").lines = {{"Num", std::to_string(tracks.size())}};
        for (size_t k = 0; k < tracks.size(); ++k)
        {
            datakit::IdxSection& section = table.Section("Anim_" + std::to_string(k));
            section.lines = {{"Num", std::to_string(tracks[k].keys.size())},
                             {"Loop", tracks[k].loop ? "1" : "0"}};
            for (size_t j = 0; j < tracks[k].keys.size(); ++j)
            {
                // Key j of a track stores its board index under #j and its duration in seconds
                // under #(j+100), e.g. the third key at #2 and #102.
                section.lines.push_back({"#" + std::to_string(j), std::to_string(tracks[k].keys[j].first)});
                section.lines.push_back({"#" + std::to_string(j + 100), Decimal(tracks[k].keys[j].second)});
            }
            // Each track's section name is also recorded in model.animations, in the same order as
            // its track number.
            model.animations.push_back("Anim_" + std::to_string(k));
        }
    }
    const std::string text = datakit::WriteIdxText(table);
    model.files.push_back({model.table, std::vector<uint8_t>(text.begin(), text.end())});
    model.files.push_back({textureName, datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, texture)});
    return model;
}

Model Glow(const char* name, float size)
{
    const datakit::DdsPicture texture = Atlas(32, 1, 1, [](int, float x, float y) {
        // fall is 1 at the centre and 0 from the cell's inscribed circle outward; squaring it for
        // alpha makes the edge fade softer.
        const float fall = std::max(0.f, 1.f - std::sqrt(x * x + y * y));
        return Argb(fall * fall, 0.75f + 0.25f * fall, 0.85f + 0.15f * fall, 1.f);
    });
    return Billboard(name, texture, {{0.f, 0.f, 1.f, 1.f, size, size}}, {});
}

Model Flash()
{
    // Four stages of a fireball, growing and cooling from white-yellow to red.
    const datakit::DdsPicture texture = Atlas(32, 2, 2, [](int stage, float x, float y) {
        // Stage 0 to 3 gives radii 0.45, 0.6, 0.75 and 0.9, and pixels outside the radius are
        // fully transparent.
        const float radius = 0.45f + 0.15f * float(stage);
        const float d = std::sqrt(x * x + y * y) / radius;
        if (d >= 1.f)
            return 0u;
        const float heat = (1.f - d) * (1.f - 0.2f * float(stage));
        return Argb((1.f - d * d) * (1.f - 0.15f * float(stage)), 1.f, 0.35f + 0.65f * heat,
                    0.1f + 0.8f * heat * heat);
    });
    std::vector<Board> boards;
    for (int i = 0; i < 4; ++i)
    {
        // Board i takes quadrant (i % 2, i / 2) of the 2 by 2 atlas, so board 3 is the lower right
        // half-by-half square.
        const float u = float(i % 2) * 0.5f;
        const float v = float(i / 2) * 0.5f;
        // Sizes grow linearly from 40 to 80: 40, 53.3, 66.7 and 80.
        const float size = 40.f + 40.f * float(i) / 3.f;
        boards.push_back({u, v, u + 0.5f, v + 0.5f, size, size});
    }
    // Track 0 plays boards 0 to 3 once at 0.1 s each. Track 1 loops boards 2 and 3 at 0.08 s each.
    return Billboard(
        "flash", texture, boards,
        {Track{false, {{0, 0.1f}, {1, 0.1f}, {2, 0.1f}, {3, 0.1f}}}, Track{true, {{2, 0.08f}, {3, 0.08f}}}});
}

Model Spark()
{
    // Board 0 a '+' star, board 1 the same turned by 45 degrees.
    const datakit::DdsPicture texture = Atlas(16, 2, 1, [](int turned, float x, float y) {
        if (turned)
        {
            // s is cos 45 degrees, so this rotates (x, y) by 45 degrees before the same star is
            // painted.
            const float s = 0.70710678f;
            const float tx = (x + y) * s;
            y = (y - x) * s;
            x = tx;
        }
        // Arms are non-zero only where the smaller of |x| and |y| is under 1/6, and they fade
        // toward the cell edge. core is a disc of radius 1/3.
        const float ray = std::max(0.f, 1.f - std::min(std::fabs(x), std::fabs(y)) * 6.f) *
                          std::max(0.f, 1.f - std::max(std::fabs(x), std::fabs(y)));
        const float core = std::max(0.f, 1.f - std::sqrt(x * x + y * y) * 3.f);
        const float a = std::min(1.f, ray + core);
        return Argb(a, 1.f, 0.95f, 0.5f + 0.5f * core);
    });
    // The two boards are the left and right halves of the 2-by-1 atlas, each 12 units square, and
    // the one track alternates them every 0.05 s.
    return Billboard("spark", texture, {{0.f, 0.f, 0.5f, 1.f, 12.f, 12.f}, {0.5f, 0.f, 1.f, 1.f, 12.f, 12.f}},
                     {Track{true, {{0, 0.05f}, {1, 0.05f}}}});
}

} // namespace

Model MakeBillboard(BillboardKind kind)
{
    switch (kind)
    {
    case BillboardKind::Glow:
        return Glow("glow", 20.f);
    case BillboardKind::HitGlow:
        return Glow("hitglow", 6.f);
    case BillboardKind::Flash:
        return Flash();
    case BillboardKind::Spark:
        // Spark breaks out of the switch instead of returning inside it, so Spark and any value
        // the cases do not list reach the return Spark() below.
        break;
    }
    return Spark();
}

} // namespace samplemodels
