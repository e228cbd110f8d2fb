#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"

#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr ErrorCode kErrCannotOpen = 0x41210101;
constexpr ErrorCode kErrAlreadyOpen = 0xF1210201;

// A failure that comes back every frame would bury the log: a line that repeats the one before is counted
// instead, and the count is written once another text comes or the log is flushed.
struct RepeatedLines
{
    std::mutex lock;
    std::string last;
    unsigned count = 0;
};

RepeatedLines& Repeats()
{
    static RepeatedLines repeats;
    return repeats;
}

CLog& TheLog()
{
    static CLog log;
    return log;
}

// With the repeats' lock held.
void WriteRepeatCount(RepeatedLines& repeats)
{
    if (repeats.count == 0)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "(the line above came %u more time%s)\r\n", repeats.count,
                  repeats.count == 1 ? "" : "s");
    repeats.count = 0;
    TheLog().Logging(line);
}

} // namespace

HANDLE CLog::ms_hFile = INVALID_HANDLE_VALUE;
volatile LONG CLog::ms_ref = -1;

CLog::CLog()
{
    if (InterlockedIncrement(&ms_ref) == 0)
        InterlockedIncrement(&ms_ref);
}

CLog::~CLog()
{
    if (InterlockedDecrement(&ms_ref) == 0)
    {
        InterlockedDecrement(&ms_ref);
        Close();
    }
}

ErrorCode CLog::Open(const char* name)
{
    const char* folder = OrnGetProgramFolder();
    if (!*folder)
        return kErrCannotOpen;
    const std::string path = std::string(folder) + name;
    // A path that does not fit is refused rather than cut into another name.
    if (path.size() > MAX_PATH - 1)
        return kErrCannotOpen;

    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kErrCannotOpen;
    ms_hFile = file;
    return 0;
}

ErrorCode CLog::Close()
{
    if (ms_hFile != INVALID_HANDLE_VALUE)
    {
        CloseHandle(ms_hFile);
        ms_hFile = INVALID_HANDLE_VALUE;
    }
    return 0;
}

ErrorCode CLog::SetLogFileName(const char* name)
{
    if (ms_hFile != INVALID_HANDLE_VALUE)
        return kErrAlreadyOpen;
    return Open(name ? name : "");
}

ErrorCode CLog::Logging(const char* text)
{
    if (ms_hFile == INVALID_HANDLE_VALUE)
    {
        ErrorCode code = Open("appstate.log");
        if (code != 0)
            return code;
    }
    const DWORD length = text ? static_cast<DWORD>(std::strlen(text)) : 0;
    if (length > 0)
    {
        DWORD written = 0;
        WriteFile(ms_hFile, text, length, &written, nullptr); // a failed write is not reported
    }
    return 0;
}

void CLog::Flush()
{
    if (ms_hFile != INVALID_HANDLE_VALUE)
        FlushFileBuffers(ms_hFile);
}

void Logging(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    const bool line = length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n';
    RepeatedLines& repeats = Repeats();
    std::lock_guard<std::mutex> hold(repeats.lock);
    if (line && repeats.last == text)
    {
        ++repeats.count;
        return;
    }
    WriteRepeatCount(repeats);
    repeats.last = line ? text : "";
    TheLog().Logging(text);
}

void LoggingF(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Logging(line);
}

void LogFailureV(const char* source, const char* format, va_list args)
{
    char line[512];
    int used = std::snprintf(line, sizeof line - 2, "%s: ", source ? source : "");
    if (used < 0 || static_cast<size_t>(used) >= sizeof line - 2)
        used = 0;
    std::vsnprintf(line + used, sizeof line - 2 - static_cast<size_t>(used), format, args);
    const size_t length = std::strlen(line);
    // The debugger output takes a bare line end, the log the system's own.
    line[length] = '\n';
    line[length + 1] = '\0';
    OutputDebugStringA(line);
    line[length] = '\r';
    line[length + 1] = '\n';
    line[length + 2] = '\0';
    Logging(line);
}

void LogFailure(const char* source, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFailureV(source, format, args);
    va_end(args);
}

void FlushDebugStr()
{
    {
        RepeatedLines& repeats = Repeats();
        std::lock_guard<std::mutex> hold(repeats.lock);
        WriteRepeatCount(repeats);
        // A line after the flush starts a new count: the reader sees it came back.
        repeats.last.clear();
    }
    CLog::Flush();
}
