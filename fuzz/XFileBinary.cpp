// .x binary and compressed bodies from arbitrary bytes: the first byte chooses the header (binary with 32- or
// 64-bit floats, or either compressed form), the rest is the body.
#include "XFileWalk.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    static const char* const kHeaders[] = {"xof 0303bin 0032", "xof 0303bin 0064", "xof 0303bzip0032",
                                           "xof 0302tzip0064"};
    const char* header = kHeaders[data[0] & 3];
    std::vector<uint8_t> file(header, header + 16);
    file.insert(file.end(), data + 1, data + size);
    xfuzz::OpenAndWalk(file.data(), file.size());
    return 0;
}
