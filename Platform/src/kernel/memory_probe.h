// Reading memory that may not be there, without faulting. Everything here is async-signal-safe: the crash
// handler and the unhandled-exception filter use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// Copies from the memory of process pid (this process included); returns the bytes copied, which stop at
// the first page that cannot be read.
size_t SafeReadMemory(pid_t pid, uintptr_t address, void* buffer, size_t size);

enum : unsigned
{
    kAccessRead = 1,
    kAccessWrite = 2,
    kAccessExecute = 4,
};

// Whether every byte of [address, address + size) lies in mappings of this process allowing the access.
bool RangeHasAccess(uintptr_t address, size_t size, unsigned access);

} // namespace platform
