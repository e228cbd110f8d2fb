/*
 * Implements the layer's Windows file calls over POSIX descriptors. CreateFileA turns a code page
 * path into a native one, opens it and registers a FileObject; the read, write, seek, size, flush
 * and time calls find that object again through LookupFile. Each FileObject keeps its own file
 * position under its own mutex, so ReadFile, WriteFile and SetFilePointer are serialised per
 * object. The path calls (delete, move, attributes, folders, PlatformOpenFile) resolve their names
 * the same way and map errno to Windows errors. The read-only attribute is modelled as a regular
 * file with no write bits. Failures are reported through SetLastError, except in PlatformOpenFile,
 * which sets errno.
 */
#include "platform/files.h"
#include "platform/kernel.h"

#include "kernel/handle.h"
#include "kernel/log.h"
#include "kernel/modules.h"
#include "kernel/path_resolver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The file pointer is kept here rather than in the descriptor: reads and writes go through pread and pwrite
// at it, so moving it costs no system call (archive members seek before nearly every read).
class FileObject : public KernelObject
{
public:
    // Takes ownership of fd, which the destructor closes. canRead and canWrite are fixed for the
    // object's life and decide what ReadFile, WriteFile, FlushFileBuffers and SetFileTime allow.
    FileObject(int fd, bool canRead, bool canWrite)
        : KernelObject(ObjectKind::File), fd(fd), canRead(canRead), canWrite(canWrite)
    {}
    // Runs when the last shared owner goes, so a call still holding the object from LookupFile
    // keeps the descriptor open until it returns.
    ~FileObject() override { close(fd); }

    const int fd;
    const bool canRead;
    const bool canWrite;
    // Handles duplicated from one another share the pointer, and threads may use one handle at once.
    std::mutex mutex;
    // Byte offset of the next ReadFile or WriteFile, changed only under mutex. It may lie past the
    // end of the file: pread there returns 0 and pwrite extends the file.
    int64_t position = 0;
};

// Null for any handle that is not a file, with ERROR_INVALID_HANDLE already set, so callers only
// return their failure value.
std::shared_ptr<FileObject> LookupFile(HANDLE handle)
{
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle, ObjectKind::File);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Sets the error and returns FALSE, so a failing call can report in one statement.
BOOL FailWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Reads errno at once, so it must run before any other system call can change errno; CopyAcross
// saves errno in `saved` before closing descriptors for the same reason.
BOOL FailWithErrno()
{
    return FailWith(ErrnoToWinError(errno));
}

// The read-only attribute: a regular file that nobody may write.
bool IsReadOnlyMode(mode_t mode)
{
    // 0222 is the write bit of owner, group and others together. Mode 0444 counts as read-only,
    // 0644 does not, and a folder never does.
    return S_ISREG(mode) && (mode & 0222) == 0;
}

