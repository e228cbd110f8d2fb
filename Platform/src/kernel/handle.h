// Kernel objects behind HANDLE values. A handle is a key into one process-wide table, so a stale or
// foreign handle is refused instead of being dereferenced.
#pragma once

#include "platform/types.h"

#include <memory>

namespace platform {

class WaitSource;

enum class ObjectKind
{
    Event,
    Thread,
    File,
    Semaphore,
    Process,
    Other,
};

class KernelObject
{
public:
    explicit KernelObject(ObjectKind kind) : m_kind(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectKind Kind() const { return m_kind; }
    // What a wait function watches for this object; null for objects that cannot be waited on.
    virtual WaitSource* AsWaitSource() { return nullptr; }

private:
    ObjectKind m_kind;
};

// Registers the object and returns its new handle (never NULL or INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object behind a live handle, or null. The caller's reference keeps it alive across a concurrent close.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || object->Kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Drops the table's reference; false when the handle was not live.
bool UnregisterHandle(HANDLE handle);

} // namespace platform
