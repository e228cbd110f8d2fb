// Threads start on the process's processors, whoever creates them.
//
// A stopwatch pins the main thread to one processor so that its counter is always read there. On Windows
// the threads that thread starts still run on every processor of the process; here a new thread inherits
// its creator's mask, so the timer thread, the sound device's thread and every worker would share the main
// thread's processor. The layer defines pthread_create, ahead of the C library in the lookup order, so that
// the C++ library's threads and SDL's go through it too: a thread created by a thread whose mask is not the
// process's (and with no mask of its own in its attributes) takes the process's mask before it runs.
#include "kernel/thread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

namespace platform {
namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction SystemCreate()
{
    static const CreateFunction real = [] {
        auto found = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
        // Loaded after the C library (opened late): it is not next in the lookup order, so ask for it by
        // version.
        if (!found)
            found = reinterpret_cast<CreateFunction>(dlvsym(RTLD_DEFAULT, "pthread_create", "GLIBC_2.34"));
        if (!found)
            found = reinterpret_cast<CreateFunction>(dlvsym(RTLD_DEFAULT, "pthread_create", "GLIBC_2.2.5"));
        return found;
    }();
    return real;
}

// Whether a thread made now by the calling thread would start on other processors than the process's.
bool WouldStartPinned(const pthread_attr_t* attr, const cpu_set_t& process)
{
    cpu_set_t set;
    if (attr && pthread_attr_getaffinity_np(attr, sizeof set, &set) == 0)
    {
        // Attributes without a mask report every processor; any other mask is the creator's own choice.
        cpu_set_t every;
        std::memset(&every, 0xFF, sizeof every);
        if (!CPU_EQUAL(&set, &every))
            return false;
    }
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    return !CPU_EQUAL(&set, &process);
}

struct PendingStart
{
    void* (*start)(void*);
    void* arg;
};

void* StartOnProcessSet(void* param)
{
    const PendingStart pending = *static_cast<PendingStart*>(param);
    std::free(param);
    if (const cpu_set_t* process = ProcessCpuSet())
        sched_setaffinity(0, sizeof *process, process);
    return pending.start(pending.arg);
}

} // namespace
} // namespace platform

extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) noexcept
{
    using namespace platform;
    const CreateFunction create = SystemCreate();
    if (!create)
        return EAGAIN;
    const cpu_set_t* process = ProcessCpuSet();
    if (!process || !WouldStartPinned(attr, *process))
        return create(thread, attr, start, arg);
    auto* pending = static_cast<PendingStart*>(std::malloc(sizeof(PendingStart)));
    if (!pending)
        return EAGAIN;
    *pending = PendingStart{start, arg};
    const int rc = create(thread, attr, &StartOnProcessSet, pending);
    if (rc != 0)
        std::free(pending);
    return rc;
}
