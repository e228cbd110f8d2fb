// Child processes: posix_spawn, and one reaper thread per child that waits for it and signals its handles.
#include "platform/process.h"
#include "kernel/child_process.h"
#include "kernel/log.h"
#include "kernel/path_resolver.h"
#include "kernel/thread.h"
#include "kernel/waitable.h"
#include "platform/files.h"
#include "platform/text.h"
#include "text/cp932.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

// The child receives this process's own environment, because CreateProcessA refuses an environment
// block of its own.
extern char** environ;

namespace platform {
namespace {

// One record is shared by the child's two handle objects and by its reaper thread. The reaper is
// the only writer of finished and exitCode, and it writes them under the dispatcher lock, which
// GetExitCodeProcess also takes to read.
struct ChildState
{
    explicit ChildState(pid_t pid) : pid(pid) {}
    const pid_t pid;
    // Under the dispatcher lock.
    bool finished = false;
    // A child that has not been reaped yet reports STILL_ACTIVE through GetExitCodeProcess.
    DWORD exitCode = STILL_ACTIVE;
};

// Both handles of a child, its process and its main thread, end with it.
class ChildObject : public WaitableObject
{
public:
    // The kind tells the process handle (Process) from the main-thread handle (Other). Only the
    // Process kind passes LookupChildProcess, so a thread handle is refused by GetExitCodeProcess,
    // GetProcessId and ChildProcessId.
    ChildObject(ObjectKind kind, std::shared_ptr<ChildState> state)
        : WaitableObject(kind), state(std::move(state))
    {}
    // Both handles read the same flag, so a wait on either one ends once the child has been
    // reaped.
    bool IsSignalledLocked() const override { return state->finished; }

    const std::shared_ptr<ChildState> state;
};

// The kind is checked before the cast. A thread handle or any other object gives nullptr, and the
// cast also gives nullptr for a Process-kind object that is not a ChildObject.
std::shared_ptr<ChildObject> LookupChildProcess(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || object->Kind() != ObjectKind::Process)
        return nullptr;
    return std::dynamic_pointer_cast<ChildObject>(object);
}

// A normal exit gives its status (0 to 255). A death by signal gives 128 plus the signal: SIGKILL
// (9) gives 137. Anything else gives DWORD(-1), which is 0xFFFFFFFF.
DWORD ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return DWORD(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return DWORD(128 + WTERMSIG(status));
    return DWORD(-1);
}

// Throws std::system_error when no thread can be had.
void StartReaper(const std::shared_ptr<ChildState>& state, std::weak_ptr<ChildObject> process,
                 std::weak_ptr<ChildObject> thread)
{
    // The thread holds the state strongly but the handles only weakly. It keeps no handle alive,
    // and if every handle is already closed when the child ends, nothing is notified.
    std::thread([state, process, thread] {
        int status = 0;
        pid_t reaped;
        do
            reaped = waitpid(state->pid, &status, 0);
        while (reaped < 0 && errno == EINTR);
        // If waitpid fails for any reason other than EINTR, the code stays DWORD(-1), but finished
        // is still set so that waiters do not block forever.
        DWORD code = DWORD(-1);
        if (reaped < 0)
            LogError("CreateProcessA: the end of process %d was not seen (%s)", int(state->pid),
                     strerror(errno));
        else
            code = ExitCodeOf(status);
        // p and t are declared before the guard. If they hold the last references, the objects are
        // destroyed after the dispatcher lock has been released.
        std::shared_ptr<ChildObject> p = process.lock();
        std::shared_ptr<ChildObject> t = thread.lock();
        // The code, the flag and both notifications change under one lock. A waiter therefore sees
        // either an unfinished child and is then notified, or a finished one.
        std::lock_guard<std::mutex> guard(DispatcherLock());
        state->exitCode = code;
        state->finished = true;
        if (p)
            p->NotifyWaitersLocked();
        if (t)
            t->NotifyWaitersLocked();
    }).detach();
}

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// The C run-time's rules. The program name ends at the first blank outside quotes, and its quotes only
// group. In the arguments that follow, 2n backslashes before a quote give n backslashes and the quote
// opens or closes, 2n + 1 give n and a literal quote; "" inside quotes is a literal quote; other
// backslashes are literal. A double-byte character is taken whole, so its trail byte is never a backslash.
std::vector<std::string> SplitCommandLine(const char* line)
{
    std::vector<std::string> args;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
    // Blanks before the program name are skipped. For example, `"\My App\a.exe" -x` gives the name
    // `\My App\a.exe`, because the quotes only group and the backslashes stay literal.
    while (IsBlank(*p))
        ++p;
    std::string arg;
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p)))
    {
        if (text::CharLength932(reinterpret_cast<const char*>(p)) == 2)
        {
            arg.append(reinterpret_cast<const char*>(p), 2);
            p += 2;
        }
        else if (*p == '"')
        {
            quoted = !quoted;
            ++p;
        }
        else
            arg.push_back(char(*p++));
    }
    // The program name is pushed even when it is empty. A line of only blanks gives one empty
    // argument, which CreateProcessA then refuses.
    args.push_back(arg);
    for (;;)
    {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        arg.clear();
        quoted = false;
        while (*p && (quoted || !IsBlank(*p)))
        {
            if (text::CharLength932(reinterpret_cast<const char*>(p)) == 2)
            {
                arg.append(reinterpret_cast<const char*>(p), 2);
                p += 2;
            }
            else if (*p == '\\')
            {
                // Examples: `a\\\"b` has n = 3, giving one backslash and a literal quote, so the
                // result is `a\"b`. `\\"x"` has n = 2, giving one backslash, and the quote is then
                // left to open the group on the next pass. `a\b` has no quote after it, so it
                // stays `a\b`.
                size_t n = 0;
                while (p[n] == '\\')
                    ++n;
                if (p[n] == '"')
                {
                    arg.append(n / 2, '\\');
                    p += n;
                    if (n % 2)
                    {
                        arg.push_back('"');
                        ++p;
                    }
                }
                else
                {
                    arg.append(n, '\\');
                    p += n;
                }
            }
            else if (*p == '"')
            {
                // Inside quotes, `"a""b"` gives `a"b`. The text `""` on its own opens and then
                // closes a group, which gives an empty argument.
                if (quoted && p[1] == '"')
                {
                    arg.push_back('"');
                    p += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++p;
                }
            }
            else
                arg.push_back(char(*p++));
        }
        args.push_back(arg);
    }
    return args;
}

