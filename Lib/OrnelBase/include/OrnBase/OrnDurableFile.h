// Files replaced so that a failure, a crash or a power loss leaves either the previous file or the new one
// whole: the content goes to a temporary file beside the target, which is flushed to the disk and renamed
// over the target, and the rename is flushed with its folder. The temporary file never outlives a failure.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <memory>
#include <string>
#include <type_traits>

// writer gets the temporary file open for writing and returns false when the content could not be written.
typedef bool (*ORN_DURABLE_WRITER)(HANDLE file, void* context);
// For writers that open the file themselves (a compressed stdio stream): writer gets the temporary file's
// name, creates it and closes it again before it returns.
typedef bool (*ORN_DURABLE_NAMED_WRITER)(const char* temporary, void* context);

// TRUE, or FALSE with the system's last error set (ERROR_GEN_FAILURE when the writer failed without one).
ORNBASE_API BOOL OrnWriteFileDurably(const char* path, ORN_DURABLE_WRITER writer, void* context);
ORNBASE_API BOOL OrnWriteFileDurablyByName(const char* path, ORN_DURABLE_NAMED_WRITER writer, void* context);

// The name of the temporary file that stands beside path while it is written.
ORNBASE_API std::string OrnDurableTemporaryName(const char* path);

// The same with any callable: bool (HANDLE) or bool (const char*).
template <typename F>
BOOL OrnWriteFileDurably(const char* path, F&& writer)
{
    using Writer = std::remove_reference_t<F>;
    return OrnWriteFileDurably(
        path, [](HANDLE file, void* context) -> bool { return (*static_cast<Writer*>(context))(file); },
        const_cast<void*>(static_cast<const void*>(std::addressof(writer))));
}

template <typename F>
BOOL OrnWriteFileDurablyByName(const char* path, F&& writer)
{
    using Writer = std::remove_reference_t<F>;
    return OrnWriteFileDurablyByName(
        path,
        [](const char* temporary, void* context) -> bool {
            return (*static_cast<Writer*>(context))(temporary);
        },
        const_cast<void*>(static_cast<const void*>(std::addressof(writer))));
}
