// Little-endian fields into a buffer its caller sized beforehand: the saves and the saved adventure state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CFieldWriter
{
public:
    explicit CFieldWriter(uint8_t* p) : m_p(p) {}

    void Bytes(const void* data, size_t size)
    {
        if (size)
            std::memcpy(m_p, data, size);
        m_p += size;
    }
    void Zero(size_t size)
    {
        std::memset(m_p, 0, size);
        m_p += size;
    }
    // A text cut to its field, always with its NUL, the rest zero.
    void Text(const char* text, size_t field)
    {
        size_t n = strnlen(text, field);
        if (n >= field)
            n = field - 1;
        std::memcpy(m_p, text, n);
        std::memset(m_p + n, 0, field - n);
        m_p += field;
    }
    void U8(uint8_t v) { *m_p++ = v; }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Ints(const int32_t* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            I32(values[i]);
    }
    void Magic(const char* four) { Bytes(four, 4); }

    uint8_t* Position() const { return m_p; }

private:
    uint8_t* m_p;
};
