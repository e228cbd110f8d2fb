// The objects the loader has mapped into this process: module handles, the tool-help list and the symbol
// engine all read them from here.
#pragma once

#include "platform/types.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct LoadedModule
{
    uintptr_t base = 0; // the module handle: where the object's first segment (its ELF header) is mapped
    size_t size = 0;    // from the base to the end of its last segment
    uintptr_t bias = 0; // added to the addresses the object's file gives
    // Native path: the program's own file for the program; otherwise the loader's name, which need not be a
    // file (the kernel's vDSO).
    std::string path;
    bool isProgram = false;
};

// In the loader's order: the program first.
std::vector<LoadedModule> ListLoadedModules();
std::optional<LoadedModule> FindModuleByBase(uintptr_t base);
std::optional<LoadedModule> FindModuleContaining(uintptr_t address);

HMODULE ProgramModule();
// This layer's own object, which stands for "KERNEL32.DLL".
HMODULE PlatformModule();
// NULL or the program's handle: both name the program (whose resources are those of module NULL).
bool IsProgramModule(HMODULE module);
// The native path of the object loaded at the handle; nullopt when none is.
std::optional<std::string> LoadedModulePath(HMODULE module);
// The running executable (/proc/self/exe).
std::optional<std::string> ProgramNativePath();

} // namespace platform
