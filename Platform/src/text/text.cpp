/*
 * Supplies the ANSI text functions of the Windows API for a process whose ANSI code page is 932.
 * The conversion functions map the code-page argument to Ansi or Utf8, check flags and arguments,
 * and then run the cp932 decoders or encoders one character at a time. Results go into an Output
 * that counts every unit but stores only what fits, so one loop serves both the size query and the
 * real conversion. The stepping, case-folding and comparison functions share CharLength932's rule,
 * so a trail byte that looks like ASCII is not taken for a character of its own.
 */
#include "platform/text.h"
#include "platform/kernel.h"

#include "kernel/log.h"
#include "text/cp932.h"

#include <climits>
#include <cstring>
#include <string>

using platform::LogError;
using namespace platform::text;

namespace {

enum class CodePage
{
    Ansi, // 932
    Utf8,
    Unsupported,
};

// The ANSI, OEM and thread code pages all resolve to 932, the value GetACP reports.
CodePage ToCodePage(UINT codePage)
{
    switch (codePage)
    {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case 932:
        return CodePage::Ansi;
    case CP_UTF8:
        return CodePage::Utf8;
    default:
        return CodePage::Unsupported;
    }
}

// What the code page puts in place of a byte sequence it cannot read.
constexpr char16_t kAnsiDefaultUnicode = 0x30FB;
constexpr char16_t kReplacementChar = 0xFFFD;

bool IsLead(CodePage cp, unsigned char b)
{
    return cp == CodePage::Ansi && IsLeadByte932(b);
}

unsigned char FoldLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char FoldUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Reduces strcmp's result to -1, 0 or 1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// Counts what a conversion produces and stores it while it fits; the caller decides between a size query,
// success and ERROR_INSUFFICIENT_BUFFER.
template <typename T>
struct Output
{
    T* buffer;
    size_t capacity;
    size_t needed = 0;
    // needed keeps counting after the buffer is full, so the caller learns the full size.
    void Put(T unit)
    {
        if (needed < capacity)
            buffer[needed] = unit;
        ++needed;
    }
    // A requested count of 0 is a size query: the count is returned with nothing stored. Otherwise
    // a count beyond capacity fails, with whatever fitted already written.
    int Finish(int requested) const
    {
        if (needed > static_cast<size_t>(INT_MAX))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (requested != 0 && needed > capacity)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(needed);
    }
};

} // namespace

