// The run's log file, "appstate.log" in the program folder, emptied when a run first opens it.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <cstdarg>

class ORNBASE_API CLog
{
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Chooses the log's name for the run and opens it; 0xF1210201 once a log file is open.
    ErrorCode SetLogFileName(const char* name);
    // Appends the text's bytes (no line end is added), opening "appstate.log" first when no file is open;
    // 0, or 0x41210101 when the file cannot be opened.
    ErrorCode Logging(const char* text);
    static void Flush();

    static HANDLE ms_hFile;
    // Counted from -1: the first object brings it to 1, the last one's destruction back to -1.
    static volatile LONG ms_ref;

private:
    ErrorCode Open(const char* name);
    ErrorCode Close();
};

// Appends a text to the log through a function-static CLog.
ORNBASE_API void Logging(const char* text);
// Logging of a printf-formatted line; a line longer than 511 bytes is cut.
ORNBASE_API void LoggingF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A library's failure line, "source: text", to the log (with "\r\n") and to the debugger output: the one way
// a loader names the file it could not use. A line longer than 511 bytes is cut.
ORNBASE_API void LogFailure(const char* source, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
ORNBASE_API void LogFailureV(const char* source, const char* format, va_list args);
// Forces the log to disk when it is open.
ORNBASE_API void FlushDebugStr();
