#include "Models.h"

#include "datakit/PackWriter.h"
#include "samplemodels/Billboards.h"
#include "samplemodels/DebrisFlare.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"
#include "samplemodels/SampleModels.h"

#include <cstdio>
#include <string>

namespace mkgame {

const char* const kModelFolder = "slg\\model\\";
const char* const kModelPack = "slg\\model.pak";

void BuildModels(GameFolder& out)
{
    using samplemodels::ModelKind;
    for (ModelKind kind : {ModelKind::Fighter, ModelKind::Rock1, ModelKind::Rock2, ModelKind::Rock3})
        for (const samplemodels::ModelFile& file : samplemodels::MakeModel(kind).files)
            out.Write(kModelFolder + file.name, file.bytes);
    for (samplemodels::BillboardKind kind : samplemodels::kAllBillboards)
        for (const samplemodels::ModelFile& file : samplemodels::MakeBillboard(kind).files)
            out.Write(kModelFolder + file.name, file.bytes);
    for (const samplemodels::ModelFile& file : samplemodels::MakeEngineTrail().files)
        out.Write(kModelFolder + file.name, file.bytes);
    for (const samplemodels::ModelFile& file : samplemodels::MakeEffects())
        out.Write(kModelFolder + file.name, file.bytes);
    for (const auto& files : {samplemodels::MakeDebris(), samplemodels::MakeFlare()})
        for (const samplemodels::ModelFile& file : files)
            out.Write(kModelFolder + file.name, file.bytes);

    datakit::PackWriter pack;
    for (ModelKind kind : {ModelKind::Cruiser, ModelKind::Station})
        samplemodels::AddToPack(pack, samplemodels::MakeModel(kind));
    const datakit::PackWriter::Layout layout = pack.Build();
    out.Write(kModelPack, layout.directory);
    const std::string stem = std::string(kModelPack).substr(0, std::string(kModelPack).rfind('.'));
    for (size_t part = 0; part < layout.parts.size(); ++part)
    {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02d", static_cast<int>(part));
        out.Write(stem + suffix, layout.parts[part]);
    }
}

} // namespace mkgame
