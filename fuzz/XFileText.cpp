// .x text bodies from arbitrary bytes behind a text header; the input may also bring its own header.
#include "XFileWalk.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    if (size >= 4 && std::memcmp(data, "xof ", 4) == 0)
    {
        xfuzz::OpenAndWalk(data, size);
        return 0;
    }
    static const char kHeader[] = "xof 0303txt 0032\n";
    std::vector<uint8_t> file(kHeader, kHeader + sizeof kHeader - 1);
    file.insert(file.end(), data, data + size);
    xfuzz::OpenAndWalk(file.data(), file.size());
    return 0;
}
