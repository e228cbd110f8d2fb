// Key / index tables in the text form from arbitrary bytes. Every value found is a NUL-terminated string of
// its stored length inside the table, the copying getters agree with the pointer ones, and each token of
// the input tried as a section or key name either finds something or reports why.
#include "FuzzDir.h"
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
};

// Runs of bytes between the grammar's delimiters and brackets: likely names.
std::vector<std::string> Tokens(const uint8_t* data, size_t size)
{
    std::vector<std::string> tokens;
    std::string current;
    for (size_t i = 0; i <= size && tokens.size() < 48; ++i)
    {
        const char c = i < size ? static_cast<char>(data[i]) : '\n';
        if (std::strchr("\t\n\r\x1A /;=[]#", c) || c == 0)
        {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    return tokens;
}

void Check(const Table& table, const char* value, DWORD length)
{
    if (!value)
    {
        if (table.GetLastError() == 0)
            std::abort();
        return;
    }
    if (length == 0 || value[length - 1] != '\0')
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("table.tbl");
    if (size > (1u << 16) || !FuzzDir::Write(path, data, size))
        return 0;
    Table table;
    const int sections = table.Open(path.c_str());
    if (sections < 0)
        std::abort();
    const std::vector<std::string> tokens = Tokens(data, size);
    for (const std::string& section : tokens)
    {
        if (!table.OpenSection(section.c_str()))
            continue;
        for (const std::string& key : tokens)
        {
            DWORD length = 0;
            const char* value = table.impl_GetStrFromKey(key.c_str(), &length);
            Check(table, value, length);
            char buffer[64];
            if (table.GetStrFromKey(key.c_str(), buffer, sizeof buffer) != (value && length <= sizeof buffer))
                std::abort();
            table.GetIntFromKey(key.c_str());
        }
        for (int n : {0, 1, 2, 10, 100, -1})
        {
            DWORD length = 0;
            Check(table, table.impl_GetStrFromIdx(n, &length), length);
            table.GetIntFromIdx(n);
        }
    }
    Table copy(table);
    copy.Close();
    return 0;
}
