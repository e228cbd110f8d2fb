// Child processes, semaphores, modules, tool-help lists and memory probes. The child program lies next to
// this one, in the program folder; the tests run from a folder of their own to show that names are not
// looked up in the current folder.
#include "TempDir.h"
#include "kernel_support.h"

#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Fixture for the tests that start the child program or touch files. Each test runs with its own
// temporary folder as the current folder. The folder that was current before is saved and put back
// afterwards. File builds absolute paths into that folder, Read returns a file's bytes, and Start,
// Finish and Run wrap CreateProcessA and the wait for the child to end.
class ProcessTest : public testing::Test
{
protected:
    // The previous folder must be saved before chdir, or TearDown would have nowhere to return to.
    // A failing ASSERT returns from SetUp early, and the current folder is then left as it was.
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path().string();
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        m_previous = previous;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    // TearDown still runs after a failed test body, so later tests always start from the saved
    // folder.
    void TearDown() override { EXPECT_EQ(chdir(m_previous.c_str()), 0); }

    // The path is absolute because a child may run in another folder and still has to write where
    // the test reads, as in ChildStartsInTheFolderAsked.
    std::string File(const std::string& name) const { return m_dir + "/" + name; }

    // If the file is missing, the stream reads nothing and the result is an empty string. The
    // comparison then fails instead of the test crashing.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts a program; the command line is passed only when not empty.
    static BOOL Start(const char* application, const std::string& commandLine, PROCESS_INFORMATION* pi,
                      const char* folder = nullptr, DWORD flags = 0, DWORD startFlags = 0)
    {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = startFlags;
        // CreateProcessA takes a writable char buffer, so the text is copied into a vector and
        // given its own terminating NUL.
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        *pi = PROCESS_INFORMATION{};
        return CreateProcessA(application, commandLine.empty() ? nullptr : line.data(), nullptr, nullptr,
                              FALSE, flags, nullptr, folder, &si, pi);
    }

    // Waits for the child's end and closes its handles; its exit code.
    static DWORD Finish(PROCESS_INFORMATION& pi)
    {
        // The exit code is read through hProcess, so both handles are closed only after
        // GetExitCodeProcess.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0xDEADBEEF;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        EXPECT_TRUE(CloseHandle(pi.hThread));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
        return code;
    }

    // When the start fails, Run reports the last error and returns 0xDEADBEEF. No case expects
    // that value, so the caller's comparison fails too.
    static DWORD Run(const char* application, const std::string& commandLine)
    {
        PROCESS_INFORMATION pi;
        if (!Start(application, commandLine, &pi))
        {
            ADD_FAILURE() << "CreateProcessA failed with " << GetLastError();
            return 0xDEADBEEF;
        }
        return Finish(pi);
    }

    TempDir m_temp{"orn-process"};
    std::string m_dir;
    std::string m_previous;
};

// The child exits with N in its "exit N" mode. With no command line it gets only its name (argc 1)
// and exits with 3. Every case passes the test's own folder check only if the program is found
// next to the test program. The names differ in ending and letter case, and some come from the
// first word of the command line, plain or quoted.
TEST_F(ProcessTest, StartsTheProgramFromTheProgramFolder)
{
    struct Case
    {
        const char* application;
        const char* commandLine;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"PlatformProcessChild", "child exit 42", 42},
        {"PlatformProcessChild.exe", "child exit 43", 43}, // the ending is dropped when no such file exists
        {"platformprocesschild.EXE", "child exit 44", 44}, // letters in any case
        {"PlatformProcessChild.exe", "", 3},               // no command line: the name alone
        {nullptr, "PlatformProcessChild.exe exit 45", 45}, // the name from the command line
        {nullptr, "\"PlatformProcessChild.exe\" exit 46", 46},
    };
    for (const Case& c : cases)
    {
        // All the cases run in one test, so each failure is labelled with the application and the
        // command line that produced it.
        SCOPED_TRACE(std::string(c.application ? c.application : "(null)") + " / " + c.commandLine);
        EXPECT_EQ(Run(c.application, c.commandLine), c.exitCode);
    }
}

