// Hooks for tests; the engine never calls them.
#pragma once

#include "platform/types.h"

#include <cstddef>

namespace PlatformTesting
{

// On: clocks, Sleep and every wait's time-out follow a virtual clock that starts at the current real reading
// and moves only with AdvanceVirtualClock. Off: real time resumes from where virtual time stands.
PLATFORM_API void UseVirtualClock(bool on);
// Moves virtual time forward and wakes the waits and sleeps whose deadline it reaches.
PLATFORM_API void AdvanceVirtualClock(double seconds);
// How many threads are blocked waiting for the clock to reach a deadline (a timed wait or a Sleep): a test
// advances virtual time once the threads it drives have reached their waits.
PLATFORM_API size_t ClockWaiterCount();

// A window handle with no window behind it, for code that posts to windows: what is posted to it goes to the
// queue of the thread that created it. DestroyMessageTarget forgets it and drops its queued messages.
PLATFORM_API HWND CreateMessageTarget();
PLATFORM_API void DestroyMessageTarget(HWND hwnd);

} // namespace PlatformTesting
