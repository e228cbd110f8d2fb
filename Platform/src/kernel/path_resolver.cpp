/*
 * Maps Windows-style paths in code page 932 onto native UTF-8 paths and back. ResolvePath splits a
 * path at separators, settles "." and ".." on the text alone, then finds each component on disk
 * case-insensitively through FindEntry; only the last component may be missing. SpeltNativePath
 * converts the spelling without looking at the disk. NativeToAnsiPath turns native paths back into
 * backslash form, and ErrnoToWinError maps errno values to Windows error codes. Drive-letter paths
 * are rejected throughout.
 */
#include "kernel/path_resolver.h"

#include "kernel/log.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "text/cp932.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// UTF-8 has no ASCII byte inside a multi-byte sequence, so folding every byte is safe.
std::string FoldUtf8(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = FoldLower(c);
    return out;
}

// In code page 932 a trail byte may look like a letter; only whole single-byte characters fold.
std::string FoldAnsi(std::string_view name)
{
    std::string out(name);
    for (size_t pos = 0; pos < out.size();)
    {
        size_t step = text::CharLength932(out, pos);
        if (step == 1)
            out[pos] = FoldLower(out[pos]);
        pos += step;
    }
    return out;
}

// An empty folder leaves the name relative. A '/' is added only when the folder does not already
// end in one, so "/" and "a" give "/a".
std::string Join(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string out = folder;
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// Because symlinks are not followed, a link that points nowhere still counts as an existing entry.
bool EntryExists(const std::string& folder, const std::string& name)
{
    struct stat st;
    return fstatat(AT_FDCWD, Join(folder, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The name on disk for one component, exact spelling first; among several case-insensitive matches the
// smallest in byte order, so the choice is the same on every run.
std::optional<std::string> FindEntry(const std::string& folder, std::string_view component,
                                     const std::optional<std::string>& utf8)
{
    if (utf8 && EntryExists(folder, *utf8))
        return *utf8;
    std::string raw(component);
    // The raw bytes are tried only when they differ from the UTF-8 spelling, or when the component
    // has no UTF-8 form. This keeps names stored as code-page-932 bytes reachable.
    if ((!utf8 || raw != *utf8) && EntryExists(folder, raw))
        return raw;

    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::string keyUtf8 = utf8 ? FoldUtf8(*utf8) : std::string();
    std::string keyRaw = FoldAnsi(raw);
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir))
    {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Folding never changes length, so names of a different size are skipped before any
        // folding. Example: "ABC" and "abc" both match "Abc", and "ABC" wins as the smaller.
        bool match = (utf8 && name.size() == keyUtf8.size() && FoldUtf8(name) == keyUtf8) ||
                     (name.size() == keyRaw.size() && FoldAnsi(name) == keyRaw);
        if (match && (!best || name < *best))
            best = std::string(name);
    }
    closedir(dir);
    return best;
}

struct Components
{
    std::vector<std::string_view> names;
    bool absolute = false;
    bool trailingSeparator = false;
};

// Splits at separators that are whole characters; empty components drop out.
Components Split(std::string_view path)
{
    Components out;
    // path must be non-empty; both callers reject an empty path before calling this.
    out.absolute = IsSeparator(path[0]);
    size_t start = 0;
    for (size_t pos = 0; pos < path.size();)
    {
        if (IsSeparator(path[pos]))
        {
            if (pos > start)
                out.names.push_back(path.substr(start, pos - start));
            start = ++pos;
            // Set at each separator and cleared by any following character, so its final value
            // says whether the path ends in a separator. Example: "a\b\" gives names a and b with
            // the flag set.
            out.trailingSeparator = true;
            continue;
        }
        out.trailingSeparator = false;
        pos += text::CharLength932(path, pos);
    }
    if (start < path.size())
        out.names.push_back(path.substr(start));
    return out;
}

} // namespace

// No lookup happens here. The function fails on an empty path, an embedded NUL, a drive letter, a
// trailing separator, any "." or ".." component, or a component that cannot convert to UTF-8.
std::optional<std::string> SpeltNativePath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos ||
        (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])))
        return std::nullopt;
    const Components split = Split(path);
    if (split.names.empty() || split.trailingSeparator)
        return std::nullopt;
    std::string native = split.absolute ? "/" : "";
    for (std::string_view name : split.names)
    {
        if (name == "." || name == "..")
            return std::nullopt;
        std::optional<std::string> utf8 = text::AnsiToUtf8(name);
        if (!utf8)
            return std::nullopt;
        native = Join(native, *utf8);
    }
    return native;
}

