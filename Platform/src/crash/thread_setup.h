// What each thread needs before a fault of its own can be reported.
#pragma once

namespace platform::crash {

// Gives the calling thread an alternate signal stack (so that the handler can run after a stack overflow)
// and notes its stack's bounds. The layer calls it on the main thread when it is loaded, at the start of
// every thread it starts, and on the thread that installs a filter; later calls on a thread do nothing.
void PrepareThreadForCrashes();

} // namespace platform::crash
