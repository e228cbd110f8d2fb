// The DDS reader on arbitrary bytes: a file is refused, or every level it places lies inside the input,
// halves the one above and decodes to exactly its pixels; decoded blocks encode and decode again without a
// fault.
#include "d3dx/dds.h"

#include <algorithm>
#include <cstdlib>

// The reader's refusals are expected here by the million: they are not printed.
namespace platform {
void LogError(const char*, ...) {}
} // namespace platform

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::d3dx;
    DdsFile file;
    if (!ParseDds(data, size, file))
    {
        Require(file.levels.empty());
        return 0;
    }
    Require(!file.levels.empty() && file.width >= 1 && file.height >= 1);
    Require(file.width <= kMaxImageSide && file.height <= kMaxImageSide);
    for (size_t i = 0; i < file.levels.size(); ++i)
    {
        const DdsLevel& level = file.levels[i];
        Require(level.offset >= kDdsHeaderBytes && level.offset <= size && level.size <= size - level.offset);
        Require(level.width == std::max<UINT>(1, file.width >> i) &&
                level.height == std::max<UINT>(1, file.height >> i));
        ArgbImage image;
        DecodeDdsLevel(file, data, static_cast<UINT>(i), image);
        Require(image.width == level.width && image.height == level.height &&
                image.pixels.size() == static_cast<size_t>(level.width) * level.height);
        if (file.compressed && i == 0)
        {
            const size_t pitch = static_cast<size_t>((image.width + 3) / 4) * BlockBytes(file.format);
            std::vector<uint8_t> blocks(pitch * ((image.height + 3) / 4));
            EncodeBlocks(file.format, image, blocks.data(), pitch);
            uint32_t again[16];
            DecodeBlock(file.format, blocks.data(), again);
        }
    }
    return 0;
}