UINT WINAPI GetACP(void)
{
    return 932;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount)
{
    CodePage cp = ToCodePage(codePage);
    if (cp == CodePage::Unsupported)
    {
        LogError("MultiByteToWideChar: code page %u is not supported", codePage);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // MB_PRECOMPOSED is accepted for code page 932 but changes nothing in the output.
    DWORD allowed = cp == CodePage::Ansi ? (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS) : MB_ERR_INVALID_CHARS;
    if (flags & ~allowed)
    {
        LogError("MultiByteToWideChar: flags 0x%x are not supported for code page %u", flags & ~allowed,
                 codePage);
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // A multiByteCount of -1 means the input is NUL-terminated. 0 and values below -1 are refused,
    // as is a nonzero wideCount without a buffer.
    if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 || (wideCount > 0 && !wide))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted too, so the returned count includes it; "ab" gives 3.
    size_t length = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::string_view in(multiByte, length);
    Output<WCHAR> out{wide, static_cast<size_t>(wideCount)};
    for (size_t pos = 0; pos < in.size();)
    {
        DecodedChar d = cp == CodePage::Ansi ? DecodeChar932(in, pos) : DecodeCharUtf8(in, pos);
        char32_t c = d.codePoint;
        if (!d.valid)
        {
            if (flags & MB_ERR_INVALID_CHARS)
            {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Without MB_ERR_INVALID_CHARS a bad sequence becomes one substitute unit, and
            // decoding resumes after the bytes the decoder consumed.
            c = cp == CodePage::Ansi ? kAnsiDefaultUnicode : kReplacementChar;
        }
        // Only the UTF-8 decoder yields values past 16 bits; they become a surrogate pair. For
        // U+1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF is 0x200, giving
        // 0xDE00.
        if (c >= 0x10000)
        {
            out.Put(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
            out.Put(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.Put(static_cast<WCHAR>(c));
        pos += d.length;
    }
    return out.Finish(wideCount);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    CodePage cp = ToCodePage(codePage);
    if (cp == CodePage::Unsupported)
    {
        LogError("WideCharToMultiByte: code page %u is not supported", codePage);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD allowed = cp == CodePage::Ansi ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS;
    if (flags & ~allowed)
    {
        LogError("WideCharToMultiByte: flags 0x%x are not supported for code page %u", flags & ~allowed,
                 codePage);
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // A default character or a used-default flag pointer is refused for UTF-8, which substitutes
    // U+FFFD itself.
    if (!wide || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByte) || (cp == CodePage::Utf8 && (defaultChar || usedDefaultChar)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = 0;
    if (wideCount == -1)
    {
        while (wide[length] != 0)
            ++length;
        ++length;
    }
    else
        length = static_cast<size_t>(wideCount);

    std::string_view fallback = "?";
    // The default keeps one byte, or two when its first byte is a lead byte followed by a trail
    // byte. For a one-byte default, the second byte the 2-byte view reads is its NUL, which is not
    // a trail byte.
    if (defaultChar && defaultChar[0] != 0)
        fallback = std::string_view(defaultChar, CharLength932(std::string_view(defaultChar, 2), 0));
    bool used = false;
    Output<char> out{multiByte, static_cast<size_t>(multiByteCount)};
    for (size_t i = 0; i < length;)
    {
        char32_t c = wide[i];
        bool valid = true;
        // A high surrogate followed by a low one combines into one code point and advances two
        // units; any other surrogate is invalid on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            i += 2;
        }
        else
        {
            valid = !(c >= 0xD800 && c <= 0xDFFF);
            ++i;
        }
        if (cp == CodePage::Ansi)
        {
            char bytes[2];
            // Best fit is on unless WC_NO_BEST_FIT_CHARS is set. A lone surrogate or an unmapped
            // code point writes the fallback and sets used.
            size_t n = valid ? EncodeChar932(c, !(flags & WC_NO_BEST_FIT_CHARS), bytes) : 0;
            if (n == 0)
            {
                used = true;
                for (char b : fallback)
                    out.Put(b);
            }
            for (size_t k = 0; k < n; ++k)
                out.Put(bytes[k]);
        }
        else
        {
            if (!valid)
            {
                if (flags & WC_ERR_INVALID_CHARS)
                {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                c = kReplacementChar;
            }
            std::string bytes;
            AppendUtf8(bytes, c);
            for (char b : bytes)
                out.Put(b);
        }
    }
    // Set after the whole input, so it also reports defaults that landed in output that did not
    // fit.
    if (usedDefaultChar)
        *usedDefaultChar = used ? TRUE : FALSE;
    return out.Finish(multiByteCount);
}

BOOL WINAPI IsDBCSLeadByte(BYTE testChar)
{
    return IsLeadByte932(testChar) ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar)
{
    CodePage cp = ToCodePage(codePage);
    if (cp == CodePage::Unsupported)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsLead(cp, testChar) ? TRUE : FALSE;
}

// A NUL stays put, so repeated calls stop at the terminator. Code pages other than 932 step one
// byte at a time.
LPSTR WINAPI CharNextExA(WORD codePage, LPCSTR currentChar, DWORD)
{
    if (!currentChar)
        return nullptr;
    if (*currentChar == 0)
        return const_cast<LPSTR>(currentChar);
    const size_t length = ToCodePage(codePage) == CodePage::Ansi ? CharLength932(currentChar) : 1;
    return const_cast<LPSTR>(currentChar + length);
}

LPSTR WINAPI CharPrevExA(WORD codePage, LPCSTR start, LPCSTR currentChar, DWORD)
{
    if (!start || !currentChar)
        return const_cast<LPSTR>(currentChar);
    if (currentChar <= start)
        return const_cast<LPSTR>(start);
    // Only a walk from the start knows which bytes are trail bytes: 0x40-0xFC serve as both.
    const bool ansi = ToCodePage(codePage) == CodePage::Ansi;
    const std::string_view text(start, static_cast<size_t>(currentChar - start));
    // Each step lands on a character start, and the last start whose character reaches currentChar
    // is returned. For bytes 82 A0 with currentChar two bytes in, pos 0 gives next 2, so the
    // result is start.
    for (size_t pos = 0;;)
    {
        const size_t next = pos + (ansi ? CharLength932(text, pos) : 1);
        if (next >= text.size())
            return const_cast<LPSTR>(start + pos);
        pos = next;
    }
}

namespace {

// Skips double-byte characters whole, so a trail byte in the letter range, such as 0x61 after lead
// 0x82, keeps its value; only single ASCII letters change. Always uses the 932 stepping rule and
// returns length, or 0 for null text.
template <unsigned char (*Fold)(unsigned char)>
DWORD FoldBuffer(LPSTR text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length;)
    {
        if (CharLength932(std::string_view(text, length), i) == 2)
        {
            i += 2;
            continue;
        }
        text[i] = static_cast<char>(Fold(static_cast<unsigned char>(text[i])));
        ++i;
    }
    return length;
}

} // namespace

DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length)
{
    return FoldBuffer<FoldLower>(text, length);
}

DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length)
{
    return FoldBuffer<FoldUpper>(text, length);
}

int WINAPI lstrlenA(LPCSTR text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b)
{
    // A null pointer compares as the empty string.
    return Sign(std::strcmp(a ? a : "", b ? b : ""));
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    // Equal so far means the same character boundaries in both, so one walk serves both strings.
    for (size_t i = 0;; ++i)
    {
        unsigned char x = p[i];
        unsigned char y = q[i];
        // A double-byte character is recognized from p alone; q's next byte is then compared raw,
        // case included.
        if (x == y && x != 0 && CharLength932(reinterpret_cast<const char*>(p + i)) == 2)
        {
            // Both bytes of a double-byte character compare as they are.
            ++i;
            x = p[i];
            y = q[i];
            if (x != y)
                return x < y ? -1 : 1;
            if (x == 0)
                return 0;
            continue;
        }
        x = FoldLower(x);
        y = FoldLower(y);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source)
{
    if (!destination || !source)
        return nullptr;
    return std::strcpy(destination, source);
}

LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int length)
{
    if (!destination || !source)
        return nullptr;
    if (length <= 0)
        return destination;
    int i = 0;
    // Copies at most length - 1 bytes and always writes the terminator, so a length of 1 gives an
    // empty string.
    for (; i < length - 1 && source[i] != 0; ++i)
        destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source)
{
    if (!destination || !source)
        return nullptr;
    return std::strcat(destination, source);
}

int crt_strcmpi(const char* a, const char* b)
{
    // SIZE_MAX as the count leaves the NUL as the only stop.
    return crt_strnicmp(a, b, static_cast<size_t>(-1));
}

int crt_strnicmp(const char* a, const char* b, size_t count)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    // Folds ASCII letters in every byte, with no double-byte stepping, and stops at the first
    // difference or at a NUL both strings share.
    for (size_t i = 0; i < count; ++i)
    {
        unsigned char x = FoldLower(p[i]);
        unsigned char y = FoldLower(q[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}
