/*
 * Walks an ANSI string one character at a time and consumes colour escapes through ReadEscape;
 * CountCharacters and ReadText both drive the same TextScanner.
 */
#include "text/GTextScan.h"

#include <algorithm>
#include <cstring>

namespace gtext {

const char* ReadEscape(const char* text, std::optional<int>* colourIndex)
{
    colourIndex->reset();
    if (text[0] != '\\')
        return text;
    // Short-circuit order keeps the look-ahead inside the string.
    if (text[1] != 'c' || text[2] != '(')
        return text + 1;
    const char* digits = text + 3;
    const char* p = digits;
    // Stepping by character keeps a trail byte equal to ')' from ending the index.
    while (*p != 0 && *p != ')')
        p = CharNextExA(CP_ACP, p, 0);
    if (*p == 0)
        return text + 1; // unterminated: not an escape
    char number[kMaxEscapeDigits + 1] = {};
    // Digits past kMaxEscapeDigits are dropped, and the zeroed array keeps the copy terminated.
    std::memcpy(number, digits, std::min<size_t>(size_t(p - digits), kMaxEscapeDigits));
    *colourIndex = int(crt_atol(number));
    return p + 1;
}

bool TextScanner::Next(TextChar* out)
{
    std::optional<int> colour;
    while (*m_p == '\\')
    {
        std::optional<int> index;
        m_p = ReadEscape(m_p, &index);
        // Only the last escape before a character sets its colour: in \c(1)\c(4)A, the A gets
        // index 4.
        if (index)
            colour = index;
    }
    if (*m_p == 0)
        return false;
    const char* next = CharNextExA(CP_ACP, m_p, 0);
    const auto lead = static_cast<unsigned char>(m_p[0]);
    // A two-byte character packs lead over trail: the bytes 0x82 0xA0 give 0x82A0.
    out->code = next - m_p == 2 ? WORD(lead << 8 | static_cast<unsigned char>(m_p[1])) : WORD(lead);
    out->colourIndex = colour;
    m_p = next;
    return true;
}

int CountCharacters(const char* text)
{
    TextScanner scanner(text);
    TextChar c;
    int count = 0;
    while (scanner.Next(&c))
        ++count;
    return count;
}

int ReadText(const char* text, TextChar (&out)[kMaxTextChars])
{
    if (!text || !*text)
        text = " ";
    TextScanner scanner(text);
    int count = 0;
    // The count test comes first, so no Next runs once the array is full.
    while (count < kMaxTextChars && scanner.Next(&out[count]))
        ++count;
    return count;
}

} // namespace gtext
