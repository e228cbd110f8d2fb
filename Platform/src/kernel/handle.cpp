#include "kernel/handle.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct HandleTable
{
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values are never reused while the process lives, so a stale handle cannot reach a new object.
    // Multiples of 4, as on the original system, keep them apart from small integers and -1.
    uintptr_t next = 0x1000;
};

HandleTable& Table()
{
    // Never destroyed: objects may be closed from static destructors during exit.
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> doomed; // released outside the lock: a destructor may close handles too
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end())
            return false;
        doomed = std::move(it->second);
        t.objects.erase(it);
    }
    return true;
}

} // namespace platform
