// The folder of a model table, against which the files it names are found.
#pragma once

#include "platform/text.h"

#include <string>

// The path up to and including its last folder separator or archive '+', stepping over double-byte
// characters so that a trail byte is never taken for one. '/' counts too, for native paths. "" for NULL or a
// path without one.
inline std::string FolderOf(const char* path)
{
    if (!path)
        return {};
    const char* end = path;
    for (const char* p = path; *p; p = CharNextExA(CP_ACP, p, 0))
        if (*p == '\\' || *p == '+' || *p == '/')
            end = p + 1;
    return std::string(path, end);
}
