// Little-endian byte writer: every stored format is written field by field through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace datakit {

class ByteWriter
{
public:
    ByteWriter() = default;
    explicit ByteWriter(std::vector<uint8_t> initial) : m_bytes(std::move(initial)) {}

    ByteWriter& U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    ByteWriter& U16(uint16_t v) { return Int(v, 2); }
    ByteWriter& U32(uint32_t v) { return Int(v, 4); }
    ByteWriter& U64(uint64_t v) { return Int(v, 8); }
    ByteWriter& I16(int16_t v) { return Int(static_cast<uint16_t>(v), 2); }
    ByteWriter& I32(int32_t v) { return Int(static_cast<uint32_t>(v), 4); }
    ByteWriter& F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    // Four-character codes are stored in reading order ("ARX " is 'A' first).
    ByteWriter& Magic(std::string_view four)
    {
        for (size_t i = 0; i < 4; ++i)
            U8(i < four.size() ? static_cast<uint8_t>(four[i]) : ' ');
        return *this;
    }
    ByteWriter& Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
        return *this;
    }
    ByteWriter& Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
    ByteWriter& Text(std::string_view s) { return Bytes(s.data(), s.size()); }
    // A string in a fixed-size field, zero padded (and cut to the field when longer).
    ByteWriter& FixedText(std::string_view s, size_t field)
    {
        for (size_t i = 0; i < field; ++i)
            U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    ByteWriter& Zeros(size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }

    // Patches a 32-bit field written earlier (sizes and offsets known only later).
    void PatchU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
    }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    ByteWriter& Int(uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};

// Writes bytes to a file, replacing it; false on any failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);

} // namespace datakit
