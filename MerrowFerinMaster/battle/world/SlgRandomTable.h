// The world's random bytes: 4096 bytes made once at load from a generator seeded with 1, and a 12-bit read
// index. The same seed gives every battle the same sequence, so a battle replays alike; the table is the
// world's own and never touches the C library's generator.
#pragma once

#include <cstddef>
#include <cstdint>

class CSlgRandomTable
{
public:
    static constexpr size_t kSize = 4096;
    static constexpr uint32_t kIndexMask = kSize - 1;

    // Fills the table and sets the index to 0.
    CSlgRandomTable();

    // Refills the table from the seed and sets the index to 0.
    void Reset();

    // The next byte r (0-255): the index advances first, wrapping at 4096, then the byte is read.
    uint8_t NextByte()
    {
        m_index = (m_index + 1) & kIndexMask;
        return m_table[m_index];
    }
    // The next draw, 1 to 256: the byte plus one.
    int Draw() { return NextByte() + 1; }
    // (r + 1) / 256 of the next byte: a value in (0, 1].
    float Unit() { return static_cast<float>(NextByte() + 1) / 256.0f; }

    uint32_t GetIndex() const { return m_index; }
    uint8_t At(uint32_t i) const { return m_table[i & kIndexMask]; }

private:
    uint8_t m_table[kSize];
    uint32_t m_index;
};
