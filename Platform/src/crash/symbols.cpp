// The symbol engine: the modules loaded into it, each with its object read on first need.
#include "crash/dwarf_lines.h"
#include "crash/elf_image.h"
#include "kernel/log.h"
#include "kernel/modules.h"
#include "platform/crash.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::crash {
namespace {

struct EngineModule
{
    LoadedModule module;
    std::unique_ptr<ElfImage> image;
    bool imageTried = false;
};

struct Engine
{
    std::recursive_mutex lock;
    bool initialized = false;
    HANDLE key = nullptr;
    std::vector<EngineModule> modules;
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

EngineModule* ModuleHolding(Engine& engine, uintptr_t address)
{
    for (EngineModule& m : engine.modules)
        if (address >= m.module.base && address - m.module.base < m.module.size)
            return &m;
    return nullptr;
}

const ElfImage* ImageOf(EngineModule& m)
{
    if (!m.imageTried)
    {
        m.imageTried = true;
        // The program through /proc, which still reaches its file when the path has changed; the vDSO,
        // which has no file, from its mapped image.
        if (m.module.isProgram)
            m.image = ElfImage::OpenFile("/proc/self/exe");
        else if (!m.module.path.empty() && m.module.path[0] == '/')
            m.image = ElfImage::OpenFile(m.module.path);
        else
            m.image = ElfImage::FromMemory(reinterpret_cast<const void*>(m.module.base), m.module.size);
    }
    return m.image.get();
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
    if (!(g_options.load() & SYMOPT_UNDNAME) || std::strncmp(raw, "_Z", 2) != 0)
        return raw;
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return raw;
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
            engine.modules.push_back(EngineModule{std::move(module), nullptr, false});
    return TRUE;
}

BOOL WINAPI SymCleanup(HANDLE hProcess)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return FALSE;
    engine.modules.clear();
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
    for (const EngineModule& m : engine.modules)
    {
        if (m.module.base == BaseOfDll)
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
    engine.modules.push_back(EngineModule{std::move(*module), nullptr, false});
    return BaseOfDll;
}

DWORD_PTR WINAPI SymGetModuleBase(HANDLE hProcess, DWORD_PTR dwAddr)
{
    Engine& engine = TheEngine();
    std::lock_guard<std::recursive_mutex> guard(engine.lock);
    if (!Serving(hProcess))
        return 0;
    EngineModule* m = ModuleHolding(engine, dwAddr);
    if (!m)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return m->module.base;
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
    EngineModule* m = ModuleHolding(engine, dwAddr);
    const ElfImage* image = m ? ImageOf(*m) : nullptr;
    ElfImage::Symbol found;
    if (!image || !image->FindFunction(dwAddr - m->module.bias, &found))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    const std::string name = DisplayName(found.name);
    Symbol->Address = m->module.bias + found.value;
    Symbol->Size = DWORD(found.size);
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
    EngineModule* m = ModuleHolding(engine, dwAddr);
    const ElfImage* image = m ? ImageOf(*m) : nullptr;
    SourceLine found;
    if (!image || !FindSourceLine(*image, dwAddr - m->module.bias, &found))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    engine.lineFile = std::move(found.file);
    Line->Key = nullptr;
    Line->LineNumber = found.line;
    Line->FileName = engine.lineFile.data();
    Line->Address = m->module.bias + found.address;
    if (pdwDisplacement)
        *pdwDisplacement = DWORD(dwAddr - Line->Address);
    return TRUE;
}
