// Memory probes over process_vm_readv and /proc/self/maps; no call here faults or allocates.
#include "kernel/memory_probe.h"

#include "kernel/child_process.h"
#include "kernel/thread.h"
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

// Unit at which every read below is split, so that no single element crosses a page boundary.
constexpr uintptr_t kPage = 4096;

// The kernel stops a transfer at the first element it cannot copy, so page-sized elements make the count
// exact to the page.
size_t ReadByVmReadv(pid_t pid, uintptr_t address, void* buffer, size_t size, bool* unsupported)
{
    // Up to 64 element pairs per system call, so one call covers at most 64 pages.
    constexpr size_t kBatch = 64;
    size_t done = 0;
    while (done < size)
    {
        iovec local[kBatch];
        iovec remote[kBatch];
        size_t count = 0;
        size_t batchBytes = 0;
        uintptr_t at = address + done;
        // Each element ends at the next page boundary or at the end of the request. For example,
        // address 0x1ff0 and size 0x30 give a 0x10-byte element up to 0x2000, then a 0x20-byte
        // element.
        while (count < kBatch && done + batchBytes < size)
        {
            size_t inPage = size_t(kPage - (at % kPage));
            size_t chunk = size - done - batchBytes < inPage ? size - done - batchBytes : inPage;
            local[count] = {static_cast<char*>(buffer) + done + batchBytes, chunk};
            remote[count] = {reinterpret_cast<void*>(at), chunk};
            batchBytes += chunk;
            at += chunk;
            ++count;
        }
        ssize_t n = process_vm_readv(pid, local, count, remote, count, 0);
        if (n < 0)
        {
            // done is unchanged on EINTR, so the loop rebuilds and retries the same batch.
            if (errno == EINTR)
                continue;
            *unsupported = done == 0 && (errno == ENOSYS || errno == EPERM);
            return done;
        }
        done += size_t(n);
        // A short count means some page in the batch could not be read. Stopping here keeps the
        // result a contiguous prefix of the request.
        if (size_t(n) < batchBytes)
            return done;
    }
    return done;
}

