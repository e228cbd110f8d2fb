// Object creation and task memory.
#include "dshow/objects.h"
#include "kernel/log.h"
#include "platform/com.h"

#include <cstdlib>

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // ppv is cleared before this point, so every failure below leaves it null.
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // Only in-process servers are offered; any other context reports the class as not registered.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
    {
        platform::LogError("CoCreateInstance: only in-process servers are offered (context 0x%X)",
                           unsigned(dwClsContext));
        return REGDB_E_CLASSNOTREG;
    }
    return platform::dshow::CreateObject(rclsid, riid, ppv);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    // A zero-byte request gets one byte, so success never returns the null pointer that malloc(0)
    // may return.
    return std::malloc(cb ? cb : 1);
}

void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}
