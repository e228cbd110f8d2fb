// Code page 932 and UTF-8 / UTF-16 conversions shared by the areas of the layer (paths, window text, fonts,
// movie names). The mapping is glibc's "CP932" (0x5C is the backslash and 0x8160 is U+FF5E) with the single
// bytes it lacks taken from the system's table: 0x80 is U+0080, 0xA0 U+F8F0 and 0xFD-0xFF U+F8F1-U+F8F3.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

inline bool IsLeadByte932(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

inline bool IsTrailByte932(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Bytes of the character that starts at text[pos] (1 or 2): the one stepping rule of the layer. A lead byte
// takes the next byte only when that can be a trail byte, so a lead byte at the end, before a NUL or before
// a byte such as "/", "+" or a line feed stands alone and never hides it; a trail byte 0x5C is part of its
// character and never a separator.
inline size_t CharLength932(std::string_view text, size_t pos)
{
    if (IsLeadByte932(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() &&
        IsTrailByte932(static_cast<unsigned char>(text[pos + 1])))
        return 2;
    return 1;
}

// The same for a NUL-terminated text whose character at p is not the terminator.
inline size_t CharLength932(const char* p)
{
    return CharLength932(std::string_view(p, p[0] != '\0' ? 2 : 1), 0);
}

struct DecodedChar
{
    char32_t codePoint; // meaningful when valid
    size_t length;      // bytes consumed, at least 1
    bool valid;
};

// One code-page-932 character. An invalid or unmapped sequence consumes the lead byte alone when the
// next byte cannot be a trail byte, else both bytes.
DecodedChar DecodeChar932(std::string_view text, size_t pos);

// One code point in code page 932 into out; the number of bytes (1 or 2), 0 when it has no mapping.
// Without bestFit only mappings that decode back to the same code point are used (U+00A5 never becomes 0x5C).
size_t EncodeChar932(char32_t codePoint, bool bestFit, char out[2]);

// One UTF-8 sequence (strict: no overlong forms, surrogates or values above U+10FFFF). An invalid sequence
// consumes its maximal valid prefix, at least one byte.
DecodedChar DecodeCharUtf8(std::string_view text, size_t pos);
void AppendUtf8(std::string& out, char32_t codePoint);

// Whole-string conversions; nullopt when any character is invalid or has no exact counterpart.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// False when the conversion tables could not be built (no "CP932" converter installed); logged once.
bool Cp932Available();

} // namespace platform::text