std::optional<std::string> ResolvePath(std::string_view path, DWORD* error)
{
    auto fail = [error](DWORD code) -> std::optional<std::string> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    if (path.find('\0') != std::string_view::npos)
        return fail(ERROR_INVALID_NAME);
    if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0]))
    {
        LogError("path \"%.*s\": drive letters are not supported", static_cast<int>(path.size()),
                 path.data());
        return fail(ERROR_INVALID_NAME);
    }

    const Components split = Split(path);
    const bool absolute = split.absolute;
    const bool trailingSeparator = split.trailingSeparator;

    // "." and ".." work on the text, as on Windows, before anything is looked up.
    std::vector<std::string_view> names;
    // ".." past the start of a relative path is kept as a leading "..", so "..\..\a" becomes
    // "../../a". In an absolute path it stops at the root, so "\..\a" becomes "/a".
    size_t parentsAbove = 0;
    for (std::string_view c : split.names)
    {
        if (c == ".")
            continue;
        if (c == "..")
        {
            if (!names.empty())
                names.pop_back();
            else if (!absolute)
                ++parentsAbove;
            continue;
        }
        names.push_back(c);
    }

    std::string native = absolute ? "/" : "";
    for (size_t i = 0; i < parentsAbove; ++i)
        native = Join(native, "..");
    for (size_t i = 0; i < names.size(); ++i)
    {
        std::optional<std::string> utf8 = text::AnsiToUtf8(names[i]);
        if (std::optional<std::string> found = FindEntry(native, names[i], utf8))
        {
            native = Join(native, *found);
            continue;
        }
        // A missing directory in the middle fails. A missing last component is allowed, as for a
        // file about to be created, and uses its UTF-8 spelling; it fails only if that spelling
        // cannot be made.
        if (i + 1 < names.size())
            return fail(ERROR_PATH_NOT_FOUND);
        if (!utf8)
            return fail(ERROR_INVALID_NAME);
        native = Join(native, *utf8);
    }
    // A relative path whose components all cancel, such as "a\..", yields ".". An absolute path
    // yields "/" here rather than an empty string.
    if (native.empty())
        return std::string(1, '.');
    if (trailingSeparator && !names.empty())
        native += '/';
    return native;
}

// Splits at '/', converts each segment from UTF-8 to code page 932 and joins them with
// backslashes. A segment that cannot convert but is already valid code-page-932 text is kept as it
// is; any other failure fails the whole path.
std::optional<std::string> NativeToAnsiPath(std::string_view nativePath)
{
    std::string out;
    size_t start = 0;
    // Looping while start <= size also handles the segment after a final '/'. The loop ends when a
    // segment reaches the end of the text.
    while (start <= nativePath.size())
    {
        size_t end = nativePath.find('/', start);
        if (end == std::string_view::npos)
            end = nativePath.size();
        std::string_view name = nativePath.substr(start, end - start);
        if (std::optional<std::string> ansi = text::Utf8ToAnsi(name))
            out += *ansi;
        else if (text::AnsiToUtf8(name))
            out += name; // stored as code-page-932 bytes already
        else
            return std::nullopt;
        if (end == nativePath.size())
            break;
        out += '\\';
        start = end + 1;
    }
    return out;
}

// Every errno value not listed becomes ERROR_GEN_FAILURE.
DWORD ErrnoToWinError(int error)
{
    switch (error)
    {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace platform
