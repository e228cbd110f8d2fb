// Flare tables (and debris tables, read the same way) from arbitrary bytes, without a device. The bytes are
// tried as a whole table and after a "Flare" section header, so that most inputs reach the value readers.
// Whatever the values, the point count stays within its bound and the weights are not negative.
#include "FuzzDir.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CFlare.h"
#include "OrnBase/CIdxRead.h"

#include <cstdlib>
#include <string>

namespace {

void Check(const CIdxRead& table)
{
    CFlare::Settings settings;
    CFlare::ReadSettings(table, settings);
    if (settings.samples.size() > size_t(CFlare::kMaxSamplePoints))
        std::abort();
    double total = 0;
    for (const CFlare::SamplePoint& point : settings.samples)
    {
        if (point.weight < 0)
            std::abort();
        total += point.weight;
    }
    if (settings.totalWeight < 0.f || (total == 0) != (settings.totalWeight == 0.f))
        std::abort();

    CDebris::Settings debris;
    CDebris::ReadSettings(table, debris);
    if (debris.pieceCount < 0)
        std::abort();
}

void Run(const std::string& path, const uint8_t* data, size_t size)
{
    if (!FuzzDir::Write(path, data, size))
        return;
    CIdxRead table;
    if (table.Open(path.c_str()) <= 0)
        return;
    if (table.OpenSection(CFlare::SECT_FLARE))
        Check(table);
    if (table.OpenSection(CDebris::SECT_DEBRIS))
        Check(table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("flare.tbl");
    if (size > (1u << 16))
        return 0;
    Run(path, data, size);
    std::string headed = "[Flare]\r\n";
    headed.append(reinterpret_cast<const char*>(data), size);
    Run(path, reinterpret_cast<const uint8_t*>(headed.data()), headed.size());
    return 0;
}
