// Module handles over the loader's list, the Windows libraries that do not exist here, the platform's
// version and the tool-help module snapshot.
#include "kernel/modules.h"

#include "kernel/handle.h"
#include "kernel/log.h"
#include "kernel/path_resolver.h"
#include "platform/process.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

// Callback for dl_iterate_phdr, called once per loaded object; returning 0 keeps the walk going.
// It spans the object's PT_LOAD segments from the lowest p_vaddr to the highest p_vaddr + p_memsz,
// rounds the low end down to a page and adds the load bias. Example: bias 0x7f0000000000, low
// 0x1040, high 0x5000, page 0x1000 gives base 0x7f0000001000 and size 0x4000.
int CollectModule(dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<LoadedModule>*>(data);
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<uintptr_t>(low, ph.p_vaddr);
        high = std::max<uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
    }
    // Without any PT_LOAD segment low stays UINTPTR_MAX, and segments of zero size leave low ==
    // high; such objects are not listed.
    if (low >= high)
        return 0;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    LoadedModule module;
    module.bias = info->dlpi_addr;
    module.base = info->dlpi_addr + (low & ~(page - 1));
    module.size = info->dlpi_addr + high - module.base;
    module.isProgram = modules->empty(); // the loader lists the program first
    module.path = info->dlpi_name ? info->dlpi_name : "";
    // The loader usually gives the program an empty name, so its path comes from /proc/self/exe
    // instead; any other object without a name is dropped.
    if (module.isProgram)
        module.path = ProgramNativePath().value_or(module.path);
    else if (module.path.empty())
        return 0;
    modules->push_back(std::move(module));
    return 0;
}

// Only ASCII A-Z are folded, so bytes of other encodings pass through unchanged.
std::string LowerAscii(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

bool IsKernelName(const char* name)
{
    std::string lower = LowerAscii(name);
    return lower == "kernel32.dll" || lower == "kernel32";
}

// Shared body of the LoadLibrary functions. A null or empty name fails with
// ERROR_INVALID_PARAMETER, and a kernel32 name returns this layer's object without touching the
// last error. Any other name fails with ERROR_MOD_NOT_FOUND, logged only when it lacks a
// case-insensitive ".dll" ending: "foo.DLL" fails quietly, "foo.so" is logged.
HMODULE LoadCommon(const char* caller, LPCSTR name)
{
    if (!name || !*name)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IsKernelName(name))
        return PlatformModule();
    // The Windows libraries are simply absent here, which their callers expect; anything else is a surprise.
    std::string lower = LowerAscii(name);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".dll") != 0)
        LogError("%s: \"%s\" is not available; no library is loaded at run time", caller, name);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// One row of the table GetProcAddress searches by exact, case-sensitive name.
struct KernelExport
{
    const char* name;
    FARPROC address;
};

// What GetProcAddress finds in "KERNEL32.DLL".
const KernelExport kKernelExports[] = {
    {"CreateToolhelp32Snapshot", reinterpret_cast<FARPROC>(&CreateToolhelp32Snapshot)},
    {"Module32First", reinterpret_cast<FARPROC>(&Module32First)},
    {"Module32Next", reinterpret_cast<FARPROC>(&Module32Next)},
    {"Process32First", reinterpret_cast<FARPROC>(&Process32First)},
    {"Process32Next", reinterpret_cast<FARPROC>(&Process32Next)},
    {"Thread32First", reinterpret_cast<FARPROC>(&Thread32First)},
    {"Thread32Next", reinterpret_cast<FARPROC>(&Thread32Next)},
};

// Holds the module entries copied when the snapshot was made, so modules loaded later never
// appear. Every holder of the handle shares a single cursor, which the mutex guards.
class ModuleSnapshot : public KernelObject
{
public:
    explicit ModuleSnapshot(std::vector<MODULEENTRY32> entries)
        : KernelObject(ObjectKind::Other), m_entries(std::move(entries))
    {}

