// Key / index tables in the binary "AIDX" form from arbitrary bytes, given straight to the binary reader.
// A table is refused or opens; every value found is a NUL-terminated string of its stored length inside
// the pool. Names are taken from the input's own pool so that lookups find something.
#include "OrnBase/CIdxRead.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class Table : public CIdxRead
{
public:
    using CIdxRead::impl_GetStrFromIdx;
    using CIdxRead::impl_GetStrFromKey;
    using CIdxRead::OpenFinalized;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CMem mem;
    if (size)
    {
        void* p = mem.Alloc(static_cast<unsigned int>(size));
        if (!p)
            return 0;
        std::memcpy(p, data, size);
    }
    Table table;
    const int sections = table.OpenFinalized(mem);
    if (sections < 0)
        std::abort();
    mem.Free(); // the table keeps nothing of the loaded bytes
    if (table.GetLastError() != 0)
    {
        if (table.OpenSection("A") || sections != 0)
            std::abort();
        return 0;
    }
    // NUL-separated strings of the input's last part: the pool in a well-formed table.
    std::vector<std::string> names;
    std::string current;
    for (size_t i = size > 4096 ? size - 4096 : 0; i < size && names.size() < 64; ++i)
    {
        if (data[i] == 0)
        {
            names.push_back(current);
            current.clear();
        }
        else
            current += static_cast<char>(data[i]);
    }
    for (const std::string& section : names)
    {
        if (!table.OpenSection(section.c_str()))
            continue;
        for (const std::string& key : names)
        {
            DWORD length = 0;
            if (const char* value = table.impl_GetStrFromKey(key.c_str(), &length))
                if (length == 0 || value[length - 1] != '\0')
                    std::abort();
        }
        for (int n = -1; n < 8; ++n)
        {
            DWORD length = 0;
            if (const char* value = table.impl_GetStrFromIdx(n, &length))
                if (length == 0 || value[length - 1] != '\0')
                    std::abort();
            table.GetIntFromIdx(n);
        }
    }
    return 0;
}