// stat follows symbolic links, so a link counts by its target. A path that cannot be stat'ed
// counts as not read-only.
bool IsReadOnlyFile(const std::string& native)
{
    struct stat st;
    return stat(native.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

// A null path fails with ERROR_INVALID_PARAMETER; any other failure passes on the error
// ResolvePath reports.
std::optional<std::string> Resolve(LPCSTR ansiPath)
{
    if (!ansiPath)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    DWORD error = 0;
    std::optional<std::string> native = ResolvePath(ansiPath, &error);
    if (!native)
        SetLastError(error);
    return native;
}

// FILETIME counts 100 ns intervals from 1601-01-01 UTC.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
// 100 ns ticks per second.
constexpr int64_t kTicksPerSecond = 10000000;

FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    // The Unix epoch, 0 s, becomes 11644473600 × 10^7 = 116444736000000000 ticks. Nanoseconds are
    // truncated to whole ticks, and any time before 1601 clamps to 0.
    int64_t ticks = (seconds + kSecondsFrom1601To1970) * kTicksPerSecond + nanoseconds / 100;
    if (ticks < 0)
        ticks = 0;
    // Low and high 32 bits of the tick count, in FILETIME's field order.
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF),
                    static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

timespec FromFileTime(const FILETIME& time)
{
    // The inverse of ToFileTime: 116444736000000000 ticks gives tv_sec 0 and tv_nsec 0, and a tick
    // count below the 1601-to-1970 span gives a negative tv_sec.
    uint64_t ticks = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
    ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
    return ts;
}

// Exact comparison of both halves, so times a single tick apart count as different.
bool SameFileTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// 0 and all ones both mean "leave this time alone" to Windows; all ones also stops later writes
// from updating it there, which this file system cannot do.
bool IsZeroTime(const FILETIME* t)
{
    return t->dwLowDateTime == 0 && t->dwHighDateTime == 0;
}
bool IsAllOnesTime(const FILETIME* t)
{
    return t->dwLowDateTime == 0xFFFFFFFF && t->dwHighDateTime == 0xFFFFFFFF;
}

// The three times in FILETIME form, as GetFileTime returns them.
struct FileTimes
{
    FILETIME creation;
    FILETIME access;
    FILETIME write;
};

// AT_EMPTY_PATH with an empty path makes statx describe fd itself. Birth time is requested for the
// creation time; where the file system reports none, the creation time takes the write time
// instead.
bool ReadFileTimes(int fd, FileTimes& out)
{
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) == 0)
    {
        out.access = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
        out.write = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        out.creation =
            (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : out.write;
        return true;
    }
    // When statx fails, fstat supplies the access and write times only, and the creation time
    // again takes the write time.
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    out.access = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    out.write = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.creation = out.write;
    return true;
}