    // The caller's dwSize must be at least sizeof(MODULEENTRY32), otherwise ERROR_BAD_LENGTH.
    // first restarts the cursor at 0. Once the entries run out, Next keeps returning
    // ERROR_NO_MORE_FILES until First is called again.
    BOOL Walk(LPMODULEENTRY32 entry, bool first)
    {
        if (!entry || entry->dwSize < sizeof(MODULEENTRY32))
        {
            SetLastError(ERROR_BAD_LENGTH);
            return FALSE;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (first)
            m_next = 0;
        if (m_next >= m_entries.size())
        {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        *entry = m_entries[m_next++];
        return TRUE;
    }

private:
    std::mutex m_lock;
    const std::vector<MODULEENTRY32> m_entries;
    size_t m_next = 0;
};

// Null for an unknown handle and also for a handle to any other kind of object, so callers treat
// both as invalid.
std::shared_ptr<ModuleSnapshot> LookupSnapshot(HANDLE handle)
{
    return std::dynamic_pointer_cast<ModuleSnapshot>(LookupHandle(handle));
}

// Copies at most size - 1 bytes and always writes the terminator, so size must be at least 1.
// Example: size 4 with "abcdef" gives "abc".
void CopyCut(char* out, size_t size, const std::string& text)
{
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The module ID and usage counts are fixed values, and the base size is clamped to 32 bits. The
// path is converted to its backslash ANSI form, and szModule takes the text after the last
// backslash.
MODULEENTRY32 EntryOf(const LoadedModule& module)
{
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    entry.th32ModuleID = 1;
    entry.th32ProcessID = DWORD(getpid());
    entry.GlblcntUsage = 1;
    entry.ProccntUsage = 1;
    entry.modBaseAddr = reinterpret_cast<BYTE*>(module.base);
    entry.modBaseSize = DWORD(std::min<size_t>(module.size, UINT32_MAX));
    entry.hModule = reinterpret_cast<HMODULE>(module.base);
    // If conversion fails the native path is used with its '/' separators, so rfind finds no
    // backslash and szModule receives the whole path.
    std::string ansi = NativeToAnsiPath(module.path).value_or(module.path);
    size_t slash = ansi.rfind('\\');
    CopyCut(entry.szModule, sizeof entry.szModule,
            slash == std::string::npos ? ansi : ansi.substr(slash + 1));
    CopyCut(entry.szExePath, sizeof entry.szExePath, ansi);
    return entry;
}

// Snapshots only ever hold modules, so process and thread walks can report nothing else. The
// handle is checked first and the entry size second; if both pass, the result is
// ERROR_NO_MORE_FILES.
BOOL NoEntries(HANDLE snapshot, DWORD size, DWORD needed)
{
    if (!LookupSnapshot(snapshot))
        SetLastError(ERROR_INVALID_HANDLE);
    else if (size < needed)
        SetLastError(ERROR_BAD_LENGTH);
    else
        SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

} // namespace

// The list is rebuilt from the loader on every call, so each Find function below walks a fresh
// copy.
std::vector<LoadedModule> ListLoadedModules()
{
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(&CollectModule, &modules);
    return modules;
}

std::optional<LoadedModule> FindModuleByBase(uintptr_t base)
{
    for (LoadedModule& module : ListLoadedModules())
        if (module.base == base)
            return std::move(module);
    return std::nullopt;
}

// Comparing address - base with size, rather than address with base + size, cannot overflow.
// Example: base 0x1000 and size 0x2000 contain 0x2fff but not 0x3000.
std::optional<LoadedModule> FindModuleContaining(uintptr_t address)
{
    for (LoadedModule& module : ListLoadedModules())
        if (address >= module.base && address - module.base < module.size)
            return std::move(module);
    return std::nullopt;
}

// Computed once, on the first call, from the first listed module, which is the program.
HMODULE ProgramModule()
{
    static const HMODULE program = [] {
        std::vector<LoadedModule> modules = ListLoadedModules();
        return modules.empty() ? nullptr : reinterpret_cast<HMODULE>(modules.front().base);
    }();
    return program;
}

// dladdr on a function defined in this file gives the base of the object holding this code, which
// is the handle that stands for kernel32.
HMODULE PlatformModule()
{
    static const HMODULE platform = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&ListLoadedModules), &info))
            return HMODULE(nullptr);
        return static_cast<HMODULE>(info.dli_fbase);
    }();
    return platform;
}

bool IsProgramModule(HMODULE module)
{
    return !module || module == ProgramModule();
}

std::optional<std::string> LoadedModulePath(HMODULE module)
{
    std::optional<LoadedModule> found = FindModuleByBase(reinterpret_cast<uintptr_t>(module));
    if (!found)
        return std::nullopt;
    return found->path;
}

