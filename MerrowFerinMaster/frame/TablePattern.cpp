#include "frame/TablePattern.h"

#include <cstdio>

namespace {

constexpr int kMaxWidth = 16;

// One conversion with a fixed format, so that only its checked parts come from the table. Negative on a
// conversion letter it does not know.
int FormatOne(char conversion, bool zero, int width, int value, char (&digits)[32])
{
    const unsigned u = static_cast<unsigned>(value);
    switch (conversion)
    {
    case 'd':
    case 'i':
        return std::snprintf(digits, sizeof digits, zero ? "%0*d" : "%*d", width, value);
    case 'u':
        return std::snprintf(digits, sizeof digits, zero ? "%0*u" : "%*u", width, u);
    case 'x':
        return std::snprintf(digits, sizeof digits, zero ? "%0*x" : "%*x", width, u);
    case 'X':
        return std::snprintf(digits, sizeof digits, zero ? "%0*X" : "%*X", width, u);
    default:
        return -1;
    }
}

// Appends the formatted pattern to out; false where it refuses the pattern.
bool Append(const char* pattern, std::initializer_list<int> values, std::string& out)
{
    const int* next = values.begin();
    for (const char* p = pattern; *p; ++p)
    {
        if (*p != '%')
        {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '%')
        {
            out += '%';
            continue;
        }
        const bool zero = *p == '0';
        if (zero)
            ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9' && width <= kMaxWidth)
            width = width * 10 + (*p++ - '0');
        if (width > kMaxWidth || next == values.end())
            return false;
        char digits[32];
        const int written = FormatOne(*p, zero, width, *next++, digits);
        if (written < 0 || written >= static_cast<int>(sizeof digits))
            return false;
        out += digits;
    }
    return next == values.end();
}

} // namespace

bool FormatTablePattern(const char* pattern, std::initializer_list<int> values, std::string& out)
{
    out.clear();
    if (pattern && Append(pattern, values, out))
        return true;
    out.clear();
    return false;
}