// Where process_vm_readv is refused (seccomp), a pipe takes the bytes instead: writing from memory that is
// not there fails with EFAULT rather than faulting.
size_t ReadThroughPipe(uintptr_t address, void* buffer, size_t size)
{
    int fds[2];
    // One pipe per call, closed before returning. If the pipe cannot be made, the result is 0
    // bytes read.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    size_t done = 0;
    while (done < size)
    {
        uintptr_t at = address + done;
        size_t inPage = size_t(kPage - (at % kPage));
        size_t chunk = size - done < inPage ? size - done : inPage;
        // Each write is at most one page, and it is drained into the buffer before the next write.
        // The pipe therefore never holds more than one chunk.
        ssize_t written = write(fds[1], reinterpret_cast<const void*>(at), chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        size_t got = 0;
        while (got < size_t(written))
        {
            ssize_t r = read(fds[0], static_cast<char*>(buffer) + done + got, size_t(written) - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        done += got;
        // A short write or drain ends the copy, so done stops at the last byte actually copied.
        if (got < chunk)
            break;
    }
    close(fds[0]);
    close(fds[1]);
    return done;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Returns -1 for any non-hex character, which the maps parser takes as the end of a number.
    return -1;
}

// One line of /proc/self/maps at a time, read in blocks: "start-end perms ...".
class MapsReader
{
public:
    // If open fails, m_fd stays negative, Next returns false at once, and RangeHasAccess reports
    // no access.
    MapsReader() { m_fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }
    ~MapsReader()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    // A line is reported only once its newline has been read; end of data returns false. For
    // example, "7f00-7f10 r-xp ..." yields start 0x7f00, end 0x7f10, and read plus execute.
    bool Next(uintptr_t* start, uintptr_t* end, unsigned* access)
    {
        if (m_fd < 0)
            return false;
        uintptr_t values[2] = {0, 0};
        int field = 0; // 0 start, 1 end, 2 permissions, 3 the rest
        int permIndex = 0;
        unsigned perms = 0;
        bool any = false;
        for (;;)
        {
            int c = Get();
            if (c < 0)
                return false;
            any = true;
            if (c == '\n')
                break;
            // Hex digits accumulate into start, then end. The first non-hex character, '-' and
            // then ' ', moves on to the next field.
            if (field < 2)
            {
                int h = HexValue(char(c));
                if (h >= 0)
                    values[field] = values[field] * 16 + uintptr_t(h);
                else
                    ++field; // '-' or ' '
            }
            else if (field == 2)
            {
                if (c == ' ')
                    field = 3;
                else
                {
                    // Only the first three positions count, and '-' adds nothing. The fourth
                    // character advances permIndex with no effect, and the next space moves on to
                    // the ignored rest of the line.
                    if (permIndex == 0 && c == 'r')
                        perms |= kAccessRead;
                    if (permIndex == 1 && c == 'w')
                        perms |= kAccessWrite;
                    if (permIndex == 2 && c == 'x')
                        perms |= kAccessExecute;
                    ++permIndex;
                }
            }
        }
        if (!any)
            return false;
        *start = values[0];
        *end = values[1];
        *access = perms;
        return true;
    }

private:
    int Get()
    {
        // Refills the buffer when it is used up, retrying on EINTR. Returns -1 at end of file or
        // on a read error.
        if (m_pos == m_len)
        {
            ssize_t n;
            do
                n = read(m_fd, m_buffer, sizeof m_buffer);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return -1;
            m_len = size_t(n);
            m_pos = 0;
        }
        // Cast through unsigned char so that a byte value is never mistaken for the -1 end marker.
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }

    int m_fd;
    char m_buffer[1024];
    size_t m_pos = 0;
    size_t m_len = 0;
};

// This process, when the handle names it: the pseudo handle or the process id in its place.
bool IsOwnProcess(HANDLE process)
{
    return process == kCurrentProcessPseudoHandle ||
           reinterpret_cast<uintptr_t>(process) == uintptr_t(getpid());
}

} // namespace

size_t SafeReadMemory(pid_t pid, uintptr_t address, void* buffer, size_t size)
{
    if (size == 0)
        return 0;
    // Clamps a range that wraps to the top of the address space. Address UINTPTR_MAX-15 with size
    // 32 becomes size 16.
    if (address + size < address)
        size = size_t(UINTPTR_MAX - address) + 1;
    bool unsupported = false;
    size_t n = ReadByVmReadv(pid, address, buffer, size, &unsupported);
    // The pipe fallback reads this process's own address space, so it is used only when the target
    // is this process.
    if (unsupported && pid == getpid())
        return ReadThroughPipe(address, buffer, size);
    return n;
}

bool RangeHasAccess(uintptr_t address, size_t size, unsigned access)
{
    if (size == 0)
        return true;
    // Works with the inclusive last byte so the bound itself cannot overflow; a range that wraps
    // is refused.
    uintptr_t last = address + (size - 1);
    if (last < address)
        return false;
    MapsReader maps;
    uintptr_t cursor = address;
    uintptr_t start, end;
    unsigned allowed;
    // /proc/self/maps lists mappings in ascending order. Mappings wholly below cursor are skipped,
    // and a gap or a missing permission fails. Each covering mapping moves cursor to its end. For
    // example, 0x1000 with size 0x2000 over r mappings 0x1000-0x2000 and 0x2000-0x4000 succeeds on
    // the second mapping, since 0x3fff >= 0x2fff.
    while (maps.Next(&start, &end, &allowed))
    {
        if (end <= cursor)
            continue;
        if (start > cursor || (allowed & access) != access)
            return false;
        if (end - 1 >= last)
            return true;
        cursor = end;
    }
    // The mappings ran out before last was covered.
    return false;
}

} // namespace platform

using namespace platform;

BOOL WINAPI IsBadReadPtr(const void* lp, UINT_PTR ucb)
{
    // A zero-length range is never reported bad.
    if (ucb == 0)
        return FALSE;
    return !RangeHasAccess(reinterpret_cast<uintptr_t>(lp), ucb, kAccessRead);
}

BOOL WINAPI IsBadWritePtr(LPVOID lp, UINT_PTR ucb)
{
    if (ucb == 0)
        return FALSE;
    return !RangeHasAccess(reinterpret_cast<uintptr_t>(lp), ucb, kAccessWrite);
}

BOOL WINAPI IsBadCodePtr(FARPROC lpfn)
{
    // Only the single byte at the function's address is checked for execute permission.
    return !RangeHasAccess(reinterpret_cast<uintptr_t>(lpfn), 1, kAccessExecute);
}

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead)
{
    // Cleared first so that every failing path reports 0 bytes read.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    pid_t pid;
    // The target is this process, by its pseudo handle or its pid, or else a child known to
    // ChildProcessId. Any other handle fails.
    if (IsOwnProcess(hProcess))
        pid = getpid();
    else if (std::optional<pid_t> child = ChildProcessId(hProcess))
        pid = *child;
    else
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted only when nothing is to be read.
    if (nSize != 0 && !lpBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t n = SafeReadMemory(pid, reinterpret_cast<uintptr_t>(lpBaseAddress), lpBuffer, nSize);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = n;
    // On a partial read, the count of bytes copied stays in lpNumberOfBytesRead while the call
    // returns FALSE with ERROR_PARTIAL_COPY.
    if (n < nSize)
    {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}
