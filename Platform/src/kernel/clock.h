// The one clock behind every time the layer reports or waits for: nanoseconds since the process started,
// either real (monotonic) or, in tests, virtual (it moves only when AdvanceVirtualClock is called).
//
// Contract for the areas that keep time (waits, the timer thread, the sound mixer):
// - NowNs() never goes backwards, switches between the two clocks included.
// - A timed wait loops under the caller's own mutex and condition variable:
//       while (!condition && clock::NowNs() < deadline) clock::WaitUntil(cv, lock, deadline);
//   WaitUntil returns when cv is notified, when the deadline may have been reached (real time passing or
//   virtual time advanced), when the clock is switched, or spuriously. Like any condition-variable wait it
//   may release and retake the lock, so the caller tests its condition again afterwards.
// - Advance listeners run after each advance of virtual time and each switch of clocks, on the thread that
//   did it, with no lock of the clock held. Once RemoveAdvanceListener returns, the listener is not running
//   (unless it removes itself) and never runs again; do not hold a lock the listener takes while removing it.
#pragma once

#include "platform/types.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::clock {

constexpr int64_t kNoDeadline = INT64_MAX;

int64_t NowNs();
bool IsVirtual();
// Now plus a Windows time-out; INFINITE gives kNoDeadline.
int64_t DeadlineAfterMs(DWORD ms);

// See the contract above. Returns whether the deadline has been reached.
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineNs);

// Blocks the calling thread until the clock reaches the deadline.
void SleepUntil(int64_t deadlineNs);

uint64_t AddAdvanceListener(std::function<void()> listener);
void RemoveAdvanceListener(uint64_t id);

// Nanoseconds since 1970-01-01 UTC; while the virtual clock is on it moves with virtual time.
int64_t WallNs();

} // namespace platform::clock
