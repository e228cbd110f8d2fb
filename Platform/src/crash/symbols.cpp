// The symbol engine: the modules loaded into it, with names and source lines read through libdwfl.
//
// Like the rest of a report, lookups run inside the unhandled-exception filter, after the signal handler's
// async-signal-safe part has recorded the fault. libdwfl's reporting and lookups (dwfl_linux_proc_report,
// dwfl_report_end, dwfl_module_addrinfo, dwfl_module_addrdie, dwarf_getsrclines) allocate, open files and
// take locks: they are not async-signal-safe, any more than the reporter's own formatting is. Nothing is
// prepared when a filter is installed (the reporter starts its own engine at crash time, and wants the
// modules loaded since); the objects are read on the first lookup. A fault inside them reaches the handler,
// which ends the process with the signal's own action; a fault that struck inside the allocator can leave
// the report waiting on the allocator's lock.
#include "kernel/log.h"
#include "kernel/modules.h"
#include "platform/crash.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform::crash {
namespace {

struct Engine
{
    std::recursive_mutex lock;
    bool initialized = false;
    HANDLE key = nullptr;
    std::vector<LoadedModule> modules;
    Dwfl* dwfl = nullptr; // this process's objects, reported on the first lookup
    bool dwflTried = false;
    std::string lineFile; // what the last line's FileName points at
};

Engine& TheEngine()
{
    static Engine* engine = new Engine; // never destroyed: a filter may run during exit
    return *engine;
}

std::atomic<DWORD> g_options{SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS};

// Under the engine's lock. Null, with the last error set, when the engine does not serve this handle.
Engine* Serving(HANDLE process)
{
    Engine& engine = TheEngine();
    if (!engine.initialized || engine.key != process)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &engine;
}

const LoadedModule* ModuleHolding(const Engine& engine, uintptr_t address)
{
    for (const LoadedModule& m : engine.modules)
        if (address >= m.base && address - m.base < m.size)
            return &m;
    return nullptr;
}

void CloseDwfl(Engine& engine)
{
    if (engine.dwfl)
        dwfl_end(engine.dwfl);
    engine.dwfl = nullptr;
    engine.dwflTried = false;
}

// The libdwfl module holding an address of one of the engine's modules; null when its object cannot be read.
// Every mapped object is reported from /proc/self/maps (the vDSO too, read from memory); the engine's own
// list decides which of them a caller has loaded.
Dwfl_Module* DwflModuleHolding(Engine& engine, uintptr_t address)
{
    if (!engine.dwflTried)
    {
        engine.dwflTried = true;
        static char* debuginfoPath = nullptr;
        static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                                 nullptr, &debuginfoPath};
        engine.dwfl = dwfl_begin(&callbacks);
        if (!engine.dwfl)
            LogError("symbol engine: %s", dwfl_errmsg(-1));
        else
        {
            dwfl_report_begin(engine.dwfl);
            const int failed = dwfl_linux_proc_report(engine.dwfl, getpid());
            if (failed != 0 || dwfl_report_end(engine.dwfl, nullptr, nullptr) != 0)
            {
                LogError("symbol engine: the process's objects cannot be listed (%s)",
                         failed > 0 ? std::strerror(failed) : dwfl_errmsg(-1));
                CloseDwfl(engine);
                engine.dwflTried = true;
            }
        }
    }
    return engine.dwfl ? dwfl_addrmodule(engine.dwfl, Dwarf_Addr(address)) : nullptr;
}

struct SourceLine
{
    const char* file; // the full path
    int line;
    Dwarf_Addr start; // the first instruction of the line
};

