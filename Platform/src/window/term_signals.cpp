// SIGTERM and SIGINT as a close request: the handler only counts the request, so it is async-signal-safe;
// the window thread takes it in its pump (see TakeTermRequest) and closes through the normal path. A message
// box that is up meanwhile gives its default answer at once (see message_box.cpp), so that its caller goes
// on to the pump or to its end.
#include "window/term_signals.h"
#include "window/window_system.h"

#include "kernel/log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform::window {
namespace {

std::atomic<int> g_termRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

void OnTermSignal(int)
{
    const int saved = errno;
    g_termRequests.fetch_add(1, std::memory_order_relaxed);
    errno = saved;
}

} // namespace

bool TakeTermRequest()
{
    return g_termRequests.exchange(0, std::memory_order_relaxed) != 0;
}

bool TermRequestPending()
{
    return g_termRequests.load(std::memory_order_relaxed) != 0;
}

} // namespace platform::window

BOOL WINAPI PlatformCloseOnTermSignals(void)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &platform::window::OnTermSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and waits elsewhere in the program carry on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    BOOL ok = TRUE;
    for (const int sig : {SIGTERM, SIGINT})
    {
        if (sigaction(sig, &action, nullptr) != 0)
        {
            platform::LogError("signal %d: the close request handler cannot be installed (%s)", sig,
                               std::strerror(errno));
            ok = FALSE;
        }
    }
    return ok;
}