// readlink neither terminates the text nor reports truncation. A result that fills the whole
// buffer may therefore be cut short, so the buffer doubles and the read is retried. Example: n ==
// 256 in a 256-byte buffer leads to a retry with 512 bytes.
std::optional<std::string> ProgramNativePath()
{
    std::string native(256, '\0');
    for (;;)
    {
        ssize_t n = readlink("/proc/self/exe", native.data(), native.size());
        if (n < 0)
            return std::nullopt;
        if (size_t(n) < native.size())
        {
            native.resize(size_t(n));
            return native;
        }
        native.resize(native.size() * 2);
    }
}

} // namespace platform

using namespace platform;

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    return LoadCommon("LoadLibraryA", lpLibFileName);
}

// A non-null hFile fails; the flags are ignored.
HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD)
{
    if (hFile)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadCommon("LoadLibraryExA", lpLibFileName);
}

// The platform module is the only handle the LoadLibrary functions ever return, so only it can be
// freed, and freeing it does nothing.
BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (!hLibModule || hLibModule != PlatformModule())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The handle must be the base of a currently loaded module. Only the platform module resolves
// names, using kKernelExports; every other module, and any name missing from the table, fails with
// ERROR_PROC_NOT_FOUND.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (!hModule || !FindModuleByBase(reinterpret_cast<uintptr_t>(hModule)))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Ordinals (a name below 0x10000) name nothing here.
    if (hModule == PlatformModule() && lpProcName && (reinterpret_cast<uintptr_t>(lpProcName) >> 16) != 0)
        for (const KernelExport& e : kKernelExports)
            if (std::strcmp(e.name, lpProcName) == 0)
                return e.address;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// NULL names the program and a kernel32 name names this layer. Every other name fails, including
// the names of objects that really are loaded.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (!lpModuleName)
        return ProgramModule();
    if (IsKernelName(lpModuleName))
        return PlatformModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// The size field must match OSVERSIONINFOA exactly, so larger structures are rejected. The version
// reported is fixed.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = 4;
    info.dwMinorVersion = 10;
    info.dwBuildNumber = 0;
    info.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    *lpVersionInformation = info;
    return TRUE;
}

// TH32CS_INHERIT is ignored. The remaining flags must include a module flag and nothing else, and
// the process ID must be 0 or this process. The entries are captured now and handed to a new
// handle.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
    const DWORD kinds = dwFlags & ~DWORD(TH32CS_INHERIT);
    if ((kinds & (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) == 0 ||
        (kinds & ~DWORD(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) != 0)
    {
        LogError("CreateToolhelp32Snapshot: only module snapshots are supported (flags 0x%x)",
                 unsigned(dwFlags));
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (th32ProcessID != 0 && th32ProcessID != DWORD(getpid()))
    {
        LogError("CreateToolhelp32Snapshot: only this process's modules can be listed");
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<MODULEENTRY32> entries;
    for (const LoadedModule& module : ListLoadedModules())
        entries.push_back(EntryOf(module));
    return RegisterHandle(std::make_shared<ModuleSnapshot>(std::move(entries)));
}

BOOL WINAPI Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme)
{
    std::shared_ptr<ModuleSnapshot> snapshot = LookupSnapshot(hSnapshot);
    if (!snapshot)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return snapshot->Walk(lpme, true);
}

BOOL WINAPI Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme)
{
    std::shared_ptr<ModuleSnapshot> snapshot = LookupSnapshot(hSnapshot);
    if (!snapshot)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return snapshot->Walk(lpme, false);
}

BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    return NoEntries(hSnapshot, lppe ? lppe->dwSize : 0, sizeof(PROCESSENTRY32));
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    return NoEntries(hSnapshot, lppe ? lppe->dwSize : 0, sizeof(PROCESSENTRY32));
}

BOOL WINAPI Thread32First(HANDLE hSnapshot, LPTHREADENTRY32 lpte)
{
    return NoEntries(hSnapshot, lpte ? lpte->dwSize : 0, sizeof(THREADENTRY32));
}

BOOL WINAPI Thread32Next(HANDLE hSnapshot, LPTHREADENTRY32 lpte)
{
    return NoEntries(hSnapshot, lpte ? lpte->dwSize : 0, sizeof(THREADENTRY32));
}
