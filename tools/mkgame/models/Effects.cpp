#include "samplemodels/Effects.h"
#include "Values.h"

#include "datakit/IdxWriter.h"

#include <cstdio>
#include <string>

namespace samplemodels {
namespace {

struct EffectPart
{
    const char* model; // model table beside the effect table
    float start;       // seconds after the effect's creation
    float fadeIn;
    float life; // 0 = until the effect is stopped
    float fadeOut;
    int motion; // track or emission to play, -1 none
};

ModelFile EffectFile(const std::string& name, const std::vector<EffectPart>& parts)
{
    datakit::IdxTable table;
    table.Section("Description").lines.push_back({"Num", std::to_string(parts.size())});
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const EffectPart& part = parts[i];
        table.Section("Effect" + std::to_string(i)).lines = {
            {"#0", part.model},         {"#1", Decimal(part.start)},   {"#2", Decimal(part.fadeIn)},
            {"#3", Decimal(part.life)}, {"#4", Decimal(part.fadeOut)}, {"#5", std::to_string(part.motion)}};
    }
    const std::string text = datakit::WriteIdxText(table);
    return ModelFile{name, std::vector<uint8_t>(text.begin(), text.end())};
}

} // namespace

std::vector<ModelFile> MakeEffects()
{
    // Billboards do not wait hidden for a later start, so every billboard part starts with its effect.
    const std::vector<ModelFile> effects = {
        // The fireball plays its boards once (track 0) while the glow swells and the sparks turn.
        EffectFile("fx_explosion.tbl", {{"flash.tbl", 0.f, 0.f, 0.4f, 0.3f, 0},
                                        {"glow.tbl", 0.f, 0.05f, 0.2f, 0.5f, -1},
                                        {"spark.tbl", 0.f, 0.f, 0.5f, 0.3f, 0}}),
        // Emits without a time limit until the battle stops the effect.
        EffectFile("fx_trail.tbl",
                   {{"trail.tbl", 0.f, 0.2f, 0.f, 0.f, 0}, {"glow.tbl", 0.f, 0.2f, 0.f, 0.f, -1}}),
        // A hit is a brief spark: on a ship seen close up it marks the spot without covering the hull.
        EffectFile("fx_beamhit.tbl",
                   {{"spark.tbl", 0.f, 0.f, 0.15f, 0.1f, 0}, {"hitglow.tbl", 0.f, 0.03f, 0.05f, 0.15f, -1}}),
    };

    datakit::IdxTable table;
    datakit::IdxSection& list = table.Section("Effects");
    list.lines.push_back({"Num", std::to_string(effects.size())});
    for (size_t i = 0; i < effects.size(); ++i)
        list.lines.push_back({"#" + std::to_string(i), effects[i].name});
    const std::string text = datakit::WriteIdxText(table);

    std::vector<ModelFile> files;
    files.push_back(ModelFile{kEffectTable, std::vector<uint8_t>(text.begin(), text.end())});
    files.insert(files.end(), effects.begin(), effects.end());
    return files;
}

} // namespace samplemodels
