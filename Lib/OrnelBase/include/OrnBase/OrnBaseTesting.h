// Hooks for tests; the game never calls them.
#pragma once

#include "OrnBase/OrnBaseDef.h"

// The next count starts of the timer tick fail as when the multimedia timer cannot be set.
ORNBASE_API void OrnTestingFailTimerStarts(unsigned count);

// The steps of a durable file write: the content is in the temporary file; the temporary file is on the
// disk and closed; it replaced the target and the folder is on the disk.
enum class OrnDurableStep
{
    Written,
    Flushed,
    Replaced,
};
// Called after each step with the temporary file's and the target's names; false at Written or Flushed
// fails the write there. NULL removes the hook.
typedef bool (*ORN_DURABLE_HOOK)(OrnDurableStep step, const char* temporary, const char* path);
ORNBASE_API void OrnTestingSetDurableWriteHook(ORN_DURABLE_HOOK hook);
