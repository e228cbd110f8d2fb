// The run's log for fuzzers of readers that log every refusal: millions of inputs would fill the disk, so
// the log lives in the fuzzing folder and is rewound after every input, holding at most the lines of the
// longest one.
#pragma once

#include "FuzzDir.h"
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace FuzzLog {

// Once, before the first input.
inline void Move()
{
    static CLog log;
    // The program folder is given in the game's own form, with backslashes.
    std::string folder = OrnGetProgramFolder();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::filesystem::path file =
        std::filesystem::path(FuzzDir::Get().File("appstate.log")).lexically_relative(folder);
    if (log.SetLogFileName(file.string().c_str()) != 0)
        std::abort();
}

// After every input.
inline void Rewind()
{
    if (CLog::ms_hFile != INVALID_HANDLE_VALUE)
        SetFilePointer(CLog::ms_hFile, 0, nullptr, FILE_BEGIN);
}

} // namespace FuzzLog
