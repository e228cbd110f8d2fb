// The one way a code-page-932 path of the engine becomes a path on this machine's disk.
//
// "\" and "/" both separate (a trail byte 0x5C of a double-byte character never does); a leading separator
// makes the path absolute, anything else is relative to the current folder. "." and ".." are applied to the
// text as written. Each component is looked up in its folder: the exact name first, then a case-insensitive
// match of ASCII letters (the data were authored on a case-insensitive file system), comparing the
// component as UTF-8 with UTF-8 names and as raw bytes with names stored in code page 932. A last component
// that does not exist yet comes back in UTF-8, ready to be created. Drive letters ("C:\...") are refused.
#pragma once

#include "platform/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The native path, or nullopt with the Windows error in *error: ERROR_PATH_NOT_FOUND (empty path or a
// folder on the way missing) or ERROR_INVALID_NAME (drive letter, NUL, text that is not code page 932).
std::optional<std::string> ResolvePath(std::string_view ansiPath, DWORD* error = nullptr);

// The path in UTF-8 with "/" separators, for a first try that spares the lookups of ResolvePath: where
// it names an existing file, ResolvePath gives the same. nullopt for what only ResolvePath may take (".",
// "..", a trailing separator) and for what it refuses.
std::optional<std::string> SpeltNativePath(std::string_view ansiPath);

// A native path back in code page 932 with "\" separators (names stored as raw code-page-932 bytes stay as
// they are); nullopt when a name has no code-page-932 form.
std::optional<std::string> NativeToAnsiPath(std::string_view nativePath);

// Windows error for an errno value of a file operation.
DWORD ErrnoToWinError(int error);

} // namespace platform
