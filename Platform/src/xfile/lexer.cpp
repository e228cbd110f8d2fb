/*
 * Turns the bytes of a .x file into the TokenStream that the parser reads. Tokenize checks the
 * header and, for a compressed body, inflates it into a local buffer. It then hands the body to
 * the text or binary lexer, which both emit the same token kinds. Names and strings are copied
 * into the stream's text pool and GUIDs into its GUID list, so no token points back into the
 * input. Text numbers become kInt or kReal tokens, and binary integer and float lists are unrolled
 * into one token per item.
 */
#include "xfile/lexer.h"

#include "kernel/little_endian.h"
#include "kernel/log.h"
#include "platform/dxfile.h"

#include <zlib.h>

#include <charconv>
#include <cstring>

namespace platform::xfile {

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers check IsHex first; any other character falls into the uppercase branch.
unsigned HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Folds hex digits most significant first. The fields passed hold at most eight digits, so the
// value fits.
uint64_t HexField(std::string_view s)
{
    uint64_t v = 0;
    for (char c : s)
        v = v << 4 | HexValue(c);
    return v;
}

// '-', '+' and '.' count as name bytes so that signed and decimal numbers arrive as one run for
// PushNumber. Bytes 0x80 and above admit multibyte names.
bool IsNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '.' || c >= 0x80;
}

// Lead bytes of code page 932: a name written in Japanese keeps its trail byte even when that byte is a
// bracket or a backslash.
bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

void Push(TokenStream& out, uint8_t kind)
{
    Token t;
    t.kind = kind;
    out.tokens.push_back(t);
}

// offset is the byte position in pool and length the byte count. The bytes are copied, so the
// source buffer may go away after lexing.
void PushText(TokenStream& out, uint8_t kind, const void* bytes, size_t length)
{
    Token t;
    t.kind = kind;
    t.offset = out.pool.size();
    t.length = static_cast<uint32_t>(length);
    out.pool.append(static_cast<const char*>(bytes), length);
    out.tokens.push_back(t);
}

void PushGuid(TokenStream& out, const GUID& guid)
{
    Token t;
    t.kind = kGuid;
    // For a GUID token, offset is the index into guids.
    t.offset = out.guids.size();
    out.guids.push_back(guid);
    out.tokens.push_back(t);
}

void PushInt(TokenStream& out, int64_t v)
{
    Token t;
    t.kind = kInt;
    t.value.i = v;
    out.tokens.push_back(t);
}

void PushReal(TokenStream& out, double v)
{
    Token t;
    t.kind = kReal;
    t.value.f = v;
    out.tokens.push_back(t);
}

// A run of name characters is a number when all of it reads as one, else a name.
bool PushNumber(TokenStream& out, std::string_view run)
{
    const char* first = run.data();
    const char* last = run.data() + run.size();
    // A leading '+' is dropped, so a lone '+' leaves nothing and stays a name.
    if (*first == '+')
        ++first;
    if (first == last)
        return false;
    bool integral = true;
    // A run is integral when it holds only digits, with a minus allowed as its first character.
    for (const char* p = first; p != last; ++p)
        if (!((*p >= '0' && *p <= '9') || (p == first && *p == '-')))
            integral = false;
    if (integral)
    {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        // An integer too large for int64 fails here and is retried below as a double, so
        // 99999999999999999999 becomes a real.
        if (ec == std::errc() && end == last)
        {
            PushInt(out, v);
            return true;
        }
    }
    // Only runs starting with a digit, '-' or '.' may be reals. Words such as "inf" or "nan"
    // therefore stay names instead of reading as special floats.
    if (!((*first >= '0' && *first <= '9') || *first == '-' || *first == '.'))
        return false;
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    // The whole run must be consumed. "1e3" becomes the real 1000, but "1.5x" or "1-2" stays a
    // name.
    if (ec != std::errc() || end != last)
        return false;
    PushReal(out, d);
    return true;
}

} // namespace

