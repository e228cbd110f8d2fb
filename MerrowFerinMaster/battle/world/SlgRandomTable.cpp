#include "battle/world/SlgRandomTable.h"

CSlgRandomTable::CSlgRandomTable()
{
    Reset();
}

void CSlgRandomTable::Reset()
{
    // The generator's state is 32 bits wide and wraps; its output is bits 16-30.
    uint32_t x = 1;
    for (size_t i = 0; i < kSize; ++i)
    {
        x = x * 214013u + 2531011u;
        const uint32_t r = (x >> 16) & 0x7FFFu;
        m_table[i] = static_cast<uint8_t>((r >> 1) & 0xFFu);
    }
    m_index = 0;
}
