#include "kernel/named_event.h"

#include "kernel/log.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

// Mapped from the shared file; every field is accessed atomically.
struct SharedEventLink::State
{
    uint32_t magic;
    uint32_t manualReset;
    uint32_t signalled;
    uint32_t generation; // moves at every Set: the word the watchers sleep on
};

namespace {

constexpr uint32_t kMagic = 0x56454E4F; // "ONEV"

uint32_t Load(const uint32_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

void Store(uint32_t& word, uint32_t value)
{
    __atomic_store_n(&word, value, __ATOMIC_SEQ_CST);
}

// The mapping is shared, so the futex is too: a wake reaches sleepers in every process.
long Futex(uint32_t* word, int op, uint32_t value)
{
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

const std::string& SharedFolder()
{
    static const std::string folder = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder;
}

std::string UserPrefix()
{
    return SharedFolder() + "/orn-" + std::to_string(getuid()) + "-";
}

// Any name becomes one file name: safe bytes stay, others become %XX; a long name is cut and keeps a hash
// of the whole, so that two long names do not meet.
std::string FileNameOf(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.')
            out.push_back(static_cast<char>(c));
        else
        {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    if (out.size() > 160)
    {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 140) + tail;
    }
    return UserPrefix() + "event-" + out;
}

// Every lock here is a POSIX record lock: it belongs to the process, so a forked child (a message box's
// helper, say) never inherits one and cannot keep a name or the names lock after its parent died. Such a
// lock also goes when the process closes any descriptor of the file, so a name's file is opened only while
// no link of this process holds it (see LivePaths).
bool LockWhole(int fd, short type, bool wait)
{
    struct flock whole = {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET; // from 0 to the end, however long the file grows
    int rc;
    while ((rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole)) != 0 && errno == EINTR)
    {}
    return rc == 0;
}

// Creating, taking over and removing a name's file happen under one lock shared by every process of the
// user, so that the "does anyone else hold it" test and the action it decides cannot be overtaken.
class NamesLock
{
public:
    // waitFor: first wait until no link of this process holds that file.
    explicit NamesLock(const std::string* waitFor = nullptr) : m_guard(ProcessLock())
    {
        if (waitFor)
            PathReleased().wait(m_guard, [&] { return !LivePaths().contains(*waitFor); });
        m_fd = LockFile();
        if (m_fd >= 0 && !LockWhole(m_fd, F_WRLCK, true))
        {
            LogError("named objects: cannot lock: %s", std::strerror(errno));
            m_fd = -1;
        }
    }
    ~NamesLock()
    {
        if (m_fd >= 0)
            LockWhole(m_fd, F_UNLCK, false);
    }
    NamesLock(const NamesLock&) = delete;
    NamesLock& operator=(const NamesLock&) = delete;

    bool Held() const { return m_fd >= 0; }

    // The process lock is held, so these need no lock of their own.
    void AddLive(const std::string& path) { LivePaths().insert(path); }
    void RemoveLive(const std::string& path)
    {
        LivePaths().erase(path);
        PathReleased().notify_all();
    }

private:
    // The files of the links this process holds, under the process lock.
    static std::unordered_set<std::string>& LivePaths()
    {
        static auto* paths = new std::unordered_set<std::string>;
        return *paths;
    }
    static std::condition_variable& PathReleased()
    {
        static auto* released = new std::condition_variable;
        return *released;
    }

    // A record lock is the process's, shared by every thread: the threads take turns first.
    static std::mutex& ProcessLock()
    {
        static std::mutex* lock = new std::mutex;
        return *lock;
    }
    static int LockFile()
    {
        static int fd = -1;
        if (fd < 0)
        {
            const std::string path = UserPrefix() + "named-objects.lock";
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                LogError("named objects: cannot open \"%s\": %s", path.c_str(), std::strerror(errno));
        }
        return fd;
    }

    std::unique_lock<std::mutex> m_guard;
    int m_fd = -1;
};

} // namespace

SharedEventLink::SharedEventLink(int fd, State* state, std::string path)
    : m_fd(fd), m_state(state), m_path(std::move(path))
{}

std::unique_ptr<SharedEventLink> SharedEventLink::Open(const std::string& name, bool create, bool manualReset,
                                                       bool initialState, Outcome* outcome)
{
    *outcome = Outcome::Failed;
    const std::string path = FileNameOf(name);
    // A link of this process that is just going still holds the file: its end comes first.
    NamesLock names(&path);
    if (!names.Held())
        return nullptr;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
    {
        if (errno == ENOENT && !create)
            *outcome = Outcome::NotFound;
        else
            LogError("named event \"%s\": cannot open \"%s\": %s", name.c_str(), path.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    auto fail = [&](const char* what) -> std::unique_ptr<SharedEventLink> {
        LogError("named event \"%s\": %s: %s", name.c_str(), what, std::strerror(errno));
        close(fd);
        return nullptr;
    };
    // An exclusive lock is granted only when no process holds the name: the file is new, or a process
    // that held it died without removing it.
    const bool alone = LockWhole(fd, F_WRLCK, false);
    if (alone && !create)
    {
        unlink(path.c_str());
        close(fd);
        *outcome = Outcome::NotFound;
        return nullptr;
    }
    if (alone && ftruncate(fd, sizeof(State)) != 0)
        return fail("cannot size the shared file");
    struct stat info = {};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(State)))
        return fail("the shared file is too short");
    void* mapped = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return fail("cannot map the shared file");
    auto* state = static_cast<State*>(mapped);
    if (alone)
    {
        Store(state->manualReset, manualReset ? 1 : 0);
        Store(state->signalled, initialState ? 1 : 0);
        Store(state->magic, kMagic);
    }
    else if (Load(state->magic) != kMagic)
    {
        munmap(mapped, sizeof(State));
        errno = EINVAL;
        return fail("the shared file is no event");
    }
    // Held shared from now on.
    if (!LockWhole(fd, F_RDLCK, false))
    {
        munmap(mapped, sizeof(State));
        return fail("cannot lock the shared file");
    }
    *outcome = alone ? Outcome::Created : Outcome::Opened;
    names.AddLive(path);
    return std::unique_ptr<SharedEventLink>(new SharedEventLink(fd, state, path));
}

SharedEventLink::~SharedEventLink()
{
    if (m_watcher.joinable())
    {
        m_stop = true;
        // Moving the word wakes the watcher even if it is just about to sleep (the others wake for
        // nothing and sleep again).
        __atomic_add_fetch(&m_state->generation, 1, __ATOMIC_SEQ_CST);
        Futex(&m_state->generation, FUTEX_WAKE, INT_MAX);
        m_watcher.join();
    }
    NamesLock names;
    munmap(m_state, sizeof(State));
    // Exclusive only when no other process holds the name any more.
    if (names.Held() && LockWhole(m_fd, F_WRLCK, false))
        unlink(m_path.c_str());
    close(m_fd);
    names.RemoveLive(m_path);
}

bool SharedEventLink::ManualReset() const
{
    return Load(m_state->manualReset) != 0;
}

bool SharedEventLink::IsSignalled() const
{
    return Load(m_state->signalled) != 0;
}

bool SharedEventLink::TryTake()
{
    uint32_t expected = 1;
    return __atomic_compare_exchange_n(&m_state->signalled, &expected, 0, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

void SharedEventLink::Set()
{
    Store(m_state->signalled, 1);
    __atomic_add_fetch(&m_state->generation, 1, __ATOMIC_SEQ_CST);
    Futex(&m_state->generation, FUTEX_WAKE, INT_MAX);
}

void SharedEventLink::Reset()
{
    Store(m_state->signalled, 0);
}

void SharedEventLink::Watch(std::function<void()> onChange)
{
    if (m_watcher.joinable())
        return;
    m_watcher = std::thread([this, onChange = std::move(onChange)] {
        uint32_t seen = Load(m_state->generation);
        while (!m_stop)
        {
            Futex(&m_state->generation, FUTEX_WAIT, seen);
            if (m_stop)
                break;
            const uint32_t now = Load(m_state->generation);
            if (now != seen)
            {
                seen = now;
                onChange();
            }
        }
    });
}

} // namespace platform
