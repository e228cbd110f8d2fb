/*
 * Serves resource lookups from an in-memory table that modules fill at run time.
 * PlatformRegisterResources files records under a module handle, and each record's type and name
 * are either a number or an upper-cased string. FindResourceA matches on module, type and name,
 * and returns the address of the matching record as the handle. LoadResource and SizeofResource
 * accept only addresses found in the known set, and LockResource passes the data pointer straight
 * through. The table stores the caller's data pointers rather than copies, so those bytes must
 * outlive their use; one mutex guards the table.
 */
#include "platform/resource.h"
#include "platform/kernel.h"

#include "kernel/log.h"
#include "kernel/modules.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

// A type or name: a number, or a string kept upper-cased so that lookups ignore letter case.
struct ResourceKey
{
    // MakeKey leaves the unused field at its default, so the defaulted comparison is exact: 5 and
    // "#5" are equal, and "abc" equals "ABC".
    bool numbered = false;
    WORD number = 0;
    std::string text;

    bool operator==(const ResourceKey&) const = default;
};

// Only ASCII a to z are changed; every other byte is kept as it is.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "#123" names the number 123, as a numbered resource can be asked for by text too.
ResourceKey MakeKey(LPCSTR value)
{
    ResourceKey key;
    // A value with all bits above the low 16 clear is a number. Its low 16 bits are the key.
    if (IS_INTRESOURCE(value))
    {
        key.numbered = true;
        key.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
        return key;
    }
    // The digits must run to the end of the string and fit in 16 bits. "#70000" and "#12a" fall
    // through and are kept as the text "#70000" and "#12A".
    if (value[0] == '#' && value[1] >= '0' && value[1] <= '9')
    {
        char* end = nullptr;
        unsigned long n = std::strtoul(value + 1, &end, 10);
        if (*end == 0 && n <= 0xFFFF)
        {
            key.numbered = true;
            key.number = static_cast<WORD>(n);
            return key;
        }
    }
    for (const char* p = value; *p; ++p)
        key.text.push_back(Upper(*p));
    return key;
}

struct Resource
{
    // module is null for the program's own resources, and data is the caller's pointer, not a
    // copy.
    HMODULE module;
    ResourceKey type;
    ResourceKey name;
    const void* data;
    DWORD size;
};

struct Registry
{
    std::mutex lock;
    std::vector<std::unique_ptr<Resource>> resources;
    // The set is checked before any handle is dereferenced, so a stray pointer passed as an HRSRC
    // is rejected.
    std::unordered_set<const Resource*> known; // tells a handle of ours from anything else
};

Registry& Resources()
{
    // Never destroyed: tables register themselves before main and stay valid until the program ends.
    static Registry* registry = new Registry;
    return *registry;
}

// This renders a type or name for log lines: a number as its digits, and text in quotes.
std::string Describe(LPCSTR value)
{
    if (IS_INTRESOURCE(value))
        return std::to_string(reinterpret_cast<ULONG_PTR>(value));
    return std::string("\"") + value + "\"";
}

// The pointer stays usable after the lock is released, because nothing in this file removes a
// record.
const Resource* Known(HRSRC handle)
{
    const auto* resource = reinterpret_cast<const Resource*>(handle);
    Registry& r = Resources();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.known.count(resource) ? resource : nullptr;
}

} // namespace
} // namespace platform

using namespace platform;

// A bad record is logged and skipped while the other records are still filed, and the call then
// returns FALSE with ERROR_INVALID_PARAMETER. A duplicate keeps the first record and does not
// count as a failure. A null array with a count of 0 succeeds.
BOOL WINAPI PlatformRegisterResources(HMODULE hModule, const PLATFORM_RESOURCE* pResources, DWORD nCount)
{
    if (!pResources && nCount != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Registry& r = Resources();
    std::lock_guard<std::mutex> guard(r.lock);
    BOOL all = TRUE;
    for (DWORD i = 0; i < nCount; ++i)
    {
        const PLATFORM_RESOURCE& in = pResources[i];
        if (!in.lpType || !in.lpName || (!in.pData && in.cbData != 0))
        {
            LogError("PlatformRegisterResources: record %u lacks a type, a name or its bytes", unsigned(i));
            all = FALSE;
            continue;
        }
        auto resource = std::make_unique<Resource>(
            Resource{hModule, MakeKey(in.lpType), MakeKey(in.lpName), in.pData, in.cbData});
        bool duplicate = false;
        // Every new record is compared with every record already held.
        for (const auto& held : r.resources)
            duplicate = duplicate || (held->module == hModule && held->type == resource->type &&
                                      held->name == resource->name);
        if (duplicate)
        {
            LogError("PlatformRegisterResources: resource %s of type %s is there already; the first stays",
                     Describe(in.lpName).c_str(), Describe(in.lpType).c_str());
            continue;
        }
        r.known.insert(resource.get());
        r.resources.push_back(std::move(resource));
    }
    SetLastError(all ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    return all;
}

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    if (!lpName || !lpType)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The program's own handle (GetModuleHandleA(NULL), WinMain's instance) names the resources filed under
    // NULL.
    if (hModule && IsProgramModule(hModule))
        hModule = nullptr;
    const ResourceKey type = MakeKey(lpType);
    const ResourceKey name = MakeKey(lpName);
    Registry& r = Resources();
    std::lock_guard<std::mutex> guard(r.lock);
    // This chooses the error: if the type was seen with another name, the error is name-not-found,
    // and otherwise it is type-not-found.
    bool typeSeen = false;
    for (const auto& held : r.resources)
    {
        if (held->module != hModule || !(held->type == type))
            continue;
        typeSeen = true;
        if (held->name == name)
        {
            SetLastError(ERROR_SUCCESS);
            // The first matching record wins, and its address serves as the handle.
            return reinterpret_cast<HRSRC>(held.get());
        }
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo)
{
    const Resource* resource = Known(hResInfo);
    if (!resource)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An empty resource still needs a handle that is not NULL.
    static const char kEmpty = 0;
    // A record with no data gets the address of kEmpty; its size is still 0.
    return const_cast<void*>(resource->data ? resource->data : &kEmpty);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo)
{
    const Resource* resource = Known(hResInfo);
    if (!resource)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return resource->size;
}

LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    // LoadResource already returns the data pointer, so this returns it unchanged.
    return hResData;
}

BOOL WINAPI FreeResource(HGLOBAL)
{
    // Registered data belongs to its module, so there is nothing to free.
    return FALSE;
}
