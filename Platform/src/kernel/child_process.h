// Child processes started by CreateProcessA, for the calls of other files that take a process handle.
#pragma once

#include "platform/types.h"

#include <optional>
#include <sys/types.h>

namespace platform {

// The system's id of the child behind a process handle; nullopt for any other handle.
std::optional<pid_t> ChildProcessId(HANDLE process);

} // namespace platform