// Retries only an open interrupted by a signal; any other failure leaves errno for the caller.
// mode matters only when flags include O_CREAT.
int OpenOnce(const std::string& native, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(native.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Flushes the folder holding native so that a rename into it is on disk. "a/b" gives "a", "/b"
// gives "/", and "b" gives ".". Returns false when the folder cannot be opened or flushed.
bool FsyncFolderOf(const std::string& native)
{
    size_t slash = native.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Loops over short writes and retries after EINTR; any other error returns false with errno set. A
// size of 0 returns true without writing.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A move between file systems: copied beside the target under a temporary name, then renamed into place,
// so the target is never seen half written; the source goes last.
BOOL CopyAcross(const std::string& from, const std::string& to, const struct stat& fromStat, bool replace,
                bool writeThrough)
{
    // The source is opened before the temporary file is made, so a source that cannot be read
    // leaves nothing behind.
    int in = OpenOnce(from, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return FailWithErrno();
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively with mode
    // 0600. It is made in the target's own folder, so the final rename stays on one file system.
    std::string temporary = to + ".XXXXXX";
    int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
    {
        int saved = errno;
        close(in);
        return FailWith(ErrnoToWinError(saved));
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        // A read interrupted by a signal is retried. A return of 0 is the end of the source and
        // the copy is complete; any other failure ends the copy with ok false.
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, buffer, static_cast<size_t>(n)))
        {
            ok = false;
            break;
        }
    }
    // Taken before close can overwrite errno; it is replaced only by a failed fsync or by the
    // rename's result.
    int saved = errno;
    if (ok)
    {
        // The copy takes the source's permission bits and access and modification times. The
        // results of fchmod and futimens are not checked; only a failed fsync makes the copy fail.
        const timespec times[2] = {fromStat.st_atim, fromStat.st_mtim};
        fchmod(out, fromStat.st_mode & 07777);
        futimens(out, times);
        if (writeThrough && fsync(out) != 0)
        {
            ok = false;
            saved = errno;
        }
    }
    close(in);
    close(out);
    if (ok)
    {
        // Without the replace flag, RENAME_NOREPLACE keeps an existing target, and its EEXIST is
        // reported below.
        int r = replace ? rename(temporary.c_str(), to.c_str())
                        : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        ok = r == 0;
        saved = errno;
    }
    // On any failure the temporary file is removed, so the target is left as it was.
    if (!ok)
    {
        unlink(temporary.c_str());
        return FailWith(ErrnoToWinError(saved));
    }
    if (writeThrough)
        FsyncFolderOf(to);
    // The source goes only after the target holds the copy; if unlinking it fails, the call
    // reports that error even though the target is already in place.
    if (unlink(from.c_str()) != 0)
        return FailWithErrno();
    return TRUE;
}

// A text that fits is copied with its terminator, and its length without the terminator is
// returned. A text that does not fit is cut to size − 1 bytes plus a terminator, size is returned,
// and ERROR_INSUFFICIENT_BUFFER is set. "abc" with size 4 returns 3; with size 3 the buffer holds
// "ab" and 3 is returned with the error. A size of 0 returns 0 and writes nothing.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size)
    {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace
} // namespace platform

using namespace platform;

// Validates every argument before touching the file system, then opens by the spelt name or the
// resolved one. It then checks that a regular file was opened, applies the attribute and hint
// flags, and registers a FileObject.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    // Logs the unsupported value, sets ERROR_INVALID_PARAMETER and returns the value CreateFileA
    // gives on failure.
    auto unsupported = [](const char* what, DWORD value) {
        LogError("CreateFileA: %s 0x%x is not supported", what, value);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    };
    // Only these access, share and flag bits are accepted; any other bit fails before the path is
    // looked at. Share modes are accepted but not enforced.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS;
    if (dwDesiredAccess & ~kAccess)
        return unsupported("access", dwDesiredAccess & ~kAccess);
    if (dwShareMode & ~kShare)
        return unsupported("share mode", dwShareMode & ~kShare);
    if (dwFlagsAndAttributes & ~kFlags)
        return unsupported("flags", dwFlagsAndAttributes & ~kFlags);
    if (hTemplateFile)
    {
        LogError("CreateFileA: template files are not supported");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The five dispositions are consecutive in the Windows headers, from CREATE_NEW to
    // TRUNCATE_EXISTING, so a single range test rejects every other value.
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
        return unsupported("creation disposition", dwCreationDisposition);
    bool canRead = dwDesiredAccess & GENERIC_READ;
    bool canWrite = dwDesiredAccess & GENERIC_WRITE;
    // Truncation needs write access.
    if (dwCreationDisposition == TRUNCATE_EXISTING && !canWrite)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking only for the open itself: a FIFO must not hang us (it is refused below).
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS may create the file; OPEN_EXISTING and
    // TRUNCATE_EXISTING never do.
    bool creates = dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != TRUNCATE_EXISTING;
    // A creating open without any access opens read-only so that O_CREAT still applies. An open
    // that neither reads, writes nor creates uses O_PATH, which serves only fstat-based calls.
    if (canRead && canWrite)
        flags |= O_RDWR;
    else if (canWrite)
        flags |= O_WRONLY;
    else if (canRead || creates)
        flags |= O_RDONLY;
    else
        flags = O_PATH | O_CLOEXEC; // times and size only
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing file.
    bool truncates = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    // The mode used for a new file only; open further narrows it by the process umask.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = -1;
    // Data files are read far more often than anything else is opened, and nearly always by the name they
    // have on disk: that name opens without looking up each folder on the way.
    if (lpFileName && dwCreationDisposition == OPEN_EXISTING && canRead && !canWrite)
        if (std::optional<std::string> spelt = SpeltNativePath(lpFileName))
            fd = OpenOnce(*spelt, flags, 0);
    // Left empty when the spelt name has already opened the file; the loop below then does not
    // run, so native is only dereferenced once Resolve has set it.
    std::optional<std::string> native;
    if (fd < 0)
    {
        native = Resolve(lpFileName);
        if (!native)
            return INVALID_HANDLE_VALUE;
    }

    // False only when the O_EXCL open created the file. It stays true for the spelt-name path and
    // for plain opens of an existing file.
    bool existed = true;
    // Bridges races with other processes. With OPEN_ALWAYS, if the exclusive create finds the file
    // and the file is removed before the plain open, the next attempt creates it again. After 16
    // attempts the last open's errno is reported.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        if (creates)
        {
            fd = OpenOnce(*native, flags | O_CREAT | O_EXCL, mode);
            if (fd >= 0)
            {
                existed = false;
                break;
            }
            // Any error other than EEXIST ends the loop, with errno kept for the report below.
            if (errno != EEXIST)
                break;
            if (dwCreationDisposition == CREATE_NEW)
            {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
        }
        // Windows refuses to write a read-only file whoever asks; root would be let through here.
        if ((canWrite || truncates) && IsReadOnlyFile(*native))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // mode is 0 because O_CREAT is absent here.
        fd = OpenOnce(*native, flags | (truncates ? O_TRUNC : 0), 0);
        if (fd < 0 && !(creates && errno == ENOENT)) // removed in between: create again
            break;
    }
    // errno is still the one left by the last failed open.
    if (fd < 0)
    {
        SetLastError(ErrnoToWinError(errno));
        return INVALID_HANDLE_VALUE;
    }
    // st also serves CREATE_ALWAYS over an existing file with FILE_ATTRIBUTE_READONLY: masking
    // with 07555 clears only the write bits, so 0644 becomes 0444.
    struct stat st;
    // Folders, FIFOs, devices and any other non-regular file are closed again and refused with
    // ERROR_ACCESS_DENIED.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK stays: only a regular file gets this far, and reads and writes of one ignore it.
    if (existed && dwCreationDisposition == CREATE_ALWAYS && (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY))
        fchmod(fd, st.st_mode & 07555);
    // Advisory hints whose results are not checked. If both flags are given, both calls are made
    // and the random-access hint comes last.
    if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    // The handle holds shared ownership of the FileObject, and the descriptor closes when the last
    // owner goes.
    HANDLE handle = RegisterHandle(std::make_shared<FileObject>(fd, canRead, canWrite));
    // ERROR_ALREADY_EXISTS is reported only by CREATE_ALWAYS and OPEN_ALWAYS when the file was
    // already there; every other success sets ERROR_SUCCESS.
    bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Reads until the request is met or the end of the file is reached. A request of 0 bytes returns
// TRUE with a count of 0 and never calls pread.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    if (lpOverlapped)
    {
        LogError("ReadFile: overlapped reads are not supported");
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // The count pointer is required, and a null buffer is allowed only for a zero-byte request.
    if (!lpNumberOfBytesRead || (!lpBuffer && nNumberOfBytesToRead))
        return FailWith(ERROR_INVALID_PARAMETER);
    if (!file->canRead)
        return FailWith(ERROR_ACCESS_DENIED);
    char* out = static_cast<char*>(lpBuffer);
    DWORD done = 0;
    // Held across the whole loop, so two threads reading through one object get consecutive
    // ranges.
    std::lock_guard<std::mutex> lock(file->mutex);
    while (done < nNumberOfBytesToRead)
    {
        // Reads at position + done; the descriptor's own offset never moves.
        ssize_t n = pread(file->fd, out + done, nNumberOfBytesToRead - done, file->position + done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // Bytes read before the error still advance the position and are reported in the
            // count.
            file->position += done;
            *lpNumberOfBytesRead = done;
            return FailWithErrno();
        }
        // End of file: the count is short and the call still succeeds.
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    file->position += done;
    *lpNumberOfBytesRead = done;
    return TRUE;
}

// Same pattern as ReadFile. Short writes are retried until all bytes are written or an error stops
// the loop, and bytes written before an error still count.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (lpOverlapped)
    {
        LogError("WriteFile: overlapped writes are not supported");
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (!lpNumberOfBytesWritten || (!lpBuffer && nNumberOfBytesToWrite))
        return FailWith(ERROR_INVALID_PARAMETER);
    if (!file->canWrite)
        return FailWith(ERROR_ACCESS_DENIED);
    const char* in = static_cast<const char*>(lpBuffer);
    DWORD done = 0;
    // Held across the whole loop, so concurrent writes through one object land in consecutive
    // ranges.
    std::lock_guard<std::mutex> lock(file->mutex);
    while (done < nNumberOfBytesToWrite)
    {
        ssize_t n = pwrite(file->fd, in + done, nNumberOfBytesToWrite - done, file->position + done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            file->position += done;
            *lpNumberOfBytesWritten = done;
            return FailWithErrno();
        }
        done += static_cast<DWORD>(n);
    }
    file->position += done;
    *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod)
{
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part, the two halves form one signed 64-bit distance: high −1 and low −16 give
    // −16. Without one, the low part alone is sign-extended, so −16 is also −16.
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32 |
                                   static_cast<uint32_t>(lDistanceToMove))
            : static_cast<int64_t>(lDistanceToMove);
    std::lock_guard<std::mutex> lock(file->mutex);
    int64_t base = 0;
    // FILE_CURRENT starts from the kept position and FILE_END from the current size; any other
    // method is invalid.
    switch (dwMoveMethod)
    {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT:
        base = file->position;
        break;
    case FILE_END:
    {
        struct stat st;
        // If fstat fails, base becomes −1 and is reported below through errno.
        base = fstat(file->fd, &st) == 0 ? st.st_size : -1;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0)
    {
        SetLastError(ErrnoToWinError(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    // A sum that would overflow 64 bits is refused instead of wrapping.
    if (__builtin_add_overflow(base, distance, &target))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0)
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part, only positions up to 0xFFFFFFFF can be returned, so targets beyond that
    // are refused and the position is left unchanged.
    if (!lpDistanceToMoveHigh && target > 0xFFFFFFFFLL)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    file->position = target;
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    // Set on success so a caller can tell a real position whose low half is 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target & 0xFFFFFFFF);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(file->fd, &st) != 0)
    {
        SetLastError(ErrnoToWinError(errno));
        return INVALID_FILE_SIZE;
    }
    // A size of 5 GiB returns 1 GiB with the high part set to 1. Without lpFileSizeHigh only the
    // low 32 bits are returned.
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // As in SetFilePointer, this lets a size whose low half equals INVALID_FILE_SIZE be told from
    // a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // Flushing needs write access, as on Windows.
    if (!file->canWrite)
        return FailWith(ERROR_ACCESS_DENIED);
    return fsync(file->fd) == 0 ? TRUE : FailWithErrno();
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime)
{
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    FileTimes times;
    if (!ReadFileTimes(file->fd, times))
        return FailWithErrno();
    // A null pointer simply skips that time.
    if (lpCreationTime)
        *lpCreationTime = times.creation;
    if (lpLastAccessTime)
        *lpLastAccessTime = times.access;
    if (lpLastWriteTime)
        *lpLastWriteTime = times.write;
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime)
{
    std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (!file->canWrite)
        return FailWith(ERROR_ACCESS_DENIED);
    // Checked for all three times before anything changes, so a refused call alters no time.
    for (const FILETIME* t : {lpCreationTime, lpLastAccessTime, lpLastWriteTime})
    {
        if (t && IsAllOnesTime(t))
        {
            LogError("SetFileTime: suspending time updates is not supported");
            return FailWith(ERROR_INVALID_PARAMETER);
        }
    }
    // The creation time cannot be set, so it is accepted only when it equals the current one. A
    // zero or null creation time means it is left alone.
    if (lpCreationTime && !IsZeroTime(lpCreationTime))
    {
        FileTimes current;
        if (!ReadFileTimes(file->fd, current))
            return FailWithErrno();
        if (!SameFileTime(current.creation, *lpCreationTime))
        {
            LogError("SetFileTime: a file's creation time cannot be changed here");
            return FailWith(ERROR_INVALID_PARAMETER);
        }
    }
    // UTIME_OMIT leaves a time unchanged, which covers both a null and a zero FILETIME; when both
    // are omitted, futimens changes nothing.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lpLastAccessTime && !IsZeroTime(lpLastAccessTime))
        times[0] = FromFileTime(*lpLastAccessTime);
    if (lpLastWriteTime && !IsZeroTime(lpLastWriteTime))
        times[1] = FromFileTime(*lpLastWriteTime);
    return futimens(file->fd, times) == 0 ? TRUE : FailWithErrno();
}

// lstat does not follow a symbolic link, so the link itself is removed, and a link never counts as
// read-only. Folders and read-only files are refused with ERROR_ACCESS_DENIED.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    std::optional<std::string> native = Resolve(lpFileName);
    if (!native)
        return FALSE;
    struct stat st;
    if (lstat(native->c_str(), &st) != 0)
        return FailWithErrno();
    if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode))
        return FailWith(ERROR_ACCESS_DENIED);
    return unlink(native->c_str()) == 0 ? TRUE : FailWithErrno();
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    // Any flag outside these three is refused before either path is resolved.
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if (dwFlags & ~kFlags)
    {
        LogError("MoveFileExA: flags 0x%x are not supported", dwFlags & ~kFlags);
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (!lpExistingFileName || !lpNewFileName)
        return FailWith(ERROR_INVALID_PARAMETER);
    std::optional<std::string> from = Resolve(lpExistingFileName);
    if (!from)
        return FALSE;
    struct stat fromStat;
    // lstat, so a symbolic link is moved as itself rather than as its target.
    if (lstat(from->c_str(), &fromStat) != 0)
        return FailWithErrno();
    std::optional<std::string> to = Resolve(lpNewFileName);
    if (!to)
        return FALSE;
    bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
    bool writeThrough = dwFlags & MOVEFILE_WRITE_THROUGH;
    struct stat toStat;
    if (lstat(to->c_str(), &toStat) == 0)
    {
        // The same path naming the same file succeeds with nothing done. Two paths to one file,
        // such as hard links, go on to the rename.
        if (toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino && *to == *from)
            return TRUE;
        if (!replace)
            return FailWith(ERROR_ALREADY_EXISTS);
        // Replacing refuses a folder on either side and a read-only target, as DeleteFileA does.
        if (S_ISDIR(toStat.st_mode) || S_ISDIR(fromStat.st_mode) || IsReadOnlyMode(toStat.st_mode))
            return FailWith(ERROR_ACCESS_DENIED);
    }
    int r = replace ? rename(from->c_str(), to->c_str())
                    : renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE);
    if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS))
        r = rename(from->c_str(), to->c_str()); // file system without RENAME_NOREPLACE; checked above
    if (r != 0)
    {
        // Only a regular file is copied across file systems, and only with MOVEFILE_COPY_ALLOWED;
        // otherwise the rename's error is reported.
        if (errno == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && S_ISREG(fromStat.st_mode))
            return CopyAcross(*from, *to, fromStat, replace, writeThrough);
        return FailWithErrno();
    }
    // With write through, the target's folder is flushed so the rename is on disk before the call
    // returns.
    if (writeThrough && !FsyncFolderOf(*to))
        return FailWithErrno();
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    std::optional<std::string> native = Resolve(lpPathName);
    if (!native)
        return FALSE;
    if (mkdir(native->c_str(), 0777) == 0)
        return TRUE;
    // ENOENT here means a parent folder is missing, which Windows reports as ERROR_PATH_NOT_FOUND.
    return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWinError(errno));
}

