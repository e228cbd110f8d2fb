// Names read from .x data (frames, animation sets, containers) go into fields of 64 bytes: at most 63 bytes
// and the terminator.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

#include <cstddef>
#include <cstring>

inline constexpr size_t kXNameSize = 64;

// Copies src into dest of size bytes, always terminated. A longer name is cut before the first character
// that would not fit whole, stepping by the characters of the ANSI code page, so a double-byte character is
// never split. NULL copies as the empty name. true when the whole name fit.
inline bool CopyXName(char* dest, size_t size, const char* src)
{
    if (size == 0)
        return false;
    if (!src)
        src = "";
    size_t length = 0;
    bool whole = true;
    for (const char* p = src; *p;)
    {
        const char* next = CharNextExA(CP_ACP, p, 0);
        const size_t step = static_cast<size_t>(next - p);
        if (length + step > size - 1)
        {
            whole = false;
            break;
        }
        length += step;
        p = next;
    }
    std::memcpy(dest, src, length);
    dest[length] = '\0';
    return whole;
}

template <size_t N>
inline bool CopyXName(char (&dest)[N], const char* src)
{
    return CopyXName(dest, N, src);
}
