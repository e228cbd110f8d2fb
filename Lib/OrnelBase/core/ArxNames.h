// Names stepped through by characters of the ANSI code page, so that the trail byte of a double-byte
// character is never taken for a separator.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace AdmArxName {

inline const char* NextChar(const char* p)
{
    return CharNextExA(CP_ACP, p, 0);
}

// The last occurrence of an ASCII character in the name, or NULL.
inline const char* FindLast(const char* name, char wanted)
{
    const char* found = nullptr;
    for (const char* p = name; *p; p = NextChar(p))
        if (*p == wanted)
            found = p;
    return found;
}

// The path without the extension of its last component (the whole path when that has none).
inline std::string WithoutExtension(const char* path)
{
    const char* dot = nullptr;
    for (const char* p = path; *p; p = NextChar(p))
    {
        if (*p == '.')
            dot = p;
        else if (*p == '\\' || *p == '/')
            dot = nullptr;
    }
    return dot ? std::string(path, static_cast<size_t>(dot - path)) : std::string(path);
}

// One line of debugging text about input the archive code refused.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace AdmArxName