// The child sleeps 300 ms and then exits with 7. Just after the start, a zero-timeout wait must
// time out and the exit code must read STILL_ACTIVE.
TEST_F(ProcessTest, HandlesAreSignalledWhenTheChildEnds)
{
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(Start("PlatformProcessChild.exe", "child sleep 300", &pi));
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));

    const HANDLE both[] = {pi.hProcess, pi.hThread};
    // With bWaitAll TRUE, the call returns WAIT_OBJECT_0 only once both the process handle and the
    // thread handle are signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_EQ(Finish(pi), 7u);
}

// The child writes each argument after FILE on its own line, so the file shows how the line was
// split. Traced: "a b" becomes a b; c\"d becomes c"d; "e\\" becomes e\; f\\g keeps both
// backslashes because no quote follows; "" gives an empty line; "say ""hi""" becomes say "hi"; the
// double space before tail splits nothing.
TEST_F(ProcessTest, CommandLineSplitsByTheRunTimeRules)
{
    const std::string out = File("args.txt");
    // A double-byte character whose trail byte is "\" does not escape the quote after it.
    const std::string line =
        "child args " + out + R"( "a b" c\"d "e\\" f\\g "" "say ""hi""")" + " \"\x95\x5C\"  tail";
    EXPECT_EQ(Run("PlatformProcessChild", line), 0u);
    EXPECT_EQ(Read(out), "a b\nc\"d\ne\\\nf\\\\g\n\nsay \"hi\"\n\x95\x5C\ntail\n");
}

// In "cwd" mode the child writes getcwd to the file. With no folder given, the child inherits the
// test's current folder, which SetUp made m_dir.
TEST_F(ProcessTest, ChildStartsInTheFolderAsked)
{
    ASSERT_EQ(mkdir(File("sub").c_str(), 0700), 0);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(Start("PlatformProcessChild", "child cwd " + File("cwd1.txt"), &pi, File("sub").c_str()));
    EXPECT_EQ(Finish(pi), 0u);
    EXPECT_EQ(Read(File("cwd1.txt")), File("sub"));

    ASSERT_TRUE(Start("PlatformProcessChild", "child cwd " + File("cwd2.txt"), &pi));
    EXPECT_EQ(Finish(pi), 0u);
    EXPECT_EQ(Read(File("cwd2.txt")), m_dir);
}

TEST_F(ProcessTest, FailuresSayWhy)
{
    PROCESS_INFORMATION pi;
    // The error is cleared first, so ERROR_FILE_NOT_FOUND can only have come from the failed
    // start.
    SetLastError(0);
    EXPECT_FALSE(Start("NoSuchProgram.exe", "", &pi));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pi.hProcess, nullptr);

    // A file that is not a program, named by its full path.
    {
        std::ofstream(File("notes.exe")) << "text";
        // The file is made executable, so the refusal has to come from its contents and not from
        // missing permission.
        ASSERT_EQ(chmod(File("notes.exe").c_str(), 0755), 0);
    }
    EXPECT_FALSE(Start(File("notes.exe").c_str(), "", &pi));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));

    // Suspended starts and STARTF_USESTDHANDLES are refused with ERROR_INVALID_PARAMETER rather
    // than silently ignored. A start folder that does not exist gives ERROR_DIRECTORY.
    EXPECT_FALSE(Start("PlatformProcessChild", "", &pi, nullptr, CREATE_SUSPENDED));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Start("PlatformProcessChild", "", &pi, nullptr, 0, STARTF_USESTDHANDLES));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Start("PlatformProcessChild", "", &pi, File("missing").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));

    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(uintptr_t(0x1234)), &code));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// ---------------------------------------------------------------------------------------------------------
// Semaphores

std::string UniqueName(const char* what)
{
    // The process id keeps names apart between test runs that happen at the same time. The space
    // in the name means the tests must quote it on the child's command line.
    return std::string("OrnTest ") + what + " " + std::to_string(getpid());
}

// The semaphore starts with a count of 2 and a maximum of 3. Two zero-timeout waits take the count
// to 0, so the third times out. Releasing 3 from 0 reports 0 as the previous count and reaches the
// maximum, so one more release would make 4 and is refused.
TEST(SemaphoreTest, CountsWaitsAndReleases)
{
    ScopedHandle semaphore(CreateSemaphoreA(nullptr, 2, 3, nullptr));
    ASSERT_NE(semaphore.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, &previous)); // past the maximum: count unchanged
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

    // A blocked waiter wakes when another thread releases.
    std::atomic<DWORD> result{0xFFFF};
    // The lambda captures by reference. After Settle, result must still hold 0xFFFF, which shows
    // the waiter has not returned before the release.
    std::thread waiter([&] { result = WaitForSingleObject(semaphore.get(), INFINITE); });
    Settle();
    EXPECT_EQ(result.load(), 0xFFFFu);
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST(SemaphoreTest, RefusesBadCounts)
{
    // Each pair is {initial, maximum}: a maximum of 0, a negative initial count, an initial count
    // above the maximum, and a negative maximum.
    const LONG cases[][2] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (const auto& c : cases)
    {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreA(nullptr, c[0], c[1], nullptr), nullptr) << c[0] << " of " << c[1];
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(ReleaseSemaphore(reinterpret_cast<HANDLE>(uintptr_t(0x1234)), 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Two creates with one name give two distinct handles to one count: a release through second
// satisfies a wait on first. Once both handles are closed, the name is free again and a new create
// reports ERROR_SUCCESS.
TEST(SemaphoreTest, SecondCreateInTheProcessOpensTheSameSemaphore)
{
    const std::string name = UniqueName("same");
    // A non-zero error is set beforehand, so ERROR_SUCCESS afterwards proves that creating a new
    // name writes the code itself.
    SetLastError(ERROR_INVALID_PARAMETER);
    HANDLE first = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_NE(second, first);
    EXPECT_TRUE(ReleaseSemaphore(second, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);

    HANDLE again = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(again);
}

// In "try" mode the child exits with 1 if the name already existed and 0 if it was new. The second
// name contains separators and dots, so any mapping of names onto file paths has to keep it inside
// its own folder.
TEST_F(ProcessTest, AnotherProcessSeesTheNameWhileItIsHeld)
{
    // Characters that would mean folders in a path name nothing outside the lock folder.
    for (std::string name : {UniqueName("instance"), UniqueName("..\\..\\x/y") + "\x95\x5C"})
    {
        SCOPED_TRACE(name);
        HANDLE held = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Run("PlatformProcessChild", "child try \"" + name + "\""), 1u);
        CloseHandle(held);
        EXPECT_EQ(Run("PlatformProcessChild", "child try \"" + name + "\""), 0u);
    }
}

// The "hold" child renames its ready file into place only after creating the semaphore, so the
// polled file never appears half written. It then pauses until it is killed.
TEST_F(ProcessTest, NameIsFreedWhenItsHolderDies)
{
    const std::string name = UniqueName("holder");
    const std::string ready = File("ready.txt");
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(Start("PlatformProcessChild", "child hold \"" + name + "\" " + ready, &pi));
    ASSERT_TRUE(Eventually([&] { return access(ready.c_str(), F_OK) == 0; }));
    EXPECT_EQ(Read(ready), "created");

    HANDLE second = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    EXPECT_NE(second, nullptr); // a valid handle all the same
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(second);

    ASSERT_EQ(kill(pid_t(pi.dwProcessId), SIGKILL), 0);
    // A child killed by a signal reports 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(Finish(pi), DWORD(128 + SIGKILL));

    HANDLE mine = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(mine);
}

// A child forked by the holder (as a message box's helper is) keeps the holder's descriptors, but the name
// goes with the holder all the same.
TEST_F(ProcessTest, NameIsFreedWhenItsHolderDiesThoughItsForkedChildLives)
{
    // The forked grandchild inherits the holder's descriptors but not the name. After the holder
    // is killed, kill(forked, 0) still finds the grandchild, yet a new create reports
    // ERROR_SUCCESS. The closing kill ends the grandchild, which would otherwise sleep for up to
    // 60 s.
    for (const std::string kind : {"semaphore", "event"})
    {
        SCOPED_TRACE(kind);
        const std::string name = UniqueName(("forked-" + kind).c_str());
        const std::string ready = File("forked-" + kind + ".txt");
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(
            Start("PlatformProcessChild", "child forked " + kind + " \"" + name + "\" " + ready, &pi));
        ASSERT_TRUE(Eventually([&] { return access(ready.c_str(), F_OK) == 0; }));
        // The ready file holds the grandchild's process id in decimal, written by the holder after
        // the fork.
        const pid_t forked = static_cast<pid_t>(std::atoi(Read(ready).c_str()));
        ASSERT_GT(forked, 0);
        ASSERT_EQ(kill(forked, 0), 0);

        auto create = [&] {
            return kind == "event" ? CreateEventA(nullptr, TRUE, FALSE, name.c_str())
                                   : CreateSemaphoreA(nullptr, 0, 1, name.c_str());
        };
        HANDLE second = create();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        CloseHandle(second);

        ASSERT_EQ(kill(pid_t(pi.dwProcessId), SIGKILL), 0);
        EXPECT_EQ(Finish(pi), DWORD(128 + SIGKILL));
        EXPECT_EQ(kill(forked, 0), 0); // still alive, holding the descriptors

        HANDLE mine = create();
        EXPECT_NE(mine, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        CloseHandle(mine);
        kill(forked, SIGKILL);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Modules

std::string ModuleFileName(HMODULE module)
{
    char path[4096];
    // The length returned by GetModuleFileNameA sets the string's size, so a failed call returning
    // 0 gives an empty string.
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, n);
}

// For each name, both load calls fail, the error is ERROR_MOD_NOT_FOUND, and GetModuleHandleA
// finds nothing.
TEST(ModuleTest, WindowsLibrariesAreAbsent)
{
    for (const char* name :
         {"imm32.dll", "ddraw.dll", "dciman32.dll", "PSAPI.DLL", "dbghelp.dll", "imagehlp.dll", "NTDLL.DLL"})
    {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << name;
        EXPECT_EQ(LoadLibraryExA(name, nullptr, 0), nullptr) << name;
        EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
    }
    EXPECT_FALSE(FreeLibrary(nullptr));
}

// The kernel module answers to several spellings, with and without ".dll". LoadLibraryA returns
// the same handle, and FreeLibrary on it succeeds. The file name is cut at the last backslash, so
// the path uses backslashes.
TEST(ModuleTest, ProgramAndKernelModules)
{
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ModuleFileName(program), ModuleFileName(nullptr));

    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(kernel, program);
    EXPECT_EQ(GetModuleHandleA("kernel32"), kernel);
    EXPECT_EQ(LoadLibraryA("Kernel32.dll"), kernel);
    EXPECT_TRUE(FreeLibrary(kernel));
    const std::string file = ModuleFileName(kernel);
    EXPECT_EQ(file.substr(file.rfind('\\') + 1), "libPlatform.so");

    // Looking up a name must yield the library's own function. An unknown name gives
    // ERROR_PROC_NOT_FOUND, while an ordinal such as 1 and a null module both yield null.
    EXPECT_EQ(GetProcAddress(kernel, "Module32First"), reinterpret_cast<FARPROC>(&Module32First));
    EXPECT_NE(GetProcAddress(kernel, "Thread32Next"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(kernel, reinterpret_cast<LPCSTR>(uintptr_t(1))), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "Module32First"), nullptr);
}

TEST(ModuleTest, VersionIsTheToolHelpPlatform)
{
    OSVERSIONINFOA info{};
    // A zero dwOSVersionInfoSize is refused, so the size field must be set before the call.
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
}

TEST(ModuleTest, ToolHelpListsTheLoadedModules)
{
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    // The snapshot function is called through the pointer GetProcAddress returned, which shows
    // that exported address is callable.
    auto snapshotOf =
        reinterpret_cast<HANDLE(WINAPI*)(DWORD, DWORD)>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
    ASSERT_NE(snapshotOf, nullptr);
    HANDLE snapshot = snapshotOf(TH32CS_SNAPMODULE, GetCurrentProcessId());
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);

    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::vector<MODULEENTRY32> modules;
    // entry is reused for every call, and its dwSize stays set. The loop ends when a call returns
    // FALSE, which must leave ERROR_NO_MORE_FILES.
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        modules.push_back(entry);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    ASSERT_GE(modules.size(), 3u);
    EXPECT_EQ(modules[0].hModule, GetModuleHandleA(nullptr));
    EXPECT_EQ(std::string(modules[0].szModule), "PlatformProcessTests");
    bool sawKernel = false;
    for (const MODULEENTRY32& m : modules)
    {
        EXPECT_EQ(static_cast<void*>(m.modBaseAddr), static_cast<void*>(m.hModule));
        EXPECT_GT(m.modBaseSize, 0u);
        if (m.hModule != kernel)
            continue;
        sawKernel = true;
        EXPECT_EQ(std::string(m.szModule), "libPlatform.so");
        EXPECT_EQ(std::string(m.szExePath), ModuleFileName(kernel));
        // The address of CreateToolhelp32Snapshot must lie in [modBaseAddr, modBaseAddr +
        // modBaseSize), so the reported size covers the library's code.
        const auto code = reinterpret_cast<uintptr_t>(&CreateToolhelp32Snapshot);
        EXPECT_GE(code, reinterpret_cast<uintptr_t>(m.modBaseAddr));
        EXPECT_LT(code, reinterpret_cast<uintptr_t>(m.modBaseAddr) + m.modBaseSize);
    }
    EXPECT_TRUE(sawKernel);

    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    // A module snapshot holds no process entries. An entry whose dwSize is 8 is rejected with
    // ERROR_BAD_LENGTH, and a process snapshot cannot be created at all.
    EXPECT_FALSE(Process32First(snapshot, &process));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    entry.dwSize = 8;
    EXPECT_FALSE(Module32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
    EXPECT_TRUE(CloseHandle(snapshot));

    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(ModuleTest, StockObjectsAreFixedHandles)
{
    // The same stock index always gives the same handle, different indexes give different handles,
    // and index 99 gives null.
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), black);
    EXPECT_NE(GetStockObject(NULL_PEN), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Memory probes

TEST(MemoryProbeTest, ReadsWithoutFaulting)
{
    const long page = sysconf(_SC_PAGESIZE);
    // A readable page followed by one that is not.
    auto* area = static_cast<char*>(
        mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, size_t(page), PROT_NONE), 0);
    std::memset(area, 'x', size_t(page));

    char buffer[64];
    SIZE_T read = 0;
    EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), area, buffer, 16, &read));
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(buffer[15], 'x');
    // The process id in the place of the handle names this process too.
    HANDLE self = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentProcessId()));
    EXPECT_TRUE(ReadProcessMemory(self, area, buffer, 16, &read));

    // The read starts 10 bytes before the closed page and asks for 20. Only 10 can be read, so the
    // call fails with ERROR_PARTIAL_COPY and reports 10 bytes read.
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), area + page - 10, buffer, 20, &read));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    EXPECT_EQ(read, 10u);
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), nullptr, buffer, 4, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(uintptr_t(0x1234)), area, buffer, 4, &read));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    static const char constant[] = "constant";
    int local = 0;
    struct Case
    {
        const char* what;
        const void* address;
        size_t size;
        BOOL badRead;
        BOOL badWrite;
        BOOL badCode;
    };
    // Each row gives the expected bad-read, bad-write and bad-code answer. Only the function
    // address counts as code. Read-only data and code are not writable, and any range touching the
    // closed page or null is bad for all three.
    const Case cases[] = {
        {"heap page", area, size_t(page), FALSE, FALSE, TRUE},
        {"across into the closed page", area + page - 1, 2, TRUE, TRUE, TRUE},
        {"closed page", area + page, 1, TRUE, TRUE, TRUE},
        {"null", nullptr, 1, TRUE, TRUE, TRUE},
        {"read-only data", constant, sizeof constant, FALSE, TRUE, TRUE},
        {"stack", &local, sizeof local, FALSE, FALSE, TRUE},
        {"code", reinterpret_cast<const void*>(&ReadProcessMemory), 1, FALSE, TRUE, FALSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsBadReadPtr(c.address, c.size), c.badRead);
        EXPECT_EQ(IsBadWritePtr(const_cast<void*>(c.address), c.size), c.badWrite);
        EXPECT_EQ(IsBadCodePtr(reinterpret_cast<FARPROC>(const_cast<void*>(c.address))), c.badCode);
    }
    // A zero-size range is not bad, even at null.
    EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
    munmap(area, size_t(2 * page));
}

} // namespace