// Returns exactly one of three values: DIRECTORY, READONLY or NORMAL. stat follows links, so a
// link reports its target.
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    std::optional<std::string> native = Resolve(lpFileName);
    if (!native)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(native->c_str(), &st) != 0)
    {
        SetLastError(ErrnoToWinError(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    constexpr DWORD kAttributes =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY;
    // Only these attributes are accepted. DIRECTORY and ARCHIVE pass the check but change nothing.
    if (dwFileAttributes & ~kAttributes)
    {
        LogError("SetFileAttributesA: attributes 0x%x are not supported", dwFileAttributes & ~kAttributes);
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    std::optional<std::string> native = Resolve(lpFileName);
    if (!native)
        return FALSE;
    struct stat st;
    if (stat(native->c_str(), &st) != 0)
        return FailWithErrno();
    // A folder's read-only attribute protects nothing on Windows; taking its write bits would.
    if (!S_ISREG(st.st_mode))
        return TRUE;
    // With READONLY, 0644 becomes 0444. Without it, 0444 becomes 0644, because only the owner's
    // write bit is restored, and a file that already has any write bit keeps its mode.
    mode_t mode = st.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(0222);
    else if ((mode & 0222) == 0)
        mode |= S_IWUSR;
    // An unchanged mode skips chmod.
    if (mode == (st.st_mode & 07777))
        return TRUE;
    return chmod(native->c_str(), mode) == 0 ? TRUE : FailWithErrno();
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    std::optional<std::string> library;
    // The program's own module is found through /proc/self/exe; any other handle must name a
    // loaded library, or the call fails with ERROR_MOD_NOT_FOUND.
    if (!IsProgramModule(hModule))
    {
        library = LoadedModulePath(hModule);
        if (!library)
        {
            LogError("GetModuleFileNameA: no module is loaded at %p", static_cast<void*>(hModule));
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
    }
    // A null buffer is accepted only with a size of 0, which then fails in CopyOut with
    // ERROR_INSUFFICIENT_BUFFER.
    if (!lpFilename && nSize)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string native(256, '\0');
    if (library)
        native = *library;
    else
    {
        for (;;)
        {
            // readlink neither terminates the name nor reports truncation, so a result that fills
            // the buffer may be cut off: the buffer doubles, starting from 256 bytes, and the read
            // is repeated.
            ssize_t n = readlink("/proc/self/exe", native.data(), native.size());
            if (n < 0)
            {
                SetLastError(ErrnoToWinError(errno));
                return 0;
            }
            if (static_cast<size_t>(n) < native.size())
            {
                native.resize(static_cast<size_t>(n));
                break;
            }
            native.resize(native.size() * 2);
        }
    }
    // A native path with no code page 932 spelling cannot be returned through an ANSI call.
    std::optional<std::string> ansi = NativeToAnsiPath(native);
    if (!ansi)
    {
        LogError("GetModuleFileNameA: the program's path \"%s\" has no code page 932 form", native.c_str());
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return CopyOut(*ansi, lpFilename, nSize);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    std::string native(256, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 256 bytes
    // until it fits.
    while (!getcwd(native.data(), native.size()))
    {
        if (errno != ERANGE)
        {
            SetLastError(ErrnoToWinError(errno));
            return 0;
        }
        native.resize(native.size() * 2);
    }
    // Cuts the string at getcwd's terminator.
    native.resize(std::strlen(native.c_str()));
    std::optional<std::string> ansi = NativeToAnsiPath(native);
    if (!ansi)
    {
        LogError("GetCurrentDirectoryA: the folder \"%s\" has no code page 932 form", native.c_str());
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // A null or short buffer gets nothing and returns the size needed including the terminator: a
    // 4-character folder returns 5. On success the length without the terminator is returned.
    if (!lpBuffer || ansi->size() + 1 > nBufferLength)
        return static_cast<DWORD>(ansi->size() + 1);
    std::memcpy(lpBuffer, ansi->c_str(), ansi->size() + 1);
    return static_cast<DWORD>(ansi->size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName)
{
    std::optional<std::string> native = Resolve(lpPathName);
    if (!native)
        return FALSE;
    struct stat st;
    if (stat(native->c_str(), &st) != 0)
        return FailWithErrno();
    // An existing path that is not a folder fails with ERROR_DIRECTORY rather than an errno
    // mapping.
    if (!S_ISDIR(st.st_mode))
        return FailWith(ERROR_DIRECTORY);
    return chdir(native->c_str()) == 0 ? TRUE : FailWithErrno();
}

// The stdio counterpart of CreateFileA. It reports failures through errno, as fopen does, rather
// than through SetLastError.
FILE* PlatformOpenFile(const char* ansiPath, const char* mode)
{
    if (!ansiPath || !mode)
    {
        errno = EINVAL;
        return nullptr;
    }
    DWORD error = 0;
    std::optional<std::string> native = ResolvePath(ansiPath, &error);
    if (!native)
    {
        // Only an invalid name maps to EINVAL; every other resolution failure is reported as
        // ENOENT.
        errno = error == ERROR_INVALID_NAME ? EINVAL : ENOENT;
        return nullptr;
    }
    // Any mode that may write ("w", "a" or "+") is refused on a read-only file, matching
    // CreateFileA's check.
    if (std::strpbrk(mode, "wa+") && IsReadOnlyFile(*native))
    {
        errno = EACCES;
        return nullptr;
    }
    std::string closeOnExec = std::string(mode) + "e"; // like every handle of ours, not inherited
    return std::fopen(native->c_str(), closeOnExec.c_str());
}
