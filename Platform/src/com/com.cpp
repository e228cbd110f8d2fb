/*
 * Keeps per-thread COM initialization state: CoInitializeEx counts calls and records the threading
 * model, and refuses a different model while the count is above zero; CoUninitialize only
 * decrements the count, never below zero.
 */
#include "platform/com.h"

namespace {
thread_local int t_comInitCount = 0;
thread_local DWORD t_comModel = 0;
constexpr DWORD kModelMask = COINIT_APARTMENTTHREADED;
constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
} // namespace

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved || (dwCoInit & ~kKnownFlags) != 0)
        return E_INVALIDARG;
    if (t_comInitCount > 0 && (dwCoInit & kModelMask) != t_comModel)
        return RPC_E_CHANGED_MODE;
    t_comModel = dwCoInit & kModelMask;
    // The first call gives S_OK, later ones S_FALSE.
    return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize(void)
{
    if (t_comInitCount > 0)
        --t_comInitCount;
}
