// The stock brushes and pens: their handles are the addresses of fixed records, valid for the whole run.
#include "kernel/log.h"
#include "platform/gdi.h"
#include "platform/kernel.h"

namespace {

struct StockObject
{
    int index;
    DWORD color; // 0x00BBGGRR
};

const StockObject kStock[] = {
    {WHITE_BRUSH, 0xFFFFFF},  {LTGRAY_BRUSH, 0xC0C0C0}, {GRAY_BRUSH, 0x808080},
    {DKGRAY_BRUSH, 0x404040}, {BLACK_BRUSH, 0x000000},  {NULL_BRUSH, 0},
    {WHITE_PEN, 0xFFFFFF},    {BLACK_PEN, 0x000000},    {NULL_PEN, 0},
};

} // namespace

HGDIOBJ WINAPI GetStockObject(int i)
{
    for (const StockObject& stock : kStock)
        if (stock.index == i)
            return const_cast<StockObject*>(&stock);
    platform::LogError("GetStockObject: stock object %d is not offered", i);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}
