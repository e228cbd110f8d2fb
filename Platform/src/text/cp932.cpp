/*
 * Converts between code page 932 and Unicode through two 64K lookup tables that one Tables object
 * fills on the first call to Get, from iconv plus fixed single-byte entries. DecodeChar932 and
 * EncodeChar932 read those tables, and CharLength932 decides whether a character spans one or two
 * bytes. EncodeChar932 checks that a mapping is exact by decoding its own result. DecodeCharUtf8
 * and AppendUtf8 handle UTF-8 without the tables. AnsiToUtf8 and Utf8ToAnsi chain one side's
 * decoder into the other side's encoder and fail the whole string on the first character either
 * side rejects.
 */
#include "text/cp932.h"

#include "kernel/little_endian.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <iconv.h>

namespace platform::text {
namespace {

// Every decode slot starts as this value, and DecodeChar932 reports any slot still holding it as
// invalid.
constexpr char16_t kNoChar = 0xFFFF; // a noncharacter: no code page maps to it

struct SingleByte
{
    unsigned char byte;
    char16_t unit;
};
// These are written before the iconv pass, so an iconv mapping for the same byte or code point
// would overwrite them.
constexpr SingleByte kSystemSingleBytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// Both directions as flat tables, built once from iconv so that every later conversion is a lookup and a
// bad byte costs one character, not the whole string.
struct Tables
{
    // Single bytes at their value, double bytes at (lead << 8) | trail; the two ranges never overlap.
    std::array<char16_t, 65536> decode;
    // Code point -> one byte (<= 0xFF) or lead << 8 | trail; 0 for none (U+0000 is handled apart).
    std::array<uint16_t, 65536> encode;
    // Stays false when either iconv direction fails to open. The ASCII and fixed single-byte
    // entries are filled either way.
    bool available = false;

    Tables()
    {
        decode.fill(kNoChar);
        encode.fill(0);
        // ASCII is identical in code page 932; it keeps working even without a converter.
        for (unsigned c = 0; c < 0x80; ++c)
        {
            decode[c] = static_cast<char16_t>(c);
            encode[c] = static_cast<uint16_t>(c);
        }
        // Single bytes that iconv leaves out but the system's own table maps both ways, so that names and
        // texts holding them survive a round trip.
        for (const auto& [byte, unit] : kSystemSingleBytes)
        {
            decode[byte] = unit;
            encode[unit] = byte;
        }
        iconv_t toUnicode = iconv_open("UTF-16LE", "CP932");
        iconv_t fromUnicode = iconv_open("CP932", "UTF-16LE");
        if (toUnicode == reinterpret_cast<iconv_t>(-1) || fromUnicode == reinterpret_cast<iconv_t>(-1))
        {
            std::fprintf(stderr, "platform: no CP932 converter in iconv; only ASCII text converts\n");
            if (toUnicode != reinterpret_cast<iconv_t>(-1))
                iconv_close(toUnicode);
            if (fromUnicode != reinterpret_cast<iconv_t>(-1))
                iconv_close(fromUnicode);
            return;
        }

        // Gives more room than any single result needs: a decoded character writes 2 bytes and an
        // encoded one writes 1 or 2.
        unsigned char out[8];
        for (unsigned b = 0; b < 0x100; ++b)
        {
            if (IsLeadByte932(static_cast<unsigned char>(b)))
            {
                // Only pairs whose second byte can be a trail byte get a slot; for example lead
                // 0x82 with trail 0xA0 lands in decode[0x82A0]. Pairs that iconv refuses keep
                // kNoChar.
                for (unsigned t = 0x40; t <= 0xFC; ++t)
                {
                    if (!IsTrailByte932(static_cast<unsigned char>(t)))
                        continue;
                    const unsigned char in[2] = {static_cast<unsigned char>(b),
                                                 static_cast<unsigned char>(t)};
                    // Exactly 2 output bytes means one UTF-16 unit. A surrogate pair, written as 4
                    // bytes, is left out because each slot holds one unit.
                    if (Convert(toUnicode, in, 2, out, sizeof out) == 2)
                        decode[(b << 8) | t] = Unit(out);
                }
            }
            else
            {
                const unsigned char in[1] = {static_cast<unsigned char>(b)};
                if (Convert(toUnicode, in, 1, out, sizeof out) == 2)
                    decode[b] = Unit(out);
            }
        }
        // Starts at 1 because an encode value of 0 means no mapping; U+0000 is handled inside
        // EncodeChar932. Surrogate code points are skipped because they are not characters on
        // their own.
        for (unsigned cp = 1; cp < 0x10000; ++cp)
        {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            // Feeds the code point to iconv as one UTF-16LE unit, low byte first.
            const unsigned char in[2] = {static_cast<unsigned char>(cp & 0xFF),
                                         static_cast<unsigned char>(cp >> 8)};
            size_t n = Convert(fromUnicode, in, 2, out, sizeof out);
            // A one-byte result of 0 would look the same as the no-mapping value, so it is not
            // stored. Two bytes are packed lead-high, e.g. 0x82 0xA0 becomes 0x82A0.
            if (n == 1 && out[0] != 0)
                encode[cp] = out[0];
            else if (n == 2)
                encode[cp] = static_cast<uint16_t>(out[0] << 8 | out[1]);
        }
        iconv_close(toUnicode);
        iconv_close(fromUnicode);
        available = true;
    }