// Accepts exactly 36 characters, with dashes at positions 8, 13, 18 and 23 and hex digits
// elsewhere. Data4 takes its first two bytes from the fourth group and its last six from the
// fifth.
bool ParseGuidText(std::string_view s, GUID* guid)
{
    // 8-4-4-4-12 hexadecimal digits.
    static constexpr size_t kDashes[] = {8, 13, 18, 23};
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i)
    {
        bool dash = i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3];
        if (dash ? s[i] != '-' : !IsHex(s[i]))
            return false;
    }
    guid->Data1 = static_cast<DWORD>(HexField(s.substr(0, 8)));
    guid->Data2 = static_cast<WORD>(HexField(s.substr(9, 4)));
    guid->Data3 = static_cast<WORD>(HexField(s.substr(14, 4)));
    guid->Data4[0] = static_cast<BYTE>(HexField(s.substr(19, 2)));
    guid->Data4[1] = static_cast<BYTE>(HexField(s.substr(21, 2)));
    for (int i = 0; i < 6; ++i)
        guid->Data4[2 + i] = static_cast<BYTE>(HexField(s.substr(24 + 2 * i, 2)));
    return true;
}

// The header is four four-character fields: the signature, the version (0302 or 0303), the format
// and the float size (0032 or 0064). txt and bin are plain text and binary, and tzip and bzip are
// their compressed forms. FileHeader is filled in the order binary, compressed, doubles.
HRESULT ReadHeader(const unsigned char* data, size_t size, FileHeader* header)
{
    if (size < kHeaderSize)
    {
        LogError("DirectX file: %zu bytes are too short for a header", size);
        return DXFILEERR_BADFILETYPE;
    }
    if (std::memcmp(data, "xof ", 4) != 0)
    {
        LogError("DirectX file: not a .x file (no \"xof \" signature)");
        return DXFILEERR_BADFILETYPE;
    }
    if (std::memcmp(data + 4, "0302", 4) != 0 && std::memcmp(data + 4, "0303", 4) != 0)
    {
        LogError("DirectX file: version \"%.4s\" is not supported", reinterpret_cast<const char*>(data + 4));
        return DXFILEERR_BADFILEVERSION;
    }
    const char* form = reinterpret_cast<const char*>(data + 8);
    if (std::memcmp(form, "txt ", 4) == 0)
        *header = {false, false, false};
    else if (std::memcmp(form, "bin ", 4) == 0)
        *header = {true, false, false};
    else if (std::memcmp(form, "tzip", 4) == 0)
        *header = {false, true, false};
    else if (std::memcmp(form, "bzip", 4) == 0)
        *header = {true, true, false};
    else
    {
        LogError("DirectX file: format \"%.4s\" is not supported", form);
        return DXFILEERR_BADFILETYPE;
    }
    // 0064 makes binary float lists eight bytes per item.
    if (std::memcmp(data + 12, "0064", 4) == 0)
        header->doubles = true;
    else if (std::memcmp(data + 12, "0032", 4) != 0)
    {
        LogError("DirectX file: float size \"%.4s\" is not supported",
                 reinterpret_cast<const char*>(data + 12));
        return DXFILEERR_BADFILEFLOATSIZE;
    }
    return DXFILE_OK;
}

