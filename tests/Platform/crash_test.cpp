// The unhandled-exception filter (faults in a child program, whose report and end the tests read), the
// symbol engine, stack walks and message texts.
#include "platform/crash.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, copied for the child except for ASAN_OPTIONS.
extern char** environ;

namespace {

// How the child ended, its raw output, and the output split into key and value.
struct ChildResult
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string output;
    std::multimap<std::string, std::string> lines; // "key=value" lines; a bare line has an empty value

    // Returns an empty string when no line has the key, which cannot be told apart from a bare
    // line.
    std::string Get(const std::string& key) const
    {
        auto it = lines.find(key);
        return it == lines.end() ? std::string() : it->second;
    }
    // Values of all lines with the key, in output order, because the multimap keeps equal keys in
    // the order they were inserted.
    std::vector<std::string> All(const std::string& key) const
    {
        std::vector<std::string> values;
        for (auto [it, end] = lines.equal_range(key); it != end; ++it)
            values.push_back(it->second);
        return values;
    }
};

// Runs the crash child with its output captured. The sanitizers' own fault handlers are switched off in the
// child, so that the handlers under test receive the signals.
ChildResult RunChild(const std::string& mode)
{
    ChildResult result;
    int fds[2];
    // If the pipe cannot be made, the default result is returned, with exited false.
    if (pipe(fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go into the pipe, and the child does not keep the
    // read end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> environment;
    // Leaves out every existing ASAN_OPTIONS entry, so the child sees only the one appended below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*e);
    environment.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                          "handle_abort=0:detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = CRASH_CHILD;
    std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end. Otherwise read would never return 0 after the child ends,
    // and the loop would wait for the timeout.
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        ADD_FAILURE() << "posix_spawn: " << strerror(rc);
        return result;
    }
    // A child that hangs is a failure, not a stuck test.
    for (int waited = 0;;)
    {
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, 1000);
        // waited counts every poll that timed out with nothing to read and is never reset. After
        // 60 such seconds in all, the child is killed and reading stops.
        if (ready == 0 && ++waited >= 60)
        {
            ADD_FAILURE() << mode << ": the child hangs";
            kill(pid, SIGKILL);
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        char buffer[4096];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        // 0 is end of file: every write end has closed.
        if (n <= 0)
            break;
        result.output.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    // Retries the wait when a signal interrupts it, so the status is always read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Splits at the first '=' only. "registers=RIP=..." has the key registers and the value
    // "RIP=...", and the bare line "filter" becomes ("filter", ""). A final line without a newline
    // is still taken.
    size_t start = 0;
    while (start < result.output.size())
    {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos)
            end = result.output.size();
        std::string line = result.output.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            result.lines.emplace(line, "");
        else
            result.lines.emplace(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    return result;
}

// A value shorter than the prefix compares unequal, so it does not match.
bool AnyStartsWith(const std::vector<std::string>& values, const std::string& prefix)
{
    for (const std::string& v : values)
        if (v.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Each mode is run in a child of its own. Its report lines and its exit status are checked against
// the exception code expected for that mode.
TEST(CrashFilterTest, ReportsFaultsAndEndsWithTheExceptionCode)
{
    struct Case
    {
        const char* mode;
        const char* code;
        int exitCode;         // the code's low byte
        const char* function; // where the fault lies, when the child's own
        const char* caller;   // how a function further down the stack begins (the compiler may split one)
    };
    const Case cases[] = {
        {"segv", "C0000005", 0x05, "(anonymous namespace)::CrashByWrite", "main"},
        {"divide", "C0000094", 0x94, "(anonymous namespace)::CrashByDivide", "main"},
        {"abort", "E0000003", 0x03, nullptr, "main"},
        {"overflow", "C00000FD", 0xFD, "(anonymous namespace)::Recurse", "(anonymous namespace)::Recurse"},
        {"illegal", "C000001D", 0x1D, "(anonymous namespace)::CrashByIllegalInstruction", "main"},
        // On a thread the layer starts, which has a signal stack of its own for the overflow.
        {"thread-segv", "C0000005", 0x05, "(anonymous namespace)::CrashByWrite",
         "(anonymous namespace)::ThreadMain"},
        {"thread-overflow", "C00000FD", 0xFD, "(anonymous namespace)::Recurse",
         "(anonymous namespace)::Recurse"},
    };
    // ASSERT_TRUE inside the loop stops the remaining cases as soon as a child dies by signal.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        ChildResult r = RunChild(c.mode);
        SCOPED_TRACE(r.output);
        ASSERT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, c.exitCode);
        // The filter runs exactly once per fault.
        EXPECT_EQ(r.All("filter").size(), 1u);
        EXPECT_EQ(r.Get("code"), c.code);
        EXPECT_TRUE(r.All("load-failed").empty());
        // More than two modules must have been loaded into the engine.
        EXPECT_GT(std::atoi(r.Get("modules").c_str()), 2);
        // The banner appears only for C00000FD, the two overflow modes.
        EXPECT_EQ(r.lines.count("overflow-banner"), std::string(c.code) == "C00000FD" ? 1u : 0u);
#if defined(__x86_64__)
        EXPECT_EQ(r.Get("registers").substr(0, 4 + r.Get("address").size()), "RIP=" + r.Get("address"));
#endif
        // abort faults outside the child's own code, so its function check is skipped, and only
        // the frame list has to reach main.
        if (c.function)
        {
            EXPECT_EQ(r.Get("module"), "PlatformCrashChild");
            EXPECT_EQ(r.Get("pos").substr(0, std::strlen(c.function) + 1), std::string(c.function) + "+");
            const std::string source = r.Get("source");
            EXPECT_NE(source.find("crash_child.cpp:"), std::string::npos);
        }
        // At least the fault's frame and one caller.
        EXPECT_GE(std::atoi(r.Get("frames").c_str()), 2);
        EXPECT_TRUE(AnyStartsWith(r.All("frame"), c.caller));
    }
}

TEST(CrashFilterTest, AccessViolationGivesTheAddressAndTheLine)
{
    ChildResult r = RunChild("segv");
    SCOPED_TRACE(r.output);
    // Goes through Get, which takes the text after the first '=' of the info line.
    EXPECT_EQ(r.Get("info"), "1 10"); // a write to 0x10
    const std::string source = r.Get("source");
    // expect-line is the line number that CrashByWrite printed for its write. For it, a source
    // value ending in "crash_child.cpp:<that line>" passes.
    const std::string expected = "crash_child.cpp:" + r.Get("expect-line");
    ASSERT_GE(source.size(), expected.size());
    EXPECT_EQ(source.substr(source.size() - expected.size()), expected);
    EXPECT_EQ(source[0], '/'); // joined with the folder the debug information names
}

TEST(CrashFilterTest, FilterResultsOtherThanEnding)
{
    // Continuing after the filter has removed the cause.
    ChildResult continued = RunChild("continue");
    // The repaired fault lets main finish normally and read back the 5 it wrote.
    EXPECT_TRUE(continued.exited);
    EXPECT_EQ(continued.exitCode, 0) << continued.output;
    EXPECT_EQ(continued.Get("continued"), "5");

    // Searching on: the signal's own action.
    ChildResult searched = RunChild("search");
    // The signal's default action ends the child, after one filter call.
    EXPECT_FALSE(searched.exited);
    EXPECT_EQ(searched.signal, SIGSEGV) << searched.output;
    EXPECT_EQ(searched.All("filter").size(), 1u);

    // A fault inside the filter is not filtered again.
    ChildResult nested = RunChild("nested");
    EXPECT_FALSE(nested.exited);
    EXPECT_EQ(nested.signal, SIGSEGV) << nested.output;
    EXPECT_EQ(nested.All("filter").size(), 1u);
}

// FilterA and FilterB serve only as distinct addresses for checking the chain of previous filters.
LONG WINAPI FilterA(EXCEPTION_POINTERS*)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI FilterB(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installing a filter sets SA_ONSTACK on the SIGFPE action. Each call returns the filter it
// replaced, and a second null returns null. After the filter is cleared, SIGSEGV's handler and its
// SA_SIGINFO flag are as they were before.
TEST(CrashFilterTest, SetReturnsThePreviousFilterAndNullGivesTheSignalsBack)
{
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);

    EXPECT_EQ(SetUnhandledExceptionFilter(&FilterA), nullptr);
    struct sigaction during;
    ASSERT_EQ(sigaction(SIGFPE, nullptr, &during), 0);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    EXPECT_EQ(SetUnhandledExceptionFilter(&FilterB), &FilterA);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &FilterB);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);

    struct sigaction after;
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

// ---------------------------------------------------------------------------------------------------------
// Symbols

// clang-format off
const int kMarkerLine = __LINE__ + 1;
__attribute__((noinline)) int MarkerFunction(int value) { return value * 3 + 1; }
// clang-format on

class SymbolTest : public testing::Test
{
protected:
    // Saves the options, so TearDown can restore them after tests that change them. With TRUE, the
    // modules are loaded at start, so addresses in the program and in kernel32.dll resolve without
    // SymLoadModule.
    void SetUp() override
    {
        m_options = SymGetOptions();
        SymSetOptions(m_options | SYMOPT_LOAD_LINES);
        ASSERT_TRUE(SymInitialize(GetCurrentProcess(), nullptr, TRUE));
    }
    void TearDown() override
    {
        EXPECT_TRUE(SymCleanup(GetCurrentProcess()));
        SymSetOptions(m_options);
    }

    // Room for a 256-character name after IMAGEHLP_SYMBOL. name() reaches the Name field by its
    // byte offset within storage.
    struct SymbolBuffer
    {
        alignas(IMAGEHLP_SYMBOL) char storage[sizeof(IMAGEHLP_SYMBOL) + 256] = {};
        SymbolBuffer()
        {
            get()->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
            get()->MaxNameLength = 256;
        }
        IMAGEHLP_SYMBOL* get() { return reinterpret_cast<IMAGEHLP_SYMBOL*>(storage); }
        const char* name() const { return storage + offsetof(IMAGEHLP_SYMBOL, Name); }
        char* name() { return storage + offsetof(IMAGEHLP_SYMBOL, Name); }
    };

    DWORD m_options = 0;
};

TEST_F(SymbolTest, FindsFunctionsAndLinesOfThisProgram)
{
    // The result goes into a volatile, so the call to MarkerFunction is kept.
    volatile int keep = MarkerFunction(1);
    (void)keep;
    const auto address = reinterpret_cast<DWORD_PTR>(&MarkerFunction);
    HANDLE self = GetCurrentProcess();
    EXPECT_EQ(SymGetModuleBase(self, address), reinterpret_cast<DWORD_PTR>(GetModuleHandleA(nullptr)));
    EXPECT_EQ(SymGetModuleBase(self, reinterpret_cast<DWORD_PTR>(&SymInitialize)),
              reinterpret_cast<DWORD_PTR>(GetModuleHandleA("kernel32.dll")));
    EXPECT_NE(SymFunctionTableAccess(self, address), nullptr);

    SymbolBuffer symbol;
    DWORD_PTR displacement = 0;
    // Looking up 3 bytes into the function gives the function's start as Address and 3 as the
    // displacement.
    ASSERT_TRUE(SymGetSymFromAddr(self, address + 3, &displacement, symbol.get()));
    EXPECT_STREQ(symbol.name(), "(anonymous namespace)::MarkerFunction");
    EXPECT_EQ(displacement, 3u);
    EXPECT_EQ(symbol.get()->Address, address);
    EXPECT_GT(symbol.get()->Size, 3u);

    // Names of the layer's functions, which are exported, and of its hidden ones (from the full table).
    ASSERT_TRUE(
        SymGetSymFromAddr(self, reinterpret_cast<DWORD_PTR>(&StackWalk), &displacement, symbol.get()));
    EXPECT_STREQ(symbol.name(), "StackWalk");
    EXPECT_EQ(displacement, 0u);

    // Without undecoration the name is the linker's.
    SymSetOptions(SymGetOptions() & ~DWORD(SYMOPT_UNDNAME));
    ASSERT_TRUE(SymGetSymFromAddr(self, address, &displacement, symbol.get()));
    EXPECT_STREQ(symbol.name(), "_ZN12_GLOBAL__N_114MarkerFunctionEi");
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME);

    // A short name buffer is cut and terminated within its length.
    symbol.get()->MaxNameLength = 5;
    std::memset(symbol.name(), '#', 8);
    ASSERT_TRUE(SymGetSymFromAddr(self, address, &displacement, symbol.get()));
    EXPECT_EQ(std::string(symbol.name(), 6), std::string("(ano\0#", 6));

    IMAGEHLP_LINE line{};
    line.SizeOfStruct = sizeof line;
    // Set to 99 first, so the check sees the call write 0.
    DWORD lineDisplacement = 99;
    ASSERT_TRUE(SymGetLineFromAddr(self, address, &lineDisplacement, &line));
    EXPECT_EQ(line.LineNumber, DWORD(kMarkerLine));
    EXPECT_EQ(lineDisplacement, 0u);
    EXPECT_EQ(line.Address, address);
    const std::string file = line.FileName;
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "crash_test.cpp");

    SymSetOptions(SymGetOptions() & ~DWORD(SYMOPT_LOAD_LINES));
    // Fails once line loading has been switched off.
    EXPECT_FALSE(SymGetLineFromAddr(self, address, &lineDisplacement, &line));
}