// The line holding the address. A line's code is often several rows of the table (statements, columns);
// its start is the first of the rows before the address that name the same file and line.
bool FindSourceLine(Dwfl_Module* module, uintptr_t address, SourceLine* found)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, Dwarf_Addr(address), &bias);
    // That lookup goes through .debug_aranges, which some compilers (clang) leave out: then each unit's
    // own ranges.
    for (Dwarf_Die* next = nullptr; !unit && (next = dwfl_module_nextcu(module, next, &bias)) != nullptr;)
        if (dwarf_haspc(next, Dwarf_Addr(address) - bias) > 0)
            unit = next;
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (!unit || dwarf_getsrclines(unit, &lines, &count) != 0)
        return false;
    Dwarf_Line* hit = dwarf_getsrc_die(unit, Dwarf_Addr(address) - bias);
    int number = 0;
    Dwarf_Addr start = 0;
    const char* file = hit ? dwarf_linesrc(hit, nullptr, nullptr) : nullptr;
    if (!file || dwarf_lineno(hit, &number) != 0 || number <= 0 || dwarf_lineaddr(hit, &start) != 0)
        return false;
    size_t index = 0;
    while (index < count && dwarf_onesrcline(lines, index) != hit)
        ++index;
    while (index > 0 && index < count)
    {
        Dwarf_Line* before = dwarf_onesrcline(lines, --index);
        bool ended = true;
        int beforeNumber = 0;
        Dwarf_Addr beforeStart = 0;
        const char* beforeFile = before ? dwarf_linesrc(before, nullptr, nullptr) : nullptr;
        if (!beforeFile || dwarf_lineendsequence(before, &ended) != 0 || ended ||
            dwarf_lineno(before, &beforeNumber) != 0 || beforeNumber != number ||
            std::strcmp(beforeFile, file) != 0 || dwarf_lineaddr(before, &beforeStart) != 0 ||
            beforeStart > start)
            break;
        start = beforeStart;
    }
    // A name the compiler wrote relative to its working folder (as it does when the compiler cache shares
    // objects between checkouts) is joined with the unit's own folder, so the report names a whole path.
    Dwarf_Attribute attribute;
    const char* folder =
        file[0] != '/' ? dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &attribute)) : nullptr;
    if (folder && folder[0] == '/')
    {
        static char joined[4096]; // one report at a time: the crash path admits a single thread
        if (std::snprintf(joined, sizeof joined, "%s/%s", folder, file) < static_cast<int>(sizeof joined))
            file = joined;
    }
    *found = SourceLine{file, number, start + bias};
    return true;
}

// "ns::Class::Method(int) const" -> "ns::Class::Method": the parameter list is the last balanced
// parenthesis group, after qualifiers that may follow it.
std::string WithoutParameters(std::string name)
{
    for (const char* tail : {" const", " volatile", " &&", " &"})
    {
        size_t n = std::strlen(tail);
        while (name.size() > n && name.compare(name.size() - n, n, tail) == 0)
            name.resize(name.size() - n);
    }
    if (name.empty() || name.back() != ')')
        return name;
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;)
    {
        if (name[i] == ')')
            ++depth;
        else if (name[i] == '(' && --depth == 0)
            return i > 0 ? name.substr(0, i) : name;
    }
    return name;
}

std::string DisplayName(const char* raw)
{
    // A dynamic symbol comes with its version ("name@@VERSION"), which is no part of the function's name.
    const std::string linkerName(raw, std::strcspn(raw, "@"));
    if (!(g_options.load() & SYMOPT_UNDNAME) || linkerName.compare(0, 2, "_Z") != 0)
        return linkerName;
    int status = 0;
    char* demangled = abi::__cxa_demangle(linkerName.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return linkerName;
    std::string name = WithoutParameters(demangled);
    std::free(demangled);
    return name;
}

} // namespace
} // namespace platform::crash

using namespace platform;
using namespace platform::crash;

DWORD WINAPI SymGetOptions(void)
{
    return g_options.load();
}

DWORD WINAPI SymSetOptions(DWORD SymOptions)
{
    g_options.store(SymOptions);
    return SymOptions;
}

