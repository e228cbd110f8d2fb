// What a battle table may name: files below the data folder only.
#pragma once

#include <cstddef>
#include <cstring>

// A rooted name, a drive or a ".." step would reach outside the data folder.
inline bool LeavesDataFolder(const char* text)
{
    if (text[0] == '\\' || text[0] == '/' || std::strchr(text, ':'))
        return true;
    for (const char* part = text; *part;)
    {
        size_t length = std::strcspn(part, "\\/");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return true;
        part += length;
        if (*part)
            ++part;
    }
    return false;
}