    // Reads one little-endian UTF-16 unit. A lone surrogate becomes kNoChar, so that byte sequence
    // stays unmapped.
    static char16_t Unit(const unsigned char* le)
    {
        char16_t u = static_cast<char16_t>(ReadLE16(le));
        return (u >= 0xD800 && u <= 0xDFFF) ? kNoChar : u;
    }

    // Bytes written, or 0 when iconv refuses the input.
    static size_t Convert(iconv_t cd, const unsigned char* in, size_t inLength, unsigned char* out,
                          size_t capacity)
    {
        // Resets the conversion state, so each call starts fresh whatever an earlier refused input
        // left behind.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = inLength;
        size_t outLeft = capacity;
        // Partial consumption counts as a refusal, for example a lead byte that iconv leaves
        // unread as incomplete input.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return 0;
        // Flushes any output that iconv holds back until the end of input.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return 0;
        return capacity - outLeft;
    }
};

// A function-local static: C++ constructs it once on the first call, even across threads, so the
// iconv pass and its log line happen only once.
const Tables& Get()
{
    static const Tables tables;
    return tables;
}

} // namespace

bool Cp932Available()
{
    return Get().available;
}

// pos must index a byte of text. A lead byte followed by a trail byte always consumes two bytes,
// mapped or not. For 0x82 followed by 0x2F the length is 1, because 0x2F cannot be a trail byte,
// and the slash is left for the next call.
DecodedChar DecodeChar932(std::string_view text, size_t pos)
{
    const Tables& t = Get();
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (IsLeadByte932(b))
    {
        if (CharLength932(text, pos) == 2)
        {
            char16_t u = t.decode[(b << 8) | static_cast<unsigned char>(text[pos + 1])];
            return u == kNoChar ? DecodedChar{0, 2, false} : DecodedChar{u, 2, true};
        }
        return {0, 1, false};
    }
    char16_t u = t.decode[b];
    return u == kNoChar ? DecodedChar{0, 1, false} : DecodedChar{u, 1, true};
}

// out must have room for two bytes even when only one is written.
size_t EncodeChar932(char32_t codePoint, bool bestFit, char out[2])
{
    if (codePoint == 0)
    {
        out[0] = 0;
        return 1;
    }
    // The tables cover only the 16-bit range, so supplementary code points and surrogates never
    // map.
    if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    uint16_t e = Get().encode[codePoint];
    if (e == 0)
        return 0;
    size_t n = 1;
    if (e <= 0xFF)
        out[0] = static_cast<char>(e);
    else
    {
        out[0] = static_cast<char>(e >> 8);
        out[1] = static_cast<char>(e & 0xFF);
        n = 2;
    }
    // Several code points may encode to the same bytes, while the decode table names only one of
    // them. Decoding the result and requiring the same code point and length keeps only that one.
    if (!bestFit)
    {
        DecodedChar back = DecodeChar932(std::string_view(out, n), 0);
        if (!back.valid || back.length != n || back.codePoint != codePoint)
            return 0;
    }
    return n;
}

// pos must index a byte of text. lo and hi bound only the first continuation byte, which is where
// overlong forms, surrogates and values above U+10FFFF show up; every later byte takes the plain
// 0x80-0xBF range.
DecodedChar DecodeCharUtf8(std::string_view text, size_t pos)
{
    unsigned char b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80)
        return {b0, 1, true};
    size_t need;
    char32_t cp;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // Lead bytes C2-DF, E0-EF and F0-F4 take one, two or three continuation bytes. C0, C1, F5 and
    // above, and bare continuation bytes fall to the last branch and consume one byte.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        need = 1;
        cp = b0 & 0x1F;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        if (b0 == 0xED)
            hi = 0x9F; // surrogates
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    }
    else
        return {0, 1, false};
    // On failure, i counts the lead plus the continuation bytes already accepted. E3 81 41 stops
    // at i = 2 and consumes E3 81, leaving 41 to be read next; E0 80 stops at i = 1 because 0x80
    // is below 0xA0; running off the end gives the same kind of count.
    for (size_t i = 1; i <= need; ++i)
    {
        if (pos + i >= text.size())
            return {0, i, false};
        unsigned char b = static_cast<unsigned char>(text[pos + i]);
        if (b < lo || b > hi)
            return {0, i, false};
        lo = 0x80;
        hi = 0xBF;
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// No range check is done: every value from 0x10000 up takes the four-byte form, so the caller must
// pass a code point no higher than U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi)
{
    std::string out;
    // A hint only: each double-byte character becomes at most three UTF-8 bytes, so 1.5 times the
    // input covers text made of them. Other text may still grow the string past this.
    out.reserve(ansi.size() + ansi.size() / 2);
    for (size_t pos = 0; pos < ansi.size();)
    {
        DecodedChar d = DecodeChar932(ansi, pos);
        if (!d.valid)
            return std::nullopt;
        AppendUtf8(out, d.codePoint);
        pos += d.length;
    }
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();)
    {
        DecodedChar d = DecodeCharUtf8(utf8, pos);
        if (!d.valid)
            return std::nullopt;
        char bytes[2];
        // Best fit is off, so only code points that decode back to themselves pass, and AnsiToUtf8
        // of the result gives the same text again.
        size_t n = EncodeChar932(d.codePoint, false, bytes);
        if (n == 0)
            return std::nullopt;
        out.append(bytes, n);
        pos += d.length;
    }
    return out;
}

} // namespace platform::text