// The body is a 32-bit expanded size followed by blocks. Each block holds a 16-bit expanded size,
// then a 16-bit packed size counting the signature bytes 'C' 'K', then the signature and raw
// deflate data. Every block is inflated on its own, with up to the last 32 KiB of output as its
// dictionary, so it may refer back into earlier blocks.
HRESULT Inflate(const unsigned char* data, size_t size, std::vector<unsigned char>& out)
{
    out.clear();
    if (size < 4)
    {
        LogError("DirectX file: compressed body without its size");
        return DXFILEERR_BADFILE;
    }
    const uint32_t declared = ReadLE32(data);
    // Writers count the 16 header bytes in; a body that holds exactly the declared size is taken as well.
    if (declared > kMaxExpandedSize)
    {
        LogError("DirectX file: declared expanded size %u is beyond the limit", declared);
        return DXFILEERR_BADFILE;
    }
    size_t pos = 4;
    z_stream z{};
    // Negative window bits select raw deflate with no zlib wrapper, since the blocks carry none.
    if (inflateInit2(&z, -15) != Z_OK)
        return DXFILEERR_BADALLOC;
    HRESULT hr = DXFILE_OK;
    while (pos < size)
    {
        if (size - pos < 6)
        {
            LogError("DirectX file: compressed block header cut at offset %zu", pos);
            hr = DXFILEERR_BADFILE;
            break;
        }
        const uint16_t expanded = ReadLE16(data + pos);
        const uint16_t packed = ReadLE16(data + pos + 2);
        // packed must at least cover the signature and must fit in what follows the four size
        // bytes.
        if (packed < 2 || packed > size - pos - 4 || data[pos + 4] != 'C' || data[pos + 5] != 'K')
        {
            LogError("DirectX file: bad compressed block at offset %zu (packed size %u)", pos, packed);
            hr = DXFILEERR_BADFILE;
            break;
        }
        // Checked before resizing, so no block grows the output past the declared size, which is
        // itself capped above.
        if (out.size() + expanded > declared)
        {
            LogError("DirectX file: compressed blocks expand beyond the declared %u bytes", declared);
            hr = DXFILEERR_BADFILE;
            break;
        }
        if (inflateReset(&z) != Z_OK)
        {
            hr = DXFILEERR_INTERNALERROR;
            break;
        }
        if (!out.empty())
        {
            const size_t window = out.size() < 32768 ? out.size() : 32768;
            if (inflateSetDictionary(&z, out.data() + out.size() - window, static_cast<uInt>(window)) != Z_OK)
            {
                hr = DXFILEERR_INTERNALERROR;
                break;
            }
        }
        const size_t start = out.size();
        out.resize(start + expanded);
        z.next_in = const_cast<Bytef*>(data + pos + 6);
        z.avail_in = packed - 2u;
        z.next_out = out.data() + start;
        z.avail_out = expanded;
        // A block expanding to zero bytes skips inflate. Any other block must finish its deflate
        // stream exactly as its expanded size fills.
        int rc = expanded ? inflate(&z, Z_FINISH) : Z_STREAM_END;
        if (rc != Z_STREAM_END || z.avail_out != 0)
        {
            LogError("DirectX file: compressed block at offset %zu does not expand to its %u bytes", pos,
                     expanded);
            hr = DXFILEERR_BADFILE;
            break;
        }
        // A block spans its four size bytes plus packed, which already includes the signature.
        pos += 4u + packed;
    }
    inflateEnd(&z);
    if (hr == DXFILE_OK && out.size() != declared && out.size() + kHeaderSize != declared)
    {
        LogError("DirectX file: compressed body expands to %zu bytes, %u declared", out.size(), declared);
        hr = DXFILEERR_BADFILE;
    }
    // On any failure, the partial output is discarded.
    if (hr != DXFILE_OK)
        out.clear();
    return hr;
}