BOOL WINAPI SymInitialize(HANDLE hProcess, LPCSTR, BOOL fInvadeProcess)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (engine.initialized)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    engine.initialized = true;
    engine.key = hProcess;
    engine.modules.clear();
    if (fInvadeProcess)
        for (LoadedModule& module : ListLoadedModules())
            engine.modules.push_back(std::move(module));
    return TRUE;
}

BOOL WINAPI SymCleanup(HANDLE hProcess)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return FALSE;
    engine.modules.clear();
    CloseDwfl(engine);
    engine.initialized = false;
    engine.key = nullptr;
    return TRUE;
}

DWORD_PTR WINAPI SymLoadModule(HANDLE hProcess, HANDLE, LPCSTR, LPCSTR, DWORD_PTR BaseOfDll, DWORD)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return 0;
    for (const LoadedModule& m : engine.modules)
    {
        if (m.base == BaseOfDll)
        {
            SetLastError(ERROR_SUCCESS);
            return 0;
        }
    }
    std::optional<LoadedModule> module = FindModuleByBase(BaseOfDll);
    if (!module)
    {
        LogError("SymLoadModule: no module is loaded at 0x%llx", static_cast<unsigned long long>(BaseOfDll));
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    engine.modules.push_back(std::move(*module));
    return BaseOfDll;
}

DWORD_PTR WINAPI SymGetModuleBase(HANDLE hProcess, DWORD_PTR dwAddr)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return 0;
    const LoadedModule* m = ModuleHolding(engine, dwAddr);
    if (!m)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return m->base;
}

PVOID WINAPI SymFunctionTableAccess(HANDLE hProcess, DWORD_PTR AddrBase)
{
    DWORD_PTR base = SymGetModuleBase(hProcess, AddrBase);
    return reinterpret_cast<PVOID>(base);
}

BOOL WINAPI SymGetSymFromAddr(HANDLE hProcess, DWORD_PTR dwAddr, PDWORD_PTR pdwDisplacement,
                              PIMAGEHLP_SYMBOL Symbol)
{
    if (!Symbol || Symbol->SizeOfStruct < sizeof(IMAGEHLP_SYMBOL))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return FALSE;
    Dwfl_Module* module = ModuleHolding(engine, dwAddr) ? DwflModuleHolding(engine, dwAddr) : nullptr;
    GElf_Off offset = 0;
    GElf_Sym found{};
    const char* raw =
        module ? dwfl_module_addrinfo(module, Dwarf_Addr(dwAddr), &offset, &found, nullptr, nullptr, nullptr)
               : nullptr;
    if (!raw)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    const std::string name = DisplayName(raw);
    Symbol->Address = dwAddr - offset;
    Symbol->Size = DWORD(found.st_size);
    Symbol->Flags = 0;
    if (Symbol->MaxNameLength > 0)
    {
        size_t n = std::min<size_t>(name.size(), Symbol->MaxNameLength - 1);
        std::memcpy(Symbol->Name, name.data(), n);
        Symbol->Name[n] = '\0';
    }
    if (pdwDisplacement)
        *pdwDisplacement = dwAddr - Symbol->Address;
    return TRUE;
}

BOOL WINAPI SymGetLineFromAddr(HANDLE hProcess, DWORD_PTR dwAddr, PDWORD pdwDisplacement, PIMAGEHLP_LINE Line)
{
    if (!Line || Line->SizeOfStruct < sizeof(IMAGEHLP_LINE))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return FALSE;
    if (!(g_options.load() & SYMOPT_LOAD_LINES))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Dwfl_Module* module = ModuleHolding(engine, dwAddr) ? DwflModuleHolding(engine, dwAddr) : nullptr;
    SourceLine found;
    if (!module || !FindSourceLine(module, dwAddr, &found))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    engine.lineFile = found.file;
    Line->Key = nullptr;
    Line->LineNumber = DWORD(found.line);
    Line->FileName = engine.lineFile.data();
    Line->Address = DWORD_PTR(found.start);
    if (pdwDisplacement)
        *pdwDisplacement = DWORD(dwAddr - Line->Address);
    return TRUE;
}