TEST_F(SymbolTest, AddressesOutsideModulesAndOtherHandles)
{
    std::vector<char> heap(64);
    const auto address = reinterpret_cast<DWORD_PTR>(heap.data());
    HANDLE self = GetCurrentProcess();
    // Heap memory lies in no module, so its base is 0.
    EXPECT_EQ(SymGetModuleBase(self, address), 0u);
    SymbolBuffer symbol;
    EXPECT_FALSE(SymGetSymFromAddr(self, address, nullptr, symbol.get()));
    // A SizeOfStruct of 24 is rejected with ERROR_INVALID_PARAMETER, even for an address that
    // resolves.
    symbol.get()->SizeOfStruct = 24;
    EXPECT_FALSE(
        SymGetSymFromAddr(self, reinterpret_cast<DWORD_PTR>(&MarkerFunction), nullptr, symbol.get()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // While the fixture's engine is open on GetCurrentProcess(), the process id used as a handle
    // is unknown to it.
    HANDLE other = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentProcessId()));
    EXPECT_EQ(SymGetModuleBase(other, reinterpret_cast<DWORD_PTR>(&MarkerFunction)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SymInitialize(other, nullptr, TRUE)); // one engine at a time
}

TEST(SymbolLoadTest, ModulesJoinOneByOneWithoutInvading)
{
    // Started with FALSE: no module is known until SymLoadModule adds it.
    HANDLE key = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentProcessId()));
    ASSERT_TRUE(SymInitialize(key, nullptr, FALSE));
    const auto program = reinterpret_cast<DWORD_PTR>(GetModuleHandleA(nullptr));
    const auto inside = reinterpret_cast<DWORD_PTR>(&MarkerFunction);
    EXPECT_EQ(SymGetModuleBase(key, inside), 0u);
    EXPECT_EQ(SymLoadModule(key, nullptr, nullptr, nullptr, program, 0), program);
    EXPECT_EQ(SymGetModuleBase(key, inside), program);
    // The error is set first, so the check sees the call clear it to ERROR_SUCCESS when the module
    // is already loaded.
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SymLoadModule(key, nullptr, nullptr, nullptr, program, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)); // loaded already
    // No module has its base at 0x1000.
    EXPECT_EQ(SymLoadModule(key, nullptr, nullptr, nullptr, 0x1000, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_TRUE(SymCleanup(key));
    // A second cleanup of the same key fails.
    EXPECT_FALSE(SymCleanup(key));
}

// ---------------------------------------------------------------------------------------------------------
// Stack walks over frame pointers (any seed that is not the fault being filtered)

TEST(StackWalkTest, FollowsFramePointersUntilTheChainEnds)
{
    // Three frames: each holds the caller's frame, then the return address.
    DWORD_PTR chain[12] = {};
    // Each frame is two words: the caller's frame pointer, then the return address. chain[0]
    // points to chain[4], chain[4] to chain[8], and chain[8] holds 0. So the walk gives program
    // counters 0x1000, 0x1111, 0x2222, 0x3333, and the last has return address 0.
    chain[0] = reinterpret_cast<DWORD_PTR>(&chain[4]);
    chain[1] = 0x1111;
    chain[4] = reinterpret_cast<DWORD_PTR>(&chain[8]);
    chain[5] = 0x2222;
    chain[8] = 0;
    chain[9] = 0x3333;

    STACKFRAME frame{};
    frame.AddrPC.Offset = 0x1000;
    frame.AddrFrame.Offset = reinterpret_cast<DWORD_PTR>(&chain[0]);
    frame.AddrStack.Offset = reinterpret_cast<DWORD_PTR>(&chain[0]) - 32;
    const DWORD machine =
#if defined(__x86_64__)
        IMAGE_FILE_MACHINE_AMD64;
#else
        IMAGE_FILE_MACHINE_ARM64;
#endif
    HANDLE self = GetCurrentProcess();
    std::vector<std::pair<DWORD_PTR, DWORD_PTR>> seen; // program counter, return address
    while (StackWalk(machine, self, GetCurrentThread(), &frame, nullptr, ReadProcessMemory, nullptr, nullptr,
                     nullptr))
    {
        seen.emplace_back(frame.AddrPC.Offset, frame.AddrReturn.Offset);
        // Stops the test if the walk does not end within ten steps.
        ASSERT_LT(seen.size(), 10u);
    }
    const std::vector<std::pair<DWORD_PTR, DWORD_PTR>> expected = {
        {0x1000, 0x1111}, {0x1111, 0x2222}, {0x2222, 0x3333}, {0x3333, 0}};
    EXPECT_EQ(seen, expected);

    // A frame pointer into memory that is not there ends the walk instead of faulting.
    const long page = sysconf(_SC_PAGESIZE);
    // chain[0] now points into this unreadable page. Two steps succeed before reading it ends the
    // walk. No read routine is passed, so the walk reads memory itself.
    void* closed = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(closed, MAP_FAILED);
    chain[0] = reinterpret_cast<DWORD_PTR>(closed);
    frame = STACKFRAME{};
    frame.AddrPC.Offset = 0x1000;
    frame.AddrFrame.Offset = reinterpret_cast<DWORD_PTR>(&chain[0]);
    int steps = 0;
    while (StackWalk(machine, self, GetCurrentThread(), &frame, nullptr, nullptr, nullptr, nullptr, nullptr))
        ++steps;
    EXPECT_EQ(steps, 2);
    munmap(closed, size_t(page));

    frame = STACKFRAME{};
    frame.AddrPC.Offset = 0x1000;
    // A machine value that is neither of the two above is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(
        StackWalk(0x1234, self, GetCurrentThread(), &frame, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// ---------------------------------------------------------------------------------------------------------
// Message texts

TEST(FormatMessageTest, TextsOfStatusAndErrorCodes)
{
    char text[256];
    const DWORD fromModule = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The text of a status code, taken from the NTDLL.DLL module.
    DWORD n = FormatMessageA(fromModule, LoadLibraryA("NTDLL.DLL"), EXCEPTION_STACK_OVERFLOW, 0, text,
                             sizeof text, nullptr);
    EXPECT_EQ(std::string(text, n), "Stack overflow.");
    // With a null module, EXCEPTION_ABORT still has some text.
    n = FormatMessageA(fromModule, nullptr, EXCEPTION_ABORT, 0, text, sizeof text, nullptr);
    EXPECT_GT(n, 0u);
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text, sizeof text,
                       nullptr);
    EXPECT_EQ(std::string(text, n), "The file was not found.");

    // An id that has no message fails with ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(FormatMessageA(fromModule, nullptr, 0xC0DE0001, 0, text, sizeof text, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
    // Five characters are too few for the 15 of "Stack overflow.", so the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(FormatMessageA(fromModule, nullptr, EXCEPTION_STACK_OVERFLOW, 0, text, 5, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER added, the call returns 0.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr),
              0u);
}

} // namespace
