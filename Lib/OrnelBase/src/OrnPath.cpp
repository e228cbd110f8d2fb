/*
 * Finds the running program's folder once, and joins names onto it; an absolute name, rooted or
 * with a drive letter, is kept as given.
 */
#include "OrnBase/OrnPath.h"

namespace {

std::string LookUpProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The result is empty on failure, or when the path was cut at MAX_PATH.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    // Backwards by characters: the trail byte of a double-byte character may equal the backslash.
    for (const char* p = path + length; p > path;)
    {
        p = CharPrevExA(CP_ACP, path, p, 0);
        if (*p == '\\' || *p == '/')
            return std::string(path, static_cast<size_t>(p - path) + 1);
    }
    return std::string();
}

} // namespace

const char* OrnGetProgramFolder()
{
    // Looked up once; every later call returns the same string.
    static const std::string folder = LookUpProgramFolder();
    return folder.c_str();
}

std::string JoinProgramFolder(const char* folder, const char* name)
{
    if (!name)
        return std::string();
    // "C:x" counts as absolute because its second character is ':'.
    const bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    return absolute ? std::string(name) : std::string(folder ? folder : "") + name;
}