// Every byte up to and including space is whitespace, so tabs, newlines and other control bytes
// all separate tokens. '#' and '//' start comments that run to the end of the line.
HRESULT LexText(const unsigned char* data, size_t size, TokenStream& out)
{
    // The reservation guesses one token per four bytes, only to cut reallocation.
    out.tokens.reserve(out.tokens.size() + size / 4);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char c = data[i];
        if (c <= ' ')
        {
            ++i;
            continue;
        }
        if (c == '#' || (c == '/' && i + 1 < size && data[i + 1] == '/'))
        {
            while (i < size && data[i] != '\n')
                ++i;
            continue;
        }
        switch (c)
        {
        case '{':
            Push(out, kOBrace);
            ++i;
            continue;
        case '}':
            Push(out, kCBrace);
            ++i;
            continue;
        case '(':
            Push(out, kOParen);
            ++i;
            continue;
        case ')':
            Push(out, kCParen);
            ++i;
            continue;
        case '[':
            Push(out, kOBracket);
            ++i;
            continue;
        case ']':
            Push(out, kCBracket);
            ++i;
            continue;
        case ',':
            Push(out, kComma);
            ++i;
            continue;
        case ';':
            Push(out, kSemicolon);
            ++i;
            continue;
        default:
            break;
        }
        if (c == '<')
        {
            size_t end = i + 1;
            // The scan for '>' gives up past 40 bytes of content. That leaves room for the
            // 36-character GUID plus the spaces trimmed next.
            while (end < size && data[end] != '>' && end - i <= 40)
                ++end;
            GUID guid;
            std::string_view inside(reinterpret_cast<const char*>(data + i + 1), end - i - 1);
            while (!inside.empty() && inside.front() == ' ')
                inside.remove_prefix(1);
            while (!inside.empty() && inside.back() == ' ')
                inside.remove_suffix(1);
            if (end >= size || data[end] != '>' || !ParseGuidText(inside, &guid))
            {
                LogError("DirectX file: malformed GUID at offset %zu", i);
                return DXFILEERR_PARSEERROR;
            }
            PushGuid(out, guid);
            i = end + 1;
            continue;
        }
        if (c == '"')
        {
            size_t end = i + 1;
            // Strings have no escapes: each runs to the next double quote and may span lines.
            while (end < size && data[end] != '"')
                ++end;
            if (end >= size)
            {
                LogError("DirectX file: string at offset %zu is not closed", i);
                return DXFILEERR_PARSEERROR;
            }
            PushText(out, kString, data + i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (IsNameByte(c))
        {
            size_t end = i;
            while (end < size && IsNameByte(data[end]))
            {
                // A lead byte and its trail are stepped over together, so the trail byte never
                // ends the run. The loop still stops at the next byte that is not a name byte.
                if (IsLeadByte(data[end]) && end + 1 < size && data[end + 1] >= 0x40)
                    ++end;
                ++end;
            }
            std::string_view run(reinterpret_cast<const char*>(data + i), end - i);
            // A run of dots only, such as "...", becomes one kDot per dot for template
            // restrictions. Any other run is a number when PushNumber accepts it, else a name.
            if (run.find_first_not_of('.') == std::string_view::npos)
            {
                for (size_t k = 0; k < run.size(); ++k)
                    Push(out, kDot);
            }
            else if (!PushNumber(out, run))
                PushText(out, kName, run.data(), run.size());
            i = end;
            continue;
        }
        LogError("DirectX file: unexpected character 0x%02X at offset %zu", c, i);
        return DXFILEERR_PARSEERROR;
    }
    return DXFILE_OK;
}

// Each token starts with a 16-bit little-endian code. Names and strings carry a 32-bit byte count,
// integers one 32-bit value, GUIDs 16 bytes and lists a 32-bit item count. need(n) compares
// against the bytes left without adding to i, so large counts cannot wrap.
HRESULT LexBinary(const unsigned char* data, size_t size, bool doubles, TokenStream& out)
{
    out.tokens.reserve(out.tokens.size() + size / 4);
    size_t i = 0;
    auto need = [&](size_t n) { return size - i >= n; };
    while (i < size)
    {
        if (!need(2))
        {
            LogError("DirectX file: binary token cut at offset %zu", i);
            return DXFILEERR_BADFILE;
        }
        const size_t at = i;
        const uint16_t token = ReadLE16(data + i);
        i += 2;
        switch (token)
        {
        case kName:
        case kString:
        {
            if (!need(4))
            {
                LogError("DirectX file: binary name cut at offset %zu", at);
                return DXFILEERR_BADFILE;
            }
            const uint32_t count = ReadLE32(data + i);
            i += 4;
            if (!need(count))
            {
                LogError("DirectX file: binary %s of %u bytes at offset %zu runs past the end",
                         token == kName ? "name" : "string", count, at);
                return DXFILEERR_BADFILE;
            }
            PushText(out, static_cast<uint8_t>(token), data + i, count);
            i += count;
            // A string carries its terminator (a comma or semicolon token, written as a DWORD).
            if (token == kString && need(2))
            {
                const uint16_t next = ReadLE16(data + i);
                if (next == kComma || next == kSemicolon)
                {
                    i += 2;
                    // The terminator's code is followed by two zero bytes filling out its DWORD,
                    // and they are skipped only when present.
                    if (need(2) && ReadLE16(data + i) == 0)
                        i += 2;
                }
            }
            break;
        }
        case kInteger:
            if (!need(4))
            {
                LogError("DirectX file: binary integer cut at offset %zu", at);
                return DXFILEERR_BADFILE;
            }
            // The 32-bit value is taken as unsigned, so binary integers are never negative here.
            // PackValue later cuts them to the member's width.
            PushInt(out, ReadLE32(data + i));
            i += 4;
            break;
        case kGuid:
        {
            if (!need(16))
            {
                LogError("DirectX file: binary GUID cut at offset %zu", at);
                return DXFILEERR_BADFILE;
            }
            GUID g;
            g.Data1 = ReadLE32(data + i);
            g.Data2 = ReadLE16(data + i + 4);
            g.Data3 = ReadLE16(data + i + 6);
            std::memcpy(g.Data4, data + i + 8, 8);
            PushGuid(out, g);
            i += 16;
            break;
        }
        case kIntegerList:
        case kFloatList:
        {
            if (!need(4))
            {
                LogError("DirectX file: binary list cut at offset %zu", at);
                return DXFILEERR_BADFILE;
            }
            const uint32_t count = ReadLE32(data + i);
            i += 4;
            // Float lists take eight bytes per item when the header declared 64-bit floats;
            // integer lists always take four.
            const size_t width = token == kIntegerList ? 4 : (doubles ? 8 : 4);
            // Dividing the bytes left by the width, instead of multiplying count by the width,
            // avoids overflow.
            if (count > (size - i) / width)
            {
                LogError("DirectX file: binary list of %u items at offset %zu runs past the end", count, at);
                return DXFILEERR_BADFILE;
            }
            for (uint32_t k = 0; k < count; ++k, i += width)
            {
                if (token == kIntegerList)
                    PushInt(out, ReadLE32(data + i));
                else if (doubles)
                {
                    const uint64_t bits = static_cast<uint64_t>(ReadLE32(data + i)) |
                                          static_cast<uint64_t>(ReadLE32(data + i + 4)) << 32;
                    double d;
                    std::memcpy(&d, &bits, 8);
                    PushReal(out, d);
                }
                else
                {
                    const uint32_t bits = ReadLE32(data + i);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    PushReal(out, f);
                }
            }
            break;
        }
        case kOBrace:
        case kCBrace:
        case kOParen:
        case kCParen:
        case kOBracket:
        case kCBracket:
        case kOAngle:
        case kCAngle:
        case kDot:
        case kComma:
        case kSemicolon:
        case kTemplate:
        case kWord:
        case kDword:
        case kFloat:
        case kDouble:
        case kChar:
        case kUchar:
        case kSword:
        case kSdword:
        case kVoid:
        case kLpstr:
        case kUnicode:
        case kCstring:
        case kArray:
            // These tokens carry no payload, and their code becomes the token kind directly.
            Push(out, static_cast<uint8_t>(token));
            break;
        default:
            LogError("DirectX file: unknown binary token %u at offset %zu", token, at);
            return DXFILEERR_PARSEERROR;
        }
    }
    return DXFILE_OK;
}

HRESULT Tokenize(const unsigned char* data, size_t size, TokenStream& out)
{
    FileHeader header;
    HRESULT hr = ReadHeader(data, size, &header);
    if (FAILED(hr))
        return hr;
    // ReadHeader has already ensured the input is at least kHeaderSize bytes long.
    const unsigned char* body = data + kHeaderSize;
    size_t bodySize = size - kHeaderSize;
    std::vector<unsigned char> expanded;
    if (header.compressed)
    {
        hr = Inflate(body, bodySize, expanded);
        if (FAILED(hr))
            return hr;
        // expanded owns the inflated body only until lexing returns. That is enough because every
        // token copies its text into the stream.
        body = expanded.data();
        bodySize = expanded.size();
    }
    return header.binary ? LexBinary(body, bodySize, header.doubles, out) : LexText(body, bodySize, out);
}

} // namespace platform::xfile
