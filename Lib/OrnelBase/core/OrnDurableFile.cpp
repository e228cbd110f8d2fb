#include "OrnBase/OrnDurableFile.h"

#include "OrnBase/OrnBaseTesting.h"
#include "platform/files.h"

#include <atomic>

namespace {

std::atomic<ORN_DURABLE_HOOK> g_hook{nullptr};

bool Passes(OrnDurableStep step, const std::string& temporary, const char* path)
{
    ORN_DURABLE_HOOK hook = g_hook.load();
    if (!hook || hook(step, temporary.c_str(), path))
        return true;
    SetLastError(ERROR_GEN_FAILURE);
    return false;
}

// Removes the temporary file and hands back FALSE with the error that made the write fail.
BOOL Discard(const std::string& temporary)
{
    DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    SetLastError(error ? error : ERROR_GEN_FAILURE);
    return FALSE;
}

// The temporary file is flushed and closed; what is left is the rename, flushed with the folder so that
// the new name survives a power loss too.
BOOL Replace(const std::string& temporary, const char* path)
{
    if (!Passes(OrnDurableStep::Flushed, temporary, path))
        return Discard(temporary);
    if (!MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        // A failed flush of the folder comes after the rename: the temporary name is gone then.
        if (GetFileAttributesA(temporary.c_str()) != INVALID_FILE_ATTRIBUTES)
            return Discard(temporary);
        return FALSE;
    }
    Passes(OrnDurableStep::Replaced, temporary, path);
    return TRUE;
}

// Closes the flushed temporary file; only a file that was written and flushed whole replaces the target.
BOOL CloseAndReplace(HANDLE file, bool ok, const std::string& temporary, const char* path)
{
    const DWORD error = GetLastError();
    ok = CloseHandle(file) && ok;
    if (!ok)
    {
        SetLastError(error);
        return Discard(temporary);
    }
    return Replace(temporary, path);
}

} // namespace

std::string OrnDurableTemporaryName(const char* path)
{
    return std::string(path ? path : "") + ".new";
}

BOOL OrnWriteFileDurably(const char* path, ORN_DURABLE_WRITER writer, void* context)
{
    if (!path || !*path || !writer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string temporary = OrnDurableTemporaryName(path);
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    SetLastError(0);
    const bool ok =
        writer(file, context) && Passes(OrnDurableStep::Written, temporary, path) && FlushFileBuffers(file);
    return CloseAndReplace(file, ok, temporary, path);
}

BOOL OrnWriteFileDurablyByName(const char* path, ORN_DURABLE_NAMED_WRITER writer, void* context)
{
    if (!path || !*path || !writer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string temporary = OrnDurableTemporaryName(path);
    SetLastError(0);
    if (!writer(temporary.c_str(), context) || !Passes(OrnDurableStep::Written, temporary, path))
        return Discard(temporary);
    // Any handle of the file flushes what was written through another.
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Discard(temporary);
    const bool ok = FlushFileBuffers(file);
    return CloseAndReplace(file, ok, temporary, path);
}

void OrnTestingSetDurableWriteHook(ORN_DURABLE_HOOK hook)
{
    g_hook = hook;
}
