/*
 * Implements wvsprintfA and wsprintfA by walking the format once. Plain text is copied, and each %
 * spec is parsed into a Conversion (flags, width, precision, size prefix) before PutInteger or
 * PutField renders its argument. All output goes through one Writer, which drops bytes past
 * kOutputLimit - 1 and terminates the buffer. The return value is therefore the stored length,
 * never the length an unlimited output would have had. Specs it does not handle are copied as text
 * and consume no argument.
 */
#include "platform/kernel.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// The window-system formatter stores at most 1024 bytes, the terminating NUL included.
constexpr size_t kOutputLimit = 1024;
// Widths and precisions are clamped to this while they are read, so a huge number in the format
// cannot overflow int.
constexpr int kFieldLimit = static_cast<int>(kOutputLimit);

class Writer
{
public:
    // buffer must hold the output plus its NUL, which is at most kOutputLimit bytes.
    explicit Writer(char* buffer) : m_buffer(buffer) {}

    void Put(char c)
    {
        // The last slot stays free for the NUL that Finish writes; any byte beyond that is dropped
        // without notice.
        if (m_count < kOutputLimit - 1)
            m_buffer[m_count++] = c;
    }
    void Put(std::string_view text)
    {
        for (char c : text)
            Put(c);
    }
    void Repeat(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    int Finish()
    {
        m_buffer[m_count] = 0;
        return static_cast<int>(m_count);
    }

private:
    char* m_buffer;
    size_t m_count = 0;
};

struct Conversion
{
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1; // none
};

void PutField(Writer& out, const Conversion& conv, std::string_view body)
{
    int pad = std::max(0, conv.width - static_cast<int>(body.size()));
    if (!conv.left)
        out.Repeat(' ', pad);
    out.Put(body);
    if (conv.left)
        out.Repeat(' ', pad);
}

// C's rules: precision is the least number of digits (and turns the 0 flag off), the width counts sign and
// prefix, and "#" adds 0x only to a value that is not 0.
void PutInteger(Writer& out, const Conversion& conv, bool negative, uint32_t magnitude, unsigned base,
                bool upper)
{
    char digits[16];
    int n = 0;
    // With precision 0 and value 0 no digits are printed, so "%.0d" of 0 yields only padding.
    if (!(conv.precision == 0 && magnitude == 0))
    {
        const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        // Digits are produced least significant first and written back in reverse below. The 16
        // slots exceed the 10 digits a 32-bit decimal needs.
        do
        {
            digits[n++] = alphabet[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
    }
    std::string_view prefix;
    if (negative)
        prefix = "-";
    else if (conv.alternate && base == 16 && n > 0 && !(n == 1 && digits[0] == '0'))
        prefix = upper ? "0X" : "0x";
    int zeros = std::max(0, conv.precision - n);
    int length = static_cast<int>(prefix.size()) + zeros + n;
    // The 0 flag fills the width with zeros between the prefix and the digits. "%#08x" of 255
    // gives prefix 0x, digits ff and 4 zeros, i.e. "0x0000ff"; "%05d" of -42 gives "-0042".
    if (conv.zero && !conv.left && conv.precision < 0)
        zeros += std::max(0, conv.width - length);
    length = static_cast<int>(prefix.size()) + zeros + n;
    int pad = std::max(0, conv.width - length);
    if (!conv.left)
        out.Repeat(' ', pad);
    out.Put(prefix);
    out.Repeat('0', zeros);
    while (n > 0)
        out.Put(digits[--n]);
    if (conv.left)
        out.Repeat(' ', pad);
}

int ReadNumber(const char*& f)
{
    int value = 0;
    while (*f >= '0' && *f <= '9')
    {
        value = std::min(value * 10 + (*f - '0'), kFieldLimit);
        ++f;
    }
    return value;
}

} // namespace

int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments)
{
    if (!buffer || !format)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Writer out(buffer);
    const char* f = format;
    while (*f)
    {
        if (*f != '%')
        {
            out.Put(*f++);
            continue;
        }
        // start keeps the position of the %, so an unhandled spec can be copied verbatim below.
        const char* start = f++;
        Conversion conv;
        for (;; ++f)
        {
            if (*f == '-')
                conv.left = true;
            else if (*f == '0')
                conv.zero = true;
            else if (*f == '#')
                conv.alternate = true;
            else
                break;
        }
        conv.width = ReadNumber(f);
        if (*f == '.')
        {
            ++f;
            conv.precision = ReadNumber(f);
        }
        // An 'h' is read and ignored; an 'l' only affects c and s.
        bool wide = false;
        if (*f == 'l')
        {
            wide = true;
            ++f;
        }
        else if (*f == 'h')
            ++f;
        // LONG is 32-bit, so "l" changes nothing for integers; for %lc and %ls it would mean wide text.
        switch (*f)
        {
        case '%':
            out.Put('%');
            ++f;
            continue;
        case 'd':
        case 'i':
        {
            // The magnitude is taken in unsigned arithmetic, so INT32_MIN gives 2147483648 without
            // signed overflow.
            int32_t v = va_arg(arguments, int32_t);
            uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            PutInteger(out, conv, v < 0, magnitude, 10, false);
            ++f;
            continue;
        }
        case 'u':
            PutInteger(out, conv, false, va_arg(arguments, uint32_t), 10, false);
            ++f;
            continue;
        case 'x':
        case 'X':
            PutInteger(out, conv, false, va_arg(arguments, uint32_t), 16, *f == 'X');
            ++f;
            continue;
        case 'c':
            // A wide c or s leaves the switch and is written out as text, with its argument left
            // untouched.
            if (wide)
                break;
            {
                char c = static_cast<char>(va_arg(arguments, int));
                PutField(out, conv, std::string_view(&c, 1));
            }
            ++f;
            continue;
        case 's':
            if (wide)
                break;
            {
                const char* s = va_arg(arguments, const char*);
                // A null pointer prints as "(null)". With a precision, strnlen stops there, so no
                // byte past it is read.
                if (!s)
                    s = "(null)";
                size_t length =
                    conv.precision >= 0 ? strnlen(s, static_cast<size_t>(conv.precision)) : std::strlen(s);
                PutField(out, conv, std::string_view(s, length));
            }
            ++f;
            continue;
        default:
            break;
        }
        // Not a conversion of ours: the text stands as written and no argument is taken.
        if (*f)
            ++f;
        // f has moved past the unknown letter unless that letter was the terminator. So "%5q" is
        // copied as "%5q", and a trailing "%" is copied as "%".
        out.Put(std::string_view(start, static_cast<size_t>(f - start)));
    }
    return out.Finish();
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = wvsprintfA(buffer, format, arguments);
    va_end(arguments);
    return result;
}
