/*
 * Implements strtol, strtoul and atol for the "C" locale with 32-bit results. Parse skips white
 * space, reads a sign and an optional 0x prefix, picks the base and accumulates a 64-bit magnitude
 * that saturates once it passes 32 bits. crt_strtol and crt_strtoul then clamp or wrap that
 * magnitude by their own rules and set errno to ERANGE, or to EINVAL for a bad base.
 */
#include "platform/text.h"

#include <cerrno>
#include <cstdint>

namespace {

struct Parsed
{
    bool negative = false;
    bool overflow = false; // the magnitude exceeds 32 bits
    uint64_t magnitude = 0;
    const char* end;
};

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // This value is above any base, so the digit loop stops on any character that is not a digit
    // or letter.
    return 99;
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The shared front end of strtol / strtoul in the "C" locale. end is the text itself when no digit was read.
// base is 0 or 2..36 (checked by the callers).
Parsed Parse(const char* text, int base)
{
    Parsed r;
    r.end = text;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        r.negative = *p++ == '-';
    // The prefix is taken only when a hex digit follows. For "0xg" with base 0, p stays at the 0,
    // base 8 is chosen, and the result is 0 with end just past the 0.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
    {
        p += 2;
        base = 16;
    }
    else if (base == 0)
        base = p[0] == '0' ? 8 : 10;
    const char* digits = p;
    for (; DigitValue(*p) < base; ++p)
    {
        r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
        // Once past 32 bits the value is pinned at 2^32, so later digits keep it over the limit
        // without the 64-bit product ever overflowing.
        if (r.magnitude > 0xFFFFFFFFu)
        {
            r.overflow = true;
            r.magnitude = 0x100000000u; // keeps growing out of the picture; only "too big" matters now
        }
    }
    // A sign or prefix alone reads no digit, so end stays at text; for "  -" end points at the
    // first space.
    if (p != digits)
        r.end = p;
    return r;
}

bool BadBase(int base)
{
    return base != 0 && (base < 2 || base > 36);
}

} // namespace

LONG crt_strtol(const char* text, char** end, int base)
{
    if (BadBase(base))
    {
        errno = EINVAL;
        if (end)
            *end = const_cast<char*>(text);
        return 0;
    }
    Parsed r = Parse(text, base);
    if (end)
        *end = const_cast<char*>(r.end);
    if (r.negative)
    {
        // INT32_MIN's magnitude is one more than INT32_MAX's. "-2147483648" passes this check, and
        // 0u - 0x80000000 is 0x80000000, which converts to INT32_MIN.
        if (r.overflow || r.magnitude > 0x80000000u)
        {
            errno = ERANGE;
            return INT32_MIN;
        }
        return static_cast<LONG>(0u - static_cast<uint32_t>(r.magnitude));
    }
    if (r.overflow || r.magnitude > 0x7FFFFFFFu)
    {
        errno = ERANGE;
        return INT32_MAX;
    }
    return static_cast<LONG>(r.magnitude);
}

ULONG crt_strtoul(const char* text, char** end, int base)
{
    if (BadBase(base))
    {
        errno = EINVAL;
        if (end)
            *end = const_cast<char*>(text);
        return 0;
    }
    Parsed r = Parse(text, base);
    if (end)
        *end = const_cast<char*>(r.end);
    if (r.overflow)
    {
        errno = ERANGE;
        return 0xFFFFFFFFu;
    }
    uint32_t v = static_cast<uint32_t>(r.magnitude);
    // As in C, a minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF without ERANGE.
    return r.negative ? 0u - v : v;
}

LONG crt_atol(const char* text)
{
    // Restores errno so a range error from crt_strtol does not leak out of atol.
    int saved = errno;
    LONG v = crt_strtol(text, nullptr, 10);
    errno = saved;
    return v;
}
