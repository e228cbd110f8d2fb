// Counting semaphores; a named one also holds an exclusive lock file, which is how another process learns
// that the name is taken (and the system drops the lock when the holder dies, however it ends).
//
// The lock is a POSIX record lock: it belongs to the process that took it, so a forked child (a message
// box's helper, say) never inherits it and cannot keep the name after the holder died. Such a lock also goes
// when the process closes any descriptor of the file, so a lock file is opened only while this process does
// not hold it (the table below and its held paths see to that).
#include "kernel/log.h"
#include "kernel/waitable.h"
#include "platform/process.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

class Semaphore;

struct NamedSemaphores
{
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<Semaphore>> byName;
    // Lock files this process holds; a semaphore that is going keeps its path here until its file is closed.
    std::unordered_set<std::string> heldPaths;
    std::condition_variable pathReleased;
};

NamedSemaphores& Names()
{
    static NamedSemaphores* names = new NamedSemaphores; // never destroyed: handles may close during exit
    return *names;
}

class Semaphore : public WaitableObject
{
public:
    // lockFd: the locked name file at lockPath, or -1.
    Semaphore(LONG count, LONG maximum, int lockFd, std::string lockPath)
        : WaitableObject(ObjectKind::Semaphore), m_count(count), m_maximum(maximum), m_lockFd(lockFd),
          m_lockPath(std::move(lockPath))
    {}
    ~Semaphore() override
    {
        if (m_lockFd < 0)
            return;
        // Removed while still locked: a process that opened the file meanwhile finds, once it has the lock,
        // that the name leads to another file now, and tries again. Under the table's lock, so that a
        // create in this process does not meet the file half gone.
        NamedSemaphores& n = Names();
        {
            std::lock_guard<std::mutex> guard(n.lock);
            unlink(m_lockPath.c_str());
            close(m_lockFd);
            n.heldPaths.erase(m_lockPath);
        }
        n.pathReleased.notify_all();
    }

    bool IsSignalledLocked() const override { return m_count > 0; }
    void ConsumeLocked() override { --m_count; }

    BOOL Release(LONG count, LONG* previous)
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        if (count > m_maximum - m_count)
        {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous)
            *previous = m_count;
        m_count += count;
        NotifyWaitersLocked();
        return TRUE;
    }

private:
    LONG m_count; // under the dispatcher lock
    const LONG m_maximum;
    const int m_lockFd;
    const std::string m_lockPath;
};

// The folder for lock files: the user's runtime folder when there is one, else /tmp.
std::string LockFolder()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid() && access(runtime, W_OK | X_OK) == 0)
        return runtime;
    return "/tmp";
}

// The name's bytes in hex, so that no name can reach outside the folder; a long name is cut and keeps a hash
// of the whole.
std::string LockPath(const std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    size_t shown = name.size() > 64 ? 48 : name.size();
    for (size_t i = 0; i < shown; ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 15]);
    }
    if (shown < name.size())
    {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
        hex += tail;
    }
    return LockFolder() + "/orn-" + std::to_string(geteuid()) + "-sem-" + hex + ".lock";
}

enum class LockResult
{
    Taken,
    HeldElsewhere,
    Failed,
};

// The holder removes the file when it lets the name go, so a lock counts only while the name still leads to
// the locked file; a process that died leaves its file, which the next creator takes over.
LockResult TakeNameLock(const std::string& path, int* fd)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        *fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (*fd < 0)
        {
            LogError("CreateSemaphoreA: lock file \"%s\" (%s)", path.c_str(), strerror(errno));
            return LockResult::Failed;
        }
        struct stat held;
        if (fstat(*fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid())
        {
            LogError("CreateSemaphoreA: lock file \"%s\" is not a file of this user", path.c_str());
            close(*fd);
            *fd = -1;
            return LockResult::Failed;
        }
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET; // from 0 to the end, however long the file grows
        int rc;
        do
            rc = fcntl(*fd, F_SETLK, &whole);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
        {
            int error = errno;
            close(*fd);
            *fd = -1;
            if (error == EACCES || error == EAGAIN)
                return LockResult::HeldElsewhere;
            LogError("CreateSemaphoreA: lock file \"%s\" cannot be locked (%s)", path.c_str(),
                     strerror(error));
            return LockResult::Failed;
        }
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return LockResult::Taken;
        close(*fd); // removed by its holder before the lock came: try the name again
        *fd = -1;
    }
    LogError("CreateSemaphoreA: lock file \"%s\" keeps changing", path.c_str());
    return LockResult::Failed;
}

std::shared_ptr<Semaphore> OpenOrCreateNamed(const std::string& name, LONG initial, LONG maximum,
                                             bool* existed)
{
    NamedSemaphores& n = Names();
    std::unique_lock<std::mutex> guard(n.lock);
    const std::string path = LockPath(name);
    for (;;)
    {
        if (std::shared_ptr<Semaphore> semaphore = n.byName[name].lock())
        {
            *existed = true;
            return semaphore;
        }
        // A semaphore of the name that is just going still holds the file: opening the file now and that
        // one closing it later would drop the new lock, so its end comes first.
        if (!n.heldPaths.contains(path))
            break;
        n.pathReleased.wait(guard);
    }
    // Names of closed semaphores are dropped now and then, so the table keeps only about as many as are live.
    if (n.byName.size() > 64)
        std::erase_if(n.byName, [&](auto& entry) { return entry.second.expired() && entry.first != name; });
    int fd = -1;
    LockResult result = TakeNameLock(path, &fd);
    if (fd >= 0)
        n.heldPaths.insert(path);
    // Held elsewhere: the caller learns so and gets a semaphore of its own. No lock to be had (logged): the
    // name still works within the process.
    *existed = result == LockResult::HeldElsewhere;
    auto semaphore = std::make_shared<Semaphore>(initial, maximum, fd, path);
    n.byName[name] = semaphore;
    return semaphore;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName)
{
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount)
    {
        LogError("CreateSemaphoreA: counts %d of at most %d", int(lInitialCount), int(lMaximumCount));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Semaphore> semaphore;
    bool existed = false;
    if (lpName && *lpName)
        semaphore = OpenOrCreateNamed(lpName, lInitialCount, lMaximumCount, &existed);
    else
        semaphore = std::make_shared<Semaphore>(lInitialCount, lMaximumCount, -1, std::string());
    HANDLE handle = RegisterHandle(semaphore);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    std::shared_ptr<KernelObject> object = LookupHandle(hSemaphore);
    std::shared_ptr<Semaphore> semaphore = object && object->Kind() == ObjectKind::Semaphore
                                               ? std::dynamic_pointer_cast<Semaphore>(object)
                                               : nullptr;
    if (!semaphore)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lReleaseCount <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return semaphore->Release(lReleaseCount, lpPreviousCount);
}
