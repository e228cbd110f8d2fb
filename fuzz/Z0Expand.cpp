// The Z0 expanders on arbitrary bytes: both memory variants must agree (but for an empty expansion), succeed
// only with the header's size and CRC, and the stream reader must end every input without a fault.
#include "OrnBase/ZComp.h"
#include "OrnBase/ZStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int length = static_cast<int>(size);
    CMem target;
    const int toCMem = ZUncompressMem2CMem(data, length, target);
    unsigned char* out = nullptr;
    int outSize = 0;
    const int toMem = ZUncompressMem2Mem(data, length, &out, &outSize);
    // The CMem form refuses an empty expansion before it looks at the stream; otherwise both agree.
    const bool emptyHeader = size >= 6 && (data[2] | data[3] | data[4] | data[5]) == 0;
    if (toCMem == -3 ? !emptyHeader : toCMem != toMem)
        std::abort();
    if (toCMem == 0)
    {
        const uint32_t n =
            (uint32_t(data[2]) << 24) | (uint32_t(data[3]) << 16) | (uint32_t(data[4]) << 8) | data[5];
        const uint32_t crc =
            (uint32_t(data[6]) << 24) | (uint32_t(data[7]) << 16) | (uint32_t(data[8]) << 8) | data[9];
        if (target.GetSize() != n || static_cast<uint32_t>(outSize) != n ||
            std::memcmp(target.GetPtr(), out, n) != 0 ||
            (ZCrc32(0xFFFFFFFFu, static_cast<const unsigned char*>(target.GetPtr()), n) ^ 0xFFFFFFFFu) != crc)
            std::abort();
    }
    else if (target.GetPtr() && toCMem != -4)
        std::abort();
    std::free(out);

    // The stream layer behind the header, through a memory file.
    if (size > 10)
        if (FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb"))
        {
            std::fseek(file, 10, SEEK_SET);
            if (ZSTREAM stream = ZStreamOpen(file, "rb"))
            {
                unsigned char piece[4096];
                size_t total = 0;
                int got;
                while ((got = ZStreamRead(stream, piece, sizeof piece)) > 0 && total < (64u << 20))
                    total += static_cast<size_t>(got);
                ZStreamClose(stream);
            }
            else
                std::fclose(file);
        }
    return 0;
}