// The program folder in code page 932, ending with "\".
std::optional<std::string> ProgramFolder()
{
    // The buffer starts at MAX_PATH and doubles whenever the name fills it, because a return equal
    // to the size means the name may have been cut. For example, a 300-byte path returns 260 the
    // first time and fits after the buffer grows to 520.
    std::string path(MAX_PATH, '\0');
    for (;;)
    {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return std::nullopt;
        if (n < path.size())
        {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The result keeps the final backslash. A path without one gives nullopt.
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos)
        return std::nullopt;
    return path.substr(0, cut + 1);
}

// At least one character must come before ".exe", so ".exe" alone does not match. OR-ing with 0x20
// folds ASCII capitals, so ".EXE" and ".Exe" both match.
bool EndsWithExe(const std::string& name)
{
    if (name.size() <= 4)
        return false;
    const char* tail = name.c_str() + name.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

// The files the name may mean, in the order they are tried.
std::vector<std::string> CandidatePaths(const std::string& name)
{
    // The caller must pass a non-empty name. A relative name is taken from the program's folder,
    // not from the current folder. For example, "tool.exe" with the folder "\game\" gives
    // "\game\tool.exe" and then "\game\tool". When the folder cannot be found, the list is empty,
    // and that ends in ERROR_FILE_NOT_FOUND.
    std::vector<std::string> candidates;
    std::string full = name;
    if (name[0] != '\\' && name[0] != '/')
    {
        std::optional<std::string> folder = ProgramFolder();
        if (!folder)
            return candidates;
        full = *folder + name;
    }
    candidates.push_back(full);
    if (EndsWithExe(full))
        candidates.push_back(full.substr(0, full.size() - 4));
    return candidates;
}

class SpawnSettings
{
public:
    // This owns the spawn attributes and file actions and destroys them once. That is why copying
    // is deleted.
    SpawnSettings()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        // A child starts clean: no blocked signals and every disposition at its default.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

// This sets the thread's last error and returns FALSE, so a failure path can be written as one
// return.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

// This gives the pid for a process handle from CreateProcessA, and nullopt for anything else,
// including that child's thread handle.
std::optional<pid_t> ChildProcessId(HANDLE process)
{
    std::shared_ptr<ChildObject> child = LookupChildProcess(process);
    if (!child)
        return std::nullopt;
    return child->state->pid;
}

} // namespace platform

using namespace platform;

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation)
{
    // Only the plain case is served: inherited standard streams, this process's environment, and
    // no creation flags.
    if (!lpStartupInfo || !lpProcessInformation)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwCreationFlags != 0 || lpEnvironment || (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES))
    {
        LogError("CreateProcessA: creation flags 0x%x, an environment block or standard handles are not "
                 "supported",
                 unsigned(dwCreationFlags));
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> args;
    if (lpCommandLine)
        args = SplitCommandLine(lpCommandLine);
    // lpApplicationName wins when it is given; otherwise the program name split from the command
    // line is used. If both are null, the name is empty and the call fails.
    std::string name = lpApplicationName ? std::string(lpApplicationName) : args.empty() ? "" : args[0];
    if (name.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    // Without a command line, the child's argv is just the name.
    if (!lpCommandLine)
        args.push_back(name);

    SpawnSettings settings;
    if (lpCurrentDirectory)
    {
        // The folder is checked here, but the chdir is a file action, so only the child changes
        // folder.
        std::optional<std::string> folder = ResolvePath(lpCurrentDirectory);
        struct stat st;
        if (!folder || stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Fail(ERROR_DIRECTORY);
        posix_spawn_file_actions_addchdir_np(&settings.actions, folder->c_str());
    }

    // argv points into the strings of args, which live until this function returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A candidate that is not a regular file is skipped. ENOEXEC or EACCES moves on to the next
    // candidate, so "tool.exe" that is not native falls through to "tool". Any other error ends
    // the call.
    bool foundFile = false;
    pid_t pid = -1;
    for (const std::string& candidate : CandidatePaths(name))
    {
        std::optional<std::string> native = ResolvePath(candidate);
        struct stat st;
        if (!native || stat(native->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        foundFile = true;
        int rc = posix_spawn(&pid, native->c_str(), &settings.actions, &settings.attr, argv.data(), environ);
        if (rc == 0)
            break;
        pid = -1;
        if (rc != ENOEXEC && rc != EACCES)
        {
            LogError("CreateProcessA: \"%s\" could not be started (%s)", native->c_str(), strerror(rc));
            return Fail(rc == ENOMEM || rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToWinError(rc));
        }
    }
    // If some file was found but none would start, the error is ERROR_BAD_EXE_FORMAT; if nothing
    // was found, it is ERROR_FILE_NOT_FOUND.
    if (pid < 0)
        return Fail(foundFile ? ERROR_BAD_EXE_FORMAT : ERROR_FILE_NOT_FOUND);

    // One state is shared by both handle objects and the reaper.
    auto state = std::make_shared<ChildState>(pid);
    auto process = std::make_shared<ChildObject>(ObjectKind::Process, state);
    auto thread = std::make_shared<ChildObject>(ObjectKind::Other, state);
    try
    {
        StartReaper(state, process, thread);
    }
    catch (const std::system_error&)
    {
        // Without a reaper nobody would see the child end; it must not run unwatched.
        LogError("CreateProcessA: no thread to watch the child; it is stopped");
        // The child is killed and reaped so that it leaves no zombie. No handle has been
        // registered yet, so nothing refers to it.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {}
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The handles are registered only once the reaper is running.
    lpProcessInformation->hProcess = RegisterHandle(process);
    lpProcessInformation->hThread = RegisterHandle(thread);
    lpProcessInformation->dwProcessId = DWORD(pid);
    lpProcessInformation->dwThreadId = DWORD(pid); // a process's main thread has the process's id
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (!lpExitCode)
        return Fail(ERROR_INVALID_PARAMETER);
    // The calling process is always reported as STILL_ACTIVE.
    if (hProcess == kCurrentProcessPseudoHandle)
    {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    std::shared_ptr<ChildObject> child = LookupChildProcess(hProcess);
    if (!child)
        return Fail(ERROR_INVALID_HANDLE);
    // The read is taken under the lock that the reaper writes under.
    std::lock_guard<std::mutex> guard(DispatcherLock());
    *lpExitCode = child->state->exitCode;
    return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE Process)
{
    // The pseudo handle of the current process gives this process's own pid. A bad handle gives 0
    // with ERROR_INVALID_HANDLE.
    if (Process == kCurrentProcessPseudoHandle)
        return DWORD(getpid());
    std::shared_ptr<ChildObject> child = LookupChildProcess(Process);
    if (!child)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return DWORD(child->state->pid);
}
